#include "lumo/audio/packer.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/arithmetic.h"
#include "lumo/audio/graph_port.h"

namespace lumo {

KalpStatus AudioDataPacker::ReInit(uint32_t inputBytes, uint32_t outputBytes, uint32_t channelMask,
                                   uint32_t bytesPerChannel) {
  AUDIO_CHECK(Accepts(inputBytes, outputBytes), KALP_ST_BAD_ARGUMENT);
  input_ = inputBytes;
  output_ = outputBytes;
  std::fill(std::begin(pack_), std::end(pack_), kNothing);
  std::fill(std::begin(unpack_), std::end(unpack_), kNothing);
  uint32_t produced = 0;
  for (uint32_t frame = 0; frame < kBlock / inputBytes; ++frame) {
    for (uint32_t byte = 0; byte < inputBytes; ++byte) {
      const uint32_t channel = base::DivideOrZero(byte, bytesPerChannel);
      if ((channelMask >> channel & 1) != 0 && produced < kBlock) {
        const uint32_t index = frame * inputBytes + byte;
        pack_[produced] = static_cast<uint8_t>(index);
        unpack_[index] = static_cast<uint8_t>(produced);
        ++produced;
      }
    }
  }
  return KALP_ST_OK;
}

namespace {

/// Output byte i of a block is input byte table[i], or zero.
void Shuffle(const uint8_t* table, const uint8_t* in, uint8_t* out, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    out[i] = table[i] == AudioDataPacker::kNothing ? 0 : in[table[i]];
  }
}

}  // namespace

bool AudioDataPacker::passThrough(const void* in, size_t inSize, void* out, size_t outSize,
                                  size_t& consumed, size_t& produced) const {
  if (input_ == 0 || output_ == 0) {
    consumed = produced = 0;
    return true;
  }
  if (input_ == output_) {
    consumed = produced = std::min(inSize, outSize);
    std::memmove(out, in, produced);
    return true;
  }
  return false;
}

void AudioDataPacker::pack(const void* inBytes, size_t inSize, void* outBytes, size_t outSize,
                           size_t& consumed, size_t& produced) const {
  const auto* in = static_cast<const uint8_t*>(inBytes);
  auto* out = static_cast<uint8_t*>(outBytes);
  if (passThrough(in, inSize, out, outSize, consumed, produced)) {
    return;
  }
  const size_t frames = std::min(inSize / input_, outSize / output_);
  const size_t perBlock = kBlock / input_;
  size_t frame = 0;
  // Whole blocks go in one shuffle each, as long as the output has room for the whole result.
  for (; frame + perBlock <= frames; frame += perBlock) {
    uint8_t block[kBlock];
    Shuffle(pack_, in + frame * input_, block, kBlock);
    std::memcpy(out + frame * output_, block, perBlock * output_);
  }
  for (; frame < frames; ++frame) {
    Shuffle(pack_, in + frame * input_, out + frame * output_, output_);
  }
  consumed = frames * input_;
  produced = frames * output_;
}

void AudioDataPacker::unpack(const void* inBytes, size_t inSize, void* outBytes, size_t outSize,
                             size_t& consumed, size_t& produced) const {
  const auto* in = static_cast<const uint8_t*>(inBytes);
  auto* out = static_cast<uint8_t*>(outBytes);
  if (passThrough(in, inSize, out, outSize, consumed, produced)) {
    return;
  }
  const size_t frames = std::min(inSize / output_, outSize / input_);
  for (size_t frame = 0; frame < frames; ++frame) {
    Shuffle(unpack_, in + frame * output_, out + frame * input_, input_);
  }
  consumed = frames * output_;
  produced = frames * input_;
}

}  // namespace lumo
