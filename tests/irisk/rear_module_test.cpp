// Board 173's rear wide module whole, on its board: the IMX403 behind the module's wide lens, the
// module's sectioned image inside the sensor (its stabiliser, focus, colour and shading records),
// its 24LS256 beside it on bus 4 (serial, colour, shading and defects in banks), the AD5844 that
// moves its lens and the two LM3566s of its flash. A user runs it as
//
//   fwsim irisk stream --board 173 --sensor imx403 --scene PIC --distance 0.5,60:far
//       --module-colour --module-shading --tone-mapping [--focus phase] [--flash]
//
// and each part of it is judged from outside: focus by the lens plant's true position against the
// depth of field of the module's thin lens (focus_judge.h), the flash by the strobe model's record
// of its currents (stream_judges.h), the shading by the lens model's fall-off (shading_judge.h),
// the colour and the serial by the bench writer's record of the memory it laid down. The
// simulator's picture applies each job's shading table, so its corners come back to the centre's
// level only as far as that table undoes the lens.

#include <gmock/gmock.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "irisk/abi/channel_commands.h"
#include "irisk/abi/command_ids.h"
#include "sim/boards/irisk/board_file.h"
#include "sim/devices/sensor/imx403.h"
#include "sim/devices/sensor/sensor_models.h"
#include "sim/host/irisk/imx248_tuning.h"
#include "sim/host/irisk/module_colour.h"
#include "sim/host/irisk/module_shading.h"
#include "tests/irisk/fixtures.h"
#include "tests/irisk/focus_judge.h"
#include "tests/irisk/module_writer.h"
#include "tests/irisk/shading_judge.h"
#include "tests/irisk/stream_judges.h"

namespace sim {
namespace {

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint32_t kBoard = 173;
constexpr uint32_t kChannel = 0;
constexpr const char* kModuleMemory = "rear-24ls256";  // the writer's fixture of its 24LS256
constexpr const char* kSensorImage = "imx403-wide";    // and of the image in the sensor's memory
constexpr const char* kLens = "imx403-wide";           // the module's lens, as the board fits it

/// The white balance's colour-calibration gain (16384 = 1) for a ratio of the module's memory,
/// stored an eighth of its value, against the golden module's ratio `golden`.
uint32_t CalibrationGain(uint32_t stored, uint32_t golden) {
  const uint32_t bias = stored * 8 * 16384 / golden;
  return (1u << 28) / bias;
}

// Half a metre away, then far from frame 60 on, by contrast: the lens ends each search within the
// depth of field and stays there, having started outside it. Exposure holds still by then: over
// the last ten frames of each span, exposure times gain varies by 2 % at most. Under illuminant A
// the white balance finds the light (some 2850 K), and with the colour ratios of the module's
// 24LS256, which the host gave the channel with its golden module's, every frame's colour section
// carries the calibration gains of those ratios at that temperature.
TEST(IriskRearModule, ContrastFocusExposureAndTheModulesColourSettleNearThenFar) {
  const std::vector<FocusRow> rows =
      FocusStream(kBoard, "0.5,60:far", "contrast",
                  " --illuminant A --module-colour --module-shading --tone-mapping");
  JudgeSpan(rows, 0.5, 0, 60);
  JudgeSpan(rows, ThinLens::kFar, 60, 120);

  for (const unsigned end : {60u, 120u}) {
    std::vector<const FocusRow*> last;
    for (const FocusRow& row : rows) {
      if (row.frame + 10 >= end && row.frame < end) {
        last.push_back(&row);
      }
    }
    ASSERT_GE(last.size(), 8u);
    // The exposure in microseconds times the analogue gain (8.8): the light that a frame takes.
    const auto taken = [](const FocusRow* row) {
      return std::stod(row->fields[4]) * std::stod(row->fields[5]) / 256;
    };
    const auto [lowest, highest] = std::ranges::minmax(last, {}, taken);
    EXPECT_LE(taken(highest), 1.02 * taken(lowest)) << "frames before " << end;
  }

  // The writer's colour section: R/G and B/G under A, then under D50, stored an eighth of their
  // value. The frame's calibration gain blends A's and D50's by its colour temperature, held
  // between 2500 K and 5000 K.
  uint32_t gain[4] = {};
  const char* const kRatios[4] = {"rg_a", "bg_a", "rg_d50", "bg_d50"};
  for (int i = 0; i < 4; ++i) {
    const std::optional<std::string> stored = WriterRecordField(
        kModuleMemory, std::string("[\"sections\"][\"colour\"][\"") + kRatios[i] + "\"]");
    ASSERT_TRUE(stored.has_value()) << "the writer's colour section";
    gain[i] = CalibrationGain(std::stoul(*stored), kGoldenColour[i]);
  }
  for (const FocusRow& row : rows) {
    SCOPED_TRACE(testing::Message() << "frame " << row.frame);
    ASSERT_EQ(row.fields.size(), 13u);
    const uint32_t cct = std::stoul(row.fields[10]);
    EXPECT_GT(cct, 2500u);
    EXPECT_LT(cct, 3300u);
    const uint32_t k = std::clamp<uint32_t>(cct, 2500, 5000);
    EXPECT_EQ(std::stoul(row.fields[11]), ((5000 - k) * gain[0] + (k - 2500) * gain[2]) / 2500);
    EXPECT_EQ(std::stoul(row.fields[12]), ((5000 - k) * gain[1] + (k - 2500) * gain[3]) / 2500);
    EXPECT_NE(std::stoul(row.fields[11]), 16384u) << "the module's difference reached the frame";
  }
}

// The same module by phase detection alone, no contrast search: 30 cm away, then far.
TEST(IriskRearModule, PhaseDetectionAloneBringsTheLensWithinTheDepthOfFieldNearThenFar) {
  const std::vector<FocusRow> rows = FocusStream(kBoard, "0.3,60:far", "phase");
  JudgeSpan(rows, 0.3, 0, 60);
  JudgeSpan(rows, ThinLens::kFar, 60, 120);
}

// A flash capture on the module's LM3566s, fired by the IMX403's strobe output, lights its frames
// as the strobe's model emitted.
TEST(IriskRearModule, AFlashCaptureLightsItsFramesAsTheStrobeEmitted) { JudgeFlashCapture(kBoard); }

class IriskRearModuleImage : public IriskImage {
 protected:
  IriskRearModuleImage() { host_.Boot({.platform_id = kBoard}); }
};

// The host reads the module's shading grid from the sensor's memory and sends it as the channel's
// calibration, turns its tone mapping on and streams: the table of every frame's job undoes the
// module's lens as the sensor model renders it. After the stream the host's serial reload gives
// the module's serial as read from its memory: the text that the IMX403 builds from the build
// information of the image that the writer put in the sensor's own memory.
TEST_F(IriskRearModuleImage, EachFramesShadingUndoesTheModulesLensAndTheSerialIsTheMemorys) {
  const LensFalloff* lens = FindModuleLens(kLens);
  ASSERT_NE(lens, nullptr);
  ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << kChannel), kDone);
  const std::optional<ModuleShading> shading = ReadModuleShading(host_.commands, kChannel);
  ASSERT_TRUE(shading.has_value());
  ASSERT_EQ(SendModuleShading(host_.commands, kChannel, *shading, Imx403::kWidth, Imx403::kHeight,
                              Imx403::Chip().bayer),
            kDone);
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_LTM_START, kChannel), kDone);
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, kChannel), kDone);
  IriskStreams streams(host_.channels);
  uint16_t status = 0;
  const uint32_t meta_bytes = MetadataPoolBytes(streams, kChannel, &status);
  ASSERT_EQ(status, kDone);
  ASSERT_TRUE(PreviewStreamPrepare(streams, kChannel, meta_bytes, 640, 480, 3));
  ASSERT_EQ(SendSensorTuning(host_.commands, kChannel, Imx403::kPedestal << (14 - Imx403::kBits)),
            kDone);
  std::vector<std::optional<ShadingTable>> jobs;
  constexpr unsigned kFrameSource = 5;  // the memory input of channel 0's frame jobs
  RecordShadingTables(host_.board.isp, kFrameSource, jobs);
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_START, kChannel), kDone);
  constexpr int kPreviews = 6;
  ASSERT_TRUE(StreamPreviews(streams, chip_, kPreviews,
                             [](const IriskStreams::Frame&, const IriskStreams::Returned&) {}));
  ASSERT_GE(jobs.size(), size_t{kPreviews});
  RecordProperty("worst_shading_error",
                 std::to_string(JudgeShadingTables(jobs, *lens, Imx403::kWidth, Imx403::kHeight)));

  const IriskCommands::Answer reload =
      host_.commands.SendChannel(irisk::CISP_CMD_CH_MODULE_SERIAL_NUMBER_RELOAD, kChannel, {},
                                 sizeof(irisk::sCIspCmdChModuleSerialNumbers));
  ASSERT_EQ(reload.status, kDone);
  const auto serials = reload.As<irisk::sCIspCmdChModuleSerialNumbers>();
  uint32_t state = 0;
  std::memcpy(&state, serials.entries[0], sizeof state);
  EXPECT_EQ(state, 4u) << "read from the memory";
  const char* stored = reinterpret_cast<const char*>(serials.entries[0] + 8);
  const auto first = WriterGetter(kSensorImage, "GetBuildInfoPPPYWW");
  const auto second = WriterGetter(kSensorImage, "GetBuildInfoDSSSS");
  const auto third = WriterGetter(kSensorImage, "GetBuildInfoEEEERX");
  ASSERT_TRUE(first && second && third) << "the writer's build information";
  EXPECT_EQ(std::string(stored, strnlen(stored, 18)), SerialTextOf(*first, *second, *third));
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_STOP, kChannel), kDone);
}

}  // namespace
}  // namespace sim
