#include "irisk/drivers/lens/lens_edge_search.h"

#include <algorithm>

namespace irisk {
namespace {

// A smoothed difference: its taps sum to zero, so a level gives 0 and a ramp of one unit a sample
// gives about 1.009.
constexpr float kSlopeKernel[] = {0.11873f, 0.11874f, 0.05936f, -0.05937f, -0.11873f, -0.11873f};
constexpr int kTaps = 6;
constexpr int kDelay = 3;   // the filter's group delay, in samples
constexpr int kFirst = 10;  // the sweep's first samples are its run-up
constexpr int kMinimumCount = 14;

}  // namespace

int LensEdgeSearch(float* values, int count, float scale, void (*pause)()) {
  if (count <= 0) {
    return kFirst;
  }
  // Output j is the filter at input j + 3 and reads inputs j - 2 .. j + 3, of which the first
  // two have been overwritten by then: the last few originals are kept in a ring.
  float originals[kTaps] = {};
  for (int j = 0; j < count; ++j) {
    const int n = j + kDelay;
    float y = 0.0f;
    for (int k = 0; k < kTaps; ++k) {
      const int i = n - k;
      if (i >= 0 && i < count) {
        y += kSlopeKernel[k] * (i < j ? originals[i % kTaps] : values[i]);
      }
    }
    originals[j % kTaps] = values[j];
    values[j] = y / scale;
    if (pause != nullptr) {
      pause();
    }
  }
  float largest = -2049.0f;
  float smallest = 2049.0f;
  for (int j = kFirst; j <= count - 4; ++j) {
    largest = std::max(largest, values[j]);
    smallest = std::min(smallest, values[j]);
  }
  if (count < kMinimumCount) {
    return kFirst;
  }
  const float threshold = (largest + smallest) / 4.0f;
  for (int j = kFirst; j < count - 3; ++j) {
    if (threshold < 0.0f ? values[j] >= threshold : values[j] <= threshold) {
      return j + kFirst;
    }
  }
  return kFirst;
}

}  // namespace irisk
