// The control operations that enrik's measuring devices share.
//
// A kind of device derives from `Device`, hides those of its members that it has a use for, and
// passes `kMethods<Kind>` to its constructor.
#pragma once

#include <span>

#include "ulmex/kernel/device.h"

namespace enrik {

enum Operation : uint32_t {
  kGetWord = 8,  // argument: an index; out: a uint64_t
  kSet = 9,
  kRead = 10,  // argument: a selector; out: for a counter, a uint64_t
};

/// The two halves of a selector.
inline constexpr base::Field kSelectorIndex{.shift = 0, .width = 16};
inline constexpr base::Field kSelectorBank{.shift = 16, .width = 16};

struct Device : ULX_device {
  constexpr Device(const ULX_device_methods& methods, uint64_t base, size_t size,
                   std::span<const uint32_t> words = {})
      : ULX_device{&methods, base, size}, words(words) {}

  ULX_status Open(uintptr_t) { return ULX_dev_map_registers(this); }
  ULX_status Suspend(uintptr_t) { return ULX_ST_OK; }
  ULX_status Resume(uintptr_t) { return ULX_ST_OK; }
  ULX_status Set(uintptr_t, void*) { return ULX_ST_OK; }
  ULX_status Read(uint32_t, void* out) { return Give(out, 0); }

  static ULX_status Give(void* out, uint64_t value) {
    *static_cast<uint64_t*>(out) = value;
    return ULX_ST_OK;
  }

  ULX_status GetWord(size_t index, void* out) const {
    return index < words.size() ? Give(out, words[index]) : ULX_ST_INVALID_PARAMETER;
  }

  std::span<const uint32_t> words;  // the offsets of its registers
};

template <class Kind>
ULX_status Control(ULX_device* device, uint32_t operation, uintptr_t argument, void* out) {
  Kind& self = *static_cast<Kind*>(device);
  switch (operation) {
    case ULX_DEV_INIT:
      return self.Open(argument);
    case ULX_DEV_STOP:
    case ULX_DEV_RESET:
      return ULX_ST_OK;
    case ULX_DEV_IDLE:
      return self.Suspend(argument);
    case ULX_DEV_WAKE:
      return self.Resume(argument);
    case kGetWord:
      return self.GetWord(argument, out);
    case kSet:
      return self.Set(argument, out);
    case kRead:
      return self.Read(argument, out);
    default:
      return ULX_ST_FAILED;
  }
}

template <class Kind>
inline constexpr ULX_device_methods kMethods{Control<Kind>};

/// 0 from a device that is absent, not open or refuses. Any context.
inline uint64_t ReadCounter(ULX_device* device, uint32_t selector) {
  uint64_t value = 0;
  if (device != nullptr && device->rdi_mapped) {
    ULX_dev_control(device, kRead, selector, &value);
  }
  return value;
}

/// A running 64-bit counter whose halves can only be read apart.
inline uint64_t enrik_read_counter64(base::RegisterBlock registers, base::Register64 counter) {
  const base::Register32 halves{counter.offset};
  for (;;) {
    const uint32_t high = registers.Read(halves[1]);
    const uint32_t low = registers.Read(halves[0]);
    if (registers.Read(halves[1]) == high) {
      return base::Join32(high, low);
    }
  }
}

}  // namespace enrik
