// Access to the buffer that the host handed over.
#pragma once

#include "enrik/abi/shared_buffer.h"

namespace enrik {

bool MapSharedBuffer(uint64_t host_address);
bool IsSharedBufferMapped();
abi::SharedBuffer& SharedBufferUnassumed();

/// Each rounds its range up to whole cache lines.
void enrik_shared_assume(const void* address, size_t length);
void enrik_shared_release(const void* address, size_t length);

/// Owns one part of the buffer, which must be mapped, for a scope:
/// `Shared(&abi::SharedBuffer::battery)->samples++`.
template <class Part>
class Shared {
 public:
  explicit Shared(Part abi::SharedBuffer::*part) : part_(SharedBufferUnassumed().*part) {
    enrik_shared_assume(&part_, sizeof part_);
  }
  Shared(const Shared&) = delete;
  ~Shared() { enrik_shared_release(&part_, sizeof part_); }

  Part& operator*() const { return part_; }
  Part* operator->() const { return &part_; }

 private:
  Part& part_;
};

/// Cuts the name to fit, with its terminator.
template <size_t kSize>
void CopyName(char (&field)[kSize], const char* name) {
  size_t length = 0;
  for (char& character : field) {
    character = length + 1 < kSize && name[length] != '\0' ? name[length++] : '\0';
  }
}

}  // namespace enrik
