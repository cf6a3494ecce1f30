// Accelerometer samples as the activity engine reads them, from the synthetic motion models:
// 100 Hz, in g, z = -1 lying flat.
#pragma once

#include <cstdint>
#include <vector>

#include "lumo/motion/activity/signal_conditioner.h"
#include "sim/devices/lumo_motion/synthetic.h"

namespace lumo::motion::activity {

inline sAccelSample SampleOf(const sim::Motion& motion, double t) {
  return {.x = static_cast<float>(-motion.force[0] / sim::kStandardGravity),
          .y = static_cast<float>(-motion.force[1] / sim::kStandardGravity),
          .z = static_cast<float>(-motion.force[2] / sim::kStandardGravity),
          .timestamp = static_cast<uint64_t>(t * 1e6 + 0.5)};
}

/// Feeds `seconds` of `motion` to `take` in batches of 32, starting at `start` seconds.
template <typename Motion, typename Take>
void FeedBatches(const Motion& motion, double start, double seconds, Take take) {
  sAccelSample batch[32];
  const int total = static_cast<int>(seconds * 100);
  for (int i = 0; i + 32 <= total; i += 32) {
    for (int k = 0; k < 32; ++k) {
      const double t = start + (i + k) * 0.01;
      batch[k] = SampleOf(motion(t), t);
    }
    take(batch);
  }
}

}  // namespace lumo::motion::activity
