/*
 * Builds the byte streams of a kick in host memory: records gather in a GrennStream's vector, and
 * WriteTo copies them into a zeroed piece that a GrennArena hands out.
 */
#include "sim/host/grenn/grenn_streams.h"

#include <cstring>
#include <stdexcept>

#include "grenn/abi/sku.h"
#include "sim/host/grenn/grenn_host.h"

namespace sim {

GrennArena::GrennArena(GrennHost& host, uint64_t bytes) : host_(host) {
  next_ = host.AllocatePages(bytes);
  end_ = next_ + bytes;
}

uint64_t GrennArena::Take(uint64_t bytes) {
  const uint64_t at = next_;
  // Sizes round up to 8, so 12 bytes use up 16, and the limit check counts that padding too.
  // Pieces stay aligned only if the arena's start is.
  next_ += (bytes + 7) & ~uint64_t{7};
  if (next_ > end_) {
    throw std::length_error("grenn host arena exhausted");
  }
  memset(host_.memory().Bytes(at, bytes).data(), 0, bytes);
  return at;
}

void GrennStream::Append(const void* record, size_t bytes) {
  const auto* from = static_cast<const uint8_t*>(record);
  bytes_.insert(bytes_.end(), from, from + bytes);
}

uint64_t GrennStream::WriteTo(GrennHost& host, GrennArena& arena) const {
  const uint64_t at = arena.Take(bytes_.size());
  memcpy(host.memory().Bytes(at, bytes_.size()).data(), bytes_.data(), bytes_.size());
  return at;
}

// The low bits of the event sit above the command code: event 5 adds 5 << 6, or 320.
uint32_t SkuWait(uint64_t event) {
  return static_cast<uint32_t>(grenn::abi::Sku::kWait) | static_cast<uint32_t>(event) << 6;
}

uint32_t SkuRetire(bool leave_pass) {
  return static_cast<uint32_t>(grenn::abi::Sku::kRetire) | (leave_pass ? 1u << 31 : 0);
}

}  // namespace sim
