// The IMX372: the IMX343 family's member in the back super-wide camera, at I2C 0x20, with eleven
// modes (6, 7 and 10 are its SIFR modes), register sets by module build, fab variant and pixel
// frequency, a 24 MHz input clock, a lane polarity swap, and module memory read only through the
// dual-camera calibration parser. Its probe also takes IMX353 chips whose module names camera
// project 0x28 or 0.
//
// The IMX372X probe takes an IMX356 chip in the same camera position and drives it as an IMX372.

#pragma once

#include <cstdint>

#include "irisk/drivers/sensors/CImageSensorIMX353.h"

namespace irisk {

class CImageSensorIMX372 : public CImageSensorIMX353 {
 public:
  static constexpr uint32_t kSensorId = 0x372;
  static constexpr uint32_t kModes = 11;
  static constexpr uint32_t kDefectsMax = 500;
  static constexpr uint32_t kHermitBytes = 25;
  static constexpr uint16_t IMX372_Narvo_Freq[kLinkRates] = {31080, 30500, 30020, 29950};
  /// The module-memory bytes of the probe's look at the module record.
  static constexpr uint32_t kProbeHeaderBytes = 44;
  static constexpr uint32_t kProbeRecordBytes = 65;

  /// Null when the module data name another sensor, the identity is neither an IMX372's nor an
  /// IMX353's, the calibration memory does not answer, or an IMX353's module names another
  /// camera project than 0x28 or 0. A failed identity read switches the module off.
  static CImageSensor* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* owner,
                                  uint64_t moduleRecord, uint8_t option, uint32_t channel);
  static void PowerOnSequence(const sPowerRailInfo* rails);
  static void PowerOffSequence(const sPowerRailInfo* rails);

  CImageSensorIMX372(const char* name, vrm::CObject* parent, CSMBusController* bus,
                     const sSensorModuleDeviceData* moduleData, bool simulate);

  uint64_t IDGet() const override { return kSensorId; }
  void PowerOn() override { PowerOnSequence(&railInfo); }
  void PowerOff() override { PowerOffSequence(&railInfo); }
  int InitSettingsSet(uint32_t registerListIndex) override;
  int FullLinkTraining() override;
  int ModuleInfoGet() override;
  int ConfigSet(uint32_t mode) override { return MemberConfigSet(mode, 24, false); }
  int ConfigUpdate(uint32_t mode) override;
  const sCImageSensorConfig* ConfigGet(uint32_t mode) override;
  /// 0-3 select a link rate; a larger value taken as 16 bits is a raw word for the running
  /// sensor above 0x1000 (not stored) and refused (1) up to it.
  int MipiFreqConfigSet(uint32_t selection) override;
  uint32_t MipiFreqGet(uint32_t entry) override;
  uint64_t LpdpFreqGet(uint32_t entry) override { return LpdpFreqUnsignedGet(entry); }
  uint32_t FineIntegrationGet(uint32_t mode) const override;
  uint32_t coarseIntLinesMinGet(uint32_t mode) override { return mode == 5 || mode == 7 ? 16 : 8; }
  uint32_t OffsetForSifrRDHeightGet() override { return CurrentMode() == 7 ? 241 : 57; }
  float SensorTemperatureReadGet() override { return TemperatureRead(); }
  uint32_t SifrReadoutOffsetQuery(uint32_t value) override {
    return CImageSensorIMX343::SifrReadoutOffsetQuery(value);
  }
  void PerModuleLSCInfoGet(uint8_t* width, uint8_t* height, uint16_t* size) override;
  void PerModuleLSCGet(uint8_t* valid, uint8_t* data, float* xGrid, float* yGrid) override;
  int BlackLevelClampEnable(bool) override { return 0; }
  void BinningModeSupportGet(uint32_t mode, uint32_t* out) override;
  uint64_t FocusPixelMaxCountGet(bool) override { return 0; }
  void PDAFInfoGet(uint32_t mode, PDAF::Sensor* out) override;
  void ReadOutSizeSet(bool custom, uint16_t, uint16_t, uint16_t firstRow, uint16_t lastRow,
                      uint16_t outputHeight, bool flag) override {
    AlignedReadOutSizeSet(custom, firstRow, lastRow, outputHeight, flag);
  }
  int IsSifrOnGet(uint32_t mode) override { return mode == 6 || mode == 7 || mode == 10 ? 1 : 0; }
  void GetBasicModuleInfo(bool* a, bool* b, eSensorType* type, bool* c) override;
  void SensorDigitalCropGet(uint16_t* x, uint16_t* y) override;
  uint32_t FrameSizeQuery(uint32_t lines, bool roundUp) override;
  float GetFixedPinHoleFocalLength(bool& valid) override;

  int ModuleInfoGet_New();
  void LoadDefectTable(uint16_t base1, uint16_t base2, uint16_t xOffset, uint16_t yOffset);
  /// The G build: the module whose dual-camera parser reads project version 0x10.
  bool GBuild() const;
  const sMemberTableSet& MemberTableSetGet() const override;
  uint8_t LensShadingRevisionGet() const { return lensShadingRevision; }
  uint8_t RawChipRevisionGet() const { return rawChipRevision; }

 protected:
  const sCImageSensorConfig* ModeTableFor(uint8_t revision, uint32_t pixFreq) const override;
  uint32_t ModeCountGet() const override { return kModes; }
  const imx343_tables::sReadoutWindow* ReadoutWindowFor(uint32_t mode) const override;
  const sAlignedReadoutWindow* AlignedWindowFor(uint32_t mode) const override;
  const uint16_t* LinkRatesGet() const override { return IMX372_Narvo_Freq; }
  /// Writes the channel's lane polarity swap, when it has one.
  void PolaritySwapWrite(const char* operation, int line);

  uint8_t rawChipRevision = 0;
  uint8_t hermitList[kHermitBytes] = {};
  uint16_t hermitBytePosition = 0;
  uint8_t lensShadingRevision = 0xFF;
};

class CImageSensorIMX372X {
 public:
  /// An IMX372 object for an IMX356 chip; null for any other identity or a failed read. The
  /// rails are not touched.
  static CImageSensor* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* owner,
                                  uint64_t moduleRecord, uint8_t option, uint32_t channel);
  /// The same without a channel for the object.
  static CImageSensor* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* owner,
                                  uint64_t moduleRecord, uint8_t option);
};

}  // namespace irisk
