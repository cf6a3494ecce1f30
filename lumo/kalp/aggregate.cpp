// An entry is found by its kind and key, and a distribution's also by its value; the first free
// entry takes a new one. Sixteen entries, and no more.

#include "lumo/kalp/aggregate.h"

#include "lumo/abi/record.h"
#include "lumo/kalp/kalp.h"
#include "lumo/kalp/log.h"

namespace lumo {
namespace {

using aggregate::Entry;

// An entry keeps only the key's low byte.
constexpr uint32_t kKeyMask = 0xFF;

struct CommandRow {
  uint32_t command;
  int update;  // an AggregateDictionary::Update, or -1 for a flush alone
  bool atOnce;
};

// The "now" commands flush at once; the "later" ones when enough entries are used.
constexpr CommandRow kCommands[] = {
    {aggregate::kFlagNow, 0, true},  {aggregate::kFlagLater, 0, false},
    {aggregate::kSetNow, 1, true},   {aggregate::kSetLater, 1, false},
    {aggregate::kAddNow, 2, true},   {aggregate::kAddLater, 2, false},
    {aggregate::kCountNow, 3, true}, {aggregate::kCountLater, 3, false},
    {aggregate::kFlush, -1, true},   {aggregate::kEnable, -1, true},
};

bool IsDistribution(uint8_t kind) {
  return kind >= aggregate::kCountedOnce && kind <= aggregate::kCountedMost;
}

uint32_t KeyOf(const Entry& entry) { return entry.key; }

}  // namespace

Entry* AggregateDictionary::find(uint8_t kind, uint32_t key, uint32_t value, int line) {
  for (Entry& entry : entries_) {
    if (entry.kind == aggregate::kFree) {
      return &entry;
    }
    const bool sameKey = KeyOf(entry) == (key & kKeyMask);
    if (IsDistribution(kind) ? IsDistribution(entry.kind) && sameKey && entry.value == value
                             : entry.kind == kind && sameKey) {
      return &entry;
    }
  }
  Kalp_assert_log("kalpaggdext", line, KALP_ST_NO_RESOURCE);
  return nullptr;
}

void AggregateDictionary::update(Update update, uint32_t key, uint32_t value) {
  static constexpr uint8_t kKinds[] = {aggregate::kFlag, aggregate::kValue, aggregate::kSum,
                                       aggregate::kCountedOnce};
  static constexpr int kLines[] = {179, 204, 230, 230};
  const auto index = static_cast<size_t>(update);
  Entry* entry = find(kKinds[index], key, value, kLines[index]);
  if (entry == nullptr) {
    return;
  }
  const bool fresh = entry->kind == aggregate::kFree;
  if (fresh) {
    ++used_;
  }
  const Entry blank{0, kKinds[index], static_cast<uint8_t>(key), 0};
  switch (update) {
    case Update::kFlag:
      *entry = blank;
      entry->value = 1;
      break;
    case Update::kValue:
      *entry = blank;
      entry->value = value;
      break;
    case Update::kSum:
      if (fresh) {
        *entry = blank;
      }
      entry->value += value;
      break;
    case Update::kCount:
      if (fresh) {
        *entry = blank;
        entry->value = value;
      } else if (entry->kind < aggregate::kCountedMost) {
        ++entry->kind;
      }
      break;
  }
}

void AggregateDictionary::flush(bool forced) {
  if (!enabled_ || (!forced && used_ < kFlushThreshold)) {
    return;
  }
  struct Record {
    RecordHeader header;
    Entry entry;
  };
  Record records[kBatch];
  Bytes pieces[2 * kBatch];
  size_t count = 0;
  const auto send = [&] {
    if (count != 0) {
      owner_.sendToHost(0, kReportMayHold, {pieces, 2 * count});
      count = 0;
    }
  };
  for (size_t index = 0; index < used_; ++index) {
    Record& record = records[count];
    Kalp_record_header_init(record.header, kRecordAggregate, sizeof(Entry), RecordKind::kData,
                            static_cast<uint16_t>(index));
    record.entry = entries_[index];
    pieces[2 * count] = Bytes::Of(record.header);
    pieces[2 * count + 1] = Bytes::Of(record.entry);
    if (++count == kBatch) {
      send();
    }
  }
  send();
  for (Entry& entry : entries_) {
    entry = {};
  }
  used_ = 0;
}

KalpStatus AggregateDictionary::command(uint32_t op, Bytes in, Reply&) {
  for (const CommandRow& row : kCommands) {
    if (row.command != op) {
      continue;
    }
    ULX_lock_guard locked(&lock_);
    if (op == aggregate::kEnable) {
      enabled_ = true;
    }
    if (row.update >= 0) {
      update(static_cast<Update>(row.update), in.as<uint32_t>(0), in.as<uint32_t>(4));
    }
    flush(row.atOnce);
    return KALP_ST_OK;
  }
  return KALP_ST_UNSUPPORTED;
}

}  // namespace lumo
