// The base of the time-of-flight sensor drivers: the image-sensor interface with the bank, global
// and transmitter configuration of a time-of-flight part. Every operation that a driver does not
// override answers 1 (not supported) or does nothing.

#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/bases/CImageSensor.h"

namespace irisk {

struct sCIspTofBankCommandParams;
struct sCIspTofBankConfig;
struct sCIspTofBankConfigES1;
struct sCIspTofBankXyShiftParams;
struct sCIspTofOffsetFrameInternal;
struct sCIspTofGlobalConfig;
struct sCIspTofGlobalConfigES1;
struct sCIspTofTransmitterBankContext;

/// What the sensor derives from the module's calibration memory for the ToF start-up and the
/// bias control loop.
struct sTofCalData {
  static constexpr uint8_t kVersionFrameIntensity = 63;  // above it, frames carry the intensity
  uint8_t nvmVersion;  // the memory's version, its first byte's low four bits
  uint8_t version;     // the memory's layout version
  uint16_t vsetCode;   // VBD-VSET, 10 bits used
  uint16_t vspadCode;  // VBD-DIE, the upper 12 bits used
  uint8_t reserved[2];
  float coefficientsHot[3];   // bias polynomial above the low-transition code
  float coefficientsCold[3];  // at or below it
  uint8_t threshold;          // the low-transition code; 255 when the memory has none
  float intensityScale;
};
ASSERT_OFFSET(sTofCalData, version, 1);
ASSERT_OFFSET(sTofCalData, vsetCode, 2);
ASSERT_OFFSET(sTofCalData, vspadCode, 4);
ASSERT_OFFSET(sTofCalData, coefficientsHot, 8);
ASSERT_OFFSET(sTofCalData, coefficientsCold, 20);
ASSERT_OFFSET(sTofCalData, threshold, 32);
ASSERT_OFFSET(sTofCalData, intensityScale, 36);
ASSERT_SIZE(sTofCalData, 40);

class CTOFSensor : public CImageSensor {
 public:
  using CImageSensor::CImageSensor;

  virtual int TriggerManualSync() { return 1; }
  virtual int TofBankConfigSet(const sCIspTofBankCommandParams*, bool*, const sCIspTofBankConfig*) {
    return 1;
  }
  virtual int TofBankConfigSet(const sCIspTofBankCommandParams*, bool*,
                               const sCIspTofBankConfigES1*) {
    return 1;
  }
  virtual int TofBankConfigCopy(uint8_t, uint8_t) { return 1; }
  virtual int TofBankXyShiftSet(const sCIspTofBankCommandParams*, bool*,
                                const sCIspTofBankXyShiftParams*, const uint8_t*, uint32_t,
                                uint32_t, sCIspTofOffsetFrameInternal*) {
    return 1;
  }
  virtual int TofGlobalConfigSet(const sCIspTofGlobalConfig*, bool*, uint32_t) { return 1; }
  virtual int TofGlobalConfigSet(const sCIspTofGlobalConfigES1*, bool*, uint32_t) { return 1; }
  virtual int TofTbcSeqSet(const sCIspTofTransmitterBankContext*) { return 1; }
  virtual int TofTbcConfigSet(uint8_t, uint8_t) { return 1; }
  virtual void TofEnableI2CCutoffDetection() {}
  virtual int TofI2CCutoffDetectionVerify() { return 1; }
  virtual int TofForceI2CCutoff() { return 1; }
  virtual void TofPauseStreaming(bool) {}
  virtual int TofCalDataGet(sTofCalData*) { return 1; }
  virtual int TofSetExternalNVM(void*) { return 1; }
  /// The same with the image's size, for a driver that bounds its reads by it.
  virtual int TofSetExternalNVM(void* image, uint32_t) { return TofSetExternalNVM(image); }
  virtual void TofPllVtMpySet(uint16_t, bool) {}
  /// The PLL VT multiplier last set; 0 when the driver does not know it.
  virtual uint16_t TofPllVtMpyGet() { return 0; }
  virtual uint16_t TofAuxValueGet() { return 0; }
  virtual void TofSetFreeRun(bool) {}
  virtual int MiscOutputParamGet(eTofOutputParam, float*, uint8_t) { return 0; }
  /// The sensor's revision, 0 for the first (ES1) parts and without module data: the module value.
  uint16_t SensorRevisionGet() { return ModuleValueGet(); }
  /// Whether the driver has powered the sensor.
  virtual uint8_t TofPoweredGet() const { return powered; }
};

}  // namespace irisk
