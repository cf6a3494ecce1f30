// "orientation": the screen orientation from the accelerometer, helped by the gyro only while the
// device moves. Each new orientation goes to the host as a report, to "ttw" as three state bytes
// and to the motion service. Runs on the loop that it is given at system ready ("main"), with
// three event sources: the accelerometer's queue, the gyro's queue and the activity record.
//
// A decision needs the window of accelerometer samples to be still enough and the same answer
// from several samples in a row; the thresholds have hysteresis so that a device held near 45
// degrees does not flicker. While the gyro runs, a turn of the device about its screen's normal
// (the "rotation around z") lets the decision come sooner and keeps a flat device from taking a
// code that the turn has not finished.
#pragma once

#include <cstdint>

#include "lumo/abi/orientation.h"
#include "lumo/kalp/KalpService.h"
#include "lumo/motion/statistics_ring.h"
#include "lumo/wistra/channels.h"
#include "lumo/wistra/component.h"
#include "lumo/wistra/sensor_queue.h"

namespace lumo::wistra {

class OrientationService final : public KalpService {
 public:
  void systemReady(RunLoop& loop) override;
  KalpStatus setProperty(uint32_t id, Bytes value, KalpClient client) override;
  KalpStatus getInfo(Reply& out) override;
  KalpStatus processCommand(uint32_t op, Bytes in, Reply& out) override;
  void endpointState(Endpoint& endpoint, bool awake) override;

 private:
  static constexpr size_t kWindow = 8;  // 160 ms of the accelerometer, or of the gyro
  static constexpr uint32_t kIntervalUs = 20000;

  /// Turning the device about the normal of its screen, seen by the gyro.
  struct RotationAroundZ {
    bool active = false;
    uint32_t count = 0;
    float accumulated = 0;  // degrees since the state began
    uint64_t since = 0;
  };

  // The accelerometer's side.
  void onAccelerometer();
  void accelerometerSample(const QueuedSample& sample);
  void watchRotation(motion::sVec3 g, float variance, float residual);
  orientation::Code decide(motion::sVec3 g, float variance, float residual, uint64_t t);
  orientation::Code portraitOrLandscape(motion::sVec3 g);
  bool magicAngle(motion::sVec3 g, float variance, uint64_t t);
  void controlGyro(float variance, uint64_t t);
  void changeTo(orientation::Code code, uint64_t t);

  // The gyro's side.
  void onGyro();
  void gyroSample(const QueuedSample& sample);
  void setGyro(bool on);
  void clearGyroState();

  void onActivity();
  void sendReport();
  void notifyTtw();
  void notifyWistra();

  VorpelKalpServiceInterface sensors_{this};
  KalpServiceEntry* accelerometer_ = nullptr;
  KalpServiceEntry* gyro_ = nullptr;
  KalpServiceEntry* wistra_ = nullptr;
  KalpServiceEntry* ttw_ = nullptr;
  SensorQueue<32> accelQueue_{kRecordAccel};
  SensorQueue<32> gyroQueue_{kRecordGyro};
  ValueListener<120> activity_{kActivityRecord};

  // What the host configured.
  uint8_t formFactor_ = 0;
  bool seenCover_ = false;
  bool keyboard_ = false;
  bool enabled_ = false;
  bool accelOn_ = false;
  bool gyroOn_ = false;

  // The accelerometer's window and the decision's state.
  motion::StatisticsRing<kWindow> accel_;
  uint64_t previousAccel_ = 0;
  uint64_t stillSince_ = 0;
  float level_ = 0.45f;  // the hysteresis level of the portrait and landscape thresholds
  orientation::Code candidate_ = orientation::kUndecided;
  uint32_t candidates_ = 0;
  uint32_t confirmations_ = 0;  // landscape decisions in a row
  uint64_t flatSince_ = 0;      // of a device lying at a keyboard's angle
  bool magicAngleLogged_ = false;
  RotationAroundZ rotation_;

  // The gyro's window.
  motion::StatisticsRing<kWindow> rates_;  // deg/s
  uint64_t previousGyro_ = 0;
  float windowAngle_ = 0;   // degrees turned about z over the window
  float offAxisAngle_ = 0;  // degrees turned about x and y over the window
  float angles_[kWindow] = {};
  float offAxis_[kWindow] = {};
  size_t angleNext_ = 0;
  float tilts_[kWindow] = {};  // of the screen, degrees, as each rate came
  bool rotating_ = false;
  bool likelyTransient_ = false;

  // What was decided and told.
  orientation::Report report_{
      .timestamp = 0, .reportId = orientation::Report::kReportId, .code = 0};
  uint8_t grossState_ = 0;
  uint8_t faceState_ = 0;
  uint8_t verticalState_ = 0;
};

}  // namespace lumo::wistra
