// A component that collects counters and values for the host's usage statistics, and sends them in
// batches through its service's endpoint (abi/wakehint.h has the commands and the entry).
#pragma once

#include <cstdint>

#include "lumo/abi/wakehint.h"
#include "lumo/kalp/KalpService.h"
#include "ulmex/kernel/lock.h"

namespace lumo {

class AggregateDictionary final : public KalpComponent {
 public:
  static constexpr size_t kCapacity = 16;
  static constexpr size_t kFlushThreshold = 8;
  static constexpr size_t kBatch = 7;

  explicit AggregateDictionary(KalpService& owner) : owner_(owner) {}

  KalpStatus command(uint32_t op, Bytes in, Reply& out) override;

  size_t used() const { return used_; }

 private:
  enum class Update { kFlag, kValue, kSum, kCount };

  aggregate::Entry* find(uint8_t kind, uint32_t key, uint32_t value, int line);
  void update(Update update, uint32_t key, uint32_t value);
  void flush(bool forced);

  KalpService& owner_;
  ULX_lock lock_;
  aggregate::Entry entries_[kCapacity] = {};
  size_t used_ = 0;
  bool enabled_ = false;
};

}  // namespace lumo
