// A small map from 64-bit keys to pointers that interrupt handlers may search.

#pragma once

#include <cstdint>

#include "ulmex/kernel/interrupt.h"
#include "ulmex/kernel/status.h"

struct ulx_hashmap_bucket;
using ulx_hash_function = uint64_t (*)(uint64_t key);

struct ulx_hashmap {
  bool sealed = false;  // no more inserts, and so lookups need no lock
  ULX_spin_lock lock;
  uint32_t bucket_count = 0;
  ulx_hash_function hash = nullptr;  // null: the key itself
  ulx_hashmap_bucket* buckets = nullptr;
};

/// Threads only, as they allocate. An existing key gets the new value.
ULX_status ulx_hashmap_init(ulx_hashmap* map, ulx_hash_function hash);
ULX_status ulx_hashmap_insert(ulx_hashmap* map, uint64_t key, void* value);

/// ULX_ST_NOT_FOUND for an absent key. Any context.
ULX_status ulx_hashmap_lookup(ulx_hashmap* map, uint64_t key, void** out_value);
