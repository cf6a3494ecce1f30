// The adaptive-bandwidth orientation filter: one first-order low-pass per Euler angle of the error
// between the tracked and the current orientation. The bandwidth of an axis grows while its error
// exceeds the threshold (the device is turning on purpose, so follow it) and shrinks back towards
// the minimum while it is below (hand shake, so smooth it away).
#include <algorithm>
#include <cmath>

#include "irisk/records/GVSMath.h"
#include "vrm/bsp/heap.h"

namespace irisk {
namespace {

constexpr ABWC_AxisParameters kDefaultAxis{
    .angleThreshold = 0.02617994f,  // 1.5 degrees
    .gain = 1.5f,
    .minBandwidth = 0.6f,
    .maxBandwidth = 15.0f,
};

constexpr double kTwoPi = 6.283185307179586;

}  // namespace

int initAdaptiveBandwidthControllerWorkers(ABWC_WorkerStruct* worker,
                                           const ABWC_Worker_Parameters* parameters) {
  int result = 0;
  for (int axis = 0; axis < 3; ++axis) {
    if (worker->axis[axis] == nullptr) {
      worker->axis[axis] = static_cast<ABWC_AxisWorker*>(vrm::vrmMalloc(sizeof(ABWC_AxisWorker)));
    }
    ABWC_AxisWorker* record = worker->axis[axis];
    if (record == nullptr) {
      result = -1;
      continue;
    }
    record->parameters = parameters != nullptr ? parameters->axis[axis] : kDefaultAxis;
    record->bandwidth = record->parameters.minBandwidth;
  }
  return result;
}

void cleanAdaptiveBandwidthControllerWorkers(ABWC_WorkerStruct* worker) {
  if (worker == nullptr) {
    return;
  }
  for (ABWC_AxisWorker*& record : worker->axis) {
    vrm::vrmFree(record);
    record = nullptr;
  }
}

void perAxisAdaptiveBandwidthController(sQuaternion qCurrent, sQuaternion* qTracked, double dt,
                                        ABWC_WorkerStruct* worker, sQuaternion* qResidual) {
  const sEulerAngles error =
      QuaternionToEulerAngle(GVSMultiplyByInverseOfQuaternion(qCurrent, *qTracked));
  const double angles[3] = {error.attitude, error.bank, error.heading};
  double c[3], s[3];
  for (int axis = 0; axis < 3; ++axis) {
    ABWC_AxisWorker& record = *worker->axis[axis];
    const ABWC_AxisParameters& p = record.parameters;
    const float angle = static_cast<float>(angles[axis]);
    const float widened =
        record.bandwidth - record.bandwidth * (p.gain * (p.angleThreshold - std::fabs(angle)));
    record.bandwidth = std::max(std::min(widened, p.maxBandwidth), p.minBandwidth);
    // A first-order low-pass of cut-off f, sampled dt apart.
    const double alpha = dt / (1.0 / (kTwoPi * record.bandwidth) + dt);
    const double half = alpha * angles[axis] / 2.0;
    c[axis] = std::cos(half);
    s[axis] = std::sin(half);
  }
  // The increment that QuaternionToEulerAngle would take back apart into the three angles.
  const sQuaternion increment{
      c[2] * c[0] * c[1] - s[2] * s[0] * s[1], s[2] * s[0] * c[1] + c[2] * c[0] * s[1],
      s[2] * c[0] * c[1] + c[2] * s[0] * s[1], c[2] * s[0] * c[1] - s[2] * c[0] * s[1]};
  *qTracked = GVSMultiplyQuaternions(*qTracked, increment);
  *qResidual = GVSMultiplyByInverseOfQuaternion(qCurrent, *qTracked);
}

}  // namespace irisk
