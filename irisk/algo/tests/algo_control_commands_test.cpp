// The command set of algorithm control, judged from outside: every id answered exactly once, the
// refusals that the table makes in one place, and each group's commands by what they leave in the
// channel's state or give back to the sender.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include "irisk/abi/tests/bracketing_tuning_message.h"
#include "irisk/algo/CAlgoControlProc.h"
#include "irisk/algo/algo_control_cmd_table.h"
#include "irisk/algo/tests/algo_control_rig.h"
#include "irisk/lensshading/CAdaptiveLS2.h"
#include "irisk/lensshading/CLensShadingQuil.h"
#include "irisk/lensshading/als2_profile_set.h"
#include "irisk/lensshading/lsc_calibration.h"
#include "irisk/lensshading/tests/lsc_fixture.h"
#include "irisk/services/CPipelineDecimationService.h"

namespace irisk::testing {
namespace {

/// A block of zeros as long as any command's: channel 0, every argument 0 or null.
struct sZeroBlock {
  // The table refuses a block shorter than its command, so this must be at least as long as the
  // longest command. If one grows past 176 bytes, the zero-block test gets -1 for the length and
  // no longer learns anything about the arguments.
  uint8_t bytes[176];
};

// Checks the table itself, without a filter: the row found for an id must carry that same id, and
// the first number past the last id must find no row.
TEST(AlgoControlCommandTable, EveryIdHasExactlyOneRow) {
  EXPECT_TRUE(CAlgoControlCmds::EveryIdOnce());
  for (uint32_t id = 0; id < kAlgoControlCmdCount; ++id) {
    const sAlgoCmdRow* row = CAlgoControlCmds::Row(id);
    ASSERT_NE(row, nullptr) << id;
    EXPECT_EQ(row->id, id);
    if (row->name != nullptr) {
      // A row may go without a name. The search is allowed to start at position 0 only, so a
      // result of 0 means that the name begins with "Cmd".
      EXPECT_EQ(std::string(row->name).rfind("Cmd", 0), 0u) << id;
    }
  }
  EXPECT_STREQ(CAlgoControlCmds::Row(kAlgoCmdDefectivePixelTableConfig)->name, "CmdDPCTableSet");
  EXPECT_EQ(CAlgoControlCmds::Row(kAlgoControlCmdCount), nullptr);
}

// Every id with an all-zero block: which are refused follows from the command set, written here
// from it: those that need an object that the channel lacks, and those whose zero arguments are
// out of bounds or null.
TEST(AlgoControlCommandTable, EveryIdIsAnsweredOnceWithAZeroBlock) {
  std::set<uint32_t> refused = {
      6,   8,  9,   11,  12,  13,  27,  28,  31, 32,  33,  34,
      35,  36, 37,  64,  67,  68,  69,  70,  72, 181, 182, 184,  // an object that the channel lacks
      18,  65, 208, 209, 210, 212, 213, 214,                     // a null pointer
      58,  59, 61,                                               // the lux controller refuses them
      179,                                                       // nothing waits for a go
  };
  // The statistics commands that program the block's driver, which the rig's channel lacks, and
  // the colour-histogram capture without a destination.
  for (uint32_t id : {105, 106, 107, 109, 110, 111, 112, 114, 115, 116, 117, 118, 120, 121, 122,
                      123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137,
                      138, 139, 140, 143, 144, 146, 147, 148, 149, 150, 151, 152, 153, 154, 156,
                      157, 159, 164, 165, 166, 167, 168, 169, 170, 171, 175, 177}) {
    refused.insert(id);
  }
  // One filter takes all the ids in ascending order, so an id is answered in whatever state the
  // ids before it have left. Keep that in mind when a new command changes the answer of a later
  // one.
  CAlgoRig rig(1, 4);
  for (uint32_t id = 0; id < kAlgoControlCmdCount; ++id) {
    // Zeroed again for each id, because a command that gives something back may write into its
    // block.
    sZeroBlock block = {};
    EXPECT_EQ(rig.algo->CmdCall(static_cast<int32_t>(id), &block), refused.count(id) ? -1 : 0)
        << "id " << id;
  }
  // Throws away what the loop logged, so that the text searched below comes from command 220
  // alone.
  vrm::CNativeRig::LogTake();
  sZeroBlock block = {};
  // The command is reported as unexpected in the log, yet its status is 0. A sender cannot learn
  // from the status that nothing was done.
  EXPECT_EQ(rig.algo->CmdCall(220, &block), 0);
  const std::string log = vrm::CNativeRig::LogTake();
  const size_t text = log.find("unexpted command=220");
  ASSERT_NE(text, std::string::npos) << log;
  // The error carries the algorithm-control prefix on its own line.
  EXPECT_NE(log.rfind("ALGO ERR: ", text), std::string::npos) << log;
  // Looks for the last newline before the message and the last one before the prefix. Equal
  // positions mean that both stand on one line; if neither has a newline before it, both searches
  // give npos and still agree.
  EXPECT_EQ(log.rfind('\n', text), log.rfind('\n', log.rfind("ALGO ERR: ", text))) << log;
}

// Each refusal is followed by a look at the descriptor, because a handler that stores first and
// checks afterwards would return -1 as well.
TEST(AlgoControlCommandTable, AShortBlockOrAMissingChannelIsRefusedAndChangesNothing) {
  CAlgoRig rig(1, 4);
  sAlgoControlChannelCmd shortBlock = {.channel = 0, .flag = 1};  // OutputSizeSet needs more
  EXPECT_EQ(rig.algo->CmdCall(kAlgoCmdOutputSizeSet, &shortBlock), -1);
  EXPECT_EQ(rig.algo->DescriptorGet(0)->outputChanged, 0);
  EXPECT_EQ(rig.algo->OutputSizeSet(1, 1920, 1080, 0, 1920, 1080, 0), -1);  // no channel 1
  // Outputs are numbered 0 to 2, so 3 is the first number out of range. The width of 640 read
  // below is the one the channel had before these calls.
  EXPECT_EQ(rig.algo->OutputSizeSet(0, 1920, 1080, 0, 1920, 1080, 3), -1);  // no output 3
  EXPECT_EQ(rig.algo->DescriptorGet(0)->bes[0].outW, 640u);
  EXPECT_EQ(rig.algo->DescriptorGet(0)->outputChanged, 0);
  EXPECT_EQ(rig.algo->DPCEnable(0, false, false), -1);  // no raw-processing driver
  // The flag still has its earlier value 1 although false was sent, so the driver is looked for
  // before the switch is stored.
  EXPECT_EQ(rig.algo->DescriptorGet(0)->DPCEn, 1);
}

TEST(AlgoControlCommands, DownstreamInitBindsTheChannelAndHasItsDriversMade) {
  CAlgoRig rig(2, 4);
  // Drops the calls recorded while the rig was set up. The comparison below is of the whole list,
  // so it also fixes the order: drivers first, then the processing pipe.
  rig.algo->calls.clear();
  ASSERT_EQ(rig.algo->DownstreamInit(1, rig.video[1].get(), rig.still[1].get(), nullptr), 0);
  EXPECT_EQ(rig.algo->calls, (std::vector<std::string>{"CreateHWDriver1", "ProcessingPipeInit1"}));
  EXPECT_EQ(rig.algo->DescriptorGet(1)->stillFlow, rig.still[1].get());
  // Components reach the generation layer, in the adapter's translation.
  CAlgoControlBayerProc bayer("AlgoCtrlBayerProc", nullptr, 2, kAlgoControlMappingShared);
  bayer.InitHandle(0, rig.algo.get(), nullptr);
  rig.algo->calls.clear();
  const sBTRect region = {0, 0, 320, 240};
  // The adapter's numbers are not the generation layer's. Its component 7 becomes 4 here and its 9
  // becomes 2 in the next call, which are the figures expected in the recorded strings.
  ASSERT_EQ(bayer.ComponentEnable(1, 7, true, false), 0);
  ASSERT_EQ(bayer.ComponentRegionSet(0, 9, &region, false), 0);
  EXPECT_EQ(rig.algo->calls,
            (std::vector<std::string>{"EnableComponent1:4:1", "SetComponentRegion0:2:320"}));
}

// Writes and reads back one property after another on the same channel. Write and read must both
// return 0 for each row, even where the value read is 0 because the write does not show in a read.
TEST(AlgoControlCommands, ThePropertyTable) {
  struct sCase {
    uint32_t property;
    uint32_t value;
    uint32_t read;  // what a read gives back afterwards
  };
  // Three kinds of row: 0x802 and 0x80B read back the number written, the switches read back 1 for
  // any non-zero value tried (5, 9, 2 and 4 among them), and the rest read 0 whatever was written.
  const sCase cases[] = {
      {0x802, 3, 3},  {0x80B, 7, 7},        {0x1400, 5, 1}, {0x1401, 1, 1},     {0x1402, 9, 1},
      {0x1403, 1, 1}, {0x1404, 2, 1},       {0x140C, 1, 1}, {0x140D, 1, 1},     {0x140E, 4, 1},
      {0x140F, 1, 1}, {0x1410, 1, 1},       {0x1413, 1, 1}, {0x1414, 0x1FF, 0}, {0x140B, 1, 0},
      {0x1423, 1, 0}, {0x1405, 0x10002, 0}, {0x7777, 5, 0},
  };
  CAlgoRig rig(1, 4);
  for (const sCase& c : cases) {
    ASSERT_EQ(rig.algo->PropertyWrite(0, c.property, c.value), 0) << std::hex << c.property;
    // A mark that no row expects, so a read that returns 0 without storing a value fails the
    // comparison.
    uint32_t value = 0xDEAD;
    ASSERT_EQ(rig.algo->PropertyRead(0, c.property, &value), 0);
    EXPECT_EQ(value, c.read) << std::hex << c.property;
  }
  const sAlgoControlChDescr& d = *rig.algo->DescriptorGet(0);
  // The row with 0x1FF is the one that ends here: 0x1FF & 0xFF = 0xFF.
  EXPECT_EQ(d.params.rawResizeMode, 0xFF);  // the low byte, not normalised
  EXPECT_EQ(d.pdeEnStill, 1);
  EXPECT_EQ(d.sqrtToneCurveEn, 1);
  // Property 0x1423 reads back as 0, so its effect has to be looked up in the descriptor.
  EXPECT_EQ(d.params.prop1423En, 1);
}

TEST(AlgoControlCommands, FeatureSwitchesAndManualControl) {
  CAlgoRig rig(2, 4);
  CAlgoControl& a = *rig.algo;
  const sAlgoControlChDescr& d = *a.DescriptorGet(0);
  const uint16_t gains[3] = {100, 200, 300};
  // Three gains are spread over four places by using the middle one twice: 100, 200, 300 become
  // 100, 200, 200, 300. The last argument selects the set, and the other set must stay 0.
  ASSERT_EQ(a.ManualControlConfigWB(0, gains, false), 0);
  EXPECT_EQ(
      std::vector<uint16_t>(d.params.paramManual.wbGain[0], d.params.paramManual.wbGain[0] + 4),
      (std::vector<uint16_t>{100, 200, 200, 300}));
  EXPECT_EQ(d.params.paramManual.wbGain[1][0], 0);
  ASSERT_EQ(a.SetMetaDataRequired(0, 70, true, 0), 0);
  // Item 70 lies past the first 64, so it sets bit 70 - 64 = 6 of a 64-bit word. The last argument
  // accepts 0 here and is refused at 2.
  EXPECT_EQ(d.params.metaDataRequired[0], uint64_t{1} << 6);
  EXPECT_EQ(a.SetMetaDataRequired(0, 70, true, 2), -1);
  // The two flags are kept apart: orderSync follows the first and pdeEnStill the second. The
  // second call therefore clears orderSync while it switches the still side on.
  ASSERT_EQ(a.PDEEnable(0, true, false), 0);
  EXPECT_EQ(d.orderSync, 1);
  ASSERT_EQ(a.PDEEnable(0, false, true), 0);
  EXPECT_EQ(d.orderSync, 0);
  EXPECT_EQ(d.pdeEnStill, 1);
  // Index 4 is refused and index 3, used in the next call, is accepted, so 3 is the last one.
  EXPECT_EQ(a.VisionResEnable(0, true, 4), -1);
  ASSERT_EQ(a.VisionResSizeSet(0, 320, 240, 3), 0);
  EXPECT_EQ(d.params.visResHeight[3], 240u);
  EXPECT_EQ(d.params.visResSizeChanged, 1);
  // The same boundary for the manual modes: 6 is out of range, 5 is the last entry of the mode
  // array.
  EXPECT_EQ(a.ManualControlEnable(0, 6, 2), -1);
  ASSERT_EQ(a.ManualControlEnable(0, 5, 2), 0);
  EXPECT_EQ(d.params.paramManual.mode[5], 2u);
  ASSERT_EQ(a.FocusPixelEnable(0, true, false, true, false, false, false, true), 0);
  EXPECT_EQ(d.statCfg[1].focusPixelStatEn, 1);
  EXPECT_EQ(d.params.focusPixelEn[1], 1);
  EXPECT_EQ(d.params.focusPixelEn[5], 1);
  ASSERT_EQ(a.KeyPointConfigSet(0, 1, 2, 16, 12), 0);
  uint16_t p0 = 0, p1 = 0, sx = 0, sy = 0;
  ASSERT_EQ(a.KeyPointConfigGet(0, &p0, &p1, &sx, &sy), 0);
  EXPECT_EQ(std::vector<uint16_t>({p0, p1, sx, sy}), (std::vector<uint16_t>{1, 2, 16, 12}));

  // The manual LTM block grows once and is reused; count 0 with no block keeps only the marks.
  std::vector<uint16_t> ltm(60, 0x1234);
  ASSERT_EQ(a.ManualControlConfigLTM(0, true, 20, ltm.data()), 0);
  const uint8_t* block = d.params.paramManual.pLTMData;
  ASSERT_NE(block, nullptr);
  // The capacity is in bytes: a count of 20 takes three 16-bit values each, 20 * 3 * 2 = 120,
  // which is also why the source vector has 60 entries.
  EXPECT_EQ(d.params.paramManual.ltmDataCapacity, 120u);
  // A count of 5 needs just 30 bytes, so the block of 120 is kept at the same address and only the
  // count goes down.
  ASSERT_EQ(a.ManualControlConfigLTM(0, false, 5, ltm.data()), 0);
  EXPECT_EQ(d.params.paramManual.pLTMData, block);
  EXPECT_EQ(d.params.paramManual.ltmCount, 5);
  ASSERT_EQ(a.ManualControlConfigLTM(1, true, 0, nullptr), 0);
  EXPECT_EQ(a.DescriptorGet(1)->params.paramManual.pLTMData, nullptr);
  EXPECT_EQ(a.DescriptorGet(1)->params.paramManual.ltmUpdated, 1);

  sCIspBracketingTuningInfo tuning = {};
  tuning.bracketCount = 3;
  tuning.bracket[2].rnfStrength = 77;
  ASSERT_EQ(a.BracketingTuningSet(0, &tuning), 0);
  EXPECT_EQ(d.bracketingTuning.bracket[2].rnfStrength, 77);
  sCIspBracketingTuningInfo back = {};
  // The command carries a pointer to the sender's record. The handler fills it before CmdCall
  // returns, so a local variable is long-lived enough.
  sAlgoControlPointerCmd get = {.channel = 0, .flag = 1, .pointer = &back};
  ASSERT_EQ(a.CmdCall(kAlgoCmdBracketingTuningGet, &get), 0);
  EXPECT_EQ(std::memcmp(&back, &tuning, sizeof(back)), 0);
}

// The host's message, as the frame history also reads it: a bracketed frame of index 1 takes
// bracket 1's noise reduction and host-metadata value.
TEST(AlgoControlCommands, ABracketedFrameTakesItsEntryOfTheHostsTuning) {
  CAlgoRig rig(1, 4);
  const sCIspBracketingTuningInfo record = testing::sBracketingTuningMessage().Record();
  ASSERT_EQ(rig.algo->BracketingTuningSet(0, &record), 0);
  auto meta = std::make_unique<sMetaData>();
  // The frame is described through its metadata: the capture type and the index together lead the
  // update to an entry of the table stored above.
  meta->history.captureFrameType = 15;
  meta->algoControl.bracketIndex = 1;
  rig.algo->TuningParamsUpdate(0, meta.get());
  const sAlgoControlChDescr& d = *rig.algo->DescriptorGet(0);
  EXPECT_EQ(d.tuning.rnfStrength, 77);
  EXPECT_EQ(d.tuning.mbnrHw, 0);
  EXPECT_EQ(d.tuning.hostMetaValue, 0x12345678u);
  // Index 0 has an all-zero entry of its own.
  meta->algoControl.bracketIndex = 0;
  rig.algo->TuningParamsUpdate(0, meta.get());
  EXPECT_EQ(d.tuning.rnfStrength, 0);
  // An entry of zeros gives mbnrHw 1, while entry 1 gave 0. Zero in the host's entry therefore
  // means that this noise reduction stays on.
  EXPECT_EQ(d.tuning.mbnrHw, 1);
  // An index at or past the host's count, or past the table whatever the count says, takes no
  // entry: the frame keeps its use case's own values.
  ASSERT_EQ(rig.algo->RNFStrengthSet(0, 55, kUseCaseVideo), 0);
  sCIspBracketingTuningInfo wide = record;
  // A count larger than the table. Indices 21 and 25 pass a check against the count of 30, so they
  // are stopped only by a separate check against the table's own size.
  wide.bracketCount = 30;
  for (const auto& [table, index] :
       {std::pair{record, 3}, std::pair{wide, 21}, std::pair{wide, 25}}) {
    SCOPED_TRACE(index);
    ASSERT_EQ(rig.algo->BracketingTuningSet(0, &table), 0);
    // Each round loads entry 1 first. Without this step the 55 expected below could be left over
    // from the round before and would not prove that the use case's value was put back.
    meta->algoControl.bracketIndex = 1;
    rig.algo->TuningParamsUpdate(0, meta.get());
    ASSERT_EQ(d.tuning.rnfStrength, 77);
    meta->algoControl.bracketIndex = static_cast<uint8_t>(index);
    rig.algo->TuningParamsUpdate(0, meta.get());
    EXPECT_EQ(d.tuning.rnfStrength, 55);
    // The host's value from entry 1 must not stay with a frame that took no entry; it is cleared
    // to 0.
    EXPECT_EQ(d.tuning.hostMetaValue, 0u);
  }
}

TEST(AlgoControlCommands, PhaseDetectionRegistersItsFactorWithTheDecimationService) {
  CAlgoRig rig(2, 4);
  // The service is never handed to the filter in this test; the command has to find it by itself.
  // It must exist before PDEEnable is called.
  CPipelineDecimationService service("Decimation", nullptr, 4, 32);
  // Both rounds use one service, so the second registration must replace the first: the period
  // goes from 2 with the preview flag back to 1 with the still flag alone.
  for (auto [preview, period] : {std::pair{true, 2u}, std::pair{false, 1u}}) {
    ASSERT_EQ(rig.algo->PDEEnable(1, preview, !preview), 0);
    int ignored = -1;
    int table = 0;
    uint32_t runMask = 0;
    uint32_t got = 0;
    ASSERT_EQ(service.GetConfigSetting(16, 1, ignored, table, &runMask, &got), 0);
    EXPECT_EQ(got, period) << preview;
    EXPECT_EQ(runMask, 1u);
    EXPECT_EQ(rig.algo->DescriptorGet(1)->orderSync, preview ? 1 : 0);
  }
}

TEST(AlgoControlCommands, RawProcessing) {
  CAlgoRig rig(1, 4);
  CAlgoControl& a = *rig.algo;
  const sAlgoControlChDescr& d = *a.DescriptorGet(0);
  const uint16_t gains[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const uint8_t knobs[12] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0};
  // Twelve pairs are offered, but the table holds eight. The count is cut to 8 without an error
  // and the last four pairs are dropped, which is why the arrays for reading back have eight
  // entries.
  ASSERT_EQ(a.RNFKnobGainAdaptationTableSet(0, 12, gains, knobs), 0);
  uint16_t count = 0;
  uint16_t gainsBack[8] = {};
  uint8_t knobsBack[8] = {};
  ASSERT_EQ(a.RNFKnobGainAdaptationTableGet(0, &count, gainsBack, knobsBack), 0);
  EXPECT_EQ(count, 8);
  EXPECT_EQ(gainsBack[7], 8);
  EXPECT_EQ(knobsBack[0], 9);

  std::vector<uint8_t> table(3000, 0xAB);
  ASSERT_EQ(a.DefectivePixelTableConfig(0, table.data(), 3000, 3, 42), 0);
  EXPECT_EQ(d.dpcTableSize[1], kDpcTableBytes);  // cut to the buffer
  EXPECT_EQ(d.dpcTableTag[1], 42u);
  // With a null table the stated length of 100 is not believed: the stored size becomes 0, while
  // the tag is still taken over. A sender can clear a table in this way.
  ASSERT_EQ(a.DefectivePixelTableConfig(0, nullptr, 100, 1, 7), 0);
  EXPECT_EQ(d.dpcTableSize[0], 0u);
  EXPECT_EQ(d.dpcTableTag[0], 7u);

  uint8_t strength = 0;
  ASSERT_EQ(a.RNFStrengthSet(0, 90, 2), 0);
  ASSERT_EQ(a.RNFStrengthGet(0, strength, 2), 0);
  EXPECT_EQ(strength, 90);
  // The last argument is a use case, 0 to 2. The value 3 would lie past the end of the
  // per-use-case arrays.
  EXPECT_EQ(a.RNFStrengthSet(0, 90, 3), -1);
  EXPECT_EQ(a.HREnable(0, false, 3), -1);
  ASSERT_EQ(a.HREnable(0, false, 2), 0);
  EXPECT_EQ(d.hrEn[2], 0);
  // Setting a size also switches the function on; no separate enable is sent.
  ASSERT_EQ(a.FSCLOutputSizeSet(0, 2000, 1500), 0);
  EXPECT_EQ(d.fscl, 1);
}

TEST(AlgoControlCommands, ShadingKeepsNoPointerAndRefusesWithoutItsObjects) {
  CAlgoRig rig(1, 4);
  CAlgoControl& a = *rig.algo;
  const sAlgoControlChDescr& d = *a.DescriptorGet(0);
  uint8_t config[64] = {1};
  EXPECT_EQ(a.LsParamsFullImageSet(0, config, sizeof(config)), -1);
  EXPECT_EQ(a.FlashLsParamsFullImageSet(0, config, sizeof(config)), -1);
  EXPECT_EQ(a.ALSEnableSet(0, true, 0), -1);
  const int64_t coefficients[8] = {};
  // Count 5 and, in the next call, row 4 are each one past the limit. The array has eight entries,
  // so the count does not lead past the end of the caller's data.
  EXPECT_EQ(a.ALSPolynomialTableSet(0, 2, 5, 0, coefficients), -1);  // before anything is copied
  EXPECT_EQ(a.ALSPolynomialTableSet(0, 4, 1, 0, coefficients), -1);
  uint8_t cropped[64];
  std::memset(cropped, 0x3C, sizeof(cropped));
  ASSERT_EQ(a.LSParamsCroppedImageSet(0, cropped), 0);
  std::memset(cropped, 0, sizeof(cropped));  // the caller's record is its own again
  // Byte 63 is the last of the record, so this shows that all of it was copied before the caller
  // cleared its own.
  EXPECT_EQ(d.params.lsCropped[63], 0x3C);
  EXPECT_EQ(d.params.lsCroppedValid, 1);
  ASSERT_EQ(a.LensShadingModeSet(0, 1), 0);
  EXPECT_EQ(d.params.lsModeIs1, 1);
  ASSERT_EQ(a.SBSEnable(0, true), 0);
  EXPECT_EQ(d.SBS, 1);
}

/// An adaptive-shading object that shows its half-resolution and fast-mode switches.
class COpenAdaptiveLS : public CAdaptiveLS2 {
 public:
  uint8_t Half() const { return HalfShift(); }
  bool Fast() const { return fastMode; }
};

/// Channel 0's lens-shading and adaptive-shading objects, for as long as this lives.
template <typename Adaptive>
struct sShadingObjects {
  // The two objects are made by their member initialisers, which run before this body, so the
  // pointers stored here are already valid. The channel gets plain pointers and this struct keeps
  // ownership.
  explicit sShadingObjects(CAlgoRig& r) : rig(r) {
    rig.algo->Descriptor(0, [this](sAlgoControlChDescr& d) {
      d.adaptiveLS = adaptive.get();
      d.lensShading = lens.get();
    });
  }
  // The body of a destructor runs before its members are destroyed, so the channel lets go of both
  // pointers while the objects still exist. An instance must be declared after its rig, so that it
  // is destroyed first.
  ~sShadingObjects() {
    rig.algo->Descriptor(0, [](sAlgoControlChDescr& d) {
      d.adaptiveLS = nullptr;
      d.lensShading = nullptr;
    });
  }
  CAlgoRig& rig;
  std::unique_ptr<Adaptive> adaptive = std::make_unique<Adaptive>();
  std::unique_ptr<CLensShadingQuil> lens = std::make_unique<CLensShadingQuil>();
};

TEST(AlgoControlCommands, AdaptiveAndFlashShadingReachTheChannelsObjects) {
  CAlgoRig rig(1, 4);
  CAlgoControl& a = *rig.algo;
  sShadingObjects<COpenAdaptiveLS> objects(rig);
  COpenAdaptiveLS* adaptive = objects.adaptive.get();
  CLensShadingQuil* lens = objects.lens.get();

  ASSERT_EQ(a.ALSEnableSet(0, true, kALSMethodProfileSet), 0);
  EXPECT_TRUE(adaptive->IsEnabled());
  EXPECT_EQ(adaptive->Method(), kALSMethodProfileSet);
  ASSERT_EQ(a.ALSEnableSet(0, false, kALSMethodPolynomial), 0);
  EXPECT_FALSE(adaptive->IsEnabled());

  // Exactly `count` coefficients reach the row, with its temperature.
  const int64_t coefficients[4] = {-7, 11, 13, 99};
  // Four coefficients are at hand but the count is 3, so the 99 at the end must not be taken over.
  // Row 2 is then read from the object itself, not through the command.
  ASSERT_EQ(a.ALSPolynomialTableSet(0, 2, 3, 5100, coefficients), 0);
  uint8_t count = 0;
  uint32_t cct = 0;
  int64_t row[4] = {1, 1, 1, 1};
  ASSERT_EQ(adaptive->GetALSPolynomialTable(2, &count, &cct, row), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(cct, 5100u);
  EXPECT_EQ(row[0], -7);
  EXPECT_EQ(row[2], 13);
  sAlgoControlALSPolynomialCmd outside = {.channel = 0, .flag = 1, .row = 4, .count = 1};
  // Sent as a raw block instead of through ALSPolynomialTableSet, so the handler's own limits are
  // what answers: rows 0 to 3, and at most 4 coefficients.
  EXPECT_EQ(a.CmdCall(kAlgoCmdALSPolynomialTableSet, &outside), -1);
  outside = {.channel = 0, .flag = 1, .row = 0, .count = 5};
  EXPECT_EQ(a.CmdCall(kAlgoCmdALSPolynomialTableSet, &outside), -1);

  // Patterns 0 and 1 switch the half-resolution shading; any other leaves it.
  const struct {
    uint32_t pattern;
    uint8_t half;
  } patterns[] = {{1, 1}, {2, 1}, {7, 1}, {0, 0}, {2, 0}, {1, 1}};
  // The order of the list matters. Patterns 2 and 7 follow a 1 and must leave it, and the second 2
  // follows a 0 and must leave that too, so a pattern that forces either state is noticed.
  for (const auto& p : patterns) {
    ASSERT_EQ(a.ALSTestPatternSet(0, p.pattern, true), 0);
    EXPECT_EQ(adaptive->Half(), p.half) << p.pattern;
  }

  ASSERT_EQ(a.ALSFastmodeEnable(0, true), 0);
  EXPECT_TRUE(adaptive->Fast());
  ASSERT_EQ(a.FlashLSCEnable(0, true), 0);
  EXPECT_TRUE(lens->FlashLSCEnabled());
  ASSERT_EQ(a.FlashLSCEnable(0, false), 0);
  EXPECT_FALSE(lens->FlashLSCEnabled());
  ASSERT_EQ(a.ALSCOperationModeSet(0, kALSCOuterPair), 0);
  EXPECT_EQ(a.ALS2ProfileSet(0, nullptr), -1);

  // The profile set is the object's own copy once the command returns.
  auto profiles = std::make_unique<sCIspCmdChAls2ProfileSet>();
  profiles->levelHigh = 12345;
  profiles->gridWidth = 1;
  profiles->gridHeight = 1;
  ASSERT_EQ(a.ALS2ProfileSet(0, profiles.get()), 0);
  profiles->levelHigh = 0;
}

// The host's calibration is copied out of its message, gain table and all, before the sender
// returns: what the channel keeps no longer changes with the message. A message that would be
// read past its end is refused and the previous copy kept.
TEST(AlgoControlCommands, TheHostsShadingConfigurationsAreCopiedOutOfItsMessage) {
  CAlgoRig rig(1, 4);
  CAlgoControl& a = *rig.algo;
  sShadingObjects<CAdaptiveLS2> objects(rig);
  CLensShadingQuil* lens = objects.lens.get();
  const sAlgoControlChDescr& d = *a.DescriptorGet(0);
  // The value depends on plane, row and column, so a copy that mixes up the planes shows. For the
  // last gain, gain(3, 16, 12) = 8192 + 300 + 120 + 16 = 8628.
  auto gain = [](unsigned k, uint32_t c, uint32_t r) {
    return static_cast<uint16_t>(8192 + 100 * k + 10 * r + c);
  };
  std::vector<uint8_t> message = CalibrationMessage(17, 13, 64, 2176, 1664, gain);
  const std::vector<uint8_t> sent = message;
  ASSERT_EQ(a.LsParamsFullImageSet(0, message.data(), message.size()), 0);
  std::fill(message.begin(), message.end(), 0xEE);  // the host's buffer is its own again
  ASSERT_NE(d.params.lsFullImageCfg, nullptr);
  EXPECT_EQ(0, std::memcmp(d.params.lsFullImageCfg, sent.data(), sent.size()));
  // Four planes of 17 * 13 = 221 gains make 884 entries. The index is 663 + 204 + 16 = 883, the
  // very last one, so a copy that stops short is caught.
  EXPECT_EQ(LSCTableOf(d.params.lsFullImageCfg)[3 * 17 * 13 + 12 * 17 + 16], gain(3, 16, 12));
  EXPECT_EQ(lens->FullImageColumns(), 17);
  EXPECT_EQ(lens->FullImageRows(), 13);

  // Each refusal leaves the copy as it was.
  std::vector<uint8_t> outside = sent;
  sCIspCmdOrvakChLSCConfigure header;
  // The header is copied out, changed and copied back, because the bytes of the vector are not a
  // header object and need not have its alignment.
  std::memcpy(&header, outside.data(), sizeof(header));
  // A mark, not a fault in itself: if the refused message were copied before it was checked, the
  // width below would read 999 and not 2176.
  header.calibWidth = 999;
  // The plane would start at entry 664 and need 221 entries, up to 885, while the table has 884.
  // It is too long by a single gain.
  header.channel[2].tableOffset = 3 * 17 * 13 + 1;  // its last row passes the table
  std::memcpy(outside.data(), &header, sizeof(header));
  const struct {
    const uint8_t* message;
    uint32_t length;
  } refused[] = {
      {sent.data(), static_cast<uint32_t>(sent.size() - 1)},  // the last gain cut off
      {sent.data(), 91},                                      // shorter than the header
      {nullptr, 4096},
      {outside.data(), static_cast<uint32_t>(outside.size())},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(a.LsParamsFullImageSet(0, r.message, r.length), -1) << r.length;
    EXPECT_EQ(d.params.lsFullImageCfg->calibWidth, 2176) << r.length;
  }

  // The flash calibration: one plane of the grid of channel 0.
  std::vector<uint8_t> flash = CalibrationMessage(17, 13, 64, 2176, 1664, gain);
  // Cuts the message down to one plane: 221 gains of two bytes, 442 bytes after the table offset.
  flash.resize(kLSCTableOffset + 17 * 13 * 2);
  // Two bytes short means that one gain is missing. The refusal is tried before the good message,
  // while the valid mark is still 0 and can be seen to stay so.
  EXPECT_EQ(a.FlashLsParamsFullImageSet(0, flash.data(), flash.size() - 2), -1);
  EXPECT_EQ(d.params.flashLsCfgValid, 0);
  ASSERT_EQ(a.FlashLsParamsFullImageSet(0, flash.data(), flash.size()), 0);
  std::fill(flash.begin(), flash.end(), 0);
  EXPECT_EQ(d.params.flashLsCfgValid, 1);
  ASSERT_NE(d.params.flashLsCfg, nullptr);
  EXPECT_NE(static_cast<const void*>(d.params.flashLsCfg), flash.data());
  // Entry 12 * 17 + 16 = 220 is the last of the single plane. It must still hold 8192 + 120 + 16 =
  // 8328 after the message was overwritten with zeros.
  EXPECT_EQ(LSCTableOf(d.params.flashLsCfg)[12 * 17 + 16], gain(0, 16, 12));
}

TEST(AlgoControlCommands, NoiseAndTemporalFilter) {
  CAlgoRig rig(1, 4);
  CAlgoControl& a = *rig.algo;
  const sAlgoControlChDescr& d = *a.DescriptorGet(0);
  // Hardware noise reduction depends on the mode as well as the switch: mode 2 with true leaves
  // the hardware flag at 0, mode 1 with true sets it.
  ASSERT_EQ(a.MBNREnable(0, 2, true, 1), 0);
  EXPECT_EQ(d.mbnrHwEn[1], 0);
  ASSERT_EQ(a.MBNREnable(0, 1, true, 1), 0);
  EXPECT_EQ(d.mbnrHwEn[1], 1);
  EXPECT_EQ(a.MBNREnable(0, 1, true, 3), -1);
  ASSERT_EQ(a.MBNRConfig(0, 11, 22, 4, 0), 0);
  // Levels run from 0 to 4. The record read back has 4 + 1 bytes in front and two bytes for each
  // of the five levels, 15 in all, so 16 bytes are enough.
  EXPECT_EQ(a.MBNRConfig(0, 11, 22, 5, 0), -1);
  uint8_t record[16] = {};
  ASSERT_EQ(a.MBNRConfigGet(0, 0, record), 0);
  EXPECT_EQ(record[4 + 1 + 8], 11);  // mode, chEn, then level 4's pair
  EXPECT_EQ(record[4 + 1 + 9], 22);
  // The format is translated, not stored as sent: 0 becomes 1 and 3 becomes 4, but 4 becomes 0xFF
  // and not 5.
  for (auto [format, stored] : {std::pair{3u, 4}, std::pair{4u, 0xFF}, std::pair{0u, 1}}) {
    ASSERT_EQ(a.BufConfig(0, nullptr, 0, nullptr, 0, 0, 0, 0, format, false), 0);
    EXPECT_EQ(d.CTFPixFmt, stored) << format;
  }
  // The parameters arrive in Q16 fixed point and are stored as floats: 0x18000 / 0x10000 = 1.5.
  // The remaining four arrays may be null.
  const uint32_t first[5] = {0x18000};
  ASSERT_EQ(a.CTFParamSet(0, first, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(d.params.ctfParam[0], 1.5f);
  // Plants a value other than 0, so that the 0 found after TFEnable is known to come from the
  // command.
  rig.algo->Descriptor(0, [](sAlgoControlChDescr& c) { c.params.tfRestart = 9; });
  ASSERT_EQ(a.TFEnable(0, true, false), 0);
  EXPECT_EQ(d.params.tfRestart, 0u);
  // The two lowest bits hold the request: 1 after switching on, 2 after switching off. They are
  // masked out because bit 3 of the same field belongs to the lock tested below.
  EXPECT_EQ(d.tfConfigBits & 3, 1);
  ASSERT_EQ(a.TFEnable(0, false, false), 0);
  EXPECT_EQ(d.tfConfigBits & 3, 2);
  EXPECT_EQ(d.tfDisabled, 1);
  // Component 27 does not touch bit 3, while 28, the LTM, sets it. Trying 27 first shows that the
  // bit comes from the component number and not from the call as such.
  ASSERT_EQ(a.SubBlockLock(0, 27, true, false), 0);
  EXPECT_EQ(d.tfConfigBits & 8, 0);
  ASSERT_EQ(a.SubBlockLock(0, 28, true, false), 0);
  EXPECT_EQ(d.tfConfigBits & 8, 8);
  uint8_t knob = 0;
  EXPECT_EQ(a.SHKnobSet(0, 5, 3), -1);
  ASSERT_EQ(a.LCEKnobSet(0, 6, 2), 0);
  ASSERT_EQ(a.LCEKnobGet(0, &knob, 2), 0);
  EXPECT_EQ(knob, 6);
  // The chroma-noise knob goes to the lux controller; what reads back is the one in effect.
  ASSERT_EQ(a.CNFKnobSet(0, 77), 0);
  ASSERT_EQ(a.CNFKnobGet(0, &knob), 0);
  EXPECT_EQ(knob, 0);
  uint32_t automatic = 1;
  uint16_t manual = 0;
  ASSERT_EQ(d.luxCtrl->GetLAMode(kLATableFrame, &automatic, &manual), 0);
  EXPECT_EQ(manual, 77);
}

// The multi-scale geometry of a 1920 x 1920 picture: three levels, since the fourth needs both
// sides above 2017; the figures worked by hand from the geometry's rules.
TEST(AlgoControlCommands, TheMultiScaleGeometry) {
  CAlgoRig rig(1, 4);
  sMsMbnrM$ConfigInfo info = {};
  // The sides are passed as 1919 for a picture of 1920. The heights keep 1919 at full size and the
  // widths are rounded up to 1920; each further level halves and rounds up, so (1919 + 1) / 2 =
  // 960.
  ASSERT_EQ(rig.algo->MsMBNRM$ConfigGet(0, 1919, 1919, 5, &info), 0);
  EXPECT_EQ(info.levelCount, 3);
  EXPECT_EQ(std::vector<uint8_t>(info.flags, info.flags + 5),
            (std::vector<uint8_t>{1, 1, 1, 1, 0}));
  EXPECT_EQ(std::vector<uint16_t>(info.stripLines, info.stripLines + 6),
            (std::vector<uint16_t>{100, 50, 25, 13, 0, 6}));
  EXPECT_EQ(std::vector<uint16_t>(info.height, info.height + 5),
            (std::vector<uint16_t>{1919, 960, 480, 240, 120}));
  EXPECT_EQ(std::vector<uint16_t>(info.width, info.width + 5),
            (std::vector<uint16_t>{1920, 960, 480, 240, 120}));
  // The full size takes 2 * 1919 = 3838 bytes. The levels take four times their width: 4 * 960 =
  // 3840, 4 * 480 = 1920, and so on down to 4 * 120 = 480.
  EXPECT_EQ(std::vector<uint32_t>(info.lineBytes, info.lineBytes + 6),
            (std::vector<uint32_t>{3838, 3840, 1920, 960, 480, 960}));
  EXPECT_EQ(info.deepestHalfHeight, 120);
  // The three switches widen the strips: 48 + 24 + 1 + 33 + 1, then 2 and 2 more.
  rig.algo->Descriptor(0, [](sAlgoControlChDescr& d) {
    // The sum is 107, and the two additions bring it to the 111 expected below, against 50 for the
    // same entry with the switches off.
    d.params.msMbnrFlags[0] = d.params.msMbnrFlags[1] = d.params.msMbnrFlags[2] = 1;
  });
  ASSERT_EQ(rig.algo->MsMBNRM$ConfigGet(0, 1919, 1919, 5, &info), 0);
  EXPECT_EQ(info.stripLines[1], 111);
  ASSERT_EQ(rig.algo->MsMBNRM$ConfigGet(0, 99, 99, 5, &info), 0);  // too small for any level
  EXPECT_EQ(info.flags[0], 0);
  EXPECT_EQ(info.levelCount, 0);
  EXPECT_EQ(info.stripLines[0], 8);  // only the two switches widen it
}

TEST(AlgoControlCommands, LuxAdaptation) {
  CAlgoRig rig(1, 4);
  CAlgoControl& a = *rig.algo;
  const sAlgoControlChDescr& d = *a.DescriptorGet(0);
  sLATable table = {.pointCount = 2, .lightLevel = {10, 100}, .knobLevel = {5, 50}};
  sLATableBias bias = {.type = kLABiasKnobAdd, .value = 3};
  ASSERT_EQ(a.LuxAdaptationTableSet(0, kLATableFrame, &table, &bias), 0);
  sLATable tableBack = {};
  sLATableBias biasBack = {};
  ASSERT_EQ(a.LuxAdaptationTableGet(0, kLATableFrame, &tableBack, &biasBack), 0);
  EXPECT_EQ(std::memcmp(&tableBack, &table, sizeof(table)), 0);
  EXPECT_EQ(std::memcmp(&biasBack, &bias, sizeof(bias)), 0);
  ASSERT_EQ(a.LuxAdaptationSuspend(0, kLATableFrame), 0);
  // The table's id serves as the index, 4 here. Id 5 is the first outside the range and is refused
  // further down.
  EXPECT_EQ(d.params.laSuspended[4], 1);
  ASSERT_EQ(a.LuxAdaptationResume(0, kLATableFrame), 0);
  EXPECT_EQ(d.params.laSuspended[4], 0);
  EXPECT_EQ(a.LuxAdaptationSuspend(0, static_cast<eLATableID>(5)), -1);
  // Mode 1 makes the controller automatic and mode 2 manual. The state is set to 9 before each
  // read, so a read that stores nothing cannot pass.
  for (auto [mode, automatic] : {std::pair{1u, 1u}, std::pair{2u, 0u}}) {
    ASSERT_EQ(a.LuxAdaptationOpModeSet(0, kLATableFrame, mode), 0);
    uint32_t state = 9;
    uint16_t manual = 0;
    ASSERT_EQ(d.luxCtrl->GetLAMode(kLATableFrame, &state, &manual), 0);
    EXPECT_EQ(state, automatic) << mode;
  }
  ASSERT_EQ(a.LuxAdaptationInputModeSet(0, kLuxScaleLinear), 0);
  // Starts with the other scale, so the linear one can only come from the read.
  eLuxScale scale = kLuxScaleLog2;
  ASSERT_EQ(a.LuxAdaptationInputModeGet(0, &scale), 0);
  EXPECT_EQ(scale, kLuxScaleLinear);
}

TEST(AlgoControlCommands, ColourAndTone) {
  CAlgoRig rig(1, 4);
  CAlgoControl& a = *rig.algo;
  const sAlgoControlChDescr& d = *a.DescriptorGet(0);
  uint16_t curve[kCurveEntries];
  for (unsigned i = 0; i < kCurveEntries; ++i) {
    curve[i] = static_cast<uint16_t>(i);
  }
  EXPECT_EQ(a.GammaMemAccess(0, curve, 0, 0, 10, false, false), -1);  // no colour driver

  ASSERT_EQ(a.LTMProcModeSet(0, 4), 0);
  // The mode acts through a limit: mode 4 caps it at 1, and mode 2 takes the cap away again by
  // making it infinite.
  EXPECT_EQ(rig.algo->LtmModeLimit(), 1.0f);
  ASSERT_EQ(a.LTMProcModeSet(0, 2), 0);
  EXPECT_EQ(rig.algo->LtmModeLimit(), std::numeric_limits<float>::infinity());
  uint32_t size = 0;
  ASSERT_EQ(a.HITHBufferSizeGet(0, &size), 0);
  EXPECT_EQ(size, 19584u);
  // The sections lie end to end after 128 bytes: 128 + 9216 = 9344 and 9344 + 6144 = 15488. The
  // remaining 19584 - 15488 = 4096 bytes are the third section, for which no size is compared
  // here.
  const uint32_t offsets[3] = {128, 9344, 15488};
  const uint32_t sizes[2] = {9216, 6144};
  EXPECT_EQ(0, std::memcmp(d.params.hithSectionOffsets, offsets, sizeof(offsets)));
  EXPECT_EQ(0, std::memcmp(d.params.hithSectionSizes, sizes, sizeof(sizes)));
  // Switching on just records a request and its value; outputChanged stays 0. Switching off raises
  // outputChanged at once and withdraws the request.
  ASSERT_EQ(a.ClrProcOutputEnable(0, true, 12), 0);
  EXPECT_EQ(d.outputChanged, 0);
  EXPECT_EQ(d.yccEnRequest, 1);
  EXPECT_EQ(d.yccEnValue, 12u);
  ASSERT_EQ(a.ClrProcOutputEnable(0, false, 0), 0);
  EXPECT_EQ(d.outputChanged, 1);
  EXPECT_EQ(d.yccEnRequest, 0);
  // The output format is a word: a value past a byte is kept whole.
  ASSERT_EQ(a.ClrProcOutputFormatSet(0, 0x105, true), 0);
  EXPECT_EQ(d.clrProcFormat, 0x105u);
  EXPECT_EQ(d.bCmp, 1);
  const sBTRect crop = {1, 2, 3, 4};
  EXPECT_EQ(a.ClrProcCropSet(0, &crop, 2), -1);
  const int16_t coefficients[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(a.CSCCoefficientsSet(0, coefficients, 2, false), -1);
  ASSERT_EQ(a.CSCCoefficientsSet(0, coefficients, 1, false), 0);
  EXPECT_EQ(d.params.cscCfg[1].coefficients[8], 9);
}

TEST(AlgoControlCommands, BackEndOutputs) {
  CAlgoRig rig(3, 4);
  CAlgoControl& a = *rig.algo;
  const sAlgoControlChDescr& d = *a.DescriptorGet(0);
  // The 8 extra lines are kept for output 0 alone; output 1 gets 0 for the same arguments. After
  // PDEEnable with the preview flag output 0 gets 0 too, so the size has to be sent again to see
  // it.
  ASSERT_EQ(a.OutputSizeSet(0, 1920, 1080, 8, 2048, 1152, 0), 0);
  EXPECT_EQ(d.params.outExtraLines[0], 8);
  EXPECT_EQ(d.outputChanged, 1);
  ASSERT_EQ(a.OutputSizeSet(0, 1920, 1080, 8, 2048, 1152, 1), 0);
  EXPECT_EQ(d.params.outExtraLines[1], 0);
  ASSERT_EQ(a.PDEEnable(0, true, false), 0);
  ASSERT_EQ(a.OutputSizeSet(0, 1920, 1080, 8, 2048, 1152, 0), 0);
  EXPECT_EQ(d.params.outExtraLines[0], 0);

  // With a last argument of 120 the output is merely marked as pending and outEn stays 0.
  // Switching off before it takes effect must remove the mark, or the output would come on later.
  ASSERT_EQ(a.OutputStreamEnable(0, 1, true, 120), 0);
  EXPECT_EQ(d.bes[1].pendingOutEn, 1);
  EXPECT_EQ(d.bes[1].outEn, 0);
  ASSERT_EQ(a.OutputStreamEnable(0, 1, false, 0), 0);
  EXPECT_EQ(d.bes[1].pendingOutEn, 0);
  // A knob above 10 is no error: 12 is accepted and stored as 10.
  EXPECT_EQ(a.ScalerSharpnessKnobSet(0, 12), 0);
  uint8_t knob = 0;
  ASSERT_EQ(a.ScalerSharpnessKnobGet(0, &knob), 0);
  EXPECT_EQ(knob, 10);

  // The virtual-I/O pyramid's size.
  sPyrVioOutputConfigInfo info = {};
  // The output enabled above never got past pending and was cancelled, so there is still no size
  // to work from, and the result is left at zero.
  EXPECT_EQ(a.PYRVIOOutputConfig(0, &info, 0x1000), -1);  // no output on
  EXPECT_EQ(info.width, 0u);
  ASSERT_EQ(a.OutputStreamEnable(0, 1, true, 0), 0);
  // The scale is in Q10, so 0x1000 stands for 4: 1920 / 4 = 480 and 1080 / 4 = 270. The first pair
  // of sizes counts, since 2048 / 4 would give 512.
  ASSERT_EQ(a.PYRVIOOutputConfig(0, &info, 0x1000), 0);
  EXPECT_EQ(info.width, 480u);
  EXPECT_EQ(info.height, 270u);
  const sBTRect full = {0, 0, 4032, 3024};
  ASSERT_EQ(a.OutputSizeSet(1, 4032, 3024, 0, 4032, 3024, 0), 0);
  ASSERT_EQ(a.ScalerCropSet(1, &full, 0), 0);
  ASSERT_EQ(a.OutputStreamEnable(1, 0, true, 0), 0);
  // A plain division by 2 would give 2016 x 1512. The answer is smaller, 960 x 720, but keeps the
  // 4:3 shape of the crop.
  ASSERT_EQ(a.PYRVIOOutputConfig(1, &info, 2 << 10), 0);
  EXPECT_EQ(info.width, 960u);
  EXPECT_EQ(info.height, 720u);

  // Distortion correction.
  EXPECT_EQ(a.TileGDCEnable(0, true, false, false, false), -1);  // no calibration
  EXPECT_EQ(d.tileGdc[0][0], 0);
  ASSERT_EQ(a.TileGDCEnable(0, false, false, true, false), 0);
  EXPECT_EQ(d.tileGdc[0][1], 1);
  const sAlgoCtrlMaxGDCStrengthGetConfig geometry = {.outW = 1920, .outH = 1080};
  for (uint64_t channel : {0, 2}) {
    float strength = 0;
    ASSERT_EQ(a.MaxGDCStrengthGet(channel, geometry, strength), 0);
    EXPECT_EQ(strength, 0.6f) << channel;
  }
  // A configuration without the back-end driver to answer from: the same as none.
  rig.algo->gdcConfig = true;
  float strength = 0;
  ASSERT_EQ(a.MaxGDCStrengthGet(0, geometry, strength), 0);
  EXPECT_EQ(strength, 0.6f);
  rig.algo->gdcConfig = false;
  sAlgoCtrlBESOutputValidRectGetConfig valid = {.outW = 1280, .outH = 720};
  // Filled with nines, so that the 0 expected for x proves that the origin was written as well as
  // the size.
  sCIspRect rect = {9, 9, 9, 9};
  ASSERT_EQ(a.BESOutputValidRectGet(0, valid, rect), 0);
  EXPECT_EQ(rect.width, 1280u);
  EXPECT_EQ(rect.x, 0u);
  EXPECT_EQ(a.MaxInputTileLinesGet(0, 100), 3176u);
}

TEST(AlgoControlCommands, FaceDetectionAndBackEndInterface) {
  CAlgoRig rig(1, 4);
  CAlgoControl& a = *rig.algo;
  const sAlgoControlChDescr& d = *a.DescriptorGet(0);
  ASSERT_EQ(a.FDEnable(0, true), 0);
  EXPECT_EQ(d.FD, 0);  // no configurator reports the block
  // Takes no channel: suspending applies to the filter as a whole, and so the state is read from
  // the filter.
  ASSERT_EQ(a.FDSuspend(true), 0);
  EXPECT_EQ(rig.algo->FdSuspended(), 1);
  rig.algo->Descriptor(0, [](sAlgoControlChDescr& c) {
    c.params.fdMapW = 1;
    c.params.fdMap2H = 4;
  });
  uint16_t w = 0, h = 0, w2 = 0, h2 = 0;
  // The block carries four addresses of local variables. The handler writes through them before
  // CmdCall returns.
  sAlgoControlFDMapSizeCmd sizes = {.channel = 0, .flag = 1, .sizes = {&w, &h, &w2, &h2}};
  ASSERT_EQ(a.CmdCall(kAlgoCmdGetFDMapSize, &sizes), 0);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h2, 4);
}

TEST(AlgoControlCommands, TheGroupMaskKeepsOnlyChannelsOfTheFilter) {
  CAlgoRig rig(3, 4);
  // The mask names channels 0, 2 and 3, and the filter has 0 to 2. Bit 3 is dropped without an
  // error and 0b101 remains.
  ASSERT_EQ(rig.algo->MSControlEnable(0b1101), 0);
  EXPECT_EQ(rig.algo->SyncGroupMask(), 0b101u);
  ASSERT_EQ(rig.algo->MSControlEnable(0b1000), 0);  // no member left: the group ends
  EXPECT_EQ(rig.algo->SyncGroupMask(), 0u);
  EXPECT_EQ(rig.algo->DescriptorGet(0)->msControlled, 0);
}

TEST(AlgoControlCommands, AWaitForAnOutputChangeIsAnsweredWhenTheChannelStops) {
  CAlgoRig rig(1, 4);
  // A frame has to be under way, otherwise the wait could be answered at once. The next line makes
  // sure that it has reached the video flow.
  rig.Frame(0, 0);
  ASSERT_TRUE(WaitFor([&] { return rig.video[0]->frames.size() == 1; }));
  // The wait blocks its caller, so it is sent from a helper object while the test goes on and
  // stops the channel.
  CSender wait([&] { return rig.algo->WaitOutputStreamChangeReady(0); });
  // Leaves time for the wait to reach the filter. If it were answered without the stop, the check
  // that follows would see it as done.
  vrm::os::TaskDelay(20);
  EXPECT_FALSE(wait.done);
  ASSERT_EQ(rig.algo->ChannelStop(0), 0);
  ASSERT_TRUE(WaitFor([&] { return wait.done; }));
  EXPECT_EQ(wait.result, -1);
  // The mark of the waiting sender is cleared together with the answer, so none is left behind on
  // the stopped channel.
  EXPECT_EQ(rig.algo->DescriptorGet(0)->waitDrain, 0);
}

TEST(AlgoControlAdapters, ChannelMappingAndStatuses) {
  CAlgoRig four(4, 4);
  // A second filter beside the rig's: its commands need no started channel.
  auto one = std::make_unique<CTestAlgoControl>(1, 4);
  CAlgoControlBESProc shared("AlgoCtrlBESProc", nullptr, 4, kAlgoControlMappingShared);
  shared.InitHandle(0, four.algo.get(), nullptr);
  // With the shared mapping one handle serves all channels and the channel number is passed on
  // unchanged.
  ASSERT_EQ(shared.ScalerSharpnessKnobSet(3, 7), 0);  // entry 0, channel 3
  EXPECT_EQ(four.algo->DescriptorGet(3)->params.scalerSharpKnob, 7);

  CAlgoControlBESProc perChannel("AlgoCtrlBESProc", nullptr, 4, kAlgoControlMappingPerChannel);
  perChannel.InitHandle(3, one.get(), nullptr);
  // With a handle for each channel the number selects the handle, and the filter behind it is
  // always addressed as channel 0.
  ASSERT_EQ(perChannel.ScalerSharpnessKnobSet(3, 5), 0);  // entry 3, channel 0
  EXPECT_EQ(one->DescriptorGet(0)->params.scalerSharpKnob, 5);
  EXPECT_EQ(perChannel.ScalerSharpnessKnobSet(1, 5), 0);  // no handle: nothing, 0
  perChannel.InitHandle(9, one.get(), nullptr);           // past the handles: ignored

  // Statuses are ORed: channel 3 is refused by the one-channel filter.
  CAlgoControlBESProc both("AlgoCtrlBESProc", nullptr, 1, kAlgoControlMappingShared);
  both.InitHandle(0, four.algo.get(), one.get());
  // The refusal of one filter does not hold back the other: 0 | -1 = -1 is returned, yet the
  // four-channel filter has stored the 2. A caller that sees -1 cannot assume that nothing
  // changed.
  EXPECT_EQ(both.ScalerSharpnessKnobSet(3, 2), -1);
  EXPECT_EQ(four.algo->DescriptorGet(3)->params.scalerSharpKnob, 2);
  both.InitHandle(0, nullptr, one.get());
  EXPECT_EQ(both.ScalerSharpnessKnobSet(0, 4), 0);
  EXPECT_EQ(one->DescriptorGet(0)->params.scalerSharpKnob, 4);
  uint32_t value = 0;
  // Writes go to whichever handles exist, but a read is answered by the first one, so it fails
  // when just the second is set.
  EXPECT_EQ(both.PropertyRead(0, 0x802, &value), -1);  // no primary
  // The order of arguments differs from the other calls: the value comes first and the channel
  // second.
  ASSERT_EQ(both.InterleaveSet(1, 0), 0);
  EXPECT_EQ(one->DescriptorGet(0)->params.interleave, 1);
}

TEST(AlgoControlAdapters, ComponentTranslation) {
  CAlgoControlBayerProc bayer("AlgoCtrlBayerProc", nullptr, 1, kAlgoControlMappingShared);
  CAlgoControlNoiClrProc noiClr("AlgoCtrlNoiClrProc", nullptr, 1, kAlgoControlMappingShared);
  CAlgoControlBESProc bes("AlgoCtrlBESProc", nullptr, 1, kAlgoControlMappingShared);
  const int32_t bayerTable[] = {4, 1, 4, 5,  8,  11, 12, 4,  13, 2, 4,
                                3, 8, 9, 10, 15, 14, 17, 18, 19, 4};
  // Numbers 0 and 20 at the two ends give 4, and so do 2, 7 and 10. The translation is not
  // reversible, since 8 also stands for two components.
  for (int32_t k = 0; k <= 20; ++k) {
    EXPECT_EQ(bayer.MapComponent(k), bayerTable[k]) << k;
  }
  for (int32_t k = 1; k <= 16; ++k) {
    EXPECT_EQ(noiClr.MapComponent(k), k + 20) << k;
  }
  const int32_t upper[] = {43, 37, 38, 39, 40, 41, 42};
  // Here the rule k + 20 ends: 17 jumps to 43, and 18 to 23 continue as k + 19, from 37 to 42.
  // Numbers outside 1 to 23 give 20.
  for (int32_t k = 17; k <= 23; ++k) {
    EXPECT_EQ(noiClr.MapComponent(k), upper[k - 17]) << k;
  }
  EXPECT_EQ(noiClr.MapComponent(0), 20);
  EXPECT_EQ(noiClr.MapComponent(24), 20);
  EXPECT_EQ(bes.MapComponent(12), 0);
  CAlgoRig rig(1, 4);
  bes.InitHandle(0, rig.algo.get(), nullptr);
  EXPECT_EQ(bes.ComponentEnable(0, 3, true, false), 0);  // forwards nothing
  noiClr.InitHandle(0, rig.algo.get(), nullptr);
  // Follows one number all the way: the adapter's 8 becomes 8 + 20 = 28, and the lock on 28 sets
  // bit 3 of the channel's field, whose value happens to be 8 as well.
  ASSERT_EQ(noiClr.SubBlockLock(0, 8, true, false), 0);  // adapter 8 is the LTM, 28
  EXPECT_EQ(rig.algo->DescriptorGet(0)->tfConfigBits & 8, 8);
}

}  // namespace
}  // namespace irisk::testing
