// tensa's start: the environment brings up the platform and the host's channels, "MAIN" builds
// the controller and ends, and the boot context idles as "System Thread".
//
// The tasks, by the framework's priorities (smaller is more urgent), with the stacks that they ask
// for; the Ulmex port gives each six times as much:
//
//   task                priority  stack
//   "MAIN"                 64      1024   builds the controller, then ends
//   "TENSA"                20    0x3800   the controller: every host command
//   "RPCDaemon"            20      4096   messages to the host on "IO_T2H"
//   "TensaEngine"          12      8192   the execution loop: queues, completions, power
//   "myWork"              100    0x4000   the program manager's work
//   "TensaCallManager"     24    0x3800   hands the host's procedure calls to the program manager
//   "worker0" - "worker7"  60-88  0x4000   the software engine's workers, 4 apart
//   "PemvoDMBusManager"    20      4096   the media bus to irisk
//   "TensaServer"          52      4096   irisk's built-in networks
//   "TENSAPoolMan"          4       768   the host's buffer pools, from power-on
//
// Interrupts: the host's doorbells (source 8), the engine's event FIFO (4) and its debug FIFO (6).

#include "platform/environment/CPlatformEnvironment.h"
#include "platform/ulmex/services.h"
#include "tensa/board.h"
#include "tensa/controller/CTensaControllerVorn.h"
#include "ulmex/abi/mailbox.h"
#include "ulmex/corvo/platform.h"
#include "vrm/channel/CChannelManager.h"
#include "vrm/core/CRoot.h"
#include "vrm/log/CLogger.h"
#include "vrm/pools/CTaskPool.h"

namespace tensa {
namespace {

constexpr uint64_t kBootArgWords = 64;
constexpr bool kPageWiring = true;
constexpr bool kSecondFlag = false;
constexpr bool kMmuLogger = true;
constexpr bool kFakeChannels = false;

constexpr int kMainPriority = 64;
constexpr size_t kMainStackSize = 1024;
constexpr int kControllerPriority = 20;

/// The controller's two start flags, both false.
struct sStartFlags {
  bool first;
  bool second;
};
constinit sStartFlags startFlags{};

constexpr const char* kChannels[] = {"IO", "IO_T2H", "BUF_H2T", "BUF_T2H"};

void target_task(void* /*argument*/) {
  vrm::CTaskPool& tasks = *vrm::CTaskPool::instance;
  const auto& flags = *static_cast<const sStartFlags*>(tasks.InqTaskArg(0));
  vrm::CEnvironment& environment = *vrm::CEnvironment::instance;
  CTensaControllerVorn::sChannels channels{};
  for (size_t i = 0; i < std::size(kChannels); ++i) {
    channels.manager[i] = environment.ChannelManagerGet(kChannels[i]);
    channels.index[i] = environment.ChannelIndexGet(kChannels[i]);
  }
  new CTensaControllerVorn("TENSA", vrm::CRoot::Instance(), kControllerPriority, channels,
                           flags.first, flags.second);
  vrm::CLogger::Print("Initial Heap: Total size: %ld bytes used: %ld bytes\n",
                      vrm::InitialHeapSize(), vrm::InitialHeapUsed());
  vrm::CLogger::Print("Current Extra Heap: Total size: %ld bytes used: %ld bytes\n",
                      vrm::CurrExtraHeapSize(), vrm::CurrExtraHeapUsed());
  tasks.Terminate(vrm::os::TaskCurrent());
}

int go_application() {
  vrm::CTaskPool::instance->Spawn("MAIN", kMainPriority, kMainStackSize, target_task, &startFlags);
  return 0;
}

// The kernel's own endpoints. The crash log is completed by the image itself, so its endpoint is
// routed and serves nothing.
constexpr ULX_mbi_endpoint_config kMailboxEndpoints[] = {
    {ULX_EP_MANAGEMENT, "management", 32},
    {ULX_EP_SYSLOG, "syslog", 256},
    {ULX_EP_ZORVIK, "zorvik", 8},
    {ULX_EP_RTP_CRASHLOG, "rtp_crashlog", 8},
};

alignas(16) std::byte crashLog[0x4000];

}  // namespace
}  // namespace tensa

constinit const ULX_platform_config ULX_platform_configuration = {
    .wrapper_base = tensa::board::kWrapper.base,
    .wrapper_size = tensa::board::kWrapper.size,
    .corvo_base = tensa::board::kCorvoBase,
    .endpoints = tensa::kMailboxEndpoints,
    .crashlog = {.is_local = true, .static_buffer = tensa::crashLog},
};

int main() {
  using namespace tensa;
  vrm::CPlatformEnvironment::Create(kBootArgWords, nullptr, kPageWiring, kSecondFlag, kMmuLogger,
                                    kFakeChannels);
  go_application();
  vrm::CEnvironment::instance->Idle();
  return 0;
}
