// Notifications to the host, and the heartbeat that the host reads in a scratch register.
#include <cstring>

#include "vexo/flow/CFlowControllerBase.h"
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
  vrm::CGPIOManager& scratch = *vrm::CGPIOManager::instance;
  const uint32_t flags = scratch.Read(kHeartBeatScratchRegister) & ~kHeartBeatCounterMask;
  heartBeatCounter = (heartBeatCounter + 1) & kHeartBeatCounterMask;
  // No encode ring is kept yet, so no stage can be found hanging.
  Print("Controller Heart Beat: Command Queue Empty!\n");
  const uint32_t value = flags | heartBeatCounter;
  scratch.Write(kHeartBeatScratchRegister, value);
  Print(" - SignalProcessorSVEHeartBeat: ret 0x%08x\n", value);
}

}  // namespace vexo
