// The fixed-range histogram in which the scene gathers the defocus estimates ("locations") of a
// region and frame: 93 bins from -184 to +184 in steps of 4. It merges with weights, smooths,
// shifts when the lens moves, and answers percentiles and trimmed averages. No allocation after
// construction; every operation runs in the caller's task.
#pragma once

#include <cstdint>

namespace irisk::PDAF {

class Histogram {
 public:
  static constexpr int kBins = 93;
  static constexpr int kCentreBin = 46;  // location 0
  static constexpr float kBinWidth = 4.0f;

  struct Bin {
    float location;
    float weight;       // sum of the samples' confidences
    float count;        // series 0
    float scaledCount;  // series 1
    float cumulativeCount;
    float cumulativeScaledCount;
  };

  Histogram();
  virtual ~Histogram() = default;

  /// Clears the accumulators and totals; the locations stay.
  void reset();
  /// Recomputes the cumulative series and the totals from the accumulators.
  void refresh();
  /// The lower bin of the pair that brackets x, and x's place between them in [0, 1].
  void GetBinsForLocation(float x, int* bin, float* fraction) const;
  /// out = the sum of weights[i] x histograms[i], refreshed; nothing but a clear when n is 0.
  static void WeightedSum(const Histogram* histograms, const float* weights, unsigned long n,
                          Histogram& out);
  /// Smooths the three series with [1/4, 1/2, 1/4], never into an empty bin. Call refresh after.
  void filter();
  /// Moves every sample by d location units, then refreshes.
  void offset(float d);
  /// The location below which p percent of series 0 (count) or 1 (scaled count) lies; *balance,
  /// when given, the smaller of the masses below and above it.
  float getLocationOfPercentile(float p, float* balance, unsigned series) const;
  /// The percentage of the series that lies below x; 50 for an empty histogram.
  float getPercentileForLocation(float x, unsigned series) const;
  /// The weighted mean location of the part of the distribution above its p-th percentile.
  float getLocationOfTruncatedAverage(float p, unsigned series) const;

  Bin bins[kBins];
  int32_t firstBin;
  int32_t binLimit;
  float minLocation;
  float maxLocation;
  float sampleCount;
  float totalWeight;
  float totalCount;
  float totalScaledCount;
  Bin scratch[kBins];

 private:
  float Total(unsigned series) const;
  static float Value(const Bin& b, unsigned series);
  void ClearAccumulators();
};

}  // namespace irisk::PDAF
