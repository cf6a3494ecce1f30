// Motion for the camera's optical stabilisation. While the host's camera pipeline or the Torvi
// module asks for it, the fusion integrates every sample of a 1 kHz gyro into an attitude and an
// attitude predicted one interval ahead, and sends a report to the full-rate link on every sample,
// to "torvi" once each Torvi interval, and to the host when its override mode says so. It starts
// integrating at the first gyro-bias value after a start.
//
// The Torvi component is the fusion with the Torvi module's extras: a gyro-integrated attitude
// history on which accelerometer samples are placed, and how steady the rotation is; those feed
// the report's motion level and mode. The sensors' callbacks queue their samples; everything runs
// on the motion loop.
#pragma once

#include <cstdint>

#include "lumo/abi/torvi.h"
#include "lumo/motion/ois_integrator.h"
#include "lumo/motion/torvi_prediction.h"
#include "lumo/wistra/channels.h"
#include "lumo/wistra/component.h"
#include "lumo/wistra/sensor_queue.h"

namespace lumo::wistra {

class VorpelKalpSensorFusionOIS {
 public:
  enum StateBit : uint8_t { kRunning = 1u << 0, kOverride = 1u << 1, kStarted = 1u << 2 };

  virtual void processGyroSample(uint64_t timestamp, motion::sVec3 degreesPerSecond);
  virtual void startFromSnapshot();
  virtual void startOrStop(bool start);
  /// Each accelerometer sample, as it comes.
  virtual void accelerometerSample(motion::sVec3, uint64_t) {}

 protected:
  VorpelKalpSensorFusionOIS() = default;
  ~VorpelKalpSensorFusionOIS() = default;

  /// Finds the links and the sensors, and puts the listeners and queues on the loop.
  void attach(RunLoop& loop, VorpelKalpService& service);
  void onTorviConfiguration();
  void onTorviInterval();
  void onSensors();
  void recomputeRates();
  void applyClients(bool ap, bool torvi);
  void send(KalpServiceEntry* link, const torvi::OisReport& report);

  // What the Torvi component keeps current for the report.
  bool statusA = false;
  bool statusB = false;
  float motionInputs[2] = {};

  uint8_t state = 0;
  uint8_t apClient = 0;
  uint8_t torviClient = 0;
  uint8_t overrideMode = 0;
  uint8_t highMotion = 0;
  uint32_t torviIntervalUs = 5000;
  float predictIntervalS = 0.015f;
  uint32_t ratio = 1;
  uint32_t countdown = 1;
  uint32_t gyroIntervalUs = 1000;
  motion::OisIntegrator integrator;
  struct AccelEntry {
    uint64_t timestamp;
    motion::sVec3 g;
  };
  static constexpr size_t kAccelRing = 8;
  AccelEntry accelRing[kAccelRing] = {};
  size_t accelHead = 0;
  size_t accelCount = 0;
  uint8_t snapshot[72] = {};
  uint8_t torviConfig[54] = {};

  VorpelKalpService* service_ = nullptr;
  VorpelKalpServiceInterface sensors_{this};
  KalpServiceEntry* torvi_ = nullptr;
  KalpServiceEntry* torviFullRate_ = nullptr;
  KalpServiceEntry* accelerometer_ = nullptr;
  KalpServiceEntry* gyro_ = nullptr;
  ValueListener<72> attitude_{kGyroBias};
  ValueListener<54> configuration_{kConfiguration};
  ValueListener<8> interval_{kProperties212And213};
  SensorQueue<64> gyroQueue_{kRecordGyro};
  SensorQueue<16> accelQueue_{kRecordAccel};
};

class VorpelTorviOisComponent final : public VorpelKalpSensorFusionOIS,
                                      public VorpelServiceComponent {
 public:
  void start(RunLoop& loop, VorpelKalpService& service) override;

  void processGyroSample(uint64_t timestamp, motion::sVec3 degreesPerSecond) override;
  void startFromSnapshot() override;
  void startOrStop(bool start) override;

  void accelerometerSample(motion::sVec3 g, uint64_t timestamp) override;

 private:
  void loadStatus();

  motion::VorpelTorviPredictionState prediction_;
  uint64_t statusTimeUs_ = 0;
  uint32_t statusUpdates_ = 0;
};

VorpelTorviOisComponent& Vorpel_torvi_ois();

}  // namespace lumo::wistra
