// The chains of steps between each grid and the sensor domain. Up, a grid's rectangle is scaled
// by each crop's extent over its scaler's output and moved by the crop's origin; down, the reverse,
// with the rectangle kept inside each grid it passes.

#include "irisk/services/proc_window_path.h"

#include <algorithm>

namespace irisk {
namespace {

// ---- Up, towards the sensor ----

void Up(sRectF& r, const sRectSize& s, const sFloatRect& c) {
  // A scaler without an output size would divide by zero here, so the rectangle keeps its scale
  // and is only moved. With a 1920-wide crop at x 100 scaled to 960, x 10 becomes 10 * 2 + 100 =
  // 120.
  if (HasExtent(s)) {
    const float sx = c.width / static_cast<float>(s.width);
    const float sy = c.height / static_cast<float>(s.height);
    r = {r.x * sx, r.y * sy, r.w * sx, r.h * sy};
  }
  r.x += c.x;
  r.y += c.y;
}

// Leads from the virtual-crop space (size 5) to the FSCL output (size 1). Centred, the two share a
// scale and differ by an offset: widths of 1280 in 1920 move x by 320. Otherwise the space is
// stretched over the whole output.
void VirtualUp(sRectF& r, const sPath& p) {
  if (p.centred) {
    r.x += p.centreX();
    r.y += p.centreY();
    return;
  }
  const float sx = Ratio(p.size(1).width, p.size(5).width);
  const float sy = Ratio(p.size(1).height, p.size(5).height);
  r = {r.x * sx, r.y * sy, r.w * sx, r.h * sy};
}

// Undoes the FSCL's scaling, from size 1 back to the units of crop 2. Without scaling the two
// grids have the same units and nothing changes.
void FsclUp(sRectF& r, const sPath& p) {
  if (p.fsclScales() && HasExtent(p.size(1))) {
    const float sx = Ratio(p.d.crops[2].width, p.size(1).width);
    const float sy = Ratio(p.d.crops[2].height, p.size(1).height);
    r = {r.x * sx, r.y * sy, r.w * sx, r.h * sy};
  }
}

// Crop 2's origin is in FHS units, so it is added before the factor k; the window and crop 0
// origins are in full sensor units and come after. With k 2, ox 8, window x 16 and crop 0 at 0, x
// 10 becomes (10 + 8) * 2 + 16 = 52. Only x and width take k.
void ToSensor(sRectF& r, const sPath& p) {
  const sFloatRect c0 = p.crop(0);
  const sFloatRect w = ToFloat(p.window);
  r = {(r.x + p.ox) * p.k + c0.x + w.x, r.y + p.oy + c0.y + w.y, p.k * r.w, r.h};
}

// The scale must be undone first, because ToSensor adds crop 2's origin in FSCL input units.
void FsclToSensor(sRectF& r, const sPath& p) {
  FsclUp(r, p);
  ToSensor(r, p);
}

/// Scaler output 0's grid, or the virtual-crop space's, carried into the FSCL output.
void Scaler0Up(sRectF& r, const sPath& p) {
  // Crop 6 lies in the virtual-crop space and crop 3 in the FSCL output, so only the former needs
  // the further step through VirtualUp.
  Up(r, p.size(2), p.crop(p.d.besVirtualCropEnable ? 6 : 3));
  if (p.d.besVirtualCropEnable) {
    VirtualUp(r, p);
  }
}

}  // namespace

// Grids ahead of the FSCL return directly with their origins added. The others are first carried
// into the FSCL output, then leave the switch for the shared FsclToSensor at the end.
sRectF StageUp(sRectF r, eProcWindowDomain from, const sPath& p) {
  const sFloatRect c0 = p.crop(0);
  const sFloatRect w = ToFloat(p.window);
  switch (from) {
    case PROC_WINDOW_DOMAIN_SENSOR:
      return r;
    case PROC_WINDOW_DOMAIN_RAW:
      return {r.x + c0.x, r.y + c0.y, r.w, r.h};
    case PROC_WINDOW_DOMAIN_ISP_INPUT:
      return {r.x + c0.x + w.x, r.y + c0.y + w.y, r.w, r.h};
    case PROC_WINDOW_DOMAIN_FHS:
      return {r.x * p.k + c0.x + w.x, r.y + c0.y + w.y, p.k * r.w, r.h};
    case PROC_WINDOW_DOMAIN_FSCL_OUTPUT_SBS:
      // This grid is half the FSCL output under SBS, so doubling brings the rectangle into the
      // units FsclToSensor expects.
      if (p.sbs) {
        r = {2 * r.x, 2 * r.y, 2 * r.w, 2 * r.h};
      }
      break;
    case PROC_WINDOW_DOMAIN_FSCL_OUTPUT:
      break;
    case PROC_WINDOW_DOMAIN_SCL0:
      Scaler0Up(r, p);
      break;
    case PROC_WINDOW_DOMAIN_SCL1:
      Up(r, p.size(3), p.crop(4));
      // With the cascade, crop 4 lies in scaler 0's output, so the rectangle still has to climb
      // through scaler 0.
      if (p.d.auxSclCascadeEnable) {
        Scaler0Up(r, p);
      }
      break;
    case PROC_WINDOW_DOMAIN_CAPTURE:
      Up(r, p.size(4), p.crop(5));
      break;
    case PROC_WINDOW_DOMAIN_YCC0:
    case PROC_WINDOW_DOMAIN_YCC1: {
      const sFloatRect c = p.crop(from == PROC_WINDOW_DOMAIN_YCC0 ? 7 : 8);
      r.x += c.x;
      r.y += c.y;
      break;
    }
    case PROC_WINDOW_DOMAIN_SCL3:
      Up(r, p.size(8), p.crop(9));
      break;
    case PROC_WINDOW_DOMAIN_SCL4:
      Up(r, p.size(9), p.crop(10));
      if (p.d.besVirtualCropEnable) {
        VirtualUp(r, p);
      }
      break;
    case PROC_WINDOW_DOMAIN_VISION_RES:
      Up(r, p.size(10), p.crop(11));
      if (p.pdeBehind() && p.vision()) {
        Up(r, p.size(2), p.crop(3));
      }
      break;
    case PROC_WINDOW_DOMAIN_PDE:
      Up(r, p.size(11), p.crop(12));
      // Beside the vision resize, crop 12 lies in the same grid as crop 11; otherwise it lies in
      // the resize output and crop 11 must be undone too.
      if (!p.pdeBeside()) {
        Up(r, p.size(10), p.crop(11));
      }
      if (p.vision()) {
        Up(r, p.size(2), p.crop(3));
      }
      break;
    case PROC_WINDOW_DOMAIN_VISION_RAW_RESIZE2:
      // Crop 14 lies in the raw-resize output, so one step up gives a rectangle in that grid and
      // the next case finishes the climb.
      Up(r, p.size(13), p.crop(14));
      [[fallthrough]];
    case PROC_WINDOW_DOMAIN_VISION_RAW_RESIZE:
      Up(r, p.size(12), p.crop(13));
      if (p.vision()) {
        Up(r, p.size(2), p.crop(3));
      }
      break;
    default:
      // Returns at once, since FsclToSensor would add origins to the empty rectangle.
      return {0, 0, 0, 0};
  }
  FsclToSensor(r, p);
  return r;
}

namespace {

// ---- Down, from the sensor ----

/// Keeps the rectangle inside an extent that starts at 0.
void Limit(sRectF& r, float width, float height) {
  // Only the extent is trimmed, never the origin: x 1900 and width 100 in a 1920 grid leave width
  // 20. Callers that need a lower bound apply it before this.
  r.w = std::min(r.w, width - r.x);
  r.h = std::min(r.h, height - r.y);
}

// Ends in the FSCL's input units; FsclDown does the scaling afterwards. It reverses ToSensor, so
// the window origin goes before the division by k and crop 2's after it: x 52 gives (52 - 16) / 2
// - 8 = 10.
void ToFsclOutput(sRectF& r, const sPath& p) {
  const sFloatRect c0 = p.crop(0);
  const sFloatRect w = ToFloat(p.window);
  float x = std::max(r.x - c0.x - w.x, p.lower) / p.k;
  x = std::max(x - p.ox, p.lower);
  const float y = std::max(r.y - c0.y - w.y - p.oy, p.lower);
  r = {x, y, r.w / p.k, r.h};
}

void BoundClip(sRectF& r, const sPath& p) {
  const sBTRect& c2 = p.d.crops[2];
  // The rectangle is already divided by k, so without the FSCL the window's width is halved to
  // match: 4000 becomes 2000 when k is 2.
  const uint32_t width = p.fscl ? c2.width : (p.k > 1 ? p.window.width >> 1 : p.window.width);
  const uint32_t height = p.fscl ? c2.height : p.window.height;
  if (r.x + r.w > static_cast<float>(width)) {
    r.w = static_cast<float>(width) - r.x;
  }
  if (r.y + r.h > static_cast<float>(height)) {
    r.h = static_cast<float>(height) - r.y;
  }
}

void FsclDown(sRectF& r, const sPath& p) {
  if (p.fsclScales()) {
    const float sx = Ratio(p.size(1).width, p.d.crops[2].width);
    const float sy = Ratio(p.size(1).height, p.d.crops[2].height);
    r = {r.x * sx, r.y * sy, r.w * sx, r.h * sy};
  }
}

/// Into the FSCL output, kept inside the FSCL's input always (`always`) or when clipping.
void IntoFscl(sRectF& r, const sPath& p, bool always) {
  ToFsclOutput(r, p);
  // The clip must come before FsclDown, as its bounds are in FSCL input units.
  if (always || p.clip) {
    BoundClip(r, p);
  }
  FsclDown(r, p);
}

// The inverse of VirtualUp. The centred offset may push the origin below 0; the crop step that
// follows applies its own lower bound.
void VirtualDown(sRectF& r, const sPath& p) {
  if (p.centred) {
    r.x -= p.centreX();
    r.y -= p.centreY();
    return;
  }
  const float sx = Ratio(p.size(5).width, p.size(1).width);
  const float sy = Ratio(p.size(5).height, p.size(1).height);
  r = {r.x * sx, r.y * sy, r.w * sx, r.h * sy};
}

/// From the grid that holds crop c into the output s that the crop is scaled to.
void Scale(sRectF& r, const sBTRect& c, const sRectSize& s) {
  const float sx = Ratio(s.width, c.width);
  const float sy = Ratio(s.height, c.height);
  r = {r.x * sx, r.y * sy, r.w * sx, r.h * sy};
}

// Bounds the origin in crop units before scaling and leaves the far edge alone, which lets a later
// step do the trimming.
void DownFree(sRectF& r, const sBTRect& c, const sRectSize& s, float lower) {
  const sFloatRect crop = ToFloat(c);
  r.x = std::max(r.x - crop.x, lower);
  r.y = std::max(r.y - crop.y, lower);
  Scale(r, c, s);
}

// Trims in output units, after scaling. A 1000-wide crop at x 100 scaled to 500 takes x 900, width
// 400 to x 400, width 200, trimmed to 100.
void Down(sRectF& r, const sBTRect& c, const sRectSize& s, float lower) {
  DownFree(r, c, s, lower);
  Limit(r, static_cast<float>(s.width), static_cast<float>(s.height));
}

/// Clipped to the crop before it is scaled.
void DownFirst(sRectF& r, const sBTRect& c, const sRectSize& s) {
  // The lower bound is 0 here whatever p.lower says, so this step clips even in a mapping that
  // otherwise does not.
  const sFloatRect crop = ToFloat(c);
  r.x = std::max(r.x - crop.x, 0.0f);
  r.y = std::max(r.y - crop.y, 0.0f);
  Limit(r, crop.width, crop.height);
  Scale(r, c, s);
}

void DownZero(sRectF& r, const sBTRect& c, const sRectSize& s) { DownFree(r, c, s, 0.0f); }

// When this yields crop 6, the rectangle must already have been through VirtualDown.
const sBTRect& Scaler0Crop(const sPath& p) { return p.d.crops[p.d.besVirtualCropEnable ? 6 : 3]; }

/// Down the vision paths that start in scaler output 0 when vision pipe 0 is fed from it.
void Scaler0Vision(sRectF& r, const sPath& p, bool first) {
  if (!p.vision()) {
    return;
  }
  // Either way the origin stops at 0; only the first form also trims the far edge to crop 3.
  if (first) {
    DownFirst(r, p.d.crops[3], p.size(2));
  } else {
    DownZero(r, p.d.crops[3], p.size(2));
  }
}

}  // namespace

// Expects a sensor-domain rectangle and applies the crops from the outermost inwards. Far edges
// are limited in many cases even when p.lower is unbounded, so an unclipped mapping can still
// shorten a rectangle.
sRectF StageDown(sRectF r, eProcWindowDomain to, const sPath& p) {
  const sFloatRect c0 = p.crop(0);
  const sFloatRect w = ToFloat(p.window);
  const sBTRect* c = p.d.crops;
  switch (to) {
    case PROC_WINDOW_DOMAIN_SENSOR:
      Limit(r, static_cast<float>(p.size(0).width), static_cast<float>(p.size(0).height));
      return r;
    case PROC_WINDOW_DOMAIN_RAW:
      r.x = std::max(r.x - c0.x, p.lower);
      r.y = std::max(r.y - c0.y, p.lower);
      Limit(r, c0.width, c0.height);
      return r;
    case PROC_WINDOW_DOMAIN_ISP_INPUT:
    case PROC_WINDOW_DOMAIN_FHS:
      r.x = std::max(r.x - c0.x - w.x, p.lower);
      r.y = std::max(r.y - c0.y - w.y, p.lower);
      // The window is in full ISP input units, so the limit comes before the division by k below.
      Limit(r, w.width, w.height);
      if (to == PROC_WINDOW_DOMAIN_FHS) {
        r.x /= p.k;
        r.w /= p.k;
      }
      return r;
    case PROC_WINDOW_DOMAIN_FSCL_OUTPUT_SBS:
      IntoFscl(r, p, true);
      if (p.sbs) {
        r = {r.x / 2, r.y / 2, r.w / 2, r.h / 2};
      }
      return r;
    case PROC_WINDOW_DOMAIN_FSCL_OUTPUT:
      IntoFscl(r, p, true);
      return r;
    case PROC_WINDOW_DOMAIN_SCL0:
      // The FSCL clip is left to p.clip here, because Down limits the result to scaler 0's own
      // output.
      IntoFscl(r, p, false);
      if (p.d.besVirtualCropEnable) {
        VirtualDown(r, p);
      }
      Down(r, Scaler0Crop(p), p.size(2), p.lower);
      return r;
    case PROC_WINDOW_DOMAIN_SCL1:
      IntoFscl(r, p, false);
      if (p.d.auxSclCascadeEnable) {
        if (p.d.besVirtualCropEnable) {
          VirtualDown(r, p);
        }
        // The intermediate grid's far edge is not enforced; the final Down limits only to scaler
        // 1's output.
        DownFree(r, Scaler0Crop(p), p.size(2), p.lower);
      }
      Down(r, c[4], p.size(3), p.lower);
      return r;
    case PROC_WINDOW_DOMAIN_CAPTURE:
      IntoFscl(r, p, false);
      Down(r, c[5], p.size(4), p.lower);
      return r;
    case PROC_WINDOW_DOMAIN_YCC0:
    case PROC_WINDOW_DOMAIN_YCC1: {
      IntoFscl(r, p, true);
      // These grids are unscaled crops, so the crop's own extent is the limit and no size is
      // consulted.
      const sFloatRect crop = p.crop(to == PROC_WINDOW_DOMAIN_YCC0 ? 7 : 8);
      r.x = std::max(r.x - crop.x, 0.0f);
      r.y = std::max(r.y - crop.y, 0.0f);
      Limit(r, crop.width, crop.height);
      return r;
    }
    case PROC_WINDOW_DOMAIN_SCL3:
      IntoFscl(r, p, false);
      DownFirst(r, c[9], p.size(8));
      return r;
    case PROC_WINDOW_DOMAIN_SCL4:
      IntoFscl(r, p, false);
      // Crop 10 lies in the virtual-crop space when that is enabled, so the rectangle must enter
      // it before the crop is taken.
      if (p.d.besVirtualCropEnable) {
        VirtualDown(r, p);
      }
      DownFirst(r, c[10], p.size(9));
      return r;
    case PROC_WINDOW_DOMAIN_VISION_RES:
      IntoFscl(r, p, true);
      // The same condition as in StageUp; the two must agree for a rectangle to map back through
      // the same crops.
      if (p.pdeBehind() && p.vision()) {
        DownFirst(r, c[3], p.size(2));
      }
      DownFirst(r, c[11], p.size(10));
      return r;
    case PROC_WINDOW_DOMAIN_PDE:
      IntoFscl(r, p, true);
      Scaler0Vision(r, p, true);
      if (!p.pdeBeside()) {
        DownFirst(r, c[11], p.size(10));
      }
      DownZero(r, c[12], p.size(11));
      return r;
    case PROC_WINDOW_DOMAIN_VISION_RAW_RESIZE:
      IntoFscl(r, p, true);
      Scaler0Vision(r, p, true);
      if (!p.pdeBeside()) {
        DownZero(r, c[11], p.size(10));
      }
      DownZero(r, c[13], p.size(12));
      return r;
    case PROC_WINDOW_DOMAIN_VISION_RAW_RESIZE2:
      IntoFscl(r, p, true);
      Scaler0Vision(r, p, !p.pdeBeside());
      if (!p.pdeBeside()) {
        DownFirst(r, c[11], p.size(10));
      }
      DownZero(r, c[13], p.size(12));
      // Crop 14 is taken from the output of the step before, so the two cannot change places.
      DownZero(r, c[14], p.size(13));
      return r;
    default:
      return {0, 0, 0, 0};
  }
}

}  // namespace irisk
