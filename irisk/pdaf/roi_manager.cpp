// The ROI manager: tracking of the detected objects from frame to frame, the size and visibility
// rules that exclude some of them, the choice of up to three prioritised regions with the sensor
// window that covers them, and the mini map.

#include "irisk/pdaf/roi_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/records/pdaf_curves.h"

namespace irisk::PDAF {

using base::DivideOrZero;

const char* RoiTypeName(uint8_t type) {
  switch (type) {
    case kRoiNotSet:
      return "NOTSET";
    case kRoiDefault:
      return "DEFAULT";
    case kRoiHumanFace:
      return "HUMAN_FACE";
    case kRoiHuman:
      return "HUMAN";
    case kRoiPet:
      return "PET";
    case kRoiSaliency:
      return "SALIENCY";
    default:
      return "TAP";
  }
}

void MiniMap::clear(bool all) {
  camera = frame = 0;
  size = Vector2{};
  rowBytes = 0;
  rect = Rect{};
  low = high = 0;
  if (all) {
    std::memset(data, 0, sizeof data);
  }
}

void MiniMap::set(uint64_t cam, uint64_t frameIndex, Vector2 cells, uint64_t bytesPerRow, Rect r,
                  uint8_t lowValue, uint8_t highValue, const uint8_t* cellData,
                  uint64_t dataBytes) {
  // The cells come from a peer: a map without cells, wider than its rows or without data is none.
  if (cells.x <= 0 || cells.y <= 0 || bytesPerRow == 0 ||
      static_cast<uint64_t>(cells.x) > bytesPerRow || cellData == nullptr) {
    clear(true);
    return;
  }
  const uint64_t room = std::min<uint64_t>(kDataBytes, dataBytes);
  uint64_t rows = static_cast<uint64_t>(cells.y);
  if (rows * bytesPerRow > room) {
    rows = room / bytesPerRow;
    if (rows == 0) {
      clear(true);
      return;
    }
    r.height = static_cast<int32_t>(
        (static_cast<int64_t>(r.height) * static_cast<int64_t>(rows) + cells.y / 2) / cells.y);
  }
  camera = cam;
  frame = frameIndex;
  size = Vector2{cells.x, static_cast<int32_t>(rows)};
  rowBytes = bytesPerRow;
  rect = r;
  low = lowValue;
  high = highValue;
  const uint64_t n = rows * bytesPerRow;
  std::memcpy(data, cellData, n);
  std::memset(data + n, 0, kDataBytes - n);
}

namespace {

struct TrackingParams {
  int32_t selectScore;
  int32_t maxScore;
  CurvePoint smoothCurve[5];
  CurvePoint scoreCurve[5];
};

constexpr TrackingParams kTracked = {50,
                                     150,
                                     {{0, 0}, {25, 0}, {50, 1}, {75, 4}, {100, 8}},
                                     {{0, -5}, {25, -5}, {50, -5}, {75, 5}, {100, 10}}};
constexpr TrackingParams kFacePhoto = {0,
                                       1,
                                       {{0, 0}, {25, 0}, {50, 0}, {75, 1}, {100, 2}},
                                       {{0, 1}, {25, 1}, {50, 1}, {75, 1}, {100, 1}}};
constexpr TrackingParams kPlain = {0,
                                   1,
                                   {{0, 0}, {25, 0}, {50, 0}, {75, 0}, {100, 0}},
                                   {{0, 1}, {25, 1}, {50, 1}, {75, 1}, {100, 1}}};

unsigned KindOf(uint8_t type) { return type & 0x0F; }

const TrackingParams& ParamsFor(unsigned kind, uint32_t intent) {
  if (kind > 3 || intent > 1) {
    return kPlain;
  }
  return intent == 1 && kind == 0 ? kFacePhoto : kTracked;
}

// The tuning's record of an object kind at an intent; null for a kind or intent it has none of.
const FocusTuning::Object* ObjectRecord(const FocusTuning& tuning, unsigned kind, uint32_t intent) {
  if (kind >= FocusTuning::kObjectKinds || intent >= FocusTuning::kIntents) {
    return nullptr;
  }
  return &tuning.objects[kind][intent];
}

int64_t Isqrt(int64_t v) { return static_cast<int64_t>(std::sqrt(static_cast<double>(v))); }

// Grows `box` to hold `r` with margins, within `window`.
Rect Cover(const Rect& box, const Rect& r, int mx, int my, const Rect& window) {
  const int x0 = std::min(box.x, r.x - mx);
  const int y0 = std::min(box.y, r.y - my);
  const int x1 = std::max(box.x + box.width, r.x + r.width + mx);
  const int y1 = std::max(box.y + box.height, r.y + r.height + my);
  return Intersect(Rect{x0, y0, x1 - x0, y1 - y0}, window);
}

}  // namespace

ROIManager::ROIManager()
    : channel(0),
      reserved(0),
      intent(1),
      defaultRoi{kRoiDefault, {}, 0.0f, 0},
      userRoi{kRoiTap, {}, 0.0f, 0},
      objects{},
      enabledKinds(1),
      visibleRect{} {
  miniMap.clear(false);
}

void ROIManager::setObjects(int n, const Roi* rois) {
  Object fresh[kMaxObjects] = {};
  const int taken = rois == nullptr ? 0 : std::clamp(n, 0, kMaxObjects);
  for (int i = 0; i < taken; ++i) {
    const Roi& roi = rois[i];
    Object& e = fresh[i];
    e.type = roi.type;
    e.rect = roi.rect;
    e.detectionScore = roi.detectionScore;
    e.eligible = roi.eligible;
    const TrackingParams& p = ParamsFor(KindOf(roi.type), intent);
    const int64_t area = Area(roi.rect);
    const Object* match = nullptr;
    int64_t best = -1;
    if (area != 0) {
      for (const Object& old : objects) {
        const int64_t oldArea = Area(old.rect);
        if (old.type == 0 || old.type != roi.type || oldArea == 0) {
          continue;
        }
        const int64_t overlap =
            Area(Intersect(old.rect, roi.rect)) * 100 / std::max<int64_t>((oldArea + area) / 2, 1);
        if (overlap > best) {
          best = overlap;
          match = &old;
        }
      }
    }
    if (match != nullptr) {
      const float o = static_cast<float>(best);
      const int w = base::SaturatingCast<int>(EstimateCurve(p.smoothCurve, 5, o));
      auto smooth = [w](int32_t now, int32_t before) {
        return static_cast<int32_t>(
            DivideOrZero<int64_t>(now + static_cast<int64_t>(before) * w, w + 1));
      };
      e.rect = Rect{smooth(roi.rect.x, match->rect.x), smooth(roi.rect.y, match->rect.y),
                    smooth(roi.rect.width, match->rect.width),
                    smooth(roi.rect.height, match->rect.height)};
      const int64_t s = static_cast<int64_t>(match->score) +
                        base::SaturatingCast<int32_t>(EstimateCurve(p.scoreCurve, 5, o));
      e.score = static_cast<int32_t>(std::clamp<int64_t>(s, 0, p.maxScore));
    }
  }
  if (taken >= 2) {
    std::stable_sort(fresh, fresh + taken, [](const Object& a, const Object& b) {
      if (KindOf(a.type) != KindOf(b.type)) {
        return KindOf(a.type) < KindOf(b.type);
      }
      return Area(a.rect) > Area(b.rect);
    });
  }
  std::memcpy(static_cast<void*>(objects), fresh, sizeof objects);
  for (Object& e : objects) {
    const int32_t select = intent <= 1 ? ParamsFor(KindOf(e.type), intent).selectScore : 0;
    e.selected = e.rect.width > 0 && e.rect.height > 0 && e.score >= select;
    e.excluded = e.eligible == 0;
  }
}

void ROIManager::applyObjectSizeConstraint(const FocusTuning& tuning) {
  for (Object& e : objects) {
    if (e.type == 0) {
      break;
    }
    if (e.selected == 0 || e.excluded != 0) {
      continue;
    }
    const FocusTuning::Object* r = ObjectRecord(tuning, KindOf(e.type), intent);
    if (r == nullptr) {
      continue;
    }
    e.excluded = r->minArea == 0x7FFFFFFF;
    if (e.excluded != 0 || r->sizeCheck == 0) {
      continue;
    }
    Rect v = visibleRect;
    if (r->visibleScale != 128) {
      const int64_t w = (static_cast<int64_t>(v.width) * r->visibleScale) >> 7;
      const int64_t h = (static_cast<int64_t>(v.height) * r->visibleScale) >> 7;
      v.x += v.width / 2 - static_cast<int32_t>(w / 2);
      v.y += v.height / 2 - static_cast<int32_t>(h / 2);
      v.width = static_cast<int32_t>(w);
      v.height = static_cast<int32_t>(h);
    }
    if (v.width < 1 || v.height < 1) {
      continue;
    }
    const int64_t vw = v.width;
    const int64_t vh = v.height;
    const int64_t ow = e.rect.width;
    const int64_t oh = e.rect.height;
    const int64_t dV = Isqrt(vw * vw + vh * vh);
    const int64_t dO = Isqrt(ow * ow + oh * oh);
    const int64_t dx = (e.rect.x + ow / 2) - (v.x + vw / 2);
    const int64_t dy = (e.rect.y + oh / 2) - (v.y + vh / 2);
    const int64_t d = Isqrt(dx * dx + dy * dy);
    const int64_t t = std::max<int64_t>(
        base::SaturatingCast<int32_t>(EstimateCurve(
            r->sizeCurve, 4, static_cast<float>(DivideOrZero<int64_t>(d * 2000, dV)))),
        base::SaturatingCast<int32_t>(r->sizeCurve[0].y));
    const uint64_t f = r->tolerance;
    const uint64_t g = r->visibleFraction;
    // In 64 bits: an object's area times the visible fraction passes 32 bits on large sensors.
    const bool small =
        DivideOrZero<int64_t>(dO * 1000, dV) < (static_cast<int64_t>(256 - f) * t) >> 8;
    const uint64_t inside = static_cast<uint64_t>(Area(Intersect(e.rect, v)));
    const uint64_t needed = (((static_cast<uint64_t>(Area(e.rect)) * g) >> 8) * (256 - f)) >> 8;
    e.excluded = small || inside < needed;
  }
}

ROIManager::Roi ROIManager::getDefault(Vector2 minSize, Vector2 maxSize, const Rect& window) const {
  Roi out = defaultRoi;
  if (defaultRoi.rect.width > 0 && defaultRoi.rect.height > 0) {
    Rect r = defaultRoi.rect;
    auto limit = [](int32_t& origin, int32_t& extent, int32_t low, int32_t high) {
      const int32_t centre = origin + extent / 2;
      int32_t e = extent;
      if (high != 0 && e > high) {
        e = high;
      } else if (e < low) {
        e = low;
      }
      origin = centre - e / 2;
      extent = e;
    };
    limit(r.x, r.width, minSize.x, maxSize.x);
    limit(r.y, r.height, minSize.y, maxSize.y);
    const Rect i = Intersect(r, window);
    if (i.width > 0 && i.height > 0) {
      out.rect = i;
      return out;
    }
  }
  const int32_t cx = window.x + window.width / 2;
  const int32_t cy = window.y + window.height / 2;
  const int32_t x0 = std::max(window.x, cx - 512);
  const int32_t x1 = std::min(cx + 512, window.x + window.width);
  const int32_t y0 = std::max(window.y, cy - 384);
  const int32_t y1 = std::min(cy + 384, window.y + window.height);
  out.rect = Rect{x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
  return out;
}

int ROIManager::get(const FocusTuning& tuning, unsigned windowMode, const Rect& window, int maxRois,
                    Roi* out, Rect& clipOut) {
  clipOut = window;
  if (maxRois < 1 || out == nullptr) {
    return 0;
  }
  // The tuning has window records for modes 0 and 1; any mode above 0 takes the second.
  const FocusTuning::Window& w = tuning.windows[windowMode != 0 ? 1 : 0];
  const int mx = w.maxWidth != 0 ? w.margin : 0;
  const int my = w.maxHeight != 0 ? w.margin : 0;
  int n = 0;

  const Rect tap = Intersect(userRoi.rect, window);
  if (userRoi.rect.width > 0 && userRoi.rect.height > 0 && tap.width > 0 && tap.height > 0) {
    out[0] = userRoi;
    out[0].rect = tap;
    n = 1;
  } else {
    int previousKind = -1;
    for (const Object& e : objects) {
      if (e.type == 0 || n >= maxRois) {
        break;
      }
      const unsigned kind = KindOf(e.type);
      if (kind >= 32 || (enabledKinds & (1u << kind)) == 0) {
        continue;
      }
      if (previousKind != -1 && static_cast<int>(kind) != previousKind && n > 0) {
        break;
      }
      previousKind = static_cast<int>(kind);
      const FocusTuning::Object* r = ObjectRecord(tuning, kind, intent);
      if (e.selected == 0 || e.excluded != 0 || r == nullptr) {
        continue;
      }
      const Rect i = Intersect(e.rect, window);
      const int64_t a = Area(i);
      if (a <= 0 || a < Area(e.rect) / 3 || a < r->minArea ||
          (n > 0 && a < Area(out[0].rect) * 33 / 100)) {
        continue;
      }
      out[n++] = Roi{e.type, i, e.detectionScore, e.eligible};
    }
    const FocusTuning::Object* first =
        n > 0 ? ObjectRecord(tuning, KindOf(out[0].type), intent) : nullptr;
    if (n == 0 || (first != nullptr && first->addDefault != 0)) {
      const Roi d = getDefault(Vector2{tuning.roiMinSize[0], tuning.roiMinSize[1]},
                               Vector2{tuning.roiMaxSize[0], tuning.roiMaxSize[1]}, window);
      out[n < maxRois ? n++ : n - 1] = d;
    }
  }
  if (n >= 2) {
    std::stable_sort(out, out + n, [](const Roi& a, const Roi& b) {
      if (RoiCategory(a.type) != RoiCategory(b.type)) {
        return RoiCategory(a.type) < RoiCategory(b.type);
      }
      if (KindOf(a.type) != KindOf(b.type)) {
        return KindOf(a.type) < KindOf(b.type);
      }
      return Area(a.rect) > Area(b.rect);
    });
  }
  if (w.maxWidth == 0 && w.maxHeight == 0) {
    return n;
  }

  // Fit one read-out window around the ROIs, dropping those that would make it too large.
  const int bigX = w.maxWidth;
  const int bigY = w.maxHeight;
  const bool defaultFirst = n >= 2 && out[0].type == kRoiDefault;
  Rect box{};
  bool opened = false;
  int kept = n;
  for (int i = 0; i < n; ++i) {
    Roi& roi = out[i];
    if (n >= 2 && roi.type == kRoiDefault) {
      continue;
    }
    if (!opened) {
      const bool isDefault = roi.type == kRoiDefault;
      auto limit = [](int32_t& origin, int32_t& extent, int32_t most) {
        if (extent > most) {
          origin = (extent + 2 * origin - most) / 2;
          extent = most;
        }
      };
      if (bigX != 0) {
        limit(roi.rect.x, roi.rect.width, isDefault ? bigX : bigX - 2 * mx);
      }
      if (bigY != 0) {
        limit(roi.rect.y, roi.rect.height, isDefault ? bigY : bigY - 2 * my);
      }
      Rect grown =
          Rect{roi.rect.x - mx, roi.rect.y - my, roi.rect.width + 2 * mx, roi.rect.height + 2 * my};
      if (isDefault) {
        auto centre = [](int32_t origin, int32_t extent, int32_t grownExtent, int32_t& o,
                         int32_t& e) {
          e = grownExtent;
          o = origin - (grownExtent - extent) / 2;
        };
        centre(roi.rect.x, roi.rect.width,
               bigX != 0 ? std::min(bigX, roi.rect.width + 2 * mx) : roi.rect.width + 2 * mx,
               grown.x, grown.width);
        centre(roi.rect.y, roi.rect.height,
               bigY != 0 ? std::min(bigY, roi.rect.height + 2 * my) : roi.rect.height + 2 * my,
               grown.y, grown.height);
      }
      box = Intersect(grown, window);
      opened = true;
      continue;
    }
    const Rect wider = Cover(box, roi.rect, mx, my, window);
    if ((bigX != 0 && wider.width > bigX) || (bigY != 0 && wider.height > bigY)) {
      kept = i;
      break;
    }
    box = wider;
  }
  if (defaultFirst && kept >= 2) {
    Rect& d = out[0].rect;
    if (2 * mx != bigX) {
      d.width = std::min(d.width, bigX - 2 * mx);
      d.x = box.x + (box.width - d.width) / 2;
    }
    if (2 * my != bigY) {
      d.height = std::min(d.height, bigY - 2 * my);
      d.y = box.y + (box.height - d.height) / 2;
    }
    d = Intersect(d, window);
    box = Cover(box, d, mx, my, window);
  }
  clipOut = Intersect(box, window);
  return kept;
}

}  // namespace irisk::PDAF
