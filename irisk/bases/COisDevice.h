// The interface of a focus actuator that also stabilises the lens: the focus interface with the
// stabilisation operations. Positions and drives are Q8 micrometres.

#pragma once

#include <cstdint>

#include "irisk/bases/CAutoFocusDevice.h"

namespace irisk {

struct sOisCalData;
struct COisMetaDataSample;

class COisDevice : public CAutoFocusDevice {
 public:
  static constexpr uint32_t kControllerVersion = 29;

  using CAutoFocusDevice::CAutoFocusDevice;

  virtual uint32_t OisControllerVersionGet() { return kControllerVersion; }
  virtual uint32_t OisControllerVersionILGet() { return kControllerVersion; }
  virtual int OisMoveToPosition(int x, int y, int* appliedX, int* appliedY) = 0;
  virtual int OisTriggerPositionRead() = 0;
  virtual int OisGetPosition(int* x, int* y, bool read) = 0;
  virtual int OisGetLastDriveValue(int* x, int* y) = 0;
  virtual void OisGetLastPositionWoFudge(int*, int*) {}
  virtual void OisGetPositionWoFudge(int, int, int*, int*) {}
  virtual int OisGetRawActuatorValue(int16_t* x, int16_t* y) = 0;
  virtual int OisGetActuatorIsSaturated() = 0;
  virtual uint16_t OisGetMeanTorviCurrent() = 0;
  virtual int OisStandby() = 0;
  virtual int OisSetRawActuatorValue(int16_t x, int16_t y) = 0;
  virtual int OisGetRawSensorMeasurement(int16_t* h1, int16_t* h2, bool read, int16_t* e1,
                                         int16_t* e2) = 0;
  virtual int OisTemperatureGet(uint16_t* celsius) = 0;
  /// The temperature of the last OisTemperatureGet.
  virtual int16_t OisLastTemperatureGet() const { return oisTemperature; }
  virtual uint32_t OisVariantGet() const { return oisVariant; }
  virtual int OisCalibrationDataGet(sOisCalData* data) = 0;
  virtual int OisCalibrationDataSet(const sOisCalData* data) = 0;
  virtual int OisPositionConstrained(int& x, int& y) = 0;
  virtual void TorviBoostEnable(bool) {}
  virtual void GetNeutralOisPosition(float*, float*) {}
  /// The four end stops in Q8 micrometres, in the order PX, NX, PY, NY: the raw ones, or with
  /// `limited` the driver's video stops. The lens control passes its video mode as `limited` and
  /// its extended-stroke flag as `video`: a limited query without the extended stroke is narrowed
  /// further, to +-90 um, on a driver that keeps a shorter stroke for that case.
  virtual void OisEndstopLimitsGet(int* px, int* nx, int* py, int* ny, bool limited,
                                   bool video) = 0;
  virtual void OisInternalDataGet(COisMetaDataSample*) {}
  virtual void OisInnerLoopParamSet(const sInnerLoopParams*, const sInnerLoopParams*) {}
  virtual int OisInnerLoopEnable(bool) { return 1; }
  virtual int OisInnerLoopSettled(uint32_t) { return 1; }
  virtual int OisInnerLoopClose(bool) { return 1; }
  virtual int OisGetCurrentValue(float*, float*) { return 0; }

 protected:
  int16_t oisTemperature = 0;  // of the last OisTemperatureGet
  uint32_t oisVariant = 0;
};

}  // namespace irisk
