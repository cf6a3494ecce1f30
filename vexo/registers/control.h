// The encoder's resets, its common control block and the registers around them. All offsets in
// this folder count from the start of the one register window.
#pragma once

#include "base/registers.h"

namespace vexo::reg {

using base::Bit;
using base::Field;
using base::Register32;

/// What a start register takes.
inline constexpr uint32_t kGo = 3;

/// A motion search has this many slots, each for one reference picture.
inline constexpr uint32_t kReferenceSlots = 4;

/// Tells a block which reference a slot holds. Nearly every block has four of these.
namespace reference_word {
inline constexpr Field kList{0};
inline constexpr Field kIndex{16, 4};
inline constexpr Field kWindowX{20, 5};  // global motion, in steps of 16 samples
inline constexpr Field kWindowY{25, 4};
inline constexpr uint32_t kInUse = Bit(31) | Bit(30);
}  // namespace reference_word

/// In macroblocks. The low-resolution blocks take the narrow form.
namespace picture_size {
inline constexpr Field kWidth{0, 13};
inline constexpr Field kHeight{16, 13};
inline constexpr Field kNarrowWidth{0, 9};
inline constexpr Field kNarrowHeight{16, 9};
}  // namespace picture_size

/// The first row and the height of a run, in macroblocks. Heights are even.
namespace rows {
inline constexpr uint32_t kFirstMask = 0xFFF;
inline constexpr uint32_t kNarrowFirstMask = 0xFF;
inline constexpr uint32_t kCountMask = 0x1FFE;
inline constexpr uint32_t kNarrowCountMask = 0x1FE;
}  // namespace rows

/// The first word of the common block and of the motion blocks.
namespace frame_config {
inline constexpr Field kHevc{0};
inline constexpr Field kDeepLuma{1};
inline constexpr Field kDeepChroma{2};
inline constexpr Field kWide{4};  // at least 192 samples
inline constexpr uint32_t kEnable = Bit(6);
inline constexpr Field kSliceType{8, 2};
inline constexpr Field kChromaFormat{10, 2};
inline constexpr Field kSearchRange{12, 3};
inline constexpr Field kMonochrome{15};  // H.264, which then runs as 4:2:0
}  // namespace frame_config

namespace reset {
inline constexpr Register32 kBlocks{0x1050000};  // a block is reset by pulsing its bit
inline constexpr uint32_t kCommon = Bit(2);
inline constexpr uint32_t kLrme = Bit(3);
inline constexpr uint32_t kPipe = Bit(4);
inline constexpr uint32_t kAvcTranscode = Bit(5);
inline constexpr uint32_t kHevcTranscode = Bit(6);
inline constexpr uint32_t kCommonBus = Bit(7);
inline constexpr uint32_t kLrmeBus = Bit(8);
inline constexpr uint32_t kPipeBus = Bit(9);
inline constexpr uint32_t kAvcTranscodeBus = Bit(10);
inline constexpr uint32_t kHevcTranscodeBus = Bit(11);

inline constexpr Register32 kHolds{0x1050004};
inline constexpr uint32_t kHevcPipeHold = Bit(5);
}  // namespace reset

namespace common {
inline constexpr Register32 kFrameConfig{0x1110000};
inline constexpr Register32 kPictureSize{0x1110004};
inline constexpr Register32 kLrmePictureSize{0x1110008};
inline constexpr Register32 kReference{0x111000C};  // [slot]

inline constexpr Register32 kIdentification{0x1110100};
inline constexpr Field kVersion{16, 16};

inline constexpr Register32 kLrmeFirstRow{0x1110108};
inline constexpr Register32 kLrmeRows{0x111010C};
inline constexpr Register32 kLrmeMode{0x1110110};
inline constexpr Register32 kPipeFirstRow{0x1110114};
inline constexpr Register32 kPipeRows{0x1110118};

// These three share their two fields.
inline constexpr Register32 kLrmeRun{0x111011C};
inline constexpr Register32 kAvcTranscodeRun{0x1110124};
inline constexpr Register32 kHevcTranscodeRun{0x1110128};
inline constexpr uint32_t kRun = Bit(0);
inline constexpr Field kContext{1};

inline constexpr Register32 kPipeRun{0x1110120};  // with kRun
inline constexpr Field kResultContext{1};         // whose low-resolution results the pipe reads
inline constexpr Field kPipeContext{2};
inline constexpr Field kWithoutLrme{3};  // the pipe does not wait for the LRME

inline constexpr Register32 kTranscodeStop{0x111012C};
inline constexpr Register32 kPipeStop{0x1110130};
inline constexpr uint32_t kStop = Bit(0);

inline constexpr Register32 kReferenceFetch{0x1110134};
inline constexpr uint32_t kReferenceFetchSetting = 0x00DD3FEC;

inline constexpr Register32 kInterruptEnable{0x1110138};
inline constexpr Register32 kInterruptStatus{0x111013C};  // write 1 to clear
inline constexpr uint32_t kAxiError = Bit(0);
inline constexpr uint32_t kLrmeDone = Bit(1);
inline constexpr uint32_t kAvcPipeDone = Bit(2);
inline constexpr uint32_t kAvcTranscodeDone = Bit(3);
inline constexpr uint32_t kHevcPipeDone = Bit(5);
inline constexpr uint32_t kHevcTranscodeDone = Bit(6);

inline constexpr Register32 kAxiErrorDetail{0x1110140};  // [3]

inline constexpr Register32 kClockEnable{0x1110150};
}  // namespace common

/// Copies memory to memory, one command at a time.
namespace pio_dma {
inline constexpr Register32 kControl{0x1060000};
inline constexpr Register32 kInterruptStatus{0x1060004};  // write 1 to clear
inline constexpr uint32_t kDone = Bit(0);
inline constexpr uint32_t kErrors = 0x1E;

inline constexpr Register32 kInterruptEnable{0x1060008};

inline constexpr Register32 kStatus{0x106000C};
inline constexpr Field kFreeSlots{0, 6};
inline constexpr Field kBusy{31};

inline constexpr Register32 kBusAttributes{0x1060010};  // [2]
inline constexpr Register32 kDestination{0x1060044};
inline constexpr Register32 kSource{0x106004C};

inline constexpr Register32 kCommand{0x1060054};
inline constexpr Field kOperation{0, 3};
inline constexpr uint32_t kCopy = 5;
inline constexpr uint32_t kCancel = 7;
inline constexpr Field kLast{4};
inline constexpr Field kLength{8, 22};
}  // namespace pio_dma

namespace timer {
inline constexpr Register32 kTicksPerMicrosecond{0x1960020};
inline constexpr base::Register64 kTimeCode{0x1978000};
}  // namespace timer

}  // namespace vexo::reg
