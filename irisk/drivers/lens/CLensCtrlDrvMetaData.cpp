// What the lens control reports of each frame: at the frame's close the loops' running sums become
// three statistics records and the lens fields; with the frame's data the samples up to the
// frame's time leave the rings for the host's sections, with the statistics and the fields.
//
// Every sample in a ring begins with its 64-bit ISP time code, and a ring is ordered by time, so a
// frame's samples are found by a binary search and leave as one contiguous run.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/abi/host_metadata_lens.h"
#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/COisDevice.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/drivers/lens/control/COisModelDrv.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/host_metadata_writer.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

constexpr float kFixed16 = 65536.0f;
// The words of the frame's sensor block that go to the lens fields' bytes 612 and 616.
constexpr unsigned kSensorBlockMeanLensX = 9;
constexpr unsigned kSensorBlockMeanLensY = 10;
// Thirty fractional bits suit quaternion parts: 0.5 becomes 536870912, and a value of 1 still fits
// in a signed 32-bit word, whose limit is just under 2.0.
constexpr double kFixed30 = 1073741824.0;

// The warnings use this to print times. At a frequency of 1000000, 2500 ticks give 2.5; an unknown
// frequency of 0 gives 0 instead of a division by zero.
double Milliseconds(uint64_t ticks) {
  const uint32_t frequency = IspTimestampFrequency();
  return frequency != 0 ? static_cast<double>(ticks) * 1000.0 / frequency : 0.0;
}

/// sqrt(Σv²/n - (Σv/n)²), which rounding can take just below 0 for a steady value.
float Deviation(float sum, float squares, uint64_t n) {
  if (n == 0) {
    return 0.0f;
  }
  // For the values 1 and 3 the sum is 4 and the squares add to 10: the mean is 2, 10/2 - 4 is 1,
  // and the deviation is 1. The max keeps a tiny negative remainder from making the root a NaN.
  const float mean = sum / static_cast<float>(n);
  return std::sqrt(std::max(0.0f, squares / static_cast<float>(n) - mean * mean));
}

float Mean(float sum, uint64_t n) { return n != 0 ? sum / static_cast<float>(n) : 0.0f; }

// An empty frame gives 0, and a mean too large for 32 bits saturates.
int32_t IntegerMean(float sum, uint64_t n) {
  return base::SaturatingCast<int32_t>(static_cast<double>(Mean(sum, n)));
}

// The copy avoids reading a 64-bit value through a byte pointer that need not be aligned for it.
uint64_t TimeOf(const uint8_t* sample) {
  uint64_t t = 0;
  std::memcpy(&t, sample, sizeof t);
  return t;
}

/// Drops the first `taken` of `count` entries: the rest move to the front and the slots they
/// leave carry an all-ones time, which no sample has.
void DropFront(uint8_t* entries, uint16_t count, uint16_t taken, uint32_t size, bool timed) {
  // `taken` must not exceed `count`, or the subtraction would wrap. With 5 entries and 2 taken,
  // entries 2 to 4 move to 0 to 2 and slots 3 and 4 are marked. The ranges can overlap, hence
  // memmove. Entries without a time code pass timed = false and keep their old bytes in the freed
  // slots. The caller lowers the ring's count itself.
  const uint32_t rest = count - taken;
  std::memmove(entries, entries + static_cast<size_t>(taken) * size, rest * size);
  for (uint32_t i = rest; i < count; ++i) {
    if (timed) {
      std::memset(entries + static_cast<size_t>(i) * size, 0xFF, sizeof(uint64_t));
    }
  }
}

// The orientation that the mean gravity gives: the axis that it lies along most, and its sign.
uint32_t OrientationCode(const float* g) {
  const float ax = std::fabs(g[0]);
  const float ay = std::fabs(g[1]);
  const float az = std::fabs(g[2]);
  // Only sizes and signs are compared, so the caller can pass sums instead of means. On a tie x
  // wins over y and y over z. For example (0.1, -0.2, 9.8) gives 5, and (0.1, -9.8, 0.2) gives 1.
  if (ax >= ay && ax >= az) {
    return g[0] > 0.0f ? 4 : 2;
  }
  if (ay >= az) {
    return g[1] > 0.0f ? 3 : 1;
  }
  return g[2] > 0.0f ? 5 : 6;
}

// Turns a value into fixed point and saturates at the 32-bit limits: 1.5 with kFixed16 gives
// 98304.
int32_t Fixed(double value, double scale) { return base::SaturatingCast<int32_t>(value * scale); }

// The bytes of the lens fields that the driver owns, and whose they are: always, with a stabiliser,
// with a focus actuator.
enum eLensFieldOwner : uint8_t { kAlways, kWithOis, kWithFocus };
// One run of bytes in the lens fields. The size is a single byte, so an entry can cover at most
// 255 bytes.
struct sLensField {
  uint16_t offset;
  uint8_t size;
  eLensFieldOwner owner;
};
// Offset and size come from the structure itself, so the table follows a change of its layout. The
// braces make a size or offset that does not fit its member a compile error.
#define LENS_FIELD(name, owner) \
  { offsetof(sCIspMetaDataSharedInput, name), sizeof(sCIspMetaDataSharedInput::name), owner }
// LensFieldsToHost and CopyHostMetaData both walk this table, so a field that is missing from it
// does not reach the host's section by either way. A new field that the driver fills needs an
// entry here, with an owner that says which device must be present.
constexpr sLensField kLensFields[] = {
    LENS_FIELD(motionWord, kAlways),
    LENS_FIELD(oisStatus, kAlways),
    LENS_FIELD(boost, kAlways),
    LENS_FIELD(oisRunMode, kWithOis),
    LENS_FIELD(meanErrorX, kWithOis),
    LENS_FIELD(meanErrorY, kWithOis),
    LENS_FIELD(meanTorviCurrent, kWithOis),
    LENS_FIELD(gravityEstimateX, kWithOis),
    LENS_FIELD(gravityEstimateY, kWithOis),
    LENS_FIELD(meanLensX, kWithOis),
    LENS_FIELD(meanLensY, kWithOis),
    LENS_FIELD(meanStatisticsPosition, kWithFocus),
    LENS_FIELD(focusWord, kWithFocus),
    LENS_FIELD(meanEfl, kWithFocus),
    LENS_FIELD(meanOpticalPosition, kWithFocus),
    LENS_FIELD(meanTemperature, kWithFocus),
    LENS_FIELD(meanDdf, kWithFocus),
    LENS_FIELD(focusOffset, kWithFocus),
    LENS_FIELD(requestedApsMode, kWithFocus),
    LENS_FIELD(pinholeFocalLength, kWithFocus),
    LENS_FIELD(apsMode, kWithFocus),
    LENS_FIELD(zOffsetEstimate, kWithFocus),
    LENS_FIELD(apsFlags, kWithFocus),
    LENS_FIELD(meanOpenLoopPosition, kWithFocus),
    LENS_FIELD(zOffsetEstimateSecond, kWithFocus),
    LENS_FIELD(offsetAdjustment, kWithFocus),
    LENS_FIELD(meanSecondZ, kWithFocus),
    LENS_FIELD(stabilityFlag, kWithFocus),
    LENS_FIELD(pinholeValid, kWithFocus),
};
#undef LENS_FIELD

}  // namespace

// Finds the last sample whose time is at or before `time`; the samples must be in rising order of
// time. On success it returns 0 and sets index. With no samples, or with all of them later than
// `time`, it returns 1 and leaves index alone. Of several samples with the same time it gives the
// last.
int CLensCtrlDrv::FindLastSampleByTs(uint16_t& index, uint64_t time, const void* samples,
                                     uint16_t count, uint8_t size) {
  if (samples == nullptr || count == 0 || size == 0) {
    VRM_WARNING_AT(debugLevel, "%s: %s: Invalid Param samples %p cnt %u size %u\n", Name(),
                   "FindLastSampleByTs", samples, static_cast<unsigned>(count),
                   static_cast<unsigned>(size));
    return 1;
  }
  const auto* base = static_cast<const uint8_t*>(samples);
  const auto at = [base, size](uint32_t i) { return TimeOf(base + static_cast<size_t>(i) * size); };
  if (time < at(0)) {
    VRM_WARNING_AT(debugLevel, "%s: %s: ts %f lower than lowest %f", Name(), "FindLastSampleByTs",
                   Milliseconds(time), Milliseconds(at(0)));
    return 1;
  }
  // This answers a single sample too, and leaves the search below with a first sample at or before
  // `time` and a last one after it.
  if (time >= at(count - 1u)) {
    index = static_cast<uint16_t>(count - 1u);
    return 0;
  }
  uint16_t lo = 0;
  uint16_t hi = static_cast<uint16_t>(count - 1u);
  // At each step sample lo is at or before `time` and sample hi is after it; the search ends when
  // they are neighbours. For times 10, 20, 30, 40 and time 25: mid 1 (20) moves lo to 1, mid 2
  // (30) moves hi to 2, then mid equals lo and the index is 1.
  for (;;) {
    const auto mid = static_cast<uint16_t>((lo + hi) / 2);
    if (mid == lo || mid == hi) {
      break;
    }
    if (at(mid) > time) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  index = lo;
  return 0;
}

// Turns a motion record into the host's fixed-point slot. The times and the kind are written for
// each record, the rest depends on the kind; for a kind not handled below, the slot's other bytes
// keep what they held.
void CLensCtrlDrv::MotionMetaDataUpdate(const sMotionDataMeta* record,
                                        sCVerIziredDataSample* slot) {
  if (record == nullptr || slot == nullptr) {
    return;
  }
  slot->ispTime.Set(record->ispTime);
  slot->lumoTime.Set(record->lumoTime);
  slot->kind = static_cast<uint16_t>(record->kind);
  const auto* bytes = reinterpret_cast<const uint8_t*>(record);
  if (record->kind == 0) {
    std::memcpy(slot->rawSample, record->rawSample, sizeof slot->rawSample);
  } else if (record->kind == kMotionSampleConverted) {
    auto& c = slot->converted;
    c.spareTag = record->spareTag;
    c.sampleTag = record->sampleTag;
    const _sQuaternion& q = record->attitude;
    const _sQuaternion& p = record->predictedAttitude;
    // The host's order puts w first. The parts are taken by name, so the order inside _sQuaternion
    // does not matter.
    const double attitude[4] = {q.w, q.x, q.y, q.z};
    const double predicted[4] = {p.w, p.x, p.y, p.z};
    for (int i = 0; i < 4; ++i) {
      c.attitude[i] = Fixed(attitude[i], kFixed30);
      c.predictedAttitude[i] = Fixed(predicted[i], kFixed30);
    }
    const float gravity[3] = {record->gravity.x, record->gravity.y, record->gravity.z};
    const float acceleration[3] = {record->acceleration.x, record->acceleration.y,
                                   record->acceleration.z};
    for (int i = 0; i < 3; ++i) {
      c.gravity[i] = Fixed(gravity[i], kFixed16);
      c.acceleration[i] = Fixed(acceleration[i], kFixed16);
    }
    // Just bit 0 goes to the host; bit 1 is the motion-rate switch that MotionGravityAndRates
    // reads.
    c.accelerationFlag = record->accelerationFlag & 1;
    // Four words in one array: the bias first, then the rotation's x, y and z.
    c.biasRotation[0] = Fixed(record->bias, kFixed16);
    c.biasRotation[1] = Fixed(record->rotation.x, kFixed16);
    c.biasRotation[2] = Fixed(record->rotation.y, kFixed16);
    c.biasRotation[3] = Fixed(record->rotation.z, kFixed16);
  } else if (record->kind == 1) {
    // A layout that the link does not make today: a tag where the kind-2 spare tag lies, three
    // doubles where its attitude lies, and four at byte 64.
    auto& k = slot->kindOne;
    std::memcpy(&k.tag, bytes + offsetof(sMotionDataMeta, spareTag), sizeof k.tag);
    double first[3];
    double second[4];
    std::memcpy(first, bytes + offsetof(sMotionDataMeta, attitude), sizeof first);
    std::memcpy(second, bytes + 64, sizeof second);
    for (int i = 0; i < 3; ++i) {
      k.first[i] = Fixed(first[i], kFixed16);
    }
    for (int i = 0; i < 4; ++i) {
      k.second[i] = Fixed(second[i], kFixed30);
    }
  }
}

// Turns the frame's running sums into the statistics records and the lens fields, and then
// restarts the sums. The order matters: a restart before the reads would report an empty frame.
// ProcessFVSync lets it run once between two RV syncs, since a second run would replace the
// frame's figures with those of the few samples since the first.
void CLensCtrlDrv::FrameStatisticsClose() {
  if (statsMetaDataEnable != 0) {
    if (oisDevice != nullptr) {
      OisFrameClose();
    }
    if (focusDevice != nullptr) {
      ApsFrameClose();
    }
    OrientationFrameClose();
  }
  if (lensFields != nullptr) {
    sCIspMetaDataSharedInput& b = *lensFields;
    if (oisDevice != nullptr) {
      // There are two divisors: the position means divide by the samples, the error means by the
      // control steps, because a sample need not have run a control step.
      const uint64_t n = oisStatSamples;
      const uint32_t steps = oisControlSteps;
      b.oisRunMode = oisMode;
      // Without a control step (modes 0 and 4, the safe state, a settling inner loop) there is
      // no mean error to give.
      b.meanErrorX =
          steps != 0 ? base::SaturatingCast<uint32_t>(static_cast<float>(oisErrorSums[0]) / steps)
                     : 0;
      b.meanErrorY =
          steps != 0 ? base::SaturatingCast<uint32_t>(static_cast<float>(oisErrorSums[1]) / steps)
                     : 0;
      b.meanTorviCurrent = oisDevice->OisGetMeanTorviCurrent();
      b.gravityEstimateX = oisGravityOffsetEstimate[0];
      b.gravityEstimateY = oisGravityOffsetEstimate[1];
      // The factor 256 keeps eight fractional bits in the integer: a sum of 3.0 over 2 samples
      // gives 384, which is 1.5.
      b.meanLensX = n != 0 ? IntegerMean(oisStatSums[0] * 256.0f, n) : 0;
      b.meanLensY = n != 0 ? IntegerMean(oisStatSums[1] * 256.0f, n) : 0;
    }
    if (focusDevice != nullptr) {
      ApsLensFieldsClose(b);
    }
  }
  // The restarts run even with the statistics turned off, because the lens fields above are built
  // from the same sums.
  OisStatisticsRestart();
  ApsFrameRestart();
  MotionFrameRestart();
  // The misses are counted per frame. TimerEvent gives up triggering a stuck read after a few of
  // them, so clearing the counts also lets it try again in the next frame.
  oisReadMisses = 0;
  apsReadMisses = 0;
}

void CLensCtrlDrv::OisFrameClose() {
  if (oisStatistics == nullptr) {
    return;
  }
  auto& s = *reinterpret_cast<sLensOisStatistics*>(oisStatistics);
  const uint64_t n = oisStatSamples;
  s.valid = 1;
  s.radiusDeviation = Deviation(oisStatSums[2], oisStatSums[5], n);
  s.errorDeviation = Deviation(oisStatSums[6], oisStatSums[7], n);
  // A frame without samples has no extremes, so it reports 0 in their place.
  s.largestError = n != 0 ? oisStatLargestError : 0.0f;
  s.largestRadius = n != 0 ? oisStatLargestR : 0.0f;
  s.smallestRadius = n != 0 ? oisStatSmallestR : 0.0f;
  s.nearestStop = n != 0 ? oisStatNearestStop : 0.0f;
  std::memcpy(s.radiusBins, oisStatBins, sizeof s.radiusBins);
  s.meanCoilCurrent = Mean(oisStatCoilCurrent, n);
  // With the buffer off the two counts are not written; they are 0 once StatisticsToHost has sent
  // and cleared the record.
  if (oisEsBufferEnable != 0 && oisModel != nullptr) {
    unsigned occurrences = 0;
    unsigned sections = 0;
    // The model gives the occurrences first and the sections second, the reverse of the order in
    // which they are stored below.
    oisModel->GetEsDetectionCounters(&occurrences, &sections);
    s.esSections = sections;
    s.esOccurrences = occurrences;
  }
  const sOisSettlingAxis& x = oisSettling[0];
  const sOisSettlingAxis& y = oisSettling[1];
  // One figure stands for both axes: the worse axis for the latest settling and for the maxima,
  // the average of the two for the means. Axis means of 4 and 6 report 5.
  s.settleTime = std::max(x.settleTime, y.settleTime);
  s.settleStep = std::max(x.step, y.step);
  s.settleFinal = std::max(x.final, y.final);
  const sOisSettlingStat* st = oisSettlingStats;  // settle, step, final; X then Y each
  s.meanSettleTime = (st[0].mean + st[1].mean) / 2.0f;
  s.meanSettleStep = (st[2].mean + st[3].mean) / 2.0f;
  s.meanSettleFinal = (st[4].mean + st[5].mean) / 2.0f;
  s.maxSettleTime = std::max(st[0].maximum, st[1].maximum);
  s.maxSettleStep = std::max(st[2].maximum, st[3].maximum);
  s.maxSettleFinal = std::max(st[4].maximum, st[5].maximum);
}

void CLensCtrlDrv::ApsFrameClose() {
  if (apsStatistics == nullptr) {
    return;
  }
  auto& s = *reinterpret_cast<sLensApsStatistics*>(apsStatistics);
  // The count of the measured positions divides the other sums as well, so each sample must add to
  // all of them exactly once.
  const uint64_t n = apsFrameMeasured.count;
  s.status = static_cast<uint8_t>(apsStatus);
  s.positionDeviation = Deviation(apsFramePosition.sum, apsFramePosition.sumSquares, n);
  s.largestPosition = n != 0 ? apsFramePosition.maximum : 0.0f;
  s.smallestPosition = n != 0 ? apsFramePosition.minimum : 0.0f;
  s.errorDeviation = Deviation(apsFrameError.sum, apsFrameError.sumSquares, n);
  float largest = 0.0f;
  // Reports the error of the largest size with its sign: a minimum of -5 and a maximum of 3 give
  // -5, and equal sizes give the maximum. Without the test of the count, an empty frame would
  // report the restart value of -128000.
  if (apsFrameError.count != 0) {
    largest = std::fabs(apsFrameError.minimum) > std::fabs(apsFrameError.maximum)
                  ? apsFrameError.minimum
                  : apsFrameError.maximum;
  }
  s.largestError = largest;
  // The measured positions are summed in 1/256 units: a mean of 512 is reported as 2.0.
  s.meanMeasured = Mean(apsFrameMeasured.sum, n) / 256.0f;
  s.meanW = Mean(apsFrameSums[7], n);
  s.meanE = Mean(apsFrameSums[8], n);
  s.meanCoilCurrent = Mean(apsFrameSums[9], n);
  s.stability = stabilityInstability;
}

void CLensCtrlDrv::OrientationFrameClose() {
  if (orientationStatistics == nullptr) {
    return;
  }
  auto& s = *reinterpret_cast<sLensOrientationStatistics*>(orientationStatistics);
  const uint64_t n = motionAcceleration.count;
  s.valid = 1;
  s.accelerationDeviation = Deviation(motionAcceleration.sum, motionAcceleration.sumSquares, n);
  s.largestAcceleration = motionAcceleration.maximum;
  s.smallestAcceleration = motionAcceleration.minimum;
  s.rotationDeviation = Deviation(motionRotation.sum, motionRotation.sumSquares, n);
  s.largestRotation = motionRotation.maximum;
  s.smallestRotation = motionRotation.minimum;
  // Code 0 means that the frame had no motion sample; OrientationCode itself gives 1 to 6. The
  // gravity sums go in undivided, since their common divisor changes neither the signs nor which
  // axis is largest.
  s.orientation = n != 0 ? OrientationCode(motionGravitySums) : 0;
}

// Fills the focus part of the lens fields from the same sums that ApsFrameClose reads. The caller
// has checked that the focus device exists.
void CLensCtrlDrv::ApsLensFieldsClose(sCIspMetaDataSharedInput& b) {
  const uint64_t n = apsFrameMeasured.count;
  b.meanStatisticsPosition = IntegerMean(apsFramePosition.sum, n);
  b.focusWord = static_cast<uint32_t>(IntegerMean(apsFrameSums[1], n));  // the mean object distance
  b.meanEfl = IntegerMean(apsFrameSums[4], n);
  b.meanOpticalPosition = IntegerMean(apsFrameSums[0], n);
  // The temperature goes out with 16 fractional bits: 25.5 becomes 1671168. It is scaled before
  // the conversion to an integer, or the fraction would be lost.
  b.meanTemperature =
      n != 0
          ? base::SaturatingCast<int32_t>(static_cast<double>(Mean(apsFrameSums[5], n)) * kFixed16)
          : 0;
  // The product comes before the division, because 32 / 125 in integers is 0. The ratio equals 256
  // / 1000, so a mean of 1000 gives 256.
  b.meanDdf = IntegerMean(apsFrameSums[6], n) * 32 / 125;
  b.pinholeFocalLength = b.meanDdf;  // its copy
  b.meanOpenLoopPosition = IntegerMean(apsFrameSums[2], n);
  b.meanSecondZ = IntegerMean(apsFrameSums[3], n);
  b.focusOffset = focusDevice->ApsFocusOffsetGet();
  b.requestedApsMode = apsRequestedMode;
  b.apsMode = apsMode;
  // The zeros are what the fields get if the device leaves an estimate unwritten. The call
  // delivers three estimates, of which the first two are reported.
  float first = 0.0f;
  float second = 0.0f;
  float third = 0.0f;
  focusDevice->ApsGetZOffsetEst(&first, &second, &third);
  b.zOffsetEstimate = first;
  b.zOffsetEstimateSecond = second;
  b.apsFlags = apsStatus;
  b.offsetAdjustment = focusDevice->ApsOffsetAdjustmentGet();
  b.stabilityFlag = stabilityInstability;
  b.pinholeValid = 1;  // the fields are written
}

// The minimum starts high and the maximum low, so that the first value within ±128000 becomes
// both. The count goes back to 0 with the sums, which makes the means of an empty frame 0.
void CLensCtrlDrv::ApsFrameRestart() {
  for (sLensAccumulator* a : {&apsFrameMeasured, &apsFrameError, &apsFramePosition}) {
    *a = {.sum = 0.0f, .sumSquares = 0.0f, .minimum = 128000.0f, .maximum = -128000.0f, .count = 0};
  }
  for (float& s : apsFrameSums) {
    s = 0.0f;
  }
  apsFrameLargestError = 0.0f;
}

// The same scheme as ApsFrameRestart with limits of ±100, so the extremes follow values within
// that range. The gravity sums restart too, since the orientation is judged frame by frame.
void CLensCtrlDrv::MotionFrameRestart() {
  for (sLensAccumulator* a : {&motionAcceleration, &motionRotation}) {
    *a = {.sum = 0.0f, .sumSquares = 0.0f, .minimum = 100.0f, .maximum = -100.0f, .count = 0};
  }
  for (float& g : motionGravitySums) {
    g = 0.0f;
  }
  motionLargestAcceleration = -100.0f;
}

// Copies the lens state into the frame's own record. The motion word, the status and the boost
// come from the lens fields, while the means are worked out again from the running sums, so they
// cover the samples since the last restart and not the frame that was closed before.
void CLensCtrlDrv::UpdateInternalMetaData(sMetaData* frame) {
  if (frame == nullptr || lensFields == nullptr) {
    return;
  }
  const sCIspMetaDataSharedInput& b = *lensFields;
  sLensControlMeta& m = frame->lensControl;
  m.oisRunMode = oisMode;
  m.motionWord = b.motionWord;
  m.oisStatus = b.oisStatus;
  m.boost = b.boost;
  if (oisDevice != nullptr) {
    // The status bits are added to the frame's copy. This has to follow the assignment above,
    // which would wipe them out, and it leaves the lens fields unchanged.
    OisUpdateTorviStatus(m.oisStatus);
    m.meanTorviCurrent = oisDevice->OisGetMeanTorviCurrent();
    const uint32_t steps = oisControlSteps;
    m.meanAbsErrorX =
        steps != 0 ? base::SaturatingCast<uint32_t>(static_cast<float>(oisErrorSums[0]) / steps)
                   : 0;
    m.meanAbsErrorY =
        steps != 0 ? base::SaturatingCast<uint32_t>(static_cast<float>(oisErrorSums[1]) / steps)
                   : 0;
    m.gravityOffsetX = oisGravityOffsetEstimate[0];
    m.gravityOffsetY = oisGravityOffsetEstimate[1];
    const uint64_t n = oisStatSamples;
    m.meanLensX = n != 0 ? IntegerMean(oisStatSums[0] * 256.0f, n) : 0;
    m.meanLensY = n != 0 ? IntegerMean(oisStatSums[1] * 256.0f, n) : 0;
    // The frame's sensor block, which algorithm control copies to the host's lens fields,
    // carries them too.
    frame->algo.sensorBlock[kSensorBlockMeanLensX] = static_cast<uint32_t>(m.meanLensX);
    frame->algo.sensorBlock[kSensorBlockMeanLensY] = static_cast<uint32_t>(m.meanLensY);
  }
  if (focusDevice != nullptr) {
    // After ApsFrameRestart this is 0 until the next focus sample arrives.
    m.meanObjectDistance = IntegerMean(apsFrameSums[1], apsFrameMeasured.count);
  }
}

int CLensCtrlDrv::UpdateHostMetaData(sCIspMetaDataShared* host, size_t length, uint64_t frameTime) {
  // Each byte of the two log words is a counter: the top one counts calls with a null host, the
  // next a missing ring, the next a section turned off, and the lowest the sections filled. One
  // call with a null host and the section off adds 0x01000100. This runs before the null test so
  // that those calls are counted as well. A byte that passes 255 carries into its neighbour.
  if (metaLogCollect != 0) {
    const uint32_t missing = host == nullptr ? 1 : 0;
    oisLogWord += missing << 24;
    oisLogWord += (oisSampleRing == nullptr ? 1u : 0u) << 16;
    oisLogWord += (oisMetaDataEnable == 0 ? 1u : 0u) << 8;
    apsLogWord += missing << 24;
    apsLogWord += (apsSampleRing == nullptr ? 1u : 0u) << 16;
    apsLogWord += (apsMetaDataEnable == 0 ? 1u : 0u) << 8;
  }
  if (host == nullptr) {
    VRM_ERROR_AT(debugLevel, "%s: %s: NULL host metadata pointer!", Name(), "UpdateHostMetaData");
    return 1;
  }
  // The sections below are found and written through this wrapper, which is given the length of
  // the host's buffer.
  const CHostMetaBuffer meta(host, length);
  if (oisMetaDataEnable != 0 && oisDevice != nullptr && oisSampleRing != nullptr) {
    OisSamplesToHost(meta, frameTime);
  }
  if (focusDevice != nullptr) {
    if (apsMetaDataEnable != 0 && apsSampleRing != nullptr) {
      ApsSamplesToHost(meta, frameTime, apsSampleRing, kHostMetaApsSamples, kLensApsSampleBytes,
                       kLensApsSectionType, "find APS sample by TS %f failed");
      // The status is written after the samples, so that the copy of their section cannot
      // overwrite it.
      meta.Put<uint32_t>(kHostMetaApsSamples, kLensApsSectionFlagsByte, apsStatus);
    }
    if (apsReducedMetaDataEnable != 0 && apsReducedSampleRing != nullptr) {
      ApsSamplesToHost(meta, frameTime, apsReducedSampleRing, kHostMetaApsReducedSamples,
                       kLensApsReducedSampleBytes, kLensApsReducedSectionType,
                       "find APS reduced sample by TS %f failed");
    }
  }
  if (statsMetaDataEnable != 0) {
    if (oisDevice != nullptr) {
      StatisticsToHost(meta, oisStatistics, kHostMetaOisStatistics, sizeof(sLensOisStatistics),
                       kLensOisStatisticsType);
    }
    if (focusDevice != nullptr) {
      StatisticsToHost(meta, apsStatistics, kHostMetaApsStatistics, sizeof(sLensApsStatistics),
                       kLensApsStatisticsType);
    }
    StatisticsToHost(meta, orientationStatistics, kHostMetaOrientationStatistics,
                     sizeof(sLensOrientationStatistics), kLensOrientationStatisticsType);
  }
  if (lensFields != nullptr) {
    LensFieldsToHost(meta);
  }
  // The event is cleared only when the host's record has a place for it; otherwise it waits for a
  // later frame, or until Stop clears it.
  if (meta.Locate(kHostMetaLensTsd, kHostMetaLensTsdByte, 1) != nullptr) {
    meta.Put<uint8_t>(kHostMetaLensTsd, kHostMetaLensTsdByte, tsdEvent);
    tsdEvent = 0;
  }
  // Too many misses are only logged; the metadata is still delivered and the result stays 0.
  if (oisReadMisses > 3) {
    VRM_ERROR_AT(debugLevel, "%s: Too many OIS sensor read misses(%hu)! \n", Name(), oisReadMisses);
  }
  if (apsReadMisses > 3) {
    VRM_ERROR_AT(debugLevel, "%s: Too many APS sensor read misses(%hu)! \n", Name(), apsReadMisses);
  }
  return 0;
}

void CLensCtrlDrv::OisSamplesToHost(const CHostMetaBuffer& meta, uint64_t frameTime) {
  auto& ring = *reinterpret_cast<sLensOisSection*>(oisSampleRing);
  // The section is null when the host's record does not offer it. The samples up to the frame's
  // time then leave the ring all the same.
  auto* section = meta.SectionAs<sLensOisSection>(kHostMetaOisSamples);
  uint16_t oisTaken = 0;
  uint16_t motionTaken = 0;
  uint16_t last = 0;
  // The count is tested first, so an empty ring does not reach the search's invalid-parameter
  // warning. With samples at 10, 20 and 30 and a frame time of 25, last is 1 and two samples are
  // taken; the one at 30 stays for a later frame. If all are later than the frame, none is taken.
  if (ring.oisCount != 0 &&
      FindLastSampleByTs(last, frameTime, ring.ois, ring.oisCount, sizeof(sLensOisSample)) == 0) {
    oisTaken = static_cast<uint16_t>(last + 1);
  } else {
    VRM_WARNING_AT(debugLevel, "%s: %s: find OIS sample by TS %f failed", Name(),
                   "UpdateHostMetaData", Milliseconds(frameTime));
  }
  // The motion samples have their own count and times, so they are searched apart from the
  // position samples. Their companions have no time code and go by the same index, which is why
  // motionTaken serves both arrays.
  if (ring.motionCount != 0 && FindLastSampleByTs(last, frameTime, ring.motion, ring.motionCount,
                                                  sizeof(sCVerIziredDataSample)) == 0) {
    motionTaken = static_cast<uint16_t>(last + 1);
  } else {
    VRM_WARNING_AT(debugLevel, "%s: %s: find motion sample by TS %f failed", Name(),
                   "UpdateHostMetaData", Milliseconds(frameTime));
  }
  if (section != nullptr) {
    section->type = kLensOisSectionType;
    section->oisCount = oisTaken;
    section->motionCount = motionTaken;
    std::memcpy(section->ois, ring.ois, oisTaken * sizeof(sLensOisSample));
    std::memcpy(section->motion, ring.motion, motionTaken * sizeof(sCVerIziredDataSample));
    std::memcpy(section->companion, ring.companion, motionTaken * sizeof(sLensMotionCompanion));
    if (metaLogCollect != 0) {
      oisLogWord += 1;
      oisSampleTotal += oisTaken;
    }
  }
  // This runs even if nothing was copied. Samples left behind would fill the ring, and
  // MotionSampleStore drops new records once it is full.
  DropFront(reinterpret_cast<uint8_t*>(ring.ois), ring.oisCount, oisTaken, sizeof(sLensOisSample),
            true);
  DropFront(reinterpret_cast<uint8_t*>(ring.motion), ring.motionCount, motionTaken,
            sizeof(sCVerIziredDataSample), true);
  DropFront(reinterpret_cast<uint8_t*>(ring.companion), ring.motionCount, motionTaken,
            sizeof(sLensMotionCompanion), false);
  // The counts are lowered after the three calls above, because the motion samples and their
  // companions must both be moved with the old motion count.
  ring.oisCount = static_cast<uint16_t>(ring.oisCount - oisTaken);
  ring.motionCount = static_cast<uint16_t>(ring.motionCount - motionTaken);
}

void CLensCtrlDrv::ApsSamplesToHost(const CHostMetaBuffer& meta, uint64_t frameTime, uint8_t* ring,
                                    unsigned sectionNumber, uint32_t size, uint16_t type,
                                    const char* failure) {
  // Serves both focus rings, which share the layout of a head followed by packed entries and
  // differ in entry size, section and type. The entry size must fit in one byte, as the search
  // takes it so.
  auto* head = reinterpret_cast<sApsSampleLogHead*>(ring);
  uint8_t* entries = ring + sizeof(sApsSampleLogHead);
  uint16_t taken = 0;
  uint16_t last = 0;
  if (head->count != 0 &&
      FindLastSampleByTs(last, frameTime, entries, head->count, static_cast<uint8_t>(size)) == 0) {
    taken = static_cast<uint16_t>(last + 1);
  } else {
    VRM_WARNING_AT(debugLevel, "%s: %s: %s", Name(), "UpdateHostMetaData", failure);
  }
  const size_t bytes = sizeof(sApsSampleLogHead) + static_cast<size_t>(taken) * size;
  // The section must have room for the head and the taken entries together, otherwise nothing is
  // copied; the entries leave the ring in either case.
  if (uint8_t* section = meta.Locate(sectionNumber, 0, bytes)) {
    // The head's `reserved` word carries the section type on the host's side, and the count is
    // that of the taken samples, not of the ring.
    const sApsSampleLogHead sectionHead{.reserved = type, .count = taken};
    std::memcpy(section, &sectionHead, sizeof sectionHead);
    std::memcpy(section + sizeof sectionHead, entries, static_cast<size_t>(taken) * size);
    if (metaLogCollect != 0) {
      apsLogWord += 1;
      apsSampleTotal += taken;
    }
  }
  DropFront(entries, head->count, taken, size, true);
  head->count = static_cast<uint16_t>(head->count - taken);
}

// A statistics record goes to its section with its type word, and starts again empty whether or
// not the host listed the section.
void CLensCtrlDrv::StatisticsToHost(const CHostMetaBuffer& meta, uint8_t* record,
                                    unsigned sectionNumber, size_t size, uint16_t type) {
  if (record == nullptr) {
    return;
  }
  // The type takes the first two bytes of the record, which must therefore be reserved for it. It
  // is written at each send because the memset below clears it again.
  std::memcpy(record, &type, sizeof type);
  static_cast<void>(meta.Write(sectionNumber, 0, record, size));
  std::memset(record, 0, size);
}

// The fields of an absent device are neither written nor copied, so the host's record keeps what
// it held there.
bool CLensCtrlDrv::LensFieldOwned(uint8_t owner) const {
  return owner == kAlways || (owner == kWithOis && oisDevice != nullptr) ||
         (owner == kWithFocus && focusDevice != nullptr);
}

void CLensCtrlDrv::LensFieldsToHost(const CHostMetaBuffer& meta) {
  // The whole section must be there before a single field is written, so the host does not get
  // part of the fields.
  if (meta.Locate(kHostMetaInput, 0, sizeof(sCIspMetaDataSharedInput)) == nullptr) {
    return;
  }
  // Field by field, because the section also holds bytes that are not the driver's, and a copy of
  // the whole image would overwrite them.
  for (const sLensField& f : kLensFields) {
    if (LensFieldOwned(f.owner)) {
      const auto* image = reinterpret_cast<const uint8_t*>(lensFields);
      static_cast<void>(meta.Write(kHostMetaInput, f.offset, image + f.offset, f.size));
    }
  }
  // The settle and second status bits go into the copies only.
  if (oisDevice != nullptr) {
    // The bits are added to a local copy and written over the status that the loop has just sent,
    // so this has to come after the loop.
    uint32_t status = lensFields->oisStatus;
    OisUpdateTorviStatus(status);
    meta.Put<uint32_t>(kHostMetaInput, offsetof(sCIspMetaDataSharedInput, oisStatus), status);
  }
}

// The whole images of the lens sections, where both records list them.
int CLensCtrlDrv::CopyHostMetaData(sCIspMetaDataShared* destination, size_t destinationLength,
                                   const sCIspMetaDataShared* source, size_t sourceLength) {
  if (destination == nullptr || source == nullptr) {
    VRM_ERROR_AT(debugLevel, "%s: %s: NULL host metadata pointer!", Name(), "CopyHostMetaData");
    return 1;
  }
  const CHostMetaBuffer to(destination, destinationLength);
  // The const_cast serves the wrapper's constructor; the source is then only located and read
  // through a const pointer.
  const CHostMetaBuffer from(const_cast<sCIspMetaDataShared*>(source), sourceLength);
  // Copies a range when both records offer it in full and skips it otherwise, without an error.
  // With memmove the two ranges may overlap.
  const auto copy = [&to, &from](unsigned section, size_t offset, size_t size) {
    const uint8_t* in = from.Locate(section, offset, size);
    uint8_t* out = to.Locate(section, offset, size);
    if (in != nullptr && out != nullptr) {
      std::memmove(out, in, size);
    }
  };
  if (oisMetaDataEnable != 0 && oisDevice != nullptr) {
    copy(kHostMetaOisSamples, 0, sizeof(sLensOisSection));
  }
  if (focusDevice != nullptr) {
    if (apsMetaDataEnable != 0) {
      copy(kHostMetaApsSamples, 0, kHostMetaSectionBytes[kHostMetaApsSamples]);
    }
    if (apsReducedMetaDataEnable != 0) {
      copy(kHostMetaApsReducedSamples, 0, kHostMetaSectionBytes[kHostMetaApsReducedSamples]);
    }
  }
  if (statsMetaDataEnable != 0) {
    if (oisDevice != nullptr) {
      copy(kHostMetaOisStatistics, 0, sizeof(sLensOisStatistics));
    }
    if (focusDevice != nullptr) {
      copy(kHostMetaApsStatistics, 0, sizeof(sLensApsStatistics));
    }
    copy(kHostMetaOrientationStatistics, 0, sizeof(sLensOrientationStatistics));
  }
  // The input section goes field by field by the same table as in LensFieldsToHost, so the
  // destination's other bytes there stay as they are.
  for (const sLensField& f : kLensFields) {
    if (LensFieldOwned(f.owner)) {
      copy(kHostMetaInput, f.offset, f.size);
    }
  }
  // The thermal-shutdown byte is copied whatever the enable flags and devices are, as
  // UpdateHostMetaData also writes it without asking for them.
  copy(kHostMetaLensTsd, kHostMetaLensTsdByte, 1);
  return 0;
}

}  // namespace irisk
