#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "sim/host/shell/shell.h"
#include "tests/dravo/dravo_test.h"

namespace sim {
namespace {

struct Format {
  uint32_t frames_per_second;
  uint32_t channels;
  uint32_t sample_bytes;
  size_t frames;
};

void PrintTo(const Format& format, std::ostream* out) {
  *out << format.frames << " frames of " << format.channels << " x " << 8 * format.sample_bytes
       << " bits at " << format.frames_per_second << " Hz";
}

class DravoFormats : public Dravo, public testing::WithParamInterface<Format> {};

INSTANTIATE_TEST_SUITE_P(Sounds, DravoFormats,
                         testing::Values(Format{8000, 1, 2, 801}, Format{44100, 2, 2, 4410},
                                         Format{48000, 8, 4, 2401}, Format{96000, 6, 3, 4803},
                                         Format{22050, 3, 3, 1}, Format{192000, 2, 4, 0},
                                         Format{16000, 5, 2, 1603}));

TEST_P(DravoFormats, LoopbackOfScatteredUnalignedSegmentsArrivesIntact) {
  const Format& format = GetParam();
  const std::vector<uint8_t> sound =
      RandomBytes(format.frames * format.channels * format.sample_bytes, format.frames);
  host.Boot();
  DravoLoopback loopback(host, sound,
                         {.frame_bytes = format.channels * format.sample_bytes,
                          .frames_per_second = format.frames_per_second,
                          .seed = format.channels});
  loopback.Finish();
  EXPECT_EQ(loopback.output(), sound);
  EXPECT_EQ(loopback.underruns(), 0u);
  EXPECT_EQ(loopback.overruns(), 0u);
}

/// Runs a command in a shell, and returns what it printed on its standard output.
std::string Shell(const std::string& command, int* status) {
  ShellRun run = RunShell(command);
  *status = run.status;
  return std::move(run.output);
}

/// The simulator's own command line, on files that an outside tool writes and reads.
class DravoCommandLine : public testing::Test {
 protected:
  void SetUp() override {
    fwsim_ = FwsimProgram().string();
    if (!std::filesystem::exists(fwsim_) || std::system("ffmpeg -version >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "needs build/sim/fwsim and ffmpeg";
    }
    folder_ = std::filesystem::temp_directory_path() / ("dravo_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    if (!folder_.empty()) {
      std::filesystem::remove_all(folder_);
    }
  }

  std::string Path(const char* name) const { return (folder_ / name).string(); }

  std::string Loopback(const std::string& options, int* status) {
    return Shell(fwsim_ + " dravo loopback " + options + " 2>/dev/null", status);
  }

  /// The samples of a WAV file, as ffmpeg reads them.
  static std::string Samples(const std::string& path, const char* raw_format) {
    int status = 0;
    std::string samples = Shell(
        fmt::format("ffmpeg -v error -i {} -f {} - | od -An -tx1 -v", path, raw_format), &status);
    EXPECT_EQ(status, 0) << path;
    return samples;
  }

  std::string fwsim_;
  std::filesystem::path folder_;
};

TEST_F(DravoCommandLine, PlaysAFileAndWritesTheSameSamples) {
  const struct {
    const char* codec;
    const char* raw;
    int rate;
    int channels;
    const char* seconds;
  } kFiles[] = {
      {"pcm_s24le", "s24le", 44100, 6, "0.2337"},
      {"pcm_s16le", "s16le", 11025, 1, "0.5"},
      {"pcm_s32le", "s32le", 96000, 8, "0.051"},
  };
  for (const auto& file : kFiles) {
    int status = 0;
    Shell(fmt::format("ffmpeg -v error -y -f lavfi -i anoisesrc=r={}:a=0.5:d={} -ac {} -c:a {} {}",
                      file.rate, file.seconds, file.channels, file.codec, Path("in.wav")),
          &status);
    ASSERT_EQ(status, 0);
    const std::string printed =
        Loopback(fmt::format("--input {} --output {}", Path("in.wav"), Path("out.wav")), &status);
    EXPECT_EQ(status, 0) << file.codec;
    EXPECT_THAT(printed, testing::HasSubstr("came back intact, 0 underruns, 0 overruns"));
    EXPECT_EQ(Samples(Path("out.wav"), file.raw), Samples(Path("in.wav"), file.raw));
  }
}

TEST_F(DravoCommandLine, PlaysAToneWithoutInput) {
  int status = 0;
  const std::string printed = Loopback("", &status);
  EXPECT_EQ(status, 0);
  EXPECT_THAT(printed,
              testing::HasSubstr("192000 bytes came back intact, 0 underruns, 0 overruns"));
  EXPECT_THAT(printed, testing::ContainsRegex("CPU load [0-9.]+%"));
}

/// A plain PCM file of silence.
void WriteWav(const std::string& path, uint16_t channels, uint32_t frames) {
  constexpr uint16_t kSampleBytes = 2;
  constexpr uint32_t kRate = 8000;
  const uint32_t data_bytes = frames * channels * kSampleBytes;
  std::ofstream out(path, std::ios::binary);
  const auto put = [&](auto value) {
    out.write(reinterpret_cast<const char*>(&value), sizeof value);
  };
  out << "RIFF";
  put(uint32_t{36 + data_bytes});
  out << "WAVEfmt ";
  put(uint32_t{16});
  put(uint16_t{1});
  put(channels);
  put(kRate);
  put(uint32_t{kRate * channels * kSampleBytes});
  put(static_cast<uint16_t>(channels * kSampleBytes));
  put(uint16_t{8 * kSampleBytes});
  out << "data";
  put(data_bytes);
  out << std::string(data_bytes, '\0');
}

TEST_F(DravoCommandLine, RefusesTooManyChannelsAndWritesNothing) {
  int status = 0;
  WriteWav(Path("nine.wav"), 9, 100);
  Loopback(fmt::format("--input {} --output {}", Path("nine.wav"), Path("out.wav")), &status);
  EXPECT_NE(status, 0);
  EXPECT_FALSE(std::filesystem::exists(Path("out.wav")));
}

TEST_F(DravoCommandLine, RefusesAFileCutShortButPlaysOneOfUnknownLength) {
  int status = 0;
  const std::string tone = "-f lavfi -i sine=r=8000:d=0.1 -ac 2 -c:a pcm_s16le";
  Shell(fmt::format("ffmpeg -v error -y {} {}", tone, Path("whole.wav")), &status);
  ASSERT_EQ(status, 0);
  // A writer to a pipe cannot go back to fill in the lengths.
  Shell(fmt::format("ffmpeg -v error {} -f wav - > {}", tone, Path("piped.wav")), &status);
  ASSERT_EQ(status, 0);
  const struct {
    const char* name;
    const char* made_by;
    bool plays;
  } kFiles[] = {
      {"cut.wav", "head -c 100 whole.wav", false},
      {"half_frame.wav", "head -c -1 whole.wav", false},
      {"piped.wav", nullptr, true},
  };
  for (const auto& file : kFiles) {
    if (file.made_by != nullptr) {
      Shell(fmt::format("cd {} && {} > {}", folder_.string(), file.made_by, file.name), &status);
      ASSERT_EQ(status, 0);
    }
    const std::string printed =
        Loopback(fmt::format("--input {} --output {}", Path(file.name), Path("out.wav")), &status);
    EXPECT_EQ(status == 0, file.plays) << file.name;
    EXPECT_EQ(std::filesystem::exists(Path("out.wav")), file.plays) << file.name;
    EXPECT_EQ(printed.empty(), !file.plays) << file.name;
    std::filesystem::remove(Path("out.wav"));
  }
}

}  // namespace
}  // namespace sim
