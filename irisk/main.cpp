// irisk's start: the environment brings up the platform, "MAIN" runs once, and the boot context
// idles.

#include "irisk/controller/CDualStreamControllerBase.h"
#include "platform/environment/CPlatformEnvironment.h"
#include "vrm/core/CRoot.h"
#include "vrm/pools/CTaskPool.h"

namespace irisk {
namespace {

constexpr uint64_t kBootArgWords = 20;
constexpr bool kPageWiring = false;
constexpr bool kHostFlag = false;
constexpr bool kMmuLogger = true;

// The platform's own tasks run at 25 to 35; a smaller number is more urgent. The command
// controller's tasks take their priorities from its own: its buffer-pool manager runs 16 above
// it, the channel controllers 11 above, and each stream's worker at 110.
constexpr int kMainPriority = 64;
constexpr size_t kMainStackSize = 1024;
constexpr int kControllerPriority = 56;
constexpr uint64_t kStreams = 6;

/// What "MAIN" hands the controller: whether host buffers are cached, and the buffer-pool
/// manager's flag.
struct sMainArgument {
  bool sharedCached;
  bool poolFlag;
};
constexpr sMainArgument kMainArgument = {.sharedCached = false, .poolFlag = false};

/// Creates what hangs under the root object, and the command controller "ISP", which is powered on
/// when its constructor returns; then ends.
void target_task(void* argument) {
  const auto& flags = *static_cast<const sMainArgument*>(argument);
  vrm::CEnvironment& environment = *vrm::CEnvironment::instance;
  new CDualStreamController(
      "ISP", vrm::CRoot::Instance(), kControllerPriority, environment.ChannelManagerGet("IO"),
      environment.ChannelIndexGet("IO"), environment.ChannelManagerGet("IO_T2H"),
      environment.ChannelIndexGet("IO_T2H"), environment.ChannelManagerGet("BUF_H2T"),
      environment.ChannelIndexGet("BUF_H2T"), environment.ChannelManagerGet("BUF_T2H"),
      environment.ChannelIndexGet("BUF_T2H"), flags.sharedCached, flags.poolFlag, kStreams, false);
  vrm::CTaskPool::instance->Terminate(0);
}

int go_application() {
  vrm::CTaskPool::instance->Spawn("MAIN", kMainPriority, kMainStackSize, target_task,
                                  const_cast<sMainArgument*>(&kMainArgument));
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
