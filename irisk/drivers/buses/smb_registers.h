// The registers of one of the ISP's SMBus master blocks, and the words of its command FIFO.

#pragma once

#include "base/registers.h"

namespace irisk::smb {

/// Words that the command FIFO holds.
inline constexpr uint32_t kCommandFifoDepth = 120;

inline constexpr base::Register32 kCommandFifo{0x00};
inline constexpr base::Register32 kReceiveFifo{0x04};
inline constexpr base::Register32 kFifoLevels{0x08};
inline constexpr base::Register32 kTransferStatus{0x0C};  // xfsta
inline constexpr base::Register32 kLineSample{0x10};
inline constexpr base::Register32 kStatus{0x14};  // smsta, write 1 to clear
inline constexpr base::Register32 kInterruptEnable{0x18};
inline constexpr base::Register32 kClockControl{0x1C};
inline constexpr base::Register32 kSetupWord3{0x2C};
inline constexpr base::Register32 kSetupWord2{0x30};  // timing
inline constexpr base::Register32 kTimingA{0x34};
inline constexpr base::Register32 kSetupWord1{0x38};
inline constexpr base::Register32 kTimingB{0x3C};

namespace command {
/// An address byte, a data byte, or with kRead the number of bytes to read.
inline constexpr base::Field kByte{.shift = 0, .width = 8};
inline constexpr uint32_t kStart = 0x100;
inline constexpr uint32_t kStop = 0x200;
inline constexpr uint32_t kRead = 0x400;
inline constexpr uint32_t kReadBit = 1;  // of the address byte
}  // namespace command

namespace receive {
inline constexpr base::Field kByte{.shift = 0, .width = 8};
inline constexpr uint32_t kEmpty = base::Bit(8);
}  // namespace receive

namespace levels {
inline constexpr base::Field kPending{.shift = 0, .width = 8};
inline constexpr base::Field kCommandFill{.shift = 8, .width = 8};
}  // namespace levels

namespace transfer {
/// 0 when the master is idle.
inline constexpr base::Field kMasterState{.shift = 28, .width = 4};
/// What the completion processing tests: bit 31 does not count there.
inline constexpr base::Field kMasterStateLow{.shift = 28, .width = 3};
}  // namespace transfer

inline constexpr uint32_t kLineSampleStart = base::Bit(31);

namespace status {
inline constexpr uint32_t kSdaHigh = base::Bit(3);
inline constexpr uint32_t kSclHigh = base::Bit(4);
inline constexpr uint32_t kMasterTransferFault = base::Bit(17);  // MTF
inline constexpr uint32_t kReceiveNotEmpty = base::Bit(19);      // MRNE
inline constexpr uint32_t kNack = base::Bit(21);
inline constexpr uint32_t kMasterTimeout = base::Bit(23);  // MTO
inline constexpr uint32_t kBusJam = base::Bit(24);
inline constexpr uint32_t kTransferDone = base::Bit(27);
/// MTF, NACK and MTO.
inline constexpr uint32_t kErrors = kMasterTransferFault | kNack | kMasterTimeout;
inline constexpr uint32_t kJamOrError = 0x17FEFEE7;
/// What still counts as unrecoverable after the general-call reset.
inline constexpr uint32_t kUnrecoverable = 0x1FFEFEE7;
}  // namespace status

/// Transfer done, MTO, NACK and MTF.
inline constexpr uint32_t kInterruptsInOperation = 0x08A20000;

namespace clock {
inline constexpr base::Field kDivider{.shift = 0, .width = 8};
inline constexpr uint32_t kEnable = 0x800;
/// The enable with bits 8-10, written on reset and after an error.
inline constexpr uint32_t kEnableAndRecover = 0xF00;
}  // namespace clock

/// The fields of setup word 2 that enter the divider.
namespace timing {
inline constexpr base::Field kT20{.shift = 20, .width = 4};
inline constexpr base::Field kT24{.shift = 24, .width = 4};
inline constexpr base::Field kT28{.shift = 28, .width = 4};
}  // namespace timing

/// The I2C general call's software reset: START to address 0, then 0x06 with STOP.
inline constexpr uint32_t kGeneralCallStart = 0x100;
inline constexpr uint32_t kGeneralCallReset = 0x206;

}  // namespace irisk::smb
