// An I2C master block, and the command words that its FIFO and the bus sequencer take.
#pragma once

#include "base/registers.h"

namespace ulmex::smb {

inline constexpr uint64_t kWindowSize = 0x48;

inline constexpr base::Register32 kCommandFifo{0x00};
inline constexpr base::Register32 kReceiveFifo{0x04};
inline constexpr base::Register32 kTransferStatus{0x08};
inline constexpr base::Register32 kBusState{0x0c};
inline constexpr base::Register32 kMode{0x10};
inline constexpr base::Register32 kInterruptStatus{0x14};  // cleared by writing 1
inline constexpr base::Register32 kInterruptEnable{0x18};
inline constexpr base::Register32 kControl{0x1c};
inline constexpr base::Register32 kTiming{0x2c};
inline constexpr unsigned kTimingWords = 5;

inline constexpr uint32_t kModeMaster = base::Bit(31);

namespace command {
/// A data byte; with kStart the address byte; with kRead the number of bytes.
inline constexpr base::Field kByte{.shift = 0, .width = 8};
inline constexpr uint32_t kReadAddress = 1;
inline constexpr uint32_t kStart = 0x100;
inline constexpr uint32_t kStop = 0x200;  // after this word
inline constexpr uint32_t kRead = 0x400;
}  // namespace command

namespace transfer_status {
inline constexpr base::Field kUnsent{.shift = 0, .width = 8};  // an error once the transfer is done
inline constexpr base::Field kReceived{.shift = 8, .width = 8};
}  // namespace transfer_status

namespace interrupt {
inline constexpr base::Field kFirstLine{.shift = 3};
inline constexpr base::Field kSecondLine{.shift = 4};
inline constexpr uint32_t kTimeouts = base::Bit(6) | base::Bit(23);
inline constexpr uint32_t kReceiveData = base::Bit(19);
inline constexpr uint32_t kNoAcknowledge = base::Bit(21);
inline constexpr uint32_t kBusErrors = 7 << 24;
inline constexpr uint32_t kDone = base::Bit(27);
inline constexpr uint32_t kUnfinished = base::Bit(28);

/// What a sequencer that drives the block needs to hear of.
inline constexpr uint32_t kSequencerErrors = 0x06a0'0040;
}  // namespace interrupt

namespace control {
inline constexpr base::Field kDivider{.shift = 0, .width = 8};
inline constexpr uint32_t kFlushFifos = base::Bit(9) | base::Bit(10);
inline constexpr uint32_t kEnableAndFlush = 0xf00;
}  // namespace control

}  // namespace ulmex::smb
