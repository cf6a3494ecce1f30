// The AD5843's own steps of the difference focus model: the calibration intake with its open-loop
// range, bottom-stop faces, gravity-compensated and linear ranges, the DAC limits of its optics,
// the linear range's ratios, gravity's Bz limits, the bottom-stop Bz codes, the raw-offset
// recalibration and the focus offset of its paired module.

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/drivers/actuators/CAutoFocusAD5843.h"

namespace irisk {
namespace {

// Casting a float outside the int32 range is undefined in C++, so the computed heights go through
// the saturating cast.
int32_t Truncated(float value) { return base::SaturatingCast<int32_t>(value); }

}  // namespace

bool CAutoFocusAD5843::ChipApsRecordUsable(const sApsCalData& r) const {
  // The finite test is needed beside the zero test because a NaN compares unequal to zero and
  // would pass.
  const auto nonZero = [](float v) { return v != 0.0f && std::isfinite(v); };
  const bool paired =
      r.cameraModule == 0x19 && (r.cameraVersion == 0x11 || r.cameraVersion == 0x0E);
  return std::isfinite(r.Cross_AF_emCoupling_C1) && std::isfinite(r.dynamicDistortionFactor_m) &&
         std::isfinite(r.dynamicDistortionFactor_b) &&
         (!paired || (nonZero(r.singleModulePFL) && nonZero(r.PFL_chart_distance)));
}

void CAutoFocusAD5843::APSCalibrationDataSet(const sApsCalData* record) {
  // A record that is refused ends the intake before any of the derived values below are touched.
  if (!RecordTake(record)) {
    return;
  }
  const sApsCalData& r = apsCal;
  OffsetsSave();
  // The end-stop offset is held at zero while the focus offset, the limits and the neutral
  // position are worked out, and comes back just before the bottom-stop estimate, which runs with
  // it.
  endStopOffsetSaved = endStopOffset;
  endStopOffset = 0.0f;
  APSGetFocusOffset();
  // The sign is 1 when the two lowest bits agree (0 or 3) and 0 when they differ (1 or 2).
  focusHallSign = (r.apsCalByte3 & 1) == ((r.apsCalByte3 >> 1) & 1) ? 1 : 0;
  if (r.cameraModule == 0x19 && r.cameraVersion == 0x0F && r.cameraBuild == 0x40 &&
      r.cameraConfig >= 1 && r.cameraConfig <= 3) {
    focusHallSign = 0;
  }
  if (WideModule() || TeleModule()) {
    gainScale = 1.0f;
  }
  // This must run before infDown and macroUp are copied from the DAC limits.
  updateAFDACLimits();
  dacToCurrent = kMaPerCode;
  afSensitivity = r.vcmSensitivity;
  const bool tele = TeleModule();
  sfrChartDistanceInf = r.chartDistanceA != 0 ? r.chartDistanceA : (tele ? 7500.0f : 3600.0f);
  sfrChartDistanceMacro = r.chartDistanceB != 0 ? r.chartDistanceB : (tele ? 400.0f : 100.0f);
  peakInfDown = r.infdPeak;
  peakMacroUp = r.mcupPeak;
  infDown = dacLimitLower;
  macroUp = dacLimitUpper;
  OpenLoopRangeCodes();
  // Both interaction corrections stay off for the neutral position and the bottom-stop estimate,
  // and are switched on again before the gravity sag is worked out.
  oisInteractionOn = selfInteractionOn = 0;
  ApsGetNeutralPosition();
  endStopOffset = endStopOffsetSaved;
  BottomStopReferenceEstimate();
  // The bottom-stop height has to be copied now, since quadraticPosition is set to the neutral
  // height a few lines on.
  bottomStopPosition = quadraticPosition;
  oisInteractionOn = selfInteractionOn = 1;
  ApsGetGravitySag();
  quadraticPosition = linearisedPosition = neutralZ;
  UpdateBzLimits(&bzLimitLower, &bzLimitUpper);
  // This copy stays unshifted. UpdateZGravity starts from it on each call, so that successive
  // shifts do not add up.
  bzCalibrated[0] = bzEffectiveLower = bzLimitLower;
  bzCalibrated[1] = bzEffectiveUpper = bzLimitUpper;
  const float n = static_cast<float>(neutralZ) / 256;
  const float s = static_cast<float>(gravitySag) / 256;
  // The span is taken at twice the sag above neutral: a sag of 12800 is 50 um, so the current is
  // that of 100 um above neutral, turned into codes with the sign reversed.
  sagSpan = -kCodesPerMa * CurrentAt(n + 2 * s);
  // The bottom stop's linearised height facing up, and facing down where the sag span moves the
  // stop's drive; with no span to that drive the face-down height is the face-up one.
  const float toDown = -1022.0f - static_cast<float>(r.Bottom_endStop_DAC);
  const float w1 =
      r.APS_Delta_C0 - (toDown != 0.0f ? sagSpan * r.aps_bottomEndStop_zPos / toDown : 0.0f);
  m_bottomZLinFaceUp =
      r.APS_Lin_C0 + r.APS_Lin_C1 * QuadraticRoot(r.APS_Delta_C2, r.APS_Delta_C1, r.APS_Delta_C0);
  m_bottomZLinFaceDown =
      r.APS_Lin_C0 + r.APS_Lin_C1 * QuadraticRoot(r.APS_Delta_C2, r.APS_Delta_C1, w1);
  // With the option set, the record's own stop codes replace the computed limits, and a zero code
  // means that the computed one stays.
  if (endStopDacOption != 0) {
    if (r.Bottom_endStop_DAC != 0) {
      bzEffectiveLower = r.Bottom_endStop_DAC;
    }
    if (r.Top_endStop_DAC != 0) {
      bzEffectiveUpper = r.Top_endStop_DAC;
    }
  }
  GetOLTargetPosition(static_cast<int16_t>(r.mcupPeak - kZeroCurrentDac), &m_zMacroUp, 1.0f);
  GetOLTargetPosition(static_cast<int16_t>(r.infdPeak - kZeroCurrentDac), &m_zInfDown, -1.0f);
  int b0 = 0;
  GetOLTargetPosition(static_cast<int16_t>(dacLimitLower - kZeroCurrentDac), &b0, 1.0f);
  // The window reaches 30 um above the macro height and 25 um below the lower of the two far
  // heights. Known end stops then narrow it to 5 um under the top stop and 15 um above the bottom
  // one: a top stop at 300 um caps it at 295 * 256 = 75520.
  gcolTop = m_zMacroUp + 7680;
  gcolBottom = std::min(b0, m_zInfDown) - 6400;
  if (r.aps_topEndStop_zPos != 0) {
    gcolTop = std::min(gcolTop, Truncated((r.aps_topEndStop_zPos - 5) * 256));
    gcolBottom = std::max(gcolBottom, Truncated((r.aps_bottomEndStop_zPos + 15) * 256));
  }
  ArcTimingFromResonance();
  // The ratios computed here scale the margins in LinearRangeEnds, so the order matters.
  ApsCalculateLinearRange();
  LinearRangeEnds();
  velocityCount = 0;
  velocityPosition = 0.0f;
  velocityInput = velocityOutput = 0.0f;
  // This closes the OffsetsSave near the start; a return added in between would leave the saved
  // offsets unrestored.
  OffsetsRestore();
}

void CAutoFocusAD5843::OpenLoopRangeCodes() {
  const sApsCalData& r = apsCal;
  // The record's codes are used only as a pair; if either is zero, both ends are derived.
  if (r.linear_Top_Delta_DAC != 0 && r.linear_Bottom_Delta_DAC != 0) {
    olRangeCode[0] = r.linear_Bottom_Delta_DAC;
    olRangeCode[1] = r.linear_Top_Delta_DAC;
  } else {
    // From the linear range that stands, the construction's or the last calibration's.
    const auto code = [&](int32_t z) {
      return static_cast<int16_t>(base::ClampedCast<int32_t>(
          kCodesPerMa * CurrentAt(static_cast<float>(z) / 256), -32768, 32767, 0));
    };
    olRangeCode[0] = code(linearBottom);
    olRangeCode[1] = code(linearTop);
  }
  for (int i = 0; i < 2; ++i) {
    olRangePosition[i] = HeightAt(static_cast<float>(olRangeCode[i]) / kCodesPerMa) * 256;
  }
}

void CAutoFocusAD5843::LinearRangeEnds() {
  const sApsCalData& r = apsCal;
  linearZLinBottom = std::min(linearZLinBottom, 11520);  // 45 um
  const float rb = linearRatio[0];
  const float rt = linearRatio[1];
  const auto at = [](int32_t z, float offset) { return Truncated(static_cast<float>(z) + offset); };
  if (r.linear_zLaser_BottomLin != 0 && r.linear_zLaser_TopLin != 0) {
    // The lower end is the higher of 25 um under the linear region and 15 um above the stop, both
    // scaled by the ratio. With a region bottom of 11520, a stop at 2560 and a ratio of 1, a is
    // 5120 and b is 6400, so 6400 is taken. If the stop estimate lies above the region, a is used.
    const int32_t a = at(linearZLinBottom, -6400 * rb);
    const int32_t b = at(bottomEndStopZeLin, 3840 * rb);
    linearBottom = (a > b || bottomEndStopZeLin > linearZLinBottom) ? a : b;
    linearTop = at(linearZLinTop, 7680 * rt);
    // The ceiling, 5 um under the top stop at a ratio of 1, applies only to builds below 0x40 and
    // to modules 0x23 and 0x24.
    const int32_t ceiling = at(m_TopStopZLinFaceUp, -1280 * rt);
    const bool lowered = r.cameraBuild < 0x40 || r.cameraModule == 0x23 || r.cameraModule == 0x24;
    if (linearTop > ceiling && lowered) {
      linearTop = ceiling;
    }
  } else {
    linearBottom = at(linearZLinBottom, -6400 * rb);
    linearTop = at(linearZLinTop, 7680 * rt);
  }
}

void CAutoFocusAD5843::ApsCalculateLinearRange() {
  CAutoFocusDeltaModel::ApsCalculateLinearRange();
  const sApsCalData& r = apsCal;
  // The ratios of the estimated to the measured spans from each end of the linear region to its
  // stop, taken only where both spans run the same way.
  linearRatio[0] = linearRatio[1] = 1.0f;
  const float bottomStop = 256 * r.aps_bottomEndStop_zPos;
  const auto laserBottom = static_cast<float>(r.linear_zLaser_BottomLin);
  if (r.linear_zLaser_BottomLin != 0 && bottomStop < laserBottom &&
      linearZLinBottom > bottomEndStopZeLin) {
    // An estimated span of 2560 over a measured one of 5120 gives 0.5. The conditions above keep
    // the divisor from being zero.
    linearRatio[0] = std::clamp(
        static_cast<float>(linearZLinBottom - bottomEndStopZeLin) / (laserBottom - bottomStop),
        0.0f, 2.0f);
  }
  const float topStop = 256 * r.aps_topEndStop_zPos;
  const auto laserTop = static_cast<float>(r.linear_zLaser_TopLin);
  if (r.linear_zLaser_TopLin != 0 && topStop > laserTop && linearZLinTop < m_TopStopZLinFaceUp) {
    // Both differences are negative here, so the ratio comes out positive.
    linearRatio[1] = std::clamp(
        static_cast<float>(linearZLinTop - m_TopStopZLinFaceUp) / (laserTop - topStop), 0.0f, 2.0f);
  }
}

void CAutoFocusAD5843::updateAFDACLimits() {
  const sApsCalData& r = apsCal;
  float f = 4.0f;
  if (r.EFL != 0) {
    // The record holds the focal length in 16.16 fixed point: 262144 is 4.0, the same as the
    // default used when the field is zero.
    f = static_cast<float>(r.EFL) / 65536;
  } else if (r.cameraModule == 0x18 || r.cameraModule == 0x1A || r.cameraModule == 0x24) {
    f = 6.6f;
  }
  DacLimitsCompute(f, r.cameraModule == 0x17 || r.cameraModule == 0x23);
}

// Gravity.

int CAutoFocusAD5843::UpdateZGravity(float g, bool apply) {
  // The gravity value is passed by address, so it is stored only after this call, as the call
  // leaves it.
  if (!GravityWindowMove(&g, apply)) {
    return 0;
  }
  currentGravity = g;
  // A module of neither set keeps the limits that the calibration left and shifts from them.
  bzLimitLower = bzCalibrated[0];
  bzLimitUpper = bzCalibrated[1];
  UpdateBzLimits(&bzLimitLower, &bzLimitUpper);
  if (endStopDacOption == 0) {
    bzEffectiveLower = bzLimitLower;
    bzEffectiveUpper = bzLimitUpper;
    return 0;
  }
  // Gravity of 1 shifts nothing, 0 shifts by half the sag span and -1 by all of it.
  const float shift = (1 - g) / 2 * sagSpan;
  bzLimitLower += shift;
  bzLimitUpper += shift;
  bzEffectiveLower =
      apsCal.Bottom_endStop_DAC != 0 ? shift + apsCal.Bottom_endStop_DAC : bzLimitLower;
  bzEffectiveUpper = apsCal.Top_endStop_DAC != 0 ? shift + apsCal.Top_endStop_DAC : bzLimitUpper;
  return 0;
}

int CAutoFocusAD5843::ApsGetBzNearEndStop(int16_t* nearStop, int16_t* stop, bool faceUp) {
  float shift = 0.0f;
  // A measured gravity takes precedence over faceUp, which counts only before the first one and
  // then adds the whole span. The return value tells the caller which of the two was used.
  if (gravitySeen != 0) {
    shift = sagSpan * (1 - currentGravity) / 2;
  } else if (faceUp) {
    shift = sagSpan;
  }
  const auto code = [](float value) {
    return static_cast<int16_t>(base::ClampedCast<int32_t>(value, -32768, 32767, 0));
  };
  if (nearStop != nullptr) {
    *nearStop = code(static_cast<float>(apsCal.linear_Bottom_Delta_DAC) + shift);
  }
  if (stop != nullptr) {
    *stop = code(static_cast<float>(apsCal.Bottom_endStop_DAC) + shift);
  }
  return gravitySeen;
}

// The coefficient multiplies the code, so the correction is in codes too.
float CAutoFocusAD5843::ApsBzCorrection(float code) {
  const float hi = WideModule() ? 896.0f : 960.0f;
  return BzCoefficient(code, -448.0f, hi, apsCal.Bz_emCoupling_n_Delta,
                       apsCal.Bz_emCoupling_p_Delta) *
         code;
}

// Offsets.

void CAutoFocusAD5843::SetRecalibratedApsRawOffsetValue(int16_t chW, int16_t chE, float celsius,
                                                        int16_t code, int oisX, int oisY,
                                                        bool sysCfg) {
  if (!std::isfinite(celsius)) {
    return;
  }
  RawOffsetsTake(chW, chE, celsius, oisX, oisY);
  OffsetsSave();
  BottomStopReferenceEstimate(oisX, oisY);
  // The bottom stop's value must be kept here, because the estimate below writes tempCorrected
  // again; RawOffsetsApply needs both.
  const float u = tempCorrected;
  quadraticPosition = 0;
  selfInteractionOn = 1;
  SetAPSRaw(chW, chE, celsius);
  // The estimate is to see the code that goes with the raw values, so the code is recorded as the
  // last one without a drive being written.
  lastFocusCode = ClampCode(int32_t{code});
  APSDeltaGetPosition(nullptr, oisX, oisY, 0.0f, false, true);
  RawOffsetsApply(u, tempCorrected, sysCfg);
  OffsetsRestore();
}

void CAutoFocusAD5843::APSGetFocusOffset() {
  const sApsCalData& r = apsCal;
  oisInteractionOn = selfInteractionOn = 0;
  // ChipApsRecordUsable makes the same module test before it demands a non-zero focal length and
  // chart distance, so the two conditions have to change together.
  if (r.cameraModule == 0x19 && (r.cameraVersion == 0x11 || r.cameraVersion == 0x0E)) {
    infinityFocusPosition = r.pflAuxQ8;
    FocusOffsetFromPairedPfl();
  } else {
    FocusOffsetFromCharts();
  }
}

}  // namespace irisk
