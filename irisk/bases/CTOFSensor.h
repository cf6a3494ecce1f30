// The base of the time-of-flight sensor drivers: the image-sensor interface with the bank, global
// and transmitter configuration of a time-of-flight part. Every operation that a driver does not
// override answers 1 (not supported) or does nothing.

#pragma once

#include <cstdint>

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
struct sTofCalData;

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
  virtual void TofPllVtMpySet(uint16_t, bool) {}
  virtual uint16_t TofAuxValueGet() { return 0; }
  virtual void TofSetFreeRun(bool) {}
  virtual int MiscOutputParamGet(eTofOutputParam, float*, uint8_t) { return 0; }
  /// Whether the driver has powered the sensor.
  virtual uint8_t TofPoweredGet() const { return powered; }
};

}  // namespace irisk
