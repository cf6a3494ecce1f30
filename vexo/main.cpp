// vexo's start: the environment brings up the platform and the host channels, "MAIN" builds the
// flow controller and ends, and the boot context idles.

#include "platform/environment/CPlatformEnvironment.h"
#include "ulmex/corvo/platform.h"
#include "vrm/core/CRoot.h"
#include "vrm/pools/CTaskPool.h"

alignas(16) static std::byte crashLog[0x4000];
constinit const ULX_platform_config ULX_platform_configuration = {
    .crashlog = {.is_local = true, .static_buffer = crashLog}};

namespace vexo {
namespace {

constexpr int kMainPriority = 20;
constexpr size_t kMainStackSize = 2048;

void target_task(void* /*argument*/) {
  vrm::CRoot::Instance();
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
