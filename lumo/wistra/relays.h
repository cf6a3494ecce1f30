// Four small components of the chain: the compass relay, which stores the magnetometer's samples
// for the others and reports the field's range; the activity-record filter, which passes the
// activity record on only when it changed or the host is awake; the gyro-bias forwarder, which
// reports the bias at most once a second when asked to; and the GPS-speed forwarder.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "lumo/wistra/component.h"
#include "lumo/wistra/sample_store.h"

namespace lumo::wistra {

struct PACKED CompassSample {
  float x, y, z;  // µT
  float fourth;
  uint64_t timestamp;
};
ASSERT_SIZE(CompassSample, 24);

using CompassStore = SampleStore<CompassSample, 128>;

CompassStore& Vorpel_compass_samples();

class CompassRelay final : public VorpelServiceComponent {
 public:
  void start(RunLoop& loop, VorpelKalpService& service) override;
  void command(Bytes record) override;

 private:
  static constexpr uint32_t kReportEvery = 180000;

  void onSample(const Publication& publication);
  void resetRange();

  VorpelKalpService* service_ = nullptr;
  VorpelKalpServiceInterface sensors_{this};
  float minimum_ = 3.4028235e38f;
  float maximum_ = -1.0f;
  uint32_t counter_ = 0;
};

class ActivityRecordFilter final : public VorpelServiceComponent {
 public:
  ActivityRecordFilter();
  void start(RunLoop& loop, VorpelKalpService& service) override;

 private:
  void onActivity();

  VorpelKalpService* service_ = nullptr;
  ValueListener<120> activity_{kActivityRecord};
  uint8_t lastForwarded_[72] = {};
};

class GyroBiasForwarder final : public VorpelServiceComponent {
 public:
  void start(RunLoop& loop, VorpelKalpService& service) override;
  void command(Bytes record) override;

 private:
  void onBias();

  VorpelKalpService* service_ = nullptr;
  ValueListener<71> bias_{kGyroBias};
  uint64_t lastRecord_ = 0;
};

class GpsSpeedForwarder final : public VorpelServiceComponent {
 public:
  void start(RunLoop&, VorpelKalpService&) override {}
  void command(Bytes record) override;
};

}  // namespace lumo::wistra
