// OpenSSL is the judge.

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <random>

#include "ulmex/drivers/prng/hmac_drbg.h"

namespace ulmex::crypto {
namespace {

using Buffer = std::vector<uint8_t>;

// The engine starts from its default seed, so running the same tests again draws the same bytes
// and a failure can be repeated.
Buffer RandomBytes(size_t count) {
  static std::mt19937 random;
  Buffer bytes(count);
  // std::generate takes its generator by value. Without std::ref it would advance a copy, and each
  // call would return the same bytes.
  std::ranges::generate(bytes, std::ref(random));
  return bytes;
}

// Message lengths run from 1 to 199 while key lengths run from 199 down to 1. That crosses the
// step from 55 to 56 bytes, where padding needs another block, and the step from a 65-byte key,
// which is hashed first, to one of 64, which is used as it is.
TEST(Crypto, DigestAndHmacAgreeAtEveryPaddingAndKeyLength) {
  for (size_t length = 1; length < 200; ++length) {
    const Buffer data = RandomBytes(length);
    const Buffer key = RandomBytes(200 - length);
    Buffer ours(32), theirs(32);

    // Two uneven pieces exercise the partial block buffer; for lengths 1 and 2 the first piece is
    // empty.
    Digest(kSha256)
        .Update(Bytes(data).first(length / 3))
        .Update(Bytes(data).subspan(length / 3))
        .Final(ours.data());
    SHA256(data.data(), data.size(), theirs.data());
    ASSERT_EQ(ours, theirs) << length;

    Hmac(kSha256, key).Update(data).Final(ours.data());
    HMAC(EVP_sha256(), key.data(), key.size(), data.data(), data.size(), theirs.data(), nullptr);
    ASSERT_EQ(ours, theirs) << length;
  }
}

TEST(Crypto, GeneratorAgreesWithAndWithoutAdditionalInput) {
  Buffer entropy = RandomBytes(32), nonce = RandomBytes(16);
  const Buffer personalization = RandomBytes(8);
  // The context holds its own reference to the algorithm, so `kind` can be released on return.
  const auto make = [](const char* name, EVP_RAND_CTX* parent) {
    const std::unique_ptr<EVP_RAND, decltype(&EVP_RAND_free)> kind(
        EVP_RAND_fetch(nullptr, name, nullptr), EVP_RAND_free);
    return std::unique_ptr<EVP_RAND_CTX, decltype(&EVP_RAND_CTX_free)>(
        EVP_RAND_CTX_new(kind.get(), parent), EVP_RAND_CTX_free);
  };
  unsigned strength = 256;
  char mac[] = "HMAC", digest[] = "SHA256";
  // Makes the parent source hand out known bytes, so that both generators start from the same
  // entropy and nonce.
  const OSSL_PARAM seed[] = {
      OSSL_PARAM_uint(OSSL_RAND_PARAM_STRENGTH, &strength),
      OSSL_PARAM_octet_string(OSSL_RAND_PARAM_TEST_ENTROPY, entropy.data(), entropy.size()),
      OSSL_PARAM_octet_string(OSSL_RAND_PARAM_TEST_NONCE, nonce.data(), nonce.size()),
      OSSL_PARAM_END};
  // A size of 0 makes OpenSSL measure the string itself.
  const OSSL_PARAM settings[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_DRBG_PARAM_MAC, mac, 0),
      OSSL_PARAM_construct_utf8_string(OSSL_DRBG_PARAM_DIGEST, digest, 0), OSSL_PARAM_END};
  const auto source = make("TEST-RAND", nullptr);
  ASSERT_TRUE(EVP_RAND_instantiate(source.get(), strength, 0, nullptr, 0, seed));
  const auto reference = make("HMAC-DRBG", source.get());
  ASSERT_TRUE(EVP_RAND_instantiate(reference.get(), strength, 0, personalization.data(),
                                   personalization.size(), settings));

  HmacDrbg generator;
  ASSERT_EQ(generator.Instantiate(kSha256, false, entropy, nonce, personalization), 0);
  // Covers part of a block, exactly one block, several blocks with a remainder, the longest
  // request, and one byte more than a block.
  for (const size_t length : {1, 32, 100, 65536, 33}) {
    if (length == 33) {
      // Here the nonce serves as additional input, and our side is given the same entropy a second
      // time to match the parent source.
      ASSERT_EQ(generator.Reseed(entropy, nonce), 0);
      ASSERT_TRUE(EVP_RAND_reseed(reference.get(), 0, nullptr, 0, nonce.data(), nonce.size()));
    }
    // Gives 20 bytes for lengths 1, 100 and 65536, 40 for 32, and none for 33.
    const Buffer additional = RandomBytes(length % 3 * 20);
    Buffer ours(length), theirs(length);
    ASSERT_EQ(generator.Generate(ours, additional), 0);
    ASSERT_TRUE(EVP_RAND_generate(reference.get(), theirs.data(), length, strength, 0,
                                  additional.data(), additional.size()));
    ASSERT_EQ(ours, theirs) << length;
  }

  Buffer too_long(HmacDrbg::kMaxBytes + 1);
  EXPECT_EQ(generator.Generate(too_long), HmacDrbg::kBadParameter);
  // One byte under the minimum, which is half of the 32-byte digest.
  EXPECT_EQ(generator.Reseed(RandomBytes(15)), HmacDrbg::kBadParameter);
}

}  // namespace
}  // namespace ulmex::crypto
