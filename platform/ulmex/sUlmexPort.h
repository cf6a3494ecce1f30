// What an image decides about the framework on Ulmex. Its config/vrm_config.h includes this file
// and states what differs from the defaults, in the order of the fields:
//
//   inline constexpr vrm::sUlmexPort kUlmexPort{.name = "example", ...};

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "vrm/port/kernel.h"

namespace vrm {

/// For an image whose priorities are the framework's, where smaller is more urgent. Two neighbours
/// share each of Ulmex's, and all stay below the kernel's own threads.
constexpr int PriorityFromFramework(int priority) { return std::max(56 - priority / 2, 2); }
/// For an image that uses Ulmex's own.
constexpr int PriorityAsGiven(int priority) { return priority; }

enum class eCrashReport {
  kFull,   // kind, thread, call stack, all registers and cache errors; then a core dump
  kBrief,  // type, call stack and six registers; then a bit in the status register
};

struct sUlmexPort {
  struct sWindow {
    uint64_t address = 0;  // physical
    uint64_t size = 0;
  };

  // The image.
  const char* name = "";  // of the environment object
  const char* application = "";
  const char* device = "";
  const char* disclaimer = "";
  /// The release in the firmware's tag; null for the build's version.
  const char* release = nullptr;
  sResourceConfiguration counts = {};

  // Hardware, by physical address. The wrapper's is in ULX_platform_configuration.
  uint64_t scratchRegisters = 0;
  uint64_t doorbellBlock = 0;
  int doorbellSource = 0;  // the interrupt source that any of the host's doorbells raises
  uint64_t counterBlock = 0;
  uint64_t cacheErrorRegisters = 0;  // status, address and information; 0 for none
  /// Mapped at start-up as gUlxDevControlVbase; may be empty.
  sWindow registerWindow = {};
  /// Offset in that window of the register that a brief report and an assertion mark.
  uint32_t statusRegister = 0;
  /// Called once the devices run and interrupts are enabled.
  void (*boardInit)() = [] {};

  // Memory.
  /// All that lies between the image's end and this size becomes the framework's own heap, with the
  /// core-dump area on top. With 0 everything comes from the kernel's heap.
  uint32_t ramSize = 0;
  uint32_t extraHeapRequest = 0;
  /// The host's memory. Without page wiring all of it is mapped from the start.
  sWindow sharedWindow = {};

  // Tasks.
  int (*priorityMap)(int priority) = PriorityFromFramework;
  size_t stackFactor = 6;
  size_t minimumStack = 4096;
  size_t stackAlignment = 16;
  /// Whether Terminate ends a task that calls it for itself there and then. Otherwise, and for any
  /// other task, it only makes runUntil false.
  bool terminateEndsCaller = true;
  bool taskHistory = false;
  size_t preallocatedThreads = 256;
  size_t preallocatedWaiters = 2048;

  eCrashReport crashReport = eCrashReport::kFull;
};

}  // namespace vrm
