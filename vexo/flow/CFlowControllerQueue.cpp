// After every command and every signal: take at most one command from the client queues, then
// start whichever stages the pipelining rules let start.
#include "vexo/codec/CVEXOControllerBase.h"
#include "vexo/flow/CFlowControllerBase.h"
#include "vexo/mcpu/CVEXOPipeMcpuControllerBase.h"
#include "vexo/utils/MappedMemory.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace vexo {
namespace {

// The comparison in RunInit is strict and either side is enough: 4096x4096 is not large, 4097x64
// is.
constexpr uint32_t kLargePicture = 4096;

const sCVexoCmdHeader& HeaderOf(const void* command) {
  return *static_cast<const sCVexoCmdHeader*>(command);
}

/// What both init records carry at the same offsets.
struct sInitView {
  const VEXO_VIDEO_PARAMS& video;
  const sClientSettings& client;
};

// Whatever is not CVEXO_CMD_AVC_INIT is read as an HEVC record, so callers must pass one of the
// two init ids. The view holds references into the command itself and is usable only while that
// memory is.
sInitView InitViewOf(eCVexoCmdID id, const void* command) {
  if (id == CVEXO_CMD_AVC_INIT) {
    const auto& init = *static_cast<const sCVexoCmdAvcInit*>(command);
    return {init.initParams.video, init.initParams.client};
  }
  const auto& init = *static_cast<const sCVexoCmdHevcInit*>(command);
  return {init.initParams.video, init.initParams.client};
}

}  // namespace

// The command is taken first so that a frame queued by this very call can already start a stage.
// With no records in hEncCmdQueue there is nothing for a stage to work on, and the start rules are
// not consulted.
void CFlowControllerBase::ProcessQueue() {
  TakeNextCommand();
  if (!hEncCmdQueue.IsEmpty()) {
    StartStages();
  }
  Print("- %s::%s\n", Name(), "ProcessQueue");
}

// The command is only peeked at here; the branch that really carries it out dequeues it. A frame
// that is not admitted, or a stop that RunStop refuses, therefore stays in the client queue and is
// tried again on the next call, after some signal has moved a stage on.
void CFlowControllerBase::TakeNextCommand() {
  VEXO_VIDEO_CODEC_TYPE codec;
  uint32_t clientId;
  uint32_t sequence;
  eCVexoCmdID cmdID;
  void* command;
  if (!hClientQueue.Peek(&codec, &clientId, &sequence, &cmdID, &command)) {
    return;
  }
  CVEXOClient* client = hClientQueue.ClientOf(clientId);
  VRM_ASSERT(client != NULL);
  VRM_ASSERT_TEXT(client->hCtrl != nullptr, "hCtrl != NULL");
  sCmdInformation record{};
  switch (cmdID) {
    case CVEXO_CMD_RESET:
      RunReset(client);
      break;
    case CVEXO_CMD_AVC_INIT:
    case CVEXO_CMD_HEVC_INIT:
      RunInit(client, cmdID);
      break;
    case CVEXO_CMD_AVC_ENCODE:
    case CVEXO_CMD_HEVC_ENCODE:
    case CVEXO_CMD_LRME_STANDALONE: {
      const bool standAlone = cmdID == CVEXO_CMD_LRME_STANDALONE;
      // A stand-alone LRME needs the LRME cursor to have run out of records. Any other frame needs
      // at least one of the three cursors without a record, and an empty ring as well if its
      // controller has the data rate limit flag set. For example, with one record that all three
      // cursors still point at, a second frame waits; once the LRME cursor has moved past that
      // record, the second is admitted.
      const bool admitted =
          standAlone
              ? !currLRMECmd.Valid(hEncCmdQueue)
              : (!client->hCtrl->GetDataRateLimitModeFlag() || hEncCmdQueue.IsEmpty()) &&
                    (!currLRMECmd.Valid(hEncCmdQueue) || !currPipeEncCmd.Valid(hEncCmdQueue) ||
                     !currTranscodeEncCmd.Valid(hEncCmdQueue));
      if (!admitted || hEncCmdQueue.IsFull()) {
        break;
      }
      hClientQueue.Dequeue(&record);
      // The flag is set before the record is copied into the ring, since the stages read the
      // ring's copy and not this local one.
      record.standAlone = standAlone;
      hEncCmdQueue.At(hEncCmdQueue.write++) = record;
      break;
    }
    case CVEXO_CMD_STOP:
      RunStop(clientId);
      break;
    default:
      break;
  }
}

// The answer goes out under CVEXO_CMD_RESET_DONE and carries the host word from the command's own
// header, which lets the host match it to its request.
void CFlowControllerBase::RunReset(CVEXOClient* client) {
  sCmdInformation reset{};
  hClientQueue.Dequeue(&reset);
  VRM_ASSERT_TEXT(reset.client_id != CVEXOControllerBase::kInvalidClientID,
                  "resetCmd.client_id != CVEXOControllerBase::kInvalidClientID");
  VRM_ASSERT_TEXT(reset.pCmd != NULL, "resetCmd.pCmd != NULL");
  Print(hEncCmdQueue.IsEmpty() ? "RESET: hEncCmdQueue is empty !!"
                               : "RESET: hEncCmdQueue is supposed to be empty by now !!");
  const sCVexoInitCmdInternalParams params = {.pCmd = reset.pCmd,
                                              .hMcpuCtrl = hMcpuCtrl,
                                              .for_fastSim = for_fastSim,
                                              .useMcpu = useMcpu,
                                              .isOverlapEnabled = client->isOverlapEnabled};
  // The reset answers as an init does; a reset that kept everything has nothing to report.
  VEXO_FW_ERROR status = client->hCtrl->ResetBetweenPasses(params);
  if (static_cast<uint32_t>(status) == 0) {
    status = VEXO_FW_SUCCESS;
  }
  NotifyHostWord(CVEXO_CMD_RESET_DONE, reset.client_id, status, HeaderOf(reset.pCmd).hostWord);
}

// Copies the client's settings out of the command, derives the flags the start rules use, and only
// then initialises the codec controller. Both the refusal and the normal end answer with
// CVEXO_CMD_INIT_DONE, so the host gets one answer either way.
void CFlowControllerBase::RunInit(CVEXOClient* client, eCVexoCmdID id) {
  const bool avc = id == CVEXO_CMD_AVC_INIT;
  // Clock gating comes off before the controller is initialised; the stage handlers turn it on
  // again when they find the pipe idle.
  SetPipeClockGating(pmgrAddr, false);
  sCmdInformation init{};
  hClientQueue.Dequeue(&init);
  Print("Next cmd is %s %d\n", avc ? "CVEXO_CMD_AVC_INIT" : "CVEXO_CMD_HEVC_INIT", init.client_id);
  VRM_ASSERT_TEXT(init.pCmd != NULL, "initCmd.pCmd != NULL");
  const sInitView view = InitViewOf(id, init.pCmd);
  const uint32_t hostWord = HeaderOf(init.pCmd).hostWord;
  client->isOverlapEnabled = view.client.bTranscodeOverlap != 0;
  client->sSVEMap = view.client.sSVEMap;
  if (!avc) {
    Print("hevcInit->initParams.bTranscodeOverlap = %d\n", view.client.bTranscodeOverlap);
    Print("iNum = %d\n", view.client.sSVEMap.iNum);
  }
  // The map has two entries; a host index beyond them is refused rather than read past the map.
  if (view.client.mapIndex >= std::size(view.client.sSVEMap.entries)) {
    vrm::CLogger::Print("Error: work-mode index %d of client %d is out of range\n",
                        view.client.mapIndex, init.client_id);
    NotifyHostWord(CVEXO_CMD_INIT_DONE, init.client_id, VEXO_FW_ERROR_BAD_PARAMETERS, hostWord);
    return;
  }
  client->SetWorkMode(view.client.sSVEMap.entries[view.client.mapIndex].mode);
  const VEXO_VIDEO_PARAMS& video = view.video;
  // The permission is carried by the rate control field bUseCAVLCBits. MayStartPipe reads it for
  // this client, and the controller-wide isLrmeOverlapEnabled below depends on it too.
  client->lrmeOverlapPermitted = video.sRCParams.bUseCAVLCBits != 0;
  client->useFirmwareRC = video.sRCParams.ui32RCFlag;
  client->low_res_pipe_sync_mode = video.low_res_pipe_sync_mode != 0;
  client->sliceNotify = video.slice_encoding_mode != 0;
  const uint32_t index = static_cast<uint32_t>(hClientQueue.GetClientIndexFromID(init.client_id));
  Print("client[%d].sSVEMap()->iNum = %d\n", index, client->sSVEMap.iNum);
  Print("client[%d].isOverlapEnabled = %d\n", index, client->isOverlapEnabled);
  Print("hClientQueue.client(%d).eWorkMode = %d\n", index, client->eWorkMode);
  Print("for_fastSim = %d\n", for_fastSim);
  Print("pVideoParams->low_res_pipe_sync_mode %d, pVideoParams->xc_pipe_sync_mode %d\n",
        video.low_res_pipe_sync_mode, video.xc_pipe_sync_mode);
  if (client->useFirmwareRC != 0) {
    hClientQueue.SetClientUseFirmwareRC(init.client_id, true);
  }
  const bool large = video.ui32Width > kLargePicture || video.ui32Height > kLargePicture;
  // When set, the pipe's report also counts as the LRME's for the same context, and the LRME
  // cursor moves on even if its own report does not say the frame is done. Outside fast simulation
  // this takes an IDR period of 1 and a large picture: 7680x4320 qualifies, 3840x2160 does not.
  // low_res_pipe_sync_mode rules it out in both cases.
  client->lrmeWithPipe =
      for_fastSim ? !client->low_res_pipe_sync_mode
                  : !client->low_res_pipe_sync_mode && video.sRCParams.ui32IdrPeriod == 1 && large;
  // The flag is shared by all clients and can only be lowered here: one client without the
  // permission switches it off, and a later init with the permission does not bring it back.
  isLrmeOverlapEnabled = isLrmeOverlapEnabled && client->lrmeOverlapPermitted;
  Print("%s: client_id %d clientIndex %d \n", "RunInit", init.client_id, index);
  const sCVexoInitCmdInternalParams params = {.pCmd = init.pCmd,
                                              .hMcpuCtrl = hMcpuCtrl,
                                              .for_fastSim = for_fastSim,
                                              .useMcpu = useMcpu,
                                              .isOverlapEnabled = client->isOverlapEnabled};
  VEXO_FW_ERROR status = VEXO_FW_SUCCESS;
  // Init hands its result back through status, which goes to the host as it is. The configuration
  // attributes are set whatever that result was.
  client->hCtrl->Init(avc ? VEXO_VIDEO_CODEC_AVC : VEXO_VIDEO_CODEC_HEVC, params, -1, &status);
  client->hCtrl->SetConfigAttributes(configAttributeA, configAttributeB);
  NotifyHostWord(CVEXO_CMD_INIT_DONE, init.client_id, status, hostWord);
}

// Returns false, with the stop still queued, while any cursor stands on a record of this client,
// whether that stage is running or has yet to start. ClientOfRecord would otherwise find no client
// for work in progress. Once the cursors are clear, the leftover records are answered first, then
// the client is destroyed, and the stop itself is answered last.
bool CFlowControllerBase::RunStop(uint32_t clientId) {
  Print("Next cmd is CVEXO_CMD_STOP %d\n", clientId);
  for (const sRingCursor* cursor : {&currLRMECmd, &currPipeEncCmd, &currTranscodeEncCmd}) {
    if (cursor->Valid(hEncCmdQueue) && hEncCmdQueue.At(cursor->index).client_id == clientId) {
      return false;
    }
  }
  sCmdInformation stop{};
  hClientQueue.Dequeue(&stop);
  VRM_ASSERT_TEXT(stop.client_id != CVEXOControllerBase::kInvalidClientID,
                  "stopCmd.client_id != CVEXOControllerBase::kInvalidClientID");
  const auto& stopCommand = *static_cast<const sCVexoCmdStop*>(stop.pCmd);
  const int index = hClientQueue.GetClientIndexFromID(stop.client_id);
  VRM_ASSERT_TEXT(index >= 0,
                  "clientIndex == hClientQueue.GetClientIndexFromID(stopCmd.client_id)");
  RetireClientRecords(clientId, stopCommand.bLrmeStandAlone != 0);
  Print("Destroy client %d\n", clientId);
  VRM_ASSERT_TEXT(static_cast<uint32_t>(index) < hClientQueue.NumOfClients(),
                  "clientIndex < hClientQueue.NumOfClients()");
  VRM_ASSERT_TEXT(hClientQueue.NumOfClients() <= kMaxClients,
                  "hClientQueue.NumOfClients() <= VEXO_FW_CONST::kMaxNumberOfClients");
  // The semaphore belongs to the client, so it leaves the signal list before DestroyClient;
  // afterwards there would be no client to ask for it.
  SignalRemove(hClientQueue.client(index)->NotificationSemaphore());
  if (!hClientQueue.DestroyClient(static_cast<uint32_t>(index))) {
    vrm::CLogger::Print("Failed to remove client with index: %d\n", index);
    VRM_ASSERT(0);
  }
  if (hMcpuCtrl != nullptr) {
    uint32_t avc = 0;
    uint32_t hevc = 0;
    // The clients are counted after the destroy, so that the MCPU controller is reset for those
    // that remain.
    hClientQueue.GetNumClientsPerCodec(&avc, &hevc);
    hMcpuCtrl->ResetStatePerActiveClients(avc, hevc);
  }
  NotifyHostWord(CVEXO_CMD_STOP_DONE, clientId, VEXO_FW_SUCCESS, stopCommand.header.hostWord);
  return true;
}

void CFlowControllerBase::RetireClientRecords(uint32_t clientId, bool standAloneAnswers) {
  // None of them is at a cursor. A record between two cursors has been through the stages behind
  // it; the counts and contexts of the stages it skips move on as if it had passed them too.
  for (uint32_t index = hEncCmdQueue.read; index != hEncCmdQueue.write;) {
    // Only a record of another client moves the index on. After a removal the same index is looked
    // at again, because the next record has taken that place.
    sCmdInformation& record = hEncCmdQueue.At(index);
    if (record.client_id != clientId) {
      ++index;
      continue;
    }
    if (record.completed) {  // answered already, and waiting only for those ahead of it
      RemoveRecord(&hEncCmdQueue, index, {&currLRMECmd, &currPipeEncCmd, &currTranscodeEncCmd});
      continue;
    }
    MarkNotCoded(record);
    if (standAloneAnswers) {
      Print("LRME StandAlone Mode\n");
    }
    NotifyHostWord(standAloneAnswers ? CVEXO_CMD_LRME_DONE : CVEXO_CMD_ENCODE_DONE, clientId,
                   VEXO_FW_SUCCESS, HeaderOf(record.pCmd).hostWord);
    // A pending flush is answered after its frame, with its own host word, so the host sees the
    // frame finished before the flush.
    if (record.flushPending) {
      NotifyHostWord(CVEXO_CMD_FLUSH_DONE, clientId, VEXO_FW_SUCCESS, record.flushHostWord);
    }
    // Positions keep counting up and may wrap, so their order is taken from the signed difference.
    // With index 0xFFFFFFFF and a cursor at 1 the difference is -2 and the record counts as
    // passed, where a plain less-than would say the opposite. A cursor with no record left has
    // passed everything.
    const auto passed = [&](const sRingCursor& cursor) {
      return static_cast<int32_t>(index - cursor.index) < 0 || !cursor.Valid(hEncCmdQueue);
    };
    // The record may have left stage flags under its context. They are cleared so that a later
    // frame using the same context is not taken for finished too early.
    if (!record.standAlone && !passed(currTranscodeEncCmd)) {
      stageDoneFlags[kFlagLrme + record.contextId] = 0;
      stageDoneFlags[kFlagPipe + record.contextId] = 0;
      // Had the pipe run, only the transcode is owed: counts of 5-5-4 become 5-5-5. Had only the
      // LRME run, both later stages are owed: 5-4-4 becomes 5-5-5. Without this the equality tests
      // in the start rules would hold every following frame back. The contexts flip along with the
      // counts, as a real start would have flipped them.
      if (passed(currPipeEncCmd)) {
        ++transcodeStartCount;
        transcodeContextId ^= 1;
      } else if (passed(currLRMECmd)) {
        ++pipeStartCount;
        ++transcodeStartCount;
        pipeContextId ^= 1;
        transcodeContextId ^= 1;
      }
    }
    RemoveRecord(&hEncCmdQueue, index, {&currLRMECmd, &currPipeEncCmd, &currTranscodeEncCmd});
  }
}

// The order matters, since each start raises a count that the next rule reads. Take a single
// frame, all stages idle, and a client with neither overlap nor low_res_pipe_sync_mode: the counts
// go from 0-0-0 to 1-0-0, 1-1-0 and 1-1-1 in one call.
void CFlowControllerBase::StartStages() {
  Print("StartCount %d-%d-%d, Idle %d-%d-%d, isLrmeOverlapEnabled %d\n", lrmeStartCount,
        pipeStartCount, transcodeStartCount, StageIdle(fsmLrme), StageIdle(fsmPipe),
        StageIdle(fsmTranscode), isLrmeOverlapEnabled);
  if (MayStartLrme()) {
    PostEvent(fsmLrme, kEventStart);
    ++lrmeStartCount;
  }
  if (MayStartPipe()) {
    // A stage handler may have gated the clock while the pipe was idle, so gating is lifted before
    // the start event is posted.
    SetPipeClockGating(pmgrAddr, false);
    const sCmdInformation& record = hEncCmdQueue.At(currPipeEncCmd.index);
    Print("StartPipe client = %d, frame = %d, pipeStartCount = %d\n", record.client_id,
          FrameNumberOf(record), pipeStartCount);
    PostEvent(fsmPipe, kEventStart);
    ++pipeStartCount;
  }
  if (MayStartTranscode()) {
    PostEvent(fsmTranscode, kEventStart);
    ++transcodeStartCount;
  }
}

// Equal LRME and pipe counts mean that each LRME started so far has had its pipe start, which
// keeps the LRME at most one start ahead.
bool CFlowControllerBase::MayStartLrme() const {
  if (!currLRMECmd.Valid(hEncCmdQueue) || !StageIdle(fsmLrme) || lrmeStartCount != pipeStartCount) {
    return false;
  }
  const CVEXOClient* lrmeClient =
      hClientQueue.ClientOf(hEncCmdQueue.At(currLRMECmd.index).client_id);
  VRM_ASSERT(lrmeClient != NULL);
  // With no record at the pipe cursor, the LRME's client stands in, so the test on both clients
  // below comes down to one.
  const CVEXOClient* pipeClient = lrmeClient;
  if (currPipeEncCmd.Valid(hEncCmdQueue)) {
    pipeClient = hClientQueue.ClientOf(hEncCmdQueue.At(currPipeEncCmd.index).client_id);
  }
  VRM_ASSERT(pipeClient != NULL);
  // This is the one case where the LRME may start beside a running pipe, provided the transcode
  // starts have caught up: 3-3-3 passes, 3-3-2 waits.
  if (lrmeClient->low_res_pipe_sync_mode && pipeClient->low_res_pipe_sync_mode &&
      isLrmeOverlapEnabled) {
    return lrmeStartCount == transcodeStartCount;
  }
  if (!StageIdle(fsmPipe)) {
    return false;
  }
  // With overlap it is enough that the last piped frame has started its transcode; without overlap
  // that transcode must also have reported.
  return lrmeClient->isOverlapEnabled ? pipeStartCount == transcodeStartCount
                                      : StageIdle(fsmTranscode);
}

// The LRME must be ahead of the pipe and the transcode level with it: 4-3-3 passes, while 4-3-2
// waits for the transcode to start.
bool CFlowControllerBase::MayStartPipe() const {
  if (!currPipeEncCmd.Valid(hEncCmdQueue) || !StageIdle(fsmPipe) ||
      lrmeStartCount == pipeStartCount || pipeStartCount != transcodeStartCount) {
    return false;
  }
  const sCmdInformation& record = hEncCmdQueue.At(currPipeEncCmd.index);
  if (record.standAlone) {
    return false;
  }
  const CVEXOClient* client = hClientQueue.ClientOf(record.client_id);
  VRM_ASSERT_TEXT(client != NULL, "pipeClient != NULL");
  VRM_ASSERT(client->hCtrl);
  if (client->low_res_pipe_sync_mode && !StageIdle(fsmLrme)) {
    return false;
  }
  // An overlapping client may run the pipe beside a transcode, except when useFirmwareRC is 1 and
  // lrmeOverlapPermitted is off. Then it waits for transcodeIdle, which falls in
  // StartTranscodeEvent and rises in GetTranscodeStatsDoneEvent.
  if (client->isOverlapEnabled) {
    return client->useFirmwareRC != 1 || client->lrmeOverlapPermitted || client->transcodeIdle;
  }
  return StageIdle(fsmTranscode);
}

bool CFlowControllerBase::MayStartTranscode() const {
  if (!currTranscodeEncCmd.Valid(hEncCmdQueue) || !StageIdle(fsmTranscode) ||
      pipeStartCount == transcodeStartCount) {
    return false;
  }
  const sCmdInformation& record = hEncCmdQueue.At(currTranscodeEncCmd.index);
  if (record.standAlone) {
    return false;
  }
  const CVEXOClient* client = hClientQueue.ClientOf(record.client_id);
  VRM_ASSERT_TEXT(client != NULL, "xcClient != NULL");
  // A pipe that is exactly one start ahead, as in 4-4-3, is enough by itself, even if it is still
  // running and the client does not overlap.
  return client->isOverlapEnabled || StageIdle(fsmPipe) ||
         pipeStartCount - transcodeStartCount == 1;
}

}  // namespace vexo
