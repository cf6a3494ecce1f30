// The tuning answers that depend on the sensor, its mode and the board. Each asks the tuning
// decisions with this object's sensor id, so that a sensor's tuning class gives its own answers by
// its id alone; a class may still answer an operation itself.

#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/sensor_tuning_decisions.h"
#include "irisk/bases/tuning_sensor_ids.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/master_slave_af_config.h"
#include "vrm/core/CEnvironment.h"

namespace irisk {
namespace {

/// The host's board number; 0 before there is an environment.
uint32_t Board() {
  const vrm::CEnvironment* environment = vrm::CEnvironment::instance;
  return environment != nullptr ? environment->PlatformId() : 0;
}

}  // namespace

int CSensorTuningParam::MaxGainCap(int mode, uint32_t* out) {
  if (out != nullptr) {
    *out = tuning::MaxGainCap(tuningId_, mode);
  }
  return 0;
}

uint32_t CSensorTuningParam::EVMinusGet(eImageFlowConnectionType connection) {
  return tuning::EVMinus(tuningId_, static_cast<uint32_t>(connection));
}

uint32_t CSensorTuningParam::ExposureLimit(int* low, int* high) {
  int32_t first = 0;
  int32_t second = 0;
  if (low == nullptr || high == nullptr || !tuning::ExposureLimit(tuningId_, first, second)) {
    return 0xFFFFFFFF;
  }
  *low = first;
  *high = second;
  return 0;
}

void CSensorTuningParam::StatDecimationGet(uint16_t mode, uint16_t, uint8_t* x, uint8_t* y,
                                           bool force) {
  uint8_t first = 0;
  uint8_t second = 0;
  tuning::StatDecimation(tuningId_, mode, force, first, second);
  if (x != nullptr) {
    *x = first;
  }
  if (y != nullptr) {
    *y = second;
  }
}

int CSensorTuningParam::EnableSBS(uint16_t mode) {
  return tuning::EnableSBS(tuningId_, mode) ? 1 : 0;
}

int CSensorTuningParam::EnableFHS(uint16_t mode) {
  return tuning::EnableFHS(tuningId_, mode) ? 1 : 0;
}

void CSensorTuningParam::DynamicBLCSettingGet(uint16_t mode, bool* on) {
  if (on != nullptr) {
    *on = tuning::DynamicBLC(tuningId_, mode, Board());
  }
}

const uint32_t* CSensorTuningParam::IspConfigurationParamGet(uint16_t mode) {
  tuning::IspConfiguration(tuningId_, mode, Board(), configParams_);
  return configParams_;
}

int CSensorTuningParam::AFFrameSkippingOverrideSupported(uint16_t mode) {
  return tuning::AFFrameSkippingOverride(tuningId_, mode) ? 1 : 0;
}

int CSensorTuningParam::UseAlgoCtrlDecimation(uint16_t mode) {
  return tuning::UseAlgoCtrlDecimation(tuningId_, mode) ? 1 : 0;
}

int CSensorTuningParam::EnableStaticCLUT() {
  return tuning::EnableStaticCLUT(tuningId_, Board()) ? 1 : 0;
}

uint32_t CSensorTuningParam::NoiseModelScaleFactorGet(bool first, bool, uint16_t) {
  return tuning::NoiseModelScale(tuningId_, first);
}

void CSensorTuningParam::CropOptionGet(uint16_t mode, bool* a, bool* b, uint16_t* c, uint16_t* d,
                                       uint16_t* e, uint16_t* f) {
  // The IMX614's choice follows what its driver says of the mode.
  tuning::sCropModeFacts facts{};
  if (sensor_ != nullptr) {
    uint32_t binned = 0;
    sensor_->BinningModeSupportGet(mode, &binned);
    facts = {.binned = binned != 0, .sifr = sensor_->IsSifrOnGet(mode) != 0};
  }
  const tuning::sCropOption option = tuning::CropOption(tuningId_, mode, Board(), facts);
  const bool flags[] = {option.firstEnable, option.secondEnable};
  bool* flagsOut[] = {a, b};
  for (int i = 0; i < 2; ++i) {
    if (flagsOut[i] != nullptr) {
      *flagsOut[i] = flags[i];
    }
  }
  const uint16_t steps[] = {option.firstStepX, option.firstStepY, option.secondStepX,
                            option.secondStepY};
  uint16_t* stepsOut[] = {c, d, e, f};
  for (int i = 0; i < 4; ++i) {
    if (stepsOut[i] != nullptr) {
      *stepsOut[i] = steps[i];
    }
  }
}

void CSensorTuningParam::SensorCropLimitGet(uint16_t mode, uint16_t width, uint16_t height,
                                            uint16_t zoom, uint16_t* x, uint16_t* y) {
  uint16_t limitX = x != nullptr ? *x : 0;
  uint16_t limitY = y != nullptr ? *y : 0;
  if (!tuning::SensorCropLimit(tuningId_, mode, Board(), width, height, zoom, limitX, limitY)) {
    return;
  }
  if (x != nullptr) {
    *x = limitX;
  }
  if (y != nullptr) {
    *y = limitY;
  }
}

void CSensorTuningParam::FusionPaddingRequirementGet(uint16_t mode, uint16_t width, uint16_t height,
                                                     uint16_t zoom, uint16_t* x, uint16_t* y) {
  uint16_t padX = 0;
  uint16_t padY = 0;
  tuning::FusionPadding(tuningId_, mode, Board(), width, height, zoom, padX, padY);
  if (x != nullptr) {
    *x = padX;
  }
  if (y != nullptr) {
    *y = padY;
  }
}

void CSensorTuningParam::SensorCropUseCaseGet(bool* on) {
  if (on != nullptr) {
    *on = tuning::SensorCropUseCase(tuningId_);
  }
}

int CSensorTuningParam::GetHighQualitySensorRawRegion(uint16_t mode, sBTRect* region) {
  if (region == nullptr) {
    return 0;
  }
  sBTRect found{};
  if (!tuning::HighQualityRawRegion(tuningId_, mode, Board(), found)) {
    // The IMX614 leaves the rectangle as it was elsewhere; every other sensor clears it.
    if (tuningId_ != sensor_ids::kIMX614) {
      *region = {};
    }
    return 0;
  }
  *region = found;
  return 1;
}

int CSensorTuningParam::EnableUltraWideGDC() {
  return tuning::EnableUltraWideGDC(tuningId_) ? 1 : 0;
}

void CSensorTuningParam::IspNrSharpeningGet(sIspNrSharpeningTuning* record, bool firstFlag,
                                            bool secondFlag, uint32_t firstValue,
                                            uint32_t secondValue, float ratio) {
  if (record != nullptr) {
    tuning::IspNrSharpening(tuningId_, *record, firstFlag, secondFlag, firstValue, secondValue,
                            ratio);
  }
}

void CSensorTuningParam::SNFKnobAdjust(const sMetaData* frame, bool flag, uint8_t& knob) {
  if (frame != nullptr) {
    tuning::SNFKnobAdjust(tuningId_, *frame, flag, knob);
  }
}

int CSensorTuningParam::MSEstimatorDefaultSlopeGet(float* slope) {
  return slope != nullptr && tuning::MSEstimatorSlope(tuningId_, *slope) ? 1 : 0;
}

int CSensorTuningParam::MSEstimatorDefaultOffsetGet(float* offset) {
  return offset != nullptr && tuning::MSEstimatorOffset(tuningId_, Board(), *offset) ? 1 : 0;
}

int CSensorTuningParam::MSEstimatorConfigGet(MasterSlaveAFEstimatorConfigParams* config) {
  return config != nullptr && tuning::MSEstimatorConfig(tuningId_, Board(), *config) ? 1 : 0;
}

}  // namespace irisk
