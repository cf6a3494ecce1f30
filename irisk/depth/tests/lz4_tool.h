// Packed reference frames as the host makes them: a synthetic reference image, packed by the
// host's lz4 tool, whose one block goes into the firmware's container.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "irisk/depth/reference_container.h"

namespace irisk::testing {

/// A reference-like image: runs of a few levels broken by noise, which packs well but not
/// trivially.
inline std::vector<uint8_t> Picture(size_t bytes) {
  std::vector<uint8_t> image(bytes);
  uint32_t seed = 12345;
  for (size_t i = 0; i < bytes; ++i) {
    seed = seed * 1103515245 + 12345;
    image[i] = static_cast<uint8_t>((i / 97) % 7 == 0 ? seed >> 24 : (i * 3) & 0xF0);
  }
  return image;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    uint8_t chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
    std::fclose(file);
  }
  return bytes;
}

inline uint32_t LittleWord(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t w = 0;
  std::memcpy(&w, bytes.data() + at, sizeof w);
  return w;
}

/// The one compressed block of what the host's lz4 tool writes for `image` in a frame of 4 MiB
/// blocks without checksums; empty when the tool is missing or wrote another shape of frame.
inline std::vector<uint8_t> BlockOfTheLz4Tool(const std::vector<uint8_t>& image) {
  const std::string raw = ::testing::TempDir() + "reference.raw";
  const std::string packed = raw + ".lz4";
  FILE* file = std::fopen(raw.c_str(), "wb");
  if (file == nullptr) {
    return {};
  }
  std::fwrite(image.data(), 1, image.size(), file);
  std::fclose(file);
  const std::string command = "lz4 -q -f -B7 --no-frame-crc " + raw + " " + packed + " 2>/dev/null";
  if (std::system(command.c_str()) != 0) {
    return {};
  }
  const std::vector<uint8_t> frame = ReadFile(packed);
  // Magic, flags without a content size, checksum or dictionary, the block size and the header
  // checksum; then one block whose bit 31 says it is compressed, and the end mark.
  if (frame.size() < 15 || LittleWord(frame, 0) != 0x184D2204 || (frame[4] & 0x1D) != 0) {
    return {};
  }
  const uint32_t size = LittleWord(frame, 7);
  if ((size & 0x80000000u) != 0 || frame.size() != 7 + 4 + size + 4 ||
      LittleWord(frame, 11 + size) != 0) {
    return {};
  }
  return std::vector<uint8_t>(frame.begin() + 11, frame.begin() + 11 + size);
}

/// The firmware's container around a block that another packer made.
inline std::vector<uint8_t> Contain(const std::vector<uint8_t>& block, size_t decoded) {
  const uint32_t header[4] = {kRefContainerMagic, 1, static_cast<uint32_t>(decoded),
                              static_cast<uint32_t>(block.size())};
  std::vector<uint8_t> file(kRefContainerHeaderBytes);
  std::memcpy(file.data(), header, sizeof header);
  file.insert(file.end(), block.begin(), block.end());
  return file;
}

}  // namespace irisk::testing
