#include "vexo/flow/CVEXOClient.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "vexo/codec/avc/CAVCController.h"
#include "vexo/codec/hevc/CHEVCController.h"
#include "vexo/utils/MappedMemory.h"
#include "vrm/io/CPipe.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace vexo {
namespace {

constexpr const char* kControllerName = "VEXOController";

}  // namespace

uint32_t CVEXOClient::BufferBytes(VEXO_VIDEO_CODEC_TYPE codec) {
  return codec == VEXO_VIDEO_CODEC_AVC
             ? kRecordBytes + CAVCController::kObjectBytes + CAVCController::kClientBufferSize
             : kRecordBytes + CHEVCController::kObjectBytes + CHEVCController::kClientBufferSize;
}

CVEXOClient::CVEXOClient(vrm::CObject* flowController, const char* name, uint32_t clientId,
                         uint32_t clientIndex, VEXO_VIDEO_CODEC_TYPE codec, int priority,
                         uint32_t bufferBytes, _sStitchingTaskParamType* stitchingParams,
                         _sStitchingFlagsType* stitchingFlags)
    : priority(0), codec_type(codec), queue(clientId, codec) {
  static_assert(sizeof(CVEXOClient) <= kRecordBytes);
  static_assert(kMinClientBufferBytes[VEXO_VIDEO_CODEC_AVC] ==
                kRecordBytes + CAVCController::kObjectBytes + CAVCController::kClientBufferSize);
  static_assert(kMinClientBufferBytes[VEXO_VIDEO_CODEC_HEVC] ==
                kRecordBytes + CHEVCController::kObjectBytes + CHEVCController::kClientBufferSize);
  VRM_ASSERT_TEXT(clientIndex < kMaxClients, "clientIndex < VEXO_FW_CONST::kMaxNumberOfClients");
  VRM_ASSERT_TEXT(codec <= VEXO_VIDEO_CODEC_HEVC, "codec_type <= VEXO_VIDEO_CODEC_MAX");
  VRM_ASSERT_TEXT(bufferBytes >= BufferBytes(codec),
                  "clientBufferAvailableSize >= kClientBufferSize[codec_type]");

  char pipeName[vrm::CObject::kNameSize];
  std::snprintf(pipeName, sizeof(pipeName), "%sNotifCh%02u", name, clientIndex);
  sSignalDescriptor& signals = signalDescriptor_;
  signals.clientIndex = clientIndex;
  signals.notificationSema.Clear();
  signals.pipe = new vrm::CPipe(pipeName, flowController, kNotificationDepth);
  signals.pipe->AttachFilter(flowController);
  signals.pipe->AttachSemaphore(signals.notificationSema);

  std::memset(buffers_, 0, sizeof(buffers_));
  for (uint32_t i = 0; i < kEncCmdBuffers; ++i) {
    pool_[i] = buffers_[i];
  }
  poolTop_ = kEncCmdBuffers - 1;

  // The controller takes the rest of the buffer: its object, and behind it its working memory.
  uint8_t* const room = reinterpret_cast<uint8_t*>(this) + kRecordBytes;
  const int32_t rest = static_cast<int32_t>(bufferBytes - kRecordBytes);
  CVEXOControllerBase* controller;
  if (codec == VEXO_VIDEO_CODEC_AVC) {
    controller = new (room)
        CAVCController(kControllerName, flowController, room + CAVCController::kObjectBytes,
                       priority, rest - static_cast<int32_t>(CAVCController::kObjectBytes), false);
  } else {
    controller = new (room) CHEVCController(
        kControllerName, flowController, room + CHEVCController::kObjectBytes, priority,
        rest - static_cast<int32_t>(CHEVCController::kObjectBytes), false);
  }
  hCtrl = controller;
  hCtrl->SetStitchingPtrAndSemas(stitchingParams, stitchingFlags);
  hCtrl->NotificationPipeInstall(signals.pipe);
}

CVEXOClient::~CVEXOClient() {
  hCtrl->~CVEXOControllerBase();
  hCtrl = nullptr;
  while (!signalDescriptor_.pipe->TryDetach()) {
  }
  delete signalDescriptor_.pipe;
}

void* CVEXOClient::AcquireEncCmdBuffer() {
  if (poolTop_ < 0) {
    return nullptr;
  }
  return pool_[poolTop_--];
}

int CVEXOClient::ReleaseEncCmdBuffer(void* buffer) {
  const auto first = reinterpret_cast<uint8_t*>(buffers_);
  const auto at = static_cast<uint8_t*>(buffer);
  const bool ours =
      at >= first && at < first + sizeof(buffers_) && (at - first) % kEncCmdBufferBytes == 0;
  if (poolTop_ == static_cast<int32_t>(kEncCmdBuffers) - 1) {
    return kPoolFull;
  }
  if (!ours) {
    return -1;
  }
  if (std::find(pool_, pool_ + poolTop_ + 1, buffer) != pool_ + poolTop_ + 1) {
    return -1;
  }
  pool_[++poolTop_] = buffer;
  return 0;
}

bool CVEXOClient::PushRequest(const sCompletionRequest& request) {
  if (requestWrite_ - requestRead_ >= kCompletionRequests) {
    return false;
  }
  requests_[requestWrite_++ % kCompletionRequests] = request;
  return true;
}

}  // namespace vexo
