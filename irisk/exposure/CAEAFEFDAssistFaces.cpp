// The face's side of the face-weighted exposure: the frame's faces and bodies through the tracker,
// and the correction of the face weight for a face that would settle too dark or too bright.

#include <algorithm>
#include <cstdint>

#include "base/arithmetic.h"
#include "irisk/exposure/CJolvekAETracking.h"
#include "irisk/exposure/fd_exposure_steps.h"

namespace irisk::fd_exposure {

namespace {

// The face should settle between these, and the scene, as the face is brightened, below the last.
constexpr int32_t kMinFaceAverage = 80;
constexpr int32_t kMaxFaceAverage = 240;
constexpr int32_t kMaxSceneAverage = 400;

/// The record's counts of faces and objects, 0 for a count past what the record holds.
void CheckedCounts(const _sROIInfoNode* node, uint32_t* faces, uint32_t* objects) {
  *faces = node != nullptr ? node->itemCount : 0;
  *objects = node != nullptr ? node->extraCount : 0;
  if (*faces > kROIItems) {
    vrm::CLogger::Log("REROVE2 !!!WARNING!!!Invalid JOLVEK input for face: %u=0x%x => force 0\n",
                      *faces, *faces);
    *faces = 0;
  }
  if (*objects > kROIExtraItems) {
    vrm::CLogger::Log("REROVE2 !!!WARNING!!!Invalid JOLVEK input for objects: %u=0x%x => force 0\n",
                      *objects, *objects);
    *objects = 0;
  }
}

/// The tracker's step on the frame's faces and objects, and its face average and area; also the
/// unfiltered face for the blend that a flash uses.
void Track(sFDFrame& f, sBodyDebug* bodyDebug, sCAEFDDeepShadowOutput* deepShadow, uint32_t faces,
           uint32_t objects) {
  const _sROIInfoNode* node = f.in.node;
  CJolvekAETracking* tracker = f.tracker;
  const uint32_t frame = node != nullptr ? node->frameNumber : 0;
  tracker->setExposureChange(f.exposureChange);
  tracker->setBodyDebug(bodyDebug);
  f.Body(17, node != nullptr ? node->reserved1 : 0);
  if (node != nullptr && node->selectedExtra < kROIExtraItems) {
    f.Body(18, static_cast<uint32_t>(
                   base::SaturatingCast<int32_t>(node->extras[node->selectedExtra].score * 1024)));
  }
  tracker->Process(f.in.channel, node != nullptr ? node->timeStamp : 0, frame, f.in.tileLuma,
                   f.in.spatialWeights, node != nullptr ? node->items : nullptr, faces,
                   node != nullptr ? node->extras : nullptr, objects, f.in.flash);
  int fa = 0, fw = 0, nfa = 0, nfw = 0;
  const int error = tracker->getFaceAverageAndWeight(&fa, &fw, &nfa, &nfw);
  if (error == 0) {
    FD_EXPOSURE_LOG(f, "REROVE2[%d]:Filtered: faceAverage=%d area=%d (%.1f tiles) f/EIT=%.3f\n",
                    f.ch, fa, fw, fw / 256.0, f.exposureChange);
    FD_EXPOSURE_LOG(f, "REROVE2[%d]:NonFiltered: faceAverage=%d area=%d (%.1f tiles) f/EIT=%.3f\n",
                    f.ch, nfa, nfw, nfw / 256.0, f.exposureChange);
    f.faceAverage = fa;
    f.faceArea = fw;
    f.nonF->faceWeight = 4 * sqrti(static_cast<uint32_t>(std::max(nfw, 0)));
    f.nonF->faceAverage = static_cast<uint32_t>(std::max(nfa, 0));
  } else {
    FD_EXPOSURE_LOG(f, "REROVE2[%d]:getFaceAverageAndWeight failed with error=%d\n", f.ch, error);
  }
  if (deepShadow != nullptr) {
    deepShadow->inside = tracker->getDeepShadowIndicators().insideContrast;
    deepShadow->outside = tracker->getDeepShadowIndicators().outsideContrast;
  }
}

/// The average and the target with face weight `w`.
int32_t AverageWith(const sFDFrame& f, int32_t w) {
  return (w * f.faceAverage + (1024 - w) * f.sceneAverage) >> 10;
}
int32_t TargetWith(const sFDFrame& f, int32_t w) {
  return (f.sceneTarget * (1024 - w) + w * f.faceTarget) >> 10;
}

/// The least face weight at which the face settles at `level`, k being level / face average.
int32_t WeightToReach(const sFDFrame& f, float k, int32_t level, const char* name) {
  const int32_t e = f.sceneTarget - static_cast<int32_t>(k * f.sceneAverage);
  int32_t den = e - f.faceTarget + level;
  if (den == 0) {
    vrm::CLogger::Log(
        "Divide by 0: Den = sceneTarget(%d) - expectedSceneAve(%d) - faceTarget(%d) + "
        "%s(%d)=0",
        f.sceneTarget, static_cast<int32_t>(k * f.sceneAverage), f.faceTarget, name, level);
    den = 1;
  }
  return e * 1024 / den;
}

/// A third of the way from weight `base` to the least weight at which the face settles at
/// `level`, and the average and target with it.
struct sCorrection {
  int32_t minFaceWeight;
  int32_t w1;  // that least weight, within [base, 1024]
  int32_t weight;
  int32_t average;
  int32_t target;
};

sCorrection TowardsLevel(const sFDFrame& f, int32_t base, float k, int32_t level,
                         const char* name) {
  sCorrection c;
  c.minFaceWeight = WeightToReach(f, k, level, name);
  c.w1 = std::min(1024, std::max(base, c.minFaceWeight));
  c.weight = (base + 2 * c.w1) / 3;
  c.average = AverageWith(f, c.weight);
  c.target = TargetWith(f, c.weight);
  return c;
}

void RecordCorrection(const sFDFrame& f, const sCorrection& c, float k) {
  f.Body(49, static_cast<uint32_t>(c.weight));
  f.Body(50, static_cast<uint32_t>(c.average));
  f.Body(51, static_cast<uint32_t>(c.target));
  f.Body(43, static_cast<uint32_t>(k * 100));
  f.Body(44, static_cast<uint32_t>(c.w1));
}

/// A face that would settle below its least average weighs more, but only so much that the
/// scene stays below its most. Returns the weight; `avg` and `tgt` become those with it.
int32_t DarkFace(const sFDFrame& f, float sat, int32_t* avg, int32_t* tgt) {
  const int32_t fw = f.faceWeight;
  const int32_t fa = f.faceAverage;
  const int32_t sa = f.sceneAverage;
  const int32_t st = f.sceneTarget;
  const int32_t ft = f.faceTarget;
  const float k = 80.0f / std::max(1.0f, static_cast<float>(fa));
  const sCorrection c = TowardsLevel(f, fw, k, kMinFaceAverage, "minFaceAve");
  const int32_t w2 = c.weight;
  FD_EXPOSURE_LOG(f,
                  "BDAE[%d]:Step 4/DarkFace!! faceWeight %d minFaceWeight %d expectedEnhanceFactor "
                  "%f saturated pixels %f\n",
                  f.ch, fw, c.minFaceWeight, k, sat);
  FD_EXPOSURE_LOG(f,
                  "BDAE[%d]:Step 4/DarkFace!! adjusted average %d target %d predicted face %d "
                  "faceWeight %d\n",
                  f.ch, c.average, c.target, c.average != 0 ? fa * c.target / c.average : 0, w2);
  RecordCorrection(f, c, k);
  // The most weight: the one at which the scene reaches its most as the face is brightened.
  const int32_t s1 = sa >= 2 ? sa : 1;
  int32_t den2 = (st - kMaxSceneAverage) - ft + fa * kMaxSceneAverage / s1;
  if (den2 == 0) {
    vrm::CLogger::Log(
        "Divide by 0: Den = sceneTarget(%d) - maxSceneAve(%d) - faceTarget(%d) "
        "+ faceAveWhenSceneReachMax(%d)=0",
        st, kMaxSceneAverage, ft, fa * kMaxSceneAverage / s1);
    den2 = 1;
  }
  const int32_t maxW = std::max((st - kMaxSceneAverage) * 1024 / den2, fa);
  const int32_t w = std::min(w2, maxW);
  if (maxW < w2) {
    FD_EXPOSURE_LOG(f,
                    "BDAE[%d]:Step 4/DarkFace!! The boost with fW=%d would be to high=>clip to %d",
                    f.ch, w2, maxW);
  }
  *avg = AverageWith(f, w);
  *tgt = TargetWith(f, w);
  FD_EXPOSURE_LOG(f,
                  "BDAE[%d]:Step 4/DarkFace!: after add. adj. average %d target %d predicted scene "
                  "%d => faceWeight %d\n",
                  f.ch, *avg, *tgt, *avg != 0 ? sa * *tgt / *avg : 0, w);
  f.Body(52, static_cast<uint32_t>(w));
  f.Body(53, static_cast<uint32_t>(*avg));
  f.Body(54, static_cast<uint32_t>(*tgt));
  f.Body(45, static_cast<uint32_t>(maxW));
  return w;
}

/// A face that would settle above its most average weighs more, so that the exposure comes down;
/// in low light only in part, and not at all below a brightness of 10. Returns the weight.
int32_t BrightFace(const sFDFrame& f, float sat, int32_t w) {
  const int32_t fa = f.faceAverage;
  const int32_t sa = f.sceneAverage;
  const float k = 240.0f / static_cast<float>(fa);
  const sCorrection c = TowardsLevel(f, w, k, kMaxFaceAverage, "maxFaceAve");
  int32_t wb = c.weight;
  FD_EXPOSURE_LOG(f,
                  "BDAE[%d]:Step 4/BrightFace! faceWeight %d minFaceWeight %d "
                  "expectedEnhanceFactor %f saturated pixels %f\n",
                  f.ch, w, c.minFaceWeight, k, sat);
  FD_EXPOSURE_LOG(f,
                  "BDAE[%d]:Step 4/BrightFace! adjusted average %d target %d predicted face %d => "
                  "faceWeight %d\n",
                  f.ch, c.average, c.target, c.average != 0 ? fa * c.target / c.average : 0, wb);
  FD_EXPOSURE_LOG(f,
                  "BDAE[%d]:Step 4/Bright face! additional adjustment average %d target %d "
                  "predicted scene %d faceWeight %d\n",
                  f.ch, c.average, c.target, c.average != 0 ? sa * c.target / c.average : 0, wb);
  RecordCorrection(f, c, k);
  const int32_t m = std::max(sa, fa);
  if (m < 10) {
    FD_EXPOSURE_LOG(f,
                    "BDAE[%d]:Bright face! low light mitigation: brighter=%d => too dark => force "
                    "min weight=0\n",
                    f.ch, m);
    wb = w;
  } else if (m < 50) {
    const int32_t ramped = w + static_cast<int32_t>(static_cast<float>(m - 10) * (wb - w) / 40);
    FD_EXPOSURE_LOG(f,
                    "BDAE[%d]:Bright face+low light: faceAvg=%d sceneAvg=%d => max=%d: ramp %d..%d "
                    "=> faceW %d vs %d (orig %d)\n",
                    f.ch, fa, sa, m, 10, 50, ramped, wb, w);
    wb = ramped;
  }
  return wb;
}

/// The corrected weight `wb` applies in part to small faces: not at all at a weight of 128 and
/// wholly from 256.
void SizeCorrection(sFDFrame& f, int32_t wb) {
  int32_t& fw = f.faceWeight;
  if (wb == fw) {
    return;
  }
  const int32_t orig = fw;
  const float coef = std::clamp((static_cast<float>(fw) - 128) / 128, 0.0f, 1.0f);
  fw = static_cast<int32_t>(coef * static_cast<float>(wb - fw) + static_cast<float>(fw));
  FD_EXPOSURE_LOG(
      f,
      "BDAE[%d]:Step4/Dark|Bright: final corr on weight: corrected=%d but orig=%d (%.2f "
      "tiles) => coef=%.2f => corr weight=%d\n",
      f.ch, wb, orig, f.faceArea / 256.0, coef, fw);
}

/// The dark- and bright-face corrections of the face weight.
void CorrectFaceWeight(sFDFrame& f) {
  const int32_t fw = f.faceWeight;
  const int32_t fa = f.faceAverage;
  const int32_t sa = f.sceneAverage;
  const int32_t st = f.sceneTarget;
  const int32_t ft = f.faceTarget;
  int32_t avg = AverageWith(f, fw);
  int32_t tgt = TargetWith(f, fw);
  // The log's words name the face target in the average too; the value is the face's average.
  FD_EXPOSURE_LOG(f,
                  "REROVE2[%d]:Step 4/DarkFace? exp face average=(1-fw(%.3f)*sceneAverage(%d) + "
                  "fw(%.3f)*faceTarget(%d)=%d\n",
                  f.ch, fw / 1024.0, sa, fw / 1024.0, fa, avg);
  FD_EXPOSURE_LOG(f,
                  "REROVE2[%d]:Step 4/DarkFace? target=(1-fw(%.3f)*sceneTarget(%d) + "
                  "fw(%.3f)*faceTarget(%d)=%d\n",
                  f.ch, fw / 1024.0, st, fw / 1024.0, ft, tgt);
  FD_EXPOSURE_LOG(f,
                  "REROVE2[%d]:Step 4/DarkFace? expectedFaceAve=%d*%d/%d=%.1f in "
                  "[minFaceAve=%d..maxScAv=%d]?\n",
                  f.ch, fa, tgt, avg, avg != 0 ? static_cast<double>(fa) * tgt / avg : 0.0,
                  kMinFaceAverage, kMaxSceneAverage);
  FD_EXPOSURE_LOG(f,
                  "BDAE[%d]:Step 4/DarkFace? faceAverage=%d sceneAverage=%d ratio f/s=%f "
                  "average=%d target=%d predicted face %d\n",
                  f.ch, fa, sa, sa != 0 ? static_cast<double>(fa) / sa : 0.0, avg, tgt,
                  avg != 0 ? fa * tgt / avg : 0);
  f.Body(46, static_cast<uint32_t>(fw));
  f.Body(47, static_cast<uint32_t>(fa));
  f.Body(48, static_cast<uint32_t>(tgt));
  const float sat = f.pixelCount > 0 && f.histogram != nullptr
                        ? static_cast<float>(f.histogram[255]) / f.pixelCount
                        : 0.0f;
  int32_t w = fw;
  if (static_cast<int64_t>(tgt) * fa < static_cast<int64_t>(avg) * kMinFaceAverage) {
    w = DarkFace(f, sat, &avg, &tgt);
  }
  int32_t wb = w;
  if (static_cast<int64_t>(avg) * kMaxFaceAverage < static_cast<int64_t>(tgt) * fa && fa > 0) {
    wb = BrightFace(f, sat, w);
  }
  SizeCorrection(f, wb);
}

}  // namespace

void facesAndBodies(sFDFrame& f, sBodyDebug* bodyDebug, sCAEFDDeepShadowOutput* deepShadow) {
  _sROIInfoNode* node = f.in.node;
  FD_EXPOSURE_LOG(f,
                  "REROVE2[%d]:JOLVEKv2 ============ faceCntJOLVEK %d objCntJOLVEK %d "
                  "(camera_orientation=%d) ============\n",
                  f.ch, node != nullptr ? node->itemCount : 0,
                  node != nullptr ? node->extraCount : 0, node != nullptr ? node->reserved1 : 0);
  f.Body(55, node != nullptr ? node->frameNumber : 0);
  uint32_t faces = 0;
  uint32_t objects = 0;
  CheckedCounts(node, &faces, &objects);
  // The rectangles onto the statistics grid, in place: the tracker measures them on the tiles.
  const uint32_t frame = node != nullptr ? node->frameNumber : 0;
  for (uint32_t i = 0; i < faces; ++i) {
    sFloatRect& r = node->items[i].secondaryRect[0];
    MapObjectAbsoluteRectToStats(f.in.geometry, f.in.channel, frame, r, &r);
  }
  for (uint32_t i = 0; i < objects; ++i) {
    sFloatRect& r = node->extras[i].rect[0];
    MapObjectAbsoluteRectToStats(f.in.geometry, f.in.channel, frame, r, &r);
  }
  if (f.tracker != nullptr) {
    Track(f, bodyDebug, deepShadow, faces, objects);
  }
  // The face weight goes with the side of the face's area.
  f.faceWeight = static_cast<int32_t>(8 * sqrti(static_cast<uint32_t>(std::max(f.faceArea, 0))));
  FD_EXPOSURE_LOG(f, "REROVE2[%d]:=> faceWeight=%d = 8 * sqrti(area=%d)\n", f.ch, f.faceWeight,
                  f.faceArea);
  if (f.in.faceWeightMultiplier > 0) {
    f.faceWeight =
        static_cast<int32_t>(static_cast<float>(f.faceWeight) * f.in.faceWeightMultiplier);
    FD_EXPOSURE_LOG(f, "BDAE[%d]:faceWeight %d (x faceWeightMultiplier %f)\n", f.ch, f.faceWeight,
                    f.in.faceWeightMultiplier);
  }
  f.Body(6, static_cast<uint32_t>(f.faceWeight));
  f.Body(7, static_cast<uint32_t>(f.faceAverage));
  if (f.bodyDebug != nullptr) {
    uint32_t* bd = f.bodyDebug;
    bd[42] = f.sceneAverage == 0
                 ? 0x7FFFFFFF
                 : static_cast<uint32_t>(static_cast<int64_t>(bd[5]) * 1024 / f.sceneAverage);
  }
}

void darkAndBrightFace(sFDFrame& f) {
  f.faceTarget = f.params->faceTarget;
  f.nonF->faceTarget = static_cast<uint32_t>(std::max(f.faceTarget, int32_t{0}));
  if (f.in.bodyDetectionEnable != 0 && f.faceWeight > 0) {
    CorrectFaceWeight(f);
  }
  // What the blend is asked for, and the unfiltered weight, each within the most blend.
  const int32_t maxBlend = f.params->maxBlend;
  f.intendedWeight = std::max(0, std::min(f.faceWeight, maxBlend));
  const auto unfilteredLimit = static_cast<uint32_t>(
      std::min(1024u, static_cast<uint32_t>(std::max(maxBlend, int32_t{0})) * 8 / 7));
  f.nonF->faceWeight = std::min(f.nonF->faceWeight, unfilteredLimit);
  FD_EXPOSURE_LOG(f, "BDAE[%d]:Step 4:status_old %d state->faceSceneWeight %d\n", f.ch,
                  f.state->status, f.state->faceSceneWeight);
  f.Body(34, static_cast<uint32_t>(f.intendedWeight));
  f.Body(36, static_cast<uint32_t>(f.faceAverage));
  f.Body(1, f.state->status);
}

}  // namespace irisk::fd_exposure
