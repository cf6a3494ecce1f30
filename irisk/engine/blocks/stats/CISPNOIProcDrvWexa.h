// The generation-12 noise-processing block's driver over a register shadow ("NoiProcDrv" and the
// channel). Besides the configuration setters it computes, once per frame, the spatial noise
// filter's tables (NFProcess, written by NFApply) and the temporal filter's noise tables and motion
// thresholds (CTFProcess) from the sensor's noise model. Both computations are also offered over a
// deviation table that the caller supplies, so that they can be judged apart from the services.
// Called on the algorithm control's task only.

#pragma once

#include <cstdint>
#include <span>

#include "irisk/engine/blocks/CISPNOIProcDrv.h"

namespace irisk {

class CIspHWRegConfigWexa;
struct sCLRProcNFConfigUlve;

class CISPNOIProcDrvWexa : public CISPNOIProcDrv {
 public:
  static constexpr uint32_t kLevels = 33;
  static constexpr uint32_t kChromaSide = 17;
  static constexpr uint32_t kStrengths = 5;
  static constexpr uint32_t kKernelTaps = 25;
  static constexpr uint32_t kSamples = 5;
  static constexpr uint32_t kStats = 6;

  /// (register, value) pairs that a build may add to the block's defaults; none by default.
  static inline std::span<const uint32_t> suppliedDefaults{};

  /// Looks up the block's section and resets it.
  CISPNOIProcDrvWexa(const char* name, vrm::CObject* parent, CIspHWRegConfigWexa* regConfig);
  ~CISPNOIProcDrvWexa() override;

  /// The default registers, then the noise filters' defaults.
  int Reset() override;
  int IOConfig(const sNOIProcIOConfig* config) override;
  void SetSrcSize(uint16_t width, uint16_t height) override;

  void CSCBypass(eCNoiClrProcComponent component, bool bypass) override;
  void CSCOffsetSet(eCNoiClrProcComponent component, const int32_t* first,
                    const int32_t* second) override;
  void CSCOffsetGet(eCNoiClrProcComponent component, int32_t* first, int32_t* second) override;
  void CSCCoefficientsSet(eCNoiClrProcComponent component, const int16_t* coeff) override;
  void CSCCoefficientsGet(eCNoiClrProcComponent component, int16_t* coeff) override;
  void CSCClipSet(eCNoiClrProcComponent component, const int32_t* minimum,
                  const uint32_t* maximum) override;
  void CSCClipGet(eCNoiClrProcComponent component, int32_t* minimum, uint32_t* maximum) override;
  void CSCClipCountGet(eCNoiClrProcComponent component, uint32_t* first, uint32_t* second) override;
  void GammaBypass(eCNoiClrProcComponent component, bool bypass) override;
  void GammaMemAccess(eCNoiClrProcComponent component, uint32_t* values, uint32_t first,
                      uint32_t copyIndex, uint32_t count, bool write) override;

  void CTFBypass(bool bypass) override;
  void NFBypass(bool bypass) override;
  void CTFRegionSet(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) override;
  void CTFRegionGet(sBTRect* rect) override;
  void ConfigNF(const sNFConfiguration* config) override;
  void NFstdYLUTAccess(uint16_t* table, uint8_t shift, bool write) override;
  void NFCbLUTAccess(uint16_t* table, bool write) override;
  void NFCrLUTAccess(uint16_t* table, bool write) override;
  void NFYCoeffAccess(uint8_t* coeff, bool* enable, bool write) override;
  using CISPNOIProcDrv::NFYCoeffAccess;
  void ConfigCNF(const sCNFConfiguration* config) override;
  void CNFFiltCoeffSet(const uint16_t* coeff) override;
  void CNFHorzFiltCoeffSet(uint16_t coeff) override;
  void NFVertFiltLUTAccess(uint16_t* table, uint8_t shift, bool write) override;
  void NFBlockInit() override;
  void NFApply() override;
  /// The arguments in order: sensor, noise-model flag 2, luma and chroma strengths (1/128),
  /// noise-model values 2 (gain1), unused, 3 (gain2) and 4, flags 3 and 4, values 1 and 5, the
  /// output-to-input area ratio (1/1024), the tuning variant, the white-balance gains and the
  /// RGB-to-YCbCr matrix (4.12).
  void NFProcess(uint32_t sensorId, bool nmFlag2, uint8_t yStrength, uint8_t chromaStrength,
                 uint16_t gain1, uint16_t reserved, uint16_t gain2, uint16_t nmValue4, bool nmFlag3,
                 bool nmFlag4, uint16_t nmValue1, uint16_t nmValue5, uint32_t areaRatio,
                 bool tuningSelect, const sBTRGGB16* wbGains, const int16_t* rgbToYcc) override;
  /// NFProcess after its two look-ups: `std` holds the deviations (16.16) at the 33 levels.
  void NFTablesCompute(const uint32_t* std, const sCLRProcNFConfigUlve& tuning, uint8_t yStrength,
                       uint8_t chromaStrength, uint32_t areaRatio, const sBTRGGB16* wbGains,
                       const int16_t* rgbToYcc);
  void EnableCNF(bool enable) override;
  bool IsCTFBypass() override;
  void CTFConfig(uint16_t value1, uint16_t value2, bool s1, bool s2, eNoiProcMLUTMode mode,
                 uint32_t e1, uint32_t e2, uint32_t e3, uint32_t e4) override;
  void CTFConfig(uint16_t value1, uint16_t value2, bool s1, bool s2,
                 eNoiProcMLUTMode mode) override;
  void CTFMotionMemAccess(uint16_t* table, uint32_t first, uint32_t count, uint8_t& shift,
                          uint16_t& offset, bool write) override;
  void CTFMotionMemAccess(uint16_t* table, uint32_t first, uint32_t count, bool write) override;
  void CTFProcess(uint8_t sensorIndex, uint16_t, uint16_t, uint64_t, uint64_t, bool altMode, bool,
                  uint16_t nmValue2, uint16_t nmValue3, uint32_t totalGain, uint16_t nmValue4,
                  bool nmFlag3, bool nmFlag4, uint16_t nmValue1, uint16_t nmValue5,
                  uint32_t noiseScale, bool, bool chromaWeight, float* stdOut,
                  float* motionThreshold, float nmDivisor, uint16_t strength) override;
  /// CTFProcess after its look-up: `std` holds the deviations (16.16) at levels 0, 32, ... 1024.
  void CTFTablesCompute(const uint32_t* std, bool altMode, uint32_t totalGain, uint32_t noiseScale,
                        bool chromaWeight, float* stdOut, float* motionThreshold,
                        uint16_t strength);
  void CTFStatProcess(uint16_t value) override;
  void CTFdTotCoeffSet(const uint8_t* coeff) override;
  void CTFChromaCoeffInOutSet(const int8_t* in, const int8_t* out) override;
  void CTFDataFormatConfig(uint8_t bits, uint8_t packed, bool reduce, bool f1, bool f2,
                           bool f3) override;

  uint32_t SectionId() const { return sectionId_; }
  const uint16_t* YNoiseLut() const { return yNoiseLut_; }
  const uint16_t (*CbNoiseLut() const)[kChromaSide] { return cbNoiseLut_; }
  const uint16_t (*CrNoiseLut() const)[kChromaSide] { return crNoiseLut_; }
  const uint8_t* NFStrength() const { return nfStrength_; }
  const int16_t* CTFStat() const { return ctfStat_; }

 private:
  uint32_t Read(uint32_t offset) const;
  void Write(uint32_t offset, uint32_t value);
  /// Replaces the bits of `mask` with `value`'s and keeps the rest.
  void Modify(uint32_t offset, uint32_t mask, uint32_t value);
  void LoadDefaults();

  CIspHWRegConfigWexa* regConfig_;
  uint32_t sectionId_;
  uint16_t dotDetectLut_[kLevels] = {};
  uint16_t yNoiseLut_[kLevels] = {};
  uint16_t cbNoiseLut_[kChromaSide][kChromaSide] = {};
  uint16_t crNoiseLut_[kChromaSide][kChromaSide] = {};
  uint8_t nfStrength_[kStrengths] = {};
  int16_t ctfStat_[kStats] = {};
};

}  // namespace irisk
