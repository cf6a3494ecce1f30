/*
 * Generates pseudorandom bytes from a secret key and value, both replaced as it runs. Instantiate
 * has to come first, since it sets the digest that the later calls depend on. Generate chains
 * HMACs over value_ and copies them out, while Update mixes inputs into the key and the value and
 * also closes each request.
 */
#include "ulmex/drivers/prng/hmac_drbg.h"

#include <algorithm>
#include <cstring>

#include "ulmex/kernel/abort.h"

namespace ulmex::crypto {
namespace {

constexpr uint64_t kReseedInterval = uint64_t{1} << 48;

/// Takes the same time wherever the two differ.
bool AreEqual(const uint8_t* a, Bytes b) {
  volatile uint8_t difference = 0;
  for (const uint8_t byte : b) {
    difference = difference | (byte ^ *a++);
  }
  return difference == 0;
}

}  // namespace

// With a 32-byte digest this accepts 16 to 65536 bytes. It reads digest_, which is why Instantiate
// stores that before it checks anything.
bool HmacDrbg::IsEnough(Bytes entropy) const {
  return entropy.size() >= digest_->output_size / 2 && entropy.size() <= kMaxBytes;
}

void HmacDrbg::AdvanceValue() { Hmac(*digest_, key()).Update(value()).Final(value_); }

// Each pass derives a new key from the old key, the value, the pass number and the inputs, then a
// new value under that key. Without any input there is one pass, otherwise two.
void HmacDrbg::Update(std::initializer_list<Bytes> provided) {
  const uint8_t passes = std::ranges::all_of(provided, &Bytes::empty) ? 1 : 2;
  for (uint8_t pass = 0; pass < passes; ++pass) {
    Hmac mac(*digest_, key());
    mac.Update(value()).Update({&pass, 1});
    for (const Bytes piece : provided) {
      mac.Update(piece);
    }
    mac.Final(key_);
    AdvanceValue();
  }
}

HmacDrbg::Result HmacDrbg::Instantiate(const DigestInfo& digest, bool strict, Bytes entropy,
                                       Bytes nonce, Bytes personalization) {
  digest_ = &digest;
  strict_ = strict;
  if (digest.output_size > kMaxDigestBytes || !IsEnough(entropy) ||
      personalization.size() > kMaxBytes) {
    return kBadParameter;
  }
  memset(key_, 0, sizeof key_);
  memset(value_, 1, sizeof value_);
  Update({entropy, nonce, personalization});
  reseed_counter_ = 1;
  return kOk;
}

HmacDrbg::Result HmacDrbg::Reseed(Bytes entropy, Bytes additional) {
  if (!IsEnough(entropy) || additional.size() > kMaxBytes) {
    return kBadParameter;
  }
  Update({entropy, additional});
  reseed_counter_ = 1;
  return kOk;
}

HmacDrbg::Result HmacDrbg::Generate(std::span<uint8_t> out, Bytes additional) {
  if (out.size() > kMaxBytes || additional.size() > kMaxBytes) {
    return kBadParameter;
  }
  // The counter starts at 1 and is compared before the request, so 2^48 requests succeed and the
  // next is refused.
  if (strict_ && reseed_counter_ > kReseedInterval) {
    return kReseedRequired;
  }
  if (!additional.empty()) {
    Update({additional});
  }
  uint8_t previous[kMaxDigestBytes];
  while (!out.empty()) {
    memcpy(previous, value_, sizeof previous);
    AdvanceValue();
    if (AreEqual(previous, value())) {
      Clear();
      ULX_abort("DRBG repeats");
    }
    const size_t count = std::min(out.size(), value().size());
    memcpy(out.data(), value_, count);
    out = out.subspan(count);
  }
  crypto::Clear(previous, sizeof previous);
  // Needed even without additional input: the one pass still replaces the key and the value, so
  // the state left behind is not the one that made this output.
  Update({additional});
  ++reseed_counter_;
  return kOk;
}

}  // namespace ulmex::crypto
