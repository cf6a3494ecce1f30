// What a user of `fwsim lumo record`, `fwsim lumo keyword`, `fwsim lumo baseband`,
// `fwsim lumo sensors`, `fwsim lumo camera` and `fwsim bench lumo.keyword` sees: the program as it
// is built, run on files, its standard output read.

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "sim/host/audio/wav_file.h"
#include "sim/host/lumo_keyword/tone_keyword.h"
#include "sim/host/shell/shell.h"

namespace sim {
namespace {

struct LumoCli : testing::Test {
  void SetUp() override {
    directory = std::filesystem::temp_directory_path() /
                ("lumo_cli_" + std::to_string(::getpid()) + "_" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(directory);
  }
  void TearDown() override { std::filesystem::remove_all(directory); }

  std::string Write(const std::string& name, const PcmSound& sound) const {
    const std::string path = (directory / name).string();
    OutputFile file(path);
    WriteWav(file, path, sound);
    return path;
  }

  std::filesystem::path directory;
};

TEST_F(LumoCli, ARecordingGivesBackTheSoundLessItsSettling) {
  PcmSound sound{16000, 2, 2, {}};
  for (int i = 0; i < 20000; ++i) {
    const auto left = static_cast<int16_t>(9000 * std::sin(i * 0.031));
    const auto right = static_cast<int16_t>((i * 7919) % 6000 - 3000);
    sound.bytes.insert(sound.bytes.end(),
                       {uint8_t(left), uint8_t(left >> 8), uint8_t(right), uint8_t(right >> 8)});
  }
  const std::string input = Write("in.wav", sound);
  const std::string output = (directory / "out.wav").string();
  const ShellRun run = RunFwsim("lumo record --input " + input + " --output " + output);
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.lines.size(), 1u);
  const PcmSound back = ReadWav(output);
  EXPECT_EQ(back.frames_per_second, 16000u);
  EXPECT_EQ(back.channels, 2u);
  ASSERT_LT(back.bytes.size(), sound.bytes.size());
  // 20 ms of settling at most, and everything after it exactly.
  const size_t dropped = (sound.bytes.size() - back.bytes.size()) / 4;
  EXPECT_LE(dropped, 320u);
  EXPECT_GE(dropped, 300u);
  EXPECT_TRUE(std::equal(back.bytes.begin(), back.bytes.end(), sound.bytes.begin() + 4 * dropped));
}

// A file that holds no PCM sound, or less than its header promises.
TEST_F(LumoCli, SoundTheMicrophonesCannotTakeIsRefusedWithoutOutput) {
  const std::string output = (directory / "out.wav").string();
  const std::string text = (directory / "notes.wav").string();
  std::ofstream(text) << "not a sound\n";
  const std::string cut = Write("cut.wav", PcmSound{16000, 2, 2, std::vector<uint8_t>(4000)});
  std::filesystem::resize_file(cut, std::filesystem::file_size(cut) - 1000);
  for (const std::string& input : {text, cut}) {
    const ShellRun run = RunFwsim("lumo record --input " + input + " --output " + output);
    EXPECT_NE(run.status, 0) << input;
    EXPECT_THAT(run.lines, testing::IsEmpty()) << input;
    EXPECT_FALSE(std::filesystem::exists(output)) << input;
  }
}

/// The amplitude of a tone of `hertz` in one channel of 16 kHz stereo, fitted away from the ends.
double ToneAmplitude(const PcmSound& sound, uint32_t channel, double hertz) {
  const auto sample = [&](size_t frame) {
    int16_t value;
    std::memcpy(&value, sound.bytes.data() + 4 * frame + 2 * channel, 2);
    return static_cast<double>(value);
  };
  double s = 0, c = 0;
  const size_t frames = sound.bytes.size() / 4;
  const size_t whole = static_cast<size_t>(16000 / hertz);  // periods of the tone
  const size_t last = frames - frames / 10 - (frames - 2 * (frames / 10)) % whole;
  for (size_t i = frames / 10; i < last; ++i) {
    const double phase = 2 * M_PI * hertz * static_cast<double>(i) / 16000;
    s += sample(i) * std::sin(phase);
    c += sample(i) * std::cos(phase);
  }
  return 2 * std::hypot(s, c) / static_cast<double>(last - frames / 10);
}

// What most people have: a 48 kHz, 24-bit mono file. It is heard on both microphones at 16 kHz,
// and the program says what it did to it.
TEST_F(LumoCli, AUsersFileAtAnotherRateIsConvertedAndSaysSo) {
  PcmSound sound{48000, 1, 3, {}};
  for (int i = 0; i < 48000; ++i) {
    const auto value =
        static_cast<int32_t>(std::lround(2'000'000 * std::sin(i * 2 * M_PI * 400 / 48000)));
    sound.bytes.insert(sound.bytes.end(),
                       {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16)});
  }
  const std::string input = Write("in.wav", sound);
  const std::string output = (directory / "out.wav").string();
  const std::string said = (directory / "said.txt").string();
  const ShellRun run = RunShell(FwsimProgram().string() + " lumo record --input " + input +
                                " --output " + output + " 2>" + said);
  ASSERT_EQ(run.status, 0);
  std::ifstream log(said);
  std::string line;
  bool told = false;
  while (std::getline(log, line)) {
    told |= line.starts_with(input + ": ");
    if (line.starts_with(input + ": ")) {
      EXPECT_THAT(line, testing::HasSubstr("resampled from 48000 Hz to 16000 Hz"));
      EXPECT_THAT(line, testing::HasSubstr("24-bit samples rounded to 16 bits"));
      EXPECT_THAT(line, testing::HasSubstr("mono copied to both channels"));
    }
  }
  EXPECT_TRUE(told);
  const PcmSound back = ReadWav(output);
  EXPECT_EQ(back.frames_per_second, 16000u);
  EXPECT_EQ(back.channels, 2u);
  EXPECT_EQ(back.sample_bytes, 2u);
  EXPECT_NEAR(static_cast<double>(back.frames()), 16000 - 320, 20);
  // 2,000,000 of 24-bit full scale is 7812.5 of 16-bit.
  for (uint32_t channel = 0; channel < 2; ++channel) {
    EXPECT_NEAR(ToneAmplitude(back, channel, 400), 7812.5, 10) << channel;
  }
}

TEST_F(LumoCli, TheKeywordInNoiseIsReportedOnceAtItsStart) {
  const ShellRun run = RunFwsim("lumo keyword");
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.lines.size(), 1u);
  double seconds = 0;
  ASSERT_EQ(std::sscanf(run.lines[0].c_str(), "keyword at %lf s", &seconds), 1) << run.lines[0];
  EXPECT_NEAR(seconds, 3.0, 0.05);
  EXPECT_THAT(run.lines[0], testing::HasSubstr("woke the host"));
}

// The keyword in a 48 kHz recording, made so by an outside resampler, is heard where it is.
// The keyword made into what people have by an outside converter: 48 kHz 16-bit, and 44.1 kHz
// floating point.
TEST_F(LumoCli, TheKeywordInA48kHzOrA44kHzFloatFileIsHeardAtItsStart) {
  std::vector<int16_t> mono = ToneKeyword::Noise(6.0, 300, 4);
  ToneKeyword::Play(mono, 3 * 16000, 3000);
  PcmSound sound{16000, 1, 2, {}};
  for (const int16_t sample : mono) {
    sound.bytes.insert(sound.bytes.end(), {uint8_t(sample), uint8_t(sample >> 8)});
  }
  const std::string original = Write("keyword16.wav", sound);
  for (const std::string conversion : {"-ar 48000", "-ar 44100 -c:a pcm_f32le"}) {
    const std::string input = (directory / "keyword.wav").string();
    ASSERT_EQ(RunShell("ffmpeg -y -loglevel error -i " + original + " " + conversion + " " + input)
                  .status,
              0);
    const ShellRun run = RunFwsim("lumo keyword --input " + input);
    ASSERT_EQ(run.status, 0) << conversion;
    ASSERT_EQ(run.lines.size(), 1u) << conversion;
    double seconds = 0;
    ASSERT_EQ(std::sscanf(run.lines[0].c_str(), "keyword at %lf s", &seconds), 1) << run.lines[0];
    EXPECT_NEAR(seconds, 3.0, 0.05) << conversion;
  }
}

TEST_F(LumoCli, AMinuteOfNoiseAndOtherSoundsReportsNothing) {
  PcmSound sound{16000, 1, 2, {}};
  for (const int16_t sample : ToneKeyword::Decoys(60.0, 9)) {
    sound.bytes.insert(sound.bytes.end(), {uint8_t(sample), uint8_t(sample >> 8)});
  }
  const ShellRun run = RunFwsim("lumo keyword --input " + Write("decoys.wav", sound));
  ASSERT_EQ(run.status, 0);
  EXPECT_THAT(run.lines, testing::IsEmpty());
}

TEST_F(LumoCli, ListeningForTheKeywordStaysWithinItsBudget) {
  const std::optional<double> instructions = BenchFigure("lumo.keyword");
  ASSERT_TRUE(instructions.has_value());
  EXPECT_GT(*instructions, 1e6);
  EXPECT_LE(*instructions, 15e6);
}

// The hub keeps its boot log until it sees the host wake. The boot's host suspends and wakes once
// the hub is ready, so the log comes a moment later, not after the half minute that the hub gives
// a host that stays up; every record is decoded from the image file, the two changes among them.
TEST_F(LumoCli, TheBootShowsEachServiceAndTheBootLogFromTheHostsFirstWake) {
  const ShellRun run = RunShell(FwsimProgram().string() + " lumo boot 2>&1");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(std::ranges::count_if(
                run.lines, [](const std::string& line) { return line.starts_with("service "); }),
            17);
  const std::vector<std::string> log = {
      "log        [7] LUMO bruvo initialized",
      "log        [7] ===( LUMO IS READY )===",
      "log        [4] LUMO log power transition sleep, new level = 7",
      "log        [4] LUMO log power transition awake, new level = 7",
      "log        [7] LUMO bruvo persistence resumed",
  };
  auto at = run.lines.begin();
  for (const std::string& line : log) {
    at = std::find(at, run.lines.end(), line);
    ASSERT_NE(at, run.lines.end()) << "no " << line << " in its place:\n" << run.output;
  }
  // The firmware's own echo of the record, stamped in seconds of the hub's time.
  const auto echo = std::ranges::find_if(run.lines, [](const std::string& line) {
    return line.ends_with("lumo| LUMO bruvo persistence resumed");
  });
  ASSERT_NE(echo, run.lines.end());
  double seconds = 0;
  ASSERT_EQ(std::sscanf(echo->c_str(), "[ %lf]", &seconds), 1) << *echo;
  EXPECT_LT(seconds, 2.0);
}

// A device held still at a slant and turning steadily: every sample that comes back holds the
// file's values in its units and signs, within a count of each chip. A bad row is refused with its
// line, and no output is left.
TEST_F(LumoCli, SensorsComeBackInTheFilesUnitsAndSignsAndABadRowLeavesNoOutput) {
  const std::string header = "t,gx,gy,gz,ax,ay,az,mx,my,mz,p";
  const double truth[] = {0.3, -0.2, 0.1, 1.5, -2.0, 9.5, 18, -7, -35, 99500};
  std::string row;
  for (const double value : truth) {
    row += "," + std::to_string(value);
  }
  const std::string input = (directory / "in.csv").string();
  std::ofstream(input) << header << "\n0" << row << "\n3" << row << "\n";
  const std::string output = (directory / "out.csv").string();
  const ShellRun run =
      RunFwsim("lumo sensors --seconds 0.6 --input " + input + " --output " + output);
  ASSERT_EQ(run.status, 0) << run.output;
  for (const char* sensor : {"accel ", "gyro ", "compass ", "press "}) {
    EXPECT_THAT(run.lines, testing::Contains(testing::AllOf(testing::StartsWith(sensor),
                                                            testing::HasSubstr("lost 0,"))));
  }
  // The host's 0 turns the IMU off; the compass stays on for the client that the hub keeps for
  // itself, and the run says which.
  EXPECT_THAT(run.lines, testing::Contains("imu     off after the host's 0"));
  EXPECT_THAT(run.lines, testing::Contains("compass still on after the host's 0: held by "
                                           "lumo::wistra::compass_relay (compass every 10000 µs)"));

  std::ifstream file(output);
  std::string line;
  ASSERT_TRUE(std::getline(file, line));
  EXPECT_EQ(line, header);
  // A count: 8 g in 16 bits, 2000 °/s in 16 bits, 0.15 µT; the barometer's is about 0.2 Pa.
  const double tolerance[] = {0.0011, 0.0011, 0.0011, 0.0025, 0.0025,
                              0.0025, 0.15,   0.15,   0.15,   0.5};
  unsigned judged = 0;
  double first = -1;
  while (std::getline(file, line)) {
    std::vector<std::string> columns(1);
    for (const char c : line) {
      if (c == ',') {
        columns.emplace_back();
      } else {
        columns.back().push_back(c);
      }
    }
    ASSERT_EQ(columns.size(), 11u) << line;
    const double t = std::stod(columns[0]);
    first = first < 0 ? t : first;
    // The low-pass and the first samples of the others settle.
    if (t < first + 0.1) {
      continue;
    }
    for (size_t i = 0; i < std::size(truth); ++i) {
      ASSERT_FALSE(columns[i + 1].empty()) << line;
      EXPECT_NEAR(std::stod(columns[i + 1]), truth[i], tolerance[i]) << header << "\n" << line;
    }
    ++judged;
  }
  // 200 Hz from the settling to the last batch that came in.
  EXPECT_GE(judged, 80u);

  std::filesystem::remove(output);
  std::ofstream(input) << header << "\n0" << row << "\n1,2,3\n3" << row << "\n";
  const ShellRun bad = RunShell(FwsimProgram().string() + " lumo sensors --input " + input +
                                " --output " + output + " 2>&1");
  EXPECT_NE(bad.status, 0);
  EXPECT_THAT(bad.lines, testing::ElementsAre(testing::HasSubstr("line 3: expected 11 numbers")));
  EXPECT_FALSE(std::filesystem::exists(output));
}

// A camera picked up and tilted: every fused report reaches irisk's end of the link in sequence,
// its accelerometer within a few counts of the felt force.
TEST_F(LumoCli, TheCameraGetsEveryReportInSequenceWithTheFeltForce) {
  const ShellRun run = RunFwsim("lumo camera --script tilt --seconds 5");
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(run.lines.size(), 4u) << run.output;
  unsigned reports = 0;
  double hz = 0;
  ASSERT_EQ(std::sscanf(run.lines[0].c_str(), "reports %u at irisk's end, %lf Hz", &reports, &hz),
            2)
      << run.lines[0];
  EXPECT_GT(reports, 500u);
  EXPECT_NEAR(hz, 200, 1);  // the Torvi interval of 5 ms
  EXPECT_THAT(run.lines[0], testing::HasSubstr("sequence gaps 0, not finite 0, other messages 0"));
  double rms = 1;
  double worst = 1;
  ASSERT_EQ(
      std::sscanf(run.lines[2].c_str(),
                  "accelerometer against the felt force: %lf g RMS, worst %lf g", &rms, &worst),
      2)
      << run.lines[2];
  EXPECT_LT(rms, 0.002);
  EXPECT_LT(worst, 0.01);
}

TEST_F(LumoCli, TheBasebandLinkLoopsBackAndFindsItsWayAfterADamagedPacket) {
  const ShellRun run = RunFwsim("lumo baseband");
  ASSERT_EQ(run.status, 0);
  EXPECT_THAT(run.lines, testing::ElementsAre("loopback   01 02 -> 00 00 00 00 fe fd",
                                              testing::EndsWith("then 0f -> 00 00 00 00 f0"),
                                              "motion     state 3 from the hub's own wake",
                                              testing::HasSubstr("damaged 1")));
  EXPECT_NE(RunFwsim("lumo baseband --payload 1").status, 0);
}

}  // namespace
}  // namespace sim
