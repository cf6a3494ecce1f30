#include "platform/environment/CPlatformEnvironment.h"

#include <cstdio>

#include "base/address.h"
#include "base/bits.h"
#include "platform/channels/CIPSynchro.h"
#include "platform/channels/CSharedMemoryHost.h"
#include "platform/channels/fake_channels.h"
#include "platform/channels/real_channels.h"
#include "vrm/bsp/processor.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/channel/sm.h"
#include "vrm/debug/CDebugAgent.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/hw/CGPIOManager.h"
#include "vrm/hw/CTimerManager.h"
#include "vrm/log/CLoggerInterProcessor.h"
#include "vrm/log/CLoggerSharedBuffer.h"
#include "vrm/log/CTerminalOut.h"

namespace vrm {
namespace {

constexpr int kFakeTargetChannelPriority = 25;
constexpr int kTerminalPriority = 28;
constexpr int kChannelPriority = 30;
constexpr int kSharedMemoryHostPriority = 30;
constexpr int kDebugAgentPriority = 35;

constexpr uint64_t kGeneralTimerSlots = 1;

const char* Enabled(bool enabled) { return enabled ? "enabled" : "disabled"; }

}  // namespace

CPlatformEnvironment* CPlatformEnvironment::Create(uint64_t bootArgCount,
                                                   const sResourceConfiguration* counts,
                                                   bool pageWiring, bool hostFlag, bool mmuLogger,
                                                   bool hostMode) {
  return new CPlatformEnvironment(kPlatformConfig.name, bootArgCount,
                                  counts != nullptr ? counts : &kPlatformConfig.counts, pageWiring,
                                  hostFlag, mmuLogger, hostMode);
}

CPlatformEnvironment::CPlatformEnvironment(const char* name, uint64_t bootArgCount,
                                           const sResourceConfiguration* counts, bool pageWiring,
                                           bool hostFlag, bool mmuLogger, bool hostMode)
    : CEnvironment(name, pageWiring, bootArgCount, kGeneralTimerSlots, counts, mmuLogger) {
  hostMode_ = hostMode;
  InitPlatform();

  sLogBuffer logBuffer;
  if (hostMode_) {
    FakeChannelsStart();
  } else {
    logBuffer = RealChannelsStart(hostFlag);
  }
  logger_->Channel(ChannelManagerGet("TERMINAL"), ChannelIndexGet("TERMINAL"));
  ArmEnableInterrupts();
  SharedLoggerCreate(logBuffer);

  stateMachines_ = new CFSM("FSMMan", this);
  if (CTimerManager::rtosInstance != nullptr) {
    CTimerManager::rtosInstance->Start();
  }

  Configuration(CLogger::Print, true);
  InstallExceptionPrinter();
  CLogger::Print("ExtraHeapAdd():%ld\n", static_cast<long>(extraHeap_.size / base::kMiB));
  CLogger::Print("page wiring: %s\n", Enabled(pageWiring));
  CLogger::Print("mmu logger : %s\n", Enabled(mmuLogger));
}

CPlatformEnvironment::~CPlatformEnvironment() {
  delete stateMachines_;
  delete terminal_;
}

void CPlatformEnvironment::FakeChannelsStart() {
  sm_init();
  sm_info(&sharedMemory_.base, &sharedMemory_.size);
  FakeChannelCreate(this, kChannelPriority, kFakeTargetChannelPriority);
  ChannelMatching(FakeChannelManagerTargetGet, FakeChannelIndexTargetGet);

  new CSharedMemoryHost("SharedMemoryHost", this, kSharedMemoryHostPriority, false,
                        FakeChannelManagerHostGet("SHAREDMALLOC"),
                        FakeChannelIndexHostGet("SHAREDMALLOC"));
  SharedMemoryCreate();
  ExtraHeapAdd();
  DebugAgentCreate();
  terminal_ =
      new CTerminalOut("TERMINAL", this, kTerminalPriority, false, false,
                       FakeChannelManagerHostGet("TERMINAL"), FakeChannelIndexHostGet("TERMINAL"));
  new CIPSynchroFake("IPSynchro", this, true);
}

CPlatformEnvironment::sLogBuffer CPlatformEnvironment::RealChannelsStart(bool hostFlag) {
  const sBootInfo info = RealChannelCreateTarget(this, kChannelPriority, extraHeapRequest_,
                                                 {bootArgs_.data(), bootArgs_.size()}, hostFlag);
  sharedMemory_ = {info.sharedWindowBase, info.sharedWindowSize};
  extraHeap_ = {info.extraHeapBase, info.extraHeapSize};
  platformId_ = info.platformId;
  bootArgCount_ = info.bootArgCount;

  // Until the host says so, the slots of the rings that it sends on look like messages.
  while (scratchRegisters_->Read(handshake::kHostReady) != handshake::kReady) {
  }
  ExtraHeapAdd();
  ChannelMatching(RealChannelManagerTargetGet, RealChannelIndexTargetGet);
  SharedMemoryCreate();
  DebugAgentCreate();
  new CIPSynchroReal("IPSynchro", this, true);
  scratchRegisters_->Write(handshake::kHostReady, 0);
  return {info.logBufferAddress, info.logBufferSize, info.logBufferStart};
}

void CPlatformEnvironment::SharedMemoryCreate() {
  new CSharedMemory("SharedMemoryManager", this, ChannelManagerGet("SHAREDMALLOC"),
                    ChannelIndexGet("SHAREDMALLOC"));
}

void CPlatformEnvironment::DebugAgentCreate() {
  new CDebugAgent("DEBUG AGENT", this, kDebugAgentPriority, ChannelManagerGet("DEBUG"),
                  ChannelIndexGet("DEBUG"));
}

void CPlatformEnvironment::SharedLoggerCreate(const sLogBuffer& buffer) {
  if (buffer.address != 0 && CLoggerSharedBuffer::Fits(buffer.size, buffer.start)) {
    sharedLogger_ = new CLoggerSharedBuffer(vsnprintf, base::ToPointer(buffer.address), buffer.size,
                                            buffer.start);
  }
}

}  // namespace vrm
