// One frame of the blur-metric filter: the context filled from the pyramid and the metadata, the
// computation here or on the host, the debug files, and the results posted to the focus filter.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/address.h"
#include "irisk/abi/back_channel.h"
#include "irisk/blur/CBlurM.h"
#include "irisk/blur/blur_context.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/bsp/processor.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/channel/IOProcessor.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

using vrm::CLogger;

constexpr size_t kNameBytes = 192;
constexpr uint32_t kMaxPlanes = 4;
constexpr uint32_t kContextBufferFlag = 0;
constexpr uint32_t kPlaneBufferFlag = 1;

constexpr const char* kStatusNames[] = {
    "OK",
    "TIMEOUT",
    "RUN_ERROR_NO_RESOURCE",
    "RUN_ERROR_PARAMETER",
    "RUN_ERROR_FILE_ACCESS",
    "RUN_ERROR_OTHERS",
    "RUN_ERROR_ISP_TEAR_DOWN",
};

/// Where the completion finds its filter and frame: the request's user bytes.
struct sRequestUser {
  CBlurM* filter;
  uint32_t frameNumber;
};
static_assert(sizeof(sRequestUser) <= sizeof(_sRPCUserRequestCmd::user));

uint32_t HostAddress(const void* pointer) {
  return static_cast<uint32_t>(vrm::iopAddrFixup(base::ToAddress(pointer), vrm::kIOPToPeer));
}

/// The width and height of pyramid level k of a W x H frame: each level halves, rounding up.
void LevelSize(uint32_t W, uint32_t H, uint32_t k, uint32_t* w, uint32_t* h) {
  *w = (W + 1) >> 1;
  *h = (H + 1) >> 1;
  for (uint32_t i = 0; i < k; ++i) {
    *w = (*w + 1) >> 1;
    *h = (*h + 1) >> 1;
  }
}

bool Logging(uint32_t flags) { return (flags & 1) != 0; }

}  // namespace

const char* CBlurM::StatusName(uint32_t status) {
  return status < std::size(kStatusNames) ? kStatusNames[status] : "EXE_STATUS_UNKNOWN";
}

void CBlurM::BlurMRPCDone(_sRPCUserRequestCmd* request, uint32_t status) {
  sRequestUser user;
  std::memcpy(&user, request->user, sizeof user);
  if (user.filter == nullptr) {
    return;
  }
  user.filter->task_.status = static_cast<int32_t>(status);
  if (status == kRemoteOthers) {
    VRM_LOG_ERROR("RPC ERROR: BLURM RPC_STATUS=%s!!!\n", StatusName(status));
  }
  vrm::os::SemaphoreSignal(user.filter->completion_);
}

bool CBlurM::DumpClientPresent(const sBlurMTask& task, const char* what) const {
  if (CRPCClient::instance != nullptr) {
    return true;
  }
  CLogger::Print("BlurM: CH%d #%08d failed to write %s (RPC client not available)\n",
                 static_cast<int>(channel_), static_cast<int>(task.metadata->frameCount), what);
  return false;
}

void CBlurM::DumpFile(const char* name, const void* data, uint32_t size) const {
  const int status = CRPCClient::instance->FileWrite(name, static_cast<uint32_t>(std::strlen(name)),
                                                     data, size, false);
  CLogger::Print("BlurM: CH%d wrote %s (%zu bytes, status = %s)\n", static_cast<int>(channel_),
                 name, static_cast<size_t>(size), StatusName(static_cast<uint32_t>(status)));
}

void CBlurM::LevelsWrite(const sBlurMTask& task) {
  if (!DumpClientPresent(task, "inputs")) {
    return;
  }
  const sMetaData& m = *task.metadata;
  const uint32_t planes = std::min<uint32_t>(task.pyramidBuffer->PlaneCount(), kMaxPlanes);
  for (uint32_t k = 0; k < planes; ++k) {
    const vrm::CBuffer::sPlane& plane = task.pyramidBuffer->Plane(k);
    if (plane.address == nullptr || plane.size == 0) {
      continue;
    }
    uint32_t w = 0;
    uint32_t h = 0;
    LevelSize(task.frameInfo.width, task.frameInfo.height, k, &w, &h);
    char name[kNameBytes];
    std::snprintf(name, sizeof name, "CH%d-%08d-pos%d.%dx%d.%zu.%zux%zu-%zu.pyr", m.channel,
                  static_cast<int>(task.frameInfo.frameNumber), m.ae.focusPosition,
                  task.frameInfo.width, task.frameInfo.height, static_cast<size_t>(k),
                  static_cast<size_t>(w), static_cast<size_t>(h),
                  static_cast<size_t>(plane.stride));
    DumpFile(name, plane.address, plane.size);
  }
}

void CBlurM::ContextWrite(const sBlurMTask& task) {
  if (!DumpClientPresent(task, "context")) {
    return;
  }
  const sMetaData& m = *task.metadata;
  char name[kNameBytes];
  std::snprintf(name, sizeof name, "CH%d-%08d-pos%d.ctx", m.channel,
                static_cast<int>(task.frameInfo.frameNumber), m.ae.focusPosition);
  DumpFile(name, task.pContext, BlurM::kContextBytes);
}

void CBlurM::ContextFill(sBlurMTask& task) {
  BlurM::Context& c = *task.pContext;
  const sMetaData& m = *task.metadata;
  c.logFlags = static_cast<uint8_t>(logFlags_);
  c.inputCount = BlurM::kInputs;
  const uint32_t planes = task.pyramidBuffer->PlaneCount();
  for (uint32_t k = 0; k < BlurM::kInputs; ++k) {
    BlurM::sPyramidInput& in = c.inputs[k];
    in = {};
    in.level = static_cast<uint8_t>(k);
    LevelSize(task.frameInfo.width, task.frameInfo.height, k, &in.width, &in.height);
    if (k < planes) {
      in.length = task.pyramidBuffer->Plane(k).size;
      in.stride = task.pyramidBuffer->Plane(k).stride;
    }
  }
  c.frameWidth = task.frameInfo.width;
  c.frameHeight = task.frameInfo.height;
  c.channel = m.channel;
  c.frameNumber = task.frameInfo.frameNumber;
  c.lensPosition = static_cast<uint16_t>(m.ae.focusPosition);
  c.lensUpdatePending = m.focus.lensUpdatePending;
  c.lux = m.ae.luxLevel;
  for (uint32_t i = 0; i < BlurM::kWindows; ++i) {
    c.sx[i] = m.focus.windowLeft[i];
    c.sy[i] = m.focus.windowTop[i];
    c.w[i] = m.focus.windowWidth[i];
    c.h[i] = m.focus.windowHeight[i];
  }
  c.isDefault = m.focus.regionDefault;
  c.isFace = m.focus.regionFace;
  c.isTouch = m.focus.regionTouchGrid;
}

bool CBlurM::PlanesCover(const sBlurMTask& task) const {
  // The level that is measured must have a plane that holds its rows.
  const uint32_t L = task.pContext->regions.usedLevel;
  if (L >= task.pyramidBuffer->PlaneCount()) {
    return false;
  }
  const vrm::CBuffer::sPlane& plane = task.pyramidBuffer->Plane(L);
  const BlurM::sPyramidInput& in = task.pContext->inputs[L];
  return plane.address != nullptr && in.width <= in.stride && in.height != 0 &&
         uint64_t{in.stride} * (in.height - 1) + in.width <= in.length;
}

CRPCClient* CBlurM::RPCClientChoose() {
  if (rpc_ == nullptr && CRPCClient::instance != nullptr &&
      (CRPCClient::instance->Enabled() & kHostEnableBit) != 0) {
    rpc_ = CRPCClient::instance;
  }
  return rpc_;
}

void CBlurM::RemoteProcess(sBlurMTask& task, CRPCClient* client) {
  vrm::WriteBackDataCacheRange(task.pContext, BlurM::kContextBytes);
  const bool wait = rpcMode_ == kRpcModeHostWait;
  task.request = {};
  _sRPCUserRequestCmd& r = task.request;
  r.asynchronous = wait ? 0 : 1;
  r.semaphore = wait ? request_.Id() : 0;
  r.procedure = kCIspRpcBlurMetric;
  r.bufferCount = 1 + BlurM::kInputs;
  r.buffers[0] = {static_cast<uint32_t>(task.contextAddress), BlurM::kContextBytes,
                  kContextBufferFlag};
  for (uint32_t k = 0; k < BlurM::kInputs; ++k) {
    const bool present = k < task.pyramidBuffer->PlaneCount();
    const vrm::CBuffer::sPlane* plane = present ? &task.pyramidBuffer->Plane(k) : nullptr;
    r.buffers[1 + k] = {
        plane != nullptr && plane->address != nullptr ? HostAddress(plane->address) : 0,
        plane != nullptr ? plane->size : 0, kPlaneBufferFlag};
  }
  if (wait) {
    client->SendUserRequest(r);
    // A host that did not compute leaves the result word at -1, which keeps the output back.
    task.status = 0;
    PostEvent(DoneEvent);
    return;
  }
  r.completion = &BlurMRPCDone;
  const sRequestUser user{this, task.frameInfo.frameNumber};
  std::memcpy(r.user, &user, sizeof user);
  vrm::os::SemaphoreClear(completion_);
  if (client->SendUserRequest(r) != 0) {
    // The request never reached the host, so no completion will come: the frame ends here, as a
    // failed one, rather than hold the filter in Processing for good.
    vrm::os::SemaphoreClear(completion_);
    task.status = kRemoteOthers;
    VRM_LOG_ERROR("RPC ERROR: BLURM RPC_STATUS=%s!!!\n", StatusName(kRemoteOthers));
    PostEvent(DoneEvent);
  }
}

void CBlurM::LocalProcess(sBlurMTask& task) {
  const unsigned char* levels[BlurM::kInputs] = {};
  for (uint32_t k = 0; k < BlurM::kInputs && k < task.pyramidBuffer->PlaneCount(); ++k) {
    const vrm::CBuffer::sPlane& plane = task.pyramidBuffer->Plane(k);
    if (plane.address != nullptr) {
      vrm::InvalidateDataCacheRange(plane.address, plane.size);  // the engine wrote it
      levels[k] = static_cast<const unsigned char*>(plane.address);
    }
  }
  BlurM::Process(task.pContext, levels);
  task.status = 0;
  PostEvent(DoneEvent);
}

void CBlurM::Process(sBlurMTask& task) {
  if (task.pContext == nullptr || task.pyramidBuffer == nullptr || task.metadata == nullptr) {
    VRM_LOG_ERROR("%s: frame %u without its context, pyramid or metadata\n", Name(),
                  task.frameInfo.frameNumber);
    PostEvent(DoneEvent);
    return;
  }
  task.contextAddress = HostAddress(task.pContext);
  const sMetaData& m = *task.metadata;
  if (dumpCount_ != 0) {
    LevelsWrite(task);
  }
  task.status = 0;
  if (Logging(logFlags_)) {
    CLogger::Print("BlurM: CH%d #%08d POS %3d LUX %4d isDEFAULT=%d isFD=%d isTTF=%d\n",
                   static_cast<int>(channel_), static_cast<int>(m.frameCount), m.ae.focusPosition,
                   m.ae.luxLevel, m.focus.regionDefault, m.focus.regionFace,
                   m.focus.regionTouchGrid);
    CLogger::Print("BlurM: sizeof(pTask->pContext->buffers)=%lu\n",
                   static_cast<unsigned long>(sizeof task.pContext->buffers));
    for (int i = 0; i < static_cast<int>(BlurM::kWindows); ++i) {
      const int sx = m.focus.windowLeft[i];
      const int sy = m.focus.windowTop[i];
      const int w = m.focus.windowWidth[i];
      const int h = m.focus.windowHeight[i];
      CLogger::Print("BlurM: WIN[%d][sx,sy,ex,ey,w,h]=[%d, %d, %d, %d, %d, %d]\n", i, sx, sy,
                     sx + w, sy + h, w, h);
    }
  }
  ContextFill(task);
  BlurM::Prepare(task.pContext);
  if (!PlanesCover(task)) {
    // Nothing to measure: the result word stays -1, and no output goes out for the frame.
    VRM_LOG_ERROR("%s: frame %u has no plane of pyramid level %d\n", Name(),
                  task.frameInfo.frameNumber, task.pContext->regions.usedLevel);
    PostEvent(DoneEvent);
    return;
  }
  CRPCClient* client = rpcMode_ != kRpcModeLocal ? RPCClientChoose() : nullptr;
  if (client != nullptr) {
    RemoteProcess(task, client);
  } else {
    LocalProcess(task);
  }
}

void CBlurM::ResultPost(sBlurMTask& task) {
  vrm::CBuffer* out = task.outputBuffer;
  std::memcpy(out->Data(), task.pContext->tiles, BlurM::kOutputBytes);
  out->PayloadSet(BlurM::kOutputBytes);
  vrm::WriteBackDataCacheRange(out->Data(), BlurM::kOutputBytes);
  vrm::CBuffer* list[] = {out};
  if (Deliver(0, vrm::vrmMsg::Buffers(list), vrm::kNoWait) != 0) {
    VRM_WARNING("%s: output pipe full, frame %u not posted\n", Name(), task.frameInfo.frameNumber);
  }
}

void CBlurM::Complete(sBlurMTask& task) {
  BlurM::Context* c = task.pContext;
  if (c != nullptr) {
    // The host wrote the header words and the output area, if it computed.
    vrm::InvalidateDataCacheRange(c, BlurM::kHeaderWordsBytes);
    vrm::InvalidateDataCacheRange(c->tiles, BlurM::kOutputBytes);
  }
  if (dumpCount_ != 0 && c != nullptr && task.metadata != nullptr) {
    ContextWrite(task);
    --dumpCount_;
    if (dumpCount_ != 0) {
      CLogger::Print("BlurM: CH%zu finished writing #%08d (%d to go)\n",
                     static_cast<size_t>(channel_), static_cast<int>(task.frameInfo.frameNumber),
                     static_cast<int>(dumpCount_));
    } else {
      CLogger::Print("BlurM: CH%zu finished writing #%08d (done)\n", static_cast<size_t>(channel_),
                     static_cast<int>(task.frameInfo.frameNumber));
    }
  }
  if (task.status == 0 && task.outputBuffer != nullptr && c != nullptr &&
      c->result == BlurM::kResultDone && Output(0) != nullptr) {
    ResultPost(task);
  }
  Release(task);
  if (task.status == static_cast<int32_t>(kRemoteIspTearDown)) {
    PostEvent(StopEvent);
  }
}

void CBlurM::Release(sBlurMTask& task) {
  for (vrm::CBuffer** buffer :
       {&task.outputBuffer, &task.contextBuffer, &task.pyramidBuffer, &task.metadataBuffer}) {
    if (*buffer != nullptr) {
      std::exchange(*buffer, nullptr)->Release();
    }
  }
  task.pContext = nullptr;
  task.metadata = nullptr;
}

}  // namespace irisk
