// The default board's IMX248 streaming into the product image, judged by the sensor's model: the
// channel starts with the sensor that discovery found, its frames come through MIPI CSI-2 into
// sensor interface 0 at the sensor's own rate, each raw buffer holds the model's frame byte for
// byte, each frame's host metadata names the exposure and gains that the model says were in effect
// for it, and the exposure loop brings the raw level back after the scene's brightness steps.

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "irisk/abi/command_ids.h"
#include "irisk/abi/fe_stats_view.h"
#include "irisk/abi/global_commands.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/engine/blocks/tests/outside_judge.h"
#include "sim/devices/isp/front_end_channel.h"
#include "sim/devices/isp/front_end_pixels.h"
#include "sim/devices/isp/reference_pipeline.h"
#include "sim/devices/sensor/scene.h"
#include "sim/host/irisk/frame_cost.h"
#include "sim/host/irisk/imx248_tuning.h"
#include "sim/host/irisk/irisk_streams.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

namespace fe = front_end;

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint16_t kNotAccepted = irisk::kCIspCmdStatusNotAccepted;
constexpr uint32_t kChannel = 0;
constexpr uint32_t kBuffersPerPool = 3;
constexpr uint32_t kWidth = 640, kHeight = 480;  // the preview
constexpr unsigned kInterface = IriskBoard::kImx248Interface;
constexpr uint32_t kNoExposure = irisk::sCIspMetaDataSharedAE::kExposureUnset;
constexpr Time kFramePeriod =
    Time{Imx248::kFrameLength} * Imx248::kLineLength * kSecond / Imx248::kPixelClockHz;  // 33.32 ms

class IriskSensorStream : public IriskImage {
 protected:
  IriskSensorStream() {
    // The last frames the model renders are kept, by their numbers, to judge the raw buffers by,
    // and every frame's mean level above the pedestal.
    model().SetScene(scene_);
    model().stream().render = [this, render = model().stream().render](const SensorFrame& frame) {
      std::vector<uint16_t> pixels = render(frame);
      double sum = 0;
      for (const uint16_t pixel : pixels) {
        sum += pixel - double{Imx248::kPedestal};
      }
      levels_[frame.number] = sum / static_cast<double>(pixels.size());
      rendered_[frame.number] = pixels;
      constexpr uint32_t kKept = 8;
      rendered_.erase(rendered_.begin(),
                      rendered_.lower_bound(frame.number - std::min(frame.number, kKept)));
      return pixels;
    };
    host_.Boot();
    streams_.emplace(host_.channels);
  }

  Imx248& model() { return host_.board.imx248; }
  IspFrontEnd& front_end() { return host_.board.isp.front_end; }

  uint16_t StartStop(uint16_t id, uint32_t streams) { return StreamsStartStop(id, streams); }
  uint16_t OnChannel(uint16_t id, uint32_t word = 0, Time timeout = Chip::kDefaultTimeout) {
    return ChannelCommand(id, kChannel, word, timeout);
  }

  void SetUp() override {
    ASSERT_EQ(StartStop(irisk::CISP_CMD_START, 1u << kChannel), kDone);
    ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, 0), kDone);
    uint16_t status = 0;
    meta_bytes_ = MetaBytes(kChannel, &status);
    ASSERT_EQ(status, kDone);
    ASSERT_GE(meta_bytes_, sizeof(irisk::sCIspMetaDataShared));
    ASSERT_TRUE(
        PreviewStreamPrepare(*streams_, kChannel, meta_bytes_, width_, height_, kBuffersPerPool));
    // The host tells the channel its sensor's black level, as it does for every stream.
    ASSERT_EQ(SendImx248BlackLevel(host_.commands, kChannel), kDone);
    BeforeStart();
    if (HasFatalFailure()) {
      return;
    }
    ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_START), kDone);
  }
  /// What the host sends the configured channel before it starts it.
  virtual void BeforeStart() {}

  /// The size of the channel's host-metadata buffers as its pools list them, 0 when none does.
  uint32_t MetaBytes(uint32_t channel, uint16_t* status) {
    uint32_t bytes = 0;
    for (const auto& pool : streams_->Pools(channel, status)) {
      if (pool.poolId == IriskStreams::PoolId(channel, IriskStreams::kMetaDataKind)) {
        bytes = pool.size;
      }
    }
    return bytes;
  }

  /// Gives the sensor a field of one grey, of this reflectance, under D65.
  void LookAtAGreyField(double reflectance) {
    scene_ = std::make_shared<Scene>(Imx248::kWidth, Imx248::kHeight,
                                     std::vector<Rgb>(size_t{Imx248::kWidth} * Imx248::kHeight,
                                                      Rgb{reflectance, reflectance, reflectance}),
                                     Illuminant::kD65);
    model().SetScene(scene_);
  }

  /// The gains of the white-balance stage of the engine's last frame job, by the raw unit's
  /// channels, which are colours: 0 Gr, 1 R, 2 B, 3 Gb; none while that stage is not on.
  std::optional<std::array<double, 4>> LastWhiteBalanceGains() {
    IspEngineModel& engine = host_.board.isp.engine;
    constexpr unsigned kFrameSource = 5;  // the memory input of channel 0's frame jobs
    RegisterBank& bank = host_.board.isp.banks[engine.bank(kFrameSource)];
    const PipelineBank view{
        .peek = [&](uint32_t offset) { return bank.Peek(offset); },
        .table = [&](uint32_t table, uint32_t copy) -> std::span<const uint32_t> {
          return bank.Table(table, copy);
        }};
    const ReferencePipeline pipeline(view, 0);
    using Stage = ReferencePipeline::Stage;
    if (pipeline.state(Stage::kWhiteBalance) != ReferencePipeline::State::kOn) {
      return std::nullopt;
    }
    std::array<double, 4> gains{};
    for (unsigned c = 0; c < gains.size(); ++c) {
      gains[c] = pipeline.Gain(Stage::kWhiteBalance, c);
    }
    return gains;
  }

  /// The raw buffer that interface 0's DMA wrote last, compared with the model's frame as the
  /// channel's layout packs it; the number of bytes that differ.
  uint64_t RawDifferences(const IspFrontEnd::Written& written, uint32_t* frame_number) {
    const IspFrontEnd::Capture& capture = front_end().captures().back();
    *frame_number = capture.frame;
    const RegisterBank& bank = host_.board.isp.banks[capture.bank];
    const uint32_t set = fe::kSifDma[kInterface].set;
    const std::optional<PixelLayout> layout = LayoutOfFormat(bank.Peek(set + fe::kDmaFormat));
    const uint32_t stride = bank.Peek(set + fe::kDmaStride) & fe::kStrideBits.Mask();
    EXPECT_TRUE(layout.has_value());
    const auto rendered = rendered_.find(capture.frame);
    EXPECT_NE(rendered, rendered_.end()) << "frame " << capture.frame << " was never rendered";
    if (!layout || rendered == rendered_.end()) {
      return written.bytes;
    }
    const uint64_t line = layout->LineBytes(Imx248::kWidth);
    EXPECT_EQ(written.bytes, uint64_t{Imx248::kHeight - 1} * stride + line);
    const std::span<const uint8_t> memory =
        chip_.host_memory().Bytes(written.address, written.bytes);
    std::vector<uint16_t> pixels(Imx248::kWidth);
    std::vector<uint8_t> packed(line);
    uint64_t wrong = 0;
    for (uint32_t y = 0; y < Imx248::kHeight; ++y) {
      for (uint32_t x = 0; x < Imx248::kWidth; ++x) {
        pixels[x] =
            ToDepth(rendered->second[size_t{y} * Imx248::kWidth + x], Imx248::kBits, layout->bits);
      }
      layout->Pack(pixels, packed);
      for (uint64_t i = 0; i < line; ++i) {
        wrong += memory[y * stride + i] != packed[i];
      }
    }
    return wrong;
  }

  /// Keeps the frame description of a frame's host metadata buffer, before the buffer is lent
  /// again.
  void KeepInputSection(const IriskStreams::Frame& frame) {
    if (!frame.meta) {
      return;
    }
    for (const IriskStreams::Returned& buffer : frame.buffers) {
      if (IriskStreams::KindOf(buffer.pool) == IriskStreams::kMetaDataKind) {
        Keep(buffer, frame.meta->sectionOffset[irisk::kHostMetaInput],
             &inputs_[frame.meta->frameCount]);
        Keep(buffer, frame.meta->sectionOffset[irisk::kHostMetaColour],
             &colours_[frame.meta->frameCount]);
      }
    }
  }
  template <typename Section>
  void Keep(const IriskStreams::Returned& buffer, uint32_t offset, Section* kept) {
    if (offset != 0 && offset + sizeof *kept <= meta_bytes_) {
      const std::span<uint8_t> bytes =
          chip_.host_memory().Bytes(buffer.planes[0] + offset, sizeof *kept);
      std::memcpy(kept, bytes.data(), sizeof *kept);
    }
  }

  /// Runs until `count` frames have come back, lending each frame's buffers again as it comes;
  /// every raw buffer that interface 0 writes on the way is judged as it is written.
  std::vector<IriskStreams::Frame> Stream(size_t count, Time timeout) {
    std::vector<IriskStreams::Frame> frames;
    const Time end = chip_.Now() + timeout;
    size_t judged = front_end().written().size();
    while (frames.size() < count && chip_.Now() < end) {
      chip_.TryRunUntil(
          [&] { return !streams_->frames().empty() || front_end().written().size() > judged; },
          end - chip_.Now());
      const std::vector<IspFrontEnd::Written>& written = front_end().written();
      for (; judged < written.size(); ++judged) {
        if (written[judged].interface == kInterface &&
            written[judged].dma == fe::kSifDma[kInterface].dma) {
          uint32_t number = 0;
          EXPECT_EQ(RawDifferences(written[judged], &number), 0u) << "raw frame " << number;
          raw_frames_.push_back(number);
        }
      }
      while (!streams_->frames().empty()) {
        IriskStreams::Frame frame = std::move(streams_->frames().front());
        streams_->frames().pop_front();
        KeepInputSection(frame);
        for (const IriskStreams::Returned& buffer : frame.buffers) {
          streams_->Relend(buffer);
        }
        frames.push_back(std::move(frame));
      }
    }
    return frames;
  }

  /// The sensor's numbers of the next frames that come back, up to `count`, each lent again.
  std::vector<uint32_t> FrameCounts(size_t count) {
    std::vector<uint32_t> counts;
    while (counts.size() < count && streams_->AwaitFrames(1, 3 * kFramePeriod)) {
      const IriskStreams::Frame frame = FrameTakeAndRelend(*streams_);
      EXPECT_TRUE(frame.meta.has_value());
      counts.push_back(frame.meta.has_value() ? frame.meta->frameCount : 0);
    }
    return counts;
  }
  /// The model does not measure the AF tiles that the channel asks for; nothing else may be amiss
  /// in the statistics pipes.
  void ExpectNoStatisticsFault() {
    for (const IspStatistics::Fault& fault : host_.board.isp.statistics.faults()) {
      if (fault.kind != IspStatistics::FaultKind::kNotMeasured) {
        ADD_FAILURE() << "statistics pipe " << fault.pipe << ": " << fault.text;
      }
    }
  }

  std::optional<IriskStreams> streams_;
  uint32_t meta_bytes_ = 0;
  uint32_t width_ = kWidth, height_ = kHeight;  // the preview, which a test may enlarge
  std::shared_ptr<Scene> scene_ =
      std::make_shared<Scene>(Scene::Chart(Imx248::kWidth, Imx248::kHeight, Illuminant::kD65));
  std::map<uint32_t, std::vector<uint16_t>> rendered_;
  std::map<uint32_t, double> levels_;  // mean DN above the pedestal, by the sensor's frame
  std::vector<uint32_t> raw_frames_;   // the sensor's numbers of the raw buffers judged
  std::map<uint32_t, irisk::sCIspMetaDataSharedInput> inputs_;  // by the frame's count
  std::map<uint32_t, irisk::sCIspMetaDataSharedAWB> colours_;   // likewise
};

// Every frame the sensor sends reaches memory as it was sent: each raw buffer holds the model's
// frame, packed as the channel's layout says, whole, one for each of the sensor's frames at its 30
// frames a second, none missed. The host gets each of them, numbered as the sensor counts them,
// a frame period apart.
TEST_F(IriskSensorStream, EachRawBufferIsTheModelsFrameByteForByte) {
  constexpr size_t kFrames = 8;
  const std::vector<IriskStreams::Frame> frames = Stream(kFrames, 20 * kFramePeriod);
  ASSERT_EQ(frames.size(), kFrames);
  // The sensor's mode as the model took it from the start list: 1296 x 736, 30 frames a second.
  const SensorMode& mode = model().stream().mode();
  EXPECT_EQ(mode.width, Imx248::kWidth);
  EXPECT_EQ(mode.height, Imx248::kHeight);
  EXPECT_EQ(model().InEffectFor(1).frame_lines, Imx248::kFrameLength);
  EXPECT_EQ(model().InEffectFor(1).line_length, Imx248::kLineLength);
  EXPECT_EQ(VirtualSensor::FramePeriod(mode, Imx248::kFrameLength), kFramePeriod);
  // Every raw buffer was judged as it was written: one for each frame, in the sensor's order.
  ASSERT_GE(raw_frames_.size(), kFrames);
  for (size_t n = 0; n < raw_frames_.size(); ++n) {
    EXPECT_EQ(raw_frames_[n], raw_frames_[0] + n);
  }
  EXPECT_FALSE(HasLogged("missedArmCount"));
  EXPECT_FALSE(HasLogged("vuvSemaWait timeout"));
  for (const IspFrontEnd::Capture& capture : front_end().captures()) {
    if (capture.done != 0) {
      EXPECT_EQ(capture.lines_written, Imx248::kHeight) << capture.frame;
      EXPECT_EQ(capture.lines_lost, 0u) << capture.frame;
    }
  }
  EXPECT_TRUE(front_end().faults().empty());
  const auto start = [](const IriskStreams::Frame& frame) {
    return uint64_t{frame.meta->frameTimeHigh} << 32 | frame.meta->frameTimeLow;
  };
  // The stamp is the time code that the interface latched when the simulator delivered the frame's
  // start, which the firmware's own work can move by a few ticks of the 6 MHz code: a period
  // matches to within 20 ticks, about 3 microseconds.
  constexpr double kStampTicks = 20.0;
  for (size_t n = 0; n < frames.size(); ++n) {
    ASSERT_TRUE(frames[n].meta.has_value());
    EXPECT_EQ(frames[n].meta->frameCount, frames[0].meta->frameCount + n);
    if (n >= 2) {
      const uint64_t period = start(frames[1]) - start(frames[0]);
      EXPECT_NEAR(static_cast<double>(start(frames[n]) - start(frames[n - 1])),
                  static_cast<double>(period), kStampTicks);
    }
  }
}

// The receiver runs from the channel's start to its stop: the stop turns it off, and the sensor's
// frames no longer reach the sensor interface.
TEST_F(IriskSensorStream, TheChannelsStopTurnsTheReceiverOff) {
  ASSERT_EQ(Stream(2, 20 * kFramePeriod).size(), 2u);
  EXPECT_TRUE(host_.board.mipi.Running(IriskBoard::kImx248Receiver));
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_STOP, 0, 10 * kFramePeriod), kDone);
  EXPECT_FALSE(host_.board.mipi.Running(IriskBoard::kImx248Receiver));
  const size_t captured = front_end().captures().size();
  chip_.RunFor(4 * kFramePeriod);
  EXPECT_EQ(front_end().captures().size(), captured);
}

// Each frame's host metadata names what the model says was in effect for it: the integration, the
// analogue and digital gains and the frame length, through the sensor's latencies. The sensor
// takes a frame length a frame before the integration written with it, and runs only its even
// part; the metadata names the length that the frame ran all the same. A dark scene makes the
// exposure loop change the integration on most frames and lengthen the frame.
TEST_F(IriskSensorStream, TheHostMetadataNamesWhatTheModelSaysWasInEffect) {
  // A dark grey field, first in 16 times the light and then in a sixteenth of it: the loop comes
  // down, then climbs, runs out of integration within the frame and has to lengthen it.
  constexpr double kDarkGrey = 0.02;
  constexpr uint32_t kDarkFrom = 10;
  LookAtAGreyField(kDarkGrey);
  scene_->SetBrightnessSteps({{0, Scene::kMostBrightness}, {kDarkFrom, Scene::kLeastBrightness}});
  const std::vector<IriskStreams::Frame> frames = Stream(24, 60 * kFramePeriod);
  ASSERT_EQ(frames.size(), 24u);
  std::set<uint32_t> exposures, lengths;
  for (const IriskStreams::Frame& frame : frames) {
    ASSERT_TRUE(frame.meta.has_value() && frame.exposure.has_value());
    const uint32_t number = frame.meta->frameCount;  // the sensor's count
    SCOPED_TRACE(testing::Message() << "frame " << number);
    ASSERT_TRUE(inputs_.contains(number));
    const Imx248::InEffect effect = model().InEffectFor(number);
    // The frame's time in the metadata, in the sensor's lines.
    EXPECT_EQ(std::lround(inputs_[number].frameTime / effect.line_time_us()), effect.frame_lines);
    lengths.insert(effect.frame_lines);
    ASSERT_NE(frame.exposure->exposureTimeUs, kNoExposure) << "the start's exposure is named";
    EXPECT_NEAR(frame.exposure->exposureTimeUs, effect.integration_us(), 1.0);
    EXPECT_NEAR(frame.exposure->analogGain, effect.analog_gain() * 256, 1.0);
    EXPECT_EQ(frame.exposure->sensorDigitalGain, effect.digital_gain);
    exposures.insert(effect.coarse_lines);
  }
  // The loop moved the exposure often enough, and lengthened the frame, for the latencies to show.
  EXPECT_GE(exposures.size(), 6u);
  EXPECT_GE(lengths.size(), 2u);
}

// The exposure loop, judged by the model's own frames: the mean above the pedestal follows the
// integration times the gains while nothing clips, and after the scene becomes 16 times brighter,
// or 16 times darker, the loop brings the level back within 10% of where it settled, within 12
// frames, and keeps it there. The darker scene needs the exposure-gain table's gain as well as
// the longest integration.
class IriskSensorStep : public IriskSensorStream, public testing::WithParamInterface<double> {};

TEST_P(IriskSensorStep, AfterABrightnessStepTheExposureLoopRestoresTheRawLevel) {
  constexpr uint32_t kStep = 30, kBound = 12, kEnd = 46;
  // The light falls to a sixteenth soon after the start, so that the level drops into the range
  // where nothing clips and the loop climbs through it, and comes back well before the step.
  constexpr uint32_t kDark = 6, kLightBack = kStep / 2;
  scene_->SetBrightnessSteps(
      {{kDark, Scene::kLeastBrightness}, {kLightBack, 1.0}, {kStep, GetParam()}});
  ASSERT_GE(Stream(kEnd, 2 * kEnd * kFramePeriod).size(), size_t{kEnd});
  // Physics: level / (integration x gains x brightness) is one constant below clipping.
  std::vector<double> ratios;
  for (const auto& [number, level] : levels_) {
    const Imx248::InEffect m = model().InEffectFor(number);
    // Above a few DN, where rounding to whole DN no longer shows, and below the level at which
    // the brightest patches begin to clip.
    constexpr double kAboveRounding = 10, kBelowClipping = 150;
    if (level > kAboveRounding && level < kBelowClipping) {
      ratios.push_back(level / (m.integration_us() * m.analog_gain() * m.digital_gain / 256 *
                                scene_->Brightness(number)));
    }
  }
  ASSERT_GE(ratios.size(), 3u);  // the loop passes that range in a few frames as it starts
  const auto [low, high] = std::ranges::minmax(ratios);
  EXPECT_LT(high / low, 1.03);
  // The loop: settled before the step, back within the bound after it, and staying.
  const double settled = (levels_[kStep - 3] + levels_[kStep - 2] + levels_[kStep - 1]) / 3;
  EXPECT_GT(std::max(levels_[kStep] / settled, settled / levels_[kStep]), 2.0) << "the step shows";
  for (uint32_t n = kStep - 3; n < kEnd; ++n) {
    if (n < kStep || n >= kStep + kBound) {
      EXPECT_NEAR(levels_[n] / settled, 1.0, 0.10) << "frame " << n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Brighter, IriskSensorStep, testing::Values(Scene::kMostBrightness));
INSTANTIATE_TEST_SUITE_P(Darker, IriskSensorStep, testing::Values(Scene::kLeastBrightness));

// The same steps on a grey field, of which no part clips at the level the loop holds, judged by the
// loop's own band: the exposure loop holds its target of 200 within a stable range of 8, that is
// within 4 %, and for steps of up to 16 times its reference model needs at most 10 frames to reach
// the band. So after the step the raw level comes back within 4 % of the level settled before it,
// where the loop was stable, within 10 frames, and stays there; on every frame that does not clip
// the level follows the integration times the gains. (On the chart the near-white patches clip at
// that level, so the level falls less than the exposure as the loop comes down from above.)
class IriskSensorGreyStep : public IriskSensorStream, public testing::WithParamInterface<double> {
 protected:
  IriskSensorGreyStep() {
    constexpr double kMidGrey = 0.18;
    LookAtAGreyField(kMidGrey);
  }
};

TEST_P(IriskSensorGreyStep, TheLoopIsBackInItsBandWithinTheBound) {
  constexpr uint32_t kStep = 30, kBound = 10, kEnd = 50;
  constexpr double kBand = 8.0 / 200;
  scene_->SetBrightnessSteps({{kStep, GetParam()}});
  ASSERT_GE(Stream(kEnd, 2 * kEnd * kFramePeriod).size(), size_t{kEnd});
  std::vector<double> ratios;
  for (const auto& [number, level] : levels_) {
    const Imx248::InEffect m = model().InEffectFor(number);
    // Above rounding, and below the full scale that a 16 times brighter field reaches at once.
    constexpr double kAboveRounding = 10,
                     kBelowClipping = 0.9 * (Imx248::kMaxValue - Imx248::kPedestal);
    if (level > kAboveRounding && level < kBelowClipping) {
      ratios.push_back(level / (m.integration_us() * m.analog_gain() * m.digital_gain / 256 *
                                scene_->Brightness(number)));
    }
  }
  ASSERT_GE(ratios.size(), 10u);
  const auto [low, high] = std::ranges::minmax(ratios);
  EXPECT_LT(high / low, 1.03);
  const double settled = (levels_[kStep - 3] + levels_[kStep - 2] + levels_[kStep - 1]) / 3;
  std::optional<uint32_t> entered;
  for (uint32_t n = kStep; n < kEnd; ++n) {
    const bool inside = std::abs(levels_[n] / settled - 1) <= kBand;
    if (!entered && inside) {
      entered = n - kStep;
    }
    EXPECT_TRUE(!entered || inside) << "left the band on frame " << n << ": " << levels_[n];
  }
  ASSERT_TRUE(entered.has_value()) << "never back in the band";
  EXPECT_LE(*entered, kBound);
  RecordProperty("frames_to_band", std::to_string(*entered));
}

INSTANTIATE_TEST_SUITE_P(Brighter, IriskSensorGreyStep, testing::Values(Scene::kMostBrightness));
INSTANTIATE_TEST_SUITE_P(Darker, IriskSensorGreyStep, testing::Values(Scene::kLeastBrightness));

// An exposure lock that the host asks while the channel is paused in standby takes effect at once:
// no frame can come to take it before the resume, which the host sends after the lock's answer.
// The resumed stream keeps the locked exposure although the scene became 16 times brighter (past
// the sensor's two frames of latency, in which what was sent before the pause lands), and after
// the resume command the loop follows the scene down again.
TEST_F(IriskSensorStream, AnExposureLockInStandbyHoldsTheResumedStream) {
  constexpr size_t kLatency = 2;
  // The integration time and analogue gain of each exposed frame, past the first `skip` of them.
  const auto exposures = [](const std::vector<IriskStreams::Frame>& frames, size_t skip) {
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    for (const IriskStreams::Frame& frame : frames) {
      if (frame.exposure.has_value() && frame.exposure->exposureTimeUs != kNoExposure) {
        seen.emplace_back(frame.exposure->exposureTimeUs, frame.exposure->analogGain);
      }
    }
    seen.erase(seen.begin(), seen.begin() + static_cast<ptrdiff_t>(std::min(skip, seen.size())));
    return seen;
  };
  const std::vector<IriskStreams::Frame> before = Stream(8, 20 * kFramePeriod);
  ASSERT_EQ(before.size(), 8u);
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_STANDBY, 1, 10 * kFramePeriod), kDone);
  const Time asked = chip_.Now();
  EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_AE_UPDATE_SUSPEND, 0, 5 * kSecond), kDone);
  EXPECT_LT(chip_.Now() - asked, kFramePeriod) << "the lock waited";
  EXPECT_FALSE(HasLogged("no frame took the lock"));
  // Every frame after the pause sees the brighter scene.
  scene_->SetBrightnessSteps({{before.back().meta->frameCount + 1, Scene::kMostBrightness}});
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_STANDBY, 0, 10 * kFramePeriod), kDone);
  const std::vector<IriskStreams::Frame> held = Stream(8, 20 * kFramePeriod);
  ASSERT_EQ(held.size(), 8u) << "the resumed stream stopped";
  // The first frames back may come without their metadata.
  const auto locked = exposures(held, kLatency);
  ASSERT_GE(locked.size(), held.size() - 2 * kLatency);
  EXPECT_EQ(std::set(locked.begin(), locked.end()).size(), 1u) << "the lock did not hold";

  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_AE_UPDATE_RESUME, 0, 10 * kFramePeriod), kDone);
  const auto resumed = exposures(Stream(8, 20 * kFramePeriod), 0);
  ASSERT_FALSE(resumed.empty());
  EXPECT_LT(resumed.back().first, locked.back().first) << "the loop stayed locked";
  EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_STOP, 0, 10 * kFramePeriod), kDone);
  EXPECT_EQ(host_.commands.StrayAnswers(), 0u);
}

// Frames that cease: the sensor loses its link just after a frame's V-sync, and that frame never
// ends. Four of the capture's frame periods after that frame started, and not before, the capture
// reports the time-out; the channel's stop, which no frame done will answer, is answered by the
// capture's stop watchdog.
TEST_F(IriskSensorStream, FramesThatCeaseGiveAFrameDoneTimeoutAfterFourFramePeriods) {
  ASSERT_EQ(Stream(4, 20 * kFramePeriod).size(), 4u);
  const uint32_t seen = model().frames();
  ASSERT_TRUE(chip_.TryRunUntil([&] { return model().frames() > seen; }, 2 * kFramePeriod));
  const Time last = chip_.Now();
  model().stream().Halt();
  // The capture's own rate for the sensor's mode is 30 frames a second: its period in the
  // kernel's whole milliseconds is 33. The watchdog restarts as the capture takes each frame's
  // start, within a kernel tick of the V-sync.
  constexpr Time kCapturePeriod = 33 * kMillisecond;
  const auto timed_out = [&] {
    return HasLogged("ICWrapperMultiSyncCamsCore00: Frame done timeout! rvsync signaled");
  };
  EXPECT_FALSE(chip_.TryRunUntil(timed_out, 4 * kCapturePeriod - 2 * kMillisecond))
      << "after " << ToSeconds(chip_.Now() - last) << " s";
  ASSERT_TRUE(chip_.TryRunUntil(timed_out, 4 * kMillisecond));
  EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_STOP, 0, 40 * kFramePeriod), kDone);
  EXPECT_EQ(host_.commands.StrayAnswers(), 0u);
}

// The buffers that the host lends at the channel's metadata size hold every section the capture
// lists: each returned frame's host metadata has its colour section, whole, inside the buffer.
TEST_F(IriskSensorStream, EachFramesHostMetadataListsItsColourSection) {
  const std::vector<IriskStreams::Frame> frames = Stream(6, 20 * kFramePeriod);
  ASSERT_EQ(frames.size(), 6u);
  for (const IriskStreams::Frame& frame : frames) {
    ASSERT_TRUE(frame.meta.has_value());
    const uint32_t offset = frame.meta->sectionOffset[irisk::kHostMetaColour];
    EXPECT_NE(offset, 0u) << "frame " << frame.meta->frameCount;
    EXPECT_LE(offset + sizeof(irisk::sCIspMetaDataSharedAWB), meta_bytes_);
  }
  EXPECT_FALSE(HasLogged("holds sections up to byte"));
}

// The white-balance loop runs on the stream: from its first frames on, each frame's colour section
// carries a result (a colour temperature and gains with green at 1), and the engine's last job
// applied the gains of one of those results in its white-balance stage, each Bayer site by its
// colour.
TEST_F(IriskSensorStream, WhiteBalanceResultsReachTheColourSectionAndTheEngine) {
  scene_ = std::make_shared<Scene>(Scene::Chart(Imx248::kWidth, Imx248::kHeight, Illuminant::kA));
  model().SetScene(scene_);
  constexpr size_t kFrames = 12;
  ASSERT_EQ(Stream(kFrames, 3 * kFrames * kFramePeriod).size(), kFrames);
  std::set<std::pair<uint16_t, uint16_t>> reported;  // red and blue, green being 4096
  for (const auto& [number, colour] : colours_) {
    if (number < colours_.begin()->first + 2) {
      continue;  // the frames that left before the loop's first result
    }
    SCOPED_TRACE(testing::Message() << "frame " << number);
    EXPECT_EQ(colour.valid, 1u);
    EXPECT_GE(colour.cct, 2500u);
    EXPECT_LE(colour.cct, 6500u);
    EXPECT_EQ(colour.wbGain[1], 4096u);
    EXPECT_GE(colour.wbGain[0], 2048u);
    EXPECT_GE(colour.wbGain[2], 2048u);
    reported.insert({colour.wbGain[0], colour.wbGain[2]});
  }
  ASSERT_FALSE(reported.empty());
  // The engine's last job: its white-balance stage is on, and its gains are a reported result's.
  const std::optional<std::array<double, 4>> gains = LastWhiteBalanceGains();
  ASSERT_TRUE(gains.has_value());
  const double green = (*gains)[0];
  ASSERT_GT(green, 0);
  EXPECT_EQ((*gains)[3], green);
  const auto applied = std::make_pair(static_cast<uint16_t>((*gains)[1] * 4096 / green + 0.5),
                                      static_cast<uint16_t>((*gains)[2] * 4096 / green + 0.5));
  EXPECT_TRUE(reported.contains(applied)) << applied.first << ", " << applied.second;
}

// The streaming checks with the real sensor and the exposure and white-balance loops running on
// a chart whose light steps: each frame comes back whole (its host metadata and its preview, of
// this channel), in order, numbered as the sensor counts, a sensor's frame period apart; each
// lent buffer comes back once; the firmware's work between two returned frames stays within the
// frame budget of 8,000,000 instructions; and the stops leave nothing lent and nothing stray.
TEST_F(IriskSensorStream, TheStreamingChecksHoldWithTheSensorAndItsLoops) {
  constexpr uint32_t kFrames = 30;
  constexpr uint64_t kFrameBudget = 8'000'000;  // instructions a frame
  scene_->SetBrightnessSteps({{10, 4.0}, {20, 1.0}});
  const Core& core = host_.board.core;
  std::vector<IriskStreams::Frame> frames;
  std::vector<uint64_t> work;  // the core's instructions at each frame's return
  const Time end = chip_.Now() + 3 * kFrames * kFramePeriod;
  while (frames.size() < kFrames && chip_.Now() < end) {
    chip_.TryRunUntil([&] { return !streams_->frames().empty(); }, end - chip_.Now());
    while (!streams_->frames().empty()) {
      work.push_back(core.instructions());
      frames.push_back(std::move(streams_->frames().front()));
      streams_->frames().pop_front();
      for (const IriskStreams::Returned& buffer : frames.back().buffers) {
        streams_->Relend(buffer);
      }
    }
  }
  ASSERT_EQ(frames.size(), kFrames);
  uint64_t most = 0;
  for (size_t n = 0; n < frames.size(); ++n) {
    const IriskStreams::Frame& frame = frames[n];
    SCOPED_TRACE(testing::Message() << "frame " << n);
    ASSERT_EQ(frame.buffers.size(), 2u);
    std::set<uint32_t> kinds;
    for (const IriskStreams::Returned& buffer : frame.buffers) {
      kinds.insert(IriskStreams::KindOf(buffer.pool));
      EXPECT_EQ(buffer.pool / 32, kChannel);
    }
    EXPECT_EQ(kinds, (std::set<uint32_t>{IriskStreams::kMetaDataKind, IriskStreams::kPreviewKind}));
    ASSERT_TRUE(frame.meta.has_value());
    EXPECT_EQ(frame.meta->frameCount, frames[0].meta->frameCount + n);
    if (n > 0) {
      const uint64_t start = uint64_t{frame.meta->frameTimeHigh} << 32 | frame.meta->frameTimeLow;
      const IriskStreams::Frame& before = frames[n - 1];
      const uint64_t previous =
          uint64_t{before.meta->frameTimeHigh} << 32 | before.meta->frameTimeLow;
      EXPECT_GT(frame.arrived, before.arrived);
      EXPECT_GT(start, previous);
      // The first returns follow the start's own work; the budget holds for a running stream.
      if (n >= 3) {
        most = std::max(most, work[n] - work[n - 1]);
      }
    }
  }
  EXPECT_LE(most, kFrameBudget);
  RecordProperty("most_instructions_between_frames", std::to_string(most));
  EXPECT_TRUE(streams_->strays().empty());
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_STOP, 0, 10 * kFramePeriod), kDone);
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_BUFFER_RETURN), kDone);
  channels_.RunUntilQuiet();
  EXPECT_EQ(streams_->Outstanding(), 0u);
  EXPECT_EQ(StartStop(irisk::CISP_CMD_STOP, 1u << kChannel), kDone);
  chip_.RunFor(2 * kFramePeriod);
  EXPECT_TRUE(streams_->strays().empty());
  EXPECT_EQ(host_.commands.StrayAnswers(), 0u);
}

// The frame budget at the largest preview that the configurator plans for, with the IMX248 and
// its loops: while the chart's light steps down and up, the firmware's work between two returned
// frames of a running stream stays within 8,000,000 instructions, and each frame comes back with
// its host metadata and a preview of that size.
class IriskSensorLargestPreview : public IriskSensorStream {
 protected:
  IriskSensorLargestPreview() {
    width_ = kFrameCostWidth;
    height_ = kFrameCostHeight;
  }
};

TEST_F(IriskSensorLargestPreview, AFrameStaysWithinItsBudgetWhileTheLoopsRun) {
  constexpr uint32_t kFrames = 16;
  constexpr uint64_t kFrameBudget = 8'000'000;  // instructions a frame
  scene_->SetBrightnessSteps({{6, 1.0 / 4}, {11, 1.0}});
  const Core& core = host_.board.core;
  std::vector<uint64_t> work;  // the core's instructions at each frame's return
  std::set<uint32_t> exposures;
  size_t previews = 0;
  const Time end = chip_.Now() + 3 * kFrames * kFramePeriod;
  while (work.size() < kFrames && chip_.Now() < end) {
    chip_.TryRunUntil([&] { return !streams_->frames().empty(); }, end - chip_.Now());
    while (!streams_->frames().empty()) {
      work.push_back(core.instructions());
      const IriskStreams::Frame frame = FrameTakeAndRelend(*streams_);
      ASSERT_TRUE(frame.meta.has_value());
      ASSERT_TRUE(frame.exposure.has_value());
      exposures.insert(frame.exposure->exposureTimeUs);
      for (const IriskStreams::Returned& buffer : frame.buffers) {
        if (IriskStreams::KindOf(buffer.pool) == IriskStreams::kPreviewKind) {
          ++previews;
          EXPECT_EQ(buffer.lengths,
                    (std::vector<uint32_t>{width_ * height_, width_ * height_ / 2}));
        }
      }
    }
  }
  ASSERT_EQ(work.size(), kFrames);
  EXPECT_EQ(previews, kFrames);
  // The first returns follow the start's own work; the budget holds for a running stream.
  uint64_t most = 0;
  for (size_t n = 3; n < work.size(); ++n) {
    most = std::max(most, work[n] - work[n - 1]);
  }
  EXPECT_LE(most, kFrameBudget);
  RecordProperty("most_instructions_between_frames", std::to_string(most));
  // The exposure loop ran: the steps moved the exposure.
  EXPECT_GE(exposures.size(), 3u);
}

// From the raw frame alone: the chart's layout of the scene's header, the sensor's pedestal and
// full scale, the RGGB mosaic. Each grey patch that no site of clips, balanced by the gains that
// the engine's white-balance stage applied, must have R/G and B/G within 3 % of 1; the colour
// temperature that the firmware reported must lie within the bound of the illuminant's correlated
// colour temperature, which this judge computes itself: the illuminant's spectrum (CIE A, D65, F2
// as python3-colormath ships them, or Planck's law) against the CIE 1931 observer, then the nearest
// point of the Planckian locus in the CIE 1960 (u, v) plane.
constexpr const char* kWhiteBalanceJudge = R"(
import sys, numpy as np
import colormath.spectral_constants as sc
path, name, gr, gb, cct, bound = sys.argv[1], sys.argv[2], *map(float, sys.argv[3:7])
w, h, pedestal, full = 1296, 736, 64, 1023
raw = np.fromfile(path, dtype='<u2').reshape(h, w).astype(float)
worst = 0
balanced = []
for n in range(18, 24):
    c, r = n % 6, n // 6
    x0, x1, y0, y1 = c * w // 6, (c + 1) * w // 6, r * h // 4, (r + 1) * h // 4
    mx, my = round((x1 - x0) * 0.15), round((y1 - y0) * 0.15)
    p = raw[y0 + my:y1 - my, x0 + mx:x1 - mx]
    if p.max() >= full:
        continue
    oy, ox = (y0 + my) % 2, (x0 + mx) % 2
    site = lambda dy, dx: p[(dy + oy) % 2::2, (dx + ox) % 2::2].mean() - pedestal
    red, green, blue = site(0, 0), (site(0, 1) + site(1, 0)) / 2, site(1, 1)
    if green < 20:
        continue  # too dark to judge a colour by
    ratios = (red * gr / green, blue * gb / green)
    balanced.append((n, ratios))
    worst = max(worst, *(abs(q - 1) for q in ratios))
wl = np.arange(340, 831, 10.0)
observer = [np.asarray(v, float) for v in (sc.STDOBSERV_X2, sc.STDOBSERV_Y2, sc.STDOBSERV_Z2)]
def planck(t):
    l = wl * 1e-9
    return 1 / (l ** 5 * np.expm1(1.4387769e-2 / (l * t)))
def uv(spd):
    x, y, z = ((spd * o).sum() for o in observer)
    return 4 * x / (x + 15 * y + 3 * z), 6 * y / (x + 15 * y + 3 * z)
spd = planck(4000.0) if name == 'P4000' else np.asarray(sc.REF_ILLUM_TABLE[name.lower()], float)
u0, v0 = uv(spd)
kelvins = np.arange(1500.0, 12000.0, 1.0)
locus = np.array([uv(planck(t)) for t in kelvins])
truth = kelvins[np.argmin(np.hypot(locus[:, 0] - u0, locus[:, 1] - v0))]
print(name, 'greys balanced', [(n, round(a, 4), round(b, 4)) for n, (a, b) in balanced],
      'worst', round(worst, 4), 'cct', cct, 'of', truth)
ok = len(balanced) >= 2 and worst <= 0.03 and abs(cct - truth) <= bound
sys.exit(0 if ok else 1)
)";

// The white-balance loop on the chart with the host's tuning for the sensor: once it has settled,
// the greys come out neutral and the colour temperature is the light's, judged from outside.
class IriskSensorWhiteBalance : public IriskSensorStream,
                                public testing::WithParamInterface<Illuminant> {
 protected:
  IriskSensorWhiteBalance() {
    scene_ = std::make_shared<Scene>(Scene::Chart(Imx248::kWidth, Imx248::kHeight, GetParam()));
    model().SetScene(scene_);
  }
  void BeforeStart() override { ASSERT_EQ(SendImx248Tuning(host_.commands, kChannel), kDone); }
};

TEST_P(IriskSensorWhiteBalance, GreysComeOutNeutralAtTheLightsColourTemperature) {
  constexpr size_t kFrames = 100;
  ASSERT_EQ(Stream(kFrames, 3 * kFrames * kFramePeriod).size(), kFrames);
  ASSERT_FALSE(rendered_.empty());
  ASSERT_FALSE(colours_.empty());
  const irisk::sCIspMetaDataSharedAWB& last = colours_.rbegin()->second;
  EXPECT_EQ(last.valid, 1u);
  // The gains of the engine's last job, green at 1.
  const std::optional<std::array<double, 4>> gains = LastWhiteBalanceGains();
  ASSERT_TRUE(gains.has_value());
  ASSERT_GT((*gains)[0], 0);
  const double red = (*gains)[1] / (*gains)[0];
  const double blue = (*gains)[2] / (*gains)[0];

  const IlluminantInfo& light = Scene::Info(GetParam());
  const std::string path = testing::TempDir() + "white_balance_" + light.name + ".raw";
  const std::vector<uint16_t>& raw = rendered_.rbegin()->second;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(raw.data()),
             static_cast<std::streamsize>(raw.size() * sizeof raw[0]));
  const std::string script = testing::TempDir() + "white_balance_judge.py";
  std::ofstream(script) << kWhiteBalanceJudge;
  const double bound = GetParam() == Illuminant::kF2 ? 300 : 150;
  const std::string command = fmt::format("/usr/bin/python3 {} {} {} {} {} {} {}", script, path,
                                          light.name, red, blue, last.cct, bound);
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

INSTANTIATE_TEST_SUITE_P(Lights, IriskSensorWhiteBalance,
                         testing::Values(Illuminant::kA, Illuminant::kD65, Illuminant::kF2,
                                         Illuminant::kPlanck4000),
                         [](const testing::TestParamInfo<Illuminant>& info) {
                           return std::string(Scene::Info(info.param).name);
                         });

// A frame whose statistics pass the room that their DMA was given loses them alone: the pipe
// writes none of that frame's main area, still ends the frame, and the next frame, programmed
// afresh, is measured whole. Here one frame's room is cut to 16 words after the statistics filter
// programmed it, as a reset of the block would leave it.
TEST_F(IriskSensorStream, AFrameWhoseStatisticsPassTheirRoomLosesThemAlone) {
  constexpr unsigned kSensorSource = 0;    // the sensor interface's source on channel 0
  constexpr uint32_t kMainRoom = 0x90B78;  // pipe 0's main-area room, in words
  IspHardware& isp = host_.board.isp;
  ASSERT_TRUE(streams_->AwaitFrames(2, 20 * kFramePeriod));
  bool cut = false;
  isp.top_level.on_start = [&, start = isp.top_level.on_start](unsigned source, uint32_t go) {
    if (!cut && source == kSensorSource) {
      cut = true;
      isp.banks[0].Write(kMainRoom, 4, 16);
    }
    start(source, go);
  };
  std::vector<uint32_t> counts;
  while (counts.size() < 6 && streams_->AwaitFrames(1, 3 * kFramePeriod)) {
    const IriskStreams::Frame frame = FrameTakeAndRelend(*streams_);
    ASSERT_TRUE(frame.meta.has_value());
    counts.push_back(frame.meta->frameCount);
  }
  ASSERT_TRUE(cut);
  ASSERT_EQ(counts.size(), 6u) << "the stream stopped";
  for (size_t n = 1; n < counts.size(); ++n) {
    EXPECT_EQ(counts[n], counts[0] + n);
  }
  std::vector<IspStatistics::Fault> too_small;
  std::ranges::copy_if(isp.statistics.faults(), std::back_inserter(too_small),
                       [](const IspStatistics::Fault& fault) {
                         return fault.kind == IspStatistics::FaultKind::kTooSmall;
                       });
  ASSERT_EQ(too_small.size(), 1u);
  // The frames after it are measured and written again, each within its room.
  const auto writes_after =
      std::ranges::count_if(isp.statistics.written(), [&](const IspStatistics::Written& written) {
        return written.pipe == 0 && written.time > too_small[0].time;
      });
  EXPECT_GE(writes_after, 3);
}

// A colour-histogram capture that the host asks for while the channel streams, with the host's
// tuning, so that the chart's colours fall inside the chroma histogram: the host's buffer, from the
// word after the channel, gets the 16,384 bytes of one frame's colour histogram as the statistics
// pipe measured it, and nothing past them.
class IriskSensorColourHistogram : public IriskSensorStream {
 protected:
  static constexpr uint32_t kAt = 0x0C;  // after the head and the channel word
  static constexpr uint32_t kRoom = kAt + irisk::kColorHistogramBytes;
  static constexpr uint32_t kGuard = 64;
  static constexpr uint8_t kUnwritten = 0xA5;

  void BeforeStart() override { ASSERT_EQ(SendImx248Tuning(host_.commands, kChannel), kDone); }

  /// Posts a capture whose room is the histogram's, in a buffer that runs on past it; returns the
  /// message's address.
  uint32_t PostCapture() {
    const uint32_t address = chip_.host_allocator().Allocate(kRoom + kGuard);
    std::vector<uint8_t> message(kRoom + kGuard, kUnwritten);
    irisk::sCIspCmdHeader head{};
    head.id = irisk::CISP_CMD_ORVAK_CH_COLOR_HIST_CAPTURE;
    std::memcpy(message.data(), &head, sizeof head);
    std::memcpy(message.data() + sizeof head, &kChannel, sizeof kChannel);
    channels_.memory().CopyIn(address, message);
    channels_.Post("IO", {address, 0x10, kRoom});
    return address;
  }
  bool Answered(uint32_t address) {
    const std::deque<Slot>& received = channels_.channel("IO").received;
    return std::ranges::find(received, address, &Slot::address) != received.end();
  }
  std::vector<uint8_t> Histogram(uint32_t address) {
    return BytesAt(address + kAt, irisk::kColorHistogramBytes);
  }
  /// Takes the capture's answer: done, within its room, nothing written past it.
  void ExpectDone(uint32_t address, Time timeout = Chip::kDefaultTimeout) {
    const Slot answer = channels_.Await("IO", address, timeout);
    const std::vector<uint8_t> reply = BytesAt(address, sizeof(irisk::sCIspCmdHeader));
    uint16_t status = 0;
    std::memcpy(&status, reply.data() + offsetof(irisk::sCIspCmdHeader, status), sizeof status);
    EXPECT_EQ(status, kDone);
    EXPECT_LE(answer.argument1, kRoom);
    EXPECT_EQ(BytesAt(address + kRoom, kGuard), std::vector<uint8_t>(kGuard, kUnwritten));
  }
};

TEST_F(IriskSensorColourHistogram, ACaptureGetsAFramesHistogramAsThePipeMeasuredIt) {
  // The capture is asked for once the histograms hold the chart: the first frames' leave every
  // bin empty.
  ASSERT_EQ(Stream(15, 45 * kFramePeriod).size(), 15u);
  const uint32_t address = PostCapture();
  const std::vector<uint8_t> unwritten(irisk::kColorHistogramBytes, kUnwritten);
  for (int n = 0; n < 6 && !(Answered(address) && Histogram(address) != unwritten); ++n) {
    Stream(1, 3 * kFramePeriod);
  }
  ASSERT_TRUE(Answered(address));
  ExpectDone(address);
  const std::vector<uint8_t> got = Histogram(address);
  ASSERT_NE(got, unwritten) << "no histogram came";

  // The pipe's main areas of the last frames, each where it was written and not written since: a
  // main area begins with the colour histogram.
  std::set<uint64_t> mains;
  std::optional<Time> previous;
  for (const IspStatistics::Written& written : host_.board.isp.statistics.written()) {
    if (written.pipe != 0) {
      continue;
    }
    if (written.time != previous) {  // a frame's first write is its main area
      mains.insert(written.address);
    }
    previous = written.time;
  }
  bool matched = false;
  for (const uint64_t main : mains) {
    matched = matched || BytesAt(main, irisk::kColorHistogramBytes) == got;
  }
  EXPECT_TRUE(matched) << "the host's bytes are none of the measured histograms";
  // The chart's colours fill some of its bins, and only bins: 32 rows of 64 words, the first 32
  // the bins.
  uint64_t counted = 0, outside = 0;
  for (uint32_t word = 0; word < irisk::kColorHistogramBytes / 4; ++word) {
    uint32_t value = 0;
    std::memcpy(&value, got.data() + 4 * word, sizeof value);
    const uint32_t from = irisk::kChromaHistogramStart / 4;
    const bool bin = word >= from && (word - from) % 64 < irisk::kChromaBins &&
                     (word - from) / 64 < irisk::kChromaBins;
    (bin ? counted : outside) += value;
  }
  EXPECT_GT(counted, 0u);
  EXPECT_EQ(outside, 0u);
  chip_.host_allocator().Free(address);
}

// A multi-camera session of no streams names no channel, yet its tables would take every channel
// off the fixed pipes; a session is only made of streams. So the host's create of none is refused,
// and the channel that starts next streams on its own pipes, its statistics measured as before.
class IriskEmptySession : public IriskSensorStream {
 protected:
  void BeforeStart() override {
    const irisk::sCIspCmdMultiCamSessionCreate session{};
    status_ = host_.commands.Send(irisk::CISP_CMD_MULTICAM_SESSION_CREATE, session).header.status;
  }
  uint16_t status_ = kDone;
};

TEST_F(IriskEmptySession, IsRefusedAndTheNextChannelStreams) {
  EXPECT_EQ(status_, irisk::kCIspCmdStatusFailed);
  EXPECT_EQ(FrameCounts(6).size(), 6u) << "the stream stopped";
  ExpectNoStatisticsFault();
  EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_STOP, 0, 10 * kFramePeriod), kDone);
  EXPECT_EQ(StartStop(irisk::CISP_CMD_STOP, 1u << kChannel), kDone);
  EXPECT_EQ(host_.commands.StrayAnswers(), 0u);
}

// With the channel's statistics taken from memory (property 1 = 3) algorithm control programs the
// statistics blocks and the statistics filter gets no frame. The controller's statistics commands
// then go to algorithm control: a capture is armed there and answered at once, and the controller
// goes on answering its queries and settings while the channel streams on.
class IriskSensorStatisticsFromMemory : public IriskSensorColourHistogram {
 protected:
  void BeforeStart() override {
    IriskSensorColourHistogram::BeforeStart();
    ASSERT_EQ(ChannelPropertyWrite(kChannel, 1, 3), kDone);
  }
};

TEST_F(IriskSensorStatisticsFromMemory, EveryStatisticsCommandIsAnsweredAsTheChannelStreams) {
  ASSERT_EQ(Stream(6, 18 * kFramePeriod).size(), 6u);
  const uint32_t address = PostCapture();
  ExpectDone(address, kFramePeriod);
  chip_.host_allocator().Free(address);

  std::vector<uint8_t> gamma(257 * sizeof(uint16_t));
  for (uint32_t k = 0; k < 257; ++k) {
    const auto value = static_cast<uint16_t>(std::min(k * 16, 4095u));
    std::memcpy(gamma.data() + 2 * k, &value, sizeof value);
  }
  struct sCase {
    uint16_t id;
    std::vector<uint8_t> payload;
    uint32_t room;
  };
  const sCase cases[] = {
      {irisk::CISP_CMD_ORVAK_CH_FESTAT_CONFIG_GET, {}, 0x20},
      {irisk::CISP_CMD_ORVAK_CH_CSC_CONFIG_GET, {}, 0x0C + 27 * 2},
      {irisk::CISP_CMD_ORVAK_CH_COLOR_HIST_CONFIG_GET, {}, 0x50},
      {irisk::CISP_CMD_ORVAK_CH_CSC_GAMMA_SET, gamma, 0},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.id);
    const IriskCommands::Answer answer =
        host_.commands.SendChannel(c.id, kChannel, c.payload, c.room, kFramePeriod);
    EXPECT_EQ(answer.status, kDone);
  }
  EXPECT_EQ(Stream(3, 9 * kFramePeriod).size(), 3u);
}

// What a streaming channel runs on is rebuilt only after its stop: a camera configuration resets
// the channel, a multi-camera session's create rewrites every channel's pipe tables (here for two
// other cameras, which leaves channel 0 without a front end), and its destroy resets the
// statistics blocks to their defaults under the frame in flight. Each is not accepted while the
// channel streams, nor while it is paused in standby, whose resume restarts the stream on what
// is there; the frames go on, counting on, their statistics measured as they were programmed;
// after the stop the same command is taken.
struct sRebuildCommand {
  const char* name;
  uint16_t id;
  bool global;
  bool standby;  // sent while the channel is paused in standby, then resumed
};

class IriskStreamRebuild : public IriskSensorStream,
                           public testing::WithParamInterface<sRebuildCommand> {
 protected:
  uint16_t Send() {
    const sRebuildCommand& command = GetParam();
    if (!command.global) {
      return OnChannel(command.id, 0);
    }
    if (command.id != irisk::CISP_CMD_MULTICAM_SESSION_CREATE) {
      return host_.commands.Send(command.id).status;
    }
    irisk::sCIspCmdMultiCamSessionCreate session{};
    session.streams = 2;
    session.streamMask = 0b110;
    return host_.commands.Send(command.id, session).header.status;
  }
};

TEST_P(IriskStreamRebuild, WaitsForTheChannelsStop) {
  ASSERT_TRUE(streams_->AwaitFrames(2, 20 * kFramePeriod));
  if (GetParam().standby) {
    ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_STANDBY, 1, 10 * kFramePeriod), kDone);
  }
  EXPECT_EQ(Send(), kNotAccepted);
  if (GetParam().standby) {
    ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_STANDBY, 0, 10 * kFramePeriod), kDone);
    // The frames from before the pause; the resumed stream's count goes on past the paused ones.
    while (!streams_->frames().empty()) {
      FrameTakeAndRelend(*streams_);
    }
  }
  const std::vector<uint32_t> counts = FrameCounts(6);
  ASSERT_EQ(counts.size(), 6u) << "the stream stopped";
  for (size_t n = 1; n < counts.size(); ++n) {
    EXPECT_EQ(counts[n], counts[0] + n);
  }
  ExpectNoStatisticsFault();

  EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_STOP, 0, 10 * kFramePeriod), kDone);
  EXPECT_EQ(Send(), kDone);
  EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_BUFFER_RETURN), kDone);
  EXPECT_EQ(StartStop(irisk::CISP_CMD_STOP, 1u << kChannel), kDone);
  EXPECT_EQ(host_.commands.StrayAnswers(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, IriskStreamRebuild,
    testing::Values(
        sRebuildCommand{"ConfigSelect", irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, false, false},
        sRebuildCommand{"SessionCreate", irisk::CISP_CMD_MULTICAM_SESSION_CREATE, true, false},
        sRebuildCommand{"SessionDestroy", irisk::CISP_CMD_MULTICAM_SESSION_DESTROY, true, false},
        sRebuildCommand{"ConfigSelectInStandby", irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, false,
                        true},
        sRebuildCommand{"SessionCreateInStandby", irisk::CISP_CMD_MULTICAM_SESSION_CREATE, true,
                        true}),
    [](const testing::TestParamInfo<sRebuildCommand>& info) { return info.param.name; });

// The engine reads every frame's raw input as the sensor interface wrote it, the first frame's
// too: the same bits a pixel, from the first job on.
TEST_F(IriskSensorStream, EveryFramesJobReadsTheRawInTheSensorsFormat) {
  IspEngineModel& engine = host_.board.isp.engine;
  constexpr unsigned kFrameSource = 5;  // the memory input of channel 0's frame jobs
  constexpr uint32_t kJobs = 4;
  std::vector<uint32_t> bits;
  uint32_t seen = engine.jobs_started();
  const Time end = chip_.Now() + 12 * kFramePeriod;
  while (bits.size() < kJobs &&
         chip_.TryRunUntil([&] { return engine.jobs_started() != seen; }, end - chip_.Now())) {
    seen = engine.jobs_started();
    for (const IspEngineModel::Channel& channel : engine.channels(kFrameSource)) {
      if (channel.input) {
        bits.push_back(IspEngineModel::BitsPerPixel(channel.format));
      }
    }
    while (!streams_->frames().empty()) {
      FrameTakeAndRelend(*streams_);
    }
  }
  ASSERT_EQ(bits.size(), kJobs);
  const RegisterBank& bank = host_.board.isp.banks[front_end().captures().back().bank];
  const std::optional<PixelLayout> written =
      LayoutOfFormat(bank.Peek(fe::kSifDma[kInterface].set + fe::kDmaFormat));
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->bits, Imx248::kBits);
  EXPECT_THAT(bits, testing::Each(written->bits));
}

// The stream starts with an exposure that the capture programmed and its first records name, so
// the exposure loop steps towards its target from the first frame: on the chart, and on a dark
// grey field in a sixteenth of the light, the raw level comes nearer the level the loop settles at
// on every frame, never overshooting into a dark or bright flash, and is there within 12 frames.
class IriskSensorFirstFrames : public IriskSensorStream, public testing::WithParamInterface<bool> {
 protected:
  IriskSensorFirstFrames() {
    if (GetParam()) {
      constexpr double kMidGrey = 0.18;
      LookAtAGreyField(kMidGrey);
      scene_->SetBrightnessSteps({{0, Scene::kLeastBrightness}});
    }
  }
};

TEST_P(IriskSensorFirstFrames, TheExposureLoopConvergesFromTheFirstFrame) {
  constexpr uint32_t kFrames = 20, kBound = 12;
  ASSERT_GE(Stream(kFrames, 3 * kFrames * kFramePeriod).size(), size_t{kFrames});
  ASSERT_TRUE(levels_.contains(0));
  const double settled = (levels_[kFrames - 3] + levels_[kFrames - 2] + levels_[kFrames - 1]) / 3;
  ASSERT_GT(settled, 100.0);
  EXPECT_GT(std::abs(std::log(levels_[0] / settled)), 0.3) << "the start is off the target";
  // Rounding and the loop's own band let the distance grow by a hair.
  constexpr double kTolerance = 0.02;
  double distance = std::abs(std::log(levels_[0] / settled));
  for (uint32_t n = 1; n < kFrames; ++n) {
    const double now = std::abs(std::log(levels_[n] / settled));
    EXPECT_LE(now, distance + kTolerance) << "frame " << n << " level " << levels_[n];
    distance = std::min(distance, now);
    if (n >= kBound) {
      EXPECT_NEAR(levels_[n] / settled, 1.0, 0.10) << "frame " << n;
    }
  }
  // The start's records say what the sensor integrated.
  EXPECT_FALSE(HasLogged("input meta is invalid"));
}

INSTANTIATE_TEST_SUITE_P(ChartAndDarkField, IriskSensorFirstFrames, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "DarkGreyField" : "Chart";
                         });

// The frame records name the camera's sensor and every gain the frame ran with: the engine's
// blocks find the IMX248's noise model by its identity, and the exposure engine takes each
// record's gains as they are.
TEST_F(IriskSensorStream, TheRecordsNameTheSensorAndEveryGain) {
  ASSERT_GE(Stream(8, 24 * kFramePeriod).size(), 8u);
  for (const std::string& line : Log()) {
    EXPECT_THAT(line, testing::Not(testing::HasSubstr("No matched sensor found")));
    EXPECT_THAT(line, testing::Not(testing::HasSubstr("zero gain values in meta data")));
    EXPECT_THAT(line, testing::Not(testing::HasSubstr("input meta is invalid")));
  }
}

// A healthy stream logs no error: from its start to its stop, frame after frame, no line of the
// firmware's log is an error.
TEST_F(IriskSensorStream, AHealthyStreamLogsNoError) {
  const size_t started = Log().size();
  ASSERT_GE(Stream(8, 24 * kFramePeriod).size(), 8u);
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_STOP, 0, 10 * kFramePeriod), kDone);
  for (size_t n = started; n < Log().size(); ++n) {
    EXPECT_THAT(Log()[n], testing::Not(testing::HasSubstr("ERR"))) << "line " << n;
  }
}

// A suspend resets every channel and turns the sensor's power off, so a stream cannot outlive it:
// the firmware stops the stream before the power goes, and as soon as it has resumed tells the
// host that the channel's frames stopped, with no time-out or receiver error on the way. A host
// that stops the channel, selects its configuration, sends its settings and starts it again has
// the stream it had before: whole frames at the sensor's rate, at the exposure it had settled on.
TEST_F(IriskSensorStream, AWarmResumeEndsTheStreamAndTellsTheHostAtOnce) {
  ASSERT_EQ(host_.commands.Send(irisk::CISP_CMD_RPC_ENABLE, irisk::sCIspCmdWord{.value = 1})
                .header.status,
            kDone);
  const std::vector<IriskStreams::Frame> before = Stream(8, 24 * kFramePeriod);
  ASSERT_EQ(before.size(), 8u);
  ASSERT_TRUE(before.back().exposure.has_value());
  const uint32_t settled = before.back().exposure->exposureTimeUs;

  const uint32_t suspend =
      host_.commands.Post(std::vector<uint8_t>{0, 0, 0, 0, irisk::CISP_CMD_SUSPEND, 0, 0, 0}, 8);
  EXPECT_EQ(host_.commands.Await(suspend).status, kDone);
  host_.PowerDown();
  chip_.RunFor(100 * kMillisecond);
  host_.Resume();
  const std::vector<IriskBackChannel::Notification>& notifications =
      host_.back_channel.notifications;
  ASSERT_TRUE(chip_.TryRunUntil([&] { return !notifications.empty(); }, kFramePeriod));
  EXPECT_EQ(notifications.front().id, irisk::CISP_CMD_CH_FRAMEDONE_TIMEOUT);
  EXPECT_EQ(notifications.front().stream, kChannel);
  // Nothing more comes: the channel is stopped, and its buffers wait for the next start.
  for (const IriskStreams::Frame& frame : Stream(4, 6 * kFramePeriod)) {
    EXPECT_FALSE(frame.meta.has_value()) << "frame " << frame.meta->frameCount;
  }
  EXPECT_EQ(notifications.size(), 1u);
  for (const char* fault : {"Frame done timeout", "MIPI error", "HW timeout"}) {
    EXPECT_FALSE(HasLogged(fault)) << fault;
  }

  // A stop switches the channel's back-end outputs off: the host configures its preview again.
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_STOP, 0, 10 * kFramePeriod), kDone);
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, 0), kDone);
  ASSERT_EQ(SendImx248BlackLevel(host_.commands, kChannel), kDone);
  ASSERT_EQ(streams_->ConfigureTwoPlaneOutput(kChannel, 0, width_, height_), kDone);
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_START), kDone);
  std::vector<IriskStreams::Frame> after;
  for (IriskStreams::Frame& frame : Stream(12, 36 * kFramePeriod)) {
    if (frame.meta.has_value()) {
      after.push_back(std::move(frame));
    }
  }
  ASSERT_GE(after.size(), 10u);
  for (size_t n = 1; n < after.size(); ++n) {
    EXPECT_EQ(after[n].meta->frameCount, after[n - 1].meta->frameCount + 1);
    const double period = static_cast<double>(*after[n].StartCode() - *after[n - 1].StartCode()) /
                          IriskStreams::kTimeCodeTicksPerUs;
    EXPECT_NEAR(period, ToSeconds(kFramePeriod) * 1e6, 5.0) << "frame " << n;
  }
  ASSERT_TRUE(after.back().exposure.has_value());
  EXPECT_EQ(after.back().exposure->exposureTimeUs, settled);
}

// A stop resets the channel's back end, its scaler's default registers among it; set up again by
// the host, the channel's next start streams as before: whole frames at the sensor's rate, every
// job as the engine model expects it, and previews of the chart as bright as before the stop.
TEST_F(IriskSensorStream, AfterTheStopsResetTheNextStartStreamsAsBefore) {
  // The mean of each preview's luma plane, by the sensor's frame, until `count` have come.
  const auto previews = [&](int count) {
    std::map<uint32_t, double> means;
    StreamPreviews(*streams_, chip_, count,
                   [&](const IriskStreams::Frame& frame, const IriskStreams::Returned& buffer) {
                     if (IriskStreams::KindOf(buffer.pool) != IriskStreams::kPreviewKind ||
                         !frame.meta.has_value()) {
                       return;
                     }
                     const std::span<const uint8_t> luma =
                         chip_.host_memory().Bytes(buffer.planes[0], size_t{width_} * height_);
                     uint64_t sum = 0;
                     for (const uint8_t y : luma) {
                       sum += y;
                     }
                     means[frame.meta->frameCount] = static_cast<double>(sum) / luma.size();
                   });
    return means;
  };
  const std::map<uint32_t, double> before = previews(8);
  ASSERT_GE(before.size(), 6u);
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_STOP, 0, 10 * kFramePeriod), kDone);
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, 0), kDone);
  ASSERT_EQ(SendImx248BlackLevel(host_.commands, kChannel), kDone);
  ASSERT_EQ(streams_->ConfigureTwoPlaneOutput(kChannel, 0, width_, height_), kDone);
  host_.board.isp.engine.ClearFaults();
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_START), kDone);

  const std::map<uint32_t, double> after = previews(10);
  ASSERT_GE(after.size(), 8u);
  uint32_t previous = after.begin()->first - 1;
  for (const auto& [count, mean] : after) {
    EXPECT_EQ(count, previous + 1) << "a frame was missed";
    previous = count;
  }
  const double settled = before.rbegin()->second;
  ASSERT_GT(settled, 16.0) << "the chart is seen before the stop";
  EXPECT_NEAR(after.rbegin()->second, settled, 0.15 * settled);
  EXPECT_TRUE(host_.board.isp.engine.faults().empty());
  EXPECT_FALSE(HasLogged("Frame done timeout"));
}

// A still of a past frame while the IMX248 looks at the chart, as the host takes one: the capture
// output configured beside the preview at a size of its own, the history keeping the camera's
// frames once exposure has settled, one capture of the oldest frame held. The still comes back
// from the still flow, which alone takes the capture output's buffers, in one of them with the
// history's host metadata of that past frame, and its picture is the whole chart at the capture
// output's size: its luma against the chart's, judged from outside by structural similarity.
class IriskSensorStill : public IriskSensorStream {
 protected:
  static constexpr uint32_t kStillKind = 7, kHistoryMetaKind = 8, kRenderedRawKind = 20;
  // The still's own size, which is not the preview's.
  static constexpr uint32_t kStillWidth = 512, kStillHeight = 288;
  static constexpr uint32_t kRenderedRawStride = (kStillWidth * 2 + 63) & ~63u;

  void BeforeStart() override {
    ASSERT_EQ(streams_->ConfigureTwoPlaneOutput(kChannel, 2, kStillWidth, kStillHeight), kDone);
    const uint32_t meta[] = {meta_bytes_};
    ASSERT_EQ(streams_->ConfigurePool(kChannel, kHistoryMetaKind, meta, meta), kDone);
    const uint32_t planes[] = {kStillWidth * kStillHeight, kStillWidth * kStillHeight / 2};
    const uint32_t raw[] = {kRenderedRawStride * kStillHeight};
    for (uint32_t n = 0; n < kBuffersPerPool; ++n) {
      streams_->Lend(IriskStreams::PoolId(kChannel, kHistoryMetaKind), meta);
      streams_->Lend(IriskStreams::PoolId(kChannel, kStillKind), planes);
      streams_->Lend(IriskStreams::PoolId(kChannel, kRenderedRawKind), raw);
    }
    streams_->AwaitTaken();
  }

  uint16_t Send(uint16_t id, std::vector<uint8_t> payload) {
    return host_.commands.SendChannel(id, kChannel, payload).status;
  }

  /// The chart as the sensor sees it, its reflectances as 8-bit values, into a PPM.
  void WriteChart(const std::string& path) const {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fprintf(file, "P6\n%u %u\n255\n", scene_->width(), scene_->height());
    for (uint32_t y = 0; y < scene_->height(); ++y) {
      for (uint32_t x = 0; x < scene_->width(); ++x) {
        for (const double value : scene_->Reflectance(x, y)) {
          std::fputc(static_cast<int>(std::lround(255 * std::clamp(value, 0.0, 1.0))), file);
        }
      }
    }
    std::fclose(file);
  }
};

TEST_F(IriskSensorStill, AStillOfAPastFrameComesBackOnTheStillFlowShowingTheChart) {
  if (std::system("/usr/bin/python3 -c 'import numpy, skimage' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no scikit-image for /usr/bin/python3";
  }
  Stream(30, 90 * kFramePeriod);  // the exposure and white-balance loops settle
  ASSERT_EQ(Send(irisk::CISP_CMD_CH_TIMEMACHINE_DEPTH_SET, {3, 0, 1, 0}), kDone);
  ASSERT_EQ(Send(irisk::CISP_CMD_CH_MIN_FRAME_SKIPPING_RATIO, {1, 0, 0, 0}), kDone);
  uint32_t newest = 0;
  for (const IriskStreams::Frame& frame : Stream(6, 30 * kFramePeriod)) {
    if (frame.meta.has_value()) {
      newest = std::max(newest, frame.meta->frameCount);
    }
  }
  ASSERT_NE(newest, 0u);
  std::vector<uint8_t> capture(0x1E - 0x0C + 2, 0);  // one frame, the nearest to time 0
  capture[2] = 1;
  capture[4] = 1;
  const uint32_t jobs = host_.board.isp.engine.jobs_started();
  ASSERT_EQ(Send(irisk::CISP_CMD_CH_TIMEMACHINE_CAPTURE_NOW, capture), kDone);

  std::vector<uint8_t> luma;
  std::optional<irisk::sCIspMetaDataShared> past;
  const Time end = chip_.Now() + 60 * kFramePeriod;
  while (luma.empty() && chip_.Now() < end && streams_->AwaitFrames(1, end - chip_.Now())) {
    IriskStreams::Frame record = std::move(streams_->frames().front());
    streams_->frames().pop_front();
    for (const IriskStreams::Returned& buffer : record.buffers) {
      const uint32_t kind = IriskStreams::KindOf(buffer.pool);
      if (kind == kStillKind && !record.returned) {
        const std::span<const uint8_t> bytes =
            chip_.host_memory().Bytes(buffer.planes[0], kStillWidth * kStillHeight);
        luma.assign(bytes.begin(), bytes.end());
      } else if (kind == kHistoryMetaKind && !record.returned) {
        irisk::sCIspMetaDataShared meta{};
        std::memcpy(&meta, chip_.host_memory().Bytes(buffer.planes[0], sizeof meta).data(),
                    sizeof meta);
        past = meta;
      }
      streams_->Relend(buffer);
    }
  }
  ASSERT_EQ(luma.size(), size_t{kStillWidth} * kStillHeight) << "no still came back";
  ASSERT_TRUE(past.has_value()) << "the still came without the history's host metadata";
  EXPECT_LT(past->frameCount, newest) << "the still is of a past frame";
  EXPECT_GT(host_.board.isp.engine.jobs_started(), jobs);

  std::string pattern = ::testing::TempDir() + "irisk_still_XXXXXX";
  const std::string directory = mkdtemp(pattern.data());
  const std::string chart = directory + "/chart.ppm";
  const std::string still = directory + "/still.pgm";
  WriteChart(chart);
  std::FILE* file = std::fopen(still.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fprintf(file, "P5\n%u %u\n255\n", kStillWidth, kStillHeight);
  std::fwrite(luma.data(), 1, luma.size(), file);
  std::fclose(file);
  irisk::judge::ExpectJudged(
      __FILE__, "still_judge.py",
      "{\"still\": \"" + still + "\", \"picture\": \"" + chart + "\", \"least\": 0.75}");
  std::filesystem::remove_all(directory);
}

// A stop that names this channel alone, while another is set up beside it, tears the channel down
// and leaves the back end up; set up and started again, the channel streams, its frames' jobs
// answered by the engine, and a stop of everything then gets back all that the host lent.
TEST_F(IriskSensorStream, StreamsAgainAfterAStopOfItsOwnWhileAnotherChannelStaysSetUp) {
  ASSERT_TRUE(streams_->AwaitFrames(2, 20 * kFramePeriod));
  constexpr uint32_t kOther = 1;
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, kOther, 0xBEEF), kDone);
  ASSERT_EQ(StartStop(irisk::CISP_CMD_START, 1u << kOther), kDone);
  ASSERT_EQ(StartStop(irisk::CISP_CMD_STOP, 1u << kChannel), kDone);
  host_.channels.RunUntilQuiet();
  ASSERT_EQ(StartStop(irisk::CISP_CMD_START, 1u << kChannel), kDone);
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, 0), kDone);
  uint16_t status = 0;
  streams_->Pools(kChannel, &status);
  ASSERT_EQ(status, kDone);
  ASSERT_TRUE(PreviewStreamPrepare(*streams_, kChannel, meta_bytes_, width_, height_, 2));
  streams_->frames().clear();
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_START), kDone);
  EXPECT_EQ(FrameCounts(4).size(), 4u) << "the engine answered no job of the stream";

  EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_STOP, 0, 10 * kFramePeriod), kDone);
  EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_BUFFER_RETURN), kDone);
  irisk::sCIspCmdStart all{};
  EXPECT_EQ(host_.commands.Send(irisk::CISP_CMD_STOP, all).header.status, kDone);
  host_.channels.RunUntilQuiet();
  EXPECT_EQ(streams_->Outstanding(), 0u);
  EXPECT_FALSE(HasLogged("No response from ispEngine"));
}

/// The stream, with channel 1 streaming the placeholder beside it, as the rear cameras' wrapper
/// runs both; the kernel's pools as before the first start, to hold the end of everything to.
class IriskSensorBesidePlaceholder : public IriskSensorStream {
 protected:
  static constexpr uint32_t kOther = 1;

  void SetUp() override {
    ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, kOther, 0xBEEF), kDone);
    before_ = KernelPools();
    IriskSensorStream::SetUp();
    if (HasFatalFailure()) {
      return;
    }
    // The camera's stream came first: the channels share the raw buffers that its start sized.
    ASSERT_EQ(StartStop(irisk::CISP_CMD_START, 1u << kOther), kDone);
    ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, kOther, 0), kDone);
    uint16_t status = 0;
    const uint32_t meta = MetaBytes(kOther, &status);
    ASSERT_EQ(status, kDone);
    ASSERT_TRUE(PreviewStreamPrepare(*streams_, kOther, meta, kWidth, kHeight, 2));
    ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_START, kOther), kDone);
  }
  /// The kernel's pools, each with its total and the objects free in it, as "DEBUG" reports them.
  std::string KernelPools() {
    const std::string report = host_.debug.Report(vrm::eDebugRequest::kKernelObjects);
    return report.substr(0, report.find("Occurred"));
  }

  std::string before_;
};

// The host asks the camera for eight times its mode's frame rate and stops it early in the next
// frame, while the placeholder streams on. The sensor keeps its mode's frames, and the stop waits
// for them at their own rate: the frame ends the stop as any frame does, nothing times out, and
// after the stop of everything every buffer the host lent is back and every pool of the kernel
// is whole.
TEST_F(IriskSensorBesidePlaceholder, AStopAfterARateTheSensorCannotGiveLeavesEveryPoolWhole) {
  ASSERT_EQ(FrameCounts(3).size(), 3u);
  const uint32_t seen = model().frames();
  ASSERT_TRUE(chip_.TryRunUntil([&] { return model().frames() > seen; }, 2 * kFramePeriod));
  constexpr uint32_t kFastest = 0xFFFF;  // 256 frames a second, in 8.8
  EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_SENSOR_FRAME_RATE_SET, kFastest), kDone);
  EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_STOP, 0, 10 * kFramePeriod), kDone);
  EXPECT_FALSE(HasLogged("Frame done timeout!"));

  // The placeholder ends its stop with its next frame, up to a second away.
  EXPECT_EQ(ChannelCommand(irisk::CISP_CMD_CH_STOP, kOther, 0, 2 * kSecond), kDone);
  for (const uint32_t channel : {kChannel, kOther}) {
    EXPECT_EQ(ChannelCommand(irisk::CISP_CMD_CH_BUFFER_RETURN, channel), kDone);
  }
  // Mode 0: every stream. A pool whose buffers stay out would hold the stop for its bounded wait.
  const uint8_t all[sizeof(uint32_t)] = {};
  EXPECT_EQ(host_.commands.Send(irisk::CISP_CMD_STOP, all, 0, 3 * kSecond).status, kDone);
  host_.channels.RunUntilQuiet();
  EXPECT_EQ(streams_->Outstanding(), 0u);
  EXPECT_FALSE(HasLogged("buffers still out"));
  EXPECT_EQ(KernelPools(), before_);
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

class IriskSensorToneMapped : public IriskSensorStream {
 protected:
  void BeforeStart() override { ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_LTM_START), kDone); }
};

// The exposure mode writes the tone mapping's grid warp, whose answer waits for the filter's next
// result; no statistics reach that filter here. The write fails at its bound, and the controller
// answers the host and takes the channel's stop, where before it waited for ever.
TEST_F(IriskSensorToneMapped, AnExposureModeIsAnsweredWhenTheToneMappingMakesNoResult) {
  ASSERT_EQ(Stream(2, 20 * kFramePeriod).size(), 2u);
  const Time asked = chip_.Now();
  EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_AE_MODE_SET, 0, 5 * kSecond), irisk::kCIspCmdStatusFailed);
  EXPECT_LE(chip_.Now() - asked, 2100 * kMillisecond);
  EXPECT_TRUE(HasLogged("no LTM buffer went out for the grid-warp write"));
  EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_STOP, 0, 10 * kFramePeriod), kDone);
  EXPECT_EQ(host_.commands.StrayAnswers(), 0u);
}

}  // namespace
}  // namespace sim
