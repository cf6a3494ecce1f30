// Pseudo-random bytes, read with ULX_dev_transfer. Threads only.
#pragma once

#include "ulmex/drivers/method_table.h"
#include "ulmex/drivers/prng/hmac_drbg.h"
#include "ulmex/kernel/lock.h"

/// For a client that needs several operations in one piece.
enum ULX_prng_operation : uint32_t { ULX_PRNG_LOCK = 13, ULX_PRNG_UNLOCK = 14 };

inline constexpr size_t ULX_DRBG_STATE_BUF_SIZE = 256;

/// Takes no lock. ULX_ST_IO_ERROR for less than 16 bytes of entropy.
ULX_status ULX_prng_reseed(ULX_device* prng, size_t entropy_length, const void* entropy,
                           size_t additional_length, const void* additional);

using ULX_prng_methods = ULX_driver_methods<ULX_prng_reseed>;
extern const ULX_prng_methods ULX_dev_prng_dispatch;

struct ULX_prng_config {
  std::span<std::byte> state_buffer = {};  // 8-byte aligned; empty to allocate one
  // With a personalization of 0, all three come from the loader (ulmex/abi/prng_parameters.h).
  uint64_t personalization = 0;
  uint64_t nonce = 0;
  ulmex::crypto::Bytes seed = {};
  const ulmex::crypto::DigestInfo* digest = &ulmex::crypto::kSha256;
  bool strict = false;
};

struct ULX_dev_prng : ULX_device {
  constexpr explicit ULX_dev_prng(const ULX_prng_config& config)
      : ULX_device{&ULX_dev_prng_dispatch.common}, config(config) {}

  ULX_prng_config config;
  ULX_lock lock;
  ulmex::crypto::HmacDrbg* generator = nullptr;
};
