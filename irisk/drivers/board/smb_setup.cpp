// The setup of the ISP's own I2C buses on each board.

#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/board/connectivity.h"
#include "vrm/core/CEnvironment.h"

namespace irisk {
namespace {

// Picks the speed and three setup words of an ISP I2C bus from the board number and the bus
// number, and copies them into the caller's registers.
struct sSmbSetupRow {
  uint32_t speed;
  uint32_t word1;
  uint32_t word2;
  uint32_t word3;
};

constexpr sSmbSetupRow kSlowBus{400000, 0x433333A9, 0x44340000, 0x44330000};
constexpr sSmbSetupRow kFastBus{1000000, 0x313333A9, 0x30030020, 0x30006020};
constexpr sSmbSetupRow kI2cMapOnlyBus{400000, 0x31332009, 0x30030020, 0x30006020};
constexpr sSmbSetupRow kDefaultBus{1000000, 0x31332009, 0x30030020, 0x30006020};

/// Boards 6, 7, 8, 16 and 174 run bus 1 at 400 kHz and the others at 1 MHz.
bool HasSlowBusOne(uint32_t board) {
  switch (board) {
    case kBoardYq746:
    case kBoardVq57x:
    case kBoardVq57xB:
    case kBoardVq918:
    case kBoardKq57:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool GetDeviceSMBRegisterMap(uint32_t bus, sSMBSetupRegs* regs) {
  // Only buses 0 to 3 have a setup; for another bus the caller's registers are left as they were.
  if (bus > 3) {
    return false;
  }
  const uint32_t board =
      vrm::CEnvironment::instance != nullptr ? vrm::CEnvironment::instance->PlatformId() : 0;
  sSmbSetupRow row = kDefaultBus;
  if (HasSlowBusOne(board)) {
    // On these boards bus 1 gets 400000 and buses 0, 2 and 3 get 1000000, each with words that
    // differ from the default row's.
    row = bus == 1 ? kSlowBus : kFastBus;
  } else if (board == kBoardI2cMapOnly) {
    row = kI2cMapOnlyBus;
  }
  *regs = {.speed = row.speed, .word1 = row.word1, .word2 = row.word2, .word3 = row.word3};
  return true;
}

}  // namespace irisk
