/*
 * Builds the framework for a native test and takes it down again. With channels asked for, a bus
 * adapter first puts private memory behind the shared window's addresses; the environment then
 * sets up logging, the kernel, the interrupt manager and the channels, and enables interrupts
 * last. Printed characters gather in one string at file scope, which the log calls hand out.
 * Teardown goes the other way: objects under the root, the environment, the sm layer, and at last
 * the window.
 */
#include "vrm/testing/CNativeRig.h"

#include <sys/mman.h>

#include <bitset>

#include "arch/cpu.h"
#include "base/native/bus.h"
#include "vrm/bsp/board.h"
#include "vrm/bsp/build_info.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/channel/sm.h"
#include "vrm/core/CRoot.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/hw/CISRManager.h"
#include "vrm/mmu/CMMU.h"
#include "vrm/testing/rig_port.h"

namespace vrm {
namespace {

constexpr int kInterruptGroups = 4;
// Smaller numbers are more urgent: at 30 and 25 the fake channels run ahead of the contract cases,
// which use 40 to 80.
constexpr int kHostPriority = 30;
constexpr int kTargetPriority = 25;
constexpr sResourceConfiguration kCounts{.semaphores = 2048,
                                         .signals = 512,
                                         .tasks = 96,
                                         .resources = 512,
                                         .timers = 48,
                                         .mailboxes = 96,
                                         .queues = 1024};

std::string logText;

class CRigInterrupts : public CISRManager {
 public:
  explicit CRigInterrupts(CObject* parent) : CISRManager("ISRManager", parent, kInterruptGroups) {}

  void Mask(int number) override { unmasked[number] = false; }
  void Unmask(int number) override { unmasked[number] = true; }
  using CISRManager::Dispatch;

  // A line counts as masked until Unmask is called for it.
  std::bitset<kInterruptGroups * kLinesPerGroup> unmasked;
};

}  // namespace

/// Gives the shared window, which a ring slot must name in 32 bits, memory of the test's own.
class CNativeRig::CSharedWindow final : base::port::Bus {
 public:
  CSharedWindow() { base::port::AttachBus(this); }
  // Detaches first, so that no address is converted into memory already unmapped.
  ~CSharedWindow() {
    base::port::AttachBus(nullptr);
    munmap(memory_, sys_shared_size);
  }

 private:
  void* ToPointer(uint64_t address) override {
    const uint64_t offset = (address & ~kSharedAliasBit) - sys_shared_base;
    // An address below the base wraps to a huge offset, so one comparison turns away both sides.
    return offset <= sys_shared_size ? memory_ + offset : Bus::ToPointer(address);
  }
  uint64_t ToAddress(const void* pointer) override {
    const uint64_t offset = Bus::ToAddress(pointer) - Bus::ToAddress(memory_);
    return offset <= sys_shared_size ? sys_shared_base + offset : Bus::ToAddress(pointer);
  }

  uint8_t* memory_ =
      static_cast<uint8_t*>(mmap(nullptr, sys_shared_size, PROT_READ | PROT_WRITE,
                                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
};

class CNativeRig::CRigEnvironment : public CEnvironment {
 public:
  explicit CRigEnvironment(const sRigOptions& options)
      : CEnvironment("Rig", options.pageWiring, options.bootArgs.size(), 0, &kCounts, true) {
    for (uint64_t n = 0; n < options.bootArgs.size(); ++n) {
      bootArgs_[n] = options.bootArgs[n];
    }
    platformId_ = options.platformId;
    BSP_print_route([](char character, void*) { logText += character; }, nullptr);
    mmu_->InitLogger();
    OSInit();
    interrupts = new CRigInterrupts(this);
    if (options.channels) {
      ChannelsStart();
    }
    new CFSM("FSMMan", this);
    arch::EnableIrqs();
  }

  CRigInterrupts* interrupts;

 private:
  void ChannelsStart() {
    sm_init();
    rig::FakeChannelsStart(*this, kHostPriority, kTargetPriority);
    new CSharedMemory("SharedMemoryManager", this, ChannelManagerGet("SHAREDMALLOC"),
                      ChannelIndexGet("SHAREDMALLOC"));
  }
};

CNativeRig::CNativeRig(sRigOptions options)
    : window_(options.channels ? new CSharedWindow : nullptr),
      environment_(new CRigEnvironment(options)) {
  // Start-up has already logged; a test sees only what comes after.
  logText.clear();
}

CNativeRig::~CNativeRig() {
  rig::MachineRelease();
  delete CRoot::instance;
  // Reset by hand, so that the environment ends before sm_uninit; window_ is destroyed after this
  // body.
  environment_.reset();
  // A window exists just when channels were asked for, so sm_uninit pairs with the sm_init of
  // ChannelsStart.
  if (window_ != nullptr) {
    sm_uninit();
  }
  arch::DisableIrqs();
}

void CNativeRig::Interrupt(int number) {
  struct sCall {
    CRigInterrupts* interrupts;
    int number;
  } call{environment_->interrupts, number};
  rig::InterruptRun(
      [](void* argument) {
        const auto* dispatch = static_cast<const sCall*>(argument);
        dispatch->interrupts->Dispatch(dispatch->number);
      },
      &call);
}

bool CNativeRig::IsUnmasked(int number) const { return environment_->interrupts->unmasked[number]; }

std::string CNativeRig::LogTake() { return std::exchange(logText, {}); }

std::string CNativeRig::InfoOf(const CObject& object) {
  // Sets the earlier log aside and puts it back below, so a later LogTake still returns it without
  // the Info text.
  std::string earlier = LogTake();
  object.Info(CLogger::printInternal);
  return std::exchange(logText, std::move(earlier));
}

}  // namespace vrm
