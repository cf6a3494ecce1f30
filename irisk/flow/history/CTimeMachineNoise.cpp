// The noise model of a general-processing request, kept where every stage finds its sensor's.

#include <algorithm>

#include "irisk/flow/history/CTimeMachine.h"
#include "irisk/records/sensor_noise_model.h"
#include "irisk/services/CNoiseModel.h"

namespace irisk {

void CTimeMachine::NoiseModelRegister(uint8_t channel, uint32_t sensorId,
                                      const uint32_t (&words)[4]) {
  if (CNoiseModel::instance == nullptr) {
    return;
  }
  sSensorNoiseModel model;
  std::copy_n(words, 4, model.words);
  CNoiseModel::instance->SensorNoiseModelSet(channel, sensorId, &model, 0, false);
}

}  // namespace irisk
