// The host's channel property writes: the table of id ranges and their receivers, and one handler
// for each receiver.

#include "irisk/algo/CAlgoControl.h"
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
#include "irisk/controller/property_routes.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/EventLogger.h"
#include "irisk/drivers/board/TunableManager.h"
#include "irisk/engine/CIspEngineServer.h"
#include "irisk/flow/CFlowBase.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/flow/history/CTimeMachine.h"
#include "irisk/lens/CLensController.h"
#include "irisk/lensshading/CLSC.h"
#include "irisk/pdaf/filter/CPDAF.h"
#include "irisk/resources/CIspRTResourceManager.h"
#include "irisk/services/COverlayService.h"
#include "irisk/services/CPowerControlService.h"
#include "irisk/tone/CLTM.h"
#include "irisk/tone/CToneCurve.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

using properties::eReceiver;
using properties::R;
using properties::Route;
using properties::sRoute;
using properties::TuningOf;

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
    {0x1400, 0x1401, R::kPdeBuffers},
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

constexpr uint32_t kMaxI2CBus = 15;
constexpr uint32_t kI2CSpecialCode = 0xCA1B;

// The auxiliary scaler's pyramid as the pyramid properties switch it on.
constexpr uint8_t kPyramidLevels = 4;

}  // namespace

/// The write handlers, one for each receiver. A receiver that the channel or the image lacks
/// answers -1: the property did not land.
struct CDSControllerBase::sPropertyWriters {
  struct sWrite {
    CDSControllerBase& controller;
    sDSCChannelInfo* info;
    uint32_t channel;
    uint32_t id;
    uint32_t value;

    CICBase* Capture() const { return info != nullptr ? info->icFilter : nullptr; }
    CAEBase* Exposure() const { return info != nullptr ? info->aeFilter : nullptr; }
    CAFBase* Focus() const { return info != nullptr ? info->afFilter : nullptr; }
    CAlgoControl* Algo() const { return controller.algoControl; }
    bool On() const { return value != 0; }
    /// `width` bits of the value from bit `shift` up.
    uint32_t Bits(unsigned shift, unsigned width) const {
      return value >> shift & ((1u << width) - 1);
    }
  };
  using Handler = int (*)(const sWrite&);
  struct sRow {
    eReceiver receiver;
    Handler handler;
  };

  static int Unsupported(const sWrite& w) {
    w.controller.Print("[%s] CH = 0x%x Unsupported property [0x%x]\n", w.controller.Name(),
                       w.channel, w.id);
    return 0;
  }
  static int Ignored(const sWrite& /*w*/) { return 0; }
  // A receiver that only reads have: nothing to write to.
  static int Absent(const sWrite& /*w*/) { return -1; }

  // --- the channel's and the controller's own words ---

  static int Property1(const sWrite& w) {
    if (w.info == nullptr) {
      return -1;
    }
    w.info->property1Value = w.value;
    if (CIspRTResourceManager* resources = CIspRTResourceManager::instance) {
      resources->PropertyWrite(w.channel, w.id, w.value);
    }
    return 0;
  }
  static int Property4(const sWrite& w) {
    if (w.info == nullptr) {
      return -1;
    }
    w.info->property4Value = w.value;
    return 0;
  }
  static int Property7(const sWrite& w) {
    w.controller.property7Value = w.On() ? 1 : 0;
    return Focus(w);
  }
  static int Property8(const sWrite& w) {
    w.controller.property8Value = w.On() ? 1 : 0;
    return 0;
  }
  static int Property9(const sWrite& w) {
    w.controller.property9Value = w.On() ? 1 : 0;
    return 0;
  }
  static int AfValue(const sWrite& w) {
    w.controller.afPropertyValue = w.On() ? 1 : 0;
    return 0;
  }
  static int SbsOverride(const sWrite& w) {
    if (w.info == nullptr) {
      return -1;
    }
    w.info->sbsOverride = static_cast<uint8_t>(w.value);
    return 0;
  }
  static int Property4353(const sWrite& w) {
    if (w.info == nullptr) {
      return -1;
    }
    w.info->property4353Value = w.value;
    return 0;
  }
  static int StrobePeriod(const sWrite& w) {
    CStrobeDriver::strobe_hi_period_frames = static_cast<int32_t>(w.value);
    return 0;
  }

  // --- the board: configurator, I2C buses, event loggers, tunables, power ---

  static int Configurator(const sWrite& w) {
    CSystemConfigurator* configurator = CSystemConfigurator::instance;
    if (configurator == nullptr) {
      return -1;
    }
    configurator->PropertySet(w.id, w.value);
    return 0;
  }
  static int StatsMaster(const sWrite& w) {
    // The statistics master names a channel that later commands run on.
    CSystemConfigurator* configurator = CSystemConfigurator::instance;
    if (configurator == nullptr ||
        (w.value >= w.controller.channelCount && w.value != 0xFFFFFFFF)) {
      return -1;
    }
    configurator->StatsMasterSet(static_cast<int32_t>(w.value));
    return 0;
  }
  /// The channel names an I2C bus here.
  static CSMBusController* I2CBus(const sWrite& w) {
    CSystemConfigurator* configurator = CSystemConfigurator::instance;
    CSMBusController* bus = w.channel <= kMaxI2CBus && configurator != nullptr
                                ? configurator->SMBInstanceGet(w.channel)
                                : nullptr;
    if (bus == nullptr) {
      VRM_ERROR_AT(w.controller.DbgLevel(), "invalid I2C: [0, %d]\n", static_cast<int>(kMaxI2CBus));
    }
    return bus;
  }
  static int I2CClock(const sWrite& w) {
    CSMBusController* bus = I2CBus(w);
    if (bus == nullptr) {
      return -1;
    }
    bus->SetOutputClockFrequency(w.value);
    return 0;
  }
  static int I2CSpecial(const sWrite& w) {
    CSMBusController* bus = I2CBus(w);
    if (bus == nullptr) {
      return -1;
    }
    bus->SpecialFn(0, w.value, 0, kI2CSpecialCode);
    return 0;
  }
  static int LoggerList(const sWrite& /*w*/) {
    EventLogger::ShowEventLoggerList();
    return 0;
  }
  static int LoggerInfo(const sWrite& w) {
    EventLogger::ShowEventLoggerInfo(w.value);
    return 0;
  }
  /// The logger that the value names takes one of its own calls.
  template <void (EventLogger::*kCall)()>
  static int Logger(const sWrite& w) {
    EventLogger* logger = EventLogger::At(w.value);
    if (logger == nullptr) {
      return -1;
    }
    (logger->*kCall)();  // a pause says what it did
    return 0;
  }
  static int LoggerReport(const sWrite& /*w*/) {
    EventLogger::ReportAll();
    return 0;
  }
  static int TunableSpawn(const sWrite& w) {
    TunableManager* tunables = TunableManager::GetInstance();
    return tunables != nullptr ? tunables->Spawn(uint64_t{w.value} << 16 | w.channel) : -1;
  }
  static int TunableAbort(const sWrite& /*w*/) {
    TunableManager* tunables = TunableManager::GetInstance();
    if (tunables == nullptr) {
      return -1;
    }
    tunables->Abort();
    return 0;
  }
  static int TunableSelectDma(const sWrite& w) {
    TunableManager* tunables = TunableManager::GetInstance();
    return tunables != nullptr ? tunables->SelectDma(w.value) : -1;
  }
  static int TunableDump(const sWrite& w) {
    TunableManager* tunables = TunableManager::GetInstance();
    if (tunables == nullptr) {
      return -1;
    }
    tunables->DumpDmaInfo(w.On());
    return 0;
  }
  static int PowerService(const sWrite& w) {
    if (CPowerControlService* power = CPowerControlService::instance) {
      power->PowerServiceEnable(static_cast<uint8_t>(w.value & 0xFF));
    }
    EventLogger::ReportAll();
    return 0;
  }
  static int Retention(const sWrite& w) {
    if (CPowerControlService* power = CPowerControlService::instance) {
      power->PowerServiceEnable(1);
    }
    if (CIspEngineServer* engine = CIspEngineServer::pGlobalInstance) {
      engine->startRetentionValidation(w.value);
    }
    return 0;
  }
  static int Tuning(const sWrite& w) {
    if (CSensorTuningParam* tuning = TuningOf(w.channel)) {
      tuning->PropertyWrite(w.id, w.value);
      return 0;
    }
    return -1;
  }
  static int OverlayFlags(const sWrite& w) {
    COverlayService::GetOrCreate()->setOverlayFlags(w.value);
    return 0;
  }
  static int OverlayWord(const sWrite& w) {
    COverlayService::GetOrCreate()->printFlags = w.value;
    return 0;
  }
  static int ResourceManager(const sWrite& w) {
    CIspRTResourceManager* resources = CIspRTResourceManager::instance;
    return resources != nullptr ? resources->PropertyWrite(w.channel, w.id, w.value) : -1;
  }

  // --- the channel's filters ---

  static int Focus(const sWrite& w) {
    CAFBase* focus = w.Focus();
    return focus != nullptr ? focus->PropertyWrite(w.channel, w.id, w.value, vrm::kForever) : -1;
  }
  static int Exposure(const sWrite& w) {
    CAEBase* exposure = w.Exposure();
    return exposure != nullptr ? exposure->PropertyWrite(w.channel, w.id, w.value, vrm::kForever)
                               : -1;
  }
  static int CaptureThenExposure(const sWrite& w) {
    if (w.Capture() == nullptr) {
      return -1;
    }
    w.Capture()->PropertyWrite(w.channel, w.id, w.value);
    return Exposure(w);
  }
  static int LocalToneMapping(const sWrite& w) {
    return w.info != nullptr && w.info->ltmFilter != nullptr
               ? w.info->ltmFilter->PropertyWrite(w.id, w.value, vrm::kForever)
               : -1;
  }
  static int LensShading(const sWrite& w) {
    return w.info != nullptr && w.info->lscFilter != nullptr
               ? w.info->lscFilter->PropertyWrite(w.id, w.value, vrm::kForever)
               : -1;
  }
  static int ToneCurveViaLtm(const sWrite& w) {
    if (w.info == nullptr) {
      return -1;
    }
    w.info->bToneCurveViaLtm = w.On() ? 1 : 0;
    return w.controller.LTMRGBToneCurveEnable(w.channel, w.On());
  }
  static int WhiteBalance(const sWrite& w) {
    return w.info != nullptr && w.info->awbFilter != nullptr
               ? w.info->awbFilter->PropertyWrite(w.channel, w.id, w.value, vrm::kForever)
               : -1;
  }
  static int Capture(const sWrite& w) {
    CICBase* capture = w.Capture();
    return capture != nullptr ? capture->PropertyWrite(w.channel, w.id, w.value) : -1;
  }
  static int SifThenCapture(const sWrite& w) {
    CSystemConfigurator::SifInterfaceUpdate(w.channel, static_cast<int32_t>(w.value));
    return Capture(w);
  }
  static int SensorSwap(const sWrite& w) {
    CICBase* capture = w.Capture();
    sDSCChannelInfo* other = w.controller.Record(w.value);
    if (capture == nullptr || other == nullptr || other->icFilter == nullptr) {
      return -1;
    }
    CImageSensor* mine = capture->ImageSensorGet(w.channel);
    CImageSensor* theirs = other->icFilter->ImageSensorGet(w.value);
    if (mine != nullptr && theirs != nullptr) {
      capture->SensorInstall(w.channel, 0, theirs);
      other->icFilter->SensorInstall(w.value, 0, mine);
    }
    return 0;
  }
  static int CaptureThenLens(const sWrite& w) {
    if (w.Capture() == nullptr) {
      return -1;
    }
    w.Capture()->PropertyWrite(w.channel, w.id, w.value);
    return LensController(w);
  }
  static int HighFpsAf(const sWrite& w) {
    if (w.info == nullptr) {
      return -1;
    }
    w.info->bHighFpsAf = w.On() ? 1 : 0;
    CICBase* capture = w.Capture();
    return capture != nullptr
               ? capture->HighFPSAFConfig(w.channel, w.On() && w.info->bContextSwitch != 0)
               : -1;
  }
  static int WaitDevice(const sWrite& w) {
    CICBase* capture = w.Capture();
    return capture != nullptr ? capture->WaitDeviceReady(w.channel, eCICDevice{w.value}) : -1;
  }
  static int ToneCurve(const sWrite& w) {
    return w.info != nullptr && w.info->toneCurveFilter != nullptr
               ? w.info->toneCurveFilter->PropertyWrite(w.id, w.value, vrm::kForever)
               : -1;
  }
  static int ToneCurveThenEv(const sWrite& w) {
    if (w.info == nullptr || w.info->toneCurveFilter == nullptr) {
      return -1;
    }
    const int result = ToneCurve(w);
    // The bias search asks the exposure filter for its own range of biases.
    constexpr uint16_t kEvMinimum = 10000;
    constexpr uint16_t kEvMaximum = 20000;
    CAEBase* exposure = w.Exposure();
    return result | (exposure != nullptr
                         ? exposure->EVMinusMinMaxSet(w.channel, kEvMinimum, kEvMaximum, true)
                         : -1);
  }

  // --- the image's other objects ---

  static int Snapshot(const sWrite& w) {
    return w.controller.timeMachine != nullptr ? w.controller.DefaultSnapShot(w.channel) : -1;
  }
  static int TimeMachine(const sWrite& w) {
    CTimeMachine* history = w.controller.timeMachine;
    return history != nullptr ? history->PropertyWrite(w.channel, w.id, w.value) : -1;
  }
  static int Pdaf(const sWrite& w) {
    CPDAF* pdaf = w.controller.pdaf;
    return pdaf != nullptr ? pdaf->PropertyWrite(w.channel, w.id, w.value, -1) : -1;
  }
  static int LensController(const sWrite& w) {
    CLensController* lens = w.controller.lensControllers;
    return lens != nullptr ? lens->PropertyWrite(w.channel, w.id, w.value) : -1;
  }
  static int LensDevice(const sWrite& w) {
    return w.controller.LensDeviceProperty(w.channel, w.id, w.value, true);
  }
  static int MotionCapture(const sWrite& w) {
    CMotionCaptureBase* motion = w.controller.motionCapture;
    return motion != nullptr ? motion->PropertyWrite(w.id, w.value) : -1;
  }
  static int AlgoControl(const sWrite& w) {
    CAlgoControl* algo = w.Algo();
    return algo != nullptr ? algo->PropertyWrite(w.channel, w.id, w.value) : -1;
  }
  // The depth engine's buffers come before its switch (0x1400) and the depth map's (0x1401).
  static int PdeBuffers(const sWrite& w) {
    if (w.On() && w.controller.imageFlow != nullptr) {
      w.controller.imageFlow->AllocatePDEBuffers();
    }
    return AlgoControl(w);
  }
  static int MbnrEnable(const sWrite& w) {
    CAlgoControl* algo = w.Algo();
    if (algo == nullptr) {
      return -1;
    }
    const uint32_t mode = w.Bits(0, 4);
    if (mode == 1) {
      CImageFlow* flow = w.controller.imageFlow;
      if (flow == nullptr || w.info == nullptr) {
        return -1;
      }
      // Without its buffers the reduction stays as it was, and the host hears that the write
      // did not take.
      if (flow->RequestMBNRBuffers(w.channel, w.info->procWidth, w.info->procHeight) != 0) {
        return -1;
      }
    }
    return algo->MBNREnable(w.channel, mode, w.Bits(4, 1) != 0, w.Bits(8, 4));
  }
  // Luma and chroma strengths of one level of one use case.
  static int MbnrConfig(const sWrite& w) {
    CAlgoControl* algo = w.Algo();
    return algo != nullptr ? algo->MBNRConfig(w.channel, static_cast<uint8_t>(w.Bits(0, 8)),
                                              static_cast<uint8_t>(w.Bits(8, 8)),
                                              static_cast<uint8_t>(w.Bits(16, 4)), w.Bits(20, 4))
                           : -1;
  }
  static void AuxPyramidFlagsSet(sDSCChannelInfo& info, uint8_t first, uint8_t second,
                                 uint8_t level) {
    info.auxSclFlags[0] = first;
    info.auxSclFlags[1] = second;
    info.auxSclFlags[2] = level;
  }
  /// The channel's pyramid flags, as the algorithm control is told them.
  static int AuxPyramidConfig(const sWrite& w) {
    CAlgoControl* algo = w.Algo();
    const uint8_t* flags = w.info->auxSclFlags;
    return algo != nullptr
               ? algo->AuxSclPyrConfig(w.channel, flags[0] != 0, flags[1] != 0, flags[2])
               : -1;
  }
  static int AuxSclPyr(const sWrite& w) {
    if (w.info == nullptr) {
      return -1;
    }
    if (w.On()) {
      AuxPyramidFlagsSet(*w.info, 1, 1, kPyramidLevels);
    } else {
      AuxPyramidFlagsSet(*w.info, 0, 0, 0);
    }
    return AuxPyramidConfig(w);
  }
  static int AuxSclPyrToggle(const sWrite& w) {
    if (w.info == nullptr) {
      return -1;
    }
    if (w.On() && w.info->auxSclFlags[0] == 0) {
      w.info->auxSclFlags[0] = 1;  // with the second switch and level as they were stored
    } else {
      AuxPyramidFlagsSet(*w.info, 0, 0, 0);
    }
    return AuxPyramidConfig(w);
  }
  // Bits 0 and 1 switch the correction of video and still frames; values past 15 and 255 their
  // second warps.
  static int TileGdc(const sWrite& w) {
    CAlgoControl* algo = w.Algo();
    if (algo == nullptr || w.info == nullptr) {
      return -1;
    }
    const int result = algo->TileGDCEnable(w.channel, w.Bits(0, 1) != 0, w.Bits(1, 1) != 0,
                                           w.value > 15, w.value > 255);
    if (result == 0) {
      w.info->bTileGdc = w.Bits(0, 4) != 0 ? 1 : 0;
    }
    return result;
  }
  static int YuvReplay(const sWrite& w) {
    CAlgoControl* algo = w.Algo();
    return algo != nullptr ? algo->YUVReplayEnable(w.channel, w.On()) : -1;
  }
  /// The video flow takes the 0x20xx ids, the still flow the 0x21xx ones.
  template <CFlowBase* CDSControllerBase::*kFlow>
  static int Flow(const sWrite& w) {
    CFlowBase* flow = w.controller.*kFlow;
    return flow != nullptr ? flow->PropertyWrite(w.channel, w.id, w.value) : -1;
  }
  static int Vio(const sWrite& w) {
    CImageFlow* flow = w.controller.imageFlow;
    if (flow == nullptr) {
      return -1;
    }
    if (w.value == 0) {
      flow->BindVFlowOutputVio(w.channel);
    } else {
      flow->UnbindVFlowOutputVio(w.channel);
    }
    w.controller.Print("[%s] CH = 0x%zx PropertyWrite VIO set suspend: %d\n", w.controller.Name(),
                       static_cast<size_t>(w.channel), static_cast<int>(w.value));
    return 0;
  }
};

int CDSControllerBase::PropertyWriteRouted(sDSCChannelInfo* info, uint32_t channel, uint32_t id,
                                           uint32_t value) {
  using W = sPropertyWriters;
  static constexpr W::sRow kWriters[] = {
      {R::kIgnored, &W::Ignored},
      {R::kProperty1, &W::Property1},
      {R::kConfigurator, &W::Configurator},
      {R::kStatsMaster, &W::StatsMaster},
      {R::kProperty4, &W::Property4},
      {R::kFocus, &W::Focus},
      {R::kProperty7, &W::Property7},
      {R::kProperty8, &W::Property8},
      {R::kProperty9, &W::Property9},
      {R::kStrobePeriod, &W::StrobePeriod},
      {R::kLoggerList, &W::LoggerList},
      {R::kLoggerInfo, &W::LoggerInfo},
      {R::kLoggerStart, &W::Logger<&EventLogger::Start>},
      {R::kLoggerStop, &W::Logger<&EventLogger::Stop>},
      {R::kLoggerResume, &W::Logger<&EventLogger::Resume>},
      {R::kLoggerPause, &W::Logger<&EventLogger::Pause>},
      {R::kLoggerReport, &W::LoggerReport},
      {R::kExposure, &W::Exposure},
      {R::kCaptureThenExposure, &W::CaptureThenExposure},
      {R::kLocalToneMapping, &W::LocalToneMapping},
      {R::kToneCurveViaLtm, &W::ToneCurveViaLtm},
      {R::kLensShading, &W::LensShading},
      {R::kWhiteBalance, &W::WhiteBalance},
      {R::kCapture, &W::Capture},
      {R::kI2CClock, &W::I2CClock},
      {R::kSnapshot, &W::Snapshot},
      {R::kSifThenCapture, &W::SifThenCapture},
      {R::kLensDevice, &W::LensDevice},
      {R::kI2CSpecial, &W::I2CSpecial},
      {R::kSensorSwap, &W::SensorSwap},
      {R::kCaptureThenLens, &W::CaptureThenLens},
      {R::kLensController, &W::LensController},
      {R::kHighFpsAf, &W::HighFpsAf},
      {R::kAfValue, &W::AfValue},
      {R::kPdaf, &W::Pdaf},
      {R::kMotionCapture, &W::MotionCapture},
      {R::kToneCurve, &W::ToneCurve},
      {R::kToneCurveThenEv, &W::ToneCurveThenEv},
      {R::kTuning, &W::Tuning},
      {R::kTimeMachine, &W::TimeMachine},
      {R::kTunableSpawn, &W::TunableSpawn},
      {R::kTunableAbort, &W::TunableAbort},
      {R::kTunableSelectDma, &W::TunableSelectDma},
      {R::kTunableDump, &W::TunableDump},
      {R::kSbsOverride, &W::SbsOverride},
      {R::kProperty4353, &W::Property4353},
      {R::kPdeBuffers, &W::PdeBuffers},
      {R::kAlgoControl, &W::AlgoControl},
      {R::kMbnrEnable, &W::MbnrEnable},
      {R::kMbnrConfig, &W::MbnrConfig},
      {R::kAuxSclPyr, &W::AuxSclPyr},
      {R::kAuxSclPyrToggle, &W::AuxSclPyrToggle},
      {R::kTileGdc, &W::TileGdc},
      {R::kYuvReplay, &W::YuvReplay},
      {R::kFlow20, &W::Flow<&CDSControllerBase::propertyTarget20>},
      {R::kFlow21, &W::Flow<&CDSControllerBase::propertyTarget21>},
      {R::kPowerService, &W::PowerService},
      {R::kRetention, &W::Retention},
      {R::kWaitDevice, &W::WaitDevice},
      {R::kVio, &W::Vio},
      {R::kResourceManager, &W::ResourceManager},
      {R::kOverlayFlags, &W::OverlayFlags},
      {R::kOverlayWord, &W::OverlayWord},
  };
  const W::sWrite write{*this, info, channel, id, value};
  const eReceiver receiver = Route(kWriteRoutes, id);
  if (receiver == R::kUnsupported) {
    return W::Unsupported(write);
  }
  for (const W::sRow& row : kWriters) {
    if (row.receiver == receiver) {
      return row.handler(write);
    }
  }
  return W::Absent(write);
}

}  // namespace irisk
