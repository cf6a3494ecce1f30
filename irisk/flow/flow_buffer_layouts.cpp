/*
 * Works out how many planes each kind of flow buffer has and the size, line stride and alignment
 * of each, from image dimensions, formats and tuning records. Layouts are built by chaining Plane,
 * and BufferSize and BlockSize then turn the finished layout into bytes for a single buffer or a
 * block of them. The code is plain arithmetic: it allocates nothing and keeps no state between
 * calls. A pyramid layout without planes means that the level count was out of range.
 */
#include "irisk/flow/flow_buffer_layouts.h"

#include <algorithm>
#include <cmath>

#include "base/bits.h"
#include "vrm/buffers/CBufferPoolStatic.h"

namespace irisk {
namespace {

constexpr uint64_t kPlaneAlignment = 64;
constexpr uint64_t kTileAlignment = 512;

// Every multiple that the layouts round to is a power of two.
constexpr uint64_t UpTo(uint64_t value, uint64_t multiple) {
  return base::AlignUp(value, multiple);
}

// The nine values are copied by position, so callers must keep to the order of the settings array.
vrm::sCompressBufferConfig CompressionOf(const uint32_t (&values)[9]) {
  vrm::sCompressBufferConfig config{};
  std::copy(std::begin(values), std::end(values), config.settings);
  config.enable = 1;
  return config;
}

}  // namespace

uint64_t sBufferLayout::BufferSize() const {
  return vrm::CBufferPoolDiscrete::BufferSizeGet(planes, sizes, alignments);
}

// Room for count buffers in one block, as the static pool lays them out; BufferSize is for a
// buffer allocated on its own.
uint64_t sBufferLayout::BlockSize(uint64_t count) const {
  return vrm::CBufferPoolStatic::PoolSizeGet(count, planes, sizes, alignments);
}

// Appends a plane and returns the layout for chaining. Once kMaxPlanes is reached, further planes
// are ignored without any sign to the caller.
sBufferLayout& sBufferLayout::Plane(uint64_t size, uint64_t stride, uint64_t alignment) {
  if (planes < vrm::kMaxPlanes) {
    sizes[planes] = size;
    strides[planes] = stride;
    alignments[planes] = alignment;
    ++planes;
  }
  return *this;
}

// The packed formats 19 and 26 are included, so code that treats them differently must test
// IsPackedFormat first, as LineBytes does.
bool IsTwoByteFormat(uint32_t format) {
  return format == 18 || format == 19 || format == 25 || format == 26;
}

bool IsPackedFormat(uint32_t format) { return format == 19 || format == 26; }

uint64_t LineBytes(uint64_t samples, uint32_t format) {
  if (IsPackedFormat(format)) {
    // Three samples share four bytes and a partial group takes a full four: 1920 samples need 2560
    // bytes and 1921 need 2564.
    return (samples + 2) / 3 * 4;
  }
  return IsTwoByteFormat(format) ? 2 * samples : samples;
}

sBufferLayout AFELayout(uint64_t afeBufferSize) {
  return sBufferLayout{}.Plane(afeBufferSize, 0, kRawAlignment);
}

sBufferLayout HITHLayout(uint64_t hithSize) {
  return sBufferLayout{}.Plane(hithSize, 0, kPlaneAlignment);
}

sBufferLayout StatsLayout(uint64_t statsSize, uint64_t statsAlignment) {
  return sBufferLayout{}.Plane(statsSize, 0, statsAlignment);
}

sBufferLayout TemporalFilterLayout(uint64_t size, uint64_t stride) {
  return sBufferLayout{}.Plane(size, stride, kPlaneAlignment).Plane(size, stride, kPlaneAlignment);
}

sBufferLayout VHDRRegistrationLayout(uint32_t width, uint32_t height) {
  // Two bytes per sample, rounded up: a width of 1000 gives 2000 bytes and a stride of 2048.
  const uint64_t stride = UpTo(2 * uint64_t{width}, 64);
  return sBufferLayout{}.Plane(stride * UpTo(height, 16), stride, kPlaneAlignment);
}

// If either dimension is zero, both defaults are used, so a given width is not paired with a
// default height. Otherwise only the height is rounded: 1920 by 1080 becomes 1920 by 1088.
sPyramidSize PyramidSize(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) {
    return {kPyramidDefaultWidth, kPyramidDefaultHeight};
  }
  return {width, static_cast<uint32_t>(UpTo(height, 16))};
}

sBufferLayout PyramidScale0Layout(sPyramidSize size, uint32_t format) {
  const uint64_t stride = UpTo(LineBytes(size.width, format), 128);
  return sBufferLayout{}.Plane(stride * size.height, stride, kPlaneAlignment);
}

// Plane k holds level k + 1, which is halved k + 1 times; the full-size level has its own buffer
// from PyramidScale0Layout. At 1920 by 1088 with one byte per sample, plane 0 has 544 lines of 960
// bytes at a stride of 1024.
sBufferLayout PyramidYLayout(sPyramidSize size, uint32_t levels, uint32_t format) {
  sBufferLayout layout;
  if (levels == 0 || levels > kPyramidMaxLevels) {
    return layout;
  }
  for (uint32_t k = 0; k < levels; ++k) {
    const uint64_t stride = UpTo(LineBytes(size.width >> (k + 1), format), 128);
    layout.Plane(stride * (size.height >> (k + 1)), stride, kPlaneAlignment);
  }
  return layout;
}

sBufferLayout PyramidUVLayout(sPyramidSize size, uint32_t levels, uint32_t format, bool scale0) {
  sBufferLayout layout;
  if (levels == 0 || levels > kPyramidMaxLevels) {
    return layout;
  }
  for (uint32_t k = 0; k < levels; ++k) {
    if (k == 0 && !scale0) {
      layout.Plane(128, 128, kPlaneAlignment);
      continue;
    }
    // Chroma is interleaved, so a line of level k + 1 is as long as a luma line of level k.
    const uint64_t stride = UpTo(LineBytes(size.width >> k, format), 128);
    layout.Plane(stride * (size.height >> (k + 1)), stride, kPlaneAlignment);
  }
  return layout;
}

namespace {

void MBNRLevelAppend(sBufferLayout& layout, const sMsMbnrM$ConfigInfo& config, unsigned level) {
  const uint64_t stride = UpTo(config.lineBytes[level], 128);
  layout.Plane(stride * config.stripLines[level], stride, kPlaneAlignment);
}

}  // namespace

// Plane 0 comes from the deepest level of one record and plane 1 from level 0 of the other. The
// order of the calls fixes the plane numbers, and levels 1 to 4 are in MBNRHighLayout.
sBufferLayout MBNRLowLayout(const sMsMbnrM$ConfigInfo& five, const sMsMbnrM$ConfigInfo& two) {
  sBufferLayout layout;
  MBNRLevelAppend(layout, two, kMsMbnrLevels - 1);
  MBNRLevelAppend(layout, five, 0);
  return layout;
}

sBufferLayout MBNRHighLayout(const sMsMbnrM$ConfigInfo& five) {
  sBufferLayout layout;
  for (unsigned level = 1; level <= 4; ++level) {
    MBNRLevelAppend(layout, five, level);
  }
  return layout;
}

sMsBEInitParam MsBEInitParamBuild(const sMsMbnrM$ConfigInfo& config, uint64_t scratch) {
  sMsBEInitParam param{};
  param.extraChannels = config.levelCount;
  // Level 0 holds the deepest level's lines at half its height; the byte widths are the line
  // widths of the record, since its pixel widths stop at level 4.
  param.size[0] = config.lineBytes[kMsMbnrLevels - 1] * uint32_t{config.deepestHalfHeight};
  for (unsigned level = 1; level < kMsBELevels; ++level) {
    param.size[level] = config.lineBytes[level] * uint32_t{config.height[level]};
  }
  // Every address entry points at the same scratch memory.
  std::fill(std::begin(param.address), std::end(param.address), scratch);
  param.valueA = 684;
  param.valueB = 513;
  return param;
}

namespace {

// Formats whose chroma planes have half the luma's lines.
bool HalfChroma(uint32_t format) { return format == 0 || format == 18 || format == 19; }

}  // namespace

// Rounding the width to 32 first makes the division by 8 exact: 1900 samples of 10 bits become
// 1920 and take 2400 bytes.
uint32_t ClrBeTileLineBytes(uint32_t width, uint32_t bitsPerPixel) {
  return static_cast<uint32_t>(UpTo(width, 32) * bitsPerPixel / 8);
}

// Lays out a luma and a chroma plane, each a compression header followed by tile data. Headers and
// recorded data sizes cover the full height, but the space reserved for data depends on
// maxTileLines. For 1920 by 1080 at 10 bits with 256 tile lines and half-height chroma, the luma
// header is 69120 bytes, the data stride 2432, u is 64 and a is 3, so the luma plane takes 69120 +
// 672 * 2432 + 512 = 1703936 bytes.
sBufferLayout ClrBeTileLayout(uint32_t width, uint32_t height, uint32_t format,
                              uint32_t bitsPerPixel, uint32_t maxTileLines) {
  const bool half = HalfChroma(format);
  const uint64_t w32 = UpTo(width, 32);
  const uint64_t headerStride = UpTo(w32 / 32 * 4, 128);
  const uint64_t lumaHeader = UpTo(headerStride * ((uint64_t{height} + 3) / 4), 512);
  const uint64_t chromaHeader = UpTo(half ? lumaHeader >> 1 : lumaHeader, 512);
  const uint64_t lineBytes = ClrBeTileLineBytes(width, bitsPerPixel);
  const uint64_t dataStride = UpTo(lineBytes, 128);
  const uint64_t q = (lineBytes + 31) / 32;
  const uint64_t u = (uint64_t{maxTileLines} + 7) / 8 * 2;
  const uint64_t v = half ? (uint64_t{maxTileLines} + 7) / 8 : u;
  // Both are divisions rounded up, 172 / q and 104 / q. The test for zero avoids dividing by zero
  // when the line is empty.
  const uint64_t a = q == 0 ? 0 : (q + 171) / q;
  const uint64_t b = q == 0 ? 0 : (q + 103) / q;

  sBufferLayout layout;
  layout.Plane(lumaHeader + ((u + a) * 4 + 404) * dataStride + 512, dataStride, kTileAlignment);
  layout.Plane(chromaHeader + ((v + b) * 4 + 404) * dataStride + 512, dataStride, kTileAlignment);
  const uint64_t lumaData = dataStride * height;
  const uint64_t chromaData = UpTo(half ? lumaData / 2 : lumaData, 128);
  const auto word = [](uint64_t value) { return static_cast<uint32_t>(value); };
  layout.compressed = true;
  layout.compression[0] = CompressionOf(
      {1, 0, 0, word(headerStride), word(lumaHeader), word(lumaHeader), word(lumaData), 1, 1});
  layout.compression[1] = CompressionOf({1, 0, 0, word(headerStride), word(chromaHeader),
                                         word(chromaHeader), word(chromaData), 1, 1});
  return layout;
}

uint32_t ClrBeTileMCacheSize(uint32_t width, uint32_t height, uint32_t format, float angle) {
  const double theta = angle * 6.28 / 360;
  const int64_t extent = std::llround(std::tan(theta) * width * 0.5 + 4 + 0.5);
  uint64_t margin = height / 2;
  // A negative extent must be ruled out before the cast to unsigned; it keeps the margin at half
  // the height.
  if (extent >= 0 && static_cast<uint64_t>(2 * extent) < margin) {
    margin = static_cast<uint64_t>(2 * extent);
  }
  const uint64_t w = IsTwoByteFormat(format) ? 4 * uint64_t{width} / 3 : width;
  const float scaled = static_cast<float>(static_cast<uint32_t>(margin + 15)) * 0.125f + 0.5f;
  const uint32_t lines = 4 * (static_cast<uint32_t>(std::lround(scaled)) + 2);
  const uint32_t shift = HalfChroma(format) ? 1 : 0;
  return (lines + ((lines << shift) % 65536)) * static_cast<uint32_t>(UpTo(w, 128));
}

// Both variants use a single plane. The compressed one adds a header of four bytes per 128 of
// width, rounded up to 128 for each line, and its plane stride is that of the header, not of the
// data. A width of 4000 gives 32 entries and a header stride of 128.
sBufferLayout LocalRawLayout(uint64_t stride, uint64_t width, uint64_t lines, bool compressed) {
  const uint64_t data = stride * lines;
  if (!compressed) {
    return sBufferLayout{}.Plane(data, stride, kRawAlignment);
  }
  const uint64_t headerStride = UpTo((width + 127) / 128 * 4, 128);
  const uint64_t header = headerStride * lines;
  const uint64_t total = data + header;
  sBufferLayout layout;
  layout.Plane(total, headerStride, kRawCompressedAlignment);
  const auto word = [](uint64_t value) { return static_cast<uint32_t>(value); };
  layout.compressed = true;
  layout.compression[0] =
      CompressionOf({0, 0, 0, word(headerStride), word(header), word(header), word(data), 0, 1});
  return layout;
}

// A zero packet returns false and leaves geometry untouched. The count is rounded up: a total of
// 1000 in packets of 300 gives a stride of 304 and 4 packets.
bool SplitPDGeometryGet(uint64_t total, uint64_t packet, sSplitPDGeometry* geometry) {
  if (packet == 0) {
    return false;
  }
  *geometry = {UpTo(packet, 16), packet, (total + packet - 1) / packet};
  return true;
}

// A fixed size: 936 lines of 1536 bytes.
sBufferLayout PDELayout() { return sBufferLayout{}.Plane(1437696, 1536, kPlaneAlignment); }

// A fixed size: 1315 lines of 2240 bytes.
sBufferLayout IRLayout() { return sBufferLayout{}.Plane(2945600, 2240, kPlaneAlignment); }

// Holds twice as many lines as the height: 100 by 40 gives 80 lines at a stride of 256.
sBufferLayout ThumbnailLayout(uint32_t width, uint32_t height) {
  const uint64_t stride = UpTo(2 * uint64_t{width}, 64);
  return sBufferLayout{}.Plane(2 * uint64_t{height} * stride, stride, kPlaneAlignment);
}

sBufferLayout HueMapLayout(uint32_t width, uint32_t height) {
  const uint64_t stride = UpTo(12 * uint64_t{width}, 64);
  // The division drops a remainder, so a height below 4 gives a plane of size zero.
  return sBufferLayout{}.Plane(stride * (height / 4), stride, kPlaneAlignment);
}

// There is one hue map for each thumbnail, but never fewer than the minimum, even with no
// thumbnails.
uint64_t HueMapCount(uint64_t thumbnailCount) {
  return std::max(kHueMapMinimumCount, thumbnailCount);
}

}  // namespace irisk
