#include "lumo/audio/property_table.h"

#include <cstring>
#include <new>

namespace lumo {

uint32_t PropertyDescriptor::SetPropertyData(const void* bytes, size_t count) {
  if (access != kReadWrite) {
    AUDIO_LOG("this->access != kReadWrite");
    return kRefused;
  }
  if (kind == kData && data != nullptr) {
    if (count > size) {
      AUDIO_LOG("dataSize(%zu) > size(%hu)", count, size);
      return kBadSize;
    }
    std::memcpy(data, bytes, count);
    // A shorter write shrinks the property; hosts read back what they wrote.
    size = static_cast<uint16_t>(count);
    return kOk;
  }
  if (count != sizeof value) {
    AUDIO_LOG("kDataType with valuePtr == nullptr");
    return kBadSize;
  }
  std::memcpy(&value, bytes, sizeof value);
  return kOk;
}

uint32_t PropertyDescriptor::GetPropertyData(void* out, size_t& room) const {
  if (access == kUninitialized) {
    AUDIO_LOG("this->access == kUninitialized");
    return kRefused;
  }
  if (kind == kData && data != nullptr) {
    if (room < size) {
      AUDIO_LOG("dataSize(%d) < size(%d)", static_cast<int>(room), size);
      room = 0;
      return kBadSize;
    }
    std::memcpy(out, data, size);
    room = size;
    return kOk;
  }
  if (room < sizeof value) {
    return kRefused;
  }
  std::memcpy(out, &value, sizeof value);
  room = sizeof value;
  return kOk;
}

PropertyDescriptor* OrvakLumoAudioPropertyTable::create(uint32_t id) {
  if (free_ == 0) {
    AUDIO_LOG("Allocating %d PropertyDescriptor", static_cast<int>(kOverflowBlock));
    void* block = Audio_allocate(sizeof(PropertyDescriptor) * kOverflowBlock);
    if (block == nullptr) {
      return nullptr;
    }
    preallocated_ = new (block) PropertyDescriptor[kOverflowBlock];
    free_ = kOverflowBlock;
  }
  PropertyDescriptor* descriptor = preallocated_++;
  --free_;
  descriptor->id = id;
  descriptor->access = PropertyDescriptor::kReadWrite;
  descriptor->kind = PropertyDescriptor::kValue;
  descriptor->value = 0;
  PropertyDescriptor** tail = &buckets_[id % kBuckets];
  while (*tail != nullptr) {
    tail = &(*tail)->next;
  }
  *tail = descriptor;
  return descriptor;
}

PropertyDescriptor* OrvakLumoAudioPropertyTable::lookup(uint32_t id) {
  GraphLockGuard guard(lock_);
  if (cache_ != nullptr && cache_->id == id) {
    return cache_;
  }
  PropertyDescriptor* found = buckets_[id % kBuckets];
  while (found != nullptr && found->id != id) {
    found = found->next;
  }
  if (found == nullptr) {
    found = create(id);
  }
  if (found != nullptr) {
    cache_ = found;
  }
  return found;
}

KalpStatus OrvakLumoAudioPropertyTable::defineValue(uint32_t id, uint32_t value,
                                                    PropertyDescriptor::Access access) {
  PropertyDescriptor* descriptor = lookup(id);
  if (descriptor == nullptr) {
    return KALP_ST_NO_MEMORY;
  }
  descriptor->kind = PropertyDescriptor::kValue;
  descriptor->access = access;
  descriptor->value = value;
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioPropertyTable::defineData(uint32_t id, void* bytes, uint16_t size,
                                                   PropertyDescriptor::Access access) {
  PropertyDescriptor* descriptor = lookup(id);
  if (descriptor == nullptr) {
    return KALP_ST_NO_MEMORY;
  }
  descriptor->kind = PropertyDescriptor::kData;
  descriptor->access = access;
  descriptor->data = bytes;
  descriptor->size = size;
  return KALP_ST_OK;
}

uint32_t OrvakLumoAudioPropertyTable::value(uint32_t id) {
  const PropertyDescriptor* descriptor = lookup(id);
  return descriptor != nullptr && descriptor->kind == PropertyDescriptor::kValue ? descriptor->value
                                                                                 : 0;
}

void OrvakLumoAudioPropertyTable::setValue(uint32_t id, uint32_t value) {
  if (PropertyDescriptor* descriptor = lookup(id); descriptor != nullptr) {
    descriptor->value = value;
  }
}

PropertyListener* OrvakLumoAudioPropertyTable::allocateListener() {
  return static_cast<PropertyListener*>(Audio_allocate(sizeof(PropertyListener)));
}

KalpStatus OrvakLumoAudioPropertyTable::addListener(uint32_t id, uint32_t listener) {
  PropertyDescriptor* descriptor = lookup(id);
  if (descriptor == nullptr) {
    return KALP_ST_ERROR;
  }
  GraphLockGuard guard(lock_);
  PropertyListener** tail = &descriptor->listeners;
  for (; *tail != nullptr; tail = &(*tail)->next) {
    if ((*tail)->identifier == listener) {
      return KALP_ST_OK;
    }
  }
  PropertyListener* entry = allocateListener();
  if (entry == nullptr) {
    return KALP_ST_ERROR;
  }
  *entry = {listener, nullptr};
  *tail = entry;
  return KALP_ST_OK;
}

uint32_t OrvakLumoAudioPropertyTable::descriptorCount() {
  GraphLockGuard guard(lock_);
  uint32_t count = 0;
  for (const PropertyDescriptor* head : buckets_) {
    for (; head != nullptr; head = head->next) {
      ++count;
    }
  }
  return count;
}

uint32_t OrvakLumoAudioPropertyTable::longestChain() {
  GraphLockGuard guard(lock_);
  uint32_t longest = 0;
  for (const PropertyDescriptor* head : buckets_) {
    uint32_t length = 0;
    for (; head != nullptr; head = head->next) {
      ++length;
    }
    longest = length > longest ? length : longest;
  }
  return longest;
}

uint32_t OrvakLumoAudioPropertyTable::freeDescriptors() {
  GraphLockGuard guard(lock_);
  return free_;
}

}  // namespace lumo
