// irisk's fuzz target: random messages from its host and its peers, real streams between them, and
// the checks after each stop of everything (irisk_fuzz.cpp says which).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "sim/core/chip.h"
#include "sim/fuzz/runner.h"

namespace sim::cli {

struct IriskFuzzOptions {
  /// Sees each request for shared memory that the host is about to grant, by its tag; true
  /// refuses it behind the fuzzer's back, as though the image had taken the grant for a refusal.
  /// For tests, which plant faults with it.
  std::function<bool(uint32_t tag)> refuse;
  /// Sees the answer to each random command on "IO", by the command's id as the image reads it;
  /// true makes the host lose it, as though irisk had never answered. For tests, which plant
  /// faults with it.
  std::function<bool(uint32_t id)> lose;
  /// Sees each buffer of the host's that the image gives back, by its pool; true makes the host
  /// miss that return, as though irisk had kept the buffer. For tests, which plant faults with it.
  std::function<bool(uint32_t pool)> keep;
  /// Asked before each stream that the host runs again after a stop of everything to compare the
  /// heap with; true has irisk forget the first block that it gives back to its heap in that
  /// stream, as though it had leaked it. For tests, which plant faults with it.
  std::function<bool()> forget;
  /// Sees the index of each random message once irisk has dealt with it; true has the
  /// placeholder's sensor time its next steps days ahead from then until irisk boots again, so
  /// that the placeholder streams no frame while every command is still answered, as though the
  /// message had wedged irisk's streams. For tests, which plant faults with it.
  std::function<bool(uint64_t message)> stop_streaming;
  /// Asked, with the channel, in each of the host's own streams between the random messages that
  /// came to a frame, after its stop of everything and before the host streams the same again;
  /// true has the placeholder's sensor stop stepping as `stop_streaming` does, from then on. For
  /// tests, which plant faults with it.
  std::function<bool(uint32_t channel)> stop_streaming_again;
};

std::unique_ptr<fuzz::Target> MakeIriskFuzz(Chip& chip, IriskFuzzOptions options = {});

}  // namespace sim::cli
