// Frames of a rear camera back to the host: the placeholder sensor, the controller's start, the
// channel's pools and preview output configured, buffers lent to the host-metadata and preview
// pools and lent again as they come back, the channel's start, a run of frames on "BUF_T2H", and
// the channel's and the controller's stops.

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <variant>

#include "irisk/abi/command_ids.h"
#include "irisk/abi/global_commands.h"
#include "irisk/abi/host_metadata_dma.h"
#include "irisk/bases/frontend_types.h"
#include "sim/devices/isp/engine_model.h"
#include "sim/devices/isp/front_end_pixels.h"
#include "sim/devices/isp/memory_input.h"
#include "sim/devices/isp/reference_pipeline.h"
#include "sim/host/channels/shared_blocks.h"
#include "sim/host/irisk/irisk_streams.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint32_t kPlaceholderSensor = 0xBEEF;
constexpr Time kFrameTime = 500 * kMillisecond;  // the placeholder's two frames a second
constexpr uint32_t kChannel = 0;
constexpr uint32_t kBuffersPerPool = 3;
constexpr unsigned kFrameSource = 5;        // the memory input of channel 0's frame jobs
constexpr uint32_t kRawInputDma = 23;       // the memory input's raw channel
constexpr uint32_t kRawInputSet = 0x900E8;  // its register set

/// The preview that the host asks for: NV12, 640 x 480.
constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr uint32_t kLumaBytes = kWidth * kHeight, kChromaBytes = kWidth * kHeight / 2;

/// The frame-start time that the capture wrote into the frame's host-metadata header.
uint64_t FrameStart(const IriskStreams::Frame& frame) {
  return uint64_t{frame.meta->frameTimeHigh} << 32 | frame.meta->frameTimeLow;
}

class IriskStreamFrames : public IriskImage {
 protected:
  IriskStreamFrames() {
    host_.Boot();
    streams_.emplace(host_.channels);
  }

  uint16_t StartStop(uint16_t id, uint32_t streams) { return StreamsStartStop(id, streams); }
  uint16_t OnChannel(uint16_t id, uint32_t word = 0, Time timeout = Chip::kDefaultTimeout) {
    return ChannelCommand(id, kChannel, word, timeout);
  }

  /// The pool's buffer size as the channel reports it; 0 when the host chooses.
  uint32_t ReportedSize(const std::vector<irisk::sCIspBufferPoolInfoEntry>& pools, uint32_t kind) {
    for (const auto& pool : pools) {
      if (pool.poolId == IriskStreams::PoolId(kChannel, kind)) {
        return pool.size;
      }
    }
    ADD_FAILURE() << "no pool of kind " << kind << " is reported";
    return 0;
  }

  /// Everything up to the channel's start.
  void SetUp() override {
    ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_SENSOR_INSTALL, kPlaceholderSensor), kDone);
    ASSERT_EQ(StartStop(irisk::CISP_CMD_START, 1u << kChannel), kDone);
    ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, 0), kDone);
    uint16_t status = 0;
    const auto pools = streams_->Pools(kChannel, &status);
    ASSERT_EQ(status, kDone);
    meta_bytes_ = ReportedSize(pools, IriskStreams::kMetaDataKind);
    ASSERT_GE(meta_bytes_, sizeof(irisk::sCIspMetaDataShared));
    EXPECT_EQ(ReportedSize(pools, IriskStreams::kPreviewKind), 0u);  // the host's choice

    ASSERT_TRUE(
        PreviewStreamPrepare(*streams_, kChannel, meta_bytes_, kWidth, kHeight, kBuffersPerPool));
    ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_START), kDone);
  }

  std::optional<IriskStreams> streams_;
  uint32_t meta_bytes_ = 0;
};

TEST_F(IriskStreamFrames, EachFrameComesBackWholeAndInOrderWithItsHostMetadata) {
  constexpr size_t kFrames = 8;
  std::vector<IriskStreams::Frame> frames;
  while (frames.size() < kFrames) {
    if (!streams_->AwaitFrames(1, 3 * kFrameTime)) {
      for (const auto& l : Log())
        printf("%s\n", l.c_str());
      FAIL();
    }
    IriskStreams::Frame frame = std::move(streams_->frames().front());
    streams_->frames().pop_front();
    // The frame's buffers are lent again at once, as a host that keeps the stream going does.
    for (const IriskStreams::Returned& buffer : frame.buffers) {
      streams_->Relend(buffer);
    }
    frames.push_back(std::move(frame));
  }

  for (size_t n = 0; n < frames.size(); ++n) {
    const IriskStreams::Frame& frame = frames[n];
    SCOPED_TRACE(testing::Message() << "frame " << n);
    // One record carries the frame's host metadata and its preview together.
    ASSERT_EQ(frame.buffers.size(), 2u);
    std::set<uint32_t> kinds;
    for (const auto& buffer : frame.buffers) {
      kinds.insert(IriskStreams::KindOf(buffer.pool));
      EXPECT_EQ(buffer.pool / 32, kChannel);
    }
    EXPECT_EQ(kinds, (std::set<uint32_t>{IriskStreams::kMetaDataKind, IriskStreams::kPreviewKind}));
    ASSERT_TRUE(frame.meta.has_value());
    EXPECT_EQ(frame.meta->version, irisk::kHostMetaVersion);
    EXPECT_EQ(frame.meta->sectionCount, irisk::kHostMetaSections);
    // The sections that fit the host's buffer are listed, and none runs past it.
    EXPECT_EQ(frame.meta->sectionOffset[irisk::kHostMetaInput], irisk::kHostMetaHeaderBytes);
    for (unsigned s = 0; s < irisk::kHostMetaSections; ++s) {
      const uint32_t offset = frame.meta->sectionOffset[s];
      if (offset != 0 && irisk::kHostMetaSectionBytes[s] != 0) {
        EXPECT_LE(offset + irisk::kHostMetaSectionBytes[s], meta_bytes_) << "section " << s;
      }
    }
    // Frames of the channel in order, their numbers consecutive.
    EXPECT_EQ(frame.meta->frameCount, frames[0].meta->frameCount + n);
    if (n != 0) {
      EXPECT_GT(frame.arrived, frames[n - 1].arrived);
      EXPECT_GT(FrameStart(frame), FrameStart(frames[n - 1])) << "the start of each frame";
    }
    // The exposure section carries the exposure that the capture gave the frame: unity gains, and
    // the time that it started the stream with, on every frame, as no exposure result has reached
    // the capture.
    ASSERT_TRUE(frame.exposure.has_value());
    EXPECT_EQ(frame.exposure->analogGain, 256);
    EXPECT_EQ(frame.exposure->sensorDigitalGain, 256);
    EXPECT_NE(frame.exposure->exposureTimeUs, irisk::sCIspMetaDataSharedAE::kExposureUnset);
    EXPECT_GT(frame.exposure->exposureTimeUs, 0u);
    EXPECT_EQ(frame.exposure->exposureTimeUs, frames[0].exposure->exposureTimeUs);
  }
  // Each lent buffer came back once.
  EXPECT_TRUE(streams_->strays().empty());

  const Time before = chip_.Now();
  EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_STOP, 0, 4 * kFrameTime), kDone);
  EXPECT_LE(chip_.Now() - before, 2 * kFrameTime);
  // The buffers that the stopped channel still holds come back when the host asks for them.
  EXPECT_NE(streams_->Outstanding(), 0u);
  EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_BUFFER_RETURN), kDone);
  channels_.RunUntilQuiet();
  EXPECT_EQ(streams_->Outstanding(), 0u);
  EXPECT_EQ(StartStop(irisk::CISP_CMD_STOP, 1u << kChannel), kDone);
  // Nothing more comes back after the stops, and nothing came twice.
  chip_.RunFor(2 * kFrameTime);
  EXPECT_TRUE(streams_->strays().empty());
  EXPECT_EQ(host_.commands.StrayAnswers(), 0u);
  EXPECT_EQ(host_.commands.ConfigGet().header.status, kDone);
  EXPECT_FALSE(HasLogged("still out"));  // a stop after whole frames keeps nothing
}

// Each frame's host metadata comes with its sections where the capture lays them out: after the
// 272-byte header, each section that a plain rear camera has, in section order, at its size
// rounded up to four bytes; the sections it does not have at 0. The frames start half a second
// apart by the capture's own clock, numbered one after the other. A stop sent while a frame is
// open is answered once that frame is done, not before and not a frame later, and finds every
// buffer of the capture's pools back.
TEST_F(IriskStreamFrames, TheSectionsLieAtTheirLaidOutOffsetsAndAStopEndsWithTheOpenFrame) {
  // Offset by section: the frame description (760 bytes), geometry (4280), exposure (5264),
  // focus (3652), lens shading (876), 24, 24, 396, 772, 188 and 4 bytes, then section 29 (456).
  std::array<uint32_t, irisk::kHostMetaSections> expected{};
  const std::pair<unsigned, uint32_t> kPresent[] = {
      {0, 272},   {1, 1032},  {2, 5312},  {3, 10576}, {4, 14228},  {5, 15104},
      {6, 15128}, {7, 15152}, {8, 15548}, {9, 16320}, {10, 16508}, {29, 16512}};
  for (const auto& [section, offset] : kPresent) {
    expected[section] = offset;
  }
  ASSERT_GE(meta_bytes_, 16512u + 456u) << "the host's buffers hold every section";

  constexpr size_t kFrames = 4;
  std::vector<IriskStreams::Frame> frames;
  while (frames.size() < kFrames && streams_->AwaitFrames(1, 3 * kFrameTime)) {
    frames.push_back(FrameTakeAndRelend(*streams_));
  }
  ASSERT_EQ(frames.size(), kFrames);
  for (size_t n = 0; n < frames.size(); ++n) {
    SCOPED_TRACE(testing::Message() << "frame " << n);
    ASSERT_TRUE(frames[n].meta.has_value());
    const irisk::sCIspMetaDataShared& meta = *frames[n].meta;
    EXPECT_EQ(meta.sectionCount, irisk::kHostMetaSections);
    for (unsigned s = 0; s < irisk::kHostMetaSections; ++s) {
      EXPECT_EQ(meta.sectionOffset[s], expected[s]) << "section " << s;
    }
    if (n != 0) {
      EXPECT_EQ(meta.frameCount, frames[n - 1].meta->frameCount + 1);
      // 500 ms of the 6 MHz time code; the first period to within a kernel tick, as the
      // first frame sets the phase from wherever its late start fell.
      const uint64_t period = FrameStart(frames[n]) - FrameStart(frames[n - 1]);
      if (n == 1) {
        EXPECT_NEAR(static_cast<double>(period), 3'000'000.0, 6'000.0);
      } else {
        EXPECT_EQ(period, uint64_t{3'000'000});
      }
    }
  }

  // The stop goes out 200 ms into the frame after the last one taken; that frame's simulated
  // readout ends 497 ms after its start.
  constexpr Time kFrameOpen = 497 * kMillisecond;
  const Time open = FrameStart(frames.back()) / 6 * kMicrosecond + kFrameTime;
  ASSERT_LT(chip_.Now(), open + 200 * kMillisecond);
  chip_.RunFor(open + 200 * kMillisecond - chip_.Now());
  EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_STOP, 0, 4 * kFrameTime), kDone);
  EXPECT_GE(chip_.Now(), open + kFrameOpen);
  EXPECT_LT(chip_.Now(), open + kFrameTime + kFrameOpen);
  EXPECT_FALSE(HasLogged("still out"));
  EXPECT_FALSE(HasLogged("Frame done timeout!"));
}

// The preview comes back with the planes that the host configured, written by the frame's engine
// job as the engine model's picture of the job's raw frame: a ramp put into the raw buffer while
// the job runs, the same value at every site, comes back as a ramp, darker on the left, its chroma
// what the white balance that the job programmed makes of it, sample for sample.
TEST_F(IriskStreamFrames, ThePreviewIsTheEnginesPictureOfTheFramesRawInput) {
  IspEngineModel& engine = host_.board.isp.engine;
  ASSERT_TRUE(chip_.TryRunUntil([&] { return engine.IsRunning(kFrameSource); }, 3 * kFrameTime));
  constexpr uint32_t kLumaDma = 183, kChromaDma = 184;  // back-end scaler 0's two planes
  uint64_t luma_address = 0;
  for (const IspEngineModel::Channel& channel : engine.channels(kFrameSource)) {
    if (channel.input && channel.dma == kRawInputDma) {
      // A grey ramp, the same value at every site of a column, in the layout that the job's bank
      // gives the channel.
      uint32_t format = 0;
      for (const RegisterBank& bank : host_.board.isp.banks) {
        if (bank.Peek(kRawInputSet + 16) == static_cast<uint32_t>(channel.address)) {
          format = bank.Peek(kRawInputSet + 12);
        }
      }
      const std::optional<PixelLayout> layout = LayoutOfFormat(format);
      ASSERT_TRUE(layout.has_value()) << std::hex << format;
      const std::span<uint8_t> raw = chip_.host_memory().Bytes(channel.address, channel.bytes);
      std::vector<uint16_t> line(channel.width);
      for (uint32_t x = 0; x < channel.width; ++x) {
        line[x] = ToDepth(64 + x * 900 / channel.width, 10, layout->bits);
      }
      for (uint32_t y = 0; y < channel.height; ++y) {
        layout->Pack(line, raw.subspan(size_t{y} * channel.stride, layout->LineBytes(line.size())));
      }
    }
    if (channel.dma == kLumaDma) {
      luma_address = channel.address;
    }
  }
  ASSERT_NE(luma_address, 0u);
  ASSERT_TRUE(chip_.TryRunUntil([&] { return !engine.IsRunning(kFrameSource); }, kFrameTime));
  // What the reference pipeline makes of the frame under the job's bank, as the job ended.
  RegisterBank& bank = host_.board.isp.banks[engine.bank(kFrameSource)];
  const PipelineBank view{.peek = [&](uint32_t offset) { return bank.Peek(offset); },
                          .table = [&](uint32_t table, uint32_t copy) -> std::span<const uint32_t> {
                            return bank.Table(table, copy);
                          }};
  auto frame = ReadMemoryFrame(bank, kRawInputSet, host_.board.isp.engine_port);
  ASSERT_TRUE(std::holds_alternative<MemoryFrame>(frame));
  const YccPicture expected =
      ReferencePipeline(view, 0).Run(std::get<MemoryFrame>(frame), kWidth, kHeight);
  for (const IspEngineModel::Channel& channel : engine.channels(kFrameSource)) {
    EXPECT_EQ(channel.picture, channel.dma == kLumaDma || channel.dma == kChromaDma) << channel.dma;
  }
  EXPECT_TRUE(engine.faults().empty());
  const std::string& stages = engine.picture_stages(kFrameSource);
  EXPECT_NE(stages.find("demosaic on"), std::string::npos) << stages;
  EXPECT_NE(stages.find("output conversion on"), std::string::npos) << stages;

  const IriskStreams::Returned* preview = nullptr;
  ASSERT_TRUE(chip_.TryRunUntil(
      [&] {
        for (const IriskStreams::Frame& frame : streams_->frames()) {
          for (const IriskStreams::Returned& buffer : frame.buffers) {
            if (IriskStreams::KindOf(buffer.pool) == IriskStreams::kPreviewKind &&
                buffer.planes[0] == luma_address) {
              preview = &buffer;
            }
          }
        }
        return preview != nullptr;
      },
      3 * kFrameTime));
  ASSERT_EQ(preview->lengths, (std::vector<uint32_t>{kLumaBytes, kChromaBytes}));
  const std::vector<uint8_t> luma = BytesAt(preview->planes[0], kLumaBytes);
  const std::vector<uint8_t> chroma = BytesAt(preview->planes[1], kChromaBytes);
  std::vector<double> columns(kWidth);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      columns[x] += luma[size_t{y} * kWidth + x] / double{kHeight};
    }
  }
  for (uint32_t x = 1; x < kWidth; ++x) {
    EXPECT_GE(columns[x], columns[x - 1] - 0.5) << "column " << x;
  }
  EXPECT_GT(columns.back() - columns.front(), 100.0);
  // And sample for sample, the pipeline's picture.
  size_t wrong = 0;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      wrong += luma[size_t{y} * kWidth + x] != ReferencePipeline::ToByte(expected.At(0, x, y));
    }
  }
  for (uint32_t r = 0; r < kHeight / 2; ++r) {
    for (uint32_t i = 0; i < kWidth / 2; ++i) {
      for (unsigned k = 1; k <= 2; ++k) {
        const double mean =
            (expected.At(k, 2 * i, 2 * r) + expected.At(k, 2 * i + 1, 2 * r) +
             expected.At(k, 2 * i, 2 * r + 1) + expected.At(k, 2 * i + 1, 2 * r + 1)) /
            4;
        wrong += chroma[size_t{r} * kWidth + 2 * i + k - 1] != ReferencePipeline::ToByte(mean);
      }
    }
  }
  EXPECT_EQ(wrong, 0u);
}

// Each frame's engine job reads its raw input from a buffer of the raw set that the capture takes
// its frames' buffers from, of the size that the sensor's configuration gives: the placeholder's
// configuration 0, 672 x 512 pixels
// of ten bits, sixteen bits each in memory.
TEST_F(IriskStreamFrames, TheFramesJobReadsTheRawBufferOfTheCapture) {
  ASSERT_TRUE(streams_->AwaitFrames(2, 5 * kFrameTime));
  const IspEngineModel& engine = host_.board.isp.engine;
  EXPECT_TRUE(engine.faults().empty());
  EXPECT_FALSE(HasLogged("too small for"));

  constexpr uint32_t kRawWidth = 672, kRawHeight = 512;
  const IspEngineModel::Channel* input = nullptr;
  for (const IspEngineModel::Channel& channel : engine.channels(kFrameSource)) {
    if (channel.input && channel.dma == kRawInputDma) {
      input = &channel;
    }
  }
  ASSERT_NE(input, nullptr) << "the job has no raw input";
  EXPECT_EQ(input->stride, kRawWidth * 2);
  EXPECT_EQ(input->bytes, uint64_t{kRawWidth} * 2 * kRawHeight);

  // The host block that holds it was asked for as a raw buffer of the capture.
  const SharedBlocks::Block* holder = nullptr;
  for (const auto& [address, block] : host_.channels.blocks().blocks()) {
    if (address <= input->address &&
        input->address + input->bytes <= uint64_t{address} + block.size) {
      holder = &block;
    }
  }
  ASSERT_NE(holder, nullptr) << "the raw input lies in no shared block";
  EXPECT_EQ(SharedTagText(holder->tag), "LRAW");  // the rear cameras' common raw set
}

// A frame whose engine job does not end within a second is given up while the channel streams:
// the flow says so and keeps its buffers, since the engine may still write them.
TEST_F(IriskStreamFrames, AFrameWhoseJobDoesNotEndIsGivenUpAndItsBuffersKept) {
  IspHardware& isp = host_.board.isp;
  bool swallowed = false;
  isp.top_level.on_start = [&swallowed, engine = isp.top_level.on_start](unsigned source,
                                                                         uint32_t go) {
    if (!swallowed && source == kFrameSource) {
      swallowed = true;  // the engine hears nothing of the first frame's job
      return;
    }
    engine(source, go);
  };
  // The first frame's job goes out about a frame after the start; the first frame that arrives
  // more than a second after it finds it late: two frame periods later is a second on the dot,
  // so it is the third.
  chip_.RunFor(kFrameTime * 2);
  EXPECT_TRUE(swallowed);
  EXPECT_FALSE(HasLogged("No response from ispEngine"));
  chip_.RunFor(kFrameTime * 23 / 10);
  EXPECT_TRUE(HasLogged("No response from ispEngine for ch=0"));
  EXPECT_TRUE(HasLogged("ch=0 frame 0: its buffers are kept, the engine may write them"));
  EXPECT_TRUE(streams_->frames().empty());
  EXPECT_TRUE(streams_->strays().empty());
}

// After the engine hangs on the channel's source, the stop is still answered: what the hung job
// may still write is kept, and the controller's stop and a fresh command are answered too.
TEST_F(IriskStreamFrames, AStopAfterTheEngineHangsIsAnswered) {
  IspHardware& isp = host_.board.isp;
  unsigned swallowed = 0;
  isp.top_level.on_start = [&swallowed, engine = isp.top_level.on_start](unsigned source,
                                                                         uint32_t go) {
    if (source == kFrameSource) {
      ++swallowed;  // the engine never ends a job of this source
      return;
    }
    engine(source, go);
  };
  chip_.RunFor(kFrameTime * 5);
  ASSERT_GE(swallowed, 1u);
  EXPECT_TRUE(HasLogged("No response from ispEngine for ch=0"));

  EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_STOP, 0, 20 * kFrameTime), kDone);
  EXPECT_TRUE(HasLogged("their memory is kept"));
  EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_BUFFER_RETURN), kDone);
  const uint32_t streams = 1u << kChannel << 4 | 1;  // mode 1: the streams named
  std::vector<uint8_t> word(sizeof streams);
  std::memcpy(word.data(), &streams, sizeof streams);
  const Time before = chip_.Now();
  EXPECT_EQ(host_.commands.Send(irisk::CISP_CMD_STOP, word, 0, 20 * kFrameTime).status, kDone);
  // Each pool that the given-up frame holds is waited for a bounded time, then kept.
  EXPECT_LE(chip_.Now() - before, 8 * kFrameTime);
  EXPECT_TRUE(HasLogged("ICM buffers still out after"));  // the capture's metadata pool
  EXPECT_EQ(host_.commands.ConfigGet().header.status, kDone);
  EXPECT_EQ(host_.commands.StrayAnswers(), 0u);
}

TEST_F(IriskStreamFrames, WithoutBuffersLentAgainTheFramesStopAtWhatWasLent) {
  chip_.RunFor((kBuffersPerPool + 3) * kFrameTime);
  // Each lent pair comes back once as a frame, and the rest of the frames find no buffers.
  EXPECT_EQ(streams_->frames().size(), kBuffersPerPool);
  EXPECT_EQ(streams_->Outstanding(), 0u);
  EXPECT_TRUE(streams_->strays().empty());
  EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_STOP, 0, 4 * kFrameTime), kDone);
  EXPECT_EQ(StartStop(irisk::CISP_CMD_STOP, 1u << kChannel), kDone);
}

// A host-metadata buffer lent in a bare slot at address 0, and one lent in a record with no
// address for its plane, are no buffers at all: each comes back unused, and the frames go on in
// the buffers that the host did lend.
TEST_F(IriskStreamFrames, ABufferLentWithoutAnAddressComesBackUnusedAndTheFramesGoOn) {
  const uint32_t meta = IriskStreams::PoolId(kChannel, IriskStreams::kMetaDataKind);
  streams_->lender().Lend(meta, 0, 0x51);
  vrm::vrmInterProcMsgBuff record{.count = 1};
  record.descriptors[0] = {.planeCount = 1, .poolIndex = meta, .tagLow = 0x52};
  record.descriptors[0].length[0] = meta_bytes_;
  streams_->lender().LendRecord(record);
  std::set<uint64_t> unused;
  int frames = 0;
  for (const Time end = chip_.Now() + 4 * kFrameTime; chip_.Now() < end && frames < 3;) {
    ASSERT_TRUE(streams_->AwaitFrames(1, end - chip_.Now()));
    IriskStreams::Frame frame = std::move(streams_->frames().front());
    streams_->frames().pop_front();
    for (const IriskStreams::Returned& buffer : frame.buffers) {
      if (frame.returned) {
        EXPECT_EQ(buffer.planes.at(0), 0u);
        unused.insert(buffer.tag);
      } else {
        EXPECT_NE(buffer.planes.at(0), 0u);
        streams_->Relend(buffer);
      }
    }
    frames += frame.returned ? 0 : 1;
  }
  EXPECT_EQ(unused, (std::set<uint64_t>{0x51, 0x52}));
  EXPECT_EQ(frames, 3);
  EXPECT_FALSE(host_.channels.HasCoreDump());
  EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_STOP, 0, 4 * kFrameTime), kDone);
  EXPECT_EQ(StartStop(irisk::CISP_CMD_STOP, 1u << kChannel), kDone);
}

// A camera whose host switches the DMA section on with the channel's property 0x502 before it
// sizes its host-metadata buffers.
class IriskStreamDmaSection : public IriskStreamFrames {
 protected:
  void SetUp() override {
    ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_SENSOR_INSTALL, kPlaceholderSensor), kDone);
    ASSERT_EQ(StartStop(irisk::CISP_CMD_START, 1u << kChannel), kDone);
    ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, 0), kDone);
    ASSERT_EQ(ChannelPropertyWrite(kChannel, 0x502, irisk::kHostMetaDmaConfig), kDone);
    uint16_t status = 0;
    meta_bytes_ = ReportedSize(streams_->Pools(kChannel, &status), IriskStreams::kMetaDataKind);
    ASSERT_EQ(status, kDone);
    ASSERT_TRUE(
        PreviewStreamPrepare(*streams_, kChannel, meta_bytes_, kWidth, kHeight, kBuffersPerPool));
    ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_START), kDone);
  }
};

// Each frame's host metadata lists the DMA section inside the buffer, and the capture's raw
// destination has described itself there: its name, the sensor's format and the frame's size.
TEST_F(IriskStreamDmaSection, TheRawDestinationDescribesEachFrameInTheDmaSection) {
  constexpr size_t kFrames = 4;
  for (size_t n = 0; n < kFrames; ++n) {
    SCOPED_TRACE(testing::Message() << "frame " << n);
    ASSERT_TRUE(streams_->AwaitFrames(1, 3 * kFrameTime));
    IriskStreams::Frame frame = std::move(streams_->frames().front());
    streams_->frames().pop_front();
    ASSERT_TRUE(frame.meta.has_value());
    const uint32_t offset = frame.meta->sectionOffset[irisk::kHostMetaDmaConfig];
    ASSERT_NE(offset, 0u);
    ASSERT_LE(offset + sizeof(irisk::sCIspMetaDataSharedDMAConfig), meta_bytes_);
    irisk::sCIspMetaDataSharedDMAConfig section{};
    for (const IriskStreams::Returned& buffer : frame.buffers) {
      if (IriskStreams::KindOf(buffer.pool) == IriskStreams::kMetaDataKind) {
        const std::vector<uint8_t> bytes = BytesAt(buffer.planes[0] + offset, sizeof section);
        std::memcpy(&section, bytes.data(), sizeof section);
      }
      streams_->Relend(buffer);
    }
    // One entry for each frame: the buffer lent again holds no entry of the frame before.
    ASSERT_EQ(section.count, 1u);
    const irisk::sCIspMetaDataSharedDMAEntry& entry = section.entry[0];
    EXPECT_STREQ(reinterpret_cast<const char*>(entry.channelConfig), "SIFDMAOut");
    EXPECT_EQ(entry.valid, 1u);
    EXPECT_EQ(entry.unpacked, 0u);
    EXPECT_EQ(entry.pixelFormat, irisk::kDMAPixelFormatRaw10);
    EXPECT_EQ(entry.bitsPerPixel, 10u);
    EXPECT_EQ(entry.width, 672u);  // the placeholder's configuration 0
    EXPECT_EQ(entry.height, 512u);
  }
  EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_STOP, 0, 4 * kFrameTime), kDone);
}

// A camera whose host also lends the buffers of stills (pool kind 7) and of the frame history's
// host metadata (kind 8).
class IriskStreamStills : public IriskStreamFrames {
 protected:
  static constexpr uint32_t kStillKind = 7, kHistoryMetaKind = 8, kRenderedRawKind = 20;

  void SetUp() override {
    ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_SENSOR_INSTALL, kPlaceholderSensor), kDone);
    ASSERT_EQ(StartStop(irisk::CISP_CMD_START, 1u << kChannel), kDone);
    ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, 0), kDone);
    uint16_t status = 0;
    meta_bytes_ = ReportedSize(streams_->Pools(kChannel, &status), IriskStreams::kMetaDataKind);
    ASSERT_EQ(status, kDone);
    const uint32_t meta[] = {meta_bytes_};
    const uint32_t planes[] = {kLumaBytes, kChromaBytes};
    const uint32_t strides[] = {kWidth, kWidth};
    ASSERT_EQ(streams_->ConfigurePool(kChannel, kHistoryMetaKind, meta, meta), kDone);
    ASSERT_EQ(streams_->ConfigurePool(kChannel, kStillKind, planes, strides), kDone);
    ASSERT_EQ(streams_->ConfigurePool(kChannel, kRenderedRawKind, planes, strides), kDone);
    ASSERT_TRUE(
        PreviewStreamPrepare(*streams_, kChannel, meta_bytes_, kWidth, kHeight, kBuffersPerPool));
    for (uint32_t n = 0; n < kBuffersPerPool; ++n) {
      streams_->Lend(IriskStreams::PoolId(kChannel, kHistoryMetaKind), meta);
      streams_->Lend(IriskStreams::PoolId(kChannel, kStillKind), planes);
      streams_->Lend(IriskStreams::PoolId(kChannel, kRenderedRawKind), planes);
    }
    streams_->AwaitTaken();
    ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_START), kDone);
  }

  uint16_t Send(uint16_t id, std::vector<uint8_t> payload) {
    return host_.commands.SendChannel(id, kChannel, payload).status;
  }
  uint16_t PassPause(uint8_t value) {
    std::vector<uint8_t> property(8, 0);
    property[0] = 0x02;  // 0xD02
    property[1] = 0x0D;
    property[4] = value;
    return Send(irisk::CISP_CMD_CH_PROPERTY_WRITE, property);
  }
  /// The records that come back within `time`, each lent again at once.
  std::vector<IriskStreams::Frame> Records(Time time) {
    std::vector<IriskStreams::Frame> records;
    const Time end = chip_.Now() + time;
    while (chip_.Now() < end && streams_->AwaitFrames(1, end - chip_.Now())) {
      IriskStreams::Frame record = std::move(streams_->frames().front());
      streams_->frames().pop_front();
      for (const IriskStreams::Returned& buffer : record.buffers) {
        // The history's host metadata is read before the buffer goes out again.
        if (!record.meta.has_value() && IriskStreams::KindOf(buffer.pool) == kHistoryMetaKind) {
          irisk::sCIspMetaDataShared meta{};
          const std::vector<uint8_t> bytes = BytesAt(buffer.planes[0], sizeof meta);
          std::memcpy(&meta, bytes.data(), sizeof meta);
          record.meta = meta;
        }
        streams_->Relend(buffer);
      }
      records.push_back(std::move(record));
    }
    return records;
  }
  /// Has the history keep the camera's frames (a depth of 3, nearest-time picks, enqueueing on);
  /// the newest frame number that came back meanwhile, 0 when a command failed.
  uint32_t KeepHistory() {
    if (Send(irisk::CISP_CMD_CH_TIMEMACHINE_DEPTH_SET, {3, 0, 1, 0}) != kDone ||
        Send(irisk::CISP_CMD_CH_MIN_FRAME_SKIPPING_RATIO, {1, 0, 0, 0}) != kDone) {
      return 0;
    }
    uint32_t newest = 0;
    for (const auto& record : Records(5 * kFrameTime)) {
      if (Count(record, IriskStreams::kMetaDataKind) != 0) {
        newest = std::max(newest, record.meta->frameCount);
      }
    }
    return newest;
  }
  /// A capture of one frame, the nearest to time 0: the oldest held.
  static std::vector<uint8_t> OldestFrameCapture() {
    std::vector<uint8_t> capture(0x1E - 0x0C + 2, 0);
    capture[2] = 1;
    capture[4] = 1;
    return capture;
  }
  /// Stops the channel and has it return the host's buffers: none stays out, none comes twice.
  void StopAndReturnEverything() {
    EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_STOP, 0, 4 * kFrameTime), kDone);
    EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_BUFFER_RETURN), kDone);
    channels_.RunUntilQuiet();
    EXPECT_EQ(streams_->Outstanding(), 0u);
    EXPECT_TRUE(streams_->strays().empty());
  }
  static size_t Count(const IriskStreams::Frame& record, uint32_t kind) {
    return std::ranges::count_if(record.buffers, [kind](const IriskStreams::Returned& buffer) {
      return IriskStreams::KindOf(buffer.pool) == kind;
    });
  }
};

// A still of a past frame in two passes, the host pausing between them, as the host drives it:
// with a depth and enqueueing on, the history keeps the camera's frames; a capture of the oldest
// held frame is taken, and another is refused while the second pass waits. Nothing of the still
// comes back before the host's next write of the pause; then one record brings both passes'
// images, in the order of the passes, with the history's own host metadata of that past frame,
// and the live frames held behind it follow in order. Every buffer comes back once.
TEST_F(IriskStreamStills, APausedTwoPassStillOfAPastFrameComesBackWithBothPasses) {
  const uint32_t newest = KeepHistory();
  ASSERT_GE(newest, 3u);
  ASSERT_EQ(Send(irisk::CISP_CMD_CH_CAPTURE_CONFIG, {1, 0, 0, 0, 0, 0}), kDone);  // two passes
  ASSERT_EQ(PassPause(1), kDone);
  const std::vector<uint8_t> capture = OldestFrameCapture();
  ASSERT_EQ(Send(irisk::CISP_CMD_CH_TIMEMACHINE_CAPTURE_NOW, capture), kDone);
  EXPECT_NE(Send(irisk::CISP_CMD_CH_TIMEMACHINE_CAPTURE_NOW, capture), kDone);
  for (const auto& record : Records(4 * kFrameTime)) {
    EXPECT_EQ(Count(record, kStillKind), 0u) << "a pass came back before the host let it go";
  }

  ASSERT_EQ(PassPause(0), kDone);
  const std::vector<IriskStreams::Frame> after = Records(4 * kFrameTime);
  const auto still = std::ranges::find_if(
      after, [](const IriskStreams::Frame& record) { return Count(record, kStillKind) != 0; });
  ASSERT_NE(still, after.end());
  ASSERT_EQ(still->buffers.size(), 3u);
  // The first pass's image, the history's host metadata, the second pass's image.
  EXPECT_EQ(IriskStreams::KindOf(still->buffers[0].pool), kStillKind);
  EXPECT_EQ(IriskStreams::KindOf(still->buffers[1].pool), kHistoryMetaKind);
  EXPECT_EQ(IriskStreams::KindOf(still->buffers[2].pool), kStillKind);
  EXPECT_NE(still->buffers[0].planes, still->buffers[2].planes);
  ASSERT_TRUE(still->meta.has_value());
  EXPECT_LT(still->meta->frameCount, newest) << "the still is of a past frame";
  uint32_t last = 0;
  for (auto record = std::next(still); record != after.end(); ++record) {
    if (Count(*record, IriskStreams::kMetaDataKind) != 0) {
      EXPECT_GT(record->meta->frameCount, last);
      last = record->meta->frameCount;
    }
  }
  EXPECT_NE(last, 0u) << "the live frames did not follow";

  StopAndReturnEverything();
}

// A two-pass still that the host does not pause: the history hands the past frame on once, its
// word asking for two passes, and algorithm control runs both on the engine before the still
// comes back with the history's host metadata of that frame.
TEST_F(IriskStreamStills, ATwoPassStillRunsBothPassesOnTheEngineAndComesBack) {
  const uint32_t newest = KeepHistory();
  ASSERT_GE(newest, 3u);
  ASSERT_EQ(Send(irisk::CISP_CMD_CH_CAPTURE_CONFIG, {1, 0, 0, 0, 0, 0}), kDone);  // two passes
  const std::vector<uint8_t> capture = OldestFrameCapture();
  ASSERT_EQ(Send(irisk::CISP_CMD_CH_TIMEMACHINE_CAPTURE_NOW, capture), kDone);
  // One image for each pass, in buffers of their own, and the history's host metadata of the
  // past frame.
  std::vector<uint32_t> images;
  uint32_t past = 0;
  for (const auto& record : Records(6 * kFrameTime)) {
    for (const IriskStreams::Returned& buffer : record.buffers) {
      if (IriskStreams::KindOf(buffer.pool) == kStillKind) {
        images.push_back(buffer.planes[0]);
      }
    }
    if (Count(record, kHistoryMetaKind) != 0 && past == 0) {
      past = record.meta->frameCount;
    }
  }
  ASSERT_EQ(images.size(), 2u) << "one image a pass";
  EXPECT_NE(images[0], images[1]);
  ASSERT_NE(past, 0u);
  EXPECT_LT(past, newest) << "the still is of a past frame";
  EXPECT_TRUE(HasLogged("Algo: frame=" + std::to_string(past) + ",ch=0,mp=1,"));

  StopAndReturnEverything();
}

// A bracketed still as the host arms it: a bracketing tuning that gives each of two brackets a
// pass kind of its own (3, then 4), then a unified bracketing of two brackets whose history
// capture takes the two oldest held frames. Both kinds run a pass that waits for an LTM result,
// which nothing on the channel makes (its LTM filter does not run), so the still must not wait
// for it. Each bracket runs on the still flow and comes back whole: one record with the image of
// its output pass (the middle pass of kind 3, the last of kind 4) and the history's host metadata
// of its past frame; the buffers of the other passes come back unused. The live frames follow,
// and every buffer comes back after the stop.
TEST_F(IriskStreamStills, ABracketedStillComesBackWithTheImageOfEachBracket) {
  const uint32_t newest = KeepHistory();
  ASSERT_GE(newest, 3u);
  constexpr size_t kEntries = 4, kEntry = 52, kKind = 40, kApply = 41;  // of the tuning's bytes
  std::vector<uint8_t> tuning(0x458 - 0x0C, 0);
  tuning[0] = 2;  // brackets
  tuning[kEntries + kApply] = 1;
  tuning[kEntries + kEntry + kKind] = 1;
  tuning[kEntries + kEntry + kApply] = 1;
  ASSERT_EQ(Send(irisk::CISP_CMD_CH_BRACKETING_TUNING_SET, tuning), kDone);
  std::vector<uint8_t> bracketing(356 - 0x0C, 0);
  bracketing[0] = 2;             // brackets
  bracketing[0x142 - 0x0C] = 2;  // frames the history's capture takes
  bracketing[0x144 - 0x0C] = 1;  // nearest to time 0: the oldest held
  ASSERT_EQ(Send(irisk::CISP_CMD_CH_UNIFIED_BRACKETING_PARAMS_SET, bracketing), kDone);

  struct sBracket {
    std::vector<uint32_t> images;
    uint32_t frame = 0;
  };
  std::vector<sBracket> brackets(1);
  uint32_t live = 0;
  for (const auto& record : Records(12 * kFrameTime)) {
    if (record.returned) {
      continue;  // unused buffers hold no image
    }
    for (const IriskStreams::Returned& buffer : record.buffers) {
      if (IriskStreams::KindOf(buffer.pool) == kStillKind) {
        brackets.back().images.push_back(buffer.planes[0]);
      }
    }
    if (Count(record, kHistoryMetaKind) != 0 && record.meta->frameCount < newest) {
      brackets.back().frame = record.meta->frameCount;
      brackets.emplace_back();
    } else if (Count(record, IriskStreams::kMetaDataKind) != 0) {
      live = std::max(live, record.meta->frameCount);
    }
  }
  EXPECT_TRUE(brackets.back().images.empty()) << "images of no bracket";
  brackets.pop_back();
  ASSERT_EQ(brackets.size(), 2u);
  for (size_t n = 0; n < brackets.size(); ++n) {
    EXPECT_EQ(brackets[n].images.size(), 1u) << "bracket " << n;
  }
  EXPECT_EQ(brackets[1].frame, brackets[0].frame + 1) << "the two oldest held frames";
  EXPECT_TRUE(HasLogged("Algo: frame=" + std::to_string(brackets[0].frame) + ",ch=0,mp=3,"));
  EXPECT_TRUE(HasLogged("Algo: frame=" + std::to_string(brackets[1].frame) + ",ch=0,mp=4,"));
  EXPECT_TRUE(HasLogged("ch=0 multi-pass data 0x1 has no producer, not waited for"));
  EXPECT_GT(live, newest) << "the live frames did not follow";

  StopAndReturnEverything();
}

}  // namespace
}  // namespace sim
