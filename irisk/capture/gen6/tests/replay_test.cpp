// Replay of stored frames on the generation-6 filter, with the host's files served by the test:
// the names each frame reads, the stored raw frame copied row by row into a frame buffer of
// another stride, the machine's refusals, names that do not fit, a replay that ends cleanly when a
// file is missing or cannot be what it claims, a stored frame cut to the buffer that takes it, the
// record that a replayed frame takes from its stored metadata and the pace that follows from it;
// and raw reprocessing of an older host buffer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "irisk/abi/host_metadata.h"
#include "irisk/bases/CCommandProxy.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/gen6/quil_buffers.h"
#include "irisk/capture/gen6/tests/quil_rig.h"
#include "irisk/capture/gen6/tests/time_code.h"
#include "irisk/capture/tests/dma_double.h"
#include "irisk/capture/tests/host_file_store.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/tests/board_fixture.h"
#include "irisk/drivers/frontend/fep_index.h"
#include "irisk/records/host_metadata_writer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr uint16_t kLineBytes = 40;  // of the stored frame
constexpr uint16_t kLines = 6;
constexpr uint32_t kStride = 64;  // of the frame buffer
constexpr size_t kMetaBytes = 4096;

/// The front end's routing as the filter programs it: input selections, destinations and goes.
class CRoutingRecorder final : public CKernelTimeCode {
 public:
  struct sCall {
    char kind;  // 'i' input selection, 'd' destination, 'g' go
    uint32_t first;
    uint32_t second;
    uint32_t bank;
    bool operator==(const sCall&) const = default;
  };
  int InSel(eInSel selector, eDataDestination destination) override {
    calls.push_back({'i', selector, destination, 0});
    return 0;
  }
  int DataDestinationConfig(eDataSource source, eDataDestination destination,
                            eRegisterBank bank) override {
    calls.push_back({'d', source, destination, bank});
    return 0;
  }
  int SourceGo(eDataSource source, eRegisterBank bank, eRegisterBank second) override {
    calls.push_back({'g', source, second, bank});
    return goTakes ? 0 : 1;  // 0: started
  }
  std::vector<sCall> calls;
  bool goTakes = true;
};

class CReplayRig : public CQuilRig, public testing::HostFileStore {
 public:
  explicit CReplayRig(uint64_t channel = 2) : CQuilRig(channel, 60) { Initialization(); }
  // The areas are this rig's to give back, while its own allocator is still there.
  ~CReplayRig() override { ReplayRelease(); }
  void Record(sMetaData* record) { meta_ = record; }
  void Raw(vrm::CBuffer* raw) {
    raw_ = raw;
    rawStride_ = kStride;
  }
  int Request(const char* name, uint64_t frames, bool loop = false, const char* secondary = "") {
    ic_cmd::Replay::Arguments a = {.input = name,
                                   .output = secondary,
                                   .size = frames,
                                   .enable = loop,
                                   .option = eReplayInputOption{0},
                                   .metadata = "",
                                   .firstBuffer = nullptr,
                                   .secondBuffer = nullptr};
    return CmdReplay(a);
  }
  int Machine() const { return vrm::CFSM::Get(fsmReplay_); }
  /// One replayed frame: its metadata, its raw data and its end.
  int Frame() {
    ReplayFrameMetaInputSetup();
    const int status = ReplayFrameRawInputSetup(meta_);
    if (status == 0) {
      ReplayFrameDone();
    }
    return status;
  }
  const sReplayControl& Replay() const { return replay_; }
  void HostMeta(vrm::CBuffer* buffer) { hostMeta_ = buffer; }
  void ReplayInput(CDMADrv* input) { AttachDevice(kDeviceSifDmaInput, input); }
  void SifDma(bool on) { replay_.sifDmaMode = on ? 1 : 0; }
  void SecondaryBuffer(vrm::CBuffer* buffer) { sifrRaw_ = buffer; }
  /// The host's replay SIF-DMA command with its on/off byte.
  void SifDmaCommand(uint8_t on) {
    tChannelRecord<ic_cmd::ReplaySifDMAEn> record{2, 1, 0, {}};
    std::memcpy(&record.args, &on, sizeof on);
    int status = 0;
    CmdImmediate(ic_cmd::ReplaySifDMAEn::code, sizeof record, &record, &status);
  }
  /// The frame's end gives back its own hold on its host metadata.
  void HostMetaRelease() { Drop(hostMeta_); }
  using CImageCaptureQuil::BufferPool;
  using CImageCaptureQuil::MiscBufferRequest;
  using CImageCaptureQuil::RawImageProcess;
  using CImageCaptureQuil::ReplayFrameDone;
  using CImageCaptureQuil::ReplayFrameMetaInputSetup;
  using CImageCaptureQuil::ReplayFrameRawInputSetup;
  using CImageCaptureQuil::ReplayFrameTrigger;
  using CImageCaptureQuil::ReplayFrameWaitMs;
  using CImageCaptureQuil::ReplayStop;
  using CImageCaptureQuil::ReplayTriggerSIFRFrame;
  using CImageCaptureQuil::stopTimeoutMultiplier_;

  int areas = 0;  // held now
  /// The start of frame is the filter's own, not the rig's.
  bool ownStartOfFrame = false;
  /// The frame time in the host metadata header of each frame as it goes downstream.
  std::vector<uint64_t> hostFrameTimes;
  /// The stream starts as the filter itself starts it, and each frame's raw-buffer request sets
  /// up the replayed frame's raw input, as the generation-12 filter's does.
  bool ownStart = false;

 protected:
  int StartStreaming() override {
    return ownStart ? CImageCaptureQuil::StartStreaming() : CQuilRig::StartStreaming();
  }
  void ProcessAtSOF() override {
    if (ownStartOfFrame) {
      CImageCaptureQuil::ProcessAtSOF();
    } else {
      CQuilRig::ProcessAtSOF();
    }
  }
  void CaptureDataSend(vrm::CBuffer* record) override {
    if (hostMeta_ != nullptr) {
      const auto* header = hostMeta_->Data<sCIspMetaDataShared>();
      hostFrameTimes.push_back(uint64_t{header->frameTimeHigh} << 32 | header->frameTimeLow);
    }
    CQuilRig::CaptureDataSend(record);
  }
  int RawBufferRequest(bool fallback) override {
    const int status = CImageCaptureQuil::RawBufferRequest(fallback);
    if (ownStart && replay_.frameCount != 0) {
      ReplayFrameRawInputSetup(meta_);
    }
    return status;
  }
  uint8_t* ReplayAreaGet(uint64_t size) override {
    ++areas;
    return new uint8_t[size];
  }
  void ReplayAreaFree(uint8_t* area) override {
    if (area != nullptr) {
      --areas;
      delete[] area;
    }
  }
  int ReplayFileInfo(const char* name, uint64_t* size) override {
    return StoredFileInfo(name, size);
  }
  int ReplayFileRead(const char* name, void* destination, uint64_t length) override {
    return StoredFileRead(name, destination, length);
  }
};

/// Stored host metadata of `version` for a frame of kLines rows of kLineBytes.
std::vector<uint8_t> StoredMeta(uint16_t version = kHostMetaVersion) {
  std::vector<uint8_t> bytes(kMetaBytes, 0);
  auto* header = reinterpret_cast<sCIspMetaDataShared*>(bytes.data());
  header->version = version;
  header->sectionCount = kHostMetaSections;
  header->sectionOffset[kHostMetaInput] = kHostMetaHeaderBytes;
  uint8_t* input = bytes.data() + kHostMetaHeaderBytes;
  base::StoreUnaligned<uint16_t>(input + 24, kLineBytes);
  base::StoreUnaligned<uint16_t>(input + 26, kLines);
  base::StoreUnaligned<uint16_t>(input + 68, 1);   // pixel format
  base::StoreUnaligned<uint16_t>(input + 70, 2);   // packing
  base::StoreUnaligned<uint16_t>(input + 400, 4);  // input type
  return bytes;
}

/// A stored raw frame whose every byte tells its frame, row and column.
std::vector<uint8_t> StoredRaw(int frame) {
  std::vector<uint8_t> bytes(size_t{kLineBytes} * kLines);
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(frame * 100 + (i / kLineBytes) * 10 + i % kLineBytes % 10);
  }
  return bytes;
}

class QuilReplay : public ::testing::Test {
 protected:
  static constexpr uint64_t kSizes[] = {uint64_t{kStride} * kLines};
  static constexpr uint64_t kAlignments[] = {64};

  void SetUp() override {
    filter_ = std::make_unique<CReplayRig>();
    filter_->Record(&record_);
    raw_ = pool_.Get(vrm::kNoWait);
    ASSERT_NE(raw_, nullptr);
    std::memset(raw_->Data<uint8_t>(), 0xEE, raw_->Size());
    filter_->Raw(raw_);
  }
  void TearDown() override {
    filter_->Record(nullptr);
    filter_->Raw(nullptr);
    raw_->Release();
    filter_.reset();
  }

  vrm::CNativeRig rig_;
  CRoutingRecorder timeCode_;
  vrm::CBufferPoolStatic pool_{"Raw", nullptr, 1, 1, kSizes, kAlignments};
  vrm::CBuffer* raw_ = nullptr;
  sMetaData record_ = {};
  std::unique_ptr<CReplayRig> filter_;
};

TEST_F(QuilReplay, OneFrameReadsItsPlainNamesAndIsCopiedRowByRow) {
  filter_->SifDma(false);  // the frame is copied only off the sensor-interface DMA path
  filter_->files["scene.meta"] = StoredMeta();
  filter_->files["scene.raw"] = StoredRaw(0);
  ASSERT_EQ(filter_->Request("scene", 1), 0);
  EXPECT_EQ(filter_->Machine(), 1);
  EXPECT_EQ(filter_->Frame(), 0);
  EXPECT_EQ(filter_->reads, (std::vector<std::string>{"scene.meta", "scene.raw"}));
  const uint8_t* out = raw_->Data<uint8_t>();
  const std::vector<uint8_t> stored = StoredRaw(0);
  for (uint32_t row = 0; row < kLines; ++row) {
    EXPECT_EQ(std::memcmp(out + row * kStride, stored.data() + row * kLineBytes, kLineBytes), 0)
        << row;
    EXPECT_EQ(out[row * kStride + kLineBytes], 0xEE) << "the stride's tail is not written";
  }
  EXPECT_EQ(record_.inputSource, 1 + 5) << "channel 2 replays through DMA input 1";
  EXPECT_EQ(record_.hostInput, 1);
  EXPECT_EQ(filter_->Replay().frameCount, 0u) << "the last frame ends the replay";
  EXPECT_EQ(filter_->Machine(), 0);
}

TEST_F(QuilReplay, ThreeFramesReadNumberedNamesInTurn) {
  filter_->SifDma(false);
  for (int i = 0; i < 3; ++i) {
    filter_->files["take-" + std::to_string(i) + ".meta"] = StoredMeta();
    filter_->files["take-" + std::to_string(i) + ".raw"] = StoredRaw(i);
  }
  ASSERT_EQ(filter_->Request("take", 3), 0);
  filter_->reads.clear();
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(filter_->Frame(), 0) << i;
    EXPECT_EQ(raw_->Data<uint8_t>()[kStride], static_cast<uint8_t>(i * 100 + 10)) << i;
  }
  EXPECT_EQ(filter_->reads, (std::vector<std::string>{"take-0.meta", "take-0.raw", "take-1.meta",
                                                      "take-1.raw", "take-2.meta", "take-2.raw"}));
}

// A stream on the placeholder sensor with the filter's own start and commands, the host's files
// served by the test.
class QuilReplayStream : public ::testing::Test {
 protected:
  static constexpr uint64_t kChannel = 2;
  static constexpr int kFrameMs = 500;  // the placeholder's

  void SetUp() override {
    filter_->ownStart = true;
    filter_->Run();
    ASSERT_EQ(filter_->BindBufferPool(kChannel, 0, CImageCaptureQuil::kPoolMeta, &meta_), 0);
    ASSERT_EQ(filter_->BindBufferPool(kChannel, 0, CImageCaptureQuil::kPoolRaw, &raw_), 0);
    ASSERT_EQ(filter_->Start(), 0);
    filter_->InstallFakeSensor(CImageCaptureQuil::kFakeSensorPlaceholder);
  }
  void TearDown() override {
    filter_.reset();
    CSystemConfigurator::instance = saved_;
  }
  /// Arms a replay of `frames` stored frames named after `base`.
  void Arm(const char* base, uint64_t frames) {
    filter_->ownCommands = true;
    ASSERT_EQ(filter_->CICBase::Replay(kChannel, base, frames, false, eReplayInputOption{0}, "",
                                       nullptr, nullptr, ""),
              0);
    filter_->ownCommands = false;
  }
  void Start() {
    filter_->ownCommands = false;
    ASSERT_EQ(filter_->CaptureStart(kChannel), 0);
    ASSERT_TRUE(filter_->IsStreaming());
    filter_->ownCommands = true;
  }
  void PostStart() { ASSERT_EQ(filter_->PostStreamingStart(kChannel), 0); }
  void Stop() {
    filter_->ownCommands = true;
    EXPECT_EQ(filter_->CaptureStop(kChannel, 5000), 0);
  }

  static constexpr uint64_t kMetaSizes[] = {sizeof(sMetaData)};
  static constexpr uint64_t kRawSizes[] = {uint64_t{kStride} * kLines};
  static constexpr uint64_t kAlignments[] = {64};
  vrm::CNativeRig rig_;
  CKernelTimeCode* timeCode_ = new CKernelTimeCode;  // the configurator takes it and deletes it
  board_testing::CRegisterFile registers_;           // what the configurator reads as it is built
  CSystemConfigurator* saved_ = CSystemConfigurator::instance;
  CSystemConfigurator configurator_{"Configurator", nullptr, false};  // the instance now
  vrm::CBufferPoolStatic meta_{"Meta", nullptr, 6, 1, kMetaSizes, kAlignments};
  vrm::CBufferPoolStatic raw_{"Raw", nullptr, 4, 1, kRawSizes, kAlignments};
  std::unique_ptr<CReplayRig> filter_ = std::make_unique<CReplayRig>(kChannel);
};

// With a replay armed, the stream's own start starts no frame: the post-streaming-start command
// starts the replay's first frame, and the stored files are read once for the one frame.
TEST_F(QuilReplayStream, TheReplayAloneStartsItsFirstFrame) {
  filter_->files["scene.meta"] = StoredMeta();
  filter_->files["scene.raw"] = StoredRaw(0);
  Arm("scene", 1);
  Start();
  EXPECT_TRUE(filter_->reads.empty()) << "no frame before the replay starts";
  PostStart();
  vrm::os::TaskDelay(3 * kFrameMs + 100);
  EXPECT_EQ(filter_->reads, (std::vector<std::string>{"scene.meta", "scene.raw"}));
  EXPECT_EQ(filter_->Replay().frameCount, 0u) << "the one frame ended the replay";
  Stop();
}

// A replay's stream reaches no device: the sensor talks to the dummy bus and the watchdog waits
// as long as the host. The stop gives the sensor its own bus and the watchdog its span back, so
// that a live stream after it reaches the sensor, whether the replay ended with its last frame or
// was stopped before its first; a live stream alone never leaves its bus.
TEST_F(QuilReplayStream, TheReplaysStreamTouchesNoDeviceAndTheNextLiveStreamDoes) {
  CImageSensor* sensor = filter_->Dummy();
  CIOController* own = sensor->IOControllerGet();
  CIOController* dummy = configurator_.DummyInstanceGet();
  ASSERT_NE(dummy, nullptr);
  ASSERT_NE(own, dummy);
  const uint16_t span = filter_->stopTimeoutMultiplier_;
  ASSERT_NE(span, 0xFFFF);

  Start();
  EXPECT_EQ(sensor->IOControllerGet(), own) << "a live stream";
  Stop();

  filter_->files["scene.meta"] = StoredMeta();
  filter_->files["scene.raw"] = StoredRaw(0);
  for (const bool played : {true, false}) {
    SCOPED_TRACE(played ? "the replay played its frame" : "the replay was stopped at once");
    Arm("scene", 1);
    Start();
    EXPECT_EQ(sensor->IOControllerGet(), dummy) << "the replay's stream";
    EXPECT_EQ(filter_->stopTimeoutMultiplier_, 0xFFFF);
    if (played) {
      PostStart();
      vrm::os::TaskDelay(2 * kFrameMs);
    }
    Stop();
    EXPECT_EQ(filter_->Replay().frameCount, 0u) << "the replay is over";
    EXPECT_EQ(sensor->IOControllerGet(), own) << "after the replay's stream";
    EXPECT_EQ(filter_->stopTimeoutMultiplier_, span);

    Start();
    EXPECT_EQ(sensor->IOControllerGet(), own) << "the live stream after the replay";
    EXPECT_EQ(filter_->stopTimeoutMultiplier_, span);
    Stop();
  }
}

// A replayed frame keeps the number it was given as it started, whatever vsync the sensor still
// signals meanwhile: in each replay stream the stored frame goes out as frame 0 and the live
// frames after it are numbered on from 1.
TEST_F(QuilReplayStream, EachReplayStreamNumbersItsFramesFromZero) {
  filter_->files["scene.meta"] = StoredMeta();
  filter_->files["scene.raw"] = StoredRaw(0);
  for (int stream = 0; stream < 2; ++stream) {
    SCOPED_TRACE(::testing::Message() << "stream " << stream);
    filter_->sent.clear();
    Arm("scene", 1);
    Start();
    PostStart();
    vrm::os::TaskDelay(3 * kFrameMs + 100);
    Stop();
    ASSERT_GE(filter_->sent.size(), 2u);
    EXPECT_EQ(filter_->sent[0].captureCore.replay, 1);
    for (size_t n = 0; n < filter_->sent.size(); ++n) {
      EXPECT_EQ(filter_->sent[n].frameCount, n) << "frame " << n;
    }
  }
}

// Each replayed frame is counted once, as it starts: the three frames go downstream numbered 0 to
// 2 and marked as replayed, the count of the third ends the replay, and the sensor's frames that
// follow go on numbered after them, live.
TEST_F(QuilReplayStream, TheReplayedFramesCountEndsTheReplay) {
  for (int i = 0; i < 3; ++i) {
    filter_->files["take-" + std::to_string(i) + ".meta"] = StoredMeta();
    filter_->files["take-" + std::to_string(i) + ".raw"] = StoredRaw(i);
  }
  Arm("take", 3);
  Start();
  PostStart();
  vrm::os::TaskDelay(6 * kFrameMs + 100);
  Stop();
  EXPECT_EQ(filter_->reads.size(), 6u);
  EXPECT_EQ(filter_->Replay().frameCount, 0u);
  EXPECT_EQ(filter_->Machine(), 0) << "the replay machine is idle";
  ASSERT_GE(filter_->sent.size(), 3u);
  for (size_t n = 0; n < filter_->sent.size(); ++n) {
    SCOPED_TRACE(::testing::Message() << "frame " << n);
    EXPECT_EQ(filter_->sent[n].frameCount, n);
    EXPECT_EQ(filter_->sent[n].captureCore.replay, n < 3 ? 1 : 0);
  }
}

// A replayed frame's time is the replay's own, whatever the sensor's last start of frame: it
// starts at 0 with the replay and runs on by one period of the stored frame's rate (here 30
// frames per second, the stream's being 2) per replayed frame. The host reads it in each frame's
// header, and the replayed records go downstream that period apart.
TEST_F(QuilReplayStream, ReplayedFramesRunOnePeriodOfTheStoredRateApartFromTheReplaysStart) {
  static constexpr uint64_t kHostSizes[] = {32 * 1024};
  vrm::CBufferPoolStatic host{"Host", nullptr, 4, 1, kHostSizes, kAlignments};
  ASSERT_EQ(filter_->BindBufferPool(kChannel, 0, CImageCaptureQuil::kPoolHostMeta, &host), 0);
  constexpr uint32_t kStoredRate = 30 * 256;
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> meta = StoredMeta();
    base::StoreUnaligned<uint32_t>(meta.data() + kHostMetaHeaderBytes + 48, kStoredRate);
    filter_->files["take-" + std::to_string(i) + ".meta"] = meta;
    filter_->files["take-" + std::to_string(i) + ".raw"] = StoredRaw(i);
  }
  filter_->ownStartOfFrame = true;
  Arm("take", 3);
  Start();
  PostStart();
  vrm::os::TaskDelay(6 * kFrameMs + 100);
  Stop();
  const uint64_t period = uint64_t{IspTimestampFrequency()} * 256 / kStoredRate;
  ASSERT_NE(period, 0u);
  ASSERT_GE(filter_->sent.size(), 3u);
  ASSERT_GE(filter_->hostFrameTimes.size(), 3u);
  for (size_t n = 0; n < 3; ++n) {
    SCOPED_TRACE(::testing::Message() << "replayed frame " << n);
    EXPECT_EQ(filter_->sent[n].captureCore.replay, 1);
    EXPECT_EQ(filter_->hostFrameTimes[n], (n + 1) * period);
    EXPECT_EQ(filter_->sent[n].timestamp, (n + 1) * period);
  }
}

// A replay whose stored frame cannot be read ends at that frame, and the frame still counts once:
// the frames sent go on numbered without a gap.
class QuilReplayStreamGap : public QuilReplayStream,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(QuilReplayStreamGap, AFrameWhoseStoredFileIsMissingIsCountedOnce) {
  for (int i = 0; i < 3; ++i) {
    filter_->files["gap-" + std::to_string(i) + ".meta"] = StoredMeta();
    filter_->files["gap-" + std::to_string(i) + ".raw"] = StoredRaw(i);
  }
  filter_->files.erase(GetParam());
  Arm("gap", 3);
  Start();
  PostStart();
  vrm::os::TaskDelay(5 * kFrameMs + 100);
  Stop();
  EXPECT_EQ(filter_->Replay().frameCount, 0u) << "the replay ended";
  ASSERT_GE(filter_->sent.size(), 3u);
  EXPECT_EQ(filter_->sent[0].captureCore.replay, 1);
  for (size_t n = 0; n < filter_->sent.size(); ++n) {
    EXPECT_EQ(filter_->sent[n].frameCount, n) << "frame " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(MetaOrRaw, QuilReplayStreamGap,
                         ::testing::Values("gap-1.meta", "gap-1.raw"));

// Replayed frames take the sensor-interface DMA path unless boot argument 16 has bit 2: on it the
// stored rows are not copied into the frame buffer. The host's command switches the path either
// way, any non-zero byte meaning on.
TEST(QuilReplaySifDma, ThePathIsOnUnlessBootArgument16Bit2AndTheHostSwitchesIt) {
  for (const bool bit2 : {false, true}) {
    SCOPED_TRACE(bit2 ? "boot argument 16 bit 2" : "no boot argument");
    std::vector<uint32_t> arguments(17, 0);
    arguments[16] = bit2 ? 1u << 2 : 0;
    vrm::CNativeRig rig({.bootArgs = arguments});
    CKernelTimeCode timeCode;
    static constexpr uint64_t kSizes[] = {uint64_t{kStride} * kLines};
    static constexpr uint64_t kAlignments[] = {64};
    vrm::CBufferPoolStatic pool("Raw", nullptr, 1, 1, kSizes, kAlignments);
    vrm::CBuffer* raw = pool.Get(vrm::kNoWait);
    ASSERT_NE(raw, nullptr);
    sMetaData record = {};
    CReplayRig filter;
    filter.Record(&record);
    filter.Raw(raw);
    filter.files["scene.meta"] = StoredMeta();
    filter.files["scene.raw"] = StoredRaw(0);
    // One frame on the boot argument's path, then one on the path the host's command gives.
    for (const bool commanded : {false, true}) {
      if (commanded) {
        filter.SifDmaCommand(bit2 ? 7 : 0);
      }
      const bool sifDma = bit2 == commanded;
      std::memset(raw->Data<uint8_t>(), 0xEE, raw->Size());
      ASSERT_EQ(filter.Request("scene", 1), 0);
      EXPECT_EQ(filter.Replay().sifDmaMode, sifDma ? 1 : 0) << commanded;
      ASSERT_EQ(filter.Frame(), 0);
      EXPECT_EQ(raw->Data<uint8_t>()[kStride], sifDma ? 0xEE : StoredRaw(0)[kLineBytes])
          << "the second row " << (sifDma ? "is left to the DMA" : "is copied");
    }
    filter.Record(nullptr);
    filter.Raw(nullptr);
    raw->Release();
  }
}

// A replay runs until its last frame: a request that comes meanwhile waits for it, and then the
// waiting one starts from its own first frame.
TEST_F(QuilReplay, ARequestDuringAReplayWaitsForItsLastFrame) {
  for (int i = 0; i < 3; ++i) {
    filter_->files["take-" + std::to_string(i) + ".meta"] = StoredMeta();
    filter_->files["take-" + std::to_string(i) + ".raw"] = StoredRaw(i);
  }
  filter_->files["next.meta"] = StoredMeta();
  filter_->files["next.raw"] = StoredRaw(7);
  ASSERT_EQ(filter_->Request("take", 3), 0);
  ASSERT_EQ(filter_->Frame(), 0);
  EXPECT_EQ(filter_->Machine(), 1) << "two frames are still to come";
  ASSERT_EQ(filter_->Request("next", 1), 0);
  EXPECT_EQ(filter_->Machine(), 2) << "the request waits";
  EXPECT_EQ(filter_->Replay().frameIndex, 1u);
  ASSERT_EQ(filter_->Frame(), 0);
  ASSERT_EQ(filter_->Frame(), 0);
  EXPECT_EQ(filter_->Machine(), 1) << "the waiting request runs";
  EXPECT_STREQ(filter_->Replay().rawName, "next");
  ASSERT_EQ(filter_->Frame(), 0);
  EXPECT_EQ(filter_->reads,
            (std::vector<std::string>{"take-0.meta", "take-0.raw", "take-1.meta", "take-1.raw",
                                      "take-2.meta", "take-2.raw", "next.meta", "next.raw"}));
  EXPECT_EQ(filter_->Machine(), 0);
}

TEST_F(QuilReplay, AMissingFileEndsTheReplayCleanly) {
  filter_->files["gap-0.meta"] = StoredMeta();
  filter_->files["gap-0.raw"] = StoredRaw(0);
  filter_->files["gap-1.meta"] = StoredMeta();  // its raw file is missing
  ASSERT_EQ(filter_->Request("gap", 3), 0);
  ASSERT_EQ(filter_->Frame(), 0);
  EXPECT_EQ(filter_->Frame(), -1);
  EXPECT_EQ(filter_->Replay().frameCount, 0u);
  EXPECT_EQ(filter_->Machine(), 0);
  EXPECT_EQ(filter_->areas, 0) << "the areas are given back";
  // A new replay can start.
  filter_->files["gap-1.raw"] = StoredRaw(1);
  EXPECT_EQ(filter_->Request("gap", 3), 0);
  EXPECT_EQ(filter_->Machine(), 1);
}

TEST_F(QuilReplay, RequestsThatCannotBeTakenAreRefused) {
  filter_->files["loop.meta"] = StoredMeta();
  filter_->files["loop.raw"] = StoredRaw(0);
  ASSERT_EQ(filter_->Request("loop", 2, true), 0);
  EXPECT_EQ(filter_->Request("loop", 1), -1) << "a looping replay runs";
  // A name that cannot fit its field, with its suffix, reads nothing.
  const std::string longName(300, 'n');
  CReplayRig other;
  other.Record(&record_);
  EXPECT_EQ(other.Request(longName.c_str(), 1), -1);
  EXPECT_EQ(other.Replay().frameCount, 0u);
  EXPECT_TRUE(other.reads.empty());
  other.Record(nullptr);
}

// A request that ends as it is taken (a name that does not fit, no frames) leaves the machine
// idle: the next request runs at once, and does not wait for the end of a replay that never ran.
TEST_F(QuilReplay, ARequestThatEndsAsItIsTakenLeavesTheNextOneFree) {
  filter_->files["scene.meta"] = StoredMeta();
  filter_->files["scene.raw"] = StoredRaw(0);
  const std::string longName(300, 'n');
  struct sCase {
    const char* what;
    const char* name;
    uint64_t frames;
    int status;
  };
  for (const sCase& c : {sCase{"a name that does not fit", longName.c_str(), 1, -1},
                         sCase{"no frames", "scene", 0, 0}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(filter_->Request(c.name, c.frames), c.status);
    EXPECT_EQ(filter_->Machine(), 0);
    filter_->reads.clear();
    ASSERT_EQ(filter_->Request("scene", 1), 0);
    EXPECT_EQ(filter_->Machine(), 1) << "the next request runs";
    ASSERT_EQ(filter_->Frame(), 0);
    EXPECT_EQ(filter_->reads, (std::vector<std::string>{"scene.meta", "scene.raw"}));
    EXPECT_EQ(filter_->Machine(), 0);
  }
}

// Stored frames that cannot be what they claim: each ends the replay cleanly, gives its areas
// back and leaves the frame buffer as it was.
TEST_F(QuilReplay, HostileStoredFramesEndTheReplayAndWriteNothing) {
  struct sCase {
    const char* what;
    std::vector<uint8_t> meta;
    std::vector<uint8_t> raw;
    bool rawRead;  // whether the raw file is asked for at all
  };
  std::vector<uint8_t> pastTheEnd = StoredMeta();
  reinterpret_cast<sCIspMetaDataShared*>(pastTheEnd.data())->sectionOffset[kHostMetaInput] =
      kMetaBytes + 64;
  std::vector<uint8_t> tooManySections = StoredMeta();
  reinterpret_cast<sCIspMetaDataShared*>(tooManySections.data())->sectionCount = 64;
  std::vector<uint8_t> shortRaw = StoredRaw(0);
  shortRaw.pop_back();
  const sCase cases[] = {
      {"a section past the file's end", pastTheEnd, StoredRaw(0), false},
      {"more sections than the header holds", tooManySections, StoredRaw(0), false},
      {"a file shorter than its header", std::vector<uint8_t>(16, 0), StoredRaw(0), false},
      {"a raw file shorter than its frame", StoredMeta(), shortRaw, true},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.what);
    filter_->files = {{"bad.meta", c.meta}, {"bad.raw", c.raw}};
    filter_->reads.clear();
    ASSERT_EQ(filter_->Request("bad", 1), 0);
    EXPECT_EQ(filter_->Frame(), -1);
    EXPECT_EQ(filter_->Replay().frameCount, 0u);
    EXPECT_EQ(filter_->Machine(), 0);
    EXPECT_EQ(filter_->areas, 0) << "the areas are given back";
    EXPECT_EQ(std::count(filter_->reads.begin(), filter_->reads.end(), "bad.raw"),
              c.rawRead ? 1 : 0);
    const uint8_t* out = raw_->Data<uint8_t>();
    EXPECT_EQ(std::count(out, out + raw_->Size(), 0xEE), static_cast<long>(raw_->Size()));
  }
}

// A stored frame larger than the frame buffer, in its lines and in their length, is copied only
// as far as whole rows fit.
TEST_F(QuilReplay, AStoredFrameLargerThanTheBufferIsCutToTheRowsThatFit) {
  filter_->SifDma(false);
  constexpr uint16_t kLongLine = 100;  // longer than the buffer's stride
  constexpr uint16_t kManyLines = 40;
  std::vector<uint8_t> meta = StoredMeta();
  uint8_t* input = meta.data() + kHostMetaHeaderBytes;
  base::StoreUnaligned<uint16_t>(input + 24, kLongLine);
  base::StoreUnaligned<uint16_t>(input + 26, kManyLines);
  filter_->files["big.meta"] = meta;
  filter_->files["big.raw"] = std::vector<uint8_t>(size_t{kLongLine} * kManyLines, 0x5A);
  ASSERT_EQ(filter_->Request("big", 1), 0);
  ASSERT_EQ(filter_->Frame(), 0);
  const uint8_t* out = raw_->Data<uint8_t>();
  const size_t room = raw_->Size();
  // Rows start a stride apart; the last that fits whole is the last written.
  const size_t rowsThatFit = (room - kLongLine) / kStride + 1;
  const size_t written = kStride * (rowsThatFit - 1) + kLongLine;
  EXPECT_EQ(std::count(out, out + written, 0x5A), static_cast<long>(written));
  EXPECT_EQ(std::count(out + written, out + room, 0xEE), static_cast<long>(room - written));
}

TEST_F(QuilReplay, RawReprocessingUpgradesAnOlderHostBufferAndGivesItsBuffersBack) {
  static constexpr uint64_t kMetaSizes[] = {sizeof(sMetaData)};
  static constexpr uint64_t kHostSizes[] = {64 * 1024};
  vrm::CBufferPoolStatic metaPool("Meta", nullptr, 1, 1, kMetaSizes, kAlignments);
  vrm::CBufferPoolStatic hostPool("Host", nullptr, 1, 1, kHostSizes, kAlignments);
  vrm::CBuffer* meta = metaPool.Get(vrm::kNoWait);
  vrm::CBuffer* host = hostPool.Get(vrm::kNoWait);
  ASSERT_NE(meta, nullptr);
  ASSERT_NE(host, nullptr);
  // A layout-20 buffer that lists sections 0-10, 19 and 29 one after the other.
  auto* header = host->Data<sCIspMetaDataShared>();
  std::memset(host->Data<uint8_t>(), 0, host->Size());
  header->version = 20;
  header->sectionCount = kHostMetaSections;
  uint32_t offset = kHostMetaHeaderBytes;
  for (unsigned section = 0; section < kHostMetaSections; ++section) {
    if (section <= 10 || section == 19 || section == 29) {
      header->sectionOffset[section] = offset;
      offset += (kHostMetaSectionBytes[section] + 3) & ~3u;
    }
  }
  uint8_t* input = host->Data<uint8_t>() + header->sectionOffset[0];
  base::StoreUnaligned<uint16_t>(input + 24, 640);
  base::StoreUnaligned<uint16_t>(input + 26, 480);
  base::StoreUnaligned<uint16_t>(input + 400, 4);  // input type
  filter_->Raw(nullptr);
  vrm::CBuffer* raw = raw_;
  raw_ = nullptr;
  filter_->RawImageProcess(raw, meta, host, nullptr);
  const sMetaData& record = *meta->Data<sMetaData>();
  // Two of the steps that bring a layout-20 buffer up to date.
  const uint8_t* exposure = host->Data<uint8_t>() + header->sectionOffset[2];
  EXPECT_EQ(base::LoadUnaligned<uint32_t>(exposure + 1700), 256u);
  EXPECT_EQ(base::LoadUnaligned<uint16_t>(input + 408), 640) << "the window made whole";
  EXPECT_EQ(record.hostInput, 1) << "converted from the host's buffer";
  EXPECT_EQ((record.formatWord >> 8) & 0xFF, 5u);
  EXPECT_EQ(record.inputSource, 6) << "input type 4 on a sensor interface other than 0";
  // Without a pipe downstream the frame's buffers go back to their pools.
  raw_ = pool_.Get(vrm::kNoWait);
  EXPECT_NE(raw_, nullptr);
  vrm::CBuffer* again = hostPool.Get(vrm::kNoWait);
  EXPECT_NE(again, nullptr);
  if (again != nullptr) {
    again->Release();
  }
  meta->Release();
  if (raw_ == nullptr) {
    raw_ = pool_.Get(vrm::kNoWait);
  }
}

// Each replayed frame's outgoing host metadata stays held by the replay after the frame has let
// go of it, until the next frame's set-up holds that frame's in its place: between frames the
// pool is one buffer short, and the previous frame's buffer is back once the next is set up. The
// replay's last frame, or a stop in the middle, gives the last one back.
TEST_F(QuilReplay, TheReplayHoldsEachFramesOutgoingHostMetadataUntilTheNextFrame) {
  static constexpr uint64_t kHostSizes[] = {32 * 1024};
  vrm::CBufferPoolStatic host("Host", nullptr, 3, 1, kHostSizes, kAlignments);
  ASSERT_EQ(filter_->BufferPool(CImageCaptureQuil::kPoolHostMeta, &host), 0);
  for (int i = 0; i < 3; ++i) {
    filter_->files["take-" + std::to_string(i) + ".meta"] = StoredMeta();
    filter_->files["take-" + std::to_string(i) + ".raw"] = StoredRaw(i);
  }
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped after its second frame" : "played to its end");
    ASSERT_EQ(filter_->Request("take", 3), 0);
    for (int frame = 0; frame < 3; ++frame) {
      SCOPED_TRACE(::testing::Message() << "frame " << frame);
      filter_->MiscBufferRequest();
      EXPECT_EQ(host.BufferInPoolGet(), frame == 0 ? 2u : 1u) << "this frame's, and the last one's";
      filter_->ReplayFrameMetaInputSetup();
      EXPECT_EQ(host.BufferInPoolGet(), 2u) << "the last frame's is back";
      if (stopped && frame == 2) {
        filter_->ReplayStop();
        filter_->HostMetaRelease();
        break;
      }
      ASSERT_EQ(filter_->ReplayFrameRawInputSetup(&record_), 0);
      filter_->ReplayFrameDone();
      filter_->HostMetaRelease();
      EXPECT_EQ(host.BufferInPoolGet(), frame < 2 ? 2u : 3u)
          << (frame < 2 ? "held between frames" : "the replay's end gives it back");
    }
    EXPECT_EQ(host.BufferInPoolGet(), 3u);
  }
}

// Raw reprocessing reads the host's exposure in the pedestal of the frame's sensor mode (the
// placeholder's first: 10 bits with a pedestal of 16, so 1024 x 256 / 1008 = 260) and takes the
// ISP gain over it. A host buffer of another layout is reported as an error from debug level 10
// only, and is converted either way.
TEST_F(QuilReplay, RawReprocessingTakesTheModesPedestalAndReportsAnotherLayoutAtTheErrorLevel) {
  static constexpr uint64_t kMetaSizes[] = {sizeof(sMetaData)};
  static constexpr uint64_t kHostSizes[] = {64 * 1024};
  vrm::CBufferPoolStatic metaPool("Meta", nullptr, 1, 1, kMetaSizes, kAlignments);
  vrm::CBufferPoolStatic hostPool("Host", nullptr, 1, 1, kHostSizes, kAlignments);
  vrm::CBufferPoolStatic rawPool("Raw", nullptr, 1, 1, kSizes, kAlignments);
  filter_->InstallFakeSensor(CImageCaptureQuil::kFakeSensorPlaceholder);
  for (const int level : {0, 10}) {
    SCOPED_TRACE(::testing::Message() << "debug level " << level);
    vrm::CBuffer* meta = metaPool.Get(vrm::kNoWait);
    vrm::CBuffer* host = hostPool.Get(vrm::kNoWait);
    vrm::CBuffer* raw = rawPool.Get(vrm::kNoWait);
    ASSERT_TRUE(meta != nullptr && host != nullptr && raw != nullptr);
    std::memset(host->Data<uint8_t>(), 0, host->Size());
    auto* header = host->Data<sCIspMetaDataShared>();
    HostMetaLayOut(1ull << kHostMetaInput | 1ull << kHostMetaExposure, kHostMetaSectionBytes,
                   host->Size(), header);
    header->version = 3000;
    const CHostMetaBuffer in(host->Data<uint8_t>(), host->Size());
    in.Put<uint16_t>(kHostMetaInput, 24, kLineBytes);
    in.Put<uint16_t>(kHostMetaInput, 26, kLines);
    in.Put<uint8_t>(kHostMetaInput, 46, 0);  // the sensor mode
    in.Put<uint16_t>(kHostMetaInput, 400, 4);
    in.Put<uint32_t>(kHostMetaExposure, 0, 10000);
    in.Put<uint32_t>(kHostMetaExposure, 5252, 520);
    filter_->DbgLevelSet(level);
    vrm::CNativeRig::LogTake();
    filter_->RawImageProcess(raw, meta, host, nullptr);  // no pipe downstream: raw and host go back
    const std::string log = vrm::CNativeRig::LogTake();
    const sMetaData& record = *meta->Data<sMetaData>();
    EXPECT_EQ(record.pedestalGain, 260);
    EXPECT_EQ(record.blackLevel16, 16 << 6);
    EXPECT_EQ(record.ae.ispGain, 520 * 256 / 260);
    EXPECT_EQ(record.ae.exposureTimeUs, 10000u);
    EXPECT_EQ(
        log.find("Metadata version not matching, input(3000), current(3201).") != std::string::npos,
        level >= 10)
        << log;
    meta->Release();
  }
}

/// Host metadata with the input, exposure, projector and attention sections laid out.
std::vector<uint8_t> LaidOutMeta(size_t length) {
  std::vector<uint8_t> bytes(length, 0);
  auto* header = reinterpret_cast<sCIspMetaDataShared*>(bytes.data());
  header->version = kHostMetaVersion;
  constexpr uint64_t kPresent = 1ull << kHostMetaInput | 1ull << kHostMetaExposure |
                                1ull << kHostMetaProjector | 1ull << kHostMetaAttention;
  HostMetaLayOut(kPresent, kHostMetaSectionBytes, length, header);
  return bytes;
}

// A replayed frame's record takes the stored frame's exposure in this stream's sensor mode (the
// placeholder's first: 7,663,872 Hz, lines of 2348 clocks, 3264 lines, 10 bits with a pedestal of
// 16): the gains by the stored layout, the frame length that one frame at the stored rate needs,
// the secondary exposure, flash, path and white level; the record's own time, number and request
// stay the stream's. The replay is then paced by that frame length.
TEST_F(QuilReplay, AReplayedRecordTakesTheStoredExposureInTheStreamsMode) {
  struct sCase {
    const char* what;
    uint16_t version;
    uint32_t rate;  // 8.8 frames per second
    uint8_t mainFlash;
    uint32_t frameLengthLines;
    uint16_t ispGain;
    uint32_t gainLimitA;
    uint16_t sifrIspGain;
    uint32_t hostAuxValue;
    uint32_t waitMs;
  };
  // Pedestal gain 1024 x 256 / (1024 - 16) = 260; one line 306.37 us. At 100/256 frames per
  // second a frame takes 8355.9 lines; at 4 the mode's 3264 are more than 816.
  const sCase cases[] = {
      {"this layout, a slow stored rate, the main flash", kHostMetaVersion, 100, 1, 8356,
       520 * 65536 / 512 / 260, 512, 520 * 256 / 260, 0x1234, 2560},
      {"an older layout, a fast stored rate", 2000, 1024, 0, 3264, 520 * 256 / 260, 256,
       390 * 256 / 260, 0, 1000},
  };
  filter_->InstallFakeSensor(CImageCaptureQuil::kFakeSensorPlaceholder);
  ASSERT_EQ(filter_->Dummy()->ConfigSet(0), 0);
  constexpr size_t kLength = 65536;
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> stored(kLength, 0);
    auto* header = reinterpret_cast<sCIspMetaDataShared*>(stored.data());
    constexpr uint64_t kPresent = 1ull << kHostMetaInput | 1ull << kHostMetaExposure |
                                  1ull << kHostMetaFocus | 1ull << kHostMetaRawProcessing |
                                  1ull << kHostMetaLtmStatistics |
                                  1ull << kHostMetaSecondaryExposure;
    HostMetaLayOut(kPresent, kHostMetaSectionBytes, kLength, header);
    header->version = c.version;
    header->frameTimeLow = 999;
    const CHostMetaBuffer in(stored.data(), stored.size());
    in.Put<uint16_t>(kHostMetaInput, 24, kLineBytes);
    in.Put<uint16_t>(kHostMetaInput, 26, kLines);
    in.Put<uint32_t>(kHostMetaInput, 16, 2);  // first pixel
    in.Put<uint16_t>(kHostMetaInput, 40, 7);  // flash level
    in.Put<uint8_t>(kHostMetaInput, 42, c.mainFlash);
    in.Put<uint8_t>(kHostMetaInput, 43, 2);  // the whole-sensor path
    in.Put<uint32_t>(kHostMetaInput, 48, c.rate);
    in.Put<uint16_t>(kHostMetaInput, 68, 1);
    in.Put<uint16_t>(kHostMetaInput, 70, 2);
    in.Put<uint32_t>(kHostMetaInput, 376, 64);  // black level in sensor bits
    in.Put<uint16_t>(kHostMetaInput, 400, 4);
    in.Put<uint32_t>(kHostMetaExposure, 0, 10000);
    in.Put<uint16_t>(kHostMetaExposure, 4, 300);
    in.Put<uint16_t>(kHostMetaExposure, 6, 520);
    in.Put<uint16_t>(kHostMetaExposure, 8, 270);
    in.Put<uint32_t>(kHostMetaExposure, 1700, 300);
    in.Put<uint32_t>(kHostMetaExposure, 1728, 200);
    in.Put<uint8_t>(kHostMetaExposure, 1732, 3);
    in.Put<uint8_t>(kHostMetaExposure, 2036, 0x5A);
    in.Put<uint8_t>(kHostMetaExposure, 2036 + 1023, 0xA5);
    in.Put<uint16_t>(kHostMetaExposure, 5224, 1024);
    in.Put<uint32_t>(kHostMetaExposure, 5252, 520);
    in.Put<uint32_t>(kHostMetaExposure, 5256, 512);
    in.Put<int16_t>(kHostMetaFocus, 26, 321);
    in.Put<uint16_t>(kHostMetaRawProcessing, 216, 0x1111);
    in.Put<uint16_t>(kHostMetaLtmStatistics, 35892, 0x1234);
    in.Put<uint16_t>(kHostMetaSecondaryExposure, 0, 2);
    in.Put<uint32_t>(kHostMetaSecondaryExposure, 12, 5000);
    in.Put<uint16_t>(kHostMetaSecondaryExposure, 16, 280);
    in.Put<uint16_t>(kHostMetaSecondaryExposure, 18, 390);
    in.Put<uint16_t>(kHostMetaSecondaryExposure, 20, 265);
    in.Put<uint32_t>(kHostMetaSecondaryExposure, 36, 520);
    filter_->files = {{"clip.meta", stored}, {"clip.raw", StoredRaw(0)}};
    record_ = {};
    record_.timestamp = 12345;
    record_.frameCount = 9;
    record_.requestKind = 3;
    record_.formatWord = uint64_t{7} << format_word::kInputModeShift;
    record_.hostAuxValue = 0x77;  // from an earlier flash frame
    filter_->SifDma(false);
    ASSERT_EQ(filter_->Request("clip", 1), 0);
    filter_->ReplayFrameMetaInputSetup();
    ASSERT_EQ(filter_->Replay().frameCount, 1u) << "the stored frame was read";

    EXPECT_EQ(filter_->FrameRate(), c.rate);
    const sAEMetaData& ae = record_.ae;
    EXPECT_EQ(ae.pixelClock, 7663872u);
    EXPECT_EQ(ae.exposureTimeUs, 10000u);
    EXPECT_EQ(ae.exposureClocks, 76638u);
    EXPECT_EQ(ae.analogGain, 300);
    EXPECT_EQ(ae.sensorDigitalGain, 270);
    EXPECT_EQ(record_.pedestalGain, 260);
    EXPECT_EQ(record_.blackLevel16, 64 << 6);
    EXPECT_EQ(ae.frameLengthLines, c.frameLengthLines);
    EXPECT_EQ(ae.ispGain, c.ispGain);
    EXPECT_EQ(ae.gainLimitA, c.gainLimitA);
    EXPECT_EQ(ae.aeMode, 3);
    EXPECT_EQ(ae.aeBlock[0], 0x5A);
    EXPECT_EQ(ae.aeBlock[1023], 0xA5);
    EXPECT_FLOAT_EQ(ae.exposureRatio, 4.0f);
    EXPECT_EQ(ae.ratioA, 300);
    EXPECT_EQ(ae.aeTarget, 200u);
    EXPECT_EQ(ae.focusPosition, 321);
    EXPECT_EQ(ae.sifrExposureTimeUs, 5000u);
    EXPECT_EQ(ae.sifrExposureClocks, 38319u);
    EXPECT_EQ(ae.sifrAnalogGain, 280);
    EXPECT_EQ(ae.sifrDigitalGain, 265);
    EXPECT_EQ(ae.sifrIspGain, c.sifrIspGain);
    EXPECT_EQ(ae.sifrActive, 2u);
    EXPECT_EQ(record_.sifrInput, 1);
    EXPECT_EQ(record_.flash.level, 7);
    EXPECT_EQ(record_.flash.mainFlashFrame, c.mainFlash);
    EXPECT_EQ(record_.flash.awbPhase, c.mainFlash != 0 ? 6 : 1);
    EXPECT_EQ(record_.hostAuxValue, c.hostAuxValue);
    EXPECT_EQ(record_.quil.fullResolution, 1);
    EXPECT_EQ(record_.captureCore.whiteLevelGain, 0x1111);
    // The stored pixel layout, on the stream's input mode; the stream's time, number and request.
    const uint64_t expected =
        uint64_t{2} << format_word::kFirstPixelShift | uint64_t{7} << format_word::kInputModeShift |
        uint64_t{1} << format_word::kPixelFormatShift | uint64_t{2} << format_word::kPackingShift |
        uint64_t{1} << format_word::kFromHostShift;
    EXPECT_EQ(record_.formatWord & ~uint64_t{0xFF}, expected);
    EXPECT_EQ((filter_->formatWord_ >> format_word::kPackingShift) & 0xF, 2u)
        << "off the sensor-interface DMA path the stream takes the stored packing";
    EXPECT_EQ(record_.timestamp, 12345u);
    EXPECT_EQ(record_.frameCount, 9u);
    EXPECT_EQ(record_.requestKind, 3u);
    EXPECT_EQ(filter_->ReplayFrameWaitMs(), c.waitMs);
    filter_->ReplayStop();
  }
}

// A replayed frame's outgoing host metadata takes what the host reads back from the stored frame:
// the projector section whole and the listed fields of the others, the attention fields only from
// a record of the same layout, and the main flash's exposure value only on the main-flash frame.
TEST_F(QuilReplay, TheOutgoingHostMetadataTakesTheStoredFramesValues) {
  constexpr size_t kLength = 16384;
  // Frame 1 is the main flash's.
  for (uint8_t frame : {0, 1}) {
    std::vector<uint8_t> stored = LaidOutMeta(kLength);
    const CHostMetaBuffer in(stored.data(), stored.size());
    in.Put<uint16_t>(kHostMetaInput, 24, kLineBytes);
    in.Put<uint16_t>(kHostMetaInput, 26, kLines);
    in.Put<uint8_t>(kHostMetaInput, 42, frame);
    in.Put<uint32_t>(kHostMetaInput, 504, 0x11223344);
    in.Put<uint32_t>(kHostMetaInput, 500, 0x55);  // not a field the host reads back
    in.Put<uint32_t>(kHostMetaProjector, 100, 0xABCD);
    in.Put<uint32_t>(kHostMetaExposure, 3064, 777);
    in.Put<int16_t>(kHostMetaExposure, 5224, -5);
    in.Put<uint16_t>(kHostMetaAttention, 0, 7);
    in.Put<uint32_t>(kHostMetaAttention, 764, 0x99);
    filter_->files["scene-" + std::to_string(frame) + ".meta"] = stored;
    filter_->files["scene-" + std::to_string(frame) + ".raw"] = StoredRaw(frame);
  }
  ASSERT_EQ(filter_->Request("scene", 2), 0);
  static constexpr uint64_t kHostSizes[] = {kLength};
  vrm::CBufferPoolStatic hostPool("Host", nullptr, 1, 1, kHostSizes, kAlignments);
  vrm::CBuffer* outgoing = hostPool.Get(vrm::kNoWait);
  ASSERT_NE(outgoing, nullptr);
  const CHostMetaBuffer out(outgoing->Data<uint8_t>(), kLength);
  for (int frame : {0, 1}) {
    const std::vector<uint8_t> laidOut = LaidOutMeta(kLength);
    std::memcpy(outgoing->Data<uint8_t>(), laidOut.data(), kLength);
    out.Put<uint16_t>(kHostMetaAttention, 0, 8);  // another layout
    out.Put<uint32_t>(kHostMetaExposure, 3064, 1234);
    filter_->ReplayFrameMetaInputSetup();
    filter_->HostMeta(outgoing);
    EXPECT_TRUE(filter_->ReplayFrameTrigger());
    filter_->HostMeta(nullptr);
    uint32_t word = 0;
    ASSERT_TRUE(out.Get(kHostMetaInput, 504, &word));
    EXPECT_EQ(word, 0x11223344u);
    ASSERT_TRUE(out.Get(kHostMetaInput, 500, &word));
    EXPECT_EQ(word, 0u);
    ASSERT_TRUE(out.Get(kHostMetaProjector, 100, &word));
    EXPECT_EQ(word, 0xABCDu);
    int16_t ratio = 0;
    ASSERT_TRUE(out.Get(kHostMetaExposure, 5224, &ratio));
    EXPECT_EQ(ratio, -5);
    ASSERT_TRUE(out.Get(kHostMetaAttention, 764, &word));
    EXPECT_EQ(word, 0u) << "a record of another layout keeps its own";
    ASSERT_TRUE(out.Get(kHostMetaExposure, 3064, &word));
    EXPECT_EQ(word, frame == 1 ? 777u : 0u) << "frame " << frame;
    ASSERT_EQ(filter_->ReplayFrameRawInputSetup(&record_), 0) << frame;
    filter_->ReplayFrameDone();
  }
  outgoing->Release();
}

/// A replay input that notes how it was programmed.
class CNotingInput final : public testing::CQuietDma {
 public:
  CNotingInput() : CQuietDma("ReplayInput") {}
  int Config(uint16_t w, uint16_t h, eDMAPixelFormat f, eFEPixelPackType p,
             eDMACompandExpandType) override {
    width = w;
    height = h;
    format = f;
    pack = p;
    return 0;
  }
  int DMAConfig(void* a, uint16_t s, uint16_t, uint16_t) override {
    address = a;
    stride = s;
    programmed.push_back({BankInUse(), height, a});
    return 0;
  }
  int Enable(bool on) override {
    enabled = on;
    enabledBanks.push_back(BankInUse());
    return 0;
  }
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t format = 0;
  uint32_t pack = 0;
  void* address = nullptr;
  uint16_t stride = 0;
  bool enabled = false;
  std::vector<uint32_t> enabledBanks;  // the bank selected at each enable or disable
  struct sProgram {
    uint32_t bank;
    uint16_t height;
    const void* address;
    bool operator==(const sProgram&) const = default;
  };
  std::vector<sProgram> programmed;
};

// Each replayed frame programs the replay input to read the stored frame where it lies, in the
// DMA format of its pixel format (all ones for a format without one); the trigger enables the
// input and the stop disables it.
TEST_F(QuilReplay, TheReplayInputReadsTheStoredFrameInItsFormat) {
  CNotingInput input;
  filter_->ReplayInput(&input);
  for (int i = 0; i < 2; ++i) {
    std::vector<uint8_t> stored = StoredMeta();
    // Pixel format 1 has the DMA format 1; format 5 has none.
    base::StoreUnaligned<uint16_t>(stored.data() + kHostMetaHeaderBytes + 68, i == 0 ? 1 : 5);
    filter_->files["clip-" + std::to_string(i) + ".meta"] = stored;
    filter_->files["clip-" + std::to_string(i) + ".raw"] = StoredRaw(i);
  }
  ASSERT_EQ(filter_->Request("clip", 2), 0);
  for (uint32_t expected : {1u, 0xFFFFFFFFu}) {
    filter_->ReplayFrameMetaInputSetup();
    ASSERT_EQ(filter_->ReplayFrameRawInputSetup(&record_), 0);
    EXPECT_EQ(input.width, kLineBytes);
    EXPECT_EQ(input.height, kLines);
    EXPECT_EQ(input.format, expected);
    EXPECT_EQ(input.pack, 2u);
    EXPECT_EQ(input.stride, kLineBytes);
    ASSERT_NE(input.address, nullptr);
    EXPECT_EQ(static_cast<const uint8_t*>(input.address)[kLineBytes],
              StoredRaw(expected == 1 ? 0 : 1)[kLineBytes])
        << "the stored frame, where it lies";
    EXPECT_TRUE(filter_->ReplayFrameTrigger());
    EXPECT_TRUE(input.enabled);
  }
  filter_->ReplayStop();
  EXPECT_FALSE(input.enabled);
  filter_->ReplayInput(nullptr);
}

// The trigger routes the replay input's selection to the channel's front-end pipe and to the
// sensor interface's DMA destination, points the replay source at the pipe (and at the interface
// on the sensor-interface DMA path) and starts it, on bank 1 except for channels 0 and 3; the stop
// points the source nowhere and starts it once more.
TEST_F(QuilReplay, TheTriggerRoutesTheReplaySourceAndTheStopClearsIt) {
  struct sCase {
    uint64_t channel;
    bool sifDma;
    uint32_t input;  // DMA input of the channel
    uint32_t bank;
  };
  for (const sCase& c : {sCase{2, true, 1, 1}, sCase{3, false, 2, 0}, sCase{4, true, 3, 1}}) {
    filter_->Raw(nullptr);
    filter_ = std::make_unique<CReplayRig>(c.channel);
    filter_->Record(&record_);
    filter_->Raw(raw_);
    filter_->files["r.meta"] = StoredMeta();
    filter_->files["r.raw"] = StoredRaw(0);
    filter_->SifDma(c.sifDma);
    ASSERT_EQ(filter_->Request("r", 1), 0);
    filter_->ReplayFrameMetaInputSetup();
    ASSERT_EQ(filter_->ReplayFrameRawInputSetup(&record_), 0);
    timeCode_.calls.clear();
    EXPECT_TRUE(filter_->ReplayFrameTrigger()) << c.channel;
    const uint32_t source = c.input + 5;
    const uint32_t pipe = 540 + GetFEPIndex(c.channel);
    const auto sif = static_cast<uint32_t>(535 + filter_->SifIndex());
    using C = CRoutingRecorder::sCall;
    std::vector<C> expected = {
        {'i', c.input + 4, pipe, 0}, {'i', c.input + 4, sif, 0}, {'d', source, pipe, 0}};
    if (c.sifDma) {
      expected.push_back({'d', source, sif, 0});
    }
    expected.push_back({'g', source, 255, c.bank});
    EXPECT_EQ(timeCode_.calls, expected) << "channel " << c.channel;
    timeCode_.calls.clear();
    filter_->ReplayStop();
    EXPECT_EQ(timeCode_.calls, (std::vector<C>{{'d', source, 0, 0}, {'g', source, 255, c.bank}}))
        << "channel " << c.channel;
  }
  // A go that does not take is reported.
  filter_->files["r.meta"] = StoredMeta();
  ASSERT_EQ(filter_->Request("r", 1), 0);
  filter_->ReplayFrameMetaInputSetup();
  ASSERT_EQ(filter_->ReplayFrameRawInputSetup(&record_), 0);
  timeCode_.goTakes = false;
  EXPECT_FALSE(filter_->ReplayFrameTrigger());
}

// Raw reprocessing through a DMA input points the input at the host's raw frame, at the frame's
// size, in the packing of its record, and enables it; an input kind without a DMA
// source leaves the input alone.
TEST_F(QuilReplay, ReprocessingPointsTheDmaInputAtTheHostsFrame) {
  static constexpr uint64_t kMetaSizes[] = {sizeof(sMetaData)};
  static constexpr uint64_t kHostSizes[] = {kMetaBytes};
  vrm::CBufferPoolStatic metaPool("Meta", nullptr, 1, 1, kMetaSizes, kAlignments);
  vrm::CBufferPoolStatic hostPool("Host", nullptr, 1, 1, kHostSizes, kAlignments);
  for (const uint16_t kind : {uint16_t{4}, uint16_t{2}}) {
    filter_->Raw(nullptr);
    filter_ = std::make_unique<CReplayRig>();
    CNotingInput input;
    filter_->ReplayInput(&input);
    vrm::CBuffer* meta = metaPool.Get(vrm::kNoWait);
    vrm::CBuffer* host = hostPool.Get(vrm::kNoWait);
    ASSERT_NE(meta, nullptr);
    ASSERT_NE(host, nullptr);
    std::vector<uint8_t> stored = StoredMeta();
    uint8_t* section = stored.data() + kHostMetaHeaderBytes;
    base::StoreUnaligned<uint16_t>(section + 400, kind);
    base::StoreUnaligned<uint16_t>(section + 412, 32);  // the output size
    base::StoreUnaligned<uint16_t>(section + 414, 4);
    std::memcpy(host->Data<uint8_t>(), stored.data(), stored.size());
    vrm::CBuffer* raw = raw_;
    raw_ = nullptr;
    filter_->RawImageProcess(raw, meta, host, nullptr);
    const sMetaData& record = *meta->Data<sMetaData>();
    if (kind == 4) {
      EXPECT_EQ(record.inputSource, 6);
      EXPECT_TRUE(input.enabled);
      EXPECT_EQ(input.address, raw->Data<void>());
      EXPECT_EQ(input.width, 32);
      EXPECT_EQ(input.height, 4);
      EXPECT_EQ(input.pack, 2u) << "the record's packing";
    } else {
      EXPECT_EQ(record.inputSource, 255);
      EXPECT_FALSE(input.enabled);
      EXPECT_EQ(input.address, nullptr);
    }
    filter_->ReplayInput(nullptr);
    meta->Release();
    raw_ = pool_.Get(vrm::kNoWait);
    ASSERT_NE(raw_, nullptr) << "the raw frame went back to its pool";
  }
}

// The secondary exposure's signal enables the replay input in its bank 1, selects bank 0 again and
// starts the source on the bank that the frame's own go left: bank 1 on channels 0 and 3 only.
TEST_F(QuilReplay, TheSecondaryExposuresFrameStartsFromTheInputsSecondBank) {
  for (const uint64_t channel : {uint64_t{2}, uint64_t{3}}) {
    filter_->Raw(nullptr);
    filter_ = std::make_unique<CReplayRig>(channel);
    CNotingInput input;
    filter_->ReplayInput(&input);
    timeCode_.calls.clear();
    filter_->ReplayTriggerSIFRFrame();
    EXPECT_EQ(filter_->Replay().sifrTriggered, 1);
    EXPECT_EQ(input.enabledBanks, (std::vector<uint32_t>{1})) << channel;
    EXPECT_EQ(input.BankInUse(), kRegisterBank0) << channel;
    const uint32_t source = channel == 3 ? 2 + 5 : 1 + 5;  // DMA input 2 on channel 3, else 1
    EXPECT_EQ(timeCode_.calls,
              (std::vector<CRoutingRecorder::sCall>{{'g', source, 255, channel == 3 ? 1u : 0u}}))
        << channel;
    filter_->ReplayInput(nullptr);
  }
}

// A frame with a secondary exposure programs the input's bank 1 for it and selects bank 0 again:
// from the secondary exposure's own file when the replay names one (read under the same numbering),
// else from the second half of the stored frame. A secondary file that is missing ends the replay.
TEST_F(QuilReplay, ASecondaryExposureIsProgrammedInTheInputsSecondBank) {
  CNotingInput input;
  filter_->ReplayInput(&input);
  // Off the sensor-interface DMA path the secondary rows are also copied into their own buffer.
  filter_->SifDma(false);
  vrm::CBufferPoolStatic secondaryPool{"Secondary", nullptr, 1, 1, kSizes, kAlignments};
  vrm::CBuffer* secondaryBuffer = secondaryPool.Get(vrm::kNoWait);
  ASSERT_NE(secondaryBuffer, nullptr);
  filter_->SecondaryBuffer(secondaryBuffer);
  const uint8_t* copied = secondaryBuffer->Data<uint8_t>();
  filter_->files["main.meta"] = StoredMeta();
  filter_->files["main.raw"] = StoredRaw(0);
  filter_->files["second.raw"] = StoredRaw(5);
  using P = CNotingInput::sProgram;
  for (const char* secondary : {"second", ""}) {
    ASSERT_EQ(filter_->Request("main", 1, false, secondary), 0);
    filter_->reads.clear();
    input.programmed.clear();
    std::memset(secondaryBuffer->Data<uint8_t>(), 0xEE, secondaryBuffer->Size());
    filter_->ReplayFrameMetaInputSetup();
    record_.sifrInput = 1;
    ASSERT_EQ(filter_->ReplayFrameRawInputSetup(&record_), 0) << secondary;
    ASSERT_EQ(input.programmed.size(), 2u) << secondary;
    EXPECT_EQ(input.programmed[0].bank, 0u);
    EXPECT_EQ(input.programmed[0].height, kLines);
    const auto* first = static_cast<const uint8_t*>(input.programmed[0].address);
    if (secondary[0] != '\0') {
      EXPECT_EQ(filter_->reads, (std::vector<std::string>{"main.meta", "main.raw", "second.raw"}));
      ASSERT_EQ(input.programmed[1].bank, 1u);
      EXPECT_EQ(input.programmed[1].height, kLines);
      EXPECT_EQ(static_cast<const uint8_t*>(input.programmed[1].address)[kLineBytes],
                StoredRaw(5)[kLineBytes]);
      // Its own file's rows, every one, at the buffer's stride.
      EXPECT_EQ(copied[kStride * (kLines - 1)], StoredRaw(5)[size_t{kLineBytes} * (kLines - 1)]);
    } else {
      EXPECT_EQ(input.programmed[1], (P{1, kLines / 2, first + size_t{kLineBytes} * (kLines / 2)}));
      // The frame's second half, and no row past it.
      EXPECT_EQ(copied[0], StoredRaw(0)[size_t{kLineBytes} * (kLines / 2)]);
      EXPECT_EQ(copied[kStride * (kLines / 2 - 1)],
                StoredRaw(0)[size_t{kLineBytes} * (kLines - 1)]);
      EXPECT_EQ(copied[kStride * (kLines / 2)], 0xEE);
    }
    EXPECT_EQ(input.BankInUse(), kRegisterBank0);
    filter_->ReplayFrameDone();
  }
  filter_->files.erase("second.raw");
  ASSERT_EQ(filter_->Request("main", 1, false, "second"), 0);
  filter_->ReplayFrameMetaInputSetup();
  record_.sifrInput = 1;
  EXPECT_EQ(filter_->ReplayFrameRawInputSetup(&record_), -1);
  EXPECT_EQ(filter_->Replay().frameCount, 0u);
  EXPECT_EQ(filter_->areas, 0);
  filter_->ReplayInput(nullptr);
  filter_->SecondaryBuffer(nullptr);
  secondaryBuffer->Release();
}

}  // namespace
}  // namespace irisk
