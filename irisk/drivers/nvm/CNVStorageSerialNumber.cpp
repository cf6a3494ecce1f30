/*
 * Reads the serial-number section of a non-volatile-memory image: its revision, serial text,
 * module ID, build date and module configuration. The first byte selects a format, which
 * DetermineFormat or Validate stores in snFormat. The getters for the text, ID, date and
 * configuration use that stored format and do not work it out themselves, so one of those two
 * calls has to come first. The base-34 text is decoded once and kept in serialNumString for the
 * getters that pick digits out of it. SetBank drops both format and text, so detection has to be
 * repeated for the new bank.
 */
#include "irisk/bases/CNVStorageSerialNumber.h"

#include <cstring>
#include <string_view>

#include "vrm/util/numbers.h"

namespace irisk {
namespace {

// Format 0 stands for no format found, so numbering starts at 1 and entry 0 of kRevisionByte is
// not searched.
constexpr uint32_t kFormatOne = 1;
constexpr uint32_t kFormatCil = 5;  // revision byte 11
constexpr uint8_t kRevisionCil = 11;
constexpr uint32_t kSerialOffset = 13;
constexpr uint32_t kSerialBytes = 11;
constexpr uint16_t kYearBase = 2010;

/// The revision byte that each format carries, by format.
constexpr uint8_t kRevisionByte[] = {0, 1, 2, 3, 4, kRevisionCil};

/// The value of a base-34 digit of the serial alphabet; every character of a decoded string is
/// one of them.
uint32_t DigitValue(char c) {
  constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";
  const size_t at = kAlphabet.find(c);
  return at != std::string_view::npos ? static_cast<uint32_t>(at) : 0;
}

bool HasSerial(uint32_t format) { return format >= 2 && format <= kFormatCil; }
// Format 5 has a serial text, but no date or module ID is read out of its digits, hence the
// shorter range.
bool HasSerialFields(uint32_t format) { return format >= 2 && format <= 4; }

}  // namespace

CNVStorageSerialNumber::CNVStorageSerialNumber(const char* name, vrm::CObject* parent,
                                               const uint8_t* data, uint32_t size,
                                               uint32_t maxBanks)
    : CNVStorageSection(name, parent, data, size, eProtectionCRC8ECC8, maxBanks) {}

uint32_t CNVStorageSerialNumber::SetBank(uint32_t bank) {
  snFormat = 0;
  serialDecoded = 0;
  return CNVStorageSection::SetBank(bank);
}

uint32_t CNVStorageSerialNumber::DetermineFormat() {
  const uint8_t* bytes = BytesUpTo(1);
  snFormat = 0;
  if (bytes == nullptr) {
    return 0;
  }
  for (uint32_t format = kFormatOne; format <= kFormatCil; ++format) {
    if (bytes[0] == kRevisionByte[format]) {
      snFormat = format;
      return 1;
    }
  }
  return 0;
}

uint32_t CNVStorageSerialNumber::Validate(eProtectionType protection) {
  if (CNVStorageSection::Validate(protection) == 0) {
    return 0;
  }
  if (snFormat == 0) {
    DetermineFormat();
  }
  const uint8_t* bytes = BytesUpTo(1);
  // A format kept from an earlier call must still agree with the byte now in the section.
  return bytes != nullptr && snFormat != 0 && bytes[0] == kRevisionByte[snFormat] ? 1 : 0;
}

int32_t CNVStorageSerialNumber::GetNVMRevision() const {
  const uint8_t* bytes = BytesUpTo(1);
  return bytes != nullptr ? bytes[0] : -1;
}

bool CNVStorageSerialNumber::SerialDecode() {
  if (serialDecoded != 0) {
    return true;
  }
  const uint8_t* bytes = BytesUpTo(kSerialOffset + kSerialBytes);
  if (bytes == nullptr || !HasSerial(snFormat)) {
    return false;
  }
  // Least significant digit first, padded with '0' past the most significant one; an 18th digit,
  // which only numbers of 34^17 and more have, falls off the end.
  std::memset(serialNumString, '0', sizeof serialNumString);
  vrm::stringDecodeBase34(bytes + kSerialOffset, kSerialBytes, serialNumString,
                          sizeof serialNumString);
  serialNumString[kSerialChars] = '\0';
  serialDecoded = 1;
  return true;
}

const char* CNVStorageSerialNumber::GetSerialNumString() {
  return SerialDecode() ? serialNumString : nullptr;
}

int32_t CNVStorageSerialNumber::GetModuleID() {
  const uint8_t* bytes = BytesUpTo(kSize);
  if (bytes == nullptr) {
    return -1;
  }
  if (snFormat == kFormatOne) {
    // Little-endian 24-bit value: bytes 34 12 00 in hex give 0x1234, which is 4660.
    return bytes[21] | bytes[22] << 8 | bytes[23] << 16;
  }
  if (!HasSerialFields(snFormat) || !SerialDecode()) {
    return -1;
  }
  int32_t id = 0;
  // Digit 7 weighs most: the characters 001A give 1 * 34 + 10 = 44.
  for (uint32_t at = 7; at <= 10; ++at) {
    id = id * 34 + static_cast<int32_t>(DigitValue(serialNumString[at]));
  }
  return id;
}

uint32_t CNVStorageSerialNumber::GetDate(stDate* out) {
  const uint8_t* bytes = BytesUpTo(kSize);
  if (bytes == nullptr || out == nullptr) {
    return 0;
  }
  if (snFormat == kFormatOne) {
    // Four bits of year reach from 2010 to 2025; the masks drop the other bits of each byte.
    out->year = static_cast<uint16_t>(kYearBase + (bytes[18] & 0x0F));
    out->workWeek = bytes[19] & 0x3F;
    out->dayOfWeek = bytes[20] & 0x07;
    return 1;
  }
  if (!HasSerialFields(snFormat)) {
    return 0;
  }
  *out = {};
  if (!SerialDecode()) {
    return 0;
  }
  out->year = static_cast<uint16_t>(kYearBase + DigitValue(serialNumString[3]));
  // Two base-34 digits: 1 then 3 is week 1 * 34 + 3 = 37.
  out->workWeek =
      static_cast<uint8_t>(DigitValue(serialNumString[4]) * 34 + DigitValue(serialNumString[5]));
  out->dayOfWeek = static_cast<uint8_t>(DigitValue(serialNumString[6]));
  return 1;
}

uint32_t CNVStorageSerialNumber::GetModuleConfig(stModuleConfig* out) const {
  const uint8_t* bytes = BytesUpTo(kSize);
  if (bytes == nullptr || out == nullptr || snFormat == 0) {
    return 0;
  }
  out->byte1 = bytes[1];
  // Format 5 fills byte1 alone and leaves the other members of out as the caller had them.
  if (snFormat == kFormatCil) {
    return 1;
  }
  out->integrator = bytes[2];
  out->lensID = bytes[3] >> 4;
  out->byte7High = bytes[7] >> 4;
  out->irFilterID = bytes[4] >> 4;
  out->byte6High = bytes[6] >> 4;
  out->build = snFormat == kFormatOne ? bytes[16] : bytes[11];
  out->byte26 = bytes[26];
  out->byte27 = bytes[27];
  return 1;
}

}  // namespace irisk
