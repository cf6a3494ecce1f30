// The decoded phase-detection calibration of one camera module: per focus-pixel type a gain map
// and per type and neighbour direction a crosstalk map, on fixed grids, whatever the module's own
// format. The image-sensor driver allocates one, has it decoded once and keeps it while the sensor
// is configured.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/layout.h"
#include "irisk/records/pdaf_geometry.h"

namespace irisk::PDAF {

struct SensorDescr;

/// The neighbour of a focus pixel that a crosstalk table is about.
enum XtalkDirection : int {
  ABOVE = 0,
  LEFT = 1,
  RIGHT = 2,
  BELOW = 3,
};
inline constexpr int kXtalkDirections = 4;
inline constexpr int kXtalkGridPoints = 9;
/// The fewest entries a crosstalk decoder's work area needs.
inline constexpr int kXtalkWorkEntries = 48;

struct SensorUnit {
  struct Nvm {
    int16_t gain[kFocusPixelTypes][17][17];
    int16_t xtalk[kFocusPixelTypes][kXtalkDirections][kXtalkGridPoints][kXtalkGridPoints];
  };

  Nvm nvm;
  int16_t scratch[17][17];  // the decoders' work area; zero after Decode

  /// Decodes a module's two calibration blocks with the decoder of `descr.id`. A block shorter than
  /// its format reads leaves the unit zero (and logs); the descriptor comes from
  /// `SensorDescr::Get`.
  static void Decode(const SensorDescr& descr, const uint8_t* gainData, uint32_t gainSize,
                     const uint8_t* xtalkData, uint32_t xtalkSize, SensorUnit& unit);

  /// Crosstalk table formats: each unpacks src.countX x src.countY values into `work` and resamples
  /// them onto `dst` into `out`. 0: signed bytes; 1: 5-bit values packed most significant bit
  /// first, `phase` (0 ... 7) saying which value of its 5-byte group the first is; 3 and 4: 0 and 1
  /// stored last first.
  static void DecodeXtalk0(Grid src, Grid dst, const uint8_t* data, int16_t* work, int16_t* out);
  static void DecodeXtalk1(Grid src, Grid dst, int phase, const uint8_t* data, int16_t* work,
                           int16_t* out);
  static void DecodeXtalk3(Grid src, Grid dst, const uint8_t* data, int16_t* work, int16_t* out);
  static void DecodeXtalk4(Grid src, Grid dst, int phase, const uint8_t* data, int16_t* work,
                           int16_t* out);

  /// Prints the gain and crosstalk maps.
  void log(size_t channel) const;
};
ASSERT_SIZE(SensorUnit, 2 * (4 * 289 + 16 * 81 + 289));

}  // namespace irisk::PDAF
