/*
 * Turns sample windows into amplitude spectra and reduces those to ranked peaks and band energies.
 * DecimateHalfBand works on the samples and feeds the slower channels, while ComputeSpectrum
 * yields arrays in the form that the Process methods read. FindPeaks collects local maxima, ranks
 * them and calls SideWalk both ways to find the feet against which prominence is measured. Each
 * rate has its own peak set, so a pass at one rate leaves the other sets standing.
 */
#include "lumo/motion/activity/spectra.h"

#include <algorithm>
#include <cmath>

#include "lumo/dsp/fft.h"
#include "lumo/motion/activity/messages.h"

namespace lumo::motion::activity {
namespace {

constexpr float kHammingStep = 0.024639942f;  // 2 pi / 255
constexpr float kBinScale = 0.03125f;

// The half-band filter's side taps at odd distances; the even ones are zero.
constexpr float kHalfBand[10] = {0.31654f,   -0.10088f,  0.05526f,    -0.034322f, 0.022012f,
                                 -0.013983f, 0.0085521f, -0.0048923f, 0.0025077f, -0.0010509f};
constexpr size_t kHalfBandReach = 20;

constexpr int kMaxCandidates = 20;

int RateIndex(uint32_t rate) {
  switch (rate) {
    case 100:
      return 0;
    case 50:
      return 1;
    case 25:
      return 2;
    default:
      return -1;
  }
}

float BandSum(const Spectrum& s, int first, int last) {
  float sum = 0;
  for (int k = first; k <= last; ++k) {
    sum += s[k];
  }
  return sum;
}

}  // namespace

void ComputeSpectrum(const Window& window, Spectrum& out) {
  float samples[kWindow] = {};
  window.CopyTo(samples);
  // The window is symmetric, so one weight serves both ends: 0.08 for samples 0 and 255, rising to
  // nearly 1 in the middle.
  for (size_t i = 0; i < kWindow / 2; ++i) {
    const float w = 0.54f - 0.46f * std::cos(static_cast<float>(i) * kHammingStep);
    samples[i] *= w;
    samples[kWindow - 1 - i] *= w;
  }
  samples[kWindow / 2] *= 0.54f - 0.46f * std::cos(3.1539125f);
  sFftBin bins[kBins];
  fft_real_256(samples, bins);
  // Bin 0 would carry the constant level, mostly gravity. The window also spreads that level into
  // bin 1, which is why the peak search and the energy sums below begin no lower than bin 2.
  out[0] = 0;
  for (size_t k = 1; k < kBins; ++k) {
    out[k] = std::sqrt(bins[k].re * bins[k].re + bins[k].im * bins[k].im) * kBinScale;
  }
}

// The filter is centred 20 samples back, so its output lags by 0.2 s at 100 Hz and 0.4 s at 50 Hz;
// newestTime is copied without that lag. Pass the position of the first new sample as `from`,
// since everything from there on is appended again.
void DecimateHalfBand(const sChannel& source, size_t from, sChannel& target) {
  const size_t count = source.count();
  for (size_t i = from; i < count; ++i) {
    float out[3];
    for (int a = 0; a < 3; ++a) {
      const Window& s = source.axis[a];
      if (i < 2 * kHalfBandReach) {
        out[a] = s.At(i);
        continue;
      }
      const size_t centre = i - kHalfBandReach;
      // The centre tap and the ten mirrored pairs add up to about 0.9995, so a steady 1 g stays
      // close to 1 g.
      float y = 0.5f * s.At(centre);
      for (size_t d = 1; d <= kHalfBandReach; d += 2) {
        y += kHalfBand[d / 2] * (s.At(centre - d) + s.At(centre + d));
      }
      out[a] = y;
    }
    if (i % 2 == 0) {
      for (int a = 0; a < 3; ++a) {
        target.axis[a].Push(out[a]);
      }
    }
  }
  target.newestTime = source.newestTime;
}

int SideWalk(const Spectrum& s, int t, int direction, uint32_t rate) {
  int rateCount = 1;
  switch (rate) {
    case 25:
      rateCount = 4;
      break;
    case 100:
      rateCount = 1;
      break;
    case 50:
      rateCount = 3;
      break;
    default:
      Say(eMessage::kUnexpectedRate);
      break;
  }
  // A walk to the left reads down to bin t - limit at the lowest, so capping the limit at t keeps
  // it from passing bin 0.
  const int limit = std::min(t, 6);
  auto fall = [&](int n) { return s[t + n * direction] - s[t + (n + 1) * direction]; };
  auto inside = [&](int n) {
    const int bin = t + (n + 1) * direction;
    return bin >= 0 && bin < static_cast<int>(kBins);
  };
  if (!inside(0)) {
    return 0;
  }
  float largest = fall(0);
  int side = -1;
  int n = 1;
  for (; n < limit; ++n) {
    // A peak near the top of the spectrum ends its walk on the last bin.
    if (!inside(n)) {
      break;
    }
    const float h = fall(n);
    largest = std::max(largest, h);
    // The foot is the first step whose fall is under a tenth of the largest so far, or step
    // rateCount at the latest. At 50 Hz, amplitudes 1.0, 0.6, 0.5, 0.49 fall by 0.4, 0.1 and 0.01,
    // so the foot is 2 bins out.
    if (side < 0 && (h < 0.1f * largest || n == rateCount)) {
      side = n;
    }
    if (h < 0 || n == limit - 1) {
      break;
    }
  }
  if (side < 0) {
    side = std::min(n, std::max(limit - 1, 0));
  }
  return side;
}

void FindPeaks(const Spectrum& s, const sPeakSearch& search, sPeakList& out) {
  const float g = search.rate / 256.0f;
  const int hi = static_cast<int>(std::min(search.highest / g, 127.0f));
  // Stopping before bin 126 keeps s[j + 1] in range, and starting at 2 or above does the same for
  // s[j - 2]. At 100 Hz a 12 Hz limit gives hi = 30, and bin 29 is the last one tested.
  const int end = std::min(hi, 126);
  const int lo = static_cast<int>(std::min(search.lowest / g, 127.0f) + 0.5f);
  const int start = (hi > 1 && lo < 2) ? 2 : std::max(lo, 2);

  sPeak found[kMaxCandidates];
  int bins[kMaxCandidates];
  int count = 0;
  for (int j = start; j < end && count < kMaxCandidates; ++j) {
    // The ratio rejects ripples on a falling slope, where the bin two below is over 20% higher. It
    // also rejects a zero bin, as 0/0 compares false, so no later division by the amplitude meets
    // zero.
    if (!(s[j] >= s[j - 1] && s[j + 1] <= s[j] && s[j - 2] / s[j] <= 1.2f)) {
      continue;
    }
    const float frequency = g * static_cast<float>(j);
    // Maxima one or two bins apart count as one peak. The later one wins only if it is clearly
    // higher: after 1.0, a 1.05 is dropped (0.945 is not above 1.0) but a 1.2 replaces it.
    if (count > 0 && frequency - found[count - 1].frequency < 2.5f * g) {
      if (found[count - 1].amplitude < 0.9f * s[j]) {
        found[count - 1] = {frequency, s[j], 0};
        bins[count - 1] = j;
      }
      continue;
    }
    found[count] = {frequency, s[j], 0};
    bins[count] = j;
    ++count;
  }
  // Selection sort, descending; the first of equal amplitudes stays first.
  for (int i = 0; i < count; ++i) {
    int best = i;
    for (int j = i + 1; j < count; ++j) {
      if (found[j].amplitude > found[best].amplitude) {
        best = j;
      }
    }
    if (best != i) {
      std::swap(found[i], found[best]);
      std::swap(bins[i], bins[best]);
    }
  }
  out = {};
  size_t written = 0;
  const uint32_t rate = static_cast<uint32_t>(search.rate);
  // Only the six strongest candidates are judged. One that fails the prominence test is not
  // replaced by the seventh, and unfilled entries stay zero at the end of the list.
  for (int i = 0; i < std::min(count, static_cast<int>(kPeaks)); ++i) {
    const int t = bins[i];
    const int left = SideWalk(s, t, -1, rate);
    const int right = SideWalk(s, t, +1, rate);
    float floor = search.floor;
    if (floor < 0) {
      if (rate == 100) {
        if (static_cast<float>(t) * 0.3921f > 9) {
          const int a = std::clamp(t - left - 3, 0, 124);
          const int b = std::clamp(t + right, 0, 124);
          // The mean of eight bins, four outward from each foot, but at least 0.01. Clamping to
          // 124 lets each group of four end on bin 127 at most.
          floor = std::max(0.01f, 0.5f * (BandSum(s, a, a + 3) + BandSum(s, b, b + 3)) / 4);
        } else {
          floor = 0.05f;
        }
      } else {
        floor = 0.25f;
      }
    }
    const float a = found[i].amplitude;
    // With amplitude 1.0, feet at 0.3 and 0.05 and a floor of 0.08, the result is 1 - (0.3 + 0.08)
    // / 2 = 0.81.
    const float prominence =
        (a - (std::max(floor, s[t - left]) + std::max(floor, s[t + right])) / 2) / a;
    if (prominence >= search.prominence) {
      out.peaks[written++] = {found[i].frequency, a, prominence};
    }
  }
}

const VorpelSpectralPeakFinder::sPeakSet& VorpelSpectralPeakFinder::set(uint32_t rate) const {
  const int index = RateIndex(rate);
  // An unknown rate yields the 100 Hz set here, whereas Process reports it and changes nothing.
  return sets_[index < 0 ? 0 : index];
}

VorpelSpectralPeakFinder::sPeakSet& VorpelSpectralPeakFinder::set(uint32_t rate) {
  const int index = RateIndex(rate);
  return sets_[index < 0 ? 0 : index];
}

void VorpelSpectralPeakFinder::Process(const sChannel& channel, const Spectrum& x,
                                       const Spectrum& y, const Spectrum& z, const Spectrum& sum) {
  const int index = RateIndex(channel.rate);
  if (index < 0) {
    Say(eMessage::kUnexpectedRate);
    return;
  }
  sPeakSet& peaks = sets_[index];
  if (channel.count() < kWindow) {
    peaks = {};
  }
  const float rate = static_cast<float>(channel.rate);
  // Floor and prominence together set a least amplitude: 0.08 / 0.58, about 0.14, for an axis and
  // 0.12 / 0.58, about 0.21, for the sum.
  const sPeakSearch axis{rate, 0.4f, 12.0f, 0.08f, 0.42f};
  const sPeakSearch total{rate, 0.4f, 12.0f, 0.12f, 0.42f};
  FindPeaks(x, axis, peaks.lists[kX]);
  FindPeaks(y, axis, peaks.lists[kY]);
  FindPeaks(z, axis, peaks.lists[kZ]);
  FindPeaks(sum, total, peaks.lists[kSum]);
  if (channel.rate == 50) {
    // This gives low = 15 and high = 45, so the bands are bins 2 to 15 and 16 to 45. Passes at
    // other rates keep the previous energies.
    const float c = 50 * 0.5f / 127;
    const int low = static_cast<int>(std::lround(3 / c));
    const int high = static_cast<int>(std::lround(9 / c)) - 1;
    lowBandEnergy = 0;
    highBandEnergy = 0;
    for (int k = 2; k <= low; ++k) {
      lowBandEnergy += std::sqrt(sum[k]) * 0.25f;
    }
    for (int k = low + 1; k <= high; ++k) {
      highBandEnergy += std::sqrt(sum[k]) * 0.25f;
    }
  }
}

void VorpelSpectralEnergy::Process(const sChannel&, const Spectrum& x, const Spectrum& y,
                                   const Spectrum& z, const Spectrum&) {
  energy = 0;
  // At 100 Hz these bins span about 0.8 to 8.2 Hz. The rate is not checked here, so the range
  // relies on the caller honouring Accepts.
  for (int k = 2; k <= 21; ++k) {
    energy += x[k] * x[k] + y[k] * y[k] + z[k] * z[k];
  }
}

}  // namespace lumo::motion::activity
