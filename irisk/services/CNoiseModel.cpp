// The model: words 1 to 3 are unsigned 16.16 values, the conversion scale K (signal units per
// collected unit), A, the read noise measured at gain 8 and referred to gain 1, and B, the read
// noise at gain 1. The read noise splits into g, which the gain amplifies, and h, which it does
// not, chosen so that it is B at gain 1 and 8A at gain 8:
//   g^2 = (64 A^2 - B^2) / 63,  h^2 = 64 (B^2 - A^2) / 63.
// The deviation at level x and gain G adds the shot noise of x in quadrature:
//   sigma = K sqrt(h^2 + G^2 g^2 + G x / K),
// in units of 2^-22. Single precision, as the tuning was made.

#include "irisk/services/CNoiseModel.h"

#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/services/CTuningParamService.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

float Fixed16(uint32_t word) { return static_cast<float>(word) / 65536.0f; }

// A model whose terms would be imaginary (A above B, or 8A below B) has no such part of the
// read noise.
float RootOrZero(float square) { return square > 0.0f ? std::sqrt(square) : 0.0f; }

}  // namespace

uint64_t CNoiseModel::Deviation(const sSensorNoiseModel& model, float level, float gain) {
  const float k = Fixed16(model.words[1]);
  const float a = Fixed16(model.words[2]);
  const float b = Fixed16(model.words[3]);
  const float c1 = 64.0f / 63.0f;
  const float c2 = -1.0f / 63.0f;
  const float g = RootOrZero(a * a * c1 + b * b * c2);
  const float h = RootOrZero(b * b * c1 - a * a * c1);
  const float inverseK = k > 0.0f ? 1.0f / k : 0.0f;
  const float variance = h * h + gain * gain * g * g + inverseK * gain * level;
  return base::SaturatingCast<uint64_t>(k * 4194304.0f * std::sqrt(variance) + 0.5f);
}

CNoiseModel::CNoiseModel(const char* name, vrm::CObject* parent, uint8_t count)
    : CObject(name, parent), records_(count, "noise-model records") {
  for (sChannelRecord& record : records_) {
    record.sensorId = kNoSensor;
    record.cacheValid = 0;
  }
  instance = this;
}

CNoiseModel::~CNoiseModel() { instance = nullptr; }

void CNoiseModel::TablesFill(const sSensorNoiseModel& model, TableSet tables) {
  for (unsigned t = 0; t < kNoiseTableGains; ++t) {
    const float gain = static_cast<float>(kNoiseTableGain[t]) / 256.0f;
    for (unsigned j = 0; j < kNoiseAxisPoints; ++j) {
      tables[t][j] = Deviation(model, kNoiseDefaultAxis[j], gain);
    }
  }
}

void CNoiseModel::SensorNoiseModelSet(uint8_t channel, uint32_t sensorId,
                                      const sSensorNoiseModel* model,
                                      eCIspCameraConfigModeEnum mode, bool secondary) {
  sChannelRecord& record = records_[channel];
  record.sensorId = sensorId;
  record.nonMonotonic = 0;
  if (CTuningParamService::instance != nullptr) {
    const CSensorTuningParam* tuning =
        CTuningParamService::instance->TuningParamsOfChannel(channel);
    // A channel without its own tuning yet has a plain curve.
    record.nonMonotonic = tuning != nullptr ? tuning->NoiseModelNonMonotonicGet() : 0;
  }
  // The cache's key holds no model: a curve of the old model must not answer for the new one.
  record.cacheValid = 0;
  if (secondary) {
    record.secondary = *model;
    TablesFill(record.secondary, record.secondaryTables);
    return;
  }
  record.primary = *model;
  TablesFill(record.primary, record.primaryTables);
  if (mode == 0) {
    std::memcpy(record.base, record.primaryTables, sizeof(record.base));
  }
}

void CNoiseModel::GetStdTableByID(uint32_t sensorId, const sNoiseTableRequest& request,
                                  const uint16_t* axis, uint8_t pointCount, uint32_t* out,
                                  bool force) {
  for (size_t channel = 0; channel < records_.size(); ++channel) {
    if (records_[channel].sensorId == sensorId) {
      GetStdTable(static_cast<uint8_t>(channel), request, axis, pointCount, out, force);
      return;
    }
  }
  VRM_ERROR("No matched sensor found for ID=%#x! Choose the default sensorID=%#x", sensorId,
            records_[0].sensorId);
  GetStdTable(0, request, axis, pointCount, out, force);
}

}  // namespace irisk
