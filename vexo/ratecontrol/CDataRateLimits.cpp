#include "vexo/ratecontrol/CDataRateLimits.h"

#include <algorithm>

#include "base/arithmetic.h"

namespace vexo {
namespace {

constexpr uint32_t maxConsecutiveDrops = 5;
constexpr uint32_t kMaxPressure = 7;
constexpr uint32_t kHitsForPressure = 3;
constexpr float kDefaultBufferSeconds = 0.1f;
constexpr float kIntraFrameAllowance = 3;  // in frames

uint32_t ToTicks(float seconds) { return base::SaturatingCast<uint32_t>(seconds * 10000); }

uint32_t CountHit(uint32_t hits, bool hit) {
  return hit ? std::min(hits + 1, kHitsForPressure) : 0;
}

}  // namespace

void CDataRateLimits::SetLimits(const float (&window)[kLimits], const float (&budget)[kLimits]) {
  for (uint32_t i = 0; i < kLimits; ++i) {
    limits_[i].window = window[i];
    limits_[i].budget = budget[i];
  }
}

float CDataRateLimits::BufferSeconds(sLimit& limit, uint32_t bitRate, float minWindow) {
  const float budgetSeconds = limit.budget / (bitRate + 1e-8);
  const float seconds = budgetSeconds * 0.1 * std::min(1 + limit.window / 100.0, 1.1);
  if (limit.window < minWindow) {
    limit.budget *= minWindow / limit.window;
    limit.window = minWindow;
  }
  return seconds;
}

float CDataRateLimits::Tighter(float seconds, float tightest) {
  return tightest > 0 ? std::min(tightest, seconds) : seconds;
}

float CDataRateLimits::FitBuffer(uint32_t bitRate, float minWindow) {
  float tightest = 0;
  for (sLimit& limit : limits_) {
    if (limit.IsSet()) {
      tightest = Tighter(BufferSeconds(limit, bitRate, minWindow), tightest);
    }
  }
  return tightest > 0 ? tightest : kDefaultBufferSeconds;
}

float CDataRateLimits::CapBitRate(uint32_t* bitRate, float minWindow) {
  float tightest = 0;
  for (sLimit& limit : limits_) {
    if (limit.IsSet()) {
      *bitRate = std::min(*bitRate, base::SaturatingCast<uint32_t>(limit.budget / limit.window));
      tightest = Tighter(BufferSeconds(limit, *bitRate, minWindow), tightest);
    }
  }
  return tightest > 0 ? tightest : kDefaultBufferSeconds;
}

bool CDataRateLimits::IsUnderPressure(float bufferBits) const {
  return drlWindowBits >= bufferBits || std::ranges::any_of(limits_, [](const sLimit& limit) {
           return limit.budget > 0 && limit.windowSum >= 0.9 * limit.budget;
         });
}

bool CDataRateLimits::Judge(const sFrame& frame, uint32_t* pressure) {
  // The windows move on first, so that the frame is not blamed for bits that have left them.
  constexpr int32_t kSettlingFrames = 5;
  if (frame.encodeIndex >= kSettlingFrames && std::ranges::none_of(limits_, [&](const auto& limit) {
        return limit.IsSet() && limit.tail == drlWriteIdx;
      })) {
    updateDataRateLimitsBuffer(0, frame.time, true);
  }
  upperHits = CountHit(upperHits, frame.qpAtCeiling);
  overHits =
      CountHit(overHits, drlWindowBits + frame.bits - frame.bitsPerFrame >= frame.bufferBits);

  if (frame.mayDrop && !frame.intra && frame.encodeIndex != 0 && WouldOverflow(frame) &&
      consecutiveDrops < maxConsecutiveDrops) {
    ++totalDrops;
    ++consecutiveDrops;
    AddExcess(frame, -frame.bitsPerFrame);
    AdjustPressure(frame, true, pressure);
    updateDataRateLimitsBuffer(0, frame.time, false);
    return true;
  }
  consecutiveDrops = 0;
  AdjustPressure(frame, upperHits == kHitsForPressure || overHits == kHitsForPressure, pressure);
  AddExcess(frame, frame.bits - (frame.intra ? kIntraFrameAllowance : 1) * frame.bitsPerFrame);
  return false;
}

// A limit below the target rate would drop frames for ever, so the target sets a least threshold.
bool CDataRateLimits::WouldOverflow(const sFrame& frame) const {
  return std::ranges::any_of(limits_, [&](const sLimit& limit) {
    const float threshold =
        std::max<double>(limit.budget, 1.1 * frame.targetBitRate * limit.window);
    return limit.IsSet() && limit.windowSum + frame.bits > threshold;
  });
}

void CDataRateLimits::AddExcess(const sFrame& frame, float bits) {
  // Bits saved while the QP could go no lower are worth less.
  const float credit = (frame.qpAtFloor ? 0.25f : 0.5f) * frame.bufferBits;
  drlWindowBits = std::max(std::min(drlWindowBits + bits, 2 * frame.bufferBits), -credit);
}

void CDataRateLimits::AdjustPressure(const sFrame& frame, bool raise, uint32_t* pressure) {
  const float second = std::max(30.0f, frame.frameRate);
  if (raise) {
    dropHold = base::SaturatingCast<int32_t>(3 * second);
    *pressure = std::min(*pressure + 1, kMaxPressure);
  } else if (--dropHold <= 0) {
    dropHold = base::SaturatingCast<int32_t>(second);
    *pressure -= *pressure > 0;
  }
}

void CDataRateLimits::Record(float bits, float time) {
  updateDataRateLimitsBuffer(bits, time, false);
  drlWriteIdx = (drlWriteIdx + 1) % kRingSize;
  for (sLimit& limit : limits_) {
    // A window of more frames than the ring holds loses its oldest.
    if (limit.tail == drlWriteIdx) {
      limit.sum -= drlRing[limit.tail].bits;
      limit.tail = (limit.tail + 1) % kRingSize;
    }
  }
}

void CDataRateLimits::updateDataRateLimitsBuffer(float bits, float time, bool advanceOnly) {
  const uint32_t now = ToTicks(time);
  drlRing[drlWriteIdx] = {bits, now};
  for (sLimit& limit : limits_) {
    limit.sum += bits;
    if (advanceOnly) {
      SlideAhead(limit, now);
    } else {
      Slide(limit, now);
    }
  }
}

bool CDataRateLimits::IsOutside(const sLimit& limit, uint32_t index, uint32_t now) const {
  return index != drlWriteIdx && now - drlRing[index].time >= ToTicks(limit.window);
}

void CDataRateLimits::Slide(sLimit& limit, uint32_t now) const {
  for (; IsOutside(limit, limit.tail, now); limit.tail = (limit.tail + 1) % kRingSize) {
    limit.sum -= drlRing[limit.tail].bits;
  }
  limit.windowSum = limit.sum;
}

// Like Slide, but the last sample to have left stays in `sum` until a frame is entered.
void CDataRateLimits::SlideAhead(sLimit& limit, uint32_t now) const {
  while (limit.tail != drlWriteIdx && IsOutside(limit, (limit.tail + 1) % kRingSize, now)) {
    limit.sum -= drlRing[limit.tail].bits;
    limit.tail = (limit.tail + 1) % kRingSize;
  }
  limit.windowSum = limit.sum - (IsOutside(limit, limit.tail, now) ? drlRing[limit.tail].bits : 0);
}

}  // namespace vexo
