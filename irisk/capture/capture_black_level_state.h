// What the capture core keeps of the black level and linearisation: the history of measured
// levels that the average runs over, the current and averaged levels, the HDR curves' gains and
// the calibrated optical centre. All of it is used on the serving task.

#pragma once

#include <cstdint>

namespace irisk {

/// The capture core's black-level state; the core takes it in as a base.
struct sCaptureCoreBlackLevelState {
 protected:
  static constexpr int kBlackHistory = 64;
  static constexpr int kBlackLevels = 5;  // four Bayer channels, then the common value
  // Each entry: the main black level, the one only reported to the host, the SIFR readout's.
  int32_t blackHistory_[kBlackHistory][3][kBlackLevels] = {};
  uint32_t blackIndex_ = 0;
  uint32_t blackCount_ = 0;
  int32_t blackCurrent_[2][kBlackLevels] = {};  // main and SIFR, 16-bit scale
  int32_t blackAverage_[2][kBlackLevels] = {};
  uint16_t blackLastGain_ = 256;
  bool blackFromTuning_ = false;  // the tuning parameters' switch, read at each capture start
  bool blackSingleValue_ = true;
  // The HDR curves' 8.8 gains and what goes with them.
  uint32_t slinGain_[2] = {256, 256};
  uint32_t slinSaturation_[2] = {};
  // From the stored calibration: its copied value, then the optical centre (x, y) in the current
  // configuration's pixels.
  double cameraCalData_[3] = {};

 public:
  const int32_t (&BlackLevelAverage() const)[2][kBlackLevels] { return blackAverage_; }
  const int32_t (&BlackLevelCurrent() const)[2][kBlackLevels] { return blackCurrent_; }
  uint32_t SlinGain(int curve) const { return slinGain_[curve & 1]; }
  const double (&CameraCalData() const)[3] { return cameraCalData_; }
};

}  // namespace irisk
