// The colour and luminance model that the dual-LED flash drivers share: a colour table of code
// pairs by colour temperature, a luminance table of light against current, four colour modes, and
// the conversions between code pairs, currents and normalised luminance. Each chip brings its own
// constants and built-in tables; the drivers add the chip's registers.
//
// A code pair holds the cool code in the high byte and the warm code in the low one, with as
// many bits as the chip's codes have.
#pragma once

#include <cstdint>

#include "irisk/bases/CStrobeDriver.h"

namespace irisk {

class CFlashColourStrobe : public CStrobeDriver {
 public:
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
  void SetLEDType(eFlashLEDType type, uint16_t) override { ledType_ = type; }
  uint32_t GetLEDType() override { return ledType_; }
  uint32_t TorchOnGet() override { return torchOn_; }

  /// The host's tables: 14-byte colour records in rising temperature at a constant step, and
  /// 6-byte luminance rows. A table the model cannot use is refused and the one in use kept.
  void LEDColorParamsConfig(uint16_t cctMin, uint16_t cctMax, uint16_t count,
                            void* records) override;
  void LEDLumaParamsConfig(uint16_t warmScale, uint16_t count, void* rows) override;
  /// The module's 12-byte LED calibration; shorter data is refused.
  void SetLEDPerModuleCalibData(uint8_t* data, uint64_t length) override;

  uint8_t ColorModeGet() const { return colour_.mode; }
  /// The colour table's record count and luminance row count in use.
  int ColourRecordCountGet() const { return colour_.count; }
  int LumaRowCountGet() const { return colour_.rowCount; }

  // The conversions, kind 0 with the flash constants, kind 1 with the torch ones. Luminance is
  // in per mille of the full-scale current's light.
  void RegisterToNormalizedLuminance(int kind, uint32_t codes, uint16_t out[2]) const;
  uint32_t NormalizedLuminanceToRegister(int kind, const uint16_t in[2]) const;
  void MapCCT(uint16_t cct, uint32_t level, uint32_t* cpre, uint32_t* cstr) const;

 protected:
  enum eChipKind : uint8_t { kChipLM3566, kChipLM3567 };
  /// A chip's constants: a code is trunc(code x step + offset + 0.5) mA.
  struct sChip {
    eChipKind kind;
    double flashStep;
    double flashOffset;
    double torchStep;
    double torchOffset;
    uint32_t codeMask;
    bool warmNeedsPair;  // the warm LED counts only with a dual-LED type
    float floorCap;      // of the warm floors
    const sColourRecord* colour;
    uint16_t colourCount;
    const sLumaRow* luma;
    uint16_t lumaCount;
    uint16_t warmScale;
  };
  static const sChip kLM3566;
  static const sChip kLM3567;

  CFlashColourStrobe(const char* name, vrm::CObject* parent, CSMBusController* bus,
                     uint16_t address, const sChip& chip);

  uint32_t CoolCode(uint32_t codes) const { return codes >> 8 & chip_.codeMask; }
  uint32_t WarmCode(uint32_t codes) const { return codes & chip_.codeMask; }
  uint32_t Pair(uint32_t cool, uint32_t warm) const {
    return (cool & chip_.codeMask) << 8 | (warm & chip_.codeMask);
  }
  /// A code's current in mA, with the flash or the torch constants.
  uint32_t Milliamps(uint32_t code, bool flash) const;
  /// The warm code's, or 0 when the warm LED does not count.
  uint32_t WarmMilliamps(uint32_t codes, bool flash) const;
  /// The code nearest a current, none below the chip's offset.
  uint32_t NearestCode(double milliamps, bool flash) const;

  void BuiltInTablesLoad();
  /// DurationGet's answer: the two durations into whichever of `a`, `b` is given; 0.
  static int DurationsGive(uint32_t first, uint32_t second, uint32_t* a, uint32_t* b);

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

  const sChip& chip_;
  sColourModel colour_;
  uint32_t ledType_ = 0;
  uint8_t torchOn_ = 0;
  uint16_t torchLevel_ = 0;  // the last LEDTorchControl level

 private:
  /// False, with the table in use kept, for a table the model cannot use.
  bool ColourTableLoad(uint16_t cctMin, uint16_t cctMax, uint16_t count,
                       const sColourRecord* records);
  bool LumaTableLoad(uint16_t warmScale, uint16_t count, const sLumaRow* rows);
  void WarmPercentageModeSet(uint32_t percent);
  float WarmFraction(uint32_t codes, bool flash) const;
  uint32_t MapOne(int index, uint32_t level, bool flash) const;
  uint16_t Interpolate(uint32_t value, int column, int target) const;
};

}  // namespace irisk
