#include "vexo/mcpu/programs/mcpu_programs.h"

namespace vexo {
namespace {

using namespace reg::mcpu;

constexpr const char* kKindNames[kKinds] = {"MbInput",   "IntraEst",    "MotionEst", "ModeDecision",
                                            "ReconLuma", "ReconChroma", "CAVLC",     "Md5",
                                            "Rcr5",      "Bef5",        "Seb5"};
constexpr const char* kProgramNames[kMcpuPrograms] = {"H.264", "HEVC", "HEVC variant"};

/// A program with room up to the next 16 bytes, which a load of whole words may read.
template <uint32_t kLength>
struct sStored {
  uint8_t bytes[(kLength + 15) & ~15u];
  constexpr std::span<const uint8_t> Program() const { return {bytes, kLength}; }
};

/// A label, then bytes that no other placeholder has at the same place.
template <uint32_t kLength>
constexpr sStored<kLength> Placeholder(Kind kind, eMcpuProgram program) {
  sStored<kLength> stored{};
  uint8_t* bytes = stored.bytes;
  uint32_t at = 0;
  const auto put = [&](const char* text) {
    for (; *text != 0 && at < kLength; ++text) {
      bytes[at++] = static_cast<uint8_t>(*text);
    }
  };
  put("vexo micro-CPU placeholder: ");
  put(kKindNames[kind]);
  put(" ");
  put(kProgramNames[program]);
  put("\n");
  const uint32_t seed = uint32_t{kind} * kMcpuPrograms + uint32_t{program} + 1;
  for (uint32_t state = seed * 0x9E3779B9u; at < kLength; ++at) {
    state = state * 1664525u + 1013904223u;
    bytes[at] = static_cast<uint8_t>(state >> 24);
  }
  return stored;
}

/// A program that the build was given.
template <uint32_t kLength>
constexpr sStored<kLength> Given(const uint8_t (&given)[kLength]) {
  sStored<kLength> stored{};
  for (uint32_t i = 0; i < kLength; ++i) {
    stored.bytes[i] = given[i];
  }
  return stored;
}

struct sEntry {
  Kind kind;
  eMcpuProgram program;
  std::span<const uint8_t> bytes;
};

// Each program starts on a 16-byte boundary, so that a load, which may read up to three bytes
// beyond a program's end, stays inside the image's constant data.
#include "vexo/mcpu_programs.inc"

constexpr bool FitsItsMemory() {
  for (const sEntry& entry : kPrograms) {
    if (entry.bytes.empty() || entry.bytes.size() > kUnits[entry.kind].imemBytes) {
      return false;
    }
  }
  return true;
}
static_assert(FitsItsMemory(), "a micro-CPU program is empty or too long for its memory");

}  // namespace

std::span<const uint8_t> McpuProgram(Kind kind, eMcpuProgram program) {
  for (const sEntry& entry : kPrograms) {
    if (entry.kind == kind && entry.program == program) {
      return entry.bytes;
    }
  }
  return {};
}

}  // namespace vexo
