// Every focus and stabilisation actuator that a board file places where a camera finds it, in the
// product image on its board, as one table: the stream's stop lands the lens at rest, and the next
// start, or a teardown and a new set-up, wakes the chip for the same move; the host's positions
// and limits out of range (a focus position of 1000, limits of either form with their ends
// crossed, raw stabiliser drives of +-2000) put no code outside the chip's field; and where the
// module's memory calibrates the stabiliser from the lens, the position that the image reports is
// where the lens stands. A module whose memory gives its coils' gains as 0 has its record
// refused, and no loop drives the lens from it. On board 173's wide module the host's focus
// positions span the native limits that the host gives, and the module's memory gives the codes of
// its lens's travel for them.
//
// Three placed chips are not in the table, as no camera reaches them: board 6's ROHM64305 (the
// IMX514's module information names no actuator), board 94's DW9712 (the board has no sensor) and
// board 172's tele DW9718 (no module names its code).

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "irisk/abi/channel_commands.h"
#include "irisk/abi/command_ids.h"
#include "irisk/abi/lens_channel_commands.h"
#include "sim/boards/irisk/board_file.h"
#include "sim/host/irisk/irisk_streams.h"
#include "sim/host/irisk/module_focus.h"
#include "tests/irisk/lens_image.h"

namespace sim {
namespace {

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint32_t kStillMode = 1;

/// Where a chip takes its focus code, and the bits that the code may fill.
struct sCodeField {
  uint32_t reg;
  uint32_t bits;
  /// A signed 11-bit code under drive-mode bits that the bring-up sets and no move may change.
  bool signedUnderMode = false;
};

struct sActuatorRow {
  const char* name;
  uint32_t board;
  std::string_view chip;  // the model's kind
  uint32_t channel;
  uint32_t configuration;  // a mode that streams on the board
  sCodeField field;
  /// The module's memory carries the stabiliser's calibration, generated from the board's lens.
  bool places;
};

void PrintTo(const sActuatorRow& row, std::ostream* out) { *out << row.name; }

/// The signed 11-bit code of a focus word.
int32_t Signed11(uint32_t value) {
  const auto code = static_cast<int32_t>(value & 0x7FF);
  return code >= 0x400 ? code - 0x800 : code;
}

class IriskActuators : public IriskLensImage {
 protected:
  IriskBoard::Lens* LensWith(std::string_view chip) {
    for (IriskBoard::Lens& lens : host_.board.lenses) {
      if ((lens.focus != nullptr && lens.focus->kind().name == chip) ||
          (lens.stabiliser != nullptr && lens.stabiliser->kind().name == chip)) {
        return &lens;
      }
    }
    return nullptr;
  }
  /// What the chip took and refused, in order.
  static const std::vector<RegisterFileChip::Write>& Writes(const IriskBoard::Lens& lens,
                                                            std::string_view chip) {
    return lens.stabiliser != nullptr && lens.stabiliser->kind().name == chip
               ? lens.stabiliser->registers.writes()
               : lens.focus->registers.writes();
  }
};

class IriskActuatorRows : public IriskActuators,
                          public testing::WithParamInterface<sActuatorRow> {};

TEST_P(IriskActuatorRows, LandWakeKeepTheirFieldsAndReportTheLensWhereCalibrated) {
  const sActuatorRow& row = GetParam();
  channel_ = row.channel;
  host_.Boot({.platform_id = row.board});
  IriskBoard::Lens* lens = LensWith(row.chip);
  ASSERT_NE(lens, nullptr) << row.chip << " on board " << row.board;
  ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << row.channel), kDone);

  // A move, the stop's landing, and the next start's wake for the same move.
  const double rest = lens->plant->Now().z;
  ASSERT_NO_FATAL_FAILURE(StreamStart(row.configuration));
  ASSERT_NO_FATAL_FAILURE(Frames(4));
  ASSERT_FALSE(Writes(*lens, row.chip).empty()) << "brought up";
  ASSERT_EQ(FocusPositionSet(200), kDone);
  ASSERT_NO_FATAL_FAILURE(Frames(8));
  // The position goes to the coil as a code, or as a height where the module calibrates its focus.
  const double lifted = lens->plant->Now().z;
  EXPECT_GT(lifted, rest + 5) << "the lens follows the host's position";
  ASSERT_NO_FATAL_FAILURE(StreamStop());
  EXPECT_NEAR(lens->plant->Now().z, rest, 1.0) << "landed at rest";
  ASSERT_NO_FATAL_FAILURE(StreamStart(row.configuration));
  ASSERT_NO_FATAL_FAILURE(Frames(4));
  ASSERT_EQ(FocusPositionSet(200), kDone);
  ASSERT_NO_FATAL_FAILURE(Frames(8));
  EXPECT_NEAR(lens->plant->Now().z, lifted, 1.0) << "awake and at the same place again";
  // A teardown and a new set-up: the chip is set up and woken again for the same move.
  ASSERT_NO_FATAL_FAILURE(StreamStop());
  ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_STOP, 1u << row.channel), kDone);
  EXPECT_NEAR(lens->plant->Now().z, rest, 1.0) << "at rest after the teardown";
  ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << row.channel), kDone);
  ASSERT_NO_FATAL_FAILURE(StreamStart(row.configuration));
  ASSERT_NO_FATAL_FAILURE(Frames(4));
  ASSERT_EQ(FocusPositionSet(200), kDone);
  ASSERT_NO_FATAL_FAILURE(Frames(8));
  EXPECT_NEAR(lens->plant->Now().z, lifted, 1.0) << "set up, awake and there again";

  if (row.places) {
    ASSERT_FALSE(HasLogged("stabilisation calibration refused"));
    ASSERT_NO_FATAL_FAILURE(PlaceAndRead(*lens->plant));
  }

  OutOfRangeSend(lens->stabiliser != nullptr);
  ASSERT_NO_FATAL_FAILURE(Frames(8));
  ASSERT_NO_FATAL_FAILURE(StreamStop());

  std::optional<uint32_t> mode;
  size_t codes = 0;
  for (const RegisterFileChip::Write& write : Writes(*lens, row.chip)) {
    if (write.reg != row.field.reg || write.refused) {
      continue;
    }
    ++codes;
    if (!row.field.signedUnderMode) {
      EXPECT_EQ(write.value & ~row.field.bits, 0u) << "code word " << write.value;
      continue;
    }
    EXPECT_GE(Signed11(write.value), -1023) << "code word " << write.value;
    const uint32_t bits = write.value >> 11;
    EXPECT_EQ(bits, mode.value_or(bits)) << "the drive mode's bits stay";
    mode = bits;
  }
  EXPECT_GT(codes, 0u) << "the focus code register was written";
  if (lens->stabiliser != nullptr) {
    for (const StabiliserChip::DrivePair& drive : lens->stabiliser->drives()) {
      EXPECT_LE(std::abs(drive.x), 1023);
      EXPECT_LE(std::abs(drive.y), 1023);
    }
  }
  EXPECT_EQ(StreamsStartStop(irisk::CISP_CMD_STOP, 1u << row.channel), kDone);
  EXPECT_EQ(host_.commands.StrayAnswers(), 0u);
}

// Board, chip, its camera and a mode that streams, the focus code's field, and whether the
// module's memory lets the image report the stabilised lens's position. No row judges a focus
// position in micrometres: only board 173's wide module calibrates its focus, which the AD5844's
// own tests judge on the writer's records.
INSTANTIATE_TEST_SUITE_P(
    EveryPlacedActuator, IriskActuatorRows,
    testing::Values(sActuatorRow{"Board7Rohm64303", 7, "ROHM64303", 0, 4, {0x03, 0x7FF}, false},
                    sActuatorRow{"Board8Rohm64305", 8, "ROHM64305", 0, 4, {0x03, 0x7FF}, false},
                    sActuatorRow{"Board172Ad5842", 172, "AD5842", 0, 0, {0x06, 0x7FF, true}, true},
                    sActuatorRow{"Board173Ad5844", 173, "AD5844", 0, 0, {0x06, 0x7FF, true}, true},
                    sActuatorRow{"Board173Ad5840", 173, "AD5840", 1, 0, {0x0D, 0x7FF}, true},
                    sActuatorRow{"Board174Ad5816", 174, "AD5816", 0, 3, {0x03, 0x03}, false},
                    sActuatorRow{"Board175Ad5841", 175, "AD5841", 0, 6, {0x06, 0x7FF}, true}),
    [](const testing::TestParamInfo<sActuatorRow>& info) { return std::string(info.param.name); });

// The code that holds the lens of a module resting on its lower stop at its upper stop, from the
// plant's travel and coil and the chip's milliamps a code; the code of no current is 1024.
uint16_t UpperStopCode(const IriskBoard::Lens& lens) {
  const ResonantAxis::Parameters& axis = lens.plant->parameters().focus;
  const double um_per_code = axis.um_per_ma * lens.stabiliser->kind().focus_ma_per_code;
  return static_cast<uint16_t>(
      std::lround(1024 + (axis.upper_stop_um - axis.lower_stop_um) / um_per_code));
}

// Board 173's wide module, on the bench's focus axis that its memory's focus record describes: the
// lens rests on its lower stop, and the AD5844's codes span 300 mA of coil current, 750 um at the
// coil's sensitivity, where the lens travels 200 um. The host's positions 0 to 255 span the
// actuator's native limits: the whole code range at first, whose lower half leaves the lens on its
// stop; given the codes of the travel's two ends as the limits, the same positions spread the lens
// evenly over its travel.
TEST_F(IriskActuators, Board173sFocusPositionsSpanTheHostsNativeLimits) {
  host_.Boot({.platform_id = 173});
  IriskBoard::Lens* lens = LensWith("AD5844");
  ASSERT_NE(lens, nullptr);
  const ResonantAxis::Parameters& axis = lens->plant->parameters().focus;
  ASSERT_EQ(axis.neutral_um, axis.lower_stop_um) << "at rest on the lower stop";
  const uint16_t top = UpperStopCode(*lens);
  ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << channel_), kDone);
  ASSERT_NO_FATAL_FAILURE(StreamStart(0));
  ASSERT_NO_FATAL_FAILURE(Frames(4));
  ASSERT_EQ(FocusPositionSet(120), kDone);
  ASSERT_NO_FATAL_FAILURE(Frames(8));
  EXPECT_NEAR(lens->plant->Now().z, axis.lower_stop_um, 0.5) << "below the code of no current";

  irisk::sCIspCmdChNativeFocusLimits native{};
  native.low = 1024;
  native.high = top;
  ASSERT_EQ(Send(irisk::CISP_CMD_CH_FOCUS_NATIVE_LIMITS_SET, native), kDone);
  const double travel = axis.upper_stop_um - axis.lower_stop_um;
  for (const uint16_t position : {64, 128, 192}) {
    ASSERT_EQ(FocusPositionSet(position), kDone);
    ASSERT_NO_FATAL_FAILURE(Frames(8));
    EXPECT_NEAR(lens->plant->Now().z, axis.lower_stop_um + travel * position / 256, 2.0)
        << "position " << position;
  }
  ASSERT_NO_FATAL_FAILURE(StreamStop());
}

// What the stream's host gives that module before its camera starts: the focus limits of the
// module's memory are the codes of the travel's two ends on its lens, and the AD5844 takes them
// as its native limits. A window that passes the actuator's 11-bit codes is not sent.
TEST_F(IriskActuators, Board173sModuleMemoryGivesTheActuatorTheCodesOfItsLensesTravel) {
  host_.Boot({.platform_id = 173});
  IriskBoard::Lens* lens = LensWith("AD5844");
  ASSERT_NE(lens, nullptr);
  ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << channel_), kDone);
  const std::optional<FocusLimits> limits = ReadModuleFocusLimits(host_.commands, channel_);
  ASSERT_TRUE(limits.has_value()) << "the sensor's memory names its module's focus limits";
  EXPECT_EQ(limits->low, 1024) << "no current: the lens on its lower stop";
  EXPECT_EQ(limits->high, UpperStopCode(*lens));

  const auto native = [this] {
    const IriskCommands::Answer answer =
        host_.commands.SendChannel(irisk::CISP_CMD_CH_FOCUS_NATIVE_LIMITS_GET, channel_, {},
                                   sizeof(irisk::sCIspCmdChNativeFocusLimits));
    EXPECT_EQ(answer.status, kDone);
    return answer.As<irisk::sCIspCmdChNativeFocusLimits>();
  };
  EXPECT_EQ(SendModuleFocusLimits(host_.commands, channel_, {.low = 1024, .high = 2048}),
            std::nullopt);
  irisk::sCIspCmdChNativeFocusLimits now = native();
  EXPECT_EQ(now.low, 0);
  EXPECT_EQ(now.high, 2047) << "the actuator keeps its own window";
  EXPECT_EQ(now.bits, 11);

  EXPECT_EQ(SendModuleFocusLimits(host_.commands, channel_, *limits), kDone);
  now = native();
  EXPECT_EQ(now.low, limits->low);
  EXPECT_EQ(now.high, limits->high);
  EXPECT_EQ(StreamsStartStop(irisk::CISP_CMD_STOP, 1u << channel_), kDone);
}

// Board 173's tele module with its stabiliser's coil gains measured as 0: the record that the
// sensor makes of it divides every drive by 0, so the AD5840 refuses it, the lens control keeps
// every closed loop off, and through a stream in which the host asks for the still mode the lens
// stays where it rests.
TEST_F(IriskActuators, ACalibrationWithZeroCoilGainsIsRefusedAndDrivesNothing) {
  const std::filesystem::path boards = BoardsCopy("boards-no-coil-gain");
  ASSERT_EQ(std::system(ImageWriterCommand("fixture imx356-tele-no-coil-gain --image " +
                                           (boards / "memories" / "imx356-tele.bin").string())
                            .c_str()),
            0);
  host_.board.board_directory = boards.string();
  channel_ = 1;
  host_.Boot({.platform_id = 173});
  IriskBoard::Lens* lens = LensWith("AD5840");
  ASSERT_NE(lens, nullptr);
  ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << channel_), kDone);

  EXPECT_TRUE(HasLogged("BackTeleAF: stabilisation calibration refused: a scale is zero"));
  EXPECT_TRUE(HasLogged("stabilisation calibration refused: OIS stays off"));
  lens->plant->Record(kMillisecond);
  const size_t drives = lens->stabiliser->drives().size();
  ASSERT_NO_FATAL_FAILURE(StreamStart(0));
  EXPECT_NE(OnChannel(irisk::CISP_CMD_CH_OIS_RUN_MODE_SET, kStillMode), kDone);
  EXPECT_TRUE(HasLogged("OIS mode 1 refused: the stabilisation calibration was refused"));
  ASSERT_NO_FATAL_FAILURE(Frames(20));
  for (size_t n = drives; n < lens->stabiliser->drives().size(); ++n) {
    EXPECT_EQ(lens->stabiliser->drives()[n].x, 0);
    EXPECT_EQ(lens->stabiliser->drives()[n].y, 0);
  }
  ASSERT_GT(lens->plant->log().size(), 500u);
  for (const LensPlant::Sample& s : lens->plant->log()) {
    ASSERT_LT(std::max(std::abs(s.x), std::abs(s.y)), 1.0) << "the lens stays at rest";
  }
  ASSERT_NO_FATAL_FAILURE(StreamStop());
}

}  // namespace
}  // namespace sim
