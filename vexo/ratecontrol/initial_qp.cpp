#include "vexo/ratecontrol/initial_qp.h"

#include <algorithm>
#include <span>

namespace vexo {
namespace {

constexpr int64_t kClassMbs[] = {3600, 6075, 8100, 10800, 32400};
constexpr int64_t kColumnFps[] = {0, 24, 30, 60, 120, 240};
constexpr size_t kFullHdClass = 2;

/// In kbit/s, by codec, size class and frame rate.
constexpr int64_t kReferenceRates[2][std::size(kClassMbs)][std::size(kColumnFps)] = {
    {
        {0, 6480, 8100, 14300, 28700, 38100},
        {0, 6400, 8000, 16000, 32000, 64000},
        {0, 12240, 15300, 23300, 45000, 76000},
        {0, 12400, 15500, 31000, 62000, 124000},
        {0, 36000, 45000, 76000, 152000, 304000},
    },
    {
        {0, 3920, 4900, 8600, 17300, 22900},
        {0, 4800, 6000, 12000, 24000, 48000},
        {0, 6160, 7700, 11700, 22500, 50000},
        {0, 9280, 11600, 23200, 46400, 92800},
        {0, 18000, 22500, 47500, 95000, 190000},
    },
};

int64_t Interpolate(int64_t x, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  return static_cast<int64_t>(y0 + static_cast<double>(x - x0) * (y1 - y0) / (x1 - x0));
}

/// The first bound that `value` does not exceed, or the last.
size_t ClassOf(std::span<const int64_t> bounds, int64_t value) {
  return std::lower_bound(bounds.begin(), bounds.end() - 1, value) - bounds.begin();
}

int64_t RateInColumn(bool hevc, size_t column, int64_t mbs) {
  const auto rate = [&](size_t row) { return 1000 * kReferenceRates[hevc][row][column]; };
  const size_t row = ClassOf(kClassMbs, mbs);
  if (row == 0) {
    return Interpolate(mbs, 0, 0, kClassMbs[row], rate(row));
  }
  const size_t below = mbs > kClassMbs[row] ? kFullHdClass : row - 1;
  return Interpolate(mbs, kClassMbs[below], rate(below), kClassMbs[row], rate(row));
}

/// Frame rates beyond the table continue its last slope.
int64_t TabulatedRate(const sCRCInitParams& params, bool hevc, uint32_t mbs) {
  if (params.frameRate <= 0) {
    return 0;
  }
  const size_t column = ClassOf(kColumnFps, params.frameRate);
  int64_t rate =
      Interpolate(params.frameRate, kColumnFps[column - 1], RateInColumn(hevc, column - 1, mbs),
                  kColumnFps[column], RateInColumn(hevc, column, mbs));
  if (params.inputChromaFormat == kChroma444) {
    rate *= 1.2;
  } else if (params.inputChromaFormat == kChroma400) {
    rate *= 0.9;
  }
  return hevc && params.qpBdOffset != 0 ? rate * 1.1 : rate;
}

int64_t RealTimeRate(const sCRCInitParams& params, bool hevc, uint32_t mbs) {
  constexpr int64_t kSmallMbs = 300, kSmallRate = 360'000;
  constexpr int64_t kMediumMbs = 1200, kMediumRate = 800'000;
  if (mbs < kSmallMbs) {
    return 0;
  }
  int64_t rate = Interpolate(mbs, kSmallMbs, kSmallRate, kMediumMbs, kMediumRate);
  if (params.frameRate > 0) {
    rate = rate * params.frameRate / 30;
  }
  return hevc ? rate : rate * 3 / 2;
}

/// Six QP steps down for each doubling of the rate, but only three up for each halving.
int32_t QpDelta(int64_t rate, int64_t reference) {
  constexpr int32_t kMaxOctaves = 5;
  if (reference <= 0 || rate == reference) {
    return 0;
  }
  int32_t octaves = 0;
  if (rate > reference) {
    while (octaves < kMaxOctaves && rate >> (octaves + 1) >= reference) {
      ++octaves;
    }
    const int64_t percent = (rate >> octaves) * 100 / reference;
    constexpr int64_t kStepPercent[] = {111, 124, 140, 157, 177};
    return -6 * octaves -
           std::ranges::count_if(kStepPercent, [&](int64_t step) { return percent > step; });
  }
  while (octaves < kMaxOctaves && rate <= reference >> (octaves + 1)) {
    ++octaves;
  }
  const int64_t percent = (rate << (octaves + 1)) * 100 / reference;
  return std::max(3 * octaves + (percent < 126) + (percent < 159) - 1, 0);
}

}  // namespace

int32_t EstimateInitialQp(const sCRCInitParams& params, uint32_t mbCount) {
  const bool hevc = params.codecType == VEXO_VIDEO_CODEC_HEVC;
  const int64_t reference =
      params.realTime ? RealTimeRate(params, hevc, mbCount) : TabulatedRate(params, hevc, mbCount);
  const int32_t qp = (params.realTime ? 14 : 26) + QpDelta(params.bitRate, reference) +
                     (hevc ? 3 : 0) - (params.extraMinQp ? 5 : 0) + params.dataRateLimitsEnabled;
  return std::max(qp, 0);
}

}  // namespace vexo
