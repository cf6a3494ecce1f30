// The auxiliary-flash output of the ISP, which a few boards use to fire a flash beside, or in
// place of, the module's own: 0x41 fires it, 0 leaves it off.
#pragma once

#include <cstdint>

#include "base/address.h"

namespace irisk {

inline constexpr uint64_t kAuxiliaryFlashOutput = 0x2'2BAE'800C;
inline constexpr uint32_t kAuxiliaryFlashOn = 0x41;

inline void AuxiliaryFlashOutputSet(uint32_t value) {
  base::port::Store<uint32_t>(kAuxiliaryFlashOutput, value);
}

}  // namespace irisk
