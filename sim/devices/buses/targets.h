// What a chip model shows to the bus that it sits on.
#pragma once

#include <cstdint>

namespace sim {

class I2cTarget {
 public:
  /// A start or repeated start with this chip's address. Returns the acknowledge.
  virtual bool Start(bool read) = 0;
  /// Returns the acknowledge.
  virtual bool WriteByte(uint8_t byte) = 0;
  virtual uint8_t ReadByte() = 0;
  virtual void Stop() {}

 protected:
  ~I2cTarget() = default;
};

class SpiTarget {
 public:
  virtual void Select() = 0;
  /// A wider word passes as its bytes, most significant first.
  virtual uint8_t Exchange(uint8_t byte) = 0;
  virtual void Deselect() {}

 protected:
  ~SpiTarget() = default;
};

}  // namespace sim
