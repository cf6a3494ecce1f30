// The gyro's two stores for the motion components: a decimated one that low-passes the gyro to a
// sample every 20 ms whatever its rate, and a full-rate one that runs the gyro at 5 ms only while
// somebody listens. Both take the gyro's records on "main" and append under their channel's lock.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "lumo/motion/decimator.h"
#include "lumo/wistra/component.h"
#include "lumo/wistra/sample_store.h"

namespace lumo::wistra {

struct PACKED GyroSample {
  float x, y, z;      // degrees per second
  float temperature;  // degrees Celsius
  uint64_t timestamp;
};
ASSERT_SIZE(GyroSample, 24);

using DecimatedGyroStore = SampleStore<GyroSample, 128>;
using FullRateGyroStore = SampleStore<GyroSample, 256>;

DecimatedGyroStore& Vorpel_decimated_gyro();
FullRateGyroStore& Vorpel_full_rate_gyro();

class DecimatedGyroComponent final : public VorpelServiceComponent {
 public:
  void start(RunLoop& loop, VorpelKalpService& service) override;

 private:
  void onSample(const Publication& publication);
  void onRate();
  void onDemand();
  void select(uint32_t intervalUs);

  VorpelKalpService* service_ = nullptr;
  VorpelKalpServiceInterface sensors_{this};
  KalpServiceEntry* gyro_ = nullptr;
  ValueListener<4> rate_{kGyroRate};
  ChannelWatcher demand_{kDecimatedGyro};
  uint32_t nominalIntervalUs = 0;
  uint16_t lowerUs_ = 0;
  uint16_t upperUs_ = 0;
  uint64_t lastTimestamp = 0;
  uint64_t totalUs_ = 0;
  float maxRate_ = 0;
  motion::Decimator decimator_;
  uint32_t stored_ = 0;
};

class FullRateGyroComponent final : public VorpelServiceComponent {
 public:
  void start(RunLoop& loop, VorpelKalpService& service) override;

 private:
  void onSample(const Publication& publication);
  void onDemand();

  VorpelKalpServiceInterface sensors_{this};
  KalpServiceEntry* gyro_ = nullptr;
  ChannelWatcher demand_{kFullRateGyro};
  uint32_t stored_ = 0;
};

}  // namespace lumo::wistra
