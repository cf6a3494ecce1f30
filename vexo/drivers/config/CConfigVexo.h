// Which generation of the encoder this is, and its time base.
#pragma once

#include <cstdint>

#include "vrm/core/CObject.h"

namespace vexo {

enum eChipId : uint32_t {
  CHIP_ID_3 = 3,
  CHIP_ID_4 = 4,
  CHIP_ID_VORN = 5,
  CHIP_ID_WEXA = 6,
  CHIP_ID_XIRT = 7,
  CHIP_ID_8 = 8,
  CHIP_ID_9 = 9,
  CHIP_ID_10 = 10,
  CHIP_ID_11 = 11,
};

/// From the version in the identification register; an unknown version stops the firmware.
eChipId ChipIDGet();

/// The time base's ticks in microseconds; 0 while the frequency is unknown.
uint64_t ClockToMicroSecondConvert(uint64_t ticks);
/// The 64-bit time code, in ticks.
uint64_t readTimeBase();

class CConfigVexo : public vrm::CObject {
 public:
  /// Null for a chip id outside 3 to 11. There is one at a time.
  static CConfigVexo* Create(eChipId chip, vrm::CObject* parent);
  static CConfigVexo* Instance();

  ~CConfigVexo() override;

  virtual uint32_t TimerFrequency() const = 0;
  virtual uint64_t ClockToMicroSecondConvert(uint64_t ticks) const = 0;
  virtual uint64_t TimeCodeGet() const = 0;

 protected:
  using CObject::CObject;

 private:
  static inline CConfigVexo* mInstance = nullptr;
};

/// The one generation that this firmware knows how to time.
class CConfigVexoVorn : public CConfigVexo {
 public:
  explicit CConfigVexoVorn(vrm::CObject* parent);

  uint32_t TimerFrequency() const override { return frequency_; }
  uint64_t ClockToMicroSecondConvert(uint64_t ticks) const override;
  uint64_t TimeCodeGet() const override;

 private:
  uint32_t frequency_;  // ticks per microsecond
};

}  // namespace vexo
