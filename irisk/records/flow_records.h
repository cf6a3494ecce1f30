// The records through which algorithm control's generation layer and the host controller set up
// a channel of a video flow: its input, its output streams, the start and algorithm-data records
// with their optional buffers, the statistics buffers, the pyramid and the vision destinations.
// They pass between tasks of this image only, by pointer or inside a command record.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "vrm/port/kernel.h"

namespace vrm {
class CBuffer;
}

namespace irisk {

class CIspEngineClientWexa;

/// The channel's input: its window, format and where the engine reads it from.
struct sFlowBaseInputConfig {
  uint16_t x;
  uint16_t y;
  uint16_t width;
  uint16_t height;
  uint32_t dmaFormat;           // eDMAPixelFormat
  uint32_t packType;            // eFEPixelPackType
  uint32_t dataSourceOverride;  // 255: none
  uint32_t rawInputMode;
  uint8_t compressed;
  uint8_t dualWindow;  // the job reads from data source 11 through the second and third windows
  uint8_t secondWindowForRscl;  // the RSCL input reads the second window (and DMA 25 it too)
  uint8_t rawModeFlags;         // bits 0 and 1: the two raw-mode flags of an uncompressed input
  uint16_t window2[4];          // x, y, width, height
  uint16_t window3[4];
  uint8_t reserved[12];
};
ASSERT_OFFSET(sFlowBaseInputConfig, dataSourceOverride, 16);
ASSERT_OFFSET(sFlowBaseInputConfig, compressed, 24);
ASSERT_OFFSET(sFlowBaseInputConfig, window2, 28);
ASSERT_SIZE(sFlowBaseInputConfig, 56);

inline constexpr uint32_t kNoDataSourceOverride = 255;

/// `sFlowBaseOutStrmConfig::flags`.
namespace out_strm_flags {
inline constexpr uint8_t kInterleaved = 1 << 0;  // the colour output
inline constexpr uint8_t kToSink = 1 << 1;       // "2Sink": delivered to the consumer
inline constexpr uint8_t kStreamIdShift = 2;     // bits 2-3
inline constexpr uint8_t kScalerShift = 4;       // bits 4-5
inline constexpr uint8_t kCompressed = 1 << 6;
inline constexpr uint8_t kCrop = 1 << 7;  // the window is a crop rectangle, not a start offset
}  // namespace out_strm_flags

/// One output stream.
struct sFlowBaseOutStrmConfig {
  uint16_t x;
  uint16_t y;
  uint16_t width;
  uint16_t height;
  uint32_t dmaFormat;
  uint32_t packType;
  uint8_t reserved0;
  uint8_t flags;  // out_strm_flags
  uint16_t reserved1;

  uint32_t StreamId() const { return (flags >> out_strm_flags::kStreamIdShift) & 3; }
  uint32_t Scaler() const { return (flags >> out_strm_flags::kScalerShift) & 3; }
  bool ToSink() const { return (flags & out_strm_flags::kToSink) != 0; }
  bool Compressed() const { return (flags & out_strm_flags::kCompressed) != 0; }
};
ASSERT_SIZE(sFlowBaseOutStrmConfig, 20);

/// The payload of the set-up command.
struct sFlowBaseSetupInfo {
  sFlowBaseInputConfig input;
  uint32_t outputSelect;  // of pass 0
  uint32_t setupType;     // the pipeline mode, 0 to 6
  uint8_t maxPass;
  uint8_t streamCount;
  uint16_t reserved0;
  uint32_t multiPassMode;
  uint64_t frameRequestSemaphore;  // 0: none; signalled for every frame request taken
  CIspEngineClientWexa* engineClient;
  uint32_t destinationEnables;
  sFlowBaseOutStrmConfig streams[2];
};
ASSERT_OFFSET(sFlowBaseSetupInfo, outputSelect, 56);
ASSERT_OFFSET(sFlowBaseSetupInfo, frameRequestSemaphore, 72);
ASSERT_OFFSET(sFlowBaseSetupInfo, destinationEnables, 88);
ASSERT_OFFSET(sFlowBaseSetupInfo, streams, 92);

/// One optional buffer of the algorithm-data block with where the engine finds its table.
struct sFlowBaseAlgBuffer {
  vrm::CBuffer* buffer;
  uint32_t size;
  uint32_t offset;
  uint32_t stride;
  uint32_t length;
};
ASSERT_SIZE(sFlowBaseAlgBuffer, 24);

/// The algorithm-data table: the payload of the one buffer that an algorithm-data message
/// carries, a reference a slot (null when the run had none). Each reference is the receiver's to
/// release; slots 11 to 14 stay empty.
enum eFlowAlgDataSlot : uint32_t {
  kAlgColourSide = 0,  // the colour side outputs, in a HITH buffer
  kAlgFirst = 1,       // the first algorithm output, unless it travels with the frame
  kAlgRsclSide0 = 2,
  kAlgRsclSide1 = 3,
  kAlgStats0 = 4,  // the front-end statistics buffers
  kAlgStats1 = 5,
  kAlgHueMap = 6,
  kAlgVision0 = 7,
  kAlgVision1 = 8,
  kAlgVision2 = 9,
  kAlgVision3 = 10,
  kAlgDataSlots = 15,
};

/// The algorithm-data block (192 bytes): buffers A to G as the generation layer orders them, and
/// the words that the colour side outputs and the algorithm-data message carry.
struct sFlowBaseAlgDataBlock {
  enum eBuffer : uint32_t { kA, kB, kC, kD, kE, kF, kG, kCount };
  sFlowBaseAlgBuffer buffers[kCount];
  uint32_t colourSideOffset[2];  // DMAs 146 and 147 in the pool-8 buffer
  uint16_t colourSideLength[2];
  uint8_t firstAlgOutput;  // non-zero: slot 7 of the frame message takes the first algorithm output
  uint8_t reserved0[3];
  uint32_t messageWords[2];  // carried in the algorithm-data message
};
ASSERT_OFFSET(sFlowBaseAlgDataBlock, colourSideOffset, 168);
ASSERT_SIZE(sFlowBaseAlgDataBlock, 192);

/// The passes that a frame may take through a flow: a pass index is below it.
inline constexpr uint32_t kFlowPasses = 5;

/// What the start and algorithm-data commands point to.
struct sFlowBaseStartInfo {
  uint16_t frameIdentifier;  // the engine request index of the pass
  uint16_t passIndex;
  uint16_t word;
  uint16_t reserved;
  sFlowBaseAlgDataBlock block;
};
using sFlowBaseAlgDataInfo = sFlowBaseStartInfo;

/// A statistics-buffer descriptor (88 bytes): algorithm control builds it from a statistics
/// kind's DMA description and that kind's hardware statistics header, and the video flow keeps it
/// per channel and kind. The description comes first; then six areas of the statistics buffer,
/// each an offset and a byte count as the header gives them.
struct sFlowBaseStatsBufferInfo {
  /// The areas, in the order of the flow's statistics DMAs after the first.
  enum eArea : uint32_t { kMain, kTile, kThumbnail, kLocalHist, kFpns, kAfTile, kAreaCount };
  struct sArea {
    uint32_t offset;  // in the frame's statistics buffer
    uint32_t bytes;
  };
  vrm::CBuffer* buffer;  // the description's first address; the flow retains it; null: none
  uint32_t size;         // bytes at the first address
  uint32_t reserved0;
  uint64_t secondAddress;
  uint32_t secondSize;
  uint32_t stride;  // the description's stride word with its two 16-bit halves exchanged
  uint32_t word;    // the description's last word, as it stands
  sArea areas[kAreaCount];
  uint32_t reserved1;
};
ASSERT_OFFSET(sFlowBaseStatsBufferInfo, size, 8);
ASSERT_OFFSET(sFlowBaseStatsBufferInfo, secondAddress, 16);
ASSERT_OFFSET(sFlowBaseStatsBufferInfo, secondSize, 24);
ASSERT_OFFSET(sFlowBaseStatsBufferInfo, stride, 28);
ASSERT_OFFSET(sFlowBaseStatsBufferInfo, word, 32);
ASSERT_OFFSET(sFlowBaseStatsBufferInfo, areas, 36);
ASSERT_SIZE(sFlowBaseStatsBufferInfo, 88);

/// The strips of a frame warped in two vertical passes, as `SetStripConfig` carries them: per
/// strip the input's x offset, width and overlap, and the output columns it makes (start, end).
struct sFlowBaseStripConfig {
  uint32_t stripCount;
  struct {
    uint32_t inputX;
    uint32_t inputWidth;
    uint32_t overlap;
    uint32_t outputStart;
    uint32_t outputEnd;  // exclusive
  } strips[2];
};
ASSERT_SIZE(sFlowBaseStripConfig, 44);

/// The pyramid as the generation layer configures it.
struct sFlowBasePyramidConfig {
  uint32_t words[2];
  uint16_t sourceWidth;
  uint16_t sourceHeight;
  uint8_t enable;
  uint8_t chromaEnable;
  uint8_t levelCount;  // at most 5
  uint8_t reserved;
};
ASSERT_SIZE(sFlowBasePyramidConfig, 16);

/// The vision block's DMA destinations (40 bytes).
struct sFlowBaseVisProcDmaDstConfigInfo {
  uint32_t word0;
  uint32_t word1;  // stands for the frame's second word in a sync buffer's copy
  uint8_t besSwitch;
  uint8_t secondSwitch;
  uint8_t usePool16;
  uint8_t reserved0;
  uint16_t width;
  uint16_t height;
  uint32_t dmaFormat;
  uint16_t secondWidth;
  uint16_t secondHeight;
  uint32_t secondFormat;
  uint32_t reserved1[3];
};
ASSERT_SIZE(sFlowBaseVisProcDmaDstConfigInfo, 40);

/// The hue map's destination.
struct sFlowBaseHueMapDmaDstConfigInfo {
  uint64_t address;
  uint32_t size;
};

}  // namespace irisk
