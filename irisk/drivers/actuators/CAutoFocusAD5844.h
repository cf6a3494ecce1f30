// The AD5844 camera-module controller: three voice-coil axes, focus (Z) and the two stabilisation
// axes (X, Y), each sensed by Hall sensors and each with a servo loop of its own on the chip (the
// inner loop). It answers on three consecutive bus addresses: the register port (0x3C, or 0x1C in
// the alternative set), the stream port after it, which gives the 14-byte status frame and takes
// the 3-byte stabilisation drive, and a third that is not used. The first of the stabilisation
// probes.
//
// The driver is spread over files: the chip (CAutoFocusAD5844.cpp: probe, bring-up, control and
// status, biases, the status frame, power and standby), the focus write path with its ringing
// control (…Aps.cpp), the inner loops' words and states (…InnerLoop.cpp), the stabilisation write
// path, model and moves (…Ois.cpp) and the dump (…Info.cpp); the register map is
// …Registers.h. The focus model is CAutoFocusDeltaModel's.
//
// Units: stabilisation positions micrometres x 256; drive codes signed 11-bit, -1023..1023; Hall
// values signed 12-bit. Registers are 16 bits behind an 8-bit address, most significant byte
// first.
#pragma once

#include <cstdint>

#include "irisk/drivers/actuators/CAutoFocusDeltaModel.h"
#include "irisk/records/lens_control.h"

namespace irisk {

struct sCImageSensorInfo;

/// One notch filter of an inner loop in the chip's encoding: four 20-bit coefficients with 18
/// fraction bits.
struct AD5844NotchConfig {
  uint8_t enabled = 0;
  uint32_t c[4] = {0x40000, 0, 0, 0};
};

class CAutoFocusAD5844 : public CAutoFocusDeltaModel {
 public:
  /// The driver when register 0x00 at 0x3C, or else at 0x1C, reads 05 xx; null otherwise.
  static CDeviceDriverPeripheral* IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* parent, const void* info,
                                             uint32_t position);
  CAutoFocusAD5844(const char* name, vrm::CObject* parent, CSMBusController* bus, uint32_t address,
                   bool alternate);
  ~CAutoFocusAD5844() override;

  uint64_t IDGet() const override { return 0x5844; }
  int Reset() override;
  int Start() override;
  int ControlRegSet() override;
  int GetThermalShutdownStatus(sAFTSDDetectionVar*) override;
  int IsDeviceActive() override;
  void ThermalShutdownEnableSet(bool on) override { thermalShutdownEnabled = on ? 1 : 0; }
  float GetLensTemperture() override;
  void SetPWM(int8_t oisMode, int8_t afMode) override;
  /// The focus model's intake, and the focus loop's gain word from it.
  void APSCalibrationDataSet(const sApsCalData* record) override;

  // Inner loops.
  void ApsInnerLoopParamSet(const sInnerLoopParams* params) override;
  void ApsInnerLoopGainSet(float gain) override;
  int ApsInnerLoopEnable(bool on) override;
  int ApsInnerLoopSettled(uint32_t count) override { return count >= 40 ? 1 : 0; }
  int ApsInnerLoopClose(bool close) override;
  void OisInnerLoopParamSet(const sInnerLoopParams* x, const sInnerLoopParams* y) override;
  int OisInnerLoopEnable(bool on) override;
  int OisInnerLoopSettled(uint32_t count) override { return count >= 40 ? 1 : 0; }
  int OisInnerLoopClose(bool close) override;

  // Stabilisation.
  uint32_t OisControllerVersionGet() override;
  uint32_t OisControllerVersionILGet() override;
  int OisMoveToPosition(int x, int y, int* driveX, int* driveY) override;
  int OisGetPosition(int* x, int* y, bool readNow) override;
  int OisSetRawActuatorValue(int16_t x, int16_t y) override;
  int OisGetRawSensorMeasurement(int16_t* x, int16_t* y, bool readNow, int16_t* focus1,
                                 int16_t* focus2) override;
  /// A record whose drive scales or fudge factor are zero, whose axes make a singular matrix or
  /// whose floats are no numbers is refused (1) and the model in use stays.
  int OisCalibrationDataSet(const sOisCalData* data) override;
  void OisInternalDataGet(COisMetaDataSample* out) override;
  int OisGetCurrentValue(float* x, float* y) override;

  // Chip paths the model and the tests reach.
  uint32_t ApsDACWrite(int16_t code, bool force);
  uint32_t OisDacWrite(int16_t x, int16_t y, bool force);
  static void NotchConfigSet(AD5844NotchConfig* dst, const sInnerLoopNotchParams* src);
  void NotchParamWrite(uint16_t baseRegister, const AD5844NotchConfig* notch);
  void InitInnerLoop();
  void OisCalibrationInnerLoopDataSet();

 protected:
  uint32_t FocusCodeWrite(int16_t code, bool force) override { return ApsDACWrite(code, force); }
  /// The sensor scale of the chip divides by `vcmHigherPrecision`, and the paired module's focal
  /// length by its single-module PFL and chart distance.
  bool ChipApsRecordUsable(const sApsCalData& record) const override;
  bool FocusLoopClosed() const override { return apsLoopClosed != 0; }
  bool InteractionTermQueue(int which, int16_t value) override;
  uint32_t InteractionTermsSend() override { return Send(); }
  void InnerLoopGainWrite(float gain) override;

 private:
  struct sGainPair {
    uint32_t a = 61830;   // the loop gain, 14 fraction bits
    uint32_t b = 390719;  // the second coefficient, 18 fraction bits
  };

  void GainPairWrite(uint8_t firstRegister, const sGainPair& pair);
  static sGainPair GainPairOf(const sInnerLoopParams& params);
  void NotchesTake(const sInnerLoopParams& params, AD5844NotchConfig* first,
                   AD5844NotchConfig* second);
  uint16_t ControlWord() const;
  void HallDecode(int16_t* x, int16_t* y) const;
  bool OisRecordUsable(const sOisCalData& cal) const;
  void OisLines() const override;
  void ApsLines() const override;
  void OffsetLines() const override;

  // Chip state.
  uint16_t revision = 0;
  uint8_t register6Flag = 1;
  uint8_t oisRewrite = 1;
  int16_t lastOisX = 0;
  int16_t lastOisY = 0;
  uint16_t oisPwmMode = 2;
  uint16_t afPwmMode = 2;
  uint8_t thermalShutdownEnabled = 1;
  uint8_t oisLoopEnabled = 0;
  uint8_t oisLoopClosed = 0;
  uint8_t apsLoopEnabled = 0;
  uint8_t apsLoopClosed = 0;
  int16_t hallScaling[4] = {};
  int16_t axisMatrix[8] = {};
  uint16_t oisLoopMode = 0;
  sGainPair gainX;
  sGainPair gainY;
  sGainPair gainZ;
  AD5844NotchConfig notchX1, notchX2, notchY1, notchY2, notchZ1, notchZ2;

  // Stabilisation model beyond the open loop's.
  uint8_t oisModelValid = 0;
  float hallToPositionBase[4] = {};
  float driveToPositionBase[4] = {};
  float loopTransform[4] = {};
  float loopTransformInverse[4] = {};
};

}  // namespace irisk
