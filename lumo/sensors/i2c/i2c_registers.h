// The always-on processor's I2C master block, as a driver that runs it directly sees it: a
// transmit FIFO of command words, a receive FIFO of bytes, and a status register whose bits clear
// when 1 is written to them.
#pragma once

#include "base/registers.h"

namespace lumo::i2c {

inline constexpr uint64_t kWindowSize = 0x40;

inline constexpr base::Register32 kTransmitFifo{0x00};
inline constexpr base::Register32 kReceiveFifo{0x04};
inline constexpr base::Register32 kFifoLevels{0x08};
inline constexpr base::Register32 kStatus{0x14};  // write 1 to clear
inline constexpr base::Register32 kInterruptMask{0x18};
inline constexpr base::Register32 kFifoControl{0x1C};
inline constexpr base::Register32 kControl{0x2C};

namespace command {
/// A data byte; with kStart the address << 1 | direction; with kRead the number of bytes to read.
inline constexpr base::Field kByte{.shift = 0, .width = 8};
inline constexpr uint32_t kReadAddress = 1;
inline constexpr uint32_t kStart = 0x100;
inline constexpr uint32_t kStop = 0x200;  // after this word
inline constexpr uint32_t kRead = 0x400;
/// A word above this is not sent. The driver takes its low 24 bits as a pause in µs before the
/// words that follow it.
inline constexpr uint32_t kLastSent = 0xFFFFFF;
inline constexpr base::Field kPause{.shift = 0, .width = 24};
}  // namespace command

namespace levels {
inline constexpr base::Field kTransmitWaiting{.shift = 0, .width = 8};  // words
inline constexpr base::Field kReceiveWaiting{.shift = 8, .width = 8};   // bytes
}  // namespace levels

namespace status {
inline constexpr uint32_t kTransmitEmpty = 0x00010000;
inline constexpr uint32_t kReceiveCount = 0x00100000;  // the bytes that the control asks for
inline constexpr uint32_t kNoAcknowledge = 0x00200000;
inline constexpr uint32_t kArbitrationLost = 0x01000000;
inline constexpr uint32_t kBusErrors = 0x07000000;  // arbitration lost, bus faults
inline constexpr uint32_t kTimeouts = 0x00800040;
inline constexpr uint32_t kAnyError = 0x07A00040;
inline constexpr uint32_t kIdle = 0x08000000;  // the bus is free after the stop
inline constexpr uint32_t kTransferDone = 0x10000000;
}  // namespace status

namespace control {
/// Bytes to receive before kReceiveCount rises.
inline constexpr base::Field kReceiveCount{.shift = 8, .width = 8};
}  // namespace control

namespace fifo_control {
inline constexpr uint32_t kFlush = 0x600;  // both FIFOs, and the bus released
}  // namespace fifo_control

}  // namespace lumo::i2c
