// What a user of fwsim sees of irisk: the program is run as it is, from build/sim, and its output
// read.

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "irisk/engine/blocks/tests/outside_judge.h"
#include "sim/core/chip.h"
#include "sim/core/firmware.h"
#include "sim/host/shell/shell.h"
#include "tests/irisk/stream_judges.h"

namespace sim {
namespace {

/// The address that follows `start` on the line that begins with it.
std::optional<uint64_t> AddressAfter(const ShellRun& run, std::string_view start) {
  for (const std::string& line : run.lines) {
    if (line.starts_with(start)) {
      return std::stoull(line.substr(start.size()), nullptr, 16);
    }
  }
  return std::nullopt;
}

TEST(IriskCli, CrashNamesTheInstructionThatFaulted) {
  const ShellRun run = RunFwsim("irisk crash");
  ASSERT_EQ(run.status, 0) << run.output;
  const std::optional<uint64_t> pc = AddressAfter(run, "fault: pc ");
  ASSERT_TRUE(pc.has_value()) << run.output;
  EXPECT_THAT(run.output, testing::HasSubstr("CRequest::Serve+"));

  // The fault is a data abort, so the instruction there reads or writes memory.
  const Firmware firmware(DefaultFirmwareDirectory(), "irisk");
  constexpr uint32_t kLoadStoreClass = 0x0a00'0000;  // op0 x1x0
  constexpr uint32_t kLoadOrStore = 0x0800'0000;
  const std::optional<uint32_t> faulting = firmware.InstructionAt(*pc);
  ASSERT_TRUE(faulting.has_value());
  EXPECT_EQ(*faulting & kLoadStoreClass, kLoadOrStore) << std::hex << *faulting;
}

// In their first 20,000 messages these seeds install a fake sensor two or three times over one that
// a probe made, the one discovery found among them, which the install lets go; the sensor's tuning
// once went on asking the deleted sensor about its modes. Nothing in the run's output names the
// install, so the choice of seeds holds only for this mix of messages.
TEST(IriskCli, FuzzedHostCommandsThatReplaceTheSensorLeaveTheImageAnswering) {
  for (const char* seed : {"1", "3", "4"}) {
    const ShellRun run = RunFwsim(std::string("irisk fuzz --messages 20000 --seed ") + seed);
    EXPECT_EQ(run.status, 0) << "seed " << seed << "\n" << run.output;
  }
}

// Now and then the fuzzer's host refuses shared memory. The first stop that leads to here is a
// CISP_CMD_SET_ISP_RPC_CHECK_CMD whose call the host gives no memory, which stops the image by
// design: it is counted by its assertion, the host boots the image again, and the run goes on to
// its end with every good request answered.
TEST(IriskCli, AFuzzedHostThatRefusesSharedMemoryBootsTheImageAgainAfterTheStopItGives) {
  const ShellRun run = RunFwsim("irisk fuzz --messages 1000 --seed 1");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_THAT(run.output,
              testing::HasSubstr("63 good requests answered; 1 restarts (1 by design)"));
  EXPECT_THAT(run.output, testing::HasSubstr("1 restart: ASSERT: NULL != pRpc (at"));
}

TEST(IriskCli, BootsOnEveryBoardAndOnOneItDoesNotKnow) {
  // A camera channel of each board, as its wiring names it; an unknown board has four unnamed.
  const std::pair<const char*, const char*> kLastChannel[] = {
      {"6", "VC (5) BackIvek"},   {"7", "VC (5) BackIvek"},   {"16", "VC (2) FrontSWide"},
      {"94", "VC (3) ECAMR"},     {"172", "VC (5) BackIvek"}, {"173", "VC (4) BackSWide"},
      {"174", "VC (2) FrontRGB"}, {"175", "VC (5) BackIvek"}, {"3", "VC (3)             I2C"},
  };
  for (const auto& [board, channel] : kLastChannel) {
    const ShellRun run = RunFwsim(std::string("irisk boot --board ") + board);
    EXPECT_EQ(run.status, 0) << board << "\n" << run.output;
    EXPECT_THAT(run.output, testing::HasSubstr("booted in")) << board;
    EXPECT_THAT(run.output, testing::HasSubstr(channel)) << board;
  }
  EXPECT_THAT(RunFwsim("irisk boot --board 3").output, testing::Not(testing::HasSubstr("VC (4)")));
}

// The boot finds the sensors alone; the start finds the rest of each camera, in its discovery's
// order, and the chips that a probe took are the ones the image then brought up. Board 174's
// AD5816 has its supply from the Quib's bring-up on; board 173's wide module carries the AD5844,
// which the stabiliser list probes first, and its tele module the AD5840, the list's last, its
// super-wide camera's IMX372 shares the rear flash's bus and finds it, its infrared camera is a
// VD56G2, and board 175's the AD5841,
// which that list reaches after three chips that do not answer; its front camera is the IMX414 that
// the front list finds after the IMX514's probe, and board 7's the IMX614. A front module whose
// description says it has a strobe gets the one that the board's strobe table gives its sensor:
// the infrared cameras of boards 172, 173 and 175 their depth projector's emitter.
// The rear flashes of boards 172, 173 and 175 are two LM3566s, as their wide cameras'
// connectivity names a second flash bus.
TEST(IriskCli, BootWithStartListsWhatEachCameraFoundInItsDiscoverysOrder) {
  const std::pair<const char*, std::vector<std::string>> kBoards[] = {
      {"174",
       {"found: BackWide calibration memory (BackWideNVStorage)",
        "found: BackWide sensor (BackWideSensor)", "found: BackWide focus actuator (BackWideAF)",
        "found: BackWide strobe (BackWideStrobe)",
        "found: FrontRGB calibration memory (FrontRGBNVStorage)",
        "found: FrontRGB sensor (FrontRGBSensor)", "found: FrontRGB strobe (FrontRGBStrobe)",
        "board chip AD5816: ", "board chip LM3567: "}},
      {"173",
       {"found: BackWide calibration memory (BackWideNVStorage)",
        "found: BackWide sensor (BackWideSensor)", "found: BackWide focus actuator (BackWideAF)",
        "found: BackWide strobe (BackWideStrobe)", "found: BackTele sensor (BackTeleSensor)",
        "found: BackTele focus actuator (BackTeleAF)", "found: BackTele strobe (BackTeleStrobe)",
        "found: FrontIR sensor (FrontIRSensor)", "found: FrontIR strobe (FrontIRStrobe)",
        "found: BackSWide sensor (BackSWideSensor)", "found: BackSWide strobe (BackSWideStrobe)",
        "board chip AD5844: ", "board chip AD5840: ", "board chip LM3566: ", "board chip LM3566: ",
        "board chip Fenn: ", "board chip Kelva: "}},
      {"175",
       {"found: BackWide calibration memory (BackWideNVStorage)",
        "found: BackWide sensor (BackWideSensor)", "found: BackWide focus actuator (BackWideAF)",
        "found: BackWide strobe (BackWideStrobe)", "found: FrontRGB sensor (FrontRGBSensor)",
        "found: FrontRGB strobe (FrontRGBStrobe)", "found: FrontIR sensor (FrontIRSensor)",
        "found: FrontIR strobe (FrontIRStrobe)", "board chip AD5841: ", "board chip LM3566: ",
        "board chip LM3566: ", "board chip Fenn: ", "board chip Kelva: "}},
      {"7",
       {"found: BackWide calibration memory (BackWideNVStorage)",
        "found: BackWide sensor (BackWideSensor)", "found: BackWide focus actuator (BackWideAF)",
        "found: FrontSWide sensor (FrontSWideSensor)",
        "found: FrontSWide strobe (FrontSWideStrobe)", "board chip ROHM64303: "}},
      // Board 8 carries the ROHM64305, the first row of the focus probe list, beside the IMX229.
      {"8",
       {"found: BackWide calibration memory (BackWideNVStorage)",
        "found: BackWide sensor (BackWideSensor)", "found: BackWide focus actuator (BackWideAF)",
        "found: FrontSWide sensor (FrontSWideSensor)",
        "found: FrontSWide strobe (FrontSWideStrobe)", "board chip ROHM64305: "}},
      // With the development optical card, the time-of-flight camera and its laser.
      {"172 --optical-card 10",
       {"found: BackWide calibration memory (BackWideNVStorage)",
        "found: BackWide sensor (BackWideSensor)", "found: BackWide focus actuator (BackWideAF)",
        "found: BackWide strobe (BackWideStrobe)", "found: FrontIR sensor (FrontIRSensor)",
        "found: FrontIR strobe (FrontIRStrobe)",
        "found: BackIvek calibration memory (BackIvekNVStorage)",
        "found: BackIvek sensor (BackIvekSensor)", "found: BackIvek strobe (BackIvekStrobe)",
        "board chip AD5842: ", "board chip DW9718: ", "board chip LM3566: ", "board chip LM3566: ",
        "board chip Fenn: ", "board chip Kelva: ", "board chip Gosk: "}},
  };
  for (const auto& [board, expected] : kBoards) {
    const ShellRun started = RunFwsim(std::string("irisk boot --start --board ") + board);
    ASSERT_EQ(started.status, 0) << board << "\n" << started.output;
    EXPECT_THAT(started.output, testing::HasSubstr("CISP_CMD_START: status 0")) << board;
    // Every flash chip that a camera's connectivity names answers its driver.
    EXPECT_THAT(started.output, testing::Not(testing::HasSubstr("not read: bus error"))) << board;
    std::vector<std::string> listed;
    for (const std::string& line : started.lines) {
      if (line.starts_with("found: ") || line.starts_with("board chip ")) {
        listed.push_back(line);
      }
    }
    ASSERT_EQ(listed.size(), expected.size()) << board << "\n" << started.output;
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_TRUE(listed[i].starts_with(expected[i])) << board << ": " << listed[i];
    }
    // The chips that a probe took have taken the image's bring-up.
    for (const char* chip : {"board chip AD5816: ", "board chip AD5844: ", "board chip AD5841: ",
                             "board chip AD5840: ", "board chip ROHM64303: ", "board chip LM356",
                             "board chip Gosk: ", "board chip Fenn: "}) {
      for (const std::string& line : listed) {
        if (line.starts_with(chip)) {
          EXPECT_THAT(line, testing::EndsWith("writes taken")) << board;
          EXPECT_THAT(line, testing::Not(testing::HasSubstr("no write"))) << board;
        }
      }
    }
    const ShellRun booted = RunFwsim(std::string("irisk boot --board ") + board);
    EXPECT_THAT(booted.output, testing::Not(testing::HasSubstr("found: "))) << board;
  }
}

// Boards 172, 173 and 175: the front infrared camera's reset reads its module first, which says
// the module has a strobe, so the front capture's discovery goes on to the depth projector that the
// board's strobe table gives that sensor; the emitter, powered by the camera PMU's enable, answers
// with its identity and takes its bring-up; its capacitance chip reports the module armed.
TEST(IriskCli, TheFrontInfraredCamerasFindTheirProjectorAfterTheirSensor) {
  for (const std::string board : {"172", "173", "175"}) {
    const ShellRun started = RunFwsim("irisk boot --start --board " + board);
    ASSERT_EQ(started.status, 0) << board << "\n" << started.output;
    const size_t sensor = started.output.find("found: FrontIR sensor (FrontIRSensor)\n");
    ASSERT_NE(sensor, std::string::npos) << board << "\n" << started.output;
    EXPECT_EQ(started.output.find("found: FrontIR strobe (FrontIRStrobe)", sensor),
              sensor + std::string_view("found: FrontIR sensor (FrontIRSensor)\n").size())
        << board << "\n"
        << started.output;
    EXPECT_THAT(started.output, testing::ContainsRegex("board chip Fenn: [0-9]+ writes taken"))
        << board;
    EXPECT_THAT(started.output, testing::HasSubstr("FENN - SN: ")) << board;
    EXPECT_THAT(started.output, testing::HasSubstr("KV armed: 15")) << board;
    EXPECT_THAT(started.output, testing::Not(testing::HasSubstr("Fenn DEVID"))) << board;
  }
}

TEST(IriskCli, BootShowsTheBoardsCameraPowerChips) {
  const ShellRun kq8x = RunFwsim("irisk boot --board 172 --harro a0");
  // The system configurator that power-on makes takes the PMU out of reset.
  EXPECT_THAT(kq8x.output, testing::HasSubstr("camera PMU on SPMI bus 0: Harro A0, active"));
  EXPECT_THAT(kq8x.output, testing::HasSubstr("camera power chip on I2C: Quib"));
  const ShellRun vq918 = RunFwsim("irisk boot --board 16");
  EXPECT_THAT(vq918.output, testing::HasSubstr("camera power chip on I2C: NCP6904C"));
  EXPECT_THAT(vq918.output, testing::Not(testing::HasSubstr("camera PMU")));
  EXPECT_NE(RunFwsim("irisk boot --board 94 --harro c1").status, 0);
}

/// Runs `irisk stream` with these arguments, for `frames` frames of each of `channels`, and
/// expects a row for each, the frame numbers of each channel counting on by one, and each row's
/// two times agreeing: the frame's start, which its host metadata gives, comes before the return
/// of its buffers by the pipeline's latency, which is more than the frame's own time less the 3 ms
/// by which the placeholder's frame end leads the next start (a frame is whole only at its end)
/// and less than one and a half, and the same for every frame of a channel once the start is
/// past; the starts step at the placeholder's rate exactly.
void ExpectConsecutiveRows(const std::string& arguments, std::initializer_list<unsigned> channels,
                           unsigned frames) {
  constexpr int64_t kFrameUs = 500'000;  // the placeholder's two frames a second
  constexpr int64_t kFrameEndLeadUs = 3'000;
  const ShellRun run = RunFwsim("irisk stream " + arguments);
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(run.lines.size(), 1 + channels.size() * frames) << run.output;
  EXPECT_EQ(run.lines[0], "channel,frame,time_us,sizes,exposure_us,analog_gain,start_us");
  struct Row {
    unsigned frame;
    int64_t time;
    int64_t start;
  };
  std::map<unsigned, std::vector<Row>> rows;
  for (size_t n = 1; n < run.lines.size(); ++n) {
    const std::string& line = run.lines[n];
    unsigned channel = 99;
    Row row{};
    long long time = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%u,%u,%lld,", &channel, &row.frame, &time), 3) << line;
    row.time = time;
    row.start = std::stoll(line.substr(line.rfind(',') + 1));
    rows[channel].push_back(row);
  }
  for (const unsigned channel : channels) {
    SCOPED_TRACE(channel);
    const std::vector<Row>& of = rows[channel];
    ASSERT_EQ(of.size(), frames) << run.output;
    for (unsigned n = 0; n < frames; ++n) {
      EXPECT_EQ(of[n].frame, of[0].frame + n);
      const int64_t latency = of[n].time - of[n].start;
      EXPECT_GT(latency, kFrameUs - kFrameEndLeadUs) << n;
      EXPECT_LT(latency, kFrameUs * 3 / 2) << n;
      if (n >= 3) {
        // To a millisecond or two: the host's clock is the return's, which the tasks' work moves.
        EXPECT_NEAR(latency, of[2].time - of[2].start, 2'000) << n;
        EXPECT_EQ(of[n].start - of[n - 1].start, kFrameUs) << n;
      }
    }
  }
}

// A rear and a front camera of a board that wires all six stream together: each channel's rows
// count on by one (a front camera's first frame is numbered -1, the start's marker), and their
// times agree with their frames' metadata.
TEST(IriskCli, StreamListsEachReturnedFrameOfEachChannelInOrder) {
  ExpectConsecutiveRows("--board 172 --channels 3,4 --frames 5", {3, 4}, 5);
}

// The standard output holds the table alone and the error stream the firmware's log, which ends
// with the stop and the power-down. Each row gives the frame's time on the host's clock, at the
// placeholder's two frames a second once the start is past, the sizes of the host metadata and
// the preview's two planes, and the exposure and gain of the frame's metadata.
TEST(IriskCli, StreamPrintsItsTableAndTheFirmwaresLogApartAndPowersDownAtTheEnd) {
  std::string pattern = ::testing::TempDir() + "irisk_log_XXXXXX";
  const int descriptor = mkstemp(pattern.data());
  ASSERT_GE(descriptor, 0);
  close(descriptor);
  const ShellRun run =
      RunShell(FwsimProgram().string() + " irisk stream --frames 4 2>" + pattern + " </dev/null");
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(run.lines.size(), 5u) << run.output;
  std::vector<double> times;
  std::set<long long> exposures;
  for (size_t n = 1; n < run.lines.size(); ++n) {
    unsigned channel = 99, frame = 0, meta = 0, luma = 0, chroma = 0;
    double time = 0;
    long long exposure = -1, gain = -1;
    ASSERT_EQ(std::sscanf(run.lines[n].c_str(), "%u,%u,%lf,%u %u %u,%lld,%lld", &channel, &frame,
                          &time, &meta, &luma, &chroma, &exposure, &gain),
              8)
        << run.lines[n];
    EXPECT_EQ(channel, 0u);
    EXPECT_EQ(frame, n - 1);
    EXPECT_GT(meta, 0u);
    EXPECT_EQ(luma, 640u * 480);
    EXPECT_EQ(chroma, 640u * 480 / 2);
    // The placeholder's frames carry no statistics: the exposure stays the one that the capture
    // started the stream with, at unity gain.
    EXPECT_GT(exposure, 0);
    EXPECT_NE(exposure, 0xDEADBEEF);
    EXPECT_EQ(gain, 256);
    exposures.insert(exposure);
    times.push_back(time);
  }
  EXPECT_EQ(exposures.size(), 1u);
  for (size_t n = 2; n < times.size(); ++n) {
    EXPECT_NEAR(times[n] - times[n - 1], 500'000, 2'000) << n;
  }
  std::FILE* file = std::fopen(pattern.c_str(), "r");
  ASSERT_NE(file, nullptr);
  std::string log;
  for (char line[4096]; std::fgets(line, sizeof line, file) != nullptr;) {
    log += line;
  }
  std::fclose(file);
  std::remove(pattern.c_str());
  EXPECT_THAT(log, testing::HasSubstr("[ISP] CTRL READY"));
  EXPECT_THAT(log, testing::Not(testing::HasSubstr("channel,frame")));
  const size_t stop = log.find("channel 0 stop done!");
  const size_t power_down = log.find("[ISP] CMD = 0x10 [CISP_CMD_POWER_DOWN]");
  ASSERT_NE(stop, std::string::npos) << log;
  ASSERT_NE(power_down, std::string::npos) << log;
  EXPECT_LT(stop, power_down);
  EXPECT_THAT(log, testing::Not(testing::HasSubstr("frames 25%"))) << "progress in a file";
}

// On a terminal the error stream shows how far the run has come, frame by frame, and the
// firmware's log only with --log.
TEST(IriskCli, StreamShowsItsProgressAloneOnATerminalAndItsLogOnRequest) {
  if (std::system("test -x /usr/bin/script") != 0) {
    GTEST_SKIP() << "no script(1) to give the run a terminal";
  }
  for (const bool log : {false, true}) {
    SCOPED_TRACE(log);
    const ShellRun run =
        RunShell("/usr/bin/script -qec '" + FwsimProgram().string() + " irisk stream --frames 4" +
                 (log ? " --log" : "") + " >/dev/null' /dev/null </dev/null");
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char* shown : {"frames 25%\r", "frames 50%\r", "frames 100%\r"}) {
      EXPECT_THAT(run.output, testing::HasSubstr(shown));
    }
    EXPECT_EQ(run.output.find("irisk| [ISP] CTRL READY") != std::string::npos, log);
  }
}

// With bit 1 of boot argument 16 the rear cameras stream in their dual-prime pairs, on the
// default board and on one whose other arguments the host fills in.
TEST(IriskCli, StreamRunsTheRearPairWithBootArgument16Bit1) {
  ExpectConsecutiveRows("--boot-arg16 2 --channels 0,1 --frames 5", {0, 1}, 5);
  ExpectConsecutiveRows("--boot-arg16 2 --board 172 --channels 4,5 --frames 5", {4, 5}, 5);
}

// With --output each channel's previews become a Y4M film: its header, then per frame a FRAME
// line and the luma and two chroma planes.
TEST(IriskCli, StreamWritesEachChannelsPreviewsAsAFilm) {
  std::string pattern = ::testing::TempDir() + "irisk_stream_XXXXXX";
  const char* directory = mkdtemp(pattern.data());
  ASSERT_NE(directory, nullptr);
  const ShellRun run = RunFwsim(std::string("irisk stream --frames 2 --output ") + directory);
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string path = std::string(directory) + "/channel0.y4m";
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::vector<char> bytes(1 << 21);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  std::fclose(file);
  const std::string header = "YUV4MPEG2 W640 H480 F2:1 Ip A1:1 C420jpeg\n";
  ASSERT_GE(bytes.size(), header.size());
  EXPECT_EQ(std::string(bytes.data(), header.size()), header);
  constexpr size_t kFrame = 6 + 640 * 480 * 3 / 2;  // "FRAME\n" and the three planes
  EXPECT_EQ(bytes.size(), header.size() + 2 * kFrame);
  EXPECT_EQ(std::string(bytes.data() + header.size(), 6), "FRAME\n");
  std::remove(path.c_str());
  std::remove(directory);
}

// With --faces, tensa runs the stand-in networks on the same chip and each frame's detections go
// to detections.csv beside the film: a face and an object placed in the picture and moving a few
// pixels a frame are found where they were on every frame, and the salient box where it stays.
TEST(IriskCli, StreamWithFacesWritesEachFramesDetectionsWhereTheyWerePlacedAsTheyMove) {
  std::string pattern = ::testing::TempDir() + "irisk_faces_XXXXXX";
  const std::string directory = mkdtemp(pattern.data());
  constexpr int kFrames = 16;
  const ShellRun run =
      RunFwsim(fmt::format("irisk stream --sensor imx248 --frames {} --faces --output {} "
                           "--place face:100:100:2:1,object4:400:300:-2.5:0,salient:10:10:12:8",
                           kFrames, directory));
  ASSERT_EQ(run.status, 0) << run.output;
  std::FILE* file = std::fopen((directory + "/detections.csv").c_str(), "r");
  ASSERT_NE(file, nullptr);
  char line[256];
  ASSERT_NE(std::fgets(line, sizeof line, file), nullptr);
  EXPECT_STREQ(line, "channel,frame,kind,x,y,width,height,score,class\n");
  // The detector reports in processing window 9, 1296 x 736 for the IMX248's first mode: its
  // 608 x 448 picture scaled by the larger ratio, 1296 / 608. A thing's box is 17.92 pixels of
  // that picture square, about its centre.
  constexpr double kScale = 1296.0 / 608;
  const auto box = [](double centre) { return static_cast<int>((centre - 8.96) * kScale); };
  std::map<int, std::set<std::string>> kinds;
  unsigned channel = 0, score = 0;
  int frame = 0, x = 0, y = 0, width = 0, height = 0;
  char kind[16] = {};
  while (std::fgets(line, sizeof line, file) != nullptr) {
    ASSERT_GE(std::sscanf(line, "%u,%d,%15[a-z],%d,%d,%d,%d,%u", &channel, &frame, kind, &x, &y,
                          &width, &height, &score),
              8)
        << line;
    EXPECT_EQ(channel, 0u);
    kinds[frame].insert(kind);
    // The first frame waits while the networks load, and is detected as the sensor reads out a
    // later one: its picture is judged no more.
    if (frame == 0) {
      continue;
    }
    if (std::string(kind) == "face") {
      EXPECT_NEAR(x, box(100 + 2.0 * frame), 1) << line;
      EXPECT_NEAR(y, box(100 + 1.0 * frame), 1) << line;
      EXPECT_EQ(std::string(line).substr(std::string(line).rfind(',')), ",\n") << "no class";
    } else if (std::string(kind) == "object") {
      EXPECT_NEAR(x, box(400 - 2.5 * frame), 1) << line;
      EXPECT_NEAR(y, box(300), 1) << line;
      EXPECT_EQ(std::string(line).substr(std::string(line).rfind(',')), ",2\n") << line;
    } else {
      ASSERT_EQ(std::string(kind), "salient");
      EXPECT_EQ(x, static_cast<int>(10 * 8 * kScale));
      EXPECT_EQ(width, static_cast<int>(12 * 8 * kScale));
      EXPECT_EQ(height, static_cast<int>(8 * 8 * kScale));
    }
    EXPECT_NE(score, 0u) << line;
  }
  std::fclose(file);
  // Every frame is detected but the last, whose result may come after its preview; the saliency
  // network runs on every second frame.
  for (int f = 1; f < kFrames - 1; ++f) {
    EXPECT_TRUE(kinds[f].contains("face")) << f;
    EXPECT_TRUE(kinds[f].contains("object")) << f;
  }
  EXPECT_GE(
      std::ranges::count_if(kinds, [](const auto& k) { return k.second.contains("salient"); }),
      kFrames / 2 - 1);
  std::filesystem::remove_all(directory);
}

// Board 172's infrared camera on channel 3: the face filter finds the face drawn in its picture,
// through the vision resize, the frame history and its network on tensa, and the attention filter
// scores it; both reach the frame's host metadata, and the CSV gives the detector's box in pixels
// of the infrared picture. The stand-in network lights the cells of the detector's 7 x 8 grid
// whose centre the face covers, so the box lies within a cell of where the face was drawn: a cell
// is 30 x 32 pixels of the network's picture, which is the infrared one scaled by 256 / 1312.
TEST(IriskCli, StreamWithFacesOnTheInfraredCameraFindsThePlacedFaceAndScoresItsAttention) {
  std::string pattern = ::testing::TempDir() + "irisk_ir_faces_XXXXXX";
  const std::string directory = mkdtemp(pattern.data());
  constexpr int kFrames = 8;
  constexpr double kX = 400, kY = 500;
  constexpr double kCellWidth = 30 * 1312.0 / 256, kCellHeight = 32 * 1312.0 / 256;
  const ShellRun run = RunFwsim(fmt::format(
      "irisk stream --board 172 --sensor vd56g0 --channels 3 --frames {} --faces --output {} "
      "--place face:{}:{}",
      kFrames, directory, kX, kY));
  ASSERT_EQ(run.status, 0) << run.output;
  std::FILE* file = std::fopen((directory + "/detections.csv").c_str(), "r");
  ASSERT_NE(file, nullptr);
  char line[256];
  ASSERT_NE(std::fgets(line, sizeof line, file), nullptr);
  std::set<int> faces, attention;
  unsigned channel = 0;
  int frame = 0;
  char kind[16] = {};
  while (std::fgets(line, sizeof line, file) != nullptr) {
    ASSERT_GE(std::sscanf(line, "%u,%d,%15[a-z],", &channel, &frame, kind), 3) << line;
    EXPECT_EQ(channel, 3u);
    if (std::string(kind) == "attention") {
      attention.insert(frame);
      continue;
    }
    ASSERT_EQ(std::string(kind), "face") << line;
    int x = 0, y = 0, width = 0, height = 0;
    unsigned score = 0;
    ASSERT_EQ(std::sscanf(line, "%*u,%*d,face,%d,%d,%d,%d,%u", &x, &y, &width, &height, &score), 5)
        << line;
    EXPECT_NEAR(x + width / 2.0, kX, kCellWidth) << line;
    EXPECT_NEAR(y + height / 2.0, kY, kCellHeight) << line;
    EXPECT_GT(score, 350u) << "above the detector's threshold: " << line;
    faces.insert(frame);
  }
  std::fclose(file);
  // The detector keeps pace with the frames that the channel processes, at least every second
  // one, and the attention filter scores each frame that the detector finished.
  EXPECT_GE(faces.size(), static_cast<size_t>(kFrames / 2)) << run.output;
  EXPECT_EQ(attention, faces);
  std::filesystem::remove_all(directory);
}

// With faces on, the detectors' post-processing takes the processor long enough for the vision
// resize to queue frames behind the one it scales; the channel's stop still gives back every buffer
// of those frames, so that the flow and the controller take their pools down. The firmware's log
// is the run's error stream.
TEST(IriskCli, AStopWithFacesOnTheInfraredCameraGivesBackEveryFramesBuffers) {
  std::string pattern = ::testing::TempDir() + "irisk_ir_stop_XXXXXX";
  const std::string directory = mkdtemp(pattern.data());
  const ShellRun run = RunShell(fmt::format(
      "{} irisk stream --board 172 --sensor vd56g0 --channels 3 --frames 10 --faces --output {} "
      "--place face:400:500 2>&1 >/dev/null </dev/null",
      FwsimProgram().string(), directory));
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_NE(run.output.find("FD ChannelStopped 3"), std::string::npos) << run.output;
  for (const std::string& line : run.lines) {
    EXPECT_EQ(line.find("not empty"), std::string::npos) << line;
    EXPECT_EQ(line.find("not all back"), std::string::npos) << line;
    EXPECT_EQ(line.find("still out after"), std::string::npos) << line;
  }
  std::filesystem::remove_all(directory);
}

// Each bad argument gets one line on the error stream, nothing on the standard output and no file.
TEST(IriskCli, StreamRefusesBadArgumentsAndPrintsNothing) {
  std::string pattern = ::testing::TempDir() + "irisk_arguments_XXXXXX";
  const std::string directory = mkdtemp(pattern.data());
  for (const char* arguments :
       {"--channels 0,0",
        "--frames 0",
        "--channels 7",
        "--board -1",
        "--sensor imx248 --board 172",
        "--sensor imx343",
        "--sensor imx343 --board 172",
        "--sensor imx343 --board 174 --channels 2",
        "--sensor imx354 --board 174 --channels 0",
        "--sensor imx403 --board 174",
        "--frames x",
        "--bogus",
        "--channels ''",
        "--boot-arg16 ''",
        "--illuminant ''",
        "--faces",
        "--place face:1:1",
        "--sensor imx248 --faces --place wing:1:1",
        "--sensor imx248 --faces --place face:608:1",
        "--sensor imx248 --faces --place face:1",
        "--sensor imx248 --faces --place salient:70:50:12:8",
        "--sensor imx248 --faces --place face:x:1",
        "--sensor vd56g0 --board 172 --channels 3 --faces --place face:1104:1",
        "--sensor vd56g0 --board 172 --channels 3 --faces --place object3:1:1"}) {
    const std::string command = std::string("irisk stream ") + arguments + " --output " + directory;
    const ShellRun run = RunFwsim(command);
    EXPECT_NE(run.status, 0) << arguments;
    EXPECT_EQ(run.output, "") << arguments;
    const ShellRun errors = RunShell(FwsimProgram().string() + " " + command + " 2>&1 >/dev/null");
    ASSERT_EQ(errors.lines.size(), 1u) << arguments << "\n" << errors.output;
    EXPECT_THAT(errors.lines[0], testing::StartsWith("fwsim: ")) << arguments;
  }
  EXPECT_EQ(rmdir(directory.c_str()), 0) << "a refused run wrote into it";
  for (const char* output : {"/nonexistent/directory", "''"}) {
    const ShellRun run = RunFwsim(std::string("irisk stream --output ") + output);
    EXPECT_NE(run.status, 0) << output;
    EXPECT_EQ(run.output, "") << output;
  }
}

// What is wrong with an argument is named as the user wrote it.
TEST(IriskCli, StreamNamesTheWordThatItRefuses) {
  const std::pair<const char*, const char*> kBad[] = {
      {"--frames ten", "fwsim: --frames: 'ten' is not a whole number"},
      {"--channels 0,ten", "fwsim: --channels: 'ten' is not a whole number"},
      {"--channels 7", "fwsim: --channels: 7 is not between 0 and 5"},
      {"--frames 99999999999999999999",
       "fwsim: --frames: '99999999999999999999' is not a whole number"},
      {"--colour red", "fwsim: unknown option '--colour'; see --help"},
      {"red --frames 1", "fwsim: unexpected word 'red'; see --help"},
  };
  for (const auto& [arguments, says] : kBad) {
    const ShellRun run = RunShell(FwsimProgram().string() + " irisk stream " + arguments +
                                  " 2>&1 >/dev/null </dev/null");
    EXPECT_NE(run.status, 0) << arguments;
    ASSERT_EQ(run.lines.size(), 1u) << arguments << "\n" << run.output;
    EXPECT_EQ(run.lines[0], says);
  }
}

// A channel that the board does not wire is refused as soon as the firmware has said which it
// wires, and the run writes no film; one that the board wires streams.
TEST(IriskCli, StreamRefusesAChannelThatTheBoardDoesNotWire) {
  std::string pattern = ::testing::TempDir() + "irisk_unwired_XXXXXX";
  const std::string directory = mkdtemp(pattern.data());
  for (const char* channels : {"4", "0,5"}) {
    const ShellRun run =
        RunShell("timeout 120 " + FwsimProgram().string() + " irisk stream --channels " + channels +
                 " --output " + directory + " 2>&1 >/dev/null </dev/null | tail -1");
    ASSERT_FALSE(run.lines.empty()) << channels;
    EXPECT_THAT(run.lines.back(),
                testing::MatchesRegex("fwsim: board 0 does not wire channel [45]: its channels are "
                                      "0,1,2,3"))
        << channels;
  }
  EXPECT_EQ(rmdir(directory.c_str()), 0) << "a refused run wrote into it";
  ExpectConsecutiveRows("--board 16 --channels 5 --frames 2", {5}, 2);
}

// Ctrl-C or a kill while a film is being written removes the partial files, and the run ends by
// the signal.
TEST(IriskCli, AnInterruptedStreamLeavesNoPartialFilm) {
  std::string pattern = ::testing::TempDir() + "irisk_signal_XXXXXX";
  const std::string directory = mkdtemp(pattern.data());
  for (const auto& [name, number] : {std::pair{"INT", 2}, {"TERM", 15}}) {
    SCOPED_TRACE(name);
    // A command in the background starts with SIGINT ignored: perl gives it back its default,
    // as a terminal's foreground job has it.
    const ShellRun run =
        RunShell("perl -e '$SIG{INT} = \"DEFAULT\"; exec @ARGV' " + FwsimProgram().string() +
                 " irisk stream --frames 2000 --output " + directory +
                 " >/dev/null 2>&1 </dev/null & pid=$!; for n in $(seq 600); do ls " + directory +
                 "/*.partial >/dev/null 2>&1 && [ $(du -sk " + directory +
                 " | cut -f1) -gt 1000 ] && break; sleep 0.1; done; kill -" + name +
                 " $pid; wait $pid; echo $?; ls " + directory);
    ASSERT_EQ(run.lines.size(), 1u) << run.output;
    EXPECT_EQ(run.lines[0], std::to_string(128 + number));
  }
  EXPECT_EQ(rmdir(directory.c_str()), 0);
}

// A sensor's film plays at the rate at which its frames settled at the start: board 174's IMX343
// in mode 3 comes at the 30 frames a second that the host asks of it, until its exposure loop
// shortens the frames.
TEST(IriskCli, StreamWritesEachFilmAtTheRateOfItsFrames) {
  std::string pattern = ::testing::TempDir() + "irisk_rate_XXXXXX";
  const std::string directory = mkdtemp(pattern.data());
  const ShellRun run = RunFwsim(
      "irisk stream --board 174 --sensor imx343 --config 3 "
      "--frame-rate 30 --frames 8 --output " +
      directory);
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(run.lines.size(), 9u) << run.output;
  // Each frame's number and start; a frame back without its host metadata names no start.
  std::vector<std::pair<int64_t, int64_t>> starts;
  for (size_t n = 1; n < run.lines.size(); ++n) {
    // The start is the seventh field; a focusing module's rows add their own after it.
    std::string start = run.lines[n];
    for (int field = 0; field < 6; ++field) {
      start.erase(0, start.find(',') + 1);
    }
    start = start.substr(0, start.find(','));
    if (!start.empty()) {
      starts.emplace_back(std::stoll(run.lines[n].substr(run.lines[n].find(',') + 1)),
                          std::stoll(start));
    }
  }
  ASSERT_GE(starts.size(), 5u) << run.output;
  // The first two steps between frames that follow each other and agree to a hundredth.
  double step_us = 0;
  for (size_t n = 2; n < starts.size() && step_us == 0; ++n) {
    if (starts[n].first != starts[n - 1].first + 1 ||
        starts[n - 1].first != starts[n - 2].first + 1) {
      continue;
    }
    const double a = static_cast<double>(starts[n - 1].second - starts[n - 2].second);
    const double b = static_cast<double>(starts[n].second - starts[n - 1].second);
    if (std::abs(a - b) <= 0.01 * a) {
      step_us = b;
    }
  }
  ASSERT_GT(step_us, 0) << run.output;
  const std::string path = directory + "/channel0.y4m";
  const ShellRun header = RunShell("head -1 " + path);
  unsigned over = 0, under = 0;
  ASSERT_EQ(std::sscanf(header.output.c_str(), "YUV4MPEG2 W640 H480 F%u:%u ", &over, &under), 2)
      << header.output;
  EXPECT_NEAR(1e6 / step_us, static_cast<double>(over) / under, 0.01 * 1e6 / step_us)
      << header.output;
  std::remove(path.c_str());
  std::remove(directory.c_str());
}

/// A register write that a trace shows a sensor model taking.
struct SensorWrite {
  double us;  // when the model took it
  unsigned reg;
  unsigned byte;
};

/// The register writes that a trace shows a sensor model taking, in order. The model is named as
/// the trace names it, "imx343@0" for board 174's IMX343.
std::vector<SensorWrite> TimedSensorWrites(const ShellRun& trace, const std::string& model) {
  std::vector<SensorWrite> writes;
  const std::string format = "[%lf] " + model + ": 0x%x = 0x%x";
  for (const std::string& line : trace.lines) {
    double seconds = 0;
    unsigned reg = 0, byte = 0;
    if (std::sscanf(line.c_str(), format.c_str(), &seconds, &reg, &byte) == 3) {
      writes.push_back({seconds * 1e6, reg, byte});
    }
  }
  return writes;
}

/// The same writes as (register, byte).
std::vector<std::pair<unsigned, unsigned>> SensorWrites(const ShellRun& trace,
                                                        const std::string& model) {
  std::vector<std::pair<unsigned, unsigned>> writes;
  for (const SensorWrite& write : TimedSensorWrites(trace, model)) {
    writes.emplace_back(write.reg, write.byte);
  }
  return writes;
}

std::vector<std::pair<unsigned, unsigned>> Imx343Writes(const ShellRun& trace) {
  return SensorWrites(trace, "imx343@0");
}

/// Whether the metadata's exposure, in whole microseconds, is one that the sensor was written.
bool AmongWritten(const std::vector<double>& exposures, unsigned exposure) {
  return std::ranges::any_of(exposures,
                             [&](double us) { return std::abs(us - exposure) <= 1 + us * 1e-4; });
}

/// A sensor model's stream, frame by frame: every frame of the channel back in order with its
/// metadata, each started a step that `step_fits` after the one before, and past the first frames
/// (the start exposure's, and the loop's first write in flight) with an exposure and a gain that
/// the sensor was written; the exposure loop moves the exposure.
void ExpectFramesAsWritten(const ShellRun& run, unsigned channel,
                           const std::vector<double>& exposures, const std::set<uint32_t>& gains,
                           const std::function<bool(double step_us)>& step_fits,
                           bool loop_moves = true) {
  std::set<unsigned> seen;
  long long previous = 0;
  for (size_t n = 1; n < run.lines.size(); ++n) {
    const std::string& line = run.lines[n];
    EXPECT_TRUE(line.starts_with(std::to_string(channel) + ",")) << line;
    const std::optional<FrameRow> row = FrameRowOf(line);
    ASSERT_TRUE(row.has_value()) << "a frame back without its metadata: " << line;
    const auto [frame, exposure, gain, start] = *row;
    EXPECT_EQ(frame, n - 1) << line;
    if (n > 1) {
      const double step = static_cast<double>(start - previous);
      EXPECT_TRUE(step_fits(step))
          << "frame " << frame << " came " << step << " us after the one before";
    }
    previous = start;
    seen.insert(exposure);
    if (frame >= 4) {
      EXPECT_TRUE(AmongWritten(exposures, exposure)) << "exposure of " << line;
      EXPECT_TRUE(gains.contains(gain)) << "gain of " << line;
    }
  }
  if (loop_moves) {
    EXPECT_GT(seen.size(), 2u) << "the exposure loop never moved the exposure";
  }
}

// Board 174's IMX343: discovery finds it on its bus, its serial link trains, and its frames come
// at the rate that its registers give: each step between two frames' starts is the frame length
// that the sensor had been given (three bytes at 0x0155, in lines) times its line length (0x015A,
// in clocks of twice the 792 MHz timing clock). The host selects the binned mode 3 and 30 frames
// a second; exposure control then lengthens the frames as it likes, and the trace of the
// sensor's registers says to what.
TEST(IriskCli, StreamRunsBoard174sImx343OverItsTrainedLinkAtTheRateOfItsRegisters) {
  std::string pattern = ::testing::TempDir() + "irisk_imx343_XXXXXX";
  const std::string log = std::string(mkdtemp(pattern.data())) + "/log";
  const ShellRun run = RunShell(FwsimProgram().string() +
                                " --trace irisk stream --board 174 --sensor imx343 --config 3"
                                " --frame-rate 30 --frames 6 2>" +
                                log + " </dev/null");
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(run.lines.size(), 7u) << run.output;
  const ShellRun trace = RunShell("cat " + log);
  EXPECT_THAT(trace.output, testing::HasSubstr("*** Identified IMX343A"));
  EXPECT_THAT(trace.output, testing::HasSubstr("LPDP full link training passed!"));

  // The frame lengths written, as whole three-byte values, and the last line length.
  std::vector<uint32_t> lengths = {1488};  // mode 3's own, until the list writes it again
  uint32_t line_length = 0, value = 0;
  std::map<unsigned, unsigned> bytes;
  for (const auto& [reg, byte] : Imx343Writes(trace)) {
    bytes[reg] = byte;
    if (reg == 0x157) {
      value = bytes[0x155] << 16 | bytes[0x156] << 8 | byte;
      lengths.push_back(value);
    } else if (reg == 0x15B) {
      line_length = bytes[0x15A] << 8 | byte;
    }
  }
  ASSERT_EQ(line_length, 2216u * 2) << "mode 3's line length";
  // A frame that came back without its host metadata names no start; the steps are taken between
  // the frames on either side of one only where they follow each other.
  std::vector<std::optional<int64_t>> starts;
  for (size_t n = 1; n < run.lines.size(); ++n) {
    const std::string start = run.lines[n].substr(run.lines[n].rfind(',') + 1);
    starts.push_back(start.empty() ? std::nullopt : std::optional<int64_t>(std::stoll(start)));
  }
  ASSERT_GE(std::ranges::count_if(starts, [](const auto& start) { return start.has_value(); }), 4);
  for (size_t n = 1; n < starts.size(); ++n) {
    if (!starts[n] || !starts[n - 1]) {
      continue;
    }
    const double step = static_cast<double>(*starts[n] - *starts[n - 1]);
    bool matches = false;
    for (const uint32_t length : lengths) {
      // To a part in 10^4, since the sensor keeps its line time in whole cycles of the chip's
      // clock, and a microsecond more: the table gives each start in whole microseconds.
      const double expected = length * (line_length / 1584.0);
      matches = matches || std::abs(step - expected) < expected * 1e-4 + 1;
    }
    EXPECT_TRUE(matches) << "frame " << n << " came " << step << " us after the one before";
  }
  RunShell("rm -r " + log.substr(0, log.rfind('/')));
}

// Board 172's IMX403: found on the first camera PMU's bridge bus after the IMX503's probe turns
// it down, its link trained, and its frames a mode-0 frame apart: 6716 lines of 2532 clocks at
// 1.02 GHz, which the host's exposure leaves as it is.
TEST(IriskCli, StreamRunsBoard172sImx403OverItsTrainedLinkAtTheRateOfItsMode) {
  std::string pattern = ::testing::TempDir() + "irisk_imx403_XXXXXX";
  const std::string log = std::string(mkdtemp(pattern.data())) + "/log";
  const ShellRun run =
      RunShell(FwsimProgram().string() + " irisk stream --board 172 --sensor imx403 --frames 5 2>" +
               log + " </dev/null");
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(run.lines.size(), 6u) << run.output;
  const ShellRun trace = RunShell("cat " + log);
  EXPECT_THAT(trace.output, testing::HasSubstr("IMX403 ES2 TN Sensor"));
  EXPECT_THAT(trace.output, testing::HasSubstr("LPDP full link training passed!"));
  // Each frame's number and start; a frame back without its host metadata names no start, and
  // the steps are taken only between frames that follow each other.
  std::vector<std::pair<int64_t, int64_t>> starts;
  for (size_t n = 1; n < run.lines.size(); ++n) {
    // The start is the seventh field; a focusing module's rows add their own after it.
    std::string start = run.lines[n];
    for (int field = 0; field < 6; ++field) {
      start.erase(0, start.find(',') + 1);
    }
    start = start.substr(0, start.find(','));
    if (!start.empty()) {
      starts.emplace_back(std::stoll(run.lines[n].substr(run.lines[n].find(',') + 1)),
                          std::stoll(start));
    }
  }
  // To a part in 10^3: the simulator keeps a line to some 2 ns; and a microsecond more, since the
  // table gives each start in whole microseconds.
  const double expected = 6716 * 2532 / 1020.0;
  int steps = 0;
  for (size_t n = 1; n < starts.size(); ++n) {
    if (starts[n].first != starts[n - 1].first + 1) {
      continue;
    }
    EXPECT_NEAR(static_cast<double>(starts[n].second - starts[n - 1].second), expected,
                expected * 1e-3 + 1)
        << "frame " << starts[n].first;
    ++steps;
  }
  EXPECT_GE(steps, 2) << run.output;
  RunShell("rm -r " + log.substr(0, log.rfind('/')));
}

// Board 175's front IMX414, a second sample that is not provisioned, found on the camera PMU's
// bridge after the IMX514's probe turns it down, reset through its start-up list at the mode's
// start, its link trained through the AUX bridge; its frames come a frame length that the sensor
// was written (0x0155, three bytes) times the mode's line of 3856 clocks of 820.8 MHz apart.
TEST(IriskCli, StreamRunsBoard175sFrontImx414AtTheRateOfTheFramesItWasWritten) {
  std::string pattern = ::testing::TempDir() + "irisk_imx414_XXXXXX";
  const std::string log = std::string(mkdtemp(pattern.data())) + "/log";
  const ShellRun run = RunShell(FwsimProgram().string() +
                                " --trace irisk stream --board 175 --sensor imx414 --frames 5 2>" +
                                log + " </dev/null");
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(run.lines.size(), 6u) << run.output;
  const ShellRun trace = RunShell("cat " + log);
  EXPECT_THAT(trace.output, testing::HasSubstr("IMX514 IDs: 04 14 22 01"));
  // The IMX514's probe turns the part down but leaves its rails on for the IMX414's.
  EXPECT_THAT(trace.output, testing::Not(testing::HasSubstr("IMX514 Power off")));
  // The controller's first hardware query has the sensor read its module, so the connectivity
  // record's output level reaches the link.
  EXPECT_THAT(trace.output, testing::HasSubstr("IMX414:colorFilterType = 0"));
  EXPECT_THAT(trace.output, testing::HasSubstr("HsOutputVoltage (indv) IMX414: 300 mV"));
  EXPECT_THAT(trace.output, testing::Not(testing::HasSubstr("Illegal voltage")));
  EXPECT_THAT(trace.output, testing::HasSubstr("IMX414ES2: fuse 08 ref 2201 TN, non-Provisioned"));
  EXPECT_THAT(trace.output, testing::HasSubstr("IMX414 Reset"));
  EXPECT_THAT(trace.output, testing::HasSubstr("LPDP full link training done. 77"));
  std::map<unsigned, unsigned> bytes;
  std::set<unsigned> frame_lengths;
  for (const auto& [reg, byte] : SensorWrites(trace, "imx414@6")) {
    bytes[reg] = byte;
    if (reg == 0x157) {
      frame_lengths.insert(bytes[0x155] << 16 | bytes[0x156] << 8 | byte);
    }
  }
  ASSERT_TRUE(frame_lengths.contains(7094)) << "the mode's frame length";
  int steps = 0;
  for (size_t n = 2; n < run.lines.size(); ++n) {
    const auto start = [&](size_t row) {
      const std::string& line = run.lines[row];
      return std::stod(line.substr(line.rfind(',') + 1));
    };
    const double step = start(n) - start(n - 1);
    EXPECT_TRUE(std::ranges::any_of(frame_lengths,
                                    [step](unsigned lines) {
                                      const double period = lines * 3856 / 820.8;
                                      return std::abs(step - period) < period * 1e-3 + 1;
                                    }))
        << "frame " << n - 1 << " came " << step << " us after the one before";
    ++steps;
  }
  EXPECT_GE(steps, 2);
  RunShell("rm -r " + log.substr(0, log.rfind('/')));
}

// Board 172's time-of-flight camera with optical card 10: its built-in sequence runs cycle after
// cycle, its frames a sensor frame apart (2084 lines of 4 us: the bank's period count of 86206
// units over its two sub-frames, at 57 and 59 clock periods a unit of 1.2 GHz, the sequence's own
// 8.33 ms), and the laser's emissions, listed after the frames, each lie within one frame and end
// by the stop: the sensor strobes it.
TEST(IriskCli, StreamRunsBoard172sTimeOfFlightCameraWithItsLaserStrobed) {
  constexpr int kFrames = 30;
  constexpr int64_t kFrameUs = 2084 * 4;
  const ShellRun run =
      RunFwsim("irisk stream --board 172 --optical-card 10 --sensor imx590 --frames 30");
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_GT(run.lines.size(), kFrames + 2u) << run.output;
  EXPECT_EQ(run.lines[0], "channel,frame,time_us,sizes,exposure_us,analog_gain,start_us");
  EXPECT_EQ(run.lines[kFrames + 1], "laser,start_us,end_us,code,milliamps");
  std::vector<std::pair<int64_t, int64_t>> starts;  // frame number, start
  for (int n = 1; n <= kFrames; ++n) {
    const std::string& line = run.lines[n];
    ASSERT_TRUE(line.starts_with("5,")) << line;
    const std::string start = line.substr(line.rfind(',') + 1);
    const std::string number = line.substr(2, line.find(',', 2) - 2);
    if (!start.empty() && !number.empty()) {
      starts.emplace_back(std::stoll(number), std::stoll(start));
    }
  }
  ASSERT_GE(starts.size(), kFrames - 2u) << run.output;
  for (size_t n = 1; n < starts.size(); ++n) {
    if (starts[n].first == starts[n - 1].first + 1) {
      // A microsecond either way: the table gives whole microseconds.
      EXPECT_NEAR(starts[n].second - starts[n - 1].second, kFrameUs, 1) << starts[n].first;
    }
  }
  size_t lit = 0;
  for (size_t n = kFrames + 2; n < run.lines.size(); ++n) {
    long long start = 0, end = 0;
    ASSERT_EQ(std::sscanf(run.lines[n].c_str(), "gosk,%lld,%lld,", &start, &end), 2)
        << run.lines[n] << ": an emission that never ended";
    EXPECT_LT(end - start, kFrameUs) << run.lines[n];
    // The stop lets the frames under way end, a frame or two past the last one listed.
    EXPECT_LE(end, starts.back().second + 3 * kFrameUs) << "lit after the stop";
    ++lit;
  }
  EXPECT_GE(lit, static_cast<size_t>(kFrames)) << run.output;
}

// Board 174's IMX343 under its exposure loop, in the binned mode 3 that the host asks 30 frames a
// second of: every frame comes back with its metadata, the loop moves the exposure off its start
// and never lets it fall to the sensor's shortest on the lit chart, and past the first frames each
// frame's exposure and analogue gain are ones that the sensor was written (coarse lines at 0x014D,
// three bytes, of mode 3's 2 x 2216 clocks of 1.584 GHz; gain code c at 0x0149, 256 / (256 - c)),
// none of them dropped: the host's metadata reports the sensor's own values.
TEST(IriskCli, Board174sImx343RunsItsExposureLoopOnEveryFrame) {
  std::string pattern = ::testing::TempDir() + "irisk_imx343_loop_XXXXXX";
  const std::string log = std::string(mkdtemp(pattern.data())) + "/log";
  constexpr int kFrames = 30;
  const ShellRun run = RunShell(FwsimProgram().string() +
                                " --trace irisk stream --board 174 --sensor imx343 --config 3"
                                " --frame-rate 30 --frames " +
                                std::to_string(kFrames) + " 2>" + log + " </dev/null");
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(run.lines.size(), kFrames + 1u) << run.output;
  const ShellRun trace = RunShell("cat " + log);

  // The exposures and gains that the sensor was written, in microseconds and in 8.8.
  constexpr double kLineUs = 2 * 2216 / 1584.0;
  std::vector<double> exposures;
  std::set<uint32_t> gains = {256};
  std::map<unsigned, unsigned> bytes;
  for (const auto& [reg, byte] : Imx343Writes(trace)) {
    bytes[reg] = byte;
    if (reg == 0x14F) {
      exposures.push_back((bytes[0x14D] << 16 | bytes[0x14E] << 8 | byte) * kLineUs);
    } else if (reg == 0x149) {
      gains.insert(65536 / (256 - std::min(byte, 224u)));  // the metadata's 8.8, cut
    }
  }
  ASSERT_FALSE(exposures.empty());

  // frame,exposure_us,analog_gain,start_us of each line.
  bool moved = false;
  for (size_t n = 1; n < run.lines.size(); ++n) {
    const std::string& line = run.lines[n];
    const std::optional<FrameRow> row = FrameRowOf(line);
    ASSERT_TRUE(row.has_value()) << "a frame back without its metadata: " << line;
    const auto [frame, exposure, gain, start] = *row;
    moved = moved || exposure != 1024;
    if (moved) {
      EXPECT_GT(exposure, 10 * kLineUs) << line;
    }
    if (frame < 4) {
      continue;  // the start exposure's frames, and the loop's first write in flight
    }
    EXPECT_TRUE(AmongWritten(exposures, exposure)) << "exposure of " << line;
    EXPECT_TRUE(gains.contains(gain)) << "gain of " << line;
  }
  EXPECT_TRUE(moved) << "the exposure loop never moved the exposure";
  RunShell("rm -r " + log.substr(0, log.rfind('/')));
}

// The IMX248's options are checked, and its picture read, before anything runs or is written: a
// bad one gets one line on the error stream, a non-zero status and no file.
TEST(IriskCli, StreamRefusesABadSceneWithOneLineAndWritesNothing) {
  std::string pattern = ::testing::TempDir() + "irisk_scene_XXXXXX";
  const std::string directory = mkdtemp(pattern.data());
  const std::string text = directory + "/notes.png";
  std::FILE* file = std::fopen(text.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("no picture here\n", file);
  std::fclose(file);
  const std::pair<std::string, const char*> kBad[] = {
      {"--sensor imx248 --scene " + directory + "/missing.png", "cannot read the picture"},
      {"--sensor imx248 --scene " + text, "cannot read the picture"},
      {"--sensor imx248 --illuminant D50", "--illuminant"},
      {"--sensor imx248 --brightness-steps 10:32", "outside x1/16 to x16"},
      {"--sensor imx248 --brightness-steps 10:2,5:1", "increasing frames"},
      {"--sensor imx248 --brightness-steps ten", "FRAME:FACTOR"},
      {"--sensor imx248 --channels 1", "channel 0's camera"},
      {"--sensor imx249", "--sensor"},
      {"--scene chart", "--sensor imx248"},
      // An empty name is no picture, and not the chart either.
      {"--sensor imx248 --scene ''", "--scene: an empty or blank value"},
      {"--sensor imx248 --scene ' '", "--scene: an empty or blank value"},
      {"--sensor imx248 --brightness-steps ''", "--brightness-steps: an empty or blank value"},
      {"--sensor imx248 --distance 2", "a focusing module's lens"},
      {"--board 172 --sensor imx403 --distance near", "no distance in metres"},
      {"--board 172 --sensor imx403 --distance 0.004", "inside the lens's focal length"},
      {"--board 172 --sensor imx403 --distance 2,40", "FRAME:METRES"},
      {"--board 172 --sensor imx403 --distance 2,40:1,30:far", "does not follow frame 40"},
      {"--board 172 --sensor imx403 --focus phase", "--focus phase needs --distance"},
      {"--board 172 --sensor imx403 --distance 2 --focus laser", "--focus"},
  };
  for (const auto& [arguments, says] : kBad) {
    const ShellRun run = RunShell(FwsimProgram().string() + " irisk stream " + arguments +
                                  " --output " + directory + " 2>&1 >/dev/null");
    EXPECT_NE(run.status, 0) << arguments;
    ASSERT_EQ(run.lines.size(), 1u) << arguments << "\n" << run.output;
    EXPECT_THAT(run.lines[0], testing::StartsWith("fwsim: ")) << arguments;
    EXPECT_THAT(run.lines[0], testing::HasSubstr(says)) << arguments;
  }
  std::remove(text.c_str());
  EXPECT_EQ(rmdir(directory.c_str()), 0) << "it holds only the notes";
}

/// A picture with edges, discs, grey steps and gradients, 1296 x 736, as a PPM; or that picture
/// stretched over [x0, x1) x [y0, y1) of a mid-grey canvas of `width` x `height`.
void WritePicture(const std::string& path, int width = 1296, int height = 736, int x0 = 0,
                  int y0 = 0, int x1 = 1296, int y1 = 736) {
  constexpr int kW = 1296, kH = 736;
  std::vector<unsigned char> rgb(size_t{static_cast<unsigned>(width)} * height * 3, 128);
  for (int row = y0; row < y1; ++row) {
    for (int column = x0; column < x1; ++column) {
      const int x = (column - x0) * kW / (x1 - x0), y = (row - y0) * kH / (y1 - y0);
      double r = 0.2 + 0.6 * x / kW, g = 0.3 + 0.4 * y / kH, b = 0.5;
      const auto disc = [&](int cx, int cy, int radius) {
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) < radius * radius;
      };
      if (disc(300, 200, 120)) {
        r = 0.9, g = 0.2, b = 0.1;
      } else if (disc(800, 400, 200)) {
        r = 0.1, g = 0.8, b = 0.2;
      } else if (disc(500, 550, 140)) {
        r = g = b = 0.9;
      }
      if (y >= 50 && y < 300 && x >= 900 && x < 1250) {
        const bool inner = y >= 100 && y < 250 && x >= 950 && x < 1200;
        r = g = b = inner ? 0.95 : 0.05;
      }
      if (y >= 620 && y < 720 && x >= 80 && (x - 80) % 100 < 50 && x < 880) {
        r = g = b = (x - 80) / 100 / 7.0;
      }
      const size_t at = (size_t{static_cast<unsigned>(row)} * width + column) * 3;
      for (const auto& [k, v] : {std::pair{0, r}, {1, g}, {2, b}}) {
        rgb[at + k] = static_cast<unsigned char>(std::lround(255 * v));
      }
    }
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fprintf(file, "P6\n%d %d\n255\n", width, height);
  std::fwrite(rgb.data(), 1, rgb.size(), file);
  std::fclose(file);
}

// The IMX248 looking at a picture: once exposure has settled, the preview's luma is the whole
// picture's at the preview's size, judged from outside by structural similarity.
TEST(IriskCli, StreamedPreviewsOfAPictureShowThePicture) {
  if (std::system("/usr/bin/python3 -c 'import numpy, skimage' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no scikit-image for /usr/bin/python3";
  }
  std::string pattern = ::testing::TempDir() + "irisk_picture_XXXXXX";
  const std::string directory = mkdtemp(pattern.data());
  const std::string picture = directory + "/scene.ppm";
  WritePicture(picture);
  const ShellRun run = RunFwsim("irisk stream --sensor imx248 --frames 40 --scene " + picture +
                                " --output " + directory);
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string film = directory + "/channel0.y4m";
  irisk::judge::ExpectJudged(
      __FILE__, "preview_judge.py",
      "{\"film\": \"" + film + "\", \"picture\": \"" + picture + "\", \"least\": 0.75}");
  std::remove(film.c_str());
  std::remove(picture.c_str());
  std::remove(directory.c_str());
}

// A serial-link sensor on its board looking at a picture for 30 frames, in the mode that the host
// selects: each frame comes back with its metadata, a frame of that mode apart (the frame length
// and line length that the sensor was written, at its clock); past the first frames each frame's
// exposure and analogue gain are ones that the sensor was written (the mode's fine integration and
// the coarse lines at 0x014D, three bytes; gain code c at 0x0149, 256 / (256 - c)), the exposure
// loop moves the exposure, and once it has settled the preview's luma is the whole picture's,
// judged from outside by structural similarity: the host has the front scaler take the frame to
// 1280 x 960 first, since the back-end scaler alone reduces it at most four times and would show
// only the frame's top-left part. Board 172's IMX403 streams its first mode, 2532 clocks of
// 1.02 GHz a line, its fine integration 6496 of them. Board 173's tele IMX356 counts half clocks
// of its 792 MHz timing: it streams its 30-frame mode 6, 2 x 4128 a line and a fine integration of
// 724 timing clocks, since at its first mode's 60 frames a second the capture misses its arming.
// Board 6's rear IMX514, a part that is not provisioned and so starts from its driver's own boot
// patch, streams its first mode: 4712 clocks of 1.02 GHz a line, its fine integration 3052.
// Board 173's super-wide IMX372, the IMX356's chip with its own identity, streams its first mode
// at 60 frames a second: 2 x 4128 a line, its fine integration 724 timing clocks. Board 175's
// IMX503, the first of its wide table, counts half clocks of its 1.02 GHz: it streams its
// 30-frame mode 6, 2 x 3328 a line and a fine integration of 10288 clocks, since in its first
// mode's 120 frames a second the exposure loop soon lengthens the frames.
// Discovery finds each on its channel after the probes ahead of it in its table: the log shows
// what each probe said, in order, between the channel's discovery and its camera's installation.
struct PictureStream {
  const char* board;
  const char* discovered;  // what the channel's probes log, in order, '|' between
  const char* trained;     // what the driver logs once the link is trained
  const char* sensor;
  unsigned config;   // the camera configuration that the host selects
  const char* chip;  // the model's name in the trace
  unsigned channel;
  double clock_mhz;  // of the line-length register's clocks
  unsigned fine_integration;
  unsigned line_length;
  unsigned frame_length;
};

constexpr const char* kFullTrainingPassed = "LPDP full link training passed!";

/// That the log shows `texts` ('|' between them) in this order after the channel's discovery
/// begins and before its camera is installed.
void ExpectDiscoveredInOrder(const std::string& log, unsigned channel, std::string_view texts) {
  size_t at = log.find("InstallDevices channel " + std::to_string(channel) + " ");
  ASSERT_NE(at, std::string::npos) << "no discovery on channel " << channel;
  const size_t installed = log.find("InstallDevices i ", at);
  while (!texts.empty()) {
    const std::string_view text = texts.substr(0, texts.find('|'));
    texts.remove_prefix(std::min(texts.size(), text.size() + 1));
    at = log.find(text, at);
    ASSERT_NE(at, std::string::npos) << "channel " << channel << "'s discovery lacks " << text;
    EXPECT_LT(at, installed) << text << " after the camera was installed";
  }
}

/// A sensor model's 30 frames of the picture on its board, with `options` naming board, sensor and
/// mode; the trace of the run, the sensor's register writes among it, goes to `directory`/log.
ShellRun StreamPicture(const std::string& options, const std::string& directory,
                       const std::string& picture) {
  return RunShell(FwsimProgram().string() + " --trace irisk stream " + options +
                  " --frames 30 --scene " + picture + " --output " + directory + " 2>" + directory +
                  "/log </dev/null");
}

/// That the channel's preview, once the loops settled, is the whole picture's, judged from
/// outside with the judge's further `items`; then the run's folder goes.
void JudgePreviewOfPicture(const std::string& directory, unsigned channel,
                           const std::string& picture, const std::string& items) {
  const std::string film = directory + "/channel" + std::to_string(channel) + ".y4m";
  irisk::judge::ExpectJudged(__FILE__, "preview_judge.py",
                             "{\"film\": \"" + film + "\", \"picture\": \"" + picture +
                                 "\", \"least\": 0.75" + items + "}");
  RunShell("rm -r " + directory);
}

/// That the channel's preview is the whole picture's and, given `black`, that it shows the
/// picture's black at that luma or below.
void ExpectPreviewOfPicture(const std::string& directory, unsigned channel,
                            const std::string& picture, std::optional<int> black = std::nullopt) {
  JudgePreviewOfPicture(directory, channel, picture,
                        black ? ", \"black\": " + std::to_string(*black) : "");
}

/// That an infrared camera's preview is the whole picture's once one gain over the frame has
/// brought its mean to the picture's: the infrared exposure's target lies below the picture's
/// mid-level by design, so the level is the camera's tuning and only the content is judged.
void ExpectInfraredPreviewOfPicture(const std::string& directory, unsigned channel,
                                    const std::string& picture) {
  JudgePreviewOfPicture(directory, channel, picture, ", \"to picture mean\": true");
}

class IriskCliPicture : public testing::TestWithParam<PictureStream> {};

TEST_P(IriskCliPicture, StreamsThePictureAtItsRateWithTheExposureItWasWritten) {
  if (std::system("/usr/bin/python3 -c 'import numpy, skimage' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no scikit-image for /usr/bin/python3";
  }
  const PictureStream& c = GetParam();
  std::string pattern = ::testing::TempDir() + "irisk_sensor_picture_XXXXXX";
  const std::string directory = mkdtemp(pattern.data());
  const std::string picture = directory + "/scene.ppm";
  WritePicture(picture);
  const ShellRun run = StreamPicture(std::string("--board ") + c.board + " --sensor " + c.sensor +
                                         " --config " + std::to_string(c.config),
                                     directory, picture);
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(run.lines.size(), 31u) << run.output;
  const ShellRun trace = RunShell("cat " + directory + "/log");
  ExpectDiscoveredInOrder(trace.output, c.channel, c.discovered);
  EXPECT_THAT(trace.output, testing::HasSubstr(c.trained));

  // What the sensor was written: exposures in microseconds, gains in 8.8, frame and line lengths.
  std::map<unsigned, unsigned> bytes;
  std::vector<double> exposures;
  std::set<uint32_t> gains = {256};
  std::set<unsigned> frame_lengths;
  unsigned line_length = 0;
  for (const auto& [reg, byte] : SensorWrites(trace, c.chip)) {
    bytes[reg] = byte;
    if (reg == 0x15B) {
      line_length = bytes[0x15A] << 8 | byte;
    } else if (reg == 0x157) {
      frame_lengths.insert(bytes[0x155] << 16 | bytes[0x156] << 8 | byte);
    } else if (reg == 0x14F) {
      const unsigned lines = bytes[0x14D] << 16 | bytes[0x14E] << 8 | byte;
      exposures.push_back((c.fine_integration + lines * line_length) / c.clock_mhz);
    } else if (reg == 0x149) {
      gains.insert(65536 / (256 - std::min(byte, 224u)));
    }
  }
  ASSERT_EQ(line_length, c.line_length) << "the mode's line length";
  ASSERT_EQ(frame_lengths, std::set<unsigned>{c.frame_length}) << "the mode's frame length, kept";
  ASSERT_FALSE(exposures.empty());

  // To a part in 10^3, since the simulator keeps a line to some 2 ns, and a microsecond more: the
  // table gives each start in whole microseconds.
  const double period = c.frame_length * line_length / c.clock_mhz;
  ExpectFramesAsWritten(run, c.channel, exposures, gains, [period](double step) {
    return std::abs(step - period) < period * 1e-3 + 1;
  });
  ExpectPreviewOfPicture(directory, c.channel, picture);
}

INSTANTIATE_TEST_SUITE_P(
    Sensors, IriskCliPicture,
    testing::Values(PictureStream{"172", "IMX503::IsAttached : SensorID(at 0000): 0403",
                                  kFullTrainingPassed, "imx403", 0, "imx403@4", 0, 1020.0, 6496,
                                  2532, 6716},
                    PictureStream{"173", "IMX356A: IsAttached: Line:113", kFullTrainingPassed,
                                  "imx356", 6, "imx356@6", 1, 1584.0, 2 * 724, 2 * 4128, 6396},
                    PictureStream{"6", "IMX514 IDs: 05 14", "LPDP full link training done. 77",
                                  "imx514", 0, "imx514@0", 0, 1020.0, 3052, 4712, 3608},
                    PictureStream{"173", "IMX372: IsAttached: nvmRev:02|CAMPROJ : 0x28",
                                  kFullTrainingPassed, "imx372", 0, "imx372@5", 4, 1584.0, 2 * 724,
                                  2 * 4128, 3198},
                    PictureStream{"175",
                                  "IMX503::IsAttached : SensorID(at 0000): 0503|"
                                  "IMX503::IsAttached OK",
                                  kFullTrainingPassed, "imx503", 6, "imx503@4", 0, 2040.0,
                                  2 * 10288, 2 * 3328, 10216}),
    [](const testing::TestParamInfo<PictureStream>& info) {
      return std::string(info.param.sensor);
    });

// A front camera on a sensor interface other than its channel's number (interface 1 for board
// 16's channel 2; interface 3 for board 174's) looking at a picture for 30 frames: its statistics
// are measured on the interface it streams from and acknowledged, so that each frame comes back in
// order with its metadata, a frame length times a line length of the sensor's clock after the one
// before (a frame length that the sensor was written, or the model's at reset, as the exposure loop
// lengthens the frames; the line length as last written), and no frame waits for statistics or an
// output buffer on the way. Past the first frames each frame's exposure (the mode's fine
// integration and the coarse lines, high byte first) and analogue gain (code c, 256 / (256 - c))
// are ones that the sensor was written; the exposure loop moves the exposure and then holds it:
// over the last ten frames exposure times gain stays within 2 %, not hunting from the longest to
// the shortest. Once it holds, the preview's luma is the whole picture's, judged from outside, and
// its black is black.
struct FrontStream {
  const char* board;
  const char* sensor;
  const char* chip;  // the model's name in the trace
  unsigned channel;
  unsigned frame_length_register;  // its high byte first
  unsigned frame_length_bytes;
  unsigned line_length_register;  // two bytes, high first
  unsigned coarse_register;       // the coarse integration's lines, high byte first
  unsigned coarse_bytes;
  unsigned gain_register;
  unsigned fine_integration;  // clocks
  unsigned frame_length;      // the model's at reset
  unsigned line_length;
  double clock_mhz;
};

class IriskCliFront : public testing::TestWithParam<FrontStream> {};

TEST_P(IriskCliFront, StreamsThePictureAtTheRateOfItsRegistersAndHoldsItsExposure) {
  if (std::system("/usr/bin/python3 -c 'import numpy, skimage' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no scikit-image for /usr/bin/python3";
  }
  const FrontStream& c = GetParam();
  std::string pattern = ::testing::TempDir() + "irisk_front_stream_XXXXXX";
  const std::string directory = mkdtemp(pattern.data());
  const std::string picture = directory + "/scene.ppm";
  WritePicture(picture);
  const ShellRun run = StreamPicture(std::string("--board ") + c.board + " --sensor " + c.sensor +
                                         " --channels " + std::to_string(c.channel),
                                     directory, picture);
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(run.lines.size(), 31u) << run.output;
  const ShellRun trace = RunShell("cat " + directory + "/log");
  for (const char* text : {"can't get output yuv buf", "CaptureDataSend2Stat vrmSemaWait timeout",
                           "Buffer reference cannot be put to the queue"}) {
    EXPECT_THAT(trace.output, testing::Not(testing::HasSubstr(text)));
  }
  std::map<unsigned, unsigned> bytes;
  std::vector<unsigned> frame_lengths = {c.frame_length};
  std::vector<double> exposures;
  std::set<uint32_t> gains = {256};
  unsigned line_length = c.line_length;
  const auto value = [&](unsigned first, unsigned count) {
    unsigned v = 0;
    for (unsigned r = first; r < first + count; ++r) {
      v = v << 8 | bytes[r];
    }
    return v;
  };
  for (const auto& [reg, byte] : SensorWrites(trace, c.chip)) {
    bytes[reg] = byte;
    if (reg == c.frame_length_register + c.frame_length_bytes - 1) {
      frame_lengths.push_back(value(c.frame_length_register, c.frame_length_bytes));
    } else if (reg == c.line_length_register + 1) {
      line_length = value(c.line_length_register, 2);
    } else if (reg == c.coarse_register + c.coarse_bytes - 1) {
      const unsigned lines = value(c.coarse_register, c.coarse_bytes);
      exposures.push_back((c.fine_integration + static_cast<double>(lines) * line_length) /
                          c.clock_mhz);
    } else if (reg == c.gain_register) {
      gains.insert(65536 / (256 - std::min(byte, 224u)));
    }
  }
  ASSERT_FALSE(exposures.empty()) << "the exposure loop wrote no exposure";
  auto written = [&](double step) {
    return std::ranges::any_of(frame_lengths, [&](unsigned frame_length) {
      const double period = frame_length * line_length / c.clock_mhz;
      return std::abs(step - period) <= period * 1e-3 + 1;
    });
  };
  ExpectFramesAsWritten(run, c.channel, exposures, gains, written);
  std::vector<double> products;
  for (size_t n = run.lines.size() - 10; n < run.lines.size(); ++n) {
    if (const std::optional<FrameRow> row = FrameRowOf(run.lines[n])) {
      products.push_back(static_cast<double>(row->exposure) * row->gain);
    }
  }
  ASSERT_EQ(products.size(), 10u);
  const auto [least, most] = std::ranges::minmax(products);
  EXPECT_LE(most, least * 1.02) << "the exposure still moves over the last ten frames";
  // White balanced, the preview loses the sensor's pedestal: the picture's black is black.
  ExpectPreviewOfPicture(directory, c.channel, picture, 16);
}

INSTANTIATE_TEST_SUITE_P(
    Sensors, IriskCliFront,
    testing::Values(FrontStream{"16", "imx614", "imx614@0", 2, 0x155, 3, 0x15A, 0x14D, 3, 0x149,
                                3052, 3024, 3744, 1020.0},
                    FrontStream{"174", "imx354", "imx354@2", 2, 0x166, 2, 0x342, 0x15E, 2, 0x157, 0,
                                2528, 4616, 349.714284}),
    [](const testing::TestParamInfo<FrontStream>& info) { return std::string(info.param.sensor); });

/// That the film's last frame shows the chart's greys neutral within 3 % and its colour patches as
/// the chart's own, within a CIELAB difference of 3 on average and 6 at worst, judged from outside.
/// Under light A the red of the lightest grey clips in the sensor (most of its red sites reach full
/// scale once the exposure has settled), so it comes out short of its green, and the colour matrix,
/// whose red row weighs red by 1.6, makes that 2.8 %: that patch is left out, as the raw judge
/// leaves it out for the same reason.
void ExpectChartColours(const std::string& film, const std::string& light) {
  const std::string clipped = light == "A" ? "[19]" : "[]";
  irisk::judge::ExpectJudged(__FILE__, "greys_judge.py",
                             "{\"film\": \"" + film + "\", \"light\": \"" + light +
                                 "\", \"bound\": 0.03, \"clipped\": " + clipped + "}");
  irisk::judge::ExpectJudged(
      __FILE__, "colours_judge.py",
      "{\"film\": \"" + film + "\", \"light\": \"" + light + "\", \"mean\": 3, \"worst\": 6}");
}

// The serial-link cameras of the IMX414 family and the front IMX354, each on its board, looking at
// the chart for 30 frames with the host's stand-in tuning sent before the start, as a user streams
// them: the white balance measures the frame on its channel's front end, so by the last frame the
// film shows the chart's greys and colours as the IMX248's does (ExpectChartColours). A red and a
// blue swapped by the mosaic, or statistics taken from another part of the frame, put the greys
// tens of per cent off; a frame left with an uncalibrated module's colour matrix, some 4 %.
struct ChartStream {
  const char* board;
  const char* sensor;
  unsigned channel;
  const char* light;
};

class IriskCliChart : public testing::TestWithParam<ChartStream> {};

TEST_P(IriskCliChart, ShowsTheChartsGreysNeutralAndItsColours) {
  if (std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no numpy for /usr/bin/python3";
  }
  const ChartStream& c = GetParam();
  std::string pattern = ::testing::TempDir() + "irisk_chart_XXXXXX";
  const std::string directory = mkdtemp(pattern.data());
  const ShellRun run =
      RunFwsim(std::string("irisk stream --board ") + c.board + " --sensor " + c.sensor +
               " --frames 30 --illuminant " + c.light + " --output " + directory);
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string film = directory + "/channel" + std::to_string(c.channel) + ".y4m";
  ExpectChartColours(film, c.light);
  std::remove(film.c_str());
  std::remove(directory.c_str());
}

INSTANTIATE_TEST_SUITE_P(Sensors, IriskCliChart,
                         testing::Values(ChartStream{"16", "imx614", 2, "D65"},
                                         ChartStream{"16", "imx614", 2, "A"},
                                         ChartStream{"174", "imx354", 2, "D65"},
                                         ChartStream{"6", "imx514", 0, "D65"}),
                         [](const testing::TestParamInfo<ChartStream>& info) {
                           return std::string(info.param.sensor) + info.param.light;
                         });

// The OV sensors on MIPI CSI-2, each on a board whose tables hold it, looking at a picture for 30
// frames in the host's mode: discovery finds it on its channel after the probes ahead of it, each
// frame comes back with its metadata, a frame length times a line length (the sensor's registers
// of each, two bytes, high first) of the sensor's clock after the one before, for one of the frame
// lengths that it was written; past the first frames each frame's exposure (0x3500, three bytes of
// sixteenths of a line, whole lines counting) and analogue gain (the measured gain that the
// sensor's table gives the code at 0x350B) are ones that the sensor was written, the exposure loop
// moves the exposure again when the scene darkens to a quarter at frame 10, and once it has
// settled the preview's luma is the picture's.
// - Board 17's OV9762 (frame length 0x0340, line length 0x0342), after the twelve probes of the
//   generic table ahead of it (the IMX514's and the VD56G0's among them say so), streams its first
//   mode: lines of 1864 clocks of 59.693878 MHz.
// - Board 36's OV7736 and board 39's OV7739 (0x380E, 0x380C) come after the IMX248's and the
//   OV9762's probes; the OV7739 only once the OV7736's probe has reset it and found it no OV7736,
//   and its own driver has loaded its memory. Each streams its 30-frame mode (the OV7739's is mode
//   1): lines of 806 or 788 clocks of 12.825 MHz.
using GainTable = std::map<unsigned, unsigned>;  // 8.8 by code

// The OV9762's (and the OV6211's) measured analogue gains, as their data sheet's table gives them.
const GainTable kOv9762Gains = {
    {0x10, 0x100}, {0x11, 0x110}, {0x12, 0x122}, {0x13, 0x131}, {0x14, 0x147}, {0x15, 0x155},
    {0x16, 0x164}, {0x17, 0x173}, {0x18, 0x183}, {0x19, 0x193}, {0x1A, 0x19D}, {0x1B, 0x1B4},
    {0x1C, 0x1C2}, {0x1D, 0x1DD}, {0x1E, 0x1E3}, {0x1F, 0x1F3}, {0x20, 0x205}, {0x21, 0x230},
    {0x23, 0x249}, {0x25, 0x26A}, {0x27, 0x28A}, {0x29, 0x2A3}, {0x2B, 0x2C3}, {0x2D, 0x2F3},
    {0x2F, 0x30B}, {0x31, 0x32B}, {0x33, 0x34B}, {0x35, 0x36B}, {0x37, 0x38B}, {0x39, 0x3AB},
    {0x3B, 0x3D3}, {0x3D, 0x3E9}, {0x3F, 0x405}, {0x41, 0x44C}, {0x45, 0x48F}, {0x49, 0x4CF},
    {0x4D, 0x509}, {0x51, 0x551}, {0x55, 0x58A}, {0x59, 0x5C9}, {0x5D, 0x612}, {0x61, 0x658},
    {0x65, 0x695}, {0x69, 0x6D5}, {0x6D, 0x70B}, {0x71, 0x755}, {0x75, 0x791}, {0x79, 0x7D1},
    {0x7D, 0x7F9}, {0x81, 0x882}, {0x89, 0x907}, {0x91, 0x988}, {0x99, 0xA07}, {0xA1, 0xA8B},
    {0xA9, 0xB04}, {0xB1, 0xB84}, {0xB9, 0xC0F}, {0xC1, 0xC8B}, {0xC9, 0xD0A}, {0xD1, 0xD8F},
    {0xD9, 0xE05}, {0xE1, 0xE86}, {0xE9, 0xF02}, {0xF1, 0xF7B}};

// The OV7739's and OV7736's, which their data gives apart.
const GainTable kOv7739Gains = {
    {0x00, 0x100}, {0x01, 0x10D}, {0x02, 0x124}, {0x03, 0x132}, {0x04, 0x144}, {0x05, 0x156},
    {0x06, 0x169}, {0x07, 0x176}, {0x08, 0x189}, {0x09, 0x196}, {0x0A, 0x1A9}, {0x0B, 0x1B6},
    {0x0C, 0x1C9}, {0x0D, 0x1DB}, {0x0E, 0x1ED}, {0x0F, 0x1FB}, {0x10, 0x1F6}, {0x11, 0x21A},
    {0x12, 0x23E}, {0x13, 0x262}, {0x14, 0x286}, {0x15, 0x2AA}, {0x16, 0x2CE}, {0x17, 0x2E9},
    {0x18, 0x30D}, {0x19, 0x328}, {0x1A, 0x34C}, {0x1B, 0x367}, {0x1C, 0x38A}, {0x1D, 0x3AE},
    {0x1E, 0x3D2}, {0x1F, 0x3ED}, {0x30, 0x411}, {0x31, 0x449}, {0x32, 0x4A6}, {0x33, 0x4DE},
    {0x34, 0x53B}, {0x35, 0x573}, {0x36, 0x5BD}, {0x37, 0x5F5}, {0x38, 0x63F}, {0x39, 0x68A},
    {0x3A, 0x6D4}, {0x3B, 0x70C}, {0x3C, 0x756}, {0x3D, 0x7A1}, {0x3E, 0x7EB}, {0x3F, 0x810},
    {0x70, 0x810}, {0x71, 0x87F}, {0x72, 0x937}, {0x73, 0x9A6}, {0x74, 0xA39}, {0x75, 0xAA8},
    {0x76, 0xB3B}, {0x77, 0xBCF}, {0x78, 0xC62}, {0x79, 0xCD1}, {0x7A, 0xD64}, {0x7B, 0xDD3},
    {0x7C, 0xE66}, {0x7D, 0xEFA}, {0x7E, 0xF8D}, {0x7F, 0xFFC}};

struct OvStream {
  const char* board;
  const char* discovered;  // what the channel's probes log, in order, '|' between
  const char* sensor;
  unsigned config;
  const char* chip;  // the model's name in the trace
  unsigned channel;
  double clock_mhz;
  unsigned frame_length_register;
  unsigned line_length_register;
  const GainTable* gains;
};

class IriskCliOv : public testing::TestWithParam<OvStream> {};

TEST_P(IriskCliOv, StreamsThePictureAtItsRateWithTheExposureItWasWritten) {
  if (std::system("/usr/bin/python3 -c 'import numpy, skimage' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no scikit-image for /usr/bin/python3";
  }
  const OvStream& c = GetParam();
  char pattern[] = "/tmp/irisk_ov_picture_XXXXXX";
  const std::string directory = mkdtemp(pattern);
  const std::string picture = directory + "/scene.ppm";
  WritePicture(picture);
  const ShellRun run =
      StreamPicture(std::string("--board ") + c.board + " --sensor " + c.sensor + " --config " +
                        std::to_string(c.config) + " --brightness-steps 10:1/4",
                    directory, picture);
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(run.lines.size(), 31u) << run.output;
  const ShellRun trace = RunShell("cat " + directory + "/log");
  ExpectDiscoveredInOrder(trace.output, c.channel, c.discovered);

  std::map<unsigned, unsigned> bytes;
  std::vector<double> exposures;
  std::set<uint32_t> gains = {256};
  std::set<unsigned> frame_lengths;
  unsigned line_length = 0;
  for (const auto& [reg, byte] : SensorWrites(trace, c.chip)) {
    bytes[reg] = byte;
    if (reg == c.line_length_register + 1) {
      line_length = bytes[c.line_length_register] << 8 | byte;
    } else if (reg == c.frame_length_register + 1) {
      frame_lengths.insert(bytes[c.frame_length_register] << 8 | byte);
    } else if (reg == 0x3502) {
      const unsigned lines = (bytes[0x3500] << 16 | bytes[0x3501] << 8 | byte) >> 4;
      exposures.push_back(lines * line_length / c.clock_mhz);
    } else if (reg == 0x350B) {
      ASSERT_TRUE(c.gains->contains(byte)) << "gain code " << byte;
      gains.insert(c.gains->at(byte));
    }
  }
  ASSERT_NE(line_length, 0u);
  ASSERT_FALSE(frame_lengths.empty());
  ASSERT_FALSE(exposures.empty());
  ExpectFramesAsWritten(run, c.channel, exposures, gains, [&](double step) {
    return std::ranges::any_of(frame_lengths, [&](unsigned lines) {
      const double period = lines * line_length / c.clock_mhz;
      return std::abs(step - period) < period * 1e-3 + 1;
    });
  });
  ExpectPreviewOfPicture(directory, c.channel, picture);
}

constexpr const char* kGenericProbesBeforeTheOv9762 =
    "IMX514 Sensor Query!SMB: MSCSysConfiguratorSmb00|VD56G0 poweroff";

INSTANTIATE_TEST_SUITE_P(
    Sensors, IriskCliOv,
    testing::Values(OvStream{"17", kGenericProbesBeforeTheOv9762, "ov9762", 0, "ov9762@0", 0,
                             59.693878, 0x340, 0x342, &kOv9762Gains},
                    OvStream{"36", kGenericProbesBeforeTheOv9762, "ov7736", 0, "ov7736@0", 0,
                             12.825, 0x380E, 0x380C, &kOv7739Gains},
                    OvStream{"39",
                             "IMX514 Sensor Query!SMB: MSCSysConfiguratorSmb00|VD56G0 poweroff|"
                             "ov7739@0: 0x3008 = 0x82|ov7739@0: 0x3d10 = 0x1",
                             "ov7739", 1, "ov7739@0", 0, 12.825, 0x380E, 0x380C, &kOv7739Gains}),
    [](const testing::TestParamInfo<OvStream>& info) { return std::string(info.param.sensor); });

// Board 94's two eye cameras, a pair of OV6211 sensors on buses 2 and 7 that share sensor
// interface 3, are each found on their channel (2, the interface's owner, and 3) through the
// eye-camera table, as the paired driver. With no sibling introduced, channel 2's paired mode 0
// (800 x 400, one 400 x 400 sensor beside the other) programs its own sensor alone: its frames
// come a frame length (0x380E) times a line length (0x380C) of the sensor's clock after the one
// before, for a frame length that it was written, and past the first frames each frame's exposure
// (0x3500, sixteenths of a line) and measured gain (0x350B) are ones that the sensor was written.
// The sensor's tuning runs every mode as a memory-to-memory flow, whose statistics hold no
// measurement, so the loop takes the exposure and gain to their largest and is not judged.
TEST(IriskCli, Board94sEyeCamerasAreFoundAndTheLeftStreamsItsPairedModeAtTheRateOfItsRegisters) {
  std::string pattern = ::testing::TempDir() + "irisk_eye_cameras_XXXXXX";
  const std::string directory = mkdtemp(pattern.data());
  const ShellRun run = RunShell(FwsimProgram().string() +
                                " --trace irisk stream --board 94 --sensor ov6211 --frames 30 2>" +
                                directory + "/log </dev/null");
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(run.lines.size(), 31u) << run.output;
  const ShellRun trace = RunShell("cat " + directory + "/log");
  RunShell("rm -r " + directory);
  const size_t left = trace.output.find("ECAMLSensor OV6211 on Yq759");
  ASSERT_NE(left, std::string::npos);
  EXPECT_NE(trace.output.find("ECAMRSensor OV6211 on Yq759", left), std::string::npos);
  EXPECT_THAT(trace.output, testing::HasSubstr("ECAMLSensor: no paired sensor to enable cfg 0"));

  constexpr double kClockMhz = 79.790301;
  std::map<unsigned, unsigned> bytes;
  std::vector<double> exposures;
  std::set<uint32_t> gains = {256};
  std::set<unsigned> frame_lengths;
  unsigned line_length = 0;
  for (const auto& [reg, byte] : SensorWrites(trace, "ov6211@2")) {
    bytes[reg] = byte;
    if (reg == 0x380D) {
      line_length = bytes[0x380C] << 8 | byte;
    } else if (reg == 0x380F) {
      frame_lengths.insert(bytes[0x380E] << 8 | byte);
    } else if (reg == 0x3502) {
      const unsigned lines = (bytes[0x3500] << 16 | bytes[0x3501] << 8 | byte) >> 4;
      exposures.push_back(lines * line_length / kClockMhz);
    } else if (reg == 0x350B) {
      ASSERT_TRUE(kOv9762Gains.contains(byte)) << "gain code " << byte;
      gains.insert(kOv9762Gains.at(byte));
    }
  }
  ASSERT_EQ(line_length, 0x05F2u) << "the start-up list's line length";
  ASSERT_FALSE(exposures.empty());
  for (const auto& [reg, byte] : SensorWrites(trace, "ov6211@7")) {
    EXPECT_FALSE(reg == 0x0100 && byte == 1) << "the right sensor was started";
  }
  ExpectFramesAsWritten(
      run, 2, exposures, gains,
      [&](double step) {
        return std::ranges::any_of(frame_lengths, [&](unsigned lines) {
          const double period = lines * line_length / kClockMhz;
          return std::abs(step - period) < period * 1e-3 + 1;
        });
      },
      false);
}

// Introduced to each other by the host's sensor-swap property on channel 2 naming channel 3,
// the two drivers mirror: from the left driver's set-up of its paired mode 0 on, the right sensor
// is written every register that the left is, the same value in the same order (the two buses run
// side by side, so the two sensors' writes interleave), its streaming started and stopped with
// it, and the left driver no longer finds its mode without a partner. Its frames still come at the
// rate of its registers.
TEST(IriskCli, Board94sEyeCamerasIntroducedByTheSensorSwapPropertyMirrorTheLeftsSettings) {
  std::string pattern = ::testing::TempDir() + "irisk_eye_pair_XXXXXX";
  const std::string directory = mkdtemp(pattern.data());
  const ShellRun run = RunShell(FwsimProgram().string() +
                                " --trace irisk stream --board 94 --sensor ov6211 --frames 10"
                                " --sensor-swap 3 2>" +
                                directory + "/log </dev/null");
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(run.lines.size(), 11u) << run.output;
  const ShellRun trace = RunShell("cat " + directory + "/log");
  RunShell("rm -r " + directory);
  size_t introduced = 0;
  for (size_t at = 0;
       (at = trace.output.find("OV6211 SiblingSensorSet: ", at)) != std::string::npos; ++at) {
    ++introduced;
  }
  EXPECT_EQ(introduced, 2u) << "each capture introduces its driver to the other's";
  EXPECT_THAT(trace.output, testing::Not(testing::HasSubstr("no paired sensor to enable cfg 0")));

  // The writes of both sensors, by their time stamps, from the mirrored set-up on: the firmware's
  // log reaches the file later than the models' lines.
  double since = -1;
  for (const std::string& line : trace.lines) {
    if (line.find("InitSettingsSet(S)") != std::string::npos) {
      std::sscanf(line.c_str(), "[%lf]", &since);
      break;
    }
  }
  ASSERT_GE(since, 0) << "the left driver never set its mode up for the pair";
  const auto writes_since = [&](const std::string& model) {
    std::vector<std::pair<double, std::pair<unsigned, unsigned>>> writes;
    const std::string format = "[%lf] " + model + ": 0x%x = 0x%x";
    for (const std::string& line : trace.lines) {
      double at = 0;
      unsigned reg = 0, byte = 0;
      if (std::sscanf(line.c_str(), format.c_str(), &at, &reg, &byte) == 3 && at >= since) {
        writes.push_back({at, {reg, byte}});
      }
    }
    return writes;
  };
  const auto left = writes_since("ov6211@2");
  const auto right = writes_since("ov6211@7");
  ASSERT_FALSE(left.empty());
  ASSERT_EQ(right.size(), left.size());
  for (size_t n = 0; n < left.size(); ++n) {
    ASSERT_EQ(right[n].second, left[n].second) << "write " << n << " at " << left[n].first;
  }
  const auto counted = [&](unsigned value) {
    return std::ranges::count_if(right, [&](const auto& w) {
      return w.second == std::pair<unsigned, unsigned>{0x100, value};
    });
  };
  EXPECT_EQ(counted(1), 1) << "the right sensor's stream start";
  EXPECT_EQ(counted(0), 1) << "the right sensor's stream stop";

  constexpr double kClockMhz = 79.790301;
  std::map<unsigned, unsigned> bytes;
  std::set<unsigned> frame_lengths;
  for (const auto& [reg, byte] : SensorWrites(trace, "ov6211@2")) {
    bytes[reg] = byte;
    if (reg == 0x380F) {
      frame_lengths.insert(bytes[0x380E] << 8 | byte);
    }
  }
  for (size_t n = 2; n < run.lines.size(); ++n) {
    const std::optional<FrameRow> row = FrameRowOf(run.lines[n]);
    const std::optional<FrameRow> before = FrameRowOf(run.lines[n - 1]);
    ASSERT_TRUE(row && before) << run.lines[n];
    const double step = static_cast<double>(row->start) - static_cast<double>(before->start);
    EXPECT_TRUE(std::ranges::any_of(frame_lengths,
                                    [&](unsigned lines) {
                                      const double period = lines * 0x05F2 / kClockMhz;
                                      return std::abs(step - period) < period * 1e-3 + 1;
                                    }))
        << "frame " << row->frame << " came " << step << " us after the one before";
  }
}

// Channel 2's own modes, 1 (400 x 400) and 2 (200 x 200), selected by the host: the sensor
// interface takes the mode's size, so no frame raises an interface error, each comes a frame
// length that the sensor was written after the one before, with the exposure lines and gain
// written. The metadata counts a line as the driver's mode table has it (1525 and 572 clocks of
// 80 MHz), which the sensor's own line, the start-up list's, is not: its exposure is judged in
// lines. The loop, whose memory-to-memory statistics hold no measurement, takes the exposure and
// gain to their largest from the fourth frame on, where the picture is white but for its black
// (a white frame is more like any bright part of the scene than like the whole); so the picture is
// judged on a run of two frames, at the start's exposure: the mode shows the whole scene, neither
// cropped nor mirrored nor stretched.
TEST(IriskCli, Board94sLeftEyeCameraStreamsItsOwnModesIntoAnInterfaceOfTheirSize) {
  const bool judged = std::system("/usr/bin/python3 -c 'import numpy, skimage' 2>/dev/null") == 0;
  constexpr double kClockMhz = 79.790301;
  constexpr double kDriverLineUs[] = {0, 1525 / 80.0, 572 / 80.0};
  for (const unsigned config : {1u, 2u}) {
    SCOPED_TRACE("mode " + std::to_string(config));
    char pattern[] = "/tmp/irisk_eye_modes_XXXXXX";
    const std::string directory = mkdtemp(pattern);
    const std::string picture = directory + "/scene.ppm";
    WritePicture(picture);
    const ShellRun run = StreamPicture(
        "--board 94 --sensor ov6211 --config " + std::to_string(config), directory, picture);
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_EQ(run.lines.size(), 31u) << run.output;
    const ShellRun trace = RunShell("cat " + directory + "/log");
    EXPECT_THAT(trace.output, testing::Not(testing::HasSubstr("SIF errors")));
    std::map<unsigned, unsigned> bytes;
    std::vector<double> exposures;
    std::set<uint32_t> gains = {256};
    std::set<unsigned> frame_lengths;
    for (const auto& [reg, byte] : SensorWrites(trace, "ov6211@2")) {
      bytes[reg] = byte;
      if (reg == 0x380F) {
        frame_lengths.insert(bytes[0x380E] << 8 | byte);
      } else if (reg == 0x3502) {
        const unsigned lines = (bytes[0x3500] << 16 | bytes[0x3501] << 8 | byte) >> 4;
        exposures.push_back(lines * kDriverLineUs[config]);
      } else if (reg == 0x350B) {
        ASSERT_TRUE(kOv9762Gains.contains(byte)) << "gain code " << byte;
        gains.insert(kOv9762Gains.at(byte));
      }
    }
    ASSERT_FALSE(exposures.empty());
    ExpectFramesAsWritten(
        run, 2, exposures, gains,
        [&](double step) {
          return std::ranges::any_of(frame_lengths, [&](unsigned lines) {
            const double period = lines * 0x05F2 / kClockMhz;
            return std::abs(step - period) < period * 1e-3 + 1;
          });
        },
        false);
    if (judged) {
      const ShellRun shown =
          RunShell(FwsimProgram().string() + " irisk stream --board 94 --sensor ov6211 --config " +
                   std::to_string(config) + " --frames 2 --scene " + picture + " --output " +
                   directory + " 2>/dev/null </dev/null");
      ASSERT_EQ(shown.status, 0) << shown.output;
      ExpectPreviewOfPicture(directory, 2, picture);
    } else {
      RunShell("rm -r " + directory);
    }
  }
}

// A front infrared camera looking at a colour picture for 30 frames: its array has no colour
// filters, so once the exposure has settled the preview's luma is the whole picture's, judged from
// outside at the picture's mean level, with no colour mosaic laid over it. Board 175's VD56G0
// settles at its least integration, a fifth of the 14.96 ms that the frame leaves room for, which
// keeps its preview brighter than the infrared target alone would. Board 173's VD56G2 comes to
// rest at its target, some 1.7 ms, so that its preview takes the larger gain to the picture's
// mean, and its sensor's shot noise with it: what keeps that noise below the judge's bound is the
// back-end scaler's low-pass filters, each preview pixel of the frame shrunk 2.7 times down being
// the filtered sum of the frame's pixels about it.
struct InfraredStream {
  const char* board;
  const char* sensor;
};

class IriskCliInfrared : public testing::TestWithParam<InfraredStream> {};

TEST_P(IriskCliInfrared, CameraShowsThePicture) {
  if (std::system("/usr/bin/python3 -c 'import numpy, skimage' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no scikit-image for /usr/bin/python3";
  }
  const InfraredStream& c = GetParam();
  std::string pattern = ::testing::TempDir() + "irisk_infrared_picture_XXXXXX";
  const std::string directory = mkdtemp(pattern.data());
  const std::string picture = directory + "/scene.ppm";
  WritePicture(picture);
  const ShellRun run =
      StreamPicture(std::string("--board ") + c.board + " --sensor " + c.sensor + " --channels 3",
                    directory, picture);
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(run.lines.size(), 31u) << run.output;
  ExpectInfraredPreviewOfPicture(directory, 3, picture);
}

INSTANTIATE_TEST_SUITE_P(Boards, IriskCliInfrared,
                         testing::Values(InfraredStream{"175", "vd56g0"},
                                         InfraredStream{"173", "vd56g2"}),
                         [](const testing::TestParamInfo<InfraredStream>& info) {
                           return std::string("Board") + info.param.board + info.param.sensor;
                         });

// Board 175's front infrared camera, its projector found and armed, streams 30 frames: the
// infrared exposure runs on each frame that shows the update it last sent ("skip 0"), the frames
// between waiting out that update's latency, and its updates reach the VD56G0 and then the
// frames' metadata: past the first frames, every frame's exposure (0x0146, lines of 1368 clocks of
// 162 MHz) and analogue gain (code c at 0x014A, 32 / (32 - c)) are ones that the sensor was
// written, each frame comes a frame length that it was written (0x015E) after the one before, and
// the loop moves the exposure. A frame's start is the filter's time at its task's sight of the
// sync, which the projector's work on that task delays by up to some 150 us.
TEST(IriskCli, Board175sInfraredExposureRunsOnItsFramesAndReachesTheSensorAndTheMetadata) {
  std::string pattern = ::testing::TempDir() + "irisk_infrared_exposure_XXXXXX";
  const std::string directory = mkdtemp(pattern.data());
  constexpr unsigned kFrames = 30;
  const ShellRun run = RunShell(FwsimProgram().string() +
                                " --trace irisk stream --board 175 --sensor vd56g0 --channels 3"
                                " --frames " +
                                std::to_string(kFrames) + " 2>" + directory + "/log </dev/null");
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(run.lines.size(), kFrames + 1) << run.output;
  const ShellRun trace = RunShell("cat " + directory + "/log");
  EXPECT_THAT(trace.output, testing::Not(testing::HasSubstr("did not process any frame")));

  // The frames that the infrared exposure ran on. An update's last item lands its strobe shift,
  // two frames, past the sensor's exposure latency of two: at most the fifth frame on runs again.
  std::vector<unsigned> runs;
  for (const std::string& line : trace.lines) {
    const size_t at = line.find("AEIR-PE:# ");
    const size_t skip = line.rfind("skip ");
    if (at != std::string::npos && skip != std::string::npos &&
        line.compare(skip, 6, "skip 0") == 0) {
      runs.push_back(static_cast<unsigned>(std::stoul(line.substr(at + 10))));
    }
  }
  ASSERT_GE(runs.size(), kFrames / 5) << trace.output;
  EXPECT_EQ(runs.front(), 0u);
  for (size_t n = 1; n < runs.size(); ++n) {
    EXPECT_LE(runs[n] - runs[n - 1], 5u) << "the run after frame " << runs[n - 1];
  }

  constexpr double kLineUs = 1368 / 162.0;
  std::vector<double> exposures;
  std::vector<unsigned> frame_lengths = {1972};  // the part's own
  std::set<uint32_t> gains = {256};
  std::map<unsigned, unsigned> bytes;
  for (const auto& [reg, byte] : SensorWrites(trace, "vd56g0@7")) {
    bytes[reg] = byte;
    if (reg == 0x147) {
      exposures.push_back((bytes[0x146] << 8 | byte) * kLineUs);
    } else if (reg == 0x15F) {
      frame_lengths.push_back(bytes[0x15E] << 8 | byte);
    } else if (reg == 0x14A) {
      EXPECT_LE(byte, 30u) << "gain code";
      // The gain that the driver names for the code, rounded up.
      gains.insert((32 * 256 + (32 - byte) - 1) / (32 - byte));
    }
  }
  ExpectFramesAsWritten(run, 3, exposures, gains, [&](double step) {
    return std::ranges::any_of(frame_lengths, [&](unsigned lines) {
      const double period = lines * kLineUs;
      return std::abs(step - period) <= period * 1e-3 + 150;
    });
  });
  RunShell("rm -r " + directory);
}

// Board 173's front infrared camera: the VD56G0 probe, its channel's only one, finds a VD56G2 (its
// device id, a Haldrun revision) and makes the VD56G2's driver, which boots the part from its own
// lists each time it configures it. Its projector armed, the infrared exposure sets the frames'
// lengths and integrations, whatever rate the host asked for: each frame comes the frame length
// that the part held for it (0x03C0, taken ten lines before the frame begins) times its fixed line
// of 1228 clocks of 168 MHz after the one before, as the capture task sees each frame begin. Every
// exposure written (0x03C2) keeps the 1397 lines below the frame length in force that the driver
// leaves, and none is shorter than the infrared exposure's least integration: a fifth of what the
// part's shortest frame, the mode's 2280 lines, leaves room for. Every gain code (0x03C6) is one
// of the part's.
TEST(IriskCli, Board173sVd56g2BootsFromItsOwnListsAndStreamsAtTheRateOfItsFrameLength) {
  char pattern[] = "/tmp/irisk_vd56g2_XXXXXX";
  const std::string directory = mkdtemp(pattern);
  constexpr int kFrames = 12;
  const ShellRun run = RunShell(FwsimProgram().string() +
                                " --trace irisk stream --board 173 --sensor vd56g2 --frame-rate 30"
                                " --frames " +
                                std::to_string(kFrames) + " 2>" + directory + "/log </dev/null");
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(run.lines.size(), kFrames + 1u) << run.output;
  const ShellRun trace = RunShell("cat " + directory + "/log");
  const std::string& log = trace.output;
  const size_t discovery = log.find("ch3 sensor clock");
  ASSERT_NE(discovery, std::string::npos);
  const size_t found = log.find("Haldrun 0b02", discovery);
  EXPECT_LT(found, log.find("[ISP] CTRL READY", discovery)) << "the probe made no VD56G2 driver";
  EXPECT_THAT(log.substr(found), testing::HasSubstr("VD56G2 successfully boot up."));

  constexpr unsigned kModeLines = 2280;  // the part's own, and the mode's
  constexpr unsigned kMarginLines = 1397;
  constexpr double kLineUs = 1228 / 168.0;
  // The frame lengths that the part held, from when each was written (us).
  std::vector<std::pair<double, unsigned>> held = {{0, kModeLines}};
  std::map<unsigned, unsigned> bytes;
  for (const auto& [us, reg, byte] : TimedSensorWrites(trace, "vd56g2@7")) {
    bytes[reg] = byte;
    if (reg == 0x3C1) {
      held.emplace_back(us, bytes[0x3C0] << 8 | byte);
    } else if (reg == 0x3C3) {
      const unsigned lines = bytes[0x3C2] << 8 | byte;
      EXPECT_LE(lines, held.back().second - kMarginLines) << "exposure lines";
      EXPECT_GE(lines, (kModeLines - kMarginLines) / 5) << "exposure lines";
    } else if (reg == 0x3C6) {
      EXPECT_LE(byte, 30u) << "gain code";
    }
  }
  std::vector<long long> starts;
  for (size_t n = 1; n < run.lines.size(); ++n) {
    const std::optional<FrameRow> row = FrameRowOf(run.lines[n]);
    ASSERT_TRUE(row.has_value()) << run.lines[n];
    starts.push_back(row->start);
  }
  // A frame's start is the capture task's time at its sync, which the projector's bus work of the
  // frame before (its temperatures, read each frame) delays by up to some 100 us. So the length
  // that a frame ran is one that the part held in the window before the start that the task saw,
  // and its step is that length's period within that latency.
  constexpr double kTaskLatencyUs = 100;
  constexpr double kWindowUs = 10 * kLineUs + 2 * kTaskLatencyUs;
  std::vector<double> periods;
  for (size_t n = 1; n < starts.size(); ++n) {
    const double begun = static_cast<double>(starts[n - 1]);
    const double step = static_cast<double>(starts[n] - starts[n - 1]);
    double period = 0;
    for (size_t k = 0; k < held.size(); ++k) {
      const bool heldInWindow =
          held[k].first <= begun && (k + 1 == held.size() || held[k + 1].first > begun - kWindowUs);
      const double candidate = held[k].second * kLineUs;
      if (heldInWindow && (period == 0 || std::abs(step - candidate) < std::abs(step - period))) {
        period = candidate;
      }
    }
    EXPECT_NEAR(step, period, period * 1e-3 + 1 + kTaskLatencyUs) << "frame " << n - 1;
    periods.push_back(period);
  }
  EXPECT_TRUE(std::ranges::any_of(periods, [&](double p) { return p != kModeLines * kLineUs; }))
      << "the infrared exposure set no frame length";
  // The last six steps together span their six periods, the starts' latencies cancelling.
  const double spanned = static_cast<double>(starts.back() - starts[starts.size() - 7]);
  const double expected = std::accumulate(periods.end() - 6, periods.end(), 0.0);
  EXPECT_NEAR(spanned / 6, expected / 6, expected / 6 * 1e-3 + 1);
  RunShell("rm -r " + directory);
}

// Board 173's VD56G2 looking at a picture for 30 frames at its mode's 60 frames a second: its
// infrared exposure comes to rest, and what holds it there is its metered target, not a limit.
// From some frame on, no further exposure is written (0x03C2) and every frame's metadata gives
// the last one written, in lines of 1228 clocks of 168 MHz; that exposure lies between the least
// integration (a fifth of the 883 lines that the 1397 below the mode's 2280 leave) and those 883,
// at a gain of 1x. The preview is then as dark as that target makes it, darker than board 175's
// VD56G0, whose much shorter margin sets a least integration above its own target's.
TEST(IriskCli, Board173sInfraredExposureComesToRestAtItsTarget) {
  std::string pattern = ::testing::TempDir() + "irisk_vd56g2_rest_XXXXXX";
  const std::string directory = mkdtemp(pattern.data());
  const std::string picture = directory + "/scene.ppm";
  WritePicture(picture);
  const ShellRun run = StreamPicture("--board 173 --sensor vd56g2", directory, picture);
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(run.lines.size(), 31u) << run.output;
  const ShellRun trace = RunShell("cat " + directory + "/log");

  constexpr unsigned kLongestLines = 2280 - 1397;
  constexpr double kLineUs = 1228 / 168.0;
  // The exposure writes, as the part's registers held them once each was whole.
  std::vector<std::pair<double, unsigned>> written;
  std::map<unsigned, unsigned> bytes;
  for (const auto& [us, reg, byte] : TimedSensorWrites(trace, "vd56g2@7")) {
    bytes[reg] = byte;
    if (reg == 0x3C3) {
      written.emplace_back(us, bytes[0x3C2] << 8 | byte);
    }
  }
  ASSERT_FALSE(written.empty()) << "no exposure written";
  const unsigned rest = written.back().second;
  EXPECT_GT(rest, kLongestLines / 5 + 2) << "held at the least integration";
  EXPECT_LT(rest, kLongestLines) << "held at the longest integration";

  std::vector<FrameRow> rows;
  for (size_t n = 1; n < run.lines.size(); ++n) {
    const std::optional<FrameRow> row = FrameRowOf(run.lines[n]);
    ASSERT_TRUE(row.has_value()) << run.lines[n];
    rows.push_back(*row);
  }
  // The last write shows in the metadata before frame 12, and nothing moves after it.
  const long long lastWrite = std::llround(written.back().first);
  const auto resting = std::ranges::find_if(rows, [&](const FrameRow& row) {
    return row.start > lastWrite &&
           std::abs(row.exposure - rest * kLineUs) < 1 + kLineUs / 2;  // the metadata's rounding
  });
  ASSERT_NE(resting, rows.end()) << "the last exposure written never reached the metadata";
  EXPECT_LE(resting->frame, 12u);
  for (auto row = resting; row != rows.end(); ++row) {
    EXPECT_EQ(row->exposure, resting->exposure) << "frame " << row->frame;
    EXPECT_EQ(row->gain, 256u) << "frame " << row->frame;
  }
  RunShell("rm -r " + directory);
}

// Board 7's IMX229, found on the camera PMU's bridge bus and streaming through the board's bridge,
// looking for 30 frames at a scene that holds the picture just where the mode's readout window
// (its mode list's 0x0164-0x016B) lies on the array: each frame comes back with its metadata, a
// frame length (0x0160) times a line length (0x0162) of 280.8 MHz clocks after the one before;
// past the first frames each frame's exposure (coarse lines at 0x015A) and analogue gain (code c
// at 0x0157, 256 / (256 - c)) are ones that the sensor was written, the exposure loop moves the
// exposure, and, where the mode says so, once it has settled the preview's luma is the picture's,
// judged from outside. The full mode 0, whose statistics come as its readout ends, is the plain
// command's; the cropped mode 4's preview is not judged: its flat film is as like the
// picture's smooth top-left part as the whole picture, which the judge takes for a crop.
struct Imx229Mode {
  const char* options;      // what selects the mode
  unsigned x0, x1, y0, y1;  // its window, [x0, x1) x [y0, y1) of the 3280 x 2464 array
  bool judged;              // whether its preview is judged
};
class IriskCliImx229 : public testing::TestWithParam<Imx229Mode> {};

INSTANTIATE_TEST_SUITE_P(Modes, IriskCliImx229,
                         testing::Values(Imx229Mode{"", 4, 3268, 4, 2460, true},
                                         Imx229Mode{" --config 4", 996, 2284, 868, 1596, false}));

TEST_P(IriskCliImx229, Board7sStreamsItsWindowOfThePictureAtItsRateWithTheExposureItWasWritten) {
  if (std::system("/usr/bin/python3 -c 'import numpy, skimage' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no scikit-image for /usr/bin/python3";
  }
  const Imx229Mode& mode = GetParam();
  std::string pattern = ::testing::TempDir() + "irisk_imx229_XXXXXX";
  const std::string directory = mkdtemp(pattern.data());
  // The scene: the array at half its size, as the stream makes its scene, the picture over the
  // window.
  const std::string scene = directory + "/scene.ppm", picture = directory + "/picture.ppm";
  WritePicture(scene, 3280 / 2, 2464 / 2, mode.x0 / 2, mode.y0 / 2, mode.x1 / 2, mode.y1 / 2);
  WritePicture(picture);
  constexpr int kFrames = 30;
  const ShellRun run =
      RunShell(FwsimProgram().string() + " --trace irisk stream --board 7 --sensor imx229" +
               mode.options + " --frames " + std::to_string(kFrames) + " --scene " + scene +
               " --output " + directory + " 2>" + directory + "/log </dev/null");
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(run.lines.size(), kFrames + 1u) << run.output;
  const ShellRun trace = RunShell("cat " + directory + "/log");

  constexpr double kClockMhz = 280.8;
  std::map<unsigned, unsigned> bytes;
  std::vector<double> exposures;
  std::set<uint32_t> gains = {256};
  std::set<unsigned> frame_lengths;
  unsigned line_length = 0;
  const auto word = [&bytes](unsigned reg) { return bytes[reg] << 8 | bytes[reg + 1]; };
  for (const auto& [reg, byte] : SensorWrites(trace, "imx229@4")) {
    bytes[reg] = byte;
    if (reg == 0x163) {
      line_length = word(0x162);
    } else if (reg == 0x161) {
      frame_lengths.insert(word(0x160));
    } else if (reg == 0x15B) {
      exposures.push_back(word(0x15A) * line_length / kClockMhz);
    } else if (reg == 0x157) {
      gains.insert(65536 / (256 - std::min(byte, 224u)));
    }
  }
  ASSERT_EQ(line_length, 3448u) << "the unbinned modes' line length";
  ASSERT_FALSE(frame_lengths.empty());
  ASSERT_FALSE(exposures.empty());
  EXPECT_EQ(word(0x164), mode.x0);
  EXPECT_EQ(word(0x166) + 1, mode.x1);
  EXPECT_EQ(word(0x168), mode.y0);
  EXPECT_EQ(word(0x16A) + 1, mode.y1);

  // To a part in 10^4, as the model keeps its line in whole cycles, and a microsecond more.
  ExpectFramesAsWritten(run, 0, exposures, gains, [&](double step) {
    return std::ranges::any_of(frame_lengths, [&](unsigned lines) {
      const double expected = lines * line_length / kClockMhz;
      return std::abs(step - expected) < expected * 1e-4 + 1;
    });
  });
  if (mode.judged) {
    irisk::judge::ExpectJudged(__FILE__, "preview_judge.py",
                               "{\"film\": \"" + directory + "/channel0.y4m\", \"picture\": \"" +
                                   picture + "\", \"least\": 0.75}");
  }
  RunShell("rm -r " + directory);
}

// The IMX248 looking at the chart under each light, streamed as a user runs it: the host sends the
// sensor's black level and its white-balance and colour tuning before the start, so that once the
// loops have settled the film's greys come out neutral within 3 %, judged from outside, and its
// colour patches as the chart's own colours, within a CIELAB difference of 3 on average and 6 at
// worst (the sensor's own primaries, uncorrected, give 10 to 14 and 19 to 25).
class IriskCliLight : public testing::TestWithParam<const char*> {};

TEST_P(IriskCliLight, StreamedPreviewsOfTheChartShowItsGreysNeutralAndItsColours) {
  if (std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no numpy for /usr/bin/python3";
  }
  std::string pattern = ::testing::TempDir() + "irisk_light_XXXXXX";
  const std::string directory = mkdtemp(pattern.data());
  const ShellRun run =
      RunFwsim(std::string("irisk stream --sensor imx248 --frames 100 --illuminant ") + GetParam() +
               " --output " + directory);
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string film = directory + "/channel0.y4m";
  ExpectChartColours(film, GetParam());
  std::remove(film.c_str());
  std::remove(directory.c_str());
}

INSTANTIATE_TEST_SUITE_P(Lights, IriskCliLight, testing::Values("A", "D65", "F2"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

/// Streams with `options` into a film and has `judge` judge it: `job` is the judge's JSON but for
/// the film, which comes first.
void ExpectStreamJudged(const std::string& options, const char* judge, const std::string& job) {
  std::string pattern = ::testing::TempDir() + "irisk_judged_stream_XXXXXX";
  const std::string directory = mkdtemp(pattern.data());
  const ShellRun run = RunFwsim("irisk stream " + options + " --output " + directory);
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string film = directory + "/channel0.y4m";
  irisk::judge::ExpectJudged(__FILE__, judge, "{\"film\": \"" + film + "\", " + job + "}");
  std::remove(film.c_str());
  std::remove(directory.c_str());
}

/// That a stream of an even grey field, a picture of one level throughout, `options` naming its
/// board, sensor and mode, comes out as even as the field in its film's last frame, from the
/// middle to the corners: within 1 % in luma and a code in chroma, judged from outside.
void ExpectEvenFieldSeenEven(const std::string& options) {
  const std::string picture = ::testing::TempDir() + "irisk_even_field.ppm";
  constexpr int kFieldWidth = 1056, kFieldHeight = 794, kLevel = 110;
  std::FILE* file = std::fopen(picture.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fprintf(file, "P6\n%d %d\n255\n", kFieldWidth, kFieldHeight);
  const std::vector<unsigned char> rgb(size_t{3} * kFieldWidth * kFieldHeight, kLevel);
  std::fwrite(rgb.data(), 1, rgb.size(), file);
  std::fclose(file);
  ExpectStreamJudged(options + " --frames 30 --scene " + picture, "flat_field_judge.py",
                     "\"bound\": 0.01, \"chroma\": 1");
  std::remove(picture.c_str());
}

/// That a daylight stream of the chart, `options` naming its board and sensor, shows the chart's
/// greys neutral within 3 % in its film's last frame, judged from outside.
void ExpectDaylightGreysNeutral(const std::string& options) {
  ExpectStreamJudged(options, "greys_judge.py", "\"light\": \"D65\", \"bound\": 0.03");
}

// Board 172's IMX403 looking at the chart in daylight for 30 frames, half a second of its first
// mode: by the last the white balance has settled and the greys come out neutral within 3 %,
// judged from outside. Its statistics are taken from the front end's 2 x 2 binned mosaic, which
// must keep the sites' colours for the loop to see any.
TEST(IriskCli, Board172sImx403ShowsTheChartsGreysNeutralByItsThirtiethFrame) {
  if (std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no numpy for /usr/bin/python3";
  }
  ExpectDaylightGreysNeutral("--board 172 --sensor imx403 --frames 30");
}

// Board 173's IMX403 looks at the chart in daylight through its module's lens, whose corners fall
// to 0.65 (red) and 0.76 (blue) of the centre: with the module's shading grid given to the channel
// and the tone-mapping switch that lets the shading make its table, each frame's engine job
// shades the frame back, and by the thirtieth frame the greys come out neutral within 3 %, as
// board 172's do without a lens. Unshaded, the darkest grey, near a corner, is 3.7 % off.
TEST(IriskCli, Board173sImx403ShowsTheChartsGreysNeutralThroughItsShadedLens) {
  if (std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no numpy for /usr/bin/python3";
  }
  ExpectDaylightGreysNeutral(
      "--board 173 --sensor imx403 --module-shading --tone-mapping --frames 30");
}

// The same lens before an even grey field, a picture of one level throughout: shaded, the preview
// is as even as the field from the middle to the corners, within 1 % in luma and a code in chroma,
// where unshaded its corners are 17 % darker and nearly 3 codes tinted.
TEST(IriskCli, Board173sImx403SeesAnEvenFieldEvenThroughItsShadedLens) {
  if (std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no numpy for /usr/bin/python3";
  }
  ExpectEvenFieldSeenEven("--board 173 --sensor imx403 --module-shading --tone-mapping");
}

// Board 174's IMX343 in its binned mode (configuration 8, the whole array binned 2 x 2 to 2112 x
// 1512) sees the even grey field even through its shaded lens: the shading's grid is programmed in
// the binned frame's cells, half the array's, so that the calibration's 17 x 13 points span the
// frame as they span the array. In the array's cells the grid would reach a quarter of the table,
// and the corners would come out up to 46 % off.
TEST(IriskCli, Board174sImx343SeesAnEvenFieldEvenInItsBinnedMode) {
  if (std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no numpy for /usr/bin/python3";
  }
  ExpectEvenFieldSeenEven("--board 174 --sensor imx343 --config 8 --module-shading --tone-mapping");
}

// Board 172's IMX403 takes a flash capture, which lights its frames as the strobe's model emitted.
TEST(IriskCli, Board172sImx403FlashCaptureLightsItsFramesAsTheStrobeEmitted) {
  JudgeFlashCapture(172);
}

}  // namespace
}  // namespace sim
