// The IMX590's register settings: its register lists and self-test tables, and the link trainings
// that send them.

#include <array>
#include <iterator>

#include "base/registers.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "irisk/drivers/sensors/CImageSensorIMX590.h"
#include "irisk/drivers/sensors/imx590_lists.h"
#include "irisk/drivers/sensors/lpdp_link.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk::imx590 {
namespace {

template <size_t kPairs>
constexpr sList ListOf(const uint16_t (&pairs)[kPairs][2]) {
  return {&pairs[0][0], static_cast<uint32_t>(kPairs)};
}

template <size_t kPairs>
constexpr sList ListOf(const std::array<uint16_t, 2 * kPairs>& pairs) {
  return {pairs.data(), static_cast<uint32_t>(kPairs)};
}

/// `kPairs` manufacturer registers of our own from `base`, each with a value of its own, standing
/// for a list of the maker's settings of that length.
template <size_t kPairs>
constexpr std::array<uint16_t, 2 * kPairs> MakerSettings(uint16_t base, uint32_t seed) {
  std::array<uint16_t, 2 * kPairs> pairs{};
  for (size_t i = 0; i < kPairs; ++i) {
    pairs[2 * i] = static_cast<uint16_t>(base + i);
    pairs[2 * i + 1] = static_cast<uint16_t>((seed + i * 29u) & 0xFF);
  }
  return pairs;
}

constexpr uint16_t kListA[][2] = {
    {kAccessRegister, accessSequence[0].unlock[0]},
    {kAccessRegister, accessSequence[0].unlock[1]},
    {kAccessRegister, accessSequence[0].unlock[2]},
    {kAccessRegister, accessSequence[0].unlock[3]},
    {kAccessFirst, accessSequence[0].first},
    {kAccessSecond, accessSequence[0].second},
    {0x0032, 0x71},
    {0x0033, 0x48},
    {0x0038, 0x3E},
    {0x0039, 0xFF},
    {0x003A, 0x46},
    {0x003B, 0xFF},
    {0x0040, 0x07},
    {0x0041, 0x27},
    {0x0042, 0x0E},
    {0x0043, 0x00},
    {0x012F, 0x00},
    {0x0131, 0x30},
    {0x0132, 0xFF},
    {0x0133, 0xFF},
    {0x01C9, 0x00},
    {0x01CA, 0x1F},
    {0x01D0, 0x04},
    {0x01EB, 0x19},
    {0x01EC, 0x64},
    {0x01EE, 0x1E},
    {0x01F0, 0x01},
    {0x01F5, 0x18},
    {0x0214, 0x18},
    {0xD213, 0x00},
};
static_assert(std::size(kListA) == 30);

constexpr uint16_t kListB[][2] = {
    {kAccessRegister, accessSequence[0].unlock[0]},
    {kAccessRegister, accessSequence[0].unlock[1]},
    {kAccessRegister, accessSequence[0].unlock[2]},
    {kAccessRegister, accessSequence[0].unlock[3]},
    {kAccessFirst, accessSequence[0].first},
    {kAccessSecond, accessSequence[0].second},
    {0x0032, 0x71},
    {0x0033, 0x48},
    {0x0038, 0x3E},
    {0x0039, 0xFF},
    {0x003A, 0x46},
    {0x003B, 0xFF},
    {0x0040, 0x07},
    {0x0041, 0x27},
    {0x0042, 0x0E},
    {0x0043, 0x00},
    {0x012F, 0x00},
    {0x0132, 0xFF},
    {0x0133, 0xFF},
    {0x01C9, 0x00},
    {0x01CA, 0x1F},
    {0x01CD, 0x04},
    {0x01CE, 0x04},
    {0x01CF, 0x04},
    {0x01D0, 0x01},
    {0x01EB, 0x19},
    {0x01EC, 0x64},
    {0x01EE, 0x1E},
    {0x01F0, 0x01},
    {0x01F5, 0x18},
    {0x0214, 0x18},
    {0xD213, 0x00},
};
static_assert(std::size(kListB) == 32);

constexpr uint16_t kHeadEs1[][2] = {
    {kAccessRegister, accessSequence[0].unlock[0]},
    {kAccessRegister, accessSequence[0].unlock[1]},
    {kAccessRegister, accessSequence[0].unlock[2]},
    {kAccessRegister, accessSequence[0].unlock[3]},
    {kAccessFirst, accessSequence[0].first},
    {kAccessSecond, accessSequence[0].second},
    {0x0032, 0x71},
    {0x0033, 0x48},
    {0x0038, 0x3E},
    {0x0039, 0xFF},
    {0x003A, 0x46},
    {0x003B, 0xFF},
    {0x0040, 0x07},
    {0x0041, 0x27},
    {0x0042, 0x0E},
    {0x0043, 0x00},
    {0x01EB, 0x19},
    {0x01EC, 0x64},
    {0x01EE, 0x1E},
    {0x01F0, 0x01},
    {0xD213, 0x00},
    {0xD300, 0x00},
};
static_assert(std::size(kHeadEs1) == 22);

constexpr uint16_t kListC[][2] = {
    {kAccessRegister, accessSequence[1].unlock[0]}, {kAccessRegister, accessSequence[1].unlock[1]},
    {kAccessRegister, accessSequence[1].unlock[2]}, {kAccessRegister, accessSequence[1].unlock[3]},
    {kAccessFirst, accessSequence[1].first},        {kAccessSecond, accessSequence[1].second},
};
static_assert(std::size(kListC) == 6);

constexpr auto kMain0 = MakerSettings<491>(0x7000, 0x11);
constexpr auto kMain3 = MakerSettings<459>(0x7200, 0x23);
constexpr auto kMainEs2 = MakerSettings<1578>(0x7400, 0x35);
constexpr auto kMainEs3 = MakerSettings<1398>(0x7400, 0x47);

constexpr uint16_t kTail0[][2] = {{0xB901, 0x01}, {0xB902, 0x02}, {0xB903, 0x01}};
constexpr uint16_t kTail1[][2] = {{0x4844, 0x01}, {0x484B, 0x2E}, {0x484D, 0x0A}, {0x4920, 0x10}};

constexpr uint16_t kTail[][2] = {
    {0x0022, 0x01}, {0x0124, 0x01}, {0x0218, 0x0C}, {0x0214, 0x18}, {0x003C, 0x00},
    {0x0074, 0x00}, {0x01EB, 0x19}, {0x01EC, 0x64}, {0x01EE, 0x1E}, {0x01F0, 0x01},
    {0xD300, 0x00}, {0x4113, 0x07}, {0x4123, 0x01}, {0x4126, 0x01}, {0x643C, 0x01},
};
static_assert(std::size(kTail) == 15);

// Bank 0 from the defaults (offset word A 200000, bank period 187500), then banks 1 to 3 begun
// from bank 0, each with its own number in 0x0301; every commit skips the checksum.
constexpr uint16_t kBanks[][2] = {
    {0x01FC, 0x01}, {0x01FD, 0x00}, {0x01FE, 0x00}, {0x01FF, 0x04},  //
    {0x0300, 0x00}, {0x0300, 0x00}, {0x0301, 0x00},                  //
    {0x0939, 0x03}, {0x093A, 0x0D}, {0x093B, 0x40},                  //
    {0x093D, 0x02}, {0x093E, 0xDC}, {0x093F, 0x6C},                  //
    {0x01FC, 0x02}, {0x01FD, 0x01}, {0x01FE, 0x00}, {0x01FF, 0x00},  //
    {0x01FC, 0x01}, {0x01FC, 0x01}, {0x01FD, 0x01}, {0x01FE, 0x00},
    {0x01FF, 0x00}, {0x0301, 0x01}, {0x0301, 0x01},                  //
    {0x01FC, 0x02}, {0x01FD, 0x01}, {0x01FE, 0x00}, {0x01FF, 0x00},  //
    {0x01FC, 0x01}, {0x01FC, 0x01}, {0x01FD, 0x02}, {0x01FE, 0x00},
    {0x01FF, 0x00}, {0x0301, 0x02}, {0x0301, 0x02},                  //
    {0x01FC, 0x02}, {0x01FD, 0x01}, {0x01FE, 0x00}, {0x01FF, 0x00},  //
    {0x01FC, 0x01}, {0x01FC, 0x01}, {0x01FD, 0x03}, {0x01FE, 0x00},
    {0x01FF, 0x00}, {0x0301, 0x03}, {0x0301, 0x03},  //
    {0x01FC, 0x02}, {0x01FD, 0x01}, {0x01FE, 0x00}, {0x01FF, 0x00},
};
static_assert(std::size(kBanks) == 50);

constexpr uint16_t kFullTraining[][2] = {
    {0x0224, 0x01}, {0x0225, 0x01}, {0x0200, 0x01}, {0x0210, 0x01}};
constexpr uint16_t kFastTraining[][2] = {
    {0x022C, 0x00}, {0x0251, 0x00}, {0xA598, 0x07}, {0x021D, 0x00}, {0x0218, 0x0C},
    {0x0219, 0x0C}, {0x0254, 0x04}, {0x0255, 0x65}, {0x0260, 0x04}, {0x0261, 0x65},
    {0x0224, 0x01}, {0x0225, 0x01}, {0x0210, 0x01},
};
static_assert(std::size(kFastTraining) == 13);
constexpr uint16_t kLinkExtraEs1[][2] = {
    {0x485A, 0x00}, {0x485B, 0x03}, {0x485C, 0x03}, {0x485D, 0x03}, {0x485E, 0x03},
    {0x485F, 0x02}, {0x40C4, 0x00}, {0x40C5, 0x00}, {0x483D, 0x00},
};
static_assert(std::size(kLinkExtraEs1) == 9);
constexpr uint16_t kEsd1[][2] = {{0x0210, 0x00}, {0x0200, 0x00}, {0x5E12, 0x01}, {0x5E12, 0x00}};
constexpr uint16_t kEsd2[][2] = {
    {0xAA0A, 0x02}, {0xAA0B, 0x8F}, {0xAA46, 0x02}, {0x0200, 0x01}, {0x0210, 0x01}};

/// A bit field that takes the whole byte.
constexpr sBitField Byte(uint16_t reg, uint16_t value) { return {reg, 8, 0, value}; }

/// One self-test frame list: the rows that the frames share, the fields that the frame image is
/// built from (with values of our own that differ by frame), and manufacturer test registers of
/// our own.
constexpr std::array<sBitField, kBistFrameEntries> BistFrame(uint16_t k) {
  std::array<sBitField, kBistFrameEntries> list{};
  size_t n = 0;
  const auto put = [&](sBitField field) { list[n++] = field; };
  put({0x02EC, 8, 0, 1});
  put({0xA598, 3, 0, 7});
  put(Byte(0xD299, 0));
  put({0x5E88, 7, 0, 0x74});
  put({0x5E88, 1, 7, 1});
  put(Byte(0xD309, 0));
  put(Byte(0xD30B, 0));
  put(Byte(0x0300, 0xCC));
  put(Byte(0x0301, k));
  put({0x0064, 2, 0, 1});
  put(Byte(0x0065, 0xD8));
  put(Byte(0x0066, 0x0D));
  // The four 12-bit array values: a high nibble and a low byte each.
  for (uint16_t a = 0; a < 4; ++a) {
    put({static_cast<uint16_t>(0xD2A8 + 2 * a), 4, 0, static_cast<uint16_t>((k + a) & 0xF)});
    put(Byte(static_cast<uint16_t>(0xD2A9 + 2 * a), static_cast<uint16_t>(0x20 * a + 4 * k + 1)));
  }
  put({0x0939, 6, 0, 0x01});
  put(Byte(0x093A, 0x21));
  put(Byte(0x093B, static_cast<uint16_t>(0x10 + k)));
  put({0x093D, 6, 0, 0x00});
  put(Byte(0x093E, 0xFE));
  put(Byte(0x093F, 0xE8));
  put({0x094E, 2, 0, 0x1});
  put(Byte(0x094F, 0xFF));
  put({0x0950, 4, 4, 0xD});
  put({0x0950, 4, 0, 0x1});
  put({0x0952, 5, 0, static_cast<uint16_t>(0x10 + k)});
  put({0x0953, 5, 0, static_cast<uint16_t>(0x08 + k)});
  put(Byte(0x0131, static_cast<uint16_t>(0x30 + k)));
  const size_t tail = 4;
  for (uint16_t i = 0; n < kBistFrameEntries - tail; ++i) {
    put(Byte(static_cast<uint16_t>(0xD310 + i), static_cast<uint16_t>((0x40 + 7 * i + k) & 0xFF)));
  }
  put(Byte(0x6413, k == 4 ? 0x8E : 0x7E));
  put(Byte(0xD88D, 0));
  put({0x0280, 1, 0, 0});
  put({0x0284, 1, 0, 0});
  return list;
}

}  // namespace

const sList kAccessListA = ListOf(kListA);
const sList kAccessListB = ListOf(kListB);
const sList kEs1Head = ListOf(kHeadEs1);
const sList kAccessListC = ListOf(kListC);
const sList kMainList0 = ListOf<491>(kMain0);
const sList kMainList3 = ListOf<459>(kMain3);
const sList kMainListEs2 = ListOf<1578>(kMainEs2);
const sList kMainListEs3 = ListOf<1398>(kMainEs3);
const sList kType0Tail = ListOf(kTail0);
const sList kType1Tail = ListOf(kTail1);
const sList settingsTail = ListOf(kTail);
const sList defaultBankList = ListOf(kBanks);
const sList _regs_sensor_full_link_training = ListOf(kFullTraining);
const sList _regs_sensor_fast_link_training = ListOf(kFastTraining);
const sList kEs1LinkExtra = ListOf(kLinkExtraEs1);
const sList _regs_sensor_recovery_esd_event1 = ListOf(kEsd1);
const sList _regs_sensor_recovery_esd_event2 = ListOf(kEsd2);

const uint16_t linkLaneList[kLinkLaneEntries][2] = {
    {0x0250, 0x01}, {0x02EC, 0x00}, {0x02ED, 0x36}, {0x022C, 0x01}, {0x0211, 0x80},
    {0x0218, 0x0C}, {0x0251, 0x02}, {0x0254, 0x03}, {0x0255, 0xE8}, {0x0256, 0x03},
    {0x0257, 0xE8}, {0x0264, 0x3E}, {0x0267, 0x02}, {0x0260, 0x03}, {0x0261, 0xE8},
    {0x0262, 0x03}, {0x0263, 0xE8}, {0x0224, 0x01}, {0x0225, 0x01}, {0x0200, 0x01},
};

const sBitField kBitFieldListA[kBitFieldAEntries] = {
    Byte(kAccessRegister, accessSequence[1].unlock[0]),
    Byte(kAccessRegister, accessSequence[1].unlock[1]),
    Byte(kAccessRegister, accessSequence[1].unlock[2]),
    Byte(kAccessRegister, accessSequence[1].unlock[3]),
    Byte(kAccessFirst, accessSequence[1].first),
    Byte(kAccessSecond, accessSequence[1].second),
};
const sBitField kBitFieldListB[kBitFieldBEntries] = {{0x5E88, 7, 0, 0x50}, {0x5E88, 1, 7, 1}};
const sBitField kBitFieldListC[kBitFieldCEntries] = {
    {0x0939, 5, 0, 1},  Byte(0x093A, 0x21), Byte(0x093B, 0x10), {0x093D, 5, 0, 0},
    Byte(0x093E, 0xFE), Byte(0x093F, 0xE8), {0x6B00, 1, 0, 0},  Byte(0x484B, 0x30),
    Byte(0x0065, 0xFF), Byte(0x094F, 0xFF), {0x492C, 3, 0, 3},  {0x492C, 1, 4, 1},
    {0x5EC3, 1, 0, 1},
};

const std::array<sBitField, kBistFrameEntries> kBistFrameLists[kBistFrames] = {
    BistFrame(0), BistFrame(1), BistFrame(2), BistFrame(3), BistFrame(4)};

const sBitField dnlPatchTable[kDnlPatchRows][2] = {
    {{0x0950, 4, 4, 0xD}, {0x0950, 4, 0, 1}},
    {{0x0950, 4, 4, 2}, {0x0950, 4, 0, 1}},
    {{0x0950, 4, 4, 1}, {0x0950, 4, 0, 3}},
};

const sRegisterCheck kRegisterCheckTable[kRegisterChecks] = {
    {0x022C, 0x01}, {0x0211, 0x80}, {0x0212, 0x00}, {0x0214, 0x18}, {0x0218, 0x0C}, {0x021C, 0x00},
    {0x021D, 0x00}, {0x0228, 0x34}, {0x0229, 0xBC}, {0x022A, 0x00}, {0x0270, 0x20}, {0x0271, 0x00},
    {0x0250, 0x01}, {0x0251, 0x02}, {0x0254, 0x03}, {0x0255, 0xE8}, {0x0256, 0x03}, {0x0257, 0xE8},
    {0x0264, 0x3E}, {0x0267, 0x02}, {0x0252, 0x02}, {0x0260, 0x03}, {0x0261, 0xE8}, {0x0262, 0x03},
    {0x0263, 0xE8}, {0x02EC, 0x00}, {0xD2B1, 0x00},
};

}  // namespace irisk::imx590

namespace irisk {
namespace {

using namespace imx590;

constexpr uint16_t kRegLinkState = 0x02C4;  // state, AUX status, last training, error code
constexpr uint16_t kRegLinkStreaming = 0x0110;
constexpr uint16_t kRegLanePolarity = 0x02D4;
constexpr uint16_t kRegEs1LinkExtra = 0x01F6;
constexpr uint16_t kRegHsOutput = 0x0218;  // and 0x0219
constexpr uint16_t kRegTrainingStep = 0xA598;
constexpr uint16_t kRegTrainingError = 0x02C7;

constexpr uint8_t kStateError = 'E';
constexpr int kTrainingSettleTicks = 8;
constexpr int kLaneStatusReads = 5;
constexpr uint32_t kClockRecovery = 0x1;
constexpr uint32_t kSymbolLock = 0x7;

}  // namespace

int CImageSensorIMX590::FullLinkTraining() {
  // The camera's wiring: the lanes' polarity swap, the link mode (-2: no training of the board's
  // kind, the manual fast one instead) and the LPDP receiver of the link.
  const connectivity* wiring = Wiring();
  const uint32_t linkPolarity = wiring != nullptr ? wiring->polaritySwapMask : 0;
  const int32_t linkMode = wiring != nullptr ? wiring->AUX : 0;
  const uint32_t linkPort =
      wiring != nullptr && wiring->lpdpLink >= 0 ? static_cast<uint32_t>(wiring->lpdpLink) : 0;
  if (linkPolarity != 0) {
    vrm::CLogger::Print("%s: Swap Pol: 0x%x\n", "FullLinkTraining", linkPolarity);
    Write8(kRegLanePolarity, static_cast<uint8_t>(linkPolarity));
  }
  if (linkMode == connectivity::kNoLinkTraining) {
    return ManualFastLinkTraining(linkPort, 0);
  }
  const sCImageSensorConfig* mode = ConfigGet(static_cast<uint32_t>(currentConfig));
  if (mode != nullptr && mode->settingsIndex == 5 && chipRevision == kES1) {
    ListSend(kEs1LinkExtra);
    Write8(kRegEs1LinkExtra, 0);
  }
  ListSend(_regs_sensor_full_link_training);
  Trigger();
  vrm::os::TaskDelay(kTrainingSettleTicks);
  uint8_t link[4] = {};
  ReadBytes(kRegLinkState, link, sizeof link);
  const uint8_t streamingState = ReadOneByte(kRegLinkStreaming);
  if (link[0] == kStateError || link[1] != 0 || link[2] != 0 || link[3] != 0) {
    VRM_ERROR("%s 0x02C4: %02x %02x %02x %02x, 0x110: %02x\n", "FullLinkTraining", link[0], link[1],
              link[2], link[3], streamingState);
  } else {
    vrm::CLogger::Print("IMX590 Full Link Training Passed: 0x%x\n", link[0]);
  }
  return 0;
}

int CImageSensorIMX590::ManualFastLinkTraining(uint32_t port, uint32_t /*ignored*/) {
  if (bistMode == 0) {
    ListSend(_regs_sensor_fast_link_training);
    Trigger();
  }
  const int code = HsOutputLevelCode(outputLevel);
  if (code >= 0) {
    Write8(kRegHsOutput, static_cast<uint8_t>(code));
    Write8(kRegHsOutput + 1, static_cast<uint8_t>(code));
    vrm::CLogger::Print("HsOutputVoltage (indv) IMX%x: %d mV: reg: 0x%02x\n", kSensorId,
                        int{outputLevel}, code);
  } else {
    vrm::CLogger::Print("HsOutputVoltage Illegal voltage IMX%x:sensorHsOutputVoltage: %d mV\n",
                        kSensorId, int{outputLevel});
  }
  vrm::os::TaskDelay(1);
  const base::RegisterBlock receiver(lpdp::kControllerConfiguration +
                                     port * lpdp::kControllerStride);
  // Each step of the sensor's training, then up to five reads of the lanes' status for `done`.
  const auto step = [&](uint8_t value, uint32_t done) {
    Write8(kRegTrainingStep, value);
    ReadOneByte(kRegTrainingStep);
    if (done == 0) {
      return;
    }
    uint32_t status = 0;
    for (int read = 0; read < kLaneStatusReads; ++read) {
      status = receiver.Read(lpdp::kLaneStatus01);
      if ((status & done) == done) {
        return;
      }
      if (read + 1 < kLaneStatusReads) {
        vrm::os::TaskDelay(1);
      }
    }
    if (done == kClockRecovery) {
      VRM_ERROR("Clk Recovery timeout(%d) LANE0_1_STATUS: 0x%x\n", 0, status);
    } else {
      VRM_ERROR("Symbol lock timeout(%d) LANE0_1_STATUS: 0x%x\n", 0, status);
    }
  };
  step(3, kClockRecovery);
  step(2, kSymbolLock);
  step(0, 0);
  if (const uint8_t error = ReadOneByte(kRegTrainingError); error != 0) {
    VRM_ERROR("IMX590 LPDP Man fast link training has failed: 0x%02x\n", error);
    return 1;
  }
  const uint8_t linkState = ReadOneByte(kRegLinkState);
  if (linkState == 'D') {
    vrm::CLogger::Print("Manual DPCD RW State\n");
  } else if (linkState == 'L') {
    vrm::CLogger::Print("Link Training State\n");
  }
  if (linkState == 'D' || linkState == 'M' || linkState == 'L' || bistMode == 0) {
    vrm::CLogger::Print("IMX590 Fast Link Training Passed: 0x%x\n", linkState);
    return 0;
  }
  VRM_ERROR("IMX590 LPDP fast link training has failed: 0x%02x\n", linkState);
  return 1;
}

}  // namespace irisk
