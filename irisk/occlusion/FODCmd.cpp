// The finger-occlusion detector's commands: its two proxies and their executor.

#include "irisk/bases/CCommandProxy.h"
#include "irisk/occlusion/FOD.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

/// Both commands carry the run-now byte first and the flag after it; the detector runs every
/// command at once.
using sEnableRecord = sFilterCommand<sValueArgs<uint8_t>>;
static_assert(offsetof(sEnableRecord, args) == 1);

}  // namespace

int FOD::Enable(bool enable) {
  sEnableRecord record{.applyNow = 1, .args = {static_cast<uint8_t>(enable ? 1 : 0)}};
  return CmdCall(kCmdEnable, &record);
}

int FOD::EnableGet(bool* enable) {
  sEnableRecord record{.applyNow = 1, .args = {0}};
  const int result = CmdCall(kCmdEnableGet, &record);
  if (result == 0 && enable != nullptr) {
    *enable = record.args.value != 0;
  }
  return result;
}

int FOD::CmdProcessor(uint64_t type, uint64_t /*length*/, uint64_t /*room*/, void* arguments) {
  auto* record = static_cast<sEnableRecord*>(arguments);
  switch (type) {
    case kCmdEnable:
      enable_ = record->args.value;
      return 0;
    case kCmdEnableGet:
      record->args.value = enable_;
      return 0;
    default:
      VRM_ERROR("unsupported command=%ld\n", static_cast<long>(type));
      // Its sender learns that nothing was done: the framework would answer 0.
      CmdAcknowledge(CmdDeferringRequest(), -1);
      return -1;
  }
}

}  // namespace irisk
