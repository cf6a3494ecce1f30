// Jubo, the temperature and status chip of the projector module, on an I2C bus of the always-on
// processor at 0x33, with the one-byte registers of irisk/abi/projector_module.h; a read or a
// write steps the address after each byte.
//
// Writing kStart (0x80) to the result register starts a conversion, which takes kConversionTime;
// meanwhile the register reads the busy bit (0x40) over the previous value, and afterwards the new
// value v in bits 0-5: v = trim + round((T - 30) / 2.58), within 0..63, T the chip's temperature
// in degrees Celsius and trim its offset trim (register 0x0F, bits 0-5). So v - trim steps 2.58
// degrees from 30.
//
// It is powered from the always-on side, so the module's rails do not reach it; without power it
// answers nothing and forgets its result.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/buses/targets.h"

namespace sim {

class Jubo final : public I2cTarget {
 public:
  static constexpr Time kConversionTime = 2 * kMillisecond;  // ours
  static constexpr uint8_t kTrim = 0x11;                     // ours

  Jubo(Clock& clock, std::string name);

  // On I2C.
  bool Start(bool read) override;
  bool WriteByte(uint8_t byte) override;
  uint8_t ReadByte() override;
  void Stop() override;

  void SetPowered(bool on);
  bool powered() const { return powered_; }

  /// Its temperature in degrees Celsius, unless `thermometer` gives it: a module reads the
  /// thermal mass that its emitter heats.
  double temperature = 35;
  std::function<double()> thermometer;
  uint8_t status = 0;
  uint8_t trim = kTrim;

  // What it has done.
  uint32_t conversions() const { return conversions_; }
  bool busy() const { return conversion_.IsRunning(); }
  /// The result register as a read gives it.
  uint8_t Result() const;

 private:
  uint8_t Read(uint8_t reg) const;
  void Write(uint8_t reg, uint8_t value);

  Clock& clock_;
  std::string name_;
  bool powered_ = true;
  uint8_t value_ = 0;
  uint32_t conversions_ = 0;
  uint8_t pointer_ = 0;
  unsigned written_ = 0;
  Timer conversion_;
};

}  // namespace sim
