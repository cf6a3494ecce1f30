// The video flow on the native rig: two channels wired by a harness, its pools on the heap, and
// an engine client that records what reaches the engine (sub-jobs and the destinations they
// connect) while the logical DMA managers are the real ones. A test plays the engine by
// dispatching a source-done completion with a sub-job's tag.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/native/bus.h"
#include "irisk/board.h"
#include "irisk/engine/CISPLogicalDMA.h"
#include "irisk/engine/CISPLogicalDMAManagerWexa.h"
#include "irisk/engine/CIspEngineClient.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/flow/CVideoFlowWexa.h"
#include "irisk/records/alg_data_payload.h"
#include "irisk/records/flow_numbers.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/regmap/isp_map.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/io/CPipe.h"
#include "vrm/testing/CMultiFilterHarness.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk::flow_test {

inline constexpr uint64_t kChannels = 2;
inline constexpr uint32_t kRequests = 4;
inline constexpr uint32_t kWidth = 64;
inline constexpr uint32_t kHeight = 16;
inline constexpr uint32_t kYuvFormat = 18;  // a two-plane format
inline constexpr uint32_t kPoolDepth = 6;

/// One submission as the engine got it.
struct sGo {
  uint32_t source;
  uint32_t request;
  uint32_t manager;
  uint32_t tag;
  uint32_t grouped;
};

/// Records the sub-jobs; the sections of each destination are kept as the client keeps them.
class CRecordingClient final : public CIspEngineClientWexa {
 public:
  CRecordingClient()
      : CIspEngineClientWexa("FlowClient", nullptr, 2 * CVideoFlowWexa::kDmaSlots, 0) {}
  int SourceGo(eDataSource source, uint32_t request, uint32_t manager, uint32_t tag, uint32_t,
               uint32_t firstQueue, bool) override {
    gos.push_back({source, request, manager, tag, firstQueue});
    CheckDmasInSections(source, request, manager);
    return refuse ? -1 : 0;
  }
  /// Only the sections that the request adds reach the bank: every channel enabled on the
  /// sub-job's manager must lie in one of them, or its settings never reach the engine.
  void CheckDmasInSections(eDataSource source, uint32_t request, uint32_t manager) {
    uint8_t sections[regmap::kSectionCount] = {};
    const uint32_t count = SectionsOf(source, request, sections);
    bool added[regmap::kSectionCount + 1] = {};
    for (uint32_t k = 0; k < count; ++k) {
      added[sections[k]] = true;
    }
    const CISPLogicalDMAManagerWexa* dmas = Manager(manager);
    if (dmas == nullptr) {
      return;
    }
    for (uint32_t id = 0; id < regmap::kDmaIdCount; ++id) {
      const CISPLogicalDMAWexa* dma = dmas->Created(_eISPHWWexaDMAId{id});
      if (dma == nullptr || dma->Settings().enable == 0) {
        continue;
      }
      const uint32_t section = regmap::kSegments[regmap::kDmaSegments[id]].section;
      checked.insert(id);
      if (!added[section]) {
        misplaced.push_back({static_cast<uint32_t>(source), id, section});
      }
    }
  }
  int DataDestinationConfig(eDataSource source, eDataDestination destination,
                            uint32_t request) override {
    connections.push_back({source, destination});
    if (destination == eDataDestination{0} && onDisconnect) {
      std::exchange(onDisconnect, nullptr)();
    }
    return CIspEngineClientWexa::DataDestinationConfig(source, destination, request);
  }
  /// The engine reports a sub-job done.
  void Done(const sGo& go) {
    Dispatch(SourceDoneInterrupt(eDataSource{go.source}), 1, go.request, go.tag);
  }

  struct sConnection {
    uint32_t source;
    uint32_t destination;
  };
  std::vector<sGo> gos;
  std::vector<sConnection> connections;
  /// An enabled channel whose section the sub-job's request does not add.
  struct sMisplaced {
    uint32_t source;
    uint32_t dma;
    uint32_t section;
  };
  std::vector<sMisplaced> misplaced;
  std::set<uint32_t> checked;  // the enabled channels seen at a go
  bool refuse = false;
  /// Runs once, at the next disconnection of a source.
  std::function<void()> onDisconnect;
};

/// The ISP's register space as plain words that read back what was written (0 at first), in
/// front of the bus that was attached before.
class CRegisterSpace final : public base::port::Bus {
 public:
  CRegisterSpace() : next_(base::port::AttachedBus()) { base::port::AttachBus(this); }
  ~CRegisterSpace() { base::port::AttachBus(&next_); }
  uint64_t Load(uint64_t address, unsigned bytes) override {
    return Inside(address) ? words_[address] : next_.Load(address, bytes);
  }
  void Store(uint64_t address, unsigned bytes, uint64_t value) override {
    if (Inside(address)) {
      words_[address] = static_cast<uint32_t>(value);
    } else {
      next_.Store(address, bytes, value);
    }
  }
  void* ToPointer(uint64_t address) override { return next_.ToPointer(address); }
  uint64_t ToAddress(const void* pointer) override { return next_.ToAddress(pointer); }

 private:
  static bool Inside(uint64_t address) {
    return address >= board::kRegisterSpace &&
           address < board::kRegisterSpace + board::kRegisterSpaceSize;
  }
  base::port::Bus& next_;
  std::unordered_map<uint64_t, uint32_t> words_;
};

/// Stands in for the engine server only so far as the companion-request lock, which a server
/// makes, exists: these tests submit through the recording client, never to a server.
class CLockServer final : public CIspEngineServer {
 public:
  CLockServer() : CIspEngineServer("LockServer", nullptr, 10, 0, 0, 0) {}
  int32_t CreateUserConnection(void*, EngineCompletionCallback, EngineInterruptCallback) override {
    return -1;
  }
  void DeleteUserConnection(int32_t) override {}
  int SendUserRequest(const _sISPEngineUserRequestCmd&) override { return -1; }
  uint32_t AllocateGroupId(uint32_t, uint32_t) override { return kNoGroup; }
  void FreeGroupId(uint32_t) override {}
  void SendRegisterBankUpdate(const uint8_t*, uint32_t, const uint8_t*) override {}
  void SetSectionVirtualization(uint32_t, uint32_t) override {}
  bool CheckSectionVirtualized(uint32_t) override { return false; }
};

/// A static pool of `count` buffers with one plane of `bytes`, or two planes of a picture.
inline std::unique_ptr<vrm::CBufferPoolStatic> PicturePool(const char* name, uint64_t count) {
  const uint64_t sizes[] = {kWidth * kHeight, kWidth * kHeight / 2};
  const uint64_t alignments[] = {64, 64};
  const uint64_t strides[] = {kWidth, kWidth};
  return std::make_unique<vrm::CBufferPoolStatic>(name, nullptr, count, 2, sizes, alignments,
                                                  strides);
}
inline std::unique_ptr<vrm::CBufferPoolStatic> BytePool(const char* name, uint64_t count,
                                                        uint64_t bytes) {
  const uint64_t sizes[] = {bytes};
  const uint64_t alignments[] = {64};
  return std::make_unique<vrm::CBufferPoolStatic>(name, nullptr, count, 1, sizes, alignments);
}

class VideoFlow : public ::testing::Test {
 protected:
  VideoFlow() {
    CIspHWRegConfigWexa::Init(kRequests + 3, kRequests + 3);
    CIspEngineClientWexa::InitShared(kRequests);
    client_ = std::make_unique<CRecordingClient>();
    flow_ = std::make_unique<CVideoFlowWexa>("VFlow", nullptr, 40, kChannels, kChannels);
    harness_ = std::make_unique<vrm::CMultiFilterHarness<CVideoFlowWexa>>(
        *flow_, vrm::sMultiPins{kChannels, 1, CVideoFlowWexa::kInputs, kChannels, 1,
                                CVideoFlowWexa::kOutputs});
    for (uint64_t ch = 0; ch < kChannels; ++ch) {
      output_.push_back(PicturePool("Yuv", kPoolDepth));
      algo_.push_back(BytePool("Algo", kPoolDepth, 128));
      stats_.push_back(BytePool("Stats", kPoolDepth, 4096));
      msPool_.push_back(PicturePool("Ms", kPoolDepth));
      flow_->BindBufferPool(ch, 0, FLOW_POOL_PREVIEW, output_[ch].get());
      flow_->BindBufferPool(ch, 0, FLOW_POOL_ALGO, algo_[ch].get());
      flow_->BindBufferPool(ch, 0, 12, stats_[ch].get());
      flow_->BindBufferPool(ch, 0, FLOW_POOL_SBS_LOW, msPool_[ch].get());
      flow_->BindBufferPool(ch, 0, FLOW_POOL_SBS_HIGH, msPool_[ch].get());
      flow_->ChannelStart(ch);
    }
    input_ = PicturePool("Raw", 12);
    meta_ = BytePool("Meta", 12, sizeof(sMetaData));
    params_ = BytePool("Params", 12, 256);
  }
  ~VideoFlow() override {
    for (const CRecordingClient::sMisplaced& m : client_->misplaced) {
      ADD_FAILURE() << "source " << m.source << " went with DMA " << m.dma << " of section "
                    << m.section << ", which its request does not add";
    }
    // The engine ends what it was given; then the channels stop and give everything back.
    for (const sGo& go : std::vector<sGo>(client_->gos)) {
      client_->Done(go);
    }
    for (uint64_t ch = 0; ch < kChannels; ++ch) {
      if (flow_->ChannelState(ch) >= kFlowChSetUp) {
        flow_->StopFlow(ch);
        flow_->ExitFlow(ch, true);
      }
      Drain(ch, FLOWBASE_OUTPUT_FRAME);
      Drain(ch, FLOWBASE_OUTPUT_ALG_DATA);
      flow_->ChannelStop(ch);
    }
    harness_.reset();
    flow_.reset();
    client_.reset();
    CIspEngineClientWexa::DestroyShared();
    CIspHWRegConfigWexa::Destroy();
  }

  /// The set-up that most tests use: type 0, one BES stream of the picture's size to the sink.
  sFlowBaseSetupInfo Setup(uint32_t type = 0, uint32_t destinations = 1u << 9) {
    sFlowBaseSetupInfo info{};
    info.input = {.width = kWidth,
                  .height = kHeight,
                  .dmaFormat = 4,
                  .dataSourceOverride = kNoDataSourceOverride};
    info.setupType = type;
    info.maxPass = 1;
    info.streamCount = 1;
    info.engineClient = client_.get();
    info.destinationEnables = destinations;
    info.streams[0] = {.width = kWidth,
                       .height = kHeight,
                       .dmaFormat = kYuvFormat,
                       .flags = out_strm_flags::kToSink};
    return info;
  }
  /// Set-up and start with the pass's engine request.
  void Run(uint64_t ch, sFlowBaseSetupInfo info, uint16_t request = 1) {
    ASSERT_EQ(flow_->SetupFlow(&info, ch), 0);
    sFlowBaseStartInfo start{};
    start.frameIdentifier = request;
    ASSERT_EQ(flow_->StartFlow(&start, ch), 0);
    ASSERT_EQ(flow_->ChannelState(ch), kFlowChRunning);
  }

  /// A metadata buffer of a plain live frame, which `shape` may change.
  vrm::CBuffer* Meta(const std::function<void(sMetaData&)>& shape = nullptr) {
    vrm::CBuffer* buffer = meta_->Get(vrm::kNoWait);
    sMetaData* m = buffer->Data<sMetaData>();
    std::memset(m, 0, sizeof(*m));
    if (shape) {
      shape(*m);
    }
    return buffer;
  }
  /// A frame request of algorithm control: image, metadata and parameters.
  /// Posts a frame request with these buffers (the test's references go to the pipe).
  template <size_t kCount>
  void Post(uint64_t ch, const std::array<vrm::CBuffer*, kCount>& list,
            const sFrameExtraInfo& extra) {
    EXPECT_EQ(harness_->Post(ch, 0, FLOWBASE_INPUT_FRAME,
                             vrm::vrmMsg::Buffers(list, &extra, sizeof(extra))),
              0);
    for (vrm::CBuffer* buffer : list) {
      if (buffer != nullptr) {
        buffer->Release();  // the pipe took its own
      }
    }
  }
  /// Image, metadata and parameters, the metadata shaped by `shape`.
  std::array<vrm::CBuffer*, 3> Buffers(const std::function<void(sMetaData&)>& shape = nullptr) {
    return {input_->Get(vrm::kNoWait), Meta(shape), params_->Get(vrm::kNoWait)};
  }
  std::array<vrm::CBuffer*, 3> Frame(uint64_t ch, uint32_t number, uint8_t flags = 0) {
    const std::array<vrm::CBuffer*, 3> list = Buffers();
    sFrameExtraInfo extra{};
    extra.frameNumber = number;
    extra.flags = flags;
    Post(ch, list, extra);
    return list;
  }

  /// One pass and step of a frame, with image, metadata and parameters.
  void FramePart(uint64_t ch, uint32_t number, uint8_t pass, uint8_t step) {
    sFrameExtraInfo extra{};
    extra.frameNumber = number;
    extra.passIndex = pass;
    extra.stepIndex = step;
    Post(ch, Buffers(), extra);
  }

  /// The next message of an output, if one is there.
  bool Next(uint64_t ch, uint32_t output, vrm::vrmMsg& message) {
    return harness_->Out(ch, 0, output).Pend(&message, vrm::kNoWait) == 0;
  }
  static void Release(const vrm::vrmMsg& message) {
    for (vrm::CBuffer* buffer : message.BufferList()) {
      if (buffer != nullptr) {
        buffer->Release();
      }
    }
  }
  /// An algorithm-data message also carries a reference to each algorithm output it lists.
  static void ReleaseAlgData(const vrm::vrmMsg& message) {
    vrm::CBuffer* listed[CVideoFlowWexa::kAlgOutputs] = {};
    std::memcpy(listed, message.buffers.list[0]->Data<uint8_t>(), sizeof(listed));
    for (vrm::CBuffer* buffer : listed) {
      if (buffer != nullptr) {
        buffer->Release();
      }
    }
    Release(message);
  }
  /// Pools of `count` pictures for the pyramid's luma, chroma and level 0, bound to channel 0.
  using PyramidPools = std::array<std::unique_ptr<vrm::CBufferPoolStatic>, 3>;
  static constexpr uint32_t kPyramidPools[3] = {FLOW_POOL_AUXSCL_PYR_Y, FLOW_POOL_AUXSCL_PYR_UV,
                                                FLOW_POOL_AUXSCL_PYR_SCALE0};
  PyramidPools PyramidPoolsBind(uint64_t count) {
    PyramidPools pools = {PicturePool("PyrY", count), PicturePool("PyrUV", count),
                          PicturePool("Pyr0", count)};
    for (uint32_t n = 0; n < 3; ++n) {
      flow_->BindBufferPool(0, 0, kPyramidPools[n], pools[n].get());
    }
    return pools;
  }
  /// Every buffer of the pyramid's pools is back; then they are unbound.
  void PyramidPoolsBack(const PyramidPools& pools, uint64_t count) {
    for (uint32_t n = 0; n < 3; ++n) {
      EXPECT_EQ(pools[n]->BufferInPoolGet(), count) << "every pyramid came back: " << n;
      flow_->BindBufferPool(0, 0, kPyramidPools[n], nullptr);
    }
  }
  /// A pyramid of the picture's size, with chroma, of `levels` levels on channel `ch`.
  void PyramidOn(uint64_t ch, uint8_t levels) {
    sFlowBasePyramidConfig pyramid{.sourceWidth = kWidth,
                                   .sourceHeight = kHeight,
                                   .enable = 1,
                                   .chromaEnable = 1,
                                   .levelCount = levels};
    ASSERT_EQ(flow_->SetPyramidConfig(&pyramid, ch), 0);
  }

  void Drain(uint64_t ch, uint32_t output) {
    vrm::vrmMsg message;
    while (Next(ch, output, message)) {
      if (output == FLOWBASE_OUTPUT_ALG_DATA) {
        ReleaseAlgData(message);
      } else {
        Release(message);
      }
    }
  }
  /// Ends channel 0's run: the engine ends what it was given, the outputs are emptied, the
  /// channel stops and exits; then every pool of `pools` must have all its buffers back, and
  /// is unbound.
  void EndAndGiveBack(std::initializer_list<std::pair<uint32_t, vrm::CBufferPoolStatic*>> pools) {
    for (const sGo& go : std::vector<sGo>(client_->gos)) {
      client_->Done(go);
    }
    client_->gos.clear();
    Drain(0, FLOWBASE_OUTPUT_FRAME);
    Drain(0, FLOWBASE_OUTPUT_ALG_DATA);
    ASSERT_EQ(flow_->StopFlow(0), 0);
    ASSERT_EQ(flow_->ExitFlow(0, true), 0);
    for (const auto& [number, pool] : pools) {
      EXPECT_EQ(pool->BufferInPoolGet(), pool->Capacity()) << "pool " << number;
      flow_->BindBufferPool(0, 0, number, nullptr);
    }
  }
  const CISPLogicalDMAWexa* DmaOf(const sGo& go, uint32_t id) {
    return client_->Manager(go.manager)->Created(_eISPHWWexaDMAId{id});
  }

  vrm::CNativeRig rig_{{.channels = true}};
  CRegisterSpace registers_;
  CLockServer lockServer_;
  std::unique_ptr<CRecordingClient> client_;
  std::unique_ptr<CVideoFlowWexa> flow_;
  std::unique_ptr<vrm::CMultiFilterHarness<CVideoFlowWexa>> harness_;
  std::vector<std::unique_ptr<vrm::CBufferPoolStatic>> output_, algo_, stats_, msPool_;
  std::unique_ptr<vrm::CBufferPoolStatic> input_, meta_, params_;
};

}  // namespace irisk::flow_test
