// The ROHM64293 focus actuator: an open-loop 10-bit coil DAC (512 is no current) at 0x0C, driven
// by bare 16-bit command words. It has no position sensor: the position it reports is its model's,
// the module's face-up and face-down current-to-position polynomials blended by gravity.
//
// Only modules 0x47 and 0x57 carry the chip. The module decides whether the chip's ringing
// suppression (ISRC) is used, and so whether moves jump or ramp.
#pragma once

#include <cstdint>

#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/records/lens_control.h"

namespace irisk {

class CAutoFocusROHM64293 : public CAutoFocusDevice {
 public:
  static constexpr uint8_t kAddress = 0x0C;
  static constexpr uint16_t kModuleRingingOff = 0x47;
  static constexpr uint16_t kModuleRingingOn = 0x57;
  static constexpr uint16_t kDacZero = 512;
  static constexpr uint16_t kDacTop = 1023;
  static constexpr float kDacPerMa = 8.525f;

  /// The driver when the module is one that carries the chip and 0x0C answers as one.
  static CDeviceDriverPeripheral* IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* parent, const void* info, uint32_t);
  CAutoFocusROHM64293(const char* name, vrm::CObject* parent, CSMBusController* bus);
  /// Parks the lens as the driver goes.
  ~CAutoFocusROHM64293() override;

  void Info() const override;
  uint64_t IDGet() const override { return 0x64293; }
  int Standby(bool enter) override;
  int MoveToPosition(uint16_t position) override {
    MoveToPosition(position, 0);
    return 0;
  }
  int GetLogicalOLPosFromCurrentDAC() override;
  void MoveToPosition(uint16_t position, uint16_t fraction) override;
  void GetOLTargetPosition(int16_t dac, int* z, float gz) override;
  int NativeFocusLimitsSet(uint16_t min, uint16_t max) override;
  void SoftwareSlewRateControlConfigGet(CAutoFocusSoftwareSlewRateConfigGet* config,
                                        bool enable) override;
  int InfinityToStandby(uint32_t* delay) override;
  uint32_t InfinityToStandbyDelayGet() override;
  int StandbyToInfinity(uint32_t* delay) override;
  uint32_t StandbyToInfinityDelayGet() override { return InfinityToStandbyDelayGet(); }
  int UpdateZGravity(float gz, bool apply) override;
  int FocusISRCEnableSet(bool on) override;
  void ApsGetRawSensorMeasurement(int16_t* s1, int16_t* s2, int* coil, bool) override;
  void APSGetRawActuatorValue(int16_t* value) override;
  void APSDeltaGetPosition(int* z, int, int, float, bool, bool) override;
  void APSMoveToPositionOL(int position, int* z) override;
  void ApsSetRawActuatorValue(int16_t value) override;
  int APSGetOpticalFocusPosition(int di) override;
  int APSGetObjectDistance(int position) override;
  int APSGetPositionFromObjectDistance(int distance) override;
  uint32_t GetNominalEFL() override { return 0x30000; }
  void GetHyperFocalObjectDistance(int efl, float* k, int* distance) override;
  uint32_t ApsGetEFL() override;
  uint32_t ApsGetDDF() override;
  void APSCalibrationDataSet(const sApsCalData* record) override;
  void APSInternalDataGet(CAutoFocusApsMetaDataSample* sample) override;
  void APSGetFocusOffset() override;

 private:
  static constexpr uint32_t kStepNs = 1000000;
  static constexpr uint32_t kRingingNs = 33333000;

  /// One set of the model, face up, face down or blended between them.
  struct Model {
    float ummA[4];                // um from mA
    float mAum[4];                // mA from um
    float linearLow, linearHigh;  // DAC - 512 at the ends of the linear range
    float zLow, zHigh;            // um x 256 there
    float stopBottom, stopTop;    // um
  };

  void WordSend(uint16_t word);
  void MoveSend(uint16_t dac);
  /// A move of the lens to `position` (um x 256) through the blended model.
  void MoveToPositionInternal(float position, int* z, bool force);
  void GetInterpolatedVCMGravity(float gz);
  void CalculateSearchRange();
  void InfoCalibration() const;
  static float Cubic(const float* c, float x);
  static float CubicSlope(const float* c, float x);

  uint8_t cameraProject = 0;
  uint8_t enableISRC = 0;
  uint8_t modeSelect = 0;
  uint16_t referencePos = 0x60;
  float vcmResFreq = 80.0f;
  uint16_t lastDacWritten = 0xFFFF;  // no move yet: the first is sent whatever its code
  uint16_t nativeMin = 132;
  uint16_t nativeMax = 732;
  float currentGravityZ = 0.0f;
  sApsCalData record{};
  Model up{};
  Model down{};
  Model blend{};
  float zInfDown = 0.0f;  // m_zInfDown and the others, um x 256
  float zMacroUp = 0.0f;
  float zInfDownPeak = 0.0f;
  float zMacroUpPeak = 0.0f;
  int32_t calculatedBottom = 0;  // um x 256 at the calibrated end-stop codes
  int32_t calculatedTop = 0;
  int32_t linearBottom = 0;
  int32_t linearTop = 0;
  int32_t olPosition = 0;
  int32_t linearPosition = 0;
  int32_t measuredPosition = 0;
  int32_t focusOffset = 0;
  int32_t lastObjectDistance = 0;
  int32_t lastOpticalPosition = 0;
  int32_t meta[14] = {};
};

}  // namespace irisk
