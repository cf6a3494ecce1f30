// The pixel-engine tasks on the host's remote procedures: the test plays the host on "IO_T2H",
// answering each request (or not) as a host would. A non-blocking update is posted when its answer
// comes; a failed one is dropped; a host being torn down disables the pool; a blocking request
// that fails is not taken for a result; a stop while the host holds a request waits a bounded time
// and keeps the memory the host may still write; and frames of the optics give the same results
// here and through the procedures as the simulator's host serves them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "base/address.h"
#include "base/fourcc.h"
#include "irisk/abi/back_channel.h"
#include "irisk/bases/CRPCClient.h"
#include "irisk/pdaf/engine/pixel_engine.h"
#include "irisk/pdaf/engine/update_setup.h"
#include "irisk/pdaf/filter/tests/pdaf_filter_fixture.h"
#include "sim/devices/pdaf_optics/pdaf_optics.h"
#include "sim/host/irisk/pdaf/pdaf_kernel.h"
#include "sim/host/irisk/pdaf_procedures.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/channel/IOProcessor.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/testing/CHostEnd.h"

namespace irisk::testing {
namespace {

using PDAF::PixelEngine::Context;
using PDAF::PixelEngine::kRemoteCapabilityMask;
using PDAF::PixelEngine::Task;

constexpr uint32_t kContextBytes = sizeof(Context);

template <typename T>
T* HostPointer(uint32_t address) {
  return base::ToPointer<T>(vrm::iopAddrFixup(address, vrm::kIOPFromPeer));
}

class PdafRemote : public PdafFilter {
 protected:
  void SetUp() override {
    PdafFilter::SetUp();
    client_.DbgLevelSet(vrm::kDebugLevelWarning);
    client_.EnableSet(kRemoteCapabilityMask);
    ASSERT_EQ(filter_.rpcSetupChanged(), 0);
    ASSERT_EQ(filter_.configure(0, Camera0()), 0);
    Result(0);
  }
  void TearDown() override {
    PdafFilter::TearDown();
    vrm::CSharedMemory::instance->Free(planeMemory_);
  }

  /// A shift-map frame of `channel` whose plane lies where the host can read it.
  void RemoteFrame(int p, float focus, uint64_t channel = 0) {
    PostMap(
        p, [&](uint16_t* samples) { Expose(samples, p, focus); }, channel);
  }
  /// Posts a frame of `channel` at lens position `p` whose map `fill` writes.
  template <typename Fill>
  void PostMap(int p, Fill fill, uint64_t channel = 0) {
    vrm::CBuffer* map = sharedMaps_.Get(vrm::kNoWait);
    vrm::CBuffer* meta = metas_.Get(vrm::kNoWait);
    ASSERT_NE(map, nullptr);
    fill(map->Data<uint16_t>());
    const sMetaData m = Metadata(channel, p);
    std::memcpy(meta->Data(), &m, sizeof m);
    vrm::CBuffer* list[] = {map, nullptr, meta};
    ASSERT_EQ(harness_.Post(channel, 0, 2, vrm::vrmMsg::Buffers(list)), 0);
    map->Release();
    meta->Release();
  }

  /// The same frame, its map measured by the shift-map unit on the optics' two pupil images of a
  /// textured scene: 8 x 8 focus pixels a sample. A map once measured is kept for its lens
  /// position and focus, as measuring takes long.
  void OpticsFrame(int p, float focus) {
    std::vector<uint16_t>& samples = measuredMaps_[{p, focus}];
    if (samples.empty()) {
      const sim::PdafOptics optics{.lens_position = static_cast<double>(p),
                                   .focus_position = focus,
                                   .in_focus_disparity = kInFocusDisparity,
                                   .disparity_per_step = 1 / kLensStepsPerPixel,
                                   .blur_per_step = 0.015};
      const sim::ShiftMapUnit unit{
          .site_width = 8, .site_height = 8, .bias = kBias, .scale = kScale, .min_variance = 400};
      sim::ShiftMapUnit::Map measured = unit.Measure(sim::RenderPupilImages(
          sim::PdafScene::Textured(5), optics, 8 * kMapWidth, 8 * kMapHeight, 6, 9));
      ASSERT_EQ(measured.stride(), kMapStride);
      samples = std::move(measured.samples);
    }
    PostMap(p, [&](uint16_t* map) { std::memcpy(map, samples.data(), kMapSizes[0]); });
  }

  /// The next request on the back channel, which must come.
  sCIspRpc* Request() {
    const auto slot = t2h_.Receive();
    EXPECT_TRUE(slot.has_value());
    if (!slot.has_value()) {
      return nullptr;
    }
    slot_ = *slot;
    return static_cast<sCIspRpc*>(slot->address);
  }
  /// Runs the job as the host would, and answers with `status`.
  void Answer(sCIspRpc* rpc, uint32_t status, bool compute = true) {
    if (compute) {
      auto* context = HostPointer<Context>(rpc->buffers[1].address);
      PDAF::PixelEngine::Process_x1(HostPointer<uint8_t>(rpc->buffers[0].address), context);
    }
    rpc->result = status;
    t2h_.Send(slot_.address, slot_.word1, slot_.word2);
  }

  /// The request's job run by this firmware's engine and by the host's, each on its own copy of the
  /// record the request names.
  struct Runs {
    std::unique_ptr<Context> local = std::make_unique<Context>();
    std::unique_ptr<Context> host = std::make_unique<Context>();
  };
  Runs RunBothWays(const sCIspRpc* rpc) {
    Runs runs;
    const auto* context = HostPointer<Context>(rpc->buffers[1].address);
    const uint8_t* plane = HostPointer<uint8_t>(rpc->buffers[0].address);
    std::memcpy(static_cast<void*>(runs.local.get()), context, sizeof(Context));
    std::memcpy(static_cast<void*>(runs.host.get()), context, sizeof(Context));
    PDAF::PixelEngine::Process_x1(plane, runs.local.get());
    const sim::pdaf::Plane planes[] = {{plane, rpc->buffers[0].length}};
    EXPECT_EQ(sim::pdaf::CheckJob(rpc->procedure, *runs.host, planes), 0u);
    sim::pdaf::RunJob(rpc->procedure, *runs.host, planes);
    return runs;
  }

  vrm::CHostEnd t2h_{"IO_T2H"};
  CRPCClient client_{"RPCDaemon",
                     nullptr,
                     kPriority + 1,
                     vrm::CEnvironment::instance->ChannelManagerGet("IO_T2H"),
                     static_cast<uint64_t>(vrm::CEnvironment::instance->ChannelIndexGet("IO_T2H")),
                     0};
  vrm::CHostEnd::sSlot slot_{};
  std::map<std::pair<int, float>, std::vector<uint16_t>> measuredMaps_;
  void* planeMemory_ = vrm::CSharedMemory::instance->Malloc(
      vrm::CBufferPoolStatic::PoolSizeGet(2, 1, kMapSizes, kAlignments), base::FourCc("TEST"));
  vrm::CBufferPoolStatic sharedMaps_{
      "PDAFSharedMaps",
      nullptr,
      planeMemory_,
      vrm::CBufferPoolStatic::PoolSizeGet(2, 1, kMapSizes, kAlignments),
      2,
      1,
      kMapSizes,
      kAlignments};
};

// The request names the plane and the context; the result is posted only once the host answers,
// and it is the result of the job the host ran.
TEST_F(PdafRemote, ANonBlockingUpdateIsPostedWhenTheHostAnswers) {
  RemoteFrame(60, 140.0f);
  sCIspRpc* rpc = Request();
  ASSERT_NE(rpc, nullptr);
  EXPECT_EQ(rpc->procedure, static_cast<uint32_t>(PDAF::PixelEngine::kProcedureOnePlane));
  EXPECT_EQ(rpc->bufferCount, 2u);
  EXPECT_EQ(rpc->buffers[0].word, 1u);
  EXPECT_EQ(rpc->buffers[0].length, kMapSizes[0]);
  EXPECT_EQ(rpc->buffers[1].word, 0u);
  EXPECT_EQ(rpc->buffers[1].length, kContextBytes);
  const auto* context = HostPointer<Context>(rpc->buffers[1].address);
  EXPECT_EQ(context->inputType, PDAF::PixelEngine::kInputShiftMap);
  EXPECT_EQ(context->useNeon, 1u);
  RegionMessage(0);
  EXPECT_FALSE(Waiting(0, 0)) << "nothing is posted while the host works";
  Answer(rpc, 0);
  const CPDAFResult r = Result(0);
  EXPECT_EQ(r.status, PDAF::kStatusTracking);
  EXPECT_NEAR(r.targetPosition, 140.0f, 3.0f);
}

// The channel loses its sensor description while the host works on its update: the answer still
// frees the task, but nothing of it is read against the missing descriptor.
TEST_F(PdafRemote, AnAnswerForAChannelThatLostItsSensorIsNotUsed) {
  RemoteFrame(60, 140.0f);
  sCIspRpc* rpc = Request();
  ASSERT_NE(rpc, nullptr);
  RegionMessage(0);
  PDAF::Sensor s = Camera0();
  s.descr = nullptr;
  ASSERT_EQ(filter_.configure(0, s), 0);
  EXPECT_EQ(Result(0).focusPos, 9999);
  Answer(rpc, 0);
  const CPDAFResult r = Result(0);
  EXPECT_EQ(r.status, PDAF::kStatusNotAvailable);
  EXPECT_EQ(r.focusPos, 9999);
  EXPECT_EQ(filter_.ChannelGet(0)->tasks[1], nullptr) << "the slot is free";
}

// The host's own engine, run on a copy of the record that the firmware sent, gives the output
// block that this firmware's engine gives for it, byte for byte; the host writes back only that
// block, and the result posted from it takes the lens to the focus of the optics that the map was
// measured on.
TEST_F(PdafRemote, TheHostsEngineAnswersAsTheLocalOneWould) {
  for (const int p : {60, 215}) {
    SCOPED_TRACE(p);
    OpticsFrame(p, 140.0f);
    sCIspRpc* rpc = Request();
    ASSERT_NE(rpc, nullptr);
    auto* context = HostPointer<Context>(rpc->buffers[1].address);
    const Runs runs = RunBothWays(rpc);
    EXPECT_EQ(
        std::memcmp(&runs.local->output, &runs.host->output, sizeof(PDAF::PixelEngine::Output)), 0);
    std::memcpy(static_cast<void*>(&context->output), &runs.host->output,
                sizeof(PDAF::PixelEngine::Output));
    RegionMessage(0);
    Answer(rpc, 0, false);
    const CPDAFResult r = Result(0);
    EXPECT_EQ(r.status, PDAF::kStatusTracking);
    EXPECT_NEAR(r.targetPosition, 140.0f, 2.0f);
  }
}

// Focus-engine frames of the optics' pupil images, with the focus engine's per-site words drawn at
// random, through the host: its engine gives the output block, the tile sums, the correlation
// records and the tile bins that this firmware's engine gives for the same record, and its
// correlation points at the focus.
class PdafRemoteFocusPixels : public PdafRemote {
 protected:
  static constexpr uint32_t kAcross = 128;
  static constexpr uint32_t kRows = 96;
  static constexpr uint64_t kPlaneBytes = uint64_t{kAcross} * 2 * kRows * 8;

  /// The focus-engine plane of the optics' two pupil images at lens position `p`, the focus at
  /// `focus`: a textured scene of seed `scene` under noise of seed `noise`.
  static sim::AfePlane PupilPlane(int p, float focus, uint32_t scene, uint32_t noise) {
    const sim::PdafOptics optics{.lens_position = static_cast<double>(p),
                                 .focus_position = focus,
                                 .in_focus_disparity = 0.3 / 8,
                                 .disparity_per_step = 1 / (8 * 2.5 * 3.4),
                                 .blur_per_step = 0.004};
    return sim::RenderAfePlane(sim::RenderPupilImages(sim::PdafScene::Textured(scene, 2000, 300, 8),
                                                      optics, kAcross, kRows, 3, noise),
                               2, 8);
  }
  /// Posts `afe` as the focus-engine frame at lens position `p`.
  void PostPlane(const sim::AfePlane& afe, int p) {
    vrm::CBuffer* plane = afePlanes_.Get();
    ASSERT_NE(plane, nullptr);
    std::memcpy(plane->Data(), afe.words.data(), kPlaneBytes);
    PostFocusEngineFrame(plane, p, PDAF::Rect{18 + 8 * 128, 18 + 8 * 96, 1024, 768});
  }
  void AfeFrame(int p, float focus, uint32_t seed) {
    sim::AfePlane afe = PupilPlane(p, focus, seed, seed);
    std::mt19937 random(seed);
    for (size_t i = 0; i < afe.words.size(); i += 4) {
      const uint32_t r = static_cast<uint32_t>(random());
      constexpr uint16_t kFlags[] = {0, 0, 0, 0, 0, 1, 2, 4};
      afe.words[i] = static_cast<uint16_t>((afe.words[i] & ~7u) | kFlags[r & 7]);
      afe.words[i + 1] = static_cast<uint16_t>(r >> 8);
      afe.words[i + 2] = static_cast<uint16_t>(random());
    }
    PostPlane(afe, p);
  }

  HostPlanes<kPlaneBytes, 2> afePlanes_{"PDAFSharedPlanes"};
};

/// The first byte at which two regions differ, or -1.
long FirstDifference(const void* a, const void* b, size_t size) {
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  for (size_t i = 0; i < size; ++i) {
    if (x[i] != y[i]) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

/// Both runs of one job leave the same tile sums, correlation records, tile bins and output.
void ExpectSameRun(const Context& local, const Context& host, int id) {
  EXPECT_EQ(FirstDifference(local.tileStats, host.tileStats, sizeof local.tileStats), -1) << id;
  EXPECT_EQ(FirstDifference(local.correlation, host.correlation, sizeof local.correlation), -1)
      << id;
  EXPECT_EQ(FirstDifference(local.tileBins, host.tileBins, sizeof local.tileBins), -1) << id;
  EXPECT_EQ(FirstDifference(&local.output, &host.output, sizeof(PDAF::PixelEngine::Output)), -1)
      << id;
}

TEST_F(PdafRemoteFocusPixels, TheHostsEngineAnswersAsTheLocalOneWould) {
  ASSERT_EQ(filter_.PropertyWrite(0, CPDAF::kPropMaxWorkload, 128, vrm::kForever), 0);
  ASSERT_EQ(filter_.PropertyWrite(0, CPDAF::kPropCorrEnable, 1, vrm::kForever), 0);
  for (const int p : {70, 120, 185}) {
    SCOPED_TRACE(p);
    AfeFrame(p, 120.0f, static_cast<uint32_t>(p));
    sCIspRpc* rpc = Request();
    ASSERT_NE(rpc, nullptr);
    auto* context = HostPointer<Context>(rpc->buffers[1].address);
    ASSERT_EQ(context->inputType, PDAF::PixelEngine::kInputAfe);
    const Runs runs = RunBothWays(rpc);
    const Context* host = runs.host.get();
    ExpectSameRun(*runs.local, *host, 0);
    // And the host's correlation of the pupil images takes the lens to the optics' focus.
    int accepted = 0;
    for (const PDAF::PixelEngine::TileResult& t : host->output.results) {
      if (t.correlation.status == PDAF::PixelEngine::kStatusAccepted) {
        ++accepted;
        EXPECT_NEAR(static_cast<float>(p) + t.correlation.defocus, 120.0f, 2.0f);
      }
    }
    EXPECT_GT(accepted, 10);
    std::memcpy(static_cast<void*>(&context->output), &host->output,
                sizeof(PDAF::PixelEngine::Output));
    RegionMessage(0);
    Answer(rpc, 0, false);
    Result(0);
  }
}

/// The host's memory as the simulator's host reaches it: the firmware's host addresses.
class HostMemory final : public sim::Memory {
 public:
  std::span<uint8_t> Bytes(uint64_t address, uint64_t size) override {
    return {HostPointer<uint8_t>(static_cast<uint32_t>(address)), size};
  }
};

// Frames of the optics, run here and through the host's procedures as the simulator's host serves
// them, each from either side of the focus: the shift maps that the shift-map unit measures, the
// lens following each result, and the focus-engine planes of the two pupil images with the
// correlation over every tile. Both ways every result, and every tile that the scene keeps, is the
// same. The shift-map results take the lens to the true focus, and so do the focus engine's own
// measurements of the planes' sites, and every tile whose correlation is accepted points there.
class PdafBothWaysOptics : public PdafRemoteFocusPixels {
 protected:
  enum class Path { kShiftMap, kPlane };
  struct Frame {
    CPDAFResult result;
    std::vector<PDAF::PixelEngine::TileResult> tiles;
  };

  /// The result with the bytes that the filter leaves as the buffer held them cleared.
  static CPDAFResult Written(CPDAFResult r) {
    std::memset(r.reserved0, 0, sizeof r.reserved0);
    std::memset(r.reserved1, 0, sizeof r.reserved1);
    if (r.debugRecord[0] == 0 && r.debugRecord[1] == 0) {
      std::memset(r.debugRecord, 0, sizeof r.debugRecord);
    }
    if (r.focusMap[0] == 0) {
      std::memset(r.focusMap, 0, sizeof r.focusMap);
    }
    return r;
  }

  /// `frames` frames of `path` on a freshly configured channel 0, the lens starting at `start`
  /// and moved where each result points; `remote` has the host's procedures run them.
  std::vector<Frame> Run(Path path, bool remote, int start, float focus, int frames) {
    filter_.ChannelStop(0);
    filter_.ChannelStart(0);
    frame_ = 1;
    std::vector<Frame> run;
    EXPECT_EQ(filter_.configure(0, Camera0()), 0);
    Result(0);
    EXPECT_EQ(filter_.PropertyWrite(0, CPDAF::kPropProtocol, remote ? 2 : 0, vrm::kForever), 0);
    if (path == Path::kPlane) {
      EXPECT_EQ(filter_.PropertyWrite(0, CPDAF::kPropMaxWorkload, 128, vrm::kForever), 0);
      EXPECT_EQ(filter_.PropertyWrite(0, CPDAF::kPropCorrEnable, 1, vrm::kForever), 0);
    }
    int p = start;
    for (int n = 0; n < frames; ++n) {
      if (path == Path::kShiftMap) {
        OpticsFrame(p, focus);
      } else {
        PostPlane(PupilPlane(p, focus, 21, 17), p);
      }
      if (remote) {
        sCIspRpc* rpc = Request();
        if (rpc == nullptr) {
          return run;
        }
        HostMemory memory;
        rpc->result = sim::ServePixelEngine(memory, *rpc);
        EXPECT_EQ(rpc->result, 0u);
        t2h_.Send(slot_.address, slot_.word1, slot_.word2);
      }
      Frame f{Written(Result(0)), {}};
      RegionMessage(0);
      for (const PDAF::Region& region : filter_.ChannelGet(0)->scene.regions) {
        for (int t = 0; t < region.tileCount.x * region.tileCount.y; ++t) {
          f.tiles.push_back(region.tiles[t].result);
        }
      }
      run.push_back(f);
      p = std::clamp(static_cast<int>(std::lround(f.result.targetPosition)), 0, 255);
    }
    if (!remote) {
      EXPECT_FALSE(t2h_.Receive().has_value()) << "nothing went to the host";
    }
    return run;
  }
};

TEST_F(PdafBothWaysOptics, EachFrameGivesTheSameResultHereAndThroughTheHost) {
  for (const Path path : {Path::kShiftMap, Path::kPlane}) {
    for (const int start : {60, 200}) {
      SCOPED_TRACE(::testing::Message()
                   << (path == Path::kShiftMap ? "shift map" : "plane") << " from " << start);
      const float focus = path == Path::kShiftMap ? 140.0f : 120.0f;
      // Both move the lens: the shift map, and the focus engine's measurement of the plane whose
      // correlation the frames also carry.
      const int frames = 3;
      const std::vector<Frame> local = Run(path, false, start, focus, frames);
      const std::vector<Frame> host = Run(path, true, start, focus, frames);
      ASSERT_EQ(local.size(), static_cast<size_t>(frames));
      ASSERT_EQ(host.size(), static_cast<size_t>(frames));
      for (size_t n = 0; n < local.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(FirstDifference(&local[n].result, &host[n].result, sizeof(CPDAFResult)), -1);
        ASSERT_EQ(local[n].tiles.size(), host[n].tiles.size());
        ASSERT_FALSE(host[n].tiles.empty());
        EXPECT_EQ(FirstDifference(local[n].tiles.data(), host[n].tiles.data(),
                                  host[n].tiles.size() * sizeof(PDAF::PixelEngine::TileResult)),
                  -1);
        const CPDAFResult& r = host[n].result;
        EXPECT_EQ(r.status, PDAF::kStatusTracking);
        EXPECT_NEAR(r.targetPosition, focus, n == 0 ? 3.0f : 2.0f);
        if (path == Path::kShiftMap || n != 0) {
          continue;
        }
        int accepted = 0;
        for (const PDAF::PixelEngine::TileResult& t : host[n].tiles) {
          if (t.correlation.status == PDAF::PixelEngine::kStatusAccepted) {
            ++accepted;
            EXPECT_NEAR(static_cast<float>(start) + t.correlation.defocus, focus, 2.0f);
          }
        }
        EXPECT_GT(accepted, 10);
      }
      EXPECT_NEAR(static_cast<float>(host.back().result.focusPos), focus, 2.0f)
          << "the lens is at the focus";
    }
  }
}

// No module has pattern 0 (two lines of one kind per cell row): a module's layout read in that
// pattern, on a plane of random words, gives the same run here and on the host in both forms.
TEST(PdafBothWays, PatternZeroGivesTheSameRunBothWays) {
  PDAF::SensorDescr d = *PDAF::SensorDescr::Get(0);
  d.pattern = 0;
  std::vector<uint8_t> buffer(PDAF::Update::kBufferBytes);
  auto& u = *reinterpret_cast<PDAF::Update*>(buffer.data());
  const int32_t tileW = 8 * d.focusGrid.stepX;
  const int32_t tileH = 8 * d.focusGrid.stepY;
  u.sensorRect = PDAF::Rect{d.sizeX / 4, d.sizeY / 4, 4 * tileW, 2 * tileH};
  u.tileRect = PDAF::Rect{0, 0, 4, 2};
  u.regionRect = u.sensorRect;
  u.tilePixels[0] = tileW;
  u.tilePixels[1] = tileH;
  u.regionTiles = PDAF::Vector2{4, 2};
  u.frameInfo.afe.windowA = PDAF::Rect{0, 0, d.sizeX, d.sizeY};
  u.frameInfo.noiseModel0 = u.frameInfo.noiseModel1 = u.frameInfo.noiseCoefficient = 1;
  u.frameInfo.sensorGain = u.frameInfo.gainFactor = 1;
  const PDAF::Sensor sensor{.descr = &d, .window = {0, 0, d.sizeX, d.sizeY}, .binX = 1, .binY = 1};
  auto miniMap = std::make_unique<PDAF::MiniMap>();
  *miniMap = PDAF::MiniMap{};
  ASSERT_TRUE(PDAF::UpdateSetup(sensor, PDAF::PixelEngine::kInputAfe, PDAF::kRoiDefault, true, 0,
                                *miniMap, u));
  const Context& job = PDAF::ContextOf(u);
  ASSERT_EQ(job.pattern, 0u);
  ASSERT_NE(job.correlationEnable, 0u);
  std::vector<uint16_t> words(PDAF::PixelEngine::RequiredPlaneBytes(job).bytes[0] / 2);
  std::mt19937 random(5);
  for (uint16_t& w : words) {
    w = static_cast<uint16_t>(random());
  }
  const auto* plane = reinterpret_cast<const uint8_t*>(words.data());
  const sim::pdaf::Plane planes[] = {{plane, words.size() * 2}};
  // A vector word other than 0 and 1 means the scalar form on both ends.
  for (const uint32_t neon : {1u, 0u, 2u}) {
    const auto local = std::make_unique<Context>();
    const auto host = std::make_unique<Context>();
    std::memcpy(static_cast<void*>(local.get()), &job, sizeof(Context));
    local->useNeon = neon;
    std::memcpy(static_cast<void*>(host.get()), local.get(), sizeof(Context));
    PDAF::PixelEngine::Process_x1(plane, local.get());
    ASSERT_EQ(sim::pdaf::CheckJob(PDAF::PixelEngine::kProcedureOnePlane, *host, planes), 0u);
    sim::pdaf::RunJob(PDAF::PixelEngine::kProcedureOnePlane, *host, planes);
    ExpectSameRun(*local, *host, static_cast<int>(neon));
    EXPECT_GT(local->correlation[0][0].count, 0u);
    EXPECT_GT(local->tileStats[0].count, 0u);
  }
}

// Every sensor's focus-pixel layout, on planes of random words, through the host and here: the
// same output block.
class PdafRemoteLayouts : public PdafRemote {
 protected:
  static constexpr uint64_t kPlaneBytes = 4 << 20;

  HostPlanes<kPlaneBytes> planes_{"PDAFRandomPlanes"};
};

TEST_F(PdafRemoteLayouts, EverySensorsLayoutGivesTheSameOutputBothWays) {
  std::mt19937 random(3);
  std::vector<uint8_t> fpc(4 << 20);
  for (uint8_t& b : fpc) {
    b = static_cast<uint8_t>(random());
  }
  const auto fpc_job = std::make_unique<Context>();
  for (int id = 0; id < PDAF::kSensorDescriptors; ++id) {
    const PDAF::SensorDescr* d = PDAF::SensorDescr::Get(id);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(filter_.configure(
                  0, PDAF::Sensor{d, &ZeroUnit(), PDAF::Rect{0, 0, d->sizeX, d->sizeY}, 1, 1}),
              0);
    Result(0);
    ASSERT_EQ(filter_.PropertyWrite(0, CPDAF::kPropMaxWorkload, 128, vrm::kForever), 0);
    ASSERT_EQ(filter_.PropertyWrite(0, CPDAF::kPropCorrEnable, 1, vrm::kForever), 0);
    ASSERT_EQ(filter_.PropertyWrite(0, CPDAF::kPropLogging, 0x2, vrm::kForever), 0);
    vrm::CNativeRig::LogTake();
    vrm::CBuffer* plane = planes_.Get();
    ASSERT_NE(plane, nullptr);
    auto* words = plane->Data<uint16_t>();
    for (size_t i = 0; i < kPlaneBytes / 2; ++i) {
      words[i] = static_cast<uint16_t>(random());
    }
    PostFocusEngineFrame(plane, 100,
                         PDAF::Rect{d->sizeX / 4, d->sizeY / 4, d->sizeX / 2, d->sizeY / 2});
    const auto slot = t2h_.Receive();
    if (!slot.has_value()) {
      ADD_FAILURE() << "no request for sensor " << id << ": " << vrm::CNativeRig::LogTake();
      Result(0);
      RegionMessage(0);
      continue;
    }
    slot_ = *slot;
    auto* rpc = static_cast<sCIspRpc*>(slot->address);
    auto* context = HostPointer<Context>(rpc->buffers[1].address);
    const uint8_t* input = HostPointer<uint8_t>(rpc->buffers[0].address);
    const sim::pdaf::Plane planes[] = {{input, rpc->buffers[0].length}};
    const Runs runs = RunBothWays(rpc);
    const Context* host = runs.host.get();
    ExpectSameRun(*runs.local, *host, id);

    // The same job by the scalar forms.
    const auto scalar_local = std::make_unique<Context>();
    const auto scalar_host = std::make_unique<Context>();
    std::memcpy(static_cast<void*>(scalar_local.get()), context, sizeof(Context));
    scalar_local->useNeon = 0;
    std::memcpy(static_cast<void*>(scalar_host.get()), scalar_local.get(), sizeof(Context));
    PDAF::PixelEngine::Process_x1(input, scalar_local.get());
    sim::pdaf::RunJob(rpc->procedure, *scalar_host, planes);
    ExpectSameRun(*scalar_local, *scalar_host, id);

    // The same chunk as two planes that split every line at an odd column: once with the second
    // plane's kinds where the first plane's leave off (the same sums as one plane), once with
    // them swapped, which the second plane's own kinds then decide.
    for (const int swap : {0, 1}) {
      SCOPED_TRACE(swap);
      const auto dual_local = std::make_unique<Context>();
      std::memcpy(static_cast<void*>(dual_local.get()), context, sizeof(Context));
      Context& c = *dual_local;
      c.inputType = PDAF::PixelEngine::kInputAfeDual;
      const uint32_t split = c.afe[0].x0 + (static_cast<uint32_t>(c.cropWidth) / 2 | 1);
      c.afe[1] = c.afe[0];
      c.afe[1].x0 = split;
      c.afe[0].x1 = split;
      const bool flips = c.pattern == 0 || c.pattern == 1 || c.pattern == 3;
      c.afe[1].phaseUpper ^= (flips ? static_cast<int32_t>((split - c.afe[0].x0) & 1) : 0) ^ swap;
      const auto dual_host = std::make_unique<Context>();
      std::memcpy(static_cast<void*>(dual_host.get()), &c, sizeof(Context));
      PDAF::PixelEngine::Process_x2(input, input, dual_local.get());
      const sim::pdaf::Plane two[] = {planes[0], planes[0]};
      ASSERT_EQ(sim::pdaf::CheckJob(PDAF::PixelEngine::kProcedureTwoPlanes, *dual_host, two), 0u);
      sim::pdaf::RunJob(PDAF::PixelEngine::kProcedureTwoPlanes, *dual_host, two);
      ExpectSameRun(*dual_local, *dual_host, id);
      if (swap == 0) {
        EXPECT_EQ(
            FirstDifference(&host->output, &dual_host->output, sizeof(PDAF::PixelEngine::Output)),
            -1)
            << id;
      }
    }

    // The same chunk as a focus-pixel correction plane with a three-word focus-engine plane, one
    // stream and two: the correction plane's lines one row of sites apart.
    {
      Context& c = *fpc_job;
      std::memcpy(static_cast<void*>(&c), context, sizeof(Context));
      c.inputType = PDAF::PixelEngine::kInputFpcAfe;
      const uint32_t site_bytes = c.pattern == 2 || c.pattern == 4 ? 8 : 4;
      c.afe[0].fpcOffset = 2 + site_bytes * c.afe[0].x0;
      c.afe[0].fpcStrideA = c.afe[0].fpcStrideB = site_bytes * c.afe[0].width;
      for (const uint32_t neon : {1u, 0u}) {
        c.useNeon = neon;
        const auto local_fpc = std::make_unique<Context>();
        const auto host_fpc = std::make_unique<Context>();
        std::memcpy(static_cast<void*>(local_fpc.get()), &c, sizeof(Context));
        std::memcpy(static_cast<void*>(host_fpc.get()), &c, sizeof(Context));
        PDAF::PixelEngine::Process_x2(fpc.data(), input, local_fpc.get());
        const sim::pdaf::Plane two[] = {{fpc.data(), fpc.size()}, planes[0]};
        ASSERT_EQ(sim::pdaf::CheckJob(PDAF::PixelEngine::kProcedureTwoPlanes, *host_fpc, two), 0u)
            << id;
        sim::pdaf::RunJob(PDAF::PixelEngine::kProcedureTwoPlanes, *host_fpc, two);
        ExpectSameRun(*local_fpc, *host_fpc, id);
      }
      // Two streams, split at an odd column, the second continuing the first's kinds: the same
      // sums as one stream.
      const auto single = std::make_unique<Context>();
      std::memcpy(static_cast<void*>(single.get()), &c, sizeof(Context));
      PDAF::PixelEngine::Process_x2(fpc.data(), input, single.get());
      c.inputType = PDAF::PixelEngine::kInputFpcAfeDual;
      const uint32_t split = c.afe[0].x0 + (static_cast<uint32_t>(c.cropWidth) / 2 | 1);
      c.afe[1] = c.afe[0];
      c.afe[1].x0 = split;
      c.afe[1].fpcOffset += site_bytes * (split - c.afe[0].x0);
      c.afe[0].x1 = split;
      const bool flips = c.pattern == 0 || c.pattern == 1 || c.pattern == 3;
      c.afe[1].phaseUpper ^= flips ? static_cast<int32_t>((split - c.afe[0].x0) & 1) : 0;
      const auto local_dual = std::make_unique<Context>();
      const auto host_dual = std::make_unique<Context>();
      std::memcpy(static_cast<void*>(local_dual.get()), &c, sizeof(Context));
      std::memcpy(static_cast<void*>(host_dual.get()), &c, sizeof(Context));
      PDAF::PixelEngine::Process_x4(fpc.data(), input, fpc.data(), input, local_dual.get());
      const sim::pdaf::Plane four[] = {
          {fpc.data(), fpc.size()}, planes[0], {fpc.data(), fpc.size()}, planes[0]};
      ASSERT_EQ(sim::pdaf::CheckJob(PDAF::PixelEngine::kProcedureFourPlanes, *host_dual, four), 0u)
          << id;
      sim::pdaf::RunJob(PDAF::PixelEngine::kProcedureFourPlanes, *host_dual, four);
      ExpectSameRun(*local_dual, *host_dual, id);
      EXPECT_EQ(
          FirstDifference(&single->output, &host_dual->output, sizeof(PDAF::PixelEngine::Output)),
          -1)
          << id;
    }
    std::memcpy(static_cast<void*>(&context->output), &host->output,
                sizeof(PDAF::PixelEngine::Output));
    RegionMessage(0);
    Answer(rpc, 0, false);
    Result(0);
  }
}

// A failed answer is dropped and the slot freed; the next frame goes out again.
TEST_F(PdafRemote, AFailedAnswerIsDroppedAndTheNextFrameRuns) {
  RemoteFrame(60, 140.0f);
  RegionMessage(0);
  Answer(Request(), PDAF::PixelEngine::kRemoteParameter, false);
  EXPECT_FALSE(Waiting(0, 0));
  RemoteFrame(60, 140.0f);
  RegionMessage(0);
  sCIspRpc* rpc = Request();
  ASSERT_NE(rpc, nullptr);
  Answer(rpc, 0);
  EXPECT_EQ(Result(0).status, PDAF::kStatusTracking);
}

// A host being torn down disables the pool: every later frame finds no task.
TEST_F(PdafRemote, TearDownDisablesThePool) {
  RemoteFrame(60, 140.0f);
  RegionMessage(0);
  Answer(Request(), PDAF::PixelEngine::kRemoteIspTearDown, false);
  EXPECT_EQ(filter_.TaskPoolGet().enabled, 0u);
  ASSERT_EQ(filter_.PropertyWrite(0, CPDAF::kPropLogging, 0x2, vrm::kForever), 0);
  vrm::CNativeRig::LogTake();
  RemoteFrame(60, 140.0f);
  Result(0);
  RegionMessage(0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("(skip, no task available in pool)"),
            std::string::npos);
}

// In blocking mode the host's status still decides: a failure is no result, a success is.
TEST_F(PdafRemote, BlockingModeReportsAFailureAsAFailure) {
  ASSERT_EQ(filter_.PropertyWrite(0, CPDAF::kPropProtocol, 1, vrm::kForever), 0);
  RemoteFrame(60, 140.0f);
  Answer(Request(), PDAF::PixelEngine::kRemoteOthers, false);
  EXPECT_EQ(Result(0).status, PDAF::kStatusNotAvailable) << "the failed update was not used";
  RegionMessage(0);
  RemoteFrame(60, 140.0f);
  Answer(Request(), 0);
  EXPECT_EQ(Result(0).status, PDAF::kStatusTracking);
  RegionMessage(0);
}

// Once the host clears the enable word the cached client is not used again: frames run here.
TEST_F(PdafRemote, AHostThatWithdrawsItsProceduresGetsNoMoreRequests) {
  client_.EnableSet(0);
  RemoteFrame(60, 140.0f);
  EXPECT_EQ(Result(0).status, PDAF::kStatusTracking);
  RegionMessage(0);
  EXPECT_FALSE(t2h_.Receive().has_value());
  EXPECT_EQ(filter_.TaskPoolGet().updatePool->BufferInPoolGet(), CPDAF::kTasks);
}

// A host that withdraws its procedures while requests are out: the one it holds is still
// answered, the one waiting behind it is never sent and ends as unanswered, so that its channel's
// slot is free again; no result comes of it, and that channel's next frame runs here.
TEST_F(PdafRemote, AWithdrawalWhileRequestsAreOutFreesTheirSlots) {
  ASSERT_EQ(filter_.configure(1, Camera0()), 0);
  Result(1);
  RemoteFrame(60, 140.0f);
  RegionMessage(0);
  sCIspRpc* held = Request();
  ASSERT_NE(held, nullptr);
  RemoteFrame(200, 140.0f, 1);
  RegionMessage(1);  // channel 1's request now waits behind channel 0's
  client_.EnableSet(0);
  Answer(held, 0);
  EXPECT_EQ(Result(0).status, PDAF::kStatusTracking);
  vrm::os::TaskDelay(20);
  EXPECT_FALSE(t2h_.Receive().has_value()) << "nothing is sent after the withdrawal";
  EXPECT_FALSE(Waiting(1, 0)) << "the unsent update gave no result";
  RemoteFrame(200, 140.0f, 1);
  const CPDAFResult r = Result(1);
  EXPECT_EQ(r.status, PDAF::kStatusTracking) << "the slot was freed";
  EXPECT_NEAR(r.targetPosition, 140.0f, 3.0f);
  RegionMessage(1);
  EXPECT_EQ(filter_.TaskPoolGet().updatePool->BufferInPoolGet(), CPDAF::kTasks);
}

// A host that withdraws its procedures and never answers the request it holds: the client gives
// that request up after its time for an answer, and the slot is free again; the channel's next
// frame runs here.
TEST_F(PdafRemote, AWithdrawnRequestThatIsNeverAnsweredFreesItsSlotAtTheClientsTime) {
  RemoteFrame(60, 140.0f);
  RegionMessage(0);
  ASSERT_NE(Request(), nullptr);
  client_.EnableSet(0);
  EXPECT_FALSE(Waiting(0, 0));
  EXPECT_NE(filter_.TaskPoolGet().updatePool->BufferInPoolGet(), CPDAF::kTasks) << "still held";
  vrm::os::TaskDelay(CRPCClient::kAnswerTicks + 100);
  EXPECT_FALSE(Waiting(0, 0)) << "the unanswered update gave no result";
  EXPECT_EQ(filter_.TaskPoolGet().updatePool->BufferInPoolGet(), CPDAF::kTasks);
  RemoteFrame(200, 140.0f);
  const CPDAFResult r = Result(0);
  EXPECT_EQ(r.status, PDAF::kStatusTracking);
  EXPECT_NEAR(r.targetPosition, 140.0f, 3.0f);
  RegionMessage(0);
  EXPECT_FALSE(t2h_.Receive().has_value());
}

// A stop while the host holds a request waits a bounded time, abandons the task and keeps the
// update buffers that the host may still write; the late answer then finds nothing to complete.
TEST_F(PdafRemote, AStopWhileTheHostWorksKeepsItsMemory) {
  RemoteFrame(60, 140.0f);
  RegionMessage(0);
  sCIspRpc* rpc = Request();
  ASSERT_NE(rpc, nullptr);
  auto* context = HostPointer<uint8_t>(rpc->buffers[1].address);
  ASSERT_EQ(filter_.PropertyWrite(0, CPDAF::kPropLogging, 0x2, vrm::kForever), 0);
  vrm::CNativeRig::LogTake();
  filter_.ChannelStop(0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("(TIMEOUT, abandoned)"), std::string::npos);
  filter_.Stop();
  EXPECT_NE(vrm::CNativeRig::LogTake().find("update buffers kept"), std::string::npos);
  // The host may still write the context: it is still this test's memory to write.
  context[kContextBytes - 1] = 0x5A;
  Answer(rpc, 0, false);
  vrm::os::TaskDelay(10);
  filter_.Start();
  // Nor is it handed out again: the restarted filter's update buffers lie elsewhere.
  const auto* block = static_cast<const uint8_t*>(filter_.TaskPoolGet().sharedMemory);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(context + kContextBytes <= block ||
              context >=
                  block + CPDAF::kTasks * uint64_t{PDAF::PixelEngine::TaskPool::kUpdateBytes});
  filter_.ChannelStart(0);
}

}  // namespace
}  // namespace irisk::testing
