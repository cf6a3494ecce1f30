// The base layer's exposure, white-balance, focus, crop and colour commands through the real
// proxies: what each probe filter receives for a message, and what the host reads back.

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "irisk/abi/command_names.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/proxies/ae_commands.h"
#include "irisk/bases/proxies/af_commands.h"
#include "irisk/bases/proxies/awb_commands.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/controller/tests/camera_control_fixture.h"
#include "irisk/exposure/CAEOrvak.h"
#include "irisk/exposure/ae_orvak_commands.h"
#include "irisk/lensshading/CLSC2.h"
#include "irisk/records/awb_engine.h"
#include "irisk/services/CPipelineDecimationService.h"
#include "irisk/services/CTuningParamService.h"
#include "irisk/tone/CAEHdrExposureRatio.h"
#include "irisk/tone/CToneCurve.h"
#include "irisk/whitebalance/awb_orvak_commands.h"

namespace irisk::testing {
namespace {
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(CameraControl, AFailingGetterLeavesTheReplyAsTheHostWroteIt) {
  ae.results[ae_cmd::OutlierClipCountGet::code] = 5;
  sMessage message(CISP_CMD_CH_AE_CLIP_GET, 0);
  message.Put<uint32_t>(0x0C, 0xA5A5A5A5);
  EXPECT_EQ(Run(message), 5);
  EXPECT_EQ(message.Get<uint32_t>(0x0C), 0xA5A5A5A5u);

  // The new-search reading fails with -1 whatever the filter said.
  af.results[af_cmd::NewCBAFSearchParamsGet::code] = 7;
  sMessage search(CISP_CMD_CH_AF_NEWCBAFSEARCH_GET, 0);
  EXPECT_EQ(Run(search), -1);
}

TEST_F(CameraControl, RowsThatNeedAConfigurationAreNotTakenWithoutOne) {
  Info(0)->configNum = kNoConfiguration;
  for (uint32_t id : {CISP_CMD_CH_AE_FRAME_RATE_MAX_GET, CISP_CMD_CH_AE_FRAME_RATE_MIN_GET,
                      CISP_CMD_CH_AE_FRAME_RATE_MAX_SET, CISP_CMD_CH_AE_FRAME_RATE_MIN_SET}) {
    SCOPED_TRACE(id);
    sMessage message(id, 0);
    message.Put<uint32_t>(0x0C, 0x1E00);
    EXPECT_EQ(Run(message), 0);
    EXPECT_EQ(status, kCIspCmdStatusNotAccepted);
    EXPECT_EQ(message.Get<uint32_t>(0x0C), 0x1E00u);
  }
  EXPECT_TRUE(ae.calls.empty());
  EXPECT_TRUE(capture.calls.empty());

  // A metering mode beyond the four is not taken now either, whatever the configuration.
  sMessage metering(CISP_CMD_ORVAK_CH_AE_METERING_MODE_SET, 0);
  metering.Put<uint8_t>(0x0C, 4);
  EXPECT_EQ(Run(metering), 0);
  EXPECT_EQ(status, kCIspCmdStatusNotAccepted);

  // A white-balance bracketing of no frames, or of more than its record holds, is not taken
  // either.
  for (uint32_t count : {0u, 9u}) {
    sMessage message(CISP_CMD_CH_AWB_BRACKETING_PARAMS_SET, 0);
    message.Put<uint32_t>(0x0C, count);
    EXPECT_EQ(Run(message), 0);
    EXPECT_EQ(status, kCIspCmdStatusNotAccepted);
  }
  EXPECT_TRUE(awb.calls.empty());
}

TEST_F(CameraControl, AMessageTooShortForItsRowIsRefusedUntouched) {
  sMessage message(CISP_CMD_CH_AE_INTEGRATION_TABLE_SET, 0);
  message.Put<uint32_t>(0x0C, 4);
  message.Put<uint16_t>(0x10, 2);
  const sMessage before = message;
  EXPECT_EQ(Run(message, 0x40, 0x40), -1);  // the table runs to +0xD4
  EXPECT_EQ(std::memcmp(message.bytes, before.bytes, sizeof message.bytes), 0);
  EXPECT_TRUE(ae.calls.empty());
}

TEST_F(CameraControl, FrameRateLimitsFollowTheSensorsTiming) {
  // G = pixel clock x 256 / line length lines a second in 8.8; the frame length at rate r (8.8)
  // is G / r, held between the configuration's fastest and slowest frames.
  const uint64_t g = uint64_t{kPixelClock} * 256 / kLineLength;
  struct {
    uint32_t id;
    uint32_t rate;
    uint32_t minimum;
    uint32_t maximum;
  } const cases[] = {
      {CISP_CMD_CH_AE_FRAME_RATE_MAX_SET, 30 << 8, static_cast<uint32_t>(g / (30 << 8)), 4000},
      {CISP_CMD_CH_AE_FRAME_RATE_MAX_SET, 120 << 8, static_cast<uint32_t>(g / (60 << 8)), 4000},
      {CISP_CMD_CH_AE_FRAME_RATE_MIN_SET, 1 << 8, 2000, static_cast<uint32_t>(g / (2 << 8))},
  };
  for (const auto& c : cases) {
    Info(0)->frameLengthMin = 2000;
    Info(0)->frameLengthMax = 4000;
    ae.calls.clear();
    sMessage message(c.id, 0);
    message.Put<uint32_t>(0x0C, c.rate);
    EXPECT_EQ(Run(message), 0);
    const auto sizes = ae.Of(ae_cmd::VirtualFrameSizeSet::code);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].At<uint32_t>(4), c.minimum);
    EXPECT_EQ(sizes[0].At<uint32_t>(8), c.maximum);
    EXPECT_EQ(sizes[0].At<uint32_t>(12), kPixelClock);
  }
  EXPECT_EQ(Info(0)->maxFrameRateSet, 120 << 8);
  EXPECT_EQ(Info(0)->minFrameRateSet, 1 << 8);

  // A maximum of 0 is stored and reaches only the capture filter.
  ae.calls.clear();
  capture.calls.clear();
  sMessage zero(CISP_CMD_CH_AE_FRAME_RATE_MAX_SET, 0);
  EXPECT_EQ(Run(zero), 0);
  EXPECT_EQ(Info(0)->maxFrameRateSet, 0);
  EXPECT_TRUE(ae.calls.empty());
  EXPECT_EQ(capture.Of<ic_cmd::InitFrameRateSet>().size(), 1u);

  sMessage get(CISP_CMD_CH_AE_FRAME_RATE_MIN_GET, 0);
  EXPECT_EQ(Run(get), 0);
  EXPECT_EQ(get.Get<uint32_t>(0x0C), 1u << 8);
}

// After a new pixel clock the stored rates set the limits again, each as its own command does:
// the maximum rate the shortest frame, the minimum rate the longest, not both the longest.
TEST_F(CameraControl, APixelClockSelectKeepsTheFrameLengthBetweenTheStoredRates) {
  const uint64_t g = uint64_t{kPixelClock} * 256 / kLineLength;
  Info(0)->maxFrameRateSet = 30 << 8;
  Info(0)->minFrameRateSet = 10 << 8;
  sMessage message(CISP_CMD_CH_CAMERA_PIX_FREQ_SELECT, 0);
  message.Put<uint32_t>(0x0C, 1);
  EXPECT_EQ(Run(message), 0);
  const auto sizes = ae.Of(ae_cmd::VirtualFrameSizeSet::code);
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[1].At<uint32_t>(4), g / (30 << 8));
  EXPECT_EQ(sizes[1].At<uint32_t>(8), g / (10 << 8));
}

TEST_F(CameraControl, ManualExposureChecksTheRateBeforeAnyDevice) {
  auto manual = [](uint32_t rate) {
    sMessage message(CISP_CMD_CH_AE_INTEGRATION_GAIN_SET, 0);
    message.Put<uint32_t>(0x0C, 10000);  // µs
    message.Put<uint16_t>(0x10, 0x200);  // analog 2x
    message.Put<uint16_t>(0x12, 0x180);  // ISP 1.5x
    message.Put<uint16_t>(0x14, 0x100);  // digital 1x
    message.Put<uint32_t>(0x18, 77);
    message.Put<uint32_t>(0x1C, rate);
    return message;
  };
  // The maximum of 60 fps rounds to 60: a rate one step above it fails at once.
  sMessage high = manual((60 << 8) + 1);
  EXPECT_EQ(Run(high), -1);
  EXPECT_TRUE(capture.Of<ic_cmd::ManualExposureGainSet>().empty());
  EXPECT_TRUE(ae.calls.empty());

  sMessage good = manual(30 << 8);
  EXPECT_EQ(Run(good), 0);
  const auto set = capture.Of<ic_cmd::ManualExposureGainSet>();
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].exposureTime, 10000u);
  EXPECT_EQ(set[0].analogGain, 0x200);
  EXPECT_EQ(set[0].frameRate, 30u << 8);
  EXPECT_EQ(set[0].extra, 77u);
  const auto gain = ae.Of(ae_cmd::GainSet::code);
  ASSERT_EQ(gain.size(), 1u);
  EXPECT_EQ(gain[0].At<uint16_t>(0), 0x300);  // 2 x 1.5 x 1 in 8.8
  EXPECT_EQ(ae.Of(ae_cmd::IntegrationTimeSet::code)[0].At<uint32_t>(0), 10000u);

  // While exposure control runs unsuspended the host may not set it by hand.
  Info(0)->aeEnabled = 1;
  sMessage running = manual(0);
  EXPECT_EQ(Run(running), -1);
}

/// A lens-shading filter whose modulation mode the tests read.
class CModulationProbe : public CLSC2 {
 public:
  CModulationProbe() : CLSC2("ProbeLSC", nullptr, kPriority + 4) {}
  using CLSC::modulationMode_;
};

TEST_F(CameraControl, IntegrationTablesCrossTheWireInTwelveByteEntries) {
  sMessage message(CISP_CMD_CH_AE_INTEGRATION_TABLE_SET, 0);
  message.Put<uint32_t>(0x0C, 4);
  message.Put<uint16_t>(0x10, 2);
  message.Put<uint8_t>(0x12, 1);
  message.Put<uint64_t>(0x14, 1'000'000);
  message.Put<uint32_t>(0x1C, 0x100);
  message.Put<uint64_t>(0x20, 8'000'000);  // under 1/90 s
  message.Put<uint32_t>(0x28, 0x400);
  controller.PrintEnable(true);
  sCAEExpGainEntry seen[2] = {};
  ae.answer = [&seen](uint64_t type, uint8_t* args) {
    if (type == ae_cmd::ExpGainTableSet::code) {
      const auto& table = *reinterpret_cast<const sAEExpGainTableArgs*>(args);
      std::memcpy(seen, table.entries, sizeof seen);
    }
  };
  EXPECT_EQ(Run(message), 0);
  EXPECT_EQ(seen[0].exposure, 1'000'000u);
  EXPECT_EQ(seen[0].gain, 0x100u);
  EXPECT_EQ(seen[1].exposure, 8'000'000u);
  EXPECT_EQ(seen[1].gain, 0x400u);
  EXPECT_EQ(std::memcmp(Info(0)->aeIntegrationTable, message.bytes, 212), 0);
  EXPECT_TRUE(Contains(vrm::CNativeRig::LogTake(), "range too small to be flicker free"));

  // The lens shading's modulation takes its second mode from a type-4 table with flag 3 alone.
  CModulationProbe shading;
  Info(0)->lscFilter = &shading;
  for (const auto& [type, flag, mode] :
       {std::tuple{4u, 3, 1u}, {4u, 1, 0u}, {4u, 3, 1u}, {2u, 3, 0u}}) {
    message.Put<uint32_t>(0x0C, type);
    message.Put<uint8_t>(0x12, static_cast<uint8_t>(flag));
    EXPECT_EQ(Run(message), 0);
    EXPECT_EQ(shading.modulationMode_, mode) << "type " << type << ", flag " << flag;
  }
  Info(0)->lscFilter = nullptr;

  sMessage badType(CISP_CMD_CH_AE_INTEGRATION_TABLE_SET, 0);
  badType.Put<uint32_t>(0x0C, 9);
  EXPECT_EQ(Run(badType), -1);
  sMessage tooMany(CISP_CMD_CH_AE_INTEGRATION_TABLE_SET, 0);
  tooMany.Put<uint16_t>(0x10, 17);
  EXPECT_EQ(Run(tooMany), -1);
  EXPECT_EQ(ae.Of(ae_cmd::ExpGainTableSet::code).size(), 5u);
}

TEST_F(CameraControl, SuspendAndResumeRespectTheAutomaticSuspendMask) {
  sMessage suspend(CISP_CMD_CH_AE_UPDATE_SUSPEND, 0);
  EXPECT_EQ(Run(suspend), 0);
  EXPECT_EQ(ae.Types(),
            (std::vector<uint64_t>{ae_cmd::suspendMaskGet::code, ae_cmd::UpdateSuspend::code}));
  EXPECT_EQ(Info(0)->bAeSuspended, 1);

  // A slave channel still starting up: logged, answered 0, not suspended.
  Info(1)->bAeSuspended = 0;
  ae.calls.clear();
  ae.answer = [](uint64_t type, uint8_t* args) {
    if (type == ae_cmd::suspendMaskGet::code) {
      args[0] = 2;
    }
  };
  sMessage slave(CISP_CMD_CH_AE_UPDATE_SUSPEND, 1);
  EXPECT_EQ(Run(slave), 0);
  EXPECT_EQ(ae.Types(), (std::vector<uint64_t>{ae_cmd::suspendMaskGet::code}));
  EXPECT_EQ(Info(1)->bAeSuspended, 0);
  EXPECT_TRUE(Contains(vrm::CNativeRig::LogTake(), "autoSuspendMask = 0x2"));
}

TEST_F(CameraControl, GainCapAndIntegrationLimitsAlsoReachTheCaptureFilter) {
  sMessage cap(CISP_CMD_CH_AE_GAIN_CAP_SET, 0);
  cap.Put<uint32_t>(0x0C, 0x800);
  EXPECT_EQ(Run(cap), 0);
  EXPECT_EQ(Info(0)->gainCap, 0x800u);
  auto writes = capture.Of<ic_cmd::PropertyWrite>();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].id, 0x53Au);

  // A refused cap is neither kept nor passed on.
  ae.results[ae_cmd::GainCapSet::code] = 3;
  cap.Put<uint32_t>(0x0C, 0x900);
  EXPECT_EQ(Run(cap), 3);
  EXPECT_EQ(Info(0)->gainCap, 0x800u);
  EXPECT_EQ(capture.Of<ic_cmd::PropertyWrite>().size(), 1u);

  // The integration limit goes to both whatever the exposure filter says.
  ae.results[ae_cmd::MaxIntegrationTimeSet::code] = 4;
  sMessage limit(CISP_CMD_CH_AE_INTEGRATION_TIME_MAX_SET, 0);
  limit.Put<uint32_t>(0x0C, 33000);
  EXPECT_NE(Run(limit), 0);
  writes = capture.Of<ic_cmd::PropertyWrite>();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1].id, 0x53Bu);
  EXPECT_EQ(writes[1].value, 33000u);
}

TEST_F(CameraControl, BracketingModesOutsideTheListFail) {
  sMessage message(CISP_CMD_CH_AE_BRACKETING_MODE_SET, 0);
  message.Put<int16_t>(0x0C, 5);
  message.Put<uint32_t>(0x10, 9);
  EXPECT_EQ(Run(message), 0);
  EXPECT_EQ(Info(0)->bracketingMode, 5);
  EXPECT_EQ(Info(0)->oisBracketingMode, 9u);
  for (uint32_t bad : {3u, 10u}) {
    message.Put<uint32_t>(0x10, bad);
    EXPECT_EQ(Run(message), -1);
    EXPECT_EQ(Info(0)->oisBracketingMode, 9u);
  }
}

TEST_F(CameraControl, FlashParametersBuildBothRecords) {
  sMessage message(CISP_CMD_CH_AE_STROBE_PARAM_SET, 0);
  message.Put<uint16_t>(0x0C, 1);  // focus with the pre-flash
  message.Put<uint16_t>(0x0E, 120);
  message.Put<uint32_t>(0x10, 1);
  message.Put<uint32_t>(0x14, 20000);
  message.Put<uint32_t>(0x18, 0x0140'0200);
  message.Put<uint16_t>(0x1C, 0xFFFF);
  message.Put<uint32_t>(0x20, 3);  // not an OIS mode of a flash: left 0
  message.Put<uint32_t>(0x24, 55);
  message.Put<uint32_t>(0x28, 66);
  message.Put<uint32_t>(0x2C, 77);  // read only from a 48-byte message
  EXPECT_EQ(Run(message, 44, 44), 0);
  const auto flash = capture.Of<ic_cmd::DoFlash>();
  ASSERT_EQ(flash.size(), 1u);
  const sCICFlashParam& record = flash[0].flash;
  EXPECT_EQ(record.option, 0);
  EXPECT_EQ(record.focusWithPreflash, 1);
  EXPECT_EQ(record.kind, 0u);
  EXPECT_EQ(record.preflashToMainDelay, 120);
  EXPECT_EQ(record.mainStrobeLevel, 0xFFFF);
  EXPECT_EQ(record.strobeMaxLoad, 55u);
  EXPECT_EQ(record.preflash[0], 1u);
  EXPECT_EQ(record.preflash[1], 66u);
  EXPECT_EQ(record.mainFlash, 0u);
  const auto exposure = ae.Of(ae_cmd::ManualFlashExposureSet::code);
  ASSERT_EQ(exposure.size(), 1u);
  EXPECT_EQ(exposure[0].At<uint32_t>(0), 1u);
  EXPECT_EQ(exposure[0].At<uint32_t>(4), 66u);
  EXPECT_EQ(exposure[0].At<uint32_t>(8), 20000u);
  EXPECT_EQ(exposure[0].At<uint16_t>(12), 0x200);
  EXPECT_EQ(ae.Of(ae_cmd::ConvergeAndSaveAEParams::code).size(), 1u);
  const auto cameras = capture.Of<ic_cmd::PropertyWrite>();
  ASSERT_EQ(cameras.size(), 1u);
  EXPECT_EQ(cameras[0].id, 0x5A6u);
  EXPECT_EQ(cameras[0].value, 1u);
  EXPECT_TRUE(Contains(vrm::CNativeRig::LogTake(), "Invalid OIS bracketing mode  0x00000003"));

  // Without the exposure filter attached the command fails with its own status.
  Info(0)->bAeAttached = 0;
  EXPECT_EQ(Run(message), 0);
  EXPECT_EQ(status, kCIspCmdStatusFailed);
}

TEST_F(CameraControl, FocusRowsFollowTheFocusFiltersSwitches) {
  // High frame-rate focus is kept as asked but configured only with context switching.
  sMessage hfr(CISP_CMD_CH_AF_HIGH_FRAMERATE_ENABLE, 0);
  hfr.Put<uint8_t>(0x0C, 1);
  Info(0)->bContextSwitch = 0;
  EXPECT_EQ(Run(hfr), 0);
  EXPECT_EQ(Info(0)->bHighFpsAf, 1);
  auto configs = capture.Of<ic_cmd::HighFPSAFConfig>();
  ASSERT_EQ(configs.size(), 1u);
  EXPECT_EQ(configs[0].value, 0);

  // Property 0x741 set: the search positions do nothing and answer 0.
  af.answer = [](uint64_t type, uint8_t* args) {
    if (type == af_cmd::PropertyRead::code) {
      uint32_t one = 1;
      std::memcpy(args + 4, &one, 4);
    }
  };
  sMessage search(CISP_CMD_CH_AF_SEARCH_POS_SET, 0);
  search.Put<uint32_t>(0x0C, 3);
  EXPECT_EQ(Run(search), 0);
  EXPECT_TRUE(af.Of(af_cmd::SearchPositionSet::code).empty());

  af.answer = nullptr;
  EXPECT_EQ(Run(search), 0);
  const auto positions = af.Of(af_cmd::SearchPositionSet::code);
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_EQ(positions[0].At<uint16_t>(8), 3);
  // A count that runs past the message is refused.
  search.Put<uint32_t>(0x0C, sMessage::kRoom);
  EXPECT_EQ(Run(search), -1);

  // A one-shot clears the multi-camera property, then searches once.
  af.calls.clear();
  sMessage shot(CISP_CMD_CH_AF_ONE_SHOT, 0);
  EXPECT_EQ(Run(shot), 0);
  EXPECT_EQ(af.Types(),
            (std::vector<uint64_t>{af_cmd::PropertyWrite::code, af_cmd::OneShot::code}));
  EXPECT_EQ(af.calls[0].At<uint32_t>(0), 0x72Bu);

  // Focus commands on a channel without an actuator do nothing and succeed.
  af.calls.clear();
  sMessage other(CISP_CMD_CH_AF_UPDATE_SUSPEND, 1);
  EXPECT_EQ(Run(other), 0);
  EXPECT_TRUE(af.calls.empty());
}

TEST_F(CameraControl, ControlLoopSwitchesKeepTheirFlags) {
  sMessage start(CISP_CMD_CH_AE_START, 0);
  EXPECT_EQ(Run(start), 0);
  EXPECT_EQ(Info(0)->aeEnabled, 1);
  sMessage stop(CISP_CMD_CH_AE_STOP, 0);
  EXPECT_EQ(Run(stop), 0);
  EXPECT_EQ(Info(0)->aeEnabled, 0);

  sMessage awbStart(CISP_CMD_CH_AWB_START, 0);
  EXPECT_EQ(Run(awbStart), 0);
  EXPECT_EQ(Info(0)->awbEnabled, 1);

  // The tone curve has no filter here: the flag is kept and the switch fails.
  sMessage tone(CISP_CMD_ORVAK_CH_TONE_CURVE_ADAPTATION_START, 0);
  EXPECT_EQ(Run(tone), -1);
  EXPECT_EQ(Info(0)->toneCurveEnabled, 1);
}

TEST_F(CameraControl, ColourCalibrationIsKeptAndReadBack) {
  sMessage data(CISP_CMD_CH_COLOR_CAL_DATA_SET, 0);
  data.Put<uint16_t>(0x0C, 0x4000);
  data.Put<uint16_t>(0x0E, 0x100);  // 0x100000, of which the low 16 bits stay
  EXPECT_EQ(Run(data), 0);
  EXPECT_EQ(Info(0)->invWbGainR, 0x4000);
  EXPECT_EQ(Info(0)->invWbGainB, 0);

  sMessage ideal(CISP_CMD_CH_COLOR_CAL_IDEAL_SET, 0);
  ideal.Put<uint64_t>(0x0C, 0x3800'2800'3000'2000);
  EXPECT_EQ(Run(ideal), 0);
  sMessage idealGet(CISP_CMD_CH_COLOR_CAL_IDEAL_GET, 0);
  EXPECT_EQ(Run(idealGet), 0);
  EXPECT_EQ(idealGet.Get<uint64_t>(0x0C), 0x3800'2800'3000'2000u);
  EXPECT_EQ(idealGet.Get<uint8_t>(0x14), 1);

  capture.hw.colorCalValid = 1;
  capture.hw.absColorCalValid = 1;
  capture.hw.absColorCal[0] = 0x1111;
  sMessage abs(CISP_CMD_CH_COLOR_CAL_ABS_GET, 0);
  EXPECT_EQ(Run(abs), 0);
  EXPECT_EQ(abs.Get<uint16_t>(0x0C), 0x1111);
  EXPECT_EQ(abs.Get<uint8_t>(0x14), 1);

  sMessage over(CISP_CMD_CH_COLOR_CAL_ABS_OVERRIDE, 0);
  over.Put<uint64_t>(0x0C, 0x0004'0003'0002'0001);
  over.Put<uint8_t>(0x14, 1);
  EXPECT_EQ(Run(over), 0);
  EXPECT_EQ(Run(abs), 0);
  EXPECT_EQ(abs.Get<uint64_t>(0x0C), 0x0004'0003'0002'0001u);
}

TEST_F(CameraControl, OutputsAndCropsAreKeptAsTheHostGaveThem) {
  // A 48-byte output configuration has no +0x34 word: the width stands in for it, and the
  // host's message beyond its length is not written.
  sMessage config(CISP_CMD_CH_OUTPUT_CONFIG_SET, 0);
  config.Put<uint32_t>(0x0C, 1920);
  config.Put<uint32_t>(0x10, 1080);
  config.Put<uint32_t>(0x18, 0);
  config.Put<uint32_t>(0x1C, 1920);
  config.Put<uint32_t>(0x20, 1920);
  config.Put<uint32_t>(0x2C, 1088);
  config.Put<uint32_t>(0x34, 0xA5A5A5A5);
  EXPECT_EQ(Run(config, 48, 48), 0);
  EXPECT_EQ(config.Get<uint32_t>(0x34), 0xA5A5A5A5u);
  EXPECT_EQ(Info(0)->outputs[0].spare, 1920u);
  EXPECT_EQ(Info(0)->bOutputConfigured[0], 1);

  sMessage get(CISP_CMD_CH_OUTPUT_CONFIG_GET, 0);
  EXPECT_EQ(Run(get), 0);
  EXPECT_EQ(get.Get<uint32_t>(0x0C), 1920u);
  EXPECT_EQ(get.Get<uint32_t>(0x10), 1080u);

  // The capture crop reconfigures only when it changes.
  sMessage crop(CISP_CMD_CH_CAPTURE_OUTPUT_CROP_SET, 0);
  crop.Put<uint32_t>(0x14, 640);
  crop.Put<uint32_t>(0x18, 480);
  EXPECT_EQ(Run(crop), 0);
  EXPECT_EQ(Run(crop), 0);
  EXPECT_EQ(Info(0)->bCaptureCropSet, 1);
  EXPECT_EQ(Info(0)->captureCrop.width, 640u);
  sMessage cropGet(CISP_CMD_CH_CAPTURE_OUTPUT_CROP_GET, 0);
  EXPECT_EQ(Run(cropGet), 0);
  EXPECT_EQ(cropGet.Get<uint32_t>(0x18), 480u);

  sMessage stream(CISP_CMD_CH_PREVIEW_STREAM_SET, 0);
  stream.Put<uint32_t>(0x0C, 9);
  EXPECT_EQ(Run(stream), 0);
  EXPECT_EQ(Info(0)->previewStream, 1u);
  const auto streams = capture.Of<ic_cmd::PreviewStreamSet>();
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].value, ePreviewStreamSel{1});

  Info(0)->scalerCrops[1] = {8, 6, 1280, 720};
  Info(0)->scalerSourceRect = {0, 0, 4032, 3024};
  sMessage scaler(CISP_CMD_CH_CROP_SCL1_GET, 0);
  EXPECT_EQ(Run(scaler), 0);
  EXPECT_EQ(scaler.Get<uint32_t>(0x0C), 8u);
  EXPECT_EQ(scaler.Get<uint32_t>(0x18), 720u);
  EXPECT_EQ(scaler.Get<uint32_t>(0x24), 4032u);
}

TEST_F(CameraControl, ToneCurveCommandsReachItsFilter) {
  CToneCurve tone("ToneCurve0", nullptr, 40);
  Info(0)->toneCurveFilter = &tone;
  sMessage set(CISP_CMD_ORVAK_CH_TONE_CURVE_PARAM_SET, 0);
  const int16_t params[5] = {10, 90, 200, 300, 100};
  for (uint32_t i = 0; i < 5; ++i) {
    set.Put<int16_t>(0x0C + 2 * i, params[i]);
  }
  EXPECT_EQ(Run(set), 0);
  sMessage get(CISP_CMD_ORVAK_CH_TONE_CURVE_PARAM_GET, 0);
  EXPECT_EQ(Run(get), 0);
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(get.Get<int16_t>(0x0C + 2 * i), params[i]) << i;
  }

  sMessage start(CISP_CMD_ORVAK_CH_TONE_CURVE_ADAPTATION_START, 0);
  EXPECT_EQ(Run(start), 0);
  EXPECT_FALSE(tone.UpdateSuspended());
  sMessage suspend(CISP_CMD_ORVAK_CH_TONE_CURVE_UPDATE_SUSPEND, 0);
  EXPECT_EQ(Run(suspend), 0);
  EXPECT_TRUE(tone.UpdateSuspended());
  EXPECT_EQ(Info(0)->bToneCurveSuspended, 1);
  sMessage resume(CISP_CMD_ORVAK_CH_TONE_CURVE_UPDATE_RESUME, 0);
  EXPECT_EQ(Run(resume), 0);
  EXPECT_FALSE(tone.UpdateSuspended());
  EXPECT_EQ(Info(0)->bToneCurveSuspended, 0);

  sMessage histogram(CISP_CMD_CH_HISTOGRAM_ENABLE, 0);
  histogram.Put<uint8_t>(0x0C, 1);
  EXPECT_EQ(Run(histogram), 0);
  EXPECT_TRUE(tone.HistogramOutput());

  sMessage hold(CISP_CMD_CH_AE_EXPOSURE_RATIO_UPDATE_SUSPEND, 0);
  EXPECT_EQ(Run(hold), 0);
  EXPECT_TRUE(tone.RatioEngine()->Held());
  sMessage release(CISP_CMD_CH_AE_EXPOSURE_RATIO_UPDATE_RESUME, 0);
  EXPECT_EQ(Run(release), 0);
  EXPECT_FALSE(tone.RatioEngine()->Held());
  sMessage strength(CISP_CMD_ORVAK_CH_HDRRATIO_CLIPSCORE_IIRSTRENGTH_SET, 0);
  strength.Put<uint32_t>(0x0C, 64);
  EXPECT_EQ(Run(strength), 0);
  EXPECT_EQ(tone.RatioEngine()->SmoothingFactor(), 0.25f);

  // The ratio search's properties go the same way, and the current ratio reads back.
  uint32_t ratio = 0;
  EXPECT_EQ(controller.PropertyWrite(0, kHdrPropertySmoothing, 128), 0);
  EXPECT_EQ(tone.RatioEngine()->SmoothingFactor(), 0.5f);
  EXPECT_EQ(controller.PropertyRead(0, kHdrPropertyCurrentRatio, &ratio), 0);
  EXPECT_EQ(ratio, 256u);
  Info(0)->toneCurveFilter = nullptr;
}

// Each table the host hands over reaches the filter as the controller's own copy: a pointer that
// the filter is given never lies in the host's message, and it holds the host's bytes.
TEST_F(CameraControl, HostTablesReachTheWhiteBalanceAsTheControllersCopy) {
  struct sTable {
    uint32_t id;
    uint32_t count;            // at +0x0C, or none
    uint32_t entriesAt;        // in the message
    std::vector<uint32_t> at;  // where the filter's record holds pointers
  };
  const sTable tables[] = {
      {CISP_CMD_ORVAK_CH_AWB_HISTOGRAM_WEIGHT_SET, 3, 0x10, {8}},
      {CISP_CMD_ORVAK_CH_AWB_PROJECTION_POINT_SET, 30, 0x10, {8}},
      {CISP_CMD_ORVAK_CH_AWB_DAYLIGHT_PROJECTION_POINT_SET, 30, 0x10, {8}},
      {CISP_CMD_ORVAK_CH_AWB_SNOWSCENE_PROJECTION_POINT_SET, 6, 0x10, {8}},
      {CISP_CMD_ORVAK_CH_AWB_HISTOGRAM_X_TO_CCT_LUT_SET, 8, 0x10, {8}},
      {CISP_CMD_ORVAK_CH_AWB_POST_TINT_PARAM_SET, 6, 0x10, {8}},
      {CISP_CMD_ORVAK_CH_AWB_SKIN_TO_WHITE_LUT_SET, kAWBSkinToWhiteEntries, 0x10, {8}},
      {CISP_CMD_ORVAK_CH_AWB_SLAVE_CAMERA_LIST_COLOR_MATCHING_MODEL_SET, 4, 0x10, {8}},
      {CISP_CMD_ORVAK_CH_AWB_SLAVE_CAMERA_COLOR_MATCHING_MODEL_SET, 0, 0x0C, {0}},
      {CISP_CMD_ORVAK_CH_AWB_SLAVE_CAMERA_COLOR_CONFIG_SET, 0, 0x0C, {0}},
      {CISP_CMD_ORVAK_CH_AWB_FLASH_PROJECTION_CONFIG_SET, 0, 0x0C, {0}},
      {CISP_CMD_ORVAK_CH_AWB_HISTOGRAM_TRIM_SCALE_PROFILE_SET, 0, 0x0C, {0}},
      {CISP_CMD_ORVAK_CH_AWB_2D_CCM_SET, 0, 0x0C, {0, 8, 16, 24, 32, 40}},
  };
  for (const sTable& table : tables) {
    SCOPED_TRACE(GetString_eCIspCmdID(table.id));
    sMessage message(table.id, 0);
    if (table.count != 0) {
      message.Put<uint32_t>(0x0C, table.count);
    }
    for (uint32_t i = table.entriesAt; i < sMessage::kRoom; ++i) {
      message.bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    // The single-entry colour-matching model counts its own entries.
    if (table.id == CISP_CMD_ORVAK_CH_AWB_SLAVE_CAMERA_COLOR_MATCHING_MODEL_SET) {
      message.Put<uint32_t>(0x0C + 24, 2);
    }
    std::vector<const uint8_t*> given;
    awb.answer = [&](uint64_t, uint8_t* args) {
      for (const uint32_t at : table.at) {
        const uint8_t* pointer = nullptr;
        std::memcpy(&pointer, args + at, sizeof pointer);
        given.push_back(pointer);
      }
    };
    awb.calls.clear();
    EXPECT_EQ(Run(message), 0);
    awb.answer = nullptr;
    ASSERT_EQ(given.size(), table.at.size());
    for (size_t set = 0; set < given.size(); ++set) {
      const uint8_t* pointer = given[set];
      ASSERT_NE(pointer, nullptr);
      EXPECT_TRUE(pointer < message.bytes || pointer >= message.bytes + sMessage::kRoom);
      // The 2D matrices are nine values a set; the others are judged by their first bytes.
      const uint32_t from = table.entriesAt + static_cast<uint32_t>(set) * 18;
      EXPECT_EQ(std::memcmp(pointer, message.bytes + from, 8), 0);
    }
  }
}

// The channel's sensor tuning may move the lux clip before the filter has it.
TEST_F(CameraControl, TheLuxClipIsTheOneTheSensorTuningLeaves) {
  class CClipTuning final : public CSensorTuningParam {
   public:
    CClipTuning() : CSensorTuningParam("ClipTuning", nullptr) {}
    void CCMLuxClipAdjust(uint16_t* lux) override { *lux = static_cast<uint16_t>(*lux / 2); }
  };
  sMessage message(CISP_CMD_ORVAK_CH_AWB_CCM_LUX_CLIP_SET, 0);
  message.Put<uint16_t>(0x0C, 3000);
  ASSERT_NE(CTuningParamService::instance, nullptr);
  CClipTuning tuning;
  CTuningParamService::instance->TuningParamRegister(0, &tuning);
  EXPECT_EQ(Run(message), 0);
  CTuningParamService::instance->TuningParamUnregister(0);
  EXPECT_EQ(Run(message), 0);
  const auto clips = awb.Of(awb_cmd::CCMLuxClipSet::code);
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_EQ(clips[0].At<uint16_t>(0), 1500);
  EXPECT_EQ(clips[1].At<uint16_t>(0), 3000);
}

TEST_F(CameraControl, RowsWhoseFilterIsNotHereFail) {
  for (uint32_t id : {CISP_CMD_CH_AE_EXPOSURE_RATIO_UPDATE_SUSPEND, CISP_CMD_CH_ALS_ENABLE,
                      CISP_CMD_CH_HISTOGRAM_ENABLE, CISP_CMD_CH_AWB_UPDATE_SUSPEND,
                      CISP_CMD_ORVAK_CH_AF_FOCUS_MODE_SET, CISP_CMD_ORVAK_CH_TONE_CURVE_PARAM_SET,
                      CISP_CMD_CH_MBNR_ENABLE}) {
    SCOPED_TRACE(id);
    sMessage message(id, 0);
    EXPECT_EQ(Run(message), -1);
    EXPECT_EQ(status, kCIspCmdStatusDone);
  }
  EXPECT_TRUE(ae.calls.empty());
}

}  // namespace
}  // namespace irisk::testing

namespace irisk::testing {
namespace {

TEST_F(CameraControl, ConfigurationSelectionGivesTheExposureFilterItsBoundaries) {
  capture.configuration.eitWord = 12;
  capture.configuration.eitWords[0] = 0x100;
  Info(0)->ctxSwitchConfig = kNoConfiguration;
  Info(0)->sensorId = 0x149;  // keeps its context-switch setting
  Info(0)->bSensorPresent = 1;
  Info(0)->maxFrameRate = 130 << 8;
  Info(0)->bAeTable = 1;
  Info(0)->aeTableCount = 2;
  Info(0)->aeTable[1] = {5'000'000, 0x300};
  ASSERT_EQ(controller.AEConfigure(Info(0), 3, &capture.configuration), 0);

  const auto boundaries = ae.Of(ae_cmd::EITBoundariesSet::code);
  ASSERT_EQ(boundaries.size(), 1u);
  const sAEEITBoundariesArgs eit = boundaries[0].At<sAEEITBoundariesArgs>(0);
  EXPECT_EQ(eit.configuration, 0u);
  EXPECT_EQ(eit.params.reserved0, 3u);
  EXPECT_EQ(eit.params.lineLength, kLineLength);
  EXPECT_EQ(eit.params.frameLength, 2000u);
  EXPECT_EQ(eit.params.maxFrameLength, 4000u);
  EXPECT_EQ(eit.params.minIntegrationTime, 12u);
  EXPECT_EQ(eit.params.maxAGC, 0x800u);
  EXPECT_EQ(eit.params.maxHighAGC, 4096u);  // no tuning: the default cap
  EXPECT_EQ(eit.params.pixelClock, kPixelClock);
  EXPECT_EQ(eit.params.binningFactor, 0x100u);
  EXPECT_EQ(Info(0)->frameLengthMin, 2000u);
  EXPECT_EQ(Info(0)->frameLengthMax, 4000u);

  // Fourteen tables cleared, the channel's own type 4 given.
  const auto tables = ae.Of(ae_cmd::ExpGainTableSet::code);
  ASSERT_EQ(tables.size(), 15u);
  for (const sFilterCall& table : tables) {
    const auto args = table.At<sAEExpGainTableArgs>(0);
    EXPECT_EQ(args.count, args.type == 4 ? 2 : 0) << args.type;
  }
  // Above 120 frames a second the exposure filter hears so.
  const auto properties = ae.Of(ae_cmd::PropertyWrite::code);
  ASSERT_EQ(properties.size(), 1u);
  EXPECT_EQ(properties[0].At<uint32_t>(0), 0x108u);
  EXPECT_EQ(properties[0].At<uint32_t>(4), 14u);
  // Without a context-switch configuration: off, once.
  EXPECT_EQ(ae.Of(ae_cmd::ContextSwitchConfig::code).size(), 1u);
  EXPECT_EQ(Info(0)->bContextSwitch, 0u);

  // With context switching each of the four contexts gets its boundaries: the gain doubled for
  // contexts 2 and 3, context 3's frame length for both of its limits.
  ae.calls.clear();
  Info(0)->ctxSwitchConfig = 1;
  Info(0)->sensorId = 0x164;
  capture.configuration.contextGain = 128;  // 2x: 8192, capped at 0x4000
  ASSERT_EQ(controller.AEConfigure(Info(0), 0, &capture.configuration), 0);
  const auto contexts = ae.Of(ae_cmd::EITBoundariesSet::code);
  ASSERT_EQ(contexts.size(), 5u);
  for (uint32_t c = 1; c <= 4; ++c) {
    const sAEEITBoundariesArgs args = contexts[c].At<sAEEITBoundariesArgs>(0);
    EXPECT_EQ(args.configuration, c);
    EXPECT_EQ(args.params.maxHighAGC, c == 2 || c == 3 ? 16384u : 8192u) << c;
    EXPECT_EQ(args.params.maxFrameLength, c == 3 ? 2000u : 4000u) << c;
  }
  EXPECT_EQ(Info(0)->bContextSwitch, 1u);
  const auto modes = ae.Of(ae_cmd::ContextSwitchConfig::code);
  ASSERT_EQ(modes.size(), 2u);  // on, then off again for a sensor other than 0x149
  EXPECT_EQ(modes[0].At<uint32_t>(0), 1u);
  EXPECT_EQ(modes[1].At<uint32_t>(0), 0u);
}

TEST_F(CameraControl, DefaultsReachTheFilters) {
  ASSERT_EQ(controller.DefaultSetupAE(0), 0);
  EXPECT_EQ(ae.Types(), (std::vector<uint64_t>{ae_cmd::StabilityToUnstableSet::code,
                                               ae_cmd::EVMinusMinMaxSet::code,
                                               ae_cmd::ConvergenceSpeedSet::code}));
  EXPECT_EQ(ae.calls[0].At<uint32_t>(0), 8u);
  EXPECT_EQ(ae.calls[1].At<uint16_t>(0), 2083);
  EXPECT_EQ(ae.calls[1].At<uint16_t>(2), 7692);
  EXPECT_EQ(ae.calls[2].At<uint8_t>(0), 128);

  ASSERT_EQ(controller.DefaultSetupAWB(0), 0);
  const auto flash = awb.Of(awb_cmd::GainsUnderFlashSet::code);
  ASSERT_EQ(flash.size(), 1u);
  EXPECT_EQ(flash[0].At<uint16_t>(0), 0x1AA0);
  EXPECT_EQ(flash[0].At<uint16_t>(2), 0x1000);
  EXPECT_EQ(flash[0].At<uint16_t>(4), 0x1940);
  EXPECT_EQ(awb.Of(awb_cmd::PreflashRunCntSet::code).size(), 1u);
  // Without a white-balance filter there is nothing to set.
  Info(1)->awbFilter = nullptr;
  awb.calls.clear();
  EXPECT_EQ(controller.DefaultSetupAWB(1), 0);
  EXPECT_TRUE(awb.calls.empty());

  sCIspRectNormalized window{};
  uint8_t flag = 0;
  Info(0)->afWindow = &window;
  Info(0)->afFocusFlag = &flag;
  EXPECT_EQ(controller.DefaultSetupAF(0), 0);
  EXPECT_EQ(window.x, 50);
  EXPECT_EQ(window.width, 900);
  EXPECT_EQ(flag, 1);
  Info(0)->afWindow = nullptr;
  Info(0)->afFocusFlag = nullptr;
}

TEST_F(CameraControl, TheExposureDefaultsTakeTheLuxParametersOfTheChannelsTuning) {
  ASSERT_NE(CTuningParamService::instance, nullptr);
  CSensorTuningParam* tuning = CSensorTuningParam::Create("Tuning0", nullptr);
  CTuningParamService::instance->TuningParamRegister(0, tuning);
  ASSERT_EQ(controller.DefaultSetupAE(0), 0);
  const auto lux = ae.Of(ae_cmd::LuxCalcParamsSet::code);
  ASSERT_EQ(lux.size(), 1u);
  EXPECT_EQ(lux[0].At<uint32_t>(0), tuning->LuxCalcParams()->calibration);
  EXPECT_EQ(lux[0].At<uint32_t>(4), tuning->LuxCalcParams()->calibrationShift);
  CTuningParamService::instance->TuningParamUnregister(0);
  delete tuning;
}

}  // namespace

/// The generation's exposure filter of the infrared use case: no engine and no task of its own.
template <>
struct sProbeMaking<CAEOrvak> {
  static constexpr eAEMultiChUseCase kChannels{1};
  static constexpr bool kSpawns = false;
};

namespace {

/// The generation's exposure filter as a probe, for the operations that only it has.
using CProbeOrvakExposure = CProbeFilter<CAEOrvak>;

/// A tuning that registers itself for a channel and answers the given white-balance and flicker
/// records (null: none).
class CDefaultsTuning final : public CSensorTuningParam {
 public:
  CDefaultsTuning(uint32_t channel, const sAWBParameters* awb,
                  const sAntiFlickerTuningParamters* flicker)
      : CSensorTuningParam("DefaultsTuning", nullptr),
        channel_(channel),
        awb_(awb),
        flicker_(flicker) {
    CTuningParamService::instance->TuningParamRegister(channel_, this);
  }
  ~CDefaultsTuning() override { CTuningParamService::instance->TuningParamUnregister(channel_); }
  const sAWBParameters* AWBParameters() override { return awb_; }
  const sAntiFlickerTuningParamters* FlickerParameters() override { return flicker_; }

 private:
  uint32_t channel_;
  const sAWBParameters* awb_;
  const sAntiFlickerTuningParamters* flicker_;
};

TEST_F(CameraControl, TheExposureDefaultsGiveTheGenerationsFlickerTuningAndContextPoint) {
  CProbeOrvakExposure orvak{"ProbeAEOrvak"};
  Info(0)->aeFilter = &orvak;
  const sAntiFlickerTuningParamters flicker{3, 2, 1};
  struct {
    const char* name;
    bool tuning;
    const sAntiFlickerTuningParamters* flicker;
    int32_t sensor;
    bool tuned;
    bool point;
  } const cases[] = {
      {"no tuning", false, nullptr, 0x214, false, false},
      {"tuning without flicker record", true, nullptr, 0x214, false, false},
      {"tuning with flicker record", true, &flicker, 0x214, true, false},
      {"sensor with a context point, no tuning", false, nullptr, 0x149, false, true},
      {"both", true, &flicker, 0x149, true, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    orvak.calls.clear();
    Info(0)->sensorId = test.sensor;
    std::unique_ptr<CDefaultsTuning> tuning;
    if (test.tuning) {
      tuning = std::make_unique<CDefaultsTuning>(0, nullptr, test.flicker);
    }
    ASSERT_EQ(controller.DefaultSetupAE(0), 0);
    const auto tuned = orvak.Of(ae_cmd::FlickerDetecionTuningParamsSet::code);
    ASSERT_EQ(tuned.size(), test.tuned ? 1u : 0u);
    if (test.tuned) {
      const auto record = tuned[0].At<sAntiFlickerTuningParamters>(0);
      EXPECT_EQ(tuned[0].channel, 0u);
      EXPECT_EQ(record.consecutiveFrameThreshold, 3u);
      EXPECT_EQ(record.toleranceValidFlickerBandCnt, 2u);
      EXPECT_EQ(record.checkFlickerDataValidForFrameCount, 1);
    }
    const auto point = orvak.Of(ae_cmd::ContextSwitchTransitionPointSet::code);
    ASSERT_EQ(point.size(), test.point ? 1u : 0u);
    if (test.point) {
      EXPECT_EQ(point[0].At<uint32_t>(0), 50u);
    }
    // The common defaults come first, whatever follows.
    ASSERT_GE(orvak.calls.size(), 3u);
    EXPECT_EQ(orvak.calls[0].type, ae_cmd::StabilityToUnstableSet::code);
  }
  // A refused flicker tuning is the defaults' failure.
  sDSCChannelInfo* info = Info(0);
  info->sensorId = 0x214;
  CDefaultsTuning tuning(0, nullptr, &flicker);
  orvak.results[ae_cmd::FlickerDetecionTuningParamsSet::code] = -1;
  EXPECT_NE(controller.DefaultSetupAE(0), 0);
  info->aeFilter = &ae;
}

TEST_F(CameraControl, TheControlLoopsStartWithUnityDigitalGainAndTheSensorsClock) {
  // Channel 2 is the white-balance probe's use case.
  CProbeOrvakExposure orvak{"ProbeAEOrvak"};
  CaptureAttach(2);
  sDSCChannelInfo* info = Info(2);
  info->aeFilter = &orvak;
  info->awbFilter = &awb;
  info->config.pixelClock = kPixelClock;
  struct {
    const char* name;
    bool sensor;
    bool whiteBalance;
    int refusedGain;
    bool infoAsked;
    bool clockSent;
  } const cases[] = {
      {"sensor and white balance", true, true, 0, true, true},
      {"no sensor reported", false, true, 0, false, false},
      {"no white balance", true, false, 0, true, false},
      {"gain limit refused", true, true, -1, true, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    orvak.calls.clear();
    orvak.results[ae_cmd::MaxDGSet::code] = test.refusedGain;
    awb.calls.clear();
    capture.calls.clear();
    capture.hw.hw1 = test.sensor ? 1 : 0;
    info->awbFilter = test.whiteBalance ? &awb : nullptr;

    const int result = controller.ControlLoopInit(2, 0);

    const auto gains = orvak.Of(ae_cmd::MaxDGSet::code);
    ASSERT_EQ(gains.size(), 1u);
    EXPECT_EQ(gains[0].channel, 2u);
    EXPECT_EQ(gains[0].At<uint32_t>(0), 256u);
    EXPECT_EQ(capture.Of<ic_cmd::InfoGet>().size(), test.infoAsked ? 1u : 0u);
    EXPECT_EQ(capture.Of<ic_cmd::HwInfoGet>().size(), 1u);
    const auto clocks = awb.Of(awb_cmd::SensorClockFreqSet::code);
    ASSERT_EQ(clocks.size(), test.clockSent ? 1u : 0u);
    if (test.clockSent) {
      EXPECT_EQ(clocks[0].channel, 2u);
      EXPECT_EQ(clocks[0].At<uint32_t>(0), kPixelClock);
    }
    // A refusal is the start's failure, and what follows is still sent.
    EXPECT_EQ(result != 0, test.refusedGain != 0);
  }
  info->aeFilter = &ae;
}

TEST_F(CameraControl, TheWhiteBalanceDefaultsGiveTheSensorsBiasesAndTheTuningsParameters) {
  // Channel 2 is the probe's use case; channels 0-2 lie in its multi-camera frame.
  const uint16_t relative[4] = {0x3800, 0x4400, 0x3C00, 0x4800};
  std::memcpy(capture.hw.colorCal, relative, sizeof relative);
  capture.hw.colorCalValid = 1;
  auto biasesOf = [&](uint64_t code) {
    std::vector<std::pair<uint64_t, std::vector<uint16_t>>> seen;
    for (const sFilterCall& call : awb.Of(code)) {
      seen.push_back({call.channel,
                      {call.At<uint16_t>(0), call.At<uint16_t>(2), call.At<uint16_t>(4),
                       call.At<uint16_t>(6)}});
    }
    return seen;
  };
  const std::vector<uint16_t> own(std::begin(relative), std::end(relative));
  const std::vector<uint16_t> unity(4, 0x4000);

  // No absolute calibration: the sensor's own; no tuning, so none of the tuning's commands.
  ASSERT_EQ(controller.DefaultSetupAWB(0), 0);
  EXPECT_EQ(biasesOf(awb_cmd::SensorCalBiasSet::code),
            (std::vector<std::pair<uint64_t, std::vector<uint16_t>>>{{0, own}}));
  EXPECT_EQ(
      biasesOf(awb_cmd::SensorCalBiasChannelSet::code),
      (std::vector<std::pair<uint64_t, std::vector<uint16_t>>>{{0, own}, {1, own}, {2, own}}));
  EXPECT_EQ(awb.Types(),
            (std::vector<uint64_t>{
                awb_cmd::SensorCalBiasSet::code, awb_cmd::SensorCalBiasChannelSet::code,
                awb_cmd::SensorCalBiasChannelSet::code, awb_cmd::SensorCalBiasChannelSet::code,
                awb_cmd::PreflashRunCntSet::code, awb_cmd::GainsUnderFlashSet::code}));

  // An absolute calibration: unity now, as the hand-over of the absolute one follows.
  capture.hw.absColorCalValid = 1;
  awb.calls.clear();
  ASSERT_EQ(controller.DefaultSetupAWB(0), 0);
  EXPECT_EQ(biasesOf(awb_cmd::SensorCalBiasSet::code),
            (std::vector<std::pair<uint64_t, std::vector<uint16_t>>>{{0, unity}}));

  // The tuning's parameters, in the filter's order, with both curves.
  const sTuningCurvePoint lowLight{2, {10, 20}, {256, 128}};
  const sTuningCurvePoint strength{3, {1, 2, 3}, {4, 5, 6}};
  sAWBParameters params{};
  const uint16_t thresholds[4] = {101, 102, 103, 104};
  std::memcpy(params.threshold, thresholds, sizeof thresholds);
  params.fdAWBEnable = 1;
  params.flickerAWBEnable = 1;
  params.skinDesatEnable = 1;
  params.skinDesatValue = 0x180;
  params.lowLightWPBlending = &lowLight;
  params.ccmStrength = &strength;
  awb.calls.clear();
  {
    CDefaultsTuning tuning(0, &params, nullptr);
    ASSERT_EQ(controller.DefaultSetupAWB(0), 0);
  }
  std::vector<uint64_t> types = awb.Types();
  ASSERT_EQ(types.size(), 15u);
  EXPECT_EQ(std::vector<uint64_t>(types.begin() + 4, types.end()),
            (std::vector<uint64_t>{
                awb_cmd::CCMDesatThresholdSet::code, awb_cmd::PFMixThresholdSet::code,
                awb_cmd::FDAWBEnableSet::code, awb_cmd::SpatialCCMEnableSet::code,
                awb_cmd::FlickerAWBEnableSet::code, awb_cmd::UnlockWPEnableSet::code,
                awb_cmd::LowLightWPBlendingSet::code, awb_cmd::CCMStrengthTuningTableSet::code,
                awb_cmd::CCMDesatForSkinEnableSet::code, awb_cmd::PreflashRunCntSet::code,
                awb_cmd::GainsUnderFlashSet::code}));
  const sFilterCall desat = awb.Of(awb_cmd::CCMDesatThresholdSet::code)[0];
  EXPECT_EQ(desat.At<uint16_t>(0), 103);  // the third, then the first and second
  EXPECT_EQ(desat.At<uint16_t>(2), 101);
  EXPECT_EQ(desat.At<uint16_t>(4), 102);
  const sFilterCall mix = awb.Of(awb_cmd::PFMixThresholdSet::code)[0];
  EXPECT_EQ(mix.At<uint16_t>(0), 103);
  EXPECT_EQ(mix.At<uint16_t>(2), 104);
  const uint8_t switches[4] = {awb.Of(awb_cmd::FDAWBEnableSet::code)[0].At<uint8_t>(0),
                               awb.Of(awb_cmd::SpatialCCMEnableSet::code)[0].At<uint8_t>(0),
                               awb.Of(awb_cmd::FlickerAWBEnableSet::code)[0].At<uint8_t>(0),
                               awb.Of(awb_cmd::UnlockWPEnableSet::code)[0].At<uint8_t>(0)};
  EXPECT_EQ(std::vector<uint8_t>(std::begin(switches), std::end(switches)),
            (std::vector<uint8_t>{1, 0, 1, 0}));
  const auto blending = awb.Of(awb_cmd::LowLightWPBlendingSet::code)[0].At<sTuningCurvePoint>(0);
  EXPECT_EQ(blending.count, 2u);
  EXPECT_EQ(blending.x[1], 20u);
  EXPECT_EQ(blending.y[1], 128u);
  const auto curve = awb.Of(awb_cmd::CCMStrengthTuningTableSet::code)[0].At<sTuningCurvePoint>(0);
  EXPECT_EQ(curve.count, 3u);
  EXPECT_EQ(curve.y[2], 6u);
  const sFilterCall skin = awb.Of(awb_cmd::CCMDesatForSkinEnableSet::code)[0];
  EXPECT_EQ(skin.At<sAWBDesatForSkinArgs>(0).enable, 1);
  EXPECT_EQ(skin.At<sAWBDesatForSkinArgs>(0).value, 0x180);

  // Without curves the filter keeps its own; a curve the filter cannot take fails the defaults.
  params.lowLightWPBlending = nullptr;
  params.ccmStrength = nullptr;
  awb.calls.clear();
  {
    CDefaultsTuning tuning(0, &params, nullptr);
    ASSERT_EQ(controller.DefaultSetupAWB(0), 0);
  }
  EXPECT_TRUE(awb.Of(awb_cmd::LowLightWPBlendingSet::code).empty());
  EXPECT_TRUE(awb.Of(awb_cmd::CCMStrengthTuningTableSet::code).empty());
  const sTuningCurvePoint tooLong{9, {}, {}};
  params.ccmStrength = &tooLong;
  awb.calls.clear();
  {
    CDefaultsTuning tuning(0, &params, nullptr);
    EXPECT_NE(controller.DefaultSetupAWB(0), 0);
  }
  EXPECT_TRUE(awb.Of(awb_cmd::CCMStrengthTuningTableSet::code).empty());
  EXPECT_EQ(awb.Of(awb_cmd::GainsUnderFlashSet::code).size(), 1u);  // the rest still goes
}

TEST_F(CameraControl, AbsoluteCalibrationBiasesAreTheSourceOverTheIdeal) {
  sDSCChannelInfo* info = Info(0);
  sCICHwInfo hw{};
  hw.absColorCalValid = 1;
  const uint16_t source[4] = {0x2000, 0x1800, 0x5000, 0};  // the last defaults
  std::memcpy(hw.absColorCal, source, sizeof source);
  info->bIdealColorCal = 1;
  const uint16_t ideal[4] = {0x2000, 0x3000, 0x2800, 0x3800};
  std::memcpy(info->idealColorCal, ideal, sizeof ideal);
  controller.PrintEnable(true);
  vrm::CNativeRig::LogTake();
  uint16_t b[4] = {};
  EXPECT_EQ(controller.GetAbsColorCalBias(info, &hw, &b[0], &b[1], &b[2], &b[3]), 1);
  EXPECT_EQ(b[0], 0x4000);  // equal to the ideal
  EXPECT_EQ(b[1], 0x2000);  // half of it
  EXPECT_EQ(b[2], 0x8000);  // twice it
  EXPECT_EQ(b[3], 0x4000);
  std::string log = vrm::CNativeRig::LogTake();
  EXPECT_TRUE(Contains(log, "WARNING: hiCCTbgBias defaulted to 1.0"));
  EXPECT_FALSE(Contains(log, "lowCCTrgBias"));

  // An ideal value of 0 from the host defaults that bias instead of dividing by it.
  info->idealColorCal[0] = 0;
  EXPECT_EQ(controller.GetAbsColorCalBias(info, &hw, &b[0], &b[1], &b[2], &b[3]), 1);
  EXPECT_EQ(b[0], 0x4000);
  EXPECT_TRUE(Contains(vrm::CNativeRig::LogTake(), "WARNING: lowCCTrgBias defaulted to 1.0"));

  // The host's override wins, and says so.
  info->bAbsColorCalOverride = 1;
  const uint16_t over[4] = {0x1000, 0x3000, 0x2800, 0x7000};
  std::memcpy(info->absColorCalOverride, over, sizeof over);
  EXPECT_EQ(controller.GetAbsColorCalBias(info, &hw, &b[0], &b[1], &b[2], &b[3]), 1);
  EXPECT_EQ(b[1], 0x4000);
  EXPECT_EQ(b[3], 0x8000);
  log = vrm::CNativeRig::LogTake();
  EXPECT_TRUE(Contains(log, "WARNING: Overriding absolute color cal from NVM"));
  EXPECT_TRUE(Contains(log, "biases:    4000  4000  4000  8000"));

  // No source at all: nothing to give.
  info->bAbsColorCalOverride = 0;
  hw.absColorCalValid = 0;
  EXPECT_EQ(controller.GetAbsColorCalBias(info, &hw, &b[0], &b[1], &b[2], &b[3]), 0);
}

}  // namespace
}  // namespace irisk::testing

namespace irisk::testing {
namespace {

TEST_F(CameraControl, SelectingAConfigurationConfiguresTheExposureFilter) {
  capture.hw.hw1 = 1;
  Info(0)->configNum = kNoConfiguration;
  capture.configuration.ctxSwitchConfig = kNoConfiguration;
  ASSERT_EQ(controller.ChannelConfigSelect(0, 2, false, 0), 0);
  const auto boundaries = ae.Of(ae_cmd::EITBoundariesSet::code);
  ASSERT_EQ(boundaries.size(), 1u);
  const sAEEITBoundariesArgs eit = boundaries[0].At<sAEEITBoundariesArgs>(0);
  EXPECT_EQ(eit.params.reserved0, 2u);
  EXPECT_EQ(eit.params.lineLength, kLineLength);
  EXPECT_EQ(eit.params.pixelClock, kPixelClock);
  EXPECT_EQ(ae.Of(ae_cmd::EITBoundariesUpdate::code).size(), 1u);
  // Every type at its built-in default; without a table of the channel's own, type 4 too.
  const auto tables = ae.Of(ae_cmd::ExpGainTableSet::code);
  ASSERT_EQ(tables.size(), 15u);
  std::set<uint32_t> types;
  for (const auto& table : tables) {
    const auto args = table.At<sAEExpGainTableArgs>(0);
    types.insert(static_cast<uint32_t>(args.type));
    EXPECT_EQ(args.count, 0u);
    EXPECT_EQ(args.source, 0u);
  }
  EXPECT_EQ(types.size(), 15u);
  EXPECT_TRUE(types.contains(4u));
}

}  // namespace
}  // namespace irisk::testing

namespace irisk::testing {
namespace {

TEST_F(CameraControl, DutyCyclesFollowThePreviewRate) {
  CPipelineDecimationService decimation("Decimation", nullptr, 4, 18);
  controller.SetPreviewFrameRate(30 << 8);
  // Each entry in its slot, then the preview slot at the selector's base rate over the preview's.
  const CDSControllerBase::sDutyCycleEntry entries[] = {{3, 0b101, 4}};
  EXPECT_EQ(controller.PipelineDutyCyclControlInit(1, entries, 1, 2), 0);
  int unused = -1;
  int table = 2;
  uint32_t run = 0;
  uint32_t period = 0;
  ASSERT_EQ(decimation.GetConfigSetting(3, 1, unused, table, &run, &period), 0);
  EXPECT_EQ(run, 0b101u);
  EXPECT_EQ(period, 4u);
  ASSERT_EQ(decimation.GetConfigSetting(17, 1, unused, table, &run, &period), 0);
  EXPECT_EQ(run, 1u);
  EXPECT_EQ(period, 2u);  // 60 / 30

  // A cycle of 0 is refused by the service, and said so.
  const CDSControllerBase::sDutyCycleEntry none[] = {{4, 1, 0}};
  EXPECT_EQ(controller.PipelineDutyCyclControlInit(1, none, 1, 0), -1);
  EXPECT_TRUE(Contains(vrm::CNativeRig::LogTake(), "Duty cycle control configuration failed!"));
}

}  // namespace
}  // namespace irisk::testing

namespace irisk::testing {
namespace {

TEST_F(CameraControl, ControlParametersReplyTheirNamedWords) {
  sAEControlParam control{};
  const uint32_t words[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 2, 12, 13};
  std::memcpy(&control, words, sizeof words);
  ae.answer = [&control](uint64_t type, uint8_t* args) {
    if (type == ae_cmd::ControlParamGet::code) {
      sAEControlParam* out = nullptr;
      std::memcpy(&out, args, sizeof out);
      *out = control;
    }
  };
  sMessage params(CISP_CMD_CH_AE_PARAM_GET, 0);
  EXPECT_EQ(Run(params), 0);
  const uint32_t expected[6] = {1, 2, 3, 4, 8, 10};  // the first four, the eighth and the tenth
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(params.Get<uint32_t>(0x0C + 4 * i), expected[i]) << i;
  }

  sMessage metering(CISP_CMD_ORVAK_CH_AE_METERING_MODE_GET, 0);
  metering.Put<uint8_t>(0x0C, 0xEE);
  EXPECT_EQ(Run(metering), 0);
  EXPECT_EQ(metering.Get<uint8_t>(0x0C), 2);
  control.meteringMode = 7;  // not a mode: the byte is left alone
  metering.Put<uint8_t>(0x0C, 0xEE);
  EXPECT_EQ(Run(metering), 0);
  EXPECT_EQ(metering.Get<uint8_t>(0x0C), 0xEE);
}

}  // namespace
}  // namespace irisk::testing

namespace irisk::testing {
namespace {

/// Records the words stored to the external-strobe switch of the pin block.
class CStrobeSwitchBus : public base::port::Bus {
 public:
  static constexpr uint64_t kSwitch = 0x2'2BAE'800C;

  CStrobeSwitchBus() : next_(base::port::AttachedBus()) { base::port::AttachBus(this); }
  ~CStrobeSwitchBus() { base::port::AttachBus(&next_); }

  uint64_t Load(uint64_t address, unsigned bytes) override {
    return address == kSwitch ? 0 : next_.Load(address, bytes);
  }
  void Store(uint64_t address, unsigned bytes, uint64_t value) override {
    if (address == kSwitch) {
      stores.push_back(value);
      return;
    }
    next_.Store(address, bytes, value);
  }
  void* ToPointer(uint64_t address) override { return next_.ToPointer(address); }
  uint64_t ToAddress(const void* pointer) override { return next_.ToAddress(pointer); }

  std::vector<uint64_t> stores;

 private:
  base::port::Bus& next_;
};

/// The probe capture filter with an external strobe to report.
class CStrobeCapture : public CProbeCapture {
 public:
  CStrobeCapture() : CProbeCapture(6) {}
  uint16_t strobeEnable = 0;

 protected:
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override {
    if (type == ic_cmd::ExternalStrobeParamGet::code) {
      ArgumentsOf<ic_cmd::ExternalStrobeParamGet>(arguments).value->enable = strobeEnable;
    }
    return CProbeCapture::CmdProcessor(type, length, room, arguments);
  }
};

TEST_F(CameraControl, TheThirdCamerasFlashSwitchesTheExternalStrobe) {
  CStrobeSwitchBus bus;
  CStrobeCapture strobe;
  Info(2)->icFilter = &strobe;
  Info(2)->aeFilter = &ae;
  Info(2)->bAeAttached = 1;
  for (uint16_t enable : {1, 0}) {
    strobe.strobeEnable = enable;
    sMessage message(CISP_CMD_CH_AE_STROBE_PARAM_SET, 2);
    EXPECT_EQ(Run(message), 0);
  }
  EXPECT_EQ(bus.stores, (std::vector<uint64_t>{0x41, 0}));
  EXPECT_EQ(strobe.Of<ic_cmd::DoFlash>().size(), 2u);

  // Another camera leaves the switch alone.
  sMessage other(CISP_CMD_CH_AE_STROBE_PARAM_SET, 0);
  EXPECT_EQ(Run(other), 0);
  EXPECT_EQ(bus.stores.size(), 2u);
  Info(2)->icFilter = nullptr;
}

}  // namespace
}  // namespace irisk::testing

namespace irisk::testing {
namespace {

/// Tuning whose gain cap is 24 times unity (1/4096 units), beyond 16 bits.
class CHighCapTuning : public CSensorTuningParam {
 public:
  CHighCapTuning() : CSensorTuningParam("HighCap", nullptr) {}
  int MaxGainCap(int, uint32_t* out) override {
    *out = 24 * 4096;
    return 0;
  }
};

// A cap of 16 times unity or more reaches the exposure filter whole; the host's 16-bit field
// reads as the largest value it holds.
TEST_F(CameraControl, AGainCapBeyondSixteenBitsReachesTheExposureWhole) {
  ASSERT_NE(CTuningParamService::instance, nullptr);
  CHighCapTuning tuning;
  CTuningParamService::instance->TuningParamRegister(0, &tuning);
  Info(0)->ctxSwitchConfig = kNoConfiguration;
  ASSERT_EQ(controller.AEConfigure(Info(0), 3, &capture.configuration), 0);
  const auto boundaries = ae.Of(ae_cmd::EITBoundariesSet::code);
  ASSERT_FALSE(boundaries.empty());
  EXPECT_EQ(boundaries[0].At<sAEEITBoundariesArgs>(0).params.maxHighAGC, 24u * 4096);
  EXPECT_EQ(Info(0)->aeMaxGain, 24u * 4096);

  sMessage get(CISP_CMD_CH_CAMERA_CONFIG_GET, 0);
  get.Put<uint32_t>(0x0C, 3);
  EXPECT_EQ(Run(get), 0);
  EXPECT_EQ(get.Get<uint16_t>(0x7C), 0xFFFF);
  CTuningParamService::instance->TuningParamUnregister(0);
}

}  // namespace
}  // namespace irisk::testing
