// The face-weighted exposure's computation: from the frame's tiles, histogram and the tracker's
// faces and bodies, the brightness the loop measures (the AE average) and the one it steers to
// (the AE target), each a blend of a scene value and a face value. Also the face-detection record
// of the frame for a channel and the mapping of its rectangles onto the statistics grid.

#include "irisk/exposure/CAEAFEFDAssistWexa.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/exposure/CJolvekAETracking.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CROIService.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace {

constexpr unsigned kSide = kFdTileSide;
constexpr unsigned kBins = kFdHistogramBins;

/// The centre weights of a secondary camera's tiles under a flash.
constexpr uint32_t kFlashCentre[6][6] = {
    {0, 2, 14, 14, 2, 0},           {2, 85, 502, 502, 85, 2}, {14, 502, 2973, 2973, 502, 14},
    {14, 502, 2973, 2973, 502, 14}, {2, 85, 502, 502, 85, 2}, {0, 2, 14, 14, 2, 0}};

uint32_t FlashCentreWeight(unsigned r, unsigned c) {
  return (r >= 5 && r <= 10 && c >= 5 && c <= 10) ? kFlashCentre[r - 5][c - 5] : 0;
}

#define BDAE_LOG(...)                 \
  do {                                \
    if (logs) {                       \
      vrm::CLogger::Log(__VA_ARGS__); \
    }                                 \
  } while (0)

}  // namespace

void normalizeWindow(sFloatRect* rect, uint32_t from, uint32_t to, const float ratios[4]) {
  if (from == to || rect == nullptr) {
    return;
  }
  const auto map = [&](float zoom) {
    sFloatRect out = {};
    CProcWindowService::MapRawNormalizedRect(zoom, rect, &out);
    *rect = out;
  };
  if (from == 0 && to == 1) {
    map(ratios[0]);
  } else if (from == 1 && to == 0) {
    map(ratios[1]);
  } else if (from == 0 && to == 4) {
    map(ratios[2]);
  } else if (from == 4 && to == 0) {
    map(ratios[3]);
  } else {
    normalizeWindow(rect, from, 0, ratios);
    normalizeWindow(rect, 0, to, ratios);
  }
}

int getDpmNode(_sROIInfoNode* node, uint32_t channel, int32_t /*unused*/, int32_t requested,
               const float ratios[4]) {
  CROIService* roi = CROIService::instance;
  if (roi == nullptr) {
    std::memset(static_cast<void*>(node), 0, sizeof *node);
    return -1;
  }
  uint32_t fd = channel;
  if (requested >= 0) {
    fd = static_cast<uint32_t>(requested);
  } else if (CSystemConfigurator::instance != nullptr && channel < 32 &&
             (CSystemConfigurator::instance->SysConfigGet()->syncChannelMask & (1u << channel)) !=
                 0) {
    const int32_t master = CSystemConfigurator::MasterChannelGet(channel);
    fd = master >= 0 ? static_cast<uint32_t>(master) : channel;
  }
  uint64_t lower = 0;
  uint64_t upper = 0;
  bool extrapolate = false;
  int result = roi->GetIndexByTs(ROI_INDEX_FD, 0, lower, upper, extrapolate, fd);
  if (result == 0) {
    result = roi->GetByIndex(ROI_INDEX_FD, lower, node, fd, false);
  }
  if (result != 0) {
    std::memset(static_cast<void*>(node), 0, sizeof *node);
    return result;
  }
  if (fd != channel) {
    const uint32_t faces = std::min<uint32_t>(node->itemCount, kROIItems);
    for (uint32_t i = 0; i < faces; ++i) {
      normalizeWindow(&node->items[i].secondaryRect[0], channel, fd, ratios);
    }
    const uint32_t objects = std::min<uint32_t>(node->extraCount, kROIExtraItems);
    for (uint32_t i = 0; i < objects; ++i) {
      normalizeWindow(&node->extras[i].rect[0], channel, fd, ratios);
    }
  }
  return 0;
}

void MapObjectAbsoluteRectToStats(const sFDStatsGeometry& g, uint32_t channel, uint32_t frame,
                                  const sFloatRect& in, sFloatRect* out) {
  CProcWindowService* windows = CProcWindowService::instance;
  if (windows == nullptr || out == nullptr || g.width == 0 || g.height == 0) {
    return;
  }
  const auto ch = static_cast<uint8_t>(channel);
  sRectSize size = {};
  windows->ProcWindowOutputSizeGet(ch, eProcWindowSize{0}, &size, frame);
  sBTRect crop = {};
  windows->ProcWindowAbsoluteCropGet(ch, eProcWindowCrop{0}, &crop, frame);
  float cx = static_cast<float>(static_cast<int32_t>(crop.x));
  float cy = static_cast<float>(static_cast<int32_t>(crop.y));
  if (!g.skipSecondCrop) {
    sBTRect second = {};
    windows->ProcWindowAbsoluteCropGet(ch, eProcWindowCrop{1}, &second, frame);
    cx += static_cast<float>(static_cast<int32_t>(second.x));
    cy += static_cast<float>(static_cast<int32_t>(second.y));
  }
  const float sx = static_cast<float>(g.scaleX >> (g.shiftX & 31)) / 65536.0f;
  const float sy = static_cast<float>(g.scaleY >> (g.shiftY & 31)) / 65536.0f;
  const float px = in.x * static_cast<float>(size.width) - cx;
  const float py = in.y * static_cast<float>(size.height) - cy;
  out->x = (sx * px - static_cast<float>(g.x)) / static_cast<float>(g.width);
  out->y = (sy * py - static_cast<float>(g.y)) / static_cast<float>(g.height);
  out->width = sx * in.width * static_cast<float>(size.width) / static_cast<float>(g.width);
  out->height = sy * in.height * static_cast<float>(size.height) / static_cast<float>(g.height);
}

void computeExposureParameters(const sFDComputeInputs& in, sCAEFDExposureState* state,
                               sCAEFDExposureParameters* params, sFDAEExposureDebugParams* debug,
                               sCAEFDDeepShadowOutput* deepShadow, uint32_t* aeAverage,
                               uint32_t* aeTarget, int32_t prevTrimmedScale,
                               sNonFilterParameters* nonF, sBodyDebug* bodyDebug, bool* reset,
                               float* ltmFaceAdjustRatio) {
  const bool logs = (in.debugFlags & 4) != 0;
  const int ch = in.channel;
  uint32_t* bd = bodyDebug != nullptr ? bodyDebug->words : nullptr;
  const auto body = [bd](unsigned i, uint32_t v) {
    if (bd != nullptr) {
      bd[i] = v;
    }
  };

  // A reset starts the state over; otherwise the frame counts on.
  if (debug != nullptr) {
    *debug = {};
  }
  if (*reset) {
    *state = {};
    state->lastSceneAverage = 1;
    state->lastSceneAverageExact = 1.0f;
    state->lastAeAverage = 1;
    state->lastAeAverageExact = 1.0f;
  } else {
    ++state->frameID;
  }
  BDAE_LOG("BDAE[%d]:xxx firstFrame %d state->frameID %d resetFlag %d faceWeightMultiplier %f\n\n",
           ch, in.firstFrame, state->frameID, *reset, in.faceWeightMultiplier);
  if (bodyDebug != nullptr) {
    *bodyDebug = {};
  }
  CJolvekAETracking* tracker = getJOLVEKTrackerForChannel(in.channel);
  if (tracker != nullptr && *reset) {
    tracker->reset();
  }
  setJOLVEKv2DebugFlags(0x300 | ((in.debugFlags & 4) != 0 ? 0x00E : 0) |
                        ((in.debugFlags & 8) != 0 ? 0x1000 : 0));
  nonF->faceWeight = 0;
  BDAE_LOG("BDAE[%d]:faceCnt %d\n", ch, in.faceCount);
  for (uint32_t i = 0; logs && in.faces != nullptr && i < std::min(in.faceCount, kFdMaxFaces);
       ++i) {
    const uint32_t* f = in.faces[i];
    BDAE_LOG("BDAE[%d]:%f %f\n", ch, f[2] / 16.0, f[3] / 16.0);
    BDAE_LOG("BDAE[%d]:%d %d %d %d region %d %d\n", ch, f[0], f[1], f[2], f[3], in.geometry.width,
             in.geometry.height);
  }

  // The scene average over the tiles, trimmed at both ends by weight.
  const bool secondary = CSystemConfigurator::instance != nullptr &&
                         CSystemConfigurator::MasterChannelGet(in.channel) == 1 &&
                         CSystemConfigurator::Master3AChannelGet(in.channel) == 0;
  uint32_t packed[kSide * kSide];
  const uint32_t threshold = secondary && in.flash ? 800 : 650;
  for (unsigned r = 0; r < kSide; ++r) {
    for (unsigned c = 0; c < kSide; ++c) {
      const uint32_t v = in.tileLuma[r][c];
      uint32_t w = secondary && in.flash ? FlashCentreWeight(r, c) : in.tileWeights[r][c];
      if (in.preflash && v > threshold) {
        w = static_cast<uint32_t>(static_cast<float>(w) *
                                  (1.0f + 1.5f * static_cast<float>(v - threshold) / 374.0f));
      }
      packed[r * kSide + c] = (std::min<uint32_t>(v, 0xFFFF) << 16) | std::min<uint32_t>(w, 0xFFFF);
    }
  }
  std::sort(packed, packed + kSide * kSide);
  const uint32_t low = 16 * static_cast<uint32_t>(std::max<int16_t>(params->darkTrim, 0));
  const uint32_t high =
      in.preflash ? 16384
                  : 16384 - 16 * static_cast<uint32_t>(std::max<int16_t>(params->brightTrim, 0));
  uint32_t running = 0;
  uint64_t weightSum = 0;
  uint64_t lumaSum = 0;
  uint32_t loTiles = 0;
  uint32_t hiTiles = 0;
  for (uint32_t p : packed) {
    const uint32_t w = p & 0xFFFF;
    const uint32_t v = p >> 16;
    running += w;
    if (running < low) {
      ++loTiles;
      continue;
    }
    if (running > high && !in.preflash) {
      ++hiTiles;
      continue;
    }
    weightSum += w;
    lumaSum += uint64_t{w} * v;
  }
  const float sceneExact =
      weightSum > 0 ? static_cast<float>(lumaSum) / static_cast<float>(weightSum) : 0.0f;
  const auto sa = static_cast<int32_t>(sceneExact + 0.5f);
  BDAE_LOG("BDAE[%d]:Step 1/Scene: hi=%d (%d tiles)/ lo=%d (%d tiles) => sceneAverage=%d\n", ch,
           high, hiTiles, low, loTiles, sa);
  const float expoChange =
      state->lastEIT == 0 ? 1.0f : static_cast<float>(in.eit) / static_cast<float>(state->lastEIT);
  state->lastEIT = in.eit;
  BDAE_LOG("BDAE[%d]:Step 1/Scene: EIT=%llu => expoChange: %.3f scCh=%.3f\n", ch,
           static_cast<unsigned long long>(in.eit), expoChange, expoChange);
  if (debug != nullptr) {
    debug->loTiles = loTiles;
    debug->hiTiles = hiTiles;
  }
  nonF->sceneAverage = static_cast<uint32_t>(sa);

  // Faces and bodies from the tracker.
  _sROIInfoNode* node = in.node;
  uint32_t nf = node != nullptr ? node->itemCount : 0;
  uint32_t no = node != nullptr ? node->extraCount : 0;
  const uint32_t orientation = node != nullptr ? node->reserved1 : 0;
  BDAE_LOG(
      "REROVE2[%d]:JOLVEKv2 ============ faceCntJOLVEK %d objCntJOLVEK %d "
      "(camera_orientation=%d) ============\n",
      ch, nf, no, orientation);
  body(55, node != nullptr ? node->frameNumber : 0);
  if (nf > kROIItems) {
    vrm::CLogger::Log("REROVE2 !!!WARNING!!!Invalid JOLVEK input for face: %u=0x%x => force 0\n",
                      nf, nf);
    nf = 0;
  }
  if (no > kROIExtraItems) {
    vrm::CLogger::Log("REROVE2 !!!WARNING!!!Invalid JOLVEK input for objects: %u=0x%x => force 0\n",
                      no, no);
    no = 0;
  }
  const uint32_t frame = node != nullptr ? node->frameNumber : 0;
  for (uint32_t i = 0; i < nf; ++i) {
    sFloatRect& r = node->items[i].secondaryRect[0];
    MapObjectAbsoluteRectToStats(in.geometry, in.channel, frame, r, &r);
  }
  for (uint32_t i = 0; i < no; ++i) {
    sFloatRect& r = node->extras[i].rect[0];
    MapObjectAbsoluteRectToStats(in.geometry, in.channel, frame, r, &r);
  }
  int32_t faceAverage = 0;
  int32_t area = 0;
  if (tracker != nullptr) {
    tracker->setExposureChange(expoChange);
    tracker->setBodyDebug(bodyDebug);
    body(17, orientation);
    if (node != nullptr && node->selectedExtra < kROIExtraItems) {
      body(18, static_cast<uint32_t>(
                   base::SaturatingCast<int32_t>(node->extras[node->selectedExtra].score * 1024)));
    }
    tracker->Process(in.channel, node != nullptr ? node->timeStamp : 0, frame, in.tileLuma,
                     in.spatialWeights, node != nullptr ? node->items : nullptr, nf,
                     node != nullptr ? node->extras : nullptr, no, in.flash);
    int fa = 0, fw = 0, nfa = 0, nfw = 0;
    const int error = tracker->getFaceAverageAndWeight(&fa, &fw, &nfa, &nfw);
    if (error == 0) {
      BDAE_LOG("REROVE2[%d]:Filtered: faceAverage=%d area=%d (%.1f tiles) f/EIT=%.3f\n", ch, fa, fw,
               fw / 256.0, expoChange);
      BDAE_LOG("REROVE2[%d]:NonFiltered: faceAverage=%d area=%d (%.1f tiles) f/EIT=%.3f\n", ch, nfa,
               nfw, nfw / 256.0, expoChange);
      faceAverage = fa;
      area = fw;
      nonF->faceWeight = 4 * sqrti(static_cast<uint32_t>(std::max(nfw, 0)));
      nonF->faceAverage = static_cast<uint32_t>(std::max(nfa, 0));
    } else {
      BDAE_LOG("REROVE2[%d]:getFaceAverageAndWeight failed with error=%d\n", ch, error);
    }
    if (deepShadow != nullptr) {
      deepShadow->inside = tracker->getDeepShadowIndicators().insideContrast;
      deepShadow->outside = tracker->getDeepShadowIndicators().outsideContrast;
    }
  }
  int32_t fw = static_cast<int32_t>(8 * sqrti(static_cast<uint32_t>(std::max(area, 0))));
  BDAE_LOG("REROVE2[%d]:=> faceWeight=%d = 8 * sqrti(area=%d)\n", ch, fw, area);
  if (in.faceWeightMultiplier > 0) {
    fw = static_cast<int32_t>(static_cast<float>(fw) * in.faceWeightMultiplier);
    BDAE_LOG("BDAE[%d]:faceWeight %d (x faceWeightMultiplier %f)\n", ch, fw,
             in.faceWeightMultiplier);
  }
  body(6, static_cast<uint32_t>(fw));
  body(7, static_cast<uint32_t>(faceAverage));
  if (bd != nullptr) {
    bd[42] = sa == 0 ? 0x7FFFFFFF : static_cast<uint32_t>(static_cast<int64_t>(bd[5]) * 1024 / sa);
  }

  // The scene key from the histogram, and the scene target.
  const uint32_t* h = in.histogram;
  uint32_t n = 0;
  for (unsigned i = 0; h != nullptr && i < kBins; ++i) {
    n += h[i];
  }
  if (h != nullptr && (in.debugFlags & 0x10) != 0) {
    std::memcpy(state->histogramCopy, h, sizeof state->histogramCopy);
  }
  const auto percentileBin = [&](int16_t permille) {
    // In 64 bits: the pixel count of a large frame times a share in 1/1024 passes 32.
    const uint64_t t = uint64_t{n} * static_cast<uint32_t>(std::max<int16_t>(permille, 0)) >> 10;
    uint64_t cumulative = 0;
    for (unsigned i = 0; h != nullptr && i < kBins; ++i) {
      cumulative += h[i];
      if (cumulative >= t) {
        return static_cast<int32_t>(i);
      }
    }
    return 0;
  };
  const int32_t bL = n == 0 ? 0 : percentileBin(params->lowPercentile);
  const int32_t bC = n == 0 ? 0 : percentileBin(params->centerPercentile);
  const int32_t bH = n == 0 ? 0 : percentileBin(params->highPercentile);
  const int32_t histScale = (bL + bH) == 0 ? 0 : bC * 2048 / (bL + bH);
  BDAE_LOG(
      "BDAE[%d]:Step 3: sceneTgt=%d =/ Scene key: histo=>scale=2*center(%d: %.1f%%) / "
      "(low(%d: %.1f%%) + high(%d: %.1f%%) = %.1f\n",
      ch, params->sceneTarget, bC, params->centerPercentile / 10.24, bL,
      params->lowPercentile / 10.24, bH, params->highPercentile / 10.24, histScale / 1024.0);
  nonF->sceneTarget = in.nfSceneTarget;
  const float luxEqual = std::min(1.0f, std::log2(static_cast<float>(in.luxLevel) + 1) / 9);
  BDAE_LOG("BDAE[%d]:Step 3: sceneLux=%u => luxEqual=%f\n", ch, in.luxLevel, luxEqual);
  double sumA = 0, cntA = 0, sumB = 0, cntB = 0;
  const int32_t minCount = static_cast<int32_t>(static_cast<float>(n) * 0.0005f);
  double p = 0;
  for (unsigned i = 0; h != nullptr && i < kBins; ++i) {
    const double next = std::min(256.0, p + (3.0 * i * (i + 1) + 1) / 65536.0);
    const auto lo = static_cast<unsigned>(p);
    const auto hi = static_cast<unsigned>(next);
    double c = 0;
    if (lo == hi) {
      c = (next - p) * h[std::min(lo, kBins - 1)];
    } else {
      double s = 0;
      for (unsigned b = lo; b < hi && b < kBins; ++b) {
        s += h[b];
      }
      if (hi < 256) {
        s = static_cast<int32_t>((next - hi) * h[hi] + s);
      }
      c = s - (p - lo) * h[std::min(lo, kBins - 1)];
    }
    const auto ci = static_cast<int32_t>(c);
    if (ci >= minCount && ci > 0) {
      sumA += static_cast<double>(i) * ci;
      cntA += ci;
      const auto q =
          static_cast<int32_t>(std::pow(static_cast<float>(ci), 1.0f / (3.0f * luxEqual + 1.0f)));
      sumB += static_cast<double>(i) * q;
      cntB += q;
    }
    p = next;
  }
  int32_t poweredMean = cntB > 0 ? static_cast<int32_t>(sumB / cntB + 0.5) : 0;
  if (poweredMean == 0) {
    poweredMean = 1;
  }
  const int32_t mean = cntA > 0 ? static_cast<int32_t>(sumA / cntA + 0.5) : 0;
  const auto meanRatio = static_cast<int32_t>(static_cast<float>(mean) / poweredMean * 1024);
  BDAE_LOG("BDAE[%d]:Step 3: meanRatio=%f = mean(%d) / poweredMean(%d)\n", ch, meanRatio / 1024.0,
           mean, poweredMean);
  const int32_t trimmed = (histScale + 7 * prevTrimmedScale) / 8;
  if (debug != nullptr) {
    debug->trimmedScale = static_cast<uint32_t>(trimmed);
  }
  int32_t scale = meanRatio;
  if (trimmed > meanRatio) {
    scale += (trimmed - meanRatio) / 4;
  }
  BDAE_LOG("BDAE[%d]:Step 3:Trim? scale = %d >? trimmed=%d => %d\n", ch, meanRatio, trimmed, scale);
  scale = std::min<int32_t>(params->maxScale, std::max<int32_t>(params->minScale, scale));
  BDAE_LOG("BDAE[%d]:Step 3:Boundaries: %d..%d => scale=%d\n", ch, params->minScale,
           params->maxScale, scale);
  const int32_t t0 = params->sceneTarget;
  int32_t st = 0;
  if (scale > 1024) {
    st = static_cast<int32_t>(
        (static_cast<int64_t>(scale * params->highKeyGain - 1024 * params->highKeyGain + 1048576) *
         t0) >>
        20);
    BDAE_LOG(
        "BDAE[%d]:Step 3:High key correction: %d => sceneTarget: %d => new scene "
        "target=int(%f)\n",
        ch, scale, t0, static_cast<double>(st));
    if (n > 0 && h != nullptr) {
      int32_t c = static_cast<int32_t>(static_cast<float>(h[255]) * 1024.0f / n - 51.2f);
      BDAE_LOG("BDAE[%d]:Step 3:High key: c=saturated=histo[255==BINS=%d]=%d/pixCnt=%d => c=%d\n",
               ch, kBins, h[255], n, c);
      if (c > 0) {
        c = std::min(1024, 4 * c);
        st = ((1024 - c) * st + c * t0) >> 10;
        BDAE_LOG(
            "BDAE[%d]:Step 3:High key: Correct scene key: default(%d) * c(%.2f) + "
            "(1-c)*sceneTarget => %d\n",
            ch, t0, c / 1024.0, st);
      }
    }
  } else {
    st = static_cast<int32_t>(
        (static_cast<int64_t>(scale * params->lowKeyGain - 1024 * params->lowKeyGain + 1048576) *
         t0) >>
        20);
    BDAE_LOG(
        "BDAE[%d]:Step 3:Low key: Correct scene key: default(%d) * scale(%.2f) * c(%.2f) + "
        "(1-c)*sceneTarget => %d\n",
        ch, t0, scale / 1024.0, 1.0, st);
  }
  if (debug != nullptr) {
    debug->sceneTarget = static_cast<uint32_t>(st);
  }

  // A face that would settle too dark or too bright.
  int32_t fa = faceAverage;
  const int32_t ft = params->faceTarget;
  nonF->faceTarget = static_cast<uint32_t>(std::max(ft, int32_t{0}));
  if (in.bodyDetectionEnable != 0 && fw > 0) {
    const int32_t orig = fw;
    int32_t avg = (fw * fa + (1024 - fw) * sa) >> 10;
    int32_t tgt = (st * (1024 - fw) + fw * ft) >> 10;
    // The log's words name the face target in the average too; the value is the face's average.
    BDAE_LOG(
        "REROVE2[%d]:Step 4/DarkFace? exp face average=(1-fw(%.3f)*sceneAverage(%d) + "
        "fw(%.3f)*faceTarget(%d)=%d\n",
        ch, fw / 1024.0, sa, fw / 1024.0, fa, avg);
    BDAE_LOG(
        "REROVE2[%d]:Step 4/DarkFace? target=(1-fw(%.3f)*sceneTarget(%d) + "
        "fw(%.3f)*faceTarget(%d)=%d\n",
        ch, fw / 1024.0, st, fw / 1024.0, ft, tgt);
    BDAE_LOG(
        "REROVE2[%d]:Step 4/DarkFace? expectedFaceAve=%d*%d/%d=%.1f in "
        "[minFaceAve=%d..maxScAv=%d]?\n",
        ch, fa, tgt, avg, avg != 0 ? static_cast<double>(fa) * tgt / avg : 0.0, 80, 400);
    BDAE_LOG(
        "BDAE[%d]:Step 4/DarkFace? faceAverage=%d sceneAverage=%d ratio f/s=%f average=%d "
        "target=%d predicted face %d\n",
        ch, fa, sa, sa != 0 ? static_cast<double>(fa) / sa : 0.0, avg, tgt,
        avg != 0 ? fa * tgt / avg : 0);
    body(46, static_cast<uint32_t>(fw));
    body(47, static_cast<uint32_t>(fa));
    body(48, static_cast<uint32_t>(tgt));
    const float sat = n > 0 && h != nullptr ? static_cast<float>(h[255]) / n : 0.0f;
    // The least face weight at which the face settles at `level`, k being level / face average.
    const auto weightToReach = [&](float k, int32_t level, const char* name) {
      const int32_t e = st - static_cast<int32_t>(k * sa);
      int32_t den = e - ft + level;
      if (den == 0) {
        vrm::CLogger::Log(
            "Divide by 0: Den = sceneTarget(%d) - expectedSceneAve(%d) - faceTarget(%d) + "
            "%s(%d)=0",
            st, static_cast<int32_t>(k * sa), ft, name, level);
        den = 1;
      }
      return e * 1024 / den;
    };
    int32_t w = fw;
    if (static_cast<int64_t>(tgt) * fa < static_cast<int64_t>(avg) * 80) {
      const float k = 80.0f / std::max(1.0f, static_cast<float>(fa));
      const int32_t minFaceWeight = weightToReach(k, 80, "minFaceAve");
      const int32_t w1 = std::min(1024, std::max(fw, minFaceWeight));
      const int32_t w2 = (fw + 2 * w1) / 3;
      BDAE_LOG(
          "BDAE[%d]:Step 4/DarkFace!! faceWeight %d minFaceWeight %d expectedEnhanceFactor "
          "%f saturated pixels %f\n",
          ch, fw, minFaceWeight, k, sat);
      const int32_t avg2 = (w2 * fa + (1024 - w2) * sa) >> 10;
      const int32_t tgt2 = (st * (1024 - w2) + w2 * ft) >> 10;
      BDAE_LOG(
          "BDAE[%d]:Step 4/DarkFace!! adjusted average %d target %d predicted face %d "
          "faceWeight %d\n",
          ch, avg2, tgt2, avg2 != 0 ? fa * tgt2 / avg2 : 0, w2);
      body(49, static_cast<uint32_t>(w2));
      body(50, static_cast<uint32_t>(avg2));
      body(51, static_cast<uint32_t>(tgt2));
      body(43, static_cast<uint32_t>(k * 100));
      body(44, static_cast<uint32_t>(w1));
      const int32_t s1 = sa >= 2 ? sa : 1;
      int32_t den2 = (st - 400) - ft + fa * 400 / s1;
      if (den2 == 0) {
        vrm::CLogger::Log(
            "Divide by 0: Den = sceneTarget(%d) - maxSceneAve(%d) - faceTarget(%d) "
            "+ faceAveWhenSceneReachMax(%d)=0",
            st, 400, ft, fa * 400 / s1);
        den2 = 1;
      }
      const int32_t maxW = std::max((st - 400) * 1024 / den2, fa);
      w = std::min(w2, maxW);
      if (maxW < w2) {
        BDAE_LOG("BDAE[%d]:Step 4/DarkFace!! The boost with fW=%d would be to high=>clip to %d", ch,
                 w2, maxW);
      }
      avg = (w * fa + (1024 - w) * sa) >> 10;
      tgt = (st * (1024 - w) + w * ft) >> 10;
      BDAE_LOG(
          "BDAE[%d]:Step 4/DarkFace!: after add. adj. average %d target %d predicted scene "
          "%d => faceWeight %d\n",
          ch, avg, tgt, avg != 0 ? sa * tgt / avg : 0, w);
      body(52, static_cast<uint32_t>(w));
      body(53, static_cast<uint32_t>(avg));
      body(54, static_cast<uint32_t>(tgt));
      body(45, static_cast<uint32_t>(maxW));
    }
    int32_t wb = w;
    if (static_cast<int64_t>(avg) * 240 < static_cast<int64_t>(tgt) * fa && fa > 0) {
      const float k = 240.0f / static_cast<float>(fa);
      const int32_t minFaceWeight = weightToReach(k, 240, "maxFaceAve");
      const int32_t w1 = std::min(1024, std::max(w, minFaceWeight));
      wb = (w + 2 * w1) / 3;
      BDAE_LOG(
          "BDAE[%d]:Step 4/BrightFace! faceWeight %d minFaceWeight %d expectedEnhanceFactor "
          "%f saturated pixels %f\n",
          ch, w, minFaceWeight, k, sat);
      const int32_t avgB = (wb * fa + (1024 - wb) * sa) >> 10;
      const int32_t tgtB = (st * (1024 - wb) + wb * ft) >> 10;
      BDAE_LOG(
          "BDAE[%d]:Step 4/BrightFace! adjusted average %d target %d predicted face %d => "
          "faceWeight %d\n",
          ch, avgB, tgtB, avgB != 0 ? fa * tgtB / avgB : 0, wb);
      BDAE_LOG(
          "BDAE[%d]:Step 4/Bright face! additional adjustment average %d target %d predicted "
          "scene %d faceWeight %d\n",
          ch, avgB, tgtB, avgB != 0 ? sa * tgtB / avgB : 0, wb);
      body(49, static_cast<uint32_t>(wb));
      body(50, static_cast<uint32_t>(avgB));
      body(51, static_cast<uint32_t>(tgtB));
      body(43, static_cast<uint32_t>(k * 100));
      body(44, static_cast<uint32_t>(w1));
      const int32_t m = std::max(sa, fa);
      if (m < 10) {
        BDAE_LOG(
            "BDAE[%d]:Bright face! low light mitigation: brighter=%d => too dark => force "
            "min weight=0\n",
            ch, m);
        wb = w;
      } else if (m < 50) {
        const int32_t ramped = w + static_cast<int32_t>(static_cast<float>(m - 10) * (wb - w) / 40);
        BDAE_LOG(
            "BDAE[%d]:Bright face+low light: faceAvg=%d sceneAvg=%d => max=%d: ramp %d..%d "
            "=> faceW %d vs %d (orig %d)\n",
            ch, fa, sa, m, 10, 50, ramped, wb, w);
        wb = ramped;
      }
    }
    if (wb != fw) {
      const float coef = std::clamp((static_cast<float>(fw) - 128) / 128, 0.0f, 1.0f);
      fw = static_cast<int32_t>(coef * static_cast<float>(wb - fw) + static_cast<float>(fw));
      BDAE_LOG(
          "BDAE[%d]:Step4/Dark|Bright: final corr on weight: corrected=%d but orig=%d (%.2f "
          "tiles) => coef=%.2f => corr weight=%d\n",
          ch, wb, orig, area / 256.0, coef, fw);
    }
  }
  const int32_t maxBlend = params->maxBlend;
  const int32_t intended = std::max(0, std::min(fw, maxBlend));
  const auto unfilteredLimit = static_cast<uint32_t>(
      std::min(1024u, static_cast<uint32_t>(std::max(maxBlend, int32_t{0})) * 8 / 7));
  nonF->faceWeight = std::min(nonF->faceWeight, unfilteredLimit);
  BDAE_LOG("BDAE[%d]:Step 4:status_old %d state->faceSceneWeight %d\n", ch, state->status,
           state->faceSceneWeight);
  body(34, static_cast<uint32_t>(intended));
  body(36, static_cast<uint32_t>(fa));
  body(1, state->status);

  // The face's status.
  int faces = 0;
  int bodies = 0;
  const int tracked = tracker != nullptr ? tracker->getFaceAndBodyCounts(&faces, &bodies) : 0;
  BDAE_LOG(
      "BDAE[%d]:=== Step 5: determine state->status & estimate face average for fading "
      "cases ===\n",
      ch);
  BDAE_LOG(
      "BDAE[%d]:REROVE2 tracker: faces.v2: faces(%d)+bodies(%d)=%d F+B, faces=%d / "
      "faceAvg:prev=%d -> %d\n",
      ch, faces, bodies, tracked, faces, state->lastFaceAverage, fa);
  const auto estimate = [&]() {
    fa = static_cast<int32_t>(expoChange * state->lastFaceAverage + 0.5f);
    BDAE_LOG("BDAE[%d]:Status=%d : estimated faceAverage=prev(%u)*expChg(%.2f)=%d\n", ch,
             state->status, state->lastFaceAverage, expoChange, fa);
  };
  switch (state->status) {
    case FD_STATUS_INIT:
      if (tracked > 0) {
        state->status = FD_STATUS_NEW;
      } else {
        fa = 0;
      }
      break;
    case FD_STATUS_NEW:
    case FD_STATUS_TRACKED:
    case FD_STATUS_STABLE:
      if (tracked > 0) {
        if (state->status == FD_STATUS_NEW) {
          state->status = FD_STATUS_TRACKED;
        }
      } else {
        state->status = FD_STATUS_LOST;
        estimate();
      }
      break;
    case FD_STATUS_LOST:
    case FD_STATUS_FADING:
      if (tracked > 0) {
        state->status = FD_STATUS_NEW;
      } else if (state->faceSceneWeight != 0) {
        state->status = FD_STATUS_FADING;
        estimate();
      } else {
        state->status = FD_STATUS_INIT;
        fa = 0;
      }
      break;
    default:
      state->status = FD_STATUS_INIT;
      break;
  }
  body(0, state->status);
  if (tracked > 0) {
    ++state->framesWithFaces;
    state->framesWithoutFaces = 0;
  } else {
    state->framesWithFaces = 0;
    ++state->framesWithoutFaces;
  }
  BDAE_LOG(
      "BDAE[%d]:Step 6 === status %d state->faceSceneWeight = %d faceWeight %d faceCnt %d "
      "bodyCnt %d\n",
      ch, state->status, state->faceSceneWeight, fw, faces, bodies);

  // The blend moves an eighth of the way to what this frame asks for.
  if (!in.firstFrame && !*reset) {
    const uint16_t previous = state->faceSceneWeight;
    state->faceSceneWeight = static_cast<uint16_t>((7 * previous + intended) >> 3);
    BDAE_LOG("BDAE[%d]:Step7: intendedWeight=%d / prev=%u => fW=%u\n", ch, intended, previous,
             state->faceSceneWeight);
    if (state->faceSceneWeight != 0 && fa == 0) {
      fa = static_cast<int32_t>(expoChange * state->lastFaceAverage);
      BDAE_LOG(
          "BDAE[%d]:Step7: smoothing face weight (prev=%u)=>extr. faceAverage=prev(%u)*chg"
          "(%.3f)=%d\n",
          ch, previous, state->lastFaceAverage, expoChange, fa);
    }
  } else {
    state->faceSceneWeight = static_cast<uint16_t>(intended);
  }
  if (state->status == FD_STATUS_INIT) {
    BDAE_LOG("REROVE2[%d]:FD_STATUS_INIT: force faceAverage = 0 (instead of %d x %d)\n", ch, fa,
             state->faceSceneWeight);
    fa = 0;
  }
  state->lastFaceAverage = static_cast<uint16_t>(std::clamp(fa, 0, 0xFFFF));
  BDAE_LOG(
      "BDAE[%d]:Step 7 ==> status %d state->faceSceneWeight = %d faceWeight %d faceCnt %d "
      "bodyCnt %d\n",
      ch, state->status, state->faceSceneWeight, fw, faces, bodies);
  if (debug != nullptr) {
    debug->histLowBin = static_cast<uint32_t>(bL);
    debug->histCenterBin = static_cast<uint32_t>(bC);
    debug->histHighBin = static_cast<uint32_t>(bH);
  }
  for (unsigned r = 0; r < kSide; ++r) {
    std::memcpy(state->tileLumaCopy[r], in.tileLuma[r], sizeof state->tileLumaCopy[r]);
  }

  // The blend, a bright face weighing a little more.
  int32_t b = state->faceSceneWeight;
  int32_t ft2 = ft;
  BDAE_LOG(
      "BDAE[%d]:Step 8: BrightFace? blend, faceAverage=%d >? sceneAverage(%d) * 1.2f=%.1f "
      "&& >0.9*ftgt=%f\n",
      ch, fa, sa, sa * 1.2, 0.9 * ft);
  if (b != 0 && static_cast<float>(fa) > 1.2f * static_cast<float>(sa) &&
      static_cast<float>(fa) > 0.9f * static_cast<float>(ft) && ft > 0) {
    const float inc = std::min(0.2f, 0.2f / (0.2f * ft) * (static_cast<float>(fa) - 0.9f * ft));
    b = static_cast<int32_t>((1 + inc) * static_cast<float>(b));
    ft2 = static_cast<int32_t>(static_cast<float>(ft) -
                               inc * static_cast<float>(static_cast<int32_t>(ft * 0.11111111f)) /
                                   0.2f);
    BDAE_LOG("BDAE[%d]:Step 8/BrightFace: blend old %d*(1+%.3f)=new %d\n", ch,
             state->faceSceneWeight, inc, b);
    BDAE_LOG("BDAE[%d]:Step 8/Brightface => increase %.4f => new faceTarget %d\n", ch, inc, ft2);
  }
  const int32_t blend = std::min(b, maxBlend);
  if (blend != b) {
    BDAE_LOG("BDAE[%d]:Step 8: Clip blend=%d to %d\n", ch, b, blend);
  }
  int32_t average = ((1024 - blend) * sa + blend * fa + 512) >> 10;
  const int32_t target = ((1024 - blend) * st + blend * ft2 + 512) >> 10;
  body(35, static_cast<uint32_t>(blend));
  body(37, static_cast<uint32_t>(fa));
  BDAE_LOG(
      "BDAE[%d]:Step 8:Blend filtered: %.3f * face - (1-blend)*scene => aeAverage %d "
      "aeTarget %d\n",
      ch, blend / 1024.0, average, target);
  BDAE_LOG(
      "BDAE[%d]:   from sceneAverage %d faceAverage %d sceneTarget %d faceTarget %d blend %d\n", ch,
      sa, fa, st, ft2, blend);
  {
    const uint64_t w = nonF->faceWeight;
    nonF->aeAverage =
        static_cast<uint32_t>(((1024 - w) * nonF->sceneAverage + w * nonF->faceAverage) >> 10);
    nonF->aeTarget =
        static_cast<uint32_t>(((1024 - w) * nonF->sceneTarget + w * nonF->faceTarget) >> 10);
    BDAE_LOG(
        "BDAE[%d]:Step 8:Blend nonfiltered: blend=nonF->faceWeight=%d => tgt= %.2f*scTgt=%d "
        "+ %.2f*fcTgt=%d => aeAverage %d aeTarget %d\n",
        ch, nonF->faceWeight, (1024 - w) / 1024.0, nonF->sceneTarget, w / 1024.0, nonF->faceTarget,
        nonF->aeAverage, nonF->aeTarget);
  }

  // The change limit once the face is stable, and the tone-mapping ratio.
  if (!in.firstFrame && !*reset && state->lastSceneAverage > 10 && state->lastAeAverage > 10) {
    if (state->status == FD_STATUS_TRACKED && state->framesWithFaces >= 24) {
      state->status = FD_STATUS_STABLE;
    }
    if ((state->status == FD_STATUS_STABLE || state->status == FD_STATUS_FADING) && !in.flash) {
      const float ref = sceneExact * state->lastAeAverageExact / state->lastSceneAverageExact;
      const auto hi = static_cast<int32_t>(ref * 1.025f);
      const auto lo = static_cast<int32_t>(ref * 0.975f);
      const bool clipped = average < lo || average > hi;
      average = std::clamp(average, lo, std::max(lo, hi));
      BDAE_LOG(
          "BDAE[%d]:Step 9: maxATRatioCh=%.2f aeAverage=%d %s in prev(%.1f)*%.1f/%.1f=>[%u "
          ".. %u]\n",
          ch, 0.025, average, clipped ? "clipped" : "free", sceneExact, state->lastAeAverageExact,
          state->lastSceneAverageExact, lo, hi);
    }
  }
  *reset = false;
  state->lastFaceAverage = static_cast<uint16_t>(std::clamp(fa, 0, 0xFFFF));
  state->lastSceneAverage = static_cast<uint16_t>(std::clamp(sa, 0, 0xFFFF));
  state->lastSceneAverageExact = sceneExact;
  state->lastAeAverage = static_cast<uint16_t>(std::clamp(average, 0, 0xFFFF));
  state->lastAeAverageExact = static_cast<float>(average);
  if (debug != nullptr) {
    debug->faceAverage = static_cast<uint32_t>(fa);
    debug->intendedWeight = static_cast<uint32_t>(intended);
    debug->blend = static_cast<uint32_t>(blend);
    debug->aeAverage = static_cast<uint32_t>(average);
    debug->aeTarget = static_cast<uint32_t>(target);
  }
  *aeAverage = static_cast<uint32_t>(std::max(average, 0));
  *aeTarget = static_cast<uint32_t>(std::max(target, 0));
  BDAE_LOG("BDAE[%d]:Final: faceWeight = %d blend %d bdaeEnabled %d\n", ch, fw, blend,
           in.bodyDetectionEnable);
  BDAE_LOG("BDAE[%d]:Final: sceneAverage = %d sceneTarget %d scale %d\n", ch, sa, st, scale);
  BDAE_LOG("BDAE[%d]:Final: faceAverage = %d faceTarget %d\n", ch, fa, ft2);
  BDAE_LOG("BDAE[%d]:Final: ****** aeAverage = %d aeTarget %d ********\n", ch, average, target);
  if (fa < 1 || blend < 1) {
    *ltmFaceAdjustRatio = 1.0f;
    BDAE_LOG("BDAE[%d]:Step 9/LTM: fAvg=%d blend=%d => ***** ltmFaceAdjustRatio=%.3f *****\n", ch,
             fa, blend, 1.0);
  } else {
    const auto b2 = static_cast<int32_t>(std::min(921.6f, 2.0f * static_cast<float>(blend)));
    const int32_t t2 = (ft2 * b2 + (1024 - b2) * st) >> 10;
    const int32_t a2 = (fa * b2 + (1024 - b2) * sa) >> 10;
    const float den = static_cast<float>(a2) * static_cast<float>(target);
    float ratio = den == 0
                      ? 4.0f
                      : std::min(4.0f, static_cast<float>(t2) * static_cast<float>(average) / den);
    if (ratio <= 0) {
      ratio = 1.0f;
    }
    *ltmFaceAdjustRatio = ratio;
    BDAE_LOG(
        "BDAE[%d]:Step 9/LTM: fAvg=%d blend=%d => new blend=%d => new AE avg=%d target=%d "
        "***** ltmFaceAdjustRatio=%.3f *****\n",
        ch, fa, blend, b2, a2, t2, ratio);
  }
}

#undef BDAE_LOG

int computeLKOF(float* outX, float* outY, const MotionGrid& previous, const MotionGrid& current,
                int32_t rows, int32_t cols) {
  rows = std::min<int32_t>(rows, kMotionRows);
  cols = std::min<int32_t>(cols, kMotionColumns);
  float gxx = 0;
  float gyy = 0;
  float bx[3][3] = {};  // by shift (sy + 1, sx + 1)
  float by[3][3] = {};
  for (int32_t y = 2; y <= rows - 3; ++y) {
    for (int32_t x = 2; x <= cols - 3; ++x) {
      const float gx =
          current[y][x - 2] - 8 * current[y][x - 1] + 8 * current[y][x + 1] - current[y][x + 2];
      const float gy =
          current[y - 2][x] - 8 * current[y - 1][x] + 8 * current[y + 1][x] - current[y + 2][x];
      gxx += gx * gx;
      gyy += gy * gy;
      for (int sy = -1; sy <= 1; ++sy) {
        for (int sx = -1; sx <= 1; ++sx) {
          const float d = previous[y + sy][x + sx] - current[y][x];
          bx[sy + 1][sx + 1] += gx * d;
          by[sy + 1][sx + 1] += gy * d;
        }
      }
    }
  }
  gxx /= 144;
  gyy /= 144;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      bx[i][j] /= 12;
      by[i][j] /= 12;
    }
  }
  *outX = *outY = 0;
  if (!(gxx > 0) || !(gyy > 0)) {
    return 0;
  }
  float dx = bx[1][1] / gxx;
  float dy = by[1][1] / gyy;
  for (int k = 0; k < 5 && dx > -1 && dx < 1 && dy > -1 && dy < 1; ++k) {
    const float ax = std::fabs(dx);
    const float ay = std::fabs(dy);
    const int sx = dx >= 0 ? -1 : 1;
    const int sy = dy >= 0 ? -1 : 1;
    const auto at = [&](const float(&b)[3][3]) {
      return (1 - ax) * (1 - ay) * b[1][1] + (1 - ax) * ay * b[sy + 1][1] +
             ax * (1 - ay) * b[1][sx + 1] + ax * ay * b[sy + 1][sx + 1];
    };
    dx += at(bx) / gxx;
    dy += at(by) / gyy;
  }
  *outX = dx;
  *outY = dy;
  return 1;
}

void computeMotionParameters(const uint16_t* motionData, uint32_t motionCount,
                             sCAEFDExposureState* state, float* dx, float* dy, bool* valid,
                             MotionGrid& previous, MotionGrid& current) {
  *valid = false;
  // Each tile's record must reach the element that holds its value.
  constexpr uint32_t kValue = 3;
  if (motionData == nullptr || state == nullptr || motionCount <= kValue) {
    return;
  }
  for (unsigned r = 0; r < kMotionRows; ++r) {
    for (unsigned c = 0; c < kMotionColumns; ++c) {
      const uint16_t v = motionData[(kMotionColumns * r + c) * motionCount + kValue];
      current[r][c] = v;
      previous[r][c] = state->motionGrid[r][c];
      state->motionGrid[r][c] = v;
    }
  }
  *dx = *dy = 0;
  if (state->frameID != 0) {
    float hx = 0;
    float hy = 0;
    if (computeLKOF(&hx, &hy, previous, current, kMotionRows, kMotionColumns) == 0) {
      state->motionFrameID = state->frameID;
      return;
    }
    const uint32_t gap = uint32_t{state->frameID} - state->motionFrameID;
    *dx = gap <= 1 ? hx : hx / static_cast<float>(gap);
    *dy = gap <= 1 ? hy : hy / static_cast<float>(gap);
  }
  state->motionFrameID = state->frameID;
  *valid = true;
}

}  // namespace irisk
