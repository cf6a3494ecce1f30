// The host's channel properties: each id goes to the component that owns it, through one routing
// table for writes, kept beside their handlers, and one for reads, here.

#include <span>

#include "irisk/bases/CMotionCaptureBase.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/proxies/CAEBase.h"
#include "irisk/bases/proxies/CAFBase.h"
#include "irisk/bases/proxies/CAFilterBase.h"
#include "irisk/bases/proxies/CAWBBase.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/CDSControllerBase.h"
#include "irisk/controller/property_routes.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/flow/history/CTimeMachine.h"
#include "irisk/lens/CLensController.h"
#include "irisk/lensshading/CLSC.h"
#include "irisk/pdaf/filter/CPDAF.h"
#include "irisk/resources/CIspRTResourceManager.h"
#include "irisk/services/COverlayService.h"
#include "irisk/services/CTuningParamService.h"
#include "irisk/tone/CLTM.h"
#include "irisk/tone/CToneCurve.h"
#include "vrm/log/report.h"
#include "vrm/mmu/CMMU.h"

namespace irisk {

namespace properties {

eReceiver Route(std::span<const sRoute> routes, uint32_t id) {
  for (const sRoute& route : routes) {
    if (id >= route.first && id <= route.last) {
      return route.receiver;
    }
  }
  return eReceiver::kUnsupported;
}

/// The channel's own tuning object; null without the service or one for the channel.
CSensorTuningParam* TuningOf(uint32_t channel) {
  const CTuningParamService* service = CTuningParamService::instance;
  return service != nullptr && channel < kMaxChannels ? service->TuningParamsOfChannel(channel)
                                                      : nullptr;
}

}  // namespace properties

namespace {

using properties::eReceiver;
using properties::R;
using properties::Route;
using properties::sRoute;
using properties::TuningOf;

constexpr sRoute kReadRoutes[] = {
    {0x1, 0x1, R::kProperty1},
    {0x4, 0x4, R::kProperty4},
    {0x5, 0x6, R::kIgnored},
    {0xA, 0xA, R::kIgnored},
    {0xB00, 0xB01, R::kIgnored},
    {0x7, 0x7, R::kProperty7},
    {0x8, 0x8, R::kProperty8},
    {0x9, 0x9, R::kProperty9},
    {0xC, 0xC, R::kStrobePeriod},
    {0x11, 0x11, R::kConfigurator},
    {0x100, 0x106, R::kExposure},
    {0x108, 0x108, R::kExposure},
    {0x10D, 0x10E, R::kExposure},
    {0x117, 0x117, R::kExposure},
    {0x200, 0x206, R::kLocalToneMapping},
    {0x300, 0x305, R::kLensShading},
    {0x401, 0x403, R::kWhiteBalance},
    {0x500, 0x500, R::kCapture},
    {0x502, 0x504, R::kCapture},
    {0x507, 0x509, R::kCapture},
    {0x50E, 0x516, R::kCapture},
    {0x521, 0x521, R::kCapture},
    {0x522, 0x523, R::kLensDevice},
    {0x524, 0x524, R::kLensController},
    {0x530, 0x530, R::kCapture},
    {0x535, 0x537, R::kCapture},
    {0x539, 0x53D, R::kCapture},
    {0x540, 0x540, R::kCapture},
    {0x551, 0x552, R::kCapture},
    {0x554, 0x555, R::kLensController},
    {0x55C, 0x55C, R::kLensController},
    {0x566, 0x569, R::kLensController},
    {0x570, 0x574, R::kCapture},
    {0x599, 0x599, R::kCapture},
    {0x5A0, 0x5A4, R::kCapture},
    {0x5B0, 0x5B0, R::kCapture},
    {0x5C0, 0x5C0, R::kCapture},
    {0x5C1, 0x5C2, R::kCaptureThenLens},
    {0x5C4, 0x5C4, R::kLensController},
    {0x5D0, 0x5D9, R::kCapture},
    {0x700, 0x700, R::kHighFpsAf},
    {0x701, 0x703, R::kFocus},
    {0x70D, 0x70E, R::kFocus},
    {0x710, 0x710, R::kAfValue},
    {0x711, 0x712, R::kFocus},
    {0x714, 0x714, R::kFocus},
    {0x717, 0x717, R::kPdaf},
    {0x718, 0x719, R::kFocus},
    {0x71E, 0x721, R::kPdaf},
    {0x725, 0x725, R::kPdaf},
    {0x729, 0x72B, R::kFocus},
    {0x730, 0x730, R::kLensDevice},
    {0x731, 0x731, R::kCapture},
    {0x734, 0x734, R::kFocus},
    {0x738, 0x739, R::kFocus},
    {0x740, 0x742, R::kFocus},
    {0x748, 0x74A, R::kFocus},
    {0x74D, 0x74D, R::kFocus},
    {0x760, 0x760, R::kFocus},
    {0x780, 0x780, R::kPdaf},
    {0x782, 0x792, R::kPdaf},
    {0x900, 0x903, R::kMotionCapture},
    {0x930, 0x930, R::kZero},
    {0xA07, 0xA07, R::kToneCurve},
    {0xA52, 0xA52, R::kToneCurve},
    {0xC00, 0xC02, R::kTuning},
    {0xD00, 0xD00, R::kTimeMachine},
    {0xD02, 0xD03, R::kTimeMachine},
    {0x6000, 0x6000, R::kMmuLog},
    {0x6001, 0x6001, R::kMmuHistogram},
    {0x6600, 0x6600, R::kResourceManager},
    {0x6903, 0x6903, R::kOverlayFlags},
    {0x6904, 0x6904, R::kOverlayWord},
};

}  // namespace

int CDSControllerBase::PropertyWrite(uint32_t stream, uint32_t property, uint32_t value) {
  // The channel word of a host command may carry bit 31 and a mask; the record is the low half's.
  const uint32_t channel = ChannelIndex(stream);
  return PropertyWriteRouted(Record(channel), channel, property, value);
}

int CDSControllerBase::PropertyRead(uint32_t stream, uint32_t property, uint32_t* value) {
  const uint32_t channel = ChannelIndex(stream);
  return PropertyReadRouted(Record(channel), channel, property, value);
}

int CDSControllerBase::DefaultSnapShot(uint32_t channel) {
  // A still whose frame the history picks by its own rule: no list and no bracket, only the
  // capture tag's bit 16 and a first index of -1.
  sTimeMachineSnapShot request{};
  request.captureTag = kCaptureTagKeep;
  request.queueIndices[0] = -1;
  return timeMachine->SnapShot(channel, &request);
}
int CDSControllerBase::PropertyReadRouted(sDSCChannelInfo* info, uint32_t channel, uint32_t id,
                                          uint32_t* value) {
  const CSystemConfigurator* configurator = CSystemConfigurator::instance;
  CICBase* capture = info != nullptr ? info->icFilter : nullptr;
  const eReceiver receiver = Route(kReadRoutes, id);
  switch (receiver) {
    case R::kUnsupported:
      Print("[%s] CH = 0x%x Unsupported property [0x%x]\n", Name(), channel, id);
      return 0;
    case R::kIgnored:
      return 0;
    case R::kProperty1:
      if (info == nullptr) {
        return -1;
      }
      *value = info->rawOutMode;
      return 0;
    case R::kProperty4:
      if (info == nullptr) {
        return -1;
      }
      *value = (info->property4ReadBit0 & 1u) | (info->property4ReadBit1 & 1u) << 1;
      return 0;
    case R::kProperty7:
      *value = property7Value;
      return 0;
    case R::kProperty8:
      *value = property8Value;
      return 0;
    case R::kProperty9:
      *value = property9Value;
      return 0;
    case R::kStrobePeriod:
      *value = static_cast<uint32_t>(CStrobeDriver::strobe_hi_period_frames);
      return 0;
    case R::kTuning:
      if (CSensorTuningParam* tuning = TuningOf(channel)) {
        tuning->PropertyRead(id, value);
        return 0;
      }
      return -1;
    case R::kConfigurator:
      if (configurator == nullptr) {
        return -1;
      }
      configurator->PropertyGet(17, value);
      return 0;
    case R::kExposure:
      return info != nullptr && info->aeFilter != nullptr
                 ? info->aeFilter->PropertyRead(channel, id, value)
                 : -1;
    case R::kLocalToneMapping:
      return info != nullptr && info->ltmFilter != nullptr
                 ? info->ltmFilter->PropertyRead(id, value)
                 : -1;
    case R::kLensShading:
      return info != nullptr && info->lscFilter != nullptr
                 ? info->lscFilter->PropertyRead(id, value)
                 : -1;
    case R::kWhiteBalance:
      return info != nullptr && info->awbFilter != nullptr
                 ? info->awbFilter->PropertyRead(channel, id, value)
                 : -1;
    case R::kToneCurve:
      return info != nullptr && info->toneCurveFilter != nullptr
                 ? info->toneCurveFilter->PropertyRead(id, value)
                 : -1;
    case R::kCapture:
      return capture != nullptr ? capture->PropertyRead(channel, id, value) : -1;
    case R::kCaptureThenLens:
      if (capture == nullptr) {
        return -1;
      }
      capture->PropertyRead(channel, id, value);
      return lensControllers != nullptr ? lensControllers->PropertyRead(channel, id, value) : -1;
    case R::kHighFpsAf:
      if (info == nullptr) {
        return -1;
      }
      *value = info->bHighFpsAf;
      return 0;
    case R::kFocus:
      return info != nullptr && info->afFilter != nullptr
                 ? info->afFilter->PropertyRead(channel, id, value)
                 : -1;
    case R::kAfValue:
      *value = afPropertyValue;
      return 0;
    case R::kZero:
      *value = 0;
      return 0;
    case R::kResourceManager:
      return CIspRTResourceManager::instance != nullptr
                 ? CIspRTResourceManager::instance->PropertyRead(channel, id, value)
                 : -1;
    case R::kOverlayFlags:
      *value = COverlayService::GetOrCreate()->overlayFlags;
      return 0;
    case R::kOverlayWord:
      *value = COverlayService::GetOrCreate()->printFlags;
      return 0;
    case R::kTimeMachine:
      return timeMachine != nullptr ? timeMachine->PropertyRead(channel, id, value) : -1;
    case R::kPdaf:
      return pdaf != nullptr ? pdaf->PropertyRead(channel, id, value) : -1;
    case R::kMmuLog:
    case R::kMmuHistogram:
      if (const vrm::CMMU* mmu = vrm::CMMU::instance;
          mmu != nullptr && mmu->GetLoggerInstance() != nullptr) {
        mmu->GetLoggerInstance()->MmuLog(receiver == R::kMmuHistogram, vrm::CLogger::Print);
      }
      return 0;
    case R::kLensController:
      return lensControllers != nullptr ? lensControllers->PropertyRead(channel, id, value) : -1;
    case R::kMotionCapture:
      return motionCapture != nullptr ? motionCapture->PropertyRead(id, value) : -1;
    case R::kLensDevice: {
      // The device answers through its result; the value stays as the host gave it.
      return LensDeviceProperty(channel, id, *value, false);
    }
    default:
      // Ids whose receiver this layer does not reach, as for writes.
      return -1;
  }
}

// The channel's lens control driver takes these itself, on the caller's task.
int CDSControllerBase::LensDeviceProperty(uint32_t channel, uint32_t id, uint32_t value,
                                          bool write) {
  CLensCtrlDrv* driver = lensControllers != nullptr ? lensControllers->Driver(channel) : nullptr;
  if (driver == nullptr) {
    return -1;
  }
  return driver->PropertyAccess(id, value, write);
}

}  // namespace irisk
