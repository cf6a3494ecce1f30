// The bus sequencer: global registers, then a block for each channel. An address is a pair of
// registers, written low word first.
#pragma once

#include "base/registers.h"

namespace ulmex::scm {

inline constexpr uint64_t kWindowSize = 0x4000;

inline constexpr base::Register32 kControl{0x00};
inline constexpr base::Register32 kSourceMode{0x04};
inline constexpr base::Register32 kSetup{0x08};
inline constexpr base::Register32 kErrorStatus{0x0c};      // a pair
inline constexpr base::Register32 kThresholdStatus{0x14};  // see ChannelBit
inline constexpr base::Register32 kEventStatus{0x18};
inline constexpr base::Register32 kErrorChannel{0x20};

inline constexpr uint32_t kGlobalBytes = 48;
inline constexpr uint32_t kChannelBytes = 112;

constexpr uint32_t ChannelBit(unsigned channel) { return base::Bit(2 * channel); }
constexpr uint64_t ChannelBlock(unsigned channel) { return 0x100 + 0x80 * channel; }

namespace control {
inline constexpr uint32_t kEnable = base::Bit(0);
inline constexpr uint32_t kIdle = base::Bit(4);
inline constexpr uint32_t kSoftReset = base::Bit(8);
inline constexpr uint32_t kHold = base::Bit(24) | base::Bit(28);
inline constexpr uint32_t kBoardOption = base::Bit(29);
}  // namespace control

namespace error_status {
inline constexpr uint64_t kIoError = 1;  // otherwise a time-out
inline constexpr uint64_t kSecondKind = 2;
}  // namespace error_status

namespace error_channel {
inline constexpr base::Field kNumber{.shift = 0, .width = 4};
inline constexpr uint32_t kValid = base::Bit(31);
}  // namespace error_channel

namespace channel {
inline constexpr base::Register32 kConfig0{0x00};
inline constexpr base::Register32 kSources{0x04};  // on SPI these are the chip selects
inline constexpr base::Register32 kTiming{0x08};
inline constexpr base::Register32 kConfig1{0x0c};
inline constexpr base::Register32 kRepeat{0x10};
inline constexpr base::Register32 kLastStart{0x14};  // a pair
inline constexpr base::Register32 kPeriod{0x1c};
inline constexpr base::Register32 kSpiConfig{0x20};  // an address
inline constexpr base::Register32 kSequence{0x28};   // an address
inline constexpr base::Register32 kSequenceLength{0x30};
inline constexpr base::Register32 kRing{0x34};  // an address
inline constexpr base::Register32 kRingLoad{0x3c};
inline constexpr base::Register32 kWritePointer{0x40};  // the address of the next word to fill
inline constexpr base::Register32 kReadPointer{0x48};   // the address of the last word consumed
inline constexpr base::Register32 kRingWords{0x50};
inline constexpr base::Register32 kExtra{0x54};
}  // namespace channel

namespace config0 {
inline constexpr uint32_t TRIGGER_ENABLE = base::Bit(0);  // nothing runs without it
inline constexpr uint32_t kStopped = base::Bit(1);
inline constexpr uint32_t kExternalStart = base::Bit(2);
inline constexpr uint32_t kRun = base::Bit(4);  // 1 asks for a run, and reads back until it is over
inline constexpr uint32_t kThresholdInterrupt = base::Bit(6);
inline constexpr uint32_t kEventInterrupt = base::Bit(8);
inline constexpr uint32_t kOverflow = base::Bit(10);  // cleared by writing 1
inline constexpr uint32_t kRingFull = base::Bit(11);
inline constexpr base::Field kThreshold{.shift = 16, .width = 8};  // in records
}  // namespace config0

namespace timing {
inline constexpr base::Field kFirstCycles{.shift = 0, .width = 16};
inline constexpr base::Field kSecondCycles{.shift = 16, .width = 16};
}  // namespace timing

namespace config1 {
inline constexpr uint32_t kTimestamps = base::Bit(0);
inline constexpr base::Field kStartOption{.shift = 3};
inline constexpr uint32_t kThresholdAcknowledge = base::Bit(5);
inline constexpr base::Field kLinkChannel{.shift = 24, .width = 4};
inline constexpr uint32_t kExtraValid = base::Bit(28);
inline constexpr base::Field kLinkMode{.shift = 30};
inline constexpr uint32_t kLinkEnable = base::Bit(31);
}  // namespace config1

namespace repeat {
inline constexpr base::Field kValue{.shift = 0, .width = 16};
inline constexpr base::Field kCount{.shift = 16, .width = 8};
inline constexpr base::Field kRestartPeriod{.shift = 29};
}  // namespace repeat

namespace period {
inline constexpr base::Field kCyclesLessOne{.shift = 0, .width = 30};
inline constexpr uint32_t kOn = base::Bit(31);
}  // namespace period

/// In kSequenceLength and kRingLoad.
inline constexpr base::Field kWordCount{.shift = 0, .width = 20};
inline constexpr base::Field kSequenceFlag{.shift = 20};
inline constexpr uint32_t kLoadRequest = base::Bit(20);

/// A record with a timestamp starts with 54 bits of the 24 MHz count, upper word first.
inline constexpr uint32_t kTimestampWords = 2;
inline constexpr base::Field kTimestampHigh{.shift = 0, .width = 22};

}  // namespace ulmex::scm
