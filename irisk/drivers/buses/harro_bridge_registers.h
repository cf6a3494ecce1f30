// The Harro camera bridge's serial interface bridges (SIB 0-3), as its I2C controller sees them
// over SPMI: 16-bit addresses on slave 9, 0x3n00 + offset for SIB n, one byte each.

#pragma once

#include <cstdint>

namespace irisk::sib {

/// Bit n: SIB n has a NACK event. Cleared by writing 1 << n to kEventClear.
inline constexpr uint16_t kEvent = 0x0034;
inline constexpr uint16_t kEventClear = 0x3400;

// Offsets from 0x3n00.
inline constexpr uint16_t kControl = 0x00;                      // 3 pauses, 1 runs
inline constexpr uint16_t kFifoWatermark = 0x01;                // four bytes
inline constexpr uint16_t kCommandIdCheck = 0x05;               // 3 turns the check off
inline constexpr uint16_t kI2cConfig0 = 0x09;                   // bits 3:2 SCL drive strength
inline constexpr uint16_t kI2cConfig1 = 0x0A;                   // bits 3:2 SDA drive strength
inline constexpr uint16_t kI2cConfig2 = 0x0B;                   // to CONFIG6: SCL timing
inline constexpr uint16_t kCommandOccupancy[2] = {0x11, 0x12};  // LP, HP, in bytes
inline constexpr uint16_t kReadLevel[2] = {0x13, 0x14};
inline constexpr uint16_t kNackInfo0 = 0x15;  // bit 7 valid
inline constexpr uint16_t kNackInfo1 = 0x16;  // bit 7 HP; the command id below it
inline constexpr uint16_t kManualFifoControl = 0x17;
inline constexpr uint16_t kBusy = 0x19;
inline constexpr uint16_t kLastInterruptId[2] = {0x1A, 0x1B};
inline constexpr uint16_t kLastCommandInfo = 0x1C;  // the id below bit 7, bit 7 HP
inline constexpr uint16_t kDone[2] = {0x1D, 0x1E};
inline constexpr uint16_t kEventError0 = 0x1F;
inline constexpr uint16_t kEventError1 = 0x20;
inline constexpr uint16_t kOverflowWarn = 0x21;  // four bytes: HPW, LPW, HPR, LPR
inline constexpr uint16_t kCommandFifo[2] = {0xE0, 0xE1};
inline constexpr uint16_t kReadFifo[2] = {0xE2, 0xE3};

/// What MAN_FIFO_CTRL takes.
namespace manual {
inline constexpr uint8_t kSkipLp = 0x1D;
inline constexpr uint8_t kSkipHp = 0x4D;
inline constexpr uint8_t kSkipLpQueued = 0x15;  // with more commands behind it
inline constexpr uint8_t kSkipHpQueued = 0x45;
inline constexpr uint8_t kFlushLpRead = 0x2D;
inline constexpr uint8_t kFlushHpRead = 0x8D;
inline constexpr uint8_t kFlushAll = 0xFD;
}  // namespace manual

inline constexpr uint8_t kPause = 3;
inline constexpr uint8_t kRun = 1;
inline constexpr uint8_t kCommandIdCheckOff = 3;
inline constexpr uint8_t kWatermarks[4] = {0xBD, 0x3D, 0x7D, 0x7D};

/// The bridge's interrupts, as entries of the SPMI controller's vector table.
inline constexpr uint32_t kNackVector = 21;
inline constexpr uint32_t kHpDoneVector = 22;  // + n
inline constexpr uint32_t kErrorVector = 26;   // + n
inline constexpr uint32_t kLpDoneVector = 30;  // + n

/// Test mode opens the I2C configuration: its control register and its key.
inline constexpr uint16_t kTestMode = 0x9000;
inline constexpr uint16_t kTestModeKey = 0x9001;

}  // namespace irisk::sib
