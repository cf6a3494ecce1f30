// The package of built-in networks that the host loads for irisk, built from programs: each program
// record carries its sections, the load-command template that they patch, and one procedure-call
// record per procedure.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/host/tensa/program_builder.h"

namespace sim {

struct MevikProgram {
  uint32_t builtin_id = 0;
  uint32_t version = 1;
  uint32_t compiler_version = 0x100;
  const TensaProgramBuilder* program = nullptr;
  /// Procedure-call records, each with the program's generic buffers.
  uint32_t procedures = 1;
  std::vector<uint32_t> chips = {0x8110};
};

/// Where in a package its parts lie, for a test that spoils them.
struct MevikLayout {
  struct Section {
    uint64_t at;  // the section's header, from the package's start
    uint32_t id;
  };
  struct Program {
    uint64_t at;
    std::vector<Section> sections;
  };
  std::vector<Program> programs;
};

/// Programs, payloads and sections lie at 256-byte boundaries.
std::vector<uint8_t> WriteMevik(std::span<const MevikProgram> programs,
                                MevikLayout* layout = nullptr);

}  // namespace sim
