#include "lumo/audio/node_vector.h"

#include <cstring>

#include "lumo/audio/node_base.h"

namespace lumo {

NodeVector::NodeVector(OrvakLumoAudioNodeBase* const* objects) {
  for (; objects != nullptr && *objects != nullptr && count_ < kCapacity; ++objects) {
    items_[count_++] = *objects;
  }
}

NodeVector::NodeVector(std::initializer_list<OrvakLumoAudioNodeBase*> objects) {
  for (OrvakLumoAudioNodeBase* object : objects) {
    AddNode(object);
  }
}

bool NodeVector::AddNode(OrvakLumoAudioNodeBase* node) {
  if (count_ == kCapacity || node == nullptr) {
    return false;
  }
  items_[count_++] = node;
  return true;
}

KalpStatus NodeVector::find(uint32_t identifier, OrvakLumoAudioNodeBase*& node,
                            uint32_t* index) const {
  for (uint32_t i = 0; i < count_; ++i) {
    if (items_[i] != nullptr && items_[i]->getIdentifier() == identifier) {
      node = items_[i];
      if (index != nullptr) {
        *index = i;
      }
      return KALP_ST_OK;
    }
  }
  return KALP_ST_NOT_FOUND;
}

OrvakLumoAudioNodeBase* NodeVector::find(uint32_t identifier) const {
  OrvakLumoAudioNodeBase* node = nullptr;
  return find(identifier, node) == KALP_ST_OK ? node : nullptr;
}

KalpStatus WriteSelector32Vec(const uint32_t* words, uint32_t count, void* out, size_t& size) {
  if (out == nullptr || size <= sizeof(uint32_t) * (count + 1)) {
    return KALP_ST_TOO_LARGE;
  }
  auto* bytes = static_cast<uint8_t*>(out);
  std::memcpy(bytes, &count, sizeof count);
  std::memcpy(bytes + sizeof count, words, sizeof(uint32_t) * count);
  size = sizeof(uint32_t) * (count + 1);
  return KALP_ST_OK;
}

KalpStatus NodeVector::toSelector32Vec(void* out, size_t& size) const {
  uint32_t identifiers[kCapacity];
  for (uint32_t i = 0; i < count_; ++i) {
    identifiers[i] = items_[i] != nullptr ? items_[i]->getIdentifier() : 0;
  }
  return WriteSelector32Vec(identifiers, count_, out, size);
}

}  // namespace lumo
