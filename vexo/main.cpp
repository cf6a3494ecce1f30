// vexo's start: the environment brings up the platform and the host channels, "MAIN" builds the
// flow controller and ends, and the boot context idles.

#include "platform/environment/CPlatformEnvironment.h"
#include "ulmex/abi/mailbox.h"
#include "ulmex/corvo/platform.h"
#include "vexo/board.h"
#include "vexo/flow/CFlowControllerBase.h"
#include "vexo/utils/hardware.h"
#include "vrm/core/CRoot.h"
#include "vrm/pools/CTaskPool.h"

namespace {

// The kernel's own endpoints, and the one product endpoint of the route table, which nothing
// serves: vexo's product traffic goes over the host channels. The crash log is completed by the
// image itself, so its endpoint is routed and serves nothing either.
constexpr ULX_mbi_endpoint_config kMailboxEndpoints[] = {
    {ULX_EP_MANAGEMENT, "management", 8},  {ULX_EP_RTP_CRASHLOG, "rtp_crashlog", 8},
    {ULX_EP_SYSLOG, "syslog", 8},          {ULX_EP_ZORVIK, "zorvik", 8},
    {ULX_EP_FIRST_PRODUCT, "utestApp", 8},
};

alignas(16) std::byte crashLog[0x4000];

}  // namespace

constinit const ULX_platform_config ULX_platform_configuration = {
    .endpoints = kMailboxEndpoints, .crashlog = {.is_local = true, .static_buffer = crashLog}};

namespace vexo {

void BoardInit() { Encoder().Write(base::Register32{board::kWrapperInterruptReset}, 0); }

namespace {

// Every task of vexo, by the framework's priorities, where a smaller number is more urgent. The
// flow controller's task "VEXO" starts "CControllerHeartBeat" one step behind itself; its stack
// is CFlowControllerBase::kStackSize.
constexpr int kMainPriority = 20;
constexpr size_t kMainStackSize = 2048;
constexpr int kControllerPriority = 10;

/// Builds the flow controller on "IO" and "IO_T2H", and ends. vexo uses no buffer channels.
void target_task(void* /*argument*/) {
  const vrm::CEnvironment& environment = *vrm::CEnvironment::instance;
  new CFlowController("VEXO", vrm::CRoot::Instance(), kControllerPriority,
                      environment.ChannelManagerGet("IO"), environment.ChannelIndexGet("IO"),
                      environment.ChannelManagerGet("IO_T2H"),
                      environment.ChannelIndexGet("IO_T2H"));
  vrm::CTaskPool::instance->Terminate(0);
}

int go_application() {
  vrm::CTaskPool::instance->Spawn("MAIN", kMainPriority, kMainStackSize, target_task, nullptr);
  return 0;
}

}  // namespace
}  // namespace vexo

int main() {
  vrm::CPlatformEnvironment::Create(0, nullptr, false, false, true, false);
  vexo::go_application();
  vrm::CEnvironment::instance->Idle();
  return 0;
}
