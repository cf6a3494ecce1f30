// One client stream: its settings, its command queue, the pool of buffers that hold its encode
// commands, the completion requests that wait for its frames, the pipe on which its codec
// controller reports, and the codec controller itself. The record lies at the start of the client
// buffer and the codec controller behind it. Only the flow controller's task touches it.
#pragma once

#include <cstdint>

#include "vexo/abi/commands.h"
#include "vexo/queue/CommandQueue.h"
#include "vrm/pools/pooled.h"

namespace vrm {
class CObject;
class CPipe;
}  // namespace vrm

namespace vexo {

class CVEXOControllerBase;
class MappedMemory;
struct _sStitchingFlagsType;
struct _sStitchingTaskParamType;

class CVEXOClient {
 public:
  static constexpr uint32_t kEncCmdBuffers = 8;
  static constexpr uint32_t kEncCmdBufferBytes = sizeof(sCVexoCmdHevcEncode);  // the larger
  static constexpr uint32_t kCompletionRequests = 8;
  static constexpr uint32_t kRecordBytes = 213600;
  static constexpr int kNotificationDepth = 10;

  /// A COMPLETE or UNINIT that waits until every queued frame is done.
  struct sCompletionRequest {
    uint32_t frameNumber;
    uint32_t hostWord;
    bool isUninit;
  };

  /// Builds the codec controller behind the record, in the rest of `bufferBytes`.
  CVEXOClient(vrm::CObject* flowController, const char* name, uint32_t clientId,
              uint32_t clientIndex, VEXO_VIDEO_CODEC_TYPE codec, int priority, uint32_t bufferBytes,
              _sStitchingTaskParamType* stitchingParams, _sStitchingFlagsType* stitchingFlags);
  ~CVEXOClient();
  CVEXOClient(const CVEXOClient&) = delete;
  CVEXOClient& operator=(const CVEXOClient&) = delete;

  /// The size of client buffer that a codec needs, record and controller together.
  static uint32_t BufferBytes(VEXO_VIDEO_CODEC_TYPE codec);

  void SetWorkMode(_E_VEXO_WorkMode mode) {
    eWorkMode = mode;
    queue.workMode = mode;
  }

  /// Null when all eight are in use.
  void* AcquireEncCmdBuffer();
  static constexpr int kPoolFull = -2;
  /// kPoolFull when all eight are back; -1 for a buffer that is not one of the pool's or is in it
  /// already.
  int ReleaseEncCmdBuffer(void* buffer);

  /// False when eight requests wait already.
  bool PushRequest(const sCompletionRequest& request);
  bool HasRequest() const { return requestWrite_ != requestRead_; }
  const sCompletionRequest& FrontRequest() const {
    return requests_[requestRead_ % kCompletionRequests];
  }
  void PopRequest() { ++requestRead_; }

  vrm::Semaphore NotificationSemaphore() const { return signalDescriptor_.notificationSema; }
  vrm::CPipe* NotificationPipe() const { return signalDescriptor_.pipe; }

  // Settings from the init command.
  bool lrmeOverlapPermitted = false;
  bool transcodeIdle = true;
  bool lrmeWithPipe = false;
  bool low_res_pipe_sync_mode = false;
  bool sliceNotify = false;
  bool isOverlapEnabled = true;
  int32_t priority;
  VEXO_VIDEO_CODEC_TYPE codec_type;
  uint32_t useFirmwareRC = 0;
  uint32_t queuedFrames = 0;
  uint32_t totalDoneFrame = 0;
  uint32_t lastFrameNumber = 0;
  _E_VEXO_WorkMode eWorkMode = kWorkModeNormal;
  sWorkModeMap sSVEMap = {};

  CVEXOControllerBase* hCtrl = nullptr;
  MappedMemory* clientMemory = nullptr;  // a host buffer; null when the firmware allocated it
  CommandQueue queue;

 private:
  /// The road of the codec controller's notifications to the flow controller.
  struct sSignalDescriptor {
    uint32_t clientIndex = 0;
    vrm::CPooledSemaphore notificationSema;  // signalled with each
    vrm::CPipe* pipe = nullptr;
  };

  sSignalDescriptor signalDescriptor_;
  uint32_t requestWrite_ = 0;
  uint32_t requestRead_ = 0;
  sCompletionRequest requests_[kCompletionRequests] = {};
  int32_t poolTop_ = -1;
  void* pool_[kEncCmdBuffers] = {};
  alignas(8) uint8_t buffers_[kEncCmdBuffers][kEncCmdBufferBytes];
};

}  // namespace vexo
