// The DMA channels through which the encoder reads and writes every buffer. A channel is 64 bytes
// of registers; what most of them mean depends on the kind of buffer.
#pragma once

#include "vexo/registers/control.h"

namespace vexo::reg::dma {

// The control word.
inline constexpr uint32_t kRun = Bit(0);
inline constexpr Field kAttribute{16, 8};
inline constexpr uint32_t kLumaReference = Bit(28);
inline constexpr uint32_t kIdle = Bit(31);
inline constexpr uint32_t kRunning = kIdle | kRun;

/// A channel's share of one of the encoder's two internal buffers.
constexpr uint32_t Window(uint32_t start, uint32_t length) { return start << 16 | length; }

inline constexpr uint32_t kHeaderWindow = Window(0, 0xFE);  // of a compressed reference
inline constexpr uint32_t kChromaWindows[kReferenceSlots] = {
    Window(0x5A8, 0x64), Window(0x60C, 0x50), Window(0x65C, 0x3C), Window(0x698, 0x3C)};
inline constexpr uint32_t kChromaLsbWindows[kReferenceSlots] = {
    Window(0x6D4, 0x64), Window(0x738, 0x50), Window(0x788, 0x3C), Window(0x7C4, 0x3C)};

/// Of the write channels from the first entropy buffer to the last bitstream output.
constexpr uint32_t EntropyFirstWindow(uint32_t n) { return Window(0x118 + 0x10 * n, 0x10); }
constexpr uint32_t EntropySecondWindow(uint32_t n) { return Window(0x33F + 4 * n, 4); }

/// A linear buffer, or a plane that needs no more than an address and a stride.
struct BufferChannel {
  uint64_t at;
  Register32 control{at};
  Register32 firstWindow{at + 0x04};
  Register32 secondWindow{at + 0x08};
  Register32 address{at + 0x0C};
  Register32 size{at + 0x10};  // bytes, or the stride of a plane

  // Buffers that one stage hands to the next count their bytes for each context.
  Register32 produced{at + 0x14};  // [context]
  Register32 consumed{at + 0x1C};  // [context]

  // The other kinds put these in the same places.
  Register32 position{at + 0x14};
  Register32 rowPitch{at + 0x14};
  Register32 startOffset{at + 0x18};
  Register32 recordBytes{at + 0x18};
  Register32 limit{at + 0x18};
  Register32 progress{at + 0x1C};  // bytes written so far

  // What a run leaves behind, to be cleared before the next.
  Register32 neighbourState{at + 0x20};
  Register32 outputState{at + 0x24};
  Register32 entropyState{at + 0x28};
  Register32 resultState{at + 0x2C};
};

/// A plane of the source picture. It takes up two channels; the second has only a fetch mode.
struct SourceChannel {
  uint64_t at;
  Register32 control{at};
  Register32 firstWindow{at + 0x04};
  Register32 secondWindow{at + 0x08};
  Register32 format{at + 0x0C};
  Register32 address{at + 0x10};
  Register32 stride{at + 0x14};
  Register32 headerAddress{at + 0x18};  // of a compressed source, as are the next two
  Register32 dataAddress{at + 0x1C};
  Register32 compression{at + 0x20};
  Register32 origin{at + 0x24};
  Register32 position{at + 0x28};
  Register32 fetchMode{at + 0x40};
};

namespace source {
inline constexpr Field kFormatCode{8, 8};
inline constexpr Field kPacking{16, 8};

inline constexpr Field kTileFormat{0, 2};
inline constexpr Field kLargeFrame{2};
inline constexpr Field kLossy{8};
inline constexpr uint32_t kCompressionDefault = Bit(10);
inline constexpr Field kCompressed{31};

inline constexpr Field kOriginX{0, 16};
inline constexpr Field kOriginY{16, 16};

// Of the host's word for both planes.
inline constexpr Field kLumaFetchMode{0, 2};
inline constexpr Field kChromaFetchMode{2, 14};

inline constexpr Field kRowReached{16, 16};  // of `position`, in macroblocks
}  // namespace source

/// The luma of a reference picture. The compressed layout moves the main plane's address.
struct LumaReferenceChannel {
  uint64_t at;
  Register32 control{at};
  Register32 headerWindow{at + 0x04};
  Register32 plainAddress{at + 0x08};
  Register32 headerAddress{at + 0x08};
  Register32 stride{at + 0x0C};
  Register32 compressedAddress{at + 0x10};
  Register32 compressedEnd{at + 0x14};
  Register32 layout{at + 0x18};
};

/// The luma of the reconstructed picture. Again the compressed layout moves the address.
struct LumaReconChannel {
  uint64_t at;
  Register32 control{at};
  Register32 plainAddress{at + 0x04};
  Register32 headerAddress{at + 0x04};
  Register32 stride{at + 0x08};
  Register32 compressedAddress{at + 0x0C};
  Register32 compressedEnd{at + 0x10};
  Register32 progress{at + 0x14};  // [2], carried from one run of a frame to the next
  Register32 window{at + 0x1C};    // [4]
  Register32 layout{at + 0x2C};
};

namespace layout {
inline constexpr uint32_t kCompressed = Bit(0);
inline constexpr uint32_t kTiled = Bit(1) | Bit(8);
inline constexpr Field kCompression{9, 8};
inline constexpr uint32_t kDefaultCompression = 2;
inline constexpr uint32_t kReference = Bit(25);

constexpr uint32_t Compressed(uint32_t compression) {
  return kCompressed | kTiled | kCompression(compression);
}
}  // namespace layout

constexpr uint64_t ReadChannel(uint32_t number) { return 0x1120000 + 0x40 * number; }
constexpr uint64_t WriteChannel(uint32_t number) { return 0x1130000 + 0x40 * number; }

namespace read {
inline constexpr SourceChannel kSourceLuma{ReadChannel(0)};
inline constexpr SourceChannel kSourceChroma{ReadChannel(2)};
inline constexpr SourceChannel kLrmeSource{ReadChannel(4)};
constexpr LumaReferenceChannel ReferenceLuma(uint32_t slot) { return {ReadChannel(6 + slot)}; }
constexpr BufferChannel ReferenceChroma(uint32_t slot) { return {ReadChannel(15 + slot)}; }
constexpr BufferChannel ReferenceChromaLsb(uint32_t slot) { return {ReadChannel(19 + slot)}; }
constexpr BufferChannel LowResReference(uint32_t slot) { return {ReadChannel(23 + slot)}; }
constexpr BufferChannel LowResResult(uint32_t index) { return {ReadChannel(27 + index)}; }
constexpr BufferChannel AvcEntropy(uint32_t index) { return {ReadChannel(35 + index)}; }
constexpr BufferChannel HevcEntropy(uint32_t index) { return {ReadChannel(39 + index)}; }
inline constexpr BufferChannel kColocated{ReadChannel(41)};
inline constexpr BufferChannel kNeighbourInfo{ReadChannel(42)};
inline constexpr BufferChannel kNeighbourPixels{ReadChannel(43)};
inline constexpr BufferChannel kFirmwareData{ReadChannel(44)};
inline constexpr BufferChannel kAvcNeighbourData{ReadChannel(45)};
inline constexpr BufferChannel kHevcNeighbourData{ReadChannel(46)};
}  // namespace read

namespace write {
inline constexpr BufferChannel kScaledSource{WriteChannel(0)};
constexpr BufferChannel LowResResult(uint32_t index) { return {WriteChannel(1 + index)}; }
inline constexpr LumaReconChannel kReconLuma{WriteChannel(9)};
inline constexpr BufferChannel kReconChroma{WriteChannel(12)};
inline constexpr BufferChannel kReconChromaLsb{WriteChannel(13)};
inline constexpr BufferChannel kColocated{WriteChannel(14)};
constexpr BufferChannel AvcEntropy(uint32_t index) { return {WriteChannel(15 + index)}; }
constexpr BufferChannel HevcEntropy(uint32_t index) { return {WriteChannel(19 + index)}; }
inline constexpr BufferChannel kAvcOutput{WriteChannel(21)};
constexpr BufferChannel HevcOutput(uint32_t engine) { return {WriteChannel(22 + engine)}; }
inline constexpr BufferChannel kNeighbourInfo{WriteChannel(24)};
inline constexpr BufferChannel kNeighbourPixels{WriteChannel(25)};
inline constexpr BufferChannel kAvcNeighbourData{WriteChannel(26)};
inline constexpr BufferChannel kHevcNeighbourData{WriteChannel(27)};
inline constexpr BufferChannel kBlockStats{WriteChannel(28)};
}  // namespace write

}  // namespace vexo::reg::dma
