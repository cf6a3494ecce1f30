// vexo's start: the environment brings up the platform and the host channels, "MAIN" builds the
// flow controller and ends, and the boot context idles.

#include "platform/environment/CPlatformEnvironment.h"
#include "ulmex/corvo/platform.h"
#include "vexo/board.h"
#include "vexo/flow/CFlowControllerBase.h"
#include "vexo/utils/hardware.h"
#include "vrm/core/CRoot.h"
#include "vrm/pools/CTaskPool.h"

alignas(16) static std::byte crashLog[0x4000];
constinit const ULX_platform_config ULX_platform_configuration = {
    .crashlog = {.is_local = true, .static_buffer = crashLog}};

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
