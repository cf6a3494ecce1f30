/*
 * Answers what a DMA pixel format is called and how many bits a pixel takes, from one constant
 * table indexed by the format's value. Each row starts as the unknown entry and the named formats
 * then overwrite theirs, so a gap in the numbering reads as "UNKNOWN" with 0 bits. Both public
 * functions share one lookup that checks the range first.
 */
#include "irisk/drivers/frontend/CDMADrv.h"

#include "vrm/log/report.h"

namespace irisk {
namespace {

struct sFormat {
  const char* name;
  // Counts all planes together: 8-bit 4:2:0 has 8 bits of luma and on average 4 of chroma, which
  // makes 12.
  uint32_t bits;
};

constexpr sFormat kUnknown{"UNKNOWN", 0};

// Evaluated at compile time, so a `set` call with a format beyond the last row fails the build.
constexpr auto kFormats = [] {
  struct {
    sFormat rows[kDMAPixelFormatLast + 1];
  } table{};
  for (sFormat& row : table.rows) {
    row = kUnknown;
  }
  const auto set = [&](eDMAPixelFormat format, const char* name, uint32_t bits) {
    table.rows[format] = {name, bits};
  };
  set(kDMAPixelFormatRaw8, "RAW8", 8);
  set(kDMAPixelFormatRaw10, "RAW10", 10);
  set(kDMAPixelFormatRaw12, "RAW12", 12);
  set(kDMAPixelFormatRaw14, "RAW14", 14);
  set(kDMAPixelFormatRaw16, "RAW16", 16);
  set(kDMAPixelFormatArgb565, "ARGB565", 16);
  set(kDMAPixelFormatArgb8888, "ARGB8888", 32);
  set(kDMAPixelFormatArgb16, "ARGB16", 64);
  set(kDMAPixelFormatYcc4228OnePlane, "YCC4228_1Plane", 16);
  set(kDMAPixelFormatYcc42210OnePlane, "YCC42210_1Plane", 32);
  set(kDMAPixelFormatYcc4228TwoPlanes, "YCC4228_2Plane", 16);
  set(kDMAPixelFormatYcc42210TwoPlanes, "YCC42210_2Plane", 32);
  set(kDMAPixelFormatYcc4208TwoPlanes, "YCC4208_2Plane", 12);
  set(kDMAPixelFormatYcc42010TwoPlanes, "YCC42010_2Plane", 24);
  set(kDMAPixelFormatStatsRgb, "Stats_RGB", 32);
  set(kDMAPixelFormatStatsSrgbLinear, "Stats_sRGBlinear", 32);
  set(kDMAPixelFormatStatsSrgb, "Stats_sRGB", 32);
  set(kDMAPixelFormatStatsYcc, "Stats_YCC", 32);
  set(kDMAPixelFormatStatsCamYcc, "Stats_camYCC", 32);
  set(kDMAPixelFormatStatsAfBayerYf0, "Stats_AFBayerYF0", 8);
  set(kDMAPixelFormatStatsAfBayerYf1, "Stats_AFBayerYF1", 8);
  set(kDMAPixelFormatStatsAfCamYf0, "Stats_AFCamYF0", 8);
  set(kDMAPixelFormatStatsAfCamYf1, "Stats_AFCamYF1", 8);
  return table;
}();

const sFormat& FormatGet(eDMAPixelFormat format) {
  // kDMAPixelFormatLast is itself a valid index, as the table has one row more than its value.
  VRM_ASSERT(format <= kDMAPixelFormatLast);
  return kFormats.rows[format];
}

}  // namespace

const char* CDMADrv::GetDMAPixelFormatString(eDMAPixelFormat format) {
  return FormatGet(format).name;
}

uint32_t CDMADrv::GetBitsPerPixel(eDMAPixelFormat format) { return FormatGet(format).bits; }

}  // namespace irisk
