#include "irisk/bases/CNVStorageCalSections.h"

namespace irisk {
namespace {

constexpr uint32_t kLedValueOffset = 9;  // u16, 1024 nominal
constexpr uint16_t kLedNominal = 1024;
constexpr uint16_t kLedMin = 512;
constexpr uint16_t kLedMax = 1280;

/// The DPC format in the high nibble of byte 0, 0 for none known.
uint32_t DpcFormatOf(uint8_t first) {
  const uint32_t format = first >> 4;
  return format == 1 || format == 2 ? format : 0;
}

}  // namespace

CNVStorageColorCal::CNVStorageColorCal(const char* name, vrm::CObject* parent, const uint8_t* data,
                                       uint32_t size, uint32_t maxBanks)
    : CNVStorageSection(name, parent, data, size, eProtectionCRC8ECC8, maxBanks) {}

int32_t CNVStorageColorCal::GetMode() const {
  const uint8_t* bytes = BytesUpTo(1);
  return bytes != nullptr ? bytes[0] & 0x0F : -1;
}

int32_t CNVStorageColorCal::Ratio(uint32_t offset) const {
  const uint8_t* bytes = BytesUpTo(offset + 2);
  return bytes != nullptr ? NvmU16(bytes + offset) : -1;
}

uint32_t CNVStorageColorCal::GetIndicatorLEDCorrectionFactor() const {
  const uint8_t* bytes = BytesUpTo(kLedValueOffset + 2);
  uint32_t value = bytes != nullptr ? NvmU16(bytes + kLedValueOffset) : kLedNominal;
  if (value == 0 || value == 0xFFFF) {
    value = kLedNominal;
  }
  value = value < kLedMin ? kLedMin : value > kLedMax ? kLedMax : value;
  // 2^24 / value, rounded: the factor in units of 1/16384 for a value whose nominal is 1024.
  return ((uint32_t{1} << 30) / value + 32) >> 6;
}

uint32_t CNVStorageColorCal::Validate(eProtectionType protection) {
  if (CNVStorageSection::Validate(protection) == 0) {
    return 0;
  }
  const uint8_t* bytes = BytesUpTo(1);
  return bytes != nullptr && (bytes[0] & 0x0E) == 0 ? 1 : 0;
}

CNVStorageCilCal::CNVStorageCilCal(const char* name, vrm::CObject* parent, const uint8_t* data,
                                   uint32_t size, uint32_t maxBanks)
    : CNVStorageSection(name, parent, data, size, eProtectionCRC8ECC8, maxBanks) {}

uint16_t CNVStorageCilCal::GetIndicatorLEDCalData() const {
  const uint8_t* bytes = BytesUpTo(kLedValueOffset + 2);
  return bytes != nullptr ? NvmU16(bytes + kLedValueOffset) : 0;
}

uint32_t CNVStorageCilCal::Validate(eProtectionType protection) {
  // Modules left at the nominal value carry this fixed trailer in place of a computed one.
  constexpr uint8_t kNominalTrailer[2] = {0x72, 0xAB};
  const uint8_t* bytes = BytesUpTo(kSize);
  if (bytes == nullptr) {
    return 0;
  }
  if (NvmU16(bytes + kLedValueOffset) == kLedNominal && bytes[16] == kNominalTrailer[0] &&
      bytes[17] == kNominalTrailer[1]) {
    return 1;
  }
  return CNVStorageSection::Validate(protection);
}

CNVStorageLscCal::CNVStorageLscCal(const char* name, vrm::CObject* parent, const uint8_t* data,
                                   uint32_t size, uint32_t maxBanks)
    : CNVStorageSection(name, parent, data, size, eProtectionCRC32ECC16, maxBanks) {}

CNVStorageDpc::CNVStorageDpc(const char* name, vrm::CObject* parent, const uint8_t* data,
                             uint32_t size, uint32_t maxBanks)
    : CNVStorageSection(name, parent, data, size, eProtectionCRC32ECC16, maxBanks) {
  if (data != nullptr && size != 0) {
    dpcFormat = DpcFormatOf(data[0]);
  }
}

uint32_t CNVStorageDpc::DetermineFormat() {
  const uint8_t* bytes = BytesUpTo(1);
  dpcFormat = bytes != nullptr ? DpcFormatOf(bytes[0]) : 0;
  return dpcFormat != 0 ? 1 : 0;
}

int32_t CNVStorageDpc::GetCount() const {
  const uint8_t* bytes = BytesUpTo(3);
  return bytes != nullptr && dpcFormat != 0 ? NvmU16(bytes + 1) : -1;
}

const uint8_t* CNVStorageDpc::GetPixelArray() const {
  const uint8_t* bytes = BytesUpTo(3);
  return bytes != nullptr && dpcFormat != 0 ? bytes + 3 : nullptr;
}

uint32_t CNVStorageDpc::Validate(eProtectionType protection) {
  if (CNVStorageSection::Validate(protection) == 0) {
    return 0;
  }
  if (dpcFormat == 0) {
    DetermineFormat();
  }
  const uint8_t* bytes = BytesUpTo(1);
  constexpr uint8_t kFormatByte[3] = {0, 0x11, 0x21};
  return bytes != nullptr && dpcFormat != 0 && bytes[0] == kFormatByte[dpcFormat] ? 1 : 0;
}

}  // namespace irisk
