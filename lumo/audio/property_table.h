// The property table of a graph object: descriptors by id in 17 hash buckets (the bucket is the id
// mod 17), a cache of the last one found, and a pool of descriptors fixed per class, after which
// blocks of ten come from the heap. Descriptors are never removed, and looking an id up creates
// it: a property that was never set reads as the value 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lumo/abi/status.h"
#include "lumo/audio/graph_port.h"

namespace lumo {

struct PropertyListener {
  uint32_t identifier;
  PropertyListener* next;
};

struct PropertyDescriptor {
  enum Kind : uint8_t { kValue = 0, kData = 1 };
  enum Access : uint8_t { kUninitialized = 0, kReadWrite = 1, kReadOnly = 2 };
  // The table's own failure codes; callers turn them into a status.
  enum Result : uint32_t { kOk = 0, kRefused = 3, kBadSize = 4 };

  uint8_t kind = kValue;
  uint8_t access = kUninitialized;
  uint16_t size = 0;  // data kind: the valid bytes at the pointer
  uint32_t id = 0;
  union {
    uint32_t value;
    void* data;
  };
  PropertyDescriptor* next = nullptr;
  PropertyListener* listeners = nullptr;

  PropertyDescriptor() : data(nullptr) {}

  uint32_t SetPropertyData(const void* bytes, size_t count);
  /// `size` is the room on entry and the bytes written on return.
  uint32_t GetPropertyData(void* out, size_t& size) const;
};

class OrvakLumoAudioPropertyTable {
 public:
  static constexpr uint32_t kBuckets = 17;
  static constexpr uint32_t kOverflowBlock = 10;

  OrvakLumoAudioPropertyTable(PropertyDescriptor* preallocated, uint32_t count)
      : preallocated_(preallocated), free_(count) {}
  virtual ~OrvakLumoAudioPropertyTable() = default;

  /// The descriptor of the id, created if absent. Null only when the heap is out.
  PropertyDescriptor* lookup(uint32_t id);

  /// A value property with the given access, created or reset.
  KalpStatus defineValue(uint32_t id, uint32_t value,
                         PropertyDescriptor::Access access = PropertyDescriptor::kReadWrite);
  /// A data property over `bytes`, of which `size` are valid.
  KalpStatus defineData(uint32_t id, void* bytes, uint16_t size,
                        PropertyDescriptor::Access access = PropertyDescriptor::kReadWrite);

  /// The value of a value property (0 when the heap is out).
  uint32_t value(uint32_t id);
  void setValue(uint32_t id, uint32_t value);

  /// Appends the listener unless it is already there. KALP_ST_ERROR when no entry can be had.
  KalpStatus addListener(uint32_t id, uint32_t listener);

  uint32_t descriptorCount();
  uint32_t longestChain();
  uint32_t freeDescriptors();

 protected:
  virtual PropertyListener* allocateListener();

 private:
  PropertyDescriptor* create(uint32_t id);

  GraphLock lock_;
  PropertyDescriptor* buckets_[kBuckets] = {};
  PropertyDescriptor* cache_ = nullptr;
  PropertyDescriptor* preallocated_;
  uint32_t free_;
};

/// A table with its class's number of preallocated descriptors.
template <uint32_t kCount>
class PropertyTableWith : public OrvakLumoAudioPropertyTable {
 public:
  PropertyTableWith() : OrvakLumoAudioPropertyTable(descriptors_, kCount) {}

 private:
  PropertyDescriptor descriptors_[kCount];
};

}  // namespace lumo
