// How the scene filter sees one frame: the luma and chroma pyramids that arrive with it, the
// per-channel controls that give each node its reference size and which way is up, the CV pipe
// jobs that cut every network input out of a pyramid level, and the offline frame whose image
// data comes from a replay file instead of the live buffers.
#pragma once

#include <cstdint>

#include "irisk/engine/CIspOperationCvPipeWexa.h"
#include "irisk/scene/nodes/scene_records.h"
#include "irisk/scene/tracker/trk_records.h"

namespace vrm {
class CBuffer;
}

namespace irisk {

/// The detector's input: a 608 x 448 ARGB image, 4 bytes a pixel.
inline constexpr uint32_t kAcDetInputWidth = 608;
inline constexpr uint32_t kAcDetInputHeight = 448;
inline constexpr uint32_t kAcDetInputBytes = kAcDetInputWidth * kAcDetInputHeight * 4;
/// The widest row that the CV pipe reads for the detector input.
inline constexpr uint32_t kAcDetMaxSourceWidth = 1216;

/// One frame, copied whole into the frame context.
struct AcFrameInput {
  uint64_t numBuffers;     // 4
  vrm::CBuffer** buffers;  // frame metadata, second metadata, luma pyramid, chroma pyramid
  AcInputPyramidInfo pyramidInfo;
  uint32_t frameWidth;
  uint32_t frameHeight;
  uint32_t detNetWidth;  // the detector's reference space
  uint32_t detNetHeight;
  uint8_t* lumaPlane[kAcPyramidLevels];
  uint8_t* chromaPlane[kAcPyramidLevels];  // interleaved chroma pairs
  uint64_t lumaSize[kAcPyramidLevels];
  uint64_t chromaSize[kAcPyramidLevels];
  uint8_t bitDepth;  // 8 or 10

  /// From the four buffers and the frame size (width in the low 16 bits, height in the high).
  /// -1 when one of the six level planes is missing.
  int Initialize(uint64_t count, vrm::CBuffer** list, uint32_t frameSize);
};

/// The buffer positions of a frame's message.
inline constexpr uint32_t kAcBufFrameMeta = 0;
inline constexpr uint32_t kAcBufSecondMeta = 1;
inline constexpr uint32_t kAcBufPyrY = 2;
inline constexpr uint32_t kAcBufPyrUV = 3;

/// The detector's reference size of a frame of w x h: 608 wide from an aspect of 19/14 up, else
/// 448 high.
void AcDetReferenceSize(uint32_t width, uint32_t height, uint32_t* detWidth, uint32_t* detHeight);

/// Which way is up, 0 to 3, from the gravity vector and the camera's mounting code.
uint32_t AcOrientationOf(float gx, float gy, uint32_t cameraCode);

/// The controls of one channel for one frame.
struct AcChannelControls {
  AcDetControl det;
  AcTrkControl trk;
  AcAttrControl attr;
};

/// Fills the three controls: the reference size (597 x 448 in the bit-exact test), the orientation
/// from the motion service's gravity when it has a sample, and the frame's pyramid.
void AcSetFrameInfo(const AcFrameInput& input, bool testBitPerfect, uint8_t restart,
                    uint32_t cameraId, uint32_t channel, AcChannelControls* controls);

/// A CV pipe job as the filter hands it to the operation: the configuration record and the four
/// buffer descriptions (luma source, chroma source, destination, then the trailer slot).
struct AcCvPipeJob {
  CIspOperationCvPipeWexa::Config config;
  sCIspBuffer planes[4];
};

/// The detector input job of the frame into `destination`: the level whose width is at most
/// 1216, scaled to 608 x 448. -1 when no described level is narrow enough (a frame wider than
/// the pyramid can bring down), and nothing is filled.
int AcDetInputJob(const AcFrameInput& input, uint64_t destination, AcCvPipeJob* job);

/// The job of one crop into `destination`; -1 for a disabled crop or a level beyond the pyramid.
int AcCropJob(const AcCropResizeCfg& cfg, const AcFrameInput& input, uint64_t destination,
              AcCvPipeJob* job);

/// The destination's row stride of a crop `dstWidth` pixels wide: 4 bytes a pixel, rounded up
/// to 64.
inline uint32_t AcCropStride(uint32_t dstWidth) { return (dstWidth * 4 + 63) / 64 * 64; }

/// Loads a frame's image data from a recorded metadata buffer of `length` bytes (its debug area
/// included). 0, or -1 when the recording's tables or plane blocks describe images that do not
/// lie inside it or inside their regions; the frame keeps its live data then.
int AcReplayLoadInput(const uint8_t* replay, uint64_t length, AcFrameInput* input);

/// Prints the processing windows of a channel when `level` is 50 or more.
void AcWindowInfo(uint32_t channel, uint32_t frameNumber, int level);

}  // namespace irisk
