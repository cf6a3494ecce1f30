// The generation-12 capture core's place inside its wrapper.

#include "irisk/capture/CImageCaptureCoreWexa.h"

#include <cstring>

#include "irisk/capture/CImageCaptureMultiCamWrapper.h"
#include "irisk/drivers/board/isp_utilities.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

CImageCaptureCoreWexa::CImageCaptureCoreWexa(const char* name, vrm::CObject* parent, int priority,
                                             uint64_t channel,
                                             CImageCaptureMultiCamWrapper* wrapper, bool run)
    : CImageCaptureCore(name, parent, priority, channel, false), wrapper_(wrapper) {
  if (run) {
    Run();
  }
}

int CImageCaptureCoreWexa::Cmd(vrm::sCIOObjectCmd* command, int timeout) {
  return wrapper_->Cmd(command, timeout);
}

int CImageCaptureCoreWexa::Cmd(vrm::sCIOObjectCmd* command, vrm::Semaphore reply) {
  return wrapper_->Cmd(command, reply);
}

vrm::sDeferredCmd CImageCaptureCoreWexa::DeferCurrent() { return wrapper_->CmdDeferringRequest(); }

void CImageCaptureCoreWexa::Answer(vrm::sDeferredCmd& command, int status) {
  if (!command.IsEmpty()) {
    wrapper_->CmdAcknowledge(command, status);
    command = {};
  }
}

int CImageCaptureCoreWexa::BindInput(uint64_t channel, uint64_t port, uint64_t input,
                                     vrm::CPipe* pipe) {
  return wrapper_->BindInput(channel - wrapper_->FirstChannel(), port, input, pipe);
}

int CImageCaptureCoreWexa::BindOutput(uint64_t channel, uint64_t port, uint64_t output,
                                      vrm::CPipe* pipe) {
  return wrapper_->BindOutput(channel - wrapper_->FirstChannel(), port, output, pipe);
}

int CImageCaptureCoreWexa::BindBufferPool(uint64_t channel, uint64_t port, uint64_t index,
                                          vrm::CBufferPool* pool) {
  return wrapper_->BindBufferPool(channel - wrapper_->FirstChannel(), port, index, pool);
}

void CImageCaptureCoreWexa::Info() const {
  CImageCaptureCore::Info();
  InfoPrint("  intCollectDMA = 0x%x, intCollectedDMA = 0x%x\n", intCollectDMA_, intCollectedDMA_);
  InfoPrint("  intCollectDMASideBand = 0x%x, intCollectedDMASideBand = 0x%x\n",
            intCollectDMASideBand_, intCollectedDMASideBand_);
}

int CImageCaptureCoreWexa::PropertyAccess(uint32_t, uint32_t*, bool) { return -1; }

int CImageCaptureCoreWexa::CmdProcessor(uint64_t type, uint64_t length, uint64_t room,
                                        void* arguments) {
  if (type != kPropertyRead && type != kPropertyWrite) {
    return CImageCaptureCore::CmdProcessor(type, length, room, arguments);
  }
  // The id and the value follow the command's channel header.
  constexpr size_t kHeader = sizeof(sChannelCommand<sNoArguments>);
  if (length < kHeader + 2 * sizeof(uint32_t)) {
    Refuse(1);
    return 0;
  }
  auto* words = static_cast<uint8_t*>(arguments) + kHeader;
  uint32_t id = 0;
  uint32_t value = 0;
  std::memcpy(&id, words, sizeof id);
  std::memcpy(&value, words + sizeof id, sizeof value);
  const int result = PropertyAccess(id, &value, type == kPropertyWrite);
  if (type == kPropertyRead) {
    std::memcpy(words + sizeof id, &value, sizeof value);
  }
  if (result != 0) {
    Refuse(1);
  }
  return 0;
}

int CImageCaptureCoreWexa::SignalProcessor(vrm::Semaphore semaphore) {
  if (semaphore != 0 && semaphore == Signal(kSignalRVSync)) {
    if (IsSimulated()) {
      ++rvsyncCount_;
      rvsyncTime_ = IspTimeCodeGet();
      frameStartTime_ = rvsyncTime_;
    }
    ++rvsyncProcessed_;
  }
  return CImageCaptureCore::SignalProcessor(semaphore);
}

int CImageCaptureCoreWexa::SensorInterfaceGo(int) {
  lastGoTime_ = IspTimeCodeGet();
  armed_ = true;
  return 0;
}

int CImageCaptureCoreWexa::RawBufferRequest(bool) {
  vrm::CBufferPool* pool = Pool(kPoolRaw);
  if (pool == nullptr || raw_ != nullptr) {
    return 0;
  }
  vrm::CBuffer* buffer = pool->Get(vrm::kNoWait);
  if (buffer == nullptr) {
    VRM_WARNING("%s: Raw buffer unavailable", Name());
    return 0;
  }
  const uint64_t needed = uint64_t{outputWidth_} * outputHeight_ * 2;
  if (buffer->Size() < needed) {
    VRM_WARNING("%s: Buffer too small (%u < %llu)", Name(), buffer->Size(),
                static_cast<unsigned long long>(needed));
    buffer->Release();
    return 0;
  }
  buffer->PayloadSet(static_cast<uint32_t>(needed));
  raw_ = buffer;
  return 1;
}

}  // namespace irisk
