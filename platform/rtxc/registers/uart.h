// The UART's registers.
#pragma once

#include <cstdint>

#include "base/registers.h"

namespace uart {

// The full bits of kUFSTAT matter because of this depth: its four-bit counts end at 15, so a FIFO
// with all 16 characters in it cannot show there.
inline constexpr uint32_t kFifoDepth = 16;

inline constexpr base::Register32 kULCON{0x00};
inline constexpr uint32_t kEightDataBits = 3;

inline constexpr base::Register32 kUCON{0x04};
// Shares no bit with the enable bits below (it is bits 0, 2 and 10), so they can be ORed in.
inline constexpr uint32_t kReceiveAndTransmit = 0x405;
inline constexpr uint32_t kLoopback = base::Bit(5);
inline constexpr uint32_t kReceiveTimeoutEnable = base::Bit(7);
inline constexpr uint32_t kReceiveTimeoutInterruptEnable = base::Bit(11);
inline constexpr uint32_t kReceiveInterruptEnable = base::Bit(12);
inline constexpr uint32_t kTransmitInterruptEnable = base::Bit(13);
inline constexpr uint32_t kErrorInterruptEnable = base::Bit(14);
inline constexpr uint32_t kReset = base::Bit(20);

inline constexpr base::Register32 kUFCON{0x08};
inline constexpr uint32_t kResetAndEnableFifos = 0x47;

inline constexpr base::Register32 kUMCON{0x0C};

/// The interrupt bits are cleared by writing them.
inline constexpr base::Register32 kUTRSTAT{0x10};
inline constexpr uint32_t kReceiveReady = base::Bit(0);
inline constexpr uint32_t kTransmitEmpty = base::Bit(1);
// Bits 3 to 6 are the interrupt bits. Writing back a word that was just read would clear each one
// that is pending, so write only the bits that were handled.
inline constexpr uint32_t kReceiveTimeoutInterrupt = base::Bit(3);
inline constexpr uint32_t kReceiveInterrupt = base::Bit(4);
inline constexpr uint32_t kTransmitInterrupt = base::Bit(5);
inline constexpr uint32_t kErrorInterrupt = base::Bit(6);

inline constexpr base::Register32 kUERSTAT{0x14};
inline constexpr uint32_t kOverrun = base::Bit(0);

inline constexpr base::Register32 kUFSTAT{0x18};
inline constexpr base::Field kReceiveCount{.shift = 0, .width = 4};
inline constexpr base::Field kTransmitCount{.shift = 4, .width = 4};
inline constexpr base::Field kReceiveFull{.shift = 8};
inline constexpr base::Field kTransmitFull{.shift = 9};

inline constexpr base::Register32 kUMSTAT{0x1C};
inline constexpr base::Register32 kUTXH{0x20};
inline constexpr base::Register32 kURXH{0x24};

/// A bit lasts four clocks times (divider + 1).
inline constexpr base::Register32 kUBRDIV{0x28};
// For 115200 baud at 24 MHz, 24000000 / (4 * 115200) is 52.08, so the divider is 51 (0x33) and the
// real rate about 115385.
inline constexpr base::Field kDivider{.shift = 0, .width = 16};
// Lies above the divider's 16 bits, so the two are combined: with a divider of 0x33 the register
// holds 0xC0033.
inline constexpr uint32_t kFourSamplesPerBit = 0xC0000;

inline constexpr base::Register32 kUABRCNT{0x2C};
inline constexpr base::Register32 kUTXOFFSET{0x34};
inline constexpr base::Register32 kURXOFFSET{0x38};
inline constexpr base::Register32 kUVER{0x3C};

}  // namespace uart
