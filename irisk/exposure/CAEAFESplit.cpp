// The exposure program: how a target EIT becomes integration time, gains and frame length.
//
// A growing EIT first lengthens the integration time at the lowest gain while it is shorter than
// one flicker period; beyond that the integration time moves only in whole flicker periods of the
// light (so that mains-lit scenes show no bands) and the gain makes up the rest; then the frame is
// lengthened at `maxAGC`, then the gain rises to `maxHighAGC` at the longest frame, and the rest
// is digital gain. All arithmetic is integer, a quotient by 0 is 0 and a count of 0 becomes 1.

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/exposure/CAEAFE.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

using base::DivideOrZero;

// Keeps line and period counts at one or more, so an EIT smaller than a single line or period
// still gives a non-zero integration time.
uint64_t AtLeastOne(uint64_t count) { return count == 0 ? 1 : count; }

// Subtraction that stops at 0; a plain unsigned difference would wrap to a huge line count when
// the blanking exceeds the frame.
uint64_t Minus(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

uint16_t Gain16(uint64_t gain) { return static_cast<uint16_t>(gain); }

/// Whether two integration times count as the same: less than four lines apart and within 0.1 %.
bool SameExposure(uint64_t a, uint64_t b, uint64_t line) {
  const uint64_t difference = a > b ? a - b : b - a;
  // Two zeros count as equal (ratio 1.0), while a zero b against a non-zero a gets 2.0, which
  // fails the ratio test without dividing by 0.
  const double ratio = b == 0 ? (a == 0 ? 1.0 : 2.0) : static_cast<double>(a) / b;
  // Both limits must hold. With 1000-clock lines, 5,000,000 and 5,003,500 match, but 3,000,000 and
  // 3,003,500 do not: the gap is the same 3.5 lines, yet more than 0.1 %.
  return difference < 4 * line && ratio <= 1.001 && ratio >= 0.999;
}

/// The period that integration times keep to: the light's flicker period, or one line when no
/// flicker frequency is known (a frequency of 0 leaves the period at 0, and whole periods of
/// nothing would make every integration time 0).
uint64_t AlignmentPeriod(const CAEAFE& engine) {
  return engine.flickerPeriod != 0 ? engine.flickerPeriod : engine.virtFrmWidth;
}

// The frame that turns sifr off still counts as on, so it gets companion exposure values and extra
// lines. A pending sifrRequest alone does not count.
bool SifrOn(const EITUpdateParams& params) {
  return params.sifrSkip != 0 || params.sifrTurnOff != 0;
}

}  // namespace

// Gains and factor have 8 fraction bits, so 256 is 1.0: gain 512 with exposure 1000 gives 2000.
// Shifting after each product keeps the intermediate small, at the cost of rounding down each
// time.
uint64_t CAEAFE::ComputeEIT(const EITUpdateParams& p, uint32_t factor) {
  uint64_t eit = uint64_t{p.analogGain} * p.exposure >> 8;
  eit = eit * p.digitalGain >> 8;
  eit = eit * p.extraGain >> 8;
  return eit * factor >> 8;
}

bool CAEAFE::SameIntegration(const EITUpdateParams& a, const EITUpdateParams& b) const {
  if (!SameExposure(a.exposure, b.exposure, virtFrmWidth) || a.sifrSkip != b.sifrSkip) {
    return false;
  }
  // The companion exposures matter only while sifrSkip is set; otherwise a leftover sifrExposure
  // must not make two equal settings look different.
  return a.sifrSkip == 0 || SameExposure(a.sifrExposure, b.sifrExposure, virtFrmWidth);
}

// Rounds an integration time to whole periods, mostly down: it goes up only when that adds no more
// than 0.2 %. A time shorter than one period comes back unchanged.
uint64_t CAEAFE::FlickerRound(uint64_t x) const {
  const uint64_t p = AlignmentPeriod(*this);
  if (p > x) {
    return x;
  }
  const uint64_t exact = DivideOrZero(x << 12, p);  // 12-bit fixed point
  const uint64_t rounded = DivideOrZero(x + p / 2, p);
  const uint64_t excess = DivideOrZero(rounded << 24, exact);
  // Rounding up by more than about 1 % would shorten the frame's room: take the floor then.
  const uint64_t v = (excess >> 3) > 516 ? exact : rounded << 12;
  uint64_t n = (v >> 12) & 0xFFFFF;
  if (v < 0x1001) {
    n = 1;
  }
  uint64_t q = n * p;
  // This is the tighter limit on rounding up. With a period of 1000, 2995 becomes 3000 (0.17 %
  // more), while 2980 passes the test above but would grow by 0.67 %, so it drops to 2000.
  if (x != 0 && static_cast<double>(q) / static_cast<double>(x) > 1.002) {
    q -= p;
  }
  return q;
}

// Computes the upper EIT of each exposure mode, plus the members that
// SetParamsToMeetTargetEITPrimary reads with them. It has to run again whenever the periods, frame
// limits or gain limits change, or the modes are chosen from stale bounds.
void CAEAFE::InitExposureModeRanges(EITModeRanges* r) {
  const uint64_t p = AlignmentPeriod(*this);
  const uint64_t cap = std::max(maxGainCapInIntegration, minAG);
  const uint64_t oneFrame = FlickerRound(maxEITOfOneFrame);
  r->maxShutterEIT = p * minAG >> 8;
  // Here the shutter range is served at preferredMaxExposureGain, so its bound grows by the same
  // gain.
  if (preferredMaxExposureClocks < p) {
    r->maxShutterEIT = r->maxShutterEIT * preferredMaxExposureGain >> 8;
  }
  r->preferredLimitEIT = preferredMaxExposureClocks * preferredMaxExposureGain >> 8;
  // Without a gain cap both bounds are 0; no EIT is below 0, so the two gain-cap branches are
  // never taken.
  r->gainCapHighEIT = maxGainCapInIntegration != 0 ? maxExposureLongFrame * cap >> 8 : 0;
  r->gainCapLowEIT = maxGainCapInIntegration != 0 ? maxExposureLongFrame * minAG >> 8 : 0;
  r->maxFlickerEIT = (oneFrame * cap >> 8) * preferredMaxExposureGain >> 8;
  r->maxAGCEIT = oneFrame * maxAGC >> 8;
  r->maxFrameEIT = FlickerRound(maxExposureLongFrame) * maxAGC >> 8;
  r->maxGainEIT = maxExposureLongFrame * maxHighAGC >> 8;
  // Microseconds to pixel clocks: 500 us at 100,000,000 clocks per second is 50,000 clocks.
  minEITwGainCapClocks = uint64_t{pixelClock} * minEITwGainCapInMicroSec / 1'000'000;
  maxFlickerExposureLongFrame = FlickerRound(maxExposureLongFrame);
  maxEIT = maxExposureLongFrame * maxHighAGC >> 8;
}

// Tests the ranges in order and takes the first that fits, so moving a branch changes which mode
// wins. Each branch rounds the integration time to lines or periods first, then derives the gain
// from the rounded time, so the gain makes up what rounding lost.
void CAEAFE::SetParamsToMeetTargetEITPrimary(uint64_t e, EITUpdateParams* params) {
  atMaxFrameLength = 0;
  atMaxGain = 0;
  exposureAtFrameLimit = 0;
  params->digitalGain = 256;
  const EITModeRanges& r = exposureModeRanges;
  const uint64_t w = virtFrmWidth;
  uint64_t exposure = 0;
  uint64_t gain = 256;

  if (exposureMode == kAEExposureManual) {
    // Integration time is fixed here and only the gain follows the EIT. The order of the limits
    // matters: the time is raised to at least one normal frame, and the longest frame, applied
    // last, wins over that.
    uint64_t t = std::min<uint64_t>(manualIntegrationTime, maxFrameClocks);
    t = std::max<uint64_t>(t, w * virtFrmHeight);
    t = std::min<uint64_t>(t, w * maxVirtFrmHeight);
    exposure = t;
    // The inner max keeps the upper bound at 256 or more, since std::clamp is undefined when its
    // bounds are reversed.
    gain = std::clamp<uint64_t>(DivideOrZero(e * 256, t), 256, std::max(maxHighAGC, 256u));
    exposureAtFrameLimit = 1;
    atMaxFrameLength = t == maxFrameClocks;
  } else {
    const uint64_t p = AlignmentPeriod(*this);
    const uint64_t h = preferredMaxExposureClocks;
    const uint64_t f = preferredMaxExposureUsec != 0 ? preferredMaxExposureGain : 256;
    const uint64_t periodAtMinGain = p * minAG >> 8;
    // The preferred time is shorter than a flicker period, so whole lines are used instead of
    // periods. With 100-clock lines, a preferred 950 and an EIT of 2000, the exposure is 900 and
    // the gain 568.
    if (h < p && e < r.preferredLimitEIT) {
      exposureMode = kAEExposurePreferredShort;
      const uint64_t clamped = std::max(e, minExposure);
      exposure = AtLeastOne(DivideOrZero(std::min(h, clamped), w)) * w;
      gain = DivideOrZero(clamped * 256, exposure);
    } else if (e < r.maxShutterEIT && e < r.maxFlickerEIT) {
      exposureMode = kAEExposureShutter;
      const uint64_t g0 = h <= p ? f : 256;
      const uint64_t t = std::max(minExposure, DivideOrZero(e * 256, g0));
      const uint64_t u = minEITwGainCapClocks;
      uint64_t n;
      // Three steps: up to u the time grows, then it holds at u while the gain climbs to minAG,
      // then it grows again at minAG. With minAG 512, u 10,000, g0 256 and 100-clock lines, t =
      // 15,000 gives 10,000 at gain 384, and t = 30,000 gives 15,000 at gain 512.
      if (t < u) {
        n = DivideOrZero(t, w);
      } else if (t < (u * minAG >> 8)) {
        n = DivideOrZero(u, w);
      } else {
        n = DivideOrZero(t, w * minAG >> 8);
      }
      exposure = AtLeastOne(n) * w;
      gain = DivideOrZero(g0 * t, exposure);
    } else if (e < r.gainCapLowEIT) {
      exposureMode = kAEExposureFlicker;
      // Dividing by a period's EIT at minAG rounds the count down, so the gain lands at or just
      // above minAG. With a period of 1000 and minAG 512, an EIT of 7000 gives 3 periods and gain
      // 597.
      exposure = AtLeastOne(DivideOrZero(e, periodAtMinGain)) * p;
      gain = DivideOrZero(e * 256, exposure);
    } else if (e < r.gainCapHighEIT) {
      exposureMode = kAEExposureFlicker;
      // The count comes from the lower bound, not from e, so the time stays put across this range
      // and only the gain rises.
      exposure = AtLeastOne(DivideOrZero(r.gainCapLowEIT, periodAtMinGain)) * p;
      gain = DivideOrZero(e * 256, exposure);
    } else if (e < r.preferredLimitEIT) {
      exposureMode = kAEExposureFlicker;
      exposure = std::min(AtLeastOne(DivideOrZero(e, p)) * p, preferredMaxExposureFlickerClocks);
      gain = DivideOrZero(e * 256, exposure);
    } else if (e < r.maxFlickerEIT) {
      exposureMode = kAEExposureFlicker;
      const uint64_t b = DivideOrZero(e * 256, f);
      exposure = AtLeastOne(DivideOrZero(b, periodAtMinGain)) * p;
      gain = DivideOrZero(f * b, exposure);
    } else if (e < r.maxAGCEIT) {
      exposureMode = kAEExposureFrameFlicker;
      exposure = FlickerRound(maxEITOfOneFrame);
      gain = DivideOrZero(e * 256, exposure);
      exposureAtFrameLimit = 1;
    } else if (e < r.maxFrameEIT) {
      exposureMode = kAEExposureFrameLengthen;
      // Taking maxAGC out first leaves the time needed at that gain; the part lost to whole
      // periods comes back as slightly more gain.
      const uint64_t b = DivideOrZero(e * 256, uint64_t{maxAGC});
      exposure = AtLeastOne(DivideOrZero(b, p)) * p;
      gain = DivideOrZero(maxAGC * b, exposure);
    } else if (e <= r.maxGainEIT) {
      exposureMode = kAEExposureLongestFrame;
      exposure = maxFlickerExposureLongFrame;
      // The min is needed because maxGainEIT uses the unrounded longest exposure; with the
      // shorter, period-aligned time the quotient can pass maxHighAGC.
      gain = std::min<uint64_t>(DivideOrZero(e * 256, exposure), maxHighAGC);
      atMaxFrameLength = 1;
    } else {
      exposureMode = kAEExposureDigital;
      exposure = maxFlickerExposureLongFrame;
      gain = maxHighAGC;
      // Twice maxEIT gives a digital gain of 512, that is 2.0.
      params->digitalGain = Gain16(DivideOrZero(e * 256, maxEIT));
      atMaxFrameLength = 1;
    }
  }
  params->exposure = static_cast<uint32_t>(exposure);
  params->analogGain = Gain16(gain);
  atMaxGain = params->analogGain >= maxHighAGC;
}

// A skip of 0 or more is taken as given and leaves sifrBlend alone; a negative one decides from
// the EIT. When sifrState is 0, sifr stays off either way.
void CAEAFE::LowlightSifrTurnoff(EITUpdateParams* params, uint64_t e, int32_t skip) {
  params->sifrSkip = 0;
  if (skip < 0) {
    params->sifrBlend = 0;
  }
  params->sifrTurnOff = params->sifrRequest = 0;
  if (sifrState == 0) {
    return;
  }
  if (skip >= 0) {
    params->sifrSkip = static_cast<uint32_t>(skip);
    return;
  }
  const bool useInFlight = inFlightUpdateValid != 0;
  const EITUpdateParams& ref = useInFlight ? inFlightUpdate : currentUpdate;
  if (sifrMode != 2) {
    const uint64_t t = sifrTurnoffEIT;
    // The start threshold is about 0.9 of the turn-off one. For t = 2850, tOn is 2560 and
    // fullBlend 1810.
    const uint64_t tOn = t * 256 / 285;
    const uint64_t fullBlend = tOn * 128 / 181;
    if (e <= fullBlend) {
      params->sifrBlend = 1.0f;
    } else if (e < tOn) {
      // Fades from 1 at fullBlend to 0 at tOn: with tOn 2560, e = 2000 gives 327, so the blend is
      // 71 / 106, about 0.67.
      const int64_t quotient = static_cast<int64_t>(DivideOrZero(tOn * 256, e));
      params->sifrBlend = static_cast<float>(quotient - 256) / 106.0f;
    } else {
      params->sifrBlend = 0.0f;
    }
    const bool running = metaData != nullptr && metaData->sifrCount != 0;
    // Hysteresis: a running sifr lasts until e reaches t, but a stopped one starts only at tOn or
    // below, so an EIT hovering between them does not toggle it.
    if ((running && e < t) || (!running && e <= tOn)) {
      const sEITParams& config = sensorConfigs[currentSensorConfig];
      if (config.splitPD != 0 && ref.splitPD != 0) {
        params->sifrRequest = 1;
      } else {
        params->sifrSkip = 1;
      }
    }
  }
  int64_t v = ref.sifrSkip;
  if (!useInFlight && switchedToMaster != 0 && masterSifrSkip >= 0 && v != masterSifrSkip) {
    VRM_ERROR("%s: first frame switch to master mismatch, sifrSkip prev %d, in meta %d\n", Name(),
              static_cast<int>(v), static_cast<int>(masterSifrSkip));
    v = masterSifrSkip;
  }
  // Flags the change from on to off, judged against the in-flight update if there is one, else the
  // current one.
  params->sifrTurnOff = v > 0 && params->sifrSkip == 0;
}

// Gives the companion exposure `ratio` times the main one's EIT. It reads the analog gain,
// exposure and digital gain, so those must be set first.
void CAEAFE::SetSifrParam(EITUpdateParams* params, float ratio) {
  const uint64_t main = uint64_t{params->analogGain} * params->exposure >> 8;
  const uint64_t e2 = base::SaturatingCast<uint64_t>(static_cast<double>(main) * ratio);
  // Without a flicker frequency there are no periods to align the companion exposure to.
  if (e2 < flickerPeriod || flickerFreq == 0) {
    const double scaled = static_cast<double>(params->exposure) * params->analogGain / 256.0;
    params->sifrExposure = base::SaturatingCast<uint32_t>(scaled * ratio);
    params->sifrAnalogGain = 256;
  } else {
    const uint64_t f = flickerFreq;
    LogLowFlicker(flickerFreq);
    // Dividing this by flickerFreq gives one flicker period in clocks, which means the frequency
    // carries 15 fraction bits.
    const uint64_t period = uint64_t{pixelClock} << 15;
    const uint64_t scaledExposure =
        base::SaturatingCast<uint64_t>(static_cast<double>(params->exposure) * ratio);
    const uint64_t n = DivideOrZero(f * scaledExposure, period + f / 2);
    uint64_t sifr = DivideOrZero(f / 2 + period * (n + 1), f);
    // One period more than the scaled exposure holds is tried first, and dropped if it would need
    // a gain below 1.0. With 1000-clock periods, a scaled exposure of 2500 and e2 = 5000, 3000 is
    // kept at gain 426; with e2 = 2500 it falls back to 2000 at gain 320.
    if (sifr > e2) {
      sifr = DivideOrZero(f / 2 + period * n, f);
    }
    params->sifrExposure = static_cast<uint32_t>(sifr);
    params->sifrAnalogGain = Gain16(DivideOrZero(e2 << 8, sifr));
  }
  params->sifrDigitalGain = params->digitalGain;
}

// The order matters: the primary step sets what the companion is derived from, and the frame size
// comes after both because it may shorten either exposure.
void CAEAFE::SetParamsToMeetTargetEIT(uint64_t e, EITUpdateParams* params, uint32_t minFrameLines) {
  SetParamsToMeetTargetEITPrimary(e, params);
  LowlightSifrTurnoff(params, e, -1);
  if (SifrOn(*params)) {
    SetSifrParam(params, 0.25f);
  } else {
    params->sifrExposure = 0;
    params->sifrAnalogGain = params->sifrDigitalGain = 0;
  }
  ComputeFrameSize(params, minFrameLines, false);
  // Compared only now, so that the final, possibly shortened exposure decides between a full
  // update and one of gains and frame only.
  params->updateMask = (SameIntegration(*params, currentUpdate) && forceUpdate == 0)
                           ? ae_update::kGainsAndFrame
                           : ae_update::kFull;
  lastExposure = params->exposure;
  lastAnalogGain = params->analogGain;
  lastDigitalGain = params->digitalGain;
}

// With keepLimits the frame may pass maxVirtFrmHeight and the main exposure is left alone; without
// it, the frame is capped and AdjustExposureToBlank fits the exposures to it.
void CAEAFE::ComputeFrameSize(EITUpdateParams* params, uint32_t minFrameLines, bool keepLimits) {
  const uint64_t w = virtFrmWidth;
  const bool sifr = SifrOn(*params);
  const uint64_t m = minFrameLines != 0 ? minFrameLines : virtFrmHeight;
  const uint64_t imageHeight = metaData != nullptr ? metaData->exposure.imageHeight : 0;
  // The frame must hold the exposure, rounded to the nearest line, plus blanking, and also the
  // image plus its margin. An exposure of 33,400 with 1000-clock lines and 20 blanking lines needs
  // 53.
  uint64_t need = std::max(blankingLines + DivideOrZero(params->exposure + w / 2, w),
                           frameLineMargin + imageHeight);
  if (sifr) {
    need += sifrExtraLines;
  }
  if (keepLimits) {
    params->vFrameSize = static_cast<uint32_t>(std::min<uint64_t>(std::max(m, need), 1u << 24));
    const uint64_t cap = Minus(sifrExtraLines, blankingLines) * w;
    if (sifr && params->sifrExposure > cap) {
      const uint64_t old = params->sifrExposure;
      params->sifrExposure = static_cast<uint32_t>(cap);
      params->sifrAnalogGain = Gain16(DivideOrZero(old * params->sifrAnalogGain + cap / 2, cap));
    }
  } else {
    uint64_t lines = std::min<uint64_t>(std::max(m, need), maxVirtFrmHeight);
    // In this mode a frame with sifr never exceeds virtFrmHeight, and one without that outgrows it
    // jumps straight to maxVirtFrmHeight.
    if (unifiedBracketingMode == 3) {
      if (sifr) {
        lines = std::min<uint64_t>(lines, virtFrmHeight);
      } else if (lines > virtFrmHeight) {
        lines = maxVirtFrmHeight;
      }
    }
    params->vFrameSize = static_cast<uint32_t>(lines);
    AdjustExposureToBlank(params);
  }
  params->sifrLines = sifr ? sifrExtraLines : 0;
}

// Cuts exposures that do not fit the longest allowed frame and raises their analog gain to keep
// exposure times gain about equal.
void CAEAFE::AdjustExposureToBlank(EITUpdateParams* params) {
  const uint64_t w = virtFrmWidth;
  const bool sifr = SifrOn(*params);
  const uint64_t frame =
      (unifiedBracketingMode == 3 && sifr) ? uint64_t{virtFrmHeight} : maxVirtFrmHeight;
  uint64_t limit;
  if (!sifr) {
    limit = Minus(frame, blankingLines) * w;
  } else {
    limit = Minus(frame, uint64_t{sifrExtraLines} + blankingLines) * w;
    const uint64_t p = flickerPeriod;
    if (p != 0 && limit >= p) {
      const uint64_t rest = limit % p;
      // The shortened limit stays on whole flicker periods unless it is within 1 % above one. For
      // a period of 10,000, a limit of 25,300 becomes 20,000, while 20,050 stays.
      if (static_cast<double>(rest) / static_cast<double>(p) > 0.01) {
        limit -= rest;
      }
    }
  }
  if (params->exposure > limit) {
    const uint64_t old = params->exposure;
    params->exposure = static_cast<uint32_t>(limit);
    const uint64_t gainCap = analogGainCap != 0 ? analogGainCap : maxHighAGC;
    // Half the limit is added to round to nearest: 30,000 at gain 256 cut to 20,000 gives 384. If
    // the cap below bites, the rest of the EIT is lost, as the digital gain is not raised.
    const uint64_t raised = DivideOrZero(old * params->analogGain + limit / 2, limit);
    params->analogGain = Gain16(std::min(raised, gainCap));
  }
  const uint64_t sifrCap = Minus(sifrExtraLines, blankingLines) * w;
  if (sifr && params->sifrExposure > sifrCap) {
    const uint64_t old = params->sifrExposure;
    params->sifrExposure = static_cast<uint32_t>(sifrCap);
    params->sifrAnalogGain =
        Gain16(DivideOrZero(old * params->sifrAnalogGain + sifrCap / 2, sifrCap));
  }
}

// Writes one bracket frame straight into currentUpdate. The extraGain already there is kept and
// enters the EIT, so it must be right before the call.
void CAEAFE::SetUpBktEitUpdateParam(uint32_t exposure, uint32_t frameLines, uint16_t analogGain,
                                    uint8_t index, uint8_t count, uint64_t referenceEit) {
  EITUpdateParams& u = currentUpdate;
  u.exposure = exposure;
  u.vFrameSize = frameLines;
  u.analogGain = analogGain;
  u.digitalGain = 256;
  uint64_t eit = uint64_t{analogGain} * exposure >> 8;
  eit = eit * u.extraGain >> 8;
  u.eit = eit * evMinusFactor >> 8;
  u.updateMask = ae_update::kFull;
  u.bracketIndex = index;
  u.bracketFlag = 0;
  // How far this frame is from the reference, with 256 as 1.0: a reference of 8000 against an EIT
  // of 2000 gives ratio 1024 and bracketEV -512, two stops darker. A zero EIT ends up as ratio 1,
  // not 0.
  const double ratio = u.eit == 0 ? 0.0 : static_cast<double>(referenceEit) / u.eit * 256.0;
  u.bracketRatio = std::max<uint32_t>(base::SaturatingCast<uint32_t>(ratio), 1);
  const double ev = (u.eit == 0 || referenceEit == 0)
                        ? 0.0
                        : std::log2(static_cast<double>(u.eit) / referenceEit) * 256.0;
  u.bracketEV = base::SaturatingCast<int16_t>(ev);
  u.bracketLast = index + 1 == count;
  u.bracketFirst = index == 0;
  lastExposure = exposure;
  lastAnalogGain = analogGain;
  lastDigitalGain = 256;
}

}  // namespace irisk
