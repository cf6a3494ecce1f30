// A panning detector over the last ten frames' image displacement.
#include <cmath>

#include "irisk/records/GVSMath.h"

namespace irisk {
namespace {

// Whether all ten values have one sign (0 counts as positive) and a mean magnitude of at least
// `threshold`.
bool Consistent(const float (&values)[sPanningRingBuffer::kEntries], float threshold) {
  bool positive = false, negative = false;
  float sum = 0.0f;
  for (float value : values) {
    (value < 0.0f ? negative : positive) = true;
    sum += value;
  }
  return !(positive && negative) && std::fabs(sum) / 10.0f >= threshold;
}

}  // namespace

bool GVSDetectPanningSimple(sPanningRingBuffer* ring, sQuaternion qPrevious, sQuaternion qCurrent,
                            float focal, float threshold) {
  const sQuaternion r = GVSMultiplyByInverseOfQuaternion(qCurrent, qPrevious);
  // The displacement of the image centre that this rotation causes, in pixels.
  const float den = 1.0f - static_cast<float>(2 * r.y * r.y) - static_cast<float>(2 * r.x * r.x);
  const float first =
      focal * (static_cast<float>(2 * r.y * r.z) - static_cast<float>(2 * r.w * r.x)) / den;
  const float second =
      focal * (static_cast<float>(2 * r.x * r.z) + static_cast<float>(2 * r.w * r.y)) / den;
  ring->entries[ring->writeIndex % sPanningRingBuffer::kEntries] = {first, second};
  if (ring->count <= 9) {
    ++ring->count;
  }
  if (ring->count != sPanningRingBuffer::kEntries) {
    return false;
  }
  float firsts[sPanningRingBuffer::kEntries], seconds[sPanningRingBuffer::kEntries];
  for (int i = 0; i < sPanningRingBuffer::kEntries; ++i) {
    firsts[i] = ring->entries[i].first;
    seconds[i] = ring->entries[i].second;
  }
  return Consistent(firsts, threshold) || Consistent(seconds, threshold);
}

}  // namespace irisk
