// The three stages' machines: each goes idle → running (started) → getting statistics (the
// hardware is done) → idle (the codec controller has reported). The hardware's done signals and the
// controllers' reports drive them; every event runs to completion on the flow controller's task.
#include <algorithm>
#include <array>
#include <cstring>

#include "vexo/codec/CVEXOControllerBase.h"
#include "vexo/flow/CFlowControllerBase.h"
#include "vexo/isr/CVEXOPipeISRManager.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/io/CPipe.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace vexo {
namespace {

using vrm::FSMBegin;
using vrm::FSMEnd;
using vrm::FSMState;
using vrm::FSMTransition;

constexpr int kEventRing = 10;
constexpr int kMachineDebugLevel = 10;

// An event that does not fit the machine's current state is logged and has no other effect here;
// other results pass silently.
void ReportInvalidChange(void* /*context*/, int result) {
  if (result == vrm::CFSM::kNoTransition) {
    vrm::CLogger::Print("Invalid State Change!\n");
  }
}

}  // namespace

/// The three stages' machines differ only in their names and actions.
constexpr std::array<vrm::sCFSMElem, 8> StageTable(const char* name, const char* statsState,
                                                   vrm::FSMTransitionAction start,
                                                   vrm::FSMTransitionAction done,
                                                   vrm::FSMTransitionAction statsDone) {
  using Self = CFlowControllerBase;
  // A transition belongs to the state listed before it, so the order of the rows is part of the
  // table. Each state accepts a single event: DONE sent to an idle stage, for instance, matches no
  // row. The eight elements are the begin and end marks, three states and three transitions.
  return {FSMBegin(name),
          FSMState(Self::kStageIdle, "IDLE"),
          FSMTransition(Self::kEventStart, "START", Self::kStageRunning, "RUNNING", start),
          FSMState(Self::kStageRunning, "RUNNING"),
          FSMTransition(Self::kEventDone, "DONE", Self::kStageGettingStats, statsState, done),
          FSMState(Self::kStageGettingStats, statsState),
          FSMTransition(Self::kEventStatsDone, "STATSDONE", Self::kStageIdle, "IDLE", statsDone),
          FSMEnd()};
}

void CFlowControllerBase::CreateStageMachines() {
  using Self = CFlowControllerBase;
  // The tables have static storage, so the rows stay in place after this method returns and the
  // machines are running.
  static constexpr auto kLrme = StageTable(
      "FSMLRME", "GETTINGLRMESTATS", vrm::FSMMethod<&Self::StartLRMEEvent>,
      vrm::FSMMethod<&Self::LRMEDoneEvent>, vrm::FSMMethod<&Self::GetLRMEStatsDoneEvent>);
  static constexpr auto kPipe = StageTable(
      "FSMPIPE", "GETTINGPIPESTATS", vrm::FSMMethod<&Self::StartPipeEvent>,
      vrm::FSMMethod<&Self::PipeDoneEvent>, vrm::FSMMethod<&Self::GetPipeStatsDoneEvent>);
  static constexpr auto kTranscode = StageTable(
      "FSMTRANSCODE", "GETTINGTRANSCODESTATS", vrm::FSMMethod<&Self::StartTranscodeEvent>,
      vrm::FSMMethod<&Self::TranscodeDoneEvent>, vrm::FSMMethod<&Self::GetTranscodeStatsDoneEvent>);
  // Each machine starts idle and gets this controller as its context, the object on which the
  // table's methods are called.
  const auto create = [&](const vrm::sCFSMElem* table, const char* suffix) {
    char name[vrm::CObject::kNameSize];
    return vrm::CFSM::instance->Create(table, NameAppend(name, suffix), this, kStageIdle,
                                       kEventRing, kMachineDebugLevel);
  };
  fsmLrme = create(kLrme.data(), "FSMLRME");
  VRM_ASSERT(fsmLrme != 0);
  fsmPipe = create(kPipe.data(), "FSMPIPE");
  VRM_ASSERT(fsmPipe != 0);
  fsmTranscode = create(kTranscode.data(), "FSMTRANSCODE");
  VRM_ASSERT(fsmTranscode != 0);
}

// A machine that was not created is passed over, so this also works after a creation that stopped
// halfway.
void CFlowControllerBase::DeleteStageMachines() {
  for (vrm::sFSM* machine : {fsmLrme, fsmPipe, fsmTranscode}) {
    if (machine != nullptr) {
      vrm::CFSM::instance->Delete(machine);
    }
  }
}

void CFlowControllerBase::PostEvent(vrm::sFSM* machine, eStageEvent event) {
  vrm::CFSM::PostCallback(machine, event, ReportInvalidChange);
}

// A stage whose hardware has finished but whose controller has not yet reported is not idle; the
// start rules rely on that to keep the cursor's record in place until the statistics are in.
bool CFlowControllerBase::StageIdle(vrm::sFSM* machine) const {
  return vrm::CFSM::Get(machine) == kStageIdle;
}

// Gives nullptr, after logging the action, both for a missing record and for a client that is no
// longer registered. The event methods then leave the controller alone and still return 0.
CVEXOClient* CFlowControllerBase::ClientOfRecord(const sCmdInformation* record,
                                                 const char* action) const {
  CVEXOClient* client = record != nullptr ? hClientQueue.ClientOf(record->client_id) : nullptr;
  if (client == nullptr) {
    vrm::CLogger::Print("CFlowControllerBase::%s: controller already deleted\n", action);
  }
  return client;
}

int CFlowControllerBase::StartLRMEEvent() {
  sCmdInformation* record = currLRMECmd.Get(hEncCmdQueue);
  VRM_ASSERT_TEXT(record != nullptr, "h->currLRMECmd");
  CVEXOClient* client = ClientOfRecord(record, "StartLRMEEvent");
  if (client == nullptr) {
    return 0;
  }
  VRM_ASSERT(client->hCtrl);
  Print("+ CFlowControllerBase::%s client_id %d\n", "StartLRMEEvent", record->client_id);
  // The interrupt manager is told whose work this is before StartLRME, because the done interrupt
  // can come at any moment after that.
  static_cast<CVEXOPipeISRManager*>(hVexoPipeISRManager)->lrmeClientId = record->client_id;
  // The context alternates between 0 and 1 with each LRME start. From 0, a frame gets 1, a
  // stand-alone LRME after it gets 0 and remembers it in standAloneContextId, and the frame after
  // that flips the remembered value to 1.
  if (record->standAlone) {
    lrmeContextId ^= 1;
    standAloneContextId = lrmeContextId;
  } else {
    lrmeContextId = (lastLrmeWasStandAlone ? standAloneContextId : lrmeContextId) ^ 1;
  }
  record->contextId = record->secondContextId = lrmeContextId;
  lastLrmeWasStandAlone = record->standAlone;
  const int rt = client->hCtrl->StartLRME(record, -1);
  VRM_ASSERT(rt == 0);
  return 0;
}

int CFlowControllerBase::StartPipeEvent() {
  sCmdInformation* record = currPipeEncCmd.Get(hEncCmdQueue);
  VRM_ASSERT_TEXT(record != nullptr, "h->currPipeEncCmd");
  CVEXOClient* client = ClientOfRecord(record, "StartPipeEvent");
  if (client == nullptr) {
    return 0;
  }
  VRM_ASSERT(client->hCtrl);
  static_cast<CVEXOPipeISRManager*>(hVexoPipeISRManager)->pipeClientId = record->client_id;
  // The record keeps the overlap setting that was in force when its pipe started.
  record->isOverlapEnabled = client->isOverlapEnabled;
  // From here the record carries the pipe's context in place of the one the LRME wrote. The done
  // flags are indexed by these contexts, one slot for 0 and one for 1 in each stage's group.
  pipeContextId ^= 1;
  record->contextId = record->secondContextId = pipeContextId;
  // The comparison must come before lastPipeClientId is overwritten on the next line, or it would
  // be true for every frame.
  record->sameClient = record->client_id == lastPipeClientId;
  lastPipeClientId = record->client_id;
  const int rt = client->hCtrl->StartPipe(record, -1);
  VRM_ASSERT(rt == 0);
  return 0;
}

int CFlowControllerBase::StartTranscodeEvent() {
  sCmdInformation* record = currTranscodeEncCmd.Get(hEncCmdQueue);
  VRM_ASSERT_TEXT(record != nullptr, "h->currTranscodeEncCmd");
  CVEXOClient* client = ClientOfRecord(record, "StartTranscodeEvent");
  if (client == nullptr) {
    return 0;
  }
  VRM_ASSERT(client->hCtrl);
  static_cast<CVEXOPipeISRManager*>(hVexoPipeISRManager)->transcodeClientId = record->client_id;
  transcodeContextId ^= 1;
  // Only contextId is rewritten; secondContextId keeps the value that the pipe start gave it.
  record->contextId = transcodeContextId;
  const int rt = client->hCtrl->StartTranscode(record, -1);
  VRM_ASSERT(rt == 0);
  // Read by MayStartPipe to hold back the pipe of some overlapping clients;
  // GetTranscodeStatsDoneEvent sets it again.
  client->transcodeIdle = false;
  return 0;
}

// The hardware has finished, but the stage is not free yet: LRMEDone lets the controller collect
// its statistics, and the controller's notification later posts the event that returns the machine
// to idle. The pipe and the transcode follow the same two steps.
int CFlowControllerBase::LRMEDoneEvent() {
  sCmdInformation* record = currLRMECmd.Get(hEncCmdQueue);
  CVEXOClient* client = ClientOfRecord(record, "LRMEDoneEvent");
  if (client != nullptr) {
    const int rt = client->hCtrl->LRMEDone(record, -1);
    VRM_ASSERT(rt == 0);
  }
  return 0;
}

int CFlowControllerBase::PipeDoneEvent() {
  sCmdInformation* record = currPipeEncCmd.Get(hEncCmdQueue);
  CVEXOClient* client = ClientOfRecord(record, "PipeDoneEvent");
  if (client != nullptr) {
    const int rt = client->hCtrl->PipeDone(record, -1);
    VRM_ASSERT(rt == 0);
  }
  return 0;
}

int CFlowControllerBase::TranscodeDoneEvent() {
  sCmdInformation* record = currTranscodeEncCmd.Get(hEncCmdQueue);
  // Both arrays are members that serve every frame, so the previous frame's words are cleared
  // first. The done structure points at them and does not copy them; their contents hold only
  // until the next transcode is done.
  std::fill(std::begin(slicePositions_), std::end(slicePositions_), 0u);
  std::fill(std::begin(sizeQueue_), std::end(sizeQueue_), 0u);
  sCVexoTranscodeDoneInternal done = {
      .codec_type = record != nullptr ? record->codec_type : VEXO_VIDEO_CODEC_AVC,
      .slicePosCount = 0,
      .slicePos = slicePositions_,
      .sizeCount = 0,
      .sizeQueue = sizeQueue_,
      .engineError = false,
      .queueOverflow = false};
  // The manager is emptied before the client is looked up, so even a frame whose client is gone
  // leaves nothing behind for the next one. The lists are read before they are reset; the other
  // way round they would be lost. Any non-zero number of dropped words is passed on as an
  // overflow.
  if (hVexoPipeISRManager != nullptr) {
    auto* manager = static_cast<CVEXOPipeISRManager*>(hVexoPipeISRManager);
    manager->GetSlicePos(done.slicePosCount, slicePositions_);
    manager->GetSizeQueue(done.sizeCount, sizeQueue_);
    manager->ResetSlicePos();
    manager->ResetSizeQueue();
    done.engineError = manager->TakeEntropyError();
    done.queueOverflow = manager->TakeDroppedWords() != 0;
  }
  for (uint32_t i = 0; i < done.slicePosCount; ++i) {
    Print("slice %d pos 0x%08x\n", i, slicePositions_[i]);
  }
  for (uint32_t i = 0; i < done.sizeCount; ++i) {
    Print("size %d queue 0x%08x\n", i, sizeQueue_[i]);
  }
  CVEXOClient* client = ClientOfRecord(record, "TranscodeDoneEvent");
  if (client != nullptr) {
    const int rt = client->hCtrl->TranscodeDone(&done, -1);
    VRM_ASSERT(rt == 0);
  }
  return 0;
}

// The error is handed to the controller and no event is posted, so the transcode machine stays in
// its state until a done signal arrives.
void CFlowControllerBase::ProcessTranscodeError() {
  sCmdInformation* record = currTranscodeEncCmd.Get(hEncCmdQueue);
  CVEXOClient* client = record != nullptr ? hClientQueue.ClientOf(record->client_id) : nullptr;
  if (client == nullptr) {
    vrm::CLogger::Print("%s::%s: controller already deleted\n", Name(), "ProcessTranscodeError");
    return;
  }
  const int rt = client->hCtrl->TranscodeError(-1);
  VRM_ASSERT(rt == 0);
}

// A frame that is not done keeps the cursor, so the same record goes through this stage again.
// Otherwise the cursor moves one on and then over completed records: from 6, with 7 completed and
// 8 not, it stops at 8. It may also stop at the write position, where it is not valid until
// another frame is queued.
void CFlowControllerBase::AdvanceCursor(sRingCursor* cursor, bool frameDone, const char* stage) {
  // A frame marked for a flush runs to its end too: its answer, and the flush's, follow that.
  if (!frameDone) {
    Print("CFlowControllerBase::%s:: Frame is not done!\n", stage);
    return;
  }
  ++cursor->index;
  // A stand-alone LRME that has been answered is no stage's work.
  while (cursor->Valid(hEncCmdQueue) && hEncCmdQueue.At(cursor->index).completed) {
    ++cursor->index;
  }
}

int CFlowControllerBase::GetLRMEStatsDoneEvent() {
  sCmdInformation* record = currLRMECmd.Get(hEncCmdQueue);
  VRM_ASSERT_TEXT(record != nullptr, "h->currLRMECmd");
  const CVEXOClient* client = hClientQueue.ClientOf(record->client_id);
  Print("+ CFlowControllerBase::%s lrme_context_id %d\n", "GetLRMEStatsDoneEvent", lrmeContextId);
  if (record->standAlone) {
    // No pipe or transcode will run for a stand-alone LRME, so their counts are raised in their
    // place: 5-4-4 becomes 5-5-5, and the next LRME may start.
    ++pipeStartCount;
    ++transcodeStartCount;
    lastPipeClientId = record->client_id;
    stageDoneFlags[kFlagStandAlone + standAloneContextId] = 1;
    ProcessEncDone(record, lrmeStatsDone, standAloneContextId);
  } else {
    stageDoneFlags[kFlagLrme + lrmeContextId] = 1;
    // The stages of one context can report in different orders. Each report sets its own flag, and
    // the LRME's completes the frame only when it finds the other two already set.
    if (stageDoneFlags[kFlagPipe + lrmeContextId] &&
        stageDoneFlags[kFlagTranscode + lrmeContextId]) {
      ProcessEncDone(record, lrmeStatsDone, lrmeContextId);
    }
  }
  const bool withPipe = client != nullptr && client->lrmeWithPipe;
  // The position is kept because AdvanceCursor changes it, and the loop below needs to know where
  // the stand-alone record was.
  const uint32_t index = currLRMECmd.index;
  AdvanceCursor(&currLRMECmd, lrmeStatsDone.frame_done || withPipe, "GetLRMEStatsDoneEvent");
  // The pipe and transcode rules refuse a stand-alone record, so a cursor left on it would block
  // its stage for good. A cursor still further back is left alone; AdvanceCursor takes it over the
  // completed record when it gets there.
  if (record->standAlone && currLRMECmd.index != index) {
    for (sRingCursor* cursor : {&currPipeEncCmd, &currTranscodeEncCmd}) {
      if (cursor->index == index) {
        AdvanceCursor(cursor, true, "GetLRMEStatsDoneEvent");
      }
    }
  }
  // The clock is gated only if the pipe has no work of its own, since the LRME can finish while
  // the pipe is running.
  if (StageIdle(fsmPipe)) {
    SetPipeClockGating(pmgrAddr, true);
  }
  return 0;
}

int CFlowControllerBase::GetPipeStatsDoneEvent() {
  sCmdInformation* record = currPipeEncCmd.Get(hEncCmdQueue);
  VRM_ASSERT_TEXT(record != nullptr, "h->currPipeEncCmd");
  const CVEXOClient* client = hClientQueue.ClientOf(record->client_id);
  Print("+ CFlowControllerBase::%s contextID %d\n", "GetPipeStatsDoneEvent", pipeContextId);
  stageDoneFlags[kFlagPipe + pipeContextId] = 1;
  // For such a client the LRME's work is covered by the pipe's report, so both flags are set at
  // once and the transcode does not wait for a separate one.
  if (client != nullptr && client->lrmeWithPipe) {
    stageDoneFlags[kFlagLrme + pipeContextId] = 1;
  }
  // In kWorkModeNormal a pipe report does not complete the frame; that is left to the LRME or
  // transcode report. In the other modes it does so as soon as the transcode flag of this context
  // is set.
  if (client != nullptr && client->eWorkMode != kWorkModeNormal &&
      stageDoneFlags[kFlagTranscode + pipeContextId]) {
    ProcessEncDone(record, pipeStatsDone, pipeContextId);
  }
  AdvanceCursor(&currPipeEncCmd, pipeStatsDone.frame_done, "GetPipeStatsDoneEvent");
  return 0;
}

int CFlowControllerBase::GetTranscodeStatsDoneEvent() {
  sCmdInformation* record = currTranscodeEncCmd.Get(hEncCmdQueue);
  VRM_ASSERT_TEXT(record != nullptr, "h->currTranscodeEncCmd");
  CVEXOClient* client = hClientQueue.ClientOf(record->client_id);
  Print("+ CFlowControllerBase::%s transcode_context_id %d\n", "GetTranscodeStatsDoneEvent",
        transcodeContextId);
  stageDoneFlags[kFlagTranscode + transcodeContextId] = 1;
  // This is the usual end of a frame, as the transcode starts last. The frame is answered before
  // the cursor moves off its record.
  if (stageDoneFlags[kFlagPipe + transcodeContextId] &&
      stageDoneFlags[kFlagLrme + transcodeContextId]) {
    ProcessEncDone(record, transcodeStatsDone, transcodeContextId);
  }
  AdvanceCursor(&currTranscodeEncCmd, transcodeStatsDone.frame_done, "GetTranscodeStatsDoneEvent");
  if (StageIdle(fsmPipe)) {
    SetPipeClockGating(pmgrAddr, true);
  }
  if (client != nullptr) {
    client->transcodeIdle = true;
  }
  return 0;
}

// The position of the signal in EventSemaphores selects the case, so the order of that list and
// the case numbers must change together. AVC and HEVC have separate done signals, 0 and 3 for the
// pipe, 1 and 4 for the transcode, but each pair drives the same machine. A signal not in the list
// gives the end position, 5 or more past the known cases, and falls to the default.
int CFlowControllerBase::SignalProcessor(vrm::Semaphore signal) {
  const auto events = EventSemaphores();
  const auto event = std::find(events.begin(), events.end(), signal);
  switch (event - events.begin()) {
    case 0:
      Print("%s::%s :: pipe done!\n", Name(), "SignalProcessor");
      PostEvent(fsmPipe, kEventDone);
      break;
    case 1:
      Print("%s::%s :: transcode done!\n", Name(), "SignalProcessor");
      PostEvent(fsmTranscode, kEventDone);
      break;
    case 2:
      Print("%s::%s :: transcode error!\n", Name(), "SignalProcessor");
      ProcessTranscodeError();
      break;
    case 3:
      Print("%s::%s :: hevc pipe done!\n", Name(), "SignalProcessor");
      PostEvent(fsmPipe, kEventDone);
      break;
    case 4:
      Print("%s::%s :: hevc transcode done!\n", Name(), "SignalProcessor");
      PostEvent(fsmTranscode, kEventDone);
      break;
    case 5:
      Print("%s::%s :: LRME done!\n", Name(), "SignalProcessor");
      PostEvent(fsmLrme, kEventDone);
      break;
    default:
      // A client's notification: the list holds one semaphore for each client, in no fixed order.
      for (uint32_t index = 0; index < hClientQueue.NumOfClients(); ++index) {
        CVEXOClient* client = hClientQueue.client(index);
        if (client == nullptr || client->NotificationSemaphore() != signal) {
          continue;
        }
        vrm::vrmMsg message;
        // The read does not wait, so a signal without a message behind it cannot stall the flow
        // controller's task.
        if (client->NotificationPipe()->Pend(&message, vrm::kNoWait) == 0) {
          NotificationProcessor(index, message);
        }
        break;
      }
      break;
  }
  Print("%s::%s :: Process Queue !!!!!! \n", Name(), "SignalProcessor");
  // Runs after every signal, even one that matched nothing, because a stage that has just become
  // free may let a waiting command or another stage go ahead.
  ProcessQueue();
  return 0;
}

// Stores the controller's report and then posts the event whose handler reads it. The asserts hold
// each report to the record at that stage's cursor: it must come from that record's client, and
// the machine must be waiting for statistics.
void CFlowControllerBase::NotificationProcessor(uint32_t clientIndex, const vrm::vrmMsg& message) {
  VRM_ASSERT_TEXT(message.header.Kind() == vrm::eMsgKind::kData,
                  "VRMMSG_TYPE_GET(pMsg) == VRMMSG_TYPE_DATA");
  const auto& body = *reinterpret_cast<const sNotificationMsg*>(message.data);
  VRM_ASSERT_TEXT(body.id < NOTIFICATION_TOT, "pNotificationMsg->id < NOTIFICATION_TOT");
  sCVexoGetStatsDoneInternal report;
  // The payload is raw bytes, so it is copied into a properly typed local. This happens before the
  // id is looked at, because all notifications carry the same structure.
  std::memcpy(&report, body.data, sizeof(report));
  const uint32_t clientId = hClientQueue.GetIDFromIndex(clientIndex);
  switch (body.id) {
    case NOTIFICATION_GET_PIPE_STATS_DONE:
      VRM_ASSERT_TEXT(currPipeEncCmd.Valid(hEncCmdQueue), "currPipeEncCmd.Get()");
      Print("get NOTIFICATION_GET_PIPE_STATS_DONE signal, for client %d\n", clientId);
      VRM_ASSERT_TEXT(clientId == hEncCmdQueue.At(currPipeEncCmd.index).client_id,
                      "hClientQueue.GetIDFromIndex(ch) == currPipeEncCmd->client_id");
      VRM_ASSERT_TEXT(vrm::CFSM::Get(fsmPipe) == kStageGettingStats,
                      "CFSM::Get(fsmPipe) == GETTINGPIPESTATS");
      // The report must be stored before the event is posted, as GetPipeStatsDoneEvent takes
      // frame_done from this member.
      pipeStatsDone = report;
      PostEvent(fsmPipe, kEventStatsDone);
      // When the pipe's report includes the LRME's work, the LRME machine gets its done event from
      // here instead of from the LRME signal.
      if (report.lrmeIncluded == sCVexoGetStatsDoneInternal::kLrmeIncluded) {
        PostEvent(fsmLrme, kEventDone);
      }
      break;
    case NOTIFICATION_GET_TRANSCODE_STATS_DONE:
      VRM_ASSERT_TEXT(currTranscodeEncCmd.Valid(hEncCmdQueue), "currTranscodeEncCmd.Get()");
      Print("get NOTIFICATION_GET_TRANSCODE_STATS_DONE signal, for client %d\n", clientId);
      VRM_ASSERT_TEXT(clientId == hEncCmdQueue.At(currTranscodeEncCmd.index).client_id,
                      "hClientQueue.GetIDFromIndex(ch) == currTranscodeEncCmd->client_id");
      VRM_ASSERT_TEXT(vrm::CFSM::Get(fsmTranscode) == kStageGettingStats,
                      "CFSM::Get(fsmTranscode) == GETTINGTRANSCODESTATS");
      transcodeStatsDone = report;
      PostEvent(fsmTranscode, kEventStatsDone);
      Print("xcode is idle now \n");
      break;
    // Every id other than the two above is handled as an LRME report, so a new notification kind
    // needs its own case before this one.
    default:
      VRM_ASSERT_TEXT(currLRMECmd.Valid(hEncCmdQueue), "currLRMECmd.Get()");
      Print("get NOTIFICATION_GET_LRME_STATS_DONE signal, for client %d\n", clientId);
      VRM_ASSERT_TEXT(clientId == hEncCmdQueue.At(currLRMECmd.index).client_id,
                      "hClientQueue.GetIDFromIndex(ch) == currLRMECmd->client_id");
      VRM_ASSERT_TEXT(vrm::CFSM::Get(fsmLrme) == kStageGettingStats,
                      "CFSM::Get(fsmLrme) == GETTINGLRMESTATS");
      lrmeStatsDone = report;
      PostEvent(fsmLrme, kEventStatsDone);
      break;
  }
}

}  // namespace vexo
