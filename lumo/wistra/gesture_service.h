// "gesture": tells the host when the user raises the device to look at it. While the host asks for
// it, the accelerometer at 100 Hz feeds the pre-detector on the service's loop ("main"); each
// notification becomes a report, and a confirmed gesture also wakes the host. The host may schedule
// values to be reported after delays of its choosing.
#pragma once

#include <cstdint>

#include "lumo/abi/gesture.h"
#include "lumo/kalp/KalpService.h"
#include "lumo/wistra/component.h"
#include "lumo/wistra/gesture_predetector.h"
#include "lumo/wistra/sensor_queue.h"

namespace lumo::wistra {

class GestureService final : public KalpService {
 public:
  GestureService() : detector_(&GestureService::OnNotification, this) {}

  void systemReady(RunLoop& loop) override;
  KalpStatus setProperty(uint32_t id, Bytes value, KalpClient client) override;
  KalpStatus getInfo(Reply& out) override;
  KalpStatus processCommand(uint32_t op, Bytes in, Reply& out) override;

 private:
  static constexpr uint32_t kIntervalUs = 10000;
  static constexpr size_t kScheduleEntries = 16;

  struct Scheduled {
    uint64_t due;  // µs
    uint8_t value;
  };

  static void OnNotification(void* self, const VorpelGesturePreDetector::sNotification& notice);
  void onAccelerometer();
  bool schedule(const gesture::ScheduleCommand& command);
  void report(gesture::Report report, uint64_t timestamp);
  void wakeHost();

  VorpelKalpServiceInterface sensors_{this};
  KalpServiceEntry* wakehint_ = nullptr;
  SensorQueue<32> accelQueue_{kRecordAccel};
  VorpelGesturePreDetector detector_;
  uint64_t lastSample_ = 0;
  KalpServiceEntry* accelerometer_ = nullptr;
  bool accelOn_ = false;
  bool hostWants_ = false;
  uint8_t lastCode_ = 0;
  Scheduled schedule_[kScheduleEntries] = {};
  size_t scheduled_ = 0;
};

}  // namespace lumo::wistra
