// The IMX590's register lists: the start-up lists of each settings type, the link lists, the bank
// defaults, and the self test's bit-field lists, frame lists and patch rows. A register list is
// {register, value} pairs of which the value's low byte is written, in order; a bit-field list is
// {register, width, shift, value} entries, where a width above 7 stands for the whole byte.
//
// The sensor maker's access values and main settings are not ours to know: the access sequence
// below holds values of our own choosing, in one place, and each main list is a run of
// manufacturer registers of our own of the list's length.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace irisk::imx590 {

/// A register list: `count` {register, value} pairs.
struct sList {
  const uint16_t* pairs;
  uint32_t count;
};

/// A bit-field list entry.
struct sBitField {
  uint16_t reg;
  uint16_t width;  // bits; above 7 the whole byte
  uint16_t shift;
  uint16_t value;
};
static_assert(sizeof(sBitField) == 8);

/// The access sequence's registers and the values that open the manufacturer registers: the first
/// form (lists A, B and the ES1 head) and the second (list C and bit-field list A). Ours.
struct sAccessValues {
  uint8_t unlock[4];  // register 0x30EB, four times
  uint8_t first;      // 0x300A
  uint8_t second;     // 0x300B
};
inline constexpr uint16_t kAccessRegister = 0x30EB;
inline constexpr uint16_t kAccessFirst = 0x300A;
inline constexpr uint16_t kAccessSecond = 0x300B;
inline constexpr sAccessValues accessSequence[2] = {{{0x05, 0x0C, 0x05, 0x09}, 0xFF, 0xFF},
                                                    {{0x05, 0x0C, 0x05, 0x09}, 0x00, 0x01}};

// Start-up lists.
extern const sList kAccessListA;                      // 30 entries
extern const sList kAccessListB;                      // 32
extern const sList kEs1Head;                          // 22
extern const sList kAccessListC;                      // 6
extern const sList kMainList0;                        // 491, types 0-2
extern const sList kMainList3;                        // 459, type 3
extern const sList kMainListEs2;                      // 1578, ES2 and ES2.1, types 4, 5 and 12
extern const sList kMainListEs3;                      // 1398, ES3, types 4, 5 and 12
extern const sList kType0Tail;                        // 3
extern const sList kType1Tail;                        // 4
extern const sList settingsTail;                      // 15
extern const sList defaultBankList;                   // 50
extern const sList _regs_sensor_full_link_training;   // 4
extern const sList _regs_sensor_fast_link_training;   // 13
extern const sList kEs1LinkExtra;                     // 9
extern const sList _regs_sensor_recovery_esd_event1;  // 4
extern const sList _regs_sensor_recovery_esd_event2;  // 5

/// The link list, which InitSettingsSet copies and adjusts for the manual fast link training.
inline constexpr uint32_t kLinkLaneEntries = 20;
extern const uint16_t linkLaneList[kLinkLaneEntries][2];
/// Where the list's two values that the manual fast training changes stand.
inline constexpr uint32_t kLinkLaneAt02EC = 1;
inline constexpr uint32_t kLinkLaneAt02ED = 2;

// The self test.
inline constexpr uint32_t kBitFieldAEntries = 6;
inline constexpr uint32_t kBitFieldBEntries = 2;
inline constexpr uint32_t kBitFieldCEntries = 13;
extern const sBitField kBitFieldListA[kBitFieldAEntries];
extern const sBitField kBitFieldListB[kBitFieldBEntries];
extern const sBitField kBitFieldListC[kBitFieldCEntries];

inline constexpr uint32_t kBistFrames = 5;
inline constexpr uint32_t kBistFrameEntries = 74;
/// The frame lists as built; the driver copies them into its writable tables and patches those.
extern const std::array<sBitField, kBistFrameEntries> kBistFrameLists[kBistFrames];

inline constexpr uint32_t kDnlPatchRows = 3;
extern const sBitField dnlPatchTable[kDnlPatchRows][2];

/// The link registers that the register check compares with their expected values.
struct sRegisterCheck {
  uint16_t reg;
  uint8_t expected;
};
inline constexpr uint32_t kRegisterChecks = 27;
extern const sRegisterCheck kRegisterCheckTable[kRegisterChecks];

}  // namespace irisk::imx590
