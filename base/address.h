// Addresses that the host or a device sees, and the pointers behind them. In an image they are the
// same number. Natively the memory lives elsewhere, so every conversion goes through this pair.
#pragma once

#include <cstdint>

#include "base/port.h"
#include PORT_HEADER(base, bus.h)

namespace base {

template <typename T = void>
T* ToPointer(uint64_t address) {
  return static_cast<T*>(port::ToPointer(address));
}

inline uint64_t ToAddress(const volatile void* pointer) {
  return port::ToAddress(const_cast<const void*>(pointer));
}

}  // namespace base
