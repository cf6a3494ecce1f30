// Settings that the host finds by name in the shared buffer, and changes by their index there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace enrik {

/// `get` and `set` give the value in force, or abi::parameter::kRefused. They run on the endpoints'
/// work loop.
struct enrik_param_group {
  const char* name;
  uint32_t kind;
  std::span<const uint32_t> ids;
  void (*describe)(uint32_t id, char* name, size_t size);
  uint32_t (*get)(uint32_t id);
  uint32_t (*set)(uint32_t id, uint32_t value);
};

/// A fifth group is ignored.
void enrik_param_group_add(const enrik_param_group& group);
void PublishParameters();
uint32_t SetParameter(uint32_t index, uint32_t value);

}  // namespace enrik
