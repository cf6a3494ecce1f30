// The capture core's numbered properties, the host metadata's section table, the projector-script
// line parser and the flash machine's focus and white-balance signals.

#include <algorithm>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "base/arithmetic.h"
#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/capture/capture_devices.h"
#include "irisk/capture/property_rows.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "irisk/drivers/frontend/CMipiCsi2.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

constexpr uint32_t kUnsupported[] = {0x533, 0x534, 0x535, 0x536, 0x538, 0x544, 0x545};
constexpr uint32_t kDopplerLeadBias = 1020;
constexpr uint16_t kHdrRatioRequest = 30;  // the update flags of an HDR-ratio change
constexpr uint32_t kDebugTorch = 1u << 19;
constexpr uint32_t kDeleteProjector = 1u << 2;  // of the error-flag keep switch
constexpr uint32_t kNoBus = 0xFFFF;
constexpr uint64_t kBootArgStatistics = 1;

// What property 0x541 resets.
constexpr uint32_t kResetI2C = 0;
constexpr uint32_t kResetMipi = 1;
constexpr uint32_t kResetLpdp = 8;
constexpr uint32_t kResetPower = 10;
constexpr uint32_t kResumeProjector = 7;
constexpr uint32_t kTorchStepOn = 4;  // the projector's steps for the torch bit set and cleared
constexpr uint32_t kTorchStepOff = 5;

// The host metadata sections whose presence depends on the set-up.
constexpr unsigned kSectionStatistics = 11;
constexpr unsigned kSectionProjector = 28;
constexpr unsigned kSectionPower = 33;
constexpr float kNoPowerValue = -1000.0f;  // a power value that no reading has replaced

}  // namespace

uint32_t CImageCaptureCore::PropertyAccess(uint32_t code, uint32_t value, bool write) {
  for (uint32_t unsupported : kUnsupported) {
    if (code == unsupported) {
      VRM_ERROR_AT(DbgLevel(), "Property not supported: 0x%x\n", code);
      return 0;
    }
  }
  if (code == 0x3000 || (code >= 0x3101 && code <= 0x310E)) {
    return StrobeProperty(static_cast<CStrobeDriver*>(devices_[kDeviceStrobe]), code, value, write);
  }
  using C = CImageCaptureCore;
  using Row = tPropertyRow<C>;
  static constexpr Row kRows[] = {
      {0x500, Row::Word<&C::receiverControl_>()},
      {0x501, Row::Handled<&C::PropertyMipiError>()},
      {0x502, Row::Handled<&C::PropertyHostSection>()},
      {0x503, Row::Word<&C::rawInputSource_>()},
      {0x504, Row::Handled<&C::PropertyHdrRatio>()},
      {0x507, Row::Word<&C::propertySwitch_>()},
      {0x509, Row::Handled<&C::PropertyFrameSkip>()},
      {0x50A, Row::Handled<&C::PropertyLpdpFilter>()},
      {0x50C, Row::Handled<&C::PropertyDebugHalt>()},
      {0x50E, Row::Handled<&C::PropertyHostSectionsInit>()},
      {0x50F, Row::Word<&C::ispGainLimit_>()},
      {0x52F, Row::Word<&C::digitalGainLimit_>()},
      {0x530, Row::Handled<&C::PropertyStatsDecimation>()},
      {0x537, Row::Handled<&C::PropertySensorSyncValue>()},
      {0x539, Row::Handled<&C::PropertySensorSyncFlag>()},
      {0x53A, Row::WordOf<&C::exposureMatch_, 0>()},
      {0x53B, Row::WordOf<&C::exposureMatch_, 1>()},
      {0x53C, Row::Handled<&C::PropertyWbSave>()},
      {0x53E, Row::Handled<&C::PropertyBioCapture>()},
      {0x53F, Row::Word<&C::replayKeepBuffer_>()},
      {0x540, Row::Handled<&C::PropertySensorSyncMode>()},
      {0x541, Row::Handled<&C::PropertyDeviceReset>()},
      {0x542, Row::WordOf<&C::controlWords_, 0>()},
      {0x543, Row::Handled<&C::PropertyControlByte>()},
      {0x551, Row::Word<&C::controlWord_>()},
      {0x570, Row::Handled<&C::PropertySifrSkipRatio>()},
      {0x571, Row::Word<&C::sifrControl_>()},
      {0x572, Row::Handled<&C::PropertySifrMode>()},
      {0x573, Row::Word<&C::modeWord_>()},
      {0x574, Row::Word<&C::sifrSplitControl_>()},
      {0x580, Row::Handled<&C::PropertySplitPdRequest>()},
      {0x599, Row::Handled<&C::PropertyBus>()},
      {0x5A0, Row::Word<&C::errorReporting_>()},
      {0x5A1, Row::Handled<&C::PropertyErrorFlagKeep>()},
      {0x5A2, Row::Handled<&C::PropertyDebugFlags>()},
      {0x5A3, Row::Handled<&C::PropertyDopplerWindow>()},
      {0x5A4, Row::Word<&C::projectorTableIndex_>()},
      {0x5B0, Row::Handled<&C::PropertyFakeSensor>()},
      {0x5C0, Row::Word<&C::thumbnailForced_>()},
      {0x5C1, Row::WordOf<&C::switches_, 0>()},
      {0x5C2, Row::WordOf<&C::switches_, 1>()},
      {0x5D0, Row::Handled<&C::PropertyTofControl>()},
      {0x5D1, Row::Handled<&C::TofProperty>()},
      {0x5D2, Row::Handled<&C::TofProperty>()},
      {0x5D3, Row::Handled<&C::TofProperty>()},
      {0x5D4, Row::Handled<&C::TofProperty>()},
      {0x5D5, Row::Handled<&C::TofProperty>()},
      {0x5D6, Row::Handled<&C::TofProperty>()},
      {0x5D7, Row::Handled<&C::PropertyTofSensorWord>()},
      {0x5D8, Row::Handled<&C::TofProperty>()},
      {0x5D9, Row::Handled<&C::TofProperty>()},
      {0x70F, Row::Handled<&C::PropertySidebandDisable>()},
      {0x731, Row::Handled<&C::PropertyProjectorScript>()},
  };
  if (const Row* row = PropertyRowOf(kRows, code)) {
    return row->access(*this, code, value, write);
  }
  // The focus device's switches take effect on a read too.
  FocusProperty(static_cast<CAutoFocusDevice*>(devices_[kDeviceFocusActuator]), code, value);
  return 0;
}

uint32_t CImageCaptureCore::PropertyMipiError(uint32_t, bool) {
  vrm::os::SemaphoreSignal(Signal(kSignalMipiError));
  return 0;
}

uint32_t CImageCaptureCore::PropertyHostSection(uint32_t value, bool write) {
  if (value >= kHostMetaSections) {
    return 0;
  }
  if (!write) {
    return HostSectionPresent(value) ? 1 : 0;
  }
  hostSections_ ^= uint64_t{1} << value;
  HostMetadataLayOut();
  return 0;
}

uint32_t CImageCaptureCore::PropertyHdrRatio(uint32_t value, bool write) {
  if (!write) {
    CImageSensor* sensor = Sensor();
    return sensor != nullptr ? sensor->HdrRatioGet() : 0;
  }
  if (meta_ != nullptr) {
    sAEMetaData request = meta_->ae;
    request.hdrRatio = static_cast<uint16_t>(value);
    request.flags = kHdrRatioRequest;
    if (AEUpdateSplitAndEnque(&request, false) != 0) {
      VRM_WARNING("%s: HDR ratio 0x%x refused, the update queue is full", Name(), value);
    }
  }
  return 0;
}

uint32_t CImageCaptureCore::PropertyFrameSkip(uint32_t value, bool write) {
  if (!write) {
    return frameSkipRequested_;
  }
  // With a projector the control table follows the interval: each mode is held for it.
  if (Projector() != nullptr) {
    if (value != 0 && value != projectorTableIndex_ + 1) {
      vrm::CScopedLock lock(ProjectorLock());
      projectorTableIndex_ = value - 1;
      ProjectorBuildCtrlTbl();
    }
    return 0;
  }
  frameSkipRequested_ = static_cast<uint16_t>(value);
  frameSkipPending_ = true;
  return 0;
}

uint32_t CImageCaptureCore::PropertyLpdpFilter(uint32_t value, bool write) {
  if (write) {
    if (auto* lpdp = static_cast<CLPDPWexa*>(devices_[kDeviceLpdpReceiver])) {
      lpdp->PHYExternalFilterEnable(value != 0);
    }
  }
  return 0;
}

uint32_t CImageCaptureCore::PropertyDebugHalt(uint32_t value, bool) {
  debugHalt_ = value != 0;
  return 0;
}

uint32_t CImageCaptureCore::PropertyHostSectionsInit(uint32_t, bool) {
  HostMetadataSectionInit();
  return 0;
}

uint32_t CImageCaptureCore::PropertyStatsDecimation(uint32_t value, bool write) {
  if (!write) {
    return statsDecimation_;
  }
  statsDecimation_ = static_cast<uint16_t>(value != 0 ? value : 1);
  return 0;
}

uint32_t CImageCaptureCore::PropertySensorSyncValue(uint32_t value, bool) {
  if (CImageSensor* sensor = Sensor()) {
    sensor->SyncValueSet(value);
  }
  return 0;
}

uint32_t CImageCaptureCore::PropertySensorSyncFlag(uint32_t value, bool) {
  if (CImageSensor* sensor = Sensor()) {
    sensor->SyncFlagSet(value != 0 ? 1 : 0);
  }
  return 0;
}

uint32_t CImageCaptureCore::PropertyWbSave(uint32_t value, bool write) {
  if (!write) {
    return wbSave_ ? 1 : 0;
  }
  wbSave_ = value != 0;
  if (!wbSave_) {
    savedWb_ = {};  // the next start begins with the defaults
  }
  return 0;
}

uint32_t CImageCaptureCore::PropertyBioCapture(uint32_t, bool) {
  // A biometric capture: ten stored frames replayed, the command answered when they are done.
  constexpr uint64_t kBioCapFrames = 10;
  const sICReplayArgs args{.input = "/BioCap",
                           .output = "",
                           .size = kBioCapFrames,
                           .enable = false,
                           .option = eReplayInputOption{0},
                           .metadata = "",
                           .firstBuffer = nullptr,
                           .secondBuffer = nullptr};
  bool deferred = false;
  if (ReplayRequestTake(args, &deferred, true) != 0) {
    Refuse(1);
  }
  return 0;
}

uint32_t CImageCaptureCore::PropertySensorSyncMode(uint32_t value, bool write) {
  CImageSensor* sensor = Sensor();
  if (write && sensor != nullptr) {
    sensor->SetSyncMode(static_cast<eImageSensorMultiSync>(value));
  }
  return 0;
}

uint32_t CImageCaptureCore::PropertyDeviceReset(uint32_t value, bool write) {
  if (!write) {
    return 0;
  }
  CDeviceDriver* device = nullptr;
  switch (value) {
    case kResetI2C:
      device = devices_[kDeviceI2CController];
      break;
    case kResetMipi:
      device = devices_[kDeviceMipiReceiver];
      break;
    case kResetLpdp:
      device = devices_[kDeviceLpdpReceiver];
      break;
    case kResetPower:
      device = CPowerSupply::instance;
      break;
    case kResumeProjector:
      if (CStrobeDriver* projector = Projector()) {
        projector->Resume();
      }
      break;
    default:
      break;
  }
  if (device != nullptr) {
    device->Reset();
  }
  return 0;
}

uint32_t CImageCaptureCore::PropertyControlByte(uint32_t value, bool write) {
  if (!write) {
    return controlWords_[1];
  }
  controlWords_[1] = static_cast<uint8_t>(value);
  return 0;
}

uint32_t CImageCaptureCore::PropertySifrSkipRatio(uint32_t value, bool write) {
  CImageSensor* sensor = Sensor();
  if (sensor == nullptr) {
    return 0;
  }
  if (!write) {
    return sensor->SifrSkipRatioGet();
  }
  sensor->SifrSkipRatioSet(value);
  return 0;
}

uint32_t CImageCaptureCore::PropertySifrMode(uint32_t value, bool write) {
  if (!write) {
    return sifrMode_;
  }
  sifrMode_ = value != 0 ? 1 : 0;
  return 0;
}

uint32_t CImageCaptureCore::PropertySplitPdRequest(uint32_t value, bool write) {
  if (!write) {
    return splitPdRequest_;
  }
  splitPdRequestTime_ = IspTimeCodeGet();
  if (value != 0) {
    splitPdRequest_ = splitPdRequest_ == 2 ? 2 : 3;
  } else if (splitPdRequest_ != 0) {
    splitPdRequest_ = 1;
  }
  return 0;
}

uint32_t CImageCaptureCore::PropertyBus(uint32_t value, bool write) {
  if (!write) {
    return busIndex_;
  }
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  if (configurator == nullptr) {
    return 0;
  }
  // A bus that the board does not have changes nothing.
  CSMBusController* bus =
      value == kNoBus ? configurator->DummyInstanceGet() : configurator->SMBInstanceGet(value);
  if (bus == nullptr) {
    VRM_WARNING("%s: no I2C bus %u", Name(), value);
    return 0;
  }
  busIndex_ = value;
  if (CImageSensor* sensor = Sensor()) {
    sensor->BusReplace(bus);
  }
  if (value != kNoBus) {
    devices_[kDeviceI2CController] = bus;
  }
  return 0;
}

uint32_t CImageCaptureCore::PropertyErrorFlagKeep(uint32_t value, bool write) {
  if (!write) {
    return errorFlagKeep_;
  }
  errorFlagKeep_ = value;
  if ((value & kDeleteProjector) != 0) {
    ProjectorDriverDelete();
  }
  return 0;
}

uint32_t CImageCaptureCore::PropertyDebugFlags(uint32_t value, bool write) {
  if (!write) {
    return debugFlags_;
  }
  // Bit 19 switches a projector's torch step, and is kept only with a projector.
  if (CStrobeDriver* projector = Projector()) {
    const bool changed = ((debugFlags_ ^ value) & kDebugTorch) != 0;
    debugFlags_ = value;
    if (changed) {
      projector->LEDTorchControl((value & kDebugTorch) != 0 ? kTorchStepOn : kTorchStepOff);
    }
  } else {
    debugFlags_ = value & ~kDebugTorch;
  }
  return 0;
}

uint32_t CImageCaptureCore::PropertyDopplerWindow(uint32_t value, bool write) {
  if (!write) {
    return dopplerWindow_ - kDopplerLeadBias;
  }
  dopplerWindow_ = value + kDopplerLeadBias;
  return 0;
}

uint32_t CImageCaptureCore::PropertyFakeSensor(uint32_t value, bool write) {
  if (write) {
    InstallFakeSensor(value);
  }
  return 0;
}

uint32_t CImageCaptureCore::PropertyTofControl(uint32_t code, uint32_t value, bool write) {
  CImageSensor* sensor = Sensor();
  if (sensor == nullptr || !sensor->IsTofKind()) {
    return 0;
  }
  if (tof_ != nullptr) {
    return TofProperty(code, value, write);
  }
  return tPropertyRow<CImageCaptureCore>::WordAccess(tofControl_, value, write);
}

uint32_t CImageCaptureCore::PropertyTofSensorWord(uint32_t value, bool write) {
  CImageSensor* sensor = Sensor();
  if (write && sensor != nullptr && sensor->IsTofKind()) {
    sensor->SpecialFn(4, value, 0, 0);
  }
  return 0;
}

uint32_t CImageCaptureCore::PropertySidebandDisable(uint32_t value, bool) {
  if (CImageSensor* sensor = Sensor()) {
    sensor->SidebandDisable(value);
  }
  return 0;
}

uint32_t CImageCaptureCore::PropertyProjectorScript(uint32_t value, bool) {
  if (value != 0) {
    ProjectorScriptEnable();
  }
  return 0;
}

void CImageCaptureCore::DMAInfo(uint64_t) {
  for (eDeviceType type : {kDeviceSifDmaInput, kDeviceRawDmaDestination}) {
    if (CDeviceDriver* dma = devices_[type]) {
      dma->Info();
    }
  }
}

void CImageCaptureCore::SlaveAWBGainUpdate(sSlaveCameraAWBParam* param) {
  if (param == nullptr || meta_ == nullptr || meta_->captureCore.wbLock != 0) {
    return;
  }
  const auto gain16 = [](uint32_t value) {
    return static_cast<uint16_t>(std::min(value, uint32_t{0xFFFF}));
  };
  // R, G, B: the green gain serves both green channels.
  const uint32_t* g = param->gain;
  const uint32_t* isp = param->calibratedGain;
  const uint16_t channels[4] = {gain16(g[0]), gain16(g[1]), gain16(g[1]), gain16(g[2])};
  const uint16_t ispGains[4] = {gain16(isp[0]), gain16(isp[1]), gain16(isp[1]), gain16(isp[2])};
  std::copy(std::begin(channels), std::end(channels), meta_->wbGain);
  std::copy(std::begin(ispGains), std::end(ispGains), meta_->ae.wbCalGain[0]);
  sMetaMatchedWhitePoint& point = meta_->matchedWhitePoint;
  for (unsigned i = 0; i < 3; ++i) {
    point.gain[i] = gain16(g[i]);
    point.calibratedGain[i] = gain16(isp[i]);
  }
  // The white point, and the master's photometer detection weight that goes with it.
  point.x = param->x;
  point.y = param->y;
  point.daylight = param->detection;
  point.cct = param->cct;
  // Taken in 64 bits: the gains are 32-bit.
  const uint64_t largest = std::max({isp[0], isp[1], isp[2]});
  const uint64_t smallest = std::min({isp[0], isp[1], isp[2]});
  const auto spread = static_cast<uint16_t>(
      std::min<uint64_t>(base::DivideOrZero(largest * 4096, smallest), 0xFFFF));
  meta_->ae.wbGainMaxRatio = spread;
  point.ratio = spread;
}

int CImageCaptureCore::HostMetadataSectionInit() {
  hostSections_ = 0;
  for (unsigned section = 0; section < kHostMetaSections; ++section) {
    hostSectionBytes_[section] = kHostMetaSectionBytes[section];
    if (HostMetaSectionOnByDefault(section)) {
      hostSections_ |= uint64_t{1} << section;
    }
  }
  uint32_t statistics = 0;
  const vrm::CEnvironment* environment = vrm::CEnvironment::instance;
  const int read = environment != nullptr
                       ? static_cast<int>(environment->BootArg(kBootArgStatistics, &statistics))
                       : -1;
  hostSectionBytes_[kSectionStatistics] = MaxStatSizeGet();
  if (read == 0 && statistics != 0) {
    hostSections_ |= uint64_t{1} << kSectionStatistics;
  }
  // The projector section needs a projector in its first two modes, or a replay; this core has
  // neither.
  hostSections_ &= ~(uint64_t{1} << kSectionProjector);
  if (CPowerSupply::instance != nullptr) {
    hostSections_ |= uint64_t{1} << kSectionPower;
    powerWord_ = 0;
    std::fill(std::begin(powerValues_), std::end(powerValues_), kNoPowerValue);
  }
  HostMetadataLayOut();
  return read;
}

void CImageCaptureCore::HostMetadataLayOut() {
  uint32_t offset = kHostMetaHeaderBytes;
  for (unsigned section = 0; section < kHostMetaSections; ++section) {
    // A section whose size nobody set cannot be listed.
    if (!HostSectionPresent(section) || hostSectionBytes_[section] == 0) {
      hostSectionOffset_[section] = 0;
      continue;
    }
    hostSectionOffset_[section] = offset;
    offset += (hostSectionBytes_[section] + 3) & ~3u;
  }
  hostMetaBytes_ = offset;
}

uint8_t* CImageCaptureCore::MetaDataOffsetGet(void* base, uint64_t section) const {
  if (section >= kHostMetaSections || hostSectionOffset_[section] == 0) {
    return nullptr;
  }
  return static_cast<uint8_t*>(base) + hostSectionOffset_[section];
}

int CImageCaptureCore::ParseScriptCmd(char* line, void* values, int count, int mode) {
  constexpr int kIntegers = 0;
  constexpr int kFloats = 10;
  if (line == nullptr || count <= 0) {
    return 0;
  }
  char* p = line;
  while (*p == ' ' || *p == '\t') {
    ++p;
  }
  if (*p == '#' || *p == '/') {
    return 0;
  }
  auto fieldEnd = [](const char* c) { return *c == ' ' || *c == '\0' || *c == '\r' || *c == '\n'; };
  for (int index = 0; index < count; ++index) {
    if (mode == kIntegers && values != nullptr) {
      static_cast<int32_t*>(values)[index] = NewAtoi(p);
    } else if (mode == kFloats && values != nullptr) {
      const char* c = p;
      // The sign is the token's first character; the rest of a run of signs is skipped.
      const bool negative = *c == '-';
      while (*c == '+' || *c == '-') {
        ++c;
      }
      float whole = 0.0f;
      while (*c >= '0' && *c <= '9') {
        whole = whole * 10.0f + static_cast<float>(*c - '0');
        ++c;
      }
      float fraction = 0.0f;
      float scale = 1.0f;
      if (*c == '.') {
        for (++c; *c >= '0' && *c <= '9'; ++c) {
          fraction = fraction * 10.0f + static_cast<float>(*c - '0');
          scale *= 10.0f;
        }
      }
      const float number = whole + fraction / scale;
      static_cast<float*>(values)[index] = negative ? -number : number;
    }
    while (!fieldEnd(p)) {
      ++p;
    }
    if (*p != ' ') {
      return index;  // this value ended the line
    }
    while (*p == ' ') {
      ++p;
    }
  }
  return count;
}

}  // namespace irisk
