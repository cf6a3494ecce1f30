// The driver of a dual-LED flash (a cool and a warm LED) behind one or two LM3566 chips: the
// chip's reset and configuration, power and standby, the torch (by code pair, by level and per
// LED), the pre-flash, the main flash armed for the sensor's strobe output, the currents and
// their limits, the fault report, and the colour model that picks the two LEDs' codes by colour
// temperature, colour mode and brightness.
//
// Every register write is a queued quick write sent at once by its own trigger, so that each goes
// out as one transfer in the order written. Code pairs hold the cool code in bits 14..8 and the
// warm code in bits 6..0. Calls come from the capture tasks; the driver takes no lock.
#pragma once

#include <cstdint>

#include "irisk/bases/CStrobeDriver.h"

namespace irisk {

class CSystemConfigurator;

class CStrobeLM3566 : public CStrobeDriver {
 public:
  static constexpr uint16_t kAddress = 0x63;
  static constexpr uint16_t kSecondAddress = 0x67;
  static constexpr uint8_t kLowestRevision = 3;

  /// A chip whose revision register answers at least 3, as the driver; null otherwise, and the
  /// bus's error count does not keep the expected miss. Some boards put the chip on the channel's
  /// flash bus or on a fixed bus instead of `bus`; a second flash bus of the channel carries the
  /// second chip.
  static CStrobeLM3566* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* parent,
                                   uint64_t channel = 0);
  /// IsAttached in the form of the strobe probe table.
  static CStrobeDriver* Probe(CSMBusController* bus, const char* name,
                              CSystemConfigurator* configurator, uint32_t channel);

  /// `secondBus`, when given, carries the second chip at its own address. The chips are reset
  /// and left powered off.
  CStrobeLM3566(const char* name, vrm::CObject* parent, CSMBusController* bus,
                CSMBusController* secondBus = nullptr, uint64_t channel = 0);

  void Info() const override;
  uint64_t IDGet() const override { return 0x3566; }
  int Reset() override;
  int Standby(bool enter) override;
  void PowerOn() override;
  void PowerOff() override;

  void SetColorMode(uint8_t mode, uint16_t value) override;
  void SetCCT(uint16_t cct, uint32_t level) override;
  uint32_t GetCStrMax() override { return colour_.cstr; }
  uint32_t GetCPreMax() override { return colour_.cpre; }
  uint32_t Fp2Cpre(uint8_t position, uint32_t a, uint32_t b, uint32_t c, uint16_t d, uint16_t e,
                   uint32_t clock) override;
  uint32_t gStrLookup(uint32_t preCodes, uint32_t flashCodes) override;
  uint32_t AdjustMainFlash(uint16_t scale, uint32_t flashCodes) override;
  void GetWhitePointProjector(uint32_t flashCodes, float* ratio, float* warmFraction,
                              eFlashLEDType* type, sPerModuleLEDCalibData* calibration) override;

  void SetTorch(uint32_t codes) override { TorchProgram(codes, false); }
  void SetPreFlash(uint32_t codes) override { TorchProgram(codes, true); }
  /// 0xFFFE keeps the programmed currents.
  int SetStrobe(uint32_t codes) override;
  int DurationGet(uint32_t* first, uint32_t* second) override;
  /// Resets the chip; the indicator's arguments are not used.
  void LEDIndicatorContrl(uint16_t, uint8_t, uint8_t) override { Reset(); }
  /// 0 is off; 255 or more the CPre pair at the torch's limit; between, that share of it.
  void LEDTorchControl(uint32_t level) override;
  /// Bits 31..24 and 23..16 the first chip's cool and warm LED, 15..8 and 7..0 the second's.
  void LEDIndividualFlashlightControl(uint32_t levels) override;
  void LEDConvertStrobeRegisterToCurrents(uint32_t codes, uint32_t* total, uint32_t* cool) override;
  void LEDTorchCurrentsGet(uint16_t* cool, uint16_t* warm) override;
  /// Reading the flags clears them in the chip. Returns the second flag byte of both chips.
  uint32_t StrobeNTCStatusGet() override;
  void SetLEDType(eFlashLEDType type, uint16_t) override { ledType_ = type; }
  uint32_t GetLEDType() override { return ledType_; }
  uint32_t TorchOnGet() override { return torchOn_; }
  // 8.8 arguments; `isPercentage` non-zero sets the percentage, else the maximum (mA, or A for
  // the main flash). Values above the presets are stored with a warning.
  uint32_t LEDPreFlashCurrentLimitSet(uint16_t isPercentage, uint16_t value) override;
  uint32_t LEDMainFlashCurrentLimitSet(uint16_t isPercentage, uint16_t value) override;
  uint32_t LEDTorchCurrentLimitSet(uint16_t isPercentage, uint16_t value) override;
  uint32_t LEDFlashlightCurrentLimitSet(uint16_t isPercentage, uint16_t value) override;

  /// The host's tables: 14-byte colour records in rising temperature at a constant step, and
  /// 6-byte luminance rows. A table the model cannot use is refused and the one in use kept.
  void LEDColorParamsConfig(uint16_t cctMin, uint16_t cctMax, uint16_t count,
                            void* records) override;
  void LEDLumaParamsConfig(uint16_t warmScale, uint16_t count, void* rows) override;
  /// The module's 12-byte LED calibration; shorter data is refused.
  void SetLEDPerModuleCalibData(uint8_t* data, uint64_t length) override;

  uint32_t ChipCountGet() const { return chipCount_; }
  uint8_t ColorModeGet() const { return colour_.mode; }
  /// The colour table's record count and luminance row count in use.
  int ColourRecordCountGet() const { return colour_.count; }
  int LumaRowCountGet() const { return colour_.rowCount; }

  // The colour and luminance model's conversions, kind 0 with the flash constants, kind 1 with
  // the torch ones. Luminance is in per mille of the full-scale current's light.
  void RegisterToNormalizedLuminance(int kind, uint32_t codes, uint16_t out[2]) const;
  uint32_t NormalizedLuminanceToRegister(int kind, const uint16_t in[2]) const;
  void MapCCT(uint16_t cct, uint32_t level, uint32_t* cpre, uint32_t* cstr) const;

  /// One colour record as a table holds it, 14 bytes little-endian on the wire.
  struct sColourRecord {
    uint16_t temperature;  // K
    uint16_t reserved0;
    uint16_t flashSelection;
    uint16_t flashCodes;  // cool in the high byte
    uint16_t reserved1;
    uint16_t torchSelection;
    uint16_t torchCodes;
  };
  /// Light output against current, each in per mille.
  struct sLumaRow {
    uint16_t current;
    uint16_t cool;
    uint16_t warm;
  };

 private:
  enum eChip : int { kChip1, kChip2, kChips };
  static constexpr int kMaxRecords = 71;
  static constexpr int kMaxRows = 50;

  struct sRange {
    int first;
    int last;
  };
  struct sColourModel {
    uint16_t cctMin = 0;
    uint16_t cctMax = 0;
    sColourRecord records[kMaxRecords] = {};
    int count = 0;
    int step = 0;
    sRange flash = {};
    sRange torch = {};
    uint32_t referenceFlash = 0;
    uint32_t referenceTorch = 0;
    uint32_t fullScale = 0;  // mA of the reference flash pair's cool code
    float flashFloor = 0;
    float torchFloor = 0;
    sLumaRow rows[kMaxRows] = {};
    int rowCount = 0;
    uint16_t warmScale = 1000;
    uint32_t cpre = 0;
    uint32_t cstr = 0;
    uint8_t mode = 0;
    uint32_t modeTorch = 0;  // the pairs that colour modes 1 to 3 chose
    uint32_t modeFlash = 0;
  };

  // The chip.
  CSMBusController* ChipBus(int chip) const;
  uint16_t ChipAddress(int chip) const;
  bool ChipPresent(int chip) const { return chip == kChip1 || secondBus_ != nullptr; }
  uint32_t ReadRegisters(int chip, uint8_t reg, uint8_t* data, uint64_t length) const;
  /// 0xFF when the read fails, which no state of the chip reads as.
  uint8_t ReadRegister(int chip, uint8_t reg) const;
  /// `length` bytes of `value`, most significant first, to consecutive registers.
  void WriteRegisters(int chip, uint8_t reg, uint32_t value, uint64_t length) const;
  void WriteEach(uint8_t reg, uint32_t value, uint64_t length) const;
  void ConfigureChip(int chip) const;
  uint8_t IvfmValue(bool withOverride, const char* caller);
  uint8_t NtcValue(bool withOverride) const;
  void TorchProgram(uint32_t codes, bool preflash);
  void ReportFaults(int chip, uint8_t first, uint8_t second) const;
  void AuxiliaryFlashOutput(uint32_t value) const;
  void LedsClear();

  // The colour model.
  void BuiltInTablesLoad();
  /// False, with the table in use kept, for a table the model cannot use.
  bool ColourTableLoad(uint16_t cctMin, uint16_t cctMax, uint16_t count,
                       const sColourRecord* records);
  bool LumaTableLoad(uint16_t warmScale, uint16_t count, const sLumaRow* rows);
  float WarmFraction(uint32_t codes, bool flash) const;
  uint32_t MapOne(int index, uint32_t level, bool flash) const;
  uint16_t Interpolate(uint32_t value, int column, int target) const;

  CSMBusController* secondBus_ = nullptr;
  uint32_t chipCount_ = 1;
  uint32_t ledType_ = 0;
  uint8_t torchOn_ = 0;
  uint16_t torchLevel_ = 0;
  uint32_t torchCodes_[kChips] = {};
  uint8_t ledOn_[4] = {};  // chip 1 cool, chip 1 warm, chip 2 cool, chip 2 warm
  uint8_t ivfmValue_ = 0;
  uint8_t ntcValue_ = 0;
  sColourModel colour_;
};

}  // namespace irisk
