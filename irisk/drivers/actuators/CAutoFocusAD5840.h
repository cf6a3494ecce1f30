// The AD5840 and AD5841 three-axis actuators at 0x0E, with their streaming port at 0x0F: a
// bidirectional focus coil and two stabilisation coils whose Hall pair, and on a long read the
// chip's temperature, the port reads back. The fourth and fifth of the stabilisation probes.
//
// The AD5841 is the later chip: another register set, a drive boost, two calibration formulas and
// a focus-disable mode that holds one code.
#pragma once

#include <cstdint>

#include "irisk/drivers/actuators/CAutoFocusAD584x.h"

namespace irisk {

/// What the two chips share beyond the other AD584x: the 5-byte sensor frame with its
/// temperature, read long once in a thousand reads.
class CAutoFocusAD584xStream : public CAutoFocusAD584x {
 public:
  static constexpr uint8_t kAddress = 0x0E;
  static constexpr uint8_t kStreamAddress = 0x0F;

  /// A 5-byte read once the count reaches 1000, else a 3-byte one; completes on the semaphore.
  int OisTriggerPositionRead() override;
  int OisGetRawSensorMeasurement(int16_t* h1, int16_t* h2, bool readNow, int16_t*,
                                 int16_t*) override;
  /// The temperature in the last long frame, by the AD5840's constants on both chips. 0.
  int OisTemperatureGet(uint16_t* celsius) override;

 protected:
  using CAutoFocusAD584x::CAutoFocusAD584x;
  /// The temperature field of a long frame in degrees C.
  virtual int16_t TemperatureOf(uint32_t field) const = 0;
  /// The register that the temperature query reads first.
  virtual uint8_t TemperatureRegister() const = 0;
  void GravityLines() const;
  uint32_t TemperatureField() const;
  /// The window of the limits at full tilt from the stabilisation record's sensitivity: the
  /// module's 512 codes/um scale, or its start step, in from each end.
  void BaseWindowCompute() override;
};

class CAutoFocusAD5840 : public CAutoFocusAD584xStream {
 public:
  /// The driver when register 0x00 of 0x0E reads xx 01; null otherwise.
  static CDeviceDriverPeripheral* IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* parent, const void* info, uint32_t);
  CAutoFocusAD5840(const char* name, vrm::CObject* parent, CSMBusController* bus, uint32_t address);
  ~CAutoFocusAD5840() override;

  void Info() const override;
  uint64_t IDGet() const override { return 0x5840; }
  int Reset() override;
  int Standby(bool enter) override;
  int OisGetPosition(int* x, int* y, bool readNow) override;
  /// A record whose scales are zero or no number is refused (1) and the one in use stays;
  /// otherwise the bring-up's status.
  int OisCalibrationDataSet(const sOisCalData* data) override;
  int OisPositionConstrained(int& x, int& y) override;
  /// Always the limited stops.
  void OisEndstopLimitsGet(int* px, int* nx, int* py, int* ny, bool limited, bool video) override;

  /// Focus code c as the signed drive 2c - 1024, with the stabilisation budget that it leaves.
  void sendBiDirPosition(uint16_t code);

 protected:
  void FocusCodeSend(uint16_t code) override { sendBiDirPosition(code); }
  bool DriveWritable() const override { return chipRevision > 1; }
  uint8_t DriveModeBits() const override { return 0; }
  bool GravityFollows(float gravityZ) const override { return gravityZ != currentGravityZ; }
  int16_t TemperatureOf(uint32_t field) const override;
  uint8_t TemperatureRegister() const override { return 0x15; }

  uint16_t modeRegister = 0x268;  // register 0x0A as last written
};

class CAutoFocusAD5841 : public CAutoFocusAD584xStream {
 public:
  /// The driver when register 0x01 of 0x0E reads 00 01 and register 0x00 xx 02; null otherwise.
  static CDeviceDriverPeripheral* IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* parent, const void* info, uint32_t);
  CAutoFocusAD5841(const char* name, vrm::CObject* parent, CSMBusController* bus, uint32_t address);
  ~CAutoFocusAD5841() override;

  void Info() const override;
  uint64_t IDGet() const override { return 0x5841; }
  int Reset() override;
  int Standby(bool enter) override;
  int FocusARCControlSet(uint32_t value) override;
  /// Off holds the lens at `hold` until focus is enabled again. 0.
  int FocusEnable(bool on, uint16_t hold) override;
  int OisGetPosition(int* x, int* y, bool readNow) override;
  /// A record whose scales are zero or no number is refused (1) and the one in use stays;
  /// otherwise the bring-up's status.
  int OisCalibrationDataSet(const sOisCalData* data) override;
  void TorviBoostEnable(bool on) override { boostEnabled = on ? 1 : 0; }

 protected:
  void FocusCodeSend(uint16_t code) override;
  bool DriveWritable() const override { return chipRevision != 0; }
  uint16_t SlewMaxStep() const override;
  int16_t TemperatureOf(uint32_t field) const override;
  uint8_t TemperatureRegister() const override { return 0x1C; }
};

}  // namespace irisk
