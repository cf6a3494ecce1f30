// The geometry of the buffers that the image flow gives its pools when a channel needs them: how
// many planes each family has, their sizes, line strides and alignments, the host's tag for each
// family, and the sizes that the flow announces to the host's memory cache. Pure arithmetic, so
// that each family's layout can be checked without a pool or a host.
//
// "x up to n" in the comments is x rounded up to a multiple of n.
#pragma once

#include <cstdint>

#include "base/fourcc.h"
#include "irisk/records/ms_be_init.h"
#include "irisk/records/ms_mbnr_config.h"
#include "vrm/abi/buffer_exchange.h"
#include "vrm/buffers/CBufferPool.h"

namespace irisk {

// The host's tags of the families, as it lists the blocks it lends.
inline constexpr uint32_t kTagAFE = 0x00414645;  // "AFE", three characters
inline constexpr uint32_t kTagStats = base::FourCc("STAT");
inline constexpr uint32_t kTagTemporalFilter = base::FourCc("TFRE");
inline constexpr uint32_t kTagMBNRLow = base::FourCc("LOWB");
inline constexpr uint32_t kTagMBNRHigh = base::FourCc("HIGB");
inline constexpr uint32_t kTagPyramidScale0 = base::FourCc("PYR0");
inline constexpr uint32_t kTagPyramidY = base::FourCc("PYRY");
inline constexpr uint32_t kTagPyramidUV = base::FourCc("PYRU");
inline constexpr uint32_t kTagVHDRRegistration = base::FourCc("VREG");
inline constexpr uint32_t kTagClrBeTile = base::FourCc("TILE");
inline constexpr uint32_t kTagLocalRawCommon = base::FourCc("LRAW");
inline constexpr uint32_t kTagLocalRawOwn = base::FourCc("SRAW");
inline constexpr uint32_t kTagPDE = 0x00504445;  // "PDE"
inline constexpr uint32_t kTagIR = 0x00004952;   // "IR"
inline constexpr uint32_t kTagThumbnail = base::FourCc("HRTN");
inline constexpr uint32_t kTagHueMap = base::FourCc("HRHM");

// Buffer counts of the families whose pools the flow fills itself.
inline constexpr uint64_t kAFEBufferCount = 5;
inline constexpr uint64_t kHITHBufferCount = 10;
inline constexpr uint64_t kStatsBufferCount = 6;
inline constexpr uint64_t kTemporalFilterOwnCount = 2;
inline constexpr uint64_t kTemporalFilterSharedCount = 4;
inline constexpr uint64_t kMBNRBufferCount = 4;  // of each of "SBSLow" and "SBSHigh"
inline constexpr uint64_t kPyramidScale0Count = 4;
inline constexpr uint64_t kPyramidCount = 5;  // of each of "AuxsclPyrY" and "AuxsclPyrUV"
inline constexpr uint64_t kVHDRRegistrationCount = 8;
inline constexpr uint64_t kClrBeTileCount = 2;
inline constexpr uint64_t kPDEBufferCount = 16;
inline constexpr uint64_t kIRBufferCount = 3;
inline constexpr uint64_t kHueMapMinimumCount = 8;
inline constexpr uint64_t kPyramidMaxLevels = 4;

inline constexpr uint64_t kRawAlignment = 64;
inline constexpr uint64_t kRawCompressedAlignment = 128;

// The full sensor that the pyramid is sized for when the caller gives no size, and the size that
// the multi-scale noise reduction is asked for.
inline constexpr uint32_t kPyramidDefaultWidth = 4224;
inline constexpr uint32_t kPyramidDefaultHeight = 3184;
inline constexpr uint32_t kMBNRQueryWidth = 4224;
inline constexpr uint32_t kMBNRQueryHeight = 3176;

/// The planes of one buffer, ready for a pool's Configure, and the block sizes that follow.
struct sBufferLayout {
  uint64_t planes = 0;
  uint64_t sizes[vrm::kMaxPlanes] = {};
  uint64_t alignments[vrm::kMaxPlanes] = {};
  uint64_t strides[vrm::kMaxPlanes] = {};
  bool compressed = false;
  vrm::sCompressBufferConfig compression[vrm::kMaxPlanes] = {};

  /// One buffer of a discrete pool.
  uint64_t BufferSize() const;
  /// `count` buffers of a static pool in one block.
  uint64_t BlockSize(uint64_t count) const;
  /// Appends a plane.
  sBufferLayout& Plane(uint64_t size, uint64_t stride, uint64_t alignment);
};

/// The host's output formats that store two bytes per sample; 19 and 26 pack three samples into
/// four bytes instead.
bool IsTwoByteFormat(uint32_t format);
bool IsPackedFormat(uint32_t format);
/// The bytes of a line of `samples` samples.
uint64_t LineBytes(uint64_t samples, uint32_t format);

sBufferLayout AFELayout(uint64_t afeBufferSize);
sBufferLayout HITHLayout(uint64_t hithSize);
sBufferLayout StatsLayout(uint64_t statsSize, uint64_t statsAlignment);
/// Both planes of a temporal-filter reference get the same size and stride.
sBufferLayout TemporalFilterLayout(uint64_t size, uint64_t stride);
/// Stride 2 x width up to 64, size stride x height up to 16.
sBufferLayout VHDRRegistrationLayout(uint32_t width, uint32_t height);

/// The size that the pyramid is laid out for: the caller's, with the height up to 16, or the
/// default sensor when either is 0.
struct sPyramidSize {
  uint32_t width;
  uint32_t height;
};
sPyramidSize PyramidSize(uint32_t width, uint32_t height);
sBufferLayout PyramidScale0Layout(sPyramidSize size, uint32_t format);
/// Plane k holds level k + 1. `levels` is 1 to 4; any other count gives no planes.
sBufferLayout PyramidYLayout(sPyramidSize size, uint32_t levels, uint32_t format);
/// Interleaved chroma; plane 0 is a placeholder of one line of 128 bytes without scale 0.
sBufferLayout PyramidUVLayout(sPyramidSize size, uint32_t levels, uint32_t format, bool scale0);

/// "SBSLow": the deepest level of the two-level configuration, then level 0 of the five-level one.
sBufferLayout MBNRLowLayout(const sMsMbnrM$ConfigInfo& five, const sMsMbnrM$ConfigInfo& two);
/// "SBSHigh": levels 1 to 4 of the five-level configuration.
sBufferLayout MBNRHighLayout(const sMsMbnrM$ConfigInfo& five);
/// The multi-scale back end's initialisation, with every level at `scratch`.
sMsBEInitParam MsBEInitParamBuild(const sMsMbnrM$ConfigInfo& config, uint64_t scratch);
inline constexpr uint32_t kMsBEQueryWidth = 1368;
inline constexpr uint32_t kMsBEQueryHeight = 1026;
inline constexpr uint64_t kMsBEScratchSize = 2823616;
inline constexpr uint64_t kMsBEScratchAlignment = 64;

/// The colour back end's two compressed tile planes for a `width` x `height` picture of
/// `bitsPerPixel`, whose tiles take at most `maxTileLines` input lines.
sBufferLayout ClrBeTileLayout(uint32_t width, uint32_t height, uint32_t format,
                              uint32_t bitsPerPixel, uint32_t maxTileLines);
/// The bytes of a line of the tiles, as the memory cache is told them.
uint32_t ClrBeTileLineBytes(uint32_t width, uint32_t bitsPerPixel);
/// The bytes of tile lines that the host's memory cache should hold for a warp of up to `angle`
/// degrees.
uint32_t ClrBeTileMCacheSize(uint32_t width, uint32_t height, uint32_t format, float angle);

/// A local raw buffer: `stride` x `lines` bytes, and when compressed a header of one line of
/// (`width` / 128 x 4) up to 128 bytes per line in front of them.
sBufferLayout LocalRawLayout(uint64_t stride, uint64_t width, uint64_t lines, bool compressed);

/// A split phase-detection buffer as a raw buffer: packets of `packet` bytes at a stride of
/// `packet` up to 16, as many lines as `total` bytes need. False for a packet of 0.
struct sSplitPDGeometry {
  uint64_t stride;
  uint64_t width;
  uint64_t lines;
};
bool SplitPDGeometryGet(uint64_t total, uint64_t packet, sSplitPDGeometry* geometry);

sBufferLayout PDELayout();
sBufferLayout IRLayout();

/// Stride 2 x width up to 64, size 2 x height x stride.
sBufferLayout ThumbnailLayout(uint32_t width, uint32_t height);
/// Stride 12 x width up to 64, size stride x (height / 4).
sBufferLayout HueMapLayout(uint32_t width, uint32_t height);
uint64_t HueMapCount(uint64_t thumbnailCount);

}  // namespace irisk
