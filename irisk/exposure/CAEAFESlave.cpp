// A slave camera's exposure from its master's: the same light on a sensor of another sensitivity
// (`effectiveRatio`) and another pixel clock, with frame times kept in step.

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/exposure/CAEAFE.h"
#include "irisk/records/frame_metadata.h"

namespace irisk {

namespace {

using base::DivideOrZero;

/// 8.2 ms: below it a brighter slave lengthens its integration rather than raise its gain.
constexpr float kSlaveLongExposureUs = 8200.0f;

// Adding g - 1 before the division makes it round up: 1001 lines at a granularity of 4 become 1004
// with `up` and 1000 without.
uint64_t Granular(uint64_t lines, uint32_t granularity, bool up) {
  const uint64_t g = granularity == 0 ? 1 : granularity;  // 0 would give 0 lines
  return up ? (lines + g - 1) / g * g : lines / g * g;
}

/// The slave's frame length for a master frame of `masterLines` lines of `masterLineTime` µs: the
/// same frame time, less (or more) the margin of the primary camera, rounded to the slave's
/// granularity (up when the slave is the primary).
uint64_t SlaveFrameLines(float masterLineTime, uint32_t masterLines,
                         const SensorConfigParams& master, const SensorConfigParams& cfg) {
  float t = masterLineTime * static_cast<float>(masterLines);
  if (master.isPrimary != 0) {
    t -= cfg.lineTime4Us;
  } else if (cfg.isPrimary != 0) {
    t += cfg.lineTime4Us;
  }
  // The margin is applied before this floor, so subtracting it cannot take the time below the
  // slave's own `frameTimeUs`.
  t = std::max(t, cfg.frameTimeUs);
  // Without a line time there is nothing to divide by, so the master's line count is passed on and
  // only rounded.
  const uint64_t lines =
      cfg.lineTimeUs > 0.0f ? base::SaturatingCast<uint32_t>(t / cfg.lineTimeUs) : masterLines;
  return Granular(lines, cfg.frameGranularity, cfg.isPrimary != 0);
}

// Gains are 8-bit fixed point, 256 being 1.0, so each product is shifted back by 8 before the next
// one, which keeps the 64-bit intermediate small. An exposure of 1,000,000 at analog gain 512 with
// the other factors at 256 gives 2,000,000.
uint64_t SlaveEit(const SlaveUpdateParams& s, uint32_t factor) {
  uint64_t eit = uint64_t{s.exposure} * s.analogGain >> 8;
  eit = eit * s.digitalGain >> 8;
  eit = eit * s.extraGain >> 8;
  return eit * factor >> 8;
}

}  // namespace

uint32_t CAEAFE::AdjuastMasterFrameTime(uint32_t lines, bool splitPD,
                                        const SensorConfigParams& master,
                                        const SensorConfigParams& slave) {
  if (master.pixelClock == 0 || slave.pixelClock == 0) {
    return lines;
  }
  const float lineTime = splitPD ? master.splitPDLineTimeUs : master.lineTimeUs;
  const float frameTime = splitPD ? master.splitPDFrameTimeUs : master.frameTimeUs;
  // Written as a negated comparison so that a NaN line time is turned away along with zero and
  // negative ones.
  if (!(lineTime > 0.0f)) {
    return lines;
  }
  float t = std::max(lineTime * static_cast<float>(lines), frameTime);
  // When the master is primary, `SlaveFrameLines` later takes `lineTime4Us` off the master's time.
  // Adding it here leaves the slave at least its own `frameTimeUs` after that.
  t = std::max(t, slave.frameTimeUs + (master.isPrimary != 0 ? slave.lineTime4Us : 0.0f));
  const uint64_t g = master.frameGranularity == 0 ? 1 : master.frameGranularity;
  const uint64_t n = base::SaturatingCast<uint32_t>(t / lineTime);
  // The mask rounds up to a multiple of g only when g is a power of two: 1001 with g = 4 gives
  // 1004.
  return static_cast<uint32_t>((n + g - 1) & ~(g - 1));
}

// Order matters here: frame length and reserved lines bound the exposure, the sensitivity ratio is
// then split between time and gain, the gain cap follows, and the SIFR values and EIT are computed
// last from the final figures. If either pixel clock is 0, `*slave` is left as it was.
void CAEAFE::SetSlaveExposure(const sAEMetaData& m, SlaveUpdateParams* slave,
                              const SensorConfigParams& master, const SensorConfigParams& cfg,
                              uint32_t maxUsec, uint32_t gainCap, bool useSifrOffset) {
  if (master.pixelClock == 0 || cfg.pixelClock == 0) {
    return;
  }
  const uint64_t lines =
      SlaveFrameLines(m.splitPdOn != 0 ? master.splitPDLineTimeUs : master.lineTimeUs,
                      m.frameLengthLines, master, cfg);
  slave->vFrameSize = static_cast<uint32_t>(lines);

  slave->sifrSkip = m.sifrActive;
  slave->sifrTurnOff = m.sifrTurnOff;
  const bool sifr = slave->sifrSkip != 0 || slave->sifrTurnOff != 0;
  // Set before `room` is computed, because these lines are taken out of the space left for the
  // main exposure.
  slave->sifrLines = sifr ? cfg.readoutOffset : 0;

  // Microseconds to slave clocks: 10,000 µs at 480 MHz is 4,800,000.
  const uint64_t maxClocks = base::SaturatingCast<uint64_t>(
      static_cast<float>(maxUsec) * static_cast<float>(cfg.pixelClock) / 1'000'000.0f);
  // Signed, so a frame shorter than its reserved lines yields a negative room, which the limit
  // below turns into 0 instead of a huge unsigned number.
  const int64_t room =
      (static_cast<int64_t>(lines) - slave->sifrLines - cfg.valueA) * cfg.lineLength -
      (useSifrOffset ? cfg.valueC : 0);
  const uint64_t limit = std::min<uint64_t>(maxClocks, room > 0 ? static_cast<uint64_t>(room) : 0);
  // Same time in the other clock: 1,000,000 clocks at 400 MHz become 1,200,000 at 480 MHz. The
  // product is formed in 64 bits because two 32-bit factors would overflow.
  uint64_t exposure = std::min<uint64_t>(
      limit,
      DivideOrZero(uint64_t{m.exposureClocks} * cfg.pixelClock, uint64_t{master.pixelClock}));
  slave->analogGain = m.analogGain;
  slave->digitalGain = m.sensorDigitalGain;
  slave->extraGain = m.extraGain;

  // A master ratio of 0 gives r = 0, hence g = 0 and an exposure of 0 in the first branch below.
  const float r = master.effectiveRatio == 0.0f ? 0.0f : cfg.effectiveRatio / master.effectiveRatio;
  const uint64_t g = base::SaturatingCast<uint32_t>(r * static_cast<float>(m.analogGain));
  // The flicker step in slave clocks, rounded to nearest. At 480 MHz and a `flickerFreq` of
  // 3,276,800 it is 4,800,000 clocks, or 10 ms. A frequency of 0 gives 0, which the tests below
  // take as no quantisation.
  const uint64_t ps =
      DivideOrZero(uint64_t{cfg.pixelClock} * 32768 + flickerFreq / 2, uint64_t{flickerFreq});
  const uint64_t longExposure = base::SaturatingCast<uint64_t>(static_cast<float>(cfg.pixelClock) *
                                                               kSlaveLongExposureUs / 1'000'000.0f);
  const uint64_t sensorMax = sensorMaxAnalogGain == 0 ? 0xFFFF : sensorMaxAnalogGain;
  uint64_t exposure2 = exposure;
  if (g < 256) {
    // A less sensitive slave: the ratio goes into its integration time.
    exposure2 = g * exposure >> 8;
    slave->analogGain = 256;
    // Whole flicker steps only; the time cut off returns as gain. With g = 128, exposure 1,000,000
    // and ps = 200,000, the 500,000 clocks become 400,000 and the gain 320. The cut is less than
    // half, so the gain stays below 512 and fits 16 bits.
    if (ps != 0 && ps <= exposure2) {
      exposure2 = exposure2 / ps * ps;
      slave->analogGain =
          static_cast<uint16_t>(DivideOrZero((g * exposure) & ~uint64_t{0xFF}, exposure2));
    }
  } else if (exposure >= longExposure || r <= 1.0f) {
    // Time stays as it is and the ratio goes into gain. What the sensor cannot give moves to
    // `extraGain`: g = 2048 with a maximum of 1024 doubles it.
    slave->analogGain = static_cast<uint16_t>(std::min(g, sensorMax));
    slave->extraGain =
        static_cast<uint32_t>(DivideOrZero(uint64_t{m.extraGain} * g, uint64_t{slave->analogGain}));
  } else {
    exposure2 = std::min<uint64_t>(
        std::min<uint64_t>(base::SaturatingCast<uint64_t>(r * static_cast<float>(exposure)),
                           longExposure),
        limit);
    if (ps != 0 && exposure2 >= ps) {
      exposure2 = exposure2 / ps * ps;
    }
    // The gain still needed after lengthening. With r = 2, analog gain 512 and 3,000,000 clocks at
    // 480 MHz, the time stops at 3,936,000 and the gain comes to about 780. An exposure of 0 would
    // divide by zero, so g is used.
    const uint64_t g2 = exposure2 == 0
                            ? g
                            : base::SaturatingCast<uint64_t>(r * static_cast<float>(m.analogGain) *
                                                             static_cast<float>(exposure) /
                                                             static_cast<float>(exposure2));
    slave->analogGain = static_cast<uint16_t>(std::min(g2, sensorMax));
    slave->extraGain = static_cast<uint32_t>(
        DivideOrZero(uint64_t{m.extraGain} * g2, uint64_t{slave->analogGain}));
  }
  slave->exposure = static_cast<uint32_t>(exposure2);

  // The total gain may not exceed the cap, nor the slave's sensitivity advantage.
  const float allowed =
      exposure2 == 0 ? r
                     : std::min(r, static_cast<float>(maxClocks) / static_cast<float>(exposure2));
  const uint64_t c = base::SaturatingCast<uint64_t>(allowed * static_cast<float>(gainCap));
  if (c < (uint64_t{slave->extraGain} * slave->analogGain >> 8)) {
    // `extraGain` gives way first. With c = 2048 and both gains at 1024, it drops to 512. Only
    // when the analog gain alone exceeds c is it lowered too, and c then fits 16 bits because it
    // is below that gain.
    if (slave->analogGain <= c) {
      slave->extraGain = static_cast<uint32_t>(DivideOrZero(c << 8, uint64_t{slave->analogGain}));
    } else {
      slave->analogGain = static_cast<uint16_t>(c);
      slave->extraGain = 256;
    }
  }

  if (sifr) {
    const int64_t sifrRoom = (static_cast<int64_t>(slave->sifrLines) - cfg.valueA) * cfg.lineLength;
    const uint64_t maxSifr =
        std::min<uint64_t>(sifrRoom > 0 ? static_cast<uint64_t>(sifrRoom) : 0, maxClocks);
    // Called after the cap, since it reads the final `exposure` and `analogGain`, and also
    // `digitalGain`.
    SetSlaveSifrParam(slave, 0.25f, static_cast<uint32_t>(maxSifr), ps);
    slave->sifrBlend = m.sifrBlend;
  } else {
    // Cleared so that values of an earlier frame do not linger in the reused structure.
    slave->sifrExposure = 0;
    slave->sifrAnalogGain = slave->sifrDigitalGain = 0;
    slave->sifrBlend = 0;
  }
  slave->eit = SlaveEit(*slave, evMinusFactor);
}

// Derives the second exposure so that its time times gain is about `ratio` of the main one: e is
// the main exposure scaled to unity gain, es the share wanted.
void CAEAFE::SetSlaveSifrParam(SlaveUpdateParams* slave, float ratio, uint32_t maxExposure,
                               uint64_t ps) {
  const uint64_t e = uint64_t{slave->analogGain} * slave->exposure >> 8;
  const uint64_t es = base::SaturatingCast<uint64_t>(static_cast<float>(e) * ratio);
  if (es < ps) {
    slave->sifrAnalogGain = 256;
    if (e < ps) {
      if (e < ps / 2) {
        slave->sifrExposure = static_cast<uint32_t>(es);
      } else {
        // Blends from es towards e as e goes from half a flicker step to a whole one, so the
        // result meets ps without a jump. With ps = 4,800,000, e = 3,600,000 and es = 900,000, w
        // is 0.5 and the exposure 2,250,000.
        const float half = static_cast<float>(ps / 2);
        const float w = (static_cast<float>(e) - half) / (static_cast<float>(ps) - half);
        slave->sifrExposure = base::SaturatingCast<uint32_t>(w * static_cast<float>(e) +
                                                             (1.0f - w) * static_cast<float>(es));
      }
    } else {
      slave->sifrExposure = static_cast<uint32_t>(ps);
    }
  } else {
    // Shares the reduction evenly between time and gain, unless that would push the gain below
    // 256; then time takes the rest. At ratio 0.25, gain 1024 gives a factor of 0.5, gain 300
    // about 0.29.
    const float s = std::sqrt(ratio);
    const float factor = s * static_cast<float>(slave->analogGain) >= 256.0f
                             ? s
                             : ratio * static_cast<float>(slave->analogGain) / 256.0f;
    const uint64_t scaled =
        base::SaturatingCast<uint64_t>(factor * static_cast<float>(slave->exposure));
    uint64_t sifr = DivideOrZero(scaled + ps - 1, ps) * ps;
    // Rounding up may overshoot es, which would need a gain below 256, so one step is given back.
    // Since es is at least ps here, one step or more remains.
    if (sifr > es && sifr >= ps) {
      sifr -= ps;
    }
    slave->sifrExposure = static_cast<uint32_t>(sifr);
    slave->sifrAnalogGain = static_cast<uint16_t>(DivideOrZero(es << 8, sifr));
  }
  if (slave->sifrExposure > maxExposure) {
    // Shortening is paid for with gain: 4,800,000 clocks at 256 capped to 2,400,000 need 512.
    const uint64_t old = slave->sifrExposure;
    uint64_t capped = maxExposure;
    if (ps != 0 && capped >= ps) {
      capped = capped / ps * ps;
    }
    slave->sifrExposure = static_cast<uint32_t>(capped);
    slave->sifrAnalogGain =
        static_cast<uint16_t>(DivideOrZero(old * slave->sifrAnalogGain, capped));
  }
  slave->sifrDigitalGain = slave->digitalGain;
}

// Adjusts a slave already filled in: the analog and digital gains are read, not set, so they must
// hold this frame's values. Only the clock ratio scales the exposures, and a `sifrExposure` of 0
// in the source keeps the slave's present one.
void CAEAFE::SetSlaveExposureBKT(const EITUpdateParams& params, const EITUpdateParams& bracketIn,
                                 SlaveUpdateParams* slave, const SensorConfigParams& master,
                                 const SensorConfigParams& cfg) {
  const uint8_t kind = bracketIn.bracketKind;
  const bool ownBracket = (kind >= 5 && kind <= 9) || kind == 16 || kind == 17;
  // For other kinds the exposure and frame length come from `params`, whose `splitPD` picks the
  // line time in both cases.
  const EITUpdateParams& bracket = ownBracket ? bracketIn : params;
  const double clockRatio =
      master.pixelClock == 0 ? 0.0 : static_cast<double>(cfg.pixelClock) / master.pixelClock;
  slave->exposure = base::SaturatingCast<uint32_t>(clockRatio * bracket.exposure);
  if (bracket.sifrExposure != 0) {
    slave->sifrExposure = base::SaturatingCast<uint32_t>(clockRatio * bracket.sifrExposure);
  }
  slave->vFrameSize = static_cast<uint32_t>(
      SlaveFrameLines(params.splitPD != 0 ? master.splitPDLineTimeUs : master.lineTimeUs,
                      bracket.vFrameSize, master, cfg));
  slave->sifrLines = cfg.readoutOffset;
  uint64_t eit = uint64_t{slave->analogGain} * slave->exposure >> 8;
  eit = eit * slave->digitalGain >> 8;
  slave->eit = eit * evMinusFactor >> 8;
}

}  // namespace irisk
