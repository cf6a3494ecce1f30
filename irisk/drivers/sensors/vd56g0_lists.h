// The VD56G0 family's tables: the link-frequency and charge-pump rows, and the register lists
// that start the sensors. A list is {register, value} pairs of which the value's low byte goes
// to the sensor, sent in order.
//
// Only the entries that the drivers name stand in these lists as the sensors need them; the
// remaining entries of the manufacturer's lists are not known here, and our lists put in their
// place writes of the same number to the sensors' manufacturer register area, so that each list
// keeps its length and its wait.

#pragma once

#include <cstdint>

namespace irisk {

/// A register list that a driver points at, and its length; null and 0 for none.
struct sRegListSlot {
  const uint16_t (*list)[2];
  uint16_t count;
};

/// A row of the link-frequency table.
struct sVD56G0MipiRow {
  uint8_t lanes;   // 2
  uint8_t pll[3];  // registers 0x0304, 0x0305, 0x0306
  uint32_t hz;
};

struct sVD56G0ChargePumpRow {
  uint32_t value;  // for both bytes of 0x030D/0x030E
  uint32_t hz;
};

namespace vd56g0_lists {

extern const sVD56G0MipiRow _VD56G0_MIPI_Freq[13];
extern const sVD56G0ChargePumpRow _VD56G0_ChargePump_Freq[3];
/// Indexed by the test-pattern number.
extern const uint8_t kTestPatternCodes[8];

/// The link-clock template: 0x0304-0x0307.
inline constexpr uint32_t kClockTemplateEntries = 4;
extern const uint16_t kClockTemplate[kClockTemplateEntries][2];

// The start-up lists of the B revisions.
extern const uint16_t kB0Prelude[2][2];
extern const uint16_t kB0Main[21][2];
extern const uint16_t kB2Main[27][2];
extern const uint16_t kBAMain[28][2];
inline constexpr uint16_t kSyncMode[1][2] = {{0x0131, 0x0A}};

// The start-up lists of the A revisions, in the order they are sent.
extern const sRegListSlot kA0Lists[5];
extern const uint16_t kA0Output[8][2];
extern const uint16_t kA0Timing[27][2];
extern const sRegListSlot kA4Lists[4];
/// The writes of the A revisions' PostStream.
extern const uint16_t kAPostStream[3][2];

// The B family's preboot list, the same six registers for every revision.
extern const uint16_t kPreboot[6][2];
/// The built-in boot sequences: clock configuration, certificate and patch sections by revision.
struct sBuiltInBoot {
  sRegListSlot clock;
  sRegListSlot cert;
  sRegListSlot patch;
};
extern const sBuiltInBoot kBootB0;
extern const sBuiltInBoot kBootB2Alt;  // preboot-status high byte & 0x7F == 0x0A
extern const sBuiltInBoot kBootB2;
extern const sBuiltInBoot kBootBAAlt;  // register 0x0026 == 0x0A
extern const sBuiltInBoot kBootBA;

// The VD56G2's tables and lists.
extern const sVD56G0MipiRow _VD56G2_MIPI_Freq[1];
extern const uint8_t kG2TestPatternCodes[7];
extern const uint16_t kG2Init[40][2];
inline constexpr uint16_t kG2SyncMode[1][2] = {{0x0307, 0x0A}};
extern const uint16_t kG2Preboot[7][2];
extern const sBuiltInBoot kBootG2;
inline constexpr uint16_t kG2Start[1][2] = {{0x0200, 0x80}};

inline constexpr uint16_t kPublishKeys[2][2] = {{0x0100, 0x10}, {0x0100, 0x20}};
inline constexpr uint16_t kStart[1][2] = {{0x0100, 0x80}};

}  // namespace vd56g0_lists
}  // namespace irisk
