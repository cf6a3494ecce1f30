// The IMX403 on the Yq627 boards (90, 91, 95 and 96): six modes of its own for second-revision
// samples, a master/slave pair of cameras on boards 90 and 91, and the embedded-data line that
// the sensor sends with each frame, from which the exposure, gains, temperature and frame count
// the frame really had are read back.
//
// On boards 90 and 91 the sensor learns at power-on whether it is the master (which can switch an
// I2C broadcast path to both sensors on) or the slave (which works on the simulated bus while it
// streams in a slave sync mode, so that only the master's broadcast writes reach the sensors).

#pragma once

#include <cstdint>

#include "irisk/drivers/sensors/CImageSensorIMX403.h"

namespace irisk {

class CImageSensorIMX403Yq627 final : public CImageSensorIMX403 {
 public:
  /// Pairs {register, value} of the embedded-data table.
  static constexpr uint32_t kEmbeddedPairs = 200;
  static constexpr uint32_t kEmbeddedTableBytes = kEmbeddedPairs * 4;
  static constexpr uint32_t kEmbeddedDataType = 8;
  static constexpr uint32_t kEmbeddedLineBytes = 672;
  static constexpr uint32_t kNoClamp = 0xFFFFFFFF;
  // Board GPIO rows of the pair.
  static constexpr uint32_t kGpioBroadcastA = 35;  // also the master strap
  static constexpr uint32_t kGpioBroadcastB = 36;
  static constexpr uint32_t kGpioPairReset = 26;

  CImageSensorIMX403Yq627(const char* name, vrm::CObject* parent, CSMBusController* bus,
                          const sSensorModuleDeviceData* moduleData);
  ~CImageSensorIMX403Yq627() override;

  /// Pair control: 0 the broadcast path (a) with a shutter clamp below b lines, 1 the master's
  /// own bus at 400 kHz, 2 the slave's reset of the pair's logic. Always 0.
  uint64_t SpecialFn(uint64_t type, uint64_t a, uint64_t b, uint64_t c) override;
  void PowerOn() override;
  int InitSettingsSet(uint32_t registerListIndex) override;
  int ModuleInfoGet() override;
  using CImageSensorIMX343::AnalogGainUpdate;
  using CImageSensorIMX403::StreamingStart;
  /// The single-gain update: the second gain is not used.
  int AnalogGainUpdate(uBTColorEntry16 gain, uBTColorEntry16) override {
    return CImageSensorIMX343::AnalogGainUpdate(gain);
  }
  int ExposureUpdate(uint32_t exposure) override;
  int ExposureUpdate(uint32_t exposure, uint32_t sifrExposure) override;
  int ExposureWithTotalVUpdate(uint32_t frameLength, uint32_t exposure) override;
  int TotalVSizeSet(uint32_t frameLength) override;
  int TotalVSizeSet(uint32_t frameLength, uint32_t sifrOffset) override;
  /// Frame length (unless the master's broadcast holds it), SIFR offset, exposure and SIFR
  /// exposure, each only when given, in one batch; the trigger's result when it refuses.
  int ExposureWithTotalVUpdate(uint32_t frameLength, uint32_t sifrOffset, uint32_t exposure,
                               uint32_t sifrExposure) override;
  int StreamingStart() override;
  int StreamingStop() override;
  float SensorTemperatureReadGet() override;
  void ThumbnailSet(uint64_t hDivisor, uint64_t vDivisor) override;
  void PDAFInfoGet(uint32_t mode, PDAF::Sensor* out) override;
  void GetBasicModuleInfo(bool* a, bool* b, eSensorType* type, bool* c) override;
  int IsSifrOnGet(uint32_t) override { return 0; }
  /// 1 when the line was decoded into the table, else 0.
  int ParseEmbeddedData(void* line, uint64_t length) override;
  /// 1 with the frame's analog and digital gains (8.8) and exposure (pixel clocks), else 0.
  int GetExpoSettingFromEmbeddedData(uBTColorEntry16* analog, uBTColorEntry16* digital,
                                     uint32_t* exposure) override;
  uint32_t GetFrameCount() override;

  /// Decodes an embedded-data line into `pairs` {register, value} pairs of `table`. 1 at the
  /// line's end; 0 for an unknown tag (printed, with the line) or when the table is full.
  static int ParseEmbeddedData(const void* line, uint64_t length, uint16_t* table,
                               uint32_t pairs = kEmbeddedPairs);

  // State that callers read.
  bool IsMaster() const { return master != 0; }
  uint32_t ShutterClampGet() const { return shutterClamp; }
  bool EmbeddedValid() const { return embedded.valid != 0; }
  /// The raw temperature of the last embedded line, high byte first.
  uint16_t EmbeddedTemperatureGet() const {
    return static_cast<uint16_t>(embedded.temperature[0] << 8 | embedded.temperature[1]);
  }
  const uint16_t* EmbeddedTableGet() const { return embeddedTable; }

 private:
  /// Whether the calibration parser names a camera build that carries focus pixels.
  bool FocusPixelBuild();
  /// The values of the last embedded line; cleared together.
  struct sEmbedded {
    uint8_t valid;
    uint8_t frameCount;
    uint8_t analogCode;
    uint8_t digitalCode;
    uint8_t temperature[2];  // high, low
    uint8_t exposure[3];     // high to low
  };

  /// Boards 90 and 91, where the two cameras are a pair.
  static bool PairBoard();
  void GpioSet(uint32_t row, bool on);
  void NvmHeadPrint() const;

  uint16_t* embeddedTable = nullptr;
  sEmbedded embedded = {};
  uint32_t shutterClamp = kNoClamp;
  uint8_t master = 0;
};

}  // namespace irisk
