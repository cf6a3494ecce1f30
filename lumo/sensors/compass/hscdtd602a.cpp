#include "lumo/sensors/compass/hscdtd602a.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/arithmetic.h"
#include "lumo/kalp/kalp.h"

namespace lumo {

using namespace hscdtd602a;

namespace {

constexpr const char* kPart = "HSCDTD602A";

/// Output-rate codes by interval, from the longest.
constexpr IntervalCode kIntervals[] = {{100000, 3}, {20000, 2}, {10000, 1}, {5000, 0}};

// Revisions whose counts are 0.075 µT; the others have the coarser 0.15 µT and count as fine
// resolution.
constexpr uint8_t kHalfCountRevisions[] = {0, 8, 18, 26, 66, 74, 76, 114, 122, 130, 138};
constexpr float kCoarseCount = 0.15f;
constexpr float kHalfCount = 0.075f;
constexpr float kCrossAxisUnit = 0.0005f;

// A jump between samples beyond this on any axis is counted; with a field this strong it is a
// spike, and the sample is dropped.
constexpr float kJumpMicrotesla = 500;
constexpr float kSpikeMicrotesla = 2400;
/// After leaving the low-power mode the first 3.5 intervals are not used.
constexpr uint32_t kSettleHalfIntervals = 7;

constexpr uint8_t kDiagnosticRegisters[] = {0x00, 0x01, 0x02, 0x11, 0x14, 0x15, 0x16,
                                            0x17, 0x1D, 0x25, 0x26, 0x28, 0x2C, 0x2D};

constexpr uint32_t IntervalOfCode(uint32_t code) { return kRateIntervals[code & kRateMask]; }

}  // namespace

KalpStatus HSCDTD602A::read(uint8_t address, void* data, uint32_t length) {
  if (const KalpStatus status = bus_.readRegisters(address, static_cast<uint8_t*>(data), length);
      status != KALP_ST_OK) {
    return Kalp_assert_log(kPart, __LINE__, status);
  }
  return KALP_ST_OK;
}

KalpStatus HSCDTD602A::write(uint8_t address, uint8_t value) {
  if (const KalpStatus status = bus_.writeRegisters(address, &value, 1); status != KALP_ST_OK) {
    return Kalp_assert_log(kPart, __LINE__, status);
  }
  return KALP_ST_OK;
}

// The first read of the identification may give a stale value, so it is read twice.
KalpStatus HSCDTD602A::probe(RunLoop&, uint32_t&) {
  uint8_t alternative = 0;
  KalpStatus status = KALP_ST_OK;
  for (const auto& [address, into] : {std::pair{kChipId, &chipId_},
                                      {kChipId, &chipId_},
                                      {kProbe, &alternative},
                                      {kRevision, &revision_}}) {
    if (status == KALP_ST_OK) {
      status = read(address, into, 1);
    }
  }
  if (status != KALP_ST_OK) {
    KALP_LOG("%s(%#x) device %sfound.", kPart, static_cast<unsigned>(bus_.address()), "NOT ");
    return status;
  }
  if (chipId_ != kChipIdValue && alternative != kProbeValue) {
    KALP_LOG("%s::probe -- Unknown device ID 0x%x", kPart, chipId_);
    return KALP_ST_ABSENT;
  }
  KALP_LOG("%s(%#x) device %sfound.", kPart, static_cast<unsigned>(bus_.address()), "");
  return KALP_ST_OK;
}

// The factory's cross-axis coefficients e1..e6 make the matrix [1 e1 e2; e3 1 e4; e5 e6 1] that
// the chip's axes see the field through; its inverse undoes that.
KalpStatus HSCDTD602A::readCrossAxis() {
  int8_t bytes[6] = {};
  KALP_TRY(read(kCrossAxis, bytes, sizeof bytes));
  float e[7] = {};
  for (size_t i = 0; i < 6; ++i) {
    e[i + 1] = bytes[i] * kCrossAxisUnit;
  }
  const float m[3][3] = {{1, e[1], e[2]}, {e[3], 1, e[4]}, {e[5], e[6], 1}};
  const float determinant =
      1 - e[4] * e[6] + e[1] * (e[4] * e[5] - e[3]) + e[2] * (e[3] * e[6] - e[5]);
  for (size_t i = 0; i < 3; ++i) {
    for (size_t k = 0; k < 3; ++k) {
      // The cofactor of (k, i), for the adjugate.
      const size_t r0 = (k + 1) % 3, r1 = (k + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
      crossAxisInverse_[i][k] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / determinant;
    }
  }
  return KALP_ST_OK;
}

KalpStatus HSCDTD602A::start(RunLoop&) {
  KALP_TRY(readCrossAxis());
  KALP_TRY(write(kSetupA, kSetupAValue));
  KALP_TRY(write(kSetupB, kSetupBValue));
  KALP_TRY(enableFifo());
  KALP_TRY(write(kControl, control_));
  const bool half =
      std::ranges::find(kHalfCountRevisions, revision_) != std::end(kHalfCountRevisions);
  sensitivity_ = half ? kHalfCount : kCoarseCount;
  fineResolution_ = !half;
  KALP_TRY(enableFifo());
  resetSensitivity();
  setIntervalTable(kIntervals);
  setIdentity(chipId_, "ALPS", kPart, "0");
  std::snprintf(tag_, sizeof tag_, "%s_%#x", kPart, static_cast<unsigned>(bus_.address()));
  counters_.publish(tag_);
  return KALP_ST_OK;
}

KalpStatus HSCDTD602A::enableFifo() {
  return write(kFifoControl, static_cast<uint8_t>((watermark_ & kWatermarkMask) | kFifoEnable));
}

KalpStatus HSCDTD602A::flushFifo() {
  KALP_TRY(write(kFifoControl, static_cast<uint8_t>(watermark_ | kFifoFlush)));
  return enableFifo();
}

KalpStatus HSCDTD602A::setHardwareEnabled(bool on) {
  if (on) {
    KALP_TRY(enableFifo());
    control_ = static_cast<uint8_t>(rateCode_ | kModeSingle | (control_ & kKeptMask));
    KALP_TRY(write(kControl, control_));
    return startReading();
  }
  stopReading();
  control_ &= kKeptMask;
  KALP_TRY(write(kControl, control_));
  KALP_TRY(flushFifo());
  spike_ = true;
  interval_ = 0;
  return KALP_ST_OK;
}

KalpStatus HSCDTD602A::configure(uint32_t interval, uint32_t batch) {
  const IntervalCode& row = Kalp_quantize_interval(kIntervals, interval);
  const uint8_t mode = interval != 0 ? kModeContinuous : kModeSingle;
  const uint8_t control =
      static_cast<uint8_t>((control_ & kKeptMask) | mode | static_cast<uint8_t>(row.code));
  if ((control_ & kModeMask) == kModeSingle && mode == kModeContinuous) {
    settleUntil_ = Kalp_get_current_timestamp() + row.interval * kSettleHalfIntervals / 2;
  }
  if (control != control_) {
    KALP_TRY(write(kControl, control));
    control_ = control;
  }
  rateCode_ = static_cast<uint8_t>(row.code);
  interval_ = IntervalOfCode(row.code);
  publishRate(interval_);
  const uint32_t watermark = batch == 0 || interval_ == 0
                                 ? kMaxWatermark
                                 : std::clamp<uint32_t>(batch / interval_, 1, kMaxWatermark);
  KALP_TRY(setWatermark(watermark));
  publishBatch(interval_ * watermark_);
  return KALP_ST_OK;
}

// The FIFO starts again at the new depth, and so does the burst that reads it: what was read at
// the old depth is taken first.
KalpStatus HSCDTD602A::setWatermark(uint32_t watermark) {
  if (watermark == watermark_) {
    return KALP_ST_OK;
  }
  KALP_TRY(write(kFifoControl, static_cast<uint8_t>(watermark_ | kFifoFlush)));
  stopReading();
  drain();
  watermark_ = watermark;
  KALP_TRY(write(kFifoControl, static_cast<uint8_t>(watermark_ | kFifoFlush)));
  KALP_TRY(startReading());
  return enableFifo();
}

// A burst is stamped when the sequencer read it; its packets lie one interval apart before that.
void HSCDTD602A::drain() {
  uint64_t burstTime = 0;
  const uint32_t bytes = watermark_ * sizeof(FifoPacket);
  while (takeBatch(burstTime, reinterpret_cast<uint8_t*>(burst_.data()), bytes)) {
    const uint64_t span = uint64_t{watermark_} * interval_;
    uint64_t t = burstTime > span ? burstTime - span : 0;
    for (uint32_t i = 0; i < watermark_; ++i, t += interval_) {
      process(burst_[i], t);
    }
  }
  rearmReading();
}

void HSCDTD602A::process(const FifoPacket& packet, uint64_t t) {
  if (packet.marker == FifoPacket::kInvalid) {
    ++quality_.invalid;
    countBad();
    return;
  }
  const bool rateMatches = ((packet.flags >> FifoPacket::kRateShift) & kRateMask) == rateCode_;
  if (!rateMatches) {
    ++quality_.mismatchedRate;
  } else if (packet.reservedA != FifoPacket::kReservedA ||
             packet.reservedB != FifoPacket::kReservedB) {
    ++quality_.reservedBad;
    countBad();
    return;
  }
  if ((packet.flags & FifoPacket::kFieldValid) == 0) {
    KALP_LOG("Compass Data Packet valid but compass field invalid");
    return;
  }
  const Vector3 field{packet.field[0] * sensitivity_, packet.field[1] * sensitivity_,
                      packet.field[2] * sensitivity_};
  if (rateMatches && !checkField(packet, field)) {
    countBad();
    return;
  }
  badInARow_ = 0;
  if (t < settleUntil_) {
    return;
  }
  if ((packet.flags & FifoPacket::kTemperatureValid) != 0) {
    temperatureWord_ = packet.temperature;
  }
  const int32_t temperature = temperatureWord_ * 2048;
  Vector out{};
  if (outputMode() == kOutputRaw) {
    for (size_t i = 0; i < 3; ++i) {
      out[i] = packet.field[i] * kQ16One;
    }
  } else {
    const Vector3 calibrated = calibrate(field, temperatureWord_);
    for (size_t i = 0; i < 3; ++i) {
      out[i] = base::SaturatingCast<int32_t>(calibrated[i] * kQ16One);
    }
  }
  sampleInput(t, temperature, out);
}

// Saturation is counted; a jump of over 500 µT is counted, and with a field of 2400 µT or more is
// a spike, which drops the sample and leaves nothing to compare the next one with.
bool HSCDTD602A::checkField(const FifoPacket& packet, const Vector3& field) {
  for (const int16_t count : packet.field) {
    if (count == kSaturatedHigh || count == kSaturatedLow) {
      ++quality_.saturated;
      break;
    }
  }
  if (!spike_) {
    bool jumped = false;
    bool strong = false;
    float largest = 0;
    for (size_t i = 0; i < 3; ++i) {
      jumped |= std::fabs(field[i] - previous_[i]) > kJumpMicrotesla;
      strong |= std::fabs(field[i]) >= kSpikeMicrotesla;
      largest = std::max(largest, std::fabs(field[i]));
    }
    if (jumped) {
      ++quality_.jumps;
      quality_.largestJump =
          std::max(quality_.largestJump, base::SaturatingCast<uint64_t>(largest * kQ16One));
      if (strong) {
        ++quality_.spikes;
        spike_ = true;
        return false;
      }
    }
  }
  previous_ = field;
  spike_ = false;
  return true;
}

void HSCDTD602A::countBad() {
  if (++badInARow_ >= kBadPacketLimit) {
    stopOnBadData();
  }
  KALP_FAILURE(KALP_ST_ERROR);
}

void HSCDTD602A::stopOnBadData() {
  stopReading();
  for (const uint8_t address : kDiagnosticRegisters) {
    uint8_t value = 0;
    bus_.readRegisters(address, &value, 1);
    KALP_LOG("%s: [%#04x] = %#04x", kPart, address, value);
  }
  Kalp_assert_fail_msg(kPart, __LINE__, "lurven: bad data");
}

std::span<const uint8_t> HSCDTD602A::getRegisterList() const { return kDiagnosticRegisters; }

KalpStatus HSCDTD602A::readRegisters(uint16_t address, uint8_t* data, uint32_t length) {
  KALP_CHECK(address <= 0xFF, KALP_ST_BAD_ARGUMENT);
  return read(static_cast<uint8_t>(address), data, length);
}

// The self-test runs while the chip measures; the request names which of its two patterns.
KalpStatus HSCDTD602A::checkTestMode(uint32_t current, uint32_t requested, Bytes data) {
  if (requested == sensor::kTestSelfTest) {
    if (data.size() < kSelfTestRecordBytes) {
      return KALP_FAILURE(KALP_ST_BAD_ARGUMENT);
    }
    const bool alternate = data.as<uint8_t>(kSelfTestPatternAt) != 0;
    KALP_TRY(write(kSelfTest, alternate ? kSelfTestAlternate : kSelfTestStart));
    selfTesting_ = true;
    return KALP_ST_OK;
  }
  if (requested == sensor::kTestNone && selfTesting_) {
    KALP_TRY(write(kSelfTest, kSelfTestStop));
    selfTesting_ = false;
  }
  return Compass::checkTestMode(current, requested, data);
}

// Both channels are set up before the chip is first addressed.
KalpStatus HSCDTD602A_scm::probe(RunLoop& loop, uint32_t& score) {
  if (const KalpStatus status = bus_.configure(); status != KALP_ST_OK) {
    KALP_LOG("%s(%#x) device %sfound.", kPart, static_cast<unsigned>(bus_.address()), "NOT ");
    return Kalp_assert_log(kPart, __LINE__, status);
  }
  return HSCDTD602A::probe(loop, score);
}

KalpStatus HSCDTD602A_scm::start(RunLoop& loop) {
  KALP_TRY(HSCDTD602A::start(loop));
  RunLoop_attach(loop, dataReady_,
                 {[](void* self) { static_cast<HSCDTD602A_scm*>(self)->drain(); }, this});
  return KALP_ST_OK;
}

// The data-ready line starts each burst: a register read of the FIFO's data, one watermark long.
KalpStatus HSCDTD602A_scm::startReading() {
  return bus_.startBursts(kFifoData, watermark() * sizeof(FifoPacket), 4, dataReady_);
}

void HSCDTD602A_scm::stopReading() { bus_.stopBursts(); }

bool HSCDTD602A_scm::takeBatch(uint64_t& t, uint8_t* data, uint32_t bytes) {
  return bus_.takeBurst(t, data, bytes);
}

void HSCDTD602A_scm::rearmReading() { bus_.rearm(); }

}  // namespace lumo
