// What the multi-scale and fusion drivers read of a frame's metadata, taken from the places where
// the frame record keeps it: the sensor and its noise-model inputs, the two exposures and their
// gains, and the white-balance gains.

#pragma once

#include <cstdint>

#include "irisk/records/frame_metadata.h"
#include "irisk/services/CNoiseModel.h"

namespace irisk::blocks {

struct sBlockFrameInputs {
  uint32_t sensorId;
  bool noiseModelFlag;  // either of the two noise-model flags
  bool noiseModelFlagA;
  bool noiseModelFlagB;
  bool noiseModelFlag4;
  uint16_t noiseModelValue1;
  uint16_t noiseModelValue4;
  uint16_t noiseModelValue5;
  uint32_t exposure;  // the first exposure
  uint16_t gain1;     // 8.8
  uint16_t gain2;     // 8.8
  uint32_t secondExposure;
  uint16_t secondGain;  // 8.8
  uint16_t wbGains[3];  // R, G, B in 4.12; 0 when absent
};

inline sBlockFrameInputs FrameInputsOf(const sMetaData& meta) {
  const sMetaAlgoInputs& algo = meta.algo;
  return {
      .sensorId = meta.sensorId,
      .noiseModelFlag = algo.noiseModelFlagA != 0 || algo.noiseModelFlagB != 0,
      .noiseModelFlagA = algo.noiseModelFlagA != 0,
      .noiseModelFlagB = algo.noiseModelFlagB != 0,
      .noiseModelFlag4 = algo.noiseModelFlag4 != 0,
      .noiseModelValue1 = algo.noiseModelValue1,
      .noiseModelValue4 = algo.noiseModelValue4,
      .noiseModelValue5 = algo.noiseModelValue5,
      .exposure = meta.frameExposure,
      .gain1 = meta.frameGainA,
      .gain2 = meta.frameGainB,
      .secondExposure = meta.vhdrExposure[1].integration,
      .secondGain = meta.vhdrExposure[1].gain,
      .wbGains = {meta.wbGain[0], meta.wbGain[1], meta.wbGain[3]},
  };
}

/// The noise-model request that the multi-scale and fusion drivers make for a frame, with the
/// digital gain they pass.
inline sNoiseTableRequest NoiseRequestOf(const sBlockFrameInputs& in, uint16_t digitalGain) {
  return {.useTotalGain = false,
          .secondary = false,
          .quarterDigitalGain = in.noiseModelFlag,
          .usePrecomputed = in.noiseModelFlag4,
          .keyFlag = false,
          .keyWord1 = in.noiseModelValue1,
          .analogGain = in.gain1,
          .digitalGain = digitalGain,
          .keyWord2 = in.noiseModelValue4,
          .axisScale = in.noiseModelValue5};
}

}  // namespace irisk::blocks
