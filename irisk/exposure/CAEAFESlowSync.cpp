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
#include "irisk/drivers/board/isp_utilities.h"
#include "irisk/exposure/CAEAFE.h"
#include "irisk/exposure/ae_weight_tables.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace {

constexpr unsigned kSide = 16;
constexpr uint64_t kSlowSyncMemory = 72'000'000;  // ISP time-code units
constexpr float kMaxSlowSyncGain = 96.0f;
constexpr float kNoRatio = 10000.0f;

/// Reason codes of a slow sync that was turned off.
constexpr float kNoFlashWeight = 50001;
constexpr float kNotWorth = 100001;
constexpr float kFlashTooLong = 200001;
constexpr float kNoGapDominated = 300001;
constexpr float kFlashTooShort = 500001;
constexpr float kNoGapMixed = 700001;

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
        const float a = (u - u0) / (u < u0 ? u0 : 1 - u0);
        const float b = (v - v0) / (v < v0 ? v0 : 1 - v0);
        const float bowl = (a * a + b * b) / 2;
        tables[t][row * kSide + column] = s.minimum + (corner - s.minimum) * bowl;
      }
    }
  }
}

CAEAFE::sSlowSyncSums CAEAFE::SlowSyncParametersPiece(float r, uint16_t binning, unsigned rows,
                                                      unsigned columns) {
  sSlowSyncDiagnostics& dg = slowSync.diag;
  const float* falloff = (boardId == 160 || boardId == 161) ? slowSyncTableB : slowSyncTableA;
  sSlowSyncSums sums;
  float largest = -1;
  for (unsigned row = 0; row < rows; ++row) {
    for (unsigned column = 0; column < columns; ++column) {
      const bool inCentre = row < kSide && column < kSide;
      const float cw = inCentre ? static_cast<float>(centerWeightFDAE[row][column]) : 0.0f;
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
        fw = cw * fPlus / (ya + 5);
        const float d = static_cast<float>(dilatedColumns_[row][column]);
        if (d > 850) {
          fw /= 0.02f * (d - 850) + 1;
        }
      }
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
      if (std::max(0.1f * ya, 8.0f) > fall * fPlus) {
        ++dg.weakTiles;
      }
      ++sums.tiles;
    }
  }
  return sums;
}

void CAEAFE::GetSlowSyncParameters(float r, int32_t levelA, int32_t levelB, bool faces,
                                   float faceAmbient, float facePreflash, float faceWeight,
                                   float minGap, float maxFlash, float nominalFlash,
                                   float maxExposure, float* flashOut, float* exposureOut,
                                   int32_t* gainOut, bool* slowSyncOut, float* dominanceOut,
                                   float* levelOut, float* predictedOut, float* toneRatioOut) {
  sSlowSyncState& st = slowSync;
  sSlowSyncDiagnostics& dg = st.diag;
  const uint16_t k = flashOffParams.binningFactor;
  const float oneMs = static_cast<float>(pixelClock) / 1000.0f;
  // K(level): the EIT x brightness product that a level needs; a gain is K / light.
  const auto need = [&](float level) { return LevelToEIT(level, 1.0f, k); };
  const auto gainFor = [&](float level, float light) {
    return need(level) / std::max(light, 1e-6f);
  };
  const auto tableExposure = [&](float eit) {
    EITUpdateParams scratch = currentUpdate;
    SetParamsToMeetTargetEIT(base::SaturatingCast<uint64_t>(eit), eCAETableType{0}, &scratch, true,
                             true, 0, 0, 0.0f, -1);
    return static_cast<float>(scratch.exposure);
  };

  // 1. The flash-off tiles, dilated down the inner rows and then across the inner columns.
  const unsigned rows = std::min<unsigned>(numTilesY, kAETileRows);
  const unsigned columns = std::min<unsigned>(numTilesX, kAETileColumns);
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
  dg = {};
  dg.decision[0] = dg.decision[1] = -1;
  dg.faceAmbient = dg.facePreflash = -1;
  dg.faceLevel = dg.levelFromA2F2 = dg.levelFromA1F1 = -1;
  const unsigned visited = columns / 4 * 4;
  const sSlowSyncSums sums = SlowSyncParametersPiece(r, k, rows, visited);
  const unsigned tiles = sums.tiles;
  float sumFw = sums.fw;
  const bool noStatistics = sumFw <= 0;
  float a1 = sums.cw > 0 ? sums.cwA / sums.cw : 0;
  float f1 = sums.cw > 0 ? sums.cwF / sums.cw : 0;
  sumFw = std::max(sumFw, 0.001f);
  float a2 = sums.fwA / sumFw;
  float f2 = sums.fwF / sumFw;
  dg.rawF1 = f1;
  dg.rawF2 = f2;
  dg.rawA1 = a1;
  dg.rawA2 = a2;
  dg.tag = flashAnalysisTag;
  dg.preflashEIT = static_cast<float>(preflashParams.eit);
  dg.preflashStartEIT = static_cast<float>(preflashParams.frameStartEit);
  dg.flashOffEIT = static_cast<float>(flashOffParams.eit);
  dg.flashOffStartEIT = static_cast<float>(flashOffParams.frameStartEit);

  // 2. A face pulls the estimates towards its own light.
  if (faces) {
    const float f = std::min(5 * faceWeight, 1.0f);
    dg.faceFraction = f;
    const float c = std::max(facePreflash - faceAmbient, 0.0f);
    a1 = f * faceAmbient + (1 - f) * a1;
    f1 = f * c + (1 - f) * f1;
    a2 = std::clamp(f * faceAmbient + (1 - f) * a2, 0.5f * faceAmbient, 2 * faceAmbient);
    f2 = f * c + (1 - f) * f2;
    if (c > 0) {
      f2 = std::clamp(f2, 0.5f * c, 2 * c);
    }
    dg.faceAmbient = faceAmbient;
    dg.facePreflash = facePreflash;
  }

  // 3. Against the last solve, unless the scene has changed much.
  const uint64_t now = IspTimeCodeGet();
  bool smoothing = false;
  float dA = 0;
  float dF = 0;
  if (st.lastSolve != 0 && now - st.lastSolve < kSlowSyncMemory && st.restart == 0 &&
      !(faces && !st.previousFaces) && tiles > 0) {
    float changeA = 0;
    float changeF = 0;
    for (unsigned br = 0; br < rows; br += 4) {
      for (unsigned bc = 0; bc < visited; bc += 4) {
        float blockA = 0;
        float blockF = 0;
        for (unsigned row = br; row < std::min(br + 4, rows); ++row) {
          for (unsigned column = bc; column < std::min(bc + 4, visited); ++column) {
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
    if (dA <= 0.15f && dF <= 0.15f) {
      const float e = std::max(0.1f, std::sqrt(dA * dA + dF * dF));
      const auto limit = [](float v, float previous, float c) {
        return std::clamp(v, (1 - c) * previous, (1 + c) * previous);
      };
      f1 = limit(f1, st.previous[0], e);
      a1 = limit(a1, st.previous[1], dA);
      f2 = limit(f2, st.previous[2], e);
      a2 = limit(a2, st.previous[3], dA);
      smoothing = true;
    }
  }
  dg.dA = dA;
  dg.dF = dF;
  st.previous[0] = f1;
  st.previous[1] = a1;
  st.previous[2] = f2;
  st.previous[3] = a2;
  std::copy(&ambientMap_[0][0], &ambientMap_[0][0] + kAEMaxTiles, &st.previousAmbient[0][0]);
  std::copy(&preflashMap_[0][0], &preflashMap_[0][0] + kAEMaxTiles, &st.previousPreflash[0][0]);
  st.lastSolve = now;
  st.restart = 0;
  st.previousFaces = faces;
  dg.smoothed[0] = f1;
  dg.smoothed[1] = a1;
  dg.smoothed[2] = f2;
  dg.smoothed[3] = a2;

  // 4. The levels, raised for a dark frame and damped for a face that the flash lights much.
  const float x = a2 + f2;
  const float g1 = faces ? (x < 3 ? 1.3f : (x < 6 ? 1.3f - 0.3f * (x - 3) / 3 : 1.0f))
                         : (x < 5 ? 1.3f : (x < 15 ? 1.3f - 0.3f * (x - 5) / 10 : 1.0f));
  float g2 = 1.0f;
  if (faces) {
    const float d = facePreflash - faceAmbient;
    g2 = d < 10 ? 1.0f : (d < 20 ? 1.0f - 0.3f * (d - 10) / 10 : 0.7f);
    if (static_cast<int32_t>(std::fabs(d)) == 0) {
      g2 = 0.7f;
    }
  }
  const float top = brightnessLevels[5];
  const float la = std::min(top, static_cast<float>(static_cast<int32_t>(g1 * levelB * g2)));
  const float lb = std::min(top, static_cast<float>(static_cast<int32_t>(g1 * levelA * g2)));
  dg.la = static_cast<uint32_t>(la);
  dg.lb = static_cast<uint32_t>(lb);

  // 5. The exposure without a flash.
  const float e0 = tableExposure(LevelToEIT(lb, a1, k));
  bool slowSync = true;
  const float ef = f2 * r;
  float exposure = std::min(e0, maxExposure);
  float flash = nominalFlash;
  float gain = 16;
  float level = -1;
  float predicted = 0;
  bool retry = true;
  float beta = 0;

  if (noStatistics) {
    // 6. Nothing brighter under the pre-flash.
    slowSync = false;
    dg.decision[1] = kNoFlashWeight;
    dg.smoothed[0] = dg.smoothed[1] = dg.smoothed[2] = dg.smoothed[3] = -1;
  } else {
    // 7. Whether a long exposure is worth it, and how the light is shared.
    const float g0 = need(la) / std::max(a1 * (minGap + nominalFlash), 1e-6f);
    const float a = a1 * la - a2 * lb;
    const float b = (f2 * lb - f1 * la) * r;
    dg.a = a;
    dg.b = b;
    beta = a1 <= 256 ? 0.0f : (a1 < 1024 ? std::log(a1 / 256) / std::log(4.0f) : 1.0f);
    float gamma = 0;
    if (a1 < 15 && f1 > 10 && !faces) {
      gamma = std::clamp((f1 / std::max(f2 / f1 - 1, 1.0f) - 10) / 10, 0.0f, 1.0f);
      if (a1 > 10) {
        gamma *= (15 - a1) / 5;
      }
    }
    dg.gamma = gamma;
    if (g0 < 1 || beta == 1 || gamma == 1 || b <= a || b < 0) {
      slowSync = false;
      gain = 16;
      dg.decision[1] = kNotWorth;
      dg.decision[0] = 0;
      retry = !(g0 < 1) && beta != 1;
    } else {
      const float w = (a > 0 && b > 0) ? a / b : nominalFlash / std::max(exposure, 1.0f);
      float mu = gamma + (beta + w * (1 - beta)) * (1 - gamma);
      dg.mu = mu;
      if (mu <= nominalFlash / std::max(exposure, 1.0f) || a < 0) {
        // Flash-dominated: the flash lights the subject, the exposure only the background.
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
        flash = factor * reduce * nominalFlash;
        const float gA = gainFor(lvl, a2 * exposure + ef * flash);
        const float gB = gainFor(lb, a1 * exposure + f1 * r * flash);
        gain = std::min(0.75f * gA + 0.25f * gB, 1.2f * gA);
        dg.decision[0] = gA * 1000;
        dg.decision[1] = gB * 1000;
        if (gain < 1) {
          flash *= gain;
          exposure *= gain;
          gain = 1;
          if (flash < oneMs) {
            flash = oneMs;
            exposure = std::max((need(lvl) - ef * flash) / std::max(a2, 1e-6f), 0.0f);
          }
        } else if (gain > 16) {
          gain = 16;
          flash = (need(lvl) / 16 - a2 * exposure) / std::max(ef, 1e-6f);
          if (flash > maxFlash) {
            slowSync = false;
            dg.decision[1] = kFlashTooLong;
          }
        }
        if (slowSync && exposure - flash < minGap) {
          slowSync = false;
          dg.decision[1] = kNoGapDominated;
        }
      } else {
        // Mixed: the exposure carries its share of the light, the flash the rest.
        mu = std::min(mu, 1.0f);
        const float t = LevelToEIT(lb, a1 + f1 * mu * r, k);
        exposure = tableExposure(t);
        flash = mu * exposure;
        gain = exposure > 0 ? t / exposure : 16;
        const auto resolveGain = [&]() { gain = gainFor(la, a2 * exposure + f2 * r * flash); };
        // What the flash adds per unit of its duration; nothing when the main flash is no
        // brighter than none.
        const float perFlash = f2 * r;
        if (flash <= maxFlash && gain >= 16) {
          if (perFlash > 0) {
            flash = (need(la) / 16 - a2 * exposure) / perFlash;
            gain = 16;
          }
          if (perFlash <= 0 || flash > maxFlash) {
            flash = maxFlash;
            resolveGain();
          }
        } else if (flash > maxFlash) {
          flash = maxFlash;
          resolveGain();
        }
        if (flash < oneMs) {
          slowSync = false;
          dg.decision[1] = kFlashTooShort;
        } else if (exposure - flash < minGap) {
          slowSync = false;
          dg.decision[0] = 0;
          dg.decision[1] = kNoGapMixed;
        }
      }
    }
  }
  if (!slowSync && retry) {
    // The second attempt: the flash spans the exposure.
    level = la;
    predicted = a2 + f2 * r;
    slowSync = true;
    exposure = tableExposure(LevelToEIT(la, predicted, k));
    flash = std::min(exposure, maxFlash);
    if (exposure - flash < minGap) {
      exposure = flash + minGap;
    }
    if (flash < oneMs) {
      slowSync = false;
    }
    gain = gainFor(la, f2 * r * flash + a2 * exposure);
  }

  // 8. Within the flash's, the frame's and the gain's limits.
  if (slowSync) {
    exposure = std::min(exposure, maxExposure);
    flash = std::clamp(flash, oneMs, std::max(maxFlash, oneMs));
    if (exposure < flash + minGap && flash + minGap <= maxExposure) {
      exposure = flash + minGap;
    }
    gain = std::min(gain, kMaxSlowSyncGain);
  }

  // 9. How much tone mapping must add for a face, or for the frame, the exposure cannot lift.
  float tone = 1.0f;
  const float unit = need(1.0f);
  if (faces && unit > 0) {
    const float faceLevel =
        gain * (faceAmbient * exposure + (facePreflash - faceAmbient) * r * flash) / unit;
    dg.faceLevel = base::SaturatingCast<int32_t>(faceLevel);
    if (faceLevel > 0 && faceLevel < 0.9f * la) {
      tone = std::min(0.9f * la / faceLevel, 3.0f);
    }
  }
  if (slowSync && unit > 0) {
    const float frameLevel = gain * (a1 * exposure + f1 * r * flash) / unit;
    tone = std::max(tone, std::min(lb / std::max(frameLevel, 1.0f), 4.0f));
    dg.levelFromA1F1 = base::SaturatingCast<int32_t>(frameLevel);
    dg.levelFromA2F2 =
        base::SaturatingCast<int32_t>(gain * (a2 * exposure + f2 * r * flash) / unit);
  }

  // 10. No jumps from the last solve while the scene holds still.
  const uint16_t decision = slowSync ? 1 : 0;
  if (smoothing && decision == st.previousDecision) {
    const float c = std::max(dA, dF);
    const auto limit = [c](float v, float previous) {
      return std::clamp(v, (1 - c) * previous, (1 + c) * previous);
    };
    gain = limit(gain, st.previousGain);
    flash = limit(flash, st.previousFlash);
    exposure = std::max(limit(exposure, st.previousExposure), flash + minGap);
    tone = limit(tone, st.previousTone);
  }

  // 11. Bounds.
  flash = std::max(oneMs, std::min(flash, maxFlash));
  exposure = std::min(exposure, maxExposure);
  if (exposure < flash + minGap) {
    vrm::CLogger::Log(
        "Flash setting: min gap requirement violation, exposure %f flash %f, minGap %f, "
        "maxExposureDurationLimit %f, maxMainFlashDuration %f, lowerLimitMainFlashDuration %f\n",
        exposure, flash, minGap, maxExposure, maxFlash, oneMs);
    if (flash + minGap <= maxExposure || flash <= oneMs) {
      exposure = flash + minGap;
    } else {
      flash = exposure - minGap;
    }
  }

  // 12. What the next solve compares with, and the flash's share of each tile.
  st.previousDecision = decision;
  st.previousGain = gain;
  st.previousExposure = exposure;
  st.previousFlash = flash;
  st.previousTone = tone;
  const int32_t gainFixed =
      base::SaturatingCast<int32_t>(std::min(gain, kMaxSlowSyncGain) * 256 + 0.5f);
  vrm::CLogger::Log("bounded flash %f exposure %f flashGain %f gain %d isSlowSync %d\n", flash,
                    exposure, gain, gainFixed, slowSync ? 1 : 0);
  if (!slowSync) {
    level = la;
    predicted = a2 + f2 * r;
  }
  const float rho = slowSync && flash > 0 ? exposure / flash : 1.0f;
  for (unsigned row = 0; row < rows; ++row) {
    for (unsigned column = 0; column < visited; ++column) {
      flashTileGain[row][column] =
          base::SaturatingCast<uint16_t>(1024.0f / (rho * tileRatio_[row][column] + 1.0f) + 0.5f);
    }
  }
  *flashOut = flash;
  *exposureOut = exposure;
  *gainOut = gainFixed;
  *slowSyncOut = slowSync;
  *dominanceOut = a1 + f1 * r / rho;
  *levelOut = level;
  *predictedOut = predicted;
  if (toneRatioOut != nullptr) {
    *toneRatioOut = tone;
  }
}

}  // namespace irisk
