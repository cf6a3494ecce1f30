// The base of the fusion block's driver, with the records its operations take. Every operation of
// the base accepts its call and changes nothing; the generation-12 driver fills them.

#pragma once

#include <cstdint>

#include "irisk/engine/blocks/CISPDriver.h"

namespace irisk {

struct sMetaData;

/// s0 the minimum-denominator switch, s1-s3 configuration switches.
struct sFuseProcParam {
  uint8_t s[4];
};
/// c0-c4, c10, c11 switches; c5-c9 2-bit values.
struct sFuseProcMSFuseConfig {
  uint8_t c[12];
};
/// A switch and five 2-bit values.
struct sFuseProcMSFuseNCCConfig {
  uint8_t v[6];
};
/// d0-d4, d6, d7 switches; d5 a 2-bit value.
struct sFuseProcFuseConfig {
  uint8_t d[8];
};
/// A switch and a 2-bit value.
struct sFuseProcFuseNCCConfig {
  uint8_t v[2];
};
/// Bits 7-12 a 6-bit two's-complement exponent e, bits 0-6 a mantissa m: 2^e x (1 + m / 128).
struct sFuseProcInvStd {
  uint32_t word;
};
struct sFuseProcParamPD {
  uint32_t v[5];
};
struct sFuseProcParamNCC {
  uint32_t v[5];
};
struct sFuseProcParamNCCMod {
  uint32_t v[5];
};

class CISPFuseProcDrv : public CISPDriver {
 public:
  using CISPDriver::CISPDriver;
  ~CISPFuseProcDrv() override = default;

  int Reset() override { return 0; }
  virtual void DMAInfo() {}
  virtual void SetSrcSize(uint32_t, uint16_t) {}
  virtual void FuseProcConfig(uint32_t) {}
  virtual void MsFuseBypass(bool) {}
  virtual void MsFuseConfig(sFuseProcMSFuseConfig*) {}
  virtual void MsFuseNCCConfig(sFuseProcMSFuseNCCConfig*) {}
  virtual void MsFuseScaleNumSet(uint8_t) {}
  virtual void MsFuseLongGainSet(uint16_t, uint16_t) {}
  virtual void MsFuseWeightsSet(uint16_t*, uint16_t*) {}
  virtual void MsFuseMinDenWeightSet(uint16_t, uint16_t) {}
  virtual void MsFuseCSC1Set(uint32_t*, uint16_t*) {}
  virtual void MsFuseCSC2Set(uint32_t*, uint16_t*) {}
  virtual void MsFuseInvStdScaleMaxSet(sFuseProcInvStd*, sFuseProcInvStd) {}
  virtual void MsFuseParamPDSet(sFuseProcParamPD*, sFuseProcParamPD*) {}
  virtual void MsFuseParamNCCSet(sFuseProcParamNCC*, sFuseProcParamNCCMod*) {}
  virtual void MsFuseRadGainconfig(uint16_t, uint16_t, uint8_t, uint8_t, uint8_t) {}
  virtual void MsFuseRadGainMemSet(uint16_t*) {}
  virtual void FuseBypass(bool) {}
  virtual void FuseConfig(sFuseProcFuseConfig*) {}
  virtual void FuseNCCConfig(sFuseProcFuseNCCConfig*) {}
  virtual void FuseLongGainSet(uint16_t, uint16_t) {}
  virtual void FuseWeightsSet(uint16_t, uint16_t) {}
  virtual void FuseMinDenWeightSet(uint16_t, uint16_t) {}
  virtual void FuseOffsetSet(uint32_t, uint32_t) {}
  virtual void FuseInvStdMemSet(sFuseProcInvStd*) {}
  virtual void FuseInvStdMaxSet(sFuseProcInvStd) {}
  virtual void FuseParamPDSet(sFuseProcParamPD*, sFuseProcParamPD*) {}
  virtual void FuseParamNCCSet(sFuseProcParamNCC*, sFuseProcParamNCCMod*) {}
  virtual void FuseRadGainconfig(uint16_t, uint16_t, uint8_t, uint8_t, uint8_t) {}
  virtual void FuseRadGainMemSet(uint16_t*) {}
  virtual void SBSBypass(bool) {}
  virtual void SBSAIThreshSet(uint16_t, uint16_t, uint16_t) {}
  virtual void SBSAICoeffSet(uint8_t*) {}
  virtual void SBSAINormMemSet(uint32_t*) {}
  virtual void FuseProcInit(sFuseProcParam*) {}
  virtual void FuseProcProcess(sMetaData*, sFuseProcParam*) {}
};

}  // namespace irisk
