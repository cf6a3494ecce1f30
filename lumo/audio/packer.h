// Selects channels of interleaved frames: a 16-byte block of input frames becomes the selected
// bytes in order (pack), and back (unpack), by two 16-entry byte tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lumo/abi/status.h"

namespace lumo {

class AudioDataPacker {
 public:
  static constexpr uint32_t kBlock = 16;
  static constexpr uint8_t kNothing = 0xFF;  // a table entry that selects no byte

  /// Frames of `inputBytes` in, `outputBytes` out; channel c is kept when bit c of the mask is.
  KalpStatus ReInit(uint32_t inputBytes, uint32_t outputBytes, uint32_t channelMask,
                    uint32_t bytesPerChannel);

  /// Whether ReInit would take these sizes.
  static bool Accepts(uint32_t inputBytes, uint32_t outputBytes) {
    return inputBytes <= kBlock && outputBytes <= kBlock && inputBytes >= outputBytes &&
           outputBytes != 0;
  }

  /// Both give the bytes consumed and produced.
  void pack(const void* in, size_t inSize, void* out, size_t outSize, size_t& consumed,
            size_t& produced) const;
  void unpack(const void* in, size_t inSize, void* out, size_t outSize, size_t& consumed,
              size_t& produced) const;

  uint32_t inputFrameBytes() const { return input_; }
  uint32_t outputFrameBytes() const { return output_; }

 private:
  /// Without tables nothing moves, and with equal frames everything does.
  bool passThrough(const void* in, size_t inSize, void* out, size_t outSize, size_t& consumed,
                   size_t& produced) const;

  uint32_t input_ = 0;
  uint32_t output_ = 0;
  uint8_t pack_[kBlock] = {};
  uint8_t unpack_[kBlock] = {};
};

}  // namespace lumo
