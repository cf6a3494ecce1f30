/*
 * Maps a host buffer and writes timestamped records into its two halves by turns. Creation sizes
 * the halves and takes the mapping, each write fills the half picked by a running counter, and
 * destruction gives the mapping back. Writes to one buffer must not overlap, as the counter is a
 * plain field.
 */
#include "lumo/kalp/ping_pong.h"

#include <cstring>
#include <new>

#include "base/bits.h"
#include "lumo/kalp/log.h"
#include "ulmex/kernel/cache.h"

namespace lumo {

PingPongBuffer* PingPongBuffer_create(uint64_t address, uint32_t size, uint32_t payloadSize) {
  // Computed in 64 bits so that a huge payload size cannot wrap and pass the check. A payload of
  // 100 makes 112 with the record head, so a half is 128 and the buffer needs 64 + 2 * 128 = 320
  // bytes.
  const uint64_t half = base::AlignUp<uint64_t>(uint64_t{payloadSize} + sizeof(PingPongRecord), 64);
  if (sizeof(PingPongHeader) + 2 * half > size) {
    Kalp_assert_fail("PingPongBuffer", 30, size);
  }
  auto* buffer = new (std::nothrow) PingPongBuffer;
  if (buffer == nullptr) {
    return nullptr;
  }
  void* mapped = nullptr;
  const size_t pages = base::AlignUp<size_t>(size, ulx_mc_page_size());
  if (ULX_ST_IS_ERROR(ULX_mc_register_remote(address, pages, &mapped, &buffer->cookie, 0))) {
    Kalp_assert_fail("PingPongBuffer", 33, address);
  }
  if (ULX_ST_IS_ERROR(ULX_mc_assume(buffer->cookie))) {
    Kalp_assert_fail("PingPongBuffer", 36, address);
  }
  buffer->mapped = static_cast<uint8_t*>(mapped);
  buffer->half = static_cast<uint32_t>(half);
  buffer->payloadSize = payloadSize;
  buffer->counter = 0;
  return buffer;
}

void PingPongBuffer_destroy(PingPongBuffer* buffer) {
  if (buffer == nullptr) {
    return;
  }
  if (buffer->cookie != ULX_MC_INVALID_COOKIE) {
    ULX_mc_release(buffer->cookie, true);
    ULX_mc_unregister(buffer->cookie);
  }
  delete buffer;
}

void PingPongBuffer_write(KalpBufferNode* node, uint64_t timestamp, Bytes payload) {
  KALP_ASSERT(node != nullptr);
  PingPongBuffer* buffer = node->buffer;
  if (buffer == nullptr || buffer->cookie == ULX_MC_INVALID_COOKIE) {
    KALP_FAILURE(KALP_ST_BAD_STATE);
    return;
  }
  if (buffer->mapped == nullptr) {
    KALP_FAILURE(KALP_ST_BAD_STATE);
    return;
  }
  const uint32_t offset = sizeof(PingPongHeader) + (buffer->counter & 1) * buffer->half;
  ++buffer->counter;
  const PingPongRecord head{timestamp, static_cast<uint32_t>(payload.size())};
  uint8_t* const at = buffer->mapped + offset;
  const size_t room = buffer->half - sizeof head;
  std::memcpy(at, &head, sizeof head);
  payload.copyTo(at + sizeof head, room);
  // The record leaves the cache before the header names its half; in the other order the host
  // could follow the new offset to old bytes.
  ULX_cache_clean(at, buffer->half);
  std::memcpy(buffer->mapped, &offset, sizeof offset);
  ULX_cache_clean(buffer->mapped, sizeof(PingPongHeader));
}

}  // namespace lumo
