// The sensor unit: the decode entry, the four crosstalk table formats, the unit's dump and the
// focus-distance model.

#include "irisk/records/pdaf/sensor_unit.h"

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/records/pdaf/calibration_decoders.h"
#include "irisk/records/pdaf/focus_tuning.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "vrm/log/CLogger.h"

namespace irisk::PDAF {
namespace {

// The number of packed values in a source table. The unpackers write this many entries, so `work`
// must have room for them.
int Count(const Grid& g) { return g.countX * g.countY; }

// Two's complement in five bits: 0x0F stays 15, 0x10 becomes -16 and 0x1F becomes -1.
int SignExtend5(unsigned v) {
  return (v & 0x10) != 0 ? static_cast<int>(v) - 32 : static_cast<int>(v);
}

// Unpacks `n` 5-bit values, most significant bit first, from the bit (5 phase) mod 8 of data[0].
// `reversed` stores them last first. A phase above 7 gives zeros.
void Unpack5(const uint8_t* data, int phase, int n, bool reversed, int16_t* work) {
  // A negative phase gives zeros too, and `data` is not read.
  if (phase < 0 || phase > 7) {
    std::fill(work, work + n, 0);
    return;
  }
  // Phase 3 gives 15 mod 8 = 7: the first value takes the lowest bit of data[0] and the top four
  // bits of data[1]. `data` must therefore point at the byte holding the first bit.
  unsigned bit = static_cast<unsigned>(5 * phase) % 8;
  for (int i = 0; i < n; ++i, bit += 5) {
    unsigned v = 0;
    for (unsigned b = bit; b < bit + 5; ++b) {
      v = v << 1 | ((data[b / 8] >> (7 - b % 8)) & 1u);
    }
    // Reversing the row-by-row order flips rows and columns together, which turns the table by 180
    // degrees.
    work[reversed ? n - 1 - i : i] = static_cast<int16_t>(SignExtend5(v));
  }
}

void UnpackBytes(const uint8_t* data, int n, bool reversed, int16_t* work) {
  for (int i = 0; i < n; ++i) {
    // The signed cast makes byte 0xFF count as -1, not 255.
    work[reversed ? n - 1 - i : i] = static_cast<int8_t>(data[i]);
  }
}

constexpr const char* kTag = "SENSORUNIT";
constexpr const char* kDirectionNames[kXtalkDirections] = {"ABOVE", "LEFT", "RIGHT", "BELOW"};

}  // namespace

void SensorUnit::DecodeXtalk0(Grid src, Grid dst, const uint8_t* data, int16_t* work,
                              int16_t* out) {
  // `work` and `out` must not overlap, because the resampling still reads `work` while it writes
  // `out`.
  UnpackBytes(data, Count(src), false, work);
  Grid::Interp2D(src, dst, work, out);
}

void SensorUnit::DecodeXtalk1(Grid src, Grid dst, int phase, const uint8_t* data, int16_t* work,
                              int16_t* out) {
  Unpack5(data, phase, Count(src), false, work);
  Grid::Interp2D(src, dst, work, out);
}

void SensorUnit::DecodeXtalk3(Grid src, Grid dst, const uint8_t* data, int16_t* work,
                              int16_t* out) {
  UnpackBytes(data, Count(src), true, work);
  Grid::Interp2D(src, dst, work, out);
}

void SensorUnit::DecodeXtalk4(Grid src, Grid dst, int phase, const uint8_t* data, int16_t* work,
                              int16_t* out) {
  Unpack5(data, phase, Count(src), true, work);
  Grid::Interp2D(src, dst, work, out);
}

void SensorUnit::Decode(const SensorDescr& descr, const uint8_t* gainData, uint32_t gainSize,
                        const uint8_t* xtalkData, uint32_t xtalkSize, SensorUnit& unit) {
  // The blocks come from the module's calibration memory: each format reads a fixed number of
  // bytes, so a shorter (or missing) block is refused rather than read past its end.
  const CalibrationBlockSizes need = CalibrationBlockSizesOf(descr.id);
  // A gain need of 0 would let every gain size pass the comparison, so it is refused on its own,
  // before `descr.id` indexes the decoder table.
  if (need.gain == 0 || gainData == nullptr || xtalkData == nullptr || gainSize < need.gain ||
      xtalkSize < need.xtalk) {
    std::memset(&unit, 0, sizeof unit);
    vrm::CLogger::Print(
        "PDAF: %s calibration refused: gain block %u bytes (needs %u), crosstalk block %u bytes "
        "(needs %u)\n",
        SensorName(descr.id) != nullptr ? SensorName(descr.id) : "UNKNOWN", gainSize, need.gain,
        xtalkSize, need.xtalk);
    return;
  }
  kUnitDecoders[descr.id](descr, gainData, gainSize, xtalkData, xtalkSize, unit);
  // The refusal path clears the whole unit, so `scratch` ends up zero either way.
  std::memset(unit.scratch, 0, sizeof unit.scratch);
}

void SensorUnit::log(size_t channel) const {
  for (int t = 0; t < kFocusPixelTypes; ++t) {
    vrm::CLogger::Print("CH%zu %-11s nvm.gain[%s]:\n", channel, kTag, FocusPixelTypeName(t));
    for (int r = 0; r < 17; ++r) {
      const int16_t* v = nvm.gain[t][r];
      vrm::CLogger::Print(
          "CH%zu %-11s %02d: %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d "
          "%4d\n",
          channel, kTag, r, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10],
          v[11], v[12], v[13], v[14], v[15], v[16]);
    }
  }
  for (int t = 0; t < kFocusPixelTypes; ++t) {
    for (int d = 0; d < kXtalkDirections; ++d) {
      vrm::CLogger::Print("CH%zu %-11s nvm.xtalk[%s][%s]:\n", channel, kTag, FocusPixelTypeName(t),
                          kDirectionNames[d]);
      for (int r = 0; r < kXtalkGridPoints; ++r) {
        const int16_t* v = nvm.xtalk[t][d][r];
        vrm::CLogger::Print("CH%zu %-11s %02d: %+4d %+4d %+4d %+4d %+4d %+4d %+4d %+4d %+4d\n",
                            channel, kTag, r, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
      }
    }
  }
}

// Blends the two coefficients of the points around `angle`, then returns 2^24 / (slope * (position
// - infinity)). With slope 256 and a position 64 past infinity that is 16777216 / 16384 = 1024; a
// position below infinity flips the sign.
int16_t FocusDistanceModel::PositionToDistance(int16_t angle, int16_t position) const {
  const int n = static_cast<int>(std::min(count, kPoints));
  if (n == 0) {
    return 0;
  }
  int infinity;
  int slope;
  if (n == 1) {
    // One point tabulates no angle: its law holds at every angle.
    infinity = points[0].infinity;
    slope = points[0].slope;
  } else {
    // `k` stays `n` when no later point has a larger angle, and the cap below then picks the last
    // segment. The search relies on ascending angles and starts at 1 so that points[i - 1] exists.
    int k = n;
    for (int j = 1; j < n; ++j) {
      if (points[j].angle > angle) {
        k = j;
        break;
      }
    }
    const int i = std::min(k, n - 1);
    const Point& p0 = points[i - 1];
    const Point& p1 = points[i];
    int w = 256;
    if (p0.angle != p1.angle) {
      // The weight is in 1/256, and the clamp holds the end values outside the table. Between
      // angles 0 and 100, angle 25 gives 64, so infinities 400 and 440 blend to 410.
      w = std::clamp(base::DivideOrZero((angle - p0.angle) * 256, p1.angle - p0.angle), 0, 256);
    }
    infinity = ((256 - w) * p0.infinity + w * p1.infinity) >> 8;
    slope = ((256 - w) * p0.slope + w * p1.slope) >> 8;
  }
  // Without this case the zero divisor would give distance 0 instead of the largest one.
  if (position == infinity) {
    return 32767;  // infinitely far
  }
  const int64_t divisor = static_cast<int64_t>(slope) * (position - infinity);
  const int64_t d = base::DivideOrZero<int64_t>(int64_t{1} << 24, divisor);
  // Clamped before narrowing: a divisor of 1 gives 16777216, which must saturate at 32767, not
  // wrap.
  return static_cast<int16_t>(std::clamp<int64_t>(d, -32768, 32767));
}

}  // namespace irisk::PDAF
