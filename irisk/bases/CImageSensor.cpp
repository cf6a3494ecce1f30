// The image-sensor interface's construction and the defaults that do more than store or return.

#include "irisk/bases/CImageSensor.h"

#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/CSMBusController.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

CImageSensor::CImageSensor(const char* name, vrm::CObject* parent, void*, CSMBusController* bus,
                           uint16_t deviceAddress, const sSensorModuleDeviceData* moduleData,
                           bool simulate)
    : CDeviceDriverPeripheral(name, parent, uint32_t{deviceAddress}),
      moduleData(moduleData),
      deviceAddress(deviceAddress) {
  controller_ = bus;
  originalController_ = bus;
  events = new sEvent[kEventLogEntries]{};
  moduleInfo = new sCImageSensorModuleInfo{};
  moduleInfo->lscVersion = 0xFF;
  streamInfo[kSensorDataImage].enabled = 1;
  std::memset(&railInfo, 0xFF, sizeof railInfo);
  if (simulate) {
    simulatedCore = new CImageSensorDummyCore(kSimulatedCoreName, this);
  }
}

CImageSensor::~CImageSensor() {
  delete simulatedCore;
  simulatedCore = nullptr;
  CImageSensor::Standby(true);
  delete[] static_cast<uint8_t*>(nvmData);
  nvmData = nullptr;
  delete moduleInfo;
  delete[] events;
}

CSMBusController* CImageSensor::Bus() const {
  // A sensor's controllers are always SMBus masters: the constructor and BusReplace take no other.
  return static_cast<CSMBusController*>(controller_);
}

void CImageSensor::BusReplace(CSMBusController* bus) { IOControllerSet(bus); }

uint64_t CImageSensor::SpecialFn(uint64_t code, uint64_t, uint64_t, uint64_t) {
  constexpr uint64_t kPrintConfigurations = 12;
  if (code == kPrintConfigurations) {
    SensorConfigsPrint();
  }
  return 0;
}

void CImageSensor::PowerRailUpdate(const sPowerRailInfo* rails) {
  if (rails != nullptr) {
    railInfo = *rails;
  }
}

int CImageSensor::FastLinkTraining() {
  VRM_ERROR("Fast Link Training not supported.\n");
  return 1;
}

int CImageSensor::LpdpLinkTraining() {
  return fastLinkTraining != 0 ? FastLinkTraining() : FullLinkTraining();
}

const sCImageSensorConfig* CImageSensor::CurrentConfigDescriptor() {
  return ConfigGet(static_cast<uint32_t>(static_cast<int32_t>(currentConfig)));
}

const sCImageSensorConfig* CImageSensor::DescriptorOf(uint32_t configuration) {
  return configuration == kNoValue ? CurrentConfigDescriptor() : ConfigGet(configuration);
}

int CImageSensor::InverseBinningFactorsTake(uint16_t factor) {
  constexpr uint16_t kUnbinned = 256;
  constexpr uint16_t kBinnedByTwo = 64;
  if (factor == kUnbinned) {
    inverseBinningGain = 256;
    binningFactor = 1;
  } else if (factor == kBinnedByTwo) {
    inverseBinningGain = 1024;
    binningFactor = 2;
  } else {
    binningFactor = 1;
  }
  return 0;
}

void CImageSensor::NonHdrConfigGet(uint32_t configuration, sSensorHDRInfo* info) {
  if (info == nullptr) {
    return;
  }
  const sCImageSensorConfig* config = ConfigGet(configuration);
  const uint32_t white = PixelMaxValueGet(configuration);
  *info = {.reserved = 0,
           .ratio = kUnityRatio,
           .hdrInfo = config != nullptr ? config->blackLevel : uint16_t{0},
           .whiteLevel = {white, white}};
}

void CImageSensor::ImageDataRegionGet(uint32_t configuration, sBTRect* rect) {
  const sCImageSensorConfig* config = ConfigGet(configuration);
  if (rect == nullptr) {
    return;
  }
  *rect = {.x = 0,
           .y = 0,
           .width = config != nullptr ? config->width : 0u,
           .height = config != nullptr ? config->height : 0u};
}

int CImageSensor::ChargePumpFreqConfigSet(uint32_t selection) {
  chargePumpIndex = selection;
  return 0;
}

int CImageSensor::MipiFreqConfigSet(uint32_t selection) {
  if (selection >= mipiFreqCount) {
    return 1;
  }
  mipiFreqIndex = selection;
  return 0;
}

int CImageSensor::PixFreqConfigSet(uint32_t selection) {
  if (selection >= pixFreqCount) {
    return 1;
  }
  pixFreqIndex = selection;
  return 0;
}

int CImageSensor::CurrAgileFreqArraySet(uint32_t index, uint32_t*, uint32_t) {
  if (index >= agileFreqCount) {
    return 1;
  }
  if (index != agileFreqIndex) {
    agileFreqPrevious = agileFreqIndex;
  }
  agileFreqIndex = index;
  return 0;
}

int CImageSensor::SetOrientation(uint32_t orientation) {
  this->orientation = orientation;
  vrm::CLogger::Print("%s: %s: Sensor orientation %u\n", Name(), "SetOrientation", orientation);
  return 0;
}

int CImageSensor::AESettingsUpdate(uBTColorEntry16 analogGain, uint32_t exposure,
                                   uBTColorEntry16 digitalGain) {
  if (const int status = AnalogGainUpdate(analogGain); status != 0) {
    return status;
  }
  if (const int status = ExposureUpdate(exposure); status != 0) {
    return status;
  }
  return DigitalGainUpdate(digitalGain);
}

int CImageSensor::ExposureTimeUpdate(uint32_t microseconds) {
  const uint64_t clocks = uint64_t{pixelRate} * microseconds / 1000000;
  return ExposureUpdate(static_cast<uint32_t>(clocks));
}

void CImageSensor::StreamingStartSimulate() {
  if (simulatedCore != nullptr) {
    simulatedCore->StreamingStart();
  }
}

void CImageSensor::StreamingStopSimulate() {
  if (simulatedCore != nullptr) {
    simulatedCore->StreamingStop();
  }
}

uint64_t CImageSensor::SimulatedFrameStartTime() const {
  // The base makes no other kind of simulated core.
  const auto* core = static_cast<const CImageSensorDummyCore*>(simulatedCore);
  return core != nullptr ? core->FrameStartTime() : 0;
}

uint16_t CImageSensor::SimulatedFrameRateGet() {
  auto* core = static_cast<CImageSensorDummyCore*>(simulatedCore);
  return core != nullptr ? core->FrameRate() : 0;
}

void CImageSensor::AttachSema(uint64_t frameStart, uint64_t frameEnd1, uint64_t frameEnd2) {
  if (simulatedCore != nullptr) {
    simulatedCore->AttachSema(frameStart, frameEnd1, frameEnd2);
  }
}

float CImageSensor::MinFrameTimeGet() {
  const sCImageSensorConfig* config = CurrentConfigDescriptor();
  return config != nullptr ? static_cast<float>(config->frameLength) * lineTime : 0.0f;
}

float CImageSensor::ReadOutTimeGet() {
  const sCImageSensorConfig* config = CurrentConfigDescriptor();
  return config != nullptr ? static_cast<float>(config->height) * lineTime : 0.0f;
}

uint32_t CImageSensor::GetMinVSizeForBracketing() {
  const sCImageSensorConfig* config = CurrentConfigDescriptor();
  return config != nullptr ? config->frameLength : 0;
}

void CImageSensor::StaticDefectTableGet(uint32_t, sCImageSensorStaticDefecTableInfo* table,
                                        uint32_t* count, sCIspStaticDPCData*) {
  if (table != nullptr) {
    *table = {};
  }
  if (count != nullptr) {
    *count = 0;
  }
}

uint32_t CImageSensor::SensorShutterValueQuery(uint32_t exposure) {
  if (exposure < lineLength) {
    return lineLength;
  }
  // A sensor without a line length yet has no lines to round to.
  return base::DivideOrZero(exposure, uint32_t{lineLength}) * lineLength;
}

void CImageSensor::PerModuleLSCInfoGet(uint8_t* a, uint8_t* b, uint16_t* c) {
  if (a != nullptr) {
    *a = 0;
  }
  if (b != nullptr) {
    *b = 0;
  }
  if (c != nullptr) {
    *c = 0;
  }
}

void CImageSensor::PerModuleLSCGet(uint8_t* valid, uint8_t*, float*, float*) {
  if (valid != nullptr) {
    *valid = 0;
  }
}

uint32_t CImageSensor::IsContextSwitchRequired(eContextSwitchConfiguration,
                                               eContextSwitchConfiguration requested,
                                               eContextSwitchConfiguration* out) {
  if (out != nullptr) {
    *out = requested;
  }
  VRM_ERROR("%s: context switch not implemented|", Name());
  return 0xFFFF;
}

void CImageSensor::UpdateHdrWB(uint16_t first, uint16_t second) {
  hdrWbGains = uint32_t{first} << 16 | second;
}

uint16_t CImageSensor::HdrRatioGet() {
  return IsHDRConfiguration(static_cast<uint32_t>(static_cast<int32_t>(currentConfig))) != 0
             ? hdrRatio
             : kUnityRatio;
}

void CImageSensor::BinningModeSupportGet(uint32_t, uint32_t* out) {
  if (out != nullptr) {
    *out = 0;
  }
}

uint32_t CImageSensor::MinEITGet(uint32_t configuration) {
  const sCImageSensorConfig* config = ConfigGet(configuration);
  return config != nullptr ? config->lineLength : 0;
}

uint32_t CImageSensor::MaxIntegrationTimeGet(uint32_t configuration) {
  const sCImageSensorConfig* config = ConfigGet(configuration);
  return config != nullptr ? base::DivideOrZero(256000000u, uint32_t{config->maxFrameRate}) : 0;
}

void CImageSensor::PDAFInfoGet(uint32_t, PDAF::Sensor* sensor) {
  if (sensor != nullptr) {
    *sensor = {};
  }
}

int CImageSensor::ConfigBinningModeGet(uint32_t configuration) {
  const sCImageSensorConfig* config = ConfigGet(configuration);
  return config != nullptr && (config->binH != 0 || config->binV != 0);
}

uint32_t CImageSensor::CreateNewConfig(uint8_t, uint16_t, uint16_t, uint16_t, uint16_t) {
  VRM_ERROR("%s: Custom sensor configuration not supported!\n", Name());
  return kNoValue;
}

void CImageSensor::ReadBlackLevel(int* first, int* second, bool, bool, bool) {
  constexpr size_t kLevels = 5;
  if (first != nullptr) {
    std::memset(first, 0, kLevels * sizeof *first);
  }
  if (second != nullptr) {
    std::memset(second, 0, kLevels * sizeof *second);
  }
}

void CImageSensor::ReadEVMBlackLevel(int* levels, bool, bool) {
  ReadBlackLevel(levels, nullptr, false, false, false);
}

void CImageSensor::ReadOutOffsetGet(uint16_t* x, uint16_t* y, uint32_t configuration) {
  const sCImageSensorConfig* config = DescriptorOf(configuration);
  if (x != nullptr) {
    *x = config != nullptr ? config->xOffset : 0;
  }
  if (y != nullptr) {
    *y = config != nullptr ? config->yOffset : 0;
  }
}

void CImageSensor::PFLDacFitGet(float* slope, float* offset, float* intercept) {
  float* out[] = {slope, offset, intercept};
  for (int i = 0; i < 3; ++i) {
    if (out[i] != nullptr) {
      *out[i] = pflDacFit[i];
    }
  }
}

uint16_t CImageSensor::ModuleValueGet() {
  return moduleInfo != nullptr ? moduleInfo->moduleBuild : 0;
}

void CImageSensor::OpticalCenterGet(int16_t* x, int16_t* y) {
  if (x != nullptr) {
    *x = 0;
  }
  if (y != nullptr) {
    *y = 0;
  }
}

void CImageSensor::GetBasicModuleInfo(bool* a, bool* b, eSensorType* type, bool* d) {
  for (bool* flag : {a, b, d}) {
    if (flag != nullptr) {
      *flag = false;
    }
  }
  if (type != nullptr) {
    *type = {};
  }
}

void CImageSensor::SensorDigitalCropGet(uint16_t* x, uint16_t* y) {
  if (x != nullptr) {
    *x = 0;
  }
  if (y != nullptr) {
    *y = 0;
  }
}

int CImageSensor::FPDCGet(sCIspCmdChSensorFPDCGet* record) {
  if (record == nullptr) {
    return 1;
  }
  *record = {};
  return 0;
}

float CImageSensor::GetFixedPinHoleFocalLength(bool& valid) {
  valid = false;
  return 0.0f;
}

eSensorType CImageSensor::SensorTypeGet(uint32_t) {
  eSensorType type{};
  GetBasicModuleInfo(nullptr, nullptr, &type, nullptr);
  return type;
}

}  // namespace irisk
