// Raw video for the encoder: 8-bit 4:2:0 pictures, planar (Y, Cb, Cr), from a YUV4MPEG2 file or a
// moving pattern.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct Video {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t rateNumerator = 30;  // frames a second, as a fraction
  uint32_t rateDenominator = 1;
  std::vector<std::vector<uint8_t>> frames;

  size_t FrameBytes() const { return size_t{width} * height * 3 / 2; }
};

/// The sizes that the encoder takes: even, from 192x128 to 1920x1080.
inline constexpr uint32_t kMinVideoWidth = 192, kMinVideoHeight = 128;
inline constexpr uint32_t kMaxVideoWidth = 1920, kMaxVideoHeight = 1080;

/// Fails with one line that names the file and what is wrong with it.
Video ReadY4m(const std::string& path);
Video ParseY4m(const std::vector<uint8_t>& bytes, const std::string& name);

/// A gradient with a square that moves across it, and a band that scrolls.
Video MovingPattern(uint32_t width, uint32_t height, uint32_t frames);
/// From frame `first` on, a brighter scene with more detail, which costs an encoder more.
void ChangeScene(Video& video, size_t first);

}  // namespace sim
