// The IMX405: a 4224 x 3176 Bayer sensor on the serial link (link frequency setting "Narvo"), at
// I2C address 0x10, with nine modes, first and second engineering samples (ES1, ES2) with their own
// register lists, and a 6144-byte calibration memory of a fixed layout: module record, serial
// number, two lens-shading grids, the factory defect list and the phase-detection calibration.
// Besides its memory the module takes factory calibration from the host: a system-configuration
// blob (boot argument 17) with colour re-calibration, camera extrinsics and lens distortion, which
// the driver parses once into the records it owns.
//
// What the family does is in CImageSensorIMX405Family.h; this class adds its tables, its rails,
// its start-up and what it reads of its module.

#pragma once

#include <cstdint>

#include "irisk/drivers/sensors/CImageSensorIMX405Family.h"

namespace irisk {

namespace PDAF {
struct SensorDescr;
struct SensorUnit;
}  // namespace PDAF

class CImageSensorIMX405 final : public CImageSensorIMX405Family {
 public:
  static constexpr uint32_t kSensorId = 0x405;
  static constexpr uint32_t kModes = 9;
  static constexpr uint32_t kLinkFrequencies = 5;
  /// Start-up list versions, printed as byte 2, byte 1, byte 0.
  static constexpr uint32_t _IMX405_VERSION_ES2 = 0x010101;
  static constexpr uint32_t _IMX405_VERSION_24MHZ_ES2 = 0x210101;
  static constexpr uint32_t kVersionEs1 = 0x000303;

  /// The last driver built.
  static inline CImageSensorIMX405* instance = nullptr;

  /// Rails on, then the identity 04 05 and a readable calibration memory: the driver, its rails
  /// left on. Null, with the rails off again, otherwise. The module-configuration byte is unused.
  static CImageSensor* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* owner,
                                  uint64_t moduleRecord, uint8_t moduleConfiguration,
                                  uint32_t channel);
  static void PowerOnSequence(const sPowerRailInfo& rails);
  static void PowerOffSequence(const sPowerRailInfo& rails);

  CImageSensorIMX405(const char* name, vrm::CObject* parent, CSMBusController* bus,
                     const sSensorModuleDeviceData* moduleData);
  ~CImageSensorIMX405() override;

  int InitSettingsSet(uint32_t index) override;
  /// Chip revision, the calibration memory, the module record, lens shading, defects, phase
  /// detection, output level, then the host's system configuration and the APS record.
  int ModuleInfoGet() override;
  /// 0 when the check character is right, 1 otherwise; the text is kept either way.
  int getSensorSerialNumString() override;
  void PerModuleLSCInfoGet(uint8_t* columns, uint8_t* rows, uint16_t* bytes) override;
  void PerModuleLSCGet(uint8_t* valid, uint8_t* gains, float* x, float* y) override;
  uint64_t FocusPixelMaxCountGet(bool alternate) override;
  void PDAFInfoGet(uint32_t mode, PDAF::Sensor* sensor) override;
  void GetBasicModuleInfo(bool* a, bool* b, eSensorType* type, bool* d) override;
  int ApsCalDataGet(sApsCalData* out) override;
  int DistCalDataGet(sDistortionCalData* out) override;
  int ExtBaseCalDataGet(sExtBaseCalData* out) override;
  int ExtBaseCalDataSet(sExtBaseCalData* in) override;

  /// Parses the host's system configuration once; nothing without one or after the first time.
  /// 0 when parsed or absent, 1 when refused.
  int ModuleInfoSyscfgGet();
  /// Fills the APS record from the calibration memory and the system configuration.
  void GetAPSCalData(sApsCalData* record);
  /// Turns one extrinsic set (translation, rotation in degrees) of coordinate model 1 or 2 into
  /// the firmware's axes, in place; other models stay as they are. Answers the record type, 3.
  static int CoordinateConvertByModel(uint8_t model, double* translation, double* rotation);
  /// Rz x Ry x Rx of the three angles in radians, in single precision.
  static void Euler2Rot(const float angles[3], float matrix[3][3]);

  uint16_t LscBaseGet() const { return lscBase; }
  uint8_t LscVersionGet() const { return lscVersion; }
  const PDAF::SensorUnit* PdafUnitGet() const { return pdafUnit; }
  const sDualColorReCalData* DualColorReCalGet() const { return dualColorReCal; }
  bool SysCfgParsed() const { return sysCfgPayload != nullptr; }

 protected:
  void PowerSequence(const sPowerRailInfo& rails, bool on) override;
  uint8_t NvmEccChoose(const uint8_t (&header)[64]) override;
  void NvmHeaderReport(const uint8_t (&header)[64], uint8_t ecc) override;
  uint32_t ExtraDefectSection(uint32_t section, const uint8_t** bits, uint32_t* bytes) override;
  uint16_t DefaultOutputLevel() const override;
  void FocusCalibrationPrint() override;

 private:
  void LscBaseChoose();
  void ModuleRecordFill();
  void DistortionFromNvm();
  void SysCfgColourReCal(const uint8_t* block);
  void SysCfgExtrinsics(const uint8_t* block);
  void SysCfgDistortion(const uint8_t* block);
  void ApsFromDistortion(sApsCalData& aps) const;

  uint16_t lscBase = 192;
  uint8_t lscVersion = 0;
  const PDAF::SensorDescr* pdafDescriptor = nullptr;
  PDAF::SensorUnit* pdafUnit = nullptr;
  sDistortionCalData* distortionCal = nullptr;
  const uint8_t* sysCfgPayload = nullptr;
  uint32_t sysCfgLength = 0;
  uint8_t coordinateModel = 0;
  const uint8_t* colourReCalBlock = nullptr;
  const uint8_t* auxiliaryBlock = nullptr;
  const uint8_t* extrinsicsBlock = nullptr;
  const uint8_t* distortionBlock = nullptr;
  const uint8_t* apsBlockA = nullptr;
  const uint8_t* apsBlockB = nullptr;
};

}  // namespace irisk
