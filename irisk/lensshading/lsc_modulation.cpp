// The modulation weight of the lens-shading correction.

#include "irisk/lensshading/lsc_modulation.h"

#include <algorithm>
#include <cstdlib>

#include "base/arithmetic.h"

namespace irisk {

namespace {

constexpr uint32_t kBrightest = 110;
// The flash frame and the two after it are held: the count goes 3, 2, 1, and the third frame after
// the flash brings it to 0.
constexpr uint8_t kFlashHoldFrames = 3;

}  // namespace

int CLSCModulation::TablesSet(const sLSCModulationTable* table, const sLSCLuxModulationTable* lux) {
  // Both tables are checked before either is copied, so a refusal never leaves a new table beside
  // an old one.
  if (table == nullptr || table->count < 1 || table->count > kModulationPoints ||
      (lux != nullptr && lux->points > kModulationPoints)) {
    return -1;
  }
  table_ = *table;
  lux_ = lux != nullptr ? *lux : sLSCLuxModulationTable{};
  haveTable_ = true;
  // These four values serve only the property commands; `Compute` works from the copied table.
  firstBreakpoint_ = table_.breakpoint[0];
  lastBreakpoint_ = table_.breakpoint[table_.count - 1];
  firstWeight_ = static_cast<uint32_t>(table_.weight[0]);
  lastWeight_ = static_cast<uint32_t>(table_.weight[table_.count - 1]);
  return 0;
}

float CLSCModulation::LuxFactor(float lux) const {
  const uint32_t n = lux_.points;
  // At least one point is required, or `n - 1` would wrap; `Compute` calls this only when `points`
  // is not 0. Outside the knots the end factors hold.
  if (n == 1 || lux <= lux_.lux[0]) {
    return lux_.factor[0];
  }
  if (lux >= lux_.lux[n - 1]) {
    return lux_.factor[n - 1];
  }
  for (uint32_t k = 0; k + 1 < n; ++k) {
    if (lux_.lux[k] <= lux && lux <= lux_.lux[k + 1]) {
      const float span = lux_.lux[k + 1] - lux_.lux[k];
      // Two knots at one lux would divide by zero: the lower knot's factor holds there.
      if (span <= 0.0f) {
        return lux_.factor[k];
      }
      // Between knots (100, 0.5) and (200, 1.0), a lux of 150 gives t = 0.5 and a factor of 0.75.
      const float t = (lux - lux_.lux[k]) / span;
      return lux_.factor[k] + (lux_.factor[k + 1] - lux_.factor[k]) * t;
    }
  }
  // Reached when no interval contains the value, as with a NaN, for which every comparison is
  // false.
  return lux_.factor[n - 1];
}

sLSCModulationResult CLSCModulation::Compute(const sLSCModulationFrame& frame) {
  const uint32_t n = std::min(frame.brightnessIndex, kBrightest);
  // The countdown runs before the branches below, so it also advances on manual and unmodulated
  // frames.
  if (frame.flash) {
    flashCountdown_ = kFlashHoldFrames;
  } else if (flashCountdown_ != 0) {
    --flashCountdown_;
  }
  const bool held = frame.suspended || flashCountdown_ != 0;
  // Without modulation the weight is a full 256 and the index stays, ready for a later frame to
  // start from.
  sLSCModulationResult r{n, 256, false, false, index_};
  if (manualActive_) {
    r = {n, manualWeight_, true, false, index_};
  } else if (frame.modulating && haveTable_) {
    const uint32_t base = frame.holdIndex ? index_ : n;
    r.base = base;
    if (frame.reprocess || held) {
      // The weight is frozen, but the index still takes the base, which is this frame's own unless
      // `holdIndex` is set.
      r = {base, weight_, false, true, base};
    } else {
      // Below a gain of 16 the scene counts as bright whatever its index.
      r.modulated = true;
      const uint32_t target = frame.gain < 16.0f ? kBrightest : n;
      const uint32_t s = std::min<uint32_t>(table_.temporalStrength, 256);
      // Weights are in 1/256: base 50, target 110 and strength 64 give (9600 + 7040 + 128) >> 8 =
      // 65.
      const uint32_t smoothed = (base * (256 - s) + s * target + 128) >> 8;
      // Within 4 of the target the index jumps to it. Rounding could otherwise stall it: at
      // strength 64, 109 moving toward 110 gives 109 again.
      r.index = std::abs(static_cast<int64_t>(smoothed) - target) < 5 ? target : smoothed;
      r.weight = static_cast<uint32_t>(
          ComputeModulationWeight(table_.count, table_.breakpoint, table_.weight, r.index));
      if (lux_.points != 0) {
        const float f = LuxFactor(frame.lux);
        // The cap moves 60 % of the way each time: a factor of 0.5 after 256 gives 76.8 + 102.4,
        // about 179.
        luxWeight_ = base::ClampedCast<uint32_t>(
            f * 256.0f * 0.6f + static_cast<float>(luxWeight_) * 0.4f + 0.5f, 0, 0xFFFFFFFFu,
            luxWeight_);
        r.weight = std::min(r.weight, luxWeight_);
      }
    }
  }
  // Every branch ends here, so a manual or full weight also becomes the one that a held frame
  // repeats.
  index_ = r.index;
  weight_ = r.weight;
  return r;
}

int CLSCModulation::PropertyRead(uint32_t id, uint32_t* value) const {
  switch (id) {
    case kLSCPropertyManualWeight:
      *value = manualWeight_;
      return 0;
    case kLSCPropertyBreakpoints:
      *value = firstBreakpoint_ << 16 | (lastBreakpoint_ & 0xFFFF);
      return 0;
    case kLSCPropertyWeights:
      *value = firstWeight_ << 16 | (lastWeight_ & 0xFFFF);
      return 0;
    default:
      return -1;
  }
}

int CLSCModulation::PropertyWrite(uint32_t id, uint32_t value) {
  switch (id) {
    case kLSCPropertyManualWeight:
      manualWeight_ = value;
      // A value of 257 or more ends the override but can still be read back.
      manualActive_ = value < 257;
      return 1;
    case kLSCPropertyBreakpoints:
      // Only the reported values change; the curve that `Compute` uses does not.
      firstBreakpoint_ = value >> 16;
      lastBreakpoint_ = value & 0xFFFF;
      return 1;
    case kLSCPropertyWeights:
      firstWeight_ = value >> 16;
      lastWeight_ = value & 0xFFFF;
      return 1;
    default:
      return 0;
  }
}

// The tables and the host's weight are kept.
void CLSCModulation::Restart() {
  index_ = kBrightest;
  weight_ = 256;
  luxWeight_ = 256;
  flashCountdown_ = 0;
}

void CLSCModulation::Reset() {
  // The copied tables stay, so modulation can go on without another `TablesSet`.
  Restart();
  manualWeight_ = 256;
  manualActive_ = false;
  firstBreakpoint_ = 110;
  lastBreakpoint_ = 0;
  firstWeight_ = 256;
  lastWeight_ = 256;
}

void CLSCModulation::Restore(uint32_t index, uint32_t weight, uint32_t luxWeight) {
  // `Compute` must come afterwards: a reprocessed frame returns the weight set here.
  index_ = index;
  weight_ = weight;
  luxWeight_ = luxWeight;
}

}  // namespace irisk
