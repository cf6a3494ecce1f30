// The back-end scaler driver's picture-tile operations, judged by the words they leave in a shadow,
// and the bases' defaults.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/CISPBESProcDrvWexa.h"
#include "irisk/engine/blocks/CISPPDPDrvWexa.h"
#include "irisk/engine/tests/engine_fixture.h"

namespace irisk {
namespace {

// Each test gets a driver built on a shadow of its own, so a call to the driver changes words in
// memory that the test reads back by register offset and compares with values worked out by hand.
// Writes through the shadow itself set up what a register held before, or what the driver is to
// read. The phase-detection test puts its own drivers on the same shadow, while the face-detection
// test uses neither and builds its base driver on a bare rig. Within a test the order of calls
// matters, since each call works on the words that the earlier ones left.
class BesDriver : public engine_test::EngineServer {
 protected:
  BesDriver() {
    shadow_ = new CIspHWRegConfigWexa("Shadow", nullptr, 0, 0);
    driver_ = new CISPBESProcDrvWexa("IspBesProcDrv", nullptr, shadow_, nullptr);
  }
  ~BesDriver() override {
    // The driver goes first because it was given a pointer to the shadow; the fixture owns both.
    delete driver_;
    delete shadow_;
  }
  uint32_t Word(uint32_t offset) {
    uint32_t value = 0;
    shadow_->ReadRegValue(offset, value);
    return value;
  }

  CIspHWRegConfigWexa* shadow_ = nullptr;
  CISPBESProcDrvWexa* driver_ = nullptr;
};

TEST_F(BesDriver, TheTileSettersWriteTheirFieldsAndKeepTheRest) {
  EXPECT_EQ(Word(0x64000) & 1, 1u) << "reset leaves the scaler bypassed";
  // Sets just the three bits above each 13-bit size field, so a setter that wrote the whole word
  // would lose them and fail the next check.
  shadow_->WriteRegValue(0x64004, 0xE000E000);
  driver_->SetSrcSize(0x1234, 0x0567, 0);
  EXPECT_EQ(Word(0x64004), 0xE000E000u | 0x1234 | 0x0567u << 16);
  driver_->EnableScaler(true, 0);
  EXPECT_EQ(Word(0x64000) & 1, 0u);
  // Scaler 0: taps 7 into both tap fields, width class 2, pass bit, then m and n.
  driver_->SetupWarpConfig(1, 1, 1, 7, 2, 0, 0, 0, 1, 0, 3, 0);
  EXPECT_EQ(Word(0x64000) >> 5 & 0x3F, 7u | 7u << 3);
  EXPECT_EQ(Word(0x64000) >> 11 & 7, 2u | 1u << 2);
  EXPECT_EQ(Word(0x644E8) & 7, 3u);
  driver_->SetBesProcTileConfig(0, true, false, true);
  EXPECT_EQ(Word(0x64504), 5u);
  driver_->ConfigInputSource(0, 4);
  EXPECT_EQ(Word(0x8F4), 38u);
  driver_->ConfigInputSource(0, 3);
  EXPECT_EQ(Word(0x8F4), 28u);
  // A one-plane output on scaler 0 writes nothing; a planar one its format bits and size.
  const uint32_t before = Word(0x64008);
  // The output has one plane here, so the size word must stay as it was.
  driver_->SetOutputPictureSizeFormat(100, 100, 50, 50, 0, 0, 1, 1, 0, true, 0, 0x14, false);
  EXPECT_EQ(Word(0x64008), before);
  driver_->SetOutputPictureSizeFormat(800, 100, 100, 50, 2, 4, 1, 1, 0, true, 0, 0x14, false);
  // The width goes in as given, but the height of 50 is stored as 52.
  EXPECT_EQ(Word(0x64008) & 0x1FFF1FFF, 100u | 52u << 16);
  EXPECT_EQ(Word(0x64000) >> 1 & 0xF, 0xFu);
  // The ratios are 16.16 fixed point: 800 / 100 is 8.0 and is held at 0x40000, while 100 / 50
  // gives 0x20000. The second uses the height asked for, 50, and not the stored 52.
  EXPECT_EQ(Word(0x644F0) & 0xFFFFFF, 0x40000u) << "eight times wider is capped at 4.0";
  EXPECT_EQ(Word(0x644F8) & 0xFFFFFF, 0x20000u);
  shadow_->WriteRegValue(CISPBESProcDrvWexa::kLumaTileOffset, 0x1234);
  EXPECT_EQ(driver_->GetBesProcCompDmaDstLumaTileOffset(), 0x1234u);
}

TEST_F(BesDriver, AWarpCommandBufferMapsEachStripsCornersByItsMatrix) {
  // Two strips of 64 lines, 96 pixels wide: tx = 3, six row tiles, two per strip, so three strips
  // and a closing record; each matrix shifts by its strip number.
  std::vector<float> matrices;
  for (int j = 0; j < 3; ++j) {
    // Only the x shift and the last element change with the strip: strip 1 has 2.5 and 1.5.
    const float m[9] = {1, 0, 2.5f * j, 0, 1, 0, 0, 0, 1.0f + 0.5f * j};
    matrices.insert(matrices.end(), m, m + 9);
  }
  alignas(64) uint32_t buffer[432] = {};
  uint32_t words = 0;
  driver_->SetWarperM3DmaBuffer(matrices.data(), 3, 64, 96, 192, 96, 192, 7, 9, 1, buffer, 432,
                                &words);
  // Two header words, then six words for each of the three strips and the closing record, 26 in
  // all.
  ASSERT_EQ(words, 2u + 6 * 4);
  const auto* bytes = reinterpret_cast<const uint8_t*>(buffer);
  EXPECT_EQ(bytes[0] | bytes[1] << 8, 1);
  EXPECT_EQ((std::vector<int>{bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7]}),
            (std::vector<int>{3, 6, 3, 2, 7, 9}));
  const auto* records = reinterpret_cast<const int32_t*>(buffer + 2);
  for (int j = 0; j < 4; ++j) {
    const int strip = j < 3 ? j : 2;
    const float y = 64.0f * j;
    const int32_t* r = records + 6 * j;
    // Positions are in sixteenths of a pixel and are not divided by the matrix's last element.
    // Strip 1 starts at 16 * 2.5 = 40 and its right corner is at 16 * 98.5 = 1576.
    EXPECT_EQ(r[0], static_cast<int32_t>(16 * (2.5f * strip))) << j;
    EXPECT_EQ(r[1], static_cast<int32_t>(16 * y)) << j;
    // Holds the last element less one in 16.16, so strip 1 with 1.5 gives 32768.
    EXPECT_EQ(r[2], static_cast<int32_t>(65536 * 0.5f * strip)) << j;
    EXPECT_EQ(r[3], static_cast<int32_t>(16 * (96 + 2.5f * strip))) << j;
  }
  // More strips than matrices, or than the buffer holds, build nothing.
  driver_->SetWarperM3DmaBuffer(matrices.data(), 3, 32, 96, 192, 96, 192, 0, 0, 1, buffer, 432,
                                &words);
  EXPECT_EQ(words, 26u) << "three strips of 32 lines: one row tile each";
  // By the layout above, 255 strips would take 2 + 6 * 256 = 1538 words, far more than the 432
  // offered. The count must be set back to 0, as it still holds 26 from the call before.
  driver_->SetWarperM3DmaBuffer(matrices.data(), 255, 32, 96, 192, 96, 192, 0, 0, 1, buffer, 432,
                                &words);
  EXPECT_EQ(words, 0u);
}

TEST_F(BesDriver, ABaseWithoutChannelsHasNothingToReportAndStopsBeyondItsTable) {
  driver_->DMAInfo();
  driver_->HostMetaDataDMAConfigInfoSet(0, nullptr);
  EXPECT_EQ(driver_->LogicalDMAGet(15), nullptr);
  // The death check runs in a child process, so the driver here lives on for the lines below.
  EXPECT_DEATH(driver_->LogicalDMAGet(16), "");
  // The hooks are static and shared by the drivers, so a dummy is put in first; otherwise the
  // fixture's own driver could already have set the value expected.
  CISPBESProcDrv::suspendHook = [] {};
  CISPBESProcDrvWexa another("Another", nullptr, shadow_, nullptr);
  EXPECT_EQ(CISPBESProcDrv::suspendHook, &CISPBESProcDrvWexa::Suspend)
      << "a new driver installs its own hooks";
  EXPECT_EQ(CISPBESProcDrv::resumeHook, &CISPBESProcDrvWexa::Resume);
}

TEST(FaceDetectionBase, AnswersItsMapSizesItselfWhenNothingOverridesThem) {
  vrm::CNativeRig rig;
  CISPLOSTRADrv driver("FDDrv0", nullptr);
  uint16_t sizes[4] = {};
  driver.SetPREOutputSize(1, 2, 3, 4, &sizes[0], &sizes[1], &sizes[2], &sizes[3]);
  EXPECT_EQ(sizes[3], 64);
  // Cleared so that the 64 found next must come from the second call.
  sizes[0] = 0;
  driver.GetActualMapSize(1, 2, nullptr, 0, 0, 0, 0, &sizes[0], &sizes[1], &sizes[2], &sizes[3]);
  EXPECT_EQ(sizes[0], 64);
  EXPECT_EQ(driver.GetPREMapSize(), 64u);
  EXPECT_EQ(driver.GetTMEMapSize(), 64u);
  EXPECT_EQ(driver.GetFVAR(), 0u);
  EXPECT_EQ(driver.Reset(), 0);
}

TEST_F(BesDriver, APhaseDetectionRecordGoesToItsWordsAndTableWithItsPositionsShifted) {
  auto record = std::make_unique<PDAF::ISP::PDP>();
  record->control = 0x30;
  record->black[0] = 11;
  record->tableStep[2] = 59;
  // The low half is moved by 5 and the high half by 7, so 10 and 20 become 15 and 27.
  record->layoutOrigin[0] = 10 | 20u << 16;
  // Chosen to overflow 13 bits: 8190 + 5 = 8195 wraps to 3 and 8191 + 7 = 8198 to 6, with no carry
  // from the low half into the high one.
  record->layoutOrigin[15] = 8190 | 8191u << 16;
  record->layoutCounts[3] = 44;
  for (uint32_t n = 0; n < PDAF::ISP::kPdpTableWords; ++n) {
    record->gainTable[0][n] = 1000 + n;
  }
  CISPPDPDrvWexa pdp("VisPipe1PDP", nullptr, shadow_, 0, 0x7C034);
  EXPECT_EQ(pdp.PDPSetParams(*record, 5, 7), 0);
  EXPECT_EQ(Word(0x7C034), 0x30u);
  EXPECT_EQ(Word(0x7C034 + 4), 11u);
  EXPECT_EQ(Word(0x7C034 + 4 * 59), 59u);
  EXPECT_EQ(Word(0x7C034 + 4 * 25), 15u | 27u << 16);
  EXPECT_EQ(Word(0x7C034 + 4 * 40), 3u | 6u << 16) << "wrapped to 13 bits";
  EXPECT_EQ(Word(0x7C034 + 4 * 44), 44u);
  uint32_t table[4] = {};
  shadow_->AccessTable(136, table, 4, 0, 1, 0);
  EXPECT_EQ(table[3], 1003u);
  pdp.PDPSetBlackLevel(5);
  // The first word takes the level negated in 17 bits, 0x20000 - 5 = 0x1FFFB, and the next takes
  // it as it is.
  EXPECT_EQ(Word(0x7C034 + 4) & 0x1FFFF, 0x1FFFBu);
  EXPECT_EQ(Word(0x7C034 + 8) & 0x1FFFF, 5u);
  EXPECT_FALSE(pdp.IsPDPBypass());
  pdp.PDPBypass(true);
  EXPECT_TRUE(pdp.IsPDPBypass());
  // Another block has no table here: only its registers are written.
  CISPPDPDrvWexa other("Other", nullptr, shadow_, 0, 0x7C500);
  // Changes the first gain so that a table write by this block would show as 7 in place of the
  // 1000 left by the first.
  record->gainTable[0][0] = 7;
  other.PDPSetParams(*record, 0, 0);
  shadow_->AccessTable(136, table, 1, 0, 1, 0);
  EXPECT_EQ(table[0], 1000u);
}

}  // namespace
}  // namespace irisk
