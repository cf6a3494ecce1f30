// The statistics filter's frame machine: its table, its actions and the command queues.

#include <algorithm>
#include <cstring>

#include "irisk/abi/host_metadata.h"
#include "irisk/drivers/festats/CFEStatsDrv.h"
#include "irisk/drivers/frontend/CBankedBlock.h"
#include "irisk/drivers/frontend/CConfigDrv.h"
#include "irisk/drivers/frontend/CDMADrv.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/stats/CFEStatQuil.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {

using vrm::FSMBegin;
using vrm::FSMEnd;
using vrm::FSMMethod;
using vrm::FSMState;
using vrm::FSMTransition;

// A reset leads from Created to Initialised, a first command or a start leads on, and frames move
// between Idle, Collecting and CollectingNext, the last meaning that a second frame is already
// programmed. A stop during collection waits for the frames in hand: StoppingNext completes into
// Stopping, and Stopping into Halted. Created and both stopping states have no command row, so a
// command posted there ends in CmdRejected.
const vrm::sCFSMElem CFEStatQuil::statsFSMDefinition[] = {
    FSMBegin("statsFSMDefinition"),
    FSMState(kStateCreated, "Created"),
    FSMTransition(kEventReset, "reset", kStateInitialised, "Initialised",
                  FSMMethod<&CFEStatQuil::EventReset>),
    FSMState(kStateInitialised, "Initialised"),
    FSMTransition(kEventCommand, "cmd", kStateHalted, "Halted",
                  FSMMethod<&CFEStatQuil::EventCmdStopped>),
    FSMTransition(kEventStart, "start", kStateIdle, "Idle", FSMMethod<&CFEStatQuil::EventStart>),
    FSMTransition(kEventReset, "reset", kStateInitialised, "Initialised"),
    FSMTransition(kEventTearDown, "teardown", kStateCreated, "Created"),
    FSMState(kStateHalted, "Halted"),
    FSMTransition(kEventCommand, "cmd", kStateHalted, "Halted",
                  FSMMethod<&CFEStatQuil::EventCmdStopped>),
    FSMTransition(kEventStart, "start", kStateIdle, "Idle", FSMMethod<&CFEStatQuil::EventStart>),
    FSMTransition(kEventHwReset, "hwreset", kStateHalted, "Halted",
                  FSMMethod<&CFEStatQuil::EventHwReset>),
    FSMTransition(kEventReset, "reset", kStateInitialised, "Initialised",
                  FSMMethod<&CFEStatQuil::EventReset>),
    FSMTransition(kEventTearDown, "teardown", kStateCreated, "Created"),
    FSMState(kStateIdle, "Idle", FSMMethod<&CFEStatQuil::Ready>),
    FSMTransition(kEventCommand, "cmd", kStateIdle, "Idle", FSMMethod<&CFEStatQuil::EventCmd>),
    FSMTransition(kEventStop, "stop", kStateHalted, "Halted",
                  FSMMethod<&CFEStatQuil::EventStopInReady>),
    FSMTransition(kEventInput, "input", kStateCollecting, "Collecting",
                  FSMMethod<&CFEStatQuil::InputProcess>),
    FSMState(kStateCollecting, "Collecting", FSMMethod<&CFEStatQuil::WaitForStats>),
    FSMTransition(kEventCommand, "cmd", kStateCollecting, "Collecting",
                  FSMMethod<&CFEStatQuil::EventCmd>),
    FSMTransition(kEventInput, "input", kStateCollecting, "Collecting",
                  FSMMethod<&CFEStatQuil::EventInputQueue>),
    FSMTransition(kEventProgramNext, "next", kStateCollectingNext, "CollectingNext",
                  FSMMethod<&CFEStatQuil::InputProcessNext>),
    FSMTransition(kEventAE, "ae", kStateCollecting, "Collecting", FSMMethod<&CFEStatQuil::EventAE>),
    FSMTransition(kEventAWB, "awb", kStateCollecting, "Collecting",
                  FSMMethod<&CFEStatQuil::EventAWB>),
    FSMTransition(kEventAF, "af", kStateCollecting, "Collecting", FSMMethod<&CFEStatQuil::EventAF>),
    FSMTransition(kEventLTM, "ltm", kStateCollecting, "Collecting",
                  FSMMethod<&CFEStatQuil::EventLTM>),
    FSMTransition(kEventHR, "hr", kStateCollecting, "Collecting", FSMMethod<&CFEStatQuil::EventHR>),
    FSMTransition(kEventAllCollected, "all", kStateCollecting, "Collecting",
                  FSMMethod<&CFEStatQuil::EventAllStatCollected>),
    FSMTransition(kEventComplete, "complete", kStateIdle, "Idle",
                  FSMMethod<&CFEStatQuil::ProcessCompleted>),
    FSMTransition(kEventStop, "stop", kStateStopping, "Stopping",
                  FSMMethod<&CFEStatQuil::EventStopping>),
    FSMState(kStateCollectingNext, "CollectingNext", FSMMethod<&CFEStatQuil::WaitForStats>),
    FSMTransition(kEventCommand, "cmd", kStateCollectingNext, "CollectingNext",
                  FSMMethod<&CFEStatQuil::EventCmd>),
    FSMTransition(kEventInput, "input", kStateCollectingNext, "CollectingNext"),
    FSMTransition(kEventAE, "ae", kStateCollectingNext, "CollectingNext",
                  FSMMethod<&CFEStatQuil::EventAE>),
    FSMTransition(kEventAWB, "awb", kStateCollectingNext, "CollectingNext",
                  FSMMethod<&CFEStatQuil::EventAWB>),
    FSMTransition(kEventAF, "af", kStateCollectingNext, "CollectingNext",
                  FSMMethod<&CFEStatQuil::EventAF>),
    FSMTransition(kEventLTM, "ltm", kStateCollectingNext, "CollectingNext",
                  FSMMethod<&CFEStatQuil::EventLTM>),
    FSMTransition(kEventHR, "hr", kStateCollectingNext, "CollectingNext",
                  FSMMethod<&CFEStatQuil::EventHR>),
    FSMTransition(kEventAllCollected, "all", kStateCollectingNext, "CollectingNext",
                  FSMMethod<&CFEStatQuil::EventAllStatCollected>),
    FSMTransition(kEventComplete, "complete", kStateCollecting, "Collecting",
                  FSMMethod<&CFEStatQuil::ProcessCompletedToNext>),
    FSMTransition(kEventStop, "stop", kStateStoppingNext, "StoppingNext",
                  FSMMethod<&CFEStatQuil::EventStopping>),
    FSMState(kStateStopping, "Stopping", FSMMethod<&CFEStatQuil::WaitForStats>),
    FSMTransition(kEventInput, "input", kStateStopping, "Stopping",
                  FSMMethod<&CFEStatQuil::EventBufferDropped>),
    FSMTransition(kEventAE, "ae", kStateStopping, "Stopping",
                  FSMMethod<&CFEStatQuil::EventStoppingAE>),
    FSMTransition(kEventAWB, "awb", kStateStopping, "Stopping",
                  FSMMethod<&CFEStatQuil::EventStoppingAWB>),
    FSMTransition(kEventAF, "af", kStateStopping, "Stopping",
                  FSMMethod<&CFEStatQuil::EventStoppingAF>),
    FSMTransition(kEventLTM, "ltm", kStateStopping, "Stopping",
                  FSMMethod<&CFEStatQuil::EventStoppingLTM>),
    FSMTransition(kEventHR, "hr", kStateStopping, "Stopping",
                  FSMMethod<&CFEStatQuil::EventStoppingHR>),
    FSMTransition(kEventAllCollected, "all", kStateStopping, "Stopping",
                  FSMMethod<&CFEStatQuil::EventAllStatCollected>),
    FSMTransition(kEventComplete, "complete", kStateHalted, "Halted",
                  FSMMethod<&CFEStatQuil::EventStop>),
    FSMState(kStateStoppingNext, "StoppingNext", FSMMethod<&CFEStatQuil::WaitForStats>),
    FSMTransition(kEventInput, "input", kStateStoppingNext, "StoppingNext",
                  FSMMethod<&CFEStatQuil::EventBufferDropped>),
    FSMTransition(kEventAE, "ae", kStateStoppingNext, "StoppingNext",
                  FSMMethod<&CFEStatQuil::EventStoppingAE>),
    FSMTransition(kEventAWB, "awb", kStateStoppingNext, "StoppingNext",
                  FSMMethod<&CFEStatQuil::EventStoppingAWB>),
    FSMTransition(kEventAF, "af", kStateStoppingNext, "StoppingNext",
                  FSMMethod<&CFEStatQuil::EventStoppingAF>),
    FSMTransition(kEventLTM, "ltm", kStateStoppingNext, "StoppingNext",
                  FSMMethod<&CFEStatQuil::EventStoppingLTM>),
    FSMTransition(kEventHR, "hr", kStateStoppingNext, "StoppingNext",
                  FSMMethod<&CFEStatQuil::EventStoppingHR>),
    FSMTransition(kEventAllCollected, "all", kStateStoppingNext, "StoppingNext",
                  FSMMethod<&CFEStatQuil::EventAllStatCollected>),
    FSMTransition(kEventComplete, "complete", kStateStopping, "Stopping",
                  FSMMethod<&CFEStatQuil::ProcessCompletedToNext>),
    FSMEnd(),
};

int CFEStatQuil::EventReset() {
  Reset();
  return 0;
}

int CFEStatQuil::EventHwReset() {
  HwReset();
  return 0;
}

// The interrupts are unmasked last, so the handlers are registered and the counts are zero before
// the first one can arrive.
int CFEStatQuil::EventStart() {
  InterruptsRegister();
  std::fill(std::begin(collectedCount_), std::end(collectedCount_), 0);
  frameCounter_ = 0;
  InterruptsUnmask();
  return 0;
}

int CFEStatQuil::EventStopping() {
  // The deferred commands still queued are answered when the stop ends, within its own bound.
  stopWatched_ = true;
  // One timer serves both the stop and the deferred commands. stopWatched_ is set before this so
  // that DeferredBoundRestart leaves the timer to the stop; clearing the semaphore removes an
  // expiry that had already been signalled for the deferred commands.
  vrm::os::TimerStop(watchdog_);
  vrm::os::SemaphoreClear(deferredTimeout_);
  vrm::os::TimerStart(watchdog_, kStopWatchdogMs, 0, timeoutSemaphore_);
  // The sender of the stop is answered by EventStopInReady, once the last frame has completed.
  stopCommand_ = CmdDeferringRequest();
  return 0;
}

int CFEStatQuil::EventStopInReady() {
  // A capture still waiting has no frame left to take its histogram from.
  ColorHistCaptureCancel();
  // Masking comes before unregistering, so no interrupt can arrive for a handler that is already
  // gone.
  InterruptsMask();
  InterruptsUnregister();
  if (filterMode_ == kStreamingDma && CConfigDrv::instance != nullptr) {
    CConfigDrv::instance->DataDestinationConfig(eDataSource{5 + pipeIndex}, kDataDestinationNone,
                                                kRegisterBank0);
  }
  // The flush runs while stopWatched_ may still be set, so the drops it makes do not restart the
  // timer. After the flag is cleared, DeferredBoundRestart stops the timer and starts it again
  // just if a deferred command is still waiting.
  FlushCommandQueues();
  stopWatched_ = false;
  DeferredBoundRestart();
  // The exchange empties the member, so a later stop cannot answer the same sender again.
  CmdAcknowledge(std::exchange(stopCommand_, {}));
  return 0;
}

// The stop after a collection releases the last frame first and then follows the same path as a
// stop from Idle.
int CFEStatQuil::EventStop() {
  vrm::os::TimerStop(watchdog_);
  ProcessCompleted();
  return EventStopInReady();
}

int CFEStatQuil::EventBufferDropped() {
  // A buffer that arrives during a stop will not be processed. The whole queue is emptied, which
  // also answers the deferred commands in it.
  FlushCommandQueues();
  return 0;
}

// Idle keeps itself going with this: as long as a buffer waits, it takes the reference and posts
// the input event. The entry is held in current_, so InputProcess does not fetch another.
int CFEStatQuil::Ready(int) {
  if (current_->entry == nullptr) {
    current_->entry = inputQueue_.GetBuffRef();
  }
  if (current_->entry != nullptr) {
    PostEvent(kEventInput);
  }
  return 0;
}

int CFEStatQuil::WaitForStats(int) {
  // The sets have to match exactly. A frame that arrives in two parts also waits for hold_ to
  // drop, since its first part alone can fill the set.
  if (collectedSet == expectedSet && hold_ == 0) {
    PostEvent(kEventComplete);
  }
  return 0;
}

int CFEStatQuil::EventInputQueue() {
  // Only a frame that is waiting, and room to program it, make a next frame.
  const vrm::CMsgQueue::sEntry* head = inputQueue_.PeekByIndex(0);
  // Programming ahead needs the second register bank, which is in use just with bankOpMode 1, and
  // an empty next_, as no more than one frame is prepared in advance.
  if (bankOpMode == 1 && next_->entry == nullptr && head != nullptr &&
      head->kind == vrm::eCListMsgCmdType::kBufferReference) {
    PostEvent(kEventProgramNext);
  }
  return 0;
}

int CFEStatQuil::InputProcess() {
  // The header is filled once after a start, before the first frame's buffers are prepared from
  // it.
  if (std::exchange(firstFrameAfterStart_, false)) {
    StatHdrBufferFill();
  }
  if (current_->entry == nullptr) {
    current_->entry = inputQueue_.GetBuffRef();
  }
  if (current_->entry == nullptr) {
    return 0;  // the frame was taken by an earlier event; this one finds nothing to do
  }
  ++frameCounter_;
  // The source is started at the end, after settings, DMAs, interrupts and outputs are in place;
  // data that arrived earlier would meet a block that is half programmed.
  InputProcessCommon(current_);
  ConfigRTDMAs(current_);
  StatInterruptSelect();
  OutputPrepare();
  StartSource(current_);
  return 0;
}

// The next frame is written to its own bank while the current one is still being collected.
// Interrupt selection and output preparation are left out, because they belong to the running
// frame; ProcessCompletedToNext does them after the swap.
int CFEStatQuil::InputProcessNext() {
  next_->entry = inputQueue_.GetBuffRef();
  if (next_->entry == nullptr) {
    return 0;
  }
  ++frameCounter_;
  if (statsDrv_ != nullptr) {
    statsDrv_->RegisterBankSelect(eRegisterBankSelection{next_->bankFlag});
  }
  InputProcessCommon(next_);
  StartSource(next_);
  if (statsDrv_ != nullptr) {
    // The selection goes back to the running frame's bank, otherwise later driver calls for that
    // frame would reach the registers of the next one.
    statsDrv_->RegisterBankSelect(eRegisterBankSelection{current_->bankFlag});
  }
  return 0;
}

void CFEStatQuil::StartSource(const sProcessingFrameDescr* descr) {
  // Just a frame that is read from memory needs a start here: it must have the input mode, a raw
  // buffer and a request in its metadata. For any other frame this returns without touching the
  // source.
  const sMetaData* metadata = MetaDataOf(descr);
  if (metadata == nullptr || descr->inputMode != 1 || BufferOf(descr, kBufferRaw) == nullptr ||
      !MemoryInputRequested(metadata)) {
    return;
  }
  // An offset of 0 means that the host metadata has no DMA section. The buffer's size goes along
  // with the pointer, so the driver knows how far it may read.
  if (sCIspMetaDataShared* host = HostMetaDataOf(descr);
      host != nullptr && rawDma_ != nullptr && host->sectionOffset[kHostMetaDmaConfig] != 0) {
    rawDma_->DMAConfigInfoGet(static_cast<uint32_t>(Channel()), host,
                              BufferOf(descr, kBufferHostMetaData)->Size());
  }
  if (CConfigDrv* config = CConfigDrv::instance) {
    config->SourceGo(eDataSource{5 + pipeIndex}, eRegisterBank{descr->bankFlag},
                     eRegisterBank{255});
  }
}

// The per-statistic events: the subclass processes and marks them.
int CFEStatQuil::EventAE() {
  AEStatsProcess();
  return 0;
}
int CFEStatQuil::EventAWB() {
  AWBStatsProcess();
  return 0;
}
int CFEStatQuil::EventAF() {
  AFStatsProcess();
  return 0;
}
int CFEStatQuil::EventLTM() {
  LTMStatsProcess();
  return 0;
}
int CFEStatQuil::EventHR() {
  HDRStatsProcess();
  return 0;
}

// While stopping, a statistic is marked as collected without being processed. The mark is still
// needed, because WaitForStats completes the frame, and with it the stop, when the sets match.
int CFEStatQuil::EventStoppingStat(uint32_t bit) {
  collectedSet |= bit;
  return 0;
}
int CFEStatQuil::EventStoppingAE() { return EventStoppingStat(kCollectedAE); }
int CFEStatQuil::EventStoppingAWB() { return EventStoppingStat(kCollectedAWB); }
int CFEStatQuil::EventStoppingAF() { return EventStoppingStat(kCollectedAF); }
int CFEStatQuil::EventStoppingLTM() { return EventStoppingStat(kCollectedLTM); }
int CFEStatQuil::EventStoppingHR() { return EventStoppingStat(kCollectedHR); }

int CFEStatQuil::EventAllStatCollected() {
  // The outputs are detached before the set is marked complete, so the block no longer writes to
  // the frame's buffers when completion releases them.
  if (statsDrv_ != nullptr) {
    statsDrv_->TileMiscStatDMAOutputEnable(false);
    statsDrv_->ThumbnailDMATransfer(nullptr, 0);
    statsDrv_->LocalHistogramDMATransfer(nullptr, 0);
    statsDrv_->FPNSDMATransfer(nullptr);
  }
  collectedSet |= kCollectedAll;
  UpdateLocalHistogram();
  stoppedFlag_ = false;
  // A frame collected in two parts holds until its second all-statistics event, whatever its
  // messages carry.
  const sMetaData* metadata = MetaDataOf(current_);
  if (hold_ != 0 && metadata != nullptr && metadata->stats.twoPartFrame != 0) {
    // The first event of a two-part frame notes that one half is done, and the second one lifts
    // the hold. For other frames hold_ is not changed here.
    if (secondHalf_ == 0) {
      secondHalf_ = 1;
    } else {
      hold_ = 0;
    }
  }
  // Bits 24 to 27 hold the frame type, so a word of 0x02000000 gives type 2. The message goes out
  // when both of its buffers are present.
  if (metadata != nullptr && SyncedChannel() && Channel() <= 1 &&
      ((metadata->pdaf.frameTypeWord >> 24) & 0xF) == 2 && fodMessage_.buffers.count == 2) {
    Post(kOutputFOD, fodMessage_);
  }
  return 0;
}

// The hardware is detached first and the buffers are released after it, so nothing still writes
// into memory that has been given back. It serves the normal end of a frame, the step to a
// prepared frame and the end of a stop.
int CFEStatQuil::ProcessCompleted() {
  sProcessingFrameDescr* descr = current_;
  const sMetaData* metadata = MetaDataOf(descr);
  CConfigDrv* config = CConfigDrv::instance;
  if (descr->inputMode == 1 && BufferOf(descr, kBufferRaw) != nullptr && config != nullptr &&
      metadata != nullptr) {
    const eDataSource source{5 + pipeIndex};
    config->DataDestinationConfig(source, kDataDestinationNone, eRegisterBank{descr->bankFlag});
    config->SourceGo(source, eRegisterBank{descr->bankFlag}, eRegisterBank{255});
    if (rawDma_ != nullptr) {
      rawDma_->Enable(false);
    }
  }
  collectedSet = 0;
  if (lsc_ != nullptr) {
    lsc_->LSCTableSet(nullptr, 128);
  }
  if (outDma_ != nullptr) {
    outDma_->Enable(false);
  }
  if (descr->statsBuffer != nullptr) {
    descr->statsBuffer->Release();
  }
  if (descr->rawOutput != nullptr) {
    descr->rawOutput->Release();
  }
  // The entry is freed before the descriptor is cleared, since clearing it would lose the pointer.
  BuffRefFree(descr->entry);
  *descr = {};
  // The prepared frame, or an empty descriptor if there is none, becomes the current one, and the
  // cleared descriptor is free for the next.
  std::swap(current_, next_);
  hold_ = 0;
  secondHalf_ = 0;
  return 0;
}

int CFEStatQuil::ProcessCompletedToNext() {
  ProcessCompleted();
  // After the swap current_ is the frame programmed ahead, which now gets the interrupt selection
  // and outputs that InputProcessNext left out.
  if (current_->entry != nullptr) {
    StatInterruptSelect();
    OutputPrepare();
  }
  return 0;
}

// Commands.

int CFEStatQuil::CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) {
  // The number is checked before it is used as an index. Every refusal below gives the sender its
  // answer through Refuse and returns -1.
  if (type >= kFEStatCmdCount || kCommandRows[type].handler == nullptr ||
      kCommandRows[type].path == ePath::kRefused) {
    Refuse();
    return -1;
  }
  const sCommandRow& row = kCommandRows[type];
  // Immediate commands write their result into the same memory, so the room has to hold the whole
  // payload as well. A room of 0 passes this test and is not taken as too small.
  if (length < row.payloadBytes ||
      (row.path == ePath::kNow && room < row.payloadBytes && room != 0)) {
    Refuse();
    return -1;
  }
  // These rows run on the caller's own memory with no copy, which is how the get commands return
  // their results.
  if (row.path == ePath::kNow || row.path == ePath::kNowDeferred) {
    if ((this->*row.handler)(arguments) != 0) {
      Refuse();
      return -1;
    }
    return 0;
  }
  if (type == kFEStatCmdAFWindowsSet) {
    // The caller's record is taken as it is now.
    const auto* payload = static_cast<const fe_stat_cmd::sAddress*>(arguments);
    if (payload->address == 0) {
      Refuse();
      return -1;
    }
    *afWindowsWork_ = *reinterpret_cast<const sCFEStatAFWindowsSet*>(payload->address);
  }
  auto* entry = static_cast<vrm::CMsgQueue::sEntry*>(commandPool_.Get());
  if (entry == nullptr) {
    Refuse();  // no command entry is free
    return -1;
  }
  *entry = {.kind = vrm::eCListMsgCmdType::kCommand,
            .value = type,
            .length = kCommandPayload,
            .callback = &CommandCallback};
  auto* copy = static_cast<uint8_t*>(entry->Payload());
  // The copy stops at kDeferredHandleOffset, so a long payload cannot run into the handle stored
  // there, and the clearing gives zeros to whatever a short one leaves out.
  std::memset(copy, 0, kCommandPayload);
  std::memcpy(copy, arguments, std::min<uint64_t>(length, kDeferredHandleOffset));
  if (row.path == ePath::kQueuedDeferred) {
    // The sender's handle travels inside the entry, so whoever runs or drops it can answer. Each
    // DeferredWaitBegin is matched by the decrement in DeferredAnswer.
    const vrm::sDeferredCmd handle = CmdDeferringRequest();
    std::memcpy(copy + kDeferredHandleOffset, &handle, sizeof handle);
    DeferredWaitBegin();
  }
  // The entry is handed to the state machine through this one slot. EventCmd, EventCmdStopped and
  // CmdRejected empty it by exchange, so the entry has a single owner at any time.
  pendingCommand_ = entry;
  PostEvent(kEventCommand, &CmdRejected);
  return 0;
}

void CFEStatQuil::CmdRejected(void* context, int result) {
  auto* self = static_cast<CFEStatQuil*>(context);
  // An empty slot means that an event method has already taken the entry, so there is nothing left
  // to drop.
  if (result == vrm::CFSM::kDone || self->pendingCommand_ == nullptr) {
    return;
  }
  // Created, or stopping: nothing will run it. A command that waits for its frame is answered by
  // the drop, which ends its handling, so the refusal answers only one that would have had 0.
  self->CommandDrop(std::exchange(self->pendingCommand_, nullptr), -1);
  self->Refuse();
}

int CFEStatQuil::EventCmd() {
  vrm::CMsgQueue::sEntry* entry = std::exchange(pendingCommand_, nullptr);
  if (entry == nullptr) {
    return 0;
  }
  // The first payload byte chooses the queue: non-zero goes to applyQueue_, which the next frame
  // runs, and 0 goes to heldQueue_.
  const auto* flag = static_cast<const uint8_t*>(entry->Payload());
  vrm::CMsgQueue& queue = *flag != 0 ? applyQueue_ : heldQueue_;
  if (queue.Put(entry) != 0) {
    CommandDrop(entry, -1);
  }
  return 0;
}

// With no frame running, commands take effect at once. With bankOpMode 1 each one is run for both
// banks, so either bank is ready for the first frame, and a command that fails on the first bank
// is not tried on the second.
int CFEStatQuil::EventCmdStopped() {
  vrm::CMsgQueue::sEntry* entry = std::exchange(pendingCommand_, nullptr);
  if (entry != nullptr && applyQueue_.Put(entry) != 0) {
    CommandDrop(entry, -1);
    // The dropped entry is back in the pool and may be handed out again, so its pointer must not
    // match a command in the loop below.
    entry = nullptr;
  }
  MoveInputCommands();
  bool refused = false;
  while (vrm::CMsgQueue::sEntry* command = applyQueue_.GetCmd()) {
    if (statsDrv_ == nullptr) {
      refused = refused || command == entry;
      CommandDrop(command, -1);
      continue;
    }
    statsDrv_->RegisterBankSelect(kRegisterBank0);
    // The second argument is true just for the last run of a command. A deferred sender is
    // therefore answered after both banks have its setting, or at the first failure.
    int status = CommandRun(command, bankOpMode != 1);
    if (bankOpMode == 1 && status == 0) {
      statsDrv_->RegisterBankSelect(kRegisterBank1);
      status = CommandRun(command, true);
      statsDrv_->RegisterBankSelect(kRegisterBank0);
    }
    // The sender of the command that set this off still waits, and learns of a refusal.
    refused = refused || (command == entry && status != 0);
    commandPool_.Return(command);
  }
  if (refused) {
    Refuse();
  }
  return 0;
}

// Commands that came with the frame queue are copied into entries of applyQueue_, and the
// originals go back to bufferPool_, the pool they belong to. When no copy can be queued, the
// command is dropped into that same pool.
void CFEStatQuil::MoveInputCommands() {
  while (vrm::CMsgQueue::sEntry* command = inputQueue_.GetCmd()) {
    if (applyQueue_.Put(command->value, command->length, command->Payload(), command->callback) !=
        0) {
      CommandDrop(command, -1, bufferPool_);
      continue;
    }
    bufferPool_.Return(command);
  }
}

void CFEStatQuil::CommandProcess() {
  if (bankOpMode == 1) {
    // This frame programs the other bank: what the last frame applied is applied again here.
    while (vrm::CMsgQueue::sEntry* command = reapplyQueue_.GetCmd()) {
      CommandRun(command, true);
      commandPool_.Return(command);
    }
  }
  MoveInputCommands();
  while (vrm::CMsgQueue::sEntry* command = applyQueue_.GetCmd()) {
    CommandRun(command, bankOpMode != 1);
    if (bankOpMode != 1) {
      commandPool_.Return(command);
    } else if (reapplyQueue_.Put(command) != 0) {
      CommandDrop(command, 0);  // ran on this bank only, but its sender must not wait for ever
    }
  }
}

void CFEStatQuil::FlushCommandQueues() {
  // Each queue needs its own ending: commands from reapplyQueue_ count as done, frame buffers are
  // freed as references, and commands not yet run are refused. heldQueue_ is not touched.
  while (vrm::CMsgQueue::sEntry* command = reapplyQueue_.GetCmd()) {
    CommandDrop(command, 0);  // it has run on one bank already
  }
  vrm::eCListMsgCmdType kind{};
  while (vrm::CMsgQueue::sEntry* entry = inputQueue_.Get(&kind)) {
    if (kind == vrm::eCListMsgCmdType::kBufferReference) {
      BuffRefFree(entry);
    } else {
      CommandDrop(entry, -1, bufferPool_);
    }
  }
  while (vrm::CMsgQueue::sEntry* command = applyQueue_.GetCmd()) {
    CommandDrop(command, -1);
  }
}

// The queues reach a handler through this function when they hold just a plain callback, so the
// number and the length are checked again here.
void CFEStatQuil::CommandCallback(void* user, uint64_t number, uint64_t length, void* payload) {
  auto* self = static_cast<CFEStatQuil*>(user);
  if (number < kFEStatCmdCount && kCommandRows[number].handler != nullptr &&
      length >= kCommandRows[number].payloadBytes) {
    (self->*kCommandRows[number].handler)(payload);
  }
}

// An entry that matches a row runs its handler directly, because the callback returns no status.
// The callback serves entries without a matching row, and their status stays 0.
int CFEStatQuil::CommandRun(vrm::CMsgQueue::sEntry* entry, bool last) {
  int status = 0;
  const sCommandRow* row = entry->value < kFEStatCmdCount ? &kCommandRows[entry->value] : nullptr;
  if (row != nullptr && row->handler != nullptr && entry->length >= row->payloadBytes) {
    status = (this->*row->handler)(entry->Payload());
  } else if (entry->callback != nullptr) {
    entry->callback(this, entry->value, entry->length, entry->Payload());
  }
  if (last || status != 0) {
    DeferredAnswer(entry, status);
  }
  return status;
}

void CFEStatQuil::CommandDrop(vrm::CMsgQueue::sEntry* entry, int status, vrm::CPool& pool) {
  // The answer comes first, because the handle lies in the entry's payload and the pool may reuse
  // that memory once the entry is returned.
  DeferredAnswer(entry, status);
  pool.Return(entry);
}

void CFEStatQuil::DeferredWaitBegin() {
  // Just the first waiting command starts the timer; later ones join the bound that is already
  // running.
  if (deferredWaiting_++ == 0) {
    DeferredBoundRestart();
  }
}

void CFEStatQuil::DeferredAnswer(vrm::CMsgQueue::sEntry* entry, int status) {
  // Entries of other paths carry no handle at that offset, so they are left without an answer.
  if (entry->value >= kFEStatCmdCount ||
      kCommandRows[entry->value].path != ePath::kQueuedDeferred) {
    return;
  }
  vrm::sDeferredCmd handle;
  std::memcpy(&handle, static_cast<uint8_t*>(entry->Payload()) + kDeferredHandleOffset,
              sizeof handle);
  // Each answer gives the commands still waiting a fresh interval, so the bound runs out when no
  // progress is made and not merely because the queue is long.
  CmdAcknowledge(handle, status);
  deferredWaiting_ -= deferredWaiting_ != 0 ? 1 : 0;
  DeferredBoundRestart();
}

void CFEStatQuil::DeferredBoundRestart() {
  // Without a timer there is no bound, and during a stop the timer belongs to the stop.
  if (watchdog_ == 0 || stopWatched_) {
    return;
  }
  vrm::os::TimerStop(watchdog_);
  vrm::os::SemaphoreClear(deferredTimeout_);
  if (deferredWaiting_ != 0) {
    vrm::os::TimerStart(watchdog_, kDeferredAnswerMs, 0, deferredTimeout_);
  }
}

void CFEStatQuil::DeferredExpire() {
  // The last answer may have come between the timer's expiry and this call, and then there is
  // nothing to refuse.
  if (deferredWaiting_ == 0) {
    return;
  }
  VRM_ERROR("%s: no frame ran the %u deferred commands in %d ms; they are refused\n", Name(),
            deferredWaiting_, kDeferredAnswerMs);
  DeferredDrop(applyQueue_, -1);
  // These have run on one bank; the other's frame did not come.
  DeferredDrop(reapplyQueue_, 0);
}

void CFEStatQuil::DeferredDrop(vrm::CMsgQueue& queue, int status) {
  // The count is taken once, so the loop goes round the queue exactly one time although entries
  // are put back. With A, D and B queued and D deferred, D is dropped and the queue ends as A, B
  // in the old order.
  for (uint64_t n = queue.Count(); n != 0; --n) {
    vrm::eCListMsgCmdType kind{};
    vrm::CMsgQueue::sEntry* entry = queue.Get(&kind);
    if (entry == nullptr) {
      return;
    }
    const bool deferred = kind == vrm::eCListMsgCmdType::kCommand &&
                          entry->value < kFEStatCmdCount &&
                          kCommandRows[entry->value].path == ePath::kQueuedDeferred;
    if (deferred) {
      CommandDrop(entry, status);
    } else {
      queue.Put(entry);  // into the room it left
    }
  }
}

}  // namespace irisk
