// The IMX356: the IMX353's successor at I2C 0x20 with ten modes (modes 7 and 9 are its SIFR
// modes), a 12 MHz input clock, one register set per pixel frequency completed by a fab-specific
// patch, readout windows aligned per mode, and a temperature read. Its probe also takes IMX353
// chips whose module marks sensor revision 3 or 4.
//
// The IMX356A is the IMX356 in the Kq8x tele module: its own rails, a 24 MHz input clock, one
// register set per fab variant, its own link training, and defect lists with derived pixels.

#pragma once

#include <cstdint>

#include "irisk/drivers/sensors/CImageSensorIMX353.h"

namespace irisk {

class CDefectPixelList;

class CImageSensorIMX356 : public CImageSensorIMX353 {
 public:
  static constexpr uint32_t kSensorId = 0x356;
  static constexpr uint16_t IMX356_Narvo_Freq[kLinkRates] = {31080, 30500, 30020, 29950};

  /// Null when the module data name another sensor, the identity is neither an IMX356's nor an
  /// IMX353's, the calibration memory does not answer, or an IMX353's module marks another
  /// sensor revision than 3 or 4. The rails are not touched.
  static CImageSensor* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* owner,
                                  uint64_t moduleRecord, uint8_t option, uint32_t channel);

  CImageSensorIMX356(const char* name, vrm::CObject* parent, CSMBusController* bus,
                     const sSensorModuleDeviceData* moduleData, bool simulate);

  uint64_t IDGet() const override { return kSensorId; }
  int InitSettingsSet(uint32_t registerListIndex) override;
  int ModuleInfoGet() override;
  int ConfigSet(uint32_t mode) override;
  /// 0-3 select a link rate, 0xFFFF switches link power management off, 0x1001-0xFFFE are raw
  /// link-rate words; 1 for 4-0x1000.
  uint64_t LpdpFreqGet(uint32_t entry) override;
  uint32_t FineIntegrationGet(uint32_t mode) const override;
  uint32_t coarseIntLinesMinGet(uint32_t mode) override;
  uint32_t OffsetForSifrRDHeightGet() override;
  /// Degrees C.
  float SensorTemperatureReadGet() override;
  void ReadOutSizeSet(bool custom, uint16_t, uint16_t, uint16_t firstRow, uint16_t lastRow,
                      uint16_t outputHeight, bool flag) override;
  int IsSifrOnGet(uint32_t mode) override { return mode == 7 || mode == 9 ? 1 : 0; }
  void SensorDigitalCropGet(uint16_t* x, uint16_t* y) override;
  /// Programs the input clock for the module's reference clock.
  virtual void InputClockFreqSet();

  /// The readout-geometry search over the pixel frequency's set.
  void GetRegisterValues(uint16_t* out);
  uint8_t RawChipRevisionGet() const { return rawChipRevision; }
  const sMemberTableSet& MemberTableSetGet() const override;

 protected:
  const sCImageSensorConfig* ModeTableFor(uint8_t revision, uint32_t pixFreq) const override;
  const imx343_tables::sReadoutWindow* ReadoutWindowFor(uint32_t mode) const override;
  const uint16_t* LinkRatesGet() const override { return IMX356_Narvo_Freq; }
  uint32_t RawOverrideLastGet() const override { return 0xFFFE; }
  const sAlignedReadoutWindow* AlignedWindowFor(uint32_t mode) const override;
  /// The IMX356's revision and fab reads, with `line` printed (0: the IMX356's own line).
  void RevisionsRead(bool ownLine);
  /// The configuration number that the version lines print.
  uint16_t MemberConfigurationNumber() const;
  /// The register set's list `index` and initial list.
  void MemberSetSend(const sMemberTableSet& set, uint32_t index);
  /// What follows the lists in every member's register set: input clock, link tuning, link
  /// bytes, reads and output stage.
  void MemberLinkSettings(uint32_t registerListIndex, const uint16_t* rates);

  uint8_t rawChipRevision = 0;
};

class CImageSensorIMX356A : public CImageSensorIMX356 {
 public:
  static constexpr uint32_t kDefectsMax = 500;
  static constexpr uint32_t kHermitBytes = 25;
  static constexpr uint16_t IMX356A_Narvo_Freq[kLinkRates] = {31080, 30500, 30020, 29950};

  /// Null when the module data name another sensor or the identity is neither an IMX356's nor an
  /// IMX353's; a failed identity read switches the module off.
  static CImageSensor* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* owner,
                                  uint64_t moduleRecord, uint8_t option, uint32_t channel);
  static void PowerOnSequence(const sPowerRailInfo* rails);
  static void PowerOffSequence(const sPowerRailInfo* rails);

  using CImageSensorIMX356::CImageSensorIMX356;

  void PowerOn() override { PowerOnSequence(&railInfo); }
  void PowerOff() override { PowerOffSequence(&railInfo); }
  int InitSettingsSet(uint32_t registerListIndex) override;
  /// 0 when the lanes locked and the training result is good, 1 otherwise.
  int FullLinkTraining() override;
  int ModuleInfoGet() override;
  int ConfigSet(uint32_t mode) override { return CImageSensorIMX356::ConfigSet(mode); }
  void PerModuleLSCInfoGet(uint8_t* width, uint8_t* height, uint16_t* size) override;
  void PerModuleLSCGet(uint8_t* valid, uint8_t* data, float* xGrid, float* yGrid) override;
  int BlackLevelClampEnable(bool) override { return 0; }
  int ExtBaseCalDataSet(sExtBaseCalData*) override { return 0; }
  void InputClockFreqSet() override;

  /// Builds the defect list from the module image (`base2` is not used).
  void LoadDefectTable(uint16_t base1, uint16_t base2, uint16_t xOffset, uint16_t yOffset);
  /// The `index`-th pixel of a defect entry at (`column`, `row`).
  static void GetDerivedDefect(uint8_t section, uint8_t index, uint8_t direction, int16_t column,
                               int16_t row, int16_t& outColumn, int16_t& outRow);
  void GetRegisterValues(uint16_t* out);
  const sMemberTableSet& MemberTableSetGet() const override;
  uint8_t LensShadingRevisionGet() const { return lensShadingRevision; }

 protected:
  const uint16_t* LinkRatesGet() const override { return IMX356A_Narvo_Freq; }

  uint8_t hermitList[kHermitBytes] = {};
  uint16_t hermitBytePosition = 0;
  uint8_t lensShadingRevision = 0xFF;
};

/// The IMX356A's defect decoding, which the IMX372 shares: sections 0-10 from the module image
/// at `base1`, then the two hermit lists (null, or `hermitBytes` bytes each, with their counts),
/// into `list` in sensor coordinates.
void DerivedDefectsDecode(const uint8_t* image, uint32_t imageBytes, uint16_t base1,
                          uint16_t xOffset, uint16_t yOffset, const uint8_t* d50Hermit,
                          uint32_t d50Count, const uint8_t* darkHermit, uint32_t darkCount,
                          uint32_t hermitBytes, CDefectPixelList& list);

}  // namespace irisk
