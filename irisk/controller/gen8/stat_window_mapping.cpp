/*
 * Converts rectangles between thousandths and sensor pixels, and widens the black level for the
 * statistics. PreviewRegionOf supplies the reference that StatWindowMap multiplies by and
 * StatWindow2User divides by, while MapNormalizedRawRect2Stat uses the configured raw size.
 * Integer division truncates in both directions, so a round trip may not return the same
 * rectangle.
 */
#include "irisk/controller/gen8/stat_window_mapping.h"

#include <algorithm>

#include "base/arithmetic.h"

namespace irisk {
namespace {

using base::DivideOrZero;

constexpr uint32_t kMaskSize = 0x7FFFFC;

uint32_t Raised(uint32_t size) { return size < 5 ? 4 : size; }
uint32_t Scale(uint64_t length, uint64_t thousandths) {
  return static_cast<uint32_t>(length * thousandths / 1000);
}

}  // namespace

sCIspRect PreviewRegionOf(const sDSCChannelInfo& info) {
  if (info.activePreviewCrop == nullptr) {
    return {0, 0, info.sensorWidth, info.sensorHeight};
  }
  const sCIspRect& P = *info.activePreviewCrop;
  const sCIspRect& C = info.fesCrop;
  const uint32_t s = info.binningShift & 1;
  const uint64_t Fw = info.procWidth;
  const uint64_t Fh = info.procHeight;
  // The FES crop is binned horizontally, so x and width alone are shifted back: C.x = 100, C.width
  // = 1000, P.x = 50, Fw = 500 and s = 1 give (100 + 100) << 1 = 400.
  return {
      (C.x + static_cast<uint32_t>(DivideOrZero<uint64_t>(uint64_t{C.width} * P.x, Fw))) << s,
      C.y + static_cast<uint32_t>(DivideOrZero<uint64_t>(uint64_t{C.height} * P.y, Fh)),
      static_cast<uint32_t>(DivideOrZero<uint64_t>(uint64_t{C.width} * P.width, Fw)) << s,
      static_cast<uint32_t>(DivideOrZero<uint64_t>(uint64_t{C.height} * P.height, Fh)),
  };
}

sCIspRect StatWindowMap(const sDSCChannelInfo& info, const sCIspRectNormalized& n) {
  const sCIspRect S = PreviewRegionOf(info);
  const uint32_t u = Scale(S.width, n.x);
  // v already includes the region's origin while u does not, hence the different bounds in the two
  // clips below.
  const uint32_t v = S.y + Scale(S.height, n.y);
  const uint32_t w = std::min(Scale(S.width, n.width), S.width > u ? S.width - u : 0);
  const uint32_t h =
      std::min(Scale(S.height, n.height), S.height + S.y > v ? S.height + S.y - v : 0);
  return {(S.x + u) & ~3u, v & ~3u, Raised(w & kMaskSize), Raised(h & kMaskSize)};
}

sCIspRect MapNormalizedRawRect2Stat(const sDSCChannelInfo& info, const sCIspRectNormalized& n) {
  const uint32_t Cw = ConfigWidthOf(info);
  const uint32_t Ch = ConfigHeightOf(info);
  return {Scale(Cw, n.x) & kMaskSize, Scale(Ch, n.y) & kMaskSize,
          Raised(Scale(Cw, n.width) & kMaskSize), Raised(Scale(Ch, n.height) & kMaskSize)};
}

sCIspRectNormalized StatWindow2User(const sDSCChannelInfo& info, const sCIspRect& rect) {
  const sCIspRect S = PreviewRegionOf(info);
  // Origins left of (above) the region become 0; sizes wider than it become the whole of it.
  auto origin = [](int64_t a, int64_t b) {
    // An origin right of the region may exceed 1000; the cap is what uint16_t holds.
    return static_cast<uint16_t>(
        std::clamp<int64_t>(DivideOrZero<int64_t>(a * 1000, b), 0, 0xFFFF));
  };
  auto size = [](int64_t a, int64_t b) {
    return static_cast<uint16_t>(std::min<int64_t>(DivideOrZero<int64_t>(a * 1000, b), 1000));
  };
  return {origin(int64_t{rect.x} - S.x, S.width), origin(int64_t{rect.y} - S.y, S.height),
          size(rect.width, S.width), size(rect.height, S.height)};
}

}  // namespace irisk

namespace irisk {

sStatBlackLevel StatBlackLevelOf(uint16_t blackLevel, uint32_t saturation, uint32_t bits) {
  const uint32_t b = std::clamp<uint32_t>(bits, 8, 16);
  const uint32_t up = 16 - b;
  sStatBlackLevel out{};
  out.black16 = uint32_t{blackLevel} << up;
  // The saturation word widened by repeating its top bits below it.
  const uint32_t white16 = (saturation << up) | (saturation >> (2 * b - 16));
  // At 10 bits with a black level of 64 and a saturation of 1023, black16 is 4096, white16 is
  // 65535 and span is 61440; k becomes 4369 and focusGain 3840, about a sixteenth of the span.
  const uint32_t span = white16 - out.black16 + 1;
  const uint64_t k = (DivideOrZero<uint64_t>(uint64_t{1} << 32, span) >> 4) & 0xFFFF;
  out.focusGain = static_cast<uint16_t>(DivideOrZero<uint64_t>(uint64_t{1} << 24, k) & 0xFFFF);
  out.histogramScale = 0x10000u >> up;
  return out;
}

}  // namespace irisk
