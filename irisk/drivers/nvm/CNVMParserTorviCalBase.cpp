// The stabiliser calibration's shared computations: the alignment of the Hall sensors with the
// magnets, the drive-axis order of X/Y pairs, and the hard stops from the Hall readings at the
// mechanical stops.

#include <cmath>

#include "irisk/drivers/nvm/CNVMParserSectionBases.h"
#include "irisk/records/lens_calibration.h"

namespace irisk {
namespace {

constexpr double kPi = 3.141592653589793;
/// Axes whose angles differ by less than this are aligned, not crossed.
constexpr float kAlignedBelow = 0.34906584f;  // 20 degrees

float RadiansOf(float degrees) { return static_cast<float>(double{degrees} * kPi / 180.0); }

// Zero and NaN give -1, so the result can serve as a factor without clearing a value.
int8_t SignOf(float cosine) { return cosine > 0.0f ? 1 : -1; }

/// The estimate against the limit, written out so that NaN gives the limit.
float Beyond(float value, float limit, bool positive) {
  // With a limit of 23040, an estimate of 20000 on the positive side gives 23040 and 25000 stays;
  // on the negative side -20000 gives -23040 and -25000 stays.
  if (positive) {
    return value > limit ? value : limit;
  }
  return value < -limit ? value : -limit;
}

}  // namespace

// The sine takes axes 180 degrees apart as aligned and leaves that case to the sign: 175 against 0
// degrees has sine 0.087, below 0.342, so nothing is swapped and signHx[0] is -1. The X sensor and
// X magnet alone decide. Index 0 of hallRatio and signHx is the drive's X axis in both branches,
// whichever sensor measures it.
void CNVMParserTorviCalBase::DetectHxBxAlignment(AlignmentDetectParams& params) {
  const float t = RadiansOf(params.hxAngle - params.bxAngle);
  if (std::fabs(std::sin(t)) < std::sin(kAlignedBelow)) {
    hxBxSwap = 0;
    hallRatio[0] = params.ratioXX;
    hallRatio[1] = params.ratioYY;
    signHx[0] = SignOf(std::cos(t));
    signHx[1] = SignOf(std::cos(RadiansOf(params.hyAngle - params.byAngle)));
  } else {
    hxBxSwap = 1;
    hallRatio[0] = params.ratioYX;
    hallRatio[1] = params.ratioXY;
    signHx[0] = SignOf(std::cos(RadiansOf(params.hyAngle - params.bxAngle)));
    signHx[1] = SignOf(std::cos(RadiansOf(params.hxAngle - params.byAngle)));
  }
}

// Swaps first and signs second, because signHx is indexed by drive axis: with a swap and signs
// (-1, 1), the values (3, 5) come out as (-5, 3).
void CNVMParserTorviCalBase::CheckHxSignFlip(float* out, float x, float y, bool applySign) const {
  out[0] = hxBxSwap == 0 ? x : y;
  out[1] = hxBxSwap == 0 ? y : x;
  if (applySign) {
    out[0] *= static_cast<float>(signHx[0]);
    out[1] *= static_cast<float>(signHx[1]);
  }
}

void CNVMParserTorviCalBase::CheckHxSignFlip(int* out, int x, int y, bool applySign) const {
  out[0] = hxBxSwap == 0 ? x : y;
  out[1] = hxBxSwap == 0 ? y : x;
  if (applySign) {
    out[0] *= signHx[0];
    out[1] *= signHx[1];
  }
}

// Each stop starts from the linear position and feeds it back into the Hall weights once per pass;
// zero passes leave the linear result. neutral comes in signed and in drive-axis order, hall0 and
// hall1 in sensor order. cal must already hold its angles, scales, coupling and quadratic terms.
void CNVMParserTorviCalBase::ComputeHardStop(const sOisCalData* cal, uint8_t iterations,
                                             bool clampedModel, int limit, const float* neutral,
                                             const QuadParams* drive, QuadParams hall0,
                                             QuadParams hall1, QuadParams& hardStop) const {
  const float limitF = static_cast<float>(limit);
  struct sAxis {
    float cx, cy;  // the Hall codes' weights towards this axis, µm x 256 per code
    float ax, bx, ay, by;
    float ratio;  // the clamped model's bound on the linear correction
  };
  const float hx = static_cast<float>(cal->hToMicrons[0]) / 256.0f;
  const float hy = static_cast<float>(cal->hToMicrons[1]) / 256.0f;
  const sAxis axisX = {std::cos(cal->radiansFromXtoH[0]) * hx,
                       std::cos(cal->radiansFromXtoH[1]) * hy,
                       cal->zulp_H0_quad_x[0],
                       cal->zulp_H0_quad_x[1],
                       cal->zulp_H1_quad_x[0],
                       cal->zulp_H1_quad_x[1],
                       0.1f};
  const sAxis axisY = {std::sin(cal->radiansFromXtoH[0]) * hx,
                       std::sin(cal->radiansFromXtoH[1]) * hy,
                       cal->zulp_H0_quad_y[0],
                       cal->zulp_H0_quad_y[1],
                       cal->zulp_H1_quad_y[0],
                       cal->zulp_H1_quad_y[1],
                       0.02f};
  struct sStop {
    float hall0, hall1, drive0, drive1;
    const sAxis& axis;
    bool positive;
    float& result;
  };
  sStop stops[4] = {
      {hall0.px, hall1.px, drive[0].px, drive[1].px, axisX, true, hardStop.px},
      {hall0.nx, hall1.nx, drive[0].nx, drive[1].nx, axisX, false, hardStop.nx},
      {hall0.py, hall1.py, drive[0].py, drive[1].py, axisY, true, hardStop.py},
      {hall0.ny, hall1.ny, drive[0].ny, drive[1].ny, axisY, false, hardStop.ny},
  };
  for (sStop& stop : stops) {
    const float readingX = hxBxSwap == 0 ? stop.hall0 : stop.hall1;
    const float readingY = hxBxSwap == 0 ? stop.hall1 : stop.hall0;
    // The reading less the coil's coupling into it and the neutral position.
    const float couplingX = stop.drive0 * static_cast<float>(cal->emCoupling[0]);
    const float couplingY = stop.drive1 * static_cast<float>(cal->emCoupling[1]);
    // emCoupling is scaled by 65536: a drive of 1023 with a coupling of 655 adds 10.2 codes, so a
    // reading of 500 with sign 1 and neutral 20 leaves 469.8.
    const auto u = static_cast<float>(double{readingX * signHx[0]} -
                                      (double{couplingX} / 65536.0 + double{neutral[0]}));
    const auto v = static_cast<float>(double{readingY * signHx[1]} -
                                      (double{couplingY} / 65536.0 + double{neutral[1]}));
    const sAxis& a = stop.axis;
    float p = a.cx * u + a.cy * v;
    for (uint8_t i = 0; i < iterations; ++i) {
      // The position carries the fudge factor through hToMicrons; the quadratic terms want plain
      // µm, so it is divided out here.
      const float s = p / 256.0f / cal->calFudgeFactor;
      float next;
      if (!clampedModel) {
        next = (a.cx + a.ax * s + a.bx * s * s) * u + (a.cy + a.ay * s + a.by * s * s) * v;
      } else {
        // Dividing by the weight itself makes the bound hold for either sign: with weight 100 and
        // ratio 0.1, a correction of 15 is cut to 10. This model leaves out the second-order
        // terms.
        float dx = a.ax * s;
        if (dx / a.cx > a.ratio) {
          dx = a.ratio * a.cx;
        } else if (dx / a.cx < -a.ratio) {
          dx = -a.ratio * a.cx;
        }
        float dy = a.ay * s;
        if (dy / a.cy > a.ratio) {
          dy = a.ratio * a.cy;
        } else if (dy / a.cy < -a.ratio) {
          dy = -a.ratio * a.cy;
        }
        next = (a.cx + dx) * u + (a.cy + dy) * v;
      }
      // Clamping in the loop keeps the next pass from taking its weights at a position nearer than
      // the limit.
      p = Beyond(next, limitF, stop.positive);
    }
    // With zero passes this is the only clamp. The limit is a whole number, so truncation cannot
    // bring a stop inside it.
    stop.result = std::trunc(Beyond(p, limitF, stop.positive));
  }
}

}  // namespace irisk
