/*
 * Supplies SHA-256 as a DigestInfo, the table through which Digest reaches it. Compress takes
 * whole blocks one after another, and CompressBlock runs 64 rounds on a copy of the state and adds
 * the result back. Buffering and padding are left to the caller, so the input length has to be a
 * multiple of 64 bytes.
 */
#include <bit>
#include <cstring>

#include "base/bytes.h"
#include "ulmex/drivers/prng/digest.h"

namespace ulmex::crypto {
namespace {

constexpr size_t kBlockBytes = 64;
constexpr size_t kScheduleWords = 16;

// The fractions of the square roots and of the cube roots of the first primes.
constexpr uint32_t kInitialState[] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
constexpr uint32_t kRoundConstants[] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

/// Only the last sixteen words of the message schedule are ever needed, so they form a ring.
uint32_t NextScheduleWord(uint32_t (&w)[kScheduleWords], size_t round) {
  using std::rotr;
  // Called from round 16 on with distances up to 15, so the subtraction cannot wrap. In round 20,
  // back(7) is word 13 and back(15) is word 5.
  const auto back = [&](size_t distance) { return w[(round - distance) % kScheduleWords]; };
  // The slot still holds the word of sixteen rounds ago, which is itself a term of the sum, hence
  // the +=. Round 20 turns slot 4 from word 4 into word 20.
  return w[round % kScheduleWords] += back(7) +
                                      (rotr(back(15), 7) ^ rotr(back(15), 18) ^ back(15) >> 3) +
                                      (rotr(back(2), 17) ^ rotr(back(2), 19) ^ back(2) >> 10);
}

void CompressBlock(uint32_t* state, const uint8_t* block) {
  using std::rotr;
  uint32_t w[kScheduleWords];
  for (size_t i = 0; i < kScheduleWords; ++i) {
    w[i] = base::LoadBigEndian<uint32_t>(block + 4 * i);
  }
  uint32_t v[8];
  memcpy(v, state, sizeof v);
  // The names are references to the elements of v, so moving the array below changes what they
  // hold.
  auto& [a, b, c, d, e, f, g, h] = v;
  for (size_t round = 0; round < std::size(kRoundConstants); ++round) {
    const uint32_t word = round < kScheduleWords ? w[round] : NextScheduleWord(w, round);
    const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                        kRoundConstants[round] + word;
    const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // Shifts a to g one place along: e now holds the old d, and h drops out. Both t1 and t2 need
    // the old values, so they are computed before this.
    memmove(v + 1, v, sizeof v - sizeof a);
    e += t1;
    a = t1 + t2;
  }
  // Adding the input state back chains the blocks: the next one starts from this sum, modulo 2^32.
  for (size_t i = 0; i < std::size(v); ++i) {
    state[i] += v[i];
  }
}

void Compress(uint32_t* state, const uint8_t* blocks, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    CompressBlock(state, blocks + i * kBlockBytes);
  }
}

}  // namespace

// constinit guarantees that the table is filled in before any constructor of a static object could
// use it.
constinit const DigestInfo kSha256{.output_size = 32,
                                   .state_size = sizeof kInitialState,
                                   .block_size = kBlockBytes,
                                   .initial_state = kInitialState,
                                   .compress = Compress};

}  // namespace ulmex::crypto
