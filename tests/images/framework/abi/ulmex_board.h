// The coprocessor of the framework's test images on Ulmex. All values are our own choice.

#pragma once

#include <cstdint>

namespace framework_probe {

inline constexpr uint64_t kRegisterWindow = 0x2'2100'0000;
inline constexpr uint64_t kRegisterWindowSize = 0x4000;
inline constexpr uint64_t kDoorbellBlock = kRegisterWindow;
inline constexpr uint64_t kScratchRegisters = kRegisterWindow + 0x1000;
inline constexpr uint32_t kStatusRegister = 0x101c;  // the last scratch register
inline constexpr int kDoorbellSource = 4;
inline constexpr uint64_t kCounterBlock = 0x2'1003'0000;
inline constexpr uint32_t kRamSize = 0x600000;

/// What an image that serves a host takes on "IO". It adds 1 to `word` and does what `action` says.
struct sCommand {
  enum eAction : uint32_t { kNothing, kDelay, kCadence, kSuspend, kShutdown, kAssert, kFault };

  eAction action;
  uint32_t word;
};

}  // namespace framework_probe
