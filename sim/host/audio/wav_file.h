// PCM sound in the user's WAV files. Every failure is an Error of one line that names the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/files.h"

namespace sim {

/// How the bytes of one sample are read.
enum class SampleKind {
  kSigned,    // integers, little-endian
  kUnsigned,  // single bytes around 128, as 8-bit WAV files hold them
  kFloat,     // IEEE 754, little-endian, full scale at 1
};

struct PcmSound {
  uint32_t frames_per_second = 0;
  uint32_t channels = 0;
  uint32_t sample_bytes = 0;   // 2, 3 or 4; 1 unsigned; 4 or 8 floating point
  std::vector<uint8_t> bytes;  // frame after frame of little-endian samples
  SampleKind kind = SampleKind::kSigned;

  uint32_t frame_bytes() const { return channels * sample_bytes; }
  size_t frames() const { return bytes.size() / frame_bytes(); }
  double seconds() const { return static_cast<double>(frames()) / frames_per_second; }
};

/// Which sample encodings a reader takes.
enum class WavSamples {
  kSigned,  // 16, 24 and 32-bit PCM, which a WAV file passes on as they stand
  kAny,     // also 8-bit PCM and 32 or 64-bit floating point, for a reader that converts them
};

PcmSound ReadWav(const std::string& path, WavSamples accepted = WavSamples::kSigned);

/// Writes the file and commits it; the sound's samples are signed. `path` is for messages.
void WriteWav(OutputFile& file, const std::string& path, const PcmSound& sound);

}  // namespace sim
