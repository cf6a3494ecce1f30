// The visual-inertial filter on the engine bench: the host's lists as they are checked and kept,
// the output's sizes and layout, the passes that a frame runs and the buffers they are given, and
// the engine resources that follow the channels' enable flags.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/address.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/engine/CISPLogicalDMAManagerWexa.h"
#include "irisk/engine/tests/engine_fixture.h"
#include "irisk/engine/tests/general_process_fixture.h"
#include "irisk/geometry/vision/CVioProcWexa.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/testing/CMultiFilterHarness.h"

namespace irisk {
namespace {

using namespace engine_test;
using vio::sVioActionEntry;
using vio::sVioOperationEntry;

constexpr uint32_t kKeySource = 18;
constexpr uint32_t kKeyBase = 0x80000;
constexpr uint32_t kImageBytes = 64 * 16;

/// A list: the count, the offsets, then the entries.
template <typename Entry>
std::vector<uint8_t> List(const std::vector<Entry>& entries) {
  const uint32_t n = static_cast<uint32_t>(entries.size());
  std::vector<uint8_t> list(4 + 4 * n + n * sizeof(Entry));
  std::memcpy(list.data(), &n, 4);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t at = 4 + 4 * n + i * static_cast<uint32_t>(sizeof(Entry));
    std::memcpy(list.data() + 4 + 4 * i, &at, 4);
    std::memcpy(list.data() + at, &entries[i], sizeof(Entry));
  }
  return list;
}

sVioOperationEntry Operation(int32_t global) {
  sVioOperationEntry e{};
  e.globalIndex = global;
  e.kind = vio::kKindResolutionKey;
  CIspOperationResKeyWexa::resetConfig(e.config);
  e.config.width = 32;
  e.config.height = 16;
  return e;
}

/// An action on `operation`: the input plane, then `blobBuffers` lines of 64 bytes in the blob.
sVioActionEntry Action(uint32_t operation, uint32_t blobBuffers, uint32_t blobOffset = 0) {
  sVioActionEntry a{};
  a.operation = operation;
  a.bufferCount = 1 + blobBuffers;
  a.buffers[0] = {.selector = 0,
                  .offset = 0,
                  .width = 32,
                  .height = 16,
                  .stride = 64,
                  .format = 4,
                  .reserved = {}};
  for (uint32_t j = 1; j <= blobBuffers; ++j) {
    a.buffers[j] = {.selector = 0,
                    .offset = blobOffset + 64 * (j - 1),
                    .width = 32,
                    .height = 1,
                    .stride = 64,
                    .format = 4,
                    .reserved = {}};
  }
  return a;
}

class VioFilter : public EngineServer {
 protected:
  VioFilter() {
    filter_ = std::make_unique<CVioProcWexa>("Vio", nullptr, 50, 96, 1);
    harness_ = std::make_unique<vrm::CMultiFilterHarness<CVioProcWexa>>(
        *filter_, vrm::sMultiPins{1, 1, 1, 1, 1, 1});
    EXPECT_EQ(filter_->ChannelStart(0), 0);
    blocks_.autoDone = {kKeySource};
    for (uint32_t i = 0; i < kImageBytes; ++i) {
      image_.memory[i] = static_cast<uint8_t>(i * 7);
    }
  }
  ~VioFilter() override {
    harness_.reset();
    filter_.reset();
    pool_.reset();
  }

  void Configure(const std::vector<uint8_t>& operations, const std::vector<uint8_t>& actions) {
    ASSERT_EQ(filter_->SetConfig(0, vio::kVioConfigOperation, operations.data(),
                                 static_cast<uint32_t>(operations.size())),
              0);
    ASSERT_EQ(filter_->SetConfig(0, vio::kVioConfigAction, actions.data(),
                                 static_cast<uint32_t>(actions.size())),
              0);
  }

  /// Sizes the output, makes its pool of `bytes` a buffer (the size asked for by default) and
  /// enables the channel.
  void Ready(uint32_t blob, uint32_t reserve, uint32_t dump, uint32_t bytes = 0) {
    filter_->SetBlobSize(0, blob);
    filter_->SetReserveSize(0, reserve, dump);
    const uint64_t size = bytes != 0 ? bytes : filter_->GetOutputSize(0);
    const uint64_t sizes[] = {size};
    const uint64_t alignments[] = {64};
    pool_ = std::make_unique<vrm::CBufferPoolStatic>("VIORaw", nullptr, 2, 1, sizes, alignments);
    ASSERT_EQ(filter_->BindBufferPool(0, 0, 0, pool_.get()), 0);
    ASSERT_EQ(filter_->SetEnable(0, 1), 0);
  }

  int Post(uint32_t frame) {
    const CVioProcWexa::sInputTail tail = {frame, 32, 16, 0};
    vrm::CBuffer* list[] = {&image_.buffer, &frame_.buffer};
    return harness_->Post(0, 0, 0, vrm::vrmMsg::Buffers(list, &tail, sizeof tail));
  }

  /// Posts a frame and sees that nothing comes out.
  void ExpectDropped() {
    ASSERT_EQ(Post(1), 0);
    vrm::os::TaskDelay(5);
    vrm::vrmMsg out;
    EXPECT_NE(harness_->Out(0, 0, 0).Pend(&out, 0), 0);
  }

  const sCISPLogicalDMASettings& Dma(unsigned parity, uint32_t id) const {
    return filter_->Manager(parity)->Created(_eISPHWWexaDMAId{id})->Settings();
  }

  sTestBuffer image_{kImageBytes, 64};
  sTestBuffer frame_{256};
  std::unique_ptr<CVioProcWexa> filter_;
  std::unique_ptr<vrm::CMultiFilterHarness<CVioProcWexa>> harness_;
  std::unique_ptr<vrm::CBufferPoolStatic> pool_;
};

TEST_F(VioFilter, MalformedListsAreRefusedAndKeepNoList) {
  std::vector<uint8_t> good = List(std::vector{Operation(0)});
  struct sCase {
    const char* what;
    uint32_t type;
    std::vector<uint8_t> list;
  };
  std::vector<sCase> cases;
  cases.push_back({"shorter than its count", vio::kVioConfigOperation, {1, 0}});
  {
    std::vector<uint8_t> l = good;
    const uint32_t huge = 1000;
    std::memcpy(l.data(), &huge, 4);
    cases.push_back({"more offsets than the list holds", vio::kVioConfigOperation, l});
  }
  {
    std::vector<uint8_t> l = good;
    const uint32_t beyond = static_cast<uint32_t>(l.size()) - 10;
    std::memcpy(l.data() + 4, &beyond, 4);
    cases.push_back({"an entry running past the end", vio::kVioConfigOperation, l});
  }
  cases.push_back(
      {"a global index of 256", vio::kVioConfigOperation, List(std::vector{Operation(256)})});
  cases.push_back(
      {"a negative global index", vio::kVioConfigOperation, List(std::vector{Operation(-2)})});
  cases.push_back(
      {"an operation index of 256", vio::kVioConfigAction, List(std::vector{Action(256, 1)})});
  cases.push_back({"a local index of 256", vio::kVioConfigAction,
                   List(std::vector{Action(vio::kLocalBit | 256, 1)})});
  {
    sVioActionEntry a = Action(0, 1);
    a.bufferCount = 8;
    cases.push_back({"eight buffers", vio::kVioConfigAction, List(std::vector{a})});
  }
  {
    sVioActionEntry a = Action(0, 1);
    a.buffers[0].selector = 4;
    cases.push_back({"a first input plane of 4", vio::kVioConfigAction, List(std::vector{a})});
  }
  for (const sCase& c : cases) {
    EXPECT_EQ(filter_->SetConfig(0, c.type, c.list.data(), static_cast<uint32_t>(c.list.size())),
              -1)
        << c.what;
  }
  // Nothing was kept: a frame finds no lists.
  Ready(128, 0, 0);
  vrm::CNativeRig::LogTake();
  ASSERT_EQ(Post(1), 0);
  vrm::os::TaskDelay(5);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("not set up yet"), std::string::npos);
  EXPECT_EQ(image_.buffer.GetRetain(), 1);
}

TEST_F(VioFilter, SizesRoundUpToSixtyFourAndTheReserveKeepsItsExtra) {
  filter_->SetBlobSize(0, 100);
  filter_->SetReserveSize(0, 0, 100);
  EXPECT_EQ(filter_->GetOutputSize(0), 128u + 2048u + 128u + 576u);
  filter_->SetReserveSize(0, 1, 0);
  EXPECT_EQ(filter_->GetOutputSize(0), 128u + 2112u + 576u);
  // A size beyond any buffer is held at the limit, and the sum cannot wrap.
  filter_->SetBlobSize(0, 0xFFFFFFFF);
  filter_->SetReserveSize(0, 0xFFFFFFFF, 0xFFFFFFFF);
  EXPECT_LT(filter_->GetOutputSize(0), 4 * CVioProcWexa::kSectionLimit);
}

TEST_F(VioFilter, AFrameRunsItsActionsAndComesOutWithTheLayoutOfItsSections) {
  // The second action reads and writes the blob only.
  sVioActionEntry second = Action(vio::kLocalBit | 1, 1, 128);
  second.buffers[0] = second.buffers[1];
  second.buffers[1].offset += 64;
  Configure(List(std::vector{Operation(0), Operation(vio::kOnlyLocal)}),
            List(std::vector{Action(0, 1), second}));
  filter_->SetParameters(0, {30, 77});
  Ready(256, 0, 2 * kImageBytes);
  ASSERT_TRUE(filter_->Initialised());
  static std::vector<uint32_t> traced;
  traced.clear();
  boardTracePost = [](uint32_t event) { traced.push_back(event); };
  ASSERT_EQ(Post(42), 0);
  const vrm::vrmMsg out = harness_->Take(0, 0, 0);
  boardTracePost = nullptr;
  // The frame's arrival goes to the host's trace.
  EXPECT_EQ(traced, std::vector<uint32_t>{301});
  ASSERT_EQ(out.BufferList().size(), 2u);
  vrm::CBuffer* output = out.BufferList()[0];
  EXPECT_EQ(out.BufferList()[1], &image_.buffer);
  const auto* o = output->Data<uint8_t>();
  CVioProcWexa::sOutputHeader h;
  std::memcpy(&h, o, sizeof h);
  const uint32_t size = 256 + 2048 + 2 * kImageBytes + 576;
  EXPECT_EQ(h.version, 1u);
  EXPECT_EQ(h.frameNumber, 42u);
  EXPECT_EQ(h.sectionCount, 4u);
  EXPECT_EQ(h.outputSize, size);
  EXPECT_EQ(h.sections[0].offset, 64u);
  EXPECT_EQ(h.sections[0].size, 512u);
  EXPECT_EQ(h.sections[1].offset, 576u);
  EXPECT_EQ(h.sections[1].size, 256u);
  EXPECT_EQ(h.sections[2].offset, 576u + 256u);
  EXPECT_EQ(h.sections[2].size, 2048u);
  EXPECT_EQ(h.sections[3].offset, 576u + 256u + 2048u);
  EXPECT_EQ(h.sections[3].size, kImageBytes);  // no more than the plane has
  int32_t parameters[2];
  std::memcpy(parameters, o + 64, sizeof parameters);
  EXPECT_EQ(parameters[0], 30);
  EXPECT_EQ(parameters[1], 77);
  EXPECT_EQ(std::memcmp(o + h.sections[3].offset, image_.memory.data(), kImageBytes), 0);
  // The second action ran last, on the second manager: its first buffer is in the blob at its
  // offset, the first action's input was the image itself.
  EXPECT_EQ(Dma(0, 238).address & ~63ull, base::ToAddress(image_.memory.data()) & ~63ull);
  EXPECT_EQ(Dma(1, 238).address, base::ToAddress(o + 576 + 128));
  output->Release();
  out.BufferList()[1]->Release();
  vrm::os::TaskDelay(2);
  EXPECT_EQ(image_.buffer.GetRetain(), 1);
  EXPECT_EQ(frame_.buffer.GetRetain(), 1);
}

class VioThreshold : public VioFilter, public ::testing::WithParamInterface<bool> {};

TEST_P(VioThreshold, TheRunTimeThresholdReplacesThePassesThresholds) {
  // A local operation is configured as a global one is, the run-time threshold included.
  const bool local = GetParam();
  sVioOperationEntry op = Operation(local ? vio::kOnlyLocal : 3);
  std::fill(std::begin(op.config.coefficients), std::end(op.config.coefficients), uint16_t{9});
  sVioActionEntry action = Action(local ? vio::kLocalBit | 0 : 3, 1);
  Configure(List(std::vector{op}), List(std::vector{action}));
  filter_->SetParameters(0, {-1, 77});
  Ready(128, 0, 0);
  ASSERT_EQ(Post(1), 0);
  const vrm::vrmMsg out = harness_->Take(0, 0, 0);
  for (uint32_t i = 0; i < 25; ++i) {
    EXPECT_EQ(Bank0(kKeyBase + 0x3C + 4 * i) & 0xFFFF, 77u) << i;
  }
  int32_t parameters[2];
  std::memcpy(parameters, out.BufferList()[0]->Data<uint8_t>() + 64, sizeof parameters);
  EXPECT_EQ(parameters[0], 6);  // the default frame rate stays
  EXPECT_EQ(parameters[1], 77);
  for (vrm::CBuffer* b : out.BufferList()) {
    b->Release();
  }
}

INSTANTIATE_TEST_SUITE_P(GlobalAndLocal, VioThreshold, ::testing::Bool());

TEST_F(VioFilter, AnOutputBufferShorterThanTheSizesDropsTheFrame) {
  Configure(List(std::vector{Operation(0)}), List(std::vector{Action(0, 1)}));
  Ready(128, 0, 0, 1024);  // the host raised the sizes after the pool was made
  ExpectDropped();
  EXPECT_EQ(image_.buffer.GetRetain(), 1);
  EXPECT_EQ(pool_->BufferInPoolGet(), 2u);
}

TEST_F(VioFilter, ABufferOutsideTheBlobDropsTheFrame) {
  Configure(List(std::vector{Operation(0)}), List(std::vector{Action(0, 1, 100)}));
  Ready(128, 0, 0);
  ExpectDropped();
  EXPECT_EQ(pool_->BufferInPoolGet(), 2u);
}

TEST_F(VioFilter, TheEngineResourcesFollowTheEnableFlags) {
  EXPECT_FALSE(filter_->Initialised());
  Ready(128, 0, 0);
  EXPECT_TRUE(filter_->Initialised());
  EXPECT_EQ(filter_->ChannelEnableGet(0), 1);
  filter_->SetEnable(0, 0);
  EXPECT_FALSE(filter_->Initialised());
  EXPECT_EQ(filter_->Client(), nullptr);
  EXPECT_EQ(filter_->PioArea(), nullptr);
  filter_->SetEnable(0, 1);
  EXPECT_TRUE(filter_->Initialised());
  ASSERT_NE(filter_->Client(), nullptr);
  EXPECT_STREQ(filter_->Client()->Name(), "VioIspEngVioClient");
  EXPECT_TRUE(filter_->HasRequestRecord());
  for (uint32_t n = 0; n < CVioProcWexa::kManagers; ++n) {
    EXPECT_NE(filter_->Manager(n), nullptr) << n;
  }
  ASSERT_NE(filter_->Fifo(), nullptr);
  EXPECT_EQ(filter_->Fifo()->Capacity(), 512u);
  EXPECT_NE(filter_->PioMemory(), nullptr);
  EXPECT_NE(filter_->PioArea(), nullptr);
  EXPECT_EQ(filter_->SetEnable(8, 1), -1);
}

TEST_F(VioFilter, ACompletionLostBeforeADisableIsNotAwaitedAfterTheEnable) {
  Configure(List(std::vector{Operation(0)}), List(std::vector{Action(0, 1)}));
  Ready(128, 0, 0);
  // The engine runs the pass, but its completion never reaches the filter: the pass's wait runs
  // out and the frame is dropped.
  filter_->Client()->Mask(kSourceDoneLow);
  ASSERT_EQ(Post(1), 0);
  vrm::os::TaskDelay(2 * CVioProcWexa::kPassTimeout);
  vrm::vrmMsg out;
  EXPECT_NE(harness_->Out(0, 0, 0).Pend(&out, 0), 0);
  // The engine resources are made anew, and the new client owes nothing: the next frame runs.
  filter_->SetEnable(0, 0);
  filter_->SetEnable(0, 1);
  ASSERT_TRUE(filter_->Initialised());
  ASSERT_EQ(Post(2), 0);
  vrm::os::TaskDelay(2 * CVioProcWexa::kPassTimeout);
  ASSERT_EQ(harness_->Out(0, 0, 0).Pend(&out, 0), 0);
  for (vrm::CBuffer* buffer : out.BufferList()) {
    buffer->Release();
  }
}

TEST_F(VioFilter, ASevenBufferPassWritesItsResultsWhereItsReadBackDescriptionSays) {
  constexpr uint32_t kKeyResult = 0x118;
  constexpr uint32_t kCountResult = 0x104;
  blocks_.onStart = [this](uint32_t source, uint32_t bank) {
    if (source == kKeySource) {
      bench_.bank[bank].words[(kKeyBase + kKeyResult) / 4] = 0xC0DE0001;
      bench_.bank[bank].words[(kKeyBase + kCountResult) / 4] = 41;
    }
  };
  // The seventh buffer's selector carries the read-back index in its low half.
  sVioActionEntry seven = Action(0, 6);
  seven.buffers[6].selector = 5;
  sVioActionEntry six = Action(0, 5, 512);
  Configure(List(std::vector{Operation(0)}), List(std::vector{seven, six}));
  Ready(1024, 0, 0);
  ASSERT_EQ(Post(1), 0);
  const vrm::vrmMsg out = harness_->Take(0, 0, 0);
  ASSERT_EQ(out.BufferList().size(), 2u);
  const uint8_t* blob = out.BufferList()[0]->Data<uint8_t>() + 576;
  const sCIspBuffer& readBack = filter_->ReadBack(0);
  EXPECT_EQ(readBack.address, base::ToAddress(blob + 320));
  EXPECT_EQ(readBack.slot, 5u);
  EXPECT_EQ(readBack.width, 64u);
  EXPECT_EQ(readBack.format, 8u);
  CIspOperationResKeyWexa::sResult result;
  std::memcpy(&result, blob + 320, sizeof result);
  EXPECT_EQ(result.key, 0xC0DE0001u);
  EXPECT_EQ(result.count, 41u);
  // The six-buffer pass has no read-back: its sixth buffer keeps what it had.
  EXPECT_EQ(filter_->ReadBack(1).address, 0u);
  for (vrm::CBuffer* b : out.BufferList()) {
    b->Release();
  }
}

TEST_F(VioFilter, ASevenBufferPassWhoseResultsWouldLeaveTheBlobDropsTheFrame) {
  sVioActionEntry seven = Action(0, 6);
  seven.buffers[6].offset = 1024 - 32;  // one line of 32 bytes fits, the 64-byte results do not
  seven.buffers[6].stride = 32;
  Configure(List(std::vector{Operation(0)}), List(std::vector{seven}));
  Ready(1024, 0, 0);
  ExpectDropped();
  EXPECT_EQ(pool_->BufferInPoolGet(), 2u);
}

TEST_F(VioFilter, TheFirstBufferIsTheInputPlaneThatTheMessageSelects) {
  std::vector<uint8_t> planes(2 * kImageBytes);
  void* addresses[] = {planes.data(), planes.data() + kImageBytes};
  const uint64_t sizes[] = {kImageBytes, kImageBytes};
  const uint64_t strides[] = {64, 64};
  vrm::CBuffer image{nullptr, false};
  image.Link(0, 2, addresses, sizes, strides, sizes);
  sVioActionEntry action = Action(0, 1);
  action.buffers[0].selector = 0;  // the selector does not choose the plane
  Configure(List(std::vector{Operation(0)}), List(std::vector{action}));
  Ready(128, 0, 64);
  const CVioProcWexa::sInputTail tail = {1, 32, 16, 1};
  vrm::CBuffer* list[] = {&image, &frame_.buffer};
  ASSERT_EQ(harness_->Post(0, 0, 0, vrm::vrmMsg::Buffers(list, &tail, sizeof tail)), 0);
  const vrm::vrmMsg out = harness_->Take(0, 0, 0);
  ASSERT_EQ(out.BufferList().size(), 2u);
  EXPECT_EQ(Dma(0, 238).address & ~63ull, base::ToAddress(planes.data() + kImageBytes) & ~63ull);
  for (vrm::CBuffer* b : out.BufferList()) {
    b->Release();
  }
  vrm::os::TaskDelay(2);
}

TEST_F(VioFilter, ALocalOperationIsMadeAtItsFirstUseAndReusedByLaterActions) {
  // The local entry is used whatever its kind; the two actions on it and a second frame share
  // one operation.
  sVioOperationEntry local = Operation(vio::kOnlyLocal);
  local.kind = 0;
  sVioActionEntry second = Action(vio::kLocalBit | 1, 1, 64);
  second.buffers[0] = second.buffers[1];
  second.buffers[0].offset = 256;
  sVioActionEntry third = second;
  third.buffers[1].offset = 128;
  Configure(List(std::vector{Operation(0), local}), List(std::vector{Action(0, 1), second, third}));
  Ready(512, 0, 0);
  const int children = filter_->ChildTot();  // the engine client
  for (uint32_t frame = 1; frame <= 2; ++frame) {
    ASSERT_EQ(Post(frame), 0);
    const vrm::vrmMsg out = harness_->Take(0, 0, 0);
    ASSERT_EQ(out.BufferList().size(), 2u) << frame;
    const uint8_t* blob = out.BufferList()[0]->Data<uint8_t>() + 576;
    EXPECT_EQ(Dma(1, 238).address, base::ToAddress(blob + 256));
    EXPECT_EQ(Dma(0, 240).address, base::ToAddress(blob + 128));
    for (vrm::CBuffer* b : out.BufferList()) {
      b->Release();
    }
    EXPECT_EQ(filter_->ChildTot(), children + 2) << "one global and one local operation";
  }
  // Each operation programs its own slot of the PIO area: the global ones in the first half by
  // their index, the local ones in the second by their entry's place in the list.
  const uint32_t bytes = CIspOperationResKeyWexa::sharedMemorySize();
  ASSERT_NE(filter_->Operation(0), nullptr);
  ASSERT_NE(filter_->Operation(256 + 1), nullptr);
  EXPECT_EQ(filter_->Operation(0)->PioMemory(), filter_->PioArea());
  EXPECT_EQ(filter_->Operation(256 + 1)->PioMemory(), filter_->PioArea() + 257 * bytes);
}

TEST_F(VioFilter, ASecondListReplacesTheFirstAfterAWarning) {
  const std::vector<uint8_t> first = List(std::vector{Operation(0)});
  const std::vector<uint8_t> second = List(std::vector{Operation(1), Operation(2)});
  ASSERT_EQ(filter_->SetConfig(0, vio::kVioConfigOperation, first.data(),
                               static_cast<uint32_t>(first.size())),
            0);
  vrm::CNativeRig::LogTake();
  ASSERT_EQ(filter_->SetConfig(0, vio::kVioConfigOperation, second.data(),
                               static_cast<uint32_t>(second.size())),
            0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("Operation Config buffer already allocated"),
            std::string::npos);
  EXPECT_EQ(filter_->SetConfig(0, 5, second.data(), 4), 0);  // another type does nothing
}

}  // namespace
}  // namespace irisk
