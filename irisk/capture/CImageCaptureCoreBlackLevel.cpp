// The capture core's black level: the sensor's measured levels averaged over the recent frames,
// the white-level gain that follows from them, and the linearisation curves of an HDR frame.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "base/arithmetic.h"
#include "irisk/abi/host_metadata.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/black_level.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/records/host_metadata_writer.h"
#include "vrm/buffers/CBuffer.h"

namespace irisk {
namespace {

// Reads the sensor's black level into a ring of recent measurements and writes both the single
// measurement and the mean into the previous frame's metadata, followed by a gain for the range
// left above black. blackIndex_, blackCount_ and blackLastGain_ carry the ring from frame to frame
// and are reset together. The HDR curves work on the current metadata instead, from its own black
// level and not from the ring. The camera calibration is separate: it moves a stored centre to the
// active sensor mode.
constexpr float kHistoryRestart = 1.5f;  // a larger step of the exposure gain restarts the average
constexpr uint16_t kUnityGain = 256;
constexpr int32_t kNoBlackLevel = 0xFFFF;
// Section 7 of the host metadata: the main, the reported and the SIFR records, as floats.
constexpr uint32_t kHostBlackMain = 44 * 4;
constexpr uint32_t kHostBlackReported = 49 * 4;
constexpr uint32_t kHostBlackSifr = 82 * 4;

uint32_t RawBits(const sCImageSensorConfig* mode) {
  return mode != nullptr ? RawPixelCountGet(static_cast<eFEPixelFormat>(mode->pixelFormat)) : 0;
}

}  // namespace

void CImageCaptureCore::BlackLevelReset() {
  blackIndex_ = 0;
  // The levels stay in blackHistory_, but a count of 0 keeps them out of the next mean and rules
  // out a gain-step restart on the first measurement.
  blackCount_ = 0;
  blackLastGain_ = kUnityGain;
}

void CImageCaptureCore::BlackLevelTablesClear() {
  std::memset(blackHistory_, 0, sizeof blackHistory_);
  BlackLevelReset();
}

void CImageCaptureCore::ComputeBLC() {
  if (captureMode_ == kStreamingRawInput5 || captureMode_ == kStreamingRawInput6 || IsReplaying()) {
    return;
  }
  CImageSensor* sensor = Sensor();
  const sCImageSensorConfig* mode = sensor != nullptr ? sensor->ConfigGet(configuration_) : nullptr;
  sMetaData* previous = metaPrevious_ != nullptr ? metaPrevious_->Data<sMetaData>() : nullptr;
  int32_t black = kNoBlackLevel;
  bool computed = false;
  if ((dynamicBLC_ || blackFromTuning_) && previous != nullptr && sensor != nullptr) {
    const uint32_t bits = RawBits(mode);
    // Two to the power of 11 minus the bit count: 2.0 for 10 bits, 0.5 for 12.
    const float scale = std::ldexp(1.0f, 11 - static_cast<int>(bits));
    const bool perChannel = dynamicBLC_ || (blackFromTuning_ && !blackSingleValue_);
    const bool common = dynamicBLC_ || (blackFromTuning_ && blackSingleValue_);
    // The history depth is the averaging count, 1 to 64.
    const uint32_t depth = std::clamp<uint32_t>(blcAveraging_, 1, kBlackHistory);
    // The averaging count may have shrunk since the index was stored; index 5 with a depth of 4
    // becomes 1.
    blackIndex_ %= depth;
    int32_t(*entry)[kBlackLevels] = blackHistory_[blackIndex_];
    sensor->ReadBlackLevel(entry[0], entry[1], perChannel, common, dynamicBLC_);
    // A large step of the exposure gain makes the older measurements meaningless.
    const uint16_t gain = previous->ae.analogGain;
    const float r = blackLastGain_ != 0 && gain != 0
                        ? static_cast<float>(gain) / static_cast<float>(blackLastGain_)
                        : 1.0f;
    // Taking the larger of r and its inverse treats a rise and a fall alike: 256 to 512 and 512 to
    // 256 both give 2.0 and restart, while exactly 1.5 does not. A zero gain on either side gives
    // 1.0 and keeps the history.
    const float m = std::max(r, 1.0f / r);
    const bool restart = blackCount_ > 0 && m > kHistoryRestart;
    if (restart) {
      std::memcpy(blackHistory_[0], entry, sizeof blackHistory_[0]);
      blackIndex_ = 0;
      blackCount_ = 0;
      entry = blackHistory_[0];
    }
    blackLastGain_ = gain;
    if (sensor->IsSifrOnGet(configuration_) != 0 && sifrActive_) {
      // Read only after a restart has moved entry to slot 0, so that the SIFR levels land beside
      // the main ones of the same measurement.
      sensor->ReadEVMBlackLevel(entry[2], restart, false);
    } else {
      // Slots are reused, so old SIFR levels left here would enter the mean.
      std::memset(entry[2], 0, sizeof entry[2]);
    }
    if (hostMeta_ != nullptr) {
      const CHostMetaBuffer host(hostMeta_->Data<uint8_t>(), hostMeta_->Size());
      const uint32_t offsets[3] = {kHostBlackMain, kHostBlackReported, kHostBlackSifr};
      for (int record = 0; record < 3; ++record) {
        float values[kBlackLevels];
        for (int c = 0; c < kBlackLevels; ++c) {
          values[c] = static_cast<float>(entry[record][c]);
        }
        static_cast<void>(
            host.Write(kHostMetaRawProcessing, offsets[record], values, sizeof values));
      }
    }
    for (int c = 0; c < kBlackLevels; ++c) {
      blackCurrent_[0][c] = BlackLevelTo16(entry[0][c], bits);
      blackCurrent_[1][c] = BlackLevelTo16(entry[2][c], bits);
    }
    blackIndex_ = (blackIndex_ + 1) % depth;
    ++blackCount_;
    // Filling begins at slot 0 after a reset or a restart, so the sums take the first n slots:
    // with a depth of 8 and 3 measurements taken, n is 3.
    const uint32_t n = std::min(blackCount_, depth);
    for (int c = 0; c < kBlackLevels; ++c) {
      int64_t sums[2] = {};
      for (uint32_t k = 0; k < n; ++k) {
        sums[0] += blackHistory_[k][0][c];
        sums[1] += blackHistory_[k][2][c];
      }
      // Without blackFromTuning_ the means are 0, so with dynamicBLC_ alone the gain below is
      // worked out over the full 0xFFFF range.
      blackAverage_[0][c] = blackFromTuning_ ? BlackLevelMean(sums[0], n, scale) : 0;
      blackAverage_[1][c] = blackFromTuning_ ? BlackLevelMean(sums[1], n, scale) : 0;
    }
    auto four = [this](const int32_t(&set)[kBlackLevels], auto& out) {
      for (int c = 0; c < 4; ++c) {
        // In single-value mode the last level of the set stands for all four outputs.
        out[c] = static_cast<std::remove_reference_t<decltype(out[0])>>(
            blackSingleValue_ ? set[kBlackLevels - 1] : set[c]);
      }
    };
    four(blackAverage_[0], previous->captureCore.blackLevelTable);
    four(blackAverage_[1], previous->rawBlackSifr.black);
    four(blackCurrent_[0], previous->statsGen12.perChannelBlackLevel);
    black = previous->captureCore.blackLevelTable[0];
    computed = true;
  }
  if (previous == nullptr) {
    return;
  }
  // Without a measurement black is still kNoBlackLevel, which would leave a range of 0, hence the
  // test; a black level of 4096 leaves 61439.
  const int64_t range = computed ? int64_t{0xFFFF} - black : int64_t{0xFFFF};
  int64_t pedestal = pedestal_;
  if (tuning_ != nullptr) {
    pedestal += tuning_->BLCOffsetAdjustmentGet(previous);
  }
  previous->captureCore.whiteLevelGain = WhiteLevelGain(range, pedestal);
}

void CImageCaptureCore::HDRSlinCurveUpdate(const sSensorHDRInfo* info) {
  if (meta_ == nullptr || info == nullptr) {
    return;
  }
  CImageSensor* sensor = Sensor();
  const sCImageSensorConfig* mode = sensor != nullptr ? sensor->ConfigGet(configuration_) : nullptr;
  // The cap keeps the shift below from wrapping under zero; 10 bits give a shift of 6.
  const uint32_t bits = std::min<uint32_t>(RawBits(mode), 16);
  const uint32_t shift = 16 - bits;
  const int32_t offset =
      blackFromTuning_ && tuning_ != nullptr ? tuning_->BLCOffsetAdjustmentGet(meta_) : 0;
  // The sensor's HDR description carries no pedestal of its own: the metadata's black level is
  // the configuration's.
  const uint32_t record = meta_->blackLevel16;
  // The override is in sensor bits and is added to the record, not put in its place: 64 at 10 bits
  // adds 4096. A negative override means none.
  const uint32_t black =
      blackLevelOverride_ < 0
          ? static_cast<uint32_t>(int64_t{record} + offset) & 0xFFFF
          : static_cast<uint32_t>((int64_t{blackLevelOverride_} << shift) + record + offset) &
                0xFFFF;
  const uint32_t level = black >> shift;
  for (int curve = 0; curve < 2; ++curve) {
    const float gain = LinearisationGain(bits, info->whiteLevel[curve], level);
    LinearisationCurve(meta_->stats.linearisation[curve], black, gain);
    meta_->stats.linearisationSwitch[curve] = 1;
    // Stored with 8 fractional bits: a gain of 1.5 becomes 384.
    slinGain_[curve] = base::SaturatingCast<uint16_t>(gain * 256.0f);
  }
  // The first curve keeps the second saturation level in its scale, the second the first level.
  slinSaturation_[0] =
      base::SaturatingCast<uint32_t>(LinearisationGain(bits, info->whiteLevel[0], level) *
                                     static_cast<float>(uint64_t{info->whiteLevel[1]} << shift));
  slinSaturation_[1] = info->whiteLevel[0];
  // Goes back to the field it was read from, so a second call on the same metadata would add the
  // offset and override again.
  meta_->blackLevel16 = static_cast<uint16_t>(black);
  meta_->pedestalGain = kUnityGain;
}

void CImageCaptureCore::ComputeCameraCalData() {
  CImageSensor* sensor = Sensor();
  if (!calibrationValid_ || sensor == nullptr) {
    return;
  }
  // The record's doubles: the scale k, the value carried unchanged, the centre x and y.
  double values[4] = {};
  std::memcpy(values, calibration_.calibration, sizeof values);
  const auto [k, copied, cx, cy] = values;
  const sCImageSensorConfig* calibrated = sensor->ConfigGet(calibration_.configIndex);
  const sCImageSensorConfig* current = sensor->ConfigGet(configuration_);
  if (calibrated == nullptr || current == nullptr || calibrated->width == 0) {
    return;
  }
  // A calibration 640 wide against a mode 1280 wide halves k.
  const double s = static_cast<double>(calibration_.width) / calibrated->width * k;
  // A calibration without a width or scale gives no centre to move.
  if (!(std::fabs(s) > 0.0) || !std::isfinite(s)) {
    return;
  }
  cameraCalData_[0] = copied;
  cameraCalData_[1] = CalibratedCentre(cx, s, calibrated->xOffset, current->xOffset, current->binH);
  cameraCalData_[2] = CalibratedCentre(cy, s, calibrated->yOffset, current->yOffset, current->binV);
}

void CImageCaptureCore::UpdateDPCForSIFBinning(sCImageSensorStaticDefecTableInfo* table) {
  DefectTableForSifBinning(table);
}

}  // namespace irisk
