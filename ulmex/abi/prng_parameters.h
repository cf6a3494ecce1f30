// The records of the parameter block from which the random-number device is seeded.
#pragma once

#include "base/fourcc.h"
#include "base/layout.h"

struct ULX_prng_seed {
  uint8_t bytes[32];
};
ASSERT_SIZE(ULX_prng_seed, 32);

inline constexpr uint32_t ULX_TAG_PRNG_SEED = base::FourCc("PRNG");  // a ULX_prng_seed
inline constexpr uint32_t ULX_TAG_CHIP_ID = base::FourCc("ECID");    // u64, not 0
inline constexpr uint32_t ULX_TAG_NONCE = base::FourCc("NONC");      // u64
