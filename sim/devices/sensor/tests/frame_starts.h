// A frame sink for the sensor models' tests: the start of each frame, in order.
#pragma once

#include <vector>

#include "sim/devices/sensor/virtual_sensor.h"

namespace sim {

class FrameStarts final : public FrameSink {
 public:
  void FrameStart(const SensorFrame& frame) override { times.push_back(frame.start); }
  void EmbeddedData(const SensorFrame&) override {}
  void FrameEnd(const SensorFrame&) override {}
  std::vector<Time> times;
};

}  // namespace sim
