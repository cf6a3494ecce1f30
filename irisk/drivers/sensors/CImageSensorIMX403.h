// The IMX403: a 4224 x 3176 Bayer sensor of the IMX343 family whose pixels reach the ISP over the
// LPDP serial link and whose registers are reached over I2C at 0x10. Nine modes (two of them SIFR
// modes that stack two readouts of each frame), two arrays of link frequencies that the host can
// switch between or override, and a 6144-byte calibration memory inside the sensor.
//
// It keeps the IMX343's register access, per-frame exposure, gain and frame-length updates, reset,
// standby, test patterns, black level and calibration-memory reader, and replaces the probe, the
// mode tables, the start-up lists, the link set-up and training, the readout window with its
// quiet time, the module record, the defect table, lens shading and phase-detection geometry.
//
// Per-frame controls are queued on the bus controller and sent by one trigger; start-up, mode
// changes, frame-rate changes, streaming start and stop and the temperature read are immediate.
// The calls run on the task of the capture filter that owns the sensor; the driver takes no lock.

#pragma once

#include <cstdint>

#include "irisk/drivers/sensors/CImageSensorIMX343.h"

namespace irisk {

class CNVMParserDualCamera;

class CImageSensorIMX403 : public CImageSensorIMX343 {
 public:
  static constexpr uint32_t kSensorId = 0x403;
  static constexpr uint32_t _IMX403_CFG_NUM = 9;
  static constexpr uint32_t kModes = _IMX403_CFG_NUM;
  static constexpr uint32_t kNvmBytes = 6144;
  static constexpr uint16_t kFullWidth = 4224;
  static constexpr uint32_t kFullHeight = 3176;
  static constexpr uint16_t kExposureMargin = 64;  // lines
  static constexpr uint32_t kIntegrationLinesMax = 0x7FFFE;
  static constexpr uint32_t kExposureMaskBinnedBoth = 0x7FFFC;
  static constexpr uint32_t kCoarseLinesMin = 16;
  static constexpr uint32_t kLinkArrays = 2;
  static constexpr uint32_t _IMX403_FREQ_TOT = 6;  // the first array's
  static constexpr uint32_t kFrequenciesFirst = _IMX403_FREQ_TOT;
  static constexpr uint32_t kFrequenciesSecond = 7;
  /// The frequency selection that gives the link back to the sensor's own rate.
  static constexpr uint32_t kFrequencyReset = 0xFFFF;
  /// Above it a frequency selection is a link-rate code itself (200 kHz units).
  static constexpr uint32_t kFrequencyCodeFloor = 4096;
  static constexpr uint8_t kNotSet = 0xFF;
  static constexpr uint32_t kPdafUnitBytes = 5482;

  /// The link frequencies of the two arrays, in units of 200 kHz.
  static constexpr uint16_t _IMX403_Narvo_Freq[kFrequenciesFirst] = {37550, 37820, 38200,
                                                                     38500, 39130, 39240};
  static constexpr uint16_t _IMX403_Narvo_Freq2[kFrequenciesSecond] = {20730, 20890, 20180, 20380,
                                                                       20630, 20920, 19910};

  /// A mode's readout in sensor columns and rows, and the digital crop inside it.
  struct sReadoutPosition {
    int16_t firstColumn;
    int16_t lastColumn;
    int16_t firstRow;
    int16_t lastRow;
    int16_t cropColumns;
    int16_t cropRows;
  };

  /// The driver when the identity reads 04 03 and the calibration memory answers; the plain one,
  /// or the Yq627 one on boards 90, 91, 95 and 96. Null when the sensor does not answer (its
  /// rails are then off) or is another one (its rails are left as they are). `moduleRecord` is
  /// the address of the host's sensor block, already mapped (0: none).
  static CImageSensor* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* owner,
                                  uint64_t moduleRecord, uint8_t option, uint32_t channel);

  CImageSensorIMX403(const char* name, vrm::CObject* parent, CSMBusController* bus,
                     const sSensorModuleDeviceData* moduleData);
  ~CImageSensorIMX403() override;

  uint64_t IDGet() const override { return kSensorId; }

  // Register programming, modes and the link.
  /// Resets the sensor, sends the lists of its revision and variant, then the link registers.
  int InitSettingsSet(uint32_t registerListIndex) override;
  /// Logs the outcome and answers 0 whatever it was.
  int FullLinkTraining() override;
  int ModuleInfoGet() override;
  int ConfigSet(uint32_t mode) override;
  int ConfigUpdate(uint32_t mode) override;
  /// 0-5 (0-6 in the second array) selects a frequency, above 4096 is a link-rate code, 0xFFFF
  /// gives the sensor back its own rate; 1 when refused.
  int MipiFreqConfigSet(uint32_t selection) override;
  /// The current array's entry in Hz (halved for the MIPI form); 0 past the array.
  uint32_t MipiFreqGet(uint32_t entry) override;
  uint64_t LpdpFreqGet(uint32_t entry) override;
  uint32_t PixFreqGet(uint32_t entry) override;
  /// 1 for an array other than 0 and 1.
  int CurrAgileFreqArraySet(uint32_t array, uint32_t* frequencies, uint32_t count) override;
  uint32_t FineIntegrationGet(uint32_t mode) const override;
  uint32_t coarseIntLinesMinGet(uint32_t) override { return kCoarseLinesMin; }

  // Streaming.
  using CImageSensorIMX343::StreamingStart;
  int StreamingStart() override;
  int StreamingStop() override;
  int StreamingStart(uint32_t frameLength, uint32_t exposure, uint32_t gain) override;

  // Geometry, timing and controls.
  uint32_t OffsetForSifrRDHeightGet() override { return 185; }
  uint32_t GetMinVSizeForBracketing() override;
  /// `delay` and `width` in microseconds.
  int FlashOutPulseConfig(float delay, float width) override;
  /// Degrees C, read now.
  float SensorTemperatureReadGet() override;
  int InfoGet(sCImageSensorInfo* info) override;
  void StaticDefectTableGet(uint32_t mode, sCImageSensorStaticDefecTableInfo* table,
                            uint32_t* count, sCIspStaticDPCData* dpc) override;
  void PerModuleLSCInfoGet(uint8_t* columns, uint8_t* rows, uint16_t* bytes) override;
  void PerModuleLSCGet(uint8_t* valid, uint8_t* data, float* xGrid, float* yGrid) override;
  int BlackLevelClampEnable(bool) override { return 0; }
  int ExtBaseCalDataSet(sExtBaseCalData*) override { return 0; }
  /// The pixel-defect coefficients of the sectioned image's parser, which alone holds them here.
  int FPDCGet(sCIspCmdChSensorFPDCGet* cmd) override;
  void ThumbnailSet(uint64_t hDivisor, uint64_t vDivisor) override;
  void ThumbnailGet(uint32_t mode, uint32_t* hDivisor, uint32_t* vDivisor, uint64_t* width,
                    uint64_t* height) override;
  void PDAFInfoGet(uint32_t mode, PDAF::Sensor* out) override;
  void ReadOutSizeSet(bool window, uint16_t, uint16_t, uint16_t firstRow, uint16_t lastRow,
                      uint16_t outputRows, bool) override;
  /// 0 when accepted, 1 when refused.
  int SensorHsOutputLevelSet(uint16_t millivolts) override;
  int IsSifrOnGet(uint32_t mode) override;
  uint32_t SifrBinningFactorGet(uint32_t) override { return 1; }
  uint32_t FrameSizeQuery(uint32_t rows, bool roundUp) override;
  void UpdateQuietTime() override;
  uint32_t ComputeQuietTime(uint32_t rows, bool flag) override;

  /// Queues the sync registers of the sync mode and sends the whole queue.
  uint32_t MultiDeviceSyncConfig();
  int ModuleInfoGet_Old();
  /// Programs the two lanes' output level and the emphasis after them.
  void SetHSOutputReg(int millivolts);

  // State that callers read.
  uint16_t ChipRevisionWordGet() const { return chipRevisionWord; }
  uint8_t ChipVariantGet() const { return chipVariant; }
  uint32_t LinkOverrideCodeGet() const { return overrideCode; }
  uint8_t LinkOverrideEnableGet() const { return overrideEnable; }
  uint8_t LinkControlGet() const { return linkControl; }
  uint32_t FullReadoutHeightGet() const { return readoutHeight; }
  uint32_t WindowReadoutHeightGet() const { return windowReadoutHeight; }
  bool QuietTimeDirty() const { return quietTimeRefresh != 0; }
  /// q0 to q7 of the last computation.
  const uint32_t* QuietTimeGet() const { return quietTime; }

 protected:
  const sCImageSensorConfig* ModeTableFor(uint8_t revision, uint32_t pixFreq) const override;
  uint32_t ModeCountGet() const override { return configCount; }
  bool DigitalCropFor(uint32_t mode, uint16_t* x, uint16_t* y) const override;
  /// The readout position of `mode`; null past the table.
  const sReadoutPosition* ReadoutPositionFor(uint32_t mode) const;
  /// The entries of the current frequency array.
  virtual const uint16_t* FrequencyArray() const;
  virtual uint32_t FrequencyCount() const;
  /// Whether a mode's window of `height` rows stacks two readouts, of which the geometry is one.
  virtual bool PdafStacked(uint32_t mode, int32_t height);
  /// The lens-shading grid: 17 x 13 when `fine`, else 15 x 11; its positions when both arrays
  /// are given.
  static void LscGridSizeGet(bool fine, uint8_t* columns, uint8_t* rows, uint16_t* bytes);
  static void LscGridCopy(bool fine, float* xGrid, float* yGrid);
  /// Whether the chip is a second-revision sample (revision 2 or later).
  bool SecondRevision() const { return (chipRevisionWord & 0x0E) != 0; }
  /// The module's configuration number, printed as C%04X.
  uint16_t ConfigurationValue() const;
  /// The link registers, the readout reads, the output level and the output stage that close
  /// every start-up.
  void LinkAndReadoutSetUp();
  /// The identity registers, the calibration memory and the link-frequency bookkeeping.
  void IdentityAndMemoryRead();
  /// The layout, the defect list, the output level, the colour filter and the shading version.
  void ModuleRecordFill();
  /// Decodes the phase-detection unit from the calibration parser's maps, when it has them.
  void PdafUnitDecode();
  /// The sectioned-image parser when the image has an older header, and the sixth layout's.
  void SectionedAndWholeImageParsersCreate();
  /// The finer shading grid: the new layout's, unless the dual-camera parser's shading format
  /// says otherwise.
  bool LscGridFine();
  /// The lines of `exposure` clocks for the current mode, at most `cap` and at least 2.
  uint32_t LinesOf(uint32_t exposure, int64_t cap) const;

  const sCImageSensorConfig* modeTable = nullptr;
  const sReadoutPosition* readoutPositions = nullptr;
  uint8_t linkControl = kNotSet;     // mirrored into both bytes of 0x0525
  uint8_t overrideEnable = kNotSet;  // 0x0550
  uint32_t overrideCode = 0;         // 0x0528 in place of the table value when not 0
  uint8_t linkLanes = 2;             // 0x0551 and 0x0552
  uint16_t chipRevisionWord = 0;     // 0x0002 << 8 | 0x0008 & 0x0F
  uint8_t chipVariant = 0;           // 0x0002 >> 6; 3 is a TY sample
  uint32_t windowReadoutHeight = 0;
  uint32_t quietTime[8] = {};
};

}  // namespace irisk
