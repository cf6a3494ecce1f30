// The IMX343's controls and readings: test patterns, thumbnails, HDR and SIFR bookkeeping,
// binning, black level, temperature, orientation, the information record and the debug entries.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/abi/sensor_imx343.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/nvm/CNVMParserDualCamera.h"
#include "irisk/drivers/nvm/CNVMParserV4.h"
#include "irisk/drivers/sensors/CImageSensorIMX343.h"
#include "irisk/records/lens_calibration.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;
constexpr const char* kSource = "CImageSensorIMX343";

// Test patterns of register 0x0600.
constexpr uint32_t kPatternBars = 0;
constexpr uint32_t kPatternGrey = 1;
constexpr uint32_t kPatternRed = 2;
constexpr uint32_t kPatternGreen = 3;
constexpr uint32_t kPatternBlue = 4;
constexpr uint32_t kPatternFive = 5;
constexpr uint32_t kPatternPN31 = 6;
constexpr uint32_t kPatternPRBS7 = 7;
constexpr uint32_t kPatternD102 = 8;
constexpr uint32_t kPatternRaw = 9;  // and above: the value itself
constexpr uint16_t kCodeBars = 2;
constexpr uint16_t kCodeSolid = 1;
constexpr uint16_t kCodeLink = 0x100;
constexpr int kPn31LeaveTicks = 60;
constexpr int kPn31SettleTicks = 300;
constexpr int kLinkPatternStepTicks = 100;

/// A register write of a link test sequence, with the wait after it.
struct sPatternStep {
  uint16_t reg;
  uint8_t value;
  int waitTicks;
};

constexpr sPatternStep kPn31On[] = {{0xB910, 2, 0}, {0xB911, 1, 0}, {0xB913, 1, 0},
                                    {0xB93B, 1, 0}, {0xB93F, 1, 0}, {0xB903, 1, 0}};
constexpr sPatternStep kPn31Off[] = {{0xB910, 0, 0}, {0xB911, 0, 0}, {0xB913, 0, 0},
                                     {0xB93B, 0, 0}, {0xB93F, 1, 0}, {0xB903, 0, 0}};

void StepsRun(CImageSensorIMX343& sensor, const sPatternStep* steps, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    sensor.RegOneByteUpdate(steps[i].reg, steps[i].value, kTimeout);
    if (steps[i].waitTicks != 0) {
      vrm::os::TaskDelay(steps[i].waitTicks);
    }
  }
}

template <size_t kCount>
void StepsRun(CImageSensorIMX343& sensor, const sPatternStep (&steps)[kCount]) {
  StepsRun(sensor, steps, kCount);
}

}  // namespace

// Test patterns.

void CImageSensorIMX343::LinkPatternSelect(uint32_t pattern) {
  const bool prbs = pattern == kPatternPRBS7;
  vrm::CLogger::Print(prbs ? "PRBS7 selected. Issue propertywrite (ch) 0x500 0\n"
                           : "D10.2 selected. Issue propertywrite (ch) 0x500 0\n");
  if (prbs) {
    RegOneByteUpdate(0x05D4, 0x0F, kTimeout);
  }
  RegOneByteUpdate(0x0550, 0, kTimeout);
  RegOneByteUpdate(imx343::kLinkRateApply, 1, kTimeout);
  RegOneWordUpdate(imx343::kTestPattern, kCodeLink, kTimeout);
  const uint8_t lane = prbs ? 6 : 1;
  const sPatternStep steps[] = {
      {0xA594, 1, 0},
      {0xA707, 0, 0},
      {0xA717, 0, 0},
      {0xA71F, 0, 0},
      {0xA0E2, 7, 0},
      {0xA0E3, 0xE0, 0},
      {0xA509, static_cast<uint8_t>(prbs ? 0x0F : 0), 0},
      {0xA543, lane, kLinkPatternStepTicks},
      {0xA553, lane, kLinkPatternStepTicks},
      {0xA563, lane, kLinkPatternStepTicks},
      {0xA573, lane, kLinkPatternStepTicks},
      {0xA703, 0, kLinkPatternStepTicks},
      {0xA544, 1, kLinkPatternStepTicks},
      {0xA554, 1, kLinkPatternStepTicks},
      {0xA564, 1, kLinkPatternStepTicks},
      {0xA574, 1, 0},
  };
  StepsRun(*this, steps);
}

void CImageSensorIMX343::LinkPatternDeselect() {
  vrm::CLogger::Print("PRBS7/10.2 deselected.\n");
  RegOneByteUpdate(0x0550, 1, kTimeout);
  RegOneByteUpdate(imx343::kLinkRateApply, 1, kTimeout);
  RegOneWordUpdate(imx343::kTestPattern, 0, kTimeout);
  constexpr sPatternStep kSteps[] = {
      {0xA594, 0, 0},
      {0xA707, 0x0F, 0},
      {0xA71F, 0x0F, 0},
      {0xA0E2, 0, 0},
      {0xA0E3, 0, 0},
      {0xA509, 0, 0},
      {0xA543, 0, kLinkPatternStepTicks},
      {0xA553, 0, kLinkPatternStepTicks},
      {0xA703, 0x0F, kLinkPatternStepTicks},
      {0xA544, 0, kLinkPatternStepTicks},
      {0xA554, 0, 0},
  };
  StepsRun(*this, kSteps);
}

int CImageSensorIMX343::TestPatternSet(uint32_t pattern, bool enable) {
  if (!enable) {
    RegOneWordUpdate(imx343::kTestPattern, 0, kTimeout);
    if (testPattern == kPatternPRBS7 || testPattern == kPatternD102) {
      if (streaming != 0) {
        LinkPatternDeselect();
      }
    } else if (testPattern == kPatternPN31) {
      if (streaming != 0) {
        vrm::CLogger::Print("PN31 deselected.\n");
        vrm::os::TaskDelay(kPn31SettleTicks);
        StepsRun(*this, kPn31Off);
      }
    } else {
      return 0;
    }
    testPattern = pattern;
    return 0;
  }
  if (testPattern == kPatternPN31 && pattern != kPatternPN31) {
    TestPatternSet(0, false);
    vrm::os::TaskDelay(kPn31LeaveTicks);
  }
  // The four solid colours as the test-data registers take them: R, Gr, B, Gb.
  struct sSolid {
    uint32_t pattern;
    uint16_t data[4];
  };
  static constexpr sSolid kSolids[] = {
      {kPatternGrey, {0x200, 0x200, 0x200, 0x200}},
      {kPatternRed, {0x3FF, 0, 0, 0}},
      {kPatternGreen, {0, 0x3FF, 0, 0x3FF}},
      {kPatternBlue, {0, 0, 0x3FF, 0}},
  };
  if (pattern == kPatternBars) {
    RegOneWordUpdate(imx343::kTestPattern, kCodeBars, kTimeout);
  } else if (pattern >= kPatternGrey && pattern <= kPatternBlue) {
    const sSolid& solid = kSolids[pattern - kPatternGrey];
    for (uint32_t i = 0; i < std::size(solid.data); ++i) {
      RegOneWordUpdate(static_cast<uint16_t>(imx343::kTestData + 2 * i), solid.data[i], kTimeout);
    }
    RegOneWordUpdate(imx343::kTestPattern, kCodeSolid, kTimeout);
  } else if (pattern == kPatternFive) {
    RegOneWordUpdate(imx343::kTestPattern, kCodeLink, kTimeout);
  } else if (pattern == kPatternPN31) {
    vrm::CLogger::Print("PN31 selected.\n");
    vrm::os::TaskDelay(kPn31SettleTicks);
    StepsRun(*this, kPn31On);
  } else if (pattern == kPatternPRBS7 || pattern == kPatternD102) {
    if (streaming == 0) {
      vrm::CLogger::Print(pattern == kPatternPRBS7
                              ? "PRBS7 Test Pattern not available unless streaming started.\n"
                              : "D10.2 Test Pattern not available unless streaming started.\n");
    } else {
      LinkPatternSelect(pattern);
    }
  } else if (pattern >= kPatternRaw) {
    RegOneWordUpdate(imx343::kTestPattern, static_cast<uint16_t>(pattern & 0xFFFF), kTimeout);
  }
  testPattern = pattern;
  return 0;
}

// Thumbnails.

const sCImageSensorConfig* CImageSensorIMX343::ThumbnailMode() {
  if (currentConfig < 0 || static_cast<uint32_t>(currentConfig) >= ModeCountGet()) {
    return nullptr;
  }
  // Every revision from the second on takes the 801.6 MHz table; its sizes equal the other's.
  return &ModeTableFor(chipRevision, 1)[currentConfig];
}

void CImageSensorIMX343::ThumbnailSet(uint64_t hDivisor, uint64_t vDivisor) {
  thumbnailDivisorH = static_cast<uint8_t>(hDivisor);
  thumbnailDivisorV = static_cast<uint8_t>(vDivisor);
  const sCImageSensorConfig* mode = ThumbnailMode();
  const uint32_t w =
      mode != nullptr ? base::DivideOrZero(uint32_t{mode->width}, uint32_t{thumbnailDivisorH}) : 0;
  const uint32_t t =
      mode != nullptr ? base::DivideOrZero(uint32_t{mode->height}, uint32_t{thumbnailDivisorV}) : 0;
  for (eImageSensorDataType type : {kSensorDataThumbnail, kSensorDataEmbedded}) {
    streamInfo[type].width = w / 2;
    streamInfo[type].height = t / 2;
    streamInfo[type].bytes = uint64_t{w & ~1u} * 2 * (t & ~1u);
  }
  const uint32_t divisors = uint32_t{thumbnailDivisorH} << 8 | thumbnailDivisorV;
  Queue(imx343::kThumbnailADivisors, 2, divisors);
  Queue(imx343::kThumbnailBDivisors, 2, divisors);
  Trigger(true, kI2CUpdateNone);
}

void CImageSensorIMX343::ThumbnailGet(uint32_t, uint32_t* hDivisor, uint32_t* vDivisor,
                                      uint64_t* width, uint64_t* height) {
  const sCImageSensorConfig* mode = ThumbnailMode();
  if (hDivisor != nullptr) {
    *hDivisor = thumbnailDivisorH;
  }
  if (vDivisor != nullptr) {
    *vDivisor = thumbnailDivisorV;
  }
  // A zero divisor (a host's ThumbnailSet) has no thumbnail rather than a division by zero.
  if (width != nullptr) {
    *width = mode != nullptr
                 ? base::DivideOrZero(uint32_t{mode->width}, uint32_t{thumbnailDivisorH}) / 2
                 : 0;
  }
  if (height != nullptr) {
    *height = mode != nullptr
                  ? base::DivideOrZero(uint32_t{mode->height}, uint32_t{thumbnailDivisorV}) / 2
                  : 0;
  }
}

void CImageSensorIMX343::ThumbnailEnable(eImageSensorDataType type, bool on) {
  if (type < kSensorDataTypes) {
    streamInfo[type].enabled = on ? 1 : 0;
  }
  if (type == kSensorDataThumbnail) {
    Queue(imx343::kThumbnailAEnable, 1, on ? 1 : 0);
  } else if (type == kSensorDataEmbedded) {
    Queue(imx343::kThumbnailBEnable, 1, on ? 1 : 0);
  }
  Trigger(true, kI2CUpdateNone);
}

uint64_t CImageSensorIMX343::NonImageDataMaxSizeGet(uint32_t mode) {
  const sCImageSensorConfig* record = ConfigGet(mode);
  if (IsSifrOnGet(mode) == 0 || record == nullptr) {
    return 0;
  }
  const uint32_t w = base::DivideOrZero(uint32_t{record->width}, uint32_t{thumbnailDivisorH});
  const uint32_t t = base::DivideOrZero(uint32_t{record->height}, uint32_t{thumbnailDivisorV});
  return uint64_t{w & ~1u} * (t & ~1u) * 4;
}

// HDR and SIFR.

void CImageSensorIMX343::HDRConfigGet(uint32_t mode, uint32_t, sSensorHDRInfo* info) {
  if (info == nullptr) {
    return;
  }
  const sCImageSensorConfig* record = ConfigGet(mode);
  const uint32_t pedestal = record != nullptr ? record->blackLevel : 0;
  // The record's fields by position: kind, ratio, pedestal, saturation level, range.
  info->hdrInfo = static_cast<uint16_t>(pedestal);
  if (IsHDRConfiguration(mode) == 0) {
    info->reserved = 0;
    info->ratio = kUnityRatio;
    info->whiteLevel[0] = PixelMaxValueGet(mode);
    info->whiteLevel[1] = info->whiteLevel[0];
    return;
  }
  constexpr uint32_t kTenBitWhite = 1023;
  info->reserved = 3;
  info->ratio = sifrRatio;
  info->whiteLevel[1] = kTenBitWhite - pedestal;
  info->whiteLevel[0] = pedestal + ((kTenBitWhite - pedestal) * sifrRatio >> 8);
}

int CImageSensorIMX343::UpdateHdrRatio(uint16_t ratio) {
  if (IsHDRConfiguration(CurrentMode()) != 0) {
    hdrRatio = ratio;
  }
  return 0;
}

uint16_t CImageSensorIMX343::SIFRRatioGet() { return sifrEnabled != 0 ? sifrRatio : kUnityRatio; }

int CImageSensorIMX343::SifrSkipRatioSet(uint32_t ratio) {
  if (ratio != sifrSkipRatio) {
    sifrSkipRatio = ratio;
    UpdateSifrQuietTime();
    sifrEnabled = ratio != 0 ? 1 : 0;
  }
  return 0;
}

uint32_t CImageSensorIMX343::SifrReadoutOffsetQuery(uint32_t value) { return (value + 15) & ~15u; }

void CImageSensorIMX343::UpdateHdrWB(uint16_t first, uint16_t second) {
  if (sifrEnabled == 0) {
    return;
  }
  const sCImageSensorConfig* record = CurrentModeGet();
  const float pedestal = record != nullptr ? record->blackLevel : 0.0f;
  const auto clip = [pedestal](uint16_t gain) {
    const float value = (1023.0f - pedestal) * 4096.0f / gain + 0.5f + pedestal;
    return base::ClampedCast<uint32_t>(value, 0, 0xFFFF, 0);
  };
  // A zero gain has no clip level: its register keeps what it holds.
  if (first != 0) {
    Queue(imx343::kWbClipFirst, 2, clip(first));
  }
  if (second != 0) {
    Queue(imx343::kWbClipSecond, 2, clip(second));
  }
  if (Trigger(false, kI2CUpdateNone) != 0) {
    VRM_ERROR("%s: WBClip update failred", Name());
  }
}

void CImageSensorIMX343::ImageDataRegionGet(uint32_t mode, sBTRect* rect) {
  if (rect == nullptr) {
    return;
  }
  const sCImageSensorConfig* record = ConfigGet(mode);
  const int sifr = IsSifrOnGet(CurrentMode()) != 0 ? 1 : 0;
  *rect = {.x = 0,
           .y = 0,
           .width = record != nullptr ? record->width : 0u,
           .height = record != nullptr ? uint32_t{record->height} >> sifr : 0u};
}

void CImageSensorIMX343::SensorDigitalCropGet(uint16_t* x, uint16_t* y) {
  uint16_t cropX = 0;
  uint16_t cropY = 0;
  if (currentConfig < 0 || !DigitalCropFor(CurrentMode(), &cropX, &cropY)) {
    VRM_ERROR("Sensor readout info not available (confg = %d)!", int{currentConfig});
  }
  if (x != nullptr) {
    *x = cropX;
  }
  if (y != nullptr) {
    *y = cropY;
  }
}

// Binning.

int CImageSensorIMX343::SetBinningMode(eImageSensorBinningType type) {
  return type == 1 || type == 2 ? 0 : 1;
}

void CImageSensorIMX343::BinningModeSupportGet(uint32_t mode, uint32_t* out) {
  if (out == nullptr) {
    return;
  }
  const sCImageSensorConfig* record = ConfigGet(mode);
  *out = record != nullptr && (record->binH != 0 || record->binV != 0) ? 3 : 0;
}

int CImageSensorIMX343::InverseBinningGainFactorSet(uint16_t factor) {
  CurrentModeGet();
  constexpr uint16_t kFactorUnbinned = 256;
  constexpr uint16_t kFactorBinned = 64;
  if (factor == kFactorUnbinned) {
    inverseBinningGain = 256;
    binningFactor = 1;
  } else if (factor == kFactorBinned) {
    inverseBinningGain = 1024;
    binningFactor = 2;
  } else {
    binningFactor = 1;
  }
  return 0;
}

// Black level.

namespace {

constexpr int kBlackLimit = 64;

int32_t Signed16(const uint8_t* bytes) { return static_cast<int16_t>(bytes[0] << 8 | bytes[1]); }

/// A sign byte (non-zero: negative) and a 16-bit value whose upper bits it sets.
int32_t SignedTriple(const uint8_t* bytes) {
  const uint32_t value = uint32_t{bytes[1]} << 8 | bytes[2];
  return static_cast<int32_t>(bytes[0] != 0 ? value | 0xFFFF0000u : value);
}

}  // namespace

void CImageSensorIMX343::ReadBlackLevel(int* ev0, int* evm, bool readAverage, bool readColours,
                                        bool readEvm) {
  if (ev0 != nullptr) {
    uint8_t bytes[8] = {};
    ev0[4] = 0;
    if (readAverage && ReadBytes(imx343::kBlackAverage, bytes, 2) == 0) {
      ev0[4] = Signed16(bytes);
    }
    std::fill(ev0, ev0 + 4, 0);
    if (readColours && ReadBytes(imx343::kBlackColours, bytes, 8) == 0) {
      ev0[1] = Signed16(bytes);
      ev0[0] = Signed16(bytes + 2);
      ev0[3] = Signed16(bytes + 4);
      ev0[2] = Signed16(bytes + 6);
    }
    for (int i = 0; i < 5; ++i) {
      if (ev0[i] < -kBlackLimit || ev0[i] > kBlackLimit) {
        VRM_WARNING("BlkAvg EV0 data clamped to +/-64 (color=%d read=%d)\n", i, ev0[i]);
        ev0[i] = ev0[i] < 0 ? -kBlackLimit : kBlackLimit;
      }
    }
  }
  if (evm != nullptr) {
    std::fill(evm, evm + 5, 0);
    if (readEvm) {
      uint8_t average[3] = {};
      if (ReadBytes(imx343::kBlackEvmSignedAverage, average, sizeof average) == 0) {
        evm[4] = SignedTriple(average);
      }
      uint8_t colours[12] = {};
      if (ReadBytes(imx343::kBlackEvmSignedColours, colours, sizeof colours) == 0) {
        evm[1] = SignedTriple(colours);
        evm[0] = SignedTriple(colours + 3);
        evm[3] = SignedTriple(colours + 6);
        evm[2] = SignedTriple(colours + 9);
      }
    }
  }
}

void CImageSensorIMX343::ReadEVMBlackLevel(int* evm, bool readAverage, bool readColours) {
  if (evm == nullptr) {
    return;
  }
  std::fill(evm, evm + 5, 0);
  uint8_t bytes[8] = {};
  if (readAverage && ReadBytes(imx343::kBlackEvmAverage, bytes, 2) == 0) {
    evm[4] = Signed16(bytes);
  }
  if (readColours && ReadBytes(imx343::kBlackEvmColours, bytes, 8) == 0) {
    evm[1] = Signed16(bytes);
    evm[0] = Signed16(bytes + 2);
    evm[3] = Signed16(bytes + 4);
    evm[2] = Signed16(bytes + 6);
  }
  for (int i = 0; i < 5; ++i) {
    if (evm[i] < -kBlackLimit || evm[i] > kBlackLimit) {
      VRM_WARNING("BlkAvg EVM data dropped (color=%d read=%d)\n", i, evm[i]);
      evm[i] = 0;
    }
  }
}

int CImageSensorIMX343::BlackLevelClampEnable(bool on) {
  constexpr uint16_t kClampA = 0x7511;
  constexpr uint16_t kClampB = 0x7523;
  constexpr uint16_t kClampC = 0x7514;
  if (on) {
    Queue(kClampA, 1, 0x20);
    Queue(kClampB, 1, 0x11);
  } else {
    Queue(kClampA, 1, 0x21);
    Queue(kClampB, 1, 0x10);
    Queue(kClampC, 1, 0x08);
  }
  return static_cast<int>(Trigger(false, kI2CUpdateNone));
}

// Temperature.

float CImageSensorIMX343::SensorTemperatureReadGet() {
  if (streaming == 0 && temperatureForceRead == 0) {
    return lastTemperature;
  }
  if (streaming == 0 && chipRevision < kSecondRevision) {
    AccessCodesSend();
    RegOneByteUpdate(0x5800, 0x02, kTimeout);
  }
  uint8_t code = 0;
  if (ReadBytes(imx343::kTemperature, &code, 1) != 0) {
    return lastTemperature;  // no reading: the last value stands
  }
  constexpr uint8_t kNoReading = 0xFF;
  if (code == kNoReading) {
    // The sensor has no valid reading: report its diagnostics and keep the last temperature.
    constexpr uint16_t kDiagnostics[] = {0x5408, 0x5409, 0x540A, 0x540B, 0x0400, 0x0401};
    uint8_t values[std::size(kDiagnostics)] = {};
    for (size_t i = 0; i < std::size(kDiagnostics); ++i) {
      ReadBytes(kDiagnostics[i], &values[i], 1);
    }
    VRM_WARNING("%s: temperature not ready: %02x %02x %02x %02x %02x %02x\n", Name(), values[0],
                values[1], values[2], values[3], values[4], values[5]);
  } else {
    lastTemperature = static_cast<float>(code * 105 / 254.0 - 9.0);
    temperature = static_cast<int16_t>(lastTemperature);
  }
  RegOneByteUpdate(imx343::kTemperatureLatch, 1, kTimeout);
  return lastTemperature;
}

// Orientation.

uint32_t CImageSensorIMX343::OrientationRegValGet(eImageSensorOrientation orientation) {
  const auto value = static_cast<uint32_t>(orientation);
  if (value >= 1 && value <= 4) {
    return value - 1;
  }
  VRM_ERROR("%s: %s: Unsupported orientation %u", kSource, "OrientationRegValGet", value);
  return 0;
}

uint32_t CImageSensorIMX343::OrientationFirstPixGet(eImageSensorOrientation orientation) {
  static constexpr uint32_t kFirstPixel[] = {1, 0, 3, 2};
  const auto value = static_cast<uint32_t>(orientation);
  if (value >= 1 && value <= 4) {
    return kFirstPixel[value - 1];
  }
  VRM_ERROR("%s: %s: Unsupported orientation %u", kSource, "OrientationFirstPixGet", value);
  return 4;
}

// Information and debug.

int CImageSensorIMX343::InfoGet(sCImageSensorInfo* info) {
  if (info == nullptr) {
    return 1;
  }
  std::memcpy(moduleInfo->serial, serialText, sizeof moduleInfo->serial);
  std::memset(info, 0, sizeof *info);
  info->deviceAddress = kBusAddress;
  info->busSpeedHz = 1000000;
  info->testPatternCount = kModes;
  info->firstPixel = 1;
  info->maxAnalogGain = 0x800;
  const sCImageSensorConfig* record = CurrentModeGet();
  // The longest frame time of the mode, in microseconds.
  info->timeUs =
      record != nullptr ? base::DivideOrZero(256000000u, uint32_t{record->minFrameRate}) : 0;
  info->module = *moduleInfo;
  info->driverWords[0] = 0x0178;
  info->driverWords[1] = 0x0138;
  info->driverValue = 0;
  return 0;
}

int CImageSensorIMX343::DbgLevelSet(int level) {
  constexpr int kNoChangeA = 102;
  constexpr int kNoChangeB = 103;
  constexpr int kFocusLimits = 104;
  constexpr int kSyncOn = 190;
  constexpr int kSyncOff = 191;
  switch (level) {
    case kNoChangeA:
    case kNoChangeB:
      return DbgLevel();
    case kFocusLimits:
      FocusLimitsPrint();
      return DbgLevel();
    case kSyncOn:
    case kSyncOff:
      syncMode = static_cast<eImageSensorMultiSync>(level == kSyncOn ? 1 : 0);
      vrm::CLogger::Print("%s: SyncMode %d\n", "DbgLevelSet", level == kSyncOn ? 1 : 0);
      return DbgLevel();
    default:
      return CImageSensor::DbgLevelSet(level);
  }
}

void CImageSensorIMX343::FocusLimitsPrint() {
  const vrm::Outputter print = InfoOutputter();
  const uint32_t project = GetProjectID();
  const char* label = project == 0x17 || project == 0x19   ? "Wide"
                      : project == 0x18 || project == 0x1A ? "Tele"
                                                           : "?";
  // The calibration parser's limits, the sectioned image's first; without one, those the module
  // record holds.
  uint16_t infinity = moduleInfo->afLimitInfinity;
  uint16_t macro = moduleInfo->afLimitMacro;
  if (dualCameraParser != nullptr) {
    dualCameraParser->GetAFLimits(&infinity, &macro);
  } else if (wholeImageParser != nullptr) {
    wholeImageParser->GetAFLimits(&infinity, &macro);
  }
  print("\n");
  print("%s AF Infinity Down plus Offset (INFD+) 11 bit unsigned DAC: %8d\n", label, int{infinity});
  print("%s AF Macro Up plus Offset (MCUP+) 11 bit unsigned DAC:      %8d\n", label, int{macro});
  if (apsCal != nullptr) {
    print("%s AF Infinity Down peak (pINFD) 11 bit unsigned DAC:        %8d\n", label,
          int{apsCal->infdPeak});
    print("%s AF Macro Up peak (pMCUP) 11 bit unsigned DAC:             %8d\n", label,
          int{apsCal->mcupPeak});
    print("%s APS_sensor_infinity_temp:                                 %8.8f\n", label,
          static_cast<double>(apsCal->calTempA));
    print("%s APS_sensor_macro_temp:                                    %8.8f\n", label,
          static_cast<double>(apsCal->calTempB));
    print("%s APS_infinity_ChartDistance:                               %8.8f\n", label,
          static_cast<double>(apsCal->chartDistanceA));
    print("%s APS_macro_ChartDistance:                                  %8.8f\n", label,
          static_cast<double>(apsCal->chartDistanceB));
    print("%s vcm sag                                                   %8.8f\n", label,
          static_cast<double>(apsCal->vcmSagUm));
  }
  print("\n");
}

}  // namespace irisk
