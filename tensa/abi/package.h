// The program package that the host hands over with LOAD_MEVIK: the built-in networks that irisk
// runs. It is read in place. Offsets of sections are from their program's record, and offsets of
// payloads from their section. 64-bit fields need not be aligned.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace tensa {

/// The first character in the lowest byte.
constexpr uint32_t PackageMagic(const char (&text)[5]) {
  return uint8_t(text[0]) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
         uint32_t(uint8_t(text[3])) << 24;
}

struct PACKED sMevikHeader {
  static constexpr uint32_t kMagic = PackageMagic("VQZH");

  uint32_t magic;
  uint16_t major;  // traced only
  uint16_t minor;
  uint8_t reserved[24];
  uint32_t program_offset_entry_num;
  uint64_t program_offsets[1];  // from the package's start, one per program
};
ASSERT_OFFSET(sMevikHeader, program_offset_entry_num, 32);
ASSERT_OFFSET(sMevikHeader, program_offsets, 36);

struct PACKED sMevikProgram {
  static constexpr uint32_t kMagic = PackageMagic("VQZP");
  static constexpr uint32_t kMaxChips = 64;

  uint32_t magic;
  uint64_t size;                // traced only
  uint32_t builtin_program_id;  // 0 to 22
  uint32_t version;
  uint32_t compiler_version;
  uint32_t program_load_version;  // traced only
  uint32_t chip_list_entry_num;
  uint32_t chip_list[kMaxChips];  // traced only
  uint32_t reserved;
  uint32_t section_offset_entry_num;
  uint64_t section_offsets[1];  // from this record, one per section
};
ASSERT_OFFSET(sMevikProgram, builtin_program_id, 12);
ASSERT_OFFSET(sMevikProgram, chip_list, 32);
ASSERT_OFFSET(sMevikProgram, section_offset_entry_num, 292);
ASSERT_OFFSET(sMevikProgram, section_offsets, 296);

enum eMevikSection : uint32_t {
  kMevikGeneric = 0,
  kMevikKernel = 1,
  kMevikOperation = 2,
  kMevikProcedure = 3,
  kMevikLoadTemplate = 4,  // the program-load record that the others patch
  kMevikTextProperties = 5,
  kMevikText = 6,
  kMevikProcedureCalls = 7,  // one procedure-call record per procedure, in order
  kMevikSectionMax = 7,
};

struct PACKED sMevikSection {
  static constexpr uint32_t kMagic = PackageMagic("VQZS");

  uint32_t magic;
  uint64_t size;  // traced only
  uint32_t section_id;
  uint32_t alignment;       // traced only
  uint64_t payload_offset;  // from this section
  uint64_t payload_size;
};
ASSERT_OFFSET(sMevikSection, section_id, 12);
ASSERT_OFFSET(sMevikSection, payload_offset, 20);
ASSERT_OFFSET(sMevikSection, payload_size, 28);
ASSERT_SIZE(sMevikSection, 36);

}  // namespace tensa
