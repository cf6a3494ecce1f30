// The registers of the Samsung UART block.
#pragma once

#include <cstdint>

#include "base/registers.h"

namespace ulmex::uart {

inline constexpr uint64_t kWindowSize = 64;
inline constexpr uint32_t kFifoDepth = 16;

inline constexpr base::Register32 kLineControl{0x00};
inline constexpr base::Field kWordLength{.shift = 0, .width = 2};
inline constexpr uint32_t kEightBits = 3;
inline constexpr base::Field kTwoStopBits{.shift = 2};
inline constexpr base::Field kLineOption{.shift = 8};

inline constexpr base::Register32 kControl{0x04};
inline constexpr base::Field kReceiveMode{.shift = 0, .width = 2};
inline constexpr base::Field kTransmitMode{.shift = 2, .width = 2};
inline constexpr uint32_t kModeOff = 0;
inline constexpr uint32_t kModeProgrammed = 1;  // by interrupt or polling
inline constexpr uint32_t kModeDma = 3;
inline constexpr base::Field kSendBreak{.shift = 4};  // clears itself
inline constexpr base::Field kLoopback{.shift = 5};
inline constexpr base::Field kClockSelect{.shift = 10};
// Setting it afresh starts the receive timeout again.
inline constexpr uint32_t kReceiveTimeoutEnable = base::Bit(7);
inline constexpr uint32_t kTimeoutEnables = kReceiveTimeoutEnable | base::Bit(9) | base::Bit(11);
inline constexpr uint32_t kReceiveEnable = base::Bit(12);
inline constexpr uint32_t kTransmitEnable = base::Bit(13);
inline constexpr uint32_t kErrorEnable = base::Bit(14);
inline constexpr base::Field kInterruptEnables{.shift = 11, .width = 4};
inline constexpr base::Field kSoftReset{.shift = 20};  // clears itself

inline constexpr base::Register32 kFifoControl{0x08};
inline constexpr uint32_t kFifoEnable = base::Bit(0);
inline constexpr uint32_t kReceiveFifoReset = base::Bit(1);
inline constexpr uint32_t kTransmitFifoReset = base::Bit(2);
// Each selects a level of 4, 8, 12 or 16 bytes.
inline constexpr base::Field kReceiveTrigger{.shift = 4, .width = 2};
inline constexpr base::Field kTransmitTrigger{.shift = 6, .width = 2};
inline constexpr base::Field kFlowTrigger{.shift = 8, .width = 2};
inline constexpr uint32_t kTriggerStep = 4;

inline constexpr base::Register32 kModemControl{0x0C};
inline constexpr base::Field kRequestToSend{.shift = 0};
inline constexpr base::Field kAutoFlowControl{.shift = 4};

inline constexpr base::Register32 kStatus{0x10};
inline constexpr uint32_t kReceiveReady = base::Bit(0);
inline constexpr uint32_t kTransmitBufferEmpty = base::Bit(1);
inline constexpr uint32_t kTransmitterEmpty = base::Bit(2);
// These four are cleared by writing them back.
inline constexpr uint32_t kTimeoutInterrupt = base::Bit(3);
inline constexpr uint32_t kReceiveInterrupt = base::Bit(4);
inline constexpr uint32_t kTransmitInterrupt = base::Bit(5);
inline constexpr uint32_t kErrorInterrupt = base::Bit(6);

inline constexpr base::Register32 kErrorStatus{0x14};  // cleared by reading
inline constexpr uint32_t kOverrun = base::Bit(0);
inline constexpr uint32_t kParityError = base::Bit(1);
inline constexpr uint32_t kFrameError = base::Bit(2);
inline constexpr uint32_t kBreak = base::Bit(3);

inline constexpr base::Register32 kFifoStatus{0x18};
inline constexpr base::Field kReceiveCount{.shift = 0, .width = 4};
inline constexpr base::Field kTransmitCount{.shift = 4, .width = 4};
inline constexpr base::Field kReceiveFull{.shift = 8};
inline constexpr base::Field kTransmitFull{.shift = 9};

inline constexpr base::Register32 kTransmitData{0x20};
inline constexpr base::Register32 kReceiveData{0x24};

inline constexpr base::Register32 kBaudDivider{0x28};
inline constexpr base::Field kDivisorMinusOne{.shift = 0, .width = 16};
inline constexpr base::Field kSamplesBelowSixteen{.shift = 16, .width = 4};
inline constexpr uint32_t kMaxOversampling = 16;

inline constexpr base::Register32 kReceiveFraction{0x34};
inline constexpr base::Register32 kTransmitFraction{0x38};
inline constexpr base::Register32 kVersion{0x3C};

}  // namespace ulmex::uart
