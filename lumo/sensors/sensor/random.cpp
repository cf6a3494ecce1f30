/*
 * Hands out bytes from a pool filled by the random-number device and turns them into numbers below
 * a limit; randomBelow takes the lock before it touches the shared pool.
 */
#include "lumo/sensors/sensor/random.h"

#include <cstddef>

#include "lumo/devices/devices.h"
#include "lumo/kalp/log.h"
#include "ulmex/kernel/device.h"
#include "ulmex/kernel/lock.h"

namespace lumo {
namespace {

constexpr size_t kPoolBytes = 128;

uint8_t pool[kPoolBytes];
// Starts as fully used, so the first request refills the pool before a byte is read.
size_t used = kPoolBytes;
ULX_lock below_lock;

void Refill() {
  size_t count = kPoolBytes;
  const ULX_status status = ULX_dev_transfer(&devices::prng, ULX_XFER_DEV_TO_MEM, pool, &count);
  if (status != ULX_ST_OK || count != kPoolBytes) {
    Kalp_assert_fail("Kalp_random", __LINE__, count);
  }
  used = 0;
}

}  // namespace

uint32_t randomBytes(uint32_t count) {
  if (kPoolBytes - used < count) {
    Refill();
  }
  uint32_t value = 0;
  for (uint32_t i = 0; i < count; ++i) {
    value |= uint32_t{pool[used++]} << 8 * i;
  }
  return value;
}

// Values at or above the largest multiple of `limit` that the bytes can hold are drawn again.
uint32_t randomBelow(uint32_t limit) {
  const ULX_lock_guard guard(&below_lock);
  if (limit == 0) {
    return randomBytes(4);
  }
  const uint32_t bytes = limit < 0x100 ? 1 : limit <= 0xFFFF ? 2 : limit < 0x1000000 ? 3 : 4;
  const uint64_t span = uint64_t{1} << 8 * bytes;
  // For limit 7 one byte is drawn and 252 accepted values remain, 36 for each result; 252 to 255
  // are drawn again.
  const uint64_t accepted = span / limit * limit;
  uint32_t value = 0;
  do {
    value = randomBytes(bytes);
  } while (value >= accepted);
  return value % limit;
}

}  // namespace lumo
