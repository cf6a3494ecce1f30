// The name of each command id, and the groups of ids, both made from the one list of ids.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "irisk/abi/command_ids.h"

namespace irisk {

struct sCIspCmdName {
  eCIspCmdID id;
  const char* name;
};

/// In increasing order of id.
inline constexpr sCIspCmdName kCIspCmdNames[] = {
#define CISP_CMD_GROUP(group, count)
#define CISP_CMD(name, id) {name, #name},
#include "irisk/abi/command_list.inc"
#undef CISP_CMD
#undef CISP_CMD_GROUP
};

struct sCIspCmdGroup {
  uint8_t group;   // the high byte of its ids
  uint16_t count;  // how many ids it holds
};

inline constexpr sCIspCmdGroup kCIspCmdGroups[] = {
#define CISP_CMD_GROUP(group, count) {group, count},
#define CISP_CMD(name, id)
#include "irisk/abi/command_list.inc"
#undef CISP_CMD
#undef CISP_CMD_GROUP
};

/// The name of an id, or null for an id that is not in the list. Logs nothing; safe anywhere.
constexpr const char* GetString_eCIspCmdID(uint64_t id) {
  const auto* entry =
      std::lower_bound(std::begin(kCIspCmdNames), std::end(kCIspCmdNames), id,
                       [](const sCIspCmdName& name, uint64_t wanted) { return name.id < wanted; });
  return entry != std::end(kCIspCmdNames) && entry->id == id ? entry->name : nullptr;
}

namespace command_list {

/// The search above needs the ids to rise; it also makes each one unique.
constexpr bool IdsRise() {
  return std::adjacent_find(std::begin(kCIspCmdNames), std::end(kCIspCmdNames),
                            [](const sCIspCmdName& a, const sCIspCmdName& b) {
                              return a.id >= b.id;
                            }) == std::end(kCIspCmdNames);
}

/// Each group holds as many ids as its line says, and no id lies outside a group.
constexpr bool GroupsHoldTheirIds() {
  size_t total = 0;
  for (const sCIspCmdGroup& group : kCIspCmdGroups) {
    const auto count = std::count_if(
        std::begin(kCIspCmdNames), std::end(kCIspCmdNames),
        [&](const sCIspCmdName& name) { return CIspCmdGroup(name.id) == group.group; });
    if (count != group.count) {
      return false;
    }
    total += group.count;
  }
  return total == std::size(kCIspCmdNames);
}

}  // namespace command_list

static_assert(std::size(kCIspCmdNames) == kCIspCmdIDCount);
static_assert(command_list::IdsRise(), "the command ids must rise through the list");
static_assert(command_list::GroupsHoldTheirIds(), "a group's count does not match its ids");

}  // namespace irisk
