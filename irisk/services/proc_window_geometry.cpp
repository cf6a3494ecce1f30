// Normalised crops: each crop is carried into the FSCL output, then through the FES crop, the ISP
// input crop and the raw window into the sensor domain, and divided by the sensor's extent.

#include "irisk/services/proc_window_geometry.h"

namespace irisk {
namespace {

/// From a grid of size `from` into the extent of `into`; a grid without extent leaves it as it is.
sFloatRect Scaled(const sFloatRect& r, const sRectSize& from, const sRectSize& into) {
  if (!HasExtent(from)) {
    return r;
  }
  const float sx = Ratio(into.width, from.width);
  const float sy = Ratio(into.height, from.height);
  return {r.x * sx, r.y * sy, r.width * sx, r.height * sy};
}

sRectSize SizeOf(const sBTRect& crop) { return {crop.width, crop.height}; }

/// From a grid of size `from` into the crop `into`, whose origin is then added.
sFloatRect Placed(const sFloatRect& r, const sRectSize& from, const sBTRect& into) {
  sFloatRect placed = Scaled(r, from, SizeOf(into));
  const sFloatRect origin = ToFloat(into);
  placed.x += origin.x;
  placed.y += origin.y;
  return placed;
}

/// A crop of the given index carried into the FSCL output.
sFloatRect IntoFsclOutput(const sProcWindowRectDatabase& d, unsigned crop) {
  const sRectSize* s = d.sizes;
  const sBTRect* c = d.crops;
  const sFloatRect r = ToFloat(c[crop]);
  const bool vision = d.visionPipe0Config != 0;
  const bool pdeBeside = d.pdePipelineConfig == kPdeBesideVisionResize;
  switch (crop) {
    case PROC_WINDOW_CROP_BES_VIRTUAL:
      return Scaled(r, s[PROC_WINDOW_SIZE_BES_VIRTUAL], s[PROC_WINDOW_SIZE_FSCL_OUTPUT]);
    case PROC_WINDOW_CROP_SCL1: {
      if (!d.auxSclCascadeEnable) {
        return r;
      }
      const sBTRect& feed =
          c[d.besVirtualCropEnable ? PROC_WINDOW_CROP_BES_VIRTUAL : PROC_WINDOW_CROP_SCL0];
      const sFloatRect fed = Scaled(r, s[PROC_WINDOW_SIZE_SCL0], SizeOf(feed));
      return d.besVirtualCropEnable
                 ? Scaled(fed, s[PROC_WINDOW_SIZE_BES_VIRTUAL], s[PROC_WINDOW_SIZE_FSCL_OUTPUT])
                 : fed;
    }
    case PROC_WINDOW_CROP_SCL0_OUTPUT:
      return Scaled(r, s[PROC_WINDOW_SIZE_SCL0], SizeOf(c[PROC_WINDOW_CROP_SCL0]));
    case PROC_WINDOW_CROP_VISION_RES:
      return !pdeBeside && vision ? Placed(r, s[PROC_WINDOW_SIZE_SCL0], c[PROC_WINDOW_CROP_SCL0])
                                  : r;
    case PROC_WINDOW_CROP_PDE: {
      if (pdeBeside) {
        return vision ? Placed(r, s[PROC_WINDOW_SIZE_SCL0], c[PROC_WINDOW_CROP_SCL0]) : r;
      }
      const sFloatRect resized =
          Placed(r, s[PROC_WINDOW_SIZE_VISION_RES], c[PROC_WINDOW_CROP_VISION_RES]);
      return vision ? Placed(resized, s[PROC_WINDOW_SIZE_SCL0], c[PROC_WINDOW_CROP_SCL0]) : resized;
    }
    default:
      return r;
  }
}

}  // namespace

sFloatRect NormalizeToSensor(const sRectSize& sensor, const sFloatRect& rect) {
  if (!HasExtent(sensor)) {
    return {0.0f, 0.0f, 1.0f, 1.0f};
  }
  const float w = static_cast<float>(sensor.width);
  const float h = static_cast<float>(sensor.height);
  return {rect.x / w, rect.y / h, rect.width / w, rect.height / h};
}

void UpdateNormalizedCropDatabase(sProcWindowRectDatabase& d, uint32_t cropMask) {
  const sRectSize& sensor = d.sizes[PROC_WINDOW_SIZE_SENSOR];
  const sFloatRect r0 = ToFloat(d.crops[PROC_WINDOW_CROP_RAW]);
  const sFloatRect r1 = ToFloat(d.crops[PROC_WINDOW_CROP_ISP_INPUT]);
  const sFloatRect r2 = ToFloat(d.crops[PROC_WINDOW_CROP_FES]);
  const float k = d.fhsEnable ? 2.0f : 1.0f;
  for (unsigned crop = 0; crop < kProcWindowCrops; ++crop) {
    if (((cropMask >> crop) & 1u) == 0 || crop == PROC_WINDOW_CROP_VISION_RAW_RESIZE ||
        crop == PROC_WINDOW_CROP_VISION_RAW_RESIZE2) {
      continue;
    }
    sFloatRect onSensor;
    if (crop == PROC_WINDOW_CROP_RAW) {
      onSensor = r0;
    } else if (crop == PROC_WINDOW_CROP_ISP_INPUT) {
      onSensor = {r0.x + r1.x, r0.y + r1.y, r1.width, r1.height};
    } else if (crop == PROC_WINDOW_CROP_FES) {
      onSensor = {k * r2.x + r1.x + r0.x, r2.y + r1.y + r0.y, k * r2.width, r2.height};
    } else {
      sFloatRect r = IntoFsclOutput(d, crop);
      const sRectSize& fscl = d.sizes[PROC_WINDOW_SIZE_FSCL_OUTPUT];
      if (!d.sbsEnable && HasExtent(fscl)) {
        r = Scaled(r, fscl, SizeOf(d.crops[PROC_WINDOW_CROP_FES]));
      }
      onSensor = {(r.x + r2.x) * k + r1.x + r0.x, r.y + r2.y + r1.y + r0.y, k * r.width, r.height};
    }
    d.normalizedCrops[crop] = NormalizeToSensor(sensor, onSensor);
  }
}

}  // namespace irisk
