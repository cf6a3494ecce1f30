// SHA-256 (FIPS 180-4) and HMAC (FIPS 198-1). Nothing here blocks, allocates or locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ulmex::crypto {

using Bytes = std::span<const uint8_t>;

inline constexpr size_t kMaxDigestBytes = 64;
inline constexpr size_t kMaxBlockBytes = 64;
inline constexpr size_t kMaxStateWords = 8;

/// A digest of 32-bit big-endian words, padded with a 64-bit length.
struct DigestInfo {
  size_t output_size;
  size_t state_size;
  size_t block_size;
  const uint32_t* initial_state;
  void (*compress)(uint32_t* state, const uint8_t* blocks, size_t count);
};

extern const DigestInfo kSha256;

/// Zeroes secrets in a way that the compiler cannot leave out.
void Clear(void* memory, size_t size);

class Digest {
 public:
  explicit Digest(const DigestInfo& info);
  ~Digest() { Clear(this, sizeof *this); }

  Digest& Update(Bytes data);
  /// Writes `output_size` bytes, and ends the object's use.
  void Final(uint8_t* out);

 private:
  const DigestInfo* info_;
  uint64_t bit_count_ = 0;
  uint32_t state_[kMaxStateWords];
  uint8_t block_[kMaxBlockBytes];
  uint32_t buffered_ = 0;
};

class Hmac {
 public:
  Hmac(const DigestInfo& info, Bytes key);

  Hmac& Update(Bytes data) {
    inner_.Update(data);
    return *this;
  }
  /// `out` may be the key or the data.
  void Final(uint8_t* out);

 private:
  size_t output_size_;
  Digest inner_;
  Digest outer_;
};

}  // namespace ulmex::crypto
