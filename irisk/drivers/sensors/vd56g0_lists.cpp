// The VD56G0 family's tables and start-up lists.

#include "irisk/drivers/sensors/vd56g0_lists.h"

#include <cstddef>

namespace irisk::vd56g0_lists {
namespace {

/// A list of N entries.
template <size_t N>
struct sList {
  uint16_t entry[N][2];
};

/// Our stand-in for a manufacturer's list: N - 1 writes into the manufacturer register area from
/// `base` on, with values that vary, then the entry `last`. The area holds no register that the
/// drivers name.
template <size_t N>
constexpr sList<N> Filler(uint16_t base, uint8_t seed, uint16_t lastRegister, uint8_t lastValue) {
  sList<N> list{};
  for (size_t i = 0; i + 1 < N; ++i) {
    list.entry[i][0] = static_cast<uint16_t>(base + i);
    list.entry[i][1] = static_cast<uint8_t>(seed + i * 37);
  }
  list.entry[N - 1][0] = lastRegister;
  list.entry[N - 1][1] = lastValue;
  return list;
}

template <size_t N>
constexpr sRegListSlot Slot(const sList<N>& list) {
  return {list.entry, static_cast<uint16_t>(N)};
}

// The manufacturer's area: the A revisions' lists from 0x4000, the boot sections' bodies from
// 0x8000. A boot section ends with the boot command that closes it.
constexpr uint16_t kAreaA = 0x4000;
constexpr uint16_t kAreaBoot = 0x8000;
constexpr uint16_t kBoot = 0x0100;
constexpr uint8_t kClockDone = 0x04;
constexpr uint8_t kCertDone = 0x08;
constexpr uint8_t kPatchDone = 0x10;

constexpr auto kA0First = Filler<7>(kAreaA, 0x11, 0x0100, 0x01);  // ends by starting the sensor
constexpr auto kA0Second = Filler<4021>(kAreaA + 0x0010, 0x23, kAreaA + 0x0010 + 4020, 0x00);
constexpr auto kA0Third = Filler<2>(kAreaA + 0x1000, 0x35, kAreaA + 0x1001, 0x00);
constexpr auto kA0Fourth = Filler<5249>(kAreaA + 0x1010, 0x47, kAreaA + 0x1010 + 5248, 0x00);
constexpr auto kA0Fifth = Filler<147>(kAreaA + 0x2500, 0x59, kAreaA + 0x2500 + 146, 0x00);
constexpr auto kA4First = Filler<7>(kAreaA, 0x61, 0x0100, 0x01);
constexpr auto kA4Second = Filler<107>(kAreaA + 0x0010, 0x73, kAreaA + 0x0010 + 106, 0x00);
constexpr auto kA4Third = Filler<5>(kAreaA + 0x1000, 0x85, kAreaA + 0x1004, 0x00);
constexpr auto kA4Fourth = Filler<37>(kAreaA + 0x1010, 0x97, kAreaA + 0x1010 + 36, 0x00);

constexpr auto kB0Clock = Filler<407>(kAreaBoot, 0x13, kBoot, kClockDone);
constexpr auto kB0Cert = Filler<1667>(kAreaBoot + 0x0200, 0x27, kBoot, kCertDone);
constexpr auto kB2AltClock = Filler<406>(kAreaBoot, 0x31, kBoot, kClockDone);
constexpr auto kB2AltCert = Filler<1331>(kAreaBoot + 0x0200, 0x45, kBoot, kCertDone);
constexpr auto kB2Clock = Filler<395>(kAreaBoot, 0x53, kBoot, kClockDone);
constexpr auto kB2Cert = Filler<355>(kAreaBoot + 0x0200, 0x67, kBoot, kCertDone);
constexpr auto kBAAltClock = Filler<413>(kAreaBoot, 0x71, kBoot, kClockDone);
constexpr auto kBAClock = Filler<401>(kAreaBoot, 0x83, kBoot, kClockDone);
constexpr auto kBACert = Filler<115>(kAreaBoot + 0x0200, 0x95, kBoot, kCertDone);
constexpr auto kPatch = Filler<1>(kAreaBoot, 0, kBoot, kPatchDone);

}  // namespace

// Rows 0 and 12 are the manufacturer's. The link runs at 24 MHz x (0x0304 << 8 | 0x0305) / 1024,
// which gives the other rows their multipliers.
const sVD56G0MipiRow _VD56G0_MIPI_Freq[13] = {
    {2, {0x84, 0x7B, 0x00}, 794882812}, {2, {0x82, 0xD0, 0x00}, 784875000},
    {2, {0x81, 0x36, 0x00}, 775265625}, {2, {0x7F, 0xA8, 0x00}, 765937500},
    {2, {0x7E, 0x22, 0x00}, 756796875}, {2, {0x7C, 0xA8, 0x00}, 747937500},
    {2, {0x7B, 0x34, 0x00}, 739218750}, {2, {0x79, 0xC8, 0x00}, 730687500},
    {2, {0x78, 0x68, 0x00}, 722437500}, {2, {0x82, 0xF3, 0x00}, 785695312},
    {2, {0x84, 0x53, 0x00}, 793945312}, {2, {0x84, 0x9B, 0x00}, 795632812},
    {2, {0x84, 0x7B, 0x00}, 794882812},
};

const sVD56G0ChargePumpRow _VD56G0_ChargePump_Freq[3] = {
    {0x0C, 54000000}, {0x0B, 59000226}, {0x0C, 54000000}};

const uint8_t kTestPatternCodes[8] = {0x02, 0x03, 0x10, 0x11, 0x12, 0x13, 0x14, 0x01};

const uint16_t kClockTemplate[kClockTemplateEntries][2] = {
    {0x0304, 0x84}, {0x0305, 0x7B}, {0x0306, 0x00}, {0x0307, 0x01}};

const uint16_t kB0Prelude[2][2] = {{0x3DAF, 0x02}, {0x3DB0, 0x22}};

// Output control 3, an exposure of 237 lines, analog gain code 0 and a frame of 1972 lines.
const uint16_t kB0Main[21][2] = {
    {0x0120, 0x05}, {0x0121, 0x58}, {0x0122, 0x03}, {0x0123, 0x00}, {0x012D, 0x1A}, {0x0130, 0x14},
    {0x0131, 0x1A}, {0x0146, 0x00}, {0x0147, 0xED}, {0x014A, 0x00}, {0x015E, 0x07}, {0x015F, 0xB4},
    {0x0160, 0x00}, {0x0161, 0x00}, {0x0164, 0x00}, {0x0165, 0x00}, {0x0166, 0x05}, {0x0167, 0x20},
    {0x0162, 0x04}, {0x0163, 0x50}, {0x030B, 0x12},
};

const uint16_t kB2Main[27][2] = {
    {0x0120, 0x05}, {0x0121, 0x58}, {0x0122, 0x03}, {0x0123, 0x00}, {0x012D, 0x1A}, {0x0130, 0x14},
    {0x0131, 0x1A}, {0x0139, 0x08}, {0x013A, 0x00}, {0x0168, 0x01}, {0x0190, 0x11}, {0x0146, 0x00},
    {0x0147, 0xED}, {0x014A, 0x00}, {0x015E, 0x07}, {0x015F, 0xB4}, {0x0160, 0x00}, {0x0161, 0x00},
    {0x0162, 0x04}, {0x0163, 0x50}, {0x0164, 0x00}, {0x0165, 0x00}, {0x0166, 0x05}, {0x0167, 0x20},
    {0x030B, 0x12}, {0x030D, 0x0C}, {0x030E, 0x0C},
};

const uint16_t kBAMain[28][2] = {
    {0x0120, 0x05}, {0x0121, 0x58}, {0x0122, 0x03}, {0x0123, 0x00}, {0x012D, 0x1A}, {0x0130, 0x14},
    {0x0131, 0x1A}, {0x0139, 0x00}, {0x013A, 0x00}, {0x0168, 0x01}, {0x0190, 0x11}, {0x0146, 0x00},
    {0x0147, 0xED}, {0x014A, 0x00}, {0x015E, 0x07}, {0x015F, 0xB4}, {0x0160, 0x00}, {0x0161, 0x00},
    {0x0164, 0x00}, {0x0165, 0x00}, {0x0166, 0x05}, {0x0167, 0x20}, {0x0162, 0x04}, {0x0163, 0x50},
    {0x0304, 0x85}, {0x0305, 0x00}, {0x0306, 0x00}, {0x030B, 0x12},
};

const sRegListSlot kA0Lists[5] = {Slot(kA0First), Slot(kA0Second), Slot(kA0Third), Slot(kA0Fourth),
                                  Slot(kA0Fifth)};

const uint16_t kA0Output[8][2] = {{0x030B, 0x12}, {0x030C, 0x00}, {0x30F4, 0x00}, {0x30F5, 0x00},
                                  {0x0120, 0x05}, {0x0121, 0x58}, {0x0122, 0x03}, {0x0124, 0x00}};

// The window, the link clock, a frame of 1972 lines, 237 lines of exposure and gain code 0.
const uint16_t kA0Timing[27][2] = {
    {0x0140, 0x0A}, {0x0141, 0x00}, {0x0142, 0x00}, {0x0143, 0x00}, {0x0160, 0x00}, {0x0161, 0x00},
    {0x0162, 0x04}, {0x0163, 0x50}, {0x0164, 0x00}, {0x0165, 0x00}, {0x0166, 0x05}, {0x0167, 0x20},
    {0x0168, 0x00}, {0x0169, 0x00}, {0x016A, 0x00}, {0x016B, 0x00}, {0x0304, 0x84}, {0x0305, 0x7B},
    {0x0306, 0x00}, {0x0307, 0x01}, {0x015E, 0x07}, {0x015F, 0xB4}, {0x0146, 0x00}, {0x0147, 0xED},
    {0x014A, 0x00}, {0x0810, 0x00}, {0x0811, 0x00},
};

const sRegListSlot kA4Lists[4] = {Slot(kA4First), Slot(kA4Second), Slot(kA4Third), Slot(kA4Fourth)};

const uint16_t kAPostStream[3][2] = {{0x3D81, 0x00}, {0x3D82, 0x00}, {0x3D82, 0x00}};

// Clock set-up, then the boot command.
const uint16_t kPreboot[6][2] = {{0x0303, 0x02}, {0x0308, 0x6C}, {0x030A, 0x04},
                                 {0x0301, 0x0C}, {0x0302, 0x00}, {0x0100, 0x01}};

const sBuiltInBoot kBootB0 = {Slot(kB0Clock), Slot(kB0Cert), {nullptr, 0}};
const sBuiltInBoot kBootB2Alt = {Slot(kB2AltClock), Slot(kB2AltCert), Slot(kPatch)};
const sBuiltInBoot kBootB2 = {Slot(kB2Clock), Slot(kB2Cert), Slot(kPatch)};
const sBuiltInBoot kBootBAAlt = {Slot(kBAAltClock), Slot(kBACert), Slot(kPatch)};
const sBuiltInBoot kBootBA = {Slot(kBAClock), Slot(kBACert), Slot(kPatch)};

}  // namespace irisk::vd56g0_lists
