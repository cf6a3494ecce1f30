// The shading filter on its own task: the host's calibration in, a record for each frame out,
// profiles made again only when the weight changes, and its command paths.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "irisk/lensshading/CLSC2.h"
#include "irisk/lensshading/tests/lsc_fixture.h"
#include "irisk/records/frame_metadata.h"
#include "rtxc/rtxc.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/testing/CFilterHarness.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr int kPriority = 40;
constexpr uint64_t kAlignments[] = {64};
constexpr uint64_t kOutputSizes[] = {sizeof(sLSCOutput)};
constexpr uint64_t kMetaSizes[] = {sizeof(sMetaData)};

// Gains that fall off from 1.0 at the centre to 1.5 at the edge, the same for every channel.
uint16_t Bowl(unsigned, uint32_t c, uint32_t r) {
  const double dx = (c - 8.0) / 8.0;
  const double dy = (r - 6.0) / 6.0;
  return static_cast<uint16_t>(8192 * (1.0 + 0.25 * (dx * dx + dy * dy)));
}

class LSCFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    filter_.ShowCmdSendWarnMsg(false);
    ASSERT_EQ(filter_.BindBufferPool(0, &outputs_), 0);
    message_ = testing::CalibrationMessage(17, 13, 32, 1024, 768, Bowl);
  }
  /// Hands over calibration, tables and crop, and takes the crop's record.
  sLSCOutput Configure() {
    EXPECT_EQ(filter_.LSParamsFullImageSet(message_.data(), message_.size()), 0);
    EXPECT_EQ(filter_.LensShadingEnableSet(true, true), 0);
    EXPECT_EQ(filter_.LensShadingModulationTableSet(&kTable, nullptr, true), 0);
    const sLSParamsCropped crop = testing::WholeFrame(1024, 768);
    EXPECT_EQ(filter_.LSParamsCroppedImageSet(&crop, true), 0);
    return Take();
  }
  sLSCOutput Take() {
    const vrm::vrmMsg message = harness_.Take(0);
    vrm::CBuffer* out = message.BufferList()[0];
    auto record = std::make_unique<sLSCOutput>();
    EXPECT_NE(out, nullptr);
    if (out != nullptr) {
      std::memcpy(record.get(), out->Data(), sizeof(sLSCOutput));
      out->Release();
    }
    return *record;
  }
  /// One frame of metadata on input 0 and its record; a hold word of 0 in the payload lets the
  /// index start from this frame's brightness.
  sLSCOutput Frame(uint32_t brightness, uint16_t gain, const uint32_t* holdWord = nullptr) {
    vrm::CBuffer* m = metas_.Get(vrm::kNoWait);
    EXPECT_NE(m, nullptr);
    auto meta = std::make_unique<sMetaData>();
    meta->pdaf.brightnessIndex = brightness;
    meta->focus.aeGain0 = meta->focus.aeGain1 = meta->focus.aeGain2 = gain;
    std::memcpy(m->Data(), meta.get(), sizeof(sMetaData));
    vrm::CBuffer* list[] = {m};
    EXPECT_EQ(harness_.Post(0, vrm::vrmMsg::Buffers(list, holdWord, holdWord ? 4 : 0)), 0);
    m->Release();
    return Take();
  }
  static uint16_t Corner(const uint8_t* table) {
    uint16_t v;
    std::memcpy(&v, table + 2, 2);  // row 0, column 0, channel 0
    return v;
  }

  static constexpr sLSCModulationTable kTable = {3, 256, {100, 60, 20, 0}, {256, 192, 128, 0}};
  vrm::CNativeRig rig_;
  vrm::CBufferPoolStatic outputs_{"LSCOut", nullptr, 3, 1, kOutputSizes, kAlignments};
  vrm::CBufferPoolStatic metas_{"LSCMeta", nullptr, 2, 1, kMetaSizes, kAlignments};
  CLSC2 filter_{"LSC20", nullptr, kPriority};
  vrm::CFilterHarness harness_{filter_, 2, 1};
  std::vector<uint8_t> message_;
};

TEST_F(LSCFilter, CalibrationBecomesTheBlocksTablesFrameByFrame) {
  const sLSCOutput first = Configure();
  EXPECT_EQ(first.sizeChanged, 1);
  EXPECT_EQ(Corner(first.meta.baseTable), Bowl(0, 0, 0));
  EXPECT_EQ(first.meta.baseConfig.tablePitch, 128u);

  // Bright: full correction, nothing to make again.
  sLSCOutput bright = Frame(110, 256 * 4);
  EXPECT_EQ(bright.snapshot.modulationWeight, 256u);
  EXPECT_EQ(Corner(bright.meta.adjustedTable), Bowl(0, 0, 0));
  EXPECT_EQ(bright.settingCounter, first.settingCounter + 1);

  // Dark (index 10, gain 64): weight 128, half the fall-off corrected at the corner.
  sLSCOutput dark = Frame(10, 256 * 4);
  EXPECT_EQ(dark.snapshot.brightnessIndex, 10u);
  EXPECT_EQ(dark.snapshot.modulationWeight, 128u);
  const uint32_t g0 = Bowl(0, 0, 0);
  const uint32_t m = (128 * 4096 + ((1u << 25) / g0) * 128) >> 8;
  EXPECT_EQ(Corner(dark.meta.adjustedTable), (m * g0) >> 12);
  EXPECT_EQ(Corner(dark.meta.baseTable), g0);
}

TEST_F(LSCFilter, CommandsRefuseWhatTheTablesCannotHold) {
  auto tooWide = testing::CalibrationMessage(72, 64, 16, 1024, 768,
                                             [](unsigned, uint32_t, uint32_t) { return 8192; });
  EXPECT_EQ(filter_.LSParamsFullImageSet(tooWide.data(), tooWide.size()), -1);
  EXPECT_EQ(filter_.LSParamsFullImageSet(message_.data(), message_.size() - 2), -1);
  sLSCModulationTable five = kTable;
  five.count = 5;
  EXPECT_EQ(filter_.LensShadingModulationTableSet(&five, nullptr, true), -1);
  const int64_t coefficients[4] = {};
  EXPECT_EQ(filter_.ALSPolynomialTableSet(0, 9, 5000, coefficients, true), -1);
  EXPECT_EQ(filter_.ALSPolynomialTableSet(4, 4, 5000, coefficients, true), -1);
  EXPECT_EQ(filter_.ALSPolynomialTableSet(1, 4, 5000, coefficients, true), 0);
  EXPECT_EQ(filter_.ProcessFreqSet(2, true), -1);  // not a shading command
  EXPECT_EQ(filter_.ALSEnableSet(true, eCIspALSMethod{7}, true), -1);
  EXPECT_EQ(filter_.ALSEnableSet(true, kALSMethodProfileSet, true), 0);
  bool on = false;
  EXPECT_EQ(filter_.ALSEnableGet(&on), 0);
  EXPECT_TRUE(on);
}

TEST_F(LSCFilter, PropertiesAndGettersAnswer) {
  EXPECT_EQ(filter_.PropertyWrite(kLSCPropertyManualWeight, 200, vrm::kForever), 0);
  uint32_t value = 0;
  EXPECT_EQ(filter_.PropertyRead(kLSCPropertyManualWeight, &value), 0);
  EXPECT_EQ(value, 200u);
  EXPECT_EQ(filter_.PropertyWrite(kLSCPropertyNormSelect, 3, vrm::kForever), 0);
  EXPECT_EQ(filter_.PropertyRead(kLSCPropertyNormSelect, &value), 0);
  EXPECT_EQ(value, 3u);
  EXPECT_EQ(filter_.LensShadingModeSet(kLSModeNormalized, true), 0);
  eLSMode mode = kLSModeDefault;
  EXPECT_EQ(filter_.LensShadingModeGet(&mode), 0);
  EXPECT_EQ(mode, kLSModeNormalized);
  // The host's weight replaces the table's on the next frame.
  Configure();
  EXPECT_EQ(Frame(110, 1024).snapshot.modulationWeight, 200u);
}

// The second method's ratios: one entry a block, the blocks a stride of 16-bit values apart over
// the plane's bytes; twenty agreeing blocks in both channels ask the engine for a decision.
// Every sender of the filter through its command row: what it answers, and what the next
// frame's record shows of it.
TEST_F(LSCFilter, EachCommandAnswersItsSenderAndReachesTheFrame) {
  const int64_t coefficients[4] = {-7, 11, -13, 17};
  const uint32_t fourTemperatures[4] = {2500, 4000, 5500, 7000};
  const uint32_t fiveTemperatures[5] = {2500, 4000, 5500, 7000, 8000};
  const struct {
    const char* what;
    std::function<int()> send;
    int expected;
  } cases[] = {
      {"shading off", [&] { return filter_.LensShadingEnableSet(false, true); }, 0},
      {"normalised mode", [&] { return filter_.LensShadingModeSet(kLSModeNormalized, true); }, 0},
      {"an unknown adaptive method",
       [&] { return filter_.ALSEnableSet(true, eCIspALSMethod{7}, true); }, -1},
      {"the first adaptive method",
       [&] { return filter_.ALSEnableSet(true, kALSMethodPolynomial, true); }, 0},
      {"five temperatures", [&] { return filter_.ALSCCTTableSet(5, fiveTemperatures, true); }, -1},
      {"four temperatures", [&] { return filter_.ALSCCTTableSet(4, fourTemperatures, true); }, 0},
      {"the outer pair", [&] { return filter_.ALSCOperationModeSet(kALSCOuterPair, true); }, 0},
      {"a polynomial of three terms",
       [&] { return filter_.ALSPolynomialTableSet(2, 3, 6000, coefficients, true); }, 0},
      {"a fifth polynomial",
       [&] { return filter_.ALSPolynomialTableSet(4, 3, 6000, coefficients, true); }, -1},
      {"a manual temperature", [&] { return filter_.ALSManualCCTSet(1, 5000, true); }, 0},
      {"jumps to the target", [&] { return filter_.ALSCCTFilterSet(kALSCCTJump, true); }, 0},
      {"a threshold", [&] { return filter_.ALSCCTThresholdSet(50, true); }, 0},
      {"a convergence speed", [&] { return filter_.ALSCCTConvSpeedSet(64, 256, true); }, 0},
      {"no limits", [&] { return filter_.ALSCCTLimitSet(0, 0, true); }, 0},
      {"an unknown test pattern (ignored)",
       [&] { return filter_.ALSTestPatternSet(eALSTestPattern{7}, true); }, 0},
      {"the test pattern off", [&] { return filter_.ALSTestPatternSet(kALSTestPatternOff, true); },
       0},
      {"modulation off", [&] { return filter_.LSCModulationEnableSet(0, true); }, 0},
      {"splitting on", [&] { return filter_.LSCSplittingEnableSet(true, true); }, 0},
      {"normalise by the smallest point",
       [&] { return filter_.LSNormSelectSet(kLSNormPointMin, true); }, 0},
      {"fast mode", [&] { return filter_.ALSFastmodeEnable(true, true); }, 0},
      {"flash shading", [&] { return filter_.FlashLSCEnable(true, true); }, 0},
      {"shading on again", [&] { return filter_.LensShadingEnableSet(true, true); }, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.send(), c.expected) << c.what;
  }

  // The getters read back what the setters left.
  bool enabled = false;
  ASSERT_EQ(filter_.LensShadingEnableGet(&enabled), 0);
  EXPECT_TRUE(enabled);
  eLSMode mode = kLSModeDefault;
  ASSERT_EQ(filter_.LensShadingModeGet(&mode), 0);
  EXPECT_EQ(mode, kLSModeNormalized);
  bool adaptive = false;
  ASSERT_EQ(filter_.ALSEnableGet(&adaptive), 0);
  EXPECT_TRUE(adaptive);
  uint8_t count = 0;
  uint32_t temperature = 0;
  int64_t read[4] = {};
  ASSERT_EQ(filter_.ALSPolynomialTableGet(2, &count, &temperature, read), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(temperature, 6000u);
  EXPECT_EQ(read[0], -7);
  EXPECT_EQ(read[2], -13);
  EXPECT_EQ(filter_.ALSPolynomialTableGet(4, &count, &temperature, read), -1);
  uint32_t value = 0;
  ASSERT_EQ(filter_.PropertyRead(kLSCPropertySplitting, &value), 0);
  EXPECT_EQ(value, 1u);
  ASSERT_EQ(filter_.PropertyRead(kLSCPropertyNormSelect, &value), 0);
  EXPECT_EQ(value, uint32_t{kLSNormPointMin});

  // The frame is made in that state: splitting stops the modulation, and with it the adaptive
  // step, and the chosen normalisation is in use.
  Configure();
  const sLSCOutput split = Frame(110, 1024);
  EXPECT_EQ(split.snapshot.alsEnabled, 0u);
  EXPECT_EQ(split.snapshot.cct, 4000u);
  EXPECT_EQ(split.snapshot.modulationEnable, 0u);
  EXPECT_EQ(split.snapshot.modulationWeight, 256u);
  EXPECT_EQ(split.snapshot.splitting, 1);
  EXPECT_EQ(split.snapshot.normSelect, uint32_t{kLSNormPointMin});

  // Modulating again from the next crop on, the adaptive method jumps to the temperature given.
  ASSERT_EQ(filter_.LSCSplittingEnableSet(false, true), 0);
  ASSERT_EQ(filter_.LSCModulationEnableSet(1, true), 0);
  Configure();
  ASSERT_EQ(filter_.ALSManualCCTSet(1, 5000, true), 0);
  const sLSCOutput adapted = Frame(110, 1024);
  EXPECT_EQ(adapted.snapshot.alsEnabled, 1u);
  EXPECT_EQ(adapted.snapshot.cct, 5000u);
  EXPECT_EQ(adapted.snapshot.modulationEnable, 1u);
  EXPECT_EQ(adapted.snapshot.splitting, 0);
}

TEST_F(LSCFilter, EveryBlockOfTheStatisticsPlaneGivesARatio) {
  CAdaptiveLS2& als = filter_.Adaptive();
  als.SetEnable(true, kALSMethodProfileSet);
  auto profile = std::make_unique<sLensShadingProfile>();
  als.ApplyALS2(0, 0, -1, profile.get(), nullptr, nullptr, nullptr, nullptr, false, false);
  constexpr uint32_t kBlocks = 32;  // 8 x 4 blocks of 40 x 40
  constexpr uint32_t kStride = 4;
  std::vector<uint16_t> plane(kBlocks * kStride, 1000);
  const sLSCStatsView stats{.width = 320,
                            .height = 160,
                            .blockWidth = 40,
                            .blockHeight = 40,
                            .shiftX = 0,
                            .shiftY = 0,
                            .scaleX = 65536,
                            .scaleY = 65536,
                            .stride = kStride,
                            .plane = plane.data(),
                            .planeBytes = plane.size() * sizeof(uint16_t)};
  ASSERT_EQ(als.DecisionState(), kALS2Idle);
  filter_.StatisticsProcess(stats, 0, 0, 0);
  EXPECT_EQ(filter_.StatisticsSize(), 160u << 16 | 320u);
  EXPECT_EQ(als.DecisionState(), kALS2Scoring);  // 32 blocks agree, not the first 16 alone
}

// The brightness line of debug flag 0x10 names the index that the smoothing started from.
TEST_F(LSCFilter, TheBrightnessLineNamesTheIndexTheSmoothingStartedFrom) {
  Configure();
  ASSERT_EQ(filter_.PropertyWrite(kLSCPropertyDebugFlags, 0x10, vrm::kForever), 0);
  const uint32_t release = 0;
  const struct {
    const uint32_t* hold;
    const char* base;  // "p = ": the previous index 110, or this frame's 60
  } cases[] = {{nullptr, "p =      110"}, {&release, "p =       60"}};
  for (const auto& c : cases) {
    vrm::CNativeRig::LogTake();
    Frame(60, 5120, c.hold);
    const std::string log = vrm::CNativeRig::LogTake();
    EXPECT_NE(log.find(c.base), std::string::npos) << log;
    Frame(110, 5120);  // back to index 110
  }
}

// The controller raises the task for a start and puts it back; command 28 sets it on the task.
TEST_F(LSCFilter, TheTasksPriorityIsSetFromTheCallerOrByCommand) {
  EXPECT_EQ(KS_inqpriority(filter_.TaskGet()), kPriority);
  EXPECT_EQ(filter_.AdjustTaskPriority(kPriority + 11), kPriority);
  EXPECT_EQ(KS_inqpriority(filter_.TaskGet()), kPriority + 11);
  EXPECT_EQ(filter_.AdjustTaskPriority(kPriority), kPriority + 11);
  sFilterCommand<uint32_t> set{.applyNow = 1, .args = kPriority + 7};
  ASSERT_EQ(filter_.CmdCall(kLSCCmdTaskPrioritySet, &set), 0);
  EXPECT_EQ(KS_inqpriority(filter_.TaskGet()), kPriority + 7);
}

TEST_F(LSCFilter, NoWaitSendersPostOnceUntilHandled) {
  EXPECT_EQ(filter_.ALSSuspend(true), 0);
  // A waiting command behind it: once it is answered, the suspend has run.
  bool on = true;
  EXPECT_EQ(filter_.ALSEnableGet(&on), 0);
  EXPECT_EQ(filter_.ALSSuspend(true), 0);
  EXPECT_EQ(filter_.LSCModulationSuspendSet(1, true), 0);
  EXPECT_EQ(filter_.ALSEnableGet(&on), 0);
  EXPECT_EQ(filter_.LSCModulationSuspendSet(0, true), 0);
}

// A reprocessed raw frame's shading is made in the state that came with it: its own record, the
// host metadata's sections, or the neutral state when neither can be read.
TEST_F(LSCFilter, ARawFrameIsShadedAgainInTheStateThatCameWithIt) {
  EXPECT_EQ(filter_.ConfigRawReprocessLSC(nullptr, nullptr, nullptr, true), 0);
  vrm::vrmMsg none;
  EXPECT_NE(harness_.Out(0).Pend(&none, vrm::kNoWait), 0) << "nothing before the crop arrives";
  const sLSCOutput first = Configure();

  constexpr uint64_t kHostBytes = 8192;
  constexpr uint64_t kHostSizes[] = {kHostBytes};
  vrm::CBufferPoolStatic hosts{"LSCHost", nullptr, 1, 1, kHostSizes, kAlignments};
  vrm::CBuffer* host = hosts.Get(vrm::kNoWait);
  ASSERT_NE(host, nullptr);
  uint8_t* h = host->Data<uint8_t>();
  const auto put = [h](uint64_t at, auto value) { std::memcpy(h + at, &value, sizeof value); };
  constexpr uint32_t kShading = 272, kExposure = kShading + 348, kCrop = kExposure + 5256;
  std::memset(h, 0, kHostBytes);
  put(0, uint16_t{1000});
  put(20, kCrop);
  put(28, kExposure);
  put(36, kShading);
  put(kShading + 64, uint32_t{5000});  // colour temperature
  put(kShading + 76, uint32_t{1});
  put(kShading + 80, uint16_t{80});
  put(kShading + 84, uint32_t{224});
  put(kShading + 272, uint32_t{kALSMethodPolynomial});
  put(kExposure + 4, uint16_t{1024});
  put(kExposure + 8, uint16_t{1024});
  put(kExposure + 5252, uint32_t{1024});
  put(kExposure + 1696, uint32_t{80});
  put(kCrop + 408, uint16_t{1024});
  put(kCrop + 410, uint16_t{768});

  auto record = std::make_unique<sLSCOutput>(first);
  record->snapshot.cct = 6100;
  record->snapshot.brightnessIndex = 60;
  record->snapshot.modulationWeight = 192;
  record->snapshot.luxWeight = 192;
  constexpr uint64_t kRecordSizes[] = {sizeof(sLSCOutput)};
  vrm::CBufferPoolStatic records{"LSCRecord", nullptr, 1, 1, kRecordSizes, kAlignments};
  vrm::CBuffer* lsc = records.Get(vrm::kNoWait);
  ASSERT_NE(lsc, nullptr);
  std::memcpy(lsc->Data(), record.get(), sizeof(sLSCOutput));

  struct Case {
    const char* what;
    vrm::CBuffer* host;
    vrm::CBuffer* lsc;
    uint32_t shadingAt;
    uint32_t cct;
    uint32_t index;  // the frame's modulation: reprocessing keeps the index and weight it came with
    uint32_t weight;
  };
  const Case cases[] = {
      {"the host's sections", host, nullptr, kShading, 5000, 80, 224},
      {"a section past the buffer", host, nullptr, uint32_t{kHostBytes} - 100, 4000, 110, 256},
      {"the frame's own record, before the host's", host, lsc, kShading, 6100, 60, 192},
      {"no metadata at all", nullptr, nullptr, kShading, 4000, 110, 256},
  };
  uint32_t counter = first.settingCounter;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put(36, c.shadingAt);
    ASSERT_EQ(filter_.ConfigRawReprocessLSC(nullptr, c.host, c.lsc, true), 0);
    const sLSCOutput out = Take();
    EXPECT_EQ(out.snapshot.cct, c.cct);
    EXPECT_EQ(out.snapshot.brightnessIndex, c.index);
    EXPECT_EQ(out.snapshot.modulationWeight, c.weight);
    EXPECT_EQ(out.snapshot.luxWeight, c.weight);
    // The adjusted profile is made at that weight: m = (w 4096 + (2^25 / g0)(256 - w)) >> 8.
    const uint32_t g0 = first.meta.baseProfile.gain[0][0];
    const uint32_t m = (c.weight * 4096 + ((1u << 25) / g0) * (256 - c.weight)) >> 8;
    EXPECT_EQ(out.meta.adjustedProfile.gain[0][0], (m * g0) >> 12);
    EXPECT_EQ(out.settingCounter, ++counter);
  }
  host->Release();
  lsc->Release();
}

}  // namespace
}  // namespace irisk
