// The motion service's barometer: it corrects each reading with the host's temperature fit, keeps
// the two short histories that the motion components read, and runs the barometer only while
// somebody listens, slowly while the device rests.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "lumo/motion/pressure_rate.h"
#include "lumo/wistra/component.h"
#include "lumo/wistra/sample_store.h"

namespace lumo::wistra {

struct PACKED PressureStoreSample {
  float pressure;     // Pa
  float temperature;  // degrees Celsius
  uint64_t timestamp;
};
ASSERT_SIZE(PressureStoreSample, 16);

using PressureStore = SampleStore<PressureStoreSample, 32>;

/// Samples that the barometer reported as internal records, and as events.
PressureStore& Vorpel_pressure_samples();
PressureStore& Vorpel_pressure_events();

class PressureComponent final : public VorpelServiceComponent {
 public:
  void start(RunLoop& loop, VorpelKalpService& service) override;
  void command(Bytes record) override;

 private:
  void onSample(const Publication& publication);
  void onBiasFit();
  void onActivity();
  void evaluateDemand();
  void apply(std::optional<uint32_t> interval);
  void togglePressureRate(uint32_t intervalUs);

  VorpelKalpServiceInterface sensors_{this};
  KalpServiceEntry* barometer_ = nullptr;
  motion::PressureRateControl rate_;
  motion::sPressureCorrection correction_;
  ValueListener<120> activity_{kActivityRecord};
  ValueListener<16> biasFit_{kPressureBiasFit};
  ChannelWatcher eventDemand_{kPressureEvents};
  ChannelWatcher sampleDemand_{kPressureSamples};
};

}  // namespace lumo::wistra
