// One mapping's view of a frame's pipeline, and the two halves of a mapping: from a grid up to the
// sensor domain, and from the sensor domain down to a grid.
#pragma once

#include <cstdint>
#include <limits>

#include "base/arithmetic.h"
#include "irisk/services/proc_window_geometry.h"

namespace irisk {

/// The lower bound of a step down that does not clip.
inline constexpr float kUnbounded = static_cast<float>(std::numeric_limits<int32_t>::min());

/// A rectangle on its way between grids.
struct sRectF {
  float x, y, w, h;
};

// What one mapping knows of the frame's pipeline.
struct sPath {
  const sProcWindowRectDatabase& d;
  bool sbs;
  bool fscl;
  float k;         // the FHS factor
  sBTRect window;  // the ISP input window, inside crop 0
  bool centred;    // the virtual-crop space is centred (the distortion lies between the grids)
  float lower;     // the lowest x or y that a step down keeps
  bool clip;
  float ox;  // crop 2's origin when the FSCL is on
  float oy;

  sFloatRect crop(unsigned i) const { return ToFloat(d.crops[i]); }
  const sRectSize& size(unsigned i) const { return d.sizes[i]; }
  bool vision() const { return d.visionPipe0Config == kVisionPipe0FromScaler0; }
  bool pdeBehind() const { return d.pdePipelineConfig == kPdeBehindVisionResize; }
  bool pdeBeside() const { return d.pdePipelineConfig == kPdeBesideVisionResize; }
  bool fsclScales() const { return fscl && (!sbs || d.sbsFsclScale); }
  // The offset of the virtual-crop space in the FSCL output, in whole pixels.
  float centreX() const { return Half(size(1).width, size(5).width); }
  float centreY() const { return Half(size(1).height, size(5).height); }
  static float Half(uint32_t outer, uint32_t inner) {
    const int64_t difference = static_cast<int64_t>(outer) - static_cast<int64_t>(inner);
    return static_cast<float>(base::DivideOrZero<int64_t>(difference, 2));
  }
};

sRectF StageUp(sRectF r, eProcWindowDomain from, const sPath& p);
sRectF StageDown(sRectF r, eProcWindowDomain to, const sPath& p);

}  // namespace irisk
