// The host's lens-shading calibrations, copied out of the command message when it arrives. The
// host owns its message again once the command is answered, so whatever reads the calibration on
// later frames (the shading filter, the algorithm control) reads this copy.
//
// A calibration is accepted only when every gain that the profile builder, the cropped-table
// builder and the block's table writer will address lies inside the message, and when its grid
// fits both the 4608 points of a profile plane and the 36,864 bytes of the block's gain table.
// The two limits differ: 72 rows of 64 columns fit both, while 64 rows of 72 need 40,960 bytes
// of table (two lines of 320 bytes a row) and are refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "irisk/records/lens_shading.h"

namespace irisk {

/// Gain-table entries that a copy holds: four full planes.
inline constexpr uint32_t kLSCCalibrationEntries = kLSChannels * kLSGridPoints;

/// Why a calibration was refused; kLSCAccepted when it was not.
enum eLSCCalibrationCheck : uint32_t {
  kLSCAccepted = 0,
  kLSCShortMessage = 1,   // shorter than the header
  kLSCEmptyGrid = 2,      // no columns, no rows, or a zero calibration size
  kLSCTooManyPoints = 3,  // more than a profile plane holds
  kLSCTableTooLarge = 4,  // rows x 2 x pitch beyond the block's gain table
  kLSCEntryOutside = 5,   // a gain lies beyond the message or the copy
};

/// Checks a normal calibration message (header, then the table from byte 92).
eLSCCalibrationCheck LSCCalibrationCheck(std::span<const uint8_t> message);
/// Checks a flash calibration message: one plane, columns x rows entries of channel 0's grid.
eLSCCalibrationCheck LSCFlashCalibrationCheck(std::span<const uint8_t> message);

/// One calibration message, copied. Not thread-safe: one task owns it.
class CLSCCalibration {
 public:
  /// Copies an accepted message and returns kLSCAccepted; otherwise keeps the previous copy.
  eLSCCalibrationCheck Set(std::span<const uint8_t> message, bool flash = false);
  void Clear() { valid_ = false; }
  bool Valid() const { return valid_; }
  /// The copy, or null before one was accepted.
  const sCIspCmdOrvakChLSCConfigure* Config() const;
  const sCIspCmdOrvakChFlashLSCConfigure* FlashConfig() const;

 private:
  alignas(8) uint8_t bytes_[kLSCTableOffset + kLSCCalibrationEntries * 2] = {};
  bool valid_ = false;
};

/// The gain table of a calibration (entries from byte 92).
inline const uint16_t* LSCTableOf(const sCIspCmdOrvakChLSCConfigure* config) {
  return reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(config) +
                                           kLSCTableOffset);
}

}  // namespace irisk
