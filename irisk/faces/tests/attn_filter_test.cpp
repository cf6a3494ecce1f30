// The attention filter without a neural engine: its resources laid out in host shared memory, the
// networks' outputs written into a context by the test as tensa's would be, and each frame's
// results read back from the attention section of the host metadata that it hands on to the
// exposure filter. Also its depth map, its property table, frames that pass untouched while
// the networks cannot be made ready, and the link taken down beside the neural-engine client while
// a frame's calls are at tensa.

#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "base/address.h"
#include "irisk/abi/host_metadata.h"
#include "irisk/abi/host_metadata_faces.h"
#include "irisk/attention/CDcnAttnVorn.h"
#include "irisk/drivers/board/CAllocatorLinear.h"
#include "irisk/engine/tests/engine_fixture.h"
#include "irisk/faces/CDcnQeltMetaManager.h"
#include "irisk/neural/CTensaClient.h"
#include "irisk/neural/tests/tensa_client_users.h"
#include "irisk/neural/tests/tensa_rings.h"
#include "irisk/records/frame_metadata.h"
#include "platform/mediabus/CDMediaBusManager.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/testing/CMultiFilterHarness.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr uint64_t kAlignments[] = {64};
constexpr uint64_t kSizes[] = {16 * 1024, sizeof(sMetaData), 16 * 1024, 114688};
constexpr uint32_t kInput = 272;
constexpr uint32_t kFd = 1040;
constexpr uint32_t kAttn = kFd + 10032;
constexpr uint32_t kDepth = kAttn + 1792;
constexpr uint32_t kCrc = kDepth + 512;
constexpr uint32_t kAttentionProgram = 2;
constexpr uint32_t kLandmarkProgram = 3;
constexpr uint32_t kOdProgram = 8;

class AttnFilter : public ::testing::Test {
 protected:
  explicit AttnFilter(uint32_t board = 172) : rig_{{.channels = true, .platformId = board}} {}

  // The engine on the bench, as its own tests have it, from which the vision pipe's operation and
  // its resources take theirs; no pass is run here.
  struct Engine {
    explicit Engine(vrm::CNativeRig& rig) : bench(rig) {
      driver = new CConfigDrvWexa("WexaConfigDrv", nullptr, engine_test::kIsp);
      CIspHWRegConfigWexa::Init(engine_test::kRequests + 3, engine_test::kRequests + 3);
      CIspFDRegConfigWexa::Init(engine_test::kRequests + 3);
      server = new CIspEngineServerWexa(CIspEngineServerWexa::kName, nullptr, 46, 20, 2, 4, 10);
      CIspEngineServer::pGlobalInstance = server;
      CIspEngineClientWexa::InitShared(engine_test::kRequests);
    }
    ~Engine() {
      CIspEngineClientWexa::DestroyShared();
      delete server;
      CIspEngineServer::pGlobalInstance = nullptr;
      CIspFDRegConfigWexa::Destroy();
      CIspHWRegConfigWexa::Destroy();
      delete driver;
    }
    engine_test::CSystemBlock system;
    bench::CIspBench bench;
    CConfigDrvWexa* driver = nullptr;
    CIspEngineServerWexa* server = nullptr;
  };

  void SetUp() override {
    for (uint32_t i = 0; i < 4; ++i) {
      pools_[i] = new vrm::CBufferPoolStatic("AttnFrames", nullptr, 8, 1, &kSizes[i], kAlignments);
    }
    filter_.ChannelStart(3);
  }
  void TearDown() override {
    filter_.ChannelStop(3);
    for (vrm::CBufferPoolStatic* pool : pools_) {
      delete pool;
    }
  }

  /// Lays the resources out as a ready link would, with the buffer sizes of the stand-in
  /// networks.
  void Prepare(uint64_t attentionInput = 16384) {
    ASSERT_EQ(Layout(attentionInput, 256), 0);
    ASSERT_TRUE(filter_.Initialized());
  }
  int Layout(uint64_t attentionInput, uint64_t attentionOutput) {
    CDcnAttnVorn::Resource& res = filter_.Res();
    res.sharedMemoryType = CAllocatorLinear::kHostSharedMemory;
    const uint64_t sizes[3][2] = {{attentionInput, attentionOutput}, {16384, 8192}, {16384, 2048}};
    for (uint32_t m = 0; m < 3; ++m) {
      res.models[m].maxIoSize0 = sizes[m][0];
      res.models[m].maxIoSize1 = sizes[m][1];
    }
    return res.Prepare(&filter_.Control(), 10);
  }

  /// A frame with a face at (x, y, w, h) when `face`; frame number `number`.
  void Frame(uint32_t number, bool face, uint32_t flowType = 1) {
    for (uint32_t i = 0; i < 4; ++i) {
      buffers_[i] = pools_[i]->Get(vrm::kNoWait);
      ASSERT_NE(buffers_[i], nullptr);
      std::memset(buffers_[i]->Data(), 0, buffers_[i]->Size());
    }
    auto* meta = buffers_[1]->Data<sMetaData>();
    meta->bracketModeWord = 0xFF;
    meta->qeltFlowType = flowType;
    auto* h = buffers_[2]->Data<sCIspMetaDataShared>();
    h->frameCount = number;
    h->sectionCount = kHostMetaSections;
    h->sectionOffset[kHostMetaInput] = kInput;
    h->sectionOffset[kHostMetaFaceDetection] = kFd;
    h->sectionOffset[kHostMetaAttention] = kAttn;
    h->sectionOffset[kHostMetaDepth] = kDepth;
    h->sectionOffset[kHostMetaCheckValues] = kCrc;
    if (face) {
      auto* fd = Section<sCIspMetaDataSharedFDDCN>(kFd);
      fd->header = kFDDCNVersion | kFDDCNResultsPresent;
      fd->numFaces = 1;
      sCIspMetaDataSharedFDDCNFace& f = fd->faces[0];
      f.flags = kFDDCNFaceSelected | (1u << kFDDCNFaceOrientationShift);
      f.x = 400;
      f.y = 500;
      f.width = 300;
      f.height = 300;
      f.score = 0.99f;
      f.z = 400;
    }
  }

  /// Sets the ISP time code that the filter reads.
  void Clock(uint64_t ticks) {
    engine_.bench.bank[0].words[0x0F4 / 4] = static_cast<uint32_t>(ticks);
    engine_.bench.bank[0].words[0x0F8 / 4] = static_cast<uint32_t>(ticks >> 32);
  }

  template <typename T>
  T* Section(uint32_t offset) {
    return reinterpret_cast<T*>(buffers_[2]->Data<uint8_t>() + offset);
  }
  sCIspMetaDataSharedAttention& Attention() {
    return *Section<sCIspMetaDataSharedAttention>(kAttn);
  }

  /// Takes a context as BufferProcessor does, with the frame in it and its networks' outputs
  /// written, and hands it to the post-processing as the last completion would.
  uint32_t Context(bool od) {
    const int taken = filter_.PostProcContextAcquire();
    EXPECT_GE(taken, 0);
    const auto index = static_cast<uint32_t>(taken);
    CDcnAttnVorn::AttnFrameContext& c = filter_.Res().contexts[index];
    std::copy(buffers_, buffers_ + 4, c.buffers);
    for (vrm::CBuffer* buffer : buffers_) {
      buffer->Retain();
    }
    c.inUse = 1;
    c.channel = 3;
    c.frameTag = buffers_[2]->Data<sCIspMetaDataShared>()->frameCount;
    c.frameFlags = kAttnFrameContext;
    c.adResults = {};
    c.odResults = {};
    std::memset(c.netDone, 0, sizeof c.netDone);
    c.metaManager->reset();
    c.metaManager->initialize(buffers_[1], buffers_[2]);
    c.faceIndex = CDcnAttnVorn::kNoFace;
    c.metaManager->getOneFace(c.face, c.faceIndex);
    if (od) {
      c.netDone[kOdProgram] = 1;
    } else {
      c.netDone[kAttentionProgram] = 1;
      c.netDone[kLandmarkProgram] = 1;
    }
    return index;
  }

  vrm::CBuffer* HandedOn() {
    vrm::vrmMsg message = harness_.Take(3, 0, 1);
    const auto list = message.BufferList();
    EXPECT_EQ(list.size(), 1u);
    return list.empty() ? nullptr : list[0];
  }
  void Release() {
    for (vrm::CBuffer* buffer : buffers_) {
      buffer->Release();
    }
  }

  vrm::CNativeRig rig_;
  Engine engine_{rig_};
  CDcnAttnVorn filter_{"ADDcn", nullptr, 40, 96, 6};
  vrm::CMultiFilterHarness<CDcnAttnVorn> harness_{filter_, {6, 1, 2, 6, 1, 2}};
  vrm::CBufferPoolStatic* pools_[4] = {};
  vrm::CBuffer* buffers_[4] = {};
};

class AttnFilterOdBoard : public AttnFilter {
 protected:
  AttnFilterOdBoard() : AttnFilter(80) {}
};

TEST_F(AttnFilter, AttentionAndLandmarkOutputsBecomeTheFramesAttentionSection) {
  Prepare();
  Frame(12, true);
  const uint32_t index = Context(false);
  CDcnAttnVorn::AttnFrameContext& c = filter_.Res().contexts[index];
  // The attention logits (not attentive, attentive) at 8 bits, and one peak per landmark channel.
  auto* attention = base::ToPointer<int8_t>(c.attentionOut);
  std::memset(attention, 0, 256);
  attention[0] = -100;
  attention[1] = 100;
  auto* landmarks = base::ToPointer<int8_t>(c.landmarkOut);
  std::memset(landmarks, -127, 8192);
  vrm::CNativeRig::LogTake();
  ASSERT_EQ(filter_.PostProcessor(index), 0);

  const sCIspMetaDataSharedAttention& a = Attention();
  EXPECT_NE(a.flags & kAttnWritten, 0);
  EXPECT_EQ(a.present, 1u);
  const uint64_t flags = a.frameFlags[0] | uint64_t{a.frameFlags[1]} << 32;
  EXPECT_EQ(flags, kAttnFrameContext | kAttnFrameResults);
  // The softmax of the dequantised pair, as the scorer takes it: far towards attentive.
  EXPECT_GT(a.attentionScore, 0.9f);
  EXPECT_NE(a.faceFlags & kAttnFaceAttentive, 0u);
  EXPECT_EQ(a.frameArg, 0u);
  EXPECT_EQ(a.depthFrameNumber, 0u);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("scores flag 0 attn"), std::string::npos);
  EXPECT_NE(log.find("fr 12 I Engage"), std::string::npos);
  // The host metadata went on to the exposure filter, and the context back to the pool.
  vrm::CBuffer* handed = HandedOn();
  EXPECT_EQ(handed, buffers_[2]);
  handed->Release();
  EXPECT_EQ(c.inUse, 0);
  EXPECT_EQ(c.frameTag, 0xFFFFFFFFu);
  EXPECT_EQ(filter_.PostProcContextOutstanding(), 0);
  // A repeated completion of the released context post-processes nothing.
  EXPECT_EQ(filter_.PostProcessor(index), -1);
  Release();
}

TEST_F(AttnFilter, ADoneMessageOfAnEarlierFrameLeavesTheContextThatReusedItsIndexWaiting) {
  Prepare();
  Frame(40, true);
  const uint32_t index = Context(false);
  vrm::CPipe* pipe = nullptr;
  for (int i = 0; i < filter_.ChildTot(); ++i) {
    if (std::strcmp(filter_.Child(i)->Name(), "PostProcPipe") == 0) {
      pipe = static_cast<vrm::CPipe*>(filter_.Child(i));
    }
  }
  ASSERT_NE(pipe, nullptr);
  // Frame 39's message, still queued when its index went to frame 40.
  const uint32_t stale[] = {index, 39};
  ASSERT_EQ(pipe->Post(vrm::vrmMsg::Data(stale)), 0);
  EXPECT_EQ(filter_.Res().contexts[index].inUse, 1);
  EXPECT_EQ(filter_.PostProcContextOutstanding(), 1);
  EXPECT_EQ(Attention().flags & kAttnWritten, 0);

  const uint32_t current[] = {index, 40};
  ASSERT_EQ(pipe->Post(vrm::vrmMsg::Data(current)), 0);
  EXPECT_EQ(filter_.PostProcContextOutstanding(), 0);
  EXPECT_NE(Attention().flags & kAttnWritten, 0);
  HandedOn()->Release();
  Release();
}

TEST_F(AttnFilter, SkippedAttentionKeepsTheLandmarksAndMarksTheFrame) {
  Prepare();
  filter_.Control().perfTest = 1;
  Frame(13, true);
  const uint32_t index = Context(false);
  filter_.Res().contexts[index].attentionSkipped = 1;
  std::memset(base::ToPointer<int8_t>(filter_.Res().contexts[index].landmarkOut), -127, 8192);
  ASSERT_EQ(filter_.PostProcessor(index), 0);
  const uint64_t flags = Attention().frameFlags[0];
  EXPECT_EQ(flags, kAttnFrameContext | kAttnFrameResults | kAttnFrameSkipped);
  EXPECT_EQ(Attention().present, 1u);
  HandedOn()->Release();
  Release();
}

TEST_F(AttnFilter, AFrameWithoutAFreeContextCompletesAtOnceAndStillReachesTheExposure) {
  Prepare();
  for (int i = 0; i < 4; ++i) {
    ASSERT_GE(filter_.PostProcContextAcquire(), 0);
  }
  Frame(20, false);
  vrm::CNativeRig::LogTake();
  harness_.Post(3, 0, 0, vrm::vrmMsg::Buffers(buffers_));
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("AD frSkip: proc. context not avail. 4"), std::string::npos);
  const sCIspMetaDataSharedAttention& a = Attention();
  const uint64_t flags = a.frameFlags[0];
  EXPECT_EQ(flags, kAttnFrameNoContext | kAttnFrameNoFace);
  EXPECT_EQ(a.engagementStatus & kEngageNoFace, kEngageNoFace);
  EXPECT_EQ(a.present, 0u);
  vrm::CBuffer* handed = HandedOn();
  EXPECT_EQ(handed, buffers_[2]);
  handed->Release();
  Release();
  for (uint32_t i = 0; i < 4; ++i) {
    filter_.PostProcContextRelease(i);
  }
}

TEST_F(AttnFilter, DepthMapsAreHeldAndMeasureTheFacesDistance) {
  Prepare();
  filter_.Control().depthCopyEnable = 1;
  // A depth frame of depth mode `mode` with everything at 180 mm (depth unit 1/8 mm).
  const auto depthFrame = [this](uint32_t number, uint16_t mode) {
    Frame(number, false, 0);
    uint8_t* depth = Section<uint8_t>(kDepth);
    depth[448] = 1;
    std::memcpy(depth + 76, &mode, sizeof mode);
    auto* samples = buffers_[3]->Data<uint16_t>();
    for (uint32_t i = 0; i < 114688 / 2; ++i) {
      samples[i] = 180 * 8;
    }
    harness_.Post(3, 0, 1, vrm::vrmMsg::Buffers(buffers_));
  };
  const auto attentionFrame = [this](uint32_t number) {
    Frame(number, true, 0);
    const uint32_t index = Context(false);
    std::memset(base::ToPointer<int8_t>(filter_.Res().contexts[index].landmarkOut), -127, 8192);
    EXPECT_EQ(filter_.PostProcessor(index), 0);
    HandedOn()->Release();
  };

  Clock(1000000);
  depthFrame(29, 1);
  EXPECT_EQ(Attention().depthFrameNumber, 29u);
  EXPECT_EQ(filter_.Res().depthTimestamp, 1000000u);
  EXPECT_EQ(Attention().flags, 0) << "mode 1 writes no depth-only result";
  EXPECT_EQ(filter_.Res().depthStatus, kFpdStatusDepthMode1);
  Release();
  EXPECT_EQ(pools_[3]->BufferInPoolGet(), 8u) << "the depth frame's buffers went back";
  // The next attention frame measures its face on the held map: too close.
  Clock(1100000);
  attentionFrame(30);
  EXPECT_EQ(Attention().uxStatus, kUxClose);
  Release();

  // Depth mode 0 marks the section, and its status, held, reads as an obstructed camera.
  depthFrame(31, 0);
  const sCIspMetaDataSharedAttention& a = Attention();
  EXPECT_EQ(a.flags & (kAttnWritten | kAttnDepthOnly), kAttnWritten | kAttnDepthOnly);
  EXPECT_EQ(a.uxStatus, 256u);
  EXPECT_EQ(filter_.Res().depthStatus, kFpdStatusOther);
  Release();
  attentionFrame(32);
  EXPECT_NE(Attention().engagementStatus & kEngageDepthStatusHeld, 0u);
  EXPECT_EQ(Attention().uxStatus, kUxCameraObstructed);
  Release();

  // With the copy off, a depth frame leaves the held map alone; frame number 0 forgets it.
  filter_.Control().depthCopyEnable = 0;
  Frame(32, false, 0);
  Section<uint8_t>(kDepth)[448] = 1;
  harness_.Post(3, 0, 1, vrm::vrmMsg::Buffers(buffers_));
  Release();
  EXPECT_EQ(filter_.Res().depthFrameNumber, 31u);
  Frame(0, false, 0);
  Section<uint8_t>(kDepth)[448] = 1;
  harness_.Post(3, 0, 1, vrm::vrmMsg::Buffers(buffers_));
  Release();
  EXPECT_EQ(filter_.Res().depthFrameNumber, 0xFFFFFFFFu);
  EXPECT_EQ(filter_.Res().depthTimestamp, 0u);
}

TEST_F(AttnFilterOdBoard, ADarkFrameWithoutAFaceReadsAsCovered) {
  Prepare();
  Frame(40, false);
  const uint32_t index = Context(true);
  // Every cell of the object-detection grid certain that the camera is covered.
  std::memset(base::ToPointer<uint8_t>(filter_.Res().contexts[index].odNetOut), 255, 16384);
  ASSERT_EQ(filter_.PostProcessor(index), 0);
  const sCIspMetaDataSharedAttention& a = Attention();
  const uint64_t flags = a.frameFlags[0];
  EXPECT_EQ(flags & (kAttnFrameOd | kAttnFrameNoFace), kAttnFrameOd | kAttnFrameNoFace);
  EXPECT_NE(a.flags & kAttnObjectDetected, 0);
  EXPECT_EQ(a.uxStatus, kUxCameraObstructed);
  EXPECT_NE(a.engagementStatus & kEngageCamObs, 0u);
  HandedOn()->Release();
  Release();
}

TEST_F(AttnFilter, NetworksWhoseBuffersDoNotFitTheFiltersAreRefusedAtInitialisation) {
  struct Case {
    uint64_t input, output;
    int result;
  };
  // The attention output must hold the 256 bytes that the post-processing reads.
  for (const Case& c : {Case{16384, 128, -1}, Case{16384, 256, 0}}) {
    EXPECT_EQ(Layout(c.input, c.output), c.result) << c.output;
    EXPECT_EQ(filter_.Initialized(), c.result == 0);
    filter_.ReleaseResource();
  }
  // The landmark network's output must fit the filter's 8192 bytes.
  filter_.Res().models[1].maxIoSize1 = 8193;
  CDcnAttnVorn::Resource& res = filter_.Res();
  res.sharedMemoryType = CAllocatorLinear::kHostSharedMemory;
  EXPECT_EQ(res.Prepare(&filter_.Control(), 10), -1);
  EXPECT_FALSE(filter_.Initialized());
}

TEST_F(AttnFilter, ANearlyFlatCropNormalisesToTheTopOfTheRangeAndFillsTheNetworksWholeInput) {
  // A network input larger than the picture: the rest of it is zeroed, not read from beyond.
  Prepare(20000);
  Frame(60, true);
  const uint32_t index = Context(false);
  CDcnAttnVorn::AttnFrameContext& c = filter_.Res().contexts[index];
  auto* crop = base::ToPointer<uint16_t>(c.cropOut);
  for (uint32_t i = 0; i < 128 * 128; ++i) {
    crop[i] = 0xFFFC;  // the brightest 14-bit sample, in the upper bits
  }
  std::memset(base::ToPointer<uint8_t>(c.attentionIn), 0x77, 20000);
  // No statistics come back from the pass here, so the gain is at its ceiling: a product that
  // passes 32 bits must still saturate at the top, not wrap. The sensor has no phase-detection
  // pixels, so the frame has no PDP parameters to correct with.
  ASSERT_EQ(filter_.PreProcessor(c), 0);
  const auto* picture = base::ToPointer<const uint8_t>(c.netImage);
  const auto* input = base::ToPointer<const uint8_t>(c.attentionIn);
  for (uint32_t i = 0; i < 16384; ++i) {
    ASSERT_EQ(picture[i], 255) << i;
    ASSERT_EQ(input[i], 255) << i;
  }
  for (uint32_t i = 16384; i < 20000; ++i) {
    ASSERT_EQ(input[i], 0) << i;
  }
  filter_.ReleaseResource();
  Release();
}

TEST_F(AttnFilter, TheObjectDetectionInputIsTheCropsTopBitsSaturatingAt16384) {
  Prepare();
  Frame(80, false);
  const uint32_t index = Context(true);
  CDcnAttnVorn::AttnFrameContext& c = filter_.Res().contexts[index];
  struct Case {
    uint16_t sample;
    uint8_t input;
  };
  const Case cases[] = {{0, 0},       {63, 0},      {64, 1},     {16320, 255},
                        {16383, 255}, {16384, 255}, {65535, 255}};
  // One case a row of the 128 x 128 crop (256 bytes a row), read into rows of 128 bytes.
  auto* crop = base::ToPointer<uint16_t>(c.odCropOut);
  std::memset(crop, 0, 32768);
  for (uint32_t row = 0; row < std::size(cases); ++row) {
    for (uint32_t x = 0; x < 128; ++x) {
      crop[row * 128 + x] = cases[row].sample;
    }
  }
  ASSERT_EQ(filter_.OdPreProcessor(c), 0);
  const auto* input = base::ToPointer<const uint8_t>(c.odNetIn);
  for (uint32_t row = 0; row < std::size(cases); ++row) {
    EXPECT_EQ(input[row * 128], cases[row].input) << cases[row].sample;
    EXPECT_EQ(input[row * 128 + 127], cases[row].input) << cases[row].sample;
  }
  filter_.ReleaseResource();
  Release();
}

TEST_F(AttnFilter, ALinkThatGoesDownHasTheFiltersTaskLetTheHeldFramesGoBeforeTheCallbackReturns) {
  Prepare();
  Frame(70, true);
  const uint32_t index = Context(false);
  Release();  // the context holds the frame now
  EXPECT_TRUE(CDcnAttnVorn::IpcDownCb(&filter_));
  EXPECT_FALSE(filter_.Initialized()) << "the filter's own task let the resources go";
  EXPECT_EQ(filter_.PostProcContextOutstanding(), 0);
  Frame(71, true);
  harness_.Post(3, 0, 0, vrm::vrmMsg::Buffers(buffers_));
  Release();
  EXPECT_FALSE(filter_.Initialized());
  EXPECT_EQ(filter_.PostProcContextOutstanding(), 0);
  for (vrm::CBufferPoolStatic* pool : pools_) {
    EXPECT_EQ(pool->BufferInPoolGet(), 8u);
  }
  // A completion that comes after finds its context gone.
  EXPECT_EQ(filter_.Res().contexts[index].frameTag, 0xFFFFFFFFu);
  EXPECT_EQ(filter_.PostProcessor(index), -1);
}

// While the networks cannot be made ready, frames pass on unprocessed; the host lends metadata
// again as it came back, and such a frame no longer shows the attention of the one before.
TEST_F(AttnFilter, FramesPassOnWithoutAnEarlierFramesAttentionWhileTheNetworksCannotBeMadeReady) {
  Frame(50, true);
  Attention().flags = kAttnWritten;
  Attention().attentionScore = 0.75f;
  Attention().faceId = 0;
  vrm::CNativeRig::LogTake();
  harness_.Post(3, 0, 0, vrm::vrmMsg::Buffers(buffers_));
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("[TensaIpc] tensaclient not initialized"), std::string::npos);
  EXPECT_NE(log.find("ADDCN: initialize at first frame -1"), std::string::npos);
  EXPECT_FALSE(filter_.Initialized());
  EXPECT_EQ(Attention().flags, 0);
  EXPECT_EQ(Attention().attentionScore, 0.0f);
  Release();
  for (vrm::CBufferPoolStatic* pool : pools_) {
    EXPECT_EQ(pool->BufferInPoolGet(), 8u);
  }
}

TEST_F(AttnFilter, TakesItsPropertiesOnChannelThreeOrZeroOnly) {
  CDcnAttnVorn::ControlBlock& c = filter_.Control();
  EXPECT_EQ(c.engagementGating, 1);
  vrm::CNativeRig::LogTake();
  filter_.PropertyWrite(1, kAttnPropForceOd, 1);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("DCN Propertywrite only for ch. 3"), std::string::npos);
  EXPECT_EQ(c.forceObjectDetection, 0);

  filter_.PropertyWrite(3, kAttnPropPcSet, 1u << 3 | 1u << 6 | 1u << 8);
  EXPECT_EQ(c.skipAttentionNet, 1);
  EXPECT_EQ(c.fakeAttention, 1);
  EXPECT_EQ(c.forceUsability, 1);
  EXPECT_EQ(c.bypassTensa, 0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("AD PCSet: skip AD Nets 1"), std::string::npos);

  struct Level {
    uint32_t value;
    int level;
  };
  for (const Level& l : {Level{0x3, 40}, Level{0x403, 20}, Level{0x1, 30}}) {
    filter_.PropertyWrite(0, kAttnPropDebugLevels, l.value);
    EXPECT_EQ(filter_.DbgLevel(), l.level) << l.value;
  }
  filter_.PropertyWrite(3, kAttnPropEnable, 0);
  EXPECT_EQ(c.skipAttentionNet, 1);
  filter_.PropertyWrite(3, kAttnPropEnable, 1);
  EXPECT_EQ(c.skipAttentionNet, 0);
  filter_.PropertyWrite(3, kAttnPropPdp, 0);
  EXPECT_EQ(c.disablePdp, 1);
  filter_.PropertyWrite(3, kAttnPropPdp, 7);
  EXPECT_EQ(c.disablePdp, 1);
  c.engagementSeen = 1;
  filter_.PropertyWrite(3, kAttnPropFlowType, 0);
  EXPECT_EQ(c.engagementSeen, 0);
  filter_.PropertyWrite(3, kAttnPropBitExact, 5);
  EXPECT_EQ(c.bitExactTest, 1);
  EXPECT_EQ(c.odBitExactTest, 1);
}

// An outside reckoning of the attention picture: the bit-exact crop's statistics over the whole
// window, mean and deviation in single precision, the gain, offset and base of the built-in
// normalisation range -2.5 to 5.0, the upright turn and the 12-bit fixed-point normalisation,
// written here from their definitions without the filter's own helpers.
namespace reference {

struct Goc {
  int64_t gain, offset, base;
};

float RoundAway(float v) { return v < 0 ? -std::floor(-v + 0.5f) : std::floor(v + 0.5f); }

Goc GocOf(const uint16_t* crop) {
  uint32_t count = 0;
  uint64_t sum = 0;
  uint64_t squares = 0;
  for (uint32_t i = 0; i < 128 * 128; ++i) {
    const uint32_t v = crop[i] >> 2;
    if (v <= 4095) {
      ++count;
      sum += v;
      squares += uint64_t{v} * v;
    }
  }
  float mean = 0;
  float deviation = 1e-7f;
  if (count >= 2) {
    const float m = static_cast<float>(sum) / static_cast<float>(count);
    const float variance = static_cast<float>(squares) / static_cast<float>(count - 1) - m * m;
    deviation = 4 * std::sqrt(std::max(variance, 0.0f));
    mean = 4 * m;
  } else if (count == 1) {
    mean = 4 * static_cast<float>(sum);
  }
  const float low = -2.5f;
  const float high = 5.0f;
  const float gain = std::min(255.0f / ((high - low) * deviation) * 4096.0f, 65535.0f);
  return {static_cast<int64_t>(gain), static_cast<int64_t>(RoundAway(-mean)),
          static_cast<int64_t>(RoundAway(255.0f * -low / (high - low)))};
}

uint16_t Upright(const uint16_t* crop, uint32_t orientation, uint32_t r, uint32_t c) {
  switch (orientation) {
    case 2:
      return crop[(127 - c) * 128 + r];
    case 3:
      return crop[c * 128 + (127 - r)];
    case 4:
      return crop[(127 - r) * 128 + (127 - c)];
    default:
      return crop[r * 128 + c];
  }
}

void Picture(const uint16_t* crop, uint32_t orientation, uint8_t* picture) {
  const Goc goc = GocOf(crop);
  for (uint32_t r = 0; r < 128; ++r) {
    for (uint32_t c = 0; c < 128; ++c) {
      const int64_t s = Upright(crop, orientation, r, c);
      const int64_t v = goc.base + (((s + goc.offset) * goc.gain + 2048) >> 12);
      picture[r * 128 + c] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
    }
  }
}

}  // namespace reference

TEST_F(AttnFilter, TheAttentionPictureMatchesAnOutsideReckoningOfTheBitExactCrop) {
  Prepare();
  QeltAttnAlgoContainer& container = *filter_.Res().container;
  ASSERT_NE(container.preConfig, nullptr);
  ASSERT_FLOAT_EQ(container.preConfig->inputMin, -2.5f);
  ASSERT_FLOAT_EQ(container.preConfig->inputMax, 5.0f);
  const uint8_t* builtInCrop = container.adPreOutput_bin;
  const uint8_t* builtInPicture = container.adGocOutput_bin;
  filter_.Control().bitExactTest = 1;
  std::vector<uint16_t> crop(128 * 128);
  std::vector<uint8_t> expected(128 * 128);
  uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  struct Case {
    const char* name;
    uint32_t lowest, span;  // samples lowest + [0, span)
    uint32_t uncounted;     // one sample in `uncounted` lies above the statistics range
  };
  const Case cases[] = {
      {"14-bit noise", 0, 16384, 0},
      {"narrow range: both ends clip", 8000, 64, 0},
      {"bright samples outside the statistics", 1000, 4000, 3},
      {"nothing counted: the gain's ceiling", 16384, 49152, 1},
      {"dark ramp", 0, 256, 0},
  };
  uint32_t frame = 100;
  for (const Case& k : cases) {
    for (uint32_t orientation = 1; orientation <= 4; ++orientation) {
      for (uint16_t& s : crop) {
        s = static_cast<uint16_t>(k.lowest + next() % k.span);
        if (k.uncounted != 0 && next() % k.uncounted == 0) {
          s = static_cast<uint16_t>(16384 + next() % 49152);
        }
      }
      Frame(frame++, true);
      auto* fd = Section<sCIspMetaDataSharedFDDCN>(kFd);
      fd->faces[0].flags = kFDDCNFaceSelected | (orientation << kFDDCNFaceOrientationShift);
      const uint32_t index = Context(false);
      CDcnAttnVorn::AttnFrameContext& c = filter_.Res().contexts[index];
      ASSERT_EQ(c.face.orientation, orientation);
      reference::Picture(crop.data(), orientation, expected.data());
      container.adPreOutput_bin = reinterpret_cast<const uint8_t*>(crop.data());
      container.adGocOutput_bin = expected.data();
      vrm::CNativeRig::LogTake();
      ASSERT_EQ(filter_.PreProcessor(c), 0) << k.name;
      const std::string log = vrm::CNativeRig::LogTake();
      const auto* picture = base::ToPointer<const uint8_t>(c.netImage);
      const auto* input = base::ToPointer<const uint8_t>(c.attentionIn);
      uint32_t wrong = 0;
      for (uint32_t i = 0; i < 128 * 128; ++i) {
        wrong += picture[i] != expected[i] || input[i] != expected[i] ? 1 : 0;
      }
      EXPECT_EQ(wrong, 0u) << k.name << ", orientation " << orientation;
      // The filter's own comparison with the expected picture finds nothing either.
      EXPECT_NE(log.find("AD bit exact: picture diff 0 absdiff 0"), std::string::npos) << log;
      filter_.FrameDone(3, 4, c.buffers, 0, nullptr, index, c.frameFlags);
      HandedOn()->Release();
      Release();
    }
  }
  container.adPreOutput_bin = builtInCrop;
  container.adGocOutput_bin = builtInPicture;
  filter_.Control().bitExactTest = 0;
  filter_.ReleaseResource();
}

TEST_F(AttnFilter, TheObjectDetectionInputMatchesAnOutsideReckoningOfRandomCrops) {
  Prepare();
  uint32_t seed = 777;
  for (uint32_t round = 0; round < 4; ++round) {
    Frame(200 + round, false);
    const uint32_t index = Context(true);
    CDcnAttnVorn::AttnFrameContext& c = filter_.Res().contexts[index];
    auto* crop = base::ToPointer<uint16_t>(c.odCropOut);
    for (uint32_t i = 0; i < 128 * 128; ++i) {
      seed = seed * 1664525u + 1013904223u;
      // Mostly around the saturation point, where the shift and the clip meet.
      crop[i] = static_cast<uint16_t>(round % 2 == 0 ? seed >> 16 : 16256 + (seed >> 16) % 256);
    }
    ASSERT_EQ(filter_.OdPreProcessor(c), 0);
    const auto* input = base::ToPointer<const uint8_t>(c.odNetIn);
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < 128 * 128; ++i) {
      const uint32_t expected = crop[i] >= 16384 ? 255 : crop[i] / 64;
      wrong += input[i] != expected ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0u) << round;
    filter_.FrameDone(3, 4, c.buffers, 0, nullptr, index, c.frameFlags);
    HandedOn()->Release();
    Release();
  }
  filter_.ReleaseResource();
}

TEST_F(AttnFilter, ThePostProcessingModeWordFollowsBracketFlowRetryAndTheBitExactTest) {
  Prepare();
  struct Case {
    uint8_t bracketed;
    uint32_t flowType, retryType;
    uint8_t bitExact, forceUsability;
    uint32_t frameArg;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 1}, {1, 3, 0, 0, 0, 1},
      {1, 1, 0, 0, 0, 0}, {0, 3, 2, 0, 0, 2}, {1, 0, 2, 0, 0, 3},
      {1, 0, 2, 1, 0, 0}, {1, 0, 2, 1, 1, 1}, {0, 1, 1, 0, 1, 1},
  };
  uint32_t frame = 300;
  for (const Case& k : cases) {
    CDcnAttnVorn::ControlBlock& control = filter_.Control();
    control.retryType = k.retryType;
    control.bitExactTest = k.bitExact;
    control.forceUsability = k.forceUsability;
    Frame(frame++, true, k.flowType);
    const uint32_t index = Context(false);
    CDcnAttnVorn::AttnFrameContext& c = filter_.Res().contexts[index];
    c.bracketed = k.bracketed;
    std::memset(base::ToPointer<int8_t>(c.attentionOut), 0, 256);
    std::memset(base::ToPointer<int8_t>(c.landmarkOut), -127, 8192);
    ASSERT_EQ(filter_.PostProcessor(index), 0);
    EXPECT_EQ(Attention().frameArg, k.frameArg)
        << int{k.bracketed} << " " << k.flowType << " " << k.retryType << " " << int{k.bitExact}
        << " " << int{k.forceUsability};
    HandedOn()->Release();
    Release();
  }
  filter_.ReleaseResource();
}

// The filter beside the neural-engine client over rings in host memory, whose far end the test
// plays: its three networks described and loaded as tensa's answers would leave them.
class AttnLink : public AttnFilter {
 protected:
  AttnLink() { client_ = new CTensaClient("TensaClient", nullptr, 50); }
  ~AttnLink() override {
    client_->IpcEndpointUnset(0);
    delete client_;
  }

  void LinkUp() {
    ASSERT_EQ(rings_.Set(*client_), 0);
    const uint64_t sizes[][3] = {{16384, CDcnAttnVorn::kAttentionOutputBytes, 4096},
                                 {CDcnAttnVorn::kImageBytes, CDcnAttnVorn::kLandmarkBytes, 4096},
                                 {CDcnAttnVorn::kOdBytes, CDcnAttnVorn::kOdBytes, 4096}};
    for (uint32_t m = 0; m < CDcnAttnVorn::kModels; ++m) {
      const uint32_t program = CDcnAttnVorn::kModelPrograms[m];
      TensaClientUsers::Loaded(*client_, program, TensaClientUsers::Described(program, sizes[m]));
    }
  }

  /// tensa's completion of a call of `program` for context `index` of frame `frame`, as the media
  /// bus hands it over.
  static void Complete(uint32_t program, uint32_t index, uint32_t frame) {
    vrm::sCDMediaBusManagerRecvBufMsg message{};
    sTensaSubPacket packet{};
    packet.cmd = kTensaProcedureDone;
    packet.userId = CDcnAttnVorn::kUserId;
    packet.size = sTensaSubPacket::kCallSize;
    packet.builtinProgramId = program;
    packet.callTag = index << 16 | (frame & 0xFFFF);
    CTensaClient::SAPServiceCallBackFunc(&message, sizeof message, &packet, sizeof packet,
                                         CTensaClient::instance);
  }

  TensaRings rings_;
  CTensaClient* client_ = nullptr;
};

// The host takes the link down while a frame's two calls are at tensa, and their completions come
// afterwards. The unset frees the program slots and the filter's block; poisoned from then on, any
// touch of them by the filter or the client stops the test under the address sanitizer. The next
// frame lets the held one go without touching them and passes on while the link is down.
TEST_F(AttnLink, AnUnsetWhileAFramesCallsAreAtTensaTouchesNothingThatItFreed) {
  LinkUp();
  // A first frame, without a face, makes the networks ready through the client and is done.
  Frame(69, false);
  harness_.Post(3, 0, 0, vrm::vrmMsg::Buffers(buffers_));
  Release();
  ASSERT_TRUE(filter_.Initialized());
  HandedOn()->Release();
  // A frame with a face, taken as the filter's task takes it: its picture made (the vision pipe
  // has no model here), then its attention and landmark calls, which reach tensa.
  Frame(70, true);
  const uint32_t index = Context(false);
  Release();
  CDcnAttnVorn::AttnFrameContext& c = filter_.Res().contexts[index];
  std::memset(c.netDone, 0, sizeof c.netDone);
  ASSERT_EQ(filter_.PreProcessor(c), 0);
  const CDcnAttnVorn::Resource& res = filter_.Res();
  c.numNets = 2;
  c.netIds[0] = kAttentionProgram;
  c.netIds[1] = kLandmarkProgram;
  c.kind0Buf[0] = c.attentionIn;
  c.kind0Buf[1] = c.netImage;
  c.kind1Buf[0] = c.attentionOut;
  c.kind1Buf[1] = c.landmarkOut;
  c.kind2Buf = res.scratchBuffer;
  ASSERT_EQ(CDcnProcVorn::NetProcessor(c, index, res.models[0], res.sharedMemory, 0), 0);
  ASSERT_EQ(CDcnProcVorn::NetProcessor(c, index, res.models[1], res.sharedMemory, 1), 0);
  ASSERT_NE(TensaClientUsers::TagAtTensa(*client_, CDcnAttnVorn::kUserId), -1);
  std::vector<std::pair<void*, size_t>> freed = TensaClientUsers::SlotMemories(*client_);
  freed.emplace_back(base::ToPointer<void>(res.sharedMemory.address), res.sharedMemory.size);
  ASSERT_NE(res.sharedMemory.address, 0u);

  ASSERT_EQ(client_->IpcEndpointUnset(0), 0);
  EXPECT_EQ(filter_.PostProcContextOutstanding(), 0) << "the filter let go before the memory went";
  EXPECT_FALSE(filter_.Initialized());
  for (const auto& [address, size] : freed) {
    ASAN_POISON_MEMORY_REGION(address, size);
  }
  Complete(kAttentionProgram, index, 70);
  Complete(kLandmarkProgram, index, 70);
  Frame(71, true);
  harness_.Post(3, 0, 0, vrm::vrmMsg::Buffers(buffers_));
  Release();
  EXPECT_FALSE(filter_.Initialized());
  EXPECT_EQ(filter_.PostProcContextOutstanding(), 0);
  for (const auto& [address, size] : freed) {
    ASAN_UNPOISON_MEMORY_REGION(address, size);
  }
  for (vrm::CBufferPoolStatic* pool : pools_) {
    EXPECT_EQ(pool->BufferInPoolGet(), 8u) << "every frame's buffers went back";
  }
}

}  // namespace
}  // namespace irisk
