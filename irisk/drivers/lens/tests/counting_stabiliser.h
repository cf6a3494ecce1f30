// A stabiliser double for the lens tests that need a device but not its physics.
#pragma once

#include <cstdint>
#include <vector>

#include "irisk/bases/COisDevice.h"
#include "irisk/records/lens_control.h"

namespace irisk {

// A stabiliser that also senses the focus position, as a three-axis module does; it counts its
// reads and answers its sensors and thermal-shutdown status as the test sets them.
class CCountingStabiliser final : public COisDevice {
 public:
  CCountingStabiliser() : COisDevice("Stabiliser", nullptr, nullptr, 0) {}

  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }
  int MoveToPosition(uint16_t) override { return 0; }
  int OisMoveToPosition(int x, int y, int* ax, int* ay) override {
    *ax = x;
    *ay = y;
    return 0;
  }
  int OisTriggerPositionRead() override { return ++reads; }
  int OisGetPosition(int* x, int* y, bool) override {
    *x = 0;
    *y = 0;
    return 0;
  }
  int OisGetLastDriveValue(int* x, int* y) override { return OisGetPosition(x, y, false); }
  int OisGetRawActuatorValue(int16_t* x, int16_t* y) override {
    *x = 0;
    *y = 0;
    return 0;
  }
  int OisGetActuatorIsSaturated() override { return 0; }
  uint16_t OisGetMeanTorviCurrent() override { return 0; }
  int OisStandby() override { return 0; }
  int OisSetRawActuatorValue(int16_t, int16_t) override { return 0; }
  int OisGetRawSensorMeasurement(int16_t* h1, int16_t* h2, bool, int16_t*, int16_t*) override {
    *h1 = 0;
    *h2 = 0;
    return 0;
  }
  int OisTemperatureGet(uint16_t* celsius) override {
    *celsius = 25;
    return 0;
  }
  int OisCalibrationDataGet(sOisCalData*) override { return 0; }
  int OisCalibrationDataSet(const sOisCalData*) override { return 0; }
  int OisPositionConstrained(int&, int&) override { return 0; }
  void OisEndstopLimitsGet(int* px, int* nx, int* py, int* ny, bool, bool) override {
    *px = 25600;
    *nx = -25600;
    *py = 25600;
    *ny = -25600;
  }
  int GetThermalShutdownStatus(sAFTSDDetectionVar*) override {
    ++tsdQueries;
    return shutdown;
  }
  void ThermalShutdownEnableSet(bool on) override { tsdEnables.push_back(on); }

  int reads = 0;
  int tsdQueries = 0;
  int shutdown = 0;
  std::vector<bool> tsdEnables;
};

}  // namespace irisk
