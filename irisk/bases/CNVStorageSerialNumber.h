// The module's identity: the first 30 bytes of every bank of a banked calibration memory. Byte 0
// is the memory's revision; formats 2 to 5 hold an 88-bit serial number shown as 17 base-34
// characters, from which formats 2 to 4 also take the date and the module ID.
//
// The format and the decoded serial string belong to the current bank: selecting a bank forgets
// both, Validate finds the format again and the getters decode the string on demand.
//
// Defined in drivers/nvm/, like every section (CNVStorageSection.h says why it is declared here).
#pragma once

#include <cstdint>

#include "irisk/bases/CNVStorageSection.h"

namespace irisk {

class CNVStorageSerialNumber : public CNVStorageSection {
 public:
  static constexpr uint32_t kSize = 30;
  static constexpr uint32_t kSerialChars = 17;

  struct stDate {
    uint16_t year;
    uint8_t workWeek;
    uint8_t dayOfWeek;
  };

  struct stModuleConfig {
    uint8_t byte1;
    uint8_t integrator;
    uint8_t lensID;
    uint8_t byte7High;
    uint8_t irFilterID;
    uint8_t byte6High;
    uint8_t build;
    uint8_t byte26;
    uint8_t byte27;
  };

  CNVStorageSerialNumber(const char* name, vrm::CObject* parent, const uint8_t* data, uint32_t size,
                         uint32_t maxBanks);

  uint32_t SetBank(uint32_t bank) override;
  /// 1 to 4 for revision bytes 1 to 4, 5 for revision byte 11; answers 0 for any other byte.
  uint32_t DetermineFormat() override;
  using CNVStorageSection::Validate;
  /// Besides the trailer, byte 0 must be the revision byte of a known format.
  uint32_t Validate(eProtectionType protection) override;

  /// Byte 0, or -1.
  int32_t GetNVMRevision() const;
  /// The 17-character serial string (formats 2 to 5), or null.
  const char* GetSerialNumString();
  /// -1 when there is none (format 5, unknown format, no bank buffer).
  int32_t GetModuleID();
  /// 1 when it filled `out` (formats 1 to 4), else 0 with `out` untouched.
  uint32_t GetDate(stDate* out);
  /// 1 when it filled `out`: every member for formats 1 to 4, only `byte1` for format 5.
  uint32_t GetModuleConfig(stModuleConfig* out) const;
  uint32_t GetFormat() const { return snFormat; }

 private:
  /// Decodes the current bank's serial number once; false when the format has none.
  bool SerialDecode();

  uint32_t snFormat = 0;
  char serialNumString[kSerialChars + 1] = {};
  uint8_t serialDecoded = 0;
};

}  // namespace irisk
