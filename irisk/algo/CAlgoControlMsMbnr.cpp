// The geometry of the multi-scale noise reduction for a picture: how many levels it runs, the
// line delays of each level's strip, the size of each level and the bytes of its lines. The image
// flow sizes its noise-reduction scales and the multi-scale back end's scratch from it.
#include <algorithm>

#include "irisk/algo/CAlgoControl.h"

namespace irisk {

namespace {

constexpr unsigned kLevels = kMsMbnrSizedLevels;  // 0 to 4
// Per deepest level n: the strip's taps and the two margins, and the least delay there.
constexpr uint32_t kTaps[kLevels] = {0, 1, 2, 4, 8};
constexpr uint32_t kMarginX[kLevels] = {0, 6, 20, 48, 104};
constexpr uint32_t kMarginY[kLevels] = {0, 3, 13, 33, 73};
constexpr uint32_t kLeastDelay[kLevels] = {0, 6, 19, 45, 97};
// A level runs when both sides exceed its limit and the caller asks for that many levels.
constexpr uint32_t kLevelLimit[kLevels] = {127, 253, 505, 1009, 2017};

}  // namespace

void CAlgoControl::ComputeMsMbnrM$Config(uint32_t a, uint32_t b, bool c, bool d, bool e,
                                         sMsMbnrM$ConfigInfo* info, uint32_t levels,
                                         uint32_t /*unused*/) {
  if (info == nullptr) {
    return;
  }
  *info = {};
  const uint32_t w = a + 1;
  const uint32_t h = b + 1;
  bool on[kLevels] = {};
  uint32_t n = 0;
  for (uint32_t k = 1; k < kLevels; ++k) {
    on[k] = w > kLevelLimit[k] && h > kLevelLimit[k] && levels > k;
    n = on[k] ? k : n;
  }
  info->flags[0] = w > kLevelLimit[0] && h > kLevelLimit[0] && levels != 0 ? 1 : 0;
  for (uint32_t k = 1; k < kLevels; ++k) {
    info->flags[k] = on[k] ? 1 : 0;
  }
  info->levelCount = static_cast<uint8_t>(n);

  // The line delays.
  const uint32_t v = c ? kMarginX[n] + 6 * kTaps[n] + 1 + kMarginY[n] : 4 * kTaps[n] + kMarginY[n];
  const uint32_t cLines = n >= 1 ? (std::max(v, kLeastDelay[n]) + 1) & 0xFF : 0;
  const uint32_t eLines = (cLines + (d ? 2 : 0) + (e ? 2 : 0)) & 0xFF;
  uint32_t delay[kLevels] = {};
  delay[0] = 2 * eLines;
  delay[1] = on[1] ? eLines : 0;
  delay[2] = on[2] ? (delay[1] + 1) >> 1 : 0;
  delay[3] = on[3] ? ((delay[2] + 1) >> 1) & 0xFF : 0;
  delay[4] = on[4] ? (delay[3] + 1) >> 1 : 0;
  for (unsigned k = 0; k < kLevels; ++k) {
    info->stripLines[k] = static_cast<uint16_t>(delay[k]);
  }
  // The last is half the deepest level's: counted from the first level, not past it.
  info->stripLines[kLevels] = static_cast<uint16_t>(delay[n] >> 1);

  // The sizes of the levels.
  uint32_t height[kLevels] = {b, h >> 1, 0, 0, 0};
  for (unsigned k = 2; k < kLevels; ++k) {
    height[k] = (height[k - 1] + 1) >> 1;
  }
  const uint32_t s = (w >> 1) + 1;
  const uint32_t u = (s >> 1) + 1;
  const uint32_t z = (u >> 1) + 1;
  const uint32_t width[kLevels] = {w, s, u, z, (z >> 1) + 1};
  for (unsigned k = 0; k < kLevels; ++k) {
    info->height[k] = static_cast<uint16_t>(height[k]);
    info->width[k] = static_cast<uint16_t>(width[k] & ~1u);
  }
  info->deepestHalfHeight = static_cast<uint16_t>(height[n] >> 1);

  // The bytes of a line of each level.
  const uint32_t q[kLevels] = {w >> 1, s >> 1, u >> 1, z >> 1, ((z >> 1) + 1) >> 1};
  info->lineBytes[0] = 2 * a;
  for (unsigned k = 1; k < kLevels; ++k) {
    info->lineBytes[k] = 4 * info->width[k];
  }
  info->lineBytes[kLevels] = 8 * q[n];
}

}  // namespace irisk
