// A serial port as the environment sees it: somewhere to print.

#pragma once

#include "vrm/core/CObject.h"

namespace vrm {

class CSerial : public CObject {
 public:
  using CObject::CObject;

  virtual void Init(uint32_t clockHz, uint32_t baudRate) = 0;
  virtual void CharPut(char character) = 0;

  /// CharPut of `device`, in the form that the print routine calls.
  static void PutChar(char character, void* device) {
    static_cast<CSerial*>(device)->CharPut(character);
  }
};

}  // namespace vrm
