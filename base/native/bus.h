// Natively, register accesses and addresses go to whichever bus a test has attached. With none
// attached an address is a plain pointer, so an array can stand in for a block of registers.
#pragma once

#include <cstdint>

namespace base::port {

class Bus {
 public:
  virtual uint64_t Load(uint64_t address, unsigned bytes);
  virtual void Store(uint64_t address, unsigned bytes, uint64_t value);
  virtual void* ToPointer(uint64_t address);
  virtual uint64_t ToAddress(const void* pointer);

 protected:
  ~Bus() = default;
};

/// Null detaches.
void AttachBus(Bus* bus);
Bus& AttachedBus();

inline void* ToPointer(uint64_t address) { return AttachedBus().ToPointer(address); }
inline uint64_t ToAddress(const void* pointer) { return AttachedBus().ToAddress(pointer); }

template <typename Word>
Word Load(uint64_t address) {
  return static_cast<Word>(AttachedBus().Load(address, sizeof(Word)));
}

template <typename Word>
void Store(uint64_t address, Word value) {
  AttachedBus().Store(address, sizeof(Word), value);
}

}  // namespace base::port
