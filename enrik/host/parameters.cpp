/*
 * Keeps the registered parameter groups in a private table, publishes them to the host through the
 * shared buffer and applies the host's changes. A parameter's index is its position in the groups'
 * id lists laid end to end in order of registration, and publishing and setting both rely on that
 * order. Groups must be added before PublishParameters runs, or the host's table has no entry for
 * them.
 */
#include "enrik/host/parameters.h"

#include <algorithm>

#include "enrik/abi/messages.h"
#include "enrik/host/shared_buffer.h"

namespace enrik {
namespace {

using Table = abi::ParameterTable;

enrik_param_group groups[std::extent_v<decltype(Table::groups)>];
size_t group_count = 0;
size_t parameter_count = 0;

}  // namespace

void enrik_param_group_add(const enrik_param_group& group) {
  if (group_count == std::size(groups)) {
    return;
  }
  enrik_param_group& added = groups[group_count++] = group;
  // Keeps only as many ids as the shared table still has room for, so PublishParameters cannot
  // write past its end.
  added.ids = group.ids.first(
      std::min(group.ids.size(), std::extent_v<decltype(Table::parameters)> - parameter_count));
  parameter_count += added.ids.size();
}

void PublishParameters() {
  const Shared table(&abi::SharedBuffer::parameters);
  uint32_t index = 0;
  for (size_t i = 0; i < group_count; ++i) {
    const enrik_param_group& group = groups[i];
    table->groups[i] = {
        .kind = group.kind, .count = static_cast<uint32_t>(group.ids.size()), .first = index};
    // The assignment above also clears the name, so the name has to be copied after it.
    CopyName(table->groups[i].name, group.name);
    for (const uint32_t id : group.ids) {
      Table::Parameter& parameter = table->parameters[index++] = {.id = id, .value = group.get(id)};
      group.describe(id, parameter.name, sizeof parameter.name);
    }
  }
}

// The id comes from the image's own list, not from the copy that the host can write.
uint32_t SetParameter(uint32_t index, uint32_t value) {
  if (!IsSharedBufferMapped()) {
    return abi::parameter::kRefused;
  }
  uint32_t rest = index;
  for (const enrik_param_group& group : std::span(groups, group_count)) {
    // Turns the table index into a position within one group: with groups of 3 and 4 ids, index 5
    // leaves rest at 2, the third id of the second group.
    if (rest >= group.ids.size()) {
      rest -= group.ids.size();
      continue;
    }
    const uint32_t result = group.set(group.ids[rest], value);
    // The host sees the value that the setter reports, which may differ from the one it asked for.
    // A refusal leaves the published value alone.
    if (result != abi::parameter::kRefused) {
      Shared(&abi::SharedBuffer::parameters)->parameters[index].value = result;
    }
    return result;
  }
  return abi::parameter::kRefused;
}

}  // namespace enrik
