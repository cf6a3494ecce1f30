// The codes and limits that the host and the encoder share.
#pragma once

#include <cstdint>

namespace vexo {

enum VEXO_VIDEO_CODEC_TYPE : uint32_t {
  VEXO_VIDEO_CODEC_AVC = 0,
  VEXO_VIDEO_CODEC_HEVC = 1,
  VEXO_VIDEO_CODEC_MAX = VEXO_VIDEO_CODEC_HEVC,
};

/// The result that a notification carries.
enum VEXO_FW_ERROR : uint32_t {
  VEXO_FW_SUCCESS = 0xEE0000,
  VEXO_FW_ERROR_TOO_MANY_CLIENTS = 0xEE0001,
  VEXO_FW_ERROR_CLIENT_NOT_REGISTERED = 0xEE0002,
  VEXO_FW_ERROR_HEADER_BUFFER_TOO_SMALL = 0xEE0003,
  VEXO_FW_ERROR_BITSTREAM_OVERFLOW = 0xEE0004,
  VEXO_FW_ERROR_BAD_PARAMETERS = 0xEE0005,
  VEXO_FW_ERROR_ENTROPY_CODER = 0xEE0007,
};

enum eFrameType : uint32_t {
  kFrameI = 0,
  kFrameP = 1,
  kFrameB = 2,
  kFrameIdr = 3,
  kFrameNotCoded = 4,      // dropped or flushed
  kFrameAuto = 5,          // the host leaves the choice to the firmware
  kFrameIntra = 8,         // uses no reference and keeps the picture buffer
  kFrameIntraRestart = 9,  // uses no reference and empties the picture buffer
  kFrameRefB = 11,         // a B frame that other frames refer to
  kFrameNone = 13,         // not decided yet, or no frame at all
};

constexpr bool IsBFrame(eFrameType type) { return type == kFrameB || type == kFrameRefB; }
constexpr bool IsIOrIdrFrame(eFrameType type) { return type == kFrameI || type == kFrameIdr; }

/// Both codecs use H.264's numbering; the HEVC header writer translates it.
enum SliceType : uint32_t {
  kSliceP = 0,
  kSliceB = 1,
  kSliceI = 2,
  kSliceSP = 3,
  kSliceSI = 4,
};

enum eRateControlFlag : uint32_t {
  VEXO_RC_OFF = 0,  // the host also manages the references and fills the slice headers
  VEXO_RC_ON = 1,
  VEXO_RC_FIXQP = 2,
};

enum eMultiPassMode : uint32_t {
  kMultiPassNone = 0,
  kMultiPassFirst = 1,
  kMultiPassFinal = 2,
  kMultiPassConstantQp = 9,  // gathers first-pass statistics at a fixed QP
};

/// Who works out which macroblocks stand still, and so deserve a lower QP.
enum eStaticAreasLowQp : uint32_t {
  STATICAREAS_LOWQP_DISABLE = 0,
  STATICAREAS_LOWQP_INLINE = 1,  // the controller, while it starts the pipe
  STATICAREAS_LOWQP_TASK = 2,    // the stream's static-area task
  STATICAREAS_LOWQP_HOST = 3,    // the controller, when the host's frame asks for it
};

enum eChromaFormat : uint32_t {
  kChroma400 = 0,
  kChroma420 = 1,
  kChroma422 = 2,
  kChroma444 = 3,
  kChromaAsCoded = 4,  // of the input only
};

/// The window of the motion search, in luma samples either way.
enum eSearchRange : uint16_t {
  kSearch192x96 = 0,
  kSearch128x64 = 1,
  kSearch64x32 = 2,
  kSearch160x64 = 3,
  kSearchTwinSlotsA = 4,  // one reference, searched through two slots
  kSearchTwinSlotsB = 5,  // likewise
  kSearchFourReferences = 6,
  kSearchGlobalMotion = 7,  // the window follows the low-resolution motion peak
  kSearchRangeUnset = 0xFFFF,
};

inline constexpr uint32_t VEXOVIDEOENCODER_MAX_NUMBER_OF_SLICES_SUPPORTED_BY_VEXO = 256;
inline constexpr uint32_t VEXOVIDEOENCODER_MaxDpbSize = 16;
inline constexpr uint32_t VEXO_MAX_NUMBER_OF_PPS = 9;

/// The reference pictures and the one being reconstructed.
inline constexpr uint32_t kMaxFrameBuffers = VEXOVIDEOENCODER_MaxDpbSize + 1;
inline constexpr uint32_t kMaxListReferences = 4;
inline constexpr uint32_t kLowResResultBuffers = 8;
inline constexpr uint32_t kOutputBuffers = 5;
inline constexpr uint32_t kEntropyBuffers = 4;  // per context; HEVC uses the first two
inline constexpr uint32_t kStageContexts = 2;   // each stage alternates between them
inline constexpr uint32_t kMaxRegions = 10;

/// What the host leaves in a word that it does not give.
inline constexpr uint32_t kNotGiven = 0xCDCDCDCD;

}  // namespace vexo
