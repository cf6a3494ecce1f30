// The scene of a channel: its regions, the per-measurement histograms of their tiles' defocus, the
// temporal accumulation that follows the lens, and the two summaries that the controller reads.

#include "irisk/pdaf/scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/pdaf/roi_manager.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "irisk/records/pdaf_curves.h"
#include "vrm/log/CLogger.h"

namespace irisk::PDAF {

namespace {

using PixelEngine::kStatusValid;

// Turns the tile measurements of one region per update into smoothed defocus estimates. setRegions
// places the regions that the ROI manager picks, getNextRegionToUpdate names the one that has
// waited longest, and update stores its result. updateInfo then bins the stored tiles of the set
// regions by category, mixes the categories and merges the mix into a lasting memory, from which
// Estimated reads a defocus. This runs twice, for the focus engine's and the correlation's
// measurements, each with its own memory. Stored defocus is relative to the lens, so a lens move
// must be applied to tiles and memories before new results arrive. Region 0 leads: its type sets
// the category mix, and its flare and mean defocus can override the estimate.
template <size_t N>
float Curve(const CurvePoint (&points)[N], float x) {
  return EstimateCurve(points, N, x);
}

constexpr CurvePoint kE1[] = {{0, 0}, {2, 0}, {4, 0.5f}, {6, 1}, {8, 1}};
constexpr CurvePoint kE2[] = {{0, 0}, {10000, 0}, {20000, 0.66f}, {30000, 1}, {40000, 1}};
constexpr CurvePoint kR[] = {{0, 0}, {0.5f, 0}, {0.75f, 3}, {1, 6}};
// Least memory weight by noise product, for video; kN1 is its photo counterpart. At 4.4 video asks
// for 5 and photo for 0, so photo keeps following new frames until the noise is much higher.
constexpr CurvePoint kN0[] = {{2.6f, 0}, {3.7f, 2.5f}, {4.4f, 5}, {6.1f, 6}, {8.9f, 6}, {10, 6}};
constexpr CurvePoint kN1[] = {{2.6f, 0}, {3.7f, 0}, {4.4f, 0}, {6.1f, 0}, {8.9f, 2.5f}, {10, 5}};
// Memory weight by the result of Change(): a nearly unchanged histogram is averaged over many
// frames, while a change of 0.2 or more gives 0 and lets the new frame take over. kS0 and kS1
// replace it for the noisy shift-map case.
constexpr CurvePoint kS[] = {{0, 32}, {0.05f, 16}, {0.1f, 8}, {0.2f, 0}, {0.5f, 0}, {1, 0}};
constexpr CurvePoint kS0[] = {{0.2f, 48}, {0.4f, 0}};
constexpr CurvePoint kS1[] = {{0.1f, 36}, {0.25f, 0}};
constexpr CurvePoint kK[] = {{0, 15}, {1000, 10}, {10000, 5}, {50000, 3}};
constexpr CurvePoint kQ[] = {{0.5f, 50}, {1, 60}};
constexpr CurvePoint kB[] = {{0.5f, 0}, {1, 1}};
constexpr CurvePoint kL[] = {{0, 0.5f}, {5, 0.5f}, {10, 0.25f}, {15, 0}};
constexpr CurvePoint kT[] = {{0, 0}, {5, 1}, {10, 1}, {20, 1}};

constexpr int kObjectMinSize = 320;

bool HasShiftMap(const FrameInfo& f) {
  return f.shiftMap.mapWidth >= 1 && f.shiftMap.mapHeight >= 1;
}

float NoiseProduct(const FrameInfo& f) { return f.noiseCoefficient * f.sensorGain * f.gainFactor; }

bool IsObject(uint8_t type) { return RoiCategory(type) == 2; }

// A zeroed result has no valid status bit, so until it is measured the tile still adds to
// sampleCount in updateInfo but enters no bin. It lowers the valid share rather than adding a
// false defocus of 0.
void ResetTiles(Region& r) {
  for (Region::Tile& t : r.tiles) {
    std::memset(&t.result, 0, sizeof t.result);
    t.score = t.order = -1.0f;
  }
}

void ClearStatistics(Region& r) {
  r.count = r.confidence = 0;
  r.meanDefocus = 0.0f;
  r.flags = 0;
}

// Empties the bins but, unlike reset(), is followed by refresh() so that the values derived from
// the bins agree with them.
void ClearSeries(Histogram& h) {
  for (Histogram::Bin& b : h.bins) {
    b.weight = b.count = b.scaledCount = 0.0f;
  }
  h.refresh();
}

// The change between this frame's histogram and the accumulated one, 1 for an empty memory.
float Change(const Histogram& acc, const Histogram& cur) {
  double diff = 0.0;
  double norm = 0.0;
  for (int k = 0; k < Histogram::kBins; ++k) {
    const double a = acc.bins[k].count;
    const double c = cur.bins[k].count;
    diff += (a - c) * (a - c);
    norm += a * a;
  }
  // Relative distance between the count series: memory counts 3 and 4 against 3 and 0 give sqrt(16
  // / 25) = 0.8. The result can exceed 1. An empty memory would divide by zero, so it reads as a
  // full change.
  return norm == 0.0 ? 1.0f : static_cast<float>(std::sqrt(diff / norm));
}

// Merges this frame into the memory with weight `u` (or the fixed weight when it is positive).
void Accumulate(const Histogram& cur, Histogram& acc, float u, int32_t fixedWeight, bool adaptive) {
  float Histogram::Bin::*series[] = {&Histogram::Bin::weight, &Histogram::Bin::count,
                                     &Histogram::Bin::scaledCount};
  // A fixed weight of 0 turns the memory off: it becomes a copy of this frame. A negative one, as
  // the constructor sets, leaves the choice to `u`.
  if (fixedWeight == 0) {
    for (int k = 0; k < Histogram::kBins; ++k) {
      for (auto s : series) {
        acc.bins[k].*s = cur.bins[k].*s;
      }
    }
  } else if (!adaptive) {
    // The weight is the memory's share against one part of the new frame: with 15, a bin keeps
    // 15/16 of its old value and takes 1/16 of the new.
    const float c = fixedWeight > 0 ? static_cast<float>(fixedWeight) : u;
    for (int k = 0; k < Histogram::kBins; ++k) {
      for (auto s : series) {
        acc.bins[k].*s = (c * acc.bins[k].*s + cur.bins[k].*s) / (c + 1.0f);
      }
    }
  } else {
    // Both percentiles are taken before the loop because it rewrites the bins they are read from.
    // The memory straddles when zero defocus lies between its 60th and 80th percentiles.
    const float p60 = acc.getLocationOfPercentile(60.0f, nullptr, 0);
    const float p80 = acc.getLocationOfPercentile(80.0f, nullptr, 0);
    const bool straddles = p80 > 0.0f && p60 < 0.0f;
    for (int k = 0; k < Histogram::kBins; ++k) {
      Histogram::Bin& a = acc.bins[k];
      const Histogram::Bin& b = cur.bins[k];
      // With no memory asked for, a bin without weight in this frame is dropped at once, and an
      // empty bin that now counts more than 3 is copied whole. Averaging would fade the first out
      // and the second in over several frames.
      if (u == 0.0f) {
        if (b.weight == 0.0f) {
          a.weight = a.count = a.scaledCount = 0.0f;
          continue;
        }
        if (a.weight == 0.0f && b.count > 3.0f) {
          a.weight = b.weight;
          a.count = b.count;
          a.scaledCount = b.scaledCount;
          continue;
        }
      }
      const float g = Curve(kK, b.weight);
      const float sum = a.count + b.count;
      // Relative disagreement of the two counts, from 0 when equal to 1 when just one of them is
      // empty. It scales the bin's memory from g down to g / 3: with g = 15, an empty memory bin
      // gets 5.
      const float d = sum > 0.0f ? std::fabs(a.count - b.count) / sum : 0.0f;
      float c = (1.5f - d) / 1.5f * g;
      // Bins between the two percentiles, around zero defocus, are held twice as firmly, so that
      // the estimate is less prone to jump from one side of focus to the other.
      if (straddles && a.location > p60 && a.location < p80) {
        c *= 2.0f;
      }
      // Here `u` is a lower bound, not the weight itself, and the cap of 16 applies after it: a
      // `u` of 32 from kS still ends as 16. A positive fixed weight bypasses both.
      c = fixedWeight > 0 ? static_cast<float>(fixedWeight) : std::min(std::max(c, u), 16.0f);
      for (auto s : series) {
        a.*s = (b.*s + c * a.*s) / (c + 1.0f);
      }
    }
  }
  acc.refresh();
  // Must follow refresh(), as it reads the new totalCount. Taking the larger value keeps the valid
  // count from exceeding the sample count.
  acc.sampleCount = std::max(cur.sampleCount, acc.totalCount);
}

// Trims the sparse bins of a histogram by the level that the memory's sparse bins show.
int SparseRemovalLevel(const Histogram& acc) {
  bool both[4];
  for (int j = 0; j < 4; ++j) {
    int left = 0;
    int right = 0;
    for (int k = 0; k < Histogram::kBins; ++k) {
      const float c = acc.bins[k].count;
      // Window j accepts counts strictly between j and j + 4. The centre bin belongs to neither
      // side and is skipped.
      if (k == Histogram::kCentreBin || !(c > static_cast<float>(j) && c < j + 4.0f)) {
        continue;
      }
      (k < Histogram::kCentreBin ? left : right) += 1;
    }
    both[j] = left > 0 && right > 0;
  }
  // The level rises only while successive windows have sparse bins on both sides of the centre.
  // Counts of 1.5 on both sides fit windows 0 and 1 but not 2, which gives level 1.
  if (!both[0] || !both[1]) {
    return 0;
  }
  return both[2] ? (both[3] ? 3 : 2) : 1;
}

void RemoveSparse(Histogram& h, int level) {
  if (level <= 0) {
    return;
  }
  for (Histogram::Bin& b : h.bins) {
    if (b.count > 0.0f && b.count < 4.0f) {
      // At level 2 a count of 3.5 becomes 1.5 and one of 1.2 becomes 0, while counts of 4 or more
      // stay. Only this series is trimmed; weight and scaledCount keep their values.
      b.count = std::max(b.count - static_cast<float>(level), 0.0f);
    }
  }
}

}  // namespace

Scene::Scene()
    : debugFlags(0), objectSize{}, objectSizeRatio(0), inFocusRoi{}, accumulationWeight(-1) {
  for (int i = 0; i < kRegions; ++i) {
    regions[i].init(this, i);
  }
  clear();
  inFocusRoi.index = -1;
  // Has to come after clear(), which empties inFocusRoi and would wipe this starting rectangle.
  inFocusRoi.regionRect = Rect{1024, 768, 2048, 1536};
}

// Forgets measurements and memories but leaves the regions set and in place; debugFlags and
// accumulationWeight also survive. A lens position of -1 means none is known, so the next update
// applies no lens shift.
void Scene::clear() {
  for (Region& r : regions) {
    ClearStatistics(r);
    ResetTiles(r);
    r.stale = 0;
  }
  for (SceneInfo& s : sceneInfo) {
    for (Histogram& h : s.categoryAll) {
      h.reset();
    }
    for (Histogram& h : s.categoryActive) {
      h.reset();
    }
    s.combinedAll.reset();
    s.accumulatedAll.reset();
    s.combinedActive.reset();
    s.accumulatedActive.reset();
    s.lensPosition = -1;
    s.objectWeight = 0.0f;
    std::memset(s.defocus, 0, sizeof s.defocus);
  }
  std::fill(std::begin(objectSize), std::end(objectSize), 0);
  objectSizeRatio = 0;
  inFocusRoi = InFocusRoi{};
  inFocusRoi.index = -1;
}

void Scene::setRegion(int index, const Sensor& sensor, const Rect& clip, const Rect& rect,
                      RoiType type, bool reset) {
  if (index < 0 || index >= kRegions) {
    return;
  }
  Region& region = regions[index];
  if (reset) {
    region.unset();
  }
  Rect r = rect;
  const int* tile = sensor.descr != nullptr ? sensor.descr->tuning.minTileSize : nullptr;
  // Grows a side about its centre: origin 1000 and extent 100 with a least size of 320 become
  // origin 890 and extent 320. A side that is already large enough is not moved.
  auto widen = [](int32_t& origin, int32_t& extent, int32_t least) {
    if (extent < least) {
      origin = origin + extent / 2 - least / 2;
      extent = least;
    }
  };
  if (IsObject(type)) {
    widen(r.x, r.width, kObjectMinSize);
    widen(r.y, r.height, kObjectMinSize);
  } else if (tile != nullptr) {
    // Rounds up to a whole number of minimum tiles: 100 with a step of 32 gives 128. The sum is
    // formed in 64 bits so that a large extent cannot overflow, and a step of 0 or less leaves the
    // value alone instead of dividing by it.
    auto roundUp = [](int32_t v, int32_t step) {
      return step > 0 ? static_cast<int32_t>((static_cast<int64_t>(v) + step - 1) / step * step)
                      : v;
    };
    widen(r.x, r.width, roundUp(r.width, tile[0]));
    widen(r.y, r.height, roundUp(r.height, tile[1]));
  }
  region.set(sensor, clip, r, type);
  // Only a region that was not set starts afresh. One that is already set keeps its tile results
  // and age when its rectangle moves, so the histograms do not empty on every small shift of an
  // object.
  if (region.isSet == 0) {
    region.isSet = 1;
    // The highest value marks a region not yet measured, which makes getNextRegionToUpdate prefer
    // it; update() does not age it.
    region.stale = 0xFFFFFFFFu;
    ClearStatistics(region);
    ResetTiles(region);
    std::fill(std::begin(region.ranking), std::end(region.ranking), nullptr);
    region.flare = 0;
  }
}

void Scene::setRegions(const Sensor& sensor, Intent intent, unsigned windowMode, const Rect& window,
                       ROIManager& roiManager, Rect& clipOut) {
  (void)intent;
  ROIManager::Roi rois[kRegions];
  int n = 0;
  // Without a sensor description the manager is not asked: the clip stays the whole window, n
  // stays 0 and every region is unset below.
  clipOut = window;
  if (sensor.descr != nullptr) {
    n = roiManager.get(sensor.descr->tuning, windowMode, window, kRegions, rois, clipOut);
  }
  for (int i = 0; i < kRegions; ++i) {
    Region& region = regions[i];
    if (i < n) {
      // A new tap that takes over a slot of another type must not inherit its measurements. Tap
      // after tap, or a return from tap to another type, keeps them.
      const bool reset = region.isSet != 0 && rois[i].type == kRoiTap && region.type != kRoiTap;
      setRegion(i, sensor, clipOut, rois[i].rect, static_cast<RoiType>(rois[i].type), reset);
    } else {
      region.unset();
      region.setSensorClipRect(sensor, clipOut);
    }
  }
}

Region* Scene::getNextRegionToUpdate(const Rect& readout) {
  Region* chosen = nullptr;
  for (Region& r : regions) {
    const Rect& t = r.tiled;
    // The tiled area must lie wholly within the readout. The far edges are added in 64 bits to
    // avoid overflow.
    const bool inside =
        t.x >= readout.x && t.y >= readout.y &&
        static_cast<int64_t>(t.x) + t.width <= static_cast<int64_t>(readout.x) + readout.width &&
        static_cast<int64_t>(t.y) + t.height <= static_cast<int64_t>(readout.y) + readout.height;
    if (r.isSet == 0 || t.width <= 0 || t.height <= 0 || !inside) {
      continue;
    }
    // The strict comparison gives ties to the lower index. The result is null when no set region
    // fits the readout.
    if (chosen == nullptr || r.stale > chosen->stale) {
      chosen = &r;
    }
  }
  return chosen;
}

void Scene::update(const FocusTuning& tuning, Intent intent, const Update& u, bool secondEstimate,
                   bool lensOnly) {
  (void)tuning;
  const PixelEngine::Context& c = ContextOf(u);
  const FrameInfo& frame = u.frameInfo;
  if (!lensOnly && u.regionIndex >= static_cast<uint32_t>(kRegions)) {
    vrm::CLogger::Print("PDAF:CH%u scene update for region %u refused\n", frame.camera,
                        u.regionIndex);
    return;
  }
  // Without correlation the second memory would keep offering old data, so it is emptied. This
  // happens before the lens-only return and so applies to such updates too.
  if (c.correlationEnable == 0 || frame.method >= kMethodCBAFOneShot) {
    ClearSeries(sceneInfo[1].accumulatedAll);
    ClearSeries(sceneInfo[1].accumulatedActive);
  }
  const int32_t p = frame.lensPosition;
  // Only records the position. Tiles and memories are not shifted, and the next full update
  // measures its lens move from here.
  if (lensOnly) {
    sceneInfo[0].lensPosition = sceneInfo[1].lensPosition = p;
    return;
  }
  // Brings older tiles and both memories to the new lens position. Going from 400 to 430 passes 30
  // to the regions and -30 to the histograms. It must precede the region's update below, or the
  // fresh measurement would be shifted as well.
  if (sceneInfo[0].lensPosition != -1 && sceneInfo[0].lensPosition != p) {
    const float delta = static_cast<float>(p - sceneInfo[0].lensPosition);
    for (Region& r : regions) {
      if (r.isSet != 0) {
        r.applyDefocus(delta);
      }
    }
    for (SceneInfo& s : sceneInfo) {
      s.accumulatedAll.offset(-delta);
      s.accumulatedActive.offset(-delta);
    }
  }
  for (Region& r : regions) {
    // Skipping the highest value keeps an unmeasured region from wrapping to 0 and losing its
    // priority.
    if (r.isSet != 0 && r.stale != 0xFFFFFFFFu) {
      ++r.stale;
    }
  }
  regions[u.regionIndex].update(u, debugFlags);

  // The main object region's size, and how steady it is.
  const Region* object = nullptr;
  for (const Region& r : regions) {
    if (r.isSet != 0 && IsObject(r.type) &&
        (object == nullptr ||
         r.tileCount.x * r.tileCount.y > object->tileCount.x * object->tileCount.y)) {
      object = &r;
    }
  }
  if (object == nullptr) {
    std::fill(std::begin(objectSize), std::end(objectSize), 0);
    objectSizeRatio = 0;
  } else {
    const int32_t cx = object->tileCount.x;
    const int32_t cy = object->tileCount.y;
    objectSize[0] = cx;
    objectSize[1] = cy;
    // Running mean in 1/128 steps, 120 parts old and 8 new: an old 10 and a new 26 give 1408 >> 7
    // = 11.
    objectSize[2] = (120 * objectSize[2] + 8 * cx) >> 7;
    objectSize[3] = (120 * objectSize[3] + 8 * cy) >> 7;
    const int32_t ax = objectSize[2];
    const int32_t ay = objectSize[3];
    const int64_t lowX = std::min(cx, ax);
    const int64_t lowY = std::min(cy, ay);
    const int64_t minArea = lowX >= 1 && lowY >= 1 ? lowX * lowY : 0;
    const int64_t maxArea = static_cast<int64_t>(std::max({cx, ax, 0})) * std::max({cy, ay, 0});
    // Overlap of the present and mean sizes, 256 when they agree. Width and height are compared
    // separately, so a change of shape counts too: 8 x 4 against a mean of 4 x 8 gives 16 * 256 /
    // 64 = 64.
    objectSizeRatio = maxArea == 0 ? 256 : static_cast<int32_t>(minArea * 256 / maxArea);
  }

  const bool second = c.miniMapValid != 0 && secondEstimate;
  const bool photo = intent == kIntentPhoto;
  for (unsigned k = 0; k < 2; ++k) {
    float percentile = -1.0f;
    Flags f{};
    if (c.inputType <= PixelEngine::kInputAfeDual) {
      const int light = frame.lightLevel;
      // A negative percentile makes Estimated use the truncated average instead of a percentile.
      percentile = light >= 15 ? 70.0f : (photo ? 50.0f : -1.0f);
      f.adaptive = k == 0;
      f.sparseRemoval = k == 1;
      f.useOffset = true;
    } else if (c.inputType == PixelEngine::kInputShiftMap) {
      percentile = 70.0f;
      f.adaptive = true;
      f.sparseRemoval = k == 1;
    }
    updateInfo(intent, frame, u.zeroShiftDefocus, static_cast<uint32_t>(regions[0].flare) * 16,
               regions[0].meanDefocus, percentile, f, k, second, sceneInfo[k]);
  }

  // Whether the correlation histogram is narrow enough to trust.
  const Histogram& h = sceneInfo[1].accumulatedAll;
  float peak = 0.0f;
  for (const Histogram::Bin& b : h.bins) {
    peak = std::max(peak, b.count);
  }
  const float threshold = 0.05f * peak;
  int below = 0;
  int above = 0;
  for (int k = 0; k < Histogram::kBins; ++k) {
    if (h.bins[k].count > threshold) {
      (k < Histogram::kCentreBin ? below : above) += 1;
    }
  }
  // Set after the loop because updateInfo overwrites defocus[2]. It is false only when at least 11
  // bins on each side, the centre counted as above, exceed 5% of a peak that is itself below 2. An
  // empty histogram gives true.
  sceneInfo[1].defocus[2].corrhisto = below < 11 || above < 11 || peak >= 2.0f;
  updateInFocusROI();
}

void Scene::updateInfo(Intent intent, const FrameInfo& frame, float zeroShift, uint32_t flare16,
                       float fallback, float percentile, const Flags& flags, unsigned k,
                       bool secondEstimate, SceneInfo& info) {
  info.lensPosition = frame.lensPosition;
  for (int cat = 0; cat < SceneInfo::kCategories; ++cat) {
    info.categoryAll[cat].reset();
    info.categoryActive[cat].reset();
  }
  // Tiles of every set region with a known category take part, not just those of the region
  // measured in this update; the others contribute their last stored results.
  for (const Region& r : regions) {
    const unsigned cat = RoiCategory(r.type);
    if (r.isSet == 0 || cat >= SceneInfo::kCategories) {
      continue;
    }
    const int n = std::min(r.tileCount.x * r.tileCount.y, Region::kMaxTiles);
    for (int i = 0; i < n; ++i) {
      const Region::Tile& t = r.tiles[i];
      const PixelEngine::Measurement& m = k == 0 ? t.result.focusEngine : t.result.correlation;
      Histogram* targets[2] = {&info.categoryAll[cat],
                               t.active != 0 ? &info.categoryActive[cat] : nullptr};
      for (Histogram* h : targets) {
        if (h == nullptr) {
          continue;
        }
        // Counted before the validity test, so that totalCount / sampleCount later gives the share
        // of valid tiles.
        h->sampleCount += 1.0f;
        if ((m.status & kStatusValid) == 0) {
          continue;
        }
        int j;
        float fr;
        h->GetBinsForLocation(m.defocus, &j, &fr);
        const float scaled = 1.0f + static_cast<float>(t.result.weight) / 64.0f;
        const float conf = static_cast<float>(m.b);
        // A measurement is split between two neighbouring bins: with fr = 0.25, bin j gets 0.75
        // and bin j + 1 gets 0.25, so it still counts as one. The index j must therefore leave
        // room for j + 1.
        h->bins[j].count += 1.0f - fr;
        h->bins[j].weight += (1.0f - fr) * conf;
        h->bins[j].scaledCount += (1.0f - fr) * scaled;
        h->bins[j + 1].count += fr;
        h->bins[j + 1].weight += fr * conf;
        h->bins[j + 1].scaledCount += fr * scaled;
      }
    }
  }
  for (int cat = 0; cat < SceneInfo::kCategories; ++cat) {
    info.categoryAll[cat].refresh();
    info.categoryActive[cat].refresh();
  }

  float weights[SceneInfo::kCategories];
  switch (RoiCategory(regions[0].type)) {
    case 1:
      info.objectWeight = 0.0f;
      weights[0] = 0.0f, weights[1] = 1.0f, weights[2] = 0.0f;
      break;
    case 2:
      info.objectWeight = 1.0f;
      weights[0] = 0.0f, weights[1] = 0.0f, weights[2] = 1.0f;
      break;
    default: {
      const Histogram& objects = info.categoryAll[2];
      if (objects.totalCount > 0.0f) {
        // Moves 10/11 of the way to the target on each update, so from 0 towards 1 it reaches
        // about 0.91 and then 0.99. When no object tile is valid it drops to 0 at once.
        info.objectWeight = (info.objectWeight + 10.0f * Curve(kE1, objects.totalCount) *
                                                     Curve(kE2, objects.totalWeight)) /
                            11.0f;
      } else {
        info.objectWeight = 0.0f;
      }
      weights[0] = 1.0f - info.objectWeight, weights[1] = 0.0f, weights[2] = info.objectWeight;
      break;
    }
  }
  uint8_t estimateType = regions[0].type;
  // Once objects carry more than half the weight, the estimate is reported under the first set
  // object region's type, which also keeps Estimated from blending percentiles.
  if (info.objectWeight > 0.5f) {
    for (const Region& r : regions) {
      if (r.isSet != 0 && IsObject(r.type)) {
        estimateType = r.type;
        break;
      }
    }
  }

  const float noise = NoiseProduct(frame);
  const bool shiftMap = HasShiftMap(frame);
  const float ratioFloor =
      Curve(kR, static_cast<float>(objectSizeRatio) / 256.0f) * info.objectWeight;
  const float noiseFloor = intent == kIntentVideo
                               ? Curve(kN0, noise)
                               : (intent == kIntentPhoto ? Curve(kN1, noise) : 0.0f);
  // Least memory weight: steady object size and high noise both call for slower change, and the
  // larger demand wins. With a shift map the noise part is left out.
  const float floor = shiftMap ? ratioFloor : std::max(ratioFloor, noiseFloor);

  Histogram::WeightedSum(info.categoryAll, weights, SceneInfo::kCategories, info.combinedAll);
  // The level comes from the memory before this frame is merged, and the same level trims the
  // active histogram below. Trimming precedes filter(), so that sparse counts are cut before
  // filtering.
  const int level = flags.sparseRemoval ? SparseRemovalLevel(info.accumulatedAll) : 0;
  RemoveSparse(info.combinedAll, level);
  info.combinedAll.filter();
  info.combinedAll.refresh();
  float u = 15.0f;
  if (flags.adaptive) {
    const float v = Change(info.accumulatedAll, info.combinedAll);
    float curve;
    if (noise > 10.0f && shiftMap) {
      curve =
          intent == kIntentVideo ? Curve(kS0, v) : (intent == kIntentPhoto ? Curve(kS1, v) : 0.0f);
    } else {
      curve = Curve(kS, v);
    }
    u = std::max(floor, curve);
  }
  Accumulate(info.combinedAll, info.accumulatedAll, u, accumulationWeight, flags.adaptive);

  Histogram::WeightedSum(info.categoryActive, weights, SceneInfo::kCategories, info.combinedActive);
  RemoveSparse(info.combinedActive, level);
  info.combinedActive.filter();
  info.combinedActive.refresh();
  float uActive = 15.0f;
  if (flags.adaptive) {
    uActive = std::max(floor, Curve(kS, Change(info.accumulatedActive, info.combinedActive)));
  }
  Accumulate(info.combinedActive, info.accumulatedActive, uActive, accumulationWeight,
             flags.adaptive);

  const Histogram& active = info.combinedActive;
  const float m = active.totalCount != 0.0f && active.sampleCount != 0.0f
                      ? active.totalCount / active.sampleCount
                      : 0.0f;
  // The more active tiles are valid, the further the reference percentile moves from 50 towards
  // 60, rounded to a whole number.
  const float pRef = std::trunc(Curve(kQ, m) + 0.5f);
  const float blend = frame.lightLevel < 16 ? 0.0f : Curve(kB, m);
  const float offset = flags.useOffset ? Curve(kL, frame.lightLevel) * zeroShift : 0.0f;

  Estimate estimate{percentile, 0, pRef, blend, offset, flare16, fallback, estimateType};
  Estimated(info, estimate, info.defocus[0]);
  if (secondEstimate) {
    Estimate second = estimate;
    second.percentile = 60.0f;
    second.series = 1;
    second.pRef = 50.0f;
    Estimated(info, second, info.defocus[1]);
  } else {
    info.defocus[1] = info.defocus[0];
  }
  // The second estimate wins only if its defocus lies at a strictly higher percentile. Both
  // percentiles are read from the count series, so they compare even though the estimates use
  // different series.
  info.defocus[2] =
      info.defocus[1].percentile > info.defocus[0].percentile ? info.defocus[1] : info.defocus[0];
}

void Scene::Estimated(const SceneInfo& info, const Estimate& e, SceneDefocus& out) {
  const Histogram& h = info.accumulatedAll;
  const Histogram& r = info.accumulatedActive;
  float loc;
  if (e.percentile < 0.0f) {
    loc = h.getLocationOfTruncatedAverage(0.0f, e.series);
  } else {
    // Finds where the active tiles' reference location falls within the histogram of all tiles. If
    // that is beyond the wanted percentile, the target moves towards it: 70 with q = 90 and a
    // blend of 0.5 gives 80.
    const float q =
        h.getPercentileForLocation(r.getLocationOfPercentile(e.pRef, nullptr, e.series), e.series);
    if (q > e.percentile && e.blend > 0.0f && !IsObject(e.type)) {
      loc = h.getLocationOfPercentile((1.0f - e.blend) * e.percentile + e.blend * q, nullptr,
                                      e.series);
    } else {
      float balance = 0.0f;
      loc = h.getLocationOfPercentile(e.percentile, &balance, e.series);
      const float trust = Curve(kT, balance);
      if (trust < 1.0f) {
        // A poorly balanced percentile is pulled towards the median of the count series; at a
        // trust of 0.4 the median supplies 0.6 of the result.
        loc = trust * loc + (1.0f - trust) * h.getLocationOfPercentile(50.0f, nullptr, 0);
      }
    }
  }
  // Smoothed flare, 3/4 old and 1/4 new, kept in `out` between updates. With flare16 at 16 from a
  // level of 0, the sums run 64, 112, 148, so the fallback takes over on the third update; a
  // single flagged update does not trigger it.
  const uint32_t level = 12 * out.flareLevel + 4 * e.flare16;
  out.flareLevel = level >> 4;
  if (level > 127) {
    loc = e.fallback;
  }
  out.defocus = loc - e.offset;
  out.percentile = h.getPercentileForLocation(out.defocus, 0);
  out.type = e.type;
  out.total = base::SaturatingCast<int32_t>(h.sampleCount + 0.5f);
  out.valid = base::SaturatingCast<int32_t>(h.totalCount + 0.5f);
  out.confidence = base::SaturatingCast<int32_t>(h.totalWeight);
}

void Scene::updateInFocusROI() {
  inFocusRoi = InFocusRoi{};
  inFocusRoi.index = -1;
  Region& r0 = regions[0];
  if (r0.isSet == 0) {
    return;
  }
  Rect region = r0.tiled;
  inFocusRoi.type = r0.type;
  Rect inFocus{};
  const unsigned cat = RoiCategory(r0.type);
  // A default or tap region is narrowed to its most focused tiles, while an object region counts
  // as a whole.
  if (cat < 2) {
    int index;
    float scoreSum;
    float orderSum;
    Rect tiles;
    r0.findMostInFocus(index, scoreSum, orderSum, tiles);
    inFocus = r0.getSensorRectForTiles(tiles);
  } else if (cat == 2) {
    inFocus = region;
  }
  region = Intersect(region, r0.clip);
  inFocusRoi.regionRect = region;
  // Uses the region already cut to the clip, so the in-focus rectangle stays within both.
  inFocusRoi.inFocusRect = Intersect(inFocus, region);
}

void Scene::info(size_t channel) const {
  for (const Region& r : regions) {
    if (r.isSet != 0) {
      r.info(channel);
    }
  }
}

}  // namespace irisk::PDAF
