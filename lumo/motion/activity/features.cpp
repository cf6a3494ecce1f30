// The feature vector of an analysis window: band sums and spreads of the 50 Hz spectra, the runs
// of strong bins and the peaks of the 100 Hz spectrum over two windows, and the angular spread of
// the device over the window.

#include <algorithm>
#include <cmath>

#include "lumo/motion/activity/spectra.h"

namespace lumo::motion::activity {
namespace {

constexpr float kFastBinHz = 0.390625f;
constexpr float kHalfSlowBinHz = 0.1953125f;
constexpr uint64_t kTwoWindowsUs = 10'240'000;
constexpr float kDegreesPerRadian = 57.29578f;

// These are positions in features_. From kSlowPeakPairs on, slots alternate prominence and
// amplitude for up to five peaks, so slots 15 to 24 belong to it and a new feature cannot simply
// take number 16.
enum Feature {
  kLargestHigh = 0,
  kAxisContrast = 1,
  kLargestLow = 2,
  kMagnitudeDeviation = 3,
  kFastPeakSum = 4,
  kStrongLevel = 5,
  kFirstCentre = 6,
  kSecondCentre = 7,
  kFirstMean = 8,
  kSecondMean = 9,
  kFirstWidth = 10,
  kSecondWidth = 11,
  kAngularSpread = 12,
  kPeakScore = 13,
  kSlowPeakSum = 14,
  kSlowPeakPairs = 15,
};

// Both ends are included, unlike the `last` of a segment's mean; a range with last below first
// sums to zero.
float Sum(const Spectrum& s, int first, int last) {
  float sum = 0;
  for (int k = first; k <= last; ++k) {
    sum += s[k];
  }
  return sum;
}

float Deviation(const float* values, size_t count) {
  if (count == 0) {
    return 0;
  }
  double mean = 0;
  for (size_t i = 0; i < count; ++i) {
    mean += values[i];
  }
  mean /= static_cast<double>(count);
  double sum = 0;
  for (size_t i = 0; i < count; ++i) {
    sum += (values[i] - mean) * (values[i] - mean);
  }
  return static_cast<float>(std::sqrt(sum / static_cast<double>(count)));
}

}  // namespace

// What SegmentStep carries from one segment to the next within a single spectrum: the two runs
// kept so far, the last two segments seen, and the tally of peak scores.
struct VorpelActivityFeatures::sScan {
  sRun first;
  sRun second;
  sSegment previous;
  sSegment before;
  bool havePrevious = false;
  bool haveBefore = false;
  float scoreTotal = 0;
  int scored = 0;
};

void VorpelActivityFeatures::Process(const sChannel& channel, const Spectrum& x, const Spectrum& y,
                                     const Spectrum& z, const Spectrum& sum) {
  // Any other rate leaves the features as they were.
  if (channel.rate == 100) {
    ProcessFast(channel, sum);
  } else if (channel.rate == 50) {
    ProcessSlow(channel, x, y, z, sum);
  }
}

VorpelActivityFeatures::sSegment VorpelActivityFeatures::MakeSegment(const Spectrum& s,
                                                                     sSegment::Kind kind, int first,
                                                                     int last) {
  sSegment segment;
  segment.kind = kind;
  segment.first = first;
  segment.last = last;
  // The mean leaves out bin `last`, so a low stretch can end at the bin where the next run begins.
  // A run of one bin has first equal to last and takes that bin's own value, which also avoids a
  // division by zero.
  if (last > first) {
    segment.mean = Sum(s, first, last - 1) / static_cast<float>(last - first);
  } else {
    segment.mean = s[std::clamp(first, 0, static_cast<int>(kBins) - 1)];
  }
  segment.start = static_cast<float>(first) * kFastBinHz;
  segment.width = static_cast<float>(last - first) * kFastBinHz;
  segment.centre = segment.start + segment.width / 2;
  return segment;
}

// Takes the segments in rising frequency. A high run is scored one call late, when it has become
// `previous`, because its background level may need the segment that follows it.
void VorpelActivityFeatures::SegmentStep(const Spectrum& s, const sSegment& segment,
                                         const sPeakList& peaks, sScan& scan) {
  const int span = segment.last - segment.first + 1;
  // Above four bins length no longer ranks runs, and the later one wins: a run of 6 followed by
  // one of 5 leaves the 5 in `first` and the 6 in `second`. A short run that loses to `first` is
  // dropped, not moved to `second`.
  if (segment.kind == sSegment::kHigh && (span >= scan.first.length() || span > 4)) {
    scan.second = scan.first;
    scan.first = {segment.first, segment.last, segment.mean, segment.centre, segment.width};
  }
  if (scan.havePrevious && scan.previous.kind == sSegment::kHigh) {
    const sSegment& p = scan.previous;
    const int previousSpan = p.last - p.first + 1;
    float level;
    // A run of four or more bins is its own background. The mean of a narrower one would be mostly
    // the peak itself, so the level comes from its neighbours: the segment before and up to four
    // bins of the one after.
    if (previousSpan > 3) {
      level = p.mean;
    } else {
      const float own = span > 3 ? Sum(s, segment.first, segment.first + 3) / 4 : segment.mean;
      if (!scan.haveBefore) {
        level = own;
      } else if (segment.kind == sSegment::kNone) {
        level = scan.before.mean;
      } else {
        level = 0.5f * (scan.before.mean + own);
      }
    }
    for (const sPeak& peak : peaks.peaks) {
      if (peak.amplitude <= 0 || peak.frequency < p.start - kHalfSlowBinHz ||
          peak.frequency > p.start + p.width + kHalfSlowBinHz) {
        continue;
      }
      const float score = std::max((peak.amplitude - level) / peak.amplitude, 0.0f);
      // Above 0.6 means the peak is more than 2.5 times the level: amplitude 1.0 over level 0.3
      // scores 0.7 and counts, over 0.5 it scores 0.5 and does not.
      if (score > 0.6f) {
        scan.scoreTotal += score;
        ++scan.scored;
      }
    }
  }
  scan.before = scan.previous;
  scan.haveBefore = scan.havePrevious;
  scan.previous = segment;
  scan.havePrevious = true;
}

void VorpelActivityFeatures::ProcessFast(const sChannel& channel, const Spectrum& sum) {
  const uint64_t now = channel.newestTime;
  Spectrum s;
  // The subtraction is unsigned, so a time that ran backwards gives a huge gap and is not paired
  // either.
  const bool paired = previousTime_ != 0 && now - previousTime_ < kTwoWindowsUs;
  for (size_t k = 0; k < kBins; ++k) {
    // Without a recent partner the window counts twice, which keeps the sums on the scale of two
    // windows.
    s[k] = paired ? previous_[k] + sum[k] : 2 * sum[k];
  }

  sPeakList peaks;
  FindPeaks(s, {100, 8, 50, 0.05f, 0}, peaks);
  float peakSum = 0;
  for (const sPeak& peak : peaks.peaks) {
    peakSum += peak.amplitude;
  }

  constexpr int m = 6;
  constexpr int o = 127;
  double mean = 0;
  for (int k = m; k < o; ++k) {
    mean += s[k];
  }
  mean /= (o - m);
  double spread = 0;
  for (int k = m; k < o; ++k) {
    spread += (s[k] - mean) * (s[k] - mean);
  }
  const float threshold = static_cast<float>(mean + std::sqrt(spread / (o - m)));

  sScan scan;
  int runFirst = -1;
  int runLast = -1;
  int gapFrom = 0;  // where the low stretch before the next run begins
  // Ends the current run and emits it, then the low stretch up to `until`, which is exclusive. The
  // order matters, since SegmentStep takes neighbours from the sequence of calls.
  auto close = [&](int until) {
    SegmentStep(s, MakeSegment(s, sSegment::kHigh, runFirst, runLast), peaks, scan);
    gapFrom = runLast + 1;
    if (until > gapFrom) {
      SegmentStep(s, MakeSegment(s, sSegment::kLow, gapFrom, until), peaks, scan);
    }
  };
  for (int k = m; k <= o; ++k) {
    if (s[k] <= threshold) {
      continue;
    }
    // Strong bins up to three apart (1.17 Hz) join one run; four apart (1.56 Hz) start a new one.
    // Strong bins 20, 23 and 27 give a run 20 to 23, a low stretch from 24, and a new run at 27.
    if (runFirst >= 0 && static_cast<float>(k - runLast) * kFastBinHz < 1.5f) {
      runLast = k;
      continue;
    }
    if (runFirst >= 0) {
      close(k);
    } else if (k > gapFrom) {
      SegmentStep(s, MakeSegment(s, sSegment::kLow, gapFrom, k), peaks, scan);
    }
    runFirst = runLast = k;
  }
  if (runFirst >= 0) {
    close(o);
  }
  // A closing blank segment, so that a high run at the very end is still scored.
  SegmentStep(s, sSegment{}, peaks, scan);

  // With the cap at five, runs of 7 and 5 both stay, while of 4 and 3 only the 4 does.
  const int longest = std::min(std::max(scan.first.length(), scan.second.length()), 5);
  for (sRun* run : {&scan.first, &scan.second}) {
    if (longest < 1 || run->length() < longest) {
      *run = {};
    }
  }

  features_[kFastPeakSum] = peakSum;
  features_[kFirstCentre] = scan.first.centre;
  features_[kSecondCentre] = scan.second.centre;
  features_[kFirstMean] = scan.first.mean;
  features_[kSecondMean] = scan.second.mean;
  features_[kFirstWidth] = scan.first.width;
  features_[kSecondWidth] = scan.second.width;
  features_[kPeakScore] = scan.scored > 0 ? scan.scoreTotal / static_cast<float>(scan.scored) : 0;
  previousTime_ = now;
  // Stores this window alone, not the combined `s`; otherwise every pairing would carry all
  // earlier windows along.
  std::copy(sum, sum + kBins, previous_);
}

void VorpelActivityFeatures::ProcessSlow(const sChannel& channel, const Spectrum& x,
                                         const Spectrum& y, const Spectrum& z,
                                         const Spectrum& sum) {
  const Spectrum* axes[3] = {&x, &y, &z};
  const float bx = Sum(x, 36, 127);
  const float by = Sum(y, 36, 127);
  const float bz = Sum(z, 36, 127);
  int largest = 2;
  // On a tie z wins over the others and y over x, here and for the smallest. With x 4, y 9 and z
  // 6, the largest is y and the smallest x.
  if (bz < std::max(bx, by)) {
    largest = bx > by ? 0 : 1;
  }
  int smallest = 2;
  if (std::min(bx, by) < bz) {
    smallest = bx < by ? 0 : 1;
  }
  const float high[3] = {bx, by, bz};
  features_[kLargestHigh] = high[largest];
  float contrast = 0;
  for (int k = 36; k <= 126; ++k) {
    contrast += (*axes[largest])[k] - (*axes[smallest])[k];
  }
  features_[kAxisContrast] = contrast;
  // The axis is still the one strongest in the high band, even if another has more in these low
  // bins.
  features_[kLargestLow] = Sum(*axes[largest], 3, 25);

  const size_t n = channel.count();
  // The arrays hold kWindow values, so the channel's count must not exceed that.
  float magnitude[kWindow];
  float tilt[kWindow];
  float heading[kWindow];
  double meanMagnitude = 0;
  for (size_t i = 0; i < n; ++i) {
    const float ax = channel.axis[0].At(i);
    const float ay = channel.axis[1].At(i);
    const float az = channel.axis[2].At(i);
    magnitude[i] = std::sqrt(ax * ax + ay * ay + az * az) / 8;
    meanMagnitude += magnitude[i];
    // Zero when the acceleration points along -z, pi when along +z.
    tilt[i] = std::atan2(std::sqrt(ax * ax + ay * ay), -az);
    heading[i] = std::atan2(ay, ax);
  }
  meanMagnitude = n == 0 ? 0 : meanMagnitude / static_cast<double>(n);
  float deviation = 0;
  for (size_t i = 0; i < n; ++i) {
    // A sum and not a mean, so it grows with the number of samples.
    deviation += std::fabs(magnitude[i] - static_cast<float>(meanMagnitude));
  }
  features_[kMagnitudeDeviation] = deviation;

  double mean = 0;
  for (int k = 3; k <= 127; ++k) {
    mean += sum[k];
  }
  mean /= 125;
  double spread = 0;
  for (int k = 3; k <= 127; ++k) {
    spread += (sum[k] - mean) * (sum[k] - mean);
  }
  const float threshold = static_cast<float>(mean + std::sqrt(spread / 125));
  int strong = 0;
  float strongSum = 0;
  for (int k = 3; k <= 127; ++k) {
    if (sum[k] > threshold) {
      ++strong;
      // The 125 cancels below, leaving the mean of the strong bins over the mean of all: with a
      // mean of 2 and strong bins of 6 and 10, the level is 4.
      strongSum += sum[k] / 125;
    }
  }
  // No strong bin at all, or a silent spectrum: no level to speak of.
  features_[kStrongLevel] = strong == 0 || mean <= 0 ? 0
                                                     : strongSum / static_cast<float>(strong) *
                                                           125 / static_cast<float>(mean);

  features_[kAngularSpread] = (Deviation(tilt, n) + Deviation(heading, n)) * kDegreesPerRadian;

  sPeakList peaks;
  FindPeaks(sum, {50, 0.5f, 7, 0.125f, 0}, peaks);
  float peakSum = 0;
  size_t pairs = 0;
  // Fewer than five peaks may qualify, and the unused slots would otherwise keep values of an
  // earlier window.
  std::fill(features_ + kSlowPeakPairs, features_ + kFeatures, 0.0f);
  for (const sPeak& peak : peaks.peaks) {
    // Takes the first five that qualify in list order; only these enter the sum, whereas the fast
    // path adds up every peak.
    if (pairs < 5 && peak.prominence > 0.3f) {
      features_[kSlowPeakPairs + 2 * pairs] = peak.prominence;
      features_[kSlowPeakPairs + 2 * pairs + 1] = peak.amplitude;
      peakSum += peak.amplitude;
      ++pairs;
    }
  }
  features_[kSlowPeakSum] = peakSum;
  // ProcessFast does not set this, so the vector becomes ready with a 50 Hz window and carries the
  // fast features as last written.
  ready_ = true;
}

}  // namespace lumo::motion::activity
