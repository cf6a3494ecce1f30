// The back-end scaler's warp: the radial distortion correction computed for each frame (its table
// and header, the two-pass split, the valid output rectangle, the mesh and the output-pixel radius
// tables), and the command buffers that the warp micro-controller reads.
//
// The lens model moves a point at radius r (millimetres) to M(r) = r / (1 + (P(s) + Q(s) blend)
// k / 100), s = r^2 or min(r, clamp)^2, P and Q polynomials of degree 7. A geometry whose sizes,
// pitch or steps are 0 gives the identity result: no displacement, the centre at the image's
// centre and the whole output valid. Every float reaches an integer through a saturating cast.

#include <cmath>
#include <cstring>

#include "arch/cache.h"
#include "base/arithmetic.h"
#include "irisk/engine/blocks/CISPBESProcDrvWexa.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

// Two bytes for each int16_t entry of the table.
constexpr uint32_t kTableBytes = 2 * kGdcTableEntries;
constexpr uint32_t kTableOffset = 20;    // of the table in the radial-correction commands
constexpr uint32_t kCornerOffset = 532;  // of the corners after it
constexpr uint8_t kDefaultGrid = 8;
constexpr uint8_t kDefaultFracBits = 12;
constexpr uint8_t kIdentityFracBits = 19;
// The finest table step is 2^-15 pixel, at 19 fractional bits, so a displacement below 2^-20 would
// round to 0 in the table anyway.
constexpr double kNoDisplacement = 1.0 / (1 << 20);  // pixels

/// The process-wide counter of the warp commands' test weights: 0 to 3.
uint32_t testCounter = 0;

/// a / b, and 0 where b is 0 or the quotient is not finite.
double Div(double a, double b) {
  if (b == 0) {
    return 0;
  }
  // A quotient that overflows, or a NaN operand, also ends as 0, so callers can pass the result on
  // to the integer casts without a test of their own.
  const double q = a / b;
  return std::isfinite(q) ? q : 0;
}

// Horner's scheme from the highest term down: c[0] is the constant term, and c must hold
// kGdcPolynomialTerms values.
double Polynomial(const double* c, double s) {
  double sum = 0;
  for (int i = static_cast<int>(kGdcPolynomialTerms) - 1; i >= 0; --i) {
    sum = sum * s + c[i];
  }
  return sum;
}

/// The lens model at radius r; `clamp` < 0 for none. A denominator of 0 leaves r as it is.
double Model(const sGdcCfg& cfg, const double* p, const double* q, double r, double clamp) {
  // The clamp bounds the radius that enters the polynomials, not the one that is divided. With a
  // clamp of 3 and r = 4 the polynomials see s = 9 and the result is 4 / d, so past the clamp the
  // model scales by a constant factor.
  const double a = clamp >= 0 && r > clamp ? clamp : r;
  const double s = a * a;
  const double d = 1 + (Polynomial(p, s) + Polynomial(q, s) * cfg.blend) * cfg.strength / 100;
  const double m = Div(r, d);
  // Div turns a zero divisor into 0, which would throw the point onto the centre. The test of d
  // returns the radius unchanged instead.
  return d == 0 || !std::isfinite(m) ? r : m;
}

/// The lens model along a radius table built in increasing radius: beyond `limit` each entry
/// keeps the displacement of the first entry beyond it.
class CContinuedModel {
 public:
  // Keeps a reference to cfg and the bare coefficient pointers, so these must outlive the object.
  CContinuedModel(const sGdcCfg& cfg, const double* p, const double* q, double limit)
      : cfg_(cfg), p_(p), q_(q), limit_(limit) {}

  double operator()(double r) {
    if (r <= limit_) {
      return Model(cfg_, p_, q_, r, cfg_.maxRadius);
    }
    // The first radius past the limit fixes the shift for the later ones, which is why calls must
    // come in increasing radius. With a limit of 3, a first radius of 3.2 that the model sends to
    // 3.0 sets the shift to -0.2, and a later 4.0 gives 3.8.
    if (!beyond_) {
      beyond_ = true;
      shift_ = Model(cfg_, p_, q_, r, cfg_.maxRadius) - r;
    }
    return r + shift_;
  }

 private:
  const sGdcCfg& cfg_;
  const double* p_;
  const double* q_;
  double limit_;
  bool beyond_ = false;
  double shift_ = 0;
};

/// Significant bits of v.
uint32_t BitLength(uint64_t v) {
  // 0 has length 0 and 5 has length 3, so v is always below 2^n.
  uint32_t n = 0;
  for (; v != 0; v >>= 1) {
    ++n;
  }
  return n;
}

// Halves round away from zero here, while TruncI32 drops the fraction towards zero. The centres
// and mesh points use the first, the window corners the second.
int32_t RoundI32(double v) { return base::SaturatingCast<int32_t>(std::round(v)); }
int32_t TruncI32(double v) { return base::SaturatingCast<int32_t>(std::trunc(v)); }

template <typename T>
void Put(uint8_t* bytes, uint32_t offset, T value) {
  // The type of the value sets how many bytes are written, and memcpy lets the offset be
  // unaligned.
  std::memcpy(bytes + offset, &value, sizeof(value));
}

/// Both sides of the geometry that the frame computations share, in double precision.
struct sGeometry {
  double pitch;           // millimetres per sensor pixel
  double cropXs, cropYs;  // sensor pixels
  double cropWs, cropHs;
  double bx, by;            // the sensor's last pixel
  double ox, oy;            // optical centre, sensor pixels
  double centreX, centreY;  // the same in input pixels
  // Also false when the centre comes out not finite. centreX and centreY then hold half the input
  // size, and callers must leave before they divide by the other fields.
  bool valid;               // every divisor is non-zero
};

sGeometry GeometryOf(const sGdcCfg& cfg, const sGdcMetaInfo& meta) {
  sGeometry g{};
  g.pitch = cfg.pixelPitch * 0.001;
  const auto shifted = [](int64_t v, uint16_t shift) {
    // The offset, crop size and sensor size of an axis share one shift. A shift of 32 or more
    // makes them 0, and the zero crop size then marks the geometry as invalid.
    return static_cast<double>(shift < 32 ? v * (int64_t{1} << shift) : 0);
  };
  g.cropWs = shifted(meta.cropW, meta.binShiftX);
  g.cropHs = shifted(meta.cropH, meta.binShiftY);
  g.cropXs = shifted(meta.cropX, meta.binShiftX);
  g.cropYs = shifted(meta.cropY, meta.binShiftY);
  // The size is reduced to 16 bits before the 1 is taken off. A sensorW of 2016 with a shift of 1
  // gives 4032 pixels and a last pixel of 4031.
  g.bx =
      static_cast<double>(static_cast<int64_t>(shifted(meta.sensorW, meta.binShiftX)) % 65536 - 1);
  g.by =
      static_cast<double>(static_cast<int64_t>(shifted(meta.sensorH, meta.binShiftY)) % 65536 - 1);
  // A NaN pitch fails the comparison with 0 and an infinite one fails isfinite, so the divisions
  // below start from a usable pitch.
  g.valid = g.pitch > 0 && std::isfinite(g.pitch) && g.cropWs > 0 && g.cropHs > 0 &&
            meta.inW != 0 && meta.inH != 0 && meta.winW != 0 && meta.winH != 0 && meta.outW != 0 &&
            meta.outH != 0;
  if (!g.valid) {
    g.centreX = meta.inW * 0.5;
    g.centreY = meta.inH * 0.5;
    return g;
  }
  // The centre offsets are in millimetres; dividing by the pitch turns them into sensor pixels
  // from the middle of the sensor.
  g.ox = g.bx * 0.5 + cfg.centreOffsetX / g.pitch;
  g.oy = g.by * 0.5 + cfg.centreOffsetY / g.pitch;
  // Removes the crop's origin, then scales from crop to input size: ox = 2015.5 with no crop
  // offset, inW = 2016 and cropWs = 4032 gives 1007.75.
  g.centreX = (g.ox - g.cropXs) * meta.inW / g.cropWs;
  g.centreY = (g.oy - g.cropYs) * meta.inH / g.cropHs;
  g.valid = std::isfinite(g.centreX) && std::isfinite(g.centreY);
  if (!g.valid) {
    g.centreX = meta.inW * 0.5;
    g.centreY = meta.inH * 0.5;
  }
  return g;
}

/// The header bytes that the commands take, with the defaults for fields left 0.
void HeaderDefaults(GDCHeader* header) {
  // The defaults are written back into the caller's header, so it changes even though the command
  // is what is being built.
  if (header->gridParamX == 0) {
    header->gridParamX = kDefaultGrid;
  }
  if (header->gridParamY == 0) {
    header->gridParamY = kDefaultGrid;
  }
  if (header->fracBits == 0) {
    header->fracBits = kDefaultFracBits;
  }
}

/// A radial-correction command's opcode and tile counts: the first eight bytes.
void PutCommandStart(uint8_t* bytes, uint16_t opcode, uint32_t tx, uint32_t ty) {
  Put(bytes, 0, opcode);
  // Each count is cut to one byte, so up to 255 tiles, or 8160 output pixels, can be stored per
  // axis.
  const uint8_t tiles[4] = {static_cast<uint8_t>(tx), static_cast<uint8_t>(ty),
                            static_cast<uint8_t>(tx), static_cast<uint8_t>(ty)};
  std::memcpy(bytes + 2, tiles, sizeof(tiles));
  // The explicit type matters: a plain 0 would be an int and would also overwrite bytes 8 and 9.
  Put<uint16_t>(bytes, 6, 0);
}

/// The radial table, or zeros without one.
void PutTable(uint8_t* bytes, const GDCTable* table) {
  if (table != nullptr) {
    std::memcpy(bytes + kTableOffset, table->entry, kTableBytes);
  } else {
    // Zeros mean no displacement at any radius. Without this the command would carry whatever the
    // buffer held before.
    std::memset(bytes + kTableOffset, 0, kTableBytes);
  }
}

void PutHeaderAndTable(uint8_t* bytes, const GDCHeader& header, const GDCTable* table) {
  Put(bytes, 8, header.gdcCentreX);
  Put(bytes, 12, header.gdcCentreY);
  // These four bytes fill offsets 16 to 19, right up to the start of the table.
  const uint8_t params[4] = {header.gridParamX, header.gridParamY, header.radiusShift,
                             header.fracBits};
  std::memcpy(bytes + 16, params, sizeof(params));
  PutTable(bytes, table);
}

/// Tiles of 32 output pixels over `size`; 0 for a size of 0.
uint32_t Tiles(uint32_t size) { return size == 0 ? 0 : ((size - 1) >> 5) + 1; }

}  // namespace

// Reads meshX_ and meshY_, which the caller must have filled for `count` points, and leaves the
// result in warpedX_ and warpedY_. The first coefficient set is applied without a clamp.
void CISPBESProcDrvWexa::ApplyDistortionModel(const sGdcCfg* cfg, uint32_t count, float cx,
                                              float cy) {
  const double pitch = cfg->pixelPitch * 0.001;
  // The member arrays are indexed up to count, so it is held to kMeshPoints.
  count = count < kMeshPoints ? count : kMeshPoints;
  for (uint32_t n = 0; n < count; ++n) {
    const double dx = meshX_[n] - cx;
    const double dy = meshY_[n] - cy;
    radius_[n] = static_cast<float>(pitch * std::sqrt(dx * dx + dy * dy));
  }
  for (uint32_t n = 0; n < count; ++n) {
    correctedRadius_[n] =
        static_cast<float>(Model(*cfg, cfg->firstCoeffs, cfg->firstBlendCoeffs, radius_[n], -1));
  }
  for (uint32_t n = 0; n < count; ++n) {
    // The centre has no direction to move in, and the ratio below would be 0 / 0.
    if (radius_[n] == 0) {
      warpedX_[n] = meshX_[n];
      warpedY_[n] = meshY_[n];
      continue;
    }
    // Scaling both offsets by the same ratio keeps the point on its ray from the centre. A radius
    // of 2 mm corrected to 1.9 mm gives 0.95, so a point 100 pixels right of cx lands 95 pixels
    // right of it.
    const double scale = static_cast<double>(correctedRadius_[n]) / radius_[n];
    warpedX_[n] = static_cast<float>((meshX_[n] - cx) * scale + cx);
    warpedY_[n] = static_cast<float>((meshY_[n] - cy) * scale + cy);
  }
}

// Writes x, y pairs row by row. The points pass through the object's mesh arrays, so each call
// overwrites those of the previous one. A count of 0 tells the caller that nothing was written.
void CISPBESProcDrvWexa::SetGDCMeshBuffer(int32_t* values, uint32_t capacity, uint32_t* countOut,
                                          const sGdcCfg* cfg, const sBTRect& window) {
  *countOut = 0;
  const uint32_t w = window.width;
  const uint32_t h = window.height;
  if (w == 0 || h == 0) {
    VRM_ERROR("%s: no mesh for an empty window\n", Name());
    return;
  }
  // One point more than there are tiles, so that the last tile has a right edge as well: a width
  // of 1920 gives 61 points, from 0 to 1920 in steps of 32.
  const uint64_t nx = ((w - 1) >> 5) + 2;
  const uint64_t ny = ((h - 1) >> 5) + 2;
  // The counts are 64-bit so that their product cannot wrap and slip past the limits. Each point
  // takes two words of the capacity.
  if (nx * ny > kMeshPoints || 2 * nx * ny > capacity) {
    VRM_ERROR("%s: a mesh of %ux%u points does not fit %u wordsOut\n", Name(),
              static_cast<uint32_t>(nx), static_cast<uint32_t>(ny), capacity);
    return;
  }
  const double pitch = cfg->pixelPitch * 0.001;
  const int32_t x0 = static_cast<int32_t>(window.x);
  const int32_t y0 = static_cast<int32_t>(window.y);
  const float cx = static_cast<float>((w - 1) * 0.5 + Div(cfg->centreOffsetX, pitch));
  const float cy = static_cast<float>((h - 1) * 0.5 + Div(cfg->centreOffsetY, pitch));
  const auto points = static_cast<uint32_t>(nx * ny);
  for (uint32_t j = 0; j < ny; ++j) {
    for (uint32_t i = 0; i < nx; ++i) {
      meshX_[j * nx + i] = static_cast<float>(x0 + 32 * static_cast<int64_t>(i));
      meshY_[j * nx + i] = static_cast<float>(y0 + 32 * static_cast<int64_t>(j));
    }
  }
  ApplyDistortionModel(cfg, points, cx, cy);
  for (uint32_t n = 0; n < points; ++n) {
    // Positions are stored relative to the window's origin in 1/16 pixel: 2.5 pixels becomes 40.
    values[2 * n] = RoundI32((static_cast<double>(warpedX_[n]) - x0) * 16);
    values[2 * n + 1] = RoundI32((static_cast<double>(warpedY_[n]) - y0) * 16);
  }
  *countOut = 2 * points;
}

// Builds the table in three steps: sample the lens model at evenly spaced radii, invert the
// samples by interpolation, and scale the displacements to 16 bits. The step between radii and the
// number of fractional bits follow from the window and the largest displacement, and go into the
// header.
void CISPBESProcDrvWexa::CalculateM3GDCParamters(const sGdcCfg* cfg, sGdcMetaInfo* meta,
                                                 GDCHeader* header, GDCTable* table) {
  const sGeometry g = GeometryOf(*cfg, *meta);
  meta->centreX = static_cast<float>(g.centreX);
  meta->centreY = static_cast<float>(g.centreY);
  header->gdcCentreX = RoundI32(16 * g.centreX);
  header->gdcCentreY = RoundI32(16 * g.centreY);
  header->gridParamX = kDefaultGrid;
  header->gridParamY = kDefaultGrid;
  // The identity table and its header fields are set first, so that both early returns below leave
  // a complete result.
  std::memset(table->entry, 0, sizeof(table->entry));
  header->fracBits = kIdentityFracBits;
  header->radiusShift = 3;
  if (!g.valid) {
    return;
  }

  // The window's corners in input pixels, and in sensor pixels.
  const double left = meta->winX;
  const double top = meta->winY;
  // The far corners lie at the end of the last whole tile, which can be past the window. An outW
  // of 1000 takes 32 tiles, or 1024 pixels; with a winW of 2000 the right edge is winX + 2048.
  const double right = meta->winX + 32.0 * Tiles(meta->outW) * meta->winW / meta->outW;
  const double bottom = meta->winY + 32.0 * Tiles(meta->outH) * meta->winH / meta->outH;
  const double sx = g.cropWs / meta->inW;  // sensor pixels per input pixel
  const double sy = g.cropHs / meta->inH;
  const auto sensorX = [&](double x) {
    // The saturating cast to unsigned turns a position left of the sensor into 0.
    return static_cast<double>(base::SaturatingCast<uint32_t>(std::trunc(x * sx + g.cropXs)));
  };
  const auto sensorY = [&](double y) {
    return static_cast<double>(base::SaturatingCast<uint32_t>(std::trunc(y * sy + g.cropYs)));
  };
  const double cornersIn[4][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};

  // The table's range: the farthest window corner from the centre.
  uint64_t reach = 0;
  for (const auto& c : cornersIn) {
    const double d = std::hypot(c[0] - g.centreX, c[1] - g.centreY);
    const uint64_t l = base::SaturatingCast<uint32_t>(std::trunc(d));
    reach = l > reach ? l : reach;
  }
  // The reach is counted in 1/16 pixel. For 2000 pixels that is 32000, which has 15 bits, so the
  // radius shift is 18.
  const uint32_t n = BitLength(16 * reach);
  header->radiusShift = static_cast<uint8_t>(n + 3);
  // The power of two above the reach is split into 256 steps. With n = 15 the range is 2048 pixels
  // and the step 8.
  const uint64_t step = n >= 4 ? (uint64_t{1} << (n - 4)) >> 8 : 0;
  if (step == 0) {
    return;  // within 128 input pixels of the centre: nothing to interpolate in
  }

  // How far the model holds: to the farthest sensor or window corner, at most the clamp.
  double limit = 0;
  const double sensorCorners[4][2] = {{0, 0}, {g.bx, 0}, {0, g.by}, {g.bx, g.by}};
  for (const auto& c : sensorCorners) {
    limit = std::fmax(limit, std::hypot(c[0] - g.ox, c[1] - g.oy));
  }
  for (const auto& c : cornersIn) {
    limit = std::fmax(limit, std::hypot(sensorX(c[0]) - g.ox, sensorY(c[1]) - g.oy));
  }
  // Up to here the limit is in sensor pixels; the pitch brings it to millimetres, the unit of
  // maxRadius.
  limit = std::fmin(limit * g.pitch, cfg->maxRadius);

  double r[kGdcTableEntries];
  double c[kGdcTableEntries];
  CContinuedModel model(*cfg, cfg->secondCoeffs, cfg->secondBlendCoeffs, limit);
  for (uint32_t j = 0; j < kGdcTableEntries; ++j) {
    r[j] = static_cast<double>(j * step);
    // Input pixels to sensor pixels to millimetres for the model, and the same way back below, so
    // that r and c are both in input pixels. The horizontal scale serves for the radius in both
    // directions.
    const double mm = r[j] * sx * g.pitch;
    c[j] = model(mm) / g.pitch / sx;
  }

  // The inverse of the corrected radii, in one pass: the displacement that takes each radius of
  // the output back to where the model sends it from.
  double d[kGdcTableEntries];
  double largest = 0;
  uint32_t b = 1;
  for (uint32_t k = 0; k < kGdcTableEntries; ++k) {
    // r[k] grows with k, so b has no need to move back. It stops at the last entry, and radii
    // beyond the last corrected one are extrapolated from the last segment.
    while (r[k] > c[b] && b < kGdcTableEntries - 1) {
      ++b;
    }
    const double span = c[b] - c[b - 1];
    const double inverse =
        span != 0 ? r[b - 1] + (r[b] - r[b - 1]) * (r[k] - c[b - 1]) / span : r[k];
    d[k] = std::isfinite(inverse) ? inverse - r[k] : 0;
    largest = std::fmax(largest, std::fabs(d[k]));
  }
  // Rounding leaves displacements of a distortion-free lens a little off 0: far below the table's
  // finest step, they count as none.
  if (largest < kNoDisplacement) {
    largest = 0;
  }
  // Spends the bits the largest displacement does not need on the fraction. For 5.3 pixels the
  // ceiling 6 has 3 bits, so fracBits is 16 and the scale 2^12: 5.3 is stored as 21709, which
  // still fits an int16_t.
  const uint32_t bits = BitLength(base::SaturatingCast<uint32_t>(std::ceil(largest)));
  const int32_t fracBits = bits >= kIdentityFracBits ? 0 : kIdentityFracBits - bits;
  header->fracBits = static_cast<uint8_t>(fracBits);
  const double scale = std::ldexp(1.0, fracBits - 4);
  for (uint32_t k = 0; k < kGdcTableEntries; ++k) {
    table->entry[k] = base::SaturatingCast<int16_t>(std::round(d[k] * scale));
  }
}

// Needs numPass and the window and output sizes to be set. Pass counts other than 1 and 2 leave
// the pass windows untouched.
void CISPBESProcDrvWexa::CalculateScalerInfo(sGdcMetaInfo* meta) {
  sGdcMetaInfo& m = *meta;
  if (m.numPass == 1) {
    m.pass[0] = {static_cast<float>(m.winX),
                 static_cast<float>(m.winY),
                 static_cast<float>(m.winW),
                 m.winH,
                 m.outW,
                 m.outH};
    return;
  }
  if (m.numPass != 2) {
    return;
  }
  const auto ratio = static_cast<float>(Div(m.winW, m.outW));
  // The second pass takes half the output rounded up to a multiple of 4: an outW of 4034 gives
  // 2020, and 2014 for the first pass.
  const uint32_t half = ((m.outW / 2) + 3) & ~3u;
  // The rounding can exceed a very small output: an outW of 2 gives a half of 4. The rest is then
  // 0 instead of wrapping.
  const uint32_t rest = m.outW > half ? m.outW - half : 0;
  m.pass0OutExtra = rest;
  m.pass1OutWidth = half;
  const auto up32 = [](double v) {
    const uint32_t c = base::SaturatingCast<uint32_t>(std::ceil(v));
    // Rounds up to a multiple of 32, but down for values so near the maximum that adding 31 would
    // wrap.
    return c > UINT32_MAX - 31 ? c & ~31u : (c + 31) & ~31u;
  };
  // Both passes produce 32 extra output pixels at the seam. The pad is the input these need,
  // rounded up to 32 and at least 128.
  uint32_t pad = up32(32.0 * ratio);
  pad = pad < 128 ? 128 : pad;
  m.pass1InPad = pad;
  m.passOverlap = 32;
  // For a winW of 6000 and an outW of 4000 the ratio is 1.5 and the half 2000, so t is 3000
  // rounded up to 3008. The first pass then gets 2992.
  const uint32_t t = up32(static_cast<double>(ratio) * half);
  m.pass1InWidth = t;
  m.pass0InWidth = m.winW > t ? m.winW - t : 0;
  m.pass[0] = {static_cast<float>(m.winX),
               static_cast<float>(m.winY),
               32 * ratio + ratio * static_cast<float>(rest),
               m.winH,
               rest + 32,
               m.outH};
  // x counts from the start of the second pass's own input, t + pad before the window's right
  // edge. In the same example x is (3008 - 3000) + (128 - 48) = 88; that input starts at 2864, so
  // the pass begins at 2952, which is 32 output pixels before the seam at 3000.
  m.pass[1] = {(static_cast<float>(t) - ratio * static_cast<float>(half)) +
                   (static_cast<float>(pad) - 32 * ratio),
               static_cast<float>(m.winY),
               32 * ratio + ratio * static_cast<float>(half),
               m.winH,
               half + 32,
               m.outH};
}

// The order matters: the table calculation sets centreX, numPass must be in place before the
// split, and the second centre below uses the widths that the split sets.
void CISPBESProcDrvWexa::GetM3GDCParamters(const sGdcCfg* cfg, sGdcMetaInfo* meta,
                                           GDCHeader* header, GDCTable* table, uint32_t numPass) {
  CalculateM3GDCParamters(cfg, meta, header, table);
  meta->numPass = numPass;
  CalculateScalerInfo(meta);
  CalculateBesOutValidRect(cfg, meta);
  if (numPass == 2) {
    // Copies bytes from gridParamX onwards, so the parameter bytes must stay adjacent and in the
    // same order as in params2.
    std::memcpy(&header->params2, &header->gridParamX, sizeof(header->params2));
    const double start =
        static_cast<double>(meta->winW) + meta->winX - meta->pass1InWidth - meta->pass1InPad;
    // Moves the centre into the second pass's input, which starts at `start`. With a start of 2864
    // a centre at 3000 becomes 136, stored as 2176. The split is horizontal, so the vertical
    // centre is shared.
    header->gdcCentreX2 = RoundI32(16 * (meta->centreX - start));
    header->gdcCentreY2 = header->gdcCentreY;
  }
}

void CISPBESProcDrvWexa::CalculateBesOutValidRect(const sGdcCfg* cfg, sGdcMetaInfo* meta) {
  sGdcMetaInfo& m = *meta;
  const sGeometry g = GeometryOf(*cfg, m);
  m.validX = 0;
  m.validY = 0;
  m.validW = m.outW;
  m.validH = m.outH;
  if (!g.valid) {
    return;
  }
  // Where a probe of the input lands in the output, clamped to it.
  const auto probe = [&](double x, double y, double* xOut, double* yOut) {
    // Takes the input position to an offset from the optical centre in sensor pixels, where the
    // radius can be measured; the lines below scale the offset and return through input to output
    // pixels.
    const double dx = x * g.cropWs / m.inW + g.cropXs - g.ox;
    const double dy = y * g.cropHs / m.inH + g.cropYs - g.oy;
    const double r = std::hypot(dx, dy) * g.pitch;
    const double rc = Model(*cfg, cfg->secondCoeffs, cfg->secondBlendCoeffs, r, cfg->maxRadius);
    const double scale = r != 0 ? rc / r : 1;
    const double xo =
        ((dx * scale + g.ox - g.cropXs) * m.inW / g.cropWs - m.winX) * m.outW / m.winW;
    const double yo =
        ((dy * scale + g.oy - g.cropYs) * m.inH / g.cropHs - m.winY) * m.outH / m.winH;
    *xOut = std::fmin(std::fmax(std::isfinite(xo) ? xo : 0, 0), m.outW - 1.0);
    *yOut = std::fmin(std::fmax(std::isfinite(yo) ? yo : 0, 0), m.outH - 1.0);
  };
  double unused = 0;
  double topY = 0;
  double bottomY = 0;
  double leftX = 0;
  double rightX = 0;
  // Four probes, one on each input edge in line with the optical centre, show how far the
  // corrected edges have moved into the output.
  probe(g.centreX, 0, &unused, &topY);
  probe(g.centreX, m.inH - 1.0, &unused, &bottomY);
  probe(0, g.centreY, &leftX, &unused);
  probe(m.inW - 1.0, g.centreY, &rightX, &unused);
  // The inset on each side: the larger of the two ends, at most half the output.
  const auto inset = [](double lowEnd, double highEnd, uint32_t size) {
    int64_t low = static_cast<int64_t>(std::floor(lowEnd + 0.5));
    // An odd inset is raised to the next even number.
    low += low & 1;
    const int64_t high = static_cast<int64_t>(std::floor(highEnd + 0.5));
    const int64_t span = (high - low + 1) & ~int64_t{1};
    // What remains after the high end. For ends at 10 and 1900 and a size of 1920, the span is
    // 1890 and 20 remains, so 20 is cut from both sides and 1880 pixels stay valid.
    const int64_t other = static_cast<int64_t>(size) - (low + span);
    int64_t v = low > other ? low : other;
    v = v < 0 ? 0 : v;
    // Capping at half the size keeps the subtraction of twice the inset from wrapping below 0.
    return static_cast<uint32_t>(v > size / 2 ? size / 2 : v);
  };
  m.validX = inset(leftX, rightX, m.outW);
  m.validW = m.outW - 2 * m.validX;
  m.validY = inset(topY, bottomY, m.outH);
  m.validH = m.outH - 2 * m.validY;
}

// Fills both arrays in output pixels, with radiusOut[i] = step * i, and returns the step. A step
// of 0 means there is no usable geometry.
float CISPBESProcDrvWexa::GetGDCTable(const sGdcCfg* cfg, const sGdcMetaInfo* meta,
                                      float* correctedOut, float* radiusOut) {
  const sGdcMetaInfo& m = *meta;
  const sGeometry g = GeometryOf(*cfg, m);
  // Sensor pixels per output pixel, along the horizontal axis.
  const double f = g.valid ? g.cropWs / m.inW * m.winW / m.outW : 0;
  if (!g.valid || f == 0) {
    // No geometry: no correction at any radius.
    for (uint32_t i = 0; i < kGdcTableEntries; ++i) {
      correctedOut[i] = radiusOut[i] = 0;
    }
    return 0;
  }
  // The optical centre in output pixels, and the farthest the table must reach.
  const double bx =
      ((g.bx * 0.5 + cfg->centreOffsetX / g.pitch - g.cropXs) * m.inW / g.cropWs - m.winX) *
      m.outW / m.winW;
  const double by =
      ((g.by * 0.5 + cfg->centreOffsetY / g.pitch - g.cropYs) * m.inH / g.cropHs - m.winY) *
      m.outH / m.winH;
  const double hw = m.outW / 2;
  const double hh = m.outH / 2;
  double reach = std::sqrt(hw * hw + hh * hh);
  const double corners[4][2] = {
      {0, 0}, {m.outW - 1.0, 0}, {0, m.outH - 1.0}, {static_cast<double>(m.outW), m.outH - 1.0}};
  for (const auto& c : corners) {
    reach = std::fmax(reach, std::hypot(c[0] - bx, c[1] - by));
  }
  reach = std::fmax(reach, cfg->maxRadius / g.pitch / f);
  // A whole number of output pixels, large enough for 256 steps to cover the reach: 2500 gives
  // 9.77 and so 10. The cast to float absorbs a tiny excess, so that 10.00000001 does not become
  // 11.
  const double h = std::ceil(static_cast<float>(reach / 256));
  const bool strong = cfg->strength > 0.99f;
  bool beyond = false;
  double shift = 0;
  for (uint32_t i = 0; i < kGdcTableEntries; ++i) {
    const double ri = f * h * i * g.pitch;
    radiusOut[i] = static_cast<float>(ri / g.pitch / f);
    double t = 0;
    if (beyond) {
      t = ri + shift;
    } else {
      if (strong) {
        t = Model(*cfg, cfg->secondCoeffs, cfg->secondBlendCoeffs, ri, cfg->maxRadius);
      } else {
        // The first model, then the second one's correction at the strength of 1%.
        const double fi = Model(*cfg, cfg->firstCoeffs, cfg->firstBlendCoeffs, ri, -1);
        const double a = std::fmin(fi, cfg->maxRadius);
        const double s = a * a;
        const double den = 1 + (Polynomial(cfg->secondCoeffs, s) +
                                Polynomial(cfg->secondBlendCoeffs, s) * cfg->blend) /
                                   100;
        // Without a usable quotient the first model's radius stands uncorrected.
        t = den != 0 && std::isfinite(fi / den) ? fi / den : fi;
      }
      // The first entry past the reach still gets its modelled value, and later ones keep its
      // displacement. With a reach of 2500 and a step of 10 that is entry 251, at 2510.
      if (h * i > reach) {
        beyond = true;
        shift = t - ri;
      }
    }
    correctedOut[i] = static_cast<float>(t / g.pitch / f);
  }
  return static_cast<float>(h);
}

void CISPBESProcDrvWexa::GetMaxGDCStrength(const sGdcCfg*, const sGdcMetaInfo* meta,
                                           float* strengthOut) {
  // For inputs wider than 2304 the aspect ratio decides: 16:9 is 1.78 and gets 0.6, while 4:3 is
  // 1.33 and gets 0.5. A height of 0 also gets 0.5.
  if (meta->inW <= 2304) {
    *strengthOut = 0.75f;
  } else if (meta->inH != 0 && static_cast<double>(meta->inW) / meta->inH > 1.65) {
    *strengthOut = 0.6f;
  } else {
    *strengthOut = 0.5f;
  }
}

void CISPBESProcDrvWexa::SetGDCCpuBuffer(GDCHeader* header, const GDCTable* table,
                                         const sGdcMetaInfo* meta, void* buffer, uint32_t capacity,
                                         uint32_t* wordsOut, uint32_t passId) {
  *wordsOut = 0;
  if (capacity < kGdcCpuWords) {
    VRM_ERROR("%s: the distortion command does not fit %u wordsOut\n", Name(), capacity);
    return;
  }
  HeaderDefaults(header);
  // A pass id or pass count that fits no case is logged and leaves this window at zero. The
  // command is still written in full, with no tiles and its corners at 0.
  sGdcPassWindow window{};
  if (meta->numPass == 2) {
    if (passId < 2) {
      window = meta->pass[passId];
    } else {
      VRM_ERROR("Invalid passId: %d", passId);
    }
  } else if (meta->numPass == 1) {
    window = {static_cast<float>(meta->winX),
              static_cast<float>(meta->winY),
              static_cast<float>(meta->winW),
              meta->winH,
              meta->outW,
              meta->outH};
  } else {
    VRM_ERROR("Invalid numPass: %d, not initialized", meta->numPass);
  }
  const uint32_t tx = Tiles(window.outputWidth);
  const uint32_t ty = Tiles(window.outputHeight);
  auto* bytes = static_cast<uint8_t*>(buffer);
  PutCommandStart(bytes, 7, tx, ty);
  PutHeaderAndTable(bytes, *header, table);
  const double x0 = 16.0 * window.x;
  // The far corners cover whole tiles at the window's own scale. A width of 3048 over 2032 output
  // pixels takes 64 tiles, so x1 lies 1.5 * 2048 = 3072 pixels, or 49152 sixteenths, after x0.
  const double x1 = 16.0 * (window.x + Div(window.width, window.outputWidth) * 32.0 * tx);
  const double y0 = 16.0 * window.y;
  const double y1 = 16.0 * (window.y + Div(window.height, window.outputHeight) * 32.0 * ty);
  const double corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
  for (uint32_t n = 0; n < 4; ++n) {
    // Each corner takes three words here: x, y and a zero.
    Put(bytes, kCornerOffset + 12 * n, TruncI32(corners[n][0]));
    Put(bytes, kCornerOffset + 12 * n + 4, TruncI32(corners[n][1]));
    Put<int32_t>(bytes, kCornerOffset + 12 * n + 8, 0);
  }
  *wordsOut = kGdcCpuWords;
  // The controller reads the command from memory, so cached writes must be pushed out after the
  // last one.
  arch::CleanDataCache(buffer, 4 * kGdcCpuWords);
}

// Unlike SetGDCCpuBuffer it takes the centre, already in the command's units, and the flags
// directly from the caller, and its corners are two words each.
void CISPBESProcDrvWexa::SetGDCM3Buffer(void* buffer, uint32_t capacity, uint32_t* wordsOut,
                                        int32_t centreX, int32_t centreY, uint8_t flags,
                                        const GDCTable* table, const sBTRect& window,
                                        uint32_t outputWidth, uint32_t outputHeight) {
  *wordsOut = 0;
  if (capacity < kGdcM3Words) {
    VRM_ERROR("%s: the distortion command does not fit %u wordsOut\n", Name(), capacity);
    return;
  }
  const uint32_t tx = Tiles(outputWidth);
  const uint32_t ty = Tiles(outputHeight);
  auto* bytes = static_cast<uint8_t*>(buffer);
  PutCommandStart(bytes, 6, tx, ty);
  Put(bytes, 8, centreX);
  Put(bytes, 12, centreY);
  // Sets both grid bytes to 8, the same value as kDefaultGrid.
  Put<uint16_t>(bytes, 16, 0x0808);
  bytes[18] = flags;
  bytes[19] = kDefaultFracBits;
  PutTable(bytes, table);
  const double x = static_cast<int32_t>(window.x);
  const double y = static_cast<int32_t>(window.y);
  const double x0 = 16.0 * x;
  // Starting the product with 32.0 keeps it in floating point, where it cannot wrap as a 32-bit
  // product could.
  const double x1 = 16.0 * (x + Div(32.0 * tx * window.width, outputWidth));
  const double y0 = 16.0 * y;
  const double y1 = 16.0 * (y + Div(32.0 * ty * window.height, outputHeight));
  const double corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
  for (uint32_t n = 0; n < 4; ++n) {
    Put(bytes, kCornerOffset + 8 * n, TruncI32(corners[n][0]));
    Put(bytes, kCornerOffset + 8 * n + 4, TruncI32(corners[n][1]));
  }
  *wordsOut = kGdcM3Words;
  arch::CleanDataCache(buffer, 4 * kGdcM3Words);
}

// Each strip's record maps the top corners of its row, (0, Y) and (32 tx, Y): x and y in 1/16
// pixel, and the perspective weight W - 1 in 16.16. A closing record at the bottom of the last
// strip repeats its matrix.
bool CISPBESProcDrvWexa::WarpRecords(const float* matrices, uint32_t stripCount,
                                     uint32_t stripHeight, uint32_t inputWidth,
                                     uint32_t inputHeight, uint32_t outputWidth,
                                     uint32_t outputHeight, uint32_t headerWords, uint8_t* bytes,
                                     uint32_t capacity, uint32_t* wordsOut) {
  const uint32_t tx = Tiles(outputWidth);
  // The product is taken in 64 bits before the shift; the count is then cut to the byte that the
  // header holds.
  const uint32_t rowTiles = static_cast<uint32_t>((uint64_t{stripCount} * stripHeight) >> 5) & 0xFF;
  const uint32_t stripTiles = (stripHeight >> 5) & 0xFF;
  uint32_t strips = 0;
  if (rowTiles >= stripTiles) {
    // Each strip reads a matrix of its own: at least one strip, and no more than there are
    // matrices.
    strips = base::DivideOrZero(rowTiles, stripTiles);
    // The lower bound comes before the cap, so that a stripCount of 0 ends at 0 and is refused
    // instead of reading a matrix that does not exist.
    strips = strips < 1 ? 1 : strips;
    strips = strips > stripCount ? stripCount : strips;
    if (strips == 0) {
      VRM_ERROR("%s: a warp without strips\n", Name());
      return false;
    }
  }
  const uint32_t records = strips == 0 ? 0 : strips + 1;
  // The size is checked before the first byte is written, so a refused command leaves the buffer
  // untouched.
  const uint64_t total = headerWords + uint64_t{kWarpRecordWords} * records;
  if (total > capacity) {
    VRM_ERROR("%s: a warp of %u strips does not fit %u wordsOut\n", Name(), strips, capacity);
    return false;
  }
  // Fills bytes 2 to 5 of the header; the callers add the opcode and the remaining bytes after a
  // successful return.
  bytes[2] = static_cast<uint8_t>(tx);
  bytes[3] = static_cast<uint8_t>(rowTiles);
  bytes[4] = static_cast<uint8_t>(tx);
  bytes[5] = static_cast<uint8_t>(stripTiles);
  // Advances once per command, ahead of the loop, so that its records share one weight.
  if (warpMode_ == 1 || warpMode_ == 2) {
    testCounter = (testCounter + 1) % 4;
  }
  const bool weighted = warpMode_ == 2 && inputHeight > 4.999999925494195 * outputHeight &&
                        inputWidth > 4.999999925494195 * outputWidth;
  // The records are written as int32_t, so the buffer must be aligned for that type.
  auto* out = reinterpret_cast<int32_t*>(bytes + 4 * headerWords);
  const auto corner = [&](const float* m, float x, float y, int32_t* record) {
    float w = m[6] * x + m[7] * y + m[8];
    if (warpMode_ == 1) {
      // Gives 1, 1.25, 1.5 or 1.75 in place of the matrix's own weight; 1.25 is stored as 16384.
      w = 1.0f + 0.25f * static_cast<float>(testCounter);
    } else if (weighted) {
      w = 0.2f + 0.3f * 0.25f * static_cast<float>(testCounter);
    }
    // x and y are stored without dividing by the weight, which goes alongside them. A matrix with
    // the last row 0, 0, 1 stores 0 as its weight.
    record[0] = base::SaturatingCast<int32_t>(16.0f * (m[0] * x + m[1] * y + m[2]));
    record[1] = base::SaturatingCast<int32_t>(16.0f * (m[3] * x + m[4] * y + m[5]));
    record[2] = base::SaturatingCast<int32_t>(65536.0f * (w - 1.0f));
  };
  for (uint32_t j = 0; j < records; ++j) {
    const bool closing = j == strips;
    // The closing record has no matrix of its own; reading at index `strips` could run past the
    // array.
    const float* m = matrices + 9 * (closing ? strips - 1 : j);
    const auto y = static_cast<float>(uint64_t{j} * stripHeight);
    corner(m, 0.0f, y, out + kWarpRecordWords * j);
    corner(m, static_cast<float>(32 * tx), y, out + kWarpRecordWords * j + 3);
  }
  *wordsOut = static_cast<uint32_t>(total);
  return true;
}

void CISPBESProcDrvWexa::SetWarperM3DmaBuffer(const float* matrices, uint32_t stripCount,
                                              uint32_t stripHeight, uint32_t inputWidth,
                                              uint32_t inputHeight, uint32_t outputWidth,
                                              uint32_t outputHeight, uint32_t param1,
                                              uint32_t param2, uint32_t opcode, void* buffer,
                                              uint32_t capacity, uint32_t* wordsOut) {
  *wordsOut = 0;
  auto* bytes = static_cast<uint8_t*>(buffer);
  if (!WarpRecords(matrices, stripCount, stripHeight, inputWidth, inputHeight, outputWidth,
                   outputHeight, kWarpHeaderWords, bytes, capacity, wordsOut)) {
    return;
  }
  // Written after WarpRecords has accepted the sizes, since on failure the buffer must not be
  // touched.
  Put(bytes, 0, static_cast<uint16_t>(opcode));
  bytes[6] = static_cast<uint8_t>(param1);
  bytes[7] = static_cast<uint8_t>(param2);
  arch::CleanDataCache(buffer, 4 * *wordsOut);
}

void CISPBESProcDrvWexa::SetWarperGDCM3DmaBuffer(
    const float* matrices, uint32_t stripCount, uint32_t stripHeight, uint32_t inputWidth,
    uint32_t inputHeight, uint32_t outputWidth, uint32_t outputHeight, uint32_t, uint32_t,
    GDCHeader* header, const GDCTable* table, void* buffer, uint32_t capacity, uint32_t* wordsOut) {
  *wordsOut = 0;
  auto* bytes = static_cast<uint8_t*>(buffer);
  // The records start after a longer header here, which leaves room for the centre, the parameters
  // and the table written below.
  if (!WarpRecords(matrices, stripCount, stripHeight, inputWidth, inputHeight, outputWidth,
                   outputHeight, kWarpGdcHeaderWords, bytes, capacity, wordsOut)) {
    return;
  }
  Put<uint16_t>(bytes, 0, 7);
  Put<uint16_t>(bytes, 6, 0);
  HeaderDefaults(header);
  PutHeaderAndTable(bytes, *header, table);
  // Cleans exactly the words that WarpRecords counted, header included, once the header is
  // complete.
  arch::CleanDataCache(buffer, 4 * *wordsOut);
}

}  // namespace irisk
