// What the writers of the three HEVC parameter sets share.
#pragma once

#include <cstdint>
#include <span>

#include "vexo/headers/Hevc_headers.h"

namespace vexo {

inline void StartParameterSet(WriteBits& bits, eHevcNalUnitType type) {
  bits.StartUnit();
  bits.hevc_nal_header(type, 0, 1);
}

/// Stores the unit behind the first `keptBytes` of the record's. Returns its size, or 0.
template <typename Record>
uint32_t FinishParameterSet(WriteBits& bits, Record& record, uint32_t keptBytes = 0) {
  const uint32_t bytes = bits.FinishUnit(std::span(record.header).subspan(keptBytes));
  record.header_len = (keptBytes + bytes) * 8;
  record.epc = WriteBits::kStartCodeBits + bits.InsertedBits();
  return bytes;
}

/// The picture-buffer limits: of every sub-layer, or only of the highest.
inline void WriteSubLayerOrdering(WriteBits& bits, uint8_t presentFlag, uint32_t highest,
                                  const uint32_t* buffering, const uint32_t* reorder,
                                  const uint32_t* latency) {
  for (uint32_t i = bits.write_flag(presentFlag) ? 0 : highest; i <= highest; ++i) {
    bits.write_ue(buffering[i]);
    bits.write_ue(reorder[i]);
    bits.write_ue(latency[i]);
  }
}

inline void WriteUnsigned(WriteBits& bits, std::span<const uint32_t> values) {
  for (uint32_t value : values) {
    bits.write_ue(value);
  }
}

}  // namespace vexo
