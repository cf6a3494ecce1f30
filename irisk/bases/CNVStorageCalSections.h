// The calibration sections of a banked module memory besides the serial number: colour ratios,
// indicator-LED calibration, the lens-shading block and the defective-pixel list. Each reads its
// fields from the current bank; a getter without a bank buffer answers -1 or null.
//
// Defined in drivers/nvm/, like every section (CNVStorageSection.h says why it is declared here).
#pragma once

#include <cstdint>

#include "irisk/bases/CNVStorageSection.h"

namespace irisk {

/// 18 bytes: mode, R/G and B/G ratios under illuminant A and D50, the indicator-LED calibration.
class CNVStorageColorCal : public CNVStorageSection {
 public:
  static constexpr uint32_t kSize = 18;

  CNVStorageColorCal(const char* name, vrm::CObject* parent, const uint8_t* data, uint32_t size,
                     uint32_t maxBanks);

  /// 0 or 1 for a valid section.
  int32_t GetMode() const;
  int32_t GetRgA() const { return Ratio(1); }
  int32_t GetBgA() const { return Ratio(3); }
  int32_t GetRgD50() const { return Ratio(5); }
  int32_t GetBgD50() const { return Ratio(7); }
  /// The bits by which a consumer shifts each stored ratio left.
  uint32_t GetScaleFactor() const { return scaleFactor; }
  /// The LED's correction in units of 1/16384 (0x4000 is 1.0), from the stored calibration value.
  uint32_t GetIndicatorLEDCorrectionFactor() const;

  using CNVStorageSection::Validate;
  /// Besides the trailer, bits 1-3 of byte 0 must be clear.
  uint32_t Validate(eProtectionType protection) override;

 private:
  int32_t Ratio(uint32_t offset) const;

  uint32_t scaleFactor = 3;
};

/// 18 bytes of format-11 memories: the indicator-LED calibration value at bytes 9-10.
class CNVStorageCilCal : public CNVStorageSection {
 public:
  static constexpr uint32_t kSize = 18;

  CNVStorageCilCal(const char* name, vrm::CObject* parent, const uint8_t* data, uint32_t size,
                   uint32_t maxBanks);

  /// The raw value; 0 without a bank buffer.
  uint16_t GetIndicatorLEDCalData() const;
  uint32_t GetScaleFactor() const { return scaleFactor; }

  using CNVStorageSection::Validate;
  /// A nominal value with the factory's fixed trailer is valid without a CRC check.
  uint32_t Validate(eProtectionType protection) override;

 private:
  uint32_t scaleFactor = 3;
};

/// 477 bytes: 471 of lens-shading data, which the sensor drivers read through GetDataPointer.
class CNVStorageLscCal : public CNVStorageSection {
 public:
  static constexpr uint32_t kSize = 477;

  CNVStorageLscCal(const char* name, vrm::CObject* parent, const uint8_t* data, uint32_t size,
                   uint32_t maxBanks);
};

/// 465 or 369 bytes: a format byte (0x11 or 0x21), the defect count and the pixel array.
class CNVStorageDpc : public CNVStorageSection {
 public:
  CNVStorageDpc(const char* name, vrm::CObject* parent, const uint8_t* data, uint32_t size,
                uint32_t maxBanks);

  /// Takes the DPC format from the current bank's first byte: 1 when it is 1 or 2.
  uint32_t DetermineFormat() override;
  /// -1 until a format is known.
  int32_t GetCount() const;
  /// The array after the count, handed over as stored; null until a format is known.
  const uint8_t* GetPixelArray() const;
  uint32_t GetDpcFormat() const { return dpcFormat; }

  using CNVStorageSection::Validate;
  /// The format is decided once, by the first bank that passes its trailer check; every bank must
  /// then carry that format's byte.
  uint32_t Validate(eProtectionType protection) override;

 private:
  uint32_t dpcFormat = 0;
};

}  // namespace irisk
