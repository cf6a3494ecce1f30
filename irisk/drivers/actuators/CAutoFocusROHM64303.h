// The ROHM64303 focus actuator: the 64305's register interface (0x0C, one-byte registers of
// 16-bit values, DAC 0..2047 with 1024 at no current) and a Hall port at 0x0D whose frame holds
// a 12-bit West and a 12-bit East reading. The chip is an older one, so the position comes from
// the module's per-side polynomials, tabulated at calibration, each side corrected for its drift
// and the two averaged.
#pragma once

#include <cstdint>

#include "irisk/drivers/actuators/CAutoFocusROHMHall.h"
#include "irisk/records/aps_calibration.h"

namespace irisk {

class CAutoFocusROHM64303 : public CAutoFocusROHMHall {
 public:
  static constexpr uint8_t kAddress = 0x0C;
  static constexpr uint8_t kHallAddress = 0x0D;
  static constexpr uint32_t kTransitionNs = 33333000;

  /// The driver, brought up, when the Hall port answers and 0x0C reads 00 03; null otherwise.
  static CDeviceDriverPeripheral* IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* parent, const void* info, uint32_t);
  CAutoFocusROHM64303(const char* name, vrm::CObject* parent, CSMBusController* bus);
  /// The coil rests as the driver goes.
  ~CAutoFocusROHM64303() override;

  void Info() const override;
  uint64_t IDGet() const override { return 0x64303; }
  int Reset() override;
  int MoveToPosition(uint16_t position) override;
  /// A window whose minimum lies above its maximum is refused.
  int FocusLimitsSet(uint16_t min, uint16_t max) override;
  void FocusLimitsGet(uint16_t* min, uint16_t* max) const override;
  uint32_t SettlingTimeGet() override { return 30000; }
  /// Moves to the window's lower end, and answers 1 once the lens is there.
  int StandbyToInfinity(uint32_t* delay) override;
  uint32_t StandbyToInfinityDelayGet() override { return kTransitionNs; }
  int UpdateZGravity(float gz, bool apply) override;
  void FocusDACLimitingEnable(bool on) override { bEnableFocusDACLimiting = on ? 1 : 0; }
  void ApsGetRawSensorMeasurement(int16_t* s1, int16_t* s2, int* coil, bool read) override;
  void APSGetLastDriveValue(int* value) override;
  /// The mean of the two sides' positions, um x 256, from the last Hall frame.
  void APSGetPosition(int* z, int, int, float, bool) override;
  void APSTriggerPositionRead() override;
  void APSMoveToPosition(int, int*) override {}
  void APSCalibrationDataSet(const sApsCalData* record) override;

 private:
  static constexpr int kPositionEntries = 411;    // readings -2048, -2038, ..., 2052
  static constexpr int kTemperatureEntries = 28;  // positions -100, -80, ..., 440 um
  static constexpr int kLongReadEvery = 1000;

  struct Point {
    float argument;
    float value;
  };
  /// One side's model as the record holds it.
  struct Side {
    const int16_t* c;  // C0..C5
    const int16_t* a;  // A1..A5
    int16_t chi, beta, d2, lambda, rho, initialTemp, refInput;
  };

  void DacWrite(uint16_t dac) override;
  uint32_t RegisterSend(uint8_t reg, uint16_t value);
  void BuildTables(const Side& side, Point* positions, Point* temperatures);
  float SidePosition(int16_t reading, const Side& side, const Point* positions,
                     const Point* temperatures) const;
  Side West() const;
  Side East() const;

  int16_t revisionWord = 0;
  uint8_t hallBuffer[5] = {};
  int32_t coilReadCount = 0;
  float currentGravityZ = -1.0f;
  uint16_t deltaInfMax = 0;
  uint16_t deltaMacMax = 2047;
  int32_t lastDrivePosition = 0;
  int32_t coilResistance = 0;
  sApsCalData record{};
  Point westPositions[kPositionEntries] = {};
  Point eastPositions[kPositionEntries] = {};
  Point westTemperatures[kTemperatureEntries] = {};
  Point eastTemperatures[kTemperatureEntries] = {};
};

}  // namespace irisk
