// The one way into a frame's host metadata. Every producer and reader of a section finds it here:
// the header's offset is the host's (or a stored buffer's) word, so a span is handed out only when
// it lies inside the named section and inside the buffer that the caller holds. A refusal names its
// reason and touches nothing. Safe in any context; never blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "irisk/abi/host_metadata.h"

namespace irisk {

enum class eHostMetaAccess {
  kDone,
  kNoHeader,      // no buffer, or one too short for the header
  kNoSection,     // not a section number
  kAbsent,        // the header lists no such section
  kInsideHeader,  // the listed offset lies inside the header
  kPastSection,   // the span passes the end of its section
  kPastBuffer,    // the span passes the end of the buffer
  kMisaligned,    // the section's offset is not a multiple of 4, so its record cannot lie there
};

/// Lists the sections of a new buffer of `length` bytes in `header`: the sections whose bit is set
/// in `present` follow the header in section order, each at a 4-byte boundary and `bytes[k]` long,
/// as every producer lays them out. A section that would pass `length`, or whose size is 0, is
/// listed as absent for this buffer, and the sections after it move up. Sets the section count and
/// every offset, and returns the end of the last section listed. Safe in any context.
uint32_t HostMetaLayOut(uint64_t present, const uint32_t (&bytes)[kHostMetaSections], size_t length,
                        sCIspMetaDataShared* header);

/// The host metadata of one frame: `length` bytes from `buffer`, header first.
class CHostMetaBuffer {
 public:
  CHostMetaBuffer(void* buffer, size_t length)
      : buffer_(static_cast<uint8_t*>(buffer)), length_(length) {}

  /// Where `size` bytes at `offset` of `section` begin, or null with `*why` set.
  uint8_t* Locate(unsigned section, size_t offset, size_t size,
                  eHostMetaAccess* why = nullptr) const;

  /// Copies `size` bytes to `offset` of `section`, or refuses and writes nothing.
  [[nodiscard]] eHostMetaAccess Write(unsigned section, size_t offset, const void* data,
                                      size_t size) const;

  /// Copies `size` bytes from `offset` of `section`, or refuses and leaves `data` alone.
  [[nodiscard]] eHostMetaAccess Read(unsigned section, size_t offset, void* data,
                                     size_t size) const;

  /// One value at `offset` of `section`, written only where it fits whole.
  template <typename T>
  void Put(unsigned section, size_t offset, T value) const {
    static_cast<void>(Write(section, offset, &value, sizeof value));
  }
  /// One value from `offset` of `section`: true when it was there to read.
  template <typename T>
  bool Get(unsigned section, size_t offset, T* value) const {
    return Read(section, offset, value, sizeof *value) == eHostMetaAccess::kDone;
  }

  /// A whole section as its record, or null when the record would not fit.
  template <typename Section>
  Section* SectionAs(unsigned section, eHostMetaAccess* why = nullptr) const {
    static_assert(alignof(Section) <= 4, "sections lie at 4-byte boundaries");
    uint8_t* where = Locate(section, 0, sizeof(Section), why);
    if (where != nullptr && reinterpret_cast<uintptr_t>(where) % alignof(Section) != 0) {
      if (why != nullptr) {
        *why = eHostMetaAccess::kMisaligned;
      }
      return nullptr;
    }
    return reinterpret_cast<Section*>(where);
  }

 private:
  uint8_t* buffer_;
  size_t length_;
};

}  // namespace irisk
