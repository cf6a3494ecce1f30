// The keyed hash map. Nodes are never removed.

#include "ulmex/kernel/hashmap.h"

#include "ulmex/kernel/heap.h"
#include "ulmex/kernel/tailq.h"

struct ulx_hashmap_node {
  uint64_t key;
  void* value;
  ulx_tailq_link<ulx_hashmap_node> link;
};

struct ulx_hashmap_bucket : ulx_tailq<ulx_hashmap_node, &ulx_hashmap_node::link> {};

namespace {

constexpr uint32_t kBuckets = 19;

ulx_hashmap_bucket& bucket_for(const ulx_hashmap* map, uint64_t key) {
  return map->buckets[(map->hash != nullptr ? map->hash(key) : key) % map->bucket_count];
}

ulx_hashmap_node* find(const ulx_hashmap* map, uint64_t key) {
  for (ulx_hashmap_node* node : bucket_for(map, key)) {
    if (node->key == key) {
      return node;
    }
  }
  return nullptr;
}

/// Replaces the value of an existing key, or else links `spare`, if given. Returns the node used.
ulx_hashmap_node* store(ulx_hashmap* map, uint64_t key, void* value, ulx_hashmap_node* spare) {
  ULX_spin_guard lock(&map->lock);
  if (ulx_hashmap_node* node = find(map, key)) {
    node->value = value;
    return node;
  }
  if (spare != nullptr) {
    *spare = {key, value};
    bucket_for(map, key).append(spare);
  }
  return spare;
}

ULX_status read(const ulx_hashmap* map, uint64_t key, void** out_value) {
  const ulx_hashmap_node* node = map->buckets != nullptr ? find(map, key) : nullptr;
  if (node == nullptr) {
    return ULX_ST_NOT_FOUND;
  }
  *out_value = node->value;
  return ULX_ST_OK;
}

}  // namespace

ULX_status ulx_hashmap_init(ulx_hashmap* map, ulx_hash_function hash) {
  *map = {
      .bucket_count = kBuckets,
      .hash = hash,
      .buckets = static_cast<ulx_hashmap_bucket*>(ulx_calloc(kBuckets, sizeof(ulx_hashmap_bucket))),
  };
  return map->buckets != nullptr ? ULX_ST_OK : ULX_ST_NO_MEMORY;
}

ULX_status ulx_hashmap_insert(ulx_hashmap* map, uint64_t key, void* value) {
  if (map->sealed || map->buckets == nullptr) {
    return ULX_ST_NOT_SUPPORTED;
  }
  if (store(map, key, value, nullptr) != nullptr) {
    return ULX_ST_OK;
  }
  // The heap may sleep, and meanwhile another thread may add the key.
  auto* node = static_cast<ulx_hashmap_node*>(ulx_malloc(sizeof(ulx_hashmap_node)));
  if (node == nullptr) {
    return ULX_ST_NO_MEMORY;
  }
  if (store(map, key, value, node) != node) {
    ulx_free(node);
  }
  return ULX_ST_OK;
}

ULX_status ulx_hashmap_lookup(ulx_hashmap* map, uint64_t key, void** out_value) {
  if (map->sealed) {
    return read(map, key, out_value);
  }
  ULX_spin_guard lock(&map->lock);
  return read(map, key, out_value);
}
