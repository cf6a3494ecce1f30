#include "ulmex/drivers/prng/dev_prng.h"

#include <cstring>
#include <new>

#include "ulmex/abi/prng_parameters.h"
#include "ulmex/drivers/driver.h"
#include "ulmex/kernel/heap.h"
#include "ulmex/kernel/parameters.h"

using ulmex::crypto::Bytes;
using ulmex::crypto::HmacDrbg;

ULX_PARAMETER(201, prng_seed, ULX_TAG_PRNG_SEED, ULX_prng_seed, {});
ULX_PARAMETER(202, chip_id, ULX_TAG_CHIP_ID, uint64_t, 0);
ULX_PARAMETER(203, prng_nonce, ULX_TAG_NONCE, uint64_t, 0);

namespace {

static_assert(sizeof(HmacDrbg) <= ULX_DRBG_STATE_BUF_SIZE);

struct SeedMaterial {
  ~SeedMaterial() { ulmex::crypto::Clear(this, sizeof *this); }

  ULX_prng_seed entropy;
  uint64_t nonce;
  uint64_t personalization;
};

Bytes bytes_of(const void* start, size_t size) {
  return {static_cast<const uint8_t*>(start), size};
}

void gather_seed(const ULX_prng_config& config, SeedMaterial& seed) {
  if (config.personalization == 0) {
    seed.entropy = _ulx_patch_prng_seed.get();
    seed.nonce = _ulx_patch_prng_nonce.get();
    seed.personalization = _ulx_patch_chip_id.get();
  } else if (config.seed.size() >= sizeof seed.entropy) {
    memcpy(&seed.entropy, config.seed.data(), sizeof seed.entropy);
    seed.nonce = config.nonce;
    seed.personalization = config.personalization;
  } else {
    ULX_abort("PRNG !setup seed=%p, seed_len=%zu < %zu", config.seed.data(), config.seed.size(),
              sizeof seed.entropy);
  }
  if (seed.personalization == 0 || config.digest == nullptr) {
    ULX_abort("PRNG !patchbay ecid=%llx di=%p",
              static_cast<unsigned long long>(seed.personalization), config.digest);
  }
}

ULX_status start(ULX_dev_prng& prng) {
  const ULX_prng_config& config = prng.config;
  SeedMaterial seed;
  gather_seed(config, seed);
  if (prng.generator == nullptr) {
    ULX_REQUIRE(config.state_buffer.empty() || config.state_buffer.size() >= sizeof(HmacDrbg));
    void* state = config.state_buffer.empty() ? ulx_malloc(ULX_DRBG_STATE_BUF_SIZE)
                                              : config.state_buffer.data();
    if (state == nullptr) {
      return ULX_ST_NO_MEMORY;
    }
    prng.generator = new (state) HmacDrbg;
  }
  const int status = prng.generator->Instantiate(
      *config.digest, config.strict, seed.entropy.bytes, bytes_of(&seed.nonce, sizeof seed.nonce),
      bytes_of(&seed.personalization, sizeof seed.personalization));
  ULX_REQUIRE(status == 0);
  return ULX_ST_OK;
}

ULX_status control(ULX_device* device, uint32_t operation, uintptr_t argument, void* out) {
  ULX_dev_prng& prng = *static_cast<ULX_dev_prng*>(device);
  switch (operation) {
    case ULX_DEV_INIT:
    case ULX_DEV_RESET:
      return start(prng);
    case ULX_PRNG_LOCK:
      return ULX_lock_lock(&prng.lock);
    case ULX_PRNG_UNLOCK:
      return ULX_lock_unlock(&prng.lock);
    default:
      return ulx_dev_control_default<ULX_prng_methods>(device, operation, argument, out);
  }
}

ULX_status transfer(ULX_device* device, uint32_t direction, void* buffer, size_t* count) {
  ULX_dev_prng& prng = *static_cast<ULX_dev_prng*>(device);
  if (direction != ULX_XFER_DEV_TO_MEM) {
    return direction == ULX_XFER_MEM_TO_DEV ? ULX_ST_NOT_SUPPORTED : ULX_ST_INVALID_PARAMETER;
  }
  const ULX_lock_guard guard(&prng.lock);
  if (prng.generator->Generate({static_cast<uint8_t*>(buffer), *count}) != HmacDrbg::kOk) {
    ULX_abort("prng reseed");
  }
  return ULX_ST_OK;
}

}  // namespace

ULX_METHOD_TABLE ULX_prng_methods ULX_dev_prng_dispatch{{control, transfer}};

ULX_status ULX_prng_reseed(ULX_device* prng, size_t entropy_length, const void* entropy,
                           size_t additional_length, const void* additional) {
  HmacDrbg& generator = *static_cast<ULX_dev_prng*>(prng)->generator;
  return generator.Reseed(bytes_of(entropy, entropy_length),
                          bytes_of(additional, additional_length)) == HmacDrbg::kOk
             ? ULX_ST_OK
             : ULX_ST_IO_ERROR;
}
