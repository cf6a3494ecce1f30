#include "tensa/controller/CTensaControllerVorn.h"

#include <algorithm>
#include <iterator>

#include "vrm/log/report.h"

namespace tensa {
namespace {

struct sCommandName {
  uint64_t id;
  const char* name;
};

constexpr sCommandName kCommandNames[] = {
    {0x00, "CPEMVO_CMD_START"},
    {0x01, "CPEMVO_CMD_STOP"},
    {0x02, "CPEMVO_CMD_RESET"},
    {0x03, "CPEMVO_CMD_CONFIG_GET"},
    {0x04, "CPEMVO_CMD_PRINT_ENABLE"},
    {0x05, "CPEMVO_CMD_REG_FILE_LOAD"},
    {0x06, "CPEMVO_CMD_BUILDINFO"},
    {0x07, "CPEMVO_CMD_TIMEPROFILE_START"},
    {0x08, "CPEMVO_CMD_TIMEPROFILE_STOP"},
    {0x09, "CPEMVO_CMD_TIMEPROFILE_SHOW"},
    {0x0A, "CPEMVO_CMD_FW_RUN_MODE"},
    {0x0B, "CPEMVO_CMD_POWER_DOWN"},
    {0x0C, "CPEMVO_CMD_SET_PEMVO_PMU_BASE"},
    {0x0D, "CPEMVO_CMD_SET_PEMVO_RPC_CHECK_CMD"},
    {0x0E, "CPEMVO_CMD_RPC_ENABLE"},
    {0x0F, "CPEMVO_CMD_PLATFORM_INFO"},
    {0x10, "CPEMVO_CMD_BOOT"},
    {0x11, "CPEMVO_CMD_PING"},
    {0x12, "CPEMVO_CMD_CONFIG_GET_EXT"},
    {0x13, "CPEMVO_CMD_POWER_DEVICE_ON"},
    {0x14, "CPEMVO_CMD_POWER_DEVICE_OFF"},
    {0x15, "CPEMVO_CMD_IPC_ENDPOINT_SET"},
    {0x16, "CPEMVO_CMD_IPC_ENDPOINT_UNSET"},
    {0x17, "CPEMVO_CMD_CH_INFO_GET"},
    {0x18, "CPEMVO_CMD_CH_BUFFER_RECYCLE_MODE_SET"},
    {0x19, "CPEMVO_CMD_CH_BUFFER_RECYCLE_START"},
    {0x1A, "CPEMVO_CMD_CH_BUFFER_RECYCLE_STOP"},
    {0x1B, "CPEMVO_CMD_CH_BUFFER_RETURN"},
    {0x1C, "CPEMVO_CMD_CH_BUFFER_POOL_CONFIG_GET"},
    {0x1D, "CPEMVO_CMD_CH_BUFFER_POOL_CONFIG_SET"},
    {0x1E, "CPEMVO_CMD_CH_DATA_FILE_LOAD"},
    {0x1F, "CPEMVO_CMD_CH_PROPERTY_WRITE"},
    {0x20, "CPEMVO_CMD_CH_PROPERTY_READ"},
    {0x21, "CPEMVO_CMD_TRACE_ENABLE"},
    {0x22, "CPEMVO_CMD_RESOURCE_INFO_GET"},
    {0x23, "CPEMVO_CMD_STATS_BUFFER_SIZE_GET"},
    {0x24, "CPEMVO_CMD_SUSPEND"},
    {0x25, "CPEMVO_CMD_DSID_SET"},
    {0x26, "CPEMVO_CMD_MCACHE_SIZE_GET"},
    {0x27, "CPEMVO_CMD_SECURE_MODE_START"},
    {0x28, "CPEMVO_CMD_SECURE_MODE_STOP"},
    {0x29, "CPEMVO_CMD_SET_PEMVO_PMU_BASE2"},
    {0x2A, "CPEMVO_CMD_IPC_ENDPOINT_SET2"},
    {0x2B, "CPEMVO_CMD_IPC_ENDPOINT_UNSET2"},
    {0x2C, "CPEMVO_CMD_CH_DATA_FILE_LOAD2"},
    {0x2D, "CPEMVO_CMD_SET_DYNAMIC_POWERGATE"},
    {0x100, "CPEMVO_CMD_CH_ERROR_NOTIFICATION"},
    {0x101, "CPEMVO_CMD_CH_POWER_CONTROL"},
    {0x102, "CPEMVO_CMD_CH_SIGNPOST_NOTIFICATION"},
    {0x103, "CPEMVO_CMD_CH_SIGNPOST_NOTIFICATION_GROUP"},
    {0x104, "CPEMVO_CMD_CH_RESET_NOTIFICATION"},
    {0x200, "CPEMVO_CMD_LOAD_PROGRAM"},
    {0x201, "CPEMVO_CMD_UNLOAD_PROGRAM"},
    {0x202, "CPEMVO_CMD_CREATE_PROCESS"},
    {0x203, "CPEMVO_CMD_TERMINATE_PROCESS"},
    {0x204, "CPEMVO_CMD_PROCEDURE_CALL"},
    {0x205, "CPEMVO_CMD_LOAD_MEVIK"},
    {0x206, "CPEMVO_CMD_UNLOAD_MEVIK"},
    {0x207, "CPEMVO_CMD_PROGRAM_INTERFACE_VERSION_CHECK"},
    {0x300, "CPEMVO_CMD_PROGRAM_EVENT"},
    {0x301, "CPEMVO_CMD_USER_EVENT"},
    {0x302, "CPEMVO_CMD_DBG_EVENT"},
    {0x7000, "CPEMVO_CMD_BACK_CHANNEL_RPC"},
};
static_assert(std::size(kCommandNames) == 63);

}  // namespace

CTensaControllerVorn::CTensaControllerVorn(const char* name, vrm::CObject* parent, int priority,
                                           const sChannels& channels, bool /*firstFlag*/,
                                           bool secondFlag)
    : CTensaController(name, parent, priority, channels, secondFlag, kStackSize, kStreams) {
  Setup();
}

CTensaControllerVorn::~CTensaControllerVorn() { TearDown(); }

const char* CTensaControllerVorn::CmdStringGet(uint32_t id) const {
  const sCommandName* entry = std::ranges::find(kCommandNames, id, &sCommandName::id);
  if (entry != std::end(kCommandNames)) {
    return entry->name;
  }
  VRM_ERROR("ID 0x%x not supported!", id);
  return "UNKNOWN ID";
}

}  // namespace tensa
