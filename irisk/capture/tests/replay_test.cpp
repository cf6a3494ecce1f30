// Replay of stored frames on one capture core, with the host's files served by the test: which
// files each frame reads, the raw frame copied line by line into a buffer of another stride, the
// request machine's refusals and its pending request, the pixel-format answer, and a replay that
// ends when a file cannot be read.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/CImageCaptureCoreWexa.h"
#include "irisk/capture/tests/dma_double.h"
#include "irisk/capture/tests/host_file_store.h"
#include "irisk/drivers/frontend/CDMADrv.h"
#include "irisk/drivers/frontend/tests/config_drv_double.h"
#include "irisk/records/host_metadata_writer.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using ::testing::HasSubstr;

constexpr uint16_t kLineBytes = 40;  // of the stored frame
constexpr uint16_t kLines = 6;
constexpr uint64_t kStride = 64;  // of the raw buffer
constexpr size_t kMetaBytes = 4096;

/// The replay input DMA as the core programs it: the lines it is to read of each bank, and from
/// where.
class CInputDma : public testing::CQuietDma {
 public:
  CInputDma() : CQuietDma("SIFDMAIn") {}
  int Config(uint16_t, uint16_t height, eDMAPixelFormat, eFEPixelPackType,
             eDMACompandExpandType) override {
    lines[BankInUse() != 0] = height;
    return 0;
  }
  int DMAConfig(void* address, uint16_t stride, uint16_t, uint16_t) override {
    from[BankInUse() != 0] = static_cast<const uint8_t*>(address);
    lineBytes = stride;
    return 0;
  }

  uint16_t lines[2] = {};
  const uint8_t* from[2] = {};
  uint16_t lineBytes = 0;
};

/// A core whose host files and host memory are the test's.
class CReplayCore : public CImageCaptureCoreWexa, public testing::HostFileStore {
 public:
  explicit CReplayCore(uint64_t channel = 0)
      : CImageCaptureCoreWexa("IC0", vrm::CRoot::Instance(), 60, channel, nullptr, false) {
    ReplayMachineCreate();
  }
  ~CReplayCore() override { ReplayMachineDelete(); }
  using CImageCaptureCore::CmdProcessor;
  using CImageCaptureCore::FSMProcessReplayCmd;
  using CImageCaptureCore::hostMeta_;
  using CImageCaptureCore::IsReplaying;
  using CImageCaptureCore::meta_;
  using CImageCaptureCore::raw_;
  using CImageCaptureCore::ReplayDevicesAttach;
  using CImageCaptureCore::ReplayDevicesDetach;
  using CImageCaptureCore::ReplayFrameDone;
  using CImageCaptureCore::replayOfSof_;
  using CImageCaptureCore::streaming_;
  using CImageCaptureCoreWexa::SensorInterfaceGo;
  using CImageCaptureCoreWexa::sifDmaIn_;
  int deferrals = 0;

 protected:
  // No wrapper serves this core: a deferred command is only counted.
  vrm::sDeferredCmd DeferCurrent() override {
    ++deferrals;
    return {};
  }
  void* ReplayBlockGet(uint64_t size, uint32_t) override { return new uint8_t[size]; }
  void ReplayBlockFree(void* block) override { delete[] static_cast<uint8_t*>(block); }
  int ReplayFileInfo(const char* name, uint64_t* size) override {
    return StoredFileInfo(name, size);
  }
  int ReplayFileRead(const char* name, void* destination, uint64_t length) override {
    return StoredFileRead(name, destination, length);
  }
};

/// Stored metadata of `version`: a frame of kLines lines of kLineBytes.
std::vector<uint8_t> StoredMeta(uint16_t version = kHostMetaVersion) {
  std::vector<uint8_t> bytes(kMetaBytes, 0);
  auto* header = reinterpret_cast<sCIspMetaDataShared*>(bytes.data());
  header->version = version;
  header->sectionCount = kHostMetaSections;
  header->sectionOffset[kHostMetaInput] = kHostMetaHeaderBytes;
  uint8_t* input = bytes.data() + kHostMetaHeaderBytes;
  base::StoreUnaligned<uint16_t>(input + 0x18, 32);  // width
  base::StoreUnaligned<uint16_t>(input + 0x1A, kLines);
  base::StoreUnaligned<uint8_t>(input + 0x44, 1);  // 10 bits
  base::StoreUnaligned<uint16_t>(input + 0x46, 2);
  base::StoreUnaligned<uint16_t>(input + 0x5E, kLineBytes);
  base::StoreUnaligned<uint8_t>(input + 0x2F5, 3);
  return bytes;
}

/// A stored raw frame whose every byte says its frame, line and column.
std::vector<uint8_t> StoredRaw(int frame, size_t lines = kLines) {
  std::vector<uint8_t> bytes(size_t{kLineBytes} * lines);
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(frame * 100 + (i / kLineBytes) * 10 + i % kLineBytes % 10);
  }
  return bytes;
}

sICReplayArgs Request(const char* name, uint64_t count, bool loopback = false,
                      uint32_t option = 0) {
  return {.input = name,
          .output = "",
          .size = count,
          .enable = loopback,
          .option = eReplayInputOption{option},
          .metadata = "",
          .firstBuffer = nullptr,
          .secondBuffer = nullptr};
}

class Replay : public ::testing::Test {
 protected:
  void SetUp() override {
    core_ = std::make_unique<CReplayCore>();
    core_->AttachDevice(kDeviceImageSensor, &sensor_);
    core_->replayOfSof_ = 0;  // the processor copies the stored frame
  }
  void TearDown() override {
    if (core_->raw_ != nullptr) {
      core_->raw_->Release();
      core_->raw_ = nullptr;
    }
    core_.reset();
  }
  int Take(const sICReplayArgs& args) {
    bool defer = false;
    return core_->ReplayRequestTake(args, &defer);
  }
  /// One replayed frame as the frame loop runs it, into a fresh raw buffer.
  void Frame() {
    if (core_->raw_ != nullptr) {
      core_->raw_->Release();
    }
    core_->raw_ = pool_.Get(vrm::kNoWait);
    ASSERT_NE(core_->raw_, nullptr);
    std::memset(core_->raw_->Data<uint8_t>(), 0xEE, core_->raw_->Size());
    std::memset(&meta_, 0, sizeof meta_);
    core_->ReplayFrameMetaInputSetup(&core_->replay, &meta_);
    if (core_->IsReplaying()) {
      core_->ReplayFrameRawInputSetup(&core_->replay, &meta_);
    }
  }
  /// Whether the raw buffer holds `stored` line by line at its stride, and nothing past the lines.
  bool RawHolds(const std::vector<uint8_t>& stored, size_t lines = kLines) const {
    const uint8_t* raw = core_->raw_->Data<uint8_t>();
    for (size_t line = 0; line < kLines; ++line) {
      for (size_t x = 0; x < kStride; ++x) {
        const bool copied = line < lines && x < kLineBytes;
        const uint8_t expected = copied ? stored[line * kLineBytes + x] : 0xEE;
        if (raw[line * kStride + x] != expected) {
          return false;
        }
      }
    }
    return true;
  }

  vrm::CNativeRig rig_;
  CImageSensorDummy sensor_{"Sensor", nullptr};
  std::unique_ptr<CReplayCore> core_;
  sMetaData meta_ = {};
  static constexpr uint64_t kSizes[] = {kStride * kLines};
  static constexpr uint64_t kAlignments[] = {64};
  static constexpr uint64_t kStrides[] = {kStride};
  vrm::CBufferPoolStatic pool_{"Raw", nullptr, 2, 1, kSizes, kAlignments, kStrides};
};

TEST_F(Replay, ThreeFramesReadTheirNumberedFilesAndALoopStartsAgainAtTheFirst) {
  for (int frame = 0; frame < 3; ++frame) {
    const std::string base = "N-" + std::to_string(frame);
    core_->files[base + ".meta"] = StoredMeta();
    core_->files[base + ".raw"] = StoredRaw(frame);
  }
  ASSERT_EQ(Take(Request("N", 3, true)), 0);
  EXPECT_EQ(core_->ReplayState(), 1);
  for (int frame = 0; frame < 4; ++frame) {
    Frame();
    EXPECT_TRUE(RawHolds(StoredRaw(frame % 3))) << frame;
    EXPECT_EQ(meta_.captureCore.replayFrameIndex, static_cast<uint32_t>(frame % 3));
    EXPECT_EQ(meta_.inputSource, 2 + 5) << "channel 0 replays through DMA input 2";
  }
  const std::vector<std::string> expected = {"N-0.meta", "N-0.raw", "N-1.meta", "N-1.raw",
                                             "N-2.meta", "N-2.raw", "N-0.meta", "N-0.raw"};
  EXPECT_EQ(core_->reads, expected);
  EXPECT_TRUE(core_->IsReplaying()) << "a loop does not end";
}

TEST_F(Replay, AnExposureResultOfAReplayedFrameGoesIntoItsHostMetadata) {
  core_->files["N.meta"] = StoredMeta();
  core_->files["N.raw"] = StoredRaw(0);
  ASSERT_EQ(Take(Request("N", 2)), 0);
  // The frame's host metadata, with its exposure section.
  static constexpr uint64_t kHostSizes[] = {8192};
  vrm::CBufferPoolStatic hostPool{"Host", nullptr, 1, 1, kHostSizes, kAlignments};
  vrm::CBuffer* host = hostPool.Get(vrm::kNoWait);
  ASSERT_NE(host, nullptr);
  std::memset(host->Data(), 0, host->Size());
  uint32_t bytes[kHostMetaSections] = {};
  bytes[kHostMetaExposure] = sizeof(sCIspMetaDataSharedAE);
  HostMetaLayOut(uint64_t{1} << kHostMetaExposure, bytes, host->Size(),
                 host->Data<sCIspMetaDataShared>());
  core_->hostMeta_ = host;
  Frame();
  core_->hostMeta_ = nullptr;
  host->Release();
  EXPECT_EQ(hostPool.BufferInPoolGet(), 0u) << "held for the frame's exposure result";

  core_->meta_ = &meta_;
  sAEMetaData result{};
  result.sequenceType = 258;
  result.flags = 0x6;
  result.frameLengthLines = 3000;
  result.exposureClocks = 200 * 2348;
  result.analogGain = 512;
  result.ispGain = 300;
  result.sensorDigitalGain = 256;
  core_->AeControl(0, &result, false);
  core_->meta_ = nullptr;
  const CHostMetaBuffer written(host->Data<uint8_t>(), host->Size());
  const auto* exposure = written.SectionAs<sCIspMetaDataSharedAE>(kHostMetaExposure);
  ASSERT_NE(exposure, nullptr);
  EXPECT_EQ(exposure->appliedExposureTime,
            uint64_t{result.exposureClocks} * 1000000 / sensor_.MainClockGet());
  EXPECT_EQ(exposure->appliedAnalogGain, result.analogGain);
  EXPECT_EQ(exposure->appliedTotalDigitalGain, result.ispGain);
  EXPECT_EQ(exposure->appliedSensorDigitalGain, result.sensorDigitalGain);
  EXPECT_EQ(hostPool.BufferInPoolGet(), 1u) << "given back once written";
}

/// The front end's bandwidth and latency overrides, as the core sets them.
class COverrideRecorder final : public CConfigDrvDouble {
 public:
  struct sOverride {
    bool lowOn;
    uint8_t low;
    bool highOn;
    uint8_t high;
    bool operator==(const sOverride&) const = default;
  };
  void SispBWROverride(bool lowOn, uint8_t low, bool highOn, uint8_t high) override {
    bandwidth.push_back({lowOn, low, highOn, high});
  }
  void SispLTROverride(bool lowOn, uint8_t low, bool highOn, uint8_t high) override {
    latency.push_back({lowOn, low, highOn, high});
  }
  std::vector<sOverride> bandwidth;
  std::vector<sOverride> latency;
};

// A replayed frame is read from memory at the full rate: its go overrides the front end's
// bandwidth and latency; a live go takes both overrides off again.
TEST_F(Replay, AReplayedFramesGoOverridesBandwidthAndLatencyAndALiveGoReleasesThem) {
  COverrideRecorder top;
  core_->files["N.meta"] = StoredMeta();
  core_->files["N.raw"] = StoredRaw(0);
  ASSERT_EQ(Take(Request("N", 1)), 0);
  Frame();
  core_->SensorInterfaceGo(0);
  using O = COverrideRecorder::sOverride;
  EXPECT_EQ(top.bandwidth, (std::vector<O>{{true, 127, true, 127}}));
  EXPECT_EQ(top.latency, (std::vector<O>{{true, 127, true, 127}}));
  core_->ReplayFrameDone();
  ASSERT_FALSE(core_->IsReplaying());
  core_->SensorInterfaceGo(0);
  EXPECT_EQ(top.bandwidth.back(), (O{false, 0, false, 0}));
  EXPECT_EQ(top.latency.back(), (O{false, 127, false, 127}));
}

TEST_F(Replay, OneFrameReadsItsPlainNamesAndEndsTheReplay) {
  core_->files["N.meta"] = StoredMeta();
  core_->files["N.raw"] = StoredRaw(7);
  ASSERT_EQ(Take(Request("N", 1)), 0);
  Frame();
  EXPECT_TRUE(RawHolds(StoredRaw(7)));
  EXPECT_EQ(core_->reads, (std::vector<std::string>{"N.meta", "N.raw"}));
  core_->ReplayFrameDone();
  EXPECT_FALSE(core_->IsReplaying());
  EXPECT_EQ(core_->ReplayState(), 0);
}

TEST_F(Replay, AStoredFrameShorterThanItsMetadataSaysEndsTheReplay) {
  core_->files["N.meta"] = StoredMeta();
  core_->files["N.raw"] = StoredRaw(1, kLines - 2);
  ASSERT_EQ(Take(Request("N", 1)), 0);
  Frame();
  EXPECT_FALSE(core_->IsReplaying());
  EXPECT_EQ(core_->ReplayState(), 0);
  EXPECT_TRUE(RawHolds({}, 0)) << "nothing was copied";
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Read N.raw"));
}

TEST_F(Replay, AFrameFromHostBuffersIsCutToTheShorterOfTheTwo) {
  // The host's raw buffer holds four whole lines and a part: four are copied.
  std::vector<uint8_t> stored = StoredRaw(3, 4);
  stored.resize(stored.size() + 10, 0x55);
  static constexpr uint64_t kHostSizes[] = {4 * kLineBytes + 10};
  static constexpr uint64_t kMetaSizes[] = {kMetaBytes};
  vrm::CBufferPoolStatic rawPool{"HostRaw", nullptr, 1, 1, kHostSizes, kAlignments};
  vrm::CBufferPoolStatic metaPool{"HostMeta", nullptr, 1, 1, kMetaSizes, kAlignments};
  vrm::CBuffer* raw = rawPool.Get(vrm::kNoWait);
  vrm::CBuffer* meta = metaPool.Get(vrm::kNoWait);
  ASSERT_NE(raw, nullptr);
  ASSERT_NE(meta, nullptr);
  std::memcpy(raw->Data<uint8_t>(), stored.data(), stored.size());
  const std::vector<uint8_t> stored_meta = StoredMeta();
  std::memcpy(meta->Data<uint8_t>(), stored_meta.data(), stored_meta.size());

  sICReplayArgs args = Request("", 1, false, 2);
  EXPECT_EQ(Take(args), 1) << "a replay from memory needs both buffers";
  args.firstBuffer = raw;
  args.secondBuffer = meta;
  ASSERT_EQ(Take(args), 0);
  CInputDma dma;
  core_->sifDmaIn_ = &dma;
  Frame();
  core_->sifDmaIn_ = nullptr;
  EXPECT_TRUE(RawHolds(stored, 4));
  // The input DMA, too, reads only the whole lines that the buffer holds.
  EXPECT_EQ(dma.lines[0], 4);
  EXPECT_EQ(dma.lineBytes, kLineBytes);
  EXPECT_EQ(dma.from[0], raw->Data<uint8_t>());
  EXPECT_TRUE(core_->reads.empty()) << "no host file is read";
  core_->ReplayFrameDone();
  EXPECT_FALSE(core_->IsReplaying()) << "the host's buffers are given back at the end";
}

TEST_F(Replay, ASecondRequestWaitsAndAThirdOrOneDuringALoopIsRefused) {
  core_->files["A.meta"] = StoredMeta();
  core_->files["A.raw"] = StoredRaw(1);
  core_->files["B.meta"] = StoredMeta();
  core_->files["B.raw"] = StoredRaw(2);
  ASSERT_EQ(Take(Request("A", 1)), 0);
  ASSERT_EQ(Take(Request("B", 1)), 0);
  EXPECT_EQ(core_->ReplayState(), 2);
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(Take(Request("C", 1)), 1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("One replay in progress and one replay in pending, discard new replay "
                        "request"));
  EXPECT_STREQ(core_->replay.rawName, "A") << "the refused request changed nothing";
  Frame();
  core_->ReplayFrameDone();
  EXPECT_EQ(core_->ReplayState(), 1) << "the pending request starts";
  EXPECT_STREQ(core_->replay.rawName, "B");
  Frame();
  EXPECT_TRUE(RawHolds(StoredRaw(2)));
  core_->ReplayFrameDone();
  EXPECT_EQ(core_->ReplayState(), 0);

  ASSERT_EQ(Take(Request("A", 1, true)), 0);
  EXPECT_EQ(Take(Request("B", 1)), 1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("Replay loopback in progress, discard new replay request"));
  EXPECT_EQ(core_->ReplayState(), 1);
}

TEST_F(Replay, AStopEndsTheReplayAndGivesBackThePendingRequestsBuffers) {
  core_->files["A.meta"] = StoredMeta();
  core_->files["A.raw"] = StoredRaw(1);
  static constexpr uint64_t kHostSizes[] = {kMetaBytes};
  vrm::CBufferPoolStatic hostPool{"Host", nullptr, 2, 1, kHostSizes, kAlignments};
  ASSERT_EQ(Take(Request("A", 2)), 0);
  sICReplayArgs pending = Request("", 1, false, 2);
  pending.firstBuffer = hostPool.Get(vrm::kNoWait);
  pending.secondBuffer = hostPool.Get(vrm::kNoWait);
  ASSERT_EQ(Take(pending), 0);
  EXPECT_EQ(core_->ReplayState(), 2);
  EXPECT_EQ(hostPool.BufferInPoolGet(), 0u);
  core_->ReplayStop(&core_->replay);
  EXPECT_EQ(core_->ReplayState(), 0);
  EXPECT_FALSE(core_->IsReplaying());
  EXPECT_EQ(hostPool.BufferInPoolGet(), 2u) << "the pending request's buffers are back";
}

TEST_F(Replay, ARequestOfNoFramesEndsAtOnceAndLeavesTheMachineFree) {
  ASSERT_EQ(Take(Request("N", 0)), 0);
  EXPECT_EQ(core_->ReplayState(), 0);
  EXPECT_FALSE(core_->IsReplaying());
  core_->files["A.meta"] = StoredMeta();
  core_->files["A.raw"] = StoredRaw(4);
  ASSERT_EQ(Take(Request("A", 1)), 0);
  EXPECT_EQ(core_->ReplayState(), 1) << "the next request runs, it does not wait";
}

TEST_F(Replay, ABiometricCaptureReplaysTenStoredFramesAndIsAnsweredAtTheEnd) {
  for (int frame = 0; frame < 10; ++frame) {
    const std::string base = "/BioCap-" + std::to_string(frame);
    core_->files[base + ".meta"] = StoredMeta();
    core_->files[base + ".raw"] = StoredRaw(frame);
  }
  core_->PropertyAccess(0x53E, 0, true);
  ASSERT_TRUE(core_->IsReplaying());
  EXPECT_EQ(core_->replay.frameCount, 10u);
  EXPECT_EQ(core_->replay.deferredAck, 1) << "answered when the last frame is done";
  EXPECT_EQ(core_->deferrals, 1);
  for (int frame = 0; frame < 10; ++frame) {
    Frame();
    EXPECT_TRUE(RawHolds(StoredRaw(frame))) << frame;
    core_->ReplayFrameDone();
  }
  EXPECT_FALSE(core_->IsReplaying());
  EXPECT_EQ(core_->reads.back(), "/BioCap-9.raw");
}

// During a replay's capture the watchdog waits as long as the host does; after the stop live
// frames have their own watchdog again.
TEST_F(Replay, AReplaysWatchdogSpanEndsWithItsCapture) {
  core_->ReplayDevicesDetach();
  EXPECT_EQ(core_->FrameCountLimit(), 0xFFFF);
  core_->ReplayDevicesDetach();  // a second start of the replay keeps the live span
  core_->ReplayDevicesAttach();
  EXPECT_EQ(core_->FrameCountLimit(), CImageCaptureCore::kDefaultFrameLimit);
}

TEST_F(Replay, ANameWithoutItsEndIsCutToItsField) {
  std::string longName(400, 'x');
  ASSERT_EQ(Take(Request(longName.c_str(), 1)), 0);
  EXPECT_EQ(std::strlen(core_->replay.rawName), CImageCaptureCore::kReplayNameBytes - 1);
}

TEST(ReplayChannels, AChannelWithoutADmaInputRefusesReplay) {
  vrm::CNativeRig rig;
  for (const uint64_t channel : {uint64_t{5}, uint64_t{2}}) {
    CReplayCore core(channel);
    bool defer = true;
    EXPECT_EQ(core.ReplayGetDMAInputIndex(), channel == 5 ? -1 : 1);
    EXPECT_EQ(core.ReplayRequestTake(Request("N", 1), &defer), channel == 5 ? 1 : 0) << channel;
    EXPECT_FALSE(defer) << "a stopped core answers at once";
  }
}

TEST(ReplayPixelFormat, ReadAtTheRequestCompandingOnlyFromVersion2330) {
  // Boot argument 16 with bit 2 has the request read the stored metadata at once.
  std::vector<uint32_t> arguments(17, 0);
  arguments[16] = 1u << 2;
  vrm::CNativeRig rig({.bootArgs = arguments});
  for (const uint16_t version : {uint16_t{2329}, uint16_t{2330}}) {
    CReplayCore core;
    core.files["N.meta"] = StoredMeta(version);
    bool defer = false;
    ASSERT_EQ(core.ReplayRequestTake(Request("N", 1), &defer), 0);
    eFEPixelFormat format{};
    eFEPixelPackType packing{};
    bool compression = true;
    eDMACompandExpandType companding{};
    tChannelRecord<ic_cmd::ReplayPixelFormatGet> record{};
    record.args = {&format, &packing, &compression, &companding};
    core.CmdProcessor(ic_cmd::ReplayPixelFormatGet::code, sizeof record, 0, &record);
    EXPECT_EQ(static_cast<uint32_t>(format), 1u);
    EXPECT_EQ(static_cast<uint32_t>(packing), 2u);
    EXPECT_FALSE(compression);
    EXPECT_EQ(static_cast<uint32_t>(companding), version >= 2330 ? 3u : 0u) << version;
  }
}

}  // namespace
}  // namespace irisk
