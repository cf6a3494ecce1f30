// Where the focus actuator's calibration sections keep each field of the focus record, for the
// four layouts that the integrators wrote: the common one of the Kq9x modules (which several
// integrator and format classes share), the WI_V0 and H2V20 ones, and the single-calibration
// Format3 one, which stands shifted and scales some values by its project's gain.
//
// Invariants: every row writes one record field of the width its encoding gives; a layout reads
// nothing past its highest row, which its parser's minimum size covers.
#pragma once

#include <cstdint>

#include "base/bounds.h"

namespace irisk {

struct sApsCalData;

enum eApsLayout : uint8_t {
  eApsLayoutKq9x,
  eApsLayoutWIV0,
  eApsLayoutH2V20,
  eApsLayoutFormat3,
  eApsLayouts,
};

/// The rows that a walk decodes: the visco-elastic model only when the section holds one.
enum eApsRowGroup : uint8_t {
  eApsRowsCommon,
  eApsRowsViscoElastic,
};

/// Decodes the rows of `group` of `layout` from `section` into `cal`. `gain` is the Format3
/// layout's factor (1 elsewhere): some drive codes are multiplied by it, and some position-model
/// coefficients divided by its powers.
void ApsLayoutDecode(eApsLayout layout, eApsRowGroup group, base::ByteView section, float gain,
                     sApsCalData* cal);

/// The visco-elastic model's low temperature, whose sign tells whether the model is there.
float ApsLayoutViscoElasticTemperature(eApsLayout layout, base::ByteView section);

/// The wide and tele interaction sets: where the two shared b terms and the twelve c terms lie.
struct sApsInteractionAt {
  uint16_t b1;
  uint16_t b2;
  uint16_t c;  // twelve f24 values from here
};
enum eApsInteractionSet : uint8_t { eApsInteractionWide, eApsInteractionTele };
/// Writes the b terms and, into `set`, the twelve c terms.
void ApsInteractionDecode(const sApsInteractionAt& at, eApsInteractionSet set,
                          base::ByteView section, sApsCalData* cal);

}  // namespace irisk
