// The IMX354's tuning answers. Its decisions by mode are the IMX314's, which it shares, but for
// its own sensor id, its lens-shading polynomials and its noise-reduction and sharpening overrides.

#pragma once

#include <cstdint>

#include "irisk/drivers/sensors/CSensorTuningParamIMX314.h"

namespace irisk {

class CSensorTuningParamIMX354 final : public CSensorTuningParamIMX314 {
 public:
  CSensorTuningParamIMX354(const char* name, vrm::CObject* parent);

  /// Never fails.
  static CSensorTuningParam* Create(const char* name, vrm::CObject* parent);

  /// Three sets: the full array (mode 0), modes 1 and 3, and the others.
  const sLSCPolynomialCoeff* LSCPolynomialCoeffGet(uint16_t mode) override;
  /// With neither flag set and both values 0, three noise-reduction levels that fall as `ratio`
  /// rises, and a fixed sharpening level; otherwise nothing.
  void IspNrSharpeningGet(sIspNrSharpeningTuning* record, bool firstFlag, bool secondFlag,
                          uint32_t firstValue, uint32_t secondValue, float ratio) override;
};

}  // namespace irisk
