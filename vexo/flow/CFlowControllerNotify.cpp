// Notifications to the host, and the heartbeat that the host reads in a scratch register.
#include <cstring>

#include "vexo/flow/CFlowControllerBase.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/hw/CGPIOManager.h"
#include "vrm/log/report.h"

namespace vexo {

void CFlowControllerBase::NotificationToHost(eCVexoCmdID id, uint32_t clientId, VEXO_FW_ERROR error,
                                             const uint32_t payload[2]) {
  uCVexoNotification& record = notificationBuffer[notificationIndex];
  uint32_t length = 0;
  if (id >= CVEXO_CMD_CONFIG_DONE && id <= CVEXO_CMD_COMPLETE_DONE) {
    length = sizeof(sCVexoNotification);
  } else if (id == CVEXO_CMD_SLICE_DONE) {
    length = sizeof(sCVexoSliceDoneNotification);
  }
  void* message = nullptr;
  if (length != 0) {
    std::memset(&record, 0, length);
    record.done.id = id;
    record.done.client_id = clientId;
    record.done.hostWord = payload[0];
    record.done.error = error;
    if (id == CVEXO_CMD_SLICE_DONE) {
      record.sliceDone.sliceNumber = payload[1];
    }
    message = &record;
  }
  Print("Notify Driver for command completion: client: %d, command: %s, ERROR: 0x%08x\n", clientId,
        CmdStringGet(id), error == VEXO_FW_SUCCESS ? 0u : static_cast<uint32_t>(error));
  VRM_PRECONDITION(message != 0);
  const int rt = PostCmdSynchronous(message, length, &length);
  Print("PostCmdSynchronous !!!! \n");
  VRM_ASSERT(rt == 0);
  notificationIndex = (notificationIndex + 1) % kNotificationRecords;
}

void CFlowControllerBase::SignalProcessorSVEHeartBeat() {
  Print(" + SignalProcessorSVEHeartBeat: lrme %d, %d, lrmerc: %d, %d, pipe %d, %d, xcode %d, %d\n",
        lrmeSnapshot, lrmeStartCount, -1, -1, pipeSnapshot, pipeStartCount, transcodeSnapshot,
        transcodeStartCount);
  vrm::CGPIOManager& scratch = *vrm::CGPIOManager::instance;
  uint32_t flags = scratch.Read(kHeartBeatScratchRegister) & ~kHeartBeatCounterMask;
  heartBeatCounter = (heartBeatCounter + 1) & kHeartBeatCounterMask;
  if (hEncCmdQueue.IsEmpty()) {
    Print("Controller Heart Beat: Command Queue Empty!\n");
  } else {
    // A stage is hanging when it has been running the same frame since the last heartbeat.
    struct sStage {
      const sRingCursor& cursor;
      vrm::sFSM* machine;
      uint32_t starts;
      uint32_t snapshot;
      const char* hang;  // the log line
      uint32_t flag;
    };
    const sStage stages[] = {
        {currLRMECmd, fsmLrme, lrmeStartCount, lrmeSnapshot,
         "Controller Heart Beat ERROR: LRME HANG: %d, %d\n", kHeartBeatLrmeHang},
        {currPipeEncCmd, fsmPipe, pipeStartCount, pipeSnapshot,
         "Controller Heart Beat ERROR: PIPE HANG: %d, %d\n", kHeartBeatPipeHang},
        {currTranscodeEncCmd, fsmTranscode, transcodeStartCount, transcodeSnapshot,
         "Controller Heart Beat ERROR: XCODE HANG: %d, %d\n", kHeartBeatTranscodeHang},
    };
    for (const sStage& stage : stages) {
      if (stage.cursor.Valid(hEncCmdQueue) && stage.machine != nullptr &&
          vrm::CFSM::Get(stage.machine) == kStageRunning && stage.starts == stage.snapshot) {
        vrm::CLogger::Print(stage.hang, stage.snapshot, stage.snapshot);
        flags |= stage.flag;
      }
    }
  }
  lrmeSnapshot = lrmeStartCount;
  pipeSnapshot = pipeStartCount;
  transcodeSnapshot = transcodeStartCount;
  const uint32_t value = flags | heartBeatCounter;
  scratch.Write(kHeartBeatScratchRegister, value);
  Print(" - SignalProcessorSVEHeartBeat: ret 0x%08x\n", value);
}

}  // namespace vexo
