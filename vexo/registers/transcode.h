// The entropy engines, which turn the pipe's syntax elements into the bitstream. H.264 has one;
// HEVC has two, which code alternate rows of coding tree units.
#pragma once

#include "vexo/registers/control.h"

namespace vexo::reg::transcode {

// The interrupt bits of every engine; the status register's are cleared by writing 1.
inline constexpr uint32_t kError = Bit(24);
inline constexpr uint32_t kPositionsReady = Bit(25);
inline constexpr uint32_t kSizesReady = Bit(26);  // HEVC

inline constexpr Field kRowsCoded{0, 16};

namespace avc {
inline constexpr Register32 kPictureWords{0x12EA000};  // [32], laid out like avc::picture
inline constexpr uint32_t kPictureWordCount = 32;
inline constexpr Register32 kRows{0x12EA00C};
inline constexpr Register32 kStart{0x12EA080};
inline constexpr Register32 kInterruptEnable{0x12EA088};
inline constexpr Register32 kInterruptStatus{0x12EA08C};

inline constexpr Register32 kMode{0x12EA090};
inline constexpr Field kCabac{0};
inline constexpr uint32_t kEnable = Bit(1);

inline constexpr Register32 kBytes{0x12EA098};
inline constexpr Register32 kErrorCode{0x12EA0AC};
inline constexpr Register32 kErrorValue{0x12EA0B0};
inline constexpr Register32 kPositions{0x12EA0B4};  // [kPositionCount]: where each slice starts
inline constexpr Register32 kPositionCount{0x12EA0F8};
inline constexpr Register32 kClockEnable{0x12EA108};  // [2]
inline constexpr Register32 kBins{0x12EA29C};
inline constexpr Register32 kRowsDone{0x12EA314};
}  // namespace avc

/// The registers between the first position and the count.
inline constexpr uint32_t kPositionRegisters = 17;

struct HevcEngine {
  uint64_t at;
  Register32 start{at + 0x200};
  Register32 interruptEnable{at + 0x204};
  Register32 interruptStatus{at + 0x208};
  Register32 pictureSize{at + 0x20C};
  Register32 sps{at + 0x210};  // hevc::sps_word
  Register32 pps{at + 0x214};  // hevc::pps_word
  Register32 firstRow{at + 0x218};
  Register32 rows{at + 0x21C};
  Register32 bytes{at + 0x220};
  Register32 lists{at + 0x224};      // as hevc::picture::kLists
  Register32 bitDepths{at + 0x228};  // as hevc::picture::kBitDepths
  Register32 positions{at + 0x238};  // [positionCount]: where each slice starts
  Register32 positionCount{at + 0x27C};
  Register32 sizes{at + 0x280};  // [sizeCount]: the bytes of each row
  Register32 sizeCount{at + 0x480};
  Register32 rowsDone{at + 0x484};
  Register32 context{at + 0x488};  // [kHevcContextWords]: the arithmetic coder's state
  Register32 slice{at + 0x524};
  Register32 clockEnable{at + 0x528};
};
inline constexpr uint32_t kHevcEngines = 2;
inline constexpr uint32_t kSizeRegisters = 128;  // from `sizes` to `sizeCount`
inline constexpr uint32_t kHevcContextWords = 39;
constexpr HevcEngine Hevc(uint32_t engine) { return {0x13F0000 + 0x400 * engine}; }

/// The DMA channels around the H.264 engine (dma::BufferChannel): the neighbour data of the row
/// above, read and written back, the four entropy buffers of the pipe, and the output.
namespace avc_channels {
inline constexpr uint64_t kNeighbourRead = 0x1120B40;
inline constexpr uint64_t kNeighbourWrite = 0x1130680;
constexpr uint64_t EntropyInput(uint32_t i) { return 0x11208C0 + 0x40 * i; }
inline constexpr uint64_t kOutput = 0x1130540;
}  // namespace avc_channels

/// The DMA channels around the HEVC engines (dma::BufferChannel): the neighbour data of the row
/// above, read and written back, the two entropy buffers of the pipe, and each engine's output.
namespace hevc_channels {
inline constexpr uint64_t kNeighbourRead = 0x1120B80;
inline constexpr uint64_t kNeighbourWrite = 0x11306C0;
constexpr uint64_t EntropyInput(uint32_t i) { return 0x11209C0 + 0x40 * i; }
constexpr uint64_t Output(uint32_t engine) { return 0x1130580 + 0x40 * engine; }
}  // namespace hevc_channels

namespace hevc_slice {
inline constexpr Field kSaoLuma{8};
inline constexpr Field kSaoChroma{9};
inline constexpr Field kSliceType{10, 2};
inline constexpr Field kMvdL1Zero{12};
inline constexpr Field kQp{13, 6};
inline constexpr Field kStartsSlice{19};
inline constexpr Field kMergeCandidates{20, 3};
inline constexpr Field kCabacInit{23};
inline constexpr Field kCuChromaQpOffset{24};
}  // namespace hevc_slice

}  // namespace vexo::reg::transcode
