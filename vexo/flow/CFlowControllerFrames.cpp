// A frame's end: when every stage has reported one run of it, the host hears of the frame (or of
// the slices coded so far), completion requests that waited for it are answered, a flush that was
// marked on it is carried out, and its record leaves the ring.
#include "vexo/abi/coded_data.h"
#include "vexo/codec/CVEXOControllerBase.h"
#include "vexo/flow/CFlowControllerBase.h"
#include "vexo/utils/MappedMemory.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace vexo {
namespace {

const VEXO_PICMGMT_PARAMS& PictureOf(const sCmdInformation& record) {
  return record.cmdID == CVEXO_CMD_AVC_ENCODE
             ? static_cast<const sCVexoCmdAvcEncode*>(record.pCmd)->picParams
             : static_cast<const sCVexoCmdHevcEncode*>(record.pCmd)->picParams;
}

uint32_t HostWordOf(const sCmdInformation& record) {
  return static_cast<const sCVexoCmdHeader*>(record.pCmd)->hostWord;
}

}  // namespace

uint32_t CFlowControllerBase::FrameNumberOf(const sCmdInformation& record) {
  return PictureOf(record).sFrameInfo.frameNumber;
}

void CFlowControllerBase::MarkNotCoded(const sCmdInformation& record) {
  const VEXO_PICMGMT_PARAMS& picture = PictureOf(record);
  MappedRecord<CODED_DATA_HDR> header(picture.sOutput.coded_dataHeader);
  header->frameType = kFrameNotCoded;
  header->frameNumber = picture.sFrameInfo.frameNumber;
}

void CFlowControllerBase::RetireRecord(sCmdInformation* record) {
  if (hEncCmdQueue.IsEmpty()) {
    vrm::CLogger::Print("Dequeue failed: queue is empty\n");
    return;
  }
  record->completed = true;
  // The slot keeps its record until a new one takes it: the caller may still read it.
  while (!hEncCmdQueue.IsEmpty() && hEncCmdQueue.At(hEncCmdQueue.read).completed) {
    ++hEncCmdQueue.read;
  }
}

void* CFlowControllerBase::aquireEncCmdBufFromPool(uint32_t uClientIndex) {
  VRM_ASSERT_TEXT(uClientIndex < kMaxClients, "uClientIndex < VEXO_FW_CONST::kMaxNumberOfClients");
  CVEXOClient* client = hClientQueue.client(uClientIndex);
  VRM_ASSERT_TEXT(client != NULL, "hClientQueue.client(uClientIndex) != NULL");
  void* buffer = client->AcquireEncCmdBuffer();
  if (buffer == nullptr) {
    Print("Error: encCmdBufPool of client_idx%u is empty!\n", uClientIndex);
  }
  return buffer;
}

int CFlowControllerBase::releaseEncCmdBufBackToPool(uint32_t uClientIndex, void* pCmd) {
  VRM_ASSERT_TEXT(uClientIndex < kMaxClients && pCmd != NULL,
                  "(uClientIndex < VEXO_FW_CONST::kMaxNumberOfClients) && (pCmd != NULL)");
  const int rt = hClientQueue.client(uClientIndex)->ReleaseEncCmdBuffer(pCmd);
  if (rt == CVEXOClient::kPoolFull) {
    Print("Error: encCmdBufPool of client_idx%u is full!\n", uClientIndex);
  } else if (rt != 0) {
    Print("Error: Try to release duplicated buffer in encCmdBufPool of client_idx%u!\n",
          uClientIndex);
  }
  return rt == 0 ? 0 : -1;
}

void CFlowControllerBase::ProcessEncDone(sCmdInformation* record,
                                         const sCVexoGetStatsDoneInternal& report,
                                         uint32_t context) {
  const int index = hClientQueue.GetClientIndexFromID(record->client_id);
  CVEXOClient* client = index < 0 ? nullptr : hClientQueue.client(index);
  const bool done = report.frame_done;
  if (client == nullptr) {
    RetireRecord(record);
  } else if (done) {
    VRM_ASSERT(client->hCtrl);
    if (client->useFirmwareRC != 0 && !client->lrmeOverlapPermitted && !record->standAlone) {
      client->hCtrl->RateControlAccumulateBits(-1);
      HandleCmdQueueForFrameDrop(*record, index);
    }
    if (record->flushPending) {
      MarkNotCoded(*record);
    }
    NotifyHostWord(record->standAlone ? CVEXO_CMD_LRME_DONE : CVEXO_CMD_ENCODE_DONE,
                   record->client_id, report.error, HostWordOf(*record));
    ++client->totalDoneFrame;
    AnswerCompletionRequests(client, "ProcessEncDone");
    // A flush waits for the frame that it marked, so that its answer follows that frame's.
    if (record->flushPending) {
      Print("%s::%s flush frame %d\n", Name(), "ProcessEncDone", FrameNumberOf(*record));
      FlushQueueForClient(client->codec_type, record->client_id);
      NotifyHostWord(CVEXO_CMD_FLUSH_DONE, record->client_id, VEXO_FW_SUCCESS,
                     record->flushHostWord);
      record->flushPending = false;
      record->flushHostWord = 0;
    }
    const int released = releaseEncCmdBufBackToPool(index, record->pCmd);
    VRM_ASSERT(released == 0);
    RetireRecord(record);
  } else if (client->sliceNotify && record->codec_type == VEXO_VIDEO_CODEC_HEVC) {
    Print("%s::%s currEncCmd %p pCmd %p PlaneNumber %d, slice # = %d, lastFlushed %d\n", Name(),
          "ProcessEncDone", static_cast<void*>(record), record->pCmd, 0, report.sliceNumber, 0);
    const uint32_t payload[2] = {HostWordOf(*record), report.sliceNumber};
    NotificationToHost(CVEXO_CMD_SLICE_DONE, record->client_id, report.error, payload);
    Print("%s::%s !!!! \n", Name(), "ProcessEncDone");
  }
  if (record->standAlone) {
    stageDoneFlags[kFlagStandAlone + context] = 0;
  } else {
    stageDoneFlags[kFlagLrme + context] = 0;
    stageDoneFlags[kFlagPipe + context] = 0;
    stageDoneFlags[kFlagTranscode + context] = 0;
  }
}

void CFlowControllerBase::AnswerCompletionRequests(CVEXOClient* client, const char* where) {
  while (client->HasRequest()) {
    const CVEXOClient::sCompletionRequest& request = client->FrontRequest();
    Print("%s::%s client %d, totalDoneFrame %d CompleteFrame %d\n", Name(), where,
          client->queue.clientId, client->totalDoneFrame, request.frameNumber);
    if (client->queuedFrames != client->totalDoneFrame) {
      return;
    }
    NotifyHostWord(request.isUninit ? CVEXO_CMD_UNINIT_DONE : CVEXO_CMD_COMPLETE_DONE,
                   client->queue.clientId, VEXO_FW_SUCCESS, request.hostWord);
    client->PopRequest();
  }
}

void CFlowControllerBase::HandleCmdQueueForFrameDrop(const sCmdInformation& record,
                                                     uint32_t clientIndex) {
  CVEXOClient* client = hClientQueue.client(clientIndex);
  VRM_ASSERT_TEXT(client != NULL, "hClientQueue.client(clientIndex) != NULL");
  VRM_ASSERT(client->hCtrl);
  const sPictureInfo& picture = PictureOf(record).sFrameInfo;
  if (!client->hCtrl->GetFrameDropStatus() || picture.frameType != kFrameP) {
    return;
  }
  Print("+++ DropFrame# %d, isLastPInGop %d +++\n", picture.frameNumber, record.isLastPInGop);
  hClientQueue.RestoreClientLastNonBFrameNumber(record.client_id, picture.frameNumber);
  hClientQueue.Complete(record.client_id, picture.frameNumber - 1);
}

void CFlowControllerBase::FlushQueueForClient(VEXO_VIDEO_CODEC_TYPE codec, uint32_t clientId) {
  VRM_ASSERT_TEXT(hClientQueue.IsClientRegistered(clientId),
                  "hClientQueue.IsClientRegistered(client_id)");
  const int index = hClientQueue.GetClientIndexFromID(clientId);
  CVEXOClient* client = hClientQueue.client(index);
  VRM_ASSERT(client != NULL);
  const bool avc = codec == VEXO_VIDEO_CODEC_AVC;
  sCmdInformation command{};
  while (hClientQueue.Flush(clientId, &command)) {
    VRM_ASSERT_TEXT(command.client_id == clientId, "currCmd.client_id == client_id");
    const uint32_t hostWord = HostWordOf(command);
    switch (command.cmdID) {
      case CVEXO_CMD_AVC_INIT:
      case CVEXO_CMD_HEVC_INIT:
        VRM_ASSERT_TEXT(avc == (command.cmdID == CVEXO_CMD_AVC_INIT),
                        "(codec_type == VEXO_VIDEO_CODEC_AVC) == (currCmd.cmdID == "
                        "CVEXO_CMD_AVC_INIT)");
        NotifyHostWord(CVEXO_CMD_INIT_DONE, clientId, VEXO_FW_SUCCESS, hostWord);
        break;
      case CVEXO_CMD_AVC_ENCODE:
      case CVEXO_CMD_HEVC_ENCODE:
      case CVEXO_CMD_LRME_STANDALONE: {
        const bool standAlone = command.cmdID == CVEXO_CMD_LRME_STANDALONE;
        if (standAlone) {
          vrm::CLogger::Print("WARN: %s::%s::CVEXO_CMD_LRME_STANDALONE \n", Name(),
                              "FlushQueueForClient");
        } else {
          VRM_ASSERT_TEXT(avc == (command.cmdID == CVEXO_CMD_AVC_ENCODE),
                          "(codec_type == VEXO_VIDEO_CODEC_AVC) == (currCmd.cmdID == "
                          "CVEXO_CMD_AVC_ENCODE)");
        }
        // A flushed stand-alone pass is answered, counted and given back like a frame.
        MarkNotCoded(command);
        NotifyHostWord(standAlone ? CVEXO_CMD_LRME_DONE : CVEXO_CMD_ENCODE_DONE, clientId,
                       VEXO_FW_SUCCESS, hostWord);
        ++client->totalDoneFrame;
        AnswerCompletionRequests(client, "FlushQueueForClient");
        const int released = releaseEncCmdBufBackToPool(index, command.pCmd);
        VRM_ASSERT(released == 0);
        break;
      }
      default:
        vrm::CLogger::Print("%s::%s: unexpected command ID:%d\n", Name(), "FlushQueueForClient",
                            command.cmdID);
        VRM_ASSERT(0);
    }
  }
}

}  // namespace vexo
