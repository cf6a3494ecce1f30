// irisk's start: the environment brings up the platform, "MAIN" runs once, and the boot context
// idles.

#include "platform/environment/CPlatformEnvironment.h"
#include "vrm/core/CRoot.h"
#include "vrm/pools/CTaskPool.h"

namespace irisk {
namespace {

constexpr uint64_t kBootArgWords = 20;
constexpr bool kPageWiring = false;
constexpr bool kHostFlag = false;
constexpr bool kMmuLogger = true;

// The platform's own tasks run at 25 to 35; a smaller number is more urgent.
constexpr int kMainPriority = 64;
constexpr size_t kMainStackSize = 1024;

/// Creates what hangs under the root object. There is no command controller yet, so nothing listens
/// on "IO", "IO_T2H", "BUF_H2T" and "BUF_T2H".
void target_task(void* /*argument*/) {
  vrm::CRoot::Instance();
  vrm::CTaskPool::instance->Terminate(0);
}

int go_application() {
  vrm::CTaskPool::instance->Spawn("MAIN", kMainPriority, kMainStackSize, target_task, nullptr);
  return 0;
}

}  // namespace
}  // namespace irisk

int main() {
  using namespace irisk;
  vrm::CPlatformEnvironment::Create(kBootArgWords, nullptr, kPageWiring, kHostFlag, kMmuLogger,
                                    IRISK_HOST_MODE);
  go_application();
  vrm::CEnvironment::instance->Idle();
  return 0;
}
