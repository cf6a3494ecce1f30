// A general-process request as the host and the controller would hand it to the vision agent: the
// operation list, the execution list, the I/O buffers and the request record, each in a buffer of
// its own, laid out from the host's formats by hand.

#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "irisk/abi/general_process_lists.h"
#include "irisk/abi/general_process_operations.h"
#include "irisk/records/general_process.h"
#include "vrm/buffers/CBuffer.h"

namespace irisk::engine_test {

/// A buffer over memory of its own, with the test's reference.
struct sTestBuffer {
  explicit sTestBuffer(uint32_t bytes, uint32_t stride = 0) : memory(bytes) {
    void* addresses[] = {memory.data()};
    const uint64_t sizes[] = {bytes};
    const uint64_t strides[] = {stride};
    const uint64_t payloads[] = {bytes};
    buffer.Link(0, 1, addresses, sizes, strides, payloads);
  }
  template <typename T>
  void Put(uint32_t offset, const T& value) {
    std::memcpy(memory.data() + offset, &value, sizeof(value));
  }
  template <typename T>
  T Get(uint32_t offset) const {
    T value;
    std::memcpy(&value, memory.data() + offset, sizeof(value));
    return value;
  }
  std::vector<uint8_t> memory;
  vrm::CBuffer buffer{nullptr, false};
};

/// Builds a list: a count, the offsets, then the entries one after the other.
class CListBuilder {
 public:
  uint32_t Add(const void* entry, uint32_t bytes) {
    entries_.emplace_back(static_cast<const uint8_t*>(entry),
                          static_cast<const uint8_t*>(entry) + bytes);
    return static_cast<uint32_t>(entries_.size() - 1);
  }
  /// Entry n's offset is replaced by `offset` (to point outside the list).
  void OffsetSet(uint32_t n, uint32_t offset) { forced_.push_back({n, offset}); }
  std::unique_ptr<sTestBuffer> Build(uint32_t count = 0xFFFFFFFF) const {
    uint32_t bytes = 4 + 4 * static_cast<uint32_t>(entries_.size());
    std::vector<uint32_t> offsets;
    for (const auto& entry : entries_) {
      offsets.push_back(bytes);
      bytes += static_cast<uint32_t>(entry.size());
    }
    for (const auto& [n, offset] : forced_) {
      offsets[n] = offset;
    }
    auto buffer = std::make_unique<sTestBuffer>(bytes);
    buffer->Put<uint32_t>(0, count != 0xFFFFFFFF ? count : static_cast<uint32_t>(entries_.size()));
    for (uint32_t n = 0; n < entries_.size(); ++n) {
      buffer->Put<uint32_t>(4 + 4 * n, offsets[n]);
    }
    uint32_t at = 4 + 4 * static_cast<uint32_t>(entries_.size());
    for (const auto& entry : entries_) {
      std::memcpy(buffer->memory.data() + at, entry.data(), entry.size());
      at += static_cast<uint32_t>(entry.size());
    }
    return buffer;
  }

 private:
  std::vector<std::vector<uint8_t>> entries_;
  std::vector<std::pair<uint32_t, uint32_t>> forced_;
};

/// An operation-list entry of the resolution-key kind with its record.
struct sKeyOperationEntry {
  sCIspGeneralProcessOperationEntry head;
  sCIspGeneralProcessGCPrimConf_KostrelResKey record;
};

/// An execution entry with room for all seven bindings.
struct sExecutionEntry {
  sExecutionEntry(uint32_t operation, uint32_t bindings) {
    std::memset(bytes, 0, sizeof(bytes));
    std::memcpy(bytes + 4, &operation, 4);
    std::memcpy(bytes + 144, &bindings, 4);
  }
  void BindingSet(uint32_t j, const sCIspGeneralProcessBinding& binding) {
    std::memcpy(bytes + 152 + 84 * j, &binding, sizeof(binding));
  }
  uint8_t bytes[ExecutionEntryBytes(7)];
};

inline sCIspGeneralProcessBinding Whole(uint32_t buffer) {
  sCIspGeneralProcessBinding binding{};
  binding.buffer = sCIspGeneralProcessBinding::kWholeBuffer | buffer;
  return binding;
}
inline sCIspGeneralProcessBinding Part(uint32_t buffer, uint32_t offset, uint16_t stride,
                                       uint16_t height, uint16_t width, uint16_t format) {
  sCIspGeneralProcessBinding binding{};
  binding.buffer = buffer;
  binding.offset = offset;
  binding.stride = stride;
  binding.height = height;
  binding.width = width;
  binding.format = format;
  return binding;
}

}  // namespace irisk::engine_test
