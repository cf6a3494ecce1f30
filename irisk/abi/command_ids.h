// The 16-bit ids of the host's commands and of the firmware's requests and notifications.
#pragma once

#include <cstddef>
#include <cstdint>

namespace irisk {

enum eCIspCmdID : uint16_t {
#define CISP_CMD_GROUP(group, count)
#define CISP_CMD(name, id) name = id,
#include "irisk/abi/command_list.inc"
#undef CISP_CMD
#undef CISP_CMD_GROUP
};

/// How many ids the list holds.
inline constexpr size_t kCIspCmdIDCount = 0
#define CISP_CMD_GROUP(group, count)
#define CISP_CMD(name, id) +1
#include "irisk/abi/command_list.inc"
#undef CISP_CMD
#undef CISP_CMD_GROUP
    ;

/// Commands of one group share a topic and, mostly, the layer that answers them.
constexpr uint8_t CIspCmdGroup(uint32_t id) { return static_cast<uint8_t>(id >> 8); }

}  // namespace irisk
