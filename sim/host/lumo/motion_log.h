// The host's reading of the motion service's compact log: records of argument words, each closed
// by a header word that names its format string in the image file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/core/firmware.h"

namespace sim {

/// Each record of the words as `printf` would have written it, oldest first. Records are read
/// from the end, so a run whose oldest words were overwritten still reads back to them.
std::vector<std::string> DecodeMotionLog(std::span<const uint32_t> words, const Firmware& firmware);

}  // namespace sim
