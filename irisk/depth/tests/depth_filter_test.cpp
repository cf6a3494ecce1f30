// The depth filter's core natively: the road of a frame by its pin, the frame queues, the rear
// frames held for their partner, the buffer bookkeeping, the engine's completion, the posted
// commands and properties, and the power-down wait. Every buffer the filter is given must come
// back exactly once.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/address.h"
#include "base/registers.h"
#include "irisk/abi/channel_commands.h"
#include "irisk/abi/host_metadata.h"
#include "irisk/depth/CPDEDrv.h"
#include "irisk/depth/CPDEProc.h"
#include "irisk/depth/ProbingPatternDetectionImpl.h"
#include "irisk/depth/drusa_regs.h"
#include "irisk/depth/gms_work_areas.h"
#include "irisk/depth/tests/depth_bench.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CPowerControlService.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {

/// Calls into the filter as its own task would; the task is idle while a test does so.
struct CPDEProcProbe {
  CPDEProc* f = nullptr;

  void Frame(uint64_t pin, std::vector<vrm::CBuffer*> buffers, uint64_t size = 0,
             void* payload = nullptr) {
    f->BufferProcessor(pin, buffers.size(), buffers.data(), size, payload);
  }
  uint8_t& busy() { return f->isBusy; }
  uint32_t& gmcMode() { return f->gmcMode; }
  void Started(uint64_t channel) { f->ChannelStarted(channel); }
  uint8_t& held() { return f->sdofHeld; }
  uint32_t& heldFrame() { return f->sdofHeldFrame; }
  uint32_t& heldChannel() { return f->sdofHeldChannel; }
  uint8_t& powered() { return f->powered; }
  const uint8_t* spots() const { return f->spotDatabase; }
  uint32_t& frameType() { return f->currFrameType; }
  uint32_t& sent() { return f->framesSentToPCE; }
  uint32_t& completed() { return f->framesCompletedByPCE; }
  volatile uint8_t& inFlight() { return f->passInFlight; }
  unsigned Queued(unsigned ring) const {
    return (f->queueWrite[ring] + CPDEProc::kQueueSlots - f->queueRead[ring]) %
           CPDEProc::kQueueSlots;
  }
  void Pop() { f->PopAndHandleFromFilterQueue(); }
  void Input(eCPDEUseCase u, std::vector<vrm::CBuffer*> buffers) {
    f->SaveInputBuffers(u, 3 * kPDEInputsPerChannel, buffers.size(), buffers.data(), nullptr);
  }
  void StoreAdjacent(eCPDEUseCase u) { f->StoreAdjacentInputBuffers(u); }
  void FreeInput(eCPDEUseCase u) { f->FreeInputRefs(u); }
  void FreeOutput(eCPDEUseCase u) { f->FreeOutputRefs(u); }
  void ExtraHeld(vrm::CBuffer* b) { f->extraHeld = b; }
  void UnderProcess(std::vector<vrm::CBuffer*> buffers) {
    f->underProcess.count = buffers.size();
    std::memcpy(f->underProcess.buffers, buffers.data(), buffers.size() * sizeof buffers[0]);
  }
  void FreeUnderProcess(eCPDEUseCase u) { f->FreeInputUnderProcess(u); }
  void Go() { f->EngineGo(kRma0, 16); }
  void Stopped(uint64_t channel) { f->ChannelStopped(channel); }
  void PowerUp() { f->PDEPowerUp(3); }
  int Command(CPDEProc::eCmd type, CPDEProc::sCmdArgs& a) { return f->PostCmd(type, a); }
  const auto& Output(eCPDEUseCase u) const { return f->outputRefs[u]; }
  void Calibration(const sCIspCmdChDrusaCalibration* c) { f->calibRecord = c; }
  uint32_t RegsType() const { return f->currRegsType; }
  void RegsType(eCPDERegsType type) { f->currRegsType = type; }
  auto& Out(eCPDEUseCase u) { return f->outputRefs[u]; }
  void SaveOutput(eCPDEUseCase u) { f->SaveOutputBuffers(u, 0); }
};

namespace {

/// A buffer that counts its releases, and the order in which they come.
class CountedBuffer : public vrm::CBuffer {
 public:
  explicit CountedBuffer(std::vector<int>* order = nullptr, int id = 0, size_t bytes = 0)
      : CBuffer(nullptr, false), order_(order), id_(id), data_(bytes) {
    void* address[] = {data_.data()};
    const uint64_t sizes[] = {bytes};
    Assign(0, bytes != 0 ? 1 : 0, address, sizes, nullptr);
  }
  void Release() override {
    ++released;
    if (order_ != nullptr) {
      order_->push_back(id_);
    }
  }
  template <typename T>
  T& As() {
    return *reinterpret_cast<T*>(data_.data());
  }
  int released = 0;

 private:
  std::vector<int>* order_;
  int id_;
  std::vector<uint8_t> data_;
};

/// A power unit that switches at once and records what it is asked.
class CPowerUnit final : public CPowerControlService {
 public:
  CPowerUnit() : CPowerControlService("Power", nullptr) {
    pmuBase = base::RegisterBlock(0x1000);
    instance = this;
  }
  ~CPowerUnit() override { instance = nullptr; }
  int PowerControl(_ePowerDomainId domain, bool on) override {
    calls.push_back(std::to_string(domain) + (on ? " on" : " off"));
    return 1;
  }
  int GetPowerStatus(_ePowerDomainId) override { return 1; }
  int Resume() override { return 1; }
  void Unmap() { pmuBase = base::RegisterBlock(); }
  std::vector<std::string> calls;
};

class DepthFilter : public ::testing::Test {
 protected:
  DepthFilter() {
    filter_ = std::make_unique<CPDEProc>("PDE", nullptr, 40, 0);
    probe_.f = filter_.get();
    filter_->DbgLevelSet(30);
    filter_->Start();
    vrm::CNativeRig::LogTake();
  }
  ~DepthFilter() override {
    filter_->Stop();
    filter_.reset();
  }

  /// A frame whose metadata (buffer 1) carries a projector state and a frame number.
  std::vector<vrm::CBuffer*> Frame(int32_t state, uint32_t number = 0, uint32_t subMode = 1,
                                   uint8_t kind = 0) {
    auto image = std::make_unique<CountedBuffer>(&order_, next_++);
    auto meta = std::make_unique<CountedBuffer>(nullptr, 0, sizeof(sMetaData));
    sMetaData& record = meta->As<sMetaData>();
    record.ae.projector.firstWord = static_cast<uint32_t>(state);
    record.frameCountWord = number;
    record.projectorSubMode = subMode;
    record.captureKind = kind;
    std::vector<vrm::CBuffer*> frame = {image.get(), meta.get()};
    buffers_.push_back(std::move(image));
    buffers_.push_back(std::move(meta));
    return frame;
  }
  CountedBuffer* Plain() {
    buffers_.push_back(std::make_unique<CountedBuffer>(&order_, next_++));
    return buffers_.back().get();
  }
  /// Every buffer handed over came back once.
  void ExpectAllReleasedOnce() {
    for (const auto& b : buffers_) {
      EXPECT_EQ(b->released, 1);
    }
  }
  /// Gives the filter's task up to a second to make `done` true.
  template <typename Done>
  static bool WaitFor(Done done) {
    for (int i = 0; i < 100 && !done(); ++i) {
      vrm::os::TaskDelay(10);
    }
    return done();
  }
  static uint64_t Pin(uint64_t channel, uint64_t input) {
    return channel * kPDEInputsPerChannel + input;
  }

  vrm::CNativeRig rig_{{.channels = true}};
  testing::CDepthBench bus_{rig_};
  CPowerUnit power_;
  std::unique_ptr<CPDEProc> filter_;
  CPDEProcProbe probe_;
  std::vector<std::unique_ptr<CountedBuffer>> buffers_;
  std::vector<int> order_;
  int next_ = 0;
};

TEST_F(DepthFilter, FramesQueueWhileBusyAFullRingGivesTheFrameBackAndRingsAreServedInTurn) {
  probe_.busy() = 1;
  for (int i = 0; i < 15; ++i) {
    probe_.Frame(Pin(0, 0), Frame(-1));
  }
  EXPECT_EQ(probe_.Queued(0), 14u);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("Busy. Queue is full!"), std::string::npos);
  EXPECT_EQ(order_, std::vector<int>{14});  // the fifteenth came back at once
  probe_.Frame(Pin(2, 3), Frame(-1));
  probe_.Frame(Pin(1, 0), Frame(-1));
  EXPECT_EQ(probe_.Queued(2), 1u);
  order_.clear();
  // Served from channel 0, where the first frame was queued, then round the rings in turn.
  probe_.busy() = 0;
  probe_.Pop();
  ASSERT_EQ(order_.size(), 16u);
  EXPECT_EQ(order_[0], 0);
  EXPECT_EQ(order_[1], 16);  // channel 1
  EXPECT_EQ(order_[2], 15);  // channel 2
  EXPECT_EQ(order_[3], 1);
  ExpectAllReleasedOnce();
}

TEST_F(DepthFilter, PinsWithoutAUseCaseAndTheFittingResultGiveTheirBuffersBack) {
  probe_.busy() = 1;
  probe_.Frame(Pin(0, 5), Frame(-1));  // the calibration task's result, even while busy
  EXPECT_EQ(probe_.Queued(0), 0u);
  probe_.busy() = 0;
  probe_.Frame(Pin(0, 2), Frame(-1));
  EXPECT_NE(vrm::CNativeRig::LogTake().find("unknown pin 2, inputChannelId 0"), std::string::npos);
  probe_.Frame(Pin(5, 0), Frame(-1));  // the filter has no ring for channel 5
  // More buffers than the records hold: the rest go back at once.
  std::vector<vrm::CBuffer*> many;
  for (int i = 0; i < 12; ++i) {
    many.push_back(Plain());
  }
  probe_.Frame(Pin(0, 4), many);
  ExpectAllReleasedOnce();
  EXPECT_EQ(probe_.busy(), 0);
}

TEST_F(DepthFilter, ARearFrameWaitsForOrDropsAgainstTheHeldOneBySerialNumber) {
  probe_.held() = 1;
  probe_.heldFrame() = 0xFFFFFE;
  probe_.heldChannel() = 0;
  probe_.Frame(Pin(0, 1), Frame(-1, 0xFFFFFD));  // older: dropped
  EXPECT_EQ(order_, std::vector<int>{0});
  probe_.Frame(Pin(0, 1), Frame(-1, 0x1000001));  // newer across the wrap, same camera: waits
  EXPECT_EQ(probe_.Queued(0), 1u);
  probe_.Frame(Pin(1, 1), Frame(-1, 1));  // newer from the partner: the held pair is let go
  EXPECT_EQ(probe_.held(), 0);
  // Nothing is held now: an old number is no reason to drop a frame.
  probe_.heldFrame() = 500;
  order_.clear();
  probe_.Frame(Pin(4, 1), Frame(-1, 3));
  EXPECT_EQ(order_, std::vector<int>{3});
  ExpectAllReleasedOnce();
}

TEST_F(DepthFilter, BookkeepingReleasesEachBufferOnce) {
  // A second partner frame releases the first; front stereo's input release takes its partner.
  CountedBuffer* first = Plain();
  CountedBuffer* second = Plain();
  probe_.Input(CPDE_USECASE_FRONT_STEREO, {first});
  probe_.StoreAdjacent(CPDE_USECASE_FRONT_STEREO);
  EXPECT_EQ(first->released, 0);
  probe_.Input(CPDE_USECASE_FRONT_STEREO, {second});
  probe_.StoreAdjacent(CPDE_USECASE_FRONT_STEREO);
  EXPECT_EQ(first->released, 1);
  probe_.FreeInput(CPDE_USECASE_DRUSA);
  EXPECT_EQ(second->released, 0);
  probe_.FreeInput(CPDE_USECASE_FRONT_STEREO);
  EXPECT_EQ(second->released, 1);
  // With nothing taken the extra held buffer still goes.
  CountedBuffer* extra = Plain();
  probe_.ExtraHeld(extra);
  probe_.FreeOutput(CPDE_USECASE_SPLIT_PD);
  EXPECT_EQ(extra->released, 1);
  // The frame under process held by the input references is theirs to release.
  CountedBuffer* frame = Plain();
  probe_.Input(CPDE_USECASE_DRUSA, {frame});
  probe_.UnderProcess({frame});
  probe_.FreeUnderProcess(CPDE_USECASE_DRUSA);
  EXPECT_EQ(frame->released, 0);
  probe_.FreeInput(CPDE_USECASE_DRUSA);
  // Once the input references moved on, the record's buffers are the last references.
  CountedBuffer* kept = Plain();
  probe_.UnderProcess({kept});
  probe_.FreeUnderProcess(CPDE_USECASE_DRUSA);
  ExpectAllReleasedOnce();
}

TEST_F(DepthFilter, OnlyACompletionThatAPassAwaitsFinishesTheFrame) {
  probe_.PowerUp();
  CountedBuffer* frame = Plain();
  probe_.Input(CPDE_USECASE_DRUSA, {frame});
  probe_.busy() = 1;
  probe_.frameType() = 0;
  // A spurious interrupt: no pass is in flight.
  rig_.Interrupt(16);
  vrm::os::TaskDelay(50);
  EXPECT_EQ(frame->released, 0);
  EXPECT_EQ(probe_.busy(), 1);
  probe_.Go();
  EXPECT_EQ(bus_.regs->At(0x3C), 1u);
  EXPECT_TRUE(rig_.IsUnmasked(16));
  bus_.regs->At(0x2C) = 0x10;
  rig_.Interrupt(16);
  ASSERT_TRUE(WaitFor([&] { return frame->released == 1; }));
  EXPECT_FALSE(rig_.IsUnmasked(16));
  EXPECT_EQ(bus_.regs->At(0x2C), 0xFFFFFFFFu);
  EXPECT_EQ(frame->released, 1);
  EXPECT_EQ(probe_.busy(), 0);
  EXPECT_EQ(probe_.completed(), 1u);
}

TEST_F(DepthFilter, CommandsAndProperties) {
  CPDEProc::sCmdArgs a{};
  a.channel = 3;
  a.config = {3, 640, 480, 2};
  EXPECT_EQ(probe_.Command(CPDEProc::kCmdOutputConfig, a), 0);
  for (eCPDEUseCase u : {CPDE_USECASE_DRUSA, CPDE_USECASE_FRONT_STEREO}) {
    EXPECT_EQ(probe_.Output(u).configValid, 1);
    EXPECT_EQ(probe_.Output(u).width, 640);
    EXPECT_EQ(probe_.Output(u).flags, 2u);
  }
  a.config = {4, 0, 480, 0};  // refused: the configuration in place stays
  EXPECT_NE(probe_.Command(CPDEProc::kCmdOutputConfig, a), 0);
  a.config = {4, 1025, 480, 0};
  EXPECT_NE(probe_.Command(CPDEProc::kCmdOutputConfig, a), 0);
  EXPECT_EQ(probe_.Output(CPDE_USECASE_DRUSA).width, 640);
  a.channel = 2;
  a.config = {3, 320, 240, 0};
  EXPECT_EQ(probe_.Command(CPDEProc::kCmdOutputConfig, a), 0);
  EXPECT_EQ(probe_.Output(CPDE_USECASE_FRONT_STEREO).width, 640);
  a.channel = 0;
  a.config = {0, 320, 240, 0};  // kind 0 without bit 2: only marked valid
  EXPECT_EQ(probe_.Command(CPDEProc::kCmdOutputConfig, a), 0);
  EXPECT_EQ(probe_.Output(CPDE_USECASE_SDOF).configValid, 1);
  EXPECT_EQ(probe_.Output(CPDE_USECASE_SDOF).width, 0);

  // Before any calibration: the query answers "none", the set is refused.
  std::vector<uint32_t> message(CPDEProc::kCalReplyBytes / 4, 0xEEEEEEEE);
  EXPECT_EQ(filter_->CalDataGet(3, message.data()), 0);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(message.data())[12], 0);
  EXPECT_NE(filter_->CalDataSet(3, message.data()), 0);
  sCIspCmdChDrusaCalibration loaded{};
  probe_.Calibration(&loaded);
  std::memset(message.data(), 0x5A, message.size() * 4);
  EXPECT_EQ(filter_->CalDataSet(3, message.data()), 0);
  EXPECT_EQ(loaded.version, 0x5A5A5A5Au);
  EXPECT_EQ(probe_.RegsType(), kRegsNone);
  EXPECT_EQ(filter_->CalDataGet(3, message.data()), 0);
  const auto* reply = reinterpret_cast<const uint8_t*>(message.data());
  EXPECT_EQ(reply[12], 1);
  EXPECT_EQ(std::memcmp(reply + 20, &loaded, sizeof loaded), 0);
  probe_.Calibration(nullptr);

  // Register writes: only at a pending, aligned offset inside the window; one write each.
  EXPECT_EQ(filter_->PropertyWrite(3, 0x400B, 0x1234), 0);
  filter_->PropertyWrite(3, 0x400A, 0x90B8);
  filter_->PropertyWrite(3, 0x400B, 0xABCD);
  EXPECT_EQ(bus_.regs->At(0x90B8), 0xABCDu);
  filter_->PropertyWrite(3, 0x400B, 0x1111);
  EXPECT_EQ(bus_.regs->At(0x90B8), 0xABCDu);
  for (uint32_t offset : {0x90B9u, 0x23400u}) {
    filter_->PropertyWrite(3, 0x400A, offset);
    filter_->PropertyWrite(3, 0x400B, 0x2222);
  }
  EXPECT_EQ(bus_.regs->At(0x90B8), 0xABCDu);
  a = {};
  a.property = {0x4008, 7};
  probe_.Command(CPDEProc::kCmdPropertyRead, a);
  EXPECT_EQ(a.property.value, 0u);
}

TEST_F(DepthFilter, PowerDownWaitsABoundedTimeForAnOutstandingPass) {
  probe_.PowerUp();
  EXPECT_EQ(probe_.powered(), 1);
  // All passes completed: no wait, no print.
  probe_.Stopped(3);
  EXPECT_EQ(vrm::CNativeRig::LogTake().find("PDEPowerDown"), std::string::npos);
  probe_.PowerUp();
  probe_.sent() = 1;
  probe_.inFlight() = 1;
  probe_.Stopped(3);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("PDEPowerDown, wait completed, total delay 500"),
            std::string::npos);
  EXPECT_EQ(power_.calls, (std::vector<std::string>{"6 on", "6 off", "6 on", "6 off"}));
  EXPECT_EQ(probe_.powered(), 0);
  EXPECT_EQ(probe_.inFlight(), 0);
  EXPECT_EQ(probe_.sent(), 0u);
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

TEST_F(DepthFilter, APassThatNeverCompletesIsGivenUpAndItsLateCompletionDropped) {
  probe_.PowerUp();
  CountedBuffer* frame = Plain();
  probe_.Input(CPDE_USECASE_DRUSA, {frame});
  probe_.busy() = 1;
  probe_.frameType() = 0;
  probe_.RegsType(kRegsProjectorScaled);
  probe_.Go();
  vrm::os::TaskDelay(150);
  EXPECT_EQ(frame->released, 0);  // still within the engine's time
  ASSERT_TRUE(WaitFor([&] { return frame->released == 1; }));
  EXPECT_NE(vrm::CNativeRig::LogTake().find("did not complete within 200 ms"), std::string::npos);
  EXPECT_EQ(probe_.busy(), 0);
  EXPECT_EQ(probe_.RegsType(), kRegsNone);  // the power cycle cost the engine its configuration
  EXPECT_EQ(power_.calls, (std::vector<std::string>{"6 on", "6 off", "6 on"}));
  EXPECT_FALSE(rig_.IsUnmasked(16));
  EXPECT_EQ(bus_.regs->At(0x1A000), 0u);
  // The engine answers after all: no pass awaits it, so nothing runs again.
  rig_.Interrupt(16);
  vrm::os::TaskDelay(20);
  EXPECT_EQ(frame->released, 1);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("without a pass in flight"), std::string::npos);
}

TEST_F(DepthFilter, OutputsLeftBehindAreGivenBackWithAWarning) {
  auto& drusa = probe_.Out(CPDE_USECASE_DRUSA);
  CountedBuffer* left[] = {Plain(), Plain(), Plain()};
  CountedBuffer* input = Plain();
  drusa.pool0 = left[0];
  drusa.pool9 = left[1];
  drusa.borrowed = input;  // an input's buffer: not the filter's to give back
  probe_.SaveOutput(CPDE_USECASE_DRUSA);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("one of the output buffers was not released!!!"),
            std::string::npos);
  auto& split = probe_.Out(CPDE_USECASE_SPLIT_PD);
  split.pool8 = left[2];
  probe_.SaveOutput(CPDE_USECASE_SPLIT_PD);
  EXPECT_NE(
      vrm::CNativeRig::LogTake().find("one of the split PD outputs buffers was not released!!!"),
      std::string::npos);
  for (CountedBuffer* b : left) {
    EXPECT_EQ(b->released, 1);
  }
  EXPECT_EQ(input->released, 0);
  EXPECT_EQ(drusa.borrowed, nullptr);
  EXPECT_EQ(drusa.pool0, nullptr);  // no pool is bound here
}

TEST_F(DepthFilter, AStructuredLightFrameWithoutItsMetadataIsFinishedAtOnce) {
  std::vector<vrm::CBuffer*> frame = Frame(-1);  // image and metadata, no host metadata
  probe_.Frame(Pin(3, 0), frame);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("HostMetaData((nil))! Skiping!"), std::string::npos);
  EXPECT_EQ(probe_.busy(), 0);
  ExpectAllReleasedOnce();
}

TEST(DepthWorkAreas, TheFilterTakesTheEightAreasAndGivesThemBack) {
  vrm::CNativeRig rig{{.channels = true}};
  {
    CPDEProc filter("PDE", nullptr, 40, 0);
    for (unsigned n = 0; n < kGmsWorkAreas; ++n) {
      ASSERT_NE(GMSWorkArea(n), nullptr) << n;
      std::memset(GMSWorkArea(n), 0x5A, kGmsWorkAreaBytes[n]);  // each holds what it says
    }
    EXPECT_EQ(GMSWorkArea(kGmsWorkAreas), nullptr);
  }
  for (unsigned n = 0; n < kGmsWorkAreas; ++n) {
    EXPECT_EQ(GMSWorkArea(n), nullptr) << n;
  }
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

TEST_F(DepthFilter, WhileAStructuredLightFrameIsHeldOnlyItsCompanionsAreTaken) {
  probe_.busy() = 1;
  probe_.gmcMode() = 3;  // held for the host's calibration result
  struct sCase {
    int32_t state;
    uint8_t kind;
    bool queued;  // waits for the held frame; otherwise given back at once
  };
  const sCase cases[] = {
      {-1, 0, true},  // no projector
      {3, 5, false},  // the projector held
      {3, 11, true},  // but not a frame of capture kind 11
      {2, 0, true},
  };
  unsigned queued = 0;
  for (const sCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.state << " " << int{c.kind});
    order_.clear();
    probe_.Frame(Pin(3, 0), Frame(c.state, 0, 1, c.kind));
    queued += c.queued ? 1 : 0;
    EXPECT_EQ(probe_.Queued(3), queued);
    EXPECT_EQ(order_.size(), c.queued ? 0u : 1u);
  }
  // A pattern-less frame rides along with the held one. Without host metadata here it is
  // finished at once, which frees the engine for the queued frames.
  order_.clear();
  const int companion = next_;
  probe_.Frame(Pin(3, 0), Frame(5, 0, 0x1000));
  ASSERT_FALSE(order_.empty());
  EXPECT_EQ(order_.front(), companion);
  EXPECT_EQ(probe_.Queued(3), 0u);
  ExpectAllReleasedOnce();
}

TEST_F(DepthFilter, AChannelStopEmptiesEveryQueueAndTheDepthChannelsForcesAReconfiguration) {
  probe_.Started(0);
  probe_.Started(3);
  probe_.PowerUp();
  probe_.RegsType(kRegsProjectorScaled);
  probe_.gmcMode() = 2;
  probe_.busy() = 1;
  probe_.Frame(Pin(0, 1), Frame(-1, 7));
  probe_.Frame(Pin(4, 1), Frame(-1, 8));
  probe_.Stopped(3);
  EXPECT_NE(
      vrm::CNativeRig::LogTake().find("PCE ChannelStopped ch 3. Frames sent to PCE 0, "
                                      "Completed by PCE 0, isBusy 1, startedChannels mask 0x1"),
      std::string::npos);
  EXPECT_EQ(probe_.Queued(0) + probe_.Queued(4), 0u);
  ExpectAllReleasedOnce();
  EXPECT_EQ(probe_.RegsType(), kRegsNone);
  EXPECT_EQ(probe_.gmcMode(), 0u);
  EXPECT_EQ(probe_.powered(), 1);  // channel 0 still runs
  probe_.Stopped(0);
  EXPECT_EQ(probe_.powered(), 0);
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

TEST_F(DepthFilter, TheDepthSectionIsTaggedOnlyWhereTheHostListsItInsideItsBuffer) {
  struct sCase {
    uint32_t count;  // of sections the header lists
    size_t bytes;    // of the buffer
    bool tagged;
  };
  const sCase cases[] = {{63, 272 + 452, true}, {44, 272 + 452, false}, {63, 272 + 451, false}};
  for (const sCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " " << c.bytes);
    std::vector<vrm::CBuffer*> frame = Frame(-1);
    auto host = std::make_unique<CountedBuffer>(nullptr, 0, c.bytes);
    auto& header = host->As<sCIspMetaDataShared>();
    header.sectionCount = c.count;
    header.sectionOffset[kHostMetaDepth] = 272;
    frame.push_back(host.get());
    // The front infrared frame of a stereo pair: its depth section is marked as the pair's.
    probe_.Frame(Pin(3, 1), frame);
    uint32_t tag = 0;
    std::memcpy(&tag, reinterpret_cast<uint8_t*>(&header) + 272, sizeof tag);
    EXPECT_EQ(tag == 0x11007, c.tagged);
    EXPECT_EQ(host->released, 1);
    buffers_.push_back(std::move(host));
  }
  ExpectAllReleasedOnce();
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

TEST_F(DepthFilter, WithoutAPowerUnitTheEngineStaysOnYetAStopGivesItsFramesBack) {
  power_.Unmap();  // no power unit on this board
  probe_.PowerUp();
  EXPECT_EQ(probe_.powered(), 1);
  CountedBuffer* frame = Plain();
  probe_.Input(CPDE_USECASE_DRUSA, {frame});
  probe_.RegsType(kRegsProjectorScaled);
  probe_.Stopped(3);
  EXPECT_EQ(frame->released, 1);
  EXPECT_EQ(probe_.RegsType(), kRegsNone);
  EXPECT_EQ(probe_.powered(), 1);
  EXPECT_TRUE(power_.calls.empty());
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

/// A spot database of one block of one list: version, the first words of both code books, and
/// 108 dots of 20 chips at the origin.
std::vector<uint8_t> SpotDatabase(uint32_t version) {
  std::vector<uint8_t> db;
  const auto put = [&db](const auto value) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    db.insert(db.end(), bytes, bytes + sizeof value);
  };
  const auto value = [](unsigned book) {
    unsigned v = 0;
    for (const int8_t chip : kPPDCodeBooks[book][0]) {
      v = v << 1 | (chip == 1 ? 1u : 0u);
    }
    return v;
  };
  put(version);
  put(uint32_t{value(0) | value(1) << 10});
  put(uint8_t{1});
  put(uint32_t{0});
  put(uint8_t{1});
  put(uint16_t{2160});
  db.resize(db.size() + 6 * 2160);
  return db;
}

TEST_F(DepthFilter, SpotDatabaseIsTakenInPlaceOrRefusedWithALog) {
  // The host's file, in shared memory.
  const std::vector<uint8_t> good = SpotDatabase(2);
  auto* file = static_cast<uint8_t*>(
      vrm::CSharedMemory::instance->Malloc(good.size(), 0x53504F54, nullptr, nullptr,
                                           vrm::CSharedMemory::kCached, VRM_SOURCE, __LINE__));
  ASSERT_NE(file, nullptr);
  std::memcpy(file, good.data(), good.size());
  sCIspCmdChDataFileLoad command{};
  command.type = 19;
  command.address = static_cast<uint32_t>(base::ToAddress(file));
  command.size = static_cast<uint32_t>(good.size());
  EXPECT_EQ(filter_->DrusaSetSpotDB(&command), 0);
  EXPECT_EQ(probe_.spots(), file);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("[PDE] PPD v1.51: Spot DB v2 loaded!"),
            std::string::npos);
  file[0] = 3;  // version 3
  EXPECT_EQ(filter_->DrusaSetSpotDB(&command), 0);
  EXPECT_EQ(probe_.spots(), nullptr);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("Spot DB loading failed! (3)"), std::string::npos);
  vrm::CSharedMemory::instance->Free(file);
}

}  // namespace
}  // namespace irisk
