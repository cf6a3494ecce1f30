// A small zeroed block of host shared memory where other parts of the image leave diagnostic
// words for the host to read.

#pragma once

#include <cstdint>

#include "vrm/core/CObject.h"

namespace irisk {

class CMemoryDump : public vrm::CObject {
 public:
  /// Words of the block that have an owner.
  static constexpr uint64_t kSmbCompletionWord = 5;

  /// Set once the block exists.
  static inline CMemoryDump* instance = nullptr;

  CMemoryDump(const char* name, vrm::CObject* parent, uint64_t size);
  ~CMemoryDump() override;
  void Info() const override;

  /// Stores word `index` of the block; nothing beyond its length.
  void WordSet(uint64_t index, uint32_t value) {
    if ((index + 1) * sizeof(uint32_t) <= length_) {
      block_[index] = value;
    }
  }

 private:
  uint32_t* block_ = nullptr;
  uint64_t length_ = 0;
};

}  // namespace irisk
