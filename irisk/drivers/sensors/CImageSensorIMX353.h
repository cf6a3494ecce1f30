// The IMX353: the IMX343 family's sensor at I2C 0x20 with a tenth mode (mode 9, its SIFR mode,
// 4224 x 6048), the ZB and ZH module families with two fab variants each, its own link-rate and
// link power-management handling, and its own reading of the module memory. It is the base of
// the IMX353T, the IMX356 and the IMX372.
//
// The IMX353T is the IMX353 on board 0xA4: slower modes (four times the line length), one table
// for every revision and pixel frequency, and a short per-mode list of the board's after the
// register set.

#pragma once

#include <cstdint>

#include "irisk/drivers/sensors/CImageSensorIMX343.h"

namespace irisk {

/// A readout window of the family's later members: the IMX343's, and the rows it is aligned to.
struct sAlignedReadoutWindow {
  int16_t xStart;
  int16_t xEnd;
  int16_t yStart;
  int16_t yEnd;
  int16_t cropX;
  int16_t cropY;
  int16_t rowAlignment;
};

class CImageSensorIMX353 : public CImageSensorIMX343 {
 public:
  static constexpr uint32_t kSensorId = 0x353;
  static constexpr uint16_t kBusAddress = 0x20;
  static constexpr uint32_t kModes = 10;
  static constexpr uint32_t kSifrMode = 9;
  static constexpr uint16_t IMX353_Narvo_Freq[kLinkRates] = {31080, 30500, 30020, 29950};
  /// The link-rate index that switches the link's power management off.
  static constexpr uint32_t kAlpmDisable = 0xFFFF;
  static constexpr uint8_t kLinkByteUnset = 0xFF;

  /// One register table set: one list per mode it has, then its initial list.
  struct sMemberTableSet {
    const sCfgRegSetting* lists;
    uint32_t descriptors;  // the initial list is the last
    const char* name;
  };

  /// Null when the module data name another sensor, the identity is not an IMX353's or the
  /// calibration memory does not answer. The rails are not touched.
  static CImageSensor* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* owner,
                                  uint64_t moduleRecord, uint8_t option, uint32_t channel);

  CImageSensorIMX353(const char* name, vrm::CObject* parent, CSMBusController* bus,
                     const sSensorModuleDeviceData* moduleData, bool simulate);
  ~CImageSensorIMX353() override;

  uint64_t IDGet() const override { return kSensorId; }
  /// Resets the sensor and sends the module's initial list, mode list and patch, then the link
  /// settings; nothing calls the link-rate selection.
  int InitSettingsSet(uint32_t registerListIndex) override;
  int ModuleInfoGet() override;
  /// 1, with nothing changed, for a mode past the table or one whose register set has no list.
  int ConfigSet(uint32_t mode) override;
  int ConfigUpdate(uint32_t mode) override;
  const sCImageSensorConfig* ConfigGet(uint32_t mode) override;
  /// 0-3 select a link rate, 0xFFFF switches link power management off, 0x1001-0x7FFF are raw
  /// link-rate words; 1, with nothing changed, for the others.
  int MipiFreqConfigSet(uint32_t selection) override;
  uint32_t MipiFreqGet(uint32_t entry) override;
  uint64_t LpdpFreqGet(uint32_t entry) override;
  int InfoGet(sCImageSensorInfo* info) override;
  uint64_t NonImageDataMaxSizeGet(uint32_t mode) override;
  void ThumbnailGet(uint32_t mode, uint32_t* hDivisor, uint32_t* vDivisor, uint64_t* width,
                    uint64_t* height) override;
  int ExtBaseCalDataSet(sExtBaseCalData* data) override;
  void PDAFInfoGet(uint32_t mode, PDAF::Sensor* out) override;
  int SensorHsOutputLevelSet(uint16_t millivolts) override;
  int IsSifrOnGet(uint32_t mode) override { return mode == kSifrMode ? 1 : 0; }
  void SensorDigitalCropGet(uint16_t* x, uint16_t* y) override;
  /// Writes the four stored quiet-time values when they have changed.
  void UpdateQuietTime() override;
  uint32_t ComputeQuietTime(uint32_t lines, bool flag) override;
  void UpdateSifrQuietTime() override;

  /// The readout-geometry search over the selected set, ten values a mode.
  void GetRegisterValues(uint16_t* out);
  int ModuleInfoGet_Old();

  uint8_t SensorFabIdGet() const { return sensorFabId; }
  uint16_t ReadoutStartRowGet() const { return readoutStartRow; }
  uint8_t LinkUpdateByteGet() const { return linkTuning.enableA; }
  uint8_t AlpmByteGet() const { return linkTuning.enableB; }
  uint32_t QuietTimeValueGet(uint32_t index) const { return quietTimeValues[index & 3]; }
  bool QuietTimeRefreshGet() const { return quietTimeRefresh != 0; }
  /// The register table set that the module, revision, fab and pixel frequency select.
  virtual const sMemberTableSet& MemberTableSetGet() const;

 protected:
  const sCImageSensorConfig* ModeTableFor(uint8_t revision, uint32_t pixFreq) const override;
  uint32_t ModeCountGet() const override { return kModes; }
  const imx343_tables::sReadoutWindow* ReadoutWindowFor(uint32_t mode) const override;
  /// The module byte and the families it selects.
  bool ModuleIsZH() const;
  /// The SIFR rule for the third and fourth quiet-time values of the current mode.
  void SifrQuietTimeCompute(int64_t rows);
  /// Writes the link-update and power-management bytes and the link rate; `store` keeps the
  /// replacement of an unset byte.
  void LinkBytesApply(bool store, const uint16_t* rates);
  /// Reads the SIFR readout offset and the readout's first row and height.
  void ReadoutRowsRead();
  /// The member's link-rate table and the last raw link-rate word it takes.
  virtual const uint16_t* LinkRatesGet() const { return IMX353_Narvo_Freq; }
  virtual uint32_t RawOverrideLastGet() const { return 0x7FFF; }
  /// The later members' window table with its alignment; null past it (and for the IMX353).
  virtual const sAlignedReadoutWindow* AlignedWindowFor(uint32_t) const { return nullptr; }
  /// The later members' readout window: rounded out to the mode's row alignment, with the
  /// quiet time computed for it.
  void AlignedReadOutSizeSet(bool custom, uint16_t firstRow, uint16_t lastRow,
                             uint16_t outputHeight, bool flag);
  /// The later members' configuration, with the binned margin and whether the thumbnails are
  /// switched off.
  int MemberConfigSet(uint32_t mode, uint16_t binnedMargin, bool thumbnailsOff);
  /// The link rate of `entry`, or the override while the index (as 16 bits) is above 3.
  uint64_t LpdpFreqUnsignedGet(uint32_t entry);
  /// Degrees C from register 0x0129, through its enable while idle or when forced.
  float TemperatureRead();
  /// Sends list `index` of `set`; false when the set has none.
  bool MemberListSend(const sMemberTableSet& set, uint32_t index);

  uint8_t sensorFabId = 0;
};

class CImageSensorIMX353T : public CImageSensorIMX353 {
 public:
  static constexpr uint32_t kBoard = 0xA4;
  static constexpr uint32_t kModes = 9;

  /// Null unless the identity is an IMX353's and the board is 0xA4.
  static CImageSensor* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* owner,
                                  uint64_t moduleRecord, uint8_t option, uint32_t channel);

  CImageSensorIMX353T(const char* name, vrm::CObject* parent, CSMBusController* bus,
                      const sSensorModuleDeviceData* moduleData, bool simulate);

  /// The IMX353's, then the board's line-length list of the mode on board 0xA4.
  int InitSettingsSet(uint32_t registerListIndex) override;
  /// The IMX353's with the timing of this table; the current mode stays as it was.
  int ConfigSet(uint32_t mode) override;
  int ConfigUpdate(uint32_t mode) override;
  const sCImageSensorConfig* ConfigGet(uint32_t mode) override;
};

}  // namespace irisk
