// A placeholder sensor whose standby stops and restarts its frames, as a real sensor's does, and
// which notes the task that stopped or started its frames each time: the stream pause and its
// resume must only ever reach the sensor from the task that serves the capture filter.
#pragma once

#include <utility>
#include <vector>

#include "irisk/bases/CImageSensorDummy.h"
#include "vrm/port/kernel.h"

namespace irisk {

class CStandbySensor : public CImageSensorDummy {
 public:
  struct sSwitch {
    bool on;
    vrm::Task task;
  };

  CStandbySensor() : CImageSensorDummy("StandbySensor", nullptr) {}

  int Standby(bool enter) override {
    standby_ = enter;
    if (enter) {
      StreamingStopSimulate();
    } else {
      StreamingStartSimulate();
    }
    return 0;
  }
  // A stream start brings the sensor out of standby too.
  int StreamingStart() override {
    if (std::exchange(standby_, false)) {
      StreamingStartSimulate();
    }
    return CImageSensorDummy::StreamingStart();
  }
  int StreamingStart(uint32_t, uint32_t, uint32_t) override { return StreamingStart(); }
  int StreamingStart(uint32_t, uint32_t, uint32_t, uint32_t) override { return StreamingStart(); }
  void StreamingStartSimulate() override {
    switches.push_back({true, vrm::os::TaskCurrent()});
    CImageSensorDummy::StreamingStartSimulate();
  }
  void StreamingStopSimulate() override {
    switches.push_back({false, vrm::os::TaskCurrent()});
    CImageSensorDummy::StreamingStopSimulate();
  }

  std::vector<sSwitch> switches;  // each start and stop of the frames, in order

 private:
  bool standby_ = false;
};

}  // namespace irisk
