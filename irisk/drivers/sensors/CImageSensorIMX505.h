// The IMX505: a Bayer sensor on the serial link (link frequency setting "Narvo") with a 4224 x
// 3176 pixel array, at I2C address 0x20, with eight modes centred in the array and one register
// revision. Its module's 6144-byte calibration memory is read with the family's page protocol and
// its defect list in the family's format; everything else the module holds (identity, serial
// number, colour, lens shading, hermit defects, distortion, extrinsics and the host's system
// configuration of boot argument 18) is decoded by the dual-camera calibration parser; for a
// module that the parser declines the driver answers as having none of it (no colour, no lens
// shading, no distortion or extrinsics, a serial of zeros).
//
// What the family does is in CImageSensorIMX405Family.h; this class adds its tables, its rails,
// its start-up and its window's centring.

#pragma once

#include <cstdint>

#include "irisk/drivers/sensors/CImageSensorIMX405Family.h"

namespace irisk {

class CNVMParserDualCamera;

class CImageSensorIMX505 final : public CImageSensorIMX405Family {
 public:
  static constexpr uint32_t kSensorId = 0x505;
  static constexpr uint32_t kModes = 8;
  static constexpr uint32_t kVersion = 0x010004;
  static constexpr uint16_t kPixelArrayWidth = 4224;
  static constexpr uint16_t kPixelArrayHeight = 3176;

  /// The last driver built.
  static inline CImageSensorIMX505* instance = nullptr;

  /// Rails on, then the identity 05 05 and a readable calibration memory: the driver, its rails
  /// left on. Null, with the rails off again, otherwise. The module-configuration byte is unused.
  static CImageSensor* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* owner,
                                  uint64_t moduleRecord, uint8_t moduleConfiguration,
                                  uint32_t channel);
  static void PowerOnSequence(const sPowerRailInfo& rails);
  static void PowerOffSequence(const sPowerRailInfo& rails);

  CImageSensorIMX505(const char* name, vrm::CObject* parent, CSMBusController* bus,
                     const sSensorModuleDeviceData* moduleData);
  ~CImageSensorIMX505() override;

  int InitSettingsSet(uint32_t index) override;
  /// Chip revision, calibration memory, the module record, output level and defects.
  int ModuleInfoGet() override;
  int StreamingStart() override;
  int StreamingStart(uint32_t lines, uint32_t exposure, uint32_t gain, uint32_t exposure2) override;
  /// The family's window, centred in the array, with the expected and programmed lines printed.
  void ReadOutOffsetGet(uint16_t* x, uint16_t* y, uint32_t mode) override;
  /// 0 when the check character is right, 1 otherwise; the text is kept either way.
  int getSensorSerialNumString() override;
  void PerModuleLSCInfoGet(uint8_t* columns, uint8_t* rows, uint16_t* bytes) override;
  void PerModuleLSCGet(uint8_t* valid, uint8_t* gains, float* x, float* y) override;
  void GetBasicModuleInfo(bool* a, bool* b, eSensorType* type, bool* d) override;
  /// 1 without the module's calibration parser.
  int DistCalDataGet(sDistortionCalData* out) override;
  int ExtBaseCalDataGet(sExtBaseCalData* out) override;
  /// 0 without the module's calibration parser.
  uint32_t GetProjectID() override;
  uint32_t GetProjectVer() override;
  /// The APS record's fixed pin-hole focal length; 0, with `valid` untouched, without the record.
  float GetFixedPinHoleFocalLength(bool& valid) override;

  /// The module record's part that the parser does not give.
  void ModuleInfoGet_New();

 protected:
  void PowerSequence(const sPowerRailInfo& rails, bool on) override;
  void LinkTrainingExtraWrite() override;
  uint32_t ModeWindowY(const sCImageSensorConfig& mode) const override;
  void ModeWindowReport(uint32_t start, uint32_t end, uint32_t fine) override;
  void StopWait() override {}
  uint32_t SecondExposureLines(uint32_t exposure, int64_t ceiling, uint32_t lines2) override;
  uint8_t NvmEccChoose(const uint8_t (&header)[64]) override;
  void NvmHeaderReport(const uint8_t (&header)[64], uint8_t ecc) override;
  uint32_t ExtraDefectSection(uint32_t section, const uint8_t** bits, uint32_t* bytes) override;
  void FocusCalibrationPrint() override;

 private:
  /// The rows and columns between the array's edge and a mode's window.
  uint32_t CentreY() const;
  uint32_t CentreX() const;
  /// Maps the host's system configuration of boot argument 18 and gives it to the parser; it
  /// stays wired while the parser reads from it.
  void SysCfgParse();

  CNVMParserDualCamera* calParser = nullptr;
  /// The full readout geometry by which the modes' windows are centred.
  uint16_t pixelArrayWidth = kPixelArrayWidth;
  uint16_t pixelArrayHeight = kPixelArrayHeight;
  const uint8_t* sysCfgPayload = nullptr;
  uint8_t hermitDefectBuffer[25] = {};
};

}  // namespace irisk
