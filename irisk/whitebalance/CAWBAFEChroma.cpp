// The chroma space of white balance: the logarithms of R/Y and B/Y, rotated and scaled so that a
// 32 x 32 histogram covers the plausible illuminants (fe_stats_config.h gives the units). The
// statistics block bins each pixel by the same rule, so a bin maps back to the gains that would
// make its colour grey. Also here: the raw histograms' means, the half-resolution probability
// histogram of the temporal filter, and the trimming of colours that leak in from outside the
// white region.

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/whitebalance/CAWBAFE.h"
#include "vrm/log/report.h"

namespace irisk {

int32_t CAWBAFE::LumaWeightSum() const {
  return int32_t{cscConfig.lumaWeight[0]} + cscConfig.lumaWeight[1] + cscConfig.lumaWeight[2];
}

void CAWBAFE::MapLogToBins(float logR, float logY, float logB, float* x, float* y) const {
  const float c = cscConfig.rotationCos;
  const float s = cscConfig.rotationSin;
  const float u = ((logR - logY) * c - (logB - logY) * s) / 4096.0f;
  const float v = ((logB - logY) * c + (logR - logY) * s) / 4096.0f;
  const float unit = static_cast<float>(ChromaOffsetUnit(colorHistConfig));
  const float xs = static_cast<float>(colorHistConfig.xScale);
  const float ys = static_cast<float>(colorHistConfig.yScale);
  *x = xs / 65536.0f * (u * unit + cscConfig.chromaOffset[0] - 1048576.0f / xs);
  *y = ys / 65536.0f * (v * unit + cscConfig.chromaOffset[1] - 1048576.0f / ys);
}

void CAWBAFE::GetBinIndices(float* x, float* y, const float in[3], eAWBStatState state) const {
  if (state > kAWBStatRotated) {
    return;
  }
  float a = in[0];
  float b = in[1];
  float c = in[2];
  if (state == kAWBStatGains) {
    if ((a == 0.0f || b == 0.0f || c == 0.0f) && DbgLevel() >= vrm::kDebugLevelError) {
      VRM_LOG_ERROR("CAWBAFETamb::calculateC1C2FromWBGain: input WBGain = %f %f %f \n",
                    static_cast<double>(a), static_cast<double>(b), static_cast<double>(c));
    }
    const float m = 200.0f * std::min({a, b, c});
    a = m / a;
    b = m / b;
    c = m / c;
  }
  if (state <= kAWBStatLinearRGB) {
    const float w = static_cast<float>(LumaWeightSum());
    const float luma =
        (cscConfig.lumaWeight[0] * a + cscConfig.lumaWeight[1] * b + cscConfig.lumaWeight[2] * c) /
        w;
    b = std::min(255.0f, luma);
  }
  if (state <= kAWBStatLinearRYB) {
    a = LogInterpolated(a);
    b = LogInterpolated(b);
    c = LogInterpolated(c);
  }
  if (state <= kAWBStatLogRYB) {
    MapLogToBins(a, b, c, x, y);
    return;
  }
  // Already rotated: only the scale remains.
  const float unit = static_cast<float>(ChromaOffsetUnit(colorHistConfig));
  const float xs = static_cast<float>(colorHistConfig.xScale);
  const float ys = static_cast<float>(colorHistConfig.yScale);
  *x = xs / 65536.0f * (b * unit + cscConfig.chromaOffset[0] - 1048576.0f / xs);
  *y = ys / 65536.0f * (c * unit + cscConfig.chromaOffset[1] - 1048576.0f / ys);
}

float CAWBAFE::ComputeChannelGainsfromHistWP(float x, float y, float* gR, float* gB) const {
  const float unit = static_cast<float>(ChromaOffsetUnit(colorHistConfig));
  const float xs = static_cast<float>(colorHistConfig.xScale);
  const float ys = static_cast<float>(colorHistConfig.yScale);
  const float u = (x / (xs / 65536.0f) - (cscConfig.chromaOffset[0] - 1048576.0f / xs)) / unit;
  const float v = (y / (ys / 65536.0f) - (cscConfig.chromaOffset[1] - 1048576.0f / ys)) / unit;
  const float c = cscConfig.rotationCos;
  const float s = cscConfig.rotationSin;
  const float r = std::exp2((u * c + v * s) / 4096.0f / 32.0f);  // R / Y
  const float b = std::exp2((v * c - u * s) / 4096.0f / 32.0f);  // B / Y
  const float sum = static_cast<int16_t>(LumaWeightSum());
  const float wR = cscConfig.lumaWeight[0];
  const float wG = cscConfig.lumaWeight[1];
  const float wB = cscConfig.lumaWeight[2];
  const float k = sum - wB * b - wR * r;  // G wG, for Y = 1
  *gR = k / (r * wG);
  *gB = k / (b * wG);
  return *gB;
}

void CAWBAFE::ProcessRawHistogram() {
  std::fill(std::begin(rawHistMean), std::end(rawHistMean), 0u);
  if (!statsValid || stats.MainPartBytes(eFEStatsMainPart::kHistogram1) == 0) {
    return;
  }
  for (unsigned channel = 0; channel < kHistogram1Channels; ++channel) {
    uint64_t weighted = 0;
    uint64_t count = 0;
    for (unsigned bin = 0; bin < kHistogramBins; ++bin) {
      const std::optional<uint32_t> n =
          stats.HistogramBin(eFEStatsMainPart::kHistogram1, channel, bin);
      if (!n) {
        return;  // the block lies outside the buffer: no means this frame
      }
      weighted += uint64_t{*n} * bin;
      count += *n;
    }
    rawHistMean[channel] = count != 0 ? static_cast<uint32_t>(weighted * 256 / count) : 0;
  }
}

void CAWBAFE::MakeHalfResProbHist(const uint32_t hist[kAWBChromaBinCount],
                                  float prob[kAWBProbBins]) {
  double total = 0.0;
  for (unsigned r = 0; r < kAWBProbSide; ++r) {
    for (unsigned c = 0; c < kAWBProbSide; ++c) {
      const unsigned top = 2 * r * kAWBChromaSide + 2 * c;
      const uint64_t sum = uint64_t{hist[top]} + hist[top + 1] + hist[top + kAWBChromaSide] +
                           hist[top + kAWBChromaSide + 1];
      prob[r * kAWBProbSide + c] = sum == 0 ? 1.0f : static_cast<float>(sum);
      total += prob[r * kAWBProbSide + c];
    }
  }
  for (unsigned k = 0; k < kAWBProbBins; ++k) {
    prob[k] = static_cast<float>(prob[k] / total);
  }
}

}  // namespace irisk
