// The base of the noise-processing block's driver over a register shadow: its colour-space
// converters and gamma tables, the temporal filter (CTF), the spatial noise filter (NF) with its
// noise tables and luma kernel, and the chroma noise filter (CNF). Called on the algorithm
// control's task only; nothing blocks.

#pragma once

#include <cstdint>

#include "irisk/abi/rect.h"
#include "irisk/engine/blocks/CISPDriver.h"
#include "irisk/engine/blocks/noise_records.h"

namespace irisk {

struct sCIspMetaDataShared;
class CISPNOIProcDrv : public CISPDriver {
 public:
  using CISPDriver::CISPDriver;
  ~CISPNOIProcDrv() override = 0;

  virtual void DMAInfo() {}
  virtual void HostMetaDataDMAConfigInfoSet(uint64_t, sCIspMetaDataShared*) {}
  virtual int Standby(bool) { return 0; }
  /// Sets the temporal filter's region to the whole input.
  virtual int IOConfig(const sNOIProcIOConfig* config) = 0;
  virtual void SetSrcSize(uint16_t, uint16_t) {}

  // Converters 0, 2, 5 and 7; other components change and return nothing.
  virtual void CSCBypass(eCNoiClrProcComponent component, bool bypass) = 0;
  /// Two offset triples, 17-bit two's complement.
  virtual void CSCOffsetSet(eCNoiClrProcComponent component, const int32_t* first,
                            const int32_t* second) = 0;
  virtual void CSCOffsetGet(eCNoiClrProcComponent component, int32_t* first, int32_t* second) = 0;
  /// Nine coefficients, 4.12.
  virtual void CSCCoefficientsSet(eCNoiClrProcComponent component, const int16_t* coeff) = 0;
  virtual void CSCCoefficientsGet(eCNoiClrProcComponent component, int16_t* coeff) = 0;
  /// Per channel: minimums 17-bit signed, maximums 16-bit unsigned.
  virtual void CSCClipSet(eCNoiClrProcComponent component, const int32_t* minimum,
                          const uint32_t* maximum) = 0;
  virtual void CSCClipGet(eCNoiClrProcComponent component, int32_t* minimum, uint32_t* maximum) = 0;
  /// The converter's two clip counters per channel, as the hardware left them.
  virtual void CSCClipCountGet(eCNoiClrProcComponent component, uint32_t* first,
                               uint32_t* second) = 0;

  // Gamma tables 1 and 6.
  virtual void GammaBypass(eCNoiClrProcComponent component, bool bypass) = 0;
  /// `count` entries of copy `copyIndex`; `first` is not used.
  virtual void GammaMemAccess(eCNoiClrProcComponent component, uint32_t* values, uint32_t first,
                              uint32_t copyIndex, uint32_t count, bool write) = 0;

  virtual void CTFBypass(bool bypass) = 0;
  virtual void NFBypass(bool bypass) = 0;
  virtual void CTFRegionSet(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) = 0;
  virtual void CTFRegionGet(sBTRect* rect) = 0;
  virtual void NFRegionSet(uint16_t, uint16_t, uint16_t, uint16_t) {}
  virtual void NFRegionGet(sBTRect*) {}
  virtual void ConfigNF(const sNFConfiguration* config) = 0;
  virtual void ConfigSH(const sSHConfiguration*) {}
  virtual void NFDotDetectLUTAccess(uint16_t*, bool) {}
  /// The 33-entry luma noise table, and its shift, which is written even when reading.
  virtual void NFstdYLUTAccess(uint16_t* table, uint8_t shift, bool write) = 0;
  /// The 17 x 17 chroma noise tables.
  virtual void NFCbLUTAccess(uint16_t* table, bool write) = 0;
  virtual void NFCrLUTAccess(uint16_t* table, bool write) = 0;
  /// The 5 x 5 luma kernel: 25 magnitudes and 25 enables.
  virtual void NFYCoeffAccess(uint8_t*, uint8_t*, bool*, bool) {}
  virtual void NFYCoeffAccess(uint8_t* coeff, bool* enable, bool write) = 0;
  virtual void NFLinCoeffAccess(uint16_t*, bool) {}
  virtual void NFPhiParamSet(uint16_t, uint16_t) {}
  virtual void NFwLUTAccess(uint16_t*, bool) {}
  virtual void NFCoringThresLUTAccess(uint16_t*, bool) {}
  virtual void NFGainLUTAccess(uint16_t*, bool) {}
  virtual void NFYSharpLUTAccess(uint16_t*, bool) {}
  virtual void NFModulationLUTAccess(uint16_t*, bool) {}
  virtual void ConfigCNF(const sCNFConfiguration* config) = 0;
  /// Five 11-bit coefficients.
  virtual void CNFFiltCoeffSet(const uint16_t* coeff) = 0;
  /// One 15-bit coefficient.
  virtual void CNFHorzFiltCoeffSet(uint16_t coeff) = 0;
  /// The 65-entry vertical filter table, and its shift, which is written even when reading.
  virtual void NFVertFiltLUTAccess(uint16_t* table, uint8_t shift, bool write) = 0;
  /// The spatial and chroma filters' defaults.
  virtual void NFBlockInit() = 0;
  /// Writes the last computed noise tables and strengths.
  virtual void NFApply() = 0;
  virtual void Spare() {}
  /// Computes the noise tables and strengths of the frame from the sensor's noise model.
  virtual void NFProcess(uint32_t, bool, uint8_t, uint8_t, uint16_t, uint16_t, uint16_t, uint16_t,
                         bool, bool, uint16_t, uint16_t, uint32_t, bool, const sBTRGGB16*,
                         const int16_t*) {}
  /// Bits 5-7 of the control word together.
  virtual void EnableCNF(bool enable) = 0;
  virtual bool IsCTFBypass() = 0;
  virtual void CTFConfig(uint16_t value1, uint16_t value2, bool s1, bool s2, eNoiProcMLUTMode mode,
                         uint32_t e1, uint32_t e2, uint32_t e3, uint32_t e4) = 0;
  virtual void CTFConfig(uint16_t value1, uint16_t value2, bool s1, bool s2,
                         eNoiProcMLUTMode mode) = 0;
  /// The motion table (`count` entries) and, with the six-argument form, its shift and offset.
  virtual void CTFMotionMemAccess(uint16_t* table, uint32_t first, uint32_t count, uint8_t& shift,
                                  uint16_t& offset, bool write) = 0;
  virtual void CTFMotionMemAccess(uint16_t* table, uint32_t first, uint32_t count, bool write) = 0;
  /// The temporal filter's noise tables and motion thresholds of the frame.
  virtual void CTFProcess(uint8_t sensorIndex, uint16_t, uint16_t, uint64_t, uint64_t, bool altMode,
                          bool, uint16_t nmValue2, uint16_t nmValue3, uint32_t totalGain,
                          uint16_t nmValue4, bool nmFlag3, bool nmFlag4, uint16_t nmValue1,
                          uint16_t nmValue5, uint32_t noiseScale, bool, bool chromaWeight,
                          float* stdOut, float* motionThreshold, float nmDivisor,
                          uint16_t strength) = 0;
  /// Takes the filter's statistics of the last frame.
  virtual void CTFStatProcess(uint16_t value) = 0;
  virtual void CTFdTotCoeffSet(const uint8_t* coeff) = 0;
  /// Three input and five output chroma coefficients.
  virtual void CTFChromaCoeffInOutSet(const int8_t* in, const int8_t* out) = 0;
  virtual void CTFDataFormatConfig(uint8_t, uint8_t, bool, bool, bool, bool) {}
};

inline CISPNOIProcDrv::~CISPNOIProcDrv() = default;

}  // namespace irisk
