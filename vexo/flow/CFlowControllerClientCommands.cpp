// The host's commands for one client stream. Each has been answered already; what it asks for is
// queued for the client, or done at once, and its result goes out as a notification.
#include <cstring>

#include "vexo/codec/CVEXOControllerBase.h"
#include "vexo/flow/CFlowControllerBase.h"
#include "vexo/mcpu/CVEXOPipeMcpuControllerBase.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace vexo {
namespace {

// What of an HEVC encode command is copied: all but the slice header's working room.
constexpr size_t kHevcHeaderRoomStart =
    offsetof(sCVexoCmdHevcEncode, SHParams) + offsetof(HEVC_SLICE_HEADER_PARAMS, header);
constexpr size_t kHevcHeaderRoomEnd = offsetof(sCVexoCmdHevcEncode, picParams);
static_assert(kHevcHeaderRoomStart == 3484 && kHevcHeaderRoomEnd == 21920);

VEXO_PICMGMT_PARAMS& PictureOf(eCVexoCmdID id, void* command) {
  return id == CVEXO_CMD_AVC_ENCODE ? static_cast<sCVexoCmdAvcEncode*>(command)->picParams
                                    : static_cast<sCVexoCmdHevcEncode*>(command)->picParams;
}

const char* CodecName(VEXO_VIDEO_CODEC_TYPE codec) {
  return codec == VEXO_VIDEO_CODEC_AVC ? "AVC" : "HEVC";
}

}  // namespace

void CFlowControllerBase::NotifyHostWord(eCVexoCmdID id, uint32_t clientId, VEXO_FW_ERROR error,
                                         uint32_t hostWord) {
  const uint32_t payload[2] = {hostWord, 0};
  NotificationToHost(id, clientId, error, payload);
}

void CFlowControllerBase::ProcessReset() {
  const uint32_t clientId = Header().client_id;
  Print("RESET %d\n", clientId);
  if (!hClientQueue.IsClientRegistered(clientId)) {
    Notify(CVEXO_CMD_RESET_DONE, clientId, VEXO_FW_ERROR_CLIENT_NOT_REGISTERED);
    return;
  }
  if (!hClientQueue.Enqueue(clientId, cmdLogCount, CVEXO_CMD_RESET, pCmd, nullptr)) {
    vrm::CLogger::Print("Error: Failed to enqueue CVEXO_CMD_RESET\n");
    VRM_ASSERT(0);
  }
}

void CFlowControllerBase::ProcessInit(VEXO_VIDEO_CODEC_TYPE codec) {
  const uint32_t clientId = Header().client_id;
  const bool avc = codec == VEXO_VIDEO_CODEC_AVC;
  Print(avc ? "INIT AVC %d\n" : "INIT HEVC %d\n", clientId);
  const int index = hClientQueue.GetClientIndexFromID(clientId);
  if (index < 0) {
    vrm::CLogger::Print("Error: client is not registered: client_id: %d, CVEXO_CMD_%s_INIT!!!\n",
                        clientId, CodecName(codec));
    Notify(CVEXO_CMD_INIT_DONE, clientId, VEXO_FW_ERROR_CLIENT_NOT_REGISTERED);
    return;
  }
  uint64_t address;
  uint32_t bytes;
  int32_t priority;
  if (avc) {
    const auto& init = *static_cast<const sCVexoCmdAvcInit*>(pCmd);
    address = init.clientBufferAddr;
    bytes = init.clientBufferSize;
    priority = init.initParams.client.priority;
  } else {
    const auto& init = *static_cast<const sCVexoCmdHevcInit*>(pCmd);
    address = init.clientBufferAddr;
    bytes = init.clientBufferSize;
    priority = init.initParams.client.priority;
  }
  const bool existed = hClientQueue.client(index) != nullptr;
  hClientQueue.CreateClient(this, Name(), &StitchingTaskParams, &StitchingFlags, address, bytes,
                            Priority() + kCodecPriorityOffset, clientId, index, codec);
  if (!existed) {
    SignalAdd(hClientQueue.client(index)->NotificationSemaphore());
  }
  if (!for_fastSim && useMcpu && hMcpuCtrl != nullptr) {
    hMcpuCtrl->Init(avc);
  }
  hClientQueue.SetClientPriority(clientId, priority);
  if (!hClientQueue.Enqueue(clientId, cmdLogCount, avc ? CVEXO_CMD_AVC_INIT : CVEXO_CMD_HEVC_INIT,
                            pCmd, nullptr)) {
    vrm::CLogger::Print(avc ? "Error: failed to enqueue CVEXO_CMD_AVC_INIT\n"
                            : "Error: failed to enqueue CVEXO_CMD_HEVC_INIT\n");
    VRM_ASSERT(0);
  }
}

void* CFlowControllerBase::CopyEncodeCommand(uint32_t clientIndex, eCVexoCmdID id) {
  void* copy = aquireEncCmdBufFromPool(clientIndex);
  VRM_ASSERT_TEXT(copy != nullptr, "pEncCmdBuf");
  const auto* from = static_cast<const uint8_t*>(pCmd);
  auto* to = static_cast<uint8_t*>(copy);
  if (id == CVEXO_CMD_AVC_ENCODE) {
    std::memcpy(to, from, sizeof(sCVexoCmdAvcEncode));
  } else {
    // The working room stays as the pool left it: zeroed.
    std::memcpy(to, from, kHevcHeaderRoomStart);
    std::memcpy(to + kHevcHeaderRoomEnd, from + kHevcHeaderRoomEnd,
                sizeof(sCVexoCmdHevcEncode) - kHevcHeaderRoomEnd);
  }
  return copy;
}

void CFlowControllerBase::ProcessEncode(eCVexoCmdID id) {
  const uint32_t clientId = Header().client_id;
  const bool standAlone = id == CVEXO_CMD_LRME_STANDALONE;
  const eCVexoCmdID doneId = standAlone ? CVEXO_CMD_LRME_DONE : CVEXO_CMD_ENCODE_DONE;
  if (standAlone) {
    Print("+ %s::%s Client %d \n", Name(), "ProcessLrmeStandAlone", clientId);
  }
  const int index = hClientQueue.GetClientIndexFromID(clientId);
  if (index < 0) {
    vrm::CLogger::Print("Error: client is not registered: client_id: %d, %s!!!\n", clientId,
                        CmdStringGet(id));
    Notify(doneId, clientId, VEXO_FW_ERROR_CLIENT_NOT_REGISTERED);
    return;
  }
  CVEXOClient* client = hClientQueue.client(index);
  if (standAlone) {
    VRM_ASSERT_TEXT(client != NULL, "hClientQueue.client(clientIndex) != NULL");
  } else {
    int32_t tmpPriority = 0;
    VRM_ASSERT_TEXT(hClientQueue.GetClientPriority(clientId, &tmpPriority) == true,
                    "hClientQueue.GetClientPriority(pCmd->client_id, &tmpPriority) == true");
    VRM_ASSERT_TEXT(tmpPriority == Header().Priority, "tmpPriority == pCmd->Priority");
  }
  void* copy = CopyEncodeCommand(index, id);
  const eCVexoCmdID pictureId = standAlone ? CVEXO_CMD_HEVC_ENCODE : id;
  VEXO_PICMGMT_PARAMS& picture = PictureOf(pictureId, copy);
  FrameInfo frameInfo;
  if (picture.sFrameInfo.frameType == kFrameAuto) {
    if (id == CVEXO_CMD_AVC_ENCODE) {
      Print("ProcEnc:: (%d, %d); (%d, %d) \n", clientId, picture.sFrameInfo.frameNumber,
            picture.sFrameInfo.frameType, 0);
    }
    uint32_t lowDelay = 0;
    uint16_t temporalId = 0;
    uint16_t level = 0;
    uint32_t anchor = 0;
    client->hCtrl->GetFrameType(&picture, &lowDelay, &temporalId, &level, &anchor);
    frameInfo = FrameInfo(temporalId, level, anchor);
  }
  if (!hClientQueue.Enqueue(clientId, cmdLogCount, id, copy, &frameInfo)) {
    vrm::CLogger::Print(standAlone ? "Error: failed to enqueue CVEXO_CMD_LRME_STANDALONE\n"
                        : id == CVEXO_CMD_AVC_ENCODE
                            ? "Error: Failed to enqueue CVEXO_CMD_AVC_ENCODE\n"
                            : "Error: Failed to enqueue CVEXO_CMD_HEVC_ENCODE\n");
    VRM_ASSERT(0);
  }
  ++client->queuedFrames;
  client->lastFrameNumber = picture.sFrameInfo.frameNumber;
  if (!standAlone) {
    Print(id == CVEXO_CMD_AVC_ENCODE ? "ENCODE AVC %d %d %d\n" : "ENCODE HEVC %d %d %d\n", clientId,
          picture.sFrameInfo.frameNumber, picture.sFrameInfo.frameType);
  }
}

void CFlowControllerBase::ProcessFlush() {
  const uint32_t clientId = Header().client_id;
  Print("%s::%s Flush command %d\n", Name(), "ProcessFlush", clientId);
  if (!hClientQueue.IsClientRegistered(clientId)) {
    vrm::CLogger::Print(
        "%s::%s Error: client is not registered: client_id: %d, CVEXO_CMD_FLUSH!!!\n", Name(),
        "ProcessFlush", clientId);
    Notify(CVEXO_CMD_FLUSH_DONE, clientId, VEXO_FW_ERROR_CLIENT_NOT_REGISTERED);
    return;
  }
  FlushQueueForClient(Header().codec_type, clientId);
  // A record answered already waits only for those ahead of it: no answer of its own is to come.
  sCmdInformation* last = nullptr;
  for (uint32_t index = hEncCmdQueue.read; index != hEncCmdQueue.write; ++index) {
    if (hEncCmdQueue.At(index).client_id == clientId && !hEncCmdQueue.At(index).completed) {
      last = &hEncCmdQueue.At(index);
    }
  }
  if (last != nullptr) {
    last->flushPending = true;
    last->flushHostWord = Header().hostWord;
    return;
  }
  Print("%s::%s flush return immediately\n", Name(), "ProcessFlush");
  Notify(CVEXO_CMD_FLUSH_DONE, clientId, VEXO_FW_SUCCESS);
}

void CFlowControllerBase::ProcessStop() {
  const uint32_t clientId = Header().client_id;
  Print("STOP %d\n", clientId);
  if (!hClientQueue.IsClientRegistered(clientId)) {
    vrm::CLogger::Print("Error: client is not registered: client_id: %d, CVEXO_CMD_STOP!!!\n",
                        clientId);
    Notify(CVEXO_CMD_STOP_DONE, clientId, VEXO_FW_ERROR_CLIENT_NOT_REGISTERED);
    return;
  }
  CVEXOClient* client = hClientQueue.ClientOf(clientId);
  if (client == nullptr) {
    Notify(CVEXO_CMD_STOP_DONE, clientId, VEXO_FW_SUCCESS);
    return;
  }
  hClientQueue.SetClientPriority(clientId, Header().Priority);
  hClientQueue.Complete(clientId, client->lastFrameNumber);
  if (!hClientQueue.Enqueue(clientId, cmdLogCount, CVEXO_CMD_STOP, pCmd, nullptr)) {
    vrm::CLogger::Print("Error: Failed to enqueue CVEXO_CMD_STOP\n");
    VRM_ASSERT(0);
  }
}

void CFlowControllerBase::ProcessCompletion(bool uninit) {
  const uint32_t clientId = Header().client_id;
  Print(uninit ? "UNINIT %d\n" : "COMPLETE %d\n", clientId);
  const eCVexoCmdID doneId = uninit ? CVEXO_CMD_UNINIT_DONE : CVEXO_CMD_COMPLETE_DONE;
  if (!hClientQueue.IsClientRegistered(clientId)) {
    vrm::CLogger::Print("Error: client is not registered: client_id: %d, CVEXO_CMD_COMPLETE!!!\n",
                        clientId);
    Notify(doneId, clientId, VEXO_FW_ERROR_CLIENT_NOT_REGISTERED);
    return;
  }
  CVEXOClient* client = hClientQueue.ClientOf(clientId);
  VRM_ASSERT(client != NULL);
  if (uninit) {
    hClientQueue.SetClientPriority(clientId, Header().Priority);
  }
  const CVEXOClient::sCompletionRequest request = {
      .frameNumber = client->lastFrameNumber, .hostWord = Header().hostWord, .isUninit = uninit};
  hClientQueue.Complete(clientId, client->lastFrameNumber);
  if (uninit && client->sSVEMap.iNum == 1) {
    FlushQueueForClient(client->codec_type, clientId);
  }
  if (!client->HasRequest() && client->queuedFrames == client->totalDoneFrame) {
    Notify(doneId, clientId, VEXO_FW_SUCCESS);
    return;
  }
  if (!client->PushRequest(request)) {
    vrm::CLogger::Print("Enqueue failed: queue is full\n");
  }
}

}  // namespace vexo
