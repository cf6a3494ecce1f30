// fwsim dravo.

#include <cmath>
#include <numbers>
#include <optional>

#include "base/bytes.h"
#include "sim/cli/ulmex/ulmex_scenarios.h"
#include "sim/host/audio/wav_file.h"
#include "sim/host/dravo/loopback.h"

namespace sim::cli {
namespace {

constexpr uint32_t kMaxChannels = 8;

/// 48 kHz, 16-bit stereo: an A on the left and the E above it on the right.
PcmSound Tone(double seconds) {
  constexpr double kPitches[] = {440, 660};
  constexpr double kAmplitude = 16000;
  PcmSound sound{48000, std::size(kPitches), sizeof(int16_t), {}};
  // Cut down to whole frames: one second gives 48,000 frames, so 96,000 samples of two bytes.
  const size_t frames = seconds * sound.frames_per_second;
  sound.bytes.resize(frames * sound.frame_bytes());
  for (size_t sample = 0; sample < frames * sound.channels; ++sample) {
    // Samples are interleaved, left first: sample 5 is frame 2 on the right, at 2 / 48,000 s. The
    // integer division gives both samples of a frame the same time.
    const double time = static_cast<double>(sample / sound.channels) / sound.frames_per_second;
    const double value = std::sin(2 * std::numbers::pi * kPitches[sample % sound.channels] * time);
    // A peak of 16,000 fits a signed 16-bit sample, so the cast cannot overflow.
    base::StoreUnaligned(&sound.bytes[sample * sizeof(int16_t)],
                         static_cast<int16_t>(kAmplitude * value));
  }
  return sound;
}

struct LoopbackResult {
  PcmSound recording;
  uint64_t underruns;
  uint64_t overruns;
  uint64_t instructions;
  Time duration;
};

// Boots a fresh board, streams the sound out and back, and returns the recording with what it
// cost. The recording must equal the input byte for byte, so lost, added or shifted sound is a
// failure even when no underrun or overrun was counted.
LoopbackResult PlayAndRecord(Chip& chip, const PcmSound& sound, bool scattered) {
  DravoBoard board(chip);
  DravoHost host(board);
  host.Boot();

  // Taken after the boot, so that its instructions and time stay out of the figures; setting up
  // the streams is in them.
  const Time start = chip.Now();
  const uint64_t instructions_before = board.core.instructions();
  DravoLoopback loopback(host, sound.bytes,
                         {.frame_bytes = sound.frame_bytes(),
                          .frames_per_second = sound.frames_per_second,
                          .scattered = scattered});
  Progress progress("streaming", sound.bytes.size());
  loopback.Finish([&](size_t bytes) { progress.Update(bytes); });
  host.CheckStacks();
  if (loopback.output() != sound.bytes) {
    Fail("the recording differs from what was played");
  }
  return {{sound.frames_per_second, sound.channels, sound.sample_bytes, loopback.output()},
          loopback.underruns(),
          loopback.overruns(),
          board.core.instructions() - instructions_before,
          chip.Now() - start};
}

// An empty path means that there is no such file: a tone is played, or the recording is not
// written.
class Loopback : public Scenario {
 public:
  void Declare(Options& options) override {
    options.InputFile(
        "--input", input_,
        "a WAV file to play: 1 to 8 channels of 16, 24 or 32-bit PCM (default: a tone)");
    options.OutputFile("--output", output_, "a WAV file for the recording");
  }

  void Run(Chip& chip) override {
    const PcmSound sound = input_.empty() ? Tone(/*seconds=*/1) : ReadWav(input_);
    // The tone has two channels, so only a file can fail here, and `input_` is then its name.
    if (sound.channels > kMaxChannels) {
      Fail("{} has {} channels, and a serial port carries {}", input_, sound.channels,
           kMaxChannels);
    }
    // Opened first, so that a bad path is reported before the long part.
    std::optional<OutputFile> file;
    if (!output_.empty()) {
      file.emplace(output_);
    }
    const LoopbackResult result = PlayAndRecord(chip, sound, /*scattered=*/true);
    if (file) {
      WriteWav(*file, output_, result.recording);
    }
    fmt::print("{:.3f} s of {}-channel, {}-bit sound at {} Hz\n", sound.seconds(), sound.channels,
               8 * sound.sample_bytes, sound.frames_per_second);
    // The load is instructions over simulated time: 100% would be one instruction for each unit of
    // `Time`, and 5 instructions in 200 units are 2.5%.
    fmt::print("{} bytes came back intact, {} underruns, {} overruns, CPU load {:.2f}%\n",
               result.recording.bytes.size(), result.underruns, result.overruns,
               100.0 * result.instructions / result.duration);
  }

 private:
  std::string input_;
  std::string output_;
};

const RegisterImage kImage("dravo", "peripheral DMA", "loopback");
const RegisterUlmexScenarios<DravoBoard, DravoHost> kBootAndCrash("dravo");
const RegisterScenario kLoopback("dravo", "loopback",
                                 "play a sound through one endpoint and record it through another",
                                 Make<Loopback>);

// Instructions for a second of sound in both directions at once.
const RegisterBenchmark kStream("dravo.stream", [](Chip& chip) {
  // The count is divided by the sound's two seconds, so half of what it costs to start and end the
  // streams is in the figure.
  const PcmSound sound = Tone(/*seconds=*/2);
  return PlayAndRecord(chip, sound, /*scattered=*/false).instructions / sound.seconds();
});

}  // namespace
}  // namespace sim::cli
