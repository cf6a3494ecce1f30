// `fwsim lumo record` and `fwsim lumo keyword`: the user's sound played into lumo's microphones,
// and what the host gets back: the audio itself, or the keyword's detections.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "lumo/abi/mailbox.h"
#include "sim/cli/scenario.h"
#include "sim/core/error.h"
#include "sim/core/files.h"
#include "sim/host/audio/pcm_convert.h"
#include "sim/host/audio/wav_file.h"
#include "sim/host/lumo_audio/lumo_audio_host.h"
#include "sim/host/lumo_keyword/tone_keyword.h"

namespace sim::cli {
namespace {

using base::FourCc;

constexpr uint32_t kRate = 16000;
// Passed to ConfigureMicrophones by both scenarios and the benchmark, so all three run with the
// same settling time.
constexpr uint32_t kSettleMs = 20;
constexpr uint32_t kRunning = FourCc("runn");
constexpr uint32_t kIdle = FourCc("idle");

/// The microphones' sound from a file, as they hear it: 16 kHz, 16-bit, stereo. Says on stderr
/// what it took to get there.
std::vector<int16_t> ReadSound(const std::string& path) {
  // The conversion to two channels is what lets the callers treat the samples as interleaved
  // pairs, two to a frame.
  ConvertedSound sound = ConvertPcm(ReadWav(path, WavSamples::kAny), kRate, 2);
  if (!sound.changes.empty()) {
    fmt::print(stderr, "{}: for the microphones' 16000 Hz, 16-bit stereo: {}\n", path,
               fmt::join(sound.changes, ", "));
  }
  // A member of a local is not moved on return by itself, so without std::move the whole sound
  // would be copied.
  return std::move(sound.samples);
}

// Zero is the one status taken as success; any other ends the run through Fail, with `what`
// completing the sentence.
void Expect(uint32_t status, const char* what) {
  if (status != 0) {
    Fail("lumo refused {}: status {:#x}", what, status);
  }
}

/// Runs until the microphones have played all of the sound, and `tail` more.
void Play(Chip& chip, LumoBoard& board, Time tail) {
  // double{kRate} keeps the division in floating point: 8000 pending frames make 0.5 s, where
  // integers would give 0.
  Progress progress("playing", board.audio.pdm.pending() / double{kRate});
  const size_t total = board.audio.pdm.pending();
  // The queue is looked at every 100 ms, so the loop may end up to one step after the last frame
  // went out, and `tail` is counted from there. With nothing pending, only the tail runs.
  while (board.audio.pdm.pending() > 0) {
    chip.RunFor(100 * kMillisecond);
    progress.Update(static_cast<double>(total - board.audio.pdm.pending()) / kRate);
  }
  chip.RunFor(tail);
}

// Boots lumo, has it record while the sound plays, stops it, and only then collects the stream and
// cuts the silence off its end. A refused request or a damaged stream ends the run before the
// output is opened.
class Record final : public Scenario {
  void Declare(Options& options) override {
    options.InputFile("--input", input_,
                      "The microphones' sound: WAV of 8 to 32-bit PCM or floating-point samples, "
                      "at any rate, in any "
                      "channels; converted to 16 kHz, 16-bit stereo");
    options.OutputFile("--output", output_, "What the host received: WAV, 16 kHz, 16-bit, stereo");
    options.Require("--input");
    options.Require("--output");
  }

  void Run(Chip& chip) override {
    const std::vector<int16_t> sound = ReadSound(input_);
    LumoBoard board(chip);
    LumoHost host(board);
    LumoAudioHost audio(host);
    host.Boot();
    Expect(audio.ConfigureMicrophones(kSettleMs), "the microphones' settings");
    board.audio.pdm.Play(sound);
    // Taken before recording is requested, so that the difference later counts the frames
    // delivered for this recording alone.
    const uint64_t before = board.audio.pdm.delivered();
    Expect(audio.PowerRequest(FourCc("lpai"), kRunning), "the request to record");
    Play(chip, board, 100 * kMillisecond);
    Expect(audio.PowerRequest(FourCc("lpai"), kIdle), "the request to stop");
    // The chip must run on after the stop for anything still on its way to reach the host, as
    // Collect is called once.
    chip.RunFor(50 * kMillisecond);
    LumoAudioHost::Stream stream;
    audio.Collect(stream);
    if (!stream.faults.empty()) {
      Fail("the audio came back damaged: {}", stream.faults.front());
    }
    // After the sound the microphones heard silence, of which what the shim still held when
    // they stopped never came; what is missing at the start was settling.
    const uint64_t silence = board.audio.pdm.delivered() - before - board.audio.pdm.heard() -
                             board.audio.pdm.unreadAtStop();
    const size_t frames = stream.frames.size() / 2;
    // The comparison keeps the unsigned subtraction from wrapping. Of 17600 frames with 1600 of
    // silence, 16000 are kept; of 1000 frames with 1600 of silence, none.
    const size_t kept = frames > silence ? frames - silence : 0;
    PcmSound out{kRate, 2, 2, {}};
    // A frame is two 16-bit samples, 4 bytes. The copy starts at the first frame, so what falls
    // away is the end of the stream, where the silence lies.
    out.bytes.resize(4 * kept);
    std::memcpy(out.bytes.data(), stream.frames.data(), out.bytes.size());
    OutputFile file(output_);
    WriteWav(file, output_, out);
    fmt::print("frames {} of {}, settling {}, packets {}\n", kept, sound.size() / 2,
               sound.size() / 2 - kept, stream.packets);
  }

  std::string input_;
  std::string output_;
};

// Starts the voice trigger, notes how many frames it has already read, then plays the sound with
// the host's endpoint asleep. Detections carry a sample time on lumo's own count, which that note
// turns into seconds from the start of the sound.
class Keyword final : public Scenario {
  void Declare(Options& options) override {
    options.InputFile("--input", input_,
                      "The sound: WAV of 8 to 32-bit PCM or floating-point samples, at any rate, "
                      "in any channels, "
                      "converted to 16 kHz, 16-bit stereo; without it, the keyword in noise");
    options.InputFile("--model", model_, "A keyword model blob; without it, the tone keyword");
  }

  void Run(Chip& chip) override {
    std::vector<int16_t> sound;
    if (input_.empty()) {
      std::vector<int16_t> mono = ToneKeyword::Noise(6.0, 300, 4);
      // The keyword goes in at 3 * 16000 = 48000 samples, three seconds into the noise.
      ToneKeyword::Play(mono, 3 * kRate, 3000);
      for (int16_t sample : mono) {
        // Each mono sample is pushed twice, once for each channel of the stereo frame.
        sound.push_back(sample);
        sound.push_back(sample);
      }
    } else {
      sound = ReadSound(input_);
    }
    // Loaded ahead of the board, so that a model file that cannot be read costs no boot.
    const std::vector<uint8_t> model =
        model_.empty() ? BuildKeywordBlob(ToneKeyword::Model()) : ReadFile(model_);
    LumoBoard board(chip);
    LumoHost host(board);
    LumoAudioHost audio(host);
    host.Boot();
    Expect(audio.ConfigureMicrophones(kSettleMs), "the microphones' settings");
    Expect(audio.StartVoiceTrigger(model), "the keyword model");
    // Let the microphones settle, and note where the sound begins in the frames read.
    chip.RunFor(100 * kMillisecond);
    uint32_t bytes = 0;
    Expect(audio.GetDeviceProperty32(FourCc("in0 "), 109, bytes), "the frames read");
    // The property counts bytes, at 4 to a stereo frame: 6400 bytes are 1600 frames, or 100 ms. It
    // must be read right before Play, since frames read in between would shift every printed time.
    const uint64_t start = bytes / 4;
    board.audio.pdm.Play(sound);
    // With the endpoint asleep, a detection has to wake the host, which wokeHost reports below.
    host.SetEndpointAsleep(lumo::mailbox::kVoiceTrigger, true);
    Play(chip, board, kSecond);
    // The host wakes again before it takes the detections, and the 50 ms give late ones time to
    // arrive.
    host.SetEndpointAsleep(lumo::mailbox::kVoiceTrigger, false);
    chip.RunFor(50 * kMillisecond);
    for (const LumoAudioHost::Detection& found : audio.TakeDetections()) {
      // With start at 1600, a detection at sample 51200 prints as 3.100 s. One from before the
      // sound prints as 0, as the unsigned difference would wrap.
      const double seconds =
          found.sampleTime >= start ? static_cast<double>(found.sampleTime - start) / kRate : 0.0;
      fmt::print("keyword at {:.3f} s{}\n", seconds, found.wokeHost ? ", woke the host" : "");
    }
  }

  std::string input_;
  std::string model_;
};

/// Instructions in a second of listening for the keyword: capture, front end and the model.
double MeasureKeyword(Chip& chip) {
  LumoBoard board(chip);
  LumoHost host(board);
  LumoAudioHost audio(host);
  host.Boot();
  audio.ConfigureMicrophones(kSettleMs);
  if (audio.StartVoiceTrigger(BuildKeywordBlob(ToneKeyword::Model())) != 0) {
    Fail("lumo refused the keyword model");
  }
  std::vector<int16_t> mono = ToneKeyword::Noise(3.0, 300, 4);
  ToneKeyword::Play(mono, kRate, 3000);
  std::vector<int16_t> stereo(2 * mono.size());
  for (size_t i = 0; i < mono.size(); ++i) {
    stereo[2 * i] = stereo[2 * i + 1] = mono[i];
  }
  board.audio.pdm.Play(stereo);
  // Half a second passes uncounted, so that the start of listening stays out of the figure. The
  // second measured then runs from about 0.5 to 1.5 s of the sound, with the keyword laid in at 1
  // s and noise on either side.
  chip.RunFor(500 * kMillisecond);
  const uint64_t before = board.core.instructions();
  chip.RunFor(kSecond);
  host.CheckStacks();
  return static_cast<double>(board.core.instructions() - before);
}

// These objects register themselves as they are constructed, before main; nothing else in the file
// refers to them.
const RegisterBenchmark kKeywordBudget("lumo.keyword", MeasureKeyword);
const RegisterScenario kRecord("lumo", "record", "record the user's sound through the audio graph",
                               Make<Record>);
const RegisterScenario kKeyword("lumo", "keyword", "listen for the keyword in the user's sound",
                                Make<Keyword>);

}  // namespace
}  // namespace sim::cli
