// Bringing a stored or host-given frame's host metadata to this firmware's layout and version,
// for raw reprocessing and replay. Both capture lines use these: the buffer may have been written
// by an older firmware, so the header's offsets and sizes are trusted only after the checks here.
// Safe in any context; the re-layout takes a heap block the size of the buffer for its copy.
#pragma once

#include <cstdint>

#include "irisk/abi/host_metadata.h"
#include "irisk/records/host_metadata_writer.h"

namespace irisk {

/// Reads of a stored or host-given buffer that give 0 where the field is absent or would lie
/// outside its section or the buffer.
class CHostMetaReader {
 public:
  CHostMetaReader(const void* buffer, uint64_t length)
      : host_(const_cast<void*>(buffer), static_cast<size_t>(length)) {}
  template <typename T>
  T Get(unsigned section, size_t offset) const {
    T value{};
    static_cast<void>(host_.Read(section, offset, &value, sizeof value));
    return value;
  }
  bool Has(unsigned section) const { return host_.Locate(section, 0, 1) != nullptr; }
  const CHostMetaBuffer& Host() const { return host_; }

 private:
  CHostMetaBuffer host_;
};

/// The DMA input format (the frame record's format-word byte 2) of the input section's input
/// kind; 0 for a kind above 7.
uint8_t HostMetaPixelFormatOfInputKind(uint16_t kind);

/// At most 63 sections, each listed offset past the header and inside `length`.
bool HostMetaHeaderValid(const sCIspMetaDataShared* header, uint64_t length);

/// Fills in, by the buffer's version, the fields that older layouts lack: each step applies to
/// every version at or below its bound, so a very old buffer receives them all in order. Fields
/// that would lie outside their section or the buffer are left alone. Does nothing to a buffer
/// whose header is not sound.
void HostMetaUpgrade(sCIspMetaDataShared* header, uint64_t length);

/// Moves the sections of `header` to the layout of the sections in `present` (bit k: the
/// producer lists section k) and of every section that the buffer itself lists, each `bytes[k]`
/// long rounded up to 4, in section order after the header. A listed section keeps
/// min(its old extent, its new size) bytes. On success the header lists all 63 sections at the
/// new offsets and `*end` (when given) is the end of the layout. -1 with the buffer untouched when
/// the header is not sound, the layout would pass `length` or no copy could be made.
int HostMetaRelayout(sCIspMetaDataShared* header, uint64_t length, uint64_t present,
                     const uint32_t (&bytes)[kHostMetaSections], uint32_t* end = nullptr);

}  // namespace irisk
