// The Torvi module's extras over the fusion: the attitude history that accelerometer samples are
// placed on, and the steadiness and rate that make the report's motion level.

#include "lumo/motion/channel_records.h"
#include "lumo/motion/units.h"
#include "lumo/wistra/compact_log.h"
#include "lumo/wistra/ois_fusion.h"

namespace lumo::wistra {
namespace {

VorpelTorviOisComponent torvi_ois;

// The rate (rad/s RMS) that counts as a motion level of 1.
constexpr float kFullRate = 5.0f;

}  // namespace

VorpelTorviOisComponent& Vorpel_torvi_ois() { return torvi_ois; }

void VorpelTorviOisComponent::start(RunLoop& loop, VorpelKalpService& service) {
  prediction_.Reset(ratio);
  attach(loop, service);
}

void VorpelTorviOisComponent::processGyroSample(uint64_t timestamp,
                                                motion::sVec3 degreesPerSecond) {
  const motion::sVec3 rate = degreesPerSecond * motion::kRadiansPerDegree;
  prediction_.Gyro(rate, timestamp, gyroIntervalUs);
  // A turn of the device within the last third of a second, and how fast it spins.
  motionInputs[0] = 1 - prediction_.steadiness();
  motionInputs[1] = prediction_.rateRms() / kFullRate;
  statusA = prediction_.matched();
  VorpelKalpSensorFusionOIS::processGyroSample(timestamp, degreesPerSecond);
}

void VorpelTorviOisComponent::accelerometerSample(motion::sVec3 g, uint64_t timestamp) {
  prediction_.Accelerometer(g, timestamp);
}

void VorpelTorviOisComponent::loadStatus() {
  const auto status = attitude_.read<motion::sGyroBiasState>();
  statusTimeUs_ = status.timeUs;
  statusUpdates_ = status.zeroRateUpdates;
  statusB = status.converged == 0;
}

void VorpelTorviOisComponent::startFromSnapshot() {
  loadStatus();
  VorpelKalpSensorFusionOIS::startFromSnapshot();
}

void VorpelTorviOisComponent::startOrStop(bool start) {
  if (start) {
    prediction_.Reset(ratio);
    loadStatus();
  }
  VorpelKalpSensorFusionOIS::startOrStop(start);
}

}  // namespace lumo::wistra
