// The pipe's eleven micro-CPUs: for each, an instruction memory, a data memory and a control block.
#pragma once

#include "vexo/registers/control.h"

namespace vexo::reg::mcpu {

enum Kind : uint32_t {
  kMbInput,
  kIntraEst,
  kMotionEst,
  kModeDecision,
  kReconLuma,
  kReconChroma,
  kCavlc,
  kMd5,
  kRcr5,
  kBef5,
  kSeb5,
  kKinds,
};

struct Unit {
  Register32 imem;
  Register32 dmem;
  uint64_t block;
  uint32_t imemBytes;
  uint32_t dmemBytes;
  uint32_t interruptSource;

  Register32 id{block + 0x04};  // reads back the kind
  Register32 control{block + 0x08};
  Register32 mailbox{block + 0x0C};          // [2]
  Register32 interruptStatus{block + 0x14};  // write 1 to clear
  Register32 interruptData{block + 0x2C};

  constexpr Register32 Data(uint32_t byteOffset) const { return {dmem.offset + byteOffset}; }
};

inline constexpr Unit kUnits[kKinds] = {
    {{0x1160000}, {0x1164000}, 0x1168000, 0x3000, 0x4000, 4},
    {{0x1240000}, {0x1241000}, 0x1242000, 0x1000, 0x1000, 5},
    {{0x1180000}, {0x1184000}, 0x1188000, 0x2000, 0x3000, 6},
    {{0x1260000}, {0x1261000}, 0x1262000, 0x1000, 0x1000, 7},
    {{0x1280000}, {0x1281000}, 0x1282000, 0x1000, 0x1000, 8},
    {{0x12A0000}, {0x12A1000}, 0x12A2000, 0x1000, 0x1000, 9},
    {{0x12C0000}, {0x12C4000}, 0x12C8000, 0x1000, 0x1000, 13},
    {{0x1320000}, {0x1324000}, 0x1328000, 0x2000, 0x2000, 18},
    {{0x1360000}, {0x1364000}, 0x1368000, 0x1800, 0x2000, 20},
    {{0x1380000}, {0x1384000}, 0x1388000, 0x1000, 0x1800, 21},
    {{0x13C0000}, {0x13C4000}, 0x13C8000, 0x1800, 0x2000, 22},
};

// Values of the control word.
inline constexpr uint32_t kHalt = 0;
inline constexpr uint32_t kRun = 1;
inline constexpr uint32_t kHold = 3;  // clocked, so that its memories can be written
inline constexpr uint32_t kBypass = 0xE;

/// Written to the first mailbox word of kRcr5 to push a block; the status answers with it.
inline constexpr uint32_t kFifoPush = Bit(3);

}  // namespace vexo::reg::mcpu
