// PCM sound in the user's WAV files. Every failure is an Error of one line that names the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/files.h"

namespace sim {

struct PcmSound {
  uint32_t frames_per_second = 0;
  uint32_t channels = 0;
  uint32_t sample_bytes = 0;   // 2, 3 or 4
  std::vector<uint8_t> bytes;  // frame after frame of signed little-endian samples

  uint32_t frame_bytes() const { return channels * sample_bytes; }
  size_t frames() const { return bytes.size() / frame_bytes(); }
  double seconds() const { return static_cast<double>(frames()) / frames_per_second; }
};

/// Takes 16, 24 and 32-bit PCM.
PcmSound ReadWav(const std::string& path);

/// Writes the file and commits it. `path` is for messages.
void WriteWav(OutputFile& file, const std::string& path, const PcmSound& sound);

}  // namespace sim
