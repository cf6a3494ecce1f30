// The generation-8 layer's bracketing, projector and depth-capture commands on the whole
// generation-12 controller: the record that the exposure filter receives, the channel's sequence
// word, what the capture filter is asked, and the refusals.

#include <cstring>
#include <vector>

#include "irisk/abi/command_names.h"
#include "irisk/controller/tests/camera_control_fixture.h"
#include "irisk/controller/tests/channel_lifecycle_fixture.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/flow/history/CTimeMachineTamb.h"
#include "irisk/records/ae_bracketing.h"
#include "irisk/stats/CFEStatWexa.h"

namespace irisk::testing {
namespace {

/// An exposure filter that keeps every bracketing record it is given.
class CBracketExposure : public CProbeExposure {
 public:
  CBracketExposure() : CProbeExposure("ProbeAE") {}
  std::vector<sAEBracketingParams> records;
  std::vector<sAEUnifiedBracketingParams> unified;
  std::vector<sAEMultiChUnifiedBracketingParams> multi;
  std::vector<sAEProjectorRepeatSequenceParams> repeats;
  std::vector<uint64_t> channels;
  int result = 0;

  int BracketingParamsSet(uint64_t c, const sAEBracketingParams* p, bool) override {
    channels.push_back(c);
    records.push_back(*p);
    return result;
  }
  int UnifiedBracketingParamsSet(uint64_t c, sAEUnifiedBracketingParams* p, bool) override {
    channels.push_back(c);
    unified.push_back(*p);
    return result;
  }
  int MultiChUnifiedBracketingParamsSet(uint64_t c, sAEMultiChUnifiedBracketingParams* p,
                                        bool) override {
    channels.push_back(c);
    multi.push_back(*p);
    return result;
  }
  int ProjectorRepeatParamsSet(uint64_t c, const sAEProjectorRepeatSequenceParams* p,
                               bool) override {
    channels.push_back(c);
    repeats.push_back(*p);
    return result;
  }
  int IntegrationTimeSet(uint64_t c, uint32_t time, bool) override {
    channels.push_back(c);
    times.push_back(time);
    return 0;
  }
  std::vector<uint32_t> times;
};

class Generation8Bracketing : public ChannelLifecycle {
 protected:
  Generation8Bracketing() {
    flow.statistics = &stat;
    for (uint32_t c : {0u, 3u}) {
      Configure(c);
      Info(c)->aeFilter = &ae;
      Info(c)->bStarted = 1;
    }
    capture.calls.clear();
  }
  ~Generation8Bracketing() override {
    for (uint32_t c : {0u, 3u}) {
      Info(c)->aeFilter = nullptr;
      Info(c)->bStarted = 0;
    }
    flow.statistics = nullptr;
  }

  /// The values of one capture-filter command, in order.
  template <typename Command>
  std::vector<typename Command::Arguments> CaptureAsked() const {
    return capture.Of<Command>();
  }

  CFEStatWexa stat{"FEStat00", nullptr, kPriority + 1, 16, 0};
  CBracketExposure ae;
};

/// A classic payload of five brackets with biases 10, 20, ... and its limits.
sMessage Classic(uint32_t id, uint32_t channel = 0) {
  sMessage m(id, channel);
  m.Put<uint16_t>(0x0C, 5);
  for (uint32_t i = 0; i < 12; ++i) {
    m.Put<int16_t>(0x0E + 2 * i, static_cast<int16_t>(10 * (i + 1)));
    m.Put<int16_t>(0x124 + 2 * i, static_cast<int16_t>(-(i + 1)));
  }
  m.Put<uint32_t>(0xE8, 33000);
  m.Put<uint16_t>(0xEC, 0x800);
  m.Put<uint16_t>(0xEE, 0x40);
  return m;
}

/// A manual payload of five brackets; the dual form also carries the partner's.
sMessage Manual(uint32_t id) {
  sMessage m(id, 0);
  m.Put<uint16_t>(0x0C, 5);
  for (uint32_t i = 0; i < 12; ++i) {
    m.Put<uint32_t>(0x10 + 4 * i, 1000 * (i + 1));
    m.Put<uint16_t>(0x40 + 2 * i, static_cast<uint16_t>(0x100 + i));
    m.Put<uint32_t>(0x150 + 4 * i, 500 * (i + 1));
    m.Put<uint16_t>(0x180 + 2 * i, static_cast<uint16_t>(0x200 + i));
  }
  return m;
}

TEST_F(Generation8Bracketing, EachMemberFillsTheExposureRecordAsItsKindSays) {
  // A focus-delta table of three entries: brackets past it take 0.
  sMessage deltas(CISP_CMD_CH_AE_BRACKETING_FOCUS_DELTA_SET, 0);
  deltas.Put<uint16_t>(0x0C, 3);
  for (uint32_t i = 0; i < 3; ++i) {
    deltas.Put<int16_t>(0x0E + 2 * i, static_cast<int16_t>(7 + i));
    deltas.Put<int16_t>(0x26 + 2 * i, static_cast<int16_t>(-7 - static_cast<int>(i)));
  }
  ASSERT_EQ(Run(deltas).result, 0);
  Info(0)->captureMode = ~0u;

  struct sCase {
    uint32_t id;
    bool manual;
    uint32_t mode, bias, maxIntegration;
    uint8_t manualByte, deltaKinds;
    bool partner;
  };
  const sCase cases[] = {
      {CISP_CMD_CH_AE_BRACKETING_PARAMS_SET, false, 1, 0x40, 33000, 0, 0, false},
      {CISP_CMD_CH_AE_BRACKETING_SDOF_PARAMS_SET, false, 1, 0x40, 33000, 0, 1, false},
      {CISP_CMD_CH_AE_BRACKETING_OISPARAMS_SET, false, 3, 0, 33000, 0, 0, false},
      {CISP_CMD_CH_AE_BRACKETING_SDOF_OISPARAMS_SET, false, 3, 0, 33000, 0, 1, false},
      {CISP_CMD_CH_AE_BRACKETING_MANUAL_SET, true, 1, 0, 0, 1, 0, false},
      {CISP_CMD_CH_AE_BRACKETING_SDOF_MANUAL_SET, true, 1, 0, 0, 1, 1, false},
      {CISP_CMD_CH_AE_BRACKETING_DUAL_MANUAL_SET, true, 9, 0, 0, 0, 0, true},
      {CISP_CMD_CH_AE_BRACKETING_SDOF_DUAL_MANUAL_SET, true, 9, 0, 0, 0, 2, true},
      {CISP_CMD_CH_AE_BRACKETING_DUAL_OISPARAMS_SET, false, 8, 0, 33000, 0, 0, true},
      {CISP_CMD_CH_AE_BRACKETING_SDOF_DUAL_OISPARAMS_SET, false, 8, 0, 33000, 0, 2, true},
      {CISP_CMD_CH_AE_BRACKETING_SDOF_DUAL_PARAMS_SET, false, 1, 0x40, 33000, 0, 2, true},
      {CISP_CMD_CH_AE_BRACKETING_DUAL_PARAMS_SET, false, 1, 0x40, 33000, 0, 0, true},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(GetString_eCIspCmdID(c.id));
    sMessage m = c.manual ? Manual(c.id) : Classic(c.id);
    ae.records.clear();
    const sAnswer answer = Run(m);
    EXPECT_EQ(answer.status, kCIspCmdStatusDone);
    EXPECT_EQ(answer.result, 0);  // the focus helper's part succeeds too
    ASSERT_EQ(ae.records.size(), 1u);
    const sAEBracketingParams& r = ae.records[0];
    EXPECT_EQ(r.mode, c.mode);
    EXPECT_EQ(r.count, 5);
    EXPECT_EQ(r.manual, c.manualByte);
    EXPECT_EQ(r.bias, c.bias);
    EXPECT_EQ(r.maxIntegrationTime, c.maxIntegration);
    for (uint32_t i = 0; i < 5; ++i) {
      if (c.manual) {
        EXPECT_EQ(r.perBracket.integrationTimes[i], 1000 * (i + 1));
        EXPECT_EQ(r.gains[i], 0x100 + i);
        EXPECT_EQ(r.partnerIntegrationTimes[i], c.partner ? 500 * (i + 1) : 0);
      } else {
        EXPECT_EQ(r.perBracket.offsets.first[i], static_cast<int16_t>(10 * (i + 1)));
        EXPECT_EQ(r.perBracket.offsets.partner[i], c.partner ? -static_cast<int>(i + 1) : 0);
      }
      const int16_t first = c.deltaKinds >= 1 && i < 3 ? static_cast<int16_t>(7 + i) : 0;
      const int16_t second =
          c.deltaKinds >= 2 && i < 3 ? static_cast<int16_t>(-7 - static_cast<int>(i)) : 0;
      EXPECT_EQ(r.focusDeltas[i], first);
      EXPECT_EQ(r.partnerFocusDeltas[i], second);
    }
  }
}

TEST_F(Generation8Bracketing, AcceptedCommandsAdvanceTheSequenceAndARefusedOneArmsNothing) {
  Info(0)->bracketingTag = 0xABC0'000Eu;
  sMessage m = Classic(CISP_CMD_CH_AE_BRACKETING_PARAMS_SET);
  EXPECT_EQ(Run(m).status, kCIspCmdStatusDone);
  m.Put<uint8_t>(0xF0, 1);  // with a frame-history capture of no frames
  EXPECT_EQ(Run(m).status, kCIspCmdStatusDone);
  // Bits 4-15 cleared, 18-31 kept, the number wrapped at 16; armed, with the history.
  EXPECT_EQ(Info(0)->bracketingTag, 0xABC0'0000u | 1u << 16 | 1u << 17 | 0u);

  const uint32_t before = Info(0)->bracketingTag;
  ae.records.clear();
  Info(0)->bStarted = 0;
  const sAnswer stopped = Run(m);
  EXPECT_EQ(stopped.result, 0);
  EXPECT_EQ(stopped.status, kCIspCmdStatusFailed);
  // The two-camera series of the colour pair is not accepted now, rather than failed.
  sMessage dual = Classic(CISP_CMD_CH_AE_BRACKETING_DUAL_PARAMS_SET);
  EXPECT_EQ(Run(dual).status, kCIspCmdStatusNotAccepted);
  Info(0)->bStarted = 1;
  m.Put<uint16_t>(0x0C, 13);  // more brackets than the record holds
  EXPECT_EQ(Run(m).result, -1);
  EXPECT_EQ(Info(0)->bracketingTag, before);
  EXPECT_TRUE(ae.records.empty());
}

TEST_F(Generation8Bracketing, WithTheInfraredCameraAsMasterTheSeriesCarriesItsPatterns) {
  // Channel 0 in a group of its own with the infrared camera as master, for this test.
  const auto savedList = CSystemConfigurator::vcList;
  const auto savedCount = CSystemConfigurator::totVCs;
  const auto savedGroups = CSystemConfigurator::multiChannelList;
  const auto savedGroupCount = CSystemConfigurator::totMultiChannels;
  sVirtualChannel vcs[6] = {};
  for (uint32_t c = 0; c < 6; ++c) {
    vcs[c] = savedList != nullptr && c < savedCount ? savedList[c] : sVirtualChannel{};
    vcs[c].MultiC = c == 0 || c == 2 ? 0 : -1;
  }
  sMultiChannel group{.master = 2, .master3A = 2, .memberCount = 2, .member = {0, 2, -1}};
  CSystemConfigurator::vcList = vcs;
  CSystemConfigurator::totVCs = 6;
  CSystemConfigurator::multiChannelList = &group;
  CSystemConfigurator::totMultiChannels = 1;
  EXPECT_EQ(CSystemConfigurator::MasterChannelGet(0), 2);
  // The channel's own mode when it is an infrared one, else the third of them.
  for (const auto& [captureMode, mode] : {std::pair{6u, 6u}, {~0u, 7u}, {2u, 7u}}) {
    SCOPED_TRACE(captureMode);
    Info(0)->captureMode = captureMode;
    sMessage m = Classic(CISP_CMD_CH_AE_BRACKETING_DUAL_PARAMS_SET);
    for (uint32_t i = 0; i < 12; ++i) {
      m.Put<uint16_t>(0x124 + 2 * i, static_cast<uint16_t>(100 + i));
    }
    ae.records.clear();
    const sAnswer answer = Run(m);
    EXPECT_EQ(answer.result, 0);
    EXPECT_EQ(answer.status, kCIspCmdStatusDone);
    ASSERT_EQ(ae.records.size(), 1u);
    const sAEBracketingParams& r = ae.records[0];
    EXPECT_EQ(r.mode, mode);
    EXPECT_EQ(r.flag, 1);
    EXPECT_EQ(r.count, 5);
    EXPECT_EQ(r.bias, 0x40);
    for (uint32_t i = 0; i < 5; ++i) {
      EXPECT_EQ(r.perBracket.offsets.first[i], static_cast<int16_t>(10 * (i + 1)));
      EXPECT_EQ(r.projection.infraredValues[i], static_cast<float>(100 + i));
    }
    EXPECT_EQ(r.projection.infraredValues[5], 0.0f);
  }
  // Not streaming: not accepted now, as the colour pair's series.
  Info(0)->bStarted = 0;
  ae.records.clear();
  sMessage m = Classic(CISP_CMD_CH_AE_BRACKETING_DUAL_PARAMS_SET);
  EXPECT_EQ(Run(m).status, kCIspCmdStatusNotAccepted);
  EXPECT_TRUE(ae.records.empty());
  CSystemConfigurator::vcList = savedList;
  CSystemConfigurator::totVCs = savedCount;
  CSystemConfigurator::multiChannelList = savedGroups;
  CSystemConfigurator::totMultiChannels = savedGroupCount;
}

TEST_F(Generation8Bracketing, AFocusDeltaTableKeepsTwelveAndBodyDetectionSkipsTheInfraredCamera) {
  sMessage deltas(CISP_CMD_CH_AE_BRACKETING_FOCUS_DELTA_SET, 0);
  deltas.Put<uint16_t>(0x0C, 20);
  EXPECT_EQ(Run(deltas).result, 0);
  EXPECT_EQ(Info(0)->bracketFocusDeltaCount, 12);

  Configure(2);
  Info(2)->aeFilter = &ae;
  ae.calls.clear();
  sMessage body(CISP_CMD_CH_AE_CONTROL_BODY_DETECTION, 2);
  body.Put<uint8_t>(0x0C, 1);
  EXPECT_EQ(Run(body).result, 0);
  EXPECT_TRUE(ae.calls.empty());
  Info(2)->aeFilter = nullptr;
}

TEST_F(Generation8Bracketing, UnifiedBracketingOnTheDepthCameraOnlyTagsTheSeries) {
  sMessage m(CISP_CMD_CH_UNIFIED_BRACKETING_PARAMS_SET, 3);
  m.Put<uint16_t>(0x0C, 4);
  Info(3)->bracketingTag = 5;
  EXPECT_EQ(Run(m).result, 0);
  EXPECT_TRUE(ae.unified.empty());
  EXPECT_TRUE(CaptureAsked<ic_cmd::UBCaptureFramePropertySet>().empty());
  EXPECT_EQ(Info(3)->captureMode, 15u);
  EXPECT_EQ(Info(3)->bracketingTag, 6u);  // not armed, no history
  const auto tags = CaptureAsked<ic_cmd::PropertyWrite>();
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0].id, 0x5A6u);
  EXPECT_EQ(tags[0].value, 1u << 3);
}

TEST_F(Generation8Bracketing, UnifiedBracketingArmsTheExposureAndTheCaptureFilter) {
  sMessage m(CISP_CMD_CH_UNIFIED_BRACKETING_PARAMS_SET, 0);
  m.Put<uint16_t>(0x0C, 20);  // counts as 12
  for (uint32_t i = 0; i < 12; ++i) {
    const uint32_t at = 0xD4 + 8 * i;
    m.Put<int16_t>(at, static_cast<int16_t>(256 * i));
    m.Put<int16_t>(at + 2, -3);
    m.Put<uint8_t>(at + 4, 2);
    m.Put<uint8_t>(at + 5, 1);
    m.Put<uint8_t>(at + 6, static_cast<uint8_t>(i + 1));
  }
  EXPECT_EQ(Run(m).result, 0);
  ASSERT_EQ(ae.unified.size(), 1u);
  const sAEUnifiedBracketingParams& r = ae.unified[0];
  EXPECT_EQ(r.mode, 15u);
  EXPECT_EQ(r.count, 12);
  EXPECT_EQ(r.exposureRatios[11], 256 * 11);
  EXPECT_EQ(r.secondRatios[0], -3);
  EXPECT_EQ(r.exposureTypes[4], 2);
  EXPECT_EQ(r.secondRatioModes[4], 1);
  const auto frames = CaptureAsked<ic_cmd::UBCaptureFramePropertySet>();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].count, 12);
  EXPECT_EQ(frames[0].values[11], 12);
  EXPECT_EQ(Info(0)->bracketingTag & 0x30000u, 1u << 16);
}

TEST_F(Generation8Bracketing, MultiUnifiedBracketingTranslatesTheDepthCamerasStrobeCodes) {
  sMessage m(CISP_CMD_CH_MULTI_UNIFIED_BRACKETING_PARAMS_SET, 0);
  m.Put<uint16_t>(0x0C, 2);
  m.Put<uint16_t>(0x0E, 2);
  const uint32_t block0 = 0xD8;
  const uint32_t block1 = 0xD8 + 340;
  m.Put<uint32_t>(block0, 0);
  m.Put<int16_t>(block0 + 4, 0x1000);
  m.Put<uint32_t>(block1, 3);
  m.Put<int16_t>(block1 + 4, 0x1000);
  m.Put<int16_t>(block1 + 4 + 28, 2);
  EXPECT_EQ(Run(m).result, 0);
  ASSERT_EQ(ae.multi.size(), 1u);
  const sAEMultiChUnifiedBracketingParams& r = ae.multi[0];
  EXPECT_EQ(r.mode, 17u);
  EXPECT_EQ(r.channelCount, 2);
  EXPECT_EQ(r.blocks[0].frames[0].offset, 0x1000);
  EXPECT_EQ(r.blocks[1].frames[0].offset, 3);
  EXPECT_EQ(r.blocks[1].frames[1].offset, 4);
  EXPECT_EQ(CaptureAsked<ic_cmd::UBCaptureFramePropertySet>().size(), 2u);

  // A block that names a channel past the controller's is refused, not followed.
  m.Put<uint32_t>(block1, 9);
  EXPECT_NE(Run(m).result, 0);
}

TEST_F(Generation8Bracketing, ProjectorEntriesAreBuiltAsTheCommandsSay) {
  sMessage params(CISP_CMD_CH_PROJECTOR_PARAMS_SET, 0);
  params.Put<uint8_t>(0x0C, 3);
  params.Put<uint16_t>(0x0E, 100);
  params.Put<uint16_t>(0x10, 200);
  params.Put<uint16_t>(0x12, 0xFFFF);  // no flood
  params.Put<uint32_t>(0x14, 7);
  params.Put<uint32_t>(0x18, 9);
  EXPECT_EQ(Run(params).result, 0);
  sMessage attribute(CISP_CMD_CH_PROJECTOR_LUT_ENTRY_ATTR_SET, 0);
  attribute.Put<uint16_t>(0x10, 4);
  attribute.Put<uint16_t>(0x12, 3);
  attribute.Put<uint32_t>(0x14, 0x10000);
  EXPECT_EQ(Run(attribute).result, 0);
  const auto entries = CaptureAsked<ic_cmd::ProjectorLUTSet>();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].mode.control, 0x4000'0000u);
  EXPECT_EQ(entries[0].mode.slot, 1u);
  EXPECT_EQ(entries[0].mode.groups[0].current, 100u);
  EXPECT_EQ(entries[0].mode.groups[1].current, 200u);
  EXPECT_EQ(entries[0].mode.groups[2].current, 0u);
  EXPECT_EQ(entries[0].mode.groups[2].delay, 7u);
  EXPECT_EQ(entries[0].index, 0u);
  EXPECT_EQ(entries[1].mode.control, 0x8000'C000u);
  EXPECT_EQ(entries[1].mode.slot, 4u);
  EXPECT_EQ(entries[1].index, 3u);

  sMessage led(CISP_CMD_CH_LED_PARAMETERS_SET, 0);
  led.Put<uint16_t>(0x0C, 3);
  led.Put<uint16_t>(0x0E, 50);
  EXPECT_EQ(Run(led).result, 0);
  const auto leds = CaptureAsked<ic_cmd::LEDParmsSet>();
  ASSERT_EQ(leds.size(), 1u);
  EXPECT_EQ(leds[0].first, 4);
  EXPECT_EQ(leds[0].second, 50);
}

TEST_F(Generation8Bracketing, TheRepeatSequenceIsTheDepthCamerasAndFitsItsRecord) {
  sMessage m(CISP_CMD_CH_AE_PROJECTOR_REPEAT_SEQUENCE_SET, 0);
  m.Put<uint16_t>(0x0C, 3);
  const sAnswer elsewhere = Run(m);
  EXPECT_EQ(elsewhere.result, -1);
  EXPECT_EQ(elsewhere.status, kCIspCmdStatusFailed);

  sMessage depth(CISP_CMD_CH_AE_PROJECTOR_REPEAT_SEQUENCE_SET, 3);
  depth.Put<uint16_t>(0x0C, 0x0103);  // the low byte counts
  depth.Put<uint16_t>(0x0E, 0x1000);
  depth.Put<uint16_t>(0x10, 1);
  depth.Put<uint16_t>(0x12, 9);
  EXPECT_EQ(Run(depth).result, 0);
  ASSERT_EQ(ae.repeats.size(), 1u);
  EXPECT_EQ(ae.repeats[0].count, 3);
  EXPECT_EQ(ae.repeats[0].floodCount, 1);
  EXPECT_EQ(ae.repeats[0].strobeTypes[0], 3u);
  EXPECT_EQ(ae.repeats[0].strobeTypes[1], 5u);
  EXPECT_EQ(ae.repeats[0].strobeTypes[2], 0u);
  depth.Put<uint16_t>(0x0C, 13);
  EXPECT_EQ(Run(depth).result, -1);
  EXPECT_EQ(ae.repeats.size(), 1u);
}

TEST_F(Generation8Bracketing, ManualProjectorExposureKeepsWithinTheConfigurationsRates) {
  capture.configuration.maxFrameRate = 30 << 8;
  capture.configuration.minFrameRate = 10 << 8;
  sMessage m(CISP_CMD_CH_AE_INTEGRATION_GAIN_PROJECTOR_SET, 0);
  m.Put<uint32_t>(0x0C, 500'000);  // longer than the slowest frame
  m.Put<uint16_t>(0x10, 0x200);
  m.Put<uint16_t>(0x12, 0x100);
  m.Put<uint16_t>(0x14, 0x100);
  EXPECT_EQ(Run(m).result, 0);
  const auto set = CaptureAsked<ic_cmd::ManualExposureGainProjectorSet>();
  ASSERT_EQ(set.size(), 1u);
  ASSERT_EQ(ae.times.size(), 1u);
  EXPECT_EQ(ae.times[0], 100'000u);

  m.Put<uint32_t>(0x0C, 10'000);
  m.Put<uint32_t>(0x1C, 31 << 8);  // faster than the configuration's maximum
  EXPECT_EQ(Run(m).result, -1);
  EXPECT_EQ(CaptureAsked<ic_cmd::ManualExposureGainProjectorSet>().size(), 1u);
}

TEST_F(Generation8Bracketing, QeltSeriesNeedAStreamingChannelAndAKnownProfile) {
  sMessage m(CISP_CMD_CH_QELT_SECRET_VALIDATION, 0);
  m.Put<uint16_t>(0x0C, 1);
  m.Put<uint16_t>(0x0E, 6);
  m.Put<uint16_t>(0x10, 7);
  EXPECT_EQ(Run(m).result, 0);
  ASSERT_EQ(ae.records.size(), 1u);
  EXPECT_EQ(ae.records[0].mode, 12u);
  EXPECT_EQ(ae.records[0].count, 2);
  EXPECT_EQ(ae.records[0].projection.infrared.probeProfile, 0u);
  EXPECT_EQ(ae.records[0].projection.infrared.probeIds[0], 6);

  sMessage doublet(CISP_CMD_CH_QELT_DOUBLET_BRACKETING_SET, 0);
  doublet.Put<uint16_t>(0x0C, 7);
  EXPECT_EQ(Run(doublet).result, -1);
  Info(0)->bStarted = 0;
  for (uint32_t id : {CISP_CMD_CH_QELT_SECRET_VALIDATION, CISP_CMD_CH_QELT_DOUBLET_BRACKETING_SET,
                      CISP_CMD_CH_QELT_PROJECTOR_BRACKETING_MANUAL_SET,
                      CISP_CMD_CH_AE_BRACKETING_PROJECTOR_MANUAL_SET}) {
    SCOPED_TRACE(GetString_eCIspCmdID(id));
    sMessage stopped(id, 0);
    stopped.Put<uint16_t>(0x0C, 1);
    const sAnswer answer = Run(stopped);
    EXPECT_EQ(answer.result, 0);
    EXPECT_EQ(answer.status, kCIspCmdStatusFailed);
  }
  EXPECT_EQ(ae.records.size(), 1u);
}

TEST_F(Generation8Bracketing, GeneralProcessSessionsStartAndStopThePipelinesPath) {
  CTimeMachineTamb history("FlowTimeMachine", nullptr, kPriority + 4, 16, 16);
  controller->timeMachine = &history;
  sMessage start(CISP_CMD_CH_GENERAL_PROCESS_START, 0);
  start.Put<uint16_t>(0x0C, 3);
  EXPECT_EQ(Run(start).result, -1);
  EXPECT_EQ(Asked("GeneralProcessStart 0"), 0);
  start.Put<uint16_t>(0x0C, 1);
  start.Put<uint16_t>(0x0E, 0xFFFF);
  EXPECT_EQ(Run(start).result, 0);
  const auto session = start.Get<uint16_t>(0x0E);
  EXPECT_LT(session, 10);
  EXPECT_EQ(Asked("GeneralProcessStart 0"), 1);

  sMessage stop(CISP_CMD_CH_GENERAL_PROCESS_STOP, 0);
  stop.Put<uint16_t>(0x0C, 10);
  EXPECT_EQ(Run(stop).result, -1);
  stop.Put<uint16_t>(0x0C, session);
  EXPECT_EQ(Run(stop).result, 0);
  EXPECT_EQ(Asked("GeneralProcessStop 0"), 1);
  EXPECT_EQ(Asked("GeneralProcessStop 1"), 1);
  controller->timeMachine = nullptr;
}

TEST_F(Generation8Bracketing, ASecondTemporalFilterStartIsNotAcceptedNow) {
  // The reference frame is the front end's largest picture, halved for a side-by-side still.
  Info(0)->maxFesSize[0] = 4032;
  Info(0)->maxFesSize[1] = 3024;
  Info(0)->bSbsStill = 1;
  sMessage start(CISP_CMD_ORVAK_CH_TEMPORAL_FILTER_START, 0);
  EXPECT_EQ(Run(start).status, kCIspCmdStatusDone);
  EXPECT_EQ(controller->SuleInfoGet(0)->tfReferenceStride,
            CDSControllerSule::TemporalFilterStride(16, 2016));
  const sAnswer again = Run(start);
  EXPECT_EQ(again.result, 0);
  EXPECT_EQ(again.status, kCIspCmdStatusNotAccepted);
}

TEST_F(Generation8Bracketing, TheStatisticsGammaCurveIsKeptNotTheHostsBuffer) {
  ASSERT_NE(controller->SuleInfoGet(0)->primaryStatFilter, nullptr);
  sMessage gamma(CISP_CMD_ORVAK_CH_CSC_GAMMA_SET, 0);
  for (uint32_t i = 0; i < 257; ++i) {
    gamma.Put<uint16_t>(0x0C + 2 * i, static_cast<uint16_t>(4 * i));
  }
  EXPECT_EQ(Run(gamma).result, 0);
  // The host reuses its buffer for the next command: the kept curve stays.
  std::memset(gamma.bytes, 0xA5, sizeof gamma.bytes);
  const sDSCChannelInfoSule* sule = controller->SuleInfoGet(0);
  ASSERT_NE(sule->setfileGamma, nullptr);
  EXPECT_NE(sule->setfileGamma, gamma.bytes);
  uint16_t last = 0;
  std::memcpy(&last, sule->setfileGamma + 0x0C + 2 * 256, sizeof last);
  EXPECT_EQ(last, 1024);
  EXPECT_EQ(sule->bSetfileGamma, 1);
}

}  // namespace
}  // namespace irisk::testing
