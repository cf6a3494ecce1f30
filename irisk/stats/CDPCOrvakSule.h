// The defective-pixel correction filter of the newer raw-processing block. It takes the same frames
// and commands as its base and answers the newer, larger settings record: seven threshold tables of
// 33 noise levels drawn from the sensor's noise model at the frame's gains, two sets of correction
// coefficients blended by gain and lux and weighed by white balance, and the newer control word.
// The command overrides of the base do not reach this record; property 1152 clears bits 1-5 of its
// control word.
//
// `CDPCOrvakTamb` is the same filter for the next chip generation; it only lists itself apart.

#pragma once

#include <cstdint>

#include "irisk/stats/CDPCOrvak.h"

namespace irisk {

class CDPCOrvakSule : public CDPCOrvak {
 public:
  /// The sensor whose third gain counts twice when the frame's flag asks for it.
  static constexpr uint32_t kSensorDoubledGain = 553;

  /// A coefficient source: the two ends of its blend, for each set.
  /// 65536 passes a pixel's weight through unchanged.
  struct sCoefficientTables {
    int32_t first[kDpcSuleSets][kDpcSuleSetCoefficients];
    int32_t second[kDpcSuleSets][kDpcSuleSetCoefficients];
  };

  static inline CDPCOrvakSule* inst[kChannels] = {};

  CDPCOrvakSule(const char* name, vrm::CObject* parent, int priority, uint64_t channel);
  ~CDPCOrvakSule() override;

  void Info() const override;

 protected:
  void DpcBufferProcessor(const sDpcFrameParams& frame) override;

  virtual void Gain2ThresholdsSule(const sDpcFrameParams& frame, uint8_t mode,
                                   sRawProcDPCSuleSettings* settings);
  virtual void SetCorrectionCoefficientsSule(uint32_t sensorId, uint16_t gain1, uint16_t gain2,
                                             uint16_t gain3, uint16_t word, uint32_t lux,
                                             const uint16_t (&whiteBalance)[4], uint8_t flags,
                                             uint32_t modeWord, uint8_t tuningMode,
                                             sRawProcDPCSuleSettings* settings);
  virtual void SetConfigurationSule(sRawProcDPCSuleSettings* settings);

  /// The tuning's defect mode for the frame: 1 or 2 (1 without a tuning).
  static uint8_t TuningModeGet(const sDpcFrameParams& frame);
  /// The sensor's noise deviations at the five levels 0, 256, ..., 1024 (0 without a model).
  static void NoiseAtLevels(const sDpcFrameParams& frame, uint32_t (&deviation)[kDpcNoiseLevels]);

  // The coefficient sources and which white-balance ratio weighs each coefficient. The tuning's
  // own values are not known: ours pass one centre tap per group through unchanged.
  sCoefficientTables normal_;
  sCoefficientTables lowLight_;
  uint8_t ratioIndex_[kDpcSuleSets][kDpcSuleSetCoefficients];
};

class CDPCOrvakTamb : public CDPCOrvakSule {
 public:
  static inline CDPCOrvakTamb* instTamb[kChannels] = {};

  CDPCOrvakTamb(const char* name, vrm::CObject* parent, int priority, uint64_t channel);
  ~CDPCOrvakTamb() override;
};

}  // namespace irisk
