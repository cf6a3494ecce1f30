// The IMX503: the IMX403's successor, with the same 4224 x 3176 array, serial-link pixel path and
// I2C address 0x10. Twenty-one modes with register lists by chip variant, two arrays of six link
// frequencies, an 8192-byte calibration memory with a bit-packed defect list, quiet-time registers
// written with every readout-window change, five more test patterns, register overrides loaded by
// a debug command, and split phase detection: a second output stream that carries a luminance
// image of a window of the frame, two interleaved lines per luminance row.
//
// It keeps the IMX403's operations where this sensor does not differ: per-frame updates, link
// frequency rules, output level, frame rate, temperature, the defect table's formats.
//
// The calls run on the task of the capture filter that owns the sensor; the driver takes no lock.

#pragma once

#include <cstdint>

#include "irisk/drivers/sensors/CImageSensorIMX403.h"

namespace irisk {

class CImageSensorIMX503 final : public CImageSensorIMX403 {
 public:
  static constexpr uint32_t kSensorId = 0x503;
  static constexpr uint32_t kModes = 21;
  static constexpr uint32_t kNvmBytes = 8192;
  static constexpr uint32_t kFrequencies = 6;
  static constexpr uint32_t kDefectsMax = 600;
  static constexpr uint32_t kTestPatterns = 18;
  static constexpr uint32_t kWorkingPairs = 128;
  static constexpr uint32_t kPacketBytes = 384;
  /// The debug command that loads register overrides.
  static constexpr uint64_t kOverrideCommands = 0x20181101;
  static constexpr uint64_t kSplitPDSizeReport = 2;

  static constexpr uint16_t _IMX503_Narvo_Freq[kFrequencies] = {43000, 43250, 43600,
                                                                44000, 44800, 43030};
  static constexpr uint16_t _IMX503_Narvo_Freq2[kFrequencies] = {20750, 21650, 20900,
                                                                 21500, 21750, 21100};

  /// What the capture core reads of the split phase-detection stream.
  struct sSplitPDConfig {
    uint32_t capacity;  // the stream size of mode 3 with the full window
    uint8_t capable;
    uint8_t supported;    // the current mode has the stream
    uint8_t pixelFormat;  // 0: 12-bit values, 1: 10-bit
    uint8_t sensorFlag;   // register 0xD60E
    uint32_t x0;          // the luminance window, inclusive, in output pixels
    uint32_t y0;
    uint32_t x1;
    uint32_t y1;
    uint16_t interleaveRate;  // padded luminance line, bytes
    uint16_t scale;           // high byte: horizontal exponent; low byte: register 0x02A5
    uint32_t streamBytes;     // without packet headers
    uint32_t lineBytes;
    uint32_t paddedLineBytes;
    uint32_t lumaWidth;
    uint32_t lumaHeight;
    uint32_t packetBytes;
  };

  /// The driver when the identity reads 05 03, or 00 00 with register 0x0510 answering, and the
  /// calibration memory answers. Null otherwise; the rails stay on unless nothing answered.
  static CImageSensor* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* owner,
                                  uint64_t moduleRecord, uint8_t option, uint32_t channel);
  static void PowerOnSequence(const sPowerRailInfo* rails);

  CImageSensorIMX503(const char* name, vrm::CObject* parent, CSMBusController* bus,
                     const sSensorModuleDeviceData* moduleData);
  ~CImageSensorIMX503() override;

  /// Override commands from host memory (start, end), or the split stream's size report.
  uint64_t SpecialFn(uint64_t type, uint64_t a, uint64_t b, uint64_t c) override;
  uint64_t IDGet() const override { return kSensorId; }
  void PowerOn() override { PowerOnSequence(&railInfo); }
  int InitSettingsSet(uint32_t registerListIndex) override;
  int FullLinkTraining() override;
  int ModuleInfoGet() override;
  int ConfigSet(uint32_t mode) override;
  int ConfigUpdate(uint32_t mode) override;
  uint32_t FineIntegrationGet(uint32_t mode) const override;
  uint32_t coarseIntLinesMinGet(uint32_t) override { return 4; }
  using CImageSensorIMX403::StreamingStart;
  int StreamingStop() override;
  int StreamingStart(uint32_t frameLength, uint32_t exposure, uint32_t gain) override;
  uint32_t OffsetForSifrRDHeightGet() override { return 189; }
  int TestPatternSet(uint32_t pattern, bool on) override;
  int FlashOutPulseConfig(float delay, float width) override;
  int FlashOutRequest(bool on) override;
  int InfoGet(sCImageSensorInfo* info) override;
  void PerModuleLSCInfoGet(uint8_t* columns, uint8_t* rows, uint16_t* bytes) override;
  void PerModuleLSCGet(uint8_t* valid, uint8_t* data, float* xGrid, float* yGrid) override;
  void UpdateHdrWB(uint16_t, uint16_t) override {}
  void ThumbnailSet(uint64_t, uint64_t) override;
  void ThumbnailEnable(eImageSensorDataType, bool) override;
  void ReadOutSizeSet(bool window, uint16_t, uint16_t, uint16_t firstRow, uint16_t lastRow,
                      uint16_t outputRows, bool flag) override;
  int IsSifrOnGet(uint32_t mode) override;
  uint32_t FrameSizeQuery(uint32_t rows, bool roundUp) override;
  /// Writes the quiet-time registers at once; nothing on the simulated bus.
  uint32_t ComputeQuietTime(uint32_t rows, bool flag) override;
  void UpdateSifrQuietTime() override;

  // Split phase detection.
  uint32_t TotalHSizeSPDGet() const override { return splitLineLength / 2u; }
  int SplitPDOnGet() override { return splitOn; }
  void StreamInfoSet(uint32_t mode) override;
  uint32_t GetCITLossForSPD(uint32_t mode) override;
  uint64_t GetSplitPDConfig() override;
  int SplitPDCropSet(uint16_t x, uint16_t y, uint16_t width, uint16_t height) override;
  uint32_t SplitPDEnable(bool on) override;
  uint32_t SplitPDLumiOutEnable(bool on) override;
  void SplitPDLineTimeUpdate(bool on) override;
  int ConfigSplitPDSupported(uint32_t mode) override;
  /// The stream size of the current window in `mode`; the report with `verbose`.
  uint32_t GetSplitPDSize(uint32_t mode, bool verbose);
  /// Moves the luminance window; answers the stream size.
  uint32_t SplitPDCfgUpdate(uint32_t mode, uint16_t x, uint16_t y, uint16_t width, uint16_t height);
  void SplitPDLineLenSet(uint16_t mode);

  uint32_t MultiDeviceSyncConfig();
  /// The bit-packed defect groups of the calibration memory from `base` on.
  /// The dual-camera parser's hermit-defect lists, into the defect list.
  void HermitDefectsAdd(uint16_t columnOffset, uint16_t rowOffset);
  void LoadDefectTable(uint16_t base, uint16_t, uint16_t columnOffset, uint16_t rowOffset);

  // State that callers read.
  const sSplitPDConfig& SplitPDConfigGet() const { return splitConfig; }
  uint16_t SplitLineLengthGet() const { return splitLineLength; }
  uint32_t OverrideCountGet() const { return overrideCount; }

 protected:
  const uint16_t* FrequencyArray() const override;
  uint32_t FrequencyCount() const override { return kFrequencies; }
  bool PdafStacked(uint32_t mode, int32_t height) override;

 private:
  static bool WithoutSplitPD(uint32_t mode) { return mode == 7 || mode == 11 || mode == 19; }
  /// The current mode's output height, halved for a SIFR mode.
  uint32_t SplitPDHeight(const sCImageSensorConfig& record, uint32_t mode);
  /// The two quiet-time bursts for a window of `rows`.
  void QuietTimeWrite(uint32_t rows);
  void BurstQueue(uint8_t* burst, uint16_t reg, const uint32_t (&values)[2]);

  sSplitPDConfig splitConfig = {};
  uint8_t splitOn = 0;
  uint8_t lumaOn = 0;
  uint16_t splitLineLength = 6656;
  uint32_t lastWindow[4] = {};
  uint8_t windowChanged = 0;
  uint16_t working[kWorkingPairs * 2] = {};
  uint16_t* overrides = nullptr;  // {register, value} pairs
  uint32_t overrideCount = 0;
  uint8_t lscRevision = 0;
  uint8_t readoutWindowBurst[2 + 8] = {};
  uint8_t quietBurst[2][2 + 7] = {};
};

}  // namespace irisk
