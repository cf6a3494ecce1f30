// The AD5842 three-axis actuator: 16-bit registers at 0x1C, a streaming port at 0x1D that takes
// the stabilisation drive words and gives all four Hall readings, the stabilisation pair and the
// focus pair on the lens's West and East sides (absolute position sensing, APS). The third of the
// stabilisation probes.
//
// The driver is spread over four files: the chip (CAutoFocusAD5842.cpp: probe, bring-up, focus
// code, biases, ringing control, the sensor stream and the stabilisation model), the focus
// position model (…Model.cpp: the module's `sApsCalData` record turned into a per-side and a
// difference estimate of the lens height, with the optics), the focus moves with the learned
// end-stop clamp and the in-field recalibration (…Moves.cpp), and the dump (…Info.cpp).
//
// Units: lens heights z micrometres x 256; focus codes s signed -1023..1023 (0 no current, one
// code 1/8.9 mA); the 10-bit code currentDac = (s + 1024) >> 1; focal lengths mm x 65536.
#pragma once

#include <cstdint>

#include "irisk/drivers/actuators/CAutoFocusAD584x.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/records/lens_control.h"

namespace irisk {

class CAutoFocusAD5842 : public CAutoFocusAD584x {
 public:
  static constexpr uint8_t kAddress = 0x1C;
  static constexpr uint8_t kStreamAddress = 0x1D;
  static constexpr float kCodesPerMa = 8.9f;
  static constexpr float kMaPerCode = 0.11235955f;

  /// The driver when register 0x00 of 0x1C reads xx 02, xx 03 or xx 04; null otherwise.
  static CDeviceDriverPeripheral* IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* parent, const void* info, uint32_t);
  CAutoFocusAD5842(const char* name, vrm::CObject* parent, CSMBusController* bus, uint32_t address);
  ~CAutoFocusAD5842() override;

  void Info() const override;
  uint64_t IDGet() const override { return 0x5842; }
  int Reset() override;
  int Standby(bool enter) override;
  int Start() override;
  int FocusARCControlSet(uint32_t value) override;
  /// Writes register 0x0F only in the active state and when the state changes.
  int ARCOnOff(bool on) override;
  int FocusEnable(bool on, uint16_t hold) override;
  void SetPWM(int8_t stabilisation, int8_t focus) override;
  void SetOISBias(bool on) override;
  void SetAPSBias(bool on) override;
  void ApsGetRawSensorMeasurement(int16_t* west, int16_t* east, int* coilRes, bool) override;
  float GetAFCurrent(int) override { return static_cast<float>(lastAfCode) * kMaPerCode; }

  // Stabilisation.
  int OisTriggerPositionRead() override;
  int OisGetPosition(int* x, int* y, bool readNow) override;
  int OisGetRawSensorMeasurement(int16_t* h1, int16_t* h2, bool readNow, int16_t* west,
                                 int16_t* east) override;
  int OisTemperatureGet(uint16_t* celsius) override;
  /// A record whose scales are zero or no number is refused (1) and the one in use stays;
  /// otherwise the bring-up's status.
  int OisCalibrationDataSet(const sOisCalData* data) override;
  void TorviBoostEnable(bool on) override { boostEnabled = on ? 1 : 0; }
  int OisStandby() override;
  void GetNeutralOisPosition(float* x, float* y) override;
  void CalculateOisNeutralPosition(float* x, float* y) const;

  // The focus position model.
  void ApsGetCoilTemp(int* resistance, int* temperature) override;
  void ApsGetGravitySag() override { gravitySag = kGravitySag; }
  void APSGetPosition(int* z, int oisX, int oisY, float, bool readNow) override;
  void APSDeltaGetPosition(int* z, int oisX, int oisY, float, bool readNow, bool) override;
  float APSGetOisInterOffset(const sApsTorviCalData& neutral, const sApsTorviCalData& macro,
                             float x, float y, float, float) override;
  int APSGetOpticalFocusPosition(int z) override;
  int APSGetZEstimateFromDi(int di) override;
  int APSGetObjectDistance(int di) override;
  int APSGetPositionFromObjectDistance(int distance) override;
  uint32_t GetNominalEFL() override;
  void GetHyperFocalObjectDistance(int efl, float* k, int* distance) override;
  uint32_t ApsGetEFL() override;
  uint32_t ApsGetDDF() override;
  /// A record whose divisors are zero or no number is refused with an error line, and the model
  /// in use stays.
  void APSCalibrationDataSet(const sApsCalData* record) override;
  void APSInternalDataGet(CAutoFocusApsMetaDataSample* sample) override;
  void APSGetFocusOffset() override;
  void SetAPSRaw(int16_t west, int16_t east, float celsius) override;
  void ApsSetRawActuatorValueManual(int16_t code) override;
  void SetEFLTemperatureCoe(float coefficient) override { tempCoefficient = coefficient; }
  void UseNominalEFL() override;
  void APSInteractionEMCoefficientReconstruct();

  // Moves, the end-stop clamp and recalibration.
  void APSMoveToPosition(int z, int* achieved) override;
  void APSMoveToPositionOL(int z, int* achieved) override;
  void APSMoveToPositionVelOL(int z, int* achieved) override;
  void ApsSetRawActuatorValue(int16_t code) override { CodeWrite(code); }
  void APSGetRawActuatorValue(int16_t* code) override;
  void APSGetLastDriveValue(int* z) override;
  void APSEndStopClampCompute(int target, int drive, int* out) override;
  void setEndStopClampFlag(int mode) override;
  int ApsBottomEndStopGet() const { return clamp.bottom; }
  int ApsTopEndStopGet() const { return clamp.top; }
  void SetRecalibratedBetaValues(int16_t betaW, int16_t betaE) override;
  void SetRecalibratedOffsetValue(int offset, bool asZOffset) override;
  /// A temperature that is no number measures nothing.
  void SetRecalibratedApsRawOffsetValue(int16_t w, int16_t e, float celsius, int16_t code, int oisX,
                                        int oisY, bool) override;

 protected:
  static constexpr uint32_t kGravitySag = 11008;  // 43 um
  static constexpr int kTableSize = 411;
  static constexpr int kTempTableSize = 28;

  void FocusCodeSend(uint16_t code) override;
  void BaseWindowCompute() override;
  bool DriveWritable() const override { return chipRevision != 0; }
  bool GravityFollows(float gravityZ) const override;

  /// A focus move to height z: its code, written always or only when it changed.
  void MoveTo(int z, bool always, int* achieved);
  /// Register 0x06 with a signed code; the trigger's status.
  uint32_t CodeWrite(int16_t s);
  /// Register 0x02 read back with `clear` bits cleared and `set` bits set: the read's status when
  /// it fails, nothing then being written, else the trigger's.
  uint32_t ControlRewrite(uint16_t clear, uint16_t set);
  void BringUpRegisters();
  void TestRegistersOpen(uint16_t value);

  // Position model.
  struct sPoint {
    float x, y;
  };
  static float Lookup(const sPoint* table, int n, float q);
  static bool RecordUsable(const sApsCalData& record);
  void TablesBuild();
  /// The half of the per-side estimate that one sensor side gives, and its corrected reading.
  float SidePosition(bool west, int16_t reading, float interaction, float bz, float* corrected,
                     float* firstStage) const;
  float DeltaInteraction(float x, float y);
  void ApsGetNeutralPosition();
  /// A difference estimate of the stored readings, without a bus read or stabiliser offset.
  int32_t DeltaOfStored();
  int32_t SideOfStored();
  int32_t FocusOffsetInUse() const;
  void FocusLines() const;
  void CalibrationInfo() const;
  void DeltaInfo() const;

  // Chip.
  int16_t lastAfCode = 0;
  uint8_t oisBiasOn = 0;
  uint8_t apsBiasOn = 0;
  uint8_t arcEnabled = 1;
  uint16_t afeGainReg = 0;
  uint16_t apsCurrentBiasReg = 0;
  uint16_t afeOffsetReg = 0;
  uint16_t oisBiasReg = 0;
  int32_t coilResistance = 0;   // 16.16 ohm
  int32_t coilTemperature = 0;  // 16.16 degrees C
  float oisNeutralX = 0.0f;     // um
  float oisNeutralY = 0.0f;

  // Position model.
  sApsCalData apsCal{};
  uint8_t recordSet = 0;
  sPoint apsWestTable[kTableSize] = {};
  sPoint apsEastTable[kTableSize] = {};
  sPoint apsWestTempTable[kTempTableSize] = {};
  sPoint apsEastTempTable[kTempTableSize] = {};
  uint8_t bzCompensationOn = 1;
  uint8_t oisInteractionOn = 1;
  int32_t lastDriveValue = 0;
  float correctedReadingW = 0.0f;
  float correctedReadingE = 0.0f;
  int16_t interactionSaved[8] = {};
  int32_t apsMetadata[14] = {};
  int32_t measuredPosition[2] = {};
  int32_t olExpected = 0;
  int16_t lastCodeCopy = 0;
  int32_t zOffset = 0;
  int16_t rawOffsetW = 0;
  int16_t rawOffsetE = 0;
  float endStopOffset = 0.0f;
  int16_t sysOffsetW = 0;
  int16_t sysOffsetE = 0;
  float sysTemperature = 0.0f;
  float sysCorrectedW = 0.0f;
  float sysCorrectedE = 0.0f;
  int32_t pflCorrection = 0;
  int32_t sideDualHeightN = 0;  // never measured by this chip: the per-side blend stays at N
  int32_t sideDualHeightM = 0;
  int32_t dualHeightN = 0;
  int32_t dualHeightM = 0;
  int32_t linearBottom = 5120;
  int32_t linearTop = 56320;
  float sidePfl = 0.0f;  // mm
  float deltaPfl = 0.0f;
  int32_t pflOffset = 0;
  int32_t focusOffset = 0;
  int32_t pflOffsetNvm[2] = {};
  int32_t infinityFocus = 0;
  int32_t bottomEndStop = 0;
  float blendFactor = 0.0f;
  uint8_t deltaSet = 0;
  uint8_t deltaSetCompanion = 0;
  uint8_t newBeta = 0;
  uint8_t newFocusOffset = 0;
  uint8_t rawOffsetFlag = 0;
  float velocityState = 0.0f;
  float velocityPrevious = 0.0f;

  // The learned end-stop clamp.
  struct sEndStopClamp {
    float model = 0.0f;
    int32_t previousDrive = 0;
    int32_t outputs[2] = {};
    uint16_t settle = 0;
    uint16_t threshold = 60;
    uint16_t retryLimit = 0;
    uint16_t retryStep = 60;
    uint16_t retries = 0;
    uint16_t learnCount = 0;
    float error = 0.0f;
    float errorMin = 0.0f;
    float errorMax = 0.0f;
    uint8_t small = 0;
    uint8_t previousSmall = 0;
    int32_t bottom = -25600;
    int32_t top = 115200;
    uint8_t bottomOpen = 1;
    uint8_t topOpen = 1;
    float a = 0.1367f;
    float b = 0.7267f;
  } clamp;
};

}  // namespace irisk
