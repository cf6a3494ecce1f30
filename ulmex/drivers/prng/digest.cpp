/*
 * Hashes a message that arrives in pieces, and builds HMAC on top of that. Digest holds back less
 * than one block between Update calls and passes whole blocks to the compress function of its
 * DigestInfo; Final pads through the same Update. Hmac absorbs the key into both of its digests at
 * construction, so only data and one closing Final remain.
 */
#include "ulmex/drivers/prng/digest.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"

namespace ulmex::crypto {

void Clear(void* memory, size_t size) {
  // The pointer is volatile and must be read at run time, so the compiler cannot tell that this is
  // memset and drop it as a dead store.
  static void* (*const volatile fill)(void*, int, size_t) = memset;
  fill(memory, 0, size);
}

Digest::Digest(const DigestInfo& info) : info_(&info) {
  memcpy(state_, info.initial_state, info.state_size);
}

Digest& Digest::Update(Bytes data) {
  const size_t block_size = info_->block_size;
  bit_count_ += 8 * data.size();
  while (!data.empty()) {
    size_t taken;
    if (buffered_ == 0 && data.size() >= block_size) {
      info_->compress(state_, data.data(), data.size() / block_size);
      taken = data.size() - data.size() % block_size;
    } else {
      taken = std::min(data.size(), block_size - buffered_);
      memcpy(block_ + buffered_, data.data(), taken);
      buffered_ = (buffered_ + taken) % block_size;
      if (buffered_ == 0) {
        info_->compress(state_, block_, 1);
      }
    }
    data = data.subspan(taken);
  }
  return *this;
}

void Digest::Final(uint8_t* out) {
  static constexpr uint8_t kPadding[kMaxBlockBytes] = {0x80};
  uint8_t length[sizeof bit_count_];
  // Taken before the padding, because Update counts padding bytes too.
  base::StoreBigEndian(length, bit_count_);
  const size_t block_size = info_->block_size;
  // The 0x80 byte and its zeros end 8 bytes short of a block: with 55 bytes buffered that takes 1
  // byte, with 56 it takes 64 and runs into one more block.
  Update({kPadding, block_size - (buffered_ + sizeof length) % block_size}).Update(length);
  for (size_t i = 0; i < info_->output_size / sizeof(uint32_t); ++i) {
    base::StoreBigEndian(out + i * sizeof(uint32_t), state_[i]);
  }
}

Hmac::Hmac(const DigestInfo& info, Bytes key)
    : output_size_(info.output_size), inner_(info), outer_(info) {
  constexpr uint8_t kInnerPad = 0x36;
  constexpr uint8_t kOuterPad = 0x5c;
  uint8_t pad[kMaxBlockBytes] = {};
  if (key.size() > info.block_size) {
    Digest(info).Update(key).Final(pad);
  } else {
    std::ranges::copy(key, pad);
  }
  const auto absorb = [&](Digest& digest, uint8_t change) {
    for (uint8_t& byte : pad) {
      byte ^= change;
    }
    digest.Update({pad, info.block_size});
  };
  absorb(inner_, kInnerPad);
  // pad already holds the key ^ 0x36, so this change cancels that and leaves the key ^ 0x5c.
  absorb(outer_, kInnerPad ^ kOuterPad);
  Clear(pad, sizeof pad);
}

void Hmac::Final(uint8_t* out) {
  inner_.Final(out);
  outer_.Update({out, output_size_}).Final(out);
}

}  // namespace ulmex::crypto
