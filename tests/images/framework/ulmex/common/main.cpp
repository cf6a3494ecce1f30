// The framework on Ulmex: by itself for the contract, or serving a host.

#include <cstring>

#include "platform/environment/CPlatformEnvironment.h"
#include "platform/ulmex/CSharedMemoryHeap.h"
#include "platform/ulmex/heap.h"
#include "tests/images/framework/abi/cases.h"
#include "tests/images/framework/runner/runner.h"
#include "tests/images/support/test_port.h"
#include "ulmex/corvo/platform.h"
#include "vrm/channel/CChannelManager.h"
#include "vrm/control/CHeartBeatController.h"
#include "vrm/core/CRoot.h"
#include "vrm/pools/CTaskPool.h"
#include "vrm_config.h"

alignas(16) static std::byte crashLog[0x4000];
// Constant-initialized, so it already points at the buffer before any constructor runs.
constinit const ULX_platform_config ULX_platform_configuration = {
    .crashlog = {.is_local = true, .static_buffer = crashLog}};

namespace framework_probe {
namespace {

using namespace vrm;

constexpr int kMainPriority = 20;
constexpr int kControllerPriority = 10;
constexpr size_t kStackSize = 4096;

// Carries out each sCommand that arrives on "IO" and answers in the same message, so the reply
// overwrites the request.
class CProbeController : public CHeartBeatController {
 public:
  explicit CProbeController(CEnvironment& environment)
      : CHeartBeatController("PROBE", CRoot::Instance(), kControllerPriority, false,
                             environment.ChannelManagerGet("IO"),
                             environment.ChannelIndexGet("IO")) {
    Spawn(kStackSize);
  }

 private:
  int CmdProcessor(void* message, uint32_t, uint32_t* replyLength) override {
    sCommand& command = *static_cast<sCommand*>(message);
    switch (command.action) {
      case sCommand::kNothing:
        break;
      case sCommand::kDelay:
        os::TaskDelay(command.word);
        break;
      case sCommand::kCadence:
        CEnvironment::instance->ChannelManagerGet("IO")->DoorBellCadenceSet(command.word);
        break;
      case sCommand::kSuspend:
        CEnvironment::instance->Suspend();
        break;
      case sCommand::kShutdown:
        CEnvironment::instance->Shutdown();
        break;
      case sCommand::kAssert:
        // Any word but 0 fails the assertion; 0 passes and is answered with 1.
        VRM_ASSERT(command.word == 0);
        break;
      case sCommand::kFault:
        // The word is the address to read, and being 32 bits wide it reaches only the lowest 4
        // GiB. If the read returns, the reply is the value found plus 1.
        command.word = *reinterpret_cast<volatile uint32_t*>(uintptr_t{command.word});
        break;
    }
    // Reached only once the action has returned, so the new word also tells the host that it did:
    // kDelay with 5 waits 5 ticks and answers 6.
    ++command.word;
    *replyLength = sizeof(command);
    return 0;
  }
};

bool IsAligned(const void* block, size_t alignment) {
  return block != nullptr && reinterpret_cast<uintptr_t>(block) % alignment == 0;
}

void Heaps() {
  // Compared again at the end, so every block taken in between, the aligned one included, has to
  // be freed first.
  const size_t freeBefore = VrmHeapfree();
  void* aligned = VrmAlignedAlloc(4096, 100);
  TEST_CHECK(IsAligned(aligned, 4096) && checkPtrInMyMemoryRange(aligned, 100));
  // The product is 2^80, which wraps to 0 in a 64-bit size_t; without an overflow check this would
  // pass for a tiny request.
  TEST_CHECK(VrmCalloc(size_t{1} << 40, size_t{1} << 40) == nullptr);

  // Once the framework's heap is used up, blocks come from the kernel's and go back there.
  constexpr size_t kBlockSize = 0x10000;
  // Each block stores the address of the one before it in its first word, so the list needs no
  // memory of its own. The loop stops after the first block outside the framework's heap, and that
  // block is on the list too.
  void** chain = nullptr;
  do {
    auto** block = static_cast<void**>(VrmMalloc(kBlockSize));
    TEST_CHECK(block != nullptr);
    *block = std::exchange(chain, block);
  } while (checkPtrInMyMemoryRange(chain, kBlockSize));
  // The link is read out of the block before the block is freed.
  while (chain != nullptr) {
    VrmFree(std::exchange(chain, static_cast<void**>(*chain)));
  }
  VrmFree(aligned);
  TEST_CHECK_EQUAL(VrmHeapfree(), freeBefore);

  static uint64_t range[2048];
  CSharedMemoryHeap heap("Shared", nullptr, range, sizeof(range));
  // The range is 16 KiB and each request 8 KiB, and the heap must refuse the second while the
  // first is held. Later rounds succeed only if Free gave the room back, even after the whole
  // block was overwritten.
  for (int round = 0; round < 3; ++round) {
    void* block = heap.Malloc(sizeof(range) / 2);
    TEST_CHECK(IsAligned(block, 64) && heap.Malloc(sizeof(range) / 2) == nullptr);
    std::memset(block, 0xff, sizeof(range) / 2);
    heap.Free(block);
  }
}

void Main(void*) {
  if (test_port::Case() == kServeHost) {
    new CProbeController(*CEnvironment::instance);
  } else if (test_port::Case() == kHeaps) {
    Heaps();
  } else {
    // ContractRun returns false for a number without a group, so a case such as kBenchmarks fails
    // here instead of passing unnoticed.
    TEST_CHECK(ContractRun(test_port::Case()));
  }
  test_port::Finish();
}

}  // namespace
}  // namespace framework_probe

int main() {
  using namespace framework_probe;
  // Fake channels allocate from a window that is mapped whole.
  const bool hostMode = test_port::Case() != kServeHost;
  // Page wiring is on only when the wired image serves a host; the contract and heap cases run
  // without it in both images.
  vrm::CPlatformEnvironment::Create(64, nullptr, kPageWiring && !hostMode, false, true, hostMode);
  vrm::CTaskPool::instance->Spawn("MAIN", kMainPriority, kStackSize, Main, nullptr);
  vrm::CEnvironment::instance->Idle();
}
