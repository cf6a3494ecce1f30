#include "base/native/bus.h"

#include <cstring>

namespace base::port {
namespace {

class PlainMemory final : public Bus {};

constinit PlainMemory plain_memory;
constinit Bus* attached = &plain_memory;

}  // namespace

uint64_t Bus::Load(uint64_t address, unsigned bytes) {
  uint64_t value = 0;
  std::memcpy(&value, ToPointer(address), bytes);
  return value;
}

void Bus::Store(uint64_t address, unsigned bytes, uint64_t value) {
  std::memcpy(ToPointer(address), &value, bytes);
}

void* Bus::ToPointer(uint64_t address) { return reinterpret_cast<void*>(address); }
uint64_t Bus::ToAddress(const void* pointer) { return reinterpret_cast<uint64_t>(pointer); }

void AttachBus(Bus* bus) { attached = bus != nullptr ? bus : &plain_memory; }
Bus& AttachedBus() { return *attached; }

}  // namespace base::port
