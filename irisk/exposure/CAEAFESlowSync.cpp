// The slow-sync flash solver: for a dark scene whose flash-off and pre-flash frames are known,
// choose how long the main flash fires, how long the frame integrates and at what gain, so that
// the flash-lit subject reaches its level and the ambient background is not left black. Also the
// flash fall-off tables that weight the corners, which the engine builds at construction.
//
// Brightness values are on the lux scale of the flash analysis; durations in pixel clocks; a
// "gain for a level" is the EIT that the level needs divided by the light integrated.

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/exposure/CAEAFE.h"
#include "irisk/exposure/ae_weight_tables.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace {

// Side of the fall-off tables; also the bound used when indexing the centre weights.
constexpr unsigned kSide = 16;
// A previous solve this old or older is not used for smoothing.
constexpr uint64_t kSlowSyncMemory = 72'000'000;  // ISP time-code units
// Applied when the choice is limited and again at the fixed-point conversion, where it bounds the
// output to 24,576.
constexpr float kMaxSlowSyncGain = 96.0f;
// Stands in for the ambient-to-flash ratio of a tile that the flash does not brighten, and drives
// that tile's gain to about 0.
constexpr float kNoRatio = 10000.0f;

/// Reason codes of a slow sync that was turned off.
constexpr float kNoFlashWeight = 50001;
// Like the other codes, it goes to `decision[1]` and records why the first solve refused.
// `SpanSlowSyncExposureWithFlash` may still turn slow sync on afterwards, so a code does not prove
// that the final answer was off.
constexpr float kNotWorth = 100001;
constexpr float kFlashTooLong = 200001;
constexpr float kNoGapDominated = 300001;
constexpr float kFlashTooShort = 500001;
constexpr float kNoGapMixed = 700001;

// `minRow` and `minColumn` must stay below `kSide - 1`: at the last index the table builder would
// divide 0 by 0 there.
struct sFalloffShape {
  float corners[4];  // top left, top right, bottom left, bottom right
  unsigned minRow;
  unsigned minColumn;
  float minimum;
};

/// Two fall-off tables: the corners and the lowest value are the modules' own figures; between
/// them the factor falls smoothly, as a bowl around the lowest tile.
constexpr sFalloffShape kFalloff[2] = {
    {{1.614f, 1.351f, 1.432f, 1.203f}, 11, 11, 0.920f},
    {{1.733f, 1.727f, 1.419f, 1.375f}, 11, 8, 0.9725f},
};

}  // namespace

void CAEAFE::BuildFlashFalloffTables() {
  float* tables[2] = {slowSyncTableA, slowSyncTableB};
  for (unsigned t = 0; t < 2; ++t) {
    const sFalloffShape& s = kFalloff[t];
    const float u0 = static_cast<float>(s.minColumn) / (kSide - 1);
    const float v0 = static_cast<float>(s.minRow) / (kSide - 1);
    for (unsigned row = 0; row < kSide; ++row) {
      for (unsigned column = 0; column < kSide; ++column) {
        const float u = static_cast<float>(column) / (kSide - 1);
        const float v = static_cast<float>(row) / (kSide - 1);
        const float corner = (1 - u) * (1 - v) * s.corners[0] + u * (1 - v) * s.corners[1] +
                             (1 - u) * v * s.corners[2] + u * v * s.corners[3];
        // Distance from the lowest tile, scaled separately on each side so that it is -1 or 1 at
        // the edges. The bowl is then 0 at the lowest tile and 1 at the four corners, so tile (0,
        // 0) of the first table gets exactly 1.614 and tile (11, 11) gets 0.920.
        const float a = (u - u0) / (u < u0 ? u0 : 1 - u0);
        const float b = (v - v0) / (v < v0 ? v0 : 1 - v0);
        const float bowl = (a * a + b * b) / 2;
        tables[t][row * kSide + column] = s.minimum + (corner - s.minimum) * bowl;
      }
    }
  }
}

// Fills the ambient, pre-flash, ratio and weight maps and returns the sums behind the mean light.
// It needs `dilatedColumns_` from `DilateFlashOffTiles` and freshly reset diagnostics, since
// `weakTiles` is only counted up.
CAEAFE::sSlowSyncSums CAEAFE::SlowSyncParametersPiece(float r, uint16_t binning, unsigned rows,
                                                      unsigned columns) {
  sSlowSyncDiagnostics& dg = slowSync.diag;
  const float* falloff = (boardId == 160 || boardId == 161) ? slowSyncTableB : slowSyncTableA;
  sSlowSyncSums sums;
  // Below the lowest possible `fPlus`, so the first tile is recorded even if the flash adds
  // nothing.
  float largest = -1;
  for (unsigned row = 0; row < rows; ++row) {
    for (unsigned column = 0; column < columns; ++column) {
      // Weights and fall-off exist for 16 x 16 tiles only; tiles outside get weight 0 and fall-off
      // 1.
      const bool inCentre = row < kSide && column < kSide;
      const float cw = inCentre ? static_cast<float>(centerWeightFDAE[row][column]) : 0.0f;
      // Each frame is normalised by its own starting EIT, so the difference between the two values
      // is the light added by the pre-flash.
      const float ya = NormalisedBrightness(static_cast<float>(flashOffTiles[row][column]),
                                            flashOffParams.frameStartEit, binning, false);
      const float yp = NormalisedBrightness(static_cast<float>(tileLuma[row][column]),
                                            preflashParams.frameStartEit, binning, false);
      ambientMap_[row][column] = ya;
      preflashMap_[row][column] = yp;
      const float f = yp - ya;
      const float fPlus = std::max(f, 0.0f);
      tileRatio_[row][column] = r * f > 0 ? ya / (r * f) : kNoRatio;
      float fw = 0;
      if (f > 0) {
        // Favours tiles that the flash lifts far above their ambient light. The 5 keeps near-black
        // tiles from dividing by almost nothing.
        fw = cw * fPlus / (ya + 5);
        const float d = static_cast<float>(dilatedColumns_[row][column]);
        // Fades the weight around bright flash-off tiles without a step at 850: a dilated value of
        // 900 halves it.
        if (d > 850) {
          fw /= 0.02f * (d - 850) + 1;
        }
      }
      // The map keeps whole numbers, while the sums below use the unrounded weight.
      flashWeight_[row][column] = static_cast<uint32_t>(fw);
      sums.cw += cw;
      sums.cwF += cw * fPlus;
      sums.cwA += cw * ya;
      sums.fw += fw;
      sums.fwF += fw * fPlus;
      sums.fwA += fw * ya;
      if (fPlus > largest) {
        largest = fPlus;
        dg.largestColumn = column;
        dg.largestRow = row;
      }
      const float fall = inCentre ? falloff[row * kSide + column] : 1.0f;
      // Weak means the flash adds less than a tenth of the ambient light, or less than 8, after
      // fall-off. With ambient 200, an added 15 at fall-off 1.2 gives 18 against 20 and counts.
      if (std::max(0.1f * ya, 8.0f) > fall * fPlus) {
        ++dg.weakTiles;
      }
      ++sums.tiles;
    }
  }
  return sums;
}

// Spreads bright flash-off values over the 3 x 3 neighbourhood of inner tiles, so that the flash
// weight also fades beside a light source. Edge rows skip the vertical pass and edge columns the
// horizontal one, which keeps the neighbour indices in range.
void CAEAFE::DilateFlashOffTiles(unsigned rows, unsigned columns) {
  // Down the inner rows first, then across the inner columns of that.
  for (unsigned row = 0; row < rows; ++row) {
    for (unsigned column = 0; column < columns; ++column) {
      uint32_t v = flashOffTiles[row][column];
      if (row > 0 && row + 1 < rows) {
        v = std::max({v, flashOffTiles[row - 1][column], flashOffTiles[row + 1][column]});
      }
      dilated_[row][column] = v;
    }
  }
  for (unsigned row = 0; row < rows; ++row) {
    uint32_t previous = dilated_[row][0];
    for (unsigned column = 0; column < columns; ++column) {
      const uint32_t own = dilated_[row][column];
      uint32_t v = own;
      if (column > 0 && column + 1 < columns) {
        v = std::max({own, previous, dilated_[row][column + 1]});
      }
      previous = own;
      dilatedColumns_[row][column] = v;
    }
  }
}

void CAEAFE::ResetSlowSyncDiagnostics() {
  sSlowSyncDiagnostics& dg = slowSync.diag;
  dg = {};
  // -1 marks a value not computed in this solve, because 0 can be a real result.
  dg.decision[0] = dg.decision[1] = -1;
  dg.faceAmbient = dg.facePreflash = -1;
  dg.faceLevel = dg.levelFromA2F2 = dg.levelFromA1F1 = -1;
}

CAEAFE::sSlowSyncLight CAEAFE::SlowSyncLight(const sSlowSyncSums& sums) {
  sSlowSyncDiagnostics& dg = slowSync.diag;
  // With no flash weight the sums are 0 too, so this floor makes a2 and f2 come out as 0 rather
  // than NaN.
  const float sumFw = std::max(sums.fw, 0.001f);
  sSlowSyncLight light;
  light.a1 = sums.cw > 0 ? sums.cwA / sums.cw : 0;
  light.f1 = sums.cw > 0 ? sums.cwF / sums.cw : 0;
  light.a2 = sums.fwA / sumFw;
  light.f2 = sums.fwF / sumFw;
  dg.rawF1 = light.f1;
  dg.rawF2 = light.f2;
  dg.rawA1 = light.a1;
  dg.rawA2 = light.a2;
  dg.tag = flashAnalysisTag;
  dg.preflashEIT = static_cast<float>(preflashParams.eit);
  dg.preflashStartEIT = static_cast<float>(preflashParams.frameStartEit);
  dg.flashOffEIT = static_cast<float>(flashOffParams.eit);
  dg.flashOffStartEIT = static_cast<float>(flashOffParams.frameStartEit);
  return light;
}

void CAEAFE::PullSlowSyncLightToFace(const sSlowSyncInputs& in, sSlowSyncLight& light) {
  sSlowSyncDiagnostics& dg = slowSync.diag;
  const float f = std::min(5 * in.faceWeight, 1.0f);
  dg.faceFraction = f;
  const float c = std::max(in.facePreflash - in.faceAmbient, 0.0f);
  light.a1 = f * in.faceAmbient + (1 - f) * light.a1;
  light.f1 = f * c + (1 - f) * light.f1;
  light.a2 = std::clamp(f * in.faceAmbient + (1 - f) * light.a2, 0.5f * in.faceAmbient,
                        2 * in.faceAmbient);
  light.f2 = f * c + (1 - f) * light.f2;
  // Without added light on the face the bounds would both be 0 and would wipe out what f2 has left
  // from the scene.
  if (c > 0) {
    light.f2 = std::clamp(light.f2, 0.5f * c, 2 * c);
  }
  dg.faceAmbient = in.faceAmbient;
  dg.facePreflash = in.facePreflash;
}

// Returns true when the light was held near the previous solve's. `HoldSlowSyncSteady` then uses
// the `dA` and `dF` left in the diagnostics, so this must run first in each solve.
bool CAEAFE::SmoothSlowSyncLight(const sSlowSyncInputs& in, unsigned rows, unsigned columns,
                                 unsigned tiles, sSlowSyncLight& light) {
  sSlowSyncState& st = slowSync;
  sSlowSyncDiagnostics& dg = st.diag;
  const uint64_t now = IspTimeCodeGet();
  bool smoothing = false;
  float dA = 0;
  float dF = 0;
  // Starts afresh after no solve, a stale one, a requested restart, or when faces have just
  // appeared, since the light has then been pulled towards the face.
  if (st.lastSolve != 0 && now - st.lastSolve < kSlowSyncMemory && st.restart == 0 &&
      !(in.faces && !st.previousFaces) && tiles > 0) {
    // How far the maps moved, block of 4 x 4 tiles by block.
    float changeA = 0;
    float changeF = 0;
    for (unsigned br = 0; br < rows; br += 4) {
      for (unsigned bc = 0; bc < columns; bc += 4) {
        // Differences are summed with their sign inside a block and made absolute afterwards, so
        // noise between neighbouring tiles cancels while a real shift remains.
        float blockA = 0;
        float blockF = 0;
        for (unsigned row = br; row < std::min(br + 4, rows); ++row) {
          for (unsigned column = bc; column < std::min(bc + 4, columns); ++column) {
            blockA += st.previousAmbient[row][column] - ambientMap_[row][column];
            blockF += st.previousPreflash[row][column] - preflashMap_[row][column];
          }
        }
        changeA += std::fabs(blockA);
        changeF += std::fabs(blockF);
      }
    }
    dA = changeA / static_cast<float>(tiles) / std::max(st.previous[1], 1.0f);
    dF = changeF / static_cast<float>(tiles) / std::max(st.previous[1] + st.previous[0], 1.0f);
    // A change above 15 % in either map counts as a new scene, and the fresh light passes
    // unaltered.
    if (dA <= 0.15f && dF <= 0.15f) {
      // The flash terms may move by at least 10 %, the ambient ones only by `dA`. With a previous
      // f1 of 50 and e = 0.1, the new one is held to 45 to 55.
      const float e = std::max(0.1f, std::sqrt(dA * dA + dF * dF));
      const auto limit = [](float v, float previous, float c) {
        return std::clamp(v, (1 - c) * previous, (1 + c) * previous);
      };
      light.f1 = limit(light.f1, st.previous[0], e);
      light.a1 = limit(light.a1, st.previous[1], dA);
      light.f2 = limit(light.f2, st.previous[2], e);
      light.a2 = limit(light.a2, st.previous[3], dA);
      smoothing = true;
    }
  }
  dg.dA = dA;
  dg.dF = dF;
  // Stored after limiting, so the next solve is compared with the smoothed light. The order f1,
  // a1, f2, a2 is what the limits above rely on.
  st.previous[0] = light.f1;
  st.previous[1] = light.a1;
  st.previous[2] = light.f2;
  st.previous[3] = light.a2;
  // The maps are replaced only after the comparison, which needs the old ones.
  std::copy(&ambientMap_[0][0], &ambientMap_[0][0] + kAEMaxTiles, &st.previousAmbient[0][0]);
  std::copy(&preflashMap_[0][0], &preflashMap_[0][0] + kAEMaxTiles, &st.previousPreflash[0][0]);
  st.lastSolve = now;
  st.restart = 0;
  st.previousFaces = in.faces;
  dg.smoothed[0] = light.f1;
  dg.smoothed[1] = light.a1;
  dg.smoothed[2] = light.f2;
  dg.smoothed[3] = light.a2;
  return smoothing;
}

// Raises the levels by up to 1.3 in dim light and lowers them to 0.7 for faces that the flash
// brightens strongly. Without faces, x = 10 gives 1.15; a face gain of 15 gives 0.85.
CAEAFE::sSlowSyncLevels CAEAFE::SlowSyncTargetLevels(const sSlowSyncInputs& in,
                                                     const sSlowSyncLight& light, int32_t levelA,
                                                     int32_t levelB) {
  sSlowSyncDiagnostics& dg = slowSync.diag;
  const float x = light.a2 + light.f2;
  const float g1 = in.faces ? (x < 3 ? 1.3f : (x < 6 ? 1.3f - 0.3f * (x - 3) / 3 : 1.0f))
                            : (x < 5 ? 1.3f : (x < 15 ? 1.3f - 0.3f * (x - 5) / 10 : 1.0f));
  float g2 = 1.0f;
  if (in.faces) {
    const float d = in.facePreflash - in.faceAmbient;
    g2 = d < 10 ? 1.0f : (d < 20 ? 1.0f - 0.3f * (d - 10) / 10 : 0.7f);
    // A face that changes by less than 1 also gets 0.7, overriding the 1.0 from the line above.
    if (static_cast<int32_t>(std::fabs(d)) == 0) {
      g2 = 0.7f;
    }
  }
  const float top = brightnessLevels[5];
  sSlowSyncLevels levels;
  // The names cross: la is made from `levelB`, lb from `levelA`. Both are cut to whole numbers and
  // capped at the top brightness level.
  levels.la = std::min(top, static_cast<float>(static_cast<int32_t>(g1 * levelB * g2)));
  levels.lb = std::min(top, static_cast<float>(static_cast<int32_t>(g1 * levelA * g2)));
  dg.la = static_cast<uint32_t>(levels.la);
  dg.lb = static_cast<uint32_t>(levels.lb);
  return levels;
}

float CAEAFE::SlowSyncTableExposure(float eit) {
  // Works on a copy so that the table lookup does not disturb `currentUpdate`; only the resulting
  // exposure is kept.
  EITUpdateParams scratch = currentUpdate;
  SetParamsToMeetTargetEIT(base::SaturatingCast<uint64_t>(eit), eCAETableType{0}, &scratch, true,
                           true, 0, 0, 0.0f, -1);
  return static_cast<float>(scratch.exposure);
}

// `light` is brightness times duration. The floor keeps the division finite when nothing was
// integrated.
float CAEAFE::SlowSyncGainFor(float level, float light, uint16_t binning) const {
  return LevelToEIT(level, 1.0f, binning) / std::max(light, 1e-6f);
}

// Tests whether a long exposure pays, derives the flash-to-exposure ratio mu, and hands over to
// the flash-dominated or the mixed solve. If those refuse and `retry` still holds, a flash
// spanning the exposure is tried.
CAEAFE::sSlowSyncChoice CAEAFE::SolveSlowSync(const sSlowSyncInputs& in,
                                              const sSlowSyncLight& light,
                                              const sSlowSyncLevels& levels, bool noStatistics) {
  sSlowSyncDiagnostics& dg = slowSync.diag;
  const float a1 = light.a1, f1 = light.f1, a2 = light.a2, f2 = light.f2;
  const float la = levels.la, lb = levels.lb;
  const float e0 = SlowSyncTableExposure(LevelToEIT(lb, a1, in.binning));
  sSlowSyncChoice choice;
  choice.exposure = std::min(e0, in.maxExposure);
  choice.flash = in.nominalFlash;
  bool retry = true;

  if (noStatistics) {
    // Nothing brighter under the pre-flash.
    choice.slowSync = false;
    dg.decision[1] = kNoFlashWeight;
    dg.smoothed[0] = dg.smoothed[1] = dg.smoothed[2] = dg.smoothed[3] = -1;
  } else {
    // Whether a long exposure is worth it, and how the light is shared.
    const float g0 =
        LevelToEIT(la, 1.0f, in.binning) / std::max(a1 * (in.minGap + in.nominalFlash), 1e-6f);
    // Setting the same gain for both targets, la for a2 and f2 and lb for a1 and f1, gives flash /
    // exposure = a / b. If b is not above a, the flash would have to last as long as the exposure
    // or longer.
    const float a = a1 * la - a2 * lb;
    const float b = (f2 * lb - f1 * la) * in.r;
    dg.a = a;
    dg.b = b;
    // Grows with ambient light on a log scale from 0 at 256 to 1 at 1024; a1 = 512 gives 0.5.
    const float beta = a1 <= 256 ? 0.0f : (a1 < 1024 ? std::log(a1 / 256) / std::log(4.0f) : 1.0f);
    float gamma = 0;
    // Grows when a dark scene is lit evenly by the flash: f1 = 15 with f2 = 30 gives 0.5. Between
    // a1 = 10 and 15 it fades out, so it does not switch off abruptly. The test on f1 also guards
    // the division.
    if (a1 < 15 && f1 > 10 && !in.faces) {
      gamma = std::clamp((f1 / std::max(f2 / f1 - 1, 1.0f) - 10) / 10, 0.0f, 1.0f);
      if (a1 > 10) {
        gamma *= (15 - a1) / 5;
      }
    }
    dg.gamma = gamma;
    if (g0 < 1 || beta == 1 || gamma == 1 || b <= a || b < 0) {
      choice.slowSync = false;
      choice.gain = 16;
      dg.decision[1] = kNotWorth;
      dg.decision[0] = 0;
      // A scene with enough ambient light stays refused; a refusal for the other reasons still
      // gets the spanning flash.
      retry = !(g0 < 1) && beta != 1;
    } else {
      // Without a usable a / b the nominal flash's share of the exposure is taken.
      const float w = (a > 0 && b > 0) ? a / b : in.nominalFlash / std::max(choice.exposure, 1.0f);
      // Both beta and gamma pull the ratio towards 1, a flash as long as the exposure. With gamma
      // = 0, beta = 0.5 and w = 0.2, mu is 0.6.
      const float mu = gamma + (beta + w * (1 - beta)) * (1 - gamma);
      dg.mu = mu;
      if (mu <= in.nominalFlash / std::max(choice.exposure, 1.0f) || a < 0) {
        SolveFlashDominatedSlowSync(in, light, levels, choice);
      } else {
        SolveMixedSlowSync(in, light, levels, std::min(mu, 1.0f), choice);
      }
    }
  }
  if (!choice.slowSync && retry) {
    SpanSlowSyncExposureWithFlash(in, light, levels, choice);
  }
  return choice;
}

void CAEAFE::SolveFlashDominatedSlowSync(const sSlowSyncInputs& in, const sSlowSyncLight& light,
                                         const sSlowSyncLevels& levels, sSlowSyncChoice& choice) {
  // The flash lights the subject, the exposure only the background.
  sSlowSyncDiagnostics& dg = slowSync.diag;
  const float a1 = light.a1, f1 = light.f1, a2 = light.a2, f2 = light.f2;
  const float la = levels.la, lb = levels.lb;
  const float r = in.r;
  const float ef = f2 * r;
  // The darker the ambient light on the subject, the longer the flash and the higher the level.
  // The pieces meet at a2 = 3 (1.5 and 1.02) and at 5 (1 and 1), so the result does not jump.
  float factor = 1;
  float lvl = la;
  if (a2 < 1) {
    factor = 4;
    lvl = 1.1f * la;
  } else if (a2 < 3) {
    factor = 4 - 1.25f * (a2 - 1);
    lvl = (1.1f - 0.04f * (a2 - 1)) * la;
  } else if (a2 < 5) {
    factor = 1.5f - 0.25f * (a2 - 3);
    lvl = (1.02f - 0.01f * (a2 - 3)) * la;
  }
  const float reduce = f2 < 30 ? 1.0f : (f2 < 60 ? 1.0f - 0.75f * (f2 - 30) / 30 : 0.25f);
  float& flash = choice.flash;
  float& exposure = choice.exposure;
  float& gain = choice.gain;
  // With a2 = 2 and f2 = 45 the factors are 2.75 and 0.625, so the flash lasts about 1.72 times
  // the nominal one.
  flash = factor * reduce * in.nominalFlash;
  const float gA = SlowSyncGainFor(lvl, a2 * exposure + ef * flash, in.binning);
  const float gB = SlowSyncGainFor(lb, a1 * exposure + f1 * r * flash, in.binning);
  // The subject's gain counts for three quarters and the background's for one. The cap stops a
  // very dark background from lifting the gain more than 20 % above what the subject needs.
  gain = std::min(0.75f * gA + 0.25f * gB, 1.2f * gA);
  dg.decision[0] = gA * 1000;
  dg.decision[1] = gB * 1000;
  // A gain below 1 is not used; both durations are shortened instead, for the same result. If the
  // flash would fall under 1 ms, it stays there and the exposure supplies what is left of the
  // level, down to 0.
  if (gain < 1) {
    flash *= gain;
    exposure *= gain;
    gain = 1;
    if (flash < in.oneMs) {
      flash = in.oneMs;
      exposure =
          std::max((LevelToEIT(lvl, 1.0f, in.binning) - ef * flash) / std::max(a2, 1e-6f), 0.0f);
    }
  } else if (gain > 16) {
    // Holds the gain at 16 and makes up the missing light with a longer flash; if that exceeds the
    // limit, slow sync is refused.
    gain = 16;
    flash = (LevelToEIT(lvl, 1.0f, in.binning) / 16 - a2 * exposure) / std::max(ef, 1e-6f);
    if (flash > in.maxFlash) {
      choice.slowSync = false;
      dg.decision[1] = kFlashTooLong;
    }
  }
  // The exposure must outlast the flash by `minGap`.
  if (choice.slowSync && exposure - flash < in.minGap) {
    choice.slowSync = false;
    dg.decision[1] = kNoGapDominated;
  }
}

void CAEAFE::SolveMixedSlowSync(const sSlowSyncInputs& in, const sSlowSyncLight& light,
                                const sSlowSyncLevels& levels, float mu, sSlowSyncChoice& choice) {
  // The exposure carries its share of the light, the flash the rest.
  sSlowSyncDiagnostics& dg = slowSync.diag;
  const float la = levels.la;
  float& flash = choice.flash;
  float& exposure = choice.exposure;
  float& gain = choice.gain;
  // Per unit of exposure the frame receives a1 plus the flash light for a share mu of the time; t
  // is the EIT that brings this to lb.
  const float t = LevelToEIT(levels.lb, light.a1 + light.f1 * mu * in.r, in.binning);
  exposure = SlowSyncTableExposure(t);
  flash = mu * exposure;
  gain = exposure > 0 ? t / exposure : 16;
  // Captures by reference, so each call sees the flash and exposure as last changed.
  const auto resolveGain = [&]() {
    gain = SlowSyncGainFor(la, light.a2 * exposure + light.f2 * in.r * flash, in.binning);
  };
  // What the flash adds per unit of its duration; nothing when the main flash is no brighter
  // than none.
  const float perFlash = light.f2 * in.r;
  if (flash <= in.maxFlash && gain >= 16) {
    if (perFlash > 0) {
      flash = (LevelToEIT(la, 1.0f, in.binning) / 16 - light.a2 * exposure) / perFlash;
      gain = 16;
    }
    // When a longer flash cannot hold the gain at 16, the longest one is used and the gain may go
    // beyond 16.
    if (perFlash <= 0 || flash > in.maxFlash) {
      flash = in.maxFlash;
      resolveGain();
    }
  } else if (flash > in.maxFlash) {
    // The flash was cut short, so the gain found from t no longer fits and is solved again for la.
    flash = in.maxFlash;
    resolveGain();
  }
  if (flash < in.oneMs) {
    choice.slowSync = false;
    dg.decision[1] = kFlashTooShort;
  } else if (exposure - flash < in.minGap) {
    choice.slowSync = false;
    dg.decision[0] = 0;
    dg.decision[1] = kNoGapMixed;
  }
}

// Fallback with the flash on for as much of the exposure as `maxFlash` allows. It overwrites the
// refused choice entirely and switches slow sync back on, unless the flash comes out shorter than
// 1 ms.
void CAEAFE::SpanSlowSyncExposureWithFlash(const sSlowSyncInputs& in, const sSlowSyncLight& light,
                                           const sSlowSyncLevels& levels, sSlowSyncChoice& choice) {
  const float la = levels.la;
  choice.level = la;
  choice.predicted = light.a2 + light.f2 * in.r;
  choice.slowSync = true;
  choice.exposure = SlowSyncTableExposure(LevelToEIT(la, choice.predicted, in.binning));
  choice.flash = std::min(choice.exposure, in.maxFlash);
  if (choice.exposure - choice.flash < in.minGap) {
    choice.exposure = choice.flash + in.minGap;
  }
  if (choice.flash < in.oneMs) {
    choice.slowSync = false;
  }
  // Computed last, because the exposure may just have been stretched by the gap.
  choice.gain =
      SlowSyncGainFor(la, light.f2 * in.r * choice.flash + light.a2 * choice.exposure, in.binning);
}

void CAEAFE::LimitSlowSyncChoice(const sSlowSyncInputs& in, sSlowSyncChoice& choice) {
  if (!choice.slowSync) {
    return;
  }
  choice.exposure = std::min(choice.exposure, in.maxExposure);
  // The upper bound is raised to at least `oneMs`, since `std::clamp` is undefined when its bounds
  // are reversed.
  choice.flash = std::clamp(choice.flash, in.oneMs, std::max(in.maxFlash, in.oneMs));
  // Stretches only when the result fits `maxExposure`; the remaining conflict is settled in
  // `BoundSlowSyncChoice`.
  if (choice.exposure < choice.flash + in.minGap && choice.flash + in.minGap <= in.maxExposure) {
    choice.exposure = choice.flash + in.minGap;
  }
  choice.gain = std::min(choice.gain, kMaxSlowSyncGain);
}

float CAEAFE::SlowSyncToneRatio(const sSlowSyncInputs& in, const sSlowSyncLight& light,
                                const sSlowSyncLevels& levels, const sSlowSyncChoice& choice) {
  sSlowSyncDiagnostics& dg = slowSync.diag;
  const float gain = choice.gain, exposure = choice.exposure, flash = choice.flash;
  const float r = in.r;
  float tone = 1.0f;
  // EIT of brightness level 1; dividing by it turns integrated light times gain back into a level.
  const float unit = LevelToEIT(1.0f, 1.0f, in.binning);
  if (in.faces && unit > 0) {
    const float faceLevel =
        gain * (in.faceAmbient * exposure + (in.facePreflash - in.faceAmbient) * r * flash) / unit;
    dg.faceLevel = base::SaturatingCast<int32_t>(faceLevel);
    // A face short of 90 % of la is lifted to that point, at most threefold: la = 100 and a face
    // at 45 give 2.
    if (faceLevel > 0 && faceLevel < 0.9f * levels.la) {
      tone = std::min(0.9f * levels.la / faceLevel, 3.0f);
    }
  }
  if (choice.slowSync && unit > 0) {
    const float frameLevel = gain * (light.a1 * exposure + light.f1 * r * flash) / unit;
    // The frame as a whole may ask for up to 4, and the larger of the two requests wins.
    tone = std::max(tone, std::min(levels.lb / std::max(frameLevel, 1.0f), 4.0f));
    dg.levelFromA1F1 = base::SaturatingCast<int32_t>(frameLevel);
    dg.levelFromA2F2 =
        base::SaturatingCast<int32_t>(gain * (light.a2 * exposure + light.f2 * r * flash) / unit);
  }
  return tone;
}

// Holds the outputs near the last ones by the measured scene change, but only while smoothing is
// on and the on/off decision is the same; otherwise the old values belong to another kind of
// solve.
void CAEAFE::HoldSlowSyncSteady(const sSlowSyncInputs& in, bool smoothing,
                                sSlowSyncChoice& choice) {
  const sSlowSyncState& st = slowSync;
  const uint16_t decision = choice.slowSync ? 1 : 0;
  if (!smoothing || decision != st.previousDecision) {
    return;
  }
  const float c = std::max(st.diag.dA, st.diag.dF);
  const auto limit = [c](float v, float previous) {
    return std::clamp(v, (1 - c) * previous, (1 + c) * previous);
  };
  choice.gain = limit(choice.gain, st.previousGain);
  choice.flash = limit(choice.flash, st.previousFlash);
  // Limiting flash and exposure separately can close the gap between them, so it is restored here.
  choice.exposure = std::max(limit(choice.exposure, st.previousExposure), choice.flash + in.minGap);
  choice.tone = limit(choice.tone, st.previousTone);
}

// Runs after the hold, which may have moved values past their limits. `oneMs` is applied last to
// the flash and so wins over a smaller `maxFlash`.
void CAEAFE::BoundSlowSyncChoice(const sSlowSyncInputs& in, sSlowSyncChoice& choice) {
  float& flash = choice.flash;
  float& exposure = choice.exposure;
  flash = std::max(in.oneMs, std::min(flash, in.maxFlash));
  exposure = std::min(exposure, in.maxExposure);
  if (exposure < flash + in.minGap) {
    vrm::CLogger::Log(
        "Flash setting: min gap requirement violation, exposure %f flash %f, minGap %f, "
        "maxExposureDurationLimit %f, maxMainFlashDuration %f, lowerLimitMainFlashDuration %f\n",
        exposure, flash, in.minGap, in.maxExposure, in.maxFlash, in.oneMs);
    // Prefers a longer exposure, even past its maximum when the flash is already at its minimum;
    // otherwise the flash gives way. With a gap of 100, a maximum of 1000 and a flash of 950, the
    // flash becomes 900.
    if (flash + in.minGap <= in.maxExposure || flash <= in.oneMs) {
      exposure = flash + in.minGap;
    } else {
      flash = exposure - in.minGap;
    }
  }
}

// Must follow the bounding, so that the next hold compares with the values actually handed out.
void CAEAFE::RememberSlowSyncChoice(const sSlowSyncChoice& choice) {
  sSlowSyncState& st = slowSync;
  st.previousDecision = choice.slowSync ? 1 : 0;
  st.previousGain = choice.gain;
  st.previousExposure = choice.exposure;
  st.previousFlash = choice.flash;
  st.previousTone = choice.tone;
}

void CAEAFE::WriteFlashTileGain(unsigned rows, unsigned columns, float rho) {
  for (unsigned row = 0; row < rows; ++row) {
    for (unsigned column = 0; column < columns; ++column) {
      // The flash's share of the tile's light in 1/1024: `rho` times the ratio is ambient over
      // flash. A ratio of 1 with an exposure three times the flash gives 1024 / 4 = 256.
      flashTileGain[row][column] =
          base::SaturatingCast<uint16_t>(1024.0f / (rho * tileRatio_[row][column] + 1.0f) + 0.5f);
    }
  }
}

// Runs the whole solve in a fixed order, as each step reads members or diagnostics left by earlier
// ones. The output pointers must be valid, except `toneRatioOut`, which may be null.
void CAEAFE::GetSlowSyncParameters(float r, int32_t levelA, int32_t levelB, bool faces,
                                   float faceAmbient, float facePreflash, float faceWeight,
                                   float minGap, float maxFlash, float nominalFlash,
                                   float maxExposure, float* flashOut, float* exposureOut,
                                   int32_t* gainOut, bool* slowSyncOut, float* dominanceOut,
                                   float* levelOut, float* predictedOut, float* toneRatioOut) {
  sSlowSyncInputs in;
  in.r = r;
  in.faces = faces;
  in.faceAmbient = faceAmbient;
  in.facePreflash = facePreflash;
  in.faceWeight = faceWeight;
  in.minGap = minGap;
  in.maxFlash = maxFlash;
  in.nominalFlash = nominalFlash;
  in.maxExposure = maxExposure;
  // One millisecond in pixel clocks, the unit of the durations here.
  in.oneMs = static_cast<float>(pixelClock) / 1000.0f;
  in.binning = flashOffParams.binningFactor;

  // Keeps the reported tile counts within the fixed map sizes.
  const unsigned rows = std::min<unsigned>(numTilesY, kAETileRows);
  const unsigned columns = std::min<unsigned>(numTilesX, kAETileColumns);
  DilateFlashOffTiles(rows, columns);
  ResetSlowSyncDiagnostics();
  // The solve reads whole blocks of four columns.
  const unsigned visited = columns / 4 * 4;
  const sSlowSyncSums sums = SlowSyncParametersPiece(r, in.binning, rows, visited);
  const bool noStatistics = sums.fw <= 0;
  sSlowSyncLight light = SlowSyncLight(sums);
  if (faces) {
    PullSlowSyncLightToFace(in, light);
  }
  const bool smoothing = SmoothSlowSyncLight(in, rows, visited, sums.tiles, light);
  const sSlowSyncLevels levels = SlowSyncTargetLevels(in, light, levelA, levelB);

  sSlowSyncChoice choice = SolveSlowSync(in, light, levels, noStatistics);
  LimitSlowSyncChoice(in, choice);
  choice.tone = SlowSyncToneRatio(in, light, levels, choice);
  HoldSlowSyncSteady(in, smoothing, choice);
  BoundSlowSyncChoice(in, choice);
  RememberSlowSyncChoice(choice);

  // The cap is repeated because `LimitSlowSyncChoice` returns early when slow sync is off. A gain
  // of 1.5 becomes 384.
  const int32_t gainFixed =
      base::SaturatingCast<int32_t>(std::min(choice.gain, kMaxSlowSyncGain) * 256 + 0.5f);
  vrm::CLogger::Log("bounded flash %f exposure %f flashGain %f gain %d isSlowSync %d\n",
                    choice.flash, choice.exposure, choice.gain, gainFixed, choice.slowSync ? 1 : 0);
  if (!choice.slowSync) {
    choice.level = levels.la;
    choice.predicted = light.a2 + light.f2 * r;
  }
  // Exposure over flash, which weights the ambient light against the flash; 1 treats them as
  // equally long when slow sync is off.
  const float rho = choice.slowSync && choice.flash > 0 ? choice.exposure / choice.flash : 1.0f;
  WriteFlashTileGain(rows, visited, rho);
  *flashOut = choice.flash;
  *exposureOut = choice.exposure;
  *gainOut = gainFixed;
  *slowSyncOut = choice.slowSync;
  *dominanceOut = light.a1 + light.f1 * r / rho;
  *levelOut = choice.level;
  *predictedOut = choice.predicted;
  if (toneRatioOut != nullptr) {
    *toneRatioOut = choice.tone;
  }
}

}  // namespace irisk
