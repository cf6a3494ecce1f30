// A frame sink for the sensor models' tests: the start of each frame, in order, and the pixels of
// the last frame read out.
#pragma once

#include <memory>
#include <vector>

#include "sim/devices/sensor/virtual_sensor.h"

namespace sim {

class FrameStarts final : public FrameSink {
 public:
  void FrameStart(const SensorFrame& frame) override { times.push_back(frame.start); }
  void EmbeddedData(const SensorFrame&) override {}
  void FrameEnd(const SensorFrame& frame) override { last = frame.pixels; }
  std::vector<Time> times;
  std::shared_ptr<const std::vector<uint16_t>> last;
};

}  // namespace sim
