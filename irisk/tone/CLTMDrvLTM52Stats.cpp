// The colour block's histogram and thumbnail statistics turned into the engine's input: the
// normalised histograms, the peak of each block's thumbnail window, the thumbnail luma histograms,
// how far the wide-gamut thumbnail reaches outside the standard gamut, and the colour matrix with
// its white-point gains.
//
// The statistics record comes from the block driver, but its sizes and its planes are checked as
// they are used: a statistic whose window is empty or whose geometry cannot be read keeps the
// filtered value of the last frames instead of dividing by zero or reading past a plane.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "base/bounds.h"
#include "irisk/records/clr_hith_stats.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/COverlayService.h"
#include "irisk/services/overlay_records.h"
#include "irisk/tone/CLTMDrvLTM52.h"

namespace irisk {

namespace {

struct sThumbnailGeometry {
  uint32_t width;   // samples per row that the record claims
  uint32_t height;  // rows
};

// thumbSize packs the source width in its upper 16 bits and the height in its lower 16. A source
// of 640 x 480 decimated by 20 both ways gives 32 x 24; a decimation of 0 gives a size of 0.
sThumbnailGeometry ThumbnailGeometry(const sCLRProcHITHStat* stats) {
  const uint32_t sourceWidth = stats->thumbSize >> 16;
  const uint32_t sourceHeight = stats->thumbSize & 0xFFFF;
  return {base::DivideOrZero(sourceWidth, uint32_t{stats->thumbDecimationX}),
          base::DivideOrZero(sourceHeight, uint32_t{stats->thumbDecimationY})};
}

// The five components of the sample at `index` (in 16-bit units), or null past the plane.
const uint16_t* Sample(const sCLRProcHITHStat* stats, int64_t index) {
  // The sign is tested before the cast, since a negative index would turn into a huge unsigned
  // one. All five components must fit, not just the first, because callers read up to s[4].
  if (stats->thumbnail == nullptr || index < 0 ||
      !base::RangeInside(stats->thumbnailWords, static_cast<uint64_t>(index),
                         kHithThumbnailComponents)) {
    return nullptr;
  }
  return stats->thumbnail + index;
}

// How many of `wanted` samples, `thumbStride` apart from the plane's start, lie inside it. With a
// stride of 0 or less only the first sample is read.
uint64_t SamplesInside(const sCLRProcHITHStat* stats, uint64_t wanted) {
  // This test also proves that the plane holds at least one whole sample, so the subtraction below
  // cannot wrap.
  if (Sample(stats, 0) == nullptr) {
    return 0;
  }
  if (stats->thumbStride <= 0) {
    return std::min<uint64_t>(wanted, 1);
  }
  // Counts the starts that leave room for a whole sample: 100 words with a stride of 5 give 95 / 5
  // + 1 = 20.
  const uint64_t inside = (stats->thumbnailWords - kHithThumbnailComponents) /
                              static_cast<uint64_t>(stats->thumbStride) +
                          1;
  return std::min(wanted, inside);
}

// Normalises `count` bins into `out`; the last bin takes whatever the others leave of 1.
void Normalise(float norm, const uint16_t* counts16, const uint32_t* counts32, unsigned bins,
               float* out) {
  // Exactly one of the two count arrays is read, the 16-bit one if it is given; the other may then
  // be null.
  float sum = 0.0f;
  for (unsigned i = 0; i < bins; ++i) {
    const float count = counts16 != nullptr ? counts16[i] : static_cast<float>(counts32[i]);
    out[i] = norm * count;
    sum += out[i];
  }
  // `sum` includes the last bin, so this is 1 less the sum of the other bins. If those make 0.9
  // and the last had 0.05, it becomes 0.05 - 0.95 + 1 = 0.1. If the others already pass 1 it is
  // held at 0.
  out[bins - 1] = std::max(0.0f, out[bins - 1] - sum + 1.0f);
}

float Clamp(double v, double full) { return static_cast<float>(std::clamp(v, 0.0, full)); }

}  // namespace

void CLTMDrvLTM52::computeLocalHistograms(const sCLRProcHITHStat* stats,
                                          sLtmComputeInput* in) const {
  // The expected count per block is its area shifted right by localShift + 1: 240 x 180 with a
  // shift of 1 gives 43200 >> 2 = 10800. A small block or a large shift can bring it to 0, which
  // must be caught before the division.
  const uint32_t pixels = base::ShiftRight(
      uint32_t{stats->localBlockWidth} * stats->localBlockHeight, uint64_t{stats->localShift} + 1);
  if (pixels == 0 || stats->localHistogramData == nullptr) {
    std::memcpy(in->localHistograms, filteredInput.localHistograms, sizeof in->localHistograms);
  } else {
    const float norm = 1.0f / static_cast<float>(pixels);
    // The blocks' bins lie one after another, kLtmLocalBins to a block.
    for (unsigned b = 0; b < kLtmBlocks; ++b) {
      Normalise(norm, stats->localHistogramData + b * kLtmLocalBins, nullptr, kLtmLocalBins,
                in->localHistograms[b]);
    }
  }
  COverlayService* overlay = COverlayService::instance;
  const uint32_t camera = (driverMeta.flags & kLtmFlagCameraMask) >> kLtmFlagCameraShift;
  if (overlay != nullptr && (overlay->overlayFlags & OVERLAY_FLAG_LTM_HISTOGRAMS) != 0 &&
      camera < COverlayService::kCameras) {
    // The overlay is given a pointer into `in`, not a copy, so `in` must stay alive for as long as
    // the overlay may draw from it. This happens for filtered values as well.
    overlay->Camera(camera)->localHistograms = &in->localHistograms[0][0];
  }
}

void CLTMDrvLTM52::computeGlobalHistogram(const sCLRProcHITHStat* stats,
                                          sLtmComputeInput* in) const {
  // Both sides are packed into one word, and half of their product is the expected count per
  // channel: 1920 x 1080 gives 1036800. The largest product, 65535 x 65535, still fits 32 bits.
  const uint32_t pixels = ((stats->globalSize & 0xFFFF) * (stats->globalSize >> 16)) >> 1;
  if (pixels == 0 || stats->globalHistogramData == nullptr) {
    std::memcpy(in->globalHistograms, filteredInput.globalHistograms, sizeof in->globalHistograms);
  } else {
    const float norm = 1.0f / static_cast<float>(pixels);
    for (unsigned c = 0; c < kLtmGlobalChannels; ++c) {
      Normalise(norm, nullptr, stats->globalHistogramData + c * kLtmGlobalBins, kLtmGlobalBins,
                in->globalHistograms[c]);
    }
  }
  COverlayService* overlay = COverlayService::instance;
  const uint32_t camera = (driverMeta.flags & kLtmFlagCameraMask) >> kLtmFlagCameraShift;
  if (overlay != nullptr && (overlay->overlayFlags & OVERLAY_FLAG_LTM_HISTOGRAMS) != 0 &&
      camera < COverlayService::kCameras) {
    overlay->Camera(camera)->globalHistogram = &in->globalHistograms[0][0];
  }
}

// For each block this finds the sample with the highest colour component in a window around it,
// and reports that component and the same sample's luma. The luma is therefore not the window's
// highest luma.
void CLTMDrvLTM52::computeLumaFromThumbnail(const sCLRProcHITHStat* stats, bool halfRange,
                                            float gain, float lumaGain,
                                            sLtmComputeInput* in) const {
  const sThumbnailGeometry g = ThumbnailGeometry(stats);
  const int W = static_cast<int>(g.width);
  const int H = static_cast<int>(g.height);
  // Windows of 8 x 8 samples overlapping by 4; on a 32 x 24 thumbnail they cover it exactly.
  const int m0 = (H - static_cast<int>(kHithThumbnailRows)) / 2;
  const int c0 = (W - static_cast<int>(kHithThumbnailColumns)) / 2;
  for (unsigned r = 0; r < kLtmGridRows; ++r) {
    for (unsigned c = 0; c < kLtmGridColumns; ++c) {
      // The window starts two samples before m and ends five after it, so neighbours share half
      // their samples. With m0 = 0, row 2 has m = 8 and reads rows 6 to 13.
      const int m = m0 + 4 * static_cast<int>(r);
      const int k = c0 + 4 * static_cast<int>(c);
      uint16_t peak = 0;
      uint16_t peakLuma = 0;
      bool found = false;
      // Windows at the border are cut to the thumbnail: with c0 = 0 and W = 32, the first column
      // reads samples 0 to 5 and the last 26 to 31.
      for (int y = std::max(0, m - 2); y < std::min(H, m + 6); ++y) {
        for (int x = std::max(0, k - 2); x < std::min(W, k + 6); ++x) {
          // The stride is the step in words from one sample to the next. A negative one gives
          // negative indices, which Sample turns into null.
          const uint16_t* s =
              Sample(stats, int64_t{stats->thumbStride} * (int64_t{kHithThumbnailColumns} * y + x));
          if (s == nullptr) {
            continue;
          }
          const uint16_t v = std::max({s[1], s[2], s[3]});
          // `found` lets an all-black window count as read, with a peak of 0. On a tie the first
          // sample in scan order keeps its luma.
          if (!found || v > peak) {
            peak = v;
            peakLuma = s[0];
            found = true;
          }
        }
      }
      const unsigned b = r * kLtmGridColumns + c;
      // A window without a readable sample reports 0; the values of earlier frames are not carried
      // over here.
      if (!found) {
        in->blockPeakLevel[b] = 0.0f;
        in->blockPeakLuma[b] = 0.0f;
        continue;
      }
      // Half-range components are doubled to the 16-bit scale, so that 32767 becomes 65534 and one
      // divisor serves both ranges.
      const float level = halfRange ? 2.0f * peak : static_cast<float>(peak);
      in->blockPeakLevel[b] = std::min(1.0f, level * gain / 65535.0f);
      in->blockPeakLuma[b] = std::min(static_cast<float>(peakLuma) * lumaGain, 65535.0f) / 65535.0f;
    }
  }
}

// Counts are added to what `in` already holds, so its thumbnail arrays must be zero on entry. The
// second histogram shows the same samples with their luma multiplied by `ratio`.
void CLTMDrvLTM52::computeThumbnailHistogram(const sCLRProcHITHStat* stats, bool, float lumaGain,
                                             float ratio, sLtmComputeInput* in) const {
  const sThumbnailGeometry g = ThumbnailGeometry(stats);
  const unsigned bins = stats->thumbBins;
  const uint64_t samples = SamplesInside(stats, uint64_t{g.width} * g.height);
  // Zero bins would divide by zero below, and more than kLtmLocalBins would index past the arrays.
  if (bins == 0 || bins > kLtmLocalBins || samples == 0 || stats->thumbnail == nullptr) {
    // Nothing to count: the thumbnail statistics of the last frames stay.
    std::memcpy(in->thumbnailHistogram, filteredInput.thumbnailHistogram,
                sizeof in->thumbnailHistogram);
    std::memcpy(in->thumbnailHistogramScaled, filteredInput.thumbnailHistogramScaled,
                sizeof in->thumbnailHistogramScaled);
    std::memcpy(in->thumbnailBinSum, filteredInput.thumbnailBinSum, sizeof in->thumbnailBinSum);
    in->darkBinRatio = filteredInput.darkBinRatio;
    in->clippedFraction = filteredInput.clippedFraction;
    return;
  }
  // The factor from luma to bin: with 64 bins and a gain of 1 a bin is 1024 wide, so a luma of
  // 5000 gives 4.88 and lands in bin 4.
  const float q = lumaGain / (65536.0f / static_cast<float>(bins));
  for (uint64_t i = 0; i < samples; ++i) {
    // SamplesInside has limited the count, so s[0] to s[4] lie inside the plane. With a stride of
    // 0 or less the loop runs just once, at offset 0.
    const uint16_t* s = stats->thumbnail + static_cast<int64_t>(stats->thumbStride) * i;
    const float luma = s[0];
    const unsigned i1 = base::ClampedCast<unsigned>(q * luma, 0, bins - 1, 0);
    in->thumbnailHistogram[i1] += 1.0f;
    in->thumbnailBinSum[i1] += static_cast<float>(s[4]) * lumaGain;
    if (ratio > 1.0f) {
      const unsigned i2 = base::ClampedCast<unsigned>(q * (luma * ratio), 0, bins - 1, 0);
      in->thumbnailHistogramScaled[i2] += 1.0f;
    } else {
      in->thumbnailHistogramScaled[i1] += 1.0f;
    }
  }
  // Must come before the normalisation, which scales the two histograms by different factors. If
  // 200 samples lie in bin 0 and 50 stay there after scaling, the ratio is 0.25. With bin 0 empty
  // the field is left as it was.
  if (in->thumbnailHistogram[0] > 0.0f) {
    in->darkBinRatio = in->thumbnailHistogramScaled[0] / in->thumbnailHistogram[0];
  }
  const float N = static_cast<float>(samples);
  const float inverse = 1.0f / N;
  for (unsigned i = 0; i < kLtmLocalBins; ++i) {
    in->thumbnailHistogram[i] *= inverse;
    in->thumbnailBinSum[i] *= inverse;
  }
  // The scaled histogram's clipped bin counts as one sample.
  const float clipped = in->thumbnailHistogramScaled[bins - 1];
  // With 768 samples of which 100 are in the top bin, 1 is kept and 669 remain: clippedFraction
  // becomes 669 / 768 = 0.87, the share that remains. It is 1 when the top bin held one sample or
  // none.
  const float kept = std::min(1.0f, clipped);
  in->thumbnailHistogramScaled[bins - 1] = kept;
  const float remaining = (N - clipped) + kept;
  in->clippedFraction = remaining / N;
  // One over the mean of N and `remaining`, so the scaled bins sum to 1 if nothing was dropped and
  // to less otherwise: 2 x 669 / 1437 = 0.93 in the same case.
  const float scale = 2.0f / (N + remaining);
  for (unsigned i = 0; i < bins; ++i) {
    in->thumbnailHistogramScaled[i] *= scale;
  }
}

// Each sample outside the standard gamut adds its clipping error to one of 16 bins, chosen by how
// far outside it lies. The result is the depth at which the errors, summed from the farthest bin
// inwards, pass 1, on a scale from 0 to 9.
uint16_t CLTMDrvLTM52::gamutBoundaryRatio(const sCLRProcHITHStat* stats, bool halfRange) {
  const double full = halfRange ? 32767.5 : 65535.0;
  const float fullF = static_cast<float>(full);
  // One over `full`, so the error below is relative to full scale in either range.
  const float k = halfRange ? 3.0518044e-5f : 1.5259022e-5f;
  float h[16] = {};
  const sThumbnailGeometry g = ThumbnailGeometry(stats);
  const uint32_t sourceWidth = stats->thumbSize >> 16;
  const uint32_t sourceHeight = stats->thumbSize & 0xFFFF;
  // A source smaller than one decimation step has no samples. This is tested apart from the size
  // because the size is raised to 1 below, which keeps the remainder and the division by W
  // defined.
  const bool rows = sourceHeight >= stats->thumbDecimationY;
  const bool columns = sourceWidth >= stats->thumbDecimationX;
  const uint32_t H = std::max(1u, g.height);
  const uint32_t W = std::max(1u, g.width);
  // Every sample is visited once at most: no record can name more than the plane holds.
  uint64_t visits = rows && columns ? uint64_t{H} * W : 0;
  visits = std::min<uint64_t>(visits, stats->thumbnailWords);
  for (uint64_t i = 0; i < visits; ++i) {
    const uint64_t x = i % W;
    const uint64_t y = i / W;
    const uint16_t* s = Sample(
        stats, int64_t{stats->thumbStride} * static_cast<int64_t>(x + y * uint64_t{g.width}));
    if (s == nullptr) {
      continue;
    }
    // Each row of the matrix sums to 1, so a grey sample keeps its value up to rounding.
    const float R = s[1];
    const float G = s[2];
    const float B = s[3];
    // Wide gamut to standard.
    const float r = 1.224998f * R - 0.224993f * G - 0.000005f * B;
    const float gg = -0.042061f * R + 1.042062f * G - 0.000001f * B;
    const float b = -0.019641f * R - 0.078641f * G + 1.098282f * B;
    const bool overR = r > fullF;
    const bool overG = gg > fullF;
    const bool overB = b > fullF;
    const bool under = r < 0.0f;  // only red is tested below the gamut
    if (!(overR || overG || overB || under)) {
      continue;
    }
    auto back = [](float a, float c, float d, float* out) {
      out[0] = 0.822425f * a + 0.177571f * c + 0.000004f * d;
      out[1] = 0.033196f * a + 0.966803f * c + 0.000001f * d;
      out[2] = 0.017085f * a + 0.072402f * c + 0.910513f * d;
    };
    float two[3];
    float three[3];
    // `two` is the sample taken back to the wide gamut, and `three` is the same after clipping in
    // the standard one. Their difference is what clipping would lose.
    back(r, gg, b, two);
    back(Clamp(r, full), Clamp(gg, full), Clamp(b, full), three);
    for (float& v : three) {
      v = Clamp(v, full);
    }
    const float dR = std::fabs(r - two[0]);
    const float dG = std::fabs(gg - two[1]);
    const float dB = std::fabs(b - two[2]);
    // The overshoot as a share of the distance the component moved between the gamuts. At full
    // range, R = 10000, G = 60000, B = 0 gives r = -1250, which moved by 11250: the share is 0.11
    // and falls in bin 2. The largest share of the tested components counts.
    float I = overR ? (r - fullF) / dR : 0.0f;
    if (overG) {
      I = std::max(I, (gg - fullF) / dG);
    }
    if (overB) {
      I = std::max(I, (b - fullF) / dB);
    }
    if (under) {
      I = std::max(I, -r / dR);
    }
    I = std::min(1.0f, I);
    if (I > 0.0f) {
      const float eR = std::fabs(two[0] - three[0]);
      const float eG = std::fabs(two[1] - three[1]);
      const float eB = std::fabs(two[2] - three[2]);
      const float e = k * (27.2169f * eR + 6.7213f * eG + 50.4819f * eB);
      // The share lies above 0 and at most at 1, so the index stays within 0 to 15. Squaring lets
      // a few large errors outweigh many small ones.
      h[base::SaturatingCast<int>(std::round(15.0f * I))] += e * e / (I + 1.0f);
    }
  }
  float total = 0.0f;
  for (float v : h) {
    total += v;
  }
  if (total <= 1.0f) {
    return 0;
  }
  // From the top bin down, the bin where the sum passes 1.
  float sum = 0.0f;
  for (int bin = 15; bin >= 0; --bin) {
    const float before = sum;
    sum += h[bin];
    if (sum > 1.0f) {
      // Places the crossing inside the bin by linear interpolation. At bin 12 with 0.4 before and
      // 1.6 after, it is 12 - 0.6 / 1.2 = 11.5, cut to 11, and 110 / 16 rounds to 7. `before` is
      // at most 1 here, so the divisor is above 0.
      const float position = static_cast<float>(bin) - (1.0f - before) / (sum - before);
      return base::SaturatingCast<uint16_t>(std::round(10.0f * std::trunc(position) / 16.0f));
    }
  }
  return 0;
}

// Runs for each frame's input. The gamut ratio and the colour matrix are set in all cases, the
// white-point fields just when the spatial matrix is enabled.
void CLTMDrvLTM52::updateColorInformation(sLtmComputeInput* in, const sCLRProcHITHStat* stats,
                                          const sMetaData* md) const {
  const sMetaToneColour& colour = md->toneColour;
  in->gamutBoundaryRatio = 0;
  if (colour.gamutAnalysisEnable != 0 && md->tone.singleFrame == 0) {
    in->gamutBoundaryRatio = gamutBoundaryRatio(stats, md->tone.statsHalfRange != 0);
  }
  // The matrix is fixed point with 4096 as 1.0.
  for (unsigned i = 0; i < 9; ++i) {
    in->colourMatrix[i] = static_cast<float>(colour.colourMatrix[i]) / 4096.0f;
  }
  // The white-point gains, the strength and the weights keep what `in` held on entry.
  if (colour.spatialCcmEnable == 0) {
    return;
  }
  // A white-balance gain of 0 leaves the white point where it is.
  auto ratio = [](uint16_t white, uint16_t gain) {
    return gain != 0 ? static_cast<float>(white) / static_cast<float>(gain) : 1.0f;
  };
  const uint16_t wbR = md->wbGain[0];
  const uint16_t wbB = md->wbGain[3];
  if (colour.slowSyncFlash != 0) {
    in->whitePointGainR = ratio(colour.flashWhiteR, wbR);
    in->whitePointGainB = ratio(colour.flashWhiteB, wbB);
    // The flash strength is already multiplied into each block's weight, so it must not be applied
    // again here.
    in->spatialCcmStrength = 1.0f;
    calculateSpatialCCMWeightMapForSlowSyncFlash(md, in);
  } else {
    in->whitePointGainR = ratio(colour.ccmWhiteR, wbR);
    in->whitePointGainB = ratio(colour.ccmWhiteB, wbB);
    // 256 stands for full strength: 128 gives 0.5.
    in->spatialCcmStrength = static_cast<float>(colour.spatialCcmStrength) / 256.0f;
    // The face map raises existing weights by maximum and returns early without a face, so the
    // weights in `in` must be zero beforehand or old ones survive.
    computeSpatialCCMWeightMap(&faceData, in);
  }
}

}  // namespace irisk
