// HMAC_DRBG of NIST SP 800-90A. It has no lock of its own.
#pragma once

#include <initializer_list>

#include "ulmex/drivers/prng/digest.h"

namespace ulmex::crypto {

class HmacDrbg {
 public:
  enum Result : int { kOk = 0, kReseedRequired = -62, kBadParameter = -63 };

  /// The longest request, and the longest of each input.
  static constexpr size_t kMaxBytes = 65536;

  /// A strict generator insists on a reseed after 2^48 requests.
  Result Instantiate(const DigestInfo& digest, bool strict, Bytes entropy, Bytes nonce,
                     Bytes personalization);
  Result Reseed(Bytes entropy, Bytes additional = {});
  /// A block that repeats the one before it stops the firmware.
  Result Generate(std::span<uint8_t> out, Bytes additional = {});
  void Clear() { crypto::Clear(this, sizeof *this); }

 private:
  Bytes key() const { return {key_, digest_->output_size}; }
  Bytes value() const { return {value_, digest_->output_size}; }

  bool IsEnough(Bytes entropy) const;
  void AdvanceValue();
  void Update(std::initializer_list<Bytes> provided);

  const DigestInfo* digest_;
  bool strict_;
  uint8_t key_[kMaxDigestBytes];
  uint8_t value_[kMaxDigestBytes];
  uint64_t reseed_counter_;
};

}  // namespace ulmex::crypto
