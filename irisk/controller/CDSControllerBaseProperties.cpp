// The host's channel properties: each id goes to the component that owns it, through one routing
// table for writes and one for reads.

#include <span>

#include "irisk/bases/CMotionCaptureBase.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/proxies/CAEBase.h"
#include "irisk/bases/proxies/CAFBase.h"
#include "irisk/bases/proxies/CAFilterBase.h"
#include "irisk/bases/proxies/CAWBBase.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/CDSControllerBase.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/EventLogger.h"
#include "irisk/drivers/board/TunableManager.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/engine/CIspEngineServer.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/flow/history/CTimeMachine.h"
#include "irisk/lens/CLensController.h"
#include "irisk/pdaf/filter/CPDAF.h"
#include "irisk/resources/CIspRTResourceManager.h"
#include "irisk/services/COverlayService.h"
#include "irisk/services/CPowerControlService.h"
#include "irisk/services/CTuningParamService.h"
#include "irisk/tone/CLTM.h"
#include "irisk/tone/CToneCurve.h"
#include "vrm/log/report.h"
#include "vrm/mmu/CMMU.h"

namespace irisk {
namespace {

/// Who takes a property.
enum class eReceiver : uint8_t {
  kUnsupported,
  kIgnored,  // accepted, nothing done
  kProperty1,
  kConfigurator,
  kStatsMaster,
  kProperty4,
  kFocus,
  kProperty7,
  kProperty8,
  kProperty9,
  kStrobePeriod,
  kLoggerList,
  kLoggerInfo,
  kLoggerStart,
  kLoggerStop,
  kLoggerResume,
  kLoggerPause,
  kLoggerReport,
  kExposure,
  kCaptureThenExposure,
  kLocalToneMapping,
  kToneCurveViaLtm,
  kLensShading,
  kWhiteBalance,
  kCapture,
  kI2CClock,
  kSnapshot,
  kSifThenCapture,
  kLensDevice,
  kI2CSpecial,
  kSensorSwap,
  kCaptureThenLens,
  kLensController,
  kHighFpsAf,
  kAfValue,
  kPdaf,
  kMotionCapture,
  kToneCurve,
  kToneCurveThenEv,
  kTuning,
  kTimeMachine,
  kTunableSpawn,
  kTunableAbort,
  kTunableSelectDma,
  kTunableDump,
  kSbsOverride,
  kProperty4353,
  kPdeBuffers,
  kBodyDetection,
  kAlgoControl,
  kMbnrEnable,
  kMbnrConfig,
  kAuxSclPyr,
  kAuxSclPyrToggle,
  kTileGdc,
  kYuvReplay,
  kFlow20,
  kFlow21,
  kPowerService,
  kRetention,
  kWaitDevice,
  kVio,
  kResourceManager,
  kOverlayFlags,
  kOverlayWord,
  kZero,    // reads 0
  kMmuLog,  // reads: the wiring log
  kMmuHistogram,
};

struct sRoute {
  uint16_t first;
  uint16_t last;
  eReceiver receiver;
};

using R = eReceiver;

// Ranges are looked up in order; the first that holds the id decides.
constexpr sRoute kWriteRoutes[] = {
    {0x1, 0x1, R::kProperty1},
    {0x2, 0x3, R::kConfigurator},
    {0x4, 0x4, R::kProperty4},
    {0x5, 0x5, R::kIgnored},
    {0xB, 0xB, R::kIgnored},
    {0x6, 0x6, R::kFocus},
    {0xA, 0xA, R::kFocus},
    {0x7, 0x7, R::kProperty7},
    {0x8, 0x8, R::kProperty8},
    {0x9, 0x9, R::kProperty9},
    {0xC, 0xC, R::kStrobePeriod},
    {0xD, 0xD, R::kConfigurator},
    {0xE, 0xE, R::kStatsMaster},
    {0xF, 0x11, R::kConfigurator},
    {0x20, 0x20, R::kLoggerList},
    {0x21, 0x21, R::kLoggerInfo},
    {0x22, 0x22, R::kLoggerStart},
    {0x23, 0x23, R::kLoggerStop},
    {0x24, 0x24, R::kLoggerResume},
    {0x25, 0x25, R::kLoggerPause},
    {0x26, 0x26, R::kLoggerReport},
    {0x100, 0x106, R::kExposure},
    {0x108, 0x108, R::kExposure},
    {0x10A, 0x10C, R::kExposure},
    {0x10D, 0x10D, R::kCaptureThenExposure},
    {0x10E, 0x10E, R::kExposure},
    {0x110, 0x110, R::kExposure},
    {0x112, 0x119, R::kExposure},
    {0x200, 0x206, R::kLocalToneMapping},
    {0x207, 0x207, R::kToneCurveViaLtm},
    {0x208, 0x20D, R::kLocalToneMapping},
    {0x300, 0x305, R::kLensShading},
    {0x401, 0x403, R::kWhiteBalance},
    {0x500, 0x504, R::kCapture},
    {0x505, 0x505, R::kI2CClock},
    {0x506, 0x506, R::kSnapshot},
    {0x507, 0x507, R::kCapture},
    {0x508, 0x508, R::kSifThenCapture},
    {0x509, 0x50A, R::kCapture},
    {0x50C, 0x516, R::kCapture},
    {0x520, 0x520, R::kLensController},
    {0x521, 0x521, R::kCapture},
    {0x522, 0x523, R::kLensDevice},
    {0x524, 0x525, R::kLensController},
    {0x528, 0x528, R::kCapture},
    {0x52A, 0x52B, R::kLensController},
    {0x530, 0x530, R::kCapture},
    {0x532, 0x544, R::kCapture},
    {0x54B, 0x54B, R::kLensController},
    {0x550, 0x550, R::kLensController},
    {0x551, 0x553, R::kCapture},
    {0x554, 0x557, R::kLensController},
    {0x558, 0x559, R::kCapture},
    {0x55A, 0x55C, R::kLensController},
    {0x55F, 0x562, R::kLensController},
    {0x565, 0x565, R::kLensController},
    {0x56A, 0x56B, R::kLensController},
    {0x56D, 0x56F, R::kLensController},
    {0x570, 0x574, R::kCapture},
    {0x580, 0x580, R::kCapture},
    {0x598, 0x598, R::kI2CSpecial},
    {0x599, 0x599, R::kCapture},
    {0x5A0, 0x5A4, R::kCapture},
    {0x5B0, 0x5B0, R::kCapture},
    {0x5B1, 0x5B1, R::kSensorSwap},
    {0x5C0, 0x5C0, R::kCapture},
    {0x5C1, 0x5C2, R::kCaptureThenLens},
    {0x5C3, 0x5C4, R::kLensController},
    {0x5D0, 0x5D9, R::kCapture},
    {0x700, 0x700, R::kHighFpsAf},
    {0x701, 0x703, R::kFocus},
    {0x70D, 0x70E, R::kFocus},
    {0x70F, 0x70F, R::kCapture},
    {0x710, 0x710, R::kAfValue},
    {0x711, 0x712, R::kFocus},
    {0x714, 0x714, R::kFocus},
    {0x717, 0x717, R::kPdaf},
    {0x718, 0x719, R::kFocus},
    {0x71A, 0x71D, R::kCapture},
    {0x71E, 0x721, R::kPdaf},
    {0x725, 0x725, R::kPdaf},
    {0x729, 0x72B, R::kFocus},
    {0x730, 0x730, R::kLensDevice},
    {0x731, 0x731, R::kCapture},
    {0x734, 0x734, R::kFocus},
    {0x735, 0x735, R::kCapture},
    {0x738, 0x739, R::kFocus},
    {0x740, 0x74A, R::kFocus},
    {0x74D, 0x74D, R::kFocus},
    {0x760, 0x760, R::kFocus},
    {0x780, 0x780, R::kPdaf},
    {0x782, 0x792, R::kPdaf},
    {0x900, 0x90B, R::kMotionCapture},
    {0x930, 0x930, R::kCapture},
    {0xA01, 0xA03, R::kToneCurve},
    {0xA06, 0xA06, R::kToneCurve},
    {0xA11, 0xA12, R::kToneCurve},
    {0xA21, 0xA22, R::kToneCurve},
    {0xA41, 0xA42, R::kToneCurve},
    {0xA51, 0xA51, R::kToneCurve},
    {0xA60, 0xA60, R::kToneCurveThenEv},
    {0xB00, 0xB01, R::kIgnored},
    {0xC00, 0xC02, R::kTuning},
    {0xD00, 0xD05, R::kTimeMachine},
    {0xE00, 0xE00, R::kCapture},
    {0xF00, 0xF00, R::kTunableSpawn},
    {0xF01, 0xF01, R::kTunableAbort},
    {0xF02, 0xF02, R::kTunableSelectDma},
    {0xFFF, 0xFFF, R::kTunableDump},
    {0x1100, 0x1100, R::kSbsOverride},
    {0x1101, 0x1101, R::kProperty4353},
    {0x1400, 0x1400, R::kPdeBuffers},
    {0x1401, 0x1401, R::kBodyDetection},
    {0x1411, 0x1411, R::kMbnrEnable},
    {0x1412, 0x1412, R::kMbnrConfig},
    {0x1419, 0x1419, R::kAuxSclPyr},
    {0x1421, 0x1421, R::kAuxSclPyrToggle},
    {0x1422, 0x1422, R::kTileGdc},
    {0x1424, 0x1424, R::kYuvReplay},
    {0x1400, 0x14FF, R::kAlgoControl},
    {0x2000, 0x20FF, R::kFlow20},
    {0x2100, 0x21FF, R::kFlow21},
    {0x3000, 0x3000, R::kCapture},
    {0x3101, 0x310E, R::kCapture},
    {0x5000, 0x5000, R::kPowerService},
    {0x5001, 0x5001, R::kRetention},
    {0x6080, 0x6080, R::kWaitDevice},
    {0x6090, 0x6090, R::kVio},
    {0x6100, 0x6101, R::kIgnored},
    {0x6600, 0x6601, R::kResourceManager},
    {0x6903, 0x6903, R::kOverlayFlags},
    {0x6904, 0x6904, R::kOverlayWord},
};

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

eReceiver Route(std::span<const sRoute> routes, uint32_t id) {
  for (const sRoute& route : routes) {
    if (id >= route.first && id <= route.last) {
      return route.receiver;
    }
  }
  return eReceiver::kUnsupported;
}

constexpr uint32_t kMaxI2CBus = 15;

/// The channel's own tuning object; null without the service or one for the channel.
CSensorTuningParam* TuningOf(uint32_t channel) {
  const CTuningParamService* service = CTuningParamService::instance;
  return service != nullptr && channel < kMaxChannels ? service->TuningParamsOfChannel(channel)
                                                      : nullptr;
}
constexpr uint32_t kI2CSpecialCode = 0xCA1B;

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

int CDSControllerBase::PropertyWriteRouted(sDSCChannelInfo* info, uint32_t channel, uint32_t id,
                                           uint32_t value) {
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  CICBase* capture = info != nullptr ? info->icFilter : nullptr;
  CAEBase* exposure = info != nullptr ? info->aeFilter : nullptr;
  CAFBase* focus = info != nullptr ? info->afFilter : nullptr;
  const eReceiver receiver = Route(kWriteRoutes, id);
  // A receiver that the channel or the image lacks answers -1: the property did not land.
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
      info->property1Value = value;
      if (CIspRTResourceManager* resources = CIspRTResourceManager::instance) {
        resources->PropertyWrite(channel, id, value);
      }
      return 0;
    case R::kConfigurator:
      if (configurator == nullptr) {
        return -1;
      }
      configurator->PropertySet(id, value);
      return 0;
    case R::kStatsMaster:
      // The statistics master names a channel that later commands run on.
      if (configurator == nullptr || (value >= channelCount && value != 0xFFFFFFFF)) {
        return -1;
      }
      configurator->StatsMasterSet(static_cast<int32_t>(value));
      return 0;
    case R::kProperty4:
      if (info == nullptr) {
        return -1;
      }
      info->property4Value = value;
      return 0;
    case R::kProperty7:
      property7Value = value != 0 ? 1 : 0;
      [[fallthrough]];
    case R::kFocus:
      return focus != nullptr ? focus->PropertyWrite(channel, id, value, vrm::kForever) : -1;
    case R::kProperty8:
      property8Value = value != 0 ? 1 : 0;
      return 0;
    case R::kProperty9:
      property9Value = value != 0 ? 1 : 0;
      return 0;
    case R::kStrobePeriod:
      CStrobeDriver::strobe_hi_period_frames = static_cast<int32_t>(value);
      return 0;
    case R::kLoggerList:
      EventLogger::ShowEventLoggerList();
      return 0;
    case R::kLoggerInfo:
      EventLogger::ShowEventLoggerInfo(value);
      return 0;
    case R::kLoggerStart:
    case R::kLoggerStop:
    case R::kLoggerResume:
    case R::kLoggerPause: {
      EventLogger* logger = EventLogger::At(value);
      if (logger == nullptr) {
        return -1;
      }
      if (receiver == R::kLoggerStart) {
        logger->Start();
      } else if (receiver == R::kLoggerStop) {
        logger->Stop();
      } else if (receiver == R::kLoggerResume) {
        logger->Resume();
      } else {
        logger->Pause();  // which says what it did
      }
      return 0;
    }
    case R::kLoggerReport:
      EventLogger::ReportAll();
      return 0;
    case R::kCaptureThenExposure:
      if (capture == nullptr) {
        return -1;
      }
      capture->PropertyWrite(channel, id, value);
      [[fallthrough]];
    case R::kExposure:
      return exposure != nullptr ? exposure->PropertyWrite(channel, id, value, vrm::kForever) : -1;
    case R::kLocalToneMapping:
      return info != nullptr && info->ltmFilter != nullptr
                 ? info->ltmFilter->PropertyWrite(id, value, vrm::kForever)
                 : -1;
    case R::kToneCurveViaLtm:
      if (info == nullptr) {
        return -1;
      }
      info->bToneCurveViaLtm = value != 0 ? 1 : 0;
      return LTMRGBToneCurveEnable(channel, value != 0);
    case R::kWhiteBalance:
      return info != nullptr && info->awbFilter != nullptr
                 ? info->awbFilter->PropertyWrite(channel, id, value, vrm::kForever)
                 : -1;
    case R::kSifThenCapture:
      CSystemConfigurator::SifInterfaceUpdate(channel, static_cast<int32_t>(value));
      [[fallthrough]];
    case R::kCapture:
      return capture != nullptr ? capture->PropertyWrite(channel, id, value) : -1;
    case R::kI2CClock:
    case R::kI2CSpecial: {
      // The channel names an I2C bus here.
      CSMBusController* bus = channel <= kMaxI2CBus && configurator != nullptr
                                  ? configurator->SMBInstanceGet(channel)
                                  : nullptr;
      if (bus == nullptr) {
        VRM_ERROR("invalid I2C: [0, %d]\n", static_cast<int>(kMaxI2CBus));
        return -1;
      }
      if (receiver == R::kI2CClock) {
        bus->SetOutputClockFrequency(value);
      } else {
        bus->SpecialFn(0, value, 0, kI2CSpecialCode);
      }
      return 0;
    }
    case R::kSensorSwap: {
      sDSCChannelInfo* other = Record(value);
      if (capture == nullptr || other == nullptr || other->icFilter == nullptr) {
        return -1;
      }
      CImageSensor* mine = capture->ImageSensorGet(channel);
      CImageSensor* theirs = other->icFilter->ImageSensorGet(value);
      if (mine != nullptr && theirs != nullptr) {
        capture->SensorInstall(channel, 0, theirs);
        other->icFilter->SensorInstall(value, 0, mine);
      }
      return 0;
    }
    case R::kCaptureThenLens:
      if (capture == nullptr) {
        return -1;
      }
      capture->PropertyWrite(channel, id, value);
      return lensControllers != nullptr ? lensControllers->PropertyWrite(channel, id, value) : -1;
    case R::kHighFpsAf:
      if (info == nullptr) {
        return -1;
      }
      info->bHighFpsAf = value != 0 ? 1 : 0;
      return capture != nullptr
                 ? capture->HighFPSAFConfig(channel, value != 0 && info->bContextSwitch != 0)
                 : -1;
    case R::kAfValue:
      afPropertyValue = value != 0 ? 1 : 0;
      return 0;
    case R::kTunableSpawn:
    case R::kTunableAbort:
    case R::kTunableSelectDma:
    case R::kTunableDump: {
      TunableManager* tunables = TunableManager::GetInstance();
      if (tunables == nullptr) {
        return -1;
      }
      if (receiver == R::kTunableSpawn) {
        return tunables->Spawn(uint64_t{value} << 16 | channel);
      }
      if (receiver == R::kTunableAbort) {
        tunables->Abort();
        return 0;
      }
      if (receiver == R::kTunableSelectDma) {
        return tunables->SelectDma(value);
      }
      tunables->DumpDmaInfo(value != 0);
      return 0;
    }
    case R::kSbsOverride:
      if (info == nullptr) {
        return -1;
      }
      info->sbsOverride = static_cast<uint8_t>(value);
      return 0;
    case R::kProperty4353:
      if (info == nullptr) {
        return -1;
      }
      info->property4353Value = value;
      return 0;
    case R::kPdeBuffers:
    case R::kBodyDetection:
      if (value != 0 && imageFlow != nullptr) {
        imageFlow->AllocatePDEBuffers();
      }
      return -1;  // algorithm control takes the property after the flow, and it is not here yet
    case R::kMbnrEnable:
      if ((value & 0xF) == 1) {
        if (imageFlow == nullptr || info == nullptr) {
          return -1;
        }
        if (imageFlow->RequestMBNRBuffers(channel, info->procWidth, info->procHeight) != 0) {
          return 0;  // without its buffers the reduction stays as it was
        }
      }
      return -1;  // the switch itself belongs to algorithm control
    case R::kAuxSclPyr:
    case R::kAuxSclPyrToggle: {
      if (info == nullptr) {
        return -1;
      }
      bool on = value != 0;
      if (receiver == R::kAuxSclPyrToggle) {
        on = value != 0 && info->auxSclFlags[0] == 0;
      }
      if (!on) {
        info->auxSclFlags[0] = 0;
        info->auxSclFlags[1] = 0;
        info->auxSclFlags[2] = 0;
      } else if (receiver == R::kAuxSclPyr) {
        info->auxSclFlags[0] = 1;
        info->auxSclFlags[1] = 1;
        info->auxSclFlags[2] = 4;
      } else {
        info->auxSclFlags[0] = 1;  // with the second switch and level as they were stored
      }
      return -1;  // AuxSclPyrConfig belongs to algorithm control
    }
    case R::kVio:
      if (imageFlow == nullptr) {
        return -1;
      }
      if (value == 0) {
        imageFlow->BindVFlowOutputVio(channel);
      } else {
        imageFlow->UnbindVFlowOutputVio(channel);
      }
      Print("[%s] CH = 0x%zx PropertyWrite VIO set suspend: %d\n", Name(),
            static_cast<size_t>(channel), static_cast<int>(value));
      return 0;
    case R::kPowerService:
      if (CPowerControlService* power = CPowerControlService::instance) {
        power->PowerServiceEnable(static_cast<uint8_t>(value & 0xFF));
      }
      EventLogger::ReportAll();
      return 0;
    case R::kRetention:
      if (CPowerControlService* power = CPowerControlService::instance) {
        power->PowerServiceEnable(1);
      }
      if (CIspEngineServer* engine = CIspEngineServer::pGlobalInstance) {
        engine->startRetentionValidation(value);
      }
      return 0;
    case R::kWaitDevice:
      return capture != nullptr ? capture->WaitDeviceReady(channel, eCICDevice{value}) : -1;
    case R::kTuning:
      if (CSensorTuningParam* tuning = TuningOf(channel)) {
        tuning->PropertyWrite(id, value);
        return 0;
      }
      return -1;
    case R::kOverlayFlags:
      COverlayService::GetOrCreate()->setOverlayFlags(value);
      return 0;
    case R::kOverlayWord:
      COverlayService::GetOrCreate()->printFlags = value;
      return 0;
    case R::kResourceManager:
      return CIspRTResourceManager::instance != nullptr
                 ? CIspRTResourceManager::instance->PropertyWrite(channel, id, value)
                 : -1;
    case R::kSnapshot:
      return timeMachine != nullptr ? DefaultSnapShot(channel) : -1;
    case R::kTimeMachine:
      return timeMachine != nullptr ? timeMachine->PropertyWrite(channel, id, value) : -1;
    case R::kToneCurve:
    case R::kToneCurveThenEv: {
      if (info == nullptr || info->toneCurveFilter == nullptr) {
        return -1;
      }
      const int result = info->toneCurveFilter->PropertyWrite(id, value, vrm::kForever);
      if (receiver == R::kToneCurveThenEv) {
        // The bias search asks the exposure filter for its own range of biases.
        constexpr uint16_t kEvMinimum = 10000;
        constexpr uint16_t kEvMaximum = 20000;
        return result | (exposure != nullptr
                             ? exposure->EVMinusMinMaxSet(channel, kEvMinimum, kEvMaximum, true)
                             : -1);
      }
      return result;
    }
    case R::kPdaf:
      return pdaf != nullptr ? pdaf->PropertyWrite(channel, id, value, -1) : -1;
    case R::kLensController:
      return lensControllers != nullptr ? lensControllers->PropertyWrite(channel, id, value) : -1;
    case R::kLensDevice:
      return LensDeviceProperty(channel, id, value, true);
    case R::kMotionCapture:
      return motionCapture != nullptr ? motionCapture->PropertyWrite(id, value) : -1;
    case R::kLensShading:
    case R::kAlgoControl:
    case R::kMbnrConfig:
    case R::kTileGdc:
    case R::kYuvReplay:
    case R::kFlow20:
    case R::kFlow21:
    case R::kZero:
    case R::kMmuLog:
    case R::kMmuHistogram:
      // Their receivers (algorithm control, phase detection, motion capture, lens shading and
      // tone curve and the flows) are not part of this image yet.
      return -1;
  }
  return -1;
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
      // The receivers that are not part of this image yet, as for writes.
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
