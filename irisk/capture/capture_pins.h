// The capture core's pins by number, as the image flow and the wrappers bind them: the inputs of
// its input port, the outputs of its output port, and its buffer pools.

#pragma once

#include <cstdint>

namespace irisk {

/// The capture core's input, output and pool numbers; the core takes them in as a base.
struct sCaptureCorePins {
  static constexpr uint64_t kInputAE = 0;
  static constexpr uint64_t kInputFocus = 1;
  static constexpr uint64_t kInputAWB = 2;
  static constexpr uint64_t kInputRawProcess = 3;
  static constexpr uint64_t kInputLsc = 4;
  static constexpr uint64_t kInputLtm = 5;
  static constexpr uint64_t kInputHeld = 6;
  static constexpr uint64_t kInputMotion = 7;
  static constexpr uint64_t kInputDepthSafety = 9;
  static constexpr uint64_t kInputDhp = 11;
  static constexpr uint64_t kOutputMain = 0;
  static constexpr uint64_t kOutputStats1 = 1;
  static constexpr uint64_t kOutputStats2 = 2;
  static constexpr uint64_t kOutputTimeout = 3;
  static constexpr uint64_t kOutputLsc = 4;
  static constexpr uint64_t kOutputLtm = 5;
  static constexpr uint64_t kOutputLens = 9;
  static constexpr uint64_t kOutputAfe = 12;
  static constexpr uint64_t kOutputTof = 13;
  static constexpr uint64_t kPoolRaw = 0;
  static constexpr uint64_t kPoolMeta = 4;
  static constexpr uint64_t kPoolHostMeta = 5;
  static constexpr uint64_t kPoolAux6 = 6;
  static constexpr uint64_t kPoolAux7 = 7;
  static constexpr uint64_t kPoolHostMeta2 = 10;
};

}  // namespace irisk
