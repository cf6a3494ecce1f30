// The per-sensor crop geometry, fusion padding, noise-reduction overrides, spatial noise-filter
// knob and focus-estimator configuration. Zoom is in 1/1024: z = zoom / 1024.

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "base/arithmetic.h"
#include "irisk/bases/sensor_tuning_decisions.h"
#include "irisk/bases/sensor_tuning_records.h"
#include "irisk/bases/tuning_sensor_ids.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/master_slave_af_config.h"

namespace irisk::tuning {
namespace {

using namespace sensor_ids;

bool In(uint32_t value, std::initializer_list<uint32_t> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

// The largest 16-bit value, written to both crop limits when the sensor or mode has no rule of its
// own. That case still counts as an answer, so SensorCropLimit returns true with it.
constexpr uint16_t kNoLimit = 0xFFFF;
constexpr uint32_t kUnitZoom = 1024;
// The zoom branches are half-open: 1536 (1.5x) already belongs to the middle branch and 2048 (2x)
// to the last one, in the crop limits and the fusion padding alike.
constexpr uint32_t kZoomOneAndAHalf = 1536;
constexpr uint32_t kZoomTwo = 2048;

/// The rule of the wide sensors' zoom geometry: the IMX303 in mode 1, the IMX343 in modes 0, 1.
bool WideZoomRule(uint32_t sensor, uint32_t mode) {
  // Gates both SensorCropLimit and FusionPadding, so a sensor or mode added here gets the whole
  // window geometry in both.
  return (sensor == kIMX303 && mode == 1) || (sensor == kIMX343 && mode <= 1);
}

/// floor(v / z).
int64_t Unzoomed(uint32_t v, uint32_t zoom) { return int64_t{v} * kUnitZoom / zoom; }
/// floor(v / z x factor).
int64_t UnzoomedScaled(uint32_t v, uint32_t zoom, double factor) {
  // The floor comes once, after the factor. With v = 4003 at 2x and factor 1.5, 2001.5 x 1.5 =
  // 3002.25 gives 3002, whereas flooring the quotient first would give 3001.
  return static_cast<int64_t>(std::floor(static_cast<double>(v) * kUnitZoom / zoom * factor));
}
/// Between 1.5x and 2x the vertical room follows t = floor((1 - 1/z) x 1512).
int64_t MidZoomHeight(uint32_t zoom) {
  // Needs zoom >= 1024, since the subtraction is unsigned and would wrap below that. Both callers
  // come here only from 1536 up.
  const int64_t t = int64_t{1512} * (zoom - kUnitZoom) / zoom;
  // Falls from 2099 at 1.5x (t = 504) to 2082 at t = 521, then stays there, so the two pieces meet
  // without a jump.
  return t < 522 ? 2603 - t : 2082;
}

constexpr sCropOption Crop(uint16_t firstY, bool second, uint16_t secondX, uint16_t secondY) {
  // The first crop has no enable argument: a row step of 0 means that it is off.
  return {.firstEnable = firstY != 0,
          .secondEnable = second,
          .firstStepX = 0,
          .firstStepY = firstY,
          .secondStepX = secondX,
          .secondStepY = secondY};
}
constexpr sCropOption kOff = Crop(0, false, 0, 0);
constexpr sCropOption kSecondOnlyColumns = Crop(0, true, 0, 8);  // F off, S 0,8
constexpr sCropOption kSecondOnly = Crop(0, true, 8, 8);         // F off, S 8,8
constexpr sCropOption kBothRows = Crop(16, true, 0, 8);          // F 16, S 0,8
constexpr sCropOption kBoth = Crop(16, true, 8, 8);              // F 16, S 8,8
constexpr sCropOption kBothWide = Crop(16, true, 16, 0);         // F 16, S 16,0
constexpr sCropOption kFine = Crop(8, true, 8, 8);               // F 8, S 8,8
constexpr sCropOption kFineWide = Crop(8, true, 16, 0);          // F 8, S 16,0

}  // namespace

// Modes that a sensor's case does not name fall to the last value of its chain, which differs by
// sensor: kOff for some, kBoth or kFine for others. Check that tail before adding a mode.
sCropOption CropOption(uint32_t sensor, uint32_t mode, uint32_t board, sCropModeFacts facts) {
  switch (sensor) {
    case kIMX303:
      return mode == 1 ? kBothRows : In(mode, {2, 3}) ? kSecondOnlyColumns : kOff;
    case kIMX343:
      if (mode <= 1 || (mode == 6 && board == 174)) {
        return kBothRows;
      }
      return mode == 2 ? kSecondOnlyColumns : mode == 3 ? kSecondOnly : kOff;
    case kIMX353:
    case kIMX356:
      return In(mode, {6, 7, 9}) ? kBothWide : In(mode, {3, 8}) ? kSecondOnly : kBoth;
    case kIMX372:
      return In(mode, {6, 7, 10}) ? kBothWide : In(mode, {3, 8}) ? kSecondOnly : kBoth;
    case kIMX403:
      // Has to precede the general rows, which would otherwise turn cropping on for these modes.
      // On this board modes 2 and 4 still take the general answer.
      if (board == 196 && In(mode, {0, 1, 3, 7})) {
        return kOff;
      }
      if (In(mode, {0, 2, 3})) {
        return kBoth;
      }
      return In(mode, {1, 7}) ? kBothWide : mode == 4 ? kSecondOnly : kOff;
    case kIMX405:
      return mode <= 5 ? kBothRows : mode == 6 ? kSecondOnly : kOff;
    case kIMX503:
      if (In(mode, {1, 5, 12, 13, 15, 17, 18, 19})) {
        return kBothWide;
      }
      return In(mode, {7, 8, 10, 16}) ? kSecondOnly : kBoth;
    case kIMX505:
      return In(mode, {0, 1, 2, 4, 5, 7}) ? kBothRows : mode == 3 ? kSecondOnly : kOff;
    case kIMX514:
      return In(mode, {3, 7}) ? kSecondOnly : In(mode, {4, 5, 6}) ? kFineWide : kFine;
    case kIMX614:
      // Binning wins when both facts are set. This is the one case that reads the facts; the other
      // sensors ignore them.
      return facts.binned ? kSecondOnly : facts.sifr ? kBothWide : kFine;
    default:
      return kOff;
  }
}

bool SensorCropUseCase(uint32_t sensor) { return sensor == kIMX514 || sensor == kIMX614; }

bool SensorCropLimit(uint32_t sensor, uint32_t mode, uint32_t, uint16_t width, uint16_t height,
                     uint16_t zoom, uint16_t& x, uint16_t& y) {
  const uint32_t z = zoom != 0 ? zoom : kUnitZoom;
  if (WideZoomRule(sensor, mode)) {
    // Signed 64-bit, because the window can be larger than the image: a width of 2000 at 1.5x
    // gives 2000 - 2486 = -486, halved to -243 and stored as 65293.
    int64_t w = 0;
    int64_t h = 0;
    if (z < kZoomOneAndAHalf) {
      w = h = 0;
    } else if (z < kZoomTwo) {
      // The limit is half of what the window leaves over, one share for each side. For 4000 x 3000
      // at 1.5x the window is 2666 x 2099, so x = 667 and y = 450.
      w = width - std::max<int64_t>(2486, Unzoomed(width, z));
      h = height - MidZoomHeight(z);
    } else {
      w = width - UnzoomedScaled(width, z, 1.3);
      h = height - UnzoomedScaled(height, z, 1.5);
    }
    x = static_cast<uint16_t>(w / 2);
    y = static_cast<uint16_t>(h / 2);
    return true;
  }
  if (sensor == kIMX372 && In(mode, {0, 1, 6, 7, 10})) {
    if (z <= kZoomTwo) {
      return false;  // the outputs stay as the caller set them
    }
    // Above 2x the amount no longer depends on the zoom: about a quarter of each dimension, so a
    // width of 4000 gives 1000.
    x = static_cast<uint16_t>((width - width / 2) / 2);
    y = static_cast<uint16_t>((height - height / 2) / 2);
    return true;
  }
  x = kNoLimit;
  y = kNoLimit;
  return true;
}

void FusionPadding(uint32_t sensor, uint32_t mode, uint32_t board, uint16_t width, uint16_t height,
                   uint16_t zoom, uint16_t& x, uint16_t& y) {
  // Cleared before any test, so sensors and modes outside the rule report 0, 0 instead of keeping
  // the caller's values.
  x = y = 0;
  // An empty image needs no padding, and its aspect ratio would divide by zero.
  if (!WideZoomRule(sensor, mode) || width == 0 || height == 0) {
    return;
  }
  const uint32_t z = zoom != 0 ? zoom : kUnitZoom;
  int64_t p = 0;
  int64_t q = 0;
  if (z < kZoomOneAndAHalf) {
    // The result is the size of the padded window, not a margin per side. For 4000 x 3000 at 1.25x
    // it starts as 3670 x 2970, and matching the 4:3 ratio widens it to 3960 x 2970.
    p = Unzoomed(width, z) + 470;
    q = Unzoomed(height, z) + 570;
    // Widen or heighten the padded window to the image's aspect ratio r = width / height.
    if (p * height < int64_t{width} * q) {
      p = int64_t{width} * q / height;
    } else if (p * height > int64_t{width} * q) {
      q = p * height / width;
    }
    // Capped only after the ratio is matched, because that step can push a side beyond the image:
    // at 1x the same image gives 4760 x 3570, cut back to 4000 x 3000.
    p = std::min<int64_t>(p, width);
    q = std::min<int64_t>(q, height);
  } else if (z < kZoomTwo) {
    // From 1.5x up this is the window that SensorCropLimit subtracts from the image; a change to
    // either formula needs the same change in the other.
    p = std::max<int64_t>(2486, Unzoomed(width, z));
    q = MidZoomHeight(z);
  } else {
    p = UnzoomedScaled(width, z, 1.3);
    q = UnzoomedScaled(height, z, 1.5);
  }
  // Applied after every zoom branch: the window grows by a tenth but not past the image, so 3960 x
  // 2970 becomes 4000 x 3000. SensorCropLimit ignores the board and does not follow this growth.
  if (sensor == kIMX343 && board == 162) {
    p = static_cast<int64_t>(
        std::floor(std::min(static_cast<double>(p) * 1.1, static_cast<double>(width))));
    q = static_cast<int64_t>(
        std::floor(std::min(static_cast<double>(q) * 1.1, static_cast<double>(height))));
  }
  x = static_cast<uint16_t>(p);
  y = static_cast<uint16_t>(q);
}

bool HighQualityRawRegion(uint32_t sensor, uint32_t mode, uint32_t board, sBTRect& region) {
  // On a false return the region is left untouched. Mode 2 takes values about half those of modes
  // 0, 1 and 3.
  if (sensor != kIMX614 || !In(board, {7, 8, 16}) || mode > 3) {
    return false;
  }
  region = mode == 2 ? sBTRect{158, 106, 1540, 1300} : sBTRect{324, 216, 3096, 2592};
  return true;
}

bool EnableUltraWideGDC(uint32_t sensor) { return In(sensor, {kIMX372, kIMX505, kIMX614}); }

namespace {

/// Override pair Pn of the record: P1 lies at byte 6, each next pair two bytes further.
void Override(sIspNrSharpeningTuning& record, int pair, uint8_t value) {
  auto* pairs = reinterpret_cast<sIspNrTuningValue*>(&record);
  // Indexes the record as a flat array of 16 two-byte slots, so it depends on the member order. P1
  // to P9 are mbnrLevel[1] to [9], P10 is mbnrStrength, P11 ctfStrength, P12 yshLevel and P13
  // lceStrength. 13 is the highest valid pair; a larger one would write past the record.
  pairs[pair + 2] = {.value = value, .valid = 1};
}
void Override(sIspNrSharpeningTuning& record, std::initializer_list<int> pairs, uint8_t value) {
  for (int pair : pairs) {
    Override(record, pair, value);
  }
}

/// A byte from a computed strength, rounded as the tuning rounds it and held to the byte's range.
uint8_t StrengthByte(float value) {
  // Clamping before the narrowing cast keeps a strength above 255 at 255 instead of wrapping it to
  // a small one.
  return static_cast<uint8_t>(std::clamp(base::SaturatingCast<int32_t>(value + 0.499f), 0, 255));
}

/// The IMX354 and IMX514 strength at the frame's ratio.
float RatioStrength(float ratio) { return ((ratio - 0.55f) * -0.33f / 0.45f + 1.0f) * 128.0f; }

}  // namespace

void IspNrSharpening(uint32_t sensor, sIspNrSharpeningTuning& record, bool firstFlag,
                     bool secondFlag, uint32_t firstValue, uint32_t secondValue, float ratio) {
  // Either flag leaves the caller's defaults in every slot. Past this point, slots that a sensor
  // does not name also keep theirs.
  if (firstFlag || secondFlag) {
    return;
  }
  const bool quiet = firstValue == 0 && secondValue == 0;
  switch (sensor) {
    case kIMX229:
      // These writes hold for both conditions; the block below then replaces some of them, so the
      // order matters. Pairs 7 and 8 stay at 140 either way, while 13 goes from 132 to 250.
      Override(record, {3, 4, 5}, 160);
      Override(record, {7, 8}, 140);
      Override(record, 13, 132);
      if (!quiet) {
        Override(record, {3, 4, 5}, 192);
        Override(record, {9, 10}, 140);
        Override(record, 12, 180);
        Override(record, 13, 250);
      }
      break;
    case kIMX343:
      if (quiet) {
        Override(record, 7, 179);
        Override(record, 13, 144);
      } else {
        Override(record, {1, 2, 3, 4}, 166);
        Override(record, 7, 217);
        Override(record, 12, 153);
        Override(record, 13, 249);
      }
      break;
    case kIMX354:
    case kIMX514:
      if (quiet) {
        // The strength is 128 at ratio 0.55 and 85.76 at 1.0, and rises above 128 for smaller
        // ratios.
        const float k = RatioStrength(ratio);
        Override(record, {8, 9}, StrengthByte(k));
        if (sensor == kIMX354) {
          // The factor 1.7 reaches the byte's ceiling early: k above 150, at ratios below about
          // 0.32, is held at 255.
          Override(record, 7, StrengthByte(k * 1.7f));
        }
        Override(record, 13, 96);
      }
      break;
    case kIMX372:
      // One zero value is enough here, unlike the quiet test, which needs both.
      if (firstValue == 0 || secondValue == 0) {
        Override(record, 13, 88);
      }
      break;
    case kIMX614:
      if (quiet) {
        Override(record, {6, 7, 8, 9}, 140);
        Override(record, 13, 136);
      } else {
        Override(record, 13, 144);
      }
      break;
    default:
      break;
  }
}

void SNFKnobAdjust(uint32_t sensor, const sMetaData& frame, bool flag, uint8_t& knob) {
  if (!In(sensor, {kIMX353, kIMX356, kIMX372})) {
    return;
  }
  // The special captures are the flash frames; the capture kind tells which of them.
  if (frame.flashFrame != 0 || frame.flashFieldsSuppress != 0) {
    // Other capture kinds leave the knob alone, and the return below keeps all flash frames away
    // from the gain rule.
    if (In(frame.captureKind, {2, 3, 7, 8})) {
      knob = 128;
    }
    return;
  }
  if (frame.frameFlagB == 0 && !flag) {
    return;
  }
  // Three 8.8 gains multiply to 24 fractional bits; the shift by 16 brings the total back to 8.8.
  // Gains of 16x, 2x and 1x (4096, 512, 256) give 8192, or 32x. The first factor is widened so
  // that the product is formed in 64 bits.
  const uint64_t product = uint64_t{frame.frameGainA} * frame.frameGainB * frame.frameGainC;
  const uint64_t g = std::min<uint64_t>(product >> 16, 0xFFFF);
  if (g <= 8192) {
    knob = 140;
  } else if (g >= 16384) {
    knob = 180;
  } else {
    // Joins the two plateaus in a straight line: 12288 (48x) gives 100 + 60 = 160. The division
    // comes last to keep the precision of the integer step.
    knob = static_cast<uint8_t>(100 + 40 * g / 8192);
  }
}

namespace {

bool HasEstimator(uint32_t sensor) {
  // The single gate of the three estimator functions, so a sensor has all of the defaults or none.
  // On false their outputs are untouched.
  return In(sensor, {kIMX303, kIMX343, kIMX353, kIMX356, kIMX372, kIMX403, kIMX503});
}

/// The boards whose modules sit closer together: another slave range and offset.
bool NearPair(uint32_t sensor, uint32_t board) {
  if (sensor == kIMX343 || sensor == kIMX353 || sensor == kIMX356 || sensor == kIMX372) {
    return board == 162;
  }
  // These two sensors also count board 164. The IMX303 has an estimator but no near board, so it
  // takes the far values everywhere.
  return (sensor == kIMX403 || sensor == kIMX503) && In(board, {162, 164});
}

}  // namespace

bool MSEstimatorSlope(uint32_t sensor, float& slope) {
  if (!HasEstimator(sensor)) {
    return false;
  }
  slope = 2.72f;
  return true;
}

bool MSEstimatorOffset(uint32_t sensor, uint32_t board, float& offset) {
  if (!HasEstimator(sensor)) {
    return false;
  }
  offset = NearPair(sensor, board) ? -4.8f : -4.2f;
  return true;
}

bool MSEstimatorConfig(uint32_t sensor, uint32_t board, MasterSlaveAFEstimatorConfigParams& c) {
  if (!HasEstimator(sensor)) {
    return false;
  }
  const bool near = NearPair(sensor, board);
  c.reservedWord = 1;
  c.modePolicy = 1;
  // Variances are squares of deviations: 6.25e-6 is 0.0025 squared, and the slave's 8.1e-5 is
  // 0.009 squared.
  c.masterMeasurementVariance = 6.25e-6f;
  c.slaveMeasurementVariance = 8.1e-5f;
  c.slopeProcessNoise = 1.5e-6f;
  c.offsetProcessNoise = 1e-7f;
  c.slopeToOffsetThreshold = 0.012f;
  c.offsetToSlopeThreshold = 2e-5f;
  c.minSlopeVariance = 1e-4f;
  c.minOffsetVariance = 1.6e-5f;
  c.maxSlopeVariance = 0.02f;
  // Must be set before the end of the function, where the window's offset ceiling is copied from
  // it.
  c.maxOffsetVariance = 0.0025f;
  c.masterMin = 3.95f;
  c.masterMax = 4.08f;
  // Within this configuration the board changes only the slave's range.
  c.slaveMin = near ? 5.95f : 6.51f;
  c.slaveMax = near ? 6.15f : 6.75f;
  c.initialSlope = 2.72f;
  c.initialOffset = -4.2f;
  c.masterReference = 0.0f;
  c.slaveReference = 0.0f;
  c.outlierGate = 9.0f;
  c.windowSize = 3;
  c.windowMaxVariance = 1e-4f;
  c.windowVarianceScale = 2.0f;
  // The tuning gives no ceiling of its own for a window's offset variance: the filter's.
  c.windowMaxOffsetVariance = c.maxOffsetVariance;
  return true;
}

}  // namespace irisk::tuning
