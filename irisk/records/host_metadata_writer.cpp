#include "irisk/records/host_metadata_writer.h"

#include <cstring>

#include "base/bits.h"
#include "base/bytes.h"

namespace irisk {

uint32_t HostMetaLayOut(uint64_t present, const uint32_t (&bytes)[kHostMetaSections], size_t length,
                        sCIspMetaDataShared* header) {
  header->sectionCount = kHostMetaSections;
  uint32_t end = kHostMetaHeaderBytes;
  for (unsigned section = 0; section < kHostMetaSections; ++section) {
    header->sectionOffset[section] = 0;
    const uint64_t size = base::AlignUp<uint64_t>(bytes[section], 4);
    if ((present >> section & 1) == 0 || size == 0 || !base::FitsWithin(end, size, length)) {
      continue;
    }
    header->sectionOffset[section] = end;
    end += static_cast<uint32_t>(size);
  }
  return end;
}

uint8_t* CHostMetaBuffer::Locate(unsigned section, size_t offset, size_t size,
                                 eHostMetaAccess* why) const {
  auto refuse = [why](eHostMetaAccess reason) -> uint8_t* {
    if (why != nullptr) {
      *why = reason;
    }
    return nullptr;
  };
  if (buffer_ == nullptr || length_ < kHostMetaHeaderBytes) {
    return refuse(eHostMetaAccess::kNoHeader);
  }
  if (section >= kHostMetaSections) {
    return refuse(eHostMetaAccess::kNoSection);
  }
  const auto count =
      base::LoadUnaligned<uint32_t>(buffer_ + offsetof(sCIspMetaDataShared, sectionCount));
  const auto start = base::LoadUnaligned<uint32_t>(buffer_ + HostMetaHeaderByte(section));
  if (section >= count || start == 0) {
    return refuse(eHostMetaAccess::kAbsent);
  }
  if (start < kHostMetaHeaderBytes) {
    return refuse(eHostMetaAccess::kInsideHeader);
  }
  // A size of 0 in the table is set by the section's producer; only the buffer bounds it.
  const uint32_t sectionBytes = kHostMetaSectionBytes[section];
  if (sectionBytes != 0 && !base::FitsWithin(offset, size, sectionBytes)) {
    return refuse(eHostMetaAccess::kPastSection);
  }
  if (!base::FitsWithin(start, offset, length_) ||
      !base::FitsWithin(start + offset, size, length_)) {
    return refuse(eHostMetaAccess::kPastBuffer);
  }
  if (why != nullptr) {
    *why = eHostMetaAccess::kDone;
  }
  return buffer_ + start + offset;
}

eHostMetaAccess CHostMetaBuffer::Write(unsigned section, size_t offset, const void* data,
                                       size_t size) const {
  eHostMetaAccess why;
  uint8_t* where = Locate(section, offset, size, &why);
  if (where != nullptr && size != 0) {
    std::memcpy(where, data, size);
  }
  return why;
}

eHostMetaAccess CHostMetaBuffer::Read(unsigned section, size_t offset, void* data,
                                      size_t size) const {
  eHostMetaAccess why;
  const uint8_t* where = Locate(section, offset, size, &why);
  if (where != nullptr && size != 0) {
    std::memcpy(data, where, size);
  }
  return why;
}

}  // namespace irisk
