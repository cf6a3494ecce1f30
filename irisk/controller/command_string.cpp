#include "irisk/controller/command_string.h"

#include "irisk/abi/command_names.h"
#include "vrm/log/report.h"

namespace irisk {

const char* CommandString(const vrm::CObject& reporter, uint32_t id) {
  const char* name = GetString_eCIspCmdID(id);
  if (name != nullptr) {
    return name;
  }
  VRM_ERROR_AT(reporter.DbgLevel(), "ID 0x%x not supported!", id);
  return "UNKNOWN ID";
}

}  // namespace irisk
