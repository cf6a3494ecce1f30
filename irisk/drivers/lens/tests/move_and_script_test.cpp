// The lens driver's move request in its open- and closed-loop run modes, and the AF test scripts:
// the text the host loads, the lines the loops apply, and their control.

#include <gmock/gmock.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/address.h"
#include "base/fourcc.h"
#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::ElementsAre;

/// A focus actuator that records the moves it is told.
class CRecordingFocus final : public CAutoFocusDevice {
 public:
  CRecordingFocus() : CAutoFocusDevice("Focus", nullptr, nullptr, 0x0C) {}
  int MoveToPosition(uint16_t position) override {
    moves.push_back(position);
    currentPosition = position;
    return 0;
  }
  void MoveToPosition(uint16_t position, uint16_t second) override {
    moves.push_back(position);
    seconds.push_back(second);
    currentPosition = position;
  }
  void MoveToPositionVelOL(uint16_t position) override { velocityMoves.push_back(position); }
  uint16_t DoZtoOLMapping(uint16_t position) override { return mapped != 0 ? mapped : position; }
  void APSGetRawActuatorValue(int16_t* raw) override { *raw = 321; }
  void SetGcolEnds(int macro, int infinity) {
    linearEnds[0] = macro;
    linearEnds[1] = infinity;
  }

  std::vector<uint16_t> moves;
  std::vector<uint16_t> seconds;
  std::vector<uint16_t> velocityMoves;
  uint16_t mapped = 0;
};

class LensDriver : public testing::Test {
 protected:
  void Make(bool aps) {
    focus_.ApsFlagSet(aps ? 1 : 0);
    driver_ = std::make_unique<CLensCtrlDrv>("LensDrv0", vrm::CRoot::Instance(), &focus_, nullptr,
                                             nullptr, nullptr, CLensCtrlDrv::Semaphores{}, 0, 1000,
                                             nullptr);
    // The bench has no image sensor to give a calibration, which switches the sensor off.
    focus_.ApsDisableSet(0);
  }
  void Move(uint16_t position, bool second = false, uint16_t value = 0) {
    sLCCmdMoveToPosition move{};
    move.position = position;
    move.second = value;
    move.secondPresent = second ? 1 : 0;
    driver_->MoveToPosition(&move);
  }
  /// Loads `text` as the host does: from its address in shared memory, `size` bytes.
  int Load(const std::string& text, bool append = false) {
    auto* host = static_cast<char*>(
        vrm::CSharedMemory::instance->Malloc(text.size() + 1, base::FourCc("SCRT")));
    std::memcpy(host, text.data(), text.size());
    const int result =
        CLensCtrlDrv::CmdAFTestScriptSet(driver_.get(), 0, static_cast<uint32_t>(text.size()),
                                         static_cast<uint32_t>(base::ToAddress(host)), append);
    vrm::CSharedMemory::instance->Free(host);
    return result;
  }

  vrm::CNativeRig rig_{{.channels = true}};
  CRecordingFocus focus_;
  std::unique_ptr<CLensCtrlDrv> driver_;
};

TEST_F(LensDriver, OpenLoopMovesGoToTheDeviceWithTheirSecondValueAndKeepItsDrive) {
  Make(false);
  Move(40);
  Move(41, true, 0x4000);
  EXPECT_THAT(focus_.moves, ElementsAre(40, 41));
  EXPECT_THAT(focus_.seconds, ElementsAre(0x4000));
  EXPECT_EQ(driver_->lastOpenLoopDrive, 321);
}

TEST_F(LensDriver, ClosedLoopMovesSetTheTargetsOnTheirRangesAndOnlyRecordThePosition) {
  Make(true);
  // Closed-loop ends 200 um and 40 um, compensated open-loop ends 180 um and 20 um, all x 256.
  focus_.ClosedLoopFocusSearchLimitsSet(51200, 10240);
  focus_.SetGcolEnds(46080, 5120);
  struct sCase {
    eLCAbsolutePositionSystemMode mode;
    uint16_t position;
    int32_t target;
    int32_t second;
  };
  for (const sCase& c :
       {sCase{kApsModeClosedLoop, 0, 10240, 5120}, sCase{kApsModeClosedLoop, 255, 51200, 46080},
        sCase{kApsModeGcol, 51, 10240 + 51 * 40960 / 255, 5120 + 40960 * 51 / 255},
        // The logical scale ends at 255: a larger position is its far end.
        sCase{kApsModeVelocityLimited, 4000, 51200, 46080}}) {
    driver_->apsMode = c.mode;
    focus_.moves.clear();
    Move(c.position);
    EXPECT_EQ(driver_->apsTarget, c.target) << c.position;
    EXPECT_EQ(driver_->apsSecondTarget, c.second) << c.position;
    EXPECT_TRUE(focus_.moves.empty()) << "the loop moves the lens, not the request";
    EXPECT_EQ(focus_.CurrentPositionGet(), c.position);
  }
  // The mapping to the open-loop scale comes first when it is on.
  driver_->apsMode = kApsModeClosedLoop;
  driver_->EnableCLToOLFocusPosMapping(true);
  focus_.mapped = 255;
  Move(10);
  EXPECT_EQ(driver_->apsTarget, 51200);
  // The velocity-limited open loop moves the device itself.
  driver_->apsMode = kApsModeDacVelocity;
  Move(77);
  EXPECT_THAT(focus_.velocityMoves, ElementsAre(77));
}

// --- Scripts ------------------------------------------------------------------------------

TEST(ScriptParser, CountsTheFieldsThatABlankFollowsAndReadsDecimalFractions) {
  struct sCase {
    const char* line;
    int count;
    std::vector<float> values;
  };
  for (const sCase& c :
       {sCase{"1 0 0 100", 3, {1, 0, 0, 100}}, sCase{"  \t2 -1.5 +3.25 ", 3, {2, -1.5f, 3.25f}},
        sCase{"7", 0, {7}}, sCase{"# 1 2 3", 0, {}}, sCase{"// 1 2", 0, {}},
        sCase{"1.2.3 4 ", 2, {1.2f, 4}},
        sCase{"1 2 3 4 5 6 7 8 9 10", 8, {1, 2, 3, 4, 5, 6, 7, 8}}}) {
    std::string text = c.line;
    float values[8] = {};
    EXPECT_EQ(CLensCtrlDrv::ParseScriptCmd(text.data(), values, 8, 10), c.count) << c.line;
    for (size_t i = 0; i < c.values.size(); ++i) {
      EXPECT_FLOAT_EQ(values[i], c.values[i]) << c.line << " value " << i;
    }
  }
  std::string integers = "12 -34 99999999999999 ";
  int32_t words[3] = {};
  EXPECT_EQ(CLensCtrlDrv::ParseScriptCmd(integers.data(), words, 3, 0), 3);
  EXPECT_THAT(words, ElementsAre(12, -34, INT32_MAX));  // saturated, not wrapped
  float none[1] = {};
  EXPECT_EQ(CLensCtrlDrv::ParseScriptCmd(integers.data(), none, 0, 10), 0);
}

TEST_F(LensDriver, AScriptOfTwoCommandsAndACommentSetsThePositionsInTurnAndRunsOnce) {
  Make(true);
  ASSERT_EQ(Load("1 0 0 100\n# a comment\r\n1 -1000 -1000 200\n"), 0);
  ASSERT_EQ(driver_->scriptEntries, 2u);
  const sAFTestScriptEntry& first = driver_->scriptStore[0];
  EXPECT_EQ(first.type, kScriptPosition);
  EXPECT_EQ(first.aps, 100 * 256);
  EXPECT_EQ(first.oisX, 0);
  EXPECT_EQ(driver_->scriptStore[1].oisX, -256000);

  EXPECT_EQ(driver_->AFTestScriptControl(kScriptControlStart, true), 0);
  EXPECT_EQ(driver_->AFTestScriptControl(0, false), 1);
  driver_->RunAFTestScript();
  EXPECT_EQ(driver_->apsTarget, 100 * 256);
  driver_->RunAFTestScript();
  EXPECT_EQ(driver_->apsTarget, 200 * 256);
  // After the last line the script stops, and the next start begins at the first.
  EXPECT_EQ(driver_->AFTestScriptControl(kScriptControlRead, true), 0);
  driver_->RunAFTestScript();
  EXPECT_EQ(driver_->apsTarget, 200 * 256);
  driver_->AFTestScriptControl(kScriptControlStart, true);
  driver_->RunAFTestScript();
  EXPECT_EQ(driver_->apsTarget, 100 * 256);
}

TEST_F(LensDriver, ScriptLinesOfTheOtherTypesApplyTheirDrivesAndDisturbances) {
  Make(true);
  ASSERT_EQ(Load("3 -1000 -1000 5 0 0 7 0\n4 -1000 -1000 -2.5 0 0 -1000 0\n"
                 "2 0 0 0 0 0 55 0\n2 0 0 0 0 0 -9999 0\n"),
            0);
  driver_->AFTestScriptControl(kScriptControlStart, true);
  driver_->RunAFTestScript();
  EXPECT_EQ(driver_->apsOutputDisturbance, 5 * 256);
  EXPECT_EQ(driver_->apsTarget, 7 * 256);  // the second value in whole units
  driver_->RunAFTestScript();
  EXPECT_EQ(driver_->apsInputDisturbance, -640);
  EXPECT_EQ(driver_->apsTarget, 7 * 256);  // absent
  driver_->RunAFTestScript();
  EXPECT_EQ(driver_->apsManualRaw, 55);
  EXPECT_EQ(driver_->ApsModeGet(), kApsModeRaw);
  driver_->RunAFTestScript();
  EXPECT_EQ(driver_->apsManualRaw, 55);  // -9999: no drive
}

TEST_F(LensDriver, LoadingAppendsReplacesOrRefusesAsTheScriptStands) {
  Make(true);
  ASSERT_EQ(Load("1 0 0 1 \n1 0 0 2 "), 0);  // the last line without its end loads too
  EXPECT_EQ(driver_->scriptEntries, 2u);
  ASSERT_EQ(Load("1 0 0 3 ", true), 0);
  EXPECT_EQ(driver_->scriptEntries, 3u);
  EXPECT_EQ(driver_->scriptStore[2].aps, 3 * 256);
  ASSERT_EQ(Load("1 0 0 4 ", false), 0);  // replaces, with the "not cleared yet" message
  EXPECT_EQ(driver_->scriptEntries, 1u);
  EXPECT_EQ(Load("5"), 0);  // one number is no command
  EXPECT_EQ(driver_->scriptEntries, 0u);

  ASSERT_EQ(Load("1 0 0 4 "), 0);
  driver_->AFTestScriptControl(kScriptControlStart, true);
  EXPECT_EQ(Load("1 0 0 9 "), -2);
  EXPECT_EQ(driver_->scriptStore[0].aps, 4 * 256);
  EXPECT_EQ(driver_->AFTestScriptControl(kScriptControlClear, true), -1);  // still running
  driver_->AFTestScriptControl(kScriptControlStop, true);
  EXPECT_EQ(driver_->AFTestScriptControl(kScriptControlClear, true), 0);
  EXPECT_EQ(driver_->scriptStore, nullptr);

  EXPECT_EQ(CLensCtrlDrv::CmdAFTestScriptSet(driver_.get(), 0, 0, 0x1000, false), -5);
  EXPECT_EQ(CLensCtrlDrv::CmdAFTestScriptSet(driver_.get(), 0, 16, 0, false), -5);
  // A size that would wrap the copy's two terminators is refused before anything is read.
  EXPECT_EQ(CLensCtrlDrv::CmdAFTestScriptSet(driver_.get(), 0, 0xFFFFFFFF, 0x1000, false), -5);
}

}  // namespace
}  // namespace irisk
