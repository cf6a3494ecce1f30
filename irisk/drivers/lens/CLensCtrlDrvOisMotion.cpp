// The stabiliser's target from the camera's attitude. Each motion sample gives the rotation since a
// reference attitude, which the run mode chooses; the lens moves in the image plane by the
// distance that cancels it, f·tan of the angle, projected through the rotation. The gravity offset,
// the lens sag that the loop learns from its own drive, is added and kept inside the hard stops.
//
// Lengths are Q8 µm. Quaternions are (w, x, y, z).

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/COisDevice.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/drivers/lens/control/DegradedOISMode.h"
#include "irisk/records/GVSMath.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace {

constexpr int32_t kStrokeLimit = 25600;     // 100 µm
// With stops at ±25600 this leaves the gravity offset 25600 - 18688 = 6912, or ±27 µm, and keeps
// the rest of the stroke for motion.
constexpr int32_t kGravityMargin = 18688;   // 73 µm
constexpr int32_t kCentringMargin = 20480;  // 80 µm
constexpr int32_t kSettlingWindow = 640;    // 2.5 µm
constexpr uint32_t kSettlingSamples = 15;
constexpr uint64_t kMotionGapUs = 30000;
constexpr double kSingularity = 1e-8;
constexpr double kShortFocalLength = 1013760.0;  // 3.96 mm
constexpr double kLongFocalLength = 1689600.0;   // 6.6 mm
// Projects in this list use the short focal length. Any other number, including the 0 used when
// there is no sensor, gets the long one.
constexpr uint32_t kShortLensProjects[] = {13, 25, 23, 35, 44, 49, 57, 88};
// A motion record of kind 1 carries its attitude at this byte.
constexpr size_t kKindOneAttitudeByte = 64;
// Ties the byte offset above to the record's layout: the attitude begins 40 bytes after the start
// of rawSample. If rawSample moved, the build would stop here instead of reading a wrong attitude.
static_assert(offsetof(sMotionDataMeta, rawSample) == 24);

// The gravity offset estimator: a third-order low-pass with unity gain at DC, about 1 Hz at 1 kHz.
constexpr double kEstimatorB0 = 3.0812373014166297e-08;
// B0 weighs the newest and oldest inputs and B1 the two between. Unity gain at DC holds because
// the four input weights add up to about 2.465e-7, the same as 1 + A1 + A2 + A3. That sum is a
// tiny remainder of large terms, so the coefficients need double precision and must be changed as
// a set.
constexpr double kEstimatorB1 = 9.24371190424988e-08;
constexpr double kEstimatorA1 = -2.987433650055722;
constexpr double kEstimatorA2 = 2.974946132665442;
constexpr double kEstimatorA3 = -0.987512236110736;

// When low is above high, low wins: Clamp(0, 100, 50) gives 100. This can happen when the stops
// lie closer together than twice a margin, a case that std::clamp leaves undefined.
int32_t Clamp(int32_t v, int32_t low, int32_t high) { return std::max(low, std::min(high, v)); }

bool Finite(const _sQuaternion& q) {
  return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

// Returns 0 for an unknown clock frequency, which avoids a division by zero in the log line.
double Seconds(uint64_t ticks) {
  const uint32_t frequency = IspTimestampFrequency();
  return frequency != 0 ? static_cast<double>(ticks) / frequency : 0.0;
}

// The third column of the matrix that the motion library makes of q: r02, r12, r22.
void ProjectionColumn(const _sQuaternion& q, double* r02, double* r12, double* r22) {
  double r[9];
  GVSRotationMatrixFromQuaternion(r, q);
  *r02 = r[2];
  *r12 = r[5];
  *r22 = r[8];
}

}  // namespace

double CLensCtrlDrv::OisFocalLength() const {
  if (oisDevice != nullptr && oisDevice->ApsFlagGet() != 0) {
    // Converts 16.16 millimetres to Q8 µm. A reading of 262144 is 4 mm and gives 4 × 1000 × 256 =
    // 1024000.
    const double f = static_cast<double>(oisDevice->ApsGetEFL()) / 65536.0 * 1000.0 * 256.0;
    // A reading of zero would make each target zero, so it falls back to the project's constant.
    if (f != 0.0) {
      return f;
    }
  }
  const uint32_t project = imageSensor != nullptr ? imageSensor->GetProjectID() : 0;
  for (uint32_t p : kShortLensProjects) {
    if (p == project) {
      return kShortFocalLength;
    }
  }
  return kLongFocalLength;
}

// Turns an attitude from the sensor's axes to the camera's. When alignment is disabled or absent,
// q passes through unchanged.
_sQuaternion CLensCtrlDrv::OisAligned(const sLCCameraAlignmentCalInfo* alignment,
                                      const _sQuaternion& q) const {
  if (oisAlignmentEnable == 0 || alignment == nullptr) {
    return q;
  }
  double r[9];
  RotationMatrixFromAngles(r, alignment->angles[1], alignment->angles[0], alignment->angles[2]);
  return GVSAlignQuaternion(q, r);
}

void CLensCtrlDrv::OisMotionDataToTarget(const sLCCameraAlignmentCalInfo* alignment,
                                         const _sQuaternion* attitude, int* x, int* y) {
  const _sQuaternion q = OisAligned(alignment, *attitude);
  double r02 = 0.0;
  double r12 = 0.0;
  double r22 = 0.0;
  ProjectionColumn(q, &r02, &r12, &r22);
  // A rotation that turns the optical axis into the image plane, or one that is no number, has
  // no image to follow.
  if (!Finite(q) || !(std::fabs(static_cast<float>(r22)) >= kSingularity)) {
    *x = 0;
    *y = 0;
    return;
  }
  const double f = OisFocalLength();
  *x = base::SaturatingCast<int>(-f * r12 / r22);
  *y = base::SaturatingCast<int>(-f * r02 / r22);
}

// Gives the lens speed in Q8 µm per second from the rotation between this call and the one before.
// It changes oisDegradedPrevious, so it must run once per motion sample.
void CLensCtrlDrv::DegOisMotionDataToTargetRates(const sLCCameraAlignmentCalInfo* alignment,
                                                 const _sQuaternion* attitude, float* rx, float* ry,
                                                 double dt) {
  const _sQuaternion q = OisAligned(alignment, *attitude);
  const _sQuaternion d = GVSMultiplyByInverseOfQuaternion(q, oisDegradedPrevious);
  // Stored before the singularity check, so a sample that yields zero rates still becomes the
  // starting point for the next one.
  oisDegradedPrevious = q;
  double r02 = 0.0;
  double r12 = 0.0;
  double r22 = 0.0;
  ProjectionColumn(d, &r02, &r12, &r22);
  if (!Finite(d) || !(std::fabs(static_cast<float>(r22)) >= kSingularity)) {
    *rx = 0.0f;
    *ry = 0.0f;
    return;
  }
  const double f = OisFocalLength();
  const auto dx = static_cast<float>(-f * r12 / r22);
  const auto dy = static_cast<float>(-f * r02 / r22);
  // An interval of 1 ms or less is too short to divide by, so 5 ms is assumed, hence the factor
  // 200. A shift of 10 units gives a rate of 1000 at 10 ms and 2000 at zero interval.
  if (std::fabs(dt) > 0.001) {
    *rx = static_cast<float>(dx / dt);
    *ry = static_cast<float>(dy / dt);
  } else {
    *rx = 200.0f * dx;
    *ry = 200.0f * dy;
  }
}

// Selects the modes held within ±100 µm even where the device reports wider stops. Gravity follow
// counts only while no host position is set.
bool CLensCtrlDrv::OisLimitedMode() const {
  return oisMode == OisModeStill || oisMode == OisModeGravityFollowLimited ||
         oisMode == OisModeStillDegraded ||
         (oisMode == OisModeGravityFollow && oisHostPosition == 0);
}

// The device may replace the default stops, the buffer then narrows them, and the limit comes
// last. A device stop of 30000 with a buffer of 2000 gives 28000, or 25600 when limit is set.
void CLensCtrlDrv::OisHardStopPosGet(int* px, int* nx, int* py, int* ny, bool limit) {
  *px = kStrokeLimit;
  *nx = -kStrokeLimit;
  *py = kStrokeLimit;
  *ny = -kStrokeLimit;
  if (oisDevice != nullptr) {
    oisDevice->OisEndstopLimitsGet(px, nx, py, ny, oisMode == OisModeVideo, oisExtendedStroke != 0);
  }
  OisApplyEsBuffer(px, nx, py, ny);
  if (limit) {
    *px = std::min(*px, kStrokeLimit);
    *py = std::min(*py, kStrokeLimit);
    *nx = std::max(*nx, -kStrokeLimit);
    *ny = std::max(*ny, -kStrokeLimit);
  }
}

void CLensCtrlDrv::OisApplyEsBuffer(int* px, int* nx, int* py, int* ny) const {
  if (oisEsBufferEnable == 0) {
    return;
  }
  *px -= oisEsBuffer.xPositive;
  *nx += oisEsBuffer.xNegative;
  *py -= oisEsBuffer.yPositive;
  *ny += oisEsBuffer.yNegative;
}

// Clamps the caller's values in place, so passing oisGravityOffset changes the stored offset and
// not a copy.
void CLensCtrlDrv::OisGravityOffsetConstrained(int& x, int& y, bool limit) {
  int px = 0;
  int nx = 0;
  int py = 0;
  int ny = 0;
  OisHardStopPosGet(&px, &nx, &py, &ny, limit);
  x = Clamp(x, nx + kGravityMargin, px - kGravityMargin);
  y = Clamp(y, ny + kGravityMargin, py - kGravityMargin);
}

void CLensCtrlDrv::OisGravityOffsetConstrainedVideo(int& x, int& y, bool centre) {
  int px = 0;
  int nx = 0;
  int py = 0;
  int ny = 0;
  OisHardStopPosGet(&px, &nx, &py, &ny, false);
  // The incoming offset is discarded and the result is the allowed value nearest 0. Stops of
  // ±25600 give 0; a positive stop of only 15360 gives 15360 - 20480 = -5120.
  if (centre) {
    x = Clamp(0, nx + kCentringMargin, px - kCentringMargin);
    y = Clamp(0, ny + kCentringMargin, py - kCentringMargin);
    return;
  }
  // Here the margin is the adjustable contact buffer, which lets the offset use a different share
  // of the stroke from the fixed 73 µm.
  const int32_t b = oisContactStopBuffer;
  x = Clamp(x, nx + b, px - b);
  y = Clamp(y, ny + b, py - b);
}

// Feeds one sample per axis to the low-pass and publishes the result as oisGravityOffsetEstimate.
// OisMotionDataProcess copies that into oisGravityOffset outside the still modes, so the offset in
// use is frozen during a still.
void CLensCtrlDrv::OisUpdateExternalDisturbanceEst(int px, int py, int dx, int dy) {
  const int p[2] = {px, py};
  const int d[2] = {dx, dy};
  for (int axis = 0; axis < 2; ++axis) {
    double* u = oisEstimatorInputs[axis];  // u[0] now, then the three before
    double* out = oisEstimatorOutputs[axis];
    // The oldest entry is overwritten first; in the opposite order the newest value would spread
    // through the whole history.
    u[3] = u[2];
    u[2] = u[1];
    u[1] = u[0];
    u[0] = static_cast<double>(p[axis]) - static_cast<double>(d[axis]);
    const double y = kEstimatorB0 * u[0] + kEstimatorB1 * u[1] + kEstimatorB1 * u[2] +
                     kEstimatorB0 * u[3] - kEstimatorA1 * out[0] - kEstimatorA2 * out[1] -
                     kEstimatorA3 * out[2];
    // The outputs are shifted only after y is computed, since the formula needs out[0] to out[2]
    // to be the three previous results. They stay unrounded and unclamped, so the limits below do
    // not disturb the filter.
    out[2] = out[1];
    out[1] = out[0];
    out[0] = y;
    oisGravityOffsetEstimate[axis] = base::SaturatingCast<int32_t>(y);
  }
  // Inside the video window: the hard stops without the extended stroke.
  int px0 = kStrokeLimit;
  int nx0 = -kStrokeLimit;
  int py0 = kStrokeLimit;
  int ny0 = -kStrokeLimit;
  if (oisDevice != nullptr) {
    // The flags are fixed instead of taken from the current mode, so the estimate's range does not
    // change when the mode does.
    oisDevice->OisEndstopLimitsGet(&px0, &nx0, &py0, &ny0, true, false);
  }
  OisApplyEsBuffer(&px0, &nx0, &py0, &ny0);
  oisGravityOffsetEstimate[0] = Clamp(oisGravityOffsetEstimate[0], nx0, px0);
  oisGravityOffsetEstimate[1] = Clamp(oisGravityOffsetEstimate[1], ny0, py0);
}

// Handles one motion sample: it decodes the attitude, lets the run mode compute the target, runs
// the degraded estimator where it applies, clamps to the stops, and prepares the references for
// the next sample. A null record or one of kind 0 changes nothing, not even the time of the last
// sample.
void CLensCtrlDrv::OisMotionDataProcess(const sMotionDataMeta* record) {
  if (oisDevice == nullptr || record == nullptr || record->kind == 0) {
    return;
  }
  // A record of a kind not handled below is processed as the identity attitude.
  _sQuaternion q = kQuaternionIdentity;
  if (record->kind == kMotionSampleConverted) {
    q = record->predictedAttitude;
  } else if (record->kind == 1) {
    // The bytes are copied because the record has no typed field at this offset, and a cast
    // pointer could break the alignment and aliasing rules.
    std::memcpy(&q, reinterpret_cast<const uint8_t*>(record) + kKindOneAttitudeByte, sizeof q);
  }

  const uint64_t now = IspTimeCodeGet();
  // A clock that has not advanced gives 0 instead of a huge unsigned difference.
  const uint64_t since = now > oisLastMotionTime ? now - oisLastMotionTime : 0;
  // The ticks are capped before the narrowing to 32 bits. Without the cap a very long gap could
  // wrap to a small number and pass for a normal interval.
  const double dt =
      ClockToMicroSecondConvert(static_cast<uint32_t>(std::min<uint64_t>(since, UINT32_MAX))) *
      1e-6;
  // After a gap the references start again from here, so that the lens does not jump to the
  // rotation of the gap; a gap that the stabiliser's own watchdog saw counts too.
  if (oisLastMotionTime == 0 || dt > kMotionGapUs * 1e-6 || oisMotionLost != 0) {
    oisStillReference = q;
    oisDegradedReference = q;
    oisVideoState = q;
    oisMotionLost = 0;
  }

  int* target = oisTarget;
  switch (oisMode) {
    case OisModeStill:
    case OisModeStillDegraded:
      OisStillTarget(q);
      break;
    case OisModeVideo: {
      perAxisAdaptiveBandwidthController(q, &oisVideoState, dt, oisBandwidthWorkers,
                                         &oisVideoOutput);
      OisMotionDataToTarget(&oisAlignment, &oisVideoOutput, &target[0], &target[1]);
      // Boost uses the fixed gravity margin and the ±100 µm stops; otherwise the contact buffer
      // and the device's own range apply.
      if (oisBoostMode == OisBoostOn) {
        OisGravityOffsetConstrained(oisGravityOffset[0], oisGravityOffset[1], true);
      } else {
        OisGravityOffsetConstrainedVideo(oisGravityOffset[0], oisGravityOffset[1], false);
      }
      target[0] += oisGravityOffset[0];
      target[1] += oisGravityOffset[1];
      break;
    }
    case OisModeActivePreview:
      OisPreviewTarget(q, dt);
      break;
    // Other modes compute no target here. The value already in oisTarget stays and is only clamped
    // below, unless the degraded estimator replaces it.
    default:
      break;
  }

  int px = 0;
  int nx = 0;
  int py = 0;
  int ny = 0;
  OisHardStopPosGet(&px, &nx, &py, &ny, OisLimitedMode());

  // A rate needs two stamps, so the first sample after OisInitParameter is skipped. In the modes
  // that pass this test the estimator is fed even when its output is not used.
  if (oisMode != OisModeOff && oisMode != OisModeVideo && oisMode != OisModeActivePreview &&
      oisLastMotionStamp != 0 && oisDegraded != nullptr) {
    const _sQuaternion d = GVSMultiplyByInverseOfQuaternion(q, oisDegradedReference);
    float rx = 0.0f;
    float ry = 0.0f;
    // The unsigned difference is read as signed, so a stamp older than the last one gives a small
    // negative time and not an enormous one.
    const double dtMotion =
        static_cast<double>(static_cast<int64_t>(record->lumoTime - oisLastMotionStamp)) * 1e-6;
    DegOisMotionDataToTargetRates(&oisAlignment, &d, &rx, &ry, dtMotion);
    DegradedOISModeInputs in{};
    in.mode = static_cast<int32_t>(oisMode);
    // The estimator works in µm, so Q8 values are divided by 256 on the way in and multiplied on
    // the way out: 2560 goes in as 10.0.
    in.rateX = rx / 256.0f;
    in.rateY = ry / 256.0f;
    in.gravityX = static_cast<float>(oisGravityOffset[0]) / 256.0f;
    in.gravityY = static_cast<float>(oisGravityOffset[1]) / 256.0f;
    // Where the estimator writes nothing the target stays as it is.
    float ox = static_cast<float>(target[0]) / 256.0f;
    float oy = static_cast<float>(target[1]) / 256.0f;
    oisDegraded->update(&in, &ox, &oy);
    // Elsewhere the estimator's output is discarded and the target of the mode above stands.
    if (oisMode == OisModeStillDegraded || oisForceDegraded != 0) {
      target[0] = base::SaturatingCast<int>(256.0f * ox);
      target[1] = base::SaturatingCast<int>(256.0f * oy);
    }
  }

  // Kept before the clamp, so comparing it with oisTarget shows how much the stops cut off.
  oisRequestedTarget[0] = target[0];
  oisRequestedTarget[1] = target[1];
  target[0] = Clamp(target[0], nx, px);
  target[1] = Clamp(target[1], ny, py);

  if (oisMode == OisModeStill || oisMode == OisModeStillDegraded) {
    oisLastStillTarget[0] = target[0];
    oisLastStillTarget[1] = target[1];
    // The video filter's state follows the camera during a still, so video resumes from the
    // present attitude and not from the one before the still.
    oisVideoState = q;
    oisPreviewOffset[0] = oisPreviewOffset[1] = 0;
  } else {
    oisGravityOffset[0] = oisGravityOffsetEstimate[0];
    oisGravityOffset[1] = oisGravityOffsetEstimate[1];
    // The still reference follows each sample outside the still modes. A still therefore starts
    // with almost no rotation to cancel, and the lens does not jump on entry.
    oisStillReference = q;
    if (oisMode == OisModeVideo) {
      oisPreviewOffset[0] = oisPreviewOffset[1] = 0;
    } else if (oisMode != OisModeActivePreview) {
      // Active preview is excluded, because its own filter keeps its state here and its offset
      // must last from sample to sample.
      oisVideoState = q;
      oisPreviewOffset[0] = oisPreviewOffset[1] = 0;
    }
  }

  if ((oisVerbose & 0x2) != 0) {
    vrm::CLogger::Print("MotionDataProcess:  %8.8f, qx, %8.8f, %8.8f, %8.8f, %8.8f \n",
                        Seconds(now), q.w, q.x, q.y, q.z);
  }
  // The local clock serves to detect gaps and the record's stamp to compute rates, so the two are
  // stored separately.
  oisLastMotionTime = now;
  oisLastMotionStamp = record->lumoTime;
}

// Modes 1 and 8: the rotation since the still reference, plus the gravity offset, or plus the
// preview's target after a temporary switch from the active preview.
void CLensCtrlDrv::OisStillTarget(const _sQuaternion& q) {
  const _sQuaternion d = GVSMultiplyByInverseOfQuaternion(q, oisStillReference);
  OisMotionDataToTarget(&oisAlignment, &d, &oisTarget[0], &oisTarget[1]);
  OisGravityOffsetConstrained(oisGravityOffset[0], oisGravityOffset[1], true);
  // The request is consumed even if a settling run is already active, so it does not start another
  // run later.
  if (oisRecentreRequest != 0) {
    oisRecentreRequest = 0;
    if (oisSettlingEnable == 0) {
      for (int axis = 0; axis < 2; ++axis) {
        oisSettling[axis].low = -kSettlingWindow;
        oisSettling[axis].high = kSettlingWindow;
        oisSettling[axis].firstInside = -1;
        // The size of the jump to centre is taken now, before the block below sets the target to
        // zero.
        oisSettling[axis].step = static_cast<uint32_t>(std::abs(oisTarget[axis]));
      }
      oisSettlingSamples = 0;
      oisSettlingEnable = 1;
      oisSettlingDone = 0;
    }
  }
  // Until OisSettlingEstimator finishes the run, the lens is held at 0 and the reference follows
  // the camera. When the hold ends, cancelling starts from the latest attitude instead of from all
  // the motion since the request.
  if (oisSettlingEnable != 0 && oisSettlingDone == 0) {
    for (int axis = 0; axis < 2; ++axis) {
      oisTarget[axis] = 0;
      oisPreviewTarget[axis] = 0;
      oisGravityOffset[axis] = 0;
    }
    oisStillReference = q;
    return;
  }
  // After a switch from active preview the lens stands at the last preview target, which already
  // includes the gravity offset. Continuing from it avoids a step and avoids adding gravity twice.
  const int32_t* offset =
      oisSavedMode == OisModeActivePreview ? oisPreviewTarget : oisGravityOffset;
  oisTarget[0] += offset[0];
  oisTarget[1] += offset[1];
}

// Mode 9: the video target, carrying the offset of a still capture it returned from, limited to
// the active-preview window.
void CLensCtrlDrv::OisPreviewTarget(const _sQuaternion& q, double dt) {
  const int32_t limit = oisActivePreviewLimit;
  if (oisResumePreview != 0) {
    oisResumePreview = 0;
    oisGravityOffset[0] = oisGravityOffsetEstimate[0];
    oisGravityOffset[1] = oisGravityOffsetEstimate[1];
    // The offset is chosen so that the sum below starts at the last still position. With a still
    // target of 5000 and a gravity offset of 1000 it becomes 4000, and with no video motion 4000 +
    // 1000 + 0 gives 5000 again.
    oisPreviewOffset[0] = Clamp(oisLastStillTarget[0], -limit, limit);
    oisPreviewOffset[1] = Clamp(oisLastStillTarget[1], -limit, limit);
    OisGravityOffsetConstrained(oisGravityOffset[0], oisGravityOffset[1], true);
    oisPreviewOffset[0] -= oisGravityOffset[0];
    oisPreviewOffset[1] -= oisGravityOffset[1];
  }
  perAxisAdaptiveBandwidthController(q, &oisVideoState, dt, oisBandwidthWorkers, &oisVideoOutput);
  OisMotionDataToTarget(&oisAlignment, &oisVideoOutput, &oisTarget[0], &oisTarget[1]);
  OisGravityOffsetConstrained(oisGravityOffset[0], oisGravityOffset[1], true);
  for (int axis = 0; axis < 2; ++axis) {
    // Summed in 64 bits, since the motion target alone can be near the limit of an int.
    const int64_t sum =
        static_cast<int64_t>(oisPreviewOffset[axis]) + oisGravityOffset[axis] + oisTarget[axis];
    oisTarget[axis] =
        static_cast<int32_t>(std::max<int64_t>(-limit, std::min<int64_t>(limit, sum)));
    // Remembered as the starting point for a still taken from the preview.
    oisPreviewTarget[axis] = oisTarget[axis];
  }
}

// Takes one position sample per call and returns true on the fifteenth, when the results are
// ready. Leaving the window cancels an earlier entry: an axis that enters at sample 4, leaves at 9
// and returns for good at 11 reports 11. One that is outside at the end reports 15.
bool CLensCtrlDrv::OisSettlingEstimator(int x, int y) {
  const int value[2] = {x, y};
  const int32_t n = static_cast<int32_t>(oisSettlingSamples);
  for (int axis = 0; axis < 2; ++axis) {
    sOisSettlingAxis& a = oisSettling[axis];
    if (a.low <= value[axis] && value[axis] <= a.high) {
      if (a.firstInside < 0) {
        a.firstInside = n;
      }
    } else {
      a.firstInside = -1;
    }
  }
  ++oisSettlingSamples;
  if (oisSettlingSamples < kSettlingSamples) {
    return false;
  }
  for (int axis = 0; axis < 2; ++axis) {
    sOisSettlingAxis& a = oisSettling[axis];
    a.settleTime = a.firstInside > 0 ? static_cast<uint32_t>(a.firstInside) : kSettlingSamples;
    a.final = static_cast<uint32_t>(std::abs(value[axis]));
  }
  // Ends the hold in OisStillTarget and lets a later recentre request start a new run.
  oisSettlingEnable = 0;
  oisSettlingDone = 1;
  return true;
}

void CLensCtrlDrv::OisUpdateSettlingStats() {
  // Counted before the means are taken, since the sums below already include this result. Settle
  // times of 4 and then 6 give a sum of 10, a mean of 5 and a maximum of 6.
  ++oisSettlingResults;
  // The position in this list selects the entry of oisSettlingStats, so the order must stay as it
  // is for the sums to remain meaningful.
  const uint32_t values[6] = {oisSettling[0].settleTime, oisSettling[1].settleTime,
                              oisSettling[0].step,       oisSettling[1].step,
                              oisSettling[0].final,      oisSettling[1].final};
  for (int i = 0; i < 6; ++i) {
    sOisSettlingStat& s = oisSettlingStats[i];
    s.sum += values[i];
    s.mean = static_cast<float>(s.sum / oisSettlingResults);
    s.maximum = std::max(s.maximum, values[i]);
  }
}

}  // namespace irisk
