// `fwsim vexo encode` and `fwsim vexo rate`: a stream through the whole chip, from the host's
// commands to the bitstream that comes back.

#include <fmt/core.h>

#include <string>

#include "sim/cli/scenario.h"
#include "sim/core/error.h"
#include "sim/core/files.h"
#include "sim/host/vexo/vexo_stream.h"

namespace sim::cli {
namespace {

constexpr uint32_t kClientId = 1;

const char* TypeName(vexo::eFrameType type) {
  switch (type) {
    case vexo::kFrameI:
    case vexo::kFrameIntra:
    case vexo::kFrameIntraRestart:
      return "I";
    case vexo::kFrameP:
      return "P";
    case vexo::kFrameB:
    case vexo::kFrameRefB:
      return "B";
    case vexo::kFrameIdr:
      return "IDR";
    case vexo::kFrameNotCoded:
      return "dropped";
    default:
      return "?";
  }
}

/// What both scenarios share: the codec and the structure of the stream.
struct StreamOptions {
  void Declare(Options& options) {
    options.Choice("--codec", codec, {"h264", "hevc"}, "The standard");
    options.Require("--codec");
    options.Choice("--entropy", entropy, {"cabac", "cavlc"}, "H.264's entropy coding");
    options.Integer("--b-frames", bFrames, 0, 3,
                    "B frames between references: 0-3 for H.264, 0 or 3 for HEVC");
    options.Integer("--idr-period", idrPeriod, 1, 100000, "Frames from one IDR frame to the next");
    options.Integer("--temporal-layers", temporalLayers, 0, 3,
                    "HEVC without B frames: layers of P frames above the base");
  }

  StreamSettings Settings() const {
    StreamSettings settings;
    settings.hevc = codec == "hevc";
    if (settings.hevc && entropy == "cavlc") {
      Fail("HEVC is coded with CABAC only");
    }
    if (settings.hevc && bFrames != 0 && bFrames != 3) {
      Fail("HEVC takes 0 or 3 B frames, not {}", bFrames);
    }
    if (temporalLayers != 0 && (!settings.hevc || bFrames != 0)) {
      Fail("temporal layers are for HEVC without B frames");
    }
    settings.temporalLayers = static_cast<uint16_t>(temporalLayers);
    settings.cabac = entropy == "cabac";
    settings.bFrames = static_cast<uint32_t>(bFrames);
    settings.idrPeriod = static_cast<uint32_t>(idrPeriod);
    return settings;
  }

  std::string codec;
  std::string entropy = "cabac";
  int64_t bFrames = 0;
  int64_t idrPeriod = 30;
  int64_t temporalLayers = 0;
};

/// Boots vexo, configures it and runs one stream over the pictures.
VexoStream& RunStream(VexoHost& host, std::optional<VexoStream>& stream, const Video& video,
                      StreamSettings settings) {
  host.Boot();
  const VexoHost::Notification configured = host.Config();
  if (configured.header.error != vexo::VEXO_FW_SUCCESS) {
    Fail("vexo refused CONFIG: error {:#x}", static_cast<uint32_t>(configured.header.error));
  }
  settings.framesPerSecond =
      std::max(1u, (video.rateNumerator + video.rateDenominator / 2) / video.rateDenominator);
  settings.totalFrames = static_cast<uint32_t>(video.frames.size());
  stream.emplace(host, kClientId, video.width, video.height, settings);
  stream->Open();
  for (const std::vector<uint8_t>& picture : video.frames) {
    stream->Encode(picture);
  }
  stream->Finish();
  return *stream;
}

class Encode : public Scenario {
 public:
  void Declare(Options& options) override {
    stream_.Declare(options);
    options.InputFile("--input", input_,
                      "8-bit 4:2:0 YUV4MPEG2 video; without it, a moving pattern");
    options.OutputFile("--output", output_, "The Annex B stream");
    options.Require("--output");
    options.Integer("--frames", frames_, 1, 100000,
                    "How many frames: of the pattern, or the first of the input");
    options.Integer("--width", width_, kMinVideoWidth, kMaxVideoWidth, "The pattern's width");
    options.Integer("--height", height_, kMinVideoHeight, kMaxVideoHeight, "The pattern's height");
  }

  void Run(Chip& chip) override {
    const StreamSettings settings = stream_.Settings();
    Video video;
    if (input_.empty()) {
      if (width_ % 2 != 0 || height_ % 2 != 0) {
        Fail("the pattern's size must be even, not {}x{}", width_, height_);
      }
      video = MovingPattern(static_cast<uint32_t>(width_), static_cast<uint32_t>(height_),
                            static_cast<uint32_t>(frames_));
    } else {
      video = ReadY4m(input_);
      if (video.frames.size() > static_cast<size_t>(frames_)) {
        video.frames.resize(static_cast<size_t>(frames_));
      }
    }
    OutputFile file(output_);
    VexoBoard board(chip);
    VexoHost host(board);
    std::optional<VexoStream> stream;
    const VexoStream& coded = RunStream(host, stream, video, settings);
    file.Write(coded.stream());
    file.Commit();
    fmt::print("{} frames of {}x{} in {} bytes of {}\n", coded.results().size(), video.width,
               video.height, coded.stream().size(), stream_.codec == "hevc" ? "HEVC" : "H.264");
  }

 private:
  StreamOptions stream_;
  std::string input_;
  std::string output_;
  int64_t frames_ = 30;
  int64_t width_ = 352;
  int64_t height_ = 288;
};

/// The encoder reports what a real one would spend, so that rate control can be watched.
class Rate : public Scenario {
 public:
  void Declare(Options& options) override {
    stream_.Declare(options);
    options.Integer("--bitrate", bitrate_, 10'000, 200'000'000, "The target, in bits a second");
    options.Integer("--frames", frames_, 1, 100000, "How many frames, at 30 a second");
    options.Integer("--data-rate-limit", limit_, 0, 200'000'000,
                    "Bits in any second, pressing on the QP and dropping frames; 0 for none");
  }

  void Run(Chip& chip) override {
    StreamSettings settings = stream_.Settings();
    settings.bitrate = static_cast<uint32_t>(bitrate_);
    settings.dataRateLimit = static_cast<uint32_t>(limit_);
    // Halfway, the scene changes.
    Video video = MovingPattern(352, 288, static_cast<uint32_t>(frames_));
    ChangeScene(video, video.frames.size() / 2);
    VexoBoard board(chip);
    board.encoder.rateMode = true;
    VexoHost host(board);
    std::optional<VexoStream> stream;
    const VexoStream& coded = RunStream(host, stream, video, settings);
    fmt::print("frame,type,qp,bits\n");
    uint32_t frame = 0;
    for (const VexoStream::FrameResult& result : coded.results()) {
      const std::string qp = result.qp < 0 ? "" : std::to_string(result.qp);
      fmt::print("{},{},{},{}\n", frame++, TypeName(result.type), qp, result.bits);
    }
  }

 private:
  StreamOptions stream_;
  int64_t bitrate_ = 1'000'000;
  int64_t frames_ = 90;
  int64_t limit_ = 0;
};

const RegisterBenchmark kFrame("vexo.frame",
                               [](Chip& chip) { return static_cast<double>(VexoFrameCost(chip)); });

const RegisterScenario kEncode("vexo", "encode", "encode video and write the stream", Make<Encode>);
const RegisterScenario kRate("vexo", "rate",
                             "run rate control against sizes that follow complexity and QP",
                             Make<Rate>);

}  // namespace
}  // namespace sim::cli
