// What the generation-12 capture core's raw-path files share: the raw format word's compression
// bit, the debug flag of the sideband's log lines, a DMA bank by number, and the release of a held
// buffer.

#pragma once

#include <cstdint>

#include "irisk/bases/frontend_types.h"
#include "vrm/buffers/CBuffer.h"

namespace irisk::wexa_raw {

inline constexpr uint64_t kCompressedBit = uint64_t{1} << 48;
inline constexpr uint32_t kDebugSideband = 0x1;  // of the debug flags

inline eRegisterBankSelection Bank(int bank) { return static_cast<eRegisterBankSelection>(bank); }

inline void Drop(vrm::CBuffer*& buffer) {
  if (buffer != nullptr) {
    buffer->Release();
    buffer = nullptr;
  }
}

}  // namespace irisk::wexa_raw
