// A section of a frame's host metadata block, for the exposure filters: the offsets come from
// the host, so a section is used only when it lies whole inside the block and is aligned for its
// record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/bounds.h"
#include "irisk/abi/host_metadata.h"

namespace irisk {

template <typename Record>
Record* HostSectionOf(sCIspMetaDataShared* host, size_t length, unsigned section) {
  if (host == nullptr || section >= kHostMetaSections) {
    return nullptr;
  }
  const uint32_t offset = host->sectionOffset[section];
  if (offset == 0) {
    return nullptr;
  }
  std::span<uint8_t> block{reinterpret_cast<uint8_t*>(host), length};
  std::span<uint8_t> area = base::SectionWithin(block, offset, sizeof(Record));
  if (area.empty() || offset % alignof(Record) != 0) {
    return nullptr;
  }
  return reinterpret_cast<Record*>(area.data());
}

}  // namespace irisk
