// On the chip an address is a pointer. Include "base/registers.h" or "base/address.h", not this.
#pragma once

#include <cstdint>

namespace base::port {

inline void* ToPointer(uint64_t address) { return reinterpret_cast<void*>(address); }
inline uint64_t ToAddress(const void* pointer) { return reinterpret_cast<uint64_t>(pointer); }

template <typename Word>
Word Load(uint64_t address) {
  return *static_cast<volatile Word*>(ToPointer(address));
}

template <typename Word>
void Store(uint64_t address, Word value) {
  *static_cast<volatile Word*>(ToPointer(address)) = value;
}

}  // namespace base::port
