// The depth filter's core natively: the road of a frame by its pin, the frame queues, the rear
// frames held for their partner, the buffer bookkeeping, the engine's completion, the posted
// commands and properties, and the power-down wait. Every buffer the filter is given must come
// back exactly once.
#include <gtest/gtest.h>
#include <lz4.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/address.h"
#include "base/registers.h"
#include "irisk/abi/back_channel.h"
#include "irisk/abi/channel_commands.h"
#include "irisk/abi/host_metadata.h"
#include "irisk/bases/CDebugUtility.h"
#include "irisk/bases/CRPCClient.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/depth/CPDEDrv.h"
#include "irisk/depth/CPDEProc.h"
#include "irisk/depth/ProbingPatternDetectionImpl.h"
#include "irisk/depth/drusa_regs.h"
#include "irisk/depth/gms_work_areas.h"
#include "irisk/depth/pde_proc_shared.h"
#include "irisk/depth/tests/depth_bench.h"
#include "irisk/depth/tests/depth_fixture.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/engine/CPIODMA.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CPowerControlService.h"
#include "irisk/services/CROIService.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/channel/IOProcessor.h"
#include "vrm/io/CPipe.h"
#include "vrm/io/vrmMsg.h"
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
  volatile uint8_t& donePending() { return f->engineDonePending; }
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
  bool Go() { return f->EngineGo(kRma0, 16); }
  void Stopped(uint64_t channel) { f->ChannelStopped(channel); }
  void PowerUp() { f->PDEPowerUp(3); }
  int Command(CPDEProc::eCmd type, CPDEProc::sCmdArgs& a) { return f->PostCmd(type, a); }
  const auto& Output(eCPDEUseCase u) const { return f->outputRefs[u]; }
  /// The record in use, and the view of the frame in hand.
  void Calibration(sCIspCmdChDrusaCalibration* c) { f->calibRecord = f->frameCalib = c; }
  sCIspCmdChDrusaCalibration* TakeCalibration() { return f->TakeCalibration(); }
  int PowerDown() { return f->PDEPowerDown(3); }
  uint32_t RegsType() const { return f->currRegsType; }
  void RegsType(eCPDERegsType type) { f->currRegsType = type; }
  auto& Out(eCPDEUseCase u) { return f->outputRefs[u]; }
  void SaveOutput(eCPDEUseCase u) { f->SaveOutputBuffers(u, 0); }
  bool Complete() { return f->EngineCompleted(); }
  uint8_t& pairOpen() { return f->sdofPairOpen; }
  uint32_t& rearFrames() { return f->sdofFrameCount; }
  uint16_t& gmsConfigId() { return f->gmsConfigId; }
  uint32_t& gmsPosted() { return f->gmsPostedFrame; }
  uint32_t& gmsDone() { return f->gmsDoneFrame; }
  double& gmsOffset() { return f->gmsTotalOffset; }
  double& gmsScale() { return f->gmsTotalScale; }
  double& gmsPpx() { return f->gmsTotalPpx; }
  void GmsResult(sPDE_GMSOutputConfig c) { f->SDoFUpdateGMSLoopResults(&c); }
  void WideSuperwideLoop() { f->SDoFTriggerGMSLoopWSW(); }
  void LineFitting() { f->SDoFGMSLoopFitLine(); }
  uint64_t& gmsPoints() { return f->gmsPointCount; }
  void Calibrate(uint64_t channel) { f->SDoFRearCalibrationHandler(channel); }
  sCIspCmdChDrusaCalibration& Own() { return *f->ownCalib; }
  sCIspCmdChDrusaCalibration*& OwnPointer() { return f->ownCalib; }
  void Meta(sMetaData* m) { f->currMeta = m; }
  const sCIspCmdChDrusaCalibration* calibration() const { return f->calibRecord; }
  sCPDEFace Face(bool colour) {
    sCPDEFace face{};
    f->DrusaGetLastFace(&face, colour);
    return face;
  }
  uint32_t& faceAgeLimit() { return f->faceAgeLimit; }
  uint32_t& probeCheckOff() { return f->probeCheckOff; }
  uint32_t& probeMode() { return f->frameProbeMode; }
  bool PPDPossible() const { return f->DrusaPPDRunPossible(); }
  int PPD(vrm::CBuffer* frame, void* map, const sCIspCmdChDrusaCalibration* c,
          PCEDepthConfig* config, uint32_t subMode, uint32_t probe, uint16_t& passed,
          uint32_t reference = 0) {
    return f->DrusaPPDRun(frame, 64, 48, map, map, 128, 128, 64, 48, c, config, subMode, reference,
                          probe, passed);
  }
  /// The check on a frame of 64 x 48 with both maps at `map`: `mapWidth` x `mapHeight` by the
  /// engine's words, rows `stride` bytes apart.
  int PPDMaps(vrm::CBuffer* frame, void* map, uint16_t stride, uint16_t mapWidth,
              uint16_t mapHeight, const sCIspCmdChDrusaCalibration* c, PCEDepthConfig* config,
              uint16_t& passed) {
    return f->DrusaPPDRun(frame, 64, 48, map, map, stride, stride, mapWidth, mapHeight, c, config,
                          1, 0, 1, passed);
  }
  bool FPD(uint32_t subMode, uint32_t bin0) { return f->DrusaFPDRun(subMode, bin0); }
  void Safety(bool near) { f->DrusaFPDNotifySafety(near); }
  uint32_t& nearObjectMode() { return f->nearObjectMode; }
  uint32_t& referenceLock() { return f->referenceLock; }
  int Select(uint32_t subMode, float temperature) {
    f->DrusaSelectRefIndex(subMode, temperature);
    return f->selectedReference;
  }
  const sCPDEProcDrusaSingleRef& Slot(unsigned bank, unsigned n) { return f->refBanks[bank][n]; }
  uint8_t Loaded(unsigned bank) const { return f->refLoadCount[bank]; }
  void SmartRef(unsigned bank, unsigned n) { f->DrusaSetSmartRef(kRma1, &f->refBanks[bank][n]); }
  uint8_t* DecodeBuffer() const { return f->workMaps[2]; }
  const uint8_t* FitResult(unsigned kind) const { return f->fitResults[kind]; }
  int Reconfigure(uint32_t subMode) {
    f->currMeta = &meta;
    return f->DrusaReconfigurePDE(CPDE_USECASE_DRUSA, subMode);
  }
  float& fitTemperature() { return f->lastFitTemperature; }
  uint32_t& fitOptionsA() { return f->fitOptionsA; }
  uint8_t& fitInFlight() { return f->fitInFlight; }
  uint32_t& scanStep() { return f->scanStep; }
  uint32_t& faceCountdown() { return f->faceCountdown; }
  uint32_t& drusaUseCase() { return f->currDrusaUseCase; }
  uint32_t& retries() { return f->fitRetries; }
  uint8_t& patternless() { return f->patternlessFrames; }
  uint32_t selectedSubMode() const { return f->selectedSubMode; }
  uint8_t* WorkPoints() const { return f->workPoints; }
  /// The filter's own buffers that the engine may be given, with their sizes.
  std::vector<std::pair<const uint8_t*, uint64_t>> WorkBuffers() const {
    using namespace pde_proc;
    return {{f->workMaps[0], kMapBytes},        {f->workMaps[1], kMapBytes},
            {f->workFittingMap, kFittingBytes}, {f->workTiledCopy, kTiledBytes},
            {f->workColourPass, 301056},        {f->workPoints, kPointsBytes},
            {f->workMaps[2], kMapBytes}};
  }
  uint8_t* SharedBlock() const { return f->sharedBlock; }
  sPDECalibFitRequest* Request() const { return f->fitRequest; }
  void FitRun() { f->DrusaGMCRun(CPDE_USECASE_DRUSA); }
  void ReRunCheck() { f->DrusaGMCCheckReRun(); }
  void ColourRun() { f->DrusaGMCColorRun(); }
  void MetaData(bool clear) {
    f->DrusaHandleFrameDoneMetaData(CPDE_USECASE_DRUSA, clear, 0, false);
  }
  void Section(uint8_t* section) { f->currHostDepthSection = section; }
  uint32_t& reprocessFlag() { return f->reprocessFlag; }
  uint32_t& dumpMask() { return f->dumpMask; }
  uint32_t& dumpPeriod() { return f->dumpPeriod; }
  uint32_t& inputDumpPeriod() { return f->inputDumpPeriod; }
  sMetaData meta{};
};

namespace {

/// A buffer that counts its releases, and the order in which they come.
class CountedBuffer : public vrm::CBuffer {
 public:
  /// `wired`: in the shared memory that the engine's model reaches, not on the heap.
  explicit CountedBuffer(std::vector<int>* order = nullptr, int id = 0, size_t bytes = 0,
                         uint64_t stride = 0, bool wired = false)
      : CBuffer(nullptr, false), order_(order), id_(id), data_(wired ? 0 : bytes + 64) {
    uint8_t* storage = data_.data();
    if (wired) {
      storage = shared_ = static_cast<uint8_t*>(
          vrm::CSharedMemory::instance->Malloc(bytes + 64, 0x54534554, nullptr, nullptr,
                                               vrm::CSharedMemory::kCached, VRM_SOURCE, __LINE__));
    }
    // At a 64-byte boundary, as the engine's channels take their addresses.
    const uintptr_t at = (reinterpret_cast<uintptr_t>(storage) + 63) & ~uintptr_t{63};
    void* address[] = {reinterpret_cast<void*>(at)};
    const uint64_t sizes[] = {bytes};
    const uint64_t strides[] = {stride};
    Assign(0, bytes != 0 ? 1 : 0, address, sizes, stride != 0 ? strides : nullptr);
  }
  ~CountedBuffer() override {
    if (shared_ != nullptr) {
      vrm::CSharedMemory::instance->Free(shared_);
    }
  }
  void Release() override {
    ++released;
    if (order_ != nullptr) {
      order_->push_back(id_);
    }
  }
  template <typename T>
  T& As() {
    return *Data<T>(0);
  }
  int released = 0;

 private:
  std::vector<int>* order_;
  int id_;
  std::vector<uint8_t> data_;
  uint8_t* shared_ = nullptr;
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
    if (on && onSwitchOn) {
      std::exchange(onSwitchOn, nullptr)();
    }
    return 1;
  }
  int GetPowerStatus(_ePowerDomainId) override { return 1; }
  int Resume() override { return 1; }
  void Unmap() { pmuBase = base::RegisterBlock(); }
  std::vector<std::string> calls;
  /// Runs once, in the middle of the next switch-on: what another task may do at that moment.
  std::function<void()> onSwitchOn;
};

class DepthFilter : public ::testing::Test {
 protected:
  /// With `withEngine`, the simulator's model of the engine answers in place of plain storage;
  /// `board` is the host's board number.
  explicit DepthFilter(bool withEngine = false, uint32_t board = 0)
      : rig_{{.channels = true, .platformId = board}}, bus_{rig_, withEngine} {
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
    for (size_t i = 0; i < buffers_.size(); ++i) {
      EXPECT_EQ(buffers_[i]->released, 1) << "buffer " << i;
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
  /// Every channel of every pass that the engine's model ran reaches only bytes of one buffer
  /// that the filter holds: its work buffers, the test's buffers, or one of `more`.
  void ExpectEveryPassWithin(std::vector<std::pair<const uint8_t*, uint64_t>> more) {
    std::vector<std::pair<const uint8_t*, uint64_t>> held = probe_.WorkBuffers();
    held.insert(held.end(), more.begin(), more.end());
    for (const auto& b : buffers_) {
      if (b->PlaneCount() != 0) {
        held.emplace_back(b->Data<uint8_t>(0), b->Size(0));
      }
    }
    for (const sim::DepthEngine::Pass& pass : bus_.engine->passes()) {
      for (const auto* list : {&pass.reads, &pass.writes}) {
        for (const sim::DepthEngine::Channel& c : *list) {
          const uint64_t first = c.address;
          const uint64_t end = first + c.bytes;
          const bool inside = std::any_of(held.begin(), held.end(), [&](const auto& b) {
            const uint64_t at = base::ToAddress(b.first);
            return first >= at && end <= at + b.second;
          });
          EXPECT_TRUE(inside) << (pass.gdr ? "GDR " : "")
                              << (list == &pass.reads ? "read" : "write") << " channel " << c.number
                              << " of pass " << pass.number << ": " << c.lines << " lines of "
                              << c.stride << " bytes";
        }
      }
    }
  }

  vrm::CNativeRig rig_{{.channels = true}};
  testing::CDepthBench bus_{rig_};
  CPowerUnit power_;
  std::unique_ptr<CPDEProc> filter_;
  CPDEProcProbe probe_;
  std::vector<std::unique_ptr<CountedBuffer>> buffers_;
  std::vector<int> order_;
  int next_ = 0;
  bool wired_ = false;  // buffers in the memory that the engine's model reaches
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
  EXPECT_TRUE(order_.empty());  // held for its wide partner
  EXPECT_EQ(probe_.held(), 1);
  EXPECT_EQ(probe_.heldFrame(), 3u);
  EXPECT_EQ(probe_.heldChannel(), 4u);
  probe_.FreeInput(CPDE_USECASE_SDOF);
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
  ASSERT_TRUE(probe_.Go());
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
  ASSERT_TRUE(probe_.Go());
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

TEST_F(DepthFilter, WithoutAPowerUnitAPassStillRunningAtAStopKeepsItsFramesBuffers) {
  power_.Unmap();  // nothing can switch the engine off
  for (const bool ended : {false, true}) {
    SCOPED_TRACE(ended ? "the pass ended in the wait" : "the pass outlasted the wait");
    probe_.PowerUp();
    CountedBuffer* frame = Plain();
    CountedBuffer* depth = Plain();
    CountedBuffer* rear = Plain();  // of a use case that is not in the engine
    probe_.Input(CPDE_USECASE_DRUSA, {frame});
    probe_.Out(CPDE_USECASE_DRUSA).pool3 = depth;
    probe_.Input(CPDE_USECASE_SDOF, {rear});
    probe_.frameType() = 0;
    probe_.sent() = 1;
    probe_.inFlight() = 1;
    probe_.donePending() = ended ? 1 : 0;
    EXPECT_EQ(probe_.PowerDown(), ended ? 0 : -1);
    const std::string log = vrm::CNativeRig::LogTake();
    EXPECT_EQ(log.find("its buffers are kept") != std::string::npos, !ended) << log;
    // What the engine may still write stays the engine's; the rest goes back.
    EXPECT_EQ(frame->released, ended ? 1 : 0);
    EXPECT_EQ(depth->released, ended ? 1 : 0);
    EXPECT_EQ(rear->released, 1);
    EXPECT_EQ(probe_.inFlight(), 0);
    EXPECT_EQ(probe_.busy(), 0);
  }
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

/// A spot database of one block of one list: version, the first words of both code books, and
/// 108 dots of 20 chips at the origin.
/// One list of pattern type 0 whose dots all lie at (x, y), in 1/32 pixel.
std::vector<uint8_t> SpotDatabase(uint32_t version, uint16_t x = 0, uint16_t y = 0) {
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
  for (unsigned e = 0; e < 2160; ++e) {
    put(x);
    put(y);
    put(uint16_t{0});
  }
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

// The rear portrait path.

constexpr uint32_t kWmaEnable = 0x1A000;
constexpr uint32_t kWmaAddress[] = {0x1F074 + 0x14, 0x1F1D0 + 0x14, 0x1F200 + 0x14};  // 0, 8, 9
constexpr uint32_t kRmaAddress[] = {0x1E050, 0x1E078};
constexpr size_t kDepthAt = 512;  // the depth section in the test's host metadata

class RearPortraitPath : public DepthFilter {
 protected:
  explicit RearPortraitPath(bool withEngine = false, uint32_t board = 0)
      : DepthFilter(withEngine, board) {}
  /// A rear frame: image, metadata with its number and wide-superwide flag, host metadata that
  /// lists a depth section.
  std::vector<vrm::CBuffer*> RearFrame(uint32_t number, bool mp = false, uint32_t lines = 480) {
    CountedBuffer* image = Output(640 * lines, 640);
    CountedBuffer* meta = Output(sizeof(sMetaData), 0);
    meta->As<sMetaData>().frameCountWord = number;
    meta->Data<uint8_t>(0)[62] = mp ? 1 : 0;
    CountedBuffer* host = Output(2048, 0);
    auto& header = host->As<sCIspMetaDataShared>();
    header.sectionCount = kHostMetaSections;
    header.sectionOffset[kHostMetaDepth] = kDepthAt;
    return {image, meta, host};
  }
  CountedBuffer* Output(size_t bytes, uint64_t stride) {
    buffers_.push_back(std::make_unique<CountedBuffer>(&order_, next_++, bytes, stride, wired_));
    return buffers_.back().get();
  }
  void Configure(uint32_t flags = 0) {
    auto& out = probe_.Out(CPDE_USECASE_SDOF);
    out.configValid = 1;
    out.width = 640;
    out.height = 480;
    out.flags = flags;
  }
  /// A tele frame held for its partner, with the pair's three outputs of 1 MiB each.
  void HoldTeleWithOutputs(uint32_t number) {
    Configure();
    probe_.Frame(Pin(1, 1), RearFrame(number));
    auto& out = probe_.Out(CPDE_USECASE_SDOF);
    out.pool0 = Output(1 << 20, 2048);
    out.pool1 = Output(1 << 20, 2048);
    out.pool3 = Output(1 << 20, 2048);
  }
  uint32_t Reg(uint32_t offset) const { return bus_.regs->At(offset); }
  // The copy of the register images into the engine.
  std::unique_ptr<CPIODMA> pio_ = std::make_unique<CPIODMA>("PIO2", nullptr, pio::kSecondEngine);
  static uint32_t Address(vrm::CBuffer* b) {
    return static_cast<uint32_t>(base::ToAddress(b->Data<uint8_t>(0))) & ~0x3Fu;
  }
};

TEST_F(RearPortraitPath, AFrontInfraredFrameThatCannotRunLeavesNoFrontPairOpen) {
  // Without a calibration the infrared frame of a front pair cannot run; the rear frame after it
  // takes the outputs of its own channel, not those of a front pair that never opened.
  probe_.Frame(Pin(3, 1), RearFrame(1));
  EXPECT_EQ(probe_.busy(), 0);
  Configure();
  probe_.Frame(Pin(1, 1), RearFrame(7), 24);
  EXPECT_EQ(probe_.Out(CPDE_USECASE_SDOF).outIndexFrame, 7u);
  EXPECT_EQ(probe_.Out(CPDE_USECASE_SDOF).frameValue, 24u);
}

TEST_F(RearPortraitPath, ATeleWidePairRunsOnePassIntoItsOutputsAndPostsThem) {
  vrm::CObject consumer{"Sink", nullptr};
  vrm::CPipe sink("Sink", nullptr, 4);
  sink.AttachFilter(&consumer);
  // The outputs are those taken with the tele frame, on its channel.
  ASSERT_EQ(filter_->BindOutput(1, 0, CPDEPROC_OUTPUT_FRAME, &sink), 0);
  Configure();
  std::vector<vrm::CBuffer*> tele = RearFrame(7);
  probe_.Frame(Pin(1, 1), tele);
  EXPECT_EQ(probe_.held(), 1);
  EXPECT_EQ(probe_.pairOpen(), 1);
  // The outputs that came with the tele frame serve the pair.
  auto& out = probe_.Out(CPDE_USECASE_SDOF);
  out.pool0 = Output(1 << 20, 2048);
  out.pool1 = Output(1 << 20, 2048);
  out.pool3 = Output(1 << 20, 2048);
  std::vector<vrm::CBuffer*> wide = RearFrame(7);
  probe_.Frame(Pin(0, 1), wide);
  EXPECT_EQ(probe_.held(), 0);
  EXPECT_EQ(probe_.pairOpen(), 0);
  EXPECT_EQ(probe_.frameType(), 1u);
  EXPECT_EQ(probe_.RegsType(), kRegsRearPortrait);
  // Tele on read channel 0, wide on 1; the shift maps and the normalised depth written.
  EXPECT_EQ(Reg(kRmaAddress[0]), Address(tele[0]));
  EXPECT_EQ(Reg(kRmaAddress[1]), Address(wide[0]));
  EXPECT_EQ(Reg(kWmaAddress[1]), Address(out.pool0));
  EXPECT_EQ(Reg(kWmaAddress[2]), Address(out.pool1));
  EXPECT_EQ(Reg(kWmaAddress[0]), Address(out.pool3));
  EXPECT_EQ(Reg(kWmaEnable) & 0x301, 0x301u);
  EXPECT_EQ(Reg(0x3C), 1u);
  EXPECT_EQ(Reg(0x40), 1u);
  EXPECT_EQ(order_, std::vector<int>{});

  vrm::CBuffer* dx = out.pool0;
  vrm::CBuffer* normalised = out.pool3;
  probe_.Complete();
  vrm::vrmMsg message{};
  ASSERT_EQ(sink.Pend(&message, vrm::kNoWait), 0);
  const auto list = message.BufferList();
  ASSERT_EQ(list.size(), 7u);
  EXPECT_EQ(list[0], tele[2]);  // the tele frame's host metadata is passed on
  EXPECT_EQ(list[1], dx);
  EXPECT_EQ(list[4], normalised);
  EXPECT_EQ(message.header.SizeCode(), 120u);
  int16_t shift = 0;
  std::memcpy(&shift, tele[2]->Data<uint8_t>(0) + kDepthAt + 418, sizeof shift);
  EXPECT_EQ(shift, -56);
  EXPECT_EQ(probe_.rearFrames(), 1u);
  EXPECT_EQ(probe_.busy(), 0);
  ExpectAllReleasedOnce();
}

TEST_F(RearPortraitPath, TwoPassesCarryTheShiftMapsThroughScratchMemory) {
  constexpr uint32_t kDxAddress = 0x1F290 + 0x14;  // write channels 12 and 13
  constexpr uint32_t kDyAddress = 0x1F2C0 + 0x14;
  Configure(1u << 2);
  probe_.Frame(Pin(1, 1), RearFrame(11));
  auto& out = probe_.Out(CPDE_USECASE_SDOF);
  out.pool0 = Output(1 << 20, 2048);
  out.pool1 = Output(1 << 20, 2048);
  vrm::CBuffer* dx = out.pool0;
  vrm::CBuffer* dy = out.pool1;
  probe_.Frame(Pin(0, 1), RearFrame(11));
  // The first pass writes scratch memory, not the outputs.
  EXPECT_EQ(probe_.frameType(), 7u);
  EXPECT_EQ(probe_.RegsType(), kRegsRearPortraitCtmFirst);
  EXPECT_NE(Reg(kDxAddress), 0u);
  EXPECT_NE(Reg(kDxAddress), Address(dx));
  probe_.Complete();
  // The second reads the scratch on channels 2 to 4 and writes the two maps.
  EXPECT_EQ(probe_.frameType(), 8u);
  EXPECT_EQ(probe_.RegsType(), kRegsRearPortraitCtmSecond);
  EXPECT_EQ(Reg(kDxAddress), Address(dx));
  EXPECT_EQ(Reg(kDyAddress), Address(dy));
  EXPECT_EQ(Reg(0x48), 1u);
  EXPECT_EQ(Reg(0x50), 1u);
  EXPECT_TRUE(order_.empty());
  probe_.Complete();
  EXPECT_EQ(probe_.rearFrames(), 1u);
  ExpectAllReleasedOnce();
}

TEST_F(RearPortraitPath, AnOutputTooSmallForTheEngineEndsThePairBeforeTheEngineStarts) {
  Configure();
  probe_.Frame(Pin(1, 1), RearFrame(9));
  auto& out = probe_.Out(CPDE_USECASE_SDOF);
  CountedBuffer* dx = Output(4096, 2048);  // a few lines of what the engine writes
  out.pool0 = dx;
  probe_.Frame(Pin(0, 1), RearFrame(9));
  EXPECT_EQ(Reg(0x3C), 0u);
  EXPECT_EQ(Reg(0x40), 0u);
  EXPECT_EQ(Reg(kWmaEnable) & 0x100, 0u);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("outputs do not hold what the engine writes"),
            std::string::npos);
  EXPECT_EQ(probe_.busy(), 0);
  ExpectAllReleasedOnce();
}

TEST_F(RearPortraitPath, AnImageShorterThanTheEngineReadsEndsThePairBeforeTheEngineStarts) {
  HoldTeleWithOutputs(9);
  vrm::CNativeRig::LogTake();
  probe_.Frame(Pin(0, 1), RearFrame(9, false, 240));  // the wide image, half its lines
  EXPECT_EQ(Reg(0x3C), 0u);
  EXPECT_EQ(Reg(0x40), 0u);
  EXPECT_NE(vrm::CNativeRig::LogTake().find(
                "read channel 1: 480 lines of 640 bytes pass its 153600-byte buffer"),
            std::string::npos);
  EXPECT_EQ(probe_.busy(), 0);
  ExpectAllReleasedOnce();
}

TEST_F(RearPortraitPath, WithoutItsOwnCalibrationRecordAPairIsGivenBackUnconfigured) {
  // Shared memory could not supply the record when the filter was made.
  HoldTeleWithOutputs(9);
  sCIspCmdChDrusaCalibration* own = std::exchange(probe_.OwnPointer(), nullptr);
  vrm::CNativeRig::LogTake();
  probe_.Frame(Pin(0, 1), RearFrame(9));
  probe_.OwnPointer() = own;
  EXPECT_NE(vrm::CNativeRig::LogTake().find("no calibration record"), std::string::npos);
  EXPECT_EQ(probe_.RegsType(), kRegsNone);
  EXPECT_EQ(Reg(0x3C), 0u);
  EXPECT_EQ(probe_.busy(), 0);
  ExpectAllReleasedOnce();
}

TEST_F(RearPortraitPath, AWideSuperwidePairOnABoardWithoutItsPassesNeverStartsTheEngine) {
  // Board 0 has no wide-superwide passes: the engine would run on the write channels of an
  // earlier frame, whose buffers have gone back.
  Configure();
  probe_.Frame(Pin(0, 1), RearFrame(12, true));
  ASSERT_EQ(probe_.pairOpen(), 1);
  probe_.Out(CPDE_USECASE_SDOF).pool3 = Output(1 << 20, 2048);
  vrm::CNativeRig::LogTake();
  probe_.Frame(Pin(4, 1), RearFrame(12, true));
  EXPECT_NE(vrm::CNativeRig::LogTake().find("Unsupported device for Wide/SuperWide"),
            std::string::npos);
  EXPECT_EQ(Reg(0x3C), 0u);
  EXPECT_EQ(Reg(0x40), 0u);
  EXPECT_EQ(probe_.sent(), 0u);
  EXPECT_EQ(probe_.held(), 0);
  EXPECT_EQ(probe_.busy(), 0);
  ExpectAllReleasedOnce();
}

/// The host's end of the file procedures: it keeps the names and lengths written to it.
class CFileHost : public CRPCClient {
 public:
  CFileHost() : CRPCClient("RPCDaemon", nullptr, 50, nullptr, 0, 0) { EnableSet(1); }
  int SendUserRequest(const _sRPCUserRequestCmd& request) override {
    if (request.procedure == kCIspRpcFileWrite) {
      auto* block = base::ToPointer<sCIspFileBlock>(
          vrm::iopAddrFixup(request.buffers[0].address, vrm::kIOPFromPeer));
      files.emplace_back(block->name, block->nameLength);
      lengths.push_back(block->words[0]);
      block->result = 0;
    }
    return 0;
  }
  std::vector<std::string> files;
  std::vector<uint32_t> lengths;
};

TEST_F(RearPortraitPath, TheDumpMaskNamesTheFilesOfAFrameOnTheDumpPeriod) {
  CFileHost host;
  CDebugUtility files("DebugUtility", nullptr);
  Configure();
  probe_.dumpMask() = 1u << 0 | 1u << 1 | 1u << 2 | 1u << 3 | 1u << 5 | 1u << 14;
  probe_.dumpPeriod() = 2;
  probe_.inputDumpPeriod() = 0;  // the first frame only
  probe_.Frame(Pin(1, 1), RearFrame(7));
  auto& out = probe_.Out(CPDE_USECASE_SDOF);
  out.pool0 = Output(1 << 20, 2048);
  out.pool3 = Output(1 << 20, 2048);
  probe_.Frame(Pin(0, 1), RearFrame(7));
  probe_.Complete();
  const std::vector<std::string> first = {
      "PDE-SDOF-00000007-Tele.raw", "PDE-SDOF-00000007-Wide.raw",
      "PDE-SDOF-00000007-Meta.txt", "PDE-SDOF-00000007-NormDX.raw",
      "PDE-SDOF-00000007-DX.raw",   "PDE-SDOF-00000007-ShiftParams.raw"};
  EXPECT_EQ(host.files, first);
  EXPECT_EQ(host.lengths[0], 640u * 480);
  EXPECT_EQ(host.lengths[5], 28u);
  // The second frame falls on neither period.
  host.files.clear();
  probe_.Frame(Pin(1, 1), RearFrame(8));
  probe_.Frame(Pin(0, 1), RearFrame(8));
  probe_.Complete();
  EXPECT_TRUE(host.files.empty());
  ExpectAllReleasedOnce();
}

TEST_F(RearPortraitPath, FramesArePairedByNumberAndCameraOrRefused) {
  // A second tele frame before any wide one takes the held one's place.
  std::vector<vrm::CBuffer*> first = RearFrame(20);
  probe_.Frame(Pin(1, 1), first);
  probe_.Frame(Pin(1, 1), RearFrame(20));
  EXPECT_EQ(static_cast<CountedBuffer*>(first[0])->released, 1);
  EXPECT_EQ(probe_.heldChannel(), 1u);
  // A wide frame of a wide-superwide pair does not pair with a tele frame.
  probe_.Frame(Pin(0, 1), RearFrame(20, true));
  EXPECT_NE(vrm::CNativeRig::LogTake().find("SDoF Wide frame. MP:1, ST:20 Adjacent ST:20 CH:1"),
            std::string::npos);
  EXPECT_EQ(probe_.heldChannel(), 1u);
  // Without outputs the pair is not produced: both frames go back.
  probe_.Frame(Pin(0, 1), RearFrame(20));
  EXPECT_EQ(probe_.held(), 0);
  // A wide frame replaces a held wide frame.
  probe_.Frame(Pin(0, 1), RearFrame(30));
  probe_.Frame(Pin(0, 1), RearFrame(30));
  EXPECT_EQ(probe_.held(), 1);
  EXPECT_EQ(probe_.heldChannel(), 0u);
  // A superwide frame pairs with the held wide one; without outputs both go back.
  probe_.Frame(Pin(4, 1), RearFrame(30));
  EXPECT_NE(vrm::CNativeRig::LogTake().find("No output Buffers or no references"),
            std::string::npos);
  EXPECT_EQ(probe_.held(), 0);
  ExpectAllReleasedOnce();
}

TEST_F(RearPortraitPath, TheWideSuperwideRequestWaitsForTheLastOnesResult) {
  sMetaData meta{};
  probe_.Meta(&meta);
  // A request is outstanding: the first skipped frame is quiet, the second and later log.
  probe_.gmsPosted() = 5;
  probe_.gmsDone() = 4;
  probe_.WideSuperwideLoop();
  EXPECT_EQ(vrm::CNativeRig::LogTake().find("GMS LOOP did not run"), std::string::npos);
  probe_.WideSuperwideLoop();
  probe_.WideSuperwideLoop();
  const std::string log = vrm::CNativeRig::LogTake();
  const size_t first = log.find("GMS LOOP did not run for 2 consecutive frames");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find("GMS LOOP did not run for 2 consecutive frames", first + 1),
            std::string::npos);
  // The task's result: a new correction is taken, its scale inverted; the frame is finished.
  probe_.GmsResult({.offsetX = 1.5,
                    .offsetY = -2.0,
                    .scale = 0.5,
                    .configId = 3,
                    .reserved0 = {},
                    .frameTag = 5,
                    .reserved1 = {},
                    .fitKind = 1});
  EXPECT_EQ(probe_.gmsConfigId(), 3);
  EXPECT_DOUBLE_EQ(probe_.gmsPpx(), 1.5);
  EXPECT_DOUBLE_EQ(probe_.gmsOffset(), -2.0);
  EXPECT_DOUBLE_EQ(probe_.gmsScale(), 2.0);
  EXPECT_EQ(probe_.gmsDone(), 5u);
  // The same correction again changes nothing but the finished frame.
  probe_.GmsResult({.offsetX = 9,
                    .offsetY = 9,
                    .scale = 9,
                    .configId = 3,
                    .reserved0 = {},
                    .frameTag = 6,
                    .reserved1 = {},
                    .fitKind = 1});
  EXPECT_DOUBLE_EQ(probe_.gmsPpx(), 1.5);
  EXPECT_EQ(probe_.gmsDone(), 6u);
  // Nothing outstanding, but no request pool: logged, and nothing is posted.
  probe_.gmsPosted() = 6;
  meta.frameCountWord = 40;
  probe_.WideSuperwideLoop();
  EXPECT_NE(vrm::CNativeRig::LogTake().find(
                "no PDE output buffer pool for CPDEPROC_POOL_GMS_LOOP_IN, shifts=58"),
            std::string::npos);
  EXPECT_EQ(probe_.gmsPosted(), 6u);
  probe_.Meta(nullptr);
}

TEST_F(RearPortraitPath, TheRearCalibrationIsDefaultedOnceAndFollowsTheFrame) {
  sMetaData meta{};
  meta.pixelSizeMm = 2.0f;
  meta.centre2Adj[0] = 700;
  meta.centre2Adj[1] = 400;
  meta.crop[0] = 100;
  meta.crop[1] = 50;
  meta.crop[2] = 1152;
  meta.crop[3] = 864;
  for (unsigned i = 0; i < 256; ++i) {
    meta.idealRadius[i] = static_cast<float>(i);
    meta.distortedRadius[i] = static_cast<float>(2 * i);
  }
  probe_.Meta(&meta);
  Configure();  // 640 x 480: an aspect below 1.5
  probe_.gmsScale() = 2.0;
  probe_.gmsPpx() = 3.0;
  sCIspCmdChDrusaCalibration& c = probe_.Own();
  c.irNative.nativeWidth = 0;
  probe_.Calibrate(0);
  EXPECT_EQ(c.version, 5u);
  EXPECT_EQ(c.irNative.nativeWidth, 1152);
  EXPECT_EQ(c.irNative.nativeHeight, 864);
  EXPECT_EQ(c.marginLeft, 20);
  // Pixel pitch: the crop is the native size, so the frame's scale; radii in its units.
  EXPECT_DOUBLE_EQ(c.blockIR.pixelSize, 2.0);
  EXPECT_DOUBLE_EQ(c.blockIR.idealRadius[255], 510.0);
  EXPECT_DOUBLE_EQ(c.blockIR.distortedRadius[10], 40.0);
  // The running correction is folded into the wide camera.
  EXPECT_DOUBLE_EQ(c.blockIR.principalX, 2.0 * 600 + 3.0);
  EXPECT_DOUBLE_EQ(c.blockIR.principalY, 2.0 * 350);
  // Without a distortion driver the pose is that of two coincident cameras.
  EXPECT_NE(vrm::CNativeRig::LogTake().find("Pair 1 WideOnly not instantiated"), std::string::npos);
  // A block once defaulted keeps its width.
  c.irNative.nativeWidth = 1000;
  c.marginLeft = 7;
  probe_.Calibrate(0);
  EXPECT_EQ(c.irNative.nativeWidth, 1000);
  EXPECT_EQ(c.marginLeft, 7);
  probe_.Meta(nullptr);
}

// The structured-light path's pieces.

TEST_F(DepthFilter, AProjectorCalibrationOfAnyOtherLengthIsRefused) {
  auto* file = static_cast<sCIspCmdChDrusaCalibration*>(vrm::CSharedMemory::instance->Malloc(
      sizeof(sCIspCmdChDrusaCalibration) + 4, 0x43414C42, nullptr, nullptr,
      vrm::CSharedMemory::kCached, VRM_SOURCE, __LINE__));
  ASSERT_NE(file, nullptr);
  std::memset(file, 0, sizeof *file);
  file->version = 7;
  file->hwType = 3;
  for (uint8_t i = 0; i < 16; ++i) {
    file->uuid[i] = static_cast<uint8_t>(0xA0 + i);
  }
  sCIspCmdChDataFileLoad command{};
  command.type = 0xFF;
  command.address = static_cast<uint32_t>(base::ToAddress(file));
  command.size = sizeof *file;
  probe_.RegsType(kRegsRearPortrait);
  EXPECT_EQ(filter_->DrusaSetCalib(&command), 0);
  EXPECT_EQ(probe_.calibration(), file);
  // The next frame takes the new record and builds its configuration from it.
  EXPECT_EQ(probe_.TakeCalibration(), file);
  EXPECT_EQ(probe_.RegsType(), kRegsNone);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("[PDE] PCE Calibration v7 loaded! (UUID: "
                                            "A0A1A2A3-A4A5-A6A7-A8A9-AAABACADAEAF HWType:3)"),
            std::string::npos);
  for (uint32_t size : {uint32_t{sizeof *file} - 1, uint32_t{sizeof *file} + 1}) {
    command.size = size;
    EXPECT_EQ(filter_->DrusaSetCalib(&command), 0);
    EXPECT_EQ(probe_.calibration(), nullptr);
    EXPECT_NE(vrm::CNativeRig::LogTake().find("PCE Calibration loading failed! (7, " +
                                              std::to_string(size) + " != 13128)"),
              std::string::npos);
  }
  vrm::CSharedMemory::instance->Free(file);
}

TEST_F(DepthFilter, TheFaceComesFromTheRoiServiceOrIsTheFixedTestFace) {
  probe_.faceAgeLimit() = 0xDEAD;
  const sCPDEFace test = probe_.Face(true);
  EXPECT_EQ(test.valid, 1);
  EXPECT_EQ(test.x, 424u);
  EXPECT_EQ(test.y, 528u);
  EXPECT_EQ(test.width, 256u);
  EXPECT_EQ(test.value, 400u);
  EXPECT_EQ(test.fromColourCamera, 1);
  probe_.faceAgeLimit() = 333333;
  EXPECT_EQ(probe_.Face(false).valid, 0);  // no region service
  CROIService roi("ROI", nullptr, 0, 0);
  EXPECT_EQ(probe_.Face(false).valid, 0);  // nothing filed
  // A face of the frame's own camera; its value is the integer part of the record's.
  sMetaData meta{};
  probe_.Meta(&meta);
  static _sROIInfoNode node{};
  node.itemCount = 1;
  node.items[0].score = 12.7f;
  node.items[0].rect = {0.25f, 0.25f, 0.5f, 0.5f};
  for (_eROIIndex kind : {ROI_INDEX_FD, ROI_INDEX_FACE_META}) {
    node.channel = kind == ROI_INDEX_FD ? 2 : 0;
    node.timeStamp = IspTimeCodeGet() + 1;
    ASSERT_EQ(roi.AddROI(kind, &node), 0);
  }
  const sCPDEFace own = probe_.Face(false);
  EXPECT_EQ(own.valid, 1);
  EXPECT_EQ(own.value, 12u);
  EXPECT_EQ(own.fromColourCamera, 0);
  // Without a processing-window size the colour camera's face is narrower than 400 pixels.
  EXPECT_EQ(probe_.Face(true).valid, 0);
  probe_.Meta(nullptr);
}

TEST_F(DepthFilter, TheProbingPatternCheckNeedsItsInputsAModeAndAProbeType) {
  probe_.probeCheckOff() = 0;
  for (uint32_t mode : {0u, 1u, 2u, 3u}) {
    probe_.probeMode() = mode;
    EXPECT_EQ(probe_.PPDPossible(), mode == 1 || mode == 2) << mode;
  }
  probe_.probeCheckOff() = 1;
  EXPECT_FALSE(probe_.PPDPossible());

  const std::vector<uint8_t> db = SpotDatabase(2);
  auto* file = static_cast<uint8_t*>(vrm::CSharedMemory::instance->Malloc(
      db.size(), 0x53504F54, nullptr, nullptr, vrm::CSharedMemory::kCached, VRM_SOURCE, __LINE__));
  ASSERT_NE(file, nullptr);
  std::memcpy(file, db.data(), db.size());
  CountedBuffer frame(nullptr, 0, 128 * 48, 128);
  std::vector<uint16_t> map(64 * 48);
  sCIspCmdChDrusaCalibration calibration{};
  PCEDepthConfig config{};
  uint16_t passed = 7;
  // No spot database yet.
  EXPECT_EQ(probe_.PPD(&frame, map.data(), &calibration, &config, 1, 1, passed), -1);
  EXPECT_EQ(passed, 0);
  sCIspCmdChDataFileLoad command{};
  command.type = 19;
  command.address = static_cast<uint32_t>(base::ToAddress(file));
  command.size = static_cast<uint32_t>(db.size());
  ASSERT_EQ(filter_->DrusaSetSpotDB(&command), 0);
  struct sCase {
    uint32_t subMode;
    uint32_t probe;
    int status;
  };
  const sCase refused[] = {{0, 1, -2}, {5, 1, -2}, {1, 0, -3}, {2, 3, -3}};
  for (const sCase& c : refused) {
    passed = 7;
    EXPECT_EQ(probe_.PPD(&frame, map.data(), &calibration, &config, c.subMode, c.probe, passed),
              c.status)
        << c.subMode << " " << c.probe;
    EXPECT_EQ(passed, 0);
  }
  EXPECT_EQ(probe_.PPD(&frame, nullptr, &calibration, &config, 1, 1, passed), -1);
  EXPECT_EQ(probe_.PPD(&frame, map.data(), nullptr, &config, 1, 1, passed), -1);
  // A dark frame: the detector runs and finds no dot.
  const int status = probe_.PPD(&frame, map.data(), &calibration, &config, 1, 1, passed);
  EXPECT_GT(status, 1);
  EXPECT_EQ(passed, 0);
  // A frame too short for the rows it claims is not read.
  CountedBuffer shortFrame(nullptr, 0, 128 * 47, 128);
  EXPECT_EQ(probe_.PPD(&shortFrame, map.data(), &calibration, &config, 1, 1, passed), -1);
  // A reference that the database has no list for: the detector cannot look, which is no pass.
  passed = 7;
  EXPECT_EQ(probe_.PPD(&frame, map.data(), &calibration, &config, 1, 1, passed, 1), -1);
  EXPECT_EQ(passed, 0);
  vrm::CSharedMemory::instance->Free(file);

  // Dots whose shifts lie in columns 58 to 62 of row 17 of the maps (half-scale positions of
  // 126.5, 40.5 pixels), in maps whose rows are 32 values long, though the engine's words say 64:
  // the maps are read only within their rows.
  const std::vector<uint8_t> edge = SpotDatabase(2, 4048, 1296);
  file = static_cast<uint8_t*>(
      vrm::CSharedMemory::instance->Malloc(edge.size(), 0x53504F54, nullptr, nullptr,
                                           vrm::CSharedMemory::kCached, VRM_SOURCE, __LINE__));
  ASSERT_NE(file, nullptr);
  std::memcpy(file, edge.data(), edge.size());
  command.address = static_cast<uint32_t>(base::ToAddress(file));
  command.size = static_cast<uint32_t>(edge.size());
  ASSERT_EQ(filter_->DrusaSetSpotDB(&command), 0);
  ASSERT_NE(probe_.spots(), nullptr);
  config.sensorScale = 1.0;
  std::vector<uint16_t> narrow(32 * 20);
  EXPECT_EQ(probe_.PPDMaps(&frame, narrow.data(), 64, 64, 20, &calibration, &config, passed), 10);
  EXPECT_EQ(passed, 0);
  vrm::CSharedMemory::instance->Free(file);
}

TEST_F(DepthFilter, TheNearObjectTestSendsOneMessageWhenItTurnsNearAndOneForEachClearFrame) {
  struct sCase {
    uint32_t subMode;
    uint32_t bin0;
    bool near;
  };
  const sCase cases[] = {{0x1000, 2499, true}, {0x1000, 2500, false}, {0x1000, 10001, false},
                         {1, 2499, false},     {1, 10000, false},     {1, 10001, true}};
  for (const sCase& c : cases) {
    EXPECT_EQ(probe_.FPD(c.subMode, c.bin0), c.near) << c.subMode << " " << c.bin0;
  }
  vrm::CObject consumer{"IC", nullptr};
  vrm::CPipe safety("Safety", nullptr, 8);
  safety.AttachFilter(&consumer);
  ASSERT_EQ(filter_->BindOutput(3, 0, CPDEPROC_OUTPUT_IC, &safety), 0);
  sMetaData meta{};
  meta.projectorSubMode = 3;
  meta.frameCount = 77;
  meta.timestamp = 123456789;
  probe_.Meta(&meta);
  auto words = [&](std::vector<uint32_t>* kinds) {
    vrm::vrmMsg message{};
    while (safety.Pend(&message, vrm::kNoWait) == 0) {
      uint32_t word = 0;
      uint32_t frame = 0;
      uint64_t time = 0;
      std::memcpy(&word, message.data, 4);
      std::memcpy(&frame, message.data + 4, 4);
      std::memcpy(&time, message.data + 8, 8);
      EXPECT_EQ(frame, 77u);
      EXPECT_EQ(time, 123456789u);
      kinds->push_back(word);
    }
  };
  std::vector<uint32_t> sent;
  probe_.Safety(true);
  probe_.Safety(true);
  words(&sent);
  EXPECT_EQ(sent, std::vector<uint32_t>{3});
  probe_.Safety(false);
  probe_.Safety(false);
  sent.clear();
  words(&sent);
  EXPECT_EQ(sent, (std::vector<uint32_t>{3 | 1u << 16, 3 | 1u << 16}));
  // Near-object mode 3 keeps sub-mode 3 near on a clear frame.
  probe_.nearObjectMode() = 3;
  probe_.Safety(false);
  sent.clear();
  words(&sent);
  EXPECT_EQ(sent, std::vector<uint32_t>{3});
  probe_.Meta(nullptr);
}

// The reference store.

/// A host reference file in shared memory: `payload`, then the trailer.
struct sHostFile {
  sHostFile(const std::vector<uint8_t>& payload, uint32_t number, uint32_t bank, double t) {
    bytes = static_cast<uint32_t>(payload.size() + 20);
    data = static_cast<uint8_t*>(vrm::CSharedMemory::instance->Malloc(
        bytes, 0x52454646, nullptr, nullptr, vrm::CSharedMemory::kCached, VRM_SOURCE, __LINE__));
    std::memcpy(data, payload.data(), payload.size());
    uint8_t* trailer = data + payload.size();
    const uint32_t kept = 0xCAFE;
    std::memcpy(trailer, &number, 4);
    std::memcpy(trailer + 4, &bank, 4);
    std::memcpy(trailer + 8, &t, 8);
    std::memcpy(trailer + 16, &kept, 4);
  }
  ~sHostFile() { vrm::CSharedMemory::instance->Free(data); }
  sCIspCmdChDataFileLoad Command(uint32_t type) const {
    sCIspCmdChDataFileLoad c{};
    c.type = type;
    c.address = static_cast<uint32_t>(base::ToAddress(data));
    c.size = bytes;
    return c;
  }
  uint8_t* data = nullptr;
  uint32_t bytes = 0;
};

TEST_F(DepthFilter, ReferencesFillTheirSlotsAndAreChosenByTemperature) {
  const std::vector<uint8_t> raw(1024, 7);
  std::vector<std::unique_ptr<sHostFile>> files;
  for (uint32_t n = 0; n < 4; ++n) {
    files.push_back(std::make_unique<sHostFile>(raw, n, 2, 20.0 + 5 * n));
    sCIspCmdChDataFileLoad c = files.back()->Command(0x100 + n);
    EXPECT_EQ(filter_->DrusaSetRef(&c), 0);
  }
  EXPECT_EQ(probe_.Loaded(2), 4);
  const sCPDEProcDrusaSingleRef& slot = probe_.Slot(2, 3);
  EXPECT_EQ(slot.dataFileType, 0x103u);
  EXPECT_EQ(slot.size, 1024u);
  EXPECT_EQ(slot.keptWord, 0xCAFEu);
  EXPECT_FLOAT_EQ(slot.temperature, 35.0f);
  EXPECT_EQ(slot.loaded, 1);
  // A trailer outside the banks stores nothing.
  for (auto [n, b] : {std::pair{27u, 0u}, std::pair{0u, 5u}}) {
    sHostFile bad(raw, n, b, 0);
    sCIspCmdChDataFileLoad c = bad.Command(0x150);
    EXPECT_EQ(filter_->DrusaSetRef(&c), 0);
  }
  EXPECT_EQ(probe_.Loaded(0), 0);
  struct sCase {
    float temperature;
    int index;
  };
  // Rungs at 20, 25, 30, 35: the nearest, clamped to the loaded ones.
  const sCase cases[] = {{27.4f, 1}, {22.4f, 0}, {22.6f, 1}, {10.0f, 0}, {100.0f, 3}};
  for (const sCase& c : cases) {
    EXPECT_EQ(probe_.Select(2, c.temperature), c.index) << c.temperature;
  }
  EXPECT_EQ(probe_.Select(0, 30.0f), 0);  // an empty bank
  // A second rung that is not a number or lies 10^30 degrees off spaces the ladder by nothing
  // that can be divided by or by the widest spacing: the first rung is chosen either way.
  for (const double second : {std::nan(""), 1e30, -1e30}) {
    files.push_back(std::make_unique<sHostFile>(raw, 0, 4, 20.0));
    files.push_back(std::make_unique<sHostFile>(raw, 1, 4, second));
    for (size_t k = files.size() - 2; k < files.size(); ++k) {
      sCIspCmdChDataFileLoad c = files[k]->Command(0x140 + static_cast<uint32_t>(k));
      EXPECT_EQ(filter_->DrusaSetRef(&c), 0);
    }
    EXPECT_EQ(probe_.Select(4, 27.4f), 0) << second;
  }
  probe_.referenceLock() = 1;
  EXPECT_EQ(probe_.Select(2, 100.0f), 0);  // locked on the last choice
}

TEST_F(DepthFilter, TheChosenReferenceIsDecodedOnceOrReadRawWhereItLies) {
  constexpr uint32_t kRma1Address = 0x1E078;
  std::vector<uint8_t> image(300000);
  for (size_t i = 0; i < image.size(); ++i) {
    image[i] = static_cast<uint8_t>(i / 640);
  }
  // The packed reference, built as the container test builds it.
  std::vector<char> block(LZ4_compressBound(static_cast<int>(image.size())));
  const int packed =
      LZ4_compress_default(reinterpret_cast<const char*>(image.data()), block.data(),
                           static_cast<int>(image.size()), static_cast<int>(block.size()));
  std::vector<uint8_t> container(64);
  const uint32_t header[4] = {0x765A7249, 1, static_cast<uint32_t>(image.size()),
                              static_cast<uint32_t>(packed)};
  std::memcpy(container.data(), header, sizeof header);
  container.insert(container.end(), block.begin(), block.begin() + packed);
  sHostFile packedFile(container, 0, 1, 30.0);
  sCIspCmdChDataFileLoad c = packedFile.Command(0x100);
  ASSERT_EQ(filter_->DrusaSetRef(&c), 0);
  probe_.SmartRef(1, 0);
  const uint32_t decoded = static_cast<uint32_t>(base::ToAddress(probe_.DecodeBuffer()));
  EXPECT_EQ(bus_.regs->At(kRma1Address), decoded & ~0x3Fu);
  EXPECT_EQ(std::memcmp(probe_.DecodeBuffer(), image.data(), image.size()), 0);
  // Asked again, the decoded image serves without a decode: a spoilt file does not matter.
  std::memset(packedFile.data + 64, 0xFF, 16);
  bus_.regs->At(kRma1Address) = 0;
  probe_.SmartRef(1, 0);
  EXPECT_EQ(bus_.regs->At(kRma1Address), decoded & ~0x3Fu);
  EXPECT_EQ(vrm::CNativeRig::LogTake().find("LZ4 Error"), std::string::npos);
  // Loaded again, the slot decodes again, and its corrupt block leaves the channel alone.
  ASSERT_EQ(filter_->DrusaSetRef(&c), 0);
  bus_.regs->At(kRma1Address) = 0x1234;
  probe_.SmartRef(1, 0);
  EXPECT_EQ(bus_.regs->At(kRma1Address), 0x1234u);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("DrusaSetSmartRef LZ4 Error=-5! (DT=256 IDX=0"),
            std::string::npos);
  // A raw reference behind a separator block is read from host memory past the block.
  std::vector<uint8_t> raw(512 + 4096, 3);
  std::memcpy(raw.data(), "RefFrame", 8);
  std::memset(raw.data() + 8, 0, 8);
  raw[8] = 1;  // an unknown header: logged, still skipped
  sHostFile rawFile(raw, 1, 1, 35.0);
  sCIspCmdChDataFileLoad r = rawFile.Command(0x101);
  ASSERT_EQ(filter_->DrusaSetRef(&r), 0);
  probe_.SmartRef(1, 1);
  EXPECT_EQ(bus_.regs->At(kRma1Address),
            static_cast<uint32_t>(base::ToAddress(rawFile.data + 512)) & ~0x3Fu);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("DrusaSetSmartRef unknown secure header! (1)!"),
            std::string::npos);
}

// The structured-light frame path.

constexpr uint32_t kGoRma0 = 0x3C;
constexpr uint32_t kGoRma1 = 0x40;
constexpr size_t kInputAt = 1024;    // the frame description in the test's host metadata
constexpr size_t kRequestAt = 2048;  // a reprocessing request

/// A pool of one buffer, bound to pool `pool` of channel 3.
struct sOnePool {
  /// `wired`: the buffer lies in the shared memory that the engine's model reaches.
  sOnePool(CPDEProc& filter, unsigned pool, uint64_t size, uint64_t stride, uint64_t on = 3,
           bool wired = false)
      : f(filter), index(pool), channel(on), sizes{size}, strides{stride} {
    if (wired) {
      const uint64_t bytes = vrm::CBufferPoolStatic::PoolSizeGet(1, 1, sizes, kAlign);
      memory = vrm::CSharedMemory::instance->Malloc(
          bytes, 0x504F4F4C, nullptr, nullptr, vrm::CSharedMemory::kCached, VRM_SOURCE, __LINE__);
      p = std::make_unique<vrm::CBufferPoolStatic>("Out", nullptr, memory, bytes, 1, 1, sizes,
                                                   kAlign, strides);
    } else {
      p = std::make_unique<vrm::CBufferPoolStatic>("Out", nullptr, 1, 1, sizes, kAlign, strides);
    }
    EXPECT_EQ(filter.BindBufferPool(channel, 0, pool, p.get()), 0);
  }
  ~sOnePool() {
    f.BindBufferPool(channel, 0, index, nullptr);
    p.reset();
    if (memory != nullptr) {
      vrm::CSharedMemory::instance->Free(memory);
    }
  }
  static constexpr uint64_t kAlign[1] = {64};
  CPDEProc& f;
  unsigned index;
  uint64_t channel;
  uint64_t sizes[1];
  uint64_t strides[1];
  std::unique_ptr<vrm::CBufferPoolStatic> p;
  void* memory = nullptr;
};

/// A pipe that a test reads what the filter posted from.
struct sSink {
  sSink(CPDEProc& filter, unsigned output, uint64_t channel = 3) : pipe("Sink", nullptr, 8) {
    pipe.AttachFilter(&consumer);
    EXPECT_EQ(filter.BindOutput(channel, 0, output, &pipe), 0);
  }
  /// Every message waiting, in order.
  std::vector<vrm::vrmMsg> Take() {
    std::vector<vrm::vrmMsg> all;
    vrm::vrmMsg m{};
    while (pipe.Pend(&m, vrm::kNoWait) == 0) {
      all.push_back(m);
    }
    return all;
  }
  vrm::CObject consumer{"Consumer", nullptr};
  vrm::CPipe pipe;
};

TEST_F(RearPortraitPath, NoLineFittingRunsWhileTheCalibrationTaskHoldsARequest) {
  // A tele-wide pair's matches: 1200 on a line of vertical offsets, behind the 64-byte header.
  CountedBuffer* points = Output(64 + 8 * 1200, 0);
  for (uint64_t i = 0; i < 1200; ++i) {
    const uint64_t x = (i % 40) * 16;
    const uint64_t y = (i / 40) * 16;
    const uint64_t word = x | y << 16 | uint64_t{57 * 32} << 28 | (64 + y) << 42;
    std::memcpy(points->Data<uint8_t>(0) + 64 + 8 * i, &word, sizeof word);
  }
  probe_.ExtraHeld(points);
  probe_.gmsPoints() = 1200;
  bus_.regs->At(0x90B0) = 632u << 16;  // the split point of the RG region
  bus_.regs->At(0x90B4) = 472u << 16;
  probe_.Meta(&probe_.meta);  // the wide frame's
  CountedBuffer* partner = Output(sizeof(sMetaData), 0);
  partner->As<sMetaData>().crop[2] = 1280;
  probe_.Input(CPDE_USECASE_SDOF, {Output(0, 0), partner});
  probe_.StoreAdjacent(CPDE_USECASE_SDOF);
  sSink capture(*filter_, CPDEPROC_OUTPUT_IC, 0);
  sSink task(*filter_, CPDEPROC_OUTPUT_PCE_ALGO, 4);
  sOnePool requests(*filter_, CPDEPROC_POOL_GMS_LOOP_IN, 13160, 0, 4);
  // A wide-superwide request reaches the calibration task, which fits in the same work areas.
  probe_.WideSuperwideLoop();
  std::vector<vrm::vrmMsg> sent = task.Take();
  ASSERT_EQ(sent.size(), 1u);
  probe_.LineFitting();
  EXPECT_TRUE(capture.Take().empty());
  EXPECT_EQ(probe_.gmsConfigId(), 0);
  // Once its finishing record is back, the line fitting runs and posts its correction.
  probe_.GmsResult({.offsetX = 0,
                    .offsetY = 0,
                    .scale = 1,
                    .configId = 0,
                    .reserved0 = {},
                    .frameTag = probe_.gmsPosted(),
                    .reserved1 = {},
                    .fitKind = 1});
  probe_.LineFitting();
  EXPECT_EQ(capture.Take().size(), 1u);
  EXPECT_EQ(probe_.gmsConfigId(), 1);
  for (vrm::CBuffer* b : sent[0].BufferList()) {
    b->Release();  // the task's references
  }
  probe_.FreeOutput(CPDE_USECASE_SDOF);
  probe_.Meta(nullptr);
}

/// The host's end of the back channel: it keeps each fitting request for the test to answer.
class CFittingHost : public CRPCClient {
 public:
  CFittingHost() : CRPCClient("RPCDaemon", nullptr, 50, nullptr, 0, 0) {}
  int SendUserRequest(const _sRPCUserRequestCmd& request) override {
    requests.push_back(request);
    return 0;
  }
  template <typename T>
  static T* At(uint32_t address) {
    return base::ToPointer<T>(vrm::iopAddrFixup(address, vrm::kIOPFromPeer));
  }
  /// Answers the last request: the controller status in its record, then the completion.
  void Answer(uint32_t remote, double status) {
    _sRPCUserRequestCmd r = requests.back();
    At<sPDECalibFitRequest>(r.buffers[2].address)->result.controllerStatus = status;
    r.completion(&r, remote);
  }
  std::vector<_sRPCUserRequestCmd> requests;
};

class DrusaPath : public DepthFilter {
 protected:
  explicit DrusaPath(bool withEngine = false) : DepthFilter(withEngine) {
    probe_.Calibration(&calibration_);
    auto& out = probe_.Out(CPDE_USECASE_DRUSA);
    out.configValid = 1;
    out.width = 640;
    out.height = 480;
  }
  /// A frame of the projector camera: image, metadata, host metadata with the depth section
  /// and the frame description. The image holds the 1310 lines of the calibration's camera.
  std::vector<vrm::CBuffer*> DrusaFrame(uint32_t subMode, int32_t state = -1,
                                        uint32_t lines = 1310) {
    CountedBuffer* image = Buffer(1280 * lines, 1280);
    CountedBuffer* meta = Buffer(sizeof(sMetaData), 0);
    sMetaData& m = meta->As<sMetaData>();
    m.projectorSubMode = subMode;
    m.ae.projector.firstWord = static_cast<uint32_t>(state);
    m.formatWord = uint64_t{1} << 16 | uint64_t{1} << 32;  // 10-bit, packed
    m.projectorTemperature = 30.0f;
    m.frameCount = 41;
    m.timestamp = 5000;
    CountedBuffer* host = Buffer(4096, 0);
    auto& header = host->As<sCIspMetaDataShared>();
    header.sectionCount = kHostMetaSections;
    header.sectionOffset[kHostMetaDepth] = kDepthAt;
    header.sectionOffset[kHostMetaInput] = kInputAt;
    std::memset(host->Data<uint8_t>(0) + kDepthAt, 0xEE, 452);
    return {image, meta, host};
  }
  CountedBuffer* Buffer(size_t bytes, uint64_t stride) {
    buffers_.push_back(std::make_unique<CountedBuffer>(&order_, next_++, bytes, stride, wired_));
    return buffers_.back().get();
  }
  /// A raw reference image in slot 0 of `bank`, of what the engine reads of it (131 lines of
  /// 14,400 bytes for the calibration's reference camera) and some more.
  void Reference(uint32_t bank, size_t bytes = 2 << 20) {
    files_.push_back(std::make_unique<sHostFile>(std::vector<uint8_t>(bytes, 9), 0, bank, 30.0));
    sCIspCmdChDataFileLoad c = files_.back()->Command(0x100 + bank);
    ASSERT_EQ(filter_->DrusaSetRef(&c), 0);
  }
  uint32_t Reg(uint32_t offset) const { return bus_.regs->At(offset); }
  static uint32_t Address(const void* p) {
    return static_cast<uint32_t>(base::ToAddress(p)) & ~0x3Fu;
  }
  template <typename T>
  static T Field(vrm::CBuffer* host, size_t offset) {
    T v{};
    std::memcpy(&v, host->Data<uint8_t>(0) + kDepthAt + offset, sizeof v);
    return v;
  }
  /// The pools the engine's outputs come from: maps 0 and 1, points 2, depth 3, map 4.
  void Outputs() {
    for (unsigned k : {0u, 1u, 3u, 4u}) {
      pools_.push_back(std::make_unique<sOnePool>(*filter_, k, 2 << 20, 2048, 3, wired_));
    }
    pools_.push_back(std::make_unique<sOnePool>(*filter_, 2, 64064, 64064, 3, wired_));
  }
  /// What a consumer does with the pool buffers of a message it took.
  static void Consume(const std::vector<vrm::CBuffer*>& pooled) {
    for (vrm::CBuffer* b : pooled) {
      if (b != nullptr) {
        b->Release();
      }
    }
  }
  void ExpectPoolsFull() {
    for (const auto& p : pools_) {
      EXPECT_EQ(p->p->BufferInPoolGet(), 1u);
    }
  }
  /// Every pass on the engine's model stays within the filter's buffers, the test's, its
  /// references and its pools.
  void ExpectEveryPassWithinItsBuffers() {
    std::vector<std::pair<const uint8_t*, uint64_t>> more;
    for (const auto& file : files_) {
      more.emplace_back(file->data, file->bytes);
    }
    for (const auto& pool : pools_) {
      more.emplace_back(static_cast<const uint8_t*>(pool->memory),
                        vrm::CBufferPoolStatic::PoolSizeGet(1, 1, pool->sizes, pool->kAlign));
    }
    ExpectEveryPassWithin(more);
  }

  sCIspCmdChDrusaCalibration calibration_ = testing::SyntheticCalibration();
  std::unique_ptr<CPIODMA> pio_ = std::make_unique<CPIODMA>("PIO2", nullptr, pio::kSecondEngine);
  std::vector<std::unique_ptr<sHostFile>> files_;
  std::vector<std::unique_ptr<sOnePool>> pools_;
};

TEST_F(DrusaPath, AFrameRunsTheEngineIntoItsOutputsAndPostsThemWithItsMetadata) {
  Outputs();
  sSink frames(*filter_, CPDEPROC_OUTPUT_FRAME);
  sSink faces(*filter_, CPDEPROC_OUTPUT_DEPTH);
  sSink safety(*filter_, CPDEPROC_OUTPUT_IC);
  Reference(1);
  std::vector<vrm::CBuffer*> frame = DrusaFrame(1);
  probe_.Frame(Pin(3, 0), frame);
  // No fitting temperature yet: the narrow set, with the fitting's capture channels.
  EXPECT_EQ(probe_.RegsType(), kRegsProjectorNarrow);
  EXPECT_EQ(probe_.frameType(), 0u);
  EXPECT_EQ(probe_.busy(), 1);
  EXPECT_EQ(Reg(kRmaAddress[0]), Address(frame[0]->Data<uint8_t>(0)));
  EXPECT_EQ(Reg(kRmaAddress[1]), Address(files_[0]->data));
  EXPECT_EQ(Reg(kGoRma0), 1u);
  EXPECT_EQ(Reg(kGoRma1), 1u);
  // The engine was told the depth output's size: 640 x 480 in RGS-RFV block 1.
  EXPECT_EQ(Reg(0x19008) & 0x03FF03FF, 479u << 16 | 639u);
  const auto& out = probe_.Out(CPDE_USECASE_DRUSA);
  EXPECT_EQ(Reg(kWmaAddress[1]), Address(out.pool0->Data<uint8_t>(0)));
  EXPECT_EQ(Reg(kWmaAddress[2]), Address(out.pool1->Data<uint8_t>(0)));
  EXPECT_EQ(Reg(kWmaAddress[0]), Address(out.pool4->Data<uint8_t>(0)));
  EXPECT_NE(Reg(kWmaEnable) & (1u << 10), 0u);  // the fitting map
  EXPECT_EQ(Field<uint16_t>(frame[2], 12), kRegsProjectorNarrow);
  std::vector<vrm::CBuffer*> posted = {frame[2],  out.pool0, out.pool1,
                                       out.pool2, out.pool4, out.pool3};
  std::vector<vrm::CBuffer*> toFaces = {frame[0], frame[1], frame[2], out.pool3};
  EXPECT_TRUE(order_.empty());

  bus_.regs->At(0x1A0D4 + 8 * 5) = 17;  // points written
  bus_.regs->At(0x8050) = 10001;        // near
  probe_.Complete();
  uint16_t points = 0;
  std::memcpy(&points, posted[3]->Data<uint8_t>(0), 2);
  EXPECT_EQ(points, 17);
  const auto sent = frames.Take();
  ASSERT_EQ(sent.size(), 1u);
  const auto list = sent[0].BufferList();
  EXPECT_EQ(std::vector<vrm::CBuffer*>(list.begin(), list.end()), posted);
  EXPECT_EQ(sent[0].header.SizeCode(), 0x78);
  const auto fd = faces.Take();
  ASSERT_EQ(fd.size(), 1u);
  const auto fdList = fd[0].BufferList();
  EXPECT_EQ(std::vector<vrm::CBuffer*>(fdList.begin(), fdList.end()), toFaces);
  EXPECT_EQ(fd[0].header.SizeCode(), 0xA0);
  uint16_t size[2] = {};
  std::memcpy(size, fd[0].buffers.payload + 4, sizeof size);
  EXPECT_EQ(size[0], 640);
  EXPECT_EQ(size[1], 480);
  const auto near = safety.Take();
  ASSERT_EQ(near.size(), 1u);
  uint32_t word = 0;
  std::memcpy(&word, near[0].data, 4);
  EXPECT_EQ(word, 1u);  // sub-mode 1, near
  // The whole section: the reference, the engine's values and the calibration.
  EXPECT_EQ(Field<uint32_t>(frame[2], 0), 0x11007u);
  EXPECT_EQ(Field<uint16_t>(frame[2], 4), 0);  // unlocked, reference 0
  EXPECT_EQ(Field<uint32_t>(frame[2], 8), 0x101u);
  EXPECT_EQ(Field<uint32_t>(frame[2], 24), 10001u);
  EXPECT_EQ(Field<int16_t>(frame[2], 76), 1);
  EXPECT_EQ(Field<uint16_t>(frame[2], 78), 0);
  EXPECT_EQ(Field<uint32_t>(frame[2], 364), 0u);
  EXPECT_EQ(Field<uint8_t>(frame[2], 448), 1);
  EXPECT_DOUBLE_EQ(Field<double>(frame[2], 108), calibration_.blockC.focalLength);
  EXPECT_DOUBLE_EQ(Field<double>(frame[2], 140), 548.2);
  EXPECT_DOUBLE_EQ(Field<double>(frame[2], 156), calibration_.irRotation[0]);
  EXPECT_DOUBLE_EQ(Field<double>(frame[2], 324), calibration_.relayPosition[0]);
  EXPECT_EQ(probe_.busy(), 0);
  ExpectAllReleasedOnce();
  // Each posted pool buffer is the pipe's until its consumer lets it go.
  Consume({posted[1], posted[2], posted[3], posted[4], posted[5], posted[5]});
  ExpectPoolsFull();
}

TEST_F(DrusaPath, TheRegisterSetFollowsTheSubModeTheCheckAndTheFittingAndIsBuiltOnce) {
  struct sCase {
    uint32_t subMode;
    uint32_t probe;  // the frame's probe mode, with the check switched on
    uint32_t gmc;
    float fitTemperature;
    uint32_t flags;
    uint32_t set;
  };
  const sCase cases[] = {
      {1, 1, 0, 99999.0f, 0, kRegsProjectorSwappedScaled},
      {3, 0, 0, 99999.0f, 1, kRegsProjectorNarrow},
      {3, 0, 3, 99999.0f, 0, kRegsProjectorNarrow},
      {1, 0, 1, 99999.0f, 1, kRegsPortraitScaled},
      {1, 0, 0, 30.0f, 0, kRegsProjectorScaled},
      {2, 1, 0, 99999.0f, 0, kRegsProjectorSwapped},
      {4, 0, 0, 99999.0f, 1, kRegsPortrait},
      {2, 0, 0, 99999.0f, 0, kRegsProjector},
  };
  probe_.probeCheckOff() = 0;
  for (const sCase& c : cases) {
    probe_.probeMode() = c.probe;
    probe_.gmcMode() = c.gmc;
    probe_.fitTemperature() = c.fitTemperature;
    probe_.Out(CPDE_USECASE_DRUSA).flags = c.flags;
    probe_.RegsType(kRegsNone);
    const uint32_t copies = bus_.pio.commands;
    EXPECT_EQ(probe_.Reconfigure(c.subMode), 1);
    EXPECT_EQ(probe_.RegsType(), c.set) << c.subMode << " " << c.probe << " " << c.gmc;
    EXPECT_GT(bus_.pio.commands, copies);
    // The same frame again does not rebuild.
    const uint32_t once = bus_.pio.commands;
    EXPECT_EQ(probe_.Reconfigure(c.subMode), 1);
    EXPECT_EQ(bus_.pio.commands, once);
  }
  // No set serves another sub-mode, and none is built without a calibration.
  EXPECT_EQ(probe_.Reconfigure(7), 0);
  EXPECT_EQ(probe_.Reconfigure(0x1000), 0);
  probe_.Calibration(nullptr);
  probe_.RegsType(kRegsNone);
  EXPECT_EQ(probe_.Reconfigure(1), 0);
  EXPECT_EQ(probe_.RegsType(), kRegsNone);
}

TEST_F(DrusaPath, APatternlessFrameWritesTheShortSectionFromTheBankItsSourceNames) {
  Outputs();
  sSink faces(*filter_, CPDEPROC_OUTPUT_DEPTH);
  const int32_t sources[][2] = {{4, 2}, {5, 1}, {6, 3}, {7, 4}, {9, 1}};
  for (const auto& [source, bank] : sources) {
    std::vector<vrm::CBuffer*> frame = DrusaFrame(0x1000);
    frame[1]->Data<sMetaData>(0)->ae.patternlessSource = source;
    probe_.Frame(Pin(3, 0), frame);
    EXPECT_EQ(probe_.selectedSubMode(), static_cast<uint32_t>(bank)) << source;
    // Only the tag, the reference words and the calibration copies.
    EXPECT_EQ(Field<uint32_t>(frame[2], 0), 0x11007u);
    EXPECT_EQ(Field<uint32_t>(frame[2], 8), 0u);  // nothing loaded there
    EXPECT_EQ(Field<uint16_t>(frame[2], 12), 0);
    EXPECT_EQ(Field<uint32_t>(frame[2], 24), 0u);
    EXPECT_EQ(Field<uint8_t>(frame[2], 448), 0);
    EXPECT_DOUBLE_EQ(Field<double>(frame[2], 132), calibration_.blockIR.focalLength);
    EXPECT_EQ(Reg(kGoRma0), 0u);
  }
  // Let through, such a frame runs, but never goes to face detection.
  Reference(1);
  probe_.patternless() = 1;
  std::vector<vrm::CBuffer*> frame = DrusaFrame(0x1000);
  frame[1]->Data<sMetaData>(0)->ae.patternlessSource = 5;
  probe_.Frame(Pin(3, 0), frame);
  EXPECT_EQ(Reg(kGoRma0), 1u);
  EXPECT_EQ(Reg(kRmaAddress[1]), Address(files_[0]->data));
  probe_.Complete();
  EXPECT_TRUE(faces.Take().empty());
  ExpectAllReleasedOnce();
}

TEST_F(DrusaPath, AFrameThatCannotRunIsGivenBackBeforeTheEngineStarts) {
  std::vector<std::unique_ptr<sOnePool>> small;
  struct sCase {
    const char* why;
    bool reference;
    bool calibration;
    uint64_t mapBytes;
    uint64_t depthBytes;
    const char* log;
  };
  // The shift map is 524 rows of what the engine writes (the RG size of the 1048 lines of the
  // depth camera at scale 0.8), the depth 480 rows of 640 values.
  constexpr uint64_t kEnough = 2 << 20;
  const sCase cases[] = {
      {"no reference", false, true, kEnough, kEnough, "no reference for projector sub-mode 1"},
      {"no calibration", true, false, kEnough, kEnough, nullptr},
      {"map too small", true, true, 383 * 2048, kEnough,
       "write channel 8: buffer of 784384 bytes too small"},
      {"depth too small", true, true, kEnough, 479 * 2048,
       "depth output of 980992 bytes cannot hold 640x480"},
  };
  for (const sCase& c : cases) {
    pools_.clear();
    for (unsigned k : {1u, 4u}) {
      pools_.push_back(std::make_unique<sOnePool>(*filter_, k, kEnough, 2048));
    }
    pools_.push_back(std::make_unique<sOnePool>(*filter_, 0, c.mapBytes, 2048));
    pools_.push_back(std::make_unique<sOnePool>(*filter_, 3, c.depthBytes, 2048));
    if (c.reference && files_.empty()) {
      Reference(1);
    }
    probe_.Calibration(c.calibration ? &calibration_ : nullptr);
    bus_.regs->At(kGoRma0) = 0;
    vrm::CNativeRig::LogTake();
    probe_.Frame(Pin(3, 0), DrusaFrame(1));
    EXPECT_EQ(Reg(kGoRma0), 0u) << c.why;
    EXPECT_EQ(Reg(kWmaEnable) & 0x703, 0u) << c.why;
    const std::string log = vrm::CNativeRig::LogTake();
    if (c.log != nullptr) {
      EXPECT_NE(log.find(c.log), std::string::npos) << c.why << log;
    }
    EXPECT_EQ(probe_.busy(), 0) << c.why;
    ExpectAllReleasedOnce();
    ExpectPoolsFull();
  }
}

TEST_F(DrusaPath, AFrameOfAHeldKindGivenBackAtOnceLeavesNoRecordToReleaseAgain) {
  // Capture kinds 13 and 18 are recorded as the frame under process before the path sees them.
  // One that the path gives back at once (there is no reference) takes its record along: the
  // channel's stop, which releases what a record still holds, releases none of it again.
  probe_.PowerUp();
  std::vector<vrm::CBuffer*> frame = DrusaFrame(1, 1);
  frame[1]->Data<sMetaData>(0)->captureKind = 13;
  probe_.Frame(Pin(3, 0), frame);
  EXPECT_EQ(Reg(kGoRma0), 0u);
  EXPECT_EQ(probe_.busy(), 0);
  ExpectAllReleasedOnce();
  probe_.Stopped(3);
  ExpectAllReleasedOnce();
}

/// The structured-light path against the simulator's model of the engine.
/// A projector calibration file in the host's shared memory, and the data-file command that
/// names it.
struct sCalibrationFile {
  explicit sCalibrationFile(const sCIspCmdChDrusaCalibration& c, uint32_t size = sizeof c)
      : record(static_cast<sCIspCmdChDrusaCalibration*>(vrm::CSharedMemory::instance->Malloc(
            sizeof c, 0x43414C42, nullptr, nullptr, vrm::CSharedMemory::kCached, VRM_SOURCE,
            __LINE__))) {
    *record = c;
    command.type = 0xFF;
    command.address = static_cast<uint32_t>(base::ToAddress(record));
    command.size = size;
  }
  ~sCalibrationFile() { vrm::CSharedMemory::instance->Free(record); }
  sCIspCmdChDrusaCalibration* record;
  sCIspCmdChDataFileLoad command{};
};

TEST_F(DrusaPath, AFrameKeepsTheCalibrationItTookAndTheNextBuildsFromTheOneLoadedMeanwhile) {
  Outputs();
  Reference(1);
  sCIspCmdChDrusaCalibration other = calibration_;
  other.blockC.focalLength = 1.75;
  sCalibrationFile next(other);
  // The host loads another file on the controller's task while the frame powers the engine up.
  power_.onSwitchOn = [&] { EXPECT_EQ(filter_->DrusaSetCalib(&next.command), 0); };
  std::vector<vrm::CBuffer*> first = DrusaFrame(1);
  probe_.Frame(Pin(3, 0), first);
  EXPECT_EQ(probe_.calibration(), next.record);
  ASSERT_EQ(Reg(kGoRma0), 1u);
  const uint32_t copies = bus_.pio.commands;
  probe_.Complete();
  EXPECT_DOUBLE_EQ(Field<double>(first[2], 108), calibration_.blockC.focalLength);
  std::vector<vrm::CBuffer*> second = DrusaFrame(1);
  probe_.Frame(Pin(3, 0), second);
  EXPECT_GT(bus_.pio.commands, copies);  // built again, from the new record
  probe_.Complete();
  EXPECT_DOUBLE_EQ(Field<double>(second[2], 108), 1.75);
  ExpectAllReleasedOnce();
  ExpectPoolsFull();
}

class DrusaOnTheEngine : public DrusaPath {
 protected:
  DrusaOnTheEngine() : DrusaPath(true) { wired_ = true; }
  sim::DepthEngine& Engine() { return *bus_.engine; }
};

TEST_F(DrusaOnTheEngine, TheEngineReadsAndWritesOnlyTheBuffersItIsGiven) {
  Outputs();
  Reference(1);
  probe_.Frame(Pin(3, 0), DrusaFrame(1));
  ASSERT_EQ(Engine().passes().size(), 1u);
  EXPECT_EQ(Engine().passes()[0].reads.size(), 2u);
  EXPECT_GE(Engine().passes()[0].writes.size(), 4u);
  ExpectEveryPassWithinItsBuffers();
  bus_.Advance(50 * sim::kMillisecond);
  EXPECT_FALSE(Engine().busy());
  probe_.Complete();
  EXPECT_EQ(probe_.busy(), 0);
}

TEST_F(DrusaOnTheEngine, AFrameCalibrationReferenceOrOutputTooLargeForItsBufferNeverRuns) {
  Outputs();
  struct sCase {
    const char* why;
    uint16_t nativeWidth, nativeHeight;  // of the calibration's cameras
    uint32_t frameLines;
    size_t referenceBytes;
    uint16_t outWidth, outHeight;
    const char* log;
  };
  const char* kReads = "the frame or the reference does not hold what the engine reads";
  const sCase cases[] = {
      {"a frame shorter than the calibration's camera", 1104, 1310, 480, 2 << 20, 640, 480,
       "read channel 0: 1310 lines of 1280 bytes pass its 614400-byte buffer"},
      {"a calibration of twice the frame's size", 2208, 2620, 1310, 2 << 20, 640, 480, kReads},
      {"a reference shorter than the engine reads", 1104, 1310, 1310, 4096, 640, 480,
       "bytes pass its 4096-byte buffer"},
      {"an output larger than its buffer", 1104, 1310, 1310, 2 << 20, 2048, 2048,
       "depth output of 2097152 bytes cannot hold 2048x2048"},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.why);
    files_.clear();
    Reference(1, c.referenceBytes);
    calibration_ = testing::SyntheticCalibration();
    calibration_.irNative = calibration_.cNative = {c.nativeWidth, c.nativeHeight};
    auto& out = probe_.Out(CPDE_USECASE_DRUSA);
    out.width = c.outWidth;
    out.height = c.outHeight;
    probe_.RegsType(kRegsNone);  // the calibration changed: build again
    vrm::CNativeRig::LogTake();
    probe_.Frame(Pin(3, 0), DrusaFrame(1, -1, c.frameLines));
    const std::string log = vrm::CNativeRig::LogTake();
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
    EXPECT_TRUE(Engine().passes().empty());
    EXPECT_FALSE(Engine().busy());
    EXPECT_EQ(Engine().Peek(kWmaEnable) & 0x703, 0u);
    EXPECT_EQ(probe_.busy(), 0);
  }
  ExpectAllReleasedOnce();
  ExpectPoolsFull();
}

TEST_F(DrusaOnTheEngine, AMapWhoseRowsAreShorterThanTheEnginesLinesNeverRuns) {
  Outputs();
  Reference(1);
  // The frame's configuration, in the engine before the frame: its RG size sizes the maps.
  ASSERT_EQ(probe_.Reconfigure(1), 1);
  const uint32_t rg = Engine().Peek(0x90B8);
  const uint32_t lines = (rg >> 16 & 0x3FF) + 1;
  const uint64_t line = ((rg & 0x3FF) + 1) * 2;  // 16-bit shifts
  // The host's map holds its lines at a stride shorter than the engine writes each line: as many
  // bytes as lines times stride, which the last line would pass.
  constexpr uint64_t kStride = 64;
  ASSERT_GT(line, kStride);
  pools_[0].reset();
  pools_[0] = std::make_unique<sOnePool>(*filter_, 0, lines * kStride, kStride, 3, wired_);
  vrm::CNativeRig::LogTake();
  probe_.Frame(Pin(3, 0), DrusaFrame(1));
  EXPECT_NE(
      vrm::CNativeRig::LogTake().find("write channel 8: " + std::to_string(lines) + " lines of " +
                                      std::to_string(line) + " bytes, 64 apart"),
      std::string::npos);
  ExpectEveryPassWithinItsBuffers();
  EXPECT_TRUE(Engine().passes().empty());
  EXPECT_EQ(probe_.busy(), 0);
  ExpectAllReleasedOnce();
  ExpectPoolsFull();
}

TEST_F(DrusaPath, AReprocessingRequestRunsTheFrameIntoTheHostsFourthBuffer) {
  sSink faces(*filter_, CPDEPROC_OUTPUT_DEPTH);
  Reference(1);
  auto request = [&](uint16_t kind, bool withOutput, uint32_t lines = 1310, uint16_t w = 320,
                     uint16_t h = 240) {
    std::vector<vrm::CBuffer*> frame = DrusaFrame(1, -1, lines);
    uint8_t* host = frame[2]->Data<uint8_t>(0);
    const uint32_t one = 1;
    std::memcpy(host + kInputAt + 648, &one, 4);
    auto& header = *frame[2]->Data<sCIspMetaDataShared>(0);
    header.sectionOffset[1] = kRequestAt;
    const uint16_t words[4] = {0, kind, w, h};
    std::memcpy(host + kRequestAt, words, sizeof words);
    if (withOutput) {
      frame.push_back(Buffer(1 << 20, 2048));
    }
    return frame;
  };
  // A request of another kind, or one without the buffer for its depth, is declined.
  probe_.Frame(Pin(3, 0), request(8, true));
  probe_.Frame(Pin(3, 0), request(9, false));
  EXPECT_EQ(Reg(kGoRma0), 0u);
  ExpectAllReleasedOnce();
  // So is one for a depth that the engine's size fields cannot hold; the output keeps its size.
  probe_.Out(CPDE_USECASE_DRUSA).width = 640;
  probe_.Out(CPDE_USECASE_DRUSA).height = 480;
  for (const auto& [w, h] : {std::pair<uint16_t, uint16_t>{0, 240},
                             {320, 0},
                             {1025, 240},
                             {320, 1025},
                             {65535, 65535}}) {
    probe_.Frame(Pin(3, 0), request(9, true, 1310, w, h));
    EXPECT_EQ(Reg(kGoRma0), 0u) << w << " x " << h;
    EXPECT_EQ(probe_.Out(CPDE_USECASE_DRUSA).width, 640);
    EXPECT_EQ(probe_.Out(CPDE_USECASE_DRUSA).height, 480);
  }
  ExpectAllReleasedOnce();
  // Without the check, the frame on read channel 0 and the reference on 1.
  std::vector<vrm::CBuffer*> frame = request(9, true);
  probe_.Frame(Pin(3, 0), frame);
  EXPECT_EQ(probe_.frameType(), 3u);
  EXPECT_EQ(probe_.gmcMode(), 1u);
  EXPECT_EQ(probe_.Out(CPDE_USECASE_DRUSA).width, 320);
  EXPECT_EQ(Reg(kRmaAddress[0]), Address(frame[0]->Data<uint8_t>(0)));
  EXPECT_EQ(Reg(kRmaAddress[1]), Address(files_[0]->data));
  EXPECT_NE(vrm::CNativeRig::LogTake().find("DrusaHandleReprocessFrame"), std::string::npos);
  probe_.Complete();
  const auto sent = faces.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].BufferList()[3], frame[3]);
  ExpectAllReleasedOnce();
  // With the check, the other way round.
  probe_.probeCheckOff() = 0;
  std::vector<vrm::CBuffer*> checked = request(9, true);
  checked[1]->Data<sMetaData>(0)->probeMode = 1;
  probe_.Frame(Pin(3, 0), checked);
  EXPECT_EQ(Reg(kRmaAddress[1]), Address(checked[0]->Data<uint8_t>(0)));
  EXPECT_EQ(Reg(kRmaAddress[0]), Address(files_[0]->data));
  probe_.Complete();
  faces.Take();
  ExpectAllReleasedOnce();
  // A frame shorter than the calibration's camera never reaches the engine.
  bus_.regs->At(kGoRma0) = 0;
  vrm::CNativeRig::LogTake();
  probe_.Frame(Pin(3, 0), request(9, true, 480));
  EXPECT_EQ(Reg(kGoRma0), 0u);
  EXPECT_EQ(probe_.busy(), 0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("does not hold what the engine reads"),
            std::string::npos);
  ExpectAllReleasedOnce();
}

TEST_F(DrusaPath, TheSectionNamesTheLockedReferenceAndKeepsTheFittingFieldsWhenAsked) {
  std::vector<vrm::CBuffer*> frame = DrusaFrame(1);
  uint8_t* section = frame[2]->Data<uint8_t>(0) + kDepthAt;
  probe_.Section(section);
  for (uint32_t n = 0; n < 4; ++n) {
    files_.push_back(std::make_unique<sHostFile>(std::vector<uint8_t>(256, 1), n, 1, 20.0 + n));
    sCIspCmdChDataFileLoad c = files_.back()->Command(0x110 + n);
    ASSERT_EQ(filter_->DrusaSetRef(&c), 0);
  }
  EXPECT_EQ(probe_.Select(1, 23.2f), 3);
  probe_.referenceLock() = 1;
  probe_.MetaData(false);
  EXPECT_EQ(Field<uint16_t>(frame[2], 4), 1003);
  EXPECT_EQ(Field<uint32_t>(frame[2], 8), 0x113u);
  EXPECT_EQ(Field<int16_t>(frame[2], 72), 0);
  // While the host reprocesses (flag 2), the fitting fields keep what the buffer held.
  std::memset(section + 28, 0x5A, 46);
  probe_.reprocessFlag() = 2;
  probe_.MetaData(false);
  for (size_t o = 28; o < 74; ++o) {
    EXPECT_EQ(section[o], 0x5A) << o;
  }
  EXPECT_EQ(Field<uint8_t>(frame[2], 448), 1);
  probe_.Section(nullptr);
}

// The calibration fitting on the host.

class DrusaFitting : public DrusaPath {
 protected:
  DrusaFitting() {
    probe_.meta.projectorTemperature = 31.0f;
    probe_.Meta(&probe_.meta);
    probe_.RegsType(kRegsProjectorNarrow);
  }
  ~DrusaFitting() override { probe_.Meta(nullptr); }
  void Points(uint32_t n) { bus_.regs->At(0x1A0D4 + 8 * 5) = n; }
  /// Answers the last request and waits for the filter's task to take the result.
  void Answer(uint32_t remote, double status) {
    host_.Answer(remote, status);
    EXPECT_TRUE(WaitFor([&] { return probe_.fitInFlight() == 0; }));
  }
  /// The controller status of the filter's copy of a result.
  double CopyStatus(unsigned kind) const {
    double v = 0;
    std::memcpy(&v, probe_.FitResult(kind) + offsetof(sPDECalibFitResult, controllerStatus),
                sizeof v);
    return v;
  }
  CFittingHost host_;
};

TEST_F(DrusaFitting, ARunSendsItsBuffersAndAnAcceptedResultReplacesTheCalibration) {
  struct sCase {
    uint32_t counted;
    uint32_t sentPoints;
    uint32_t buffers;
  };
  const sCase cases[] = {{9000, 8000, 3}, {8000, 8000, 3}, {701, 701, 3}, {700, 700, 6}};
  for (const sCase& c : cases) {
    Points(c.counted);
    probe_.gmcMode() = 0;
    probe_.FitRun();
    ASSERT_EQ(probe_.gmcMode(), 100u);
    const _sRPCUserRequestCmd& r = host_.requests.back();
    EXPECT_EQ(r.procedure, 13u);
    EXPECT_EQ(r.asynchronous, 1);
    EXPECT_EQ(r.bufferCount, c.buffers) << c.counted;
    EXPECT_EQ(r.buffers[0].length, 64 + 8 * c.sentPoints) << c.counted;
    uint16_t count = 0;
    std::memcpy(&count, CFittingHost::At<uint8_t>(r.buffers[0].address), 2);
    EXPECT_EQ(count, c.sentPoints);
    EXPECT_EQ(r.buffers[1].length, 13128u);
    EXPECT_EQ(r.buffers[1].word, 0u);
    EXPECT_EQ(r.buffers[2].length, 1036u);
    if (c.buffers == 6) {
      EXPECT_EQ(r.buffers[3].length, 797696u);
      EXPECT_EQ(r.buffers[5].length, 236544u);
    }
    auto* record = CFittingHost::At<sPDECalibFitRequest>(r.buffers[2].address);
    EXPECT_EQ(record->version, 4u);
    EXPECT_EQ(record->runKind, 0u);
    EXPECT_FLOAT_EQ(probe_.fitTemperature(), 31.0f);
    // A second run cannot start while the host holds the first.
    probe_.FitRun();
    EXPECT_EQ(host_.requests.size(), static_cast<size_t>(&c - cases + 1));
    EXPECT_EQ(probe_.gmcMode(), 0u);
    const double shared = record->result.controllerStatus;
    EXPECT_EQ(shared, 0.0);  // the host's record is left alone
    EXPECT_EQ(CopyStatus(0), -102.0);
    probe_.gmcMode() = 100;
    // The host's fitted calibration, answered with status 0, is the filter's from now on.
    auto* fitted = CFittingHost::At<sCIspCmdChDrusaCalibration>(r.buffers[1].address);
    fitted->planeDist = 612.5 + c.counted;
    Answer(0, 0.0);
    EXPECT_EQ(probe_.gmcMode(), 1u);
    EXPECT_EQ(calibration_.planeDist, 612.5 + c.counted);
    EXPECT_EQ(probe_.RegsType(), kRegsNone);
    probe_.RegsType(kRegsProjectorNarrow);
  }
  // The infrared exposure filter hears of the end of a run on the output the frame named.
  sSink exposure(*filter_, CPDEPROC_OUTPUT_AEIR);
  probe_.Out(CPDE_USECASE_DRUSA).outIndexAeir = 3 * kPDEOutputsPerChannel + CPDEPROC_OUTPUT_AEIR;
  probe_.gmcMode() = 0;
  probe_.FitRun();
  Answer(0, -7.0);
  const auto ended = exposure.Take();
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].header.SizeCode(), 0x78);
  EXPECT_EQ(ended[0].BufferList()[0], nullptr);
  probe_.Out(CPDE_USECASE_DRUSA).outIndexAeir = 0;  // as after a reset: nothing is posted
  probe_.gmcMode() = 0;
  probe_.RegsType(kRegsProjectorNarrow);
  probe_.FitRun();
  Answer(0, -7.0);
  EXPECT_TRUE(exposure.Take().empty());
  // Keeping the calibration: the host is told so in the flags of the calibration buffer.
  probe_.RegsType(kRegsProjectorNarrow);
  probe_.fitOptionsA() = 2;
  probe_.gmcMode() = 0;
  probe_.FitRun();
  EXPECT_EQ(host_.requests.back().buffers[1].word, 2u);
  CFittingHost::At<sCIspCmdChDrusaCalibration>(host_.requests.back().buffers[1].address)
      ->planeDist = 1;
  Answer(0, 0.0);
  EXPECT_NE(calibration_.planeDist, 1.0);
}

TEST_F(DrusaFitting, AFitOfARecordThatTheHostReplacedMeanwhileIsNotTaken) {
  Points(800);
  probe_.gmcMode() = 0;
  probe_.FitRun();
  ASSERT_EQ(probe_.gmcMode(), 100u);
  const _sRPCUserRequestCmd& r = host_.requests.back();
  CFittingHost::At<sCIspCmdChDrusaCalibration>(r.buffers[1].address)->planeDist = 612.5;
  // The host loads another calibration while it fits the one it was sent.
  sCIspCmdChDrusaCalibration other = calibration_;
  other.planeDist = 700;
  sCalibrationFile next(other);
  ASSERT_EQ(filter_->DrusaSetCalib(&next.command), 0);
  vrm::CNativeRig::LogTake();
  Answer(0, 0.0);
  EXPECT_EQ(next.record->planeDist, 700.0);
  EXPECT_EQ(calibration_.planeDist, 600.0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("fitted calibration not taken"), std::string::npos);
}

TEST_F(DrusaFitting, AScanCodeWithAFaceTriesTheRotationsInTurnThenRestoresTheCalibration) {
  probe_.faceAgeLimit() = 0xDEAD;  // the fixed face
  const double turned[9] = {0.9, 0.1, 0, -0.1, 0.9, 0, 0, 0, 1};
  std::memcpy(calibration_.relayRotation, turned, sizeof turned);
  // Rz(a) then Rx(b), as matrices multiplied out here.
  auto expected = [](double b, double a, double* m) {
    const double z[3][3] = {
        {std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}};
    const double x[3][3] = {
        {1, 0, 0}, {0, std::cos(b), -std::sin(b)}, {0, std::sin(b), std::cos(b)}};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        m[3 * i + j] = z[i][0] * x[0][j] + z[i][1] * x[1][j] + z[i][2] * x[2][j];
      }
    }
  };
  const double steps[15][2] = {{0, 0},          {-0.016, 0},     {0.016, 0},     {-0.008, 0},
                               {0.008, 0},      {0, -0.015},     {0, 0.015},     {-0.016, -0.015},
                               {-0.016, 0.015}, {0.016, -0.015}, {0.016, 0.015}, {-0.008, -0.015},
                               {-0.008, 0.015}, {0.008, -0.015}, {0.008, 0.015}};
  Points(1000);
  probe_.FitRun();
  for (int step = 0; step < 15; ++step) {
    EXPECT_EQ(probe_.Request()->scanStep, static_cast<uint32_t>(step));
    Answer(0, step % 2 == 0 ? -11.0 : -3.0);
    ASSERT_EQ(probe_.gmcMode(), 3u) << step;
    EXPECT_EQ(probe_.scanStep(), static_cast<uint32_t>(step + 1));
    double m[9];
    expected(steps[step][0], steps[step][1], m);
    for (int k = 0; k < 9; ++k) {
      EXPECT_NEAR(calibration_.relayRotation[k], m[k], 1e-15) << step << " " << k;
    }
    EXPECT_EQ(probe_.RegsType(), kRegsNone);
    probe_.RegsType(kRegsProjectorNarrow);
    probe_.FitRun();  // the next frame's run, on the same captured frame
    EXPECT_EQ(probe_.gmcMode(), 3u);
  }
  Answer(0, -1.0);
  EXPECT_EQ(probe_.gmcMode(), 2u);
  EXPECT_EQ(probe_.scanStep(), 0u);
  EXPECT_EQ(std::memcmp(calibration_.relayRotation, turned, sizeof turned), 0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("GMC Scan Mode Failed!"), std::string::npos);
}

TEST_F(DrusaFitting, FailuresEndInTheirStatesAndFailedCallsAreRetriedFourTimes) {
  Points(1000);
  // Another failure code, with or without a face, ends the run.
  probe_.FitRun();
  Answer(0, -7.0);
  EXPECT_EQ(probe_.gmcMode(), 2u);
  EXPECT_EQ(probe_.scanStep(), 0u);
  // A scan code without a face waits for one.
  probe_.gmcMode() = 0;
  probe_.FitRun();
  Answer(0, -11.0);
  EXPECT_EQ(probe_.gmcMode(), 2u);
  EXPECT_EQ(probe_.faceCountdown(), 30u);
  for (uint32_t failure = 0; failure < 5; ++failure) {
    probe_.gmcMode() = 0;
    probe_.FitRun();
    Answer(1, 0.0);
    EXPECT_EQ(probe_.gmcMode(), failure < 4 ? 0u : 2u) << failure;
    EXPECT_EQ(CopyStatus(0), -100.0);
  }
}

TEST_F(DrusaFitting, AnUnansweredRequestIsGivenUpAndItsLateAnswerOnlyEndsIt) {
  Points(1000);
  probe_.FitRun();
  // The host never answers: the filter's task gives up after its two seconds and retries later.
  for (int second = 0; second < 3 && probe_.gmcMode() != 0; ++second) {
    WaitFor([&] { return probe_.gmcMode() == 0; });
  }
  EXPECT_EQ(probe_.gmcMode(), 0u);
  EXPECT_EQ(probe_.retries(), 1u);
  EXPECT_EQ(CopyStatus(0), -100.0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("GMC RPC not answered within 2000 ms"),
            std::string::npos);
  // The host may still write the shared block: nothing is sent until its answer comes.
  EXPECT_EQ(probe_.fitInFlight(), 1);
  probe_.FitRun();
  EXPECT_EQ(host_.requests.size(), 1u);
  host_.Answer(0, 0.0);
  EXPECT_TRUE(WaitFor([&] { return probe_.fitInFlight() == 0; }));
  EXPECT_EQ(probe_.gmcMode(), 0u);  // the late answer is not taken as a result
  probe_.FitRun();
  EXPECT_EQ(host_.requests.size(), 2u);
}

TEST_F(DrusaFitting, TemperatureDriftReRunsAndTheColourReadingCorrectsTheFocalLength) {
  probe_.drusaUseCase() = 0;
  probe_.gmcMode() = 1;
  probe_.fitTemperature() = 30.0f;
  for (auto [t, mode] : {std::pair{38.0f, 1u}, std::pair{22.0f, 1u}, std::pair{38.01f, 0u}}) {
    probe_.meta.projectorTemperature = t;
    probe_.ReRunCheck();
    EXPECT_EQ(probe_.gmcMode(), mode) << t;
  }
  calibration_.colourSlope = -1.0;
  probe_.meta.colourReading = 140;
  probe_.ColourRun();
  EXPECT_EQ(calibration_.colourSlope, 0.000154);
  EXPECT_DOUBLE_EQ(calibration_.blockIR.focalLength, 2.10 + 0.000154 * 40);
  probe_.fitOptionsA() = 4;  // no colour correction
  probe_.meta.colourReading = 200;
  probe_.ColourRun();
  EXPECT_DOUBLE_EQ(calibration_.blockIR.focalLength, 2.10 + 0.000154 * 40);
}

// The front stereo pair and split phase detection.

/// The rear portrait path against the simulator's model of the engine.
class RearPortraitOnTheEngine : public RearPortraitPath {
 protected:
  // A board whose wide-superwide pairs take the diagonal passes.
  RearPortraitOnTheEngine() : RearPortraitPath(true, kBoardKq8x) { wired_ = true; }
  sim::DepthEngine& Engine() { return *bus_.engine; }
  /// Lets the pass under way end in the engine, then runs its completion on this thread.
  void FinishPass() {
    bus_.clock.AdvanceTo(bus_.clock.Now() + 50 * sim::kMillisecond);
    ASSERT_FALSE(Engine().busy());
    probe_.Complete();
  }
  /// A tele-wide pair: the tele frame, then the wide one with outputs of `bytes` each.
  void TeleWidePair(uint32_t number, uint32_t flags, size_t bytes) {
    Configure(flags);
    probe_.Frame(Pin(1, 1), RearFrame(number));
    auto& out = probe_.Out(CPDE_USECASE_SDOF);
    out.pool0 = Output(bytes, 2048);
    out.pool1 = Output(bytes, 2048);
    out.pool3 = Output(bytes, 2048);
    probe_.Frame(Pin(0, 1), RearFrame(number));
  }
  /// A wide-superwide pair, whose depth comes from a pool of the wide camera's channel.
  void WideSuperwidePair(uint32_t number, size_t depthBytes) {
    Configure();
    pools_.push_back(std::make_unique<sOnePool>(*filter_, 3, depthBytes, 2048, 0, true));
    // The first pass reads the two images by the rear calibration's camera sizes, 864 and 936
    // lines.
    probe_.Frame(Pin(4, 1), RearFrame(number, true, 936));
    probe_.Frame(Pin(0, 1), RearFrame(number, true, 936));
  }
  std::vector<uint32_t> FrameTypesRun() {
    std::vector<uint32_t> types = {probe_.frameType()};
    while (Engine().busy() && types.size() < 8) {
      FinishPass();
      if (Engine().busy()) {
        types.push_back(probe_.frameType());
      }
    }
    return types;
  }
  void ExpectEveryPassWithinItsBuffers() {
    std::vector<std::pair<const uint8_t*, uint64_t>> more;
    for (const auto& pool : pools_) {
      more.emplace_back(static_cast<const uint8_t*>(pool->memory),
                        vrm::CBufferPoolStatic::PoolSizeGet(1, 1, pool->sizes, pool->kAlign));
    }
    ExpectEveryPassWithin(more);
  }
  std::vector<std::unique_ptr<sOnePool>> pools_;
};

TEST_F(RearPortraitOnTheEngine, EveryPassOfEachPairReadsAndWritesOnlyItsBuffers) {
  struct sCase {
    const char* why;
    uint32_t flags;
    bool wideSuperwide;
    std::vector<uint32_t> types;  // of the passes, in turn
    size_t gdrPasses;
  };
  const sCase cases[] = {
      {"tele-wide, one pass", 0, false, {1}, 0},
      {"tele-wide, through scratch", 1u << 2, false, {7, 8}, 0},
      {"wide-superwide, diagonal", 0, true, {9, 10, 11}, 1},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.why);
    Engine().LosePower();
    pools_.clear();
    if (c.wideSuperwide) {
      WideSuperwidePair(5, 2 << 20);
    } else {
      TeleWidePair(5, c.flags, 1 << 20);
    }
    EXPECT_EQ(FrameTypesRun(), c.types);
    EXPECT_EQ(Engine().passes().size(), c.types.size());
    EXPECT_EQ(std::count_if(Engine().passes().begin(), Engine().passes().end(),
                            [](const auto& pass) { return pass.gdr; }),
              c.gdrPasses);
    ExpectEveryPassWithinItsBuffers();
    EXPECT_EQ(probe_.busy(), 0);
  }
  EXPECT_EQ(probe_.rearFrames(), 3u);
  ExpectAllReleasedOnce();
}

TEST_F(RearPortraitOnTheEngine, ALaterPassWhoseOutputIsALineShortEndsThePairBeforeItsGo) {
  // The diagonal third pass writes the depth through GDR write channel 3, by the lines and
  // stride of its register image.
  WideSuperwidePair(6, 2 << 20);
  ASSERT_EQ(FrameTypesRun(), (std::vector<uint32_t>{9, 10, 11}));
  const sim::DepthEngine::Pass& third = Engine().passes().back();
  ASSERT_TRUE(third.gdr);
  const auto depth = std::find_if(third.writes.begin(), third.writes.end(),
                                  [](const auto& c) { return c.number == 3; });
  ASSERT_NE(depth, third.writes.end());
  const uint32_t lines = depth->lines;
  const uint64_t lineBytes = depth->stride;
  const uint64_t written = lines * lineBytes;
  ASSERT_GT(written, lineBytes);
  // One line short, the pair ends after the second pass, before the GDR go.
  Engine().LosePower();
  pools_.clear();
  vrm::CNativeRig::LogTake();
  WideSuperwidePair(7, written - lineBytes);
  EXPECT_EQ(FrameTypesRun(), (std::vector<uint32_t>{9, 10}));
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("GDR write channel 3: " + std::to_string(lines) + " lines"), std::string::npos)
      << log;
  EXPECT_NE(log.find("rear portrait pass 11: its buffers do not hold"), std::string::npos) << log;
  EXPECT_EQ(Engine().passes().size(), 2u);
  EXPECT_FALSE(Engine().busy());
  EXPECT_EQ(Engine().Peek(0x22CA8) & 1, 0u);  // no GDR go
  ExpectEveryPassWithinItsBuffers();
  EXPECT_EQ(probe_.busy(), 0);
  EXPECT_EQ(probe_.rearFrames(), 1u);  // the first pair's only
  ExpectAllReleasedOnce();
  EXPECT_EQ(pools_[0]->p->BufferInPoolGet(), 1u);
}

TEST_F(RearPortraitOnTheEngine, APairWhoseImageIsMissingIsNotReadFromTheFrameBefore) {
  TeleWidePair(5, 0, 1 << 20);
  ASSERT_EQ(FrameTypesRun(), std::vector<uint32_t>{1});
  // The same configuration again: nothing reprograms the read channels but the pair itself.
  probe_.Frame(Pin(1, 1), RearFrame(6));
  auto& out = probe_.Out(CPDE_USECASE_SDOF);
  out.pool0 = Output(1 << 20, 2048);
  out.pool1 = Output(1 << 20, 2048);
  out.pool3 = Output(1 << 20, 2048);
  vrm::CNativeRig::LogTake();
  probe_.Frame(Pin(0, 1), RearFrame(6, false, 0));  // a frame without its image
  EXPECT_NE(vrm::CNativeRig::LogTake().find("read channel 1: "), std::string::npos);
  EXPECT_FALSE(Engine().busy());
  EXPECT_EQ(Engine().passes().size(), 1u);
  EXPECT_EQ(probe_.busy(), 0);
  EXPECT_EQ(probe_.rearFrames(), 1u);
  ExpectAllReleasedOnce();
}

class FrontStereoPath : public DrusaPath {
 protected:
  /// With `withEngine`, on the simulator's model of the engine, every buffer in the memory that
  /// it reaches.
  explicit FrontStereoPath(bool withEngine = false) : DrusaPath(withEngine) {
    wired_ = withEngine;
    auto& out = probe_.Out(CPDE_USECASE_FRONT_STEREO);
    out.configValid = 1;
    out.width = 640;
    out.height = 480;
    Outputs();
    pools_.push_back(std::make_unique<sOnePool>(*filter_, 6, 2 << 20, 2048, 3, wired_));
    Reference(1);
  }
  /// The colour frame of channel 2.
  std::vector<vrm::CBuffer*> ColourFrame(uint32_t lines = 480) {
    CountedBuffer* image = Buffer(1280 * lines, 1280);
    CountedBuffer* meta = Buffer(sizeof(sMetaData), 0);
    CountedBuffer* host = Buffer(kInputAt + 4 + 640 * 480 * 2, 0);
    auto& header = *host->Data<sCIspMetaDataShared>(0);
    header.sectionCount = kHostMetaSections;
    header.sectionOffset[32] = kInputAt;
    return {image, meta, host};
  }
  /// What the sink does with the posted pool buffers: gives them back.
  void ConsumeSent(sSink& frames) {
    for (const vrm::vrmMsg& m : frames.Take()) {
      for (vrm::CBuffer* b : m.BufferList()) {
        const bool ours = std::any_of(buffers_.begin(), buffers_.end(),
                                      [b](const auto& mine) { return mine.get() == b; });
        if (b != nullptr && !ours) {
          b->Release();
        }
      }
    }
  }
};

TEST_F(FrontStereoPath, APairRunsThreePassesAndPostsItsDepth) {
  sSink frames(*filter_, CPDEPROC_OUTPUT_FRAME);
  std::vector<vrm::CBuffer*> ir = DrusaFrame(1);
  probe_.Frame(Pin(3, 1), ir);
  EXPECT_EQ(probe_.frameType(), 0u);
  probe_.Complete();  // the structured-light pass; the infrared frame stays
  EXPECT_EQ(probe_.busy(), 0);
  for (const vrm::vrmMsg& m : frames.Take()) {
    const auto list = m.BufferList();
    Consume(std::vector<vrm::CBuffer*>(list.begin() + 1, list.end()));
  }
  const auto& out = probe_.Out(CPDE_USECASE_FRONT_STEREO);
  vrm::CBuffer* fallback = out.pool6;
  std::vector<vrm::CBuffer*> colour = ColourFrame();
  std::memset(colour[0]->Data<uint8_t>(0), 0x3C, 64);
  probe_.Frame(Pin(2, 1), colour);
  EXPECT_EQ(probe_.frameType(), 4u);
  EXPECT_EQ(probe_.RegsType(), kRegsCrop);
  EXPECT_EQ(Reg(kRmaAddress[1]), Address(colour[0]->Data<uint8_t>(0)));
  // The host keeps the colour image in its metadata's section.
  EXPECT_EQ(colour[2]->Data<uint8_t>(0)[kInputAt + 4], 0x3C);
  probe_.Complete();
  EXPECT_EQ(probe_.frameType(), 5u);
  EXPECT_EQ(probe_.RegsType(), kRegsCropFit);
  EXPECT_EQ(Reg(kRmaAddress[0]), Address(ir[0]->Data<uint8_t>(0)));
  EXPECT_EQ(Reg(kWmaAddress[0]), Address(fallback->Data<uint8_t>(0)));
  EXPECT_TRUE(order_.empty());
  std::vector<vrm::CBuffer*> posted = {out.pool0, out.pool1, out.pool2,
                                       out.pool3, out.pool4, out.pool6};
  probe_.Complete();
  const auto sent = frames.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].BufferList().size(), 7u);
  EXPECT_EQ(sent[0].header.SizeCode(), 120);
  uint32_t valid = 0;
  std::memcpy(&valid, ir[2]->Data<uint8_t>(0) + kDepthAt + 364, 4);
  EXPECT_EQ(valid, 1u);
  ExpectAllReleasedOnce();
  Consume(posted);
  ExpectPoolsFull();
}

TEST(FrontStereoFill, InvalidValuesTakeTheSecondImagesOnlyWithinBothImages) {
  // 5 x 3 values; the second image has room for two rows only, the depth a stride of 12 bytes.
  std::vector<uint16_t> depth(18, 0x1FFF);
  depth[7] = 77;
  std::vector<uint16_t> other(14);
  for (size_t i = 0; i < other.size(); ++i) {
    other[i] = static_cast<uint16_t>(100 + i);
  }
  pde_proc::FillInvalidDepth(reinterpret_cast<uint8_t*>(depth.data()), 12, 36,
                             reinterpret_cast<const uint8_t*>(other.data()), 11, 28, 5, 3);
  // Rows 0 and 1 filled to the width (the second image's stride 11 taken as 10); the sixth value
  // of each row and the third row untouched.
  const std::vector<uint16_t> expected = {100,    101,    102,    103,    104,    0x1FFF,
                                          105,    77,     107,    108,    109,    0x1FFF,
                                          0x1FFF, 0x1FFF, 0x1FFF, 0x1FFF, 0x1FFF, 0x1FFF};
  EXPECT_EQ(depth, expected);
}

TEST_F(FrontStereoPath, TheColourPassTakesAtMost602112Values) {
  sSink frames(*filter_, CPDEPROC_OUTPUT_FRAME);
  auto& out = probe_.Out(CPDE_USECASE_FRONT_STEREO);
  for (auto [w, h, runs] : {std::tuple{784, 768, true}, std::tuple{785, 768, false}}) {
    out.width = static_cast<uint16_t>(w);
    out.height = static_cast<uint16_t>(h);
    probe_.Frame(Pin(3, 1), DrusaFrame(1));
    probe_.Complete();
    bus_.regs->At(kGoRma1) = 0;
    probe_.Frame(Pin(2, 1), ColourFrame());
    EXPECT_EQ(Reg(kGoRma1) != 0, runs) << w;
    if (runs) {
      probe_.Complete();
      probe_.Complete();
    }
    EXPECT_EQ(probe_.busy(), 0);
    ConsumeSent(frames);
  }
  ExpectAllReleasedOnce();
  ExpectPoolsFull();
}

TEST_F(FrontStereoPath, TheNextPairsColourPassIsServedTheImageTheFirstOneKept) {
  sSink frames(*filter_, CPDEPROC_OUTPUT_FRAME);
  uint64_t colourImage[2] = {};
  for (uint64_t& source : colourImage) {
    probe_.Frame(Pin(3, 1), DrusaFrame(1));
    probe_.Complete();
    probe_.Frame(Pin(2, 1), ColourFrame());
    ASSERT_EQ(probe_.frameType(), 4u);
    source = bus_.pio.packets.at(0).source.address;
    probe_.Complete();
    probe_.Complete();
    ConsumeSent(frames);
  }
  // The first pair's colour pass built its image (the working one) and kept it; the second's
  // was copied from where it was kept.
  EXPECT_NE(colourImage[1], colourImage[0]);
  ExpectAllReleasedOnce();
  ExpectPoolsFull();
}

TEST_F(FrontStereoPath, ACalibrationWithdrawnWhileTheColourPassIsConfiguredLeavesThePassItsOwn) {
  sSink frames(*filter_, CPDEPROC_OUTPUT_FRAME);
  // A colour frame that comes alone takes outputs of its own channel.
  pools_.push_back(std::make_unique<sOnePool>(*filter_, 6, 2 << 20, 2048, 2, wired_));
  sCalibrationFile refused(calibration_, 64);
  // The host's next file is refused on the controller's task while the colour pass powers the
  // engine up: from then on no record is in use.
  power_.onSwitchOn = [&] { EXPECT_EQ(filter_->DrusaSetCalib(&refused.command), 0); };
  bus_.regs->At(kGoRma1) = 0;
  probe_.Frame(Pin(2, 1), ColourFrame());
  EXPECT_EQ(probe_.calibration(), nullptr);
  EXPECT_EQ(probe_.frameType(), 4u);
  EXPECT_EQ(Reg(kGoRma1), 1u);  // built from the record that the frame took
  probe_.Complete();            // no infrared frame to pair with: the pair is given back
  EXPECT_EQ(probe_.busy(), 0);
  bus_.regs->At(kGoRma1) = 0;
  probe_.Frame(Pin(2, 1), ColourFrame());
  EXPECT_EQ(Reg(kGoRma1), 0u);  // nothing to build from
  ConsumeSent(frames);
  ExpectAllReleasedOnce();
  ExpectPoolsFull();
}

class FrontStereoOnTheEngine : public FrontStereoPath {
 protected:
  FrontStereoOnTheEngine() : FrontStereoPath(true) {}
};

TEST_F(FrontStereoOnTheEngine, ThePairsThreePassesReadAndWriteOnlyTheBuffersTheyAreGiven) {
  sSink frames(*filter_, CPDEPROC_OUTPUT_FRAME);
  const sim::DepthEngine& engine = *bus_.engine;
  std::vector<uint32_t> types;
  const auto finish = [&] {
    types.push_back(probe_.frameType());
    bus_.clock.AdvanceTo(bus_.clock.Now() + 50 * sim::kMillisecond);
    ASSERT_FALSE(engine.busy());
    probe_.Complete();
  };
  probe_.Frame(Pin(3, 1), DrusaFrame(1));
  finish();
  probe_.Frame(Pin(2, 1), ColourFrame());
  finish();
  finish();
  EXPECT_EQ(types, (std::vector<uint32_t>{0, 4, 5}));
  ASSERT_EQ(engine.passes().size(), 3u);
  ExpectEveryPassWithinItsBuffers();
  EXPECT_EQ(probe_.busy(), 0);
  ConsumeSent(frames);
  ExpectAllReleasedOnce();
  ExpectPoolsFull();
}

TEST_F(FrontStereoPath, AColourImageShorterThanTheEngineReadsIsDeclined) {
  sSink frames(*filter_, CPDEPROC_OUTPUT_FRAME);
  probe_.Frame(Pin(3, 1), DrusaFrame(1));
  probe_.Complete();
  for (const vrm::vrmMsg& m : frames.Take()) {
    const auto list = m.BufferList();
    Consume(std::vector<vrm::CBuffer*>(list.begin() + 1, list.end()));
  }
  bus_.regs->At(kGoRma1) = 0;
  vrm::CNativeRig::LogTake();
  probe_.Frame(Pin(2, 1), ColourFrame(240));
  EXPECT_EQ(Reg(kGoRma1), 0u);
  EXPECT_EQ(probe_.busy(), 0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("the colour image does not hold what the engine reads"),
            std::string::npos);
}

TEST_F(DepthFilter, ASplitPdFrameIsMeasuredOnceItsGeometryHoldsAndPostedToTheFocusFilter) {
  std::unique_ptr<CPIODMA> pio = std::make_unique<CPIODMA>("PIO2", nullptr, pio::kSecondEngine);
  std::vector<std::unique_ptr<sOnePool>> pools;
  pools.push_back(std::make_unique<sOnePool>(*filter_, 7, 1 << 20, 0, 1));
  pools.push_back(std::make_unique<sOnePool>(*filter_, 8, 1 << 20, 0, 1));
  sSink focus(*filter_, CPDEPROC_OUTPUT_PDAF, 1);
  auto frame = [&](uint32_t w, uint32_t h, uint32_t s, uint8_t dense, size_t bytes) {
    buffers_.push_back(std::make_unique<CountedBuffer>(&order_, next_++, bytes, s));
    vrm::CBuffer* image = buffers_.back().get();
    buffers_.push_back(std::make_unique<CountedBuffer>(&order_, next_++, sizeof(sMetaData)));
    sMetaData& m = buffers_.back()->As<sMetaData>();
    m.splitPdWidth = w;
    m.splitPdHeight = h;
    m.splitPdStride = s;
    m.splitPdDense[1] = dense;
    m.splitPdRoi[2] = w;
    m.splitPdRoi[3] = h;
    return std::vector<vrm::CBuffer*>{image, buffers_.back().get()};
  };
  auto copies = [&] { return bus_.pio.commands; };
  const uint32_t before = copies();
  probe_.Frame(Pin(1, 4), frame(1024, 384, 2048, 0, 2 * 2048 * 384));
  EXPECT_EQ(probe_.frameType(), 6u);
  EXPECT_EQ(probe_.RegsType(), kRegsSplitPd);
  const uint32_t once = copies();
  EXPECT_GT(once, before);
  vrm::CBuffer* dx = probe_.Out(CPDE_USECASE_SPLIT_PD).pool7;
  probe_.Complete();
  const auto sent = focus.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].BufferList().size(), 3u);
  EXPECT_EQ(sent[0].BufferList()[0], dx);
  EXPECT_EQ(sent[0].header.SizeCode(), 160);
  for (vrm::CBuffer* b : {sent[0].BufferList()[0], sent[0].BufferList()[1]}) {
    b->Release();
  }
  auto consume = [&] {
    for (const vrm::vrmMsg& m : focus.Take()) {
      m.BufferList()[0]->Release();
      m.BufferList()[1]->Release();
    }
  };
  // The same geometry is not handed to the engine again; the denser decimation alone is.
  probe_.Frame(Pin(1, 4), frame(1024, 384, 2048, 0, 2 * 2048 * 384));
  EXPECT_EQ(copies(), once);
  probe_.Complete();
  consume();
  probe_.Frame(Pin(1, 4), frame(1024, 384, 2048, 1, 2 * 2048 * 384));
  EXPECT_GT(copies(), once);
  probe_.Complete();
  consume();
  // A frame too short for both halves, or too few lines to decimate into the output windows,
  // is given back before the engine starts.
  for (const auto& [h, bytes] : {std::pair{384u, 2048u * 384}, std::pair{10u, 2u * 2048 * 10}}) {
    bus_.regs->At(0x3C) = 0;
    probe_.Frame(Pin(1, 4), frame(1024, h, 2048, 1, bytes));
    EXPECT_EQ(bus_.regs->At(0x3C), 0u) << h;
    EXPECT_EQ(probe_.busy(), 0) << h;
  }
  // A geometry whose image does not reach the engine in time is not run on; the next frame
  // carries it again.
  bus_.pio.hold = true;
  bus_.regs->At(0x3C) = 0;
  vrm::CNativeRig::LogTake();
  probe_.Frame(Pin(1, 4), frame(512, 384, 1024, 0, 2 * 1024 * 384));
  EXPECT_EQ(bus_.regs->At(0x3C), 0u);
  EXPECT_EQ(probe_.busy(), 0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("did not end within"), std::string::npos);
  bus_.CompleteHeld();
  const uint32_t failed = copies();
  probe_.Frame(Pin(1, 4), frame(512, 384, 1024, 0, 2 * 1024 * 384));
  EXPECT_GT(copies(), failed);
  EXPECT_NE(bus_.regs->At(0x3C), 0u);
  probe_.Complete();
  consume();
  ExpectAllReleasedOnce();
  for (const auto& p : pools) {
    EXPECT_EQ(p->p->BufferInPoolGet(), 1u);
  }
}

}  // namespace
}  // namespace irisk
