// The controller's construction, its state machines and its power transitions.

#include "tensa/controller/CTensaController.h"

#include <cstdarg>
#include <cstdio>

#include "platform/mediabus/CDMediaBusManager.h"
#include "tensa/abi/back_channel.h"
#include "tensa/debug/CDebugUtility.h"
#include "tensa/debug/CTraceBuffer.h"
#include "tensa/debug/CTraceEventBuffer.h"
#include "tensa/drivers/system.h"
#include "tensa/engine/CTensaDebugEventsManager.h"
#include "tensa/engine/CTensaEngineExeLoop.h"
#include "tensa/port/rustrel.h"
#include "tensa/power/CPowerControlService.h"
#include "tensa/program/CTensaCallManagerVorn.h"
#include "tensa/program/CTensaProgramManagerVorn.h"
#include "tensa/rpc/CRPCClient.h"
#include "tensa/server/CTensaServer.h"
#include "tensa/swe/master/CTensaSwEngineMaster.h"
#include "vrm/buffers/CAsyncBufferManager.h"
#include "vrm/buffers/CBufferPoolDynamicManagerSynch.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/debug/CTimeProfiler.h"
#include "vrm/io/CPipe.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CSignalPool.h"

namespace tensa {
namespace {

using vrm::FSMBegin;
using vrm::FSMEnd;
using vrm::FSMMethod;
using vrm::FSMState;
using vrm::FSMTransition;

// Builds and tears down the controller with the objects it owns, and runs it by state machines:
// one for its power state and one for each stream, all made by a single CFSM. Setup() and
// TearDown() send internal commands 0 and 1, the numbers that CmdInternalProcessor() turns into
// power events; power on creates the buffer pools, while most other objects are made with the
// controller. The task is spawned once the streams and their semaphores exist but before the
// engine, the managers and the server do, so several methods test their pointers for null.
constexpr int kMachineRing = 32;
constexpr int kNotificationDepth = 10;
// Multiplied by the stream count when the pools are made: 4 streams would ask for 80 buffers.
constexpr uint64_t kBuffersPerStream = 20;
// Subtracted from the controller's own priority. Smaller is more urgent, so the pool manager ranks
// above the controller.
constexpr int kPoolManagerPriorityOffset = 16;
constexpr int kProfilerEntries = 256;
constexpr uint64_t kMediaBusCommands = 80;
constexpr int kEnginePriority = 12;
// The program manager's work task runs at 200 - 100, with room for 20 messages.
constexpr uint32_t kProgramManagerPriority = 100;
constexpr uint32_t kProgramManagerDepth = 20;
constexpr int kCallManagerPriority = 24;
constexpr uint32_t kCallManagerRequests = 120;
constexpr uint32_t kSwEngineWorkers = 8;
constexpr uint64_t kSwEngineWorkerDepth = 8;  // the pipe of each worker, and its job slots
/// Boot argument 48, bit 0: keep a trace buffer of this many lines; bit 1: record the kernel's
/// trace events into a ring of this many words.
constexpr uint64_t kTraceBootArg = 48;
constexpr uint32_t kTraceLines = 1024;
// A mask for bit 1, not a bit number.
constexpr uint32_t kTraceEventBit = 2;
constexpr uint32_t kTraceEventWords = 4096;
/// The asynchronous buffer groups of the framework's port, and the buffers that each can hold.
constexpr int kAsyncBufferGroups = 16;
constexpr int kAsyncGroupBuffers = 32;

// The events named by the rows of kChannelTable. The main machine has its own set, the kEvent
// names, so the two must not be mixed when posting.
enum eChannelEvent {
  kChStart,
  kChStop,
  kChStandby,
  kChReset,
  kChCommandNotReady,
  kChCommand,
  kChSetup,
  kChTearDown
};

}  // namespace

using C = CTensaController;

// A second power on has no row, so PowerOnEvent() is not run over pools that are already there.
// Power off takes PowerOffEvent() from powered on but ForcePowerOffEvent() from started. Because
// stop does not leave started, the way back to powered on leads through powered off, and a further
// start simply runs StartEvent() again.
constexpr vrm::sCFSMElem CTensaController::kMainTable[] = {
    FSMBegin("TensaMain"),
    FSMState(kPoweredOff, "powered off"),
    FSMTransition(kEventPowerOn, "power on", kPoweredOn, "powered on", FSMMethod<&C::PowerOnEvent>),
    FSMState(kPoweredOn, "powered on"),
    FSMTransition(kEventReset, "reset", kPoweredOn, "powered on", FSMMethod<&C::ResetEvent>),
    FSMTransition(kEventStop, "stop", kPoweredOn, "powered on"),
    FSMTransition(kEventStart, "start", kStarted, "started", FSMMethod<&C::StartEvent>),
    FSMTransition(kEventPowerOff, "power off", kPoweredOff, "powered off",
                  FSMMethod<&C::PowerOffEvent>),
    FSMState(kStarted, "started"),
    FSMTransition(kEventStart, "start", kStarted, "started", FSMMethod<&C::StartEvent>),
    // Stop leaves the machine started.
    FSMTransition(kEventStop, "stop", kStarted, "started", FSMMethod<&C::StopEvent>),
    FSMTransition(kEventPowerOff, "power off", kPoweredOff, "powered off",
                  FSMMethod<&C::ForcePowerOffEvent>),
    FSMEnd(),
};

// The first command after set-up takes a stream from 1 to 2. A command that is not ready is
// refused in idle only; in the other states it is handled like any command. Start is acted on in
// 1, 2 and 3, while in 4 it is just logged. Standby can be entered only from running. Reset and
// tear down have rows only in 1 and 2, so a running stream is stopped first: 4 to 2, then 2 to 0.
constexpr vrm::sCFSMElem CTensaController::kChannelTable[] = {
    FSMBegin("TensaChannel"),
    FSMState(0, "idle"),
    FSMTransition(kChCommand, 0, &C::ChannelCmd),
    FSMTransition(kChCommandNotReady, 0, &C::ChannelCmdInvalid),
    FSMTransition(kChStop, 0),
    FSMTransition(kChSetup, 1, &C::ChannelSetup),
    FSMState(1, "set up"),
    FSMTransition(kChReset, 1, &C::ChannelReset),
    FSMTransition(kChCommand, 2, &C::ChannelCmd),
    FSMTransition(kChCommandNotReady, 2, &C::ChannelCmd),
    FSMTransition(kChStop, 1),
    FSMTransition(kChStart, 4, &C::ChannelStart),
    FSMTransition(kChTearDown, 0, &C::ChannelTearDown),
    FSMState(2, "ready"),
    FSMTransition(kChReset, 1, &C::ChannelReset),
    FSMTransition(kChCommand, 2, &C::ChannelCmd),
    FSMTransition(kChCommandNotReady, 2, &C::ChannelCmd),
    FSMTransition(kChStop, 2),
    FSMTransition(kChStart, 4, &C::ChannelStart),
    FSMTransition(kChTearDown, 0, &C::ChannelTearDown),
    FSMState(3, "standby"),
    FSMTransition(kChStop, 2, &C::ChannelStop),
    FSMTransition(kChStart, 4, &C::ChannelStart),
    FSMTransition(kChCommand, 3, &C::ChannelCmd),
    FSMTransition(kChCommandNotReady, 3, &C::ChannelCmd),
    FSMState(4, "running"),
    FSMTransition(kChStart, 4, &C::ChannelCmd),
    FSMTransition(kChCommand, 4, &C::ChannelCmd),
    FSMTransition(kChCommandNotReady, 4, &C::ChannelCmd),
    FSMTransition(kChStandby, 3, &C::ChannelStandby),
    FSMTransition(kChStop, 2, &C::ChannelStop),
    FSMEnd(),
};

// Does no more than log the command held in current_, and returns 0 whichever row called it. The
// stream passed in serves only to find the controller.
int CTensaController::ChannelCmd(void* stream) {
  const auto& view = *static_cast<const sStream*>(stream);
  CTensaController& self = *view.controller;
  const uint64_t frequency = IspTimestampFrequency();
  const uint64_t now = IspTimeCodeGet();
  // A frequency of 0 prints as time 0 instead of dividing by it.
  const double at = frequency != 0 ? static_cast<double>(now) / static_cast<double>(frequency) : 0;
  // The channel is the third 32-bit word of the message, so a message must hold at least 12 bytes.
  // With no message 0 is printed, which looks the same as channel 0.
  const uint32_t channel =
      self.current_.message != nullptr ? static_cast<const uint32_t*>(self.current_.message)[2] : 0;
  self.Print("[%s: %.6f] CH = %zx CMD = %#04x [%s]\n", self.Name(), at,
             static_cast<size_t>(channel), self.current_.id, self.CmdStringGet(self.current_.id));
  if ((self.DbgLevel() & kTraceToBuffer) != 0 && CTraceBuffer::instance != nullptr) {
    // The tick difference is cut to 32 bits before it is converted, so it is whole only for gaps
    // under 2^32 ticks. The result is in whole microseconds, and the decimals that %f prints are
    // zeros.
    const uint32_t delta =
        ClockToMicroSecondConvert(static_cast<uint32_t>(now - self.current_.received));
    CTraceBuffer::instance->addItem(
        self.DbgLevel(), "[%s: %.6f (delta: %f us)] CMD = %#04x [%s] Executed.", self.Name(), at,
        static_cast<double>(delta), self.current_.id, self.CmdStringGet(self.current_.id));
  }
  return 0;
}

// Reached from the idle row alone. It logs like ChannelCmd() but returns -1, which marks the
// command as failed.
int CTensaController::ChannelCmdInvalid(void* stream) {
  const auto& view = *static_cast<const sStream*>(stream);
  CTensaController& self = *view.controller;
  const uint32_t channel =
      self.current_.message != nullptr ? static_cast<const uint32_t*>(self.current_.message)[2] : 0;
  self.Print("CH = %zx NOT READY, CMD = %#04x [%s]\n", static_cast<size_t>(channel),
             self.current_.id, self.CmdStringGet(self.current_.id));
  return -1;
}

int CTensaController::ChannelSetup(void* stream) {
  static_cast<const sStream*>(stream)->controller->TracePoint(0, 0);
  return 0;
}

CTensaController::CTensaController(const char* name, vrm::CObject* parent, int priority,
                                   const sChannels& channels, bool secondFlag, uint64_t stackSize,
                                   uint64_t streams)
    : CController(name, parent, priority, true, channels.manager[kIO], channels.index[kIO], nullptr,
                  0, kUnwireWithReply),
      streamCount_(streams),
      secondFlag_(secondFlag),
      streams_(streams, "chDescr != 0"),
      channels_(channels),
      signals_(streams, "signalArray != 0"),
      stackSize_(stackSize) {
  // The hook is registered before the power service and the engine exist, which is why
  // suspendWrapper() tests both pointers.
  vrm::CEnvironment::instance->SuspendHookSet(suspendWrapper, this);
  // Owned by the controller for its whole life; the destructor gives it back under the same tag.
  sharedCommandArea_ =
      vrm::CSharedMemory::instance->Malloc(kSharedCommandAreaBytes, MemoryTag("CCMD"), this);
  VRM_ASSERT(sharedCommandArea_ != nullptr);
  char machineName[kNameSize];
  machines_ = new vrm::CFSM(NameAppend(machineName, "FSM"), this);
  fsm_ = machines_->Create(kMainTable, this, kPoweredOff, kMachineRing);
  VRM_ASSERT_TEXT(fsm_ != nullptr, "fsm != 0");
  // Must come before Spawn(), since it fills signals_, the list of semaphores handed to the new
  // task. It also needs machines_, from which each stream's machine is made.
  CreateStreams();
  Spawn(stackSize_, {signals_.data(), signals_.size()});
  CreateObjects();
}

void CTensaController::CreateStreams() {
  for (uint64_t i = 0; i < streamCount_; ++i) {
    sStream& stream = streams_[i];
    stream = {.index = i, .fsm = nullptr, .controller = this, .word = 0};
    char label[kNameSize];
    // The address of the stream is the context that the channel methods get back as void* and cast
    // to sStream, so the elements of streams_ must stay where they are while the machines exist.
    stream.fsm = machines_->Create(kChannelTable, NameAppend(label, "FSMCh", static_cast<int>(i)),
                                   &stream, 0, kMachineRing);
    VRM_ASSERT_TEXT(stream.fsm != nullptr, "chDescr[i].fsm != 0");
    stream.semaphore = vrm::SignalAcquire();
    VRM_ASSERT_TEXT(stream.semaphore != 0, "signalAvail == true");
    stream.notifications =
        new vrm::CPipe(NameAppend(label, "NotifCh", static_cast<int>(i)), this, kNotificationDepth);
    // The semaphore attached to the pipe is the one stored in signals_[i]. That is how
    // SignalProcessor() gets from a signal to the stream whose pipe has a message.
    stream.notifications->AttachSemaphore(stream.semaphore);
    stream.notifications->AttachFilter(this);
    signals_[i] = stream.semaphore;
  }
}

void CTensaController::CreateObjects() {
  // The profiler is given the same clock functions that ChannelCmd() uses, and it is made first so
  // that the later steps can be timed.
  profiler_ = new vrm::CTimeProfiler("TimeProfiler", this, kProfilerEntries, IspTimeCodeGet,
                                     IspTimestampFrequency, ClockToMicroSecondConvert);
  profiler_->ProfilingBegin();
  rpc_ = new CRPCClient("RPCDaemon", this, Priority(), channels_.manager[kIOToHost],
                        channels_.index[kIOToHost]);
  side_.power = CPowerControlService::Create(ChipIDGet(), ChipRevGet(), this);
  VRM_ASSERT_TEXT(side_.power != nullptr, "__null != pPowerControlService");
  rpcWaitSem = vrm::SignalAcquire();
  VRM_ASSERT_TEXT(rpcWaitSem != 0, "rpcWaitSem != (SEMA)0");
  // Made before the engine, which takes it as an argument, and deleted after it.
  hwState_ = new CTensaHWState("hwState", this, 2, 1);
  side_.engine =
      CTensaEngineExeLoop::CreateTensaEngine("TensaEngine", nullptr, kEnginePriority, hwState_);
  VRM_ASSERT_TEXT(side_.engine != nullptr, "pTensaExe");
  rustrelVrmInit(0);
  auto* programs =
      createTensaProgramManager(MemoryTag("Prgm"), kProgramManagerDepth, kProgramManagerPriority);
  VRM_ASSERT_TEXT(programs != nullptr, "__null != pProgManager");
  side_.programs = programs;
  // The programs are loaded before the call manager and the server are built, as both are handed
  // this manager.
  programs->loadProgram();
  side_.calls = new CTensaCallManagerVorn("TensaCallManager", this, kCallManagerPriority,
                                          kCallManagerRequests, programs);
  swEngine_ = new CTensaSwEngineMaster("TensaSwEngine", this,
                                       {.numWorkers = kSwEngineWorkers,
                                        .pipeDepth = kSwEngineWorkerDepth,
                                        .jobSlots = kSwEngineWorkerDepth});
  mediaBus_ = new vrm::CDMediaBusManager("PemvoDMBusManager", this, Priority(), kMediaBusCommands,
                                         true, true);
  // Starts at 0 so that both traces are off unless asked for. An argument of 1 makes the line
  // buffer, 2 the event ring, and 3 both.
  uint32_t traceArgument = 0;
  if (vrm::CEnvironment::instance->BootArg(kTraceBootArg, &traceArgument) == 0 &&
      (traceArgument & 1) != 0) {
    traceBuffer_ = new CTraceBuffer("TENSATraceBuffer", this, kTraceLines);
  }
  if ((traceArgument & kTraceEventBit) != 0) {
    traceEvents_ = new CTraceEventBuffer("TENSATraceEvents", this, kTraceEventWords);
  }
  asyncBuffers_ =
      new vrm::CAsyncBufferManager("AsyncBuffers", this, kAsyncBufferGroups, kAsyncGroupBuffers);
  debugUtility_ = new CDebugUtility("DebugUtil", this);
  debugEvents_ = new CTensaDebugEventsManager("DbgEventsManager", this);
  // Last, so that it finds the trace buffer and the debug utility in place.
  side_.server = new CTensaServer("TensaServer", this, CTensaServer::kPriority, programs);
}

// Users go before what they use: the server and the call manager before the program manager they
// were given, and the engine before hwState_. The trace objects may never have been made, and
// delete does nothing on null. pools_ is not in the list; PowerOffEvent() frees it.
CTensaController::~CTensaController() {
  delete swEngine_;
  delete side_.server;
  delete side_.calls;
  delete side_.programs;
  rustrelVrmDeInit(0);
  delete side_.engine;
  delete hwState_;
  delete side_.power;
  delete debugEvents_;
  delete debugUtility_;
  delete mediaBus_;
  delete traceBuffer_;
  delete traceEvents_;
  delete asyncBuffers_;
  delete profiler_;
  delete rpc_;
  vrm::SignalReturn(rpcWaitSem);
  // The task waits on the streams' semaphores and SignalProcessor() reads their pipes, so it is
  // ended before the pipes and machines are deleted.
  TaskEnd();
  for (sStream& stream : streams_) {
    delete stream.notifications;
    machines_->Delete(stream.fsm);
  }
  // The machines are handed back one by one before the CFSM that made them goes.
  machines_->Delete(fsm_);
  delete machines_;
  vrm::CSharedMemory::instance->Free(sharedCommandArea_, MemoryTag("CCMD"));
}

void CTensaController::Setup() { CmdInternal(0); }
void CTensaController::TearDown() { CmdInternal(1); }

void CTensaController::CmdInternalProcessor(uint32_t command) {
  // Needed because the next line takes everything but 0 for power off.
  VRM_ASSERT(command <= 1);
  vrm::CFSM::PostCallback(fsm_, command == 0 ? kEventPowerOn : kEventPowerOff);
}

// Creates the pools, brings the streams back to their starting values and reports that the
// controller is ready. The profiler is tested for null at each mark because the task is already
// running while CreateObjects() is still at work.
int CTensaController::PowerOnEvent() {
  if (profiler_ != nullptr) {
    profiler_->Profiling("POWER_ON");
  }
  Print("[%s] POWERON (this=%p)\n", Name(), static_cast<void*>(this));
  char poolName[kNameSize];
  pools_ = new vrm::CBufferPoolDynamicManagerSynch(
      NameAppend(poolName, "PoolMan"), this, Priority() - kPoolManagerPriorityOffset,
      channels_.manager[kBufferToTarget], channels_.index[kBufferToTarget],
      channels_.manager[kBufferToHost], channels_.index[kBufferToHost],
      kBuffersPerStream * streamCount_, secondFlag_);
  if (profiler_ != nullptr) {
    profiler_->Profiling("DYNPOOL_CREATED");
  }
  // Only the plain fields are set again. The machine, the semaphore and the pipe come from
  // CreateStreams() and are kept from one power cycle to the next.
  for (uint64_t i = 0; i < streamCount_; ++i) {
    streams_[i].index = i;
    streams_[i].controller = this;
    streams_[i].word = 0;
  }
  Print("[%s] CTRL READY\n", Name());
  if (profiler_ != nullptr) {
    profiler_->Profiling("CTRL_READY");
  }
  TracePoint(0, 0);
  return 0;
}

// The controller's own part is shut down while the pools still exist, and only then are they
// deleted. Clearing pools_ leaves no dangling pointer until the next power on makes new ones.
int CTensaController::PowerOffEvent() {
  ControllerDelete(nullptr);
  delete pools_;
  pools_ = nullptr;
  return 0;
}

// Looks up the stream by comparing semaphores and takes one message without waiting; the message
// is dropped with an error in the log. An empty pipe is passed over silently and still gives 0.
// The result is -1 only if the signal belongs to no stream.
int CTensaController::SignalProcessor(vrm::Semaphore signal) {
  for (sStream& stream : streams_) {
    if (stream.semaphore == signal) {
      vrm::vrmMsg message;
      if (stream.notifications->Pend(&message, vrm::kNoWait) == 0) {
        // No notification has a handler in this generation.
        VRM_ERROR("stream %zu: notification ignored", static_cast<size_t>(stream.index));
      }
      return 0;
    }
  }
  return -1;
}

void CTensaController::suspendWrapper(void* controller, int phase) {
  auto& self = *static_cast<CTensaController*>(controller);
  // Other phases are ignored. In this one the power service is reset before the engine.
  if (phase == 1) {
    if (self.side_.power != nullptr) {
      self.side_.power->Reset();
    }
    if (self.side_.engine != nullptr) {
      self.side_.engine->Reset();
    }
  }
}

// With printing switched off, the line is kept out of the trace buffer as well as the log.
void CTensaController::Print(const char* format, ...) const {
  if (!printEnable_) {
    return;
  }
  va_list arguments;
  va_start(arguments, format);
  if (traceBuffer_ != nullptr) {
    // Walking a va_list uses it up, so the trace buffer gets a copy and the logger the original.
    // Each va_copy and va_start needs its own va_end.
    va_list copy;
    va_copy(copy, arguments);
    traceBuffer_->addItemV(255, format, copy);
    va_end(copy);
  }
  vrm::CLogger::VPrint(format, arguments);
  va_end(arguments);
}

// A trace point raised before the RPC client exists is dropped without a word.
void CTensaController::TracePoint(uint32_t type, uint32_t code, uint32_t a, uint32_t b, uint32_t c,
                                  uint32_t d) const {
  if (rpc_ != nullptr) {
    rpc_->TracePost2Host(type, code, a, b, c, d);
  }
}

void CTensaController::Info() const {
  CController::Info();
  InfoPrint("  Streams = %d\n", static_cast<int>(streamCount_));
  InfoPrint("  Controller = %p\n", nullptr);
  InfoPrint("  Command log [Last issued first]:\n");
  if (commandsReceived_ == 0) {
    InfoPrint("    No commands issued so far.\n");
    return;
  }
  // Until the ring has filled, only the entries written so far are shown.
  const uint32_t shown = std::min(commandsReceived_, kCommandLogEntries);
  for (uint32_t i = 0; i < shown; ++i) {
    // Counts back from the newest command, and the remainder finds its slot. If the ring had 8
    // entries, 10 commands would print as 9 down to 2, with number 9 in slot 1.
    const uint32_t sequence = commandsReceived_ - 1 - i;
    const sLogEntry& entry = commandLog_[sequence % kCommandLogEntries];
    const char* name = CmdStringGet(entry.id);
    // Stream numbers run from 0 to streamCount_ - 1, so streamCount_ itself marks a command that
    // belongs to no channel.
    if (entry.channel == streamCount_) {
      InfoPrint("    [%08d] ->        %#08x [%s]\n", sequence, entry.id, name);
    } else {
      InfoPrint("    [%08d] -> [CH %u] %#08x [%s]\n", sequence,
                static_cast<unsigned>(entry.channel), entry.id, name);
    }
  }
}

}  // namespace tensa
