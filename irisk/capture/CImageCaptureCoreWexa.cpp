// The generation-12 capture core's place inside its wrapper, and the devices that it installs.

#include "irisk/capture/CImageCaptureCoreWexa.h"

#include <cstring>

#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/CImageCaptureMultiCamWrapper.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/frontend/CDMADrv.h"
#include "irisk/drivers/frontend/CDMADrvWexa.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "irisk/drivers/frontend/CSensorInterfaceWexa.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/io/CPipe.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// Gives the core its place in the wrapper: commands, acknowledgements and pin bindings are passed
// on to `wrapper_`, so the core handles its commands in CmdProcessor() without a queue here.
// InstallDevices() fills the `devices_` slots that are still empty, and the accessors below read
// those slots back with a cast, giving null for an empty one. What the core creates itself, namely
// the buffer pool proxy, the replay DMA and possibly the sensor interface, it also deletes in the
// destructor, after the interrupt handlers are gone.
constexpr uint64_t kRawProxyBuffers = 16;
constexpr uint64_t kInterfaceWindow = 0x2'2B80'C000;
// Interface k has its registers at the window plus 136 times k, and the same registers of the
// second bank lie 0x100000 higher. For k = 2 that is 0x2'2B80'C110 and 0x2'2B90'C110.
constexpr uint64_t kInterfaceStride = 136;
constexpr uint64_t kBankStride = 0x100000;

}  // namespace

CImageCaptureCoreWexa::CImageCaptureCoreWexa(const char* name, vrm::CObject* parent, int priority,
                                             uint64_t channel,
                                             CImageCaptureMultiCamWrapper* wrapper, bool run)
    : CImageCaptureCore(name, parent, priority, channel, false), wrapper_(wrapper) {
  // The base gets false for its run argument, and Run() is called here instead, so that `wrapper_`
  // and the proxy exist before the core runs.
  rawProxy_ = new vrm::CBufferPoolProxy("RawProxy", this, kRawProxyBuffers, 1);
  if (run) {
    Run();
  }
}

CImageCaptureCoreWexa::~CImageCaptureCoreWexa() {
  // The handlers must not run on a core that is going away.
  InterruptsUnregister();
  // References still held are given back before the pool proxy and the devices go.
  for (vrm::CBuffer** held : {&sifrRaw_, &thumbnail_, &splitPd_}) {
    if (*held != nullptr) {
      (*held)->Release();
      *held = nullptr;
    }
  }
  delete rawProxy_;
  if (sifDmaIn_ != nullptr) {
    // The slot is emptied only if it still holds this core's DMA; another driver put there stays.
    if (devices_[kDeviceSifDmaInput] == sifDmaIn_) {
      devices_[kDeviceSifDmaInput] = nullptr;
    }
    delete sifDmaIn_;
  }
  // An interface that came from elsewhere is left alone. For an own one the raw DMA slot is
  // emptied too, because InstallDevices() can have taken that driver from the interface being
  // deleted.
  if (ownSensorInterface_) {
    delete Interface();
    devices_[kDeviceSensorInterface] = nullptr;
    devices_[kDeviceRawDmaDestination] = nullptr;
  }
}

CSensorInterface* CImageCaptureCoreWexa::Interface() const {
  return static_cast<CSensorInterface*>(devices_[kDeviceSensorInterface]);
}

CDMADrv* CImageCaptureCoreWexa::OutputDma() const {
  return static_cast<CDMADrv*>(devices_[kDeviceRawDmaDestination]);
}

CLPDPWexa* CImageCaptureCoreWexa::Lpdp() const {
  return static_cast<CLPDPWexa*>(devices_[kDeviceLpdpReceiver]);
}

eRegisterBank CImageCaptureCoreWexa::GoBank() const {
  return channel_ == 0 || channel_ == 3 ? kRegisterBank0 : kRegisterBank1;
}

// A slot that is already filled is kept, so drivers set beforehand win and a second call creates
// nothing twice. The thumbnail slot is the exception: it is emptied on each call. The order
// matters, since the raw DMA is asked of the interface installed just before it.
void CImageCaptureCoreWexa::InstallDevices() {
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  const connectivity* link =
      CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(channel_));
  if (devices_[kDeviceI2CController] == nullptr && link != nullptr && configurator != nullptr) {
    CDeviceDriver* bus = nullptr;
    if (link->sensorI2C >= 0) {
      bus = configurator->SMBInstanceGet(static_cast<uint32_t>(link->sensorI2C));
    }
    // Without a bus number, or without a driver for it, the dummy controller takes the slot.
    if (bus == nullptr) {
      bus = configurator->DummyInstanceGet();
    }
    devices_[kDeviceI2CController] = bus;
  }
  // The wrapper gives its cameras their interfaces; a core without one makes its own from the
  // connectivity record. Its bank pair is ordered by the channel, as the go word's bank is, so
  // that the bank that is started is the one that was programmed as bank 0.
  const int32_t k = link != nullptr ? link->SIF : -1;
  if (devices_[kDeviceSensorInterface] == nullptr && k >= 0 && k < kInterfaces) {
    const uint64_t window = kInterfaceWindow + kInterfaceStride * static_cast<uint64_t>(k);
    // Channel 1 with interface 2, for example, goes on bank 1, so the pair is crossed: bank 0 is
    // 0x2'2B90'C110 and bank 1 is 0x2'2B80'C110. Channel 0 would get them in plain order.
    const bool straight = GoBank() == kRegisterBank0;
    const uint64_t bank0 = straight ? window : window + kBankStride;
    const uint64_t bank1 = straight ? window + kBankStride : window;
    devices_[kDeviceSensorInterface] = new CSensorInterfaceWexa("SensorCtrl", this, bank0, bank1);
    ownSensorInterface_ = true;
  }
  if (devices_[kDeviceRawDmaDestination] == nullptr && Interface() != nullptr) {
    devices_[kDeviceRawDmaDestination] = Interface()->OutputDMAGet();
  }
  if (devices_[kDeviceLpdpReceiver] == nullptr && configurator != nullptr &&
      configurator->LPDPInstanceGet() != nullptr) {
    devices_[kDeviceLpdpReceiver] = configurator->LPDPInstanceGet();
  }
  // The replay input, by the camera's channel: inputs 0 to 2 have windows of their own, input 3
  // and the channel without an input share the last.
  const int32_t input = ReplayGetDMAInputIndex();
  // Both the slot and `sifDmaIn_` must be empty, so a DMA created earlier is not leaked by a
  // second one.
  if (devices_[kDeviceSifDmaInput] == nullptr && sifDmaIn_ == nullptr && input >= -1 &&
      input <= 3) {
    constexpr uint64_t kInputWindows[] = {0x2'2B89'00E8, 0x2'2B89'0130, 0x2'2B89'0178,
                                          0x2'2B89'01C0};
    // Channel 0 has input 2 and gets 0x2'2B89'0178 with 0x2'2B99'0178 as its second bank. Channel
    // 1 has input 3 and crossed banks, so it gets 0x2'2B99'01C0 first. Channel 5 has input -1,
    // which picks the last window.
    const uint64_t window = kInputWindows[input < 0 ? 3 : input];
    const bool straight = GoBank() == kRegisterBank0;
    sifDmaIn_ = new CDMADrvWexaSrc("SIFDMAIn", this, straight ? window : window + kBankStride,
                                   straight ? window + kBankStride : window);
    devices_[kDeviceSifDmaInput] = sifDmaIn_;
  }
  devices_[kDeviceThumbnailDma] = nullptr;
}

int32_t CImageCaptureCoreWexa::ReplayGetDMAInputIndex() const {
  constexpr int32_t kInputs[kChannels] = {2, 3, 1, 2, 3, -1};
  // A channel beyond the table falls back to input 1.
  return channel_ < kChannels ? kInputs[channel_] : 1;
}

int CImageCaptureCoreWexa::Cmd(vrm::sCIOObjectCmd* command, int timeout) {
  return wrapper_->Cmd(command, timeout);
}

int CImageCaptureCoreWexa::Cmd(vrm::sCIOObjectCmd* command, vrm::Semaphore reply) {
  return wrapper_->Cmd(command, reply);
}

vrm::sDeferredCmd CImageCaptureCoreWexa::DeferCurrent() { return wrapper_->CmdDeferringRequest(); }

// The command is emptied once acknowledged, so answering the same one again does nothing and the
// client gets one reply.
void CImageCaptureCoreWexa::Answer(vrm::sDeferredCmd& command, int status) {
  if (!command.IsEmpty()) {
    wrapper_->CmdAcknowledge(command, status);
    command = {};
  }
}

int CImageCaptureCoreWexa::BindInput(uint64_t channel, uint64_t port, uint64_t input,
                                     vrm::CPipe* pipe) {
  // Callers pass the absolute channel, while the wrapper counts cameras from its own first one:
  // with a first channel of 3, channel 4 becomes camera 1. The channel must not be below the
  // first. The two bindings below do the same.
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

// The core does not store its camera number, so it looks itself up in the wrapper to find which
// exposure input is its own. The post does not wait and its result is ignored: a word that cannot
// be delivered is not sent again.
void CImageCaptureCoreWexa::SelfDataPost(uint32_t word) {
  for (uint64_t camera = 0; camera < wrapper_->CameraCount(); ++camera) {
    if (wrapper_->Core(camera) != this) {
      continue;
    }
    const uint64_t input = camera * CImageCaptureMultiCamWrapper::kInputsPerCamera + kInputAE;
    if (vrm::CPipe* pipe = wrapper_->Input(input)) {
      static_cast<void>(pipe->Post(vrm::vrmMsg::Data(&word, sizeof word), vrm::kNoWait));
    }
  }
}

int CImageCaptureCoreWexa::CmdProcessor(uint64_t type, uint64_t length, uint64_t room,
                                        void* arguments) {
  if (type == ic_cmd::InitSifrBufferConfig::code) {
    InitSifrBuffer();
    return 0;
  }
  if (type != kPropertyRead && type != kPropertyWrite) {
    return CImageCaptureCore::CmdProcessor(type, length, room, arguments);
  }
  // The id and the value follow the command's channel header.
  constexpr size_t kHeader = sizeof(sChannelCommand<sNoArguments>);
  // Both the id and the value must be present, eight bytes after the header, even for a read,
  // because the result is written into the value's place. A shorter command is answered through
  // Refuse() and still returns 0.
  if (length < kHeader + 2 * sizeof(uint32_t)) {
    Refuse(1);
    return 0;
  }
  auto* words = static_cast<uint8_t*>(arguments) + kHeader;
  uint32_t id = 0;
  uint32_t value = 0;
  // Copied with memcpy because nothing here ensures that the bytes after the header are aligned
  // for a 32-bit access.
  std::memcpy(&id, words, sizeof id);
  std::memcpy(&value, words + sizeof id, sizeof value);
  const uint32_t result = PropertyAccess(id, value, type == kPropertyWrite);
  // The result of a write is dropped, and the caller's value stays as it was sent.
  if (type == kPropertyRead) {
    std::memcpy(words + sizeof id, &result, sizeof result);
  }
  return 0;
}

}  // namespace irisk
