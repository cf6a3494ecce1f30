// Programs in the package format, as the host keeps them on disk: a package of one program whose
// sections are the builder's. Reading holds every offset and size to the file, and any fault is
// one line that says what is wrong.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/host/tensa/program_builder.h"

namespace sim {

/// A package of one program, built-in id 0, with the generic, kernel, operation, procedure,
/// descriptor-property and text sections.
std::vector<uint8_t> WriteTensaPackage(const TensaProgramBuilder& program);
/// The first program of a package, as a builder whose sections a test or a host may load.
TensaProgramBuilder ReadTensaPackage(std::span<const uint8_t> package);

}  // namespace sim
