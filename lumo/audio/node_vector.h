// The list type of the graph: the global list, node sets, upstream and downstream links and the
// client managers. Static lists hold up to 16 objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "lumo/abi/status.h"

namespace lumo {

class OrvakLumoAudioNodeBase;

class NodeVector {
 public:
  static constexpr uint32_t kCapacity = 16;

  NodeVector() = default;
  /// Takes the non-null objects of a null-terminated array, up to the capacity.
  explicit NodeVector(OrvakLumoAudioNodeBase* const* objects);
  NodeVector(std::initializer_list<OrvakLumoAudioNodeBase*> objects);

  uint32_t count() const { return count_; }
  OrvakLumoAudioNodeBase* at(uint32_t index) const {
    return index < count_ ? items_[index] : nullptr;
  }
  OrvakLumoAudioNodeBase* const* items() const { return items_; }
  OrvakLumoAudioNodeBase* const* begin() const { return items_; }
  OrvakLumoAudioNodeBase* const* end() const { return items_ + count_; }

  /// False when full.
  bool AddNode(OrvakLumoAudioNodeBase* node);

  /// The first object with the identifier. KALP_ST_NOT_FOUND when there is none.
  KalpStatus find(uint32_t identifier, OrvakLumoAudioNodeBase*& node,
                  uint32_t* index = nullptr) const;
  OrvakLumoAudioNodeBase* find(uint32_t identifier) const;

  /// Calls in order and stops at the first status other than success.
  template <typename Callback>
  KalpStatus forEach(Callback&& callback) const {
    for (uint32_t i = 0; i < count_; ++i) {
      if (const KalpStatus status = callback(items_[i]); status != KALP_ST_OK) {
        return status;
      }
    }
    return KALP_ST_OK;
  }

  /// The count and then each identifier, as u32. The room must exceed 4 x (count + 1).
  KalpStatus toSelector32Vec(void* out, size_t& size) const;

 private:
  OrvakLumoAudioNodeBase* items_[kCapacity] = {};
  uint32_t count_ = 0;
};

/// Writes `count` words after the count itself, under the selector vectors' size rule.
KalpStatus WriteSelector32Vec(const uint32_t* words, uint32_t count, void* out, size_t& size);

}  // namespace lumo
