// The focus-engine processing filter's state machine, driven from outside through its pins, its
// command and its two interrupt handlers: a frame with focus-engine output completes after both
// interrupts in either order and is posted with its output; one without completes on the pipe
// interrupt alone; a second frame waits in the next slot and a third is dropped; a stop while busy
// waits for the unit's interrupts, within its bound, and never gives back a buffer that the unit
// may still write; split frames; the unit's rate; a frame whose interrupts never come; the
// crosstalk tables loaded at start; and the sensor command.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/tests/board_fixture.h"
#include "irisk/drivers/frontend/CAFEProcDrvWexa.h"
#include "irisk/drivers/frontend/tests/config_drv_double.h"
#include "irisk/pdaf/afeproc/CAFEProc.h"
#include "irisk/pdaf/afeproc/tests/afe_proc_units.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "irisk/records/pdaf/sensor_unit.h"
#include "irisk/resources/CIspRTResourceManager.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/pools/CTaskPool.h"
#include "vrm/port/kernel.h"
#include "vrm/testing/CFilterHarness.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

/// Records what the filter programs instead of touching registers.
class CFakeUnit : public CAFEProcDrvWexa {
 public:
  explicit CFakeUnit(uint32_t instance) : CAFEProcDrvWexa("Unit", nullptr, instance, 0) {}
  int Setup(const PDAF::ISP::AFEProc& params, vrm::CBuffer* buffer, bool* outputReady,
            bool) override {
    ++setups;
    inputSize = params.inputSize;
    levelGain = params.gain[0] & 0xFFFF;
    *outputReady = params.afe.outputBytes != 0;
    if (*outputReady) {
      written.push_back(buffer);
    }
    return 0;
  }
  int Bypass(uint32_t, uint32_t, uint32_t width, uint32_t height) override {
    bypassSize = width | height << 16;
    return 0;
  }
  int SetFPXTables(const PDAF::ISP::FPX& fpx) override {
    ++fpxLoads;
    std::memcpy(crosstalk.data(), fpx.crosstalk, sizeof fpx.crosstalk);
    return 0;
  }
  int setups = 0;
  int fpxLoads = 0;
  std::vector<uint32_t> crosstalk =
      std::vector<uint32_t>(sizeof(PDAF::ISP::FPX::crosstalk) / sizeof(uint32_t));
  uint32_t inputSize = 0;
  uint32_t bypassSize = 0;
  uint32_t levelGain = 0;              // the level stage's gain, 4.12
  std::vector<vrm::CBuffer*> written;  // the output buffers it was given, in order
};

class AFEProcFilter : public ::testing::Test {
 protected:
  AFEProcFilter() {
    CIspRTResourceManager::instance = &resources_;
    filter_ = std::make_unique<CAFEProcWexa>("AFEProc00", nullptr, 10, 0);
    const PDAF::SensorDescr& d = PDAF::SENSORDESCR_IG_IMX343_1X1HVC;
    EXPECT_EQ(filter_->ConfigSensorSet(PDAF::Sensor{&d, nullptr, {0, 0, d.sizeX, d.sizeY}, 1, 1}),
              0);
    harness_ = std::make_unique<vrm::CFilterHarness>(*filter_, 2, 1);
    filter_->BindBufferPool(0, &outputs_);
    Settle();
  }
  ~AFEProcFilter() override {
    harness_.reset();
    filter_.reset();
    CIspRTResourceManager::instance = nullptr;
  }

  static void Settle() { vrm::os::TaskDelay(2); }

  /// Posts one frame; its metadata says where the focus pixels are read.
  vrm::CBuffer* Frame(uint64_t timestampUs, uint8_t split = 0, uint32_t pipe = 0,
                      uint16_t whiteLevelGain = 0) {
    vrm::CBuffer* b = metas_.Get(vrm::kNoWait);
    EXPECT_NE(b, nullptr);
    auto* m = b->Data<sMetaData>();
    std::memset(m, 0, sizeof(*m));
    m->timestamp = timestampUs * (IspTimestampFrequency() / 1'000'000);
    m->pdaf.sensorCrop[2] = 4000;
    m->pdaf.sensorCrop[3] = 3000;
    m->pdaf.splitFlag = split;
    m->captureCore.whiteLevelGain = whiteLevelGain;
    m->ae.analogGain = gains_.analog;
    m->ae.sensorDigitalGain = gains_.sensorDigital;
    m->ae.ispGain = gains_.isp;
    m->pedestalGain = gains_.pedestal;
    sFrameExtraInfo extra{};
    extra.width = 4000;
    extra.height = 3000;
    extra.bank = pipe;
    // The pipe takes its own reference; the test keeps this one to look at the metadata.
    vrm::CBuffer* list[] = {b};
    EXPECT_EQ(harness_->Post(0, vrm::vrmMsg::Buffers(list, &extra, sizeof(extra))), 0);
    Settle();
    return b;
  }
  void PipeDone() {
    CAFEProc::ISRAfePipeIRQ(filter_.get(), 1u << 9, eHemrikInterruptSource{59});
    Settle();
  }
  void DmaDone() {
    CAFEProc::ISRAfeProcIRQ(filter_.get(), 1u, eHemrikInterruptSource{60});
    Settle();
  }
  /// Stops the filter from a task of its own, as the image flow does, so that the test can play
  /// the unit meanwhile.
  void StopBegin() {
    filter_->ShowCmdSendWarnMsg(false);
    stopped_ = false;
    const auto entry = [](void* argument) {
      auto* self = static_cast<AFEProcFilter*>(argument);
      self->stopResult_ = self->filter_->Stop();
      self->stopped_ = true;
    };
    stopper_ = vrm::CTaskPool::instance->Spawn("STOPPER", 20, 4096, entry, this);
    ASSERT_NE(stopper_, 0);
    Settle();
  }
  int StopEnd() {
    vrm::CTaskPool::instance->WaitTillDie(stopper_);
    return stopResult_;
  }
  bool Delivered(vrm::vrmMsg* m) { return harness_->Out(0).Pend(m, vrm::kNoWait) == 0; }
  /// Releases whatever has been posted.
  void Drain() {
    vrm::vrmMsg m;
    while (Delivered(&m)) {
      m.buffers.list[0]->Release();
      m.buffers.list[1]->Release();
    }
  }

  /// The gains that the next frames' exposure records give, 8.8; none at first.
  struct sGains {
    uint16_t analog, sensorDigital, isp, pedestal;
  } gains_{};
  vrm::CNativeRig rig_;
  CFakeUnit unit0_{0};
  CFakeUnit unit1_{1};
  CTestAFEProcUnits resources_{&unit0_, &unit1_};
  const uint64_t metaSizes_[1] = {sizeof(sMetaData)};
  const uint64_t outputSizes_[1] = {256 * 1024};
  const uint64_t alignments_[1] = {64};
  vrm::CBufferPoolStatic metas_{"Meta", nullptr, 4, 1, metaSizes_, alignments_};
  vrm::CBufferPoolStatic outputs_{"AFEOut", nullptr, 2, 1, outputSizes_, alignments_};
  std::unique_ptr<CAFEProcWexa> filter_;
  std::unique_ptr<vrm::CFilterHarness> harness_;
  vrm::Task stopper_ = 0;
  std::atomic<int> stopResult_{1};
  std::atomic<bool> stopped_{false};
};

TEST_F(AFEProcFilter, AFrameWithOutputNeedsBothInterruptsInEitherOrder) {
  EXPECT_EQ(filter_->StateGet(), CAFEProc::kReady);
  for (bool dmaFirst : {false, true}) {
    vrm::CBuffer* meta = Frame(dmaFirst ? 100'000 : 0);
    ASSERT_EQ(filter_->StateGet(), CAFEProc::kBusy);
    const auto& block = meta->Data<sMetaData>()->afeProc;
    EXPECT_EQ(block.programmed, 1);
    ASSERT_EQ(block.outputReady, 1);
    EXPECT_EQ(block.dataSource, kAFEDataSourceUnit0);
    EXPECT_NE(block.outputSize, 0u);
    dmaFirst ? DmaDone() : PipeDone();
    EXPECT_EQ(filter_->StateGet(), CAFEProc::kBusy) << "one interrupt is not enough";
    dmaFirst ? PipeDone() : DmaDone();
    EXPECT_EQ(filter_->StateGet(), CAFEProc::kReady);
    vrm::vrmMsg posted;
    ASSERT_TRUE(Delivered(&posted));
    EXPECT_EQ(posted.buffers.list[0], meta);
    ASSERT_NE(posted.buffers.list[1], nullptr);
    posted.buffers.list[0]->Release();
    posted.buffers.list[1]->Release();
    meta->Release();
  }
  EXPECT_EQ(outputs_.BufferInPoolGet(), 2u);
  EXPECT_EQ(metas_.BufferInPoolGet(), 4u);
}

TEST_F(AFEProcFilter, ASecondFrameWaitsAndAThirdIsDropped) {
  vrm::CBuffer* first = Frame(0);
  vrm::CBuffer* second = Frame(100'000);
  EXPECT_EQ(filter_->StateGet(), CAFEProc::kBusyNext);
  vrm::CNativeRig::LogTake();
  vrm::CBuffer* third = Frame(200'000);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("input dropped, state ="), std::string::npos);
  EXPECT_EQ(third->Data<sMetaData>()->afeProc.programmed, 0);
  EXPECT_EQ(third->GetRetain(), 1) << "the filter let its reference go";
  DmaDone();
  PipeDone();
  EXPECT_EQ(filter_->StateGet(), CAFEProc::kBusy) << "the held frame is now in flight";
  Drain();
  DmaDone();
  PipeDone();
  EXPECT_EQ(filter_->StateGet(), CAFEProc::kReady);
  Drain();
  for (vrm::CBuffer* b : {first, second, third}) {
    b->Release();
  }
  EXPECT_EQ(metas_.BufferInPoolGet(), 4u);
}

TEST_F(AFEProcFilter, SplitFramesHalveTheUnitAndBypassTheOther) {
  vrm::CBuffer* meta = Frame(0, 1);
  EXPECT_EQ(unit0_.inputSize & 0x1FFF3FFF, 4000u | 1500u << 16);
  EXPECT_EQ(unit1_.bypassSize, 4000u | 1500u << 16);
  DmaDone();
  PipeDone();
  vrm::vrmMsg posted = harness_->Take(0);
  posted.buffers.list[0]->Release();
  posted.buffers.list[1]->Release();
  meta->Release();
}

TEST_F(AFEProcFilter, AStopWhileBusyWaitsForTheUnitToFinishItsFrames) {
  vrm::CBuffer* first = Frame(0);
  vrm::CBuffer* second = Frame(100'000);
  ASSERT_EQ(filter_->StateGet(), CAFEProc::kBusyNext);
  ASSERT_EQ(outputs_.BufferInPoolGet(), 0u);
  StopBegin();
  EXPECT_EQ(filter_->StateGet(), CAFEProc::kBusyNextStopping);
  EXPECT_FALSE(stopped_) << "the stop waits for the unit";
  EXPECT_EQ(outputs_.BufferInPoolGet(), 0u) << "the unit may still write both outputs";
  PipeDone();
  EXPECT_EQ(filter_->StateGet(), CAFEProc::kBusyNextStopping) << "the output is not written yet";
  DmaDone();
  EXPECT_EQ(filter_->StateGet(), CAFEProc::kBusyStopping);
  vrm::vrmMsg posted;
  ASSERT_TRUE(Delivered(&posted)) << "a frame that finishes during the stop is passed on";
  EXPECT_EQ(posted.buffers.list[0], first);
  posted.buffers.list[0]->Release();
  posted.buffers.list[1]->Release();
  EXPECT_EQ(outputs_.BufferInPoolGet(), 1u);
  EXPECT_FALSE(stopped_);
  DmaDone();
  PipeDone();
  EXPECT_EQ(StopEnd(), 0);
  EXPECT_EQ(filter_->StateGet(), CAFEProc::kStandby);
  EXPECT_EQ(filter_->UnitIndexGet(), -1);
  Drain();
  EXPECT_EQ(outputs_.BufferInPoolGet(), 2u);
  EXPECT_EQ(first->GetRetain(), 1) << "the filter let its reference go";
  EXPECT_EQ(second->GetRetain(), 1);
  first->Release();
  second->Release();
  filter_->Start();
  Settle();
  EXPECT_EQ(filter_->StateGet(), CAFEProc::kReady);
}

TEST_F(AFEProcFilter, AStopThatTheUnitNeverAnswersKeepsTheOutputItMayStillWrite) {
  vrm::CBuffer* first = Frame(0);
  vrm::CBuffer* second = Frame(100'000);
  ASSERT_EQ(unit0_.written.size(), 2u);
  DmaDone();  // the first frame's output is written; its pipe-done and all of the second never come
  Drain();
  ASSERT_EQ(outputs_.BufferInPoolGet(), 1u);
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(filter_->Stop(), -1) << "the bound ran out";
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("stop: unit 0 still busy after 200 ms"), std::string::npos) << log;
  EXPECT_NE(log.find("stop: no DMA done from unit 0, its output buffer is kept"),
            std::string::npos);
  EXPECT_EQ(filter_->StateGet(), CAFEProc::kStandby);
  EXPECT_EQ(filter_->UnitIndexGet(), -1);
  EXPECT_EQ(first->GetRetain(), 1);
  EXPECT_EQ(second->GetRetain(), 1) << "the metadata is not the unit's to write";
  EXPECT_EQ(outputs_.BufferInPoolGet(), 1u) << "the second output stays out of the pool";
  EXPECT_EQ(unit0_.written[1]->GetRetain(), 1);
  // The unit finishes long after: what it wrote was nobody else's.
  unit0_.written[1]->Release();
  EXPECT_EQ(outputs_.BufferInPoolGet(), 2u);
  first->Release();
  second->Release();
  filter_->Start();
  Settle();
  EXPECT_EQ(filter_->StateGet(), CAFEProc::kReady);
}

TEST_F(AFEProcFilter, AStopThatNobodyWaitsForEndsTheFrameAndKeepsItsOutput) {
  vrm::CBuffer* meta = Frame(0);
  ASSERT_EQ(filter_->StateGet(), CAFEProc::kBusy);
  vrm::CNativeRig::LogTake();
  filter_->CmdSend(vrm::kCmdStop, vrm::kNoWait);
  Settle();
  EXPECT_NE(vrm::CNativeRig::LogTake().find("its output buffer is kept"), std::string::npos);
  EXPECT_EQ(filter_->StateGet(), CAFEProc::kStandby);
  EXPECT_EQ(meta->GetRetain(), 1);
  EXPECT_EQ(outputs_.BufferInPoolGet(), 1u);
  unit0_.written[0]->Release();
  meta->Release();
}

// The level stage scales the focus pixels by the frame's white-level gain, 8.8 in the metadata and
// 4.12 in the stage: none counts as unity, and 16 or more saturates.
TEST_F(AFEProcFilter, TheLevelStageTakesTheFramesWhiteLevelGain) {
  const struct {
    uint16_t white;
    uint32_t gain;
  } cases[] = {{0, 0x1000}, {256, 0x1000}, {300, 4800}, {4095, 0xFFF0}, {4096, 0xFFFF}};
  for (const auto& c : cases) {
    vrm::CBuffer* meta = Frame(0, 0, 0, c.white);
    EXPECT_EQ(unit0_.levelGain, c.gain) << "white-level gain " << c.white;
    DmaDone();
    PipeDone();
    Drain();
    meta->Release();
  }
}

// The focus pixels' correction and the unit's noise tables follow the gains that the frame's
// exposure record gives: the sensor's analogue and digital gains, and the ISP's gain on top of the
// black-level compensation. A gain that the frame does not give counts as unity.
TEST_F(AFEProcFilter, TheFocusPixelsNoiseFollowsTheExposureRecordsGains) {
  const PDAF::SensorDescr& d = PDAF::SENSORDESCR_IG_IMX343_1X1HVC;
  const PDAF::Sensor sensor{&d, nullptr, {0, 0, d.sizeX, d.sizeY}, 1, 1};
  const struct {
    sGains frame;
    uint16_t a, b;
    uint32_t c;
  } cases[] = {
      {{0, 0, 0, 0}, 256, 256, 256},
      {{512, 384, 512, 300}, 512, 384, 600},
      {{1024, 256, 0, 256}, 1024, 256, 256},
      {{256, 1024, 4096, 2048}, 256, 1024, 32768},
  };
  auto expected = std::make_unique<PDAF::ISP::AFEProc>();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " x " << c.b << " x " << c.c);
    // The fixture's frame: the whole 4000 x 3000 crop at the sensor's origin, no black level, a
    // unity level gain and white balance, no lens, motion or noise model, focus-engine output on.
    PDAF::ISP::AFEProc::Input in{};
    in.width = in.w = 4000;
    in.height = in.h = 3000;
    in.binX = in.binY = 1;
    in.noise0 = 0x40000;
    in.noise1 = 0x20000;
    in.noise2 = 0x2000;
    in.gainA = c.a;
    in.gainB = c.b;
    in.gainC = c.c;
    in.levelGain = in.gainRed = in.gainGreen = in.gainBlue = 0x1000;
    in.pdpEnable = in.distanceCorrection = in.lensCorrection = 1;
    in.fpxEnable = in.fpcEnable = 1;
    in.afeWindows = in.afeOutput = 1;
    *expected = {};
    expected->Gen(sensor, in);

    gains_ = c.frame;
    vrm::CBuffer* meta = Frame(0);
    const PDAF::ISP::AFEProc& programmed = filter_->ConfigGet();
    EXPECT_EQ(std::memcmp(programmed.noiseTable, expected->noiseTable, sizeof expected->noiseTable),
              0);
    EXPECT_EQ(std::memcmp(programmed.fpc.threshold, expected->fpc.threshold,
                          sizeof expected->fpc.threshold),
              0);
    EXPECT_EQ(std::memcmp(programmed.afe.noiseTable, expected->afe.noiseTable,
                          sizeof expected->afe.noiseTable),
              0);
    DmaDone();
    PipeDone();
    Drain();
    meta->Release();
  }
}

TEST_F(AFEProcFilter, FramesOutsideTheTwoUnitsStayUnprogrammed) {
  vrm::CBuffer* meta = Frame(0, 0, 2);
  EXPECT_EQ(meta->Data<sMetaData>()->afeProc.programmed, 0);
  EXPECT_EQ(filter_->StateGet(), CAFEProc::kReady);
  EXPECT_EQ(unit0_.setups, 0);
  meta->Release();
}

// The ISP's top level as a register file whose time code counts at 6 MHz, and the system
// configurator over it, which gives the filter its clock.
class AFEProcClocked : public AFEProcFilter {
 protected:
  static constexpr uint32_t kBoard = 172;
  board_testing::CRegisterFile registers_;
  const bool booted_ = (board_testing::CBootInfo::Set(kBoard, {}), true);
  CSystemConfiguratorWexa configurator_{"SysConfigurator", nullptr, false};
};

TEST_F(AFEProcClocked, TheUnitRunsAtMostThirtyFramesASecond) {
  ASSERT_NE(IspTimestampFrequency(), 0u);
  struct Case {
    uint64_t startUs;
    uint64_t periodUs;
    int programmed;  // of six frames
  };
  // 20 ms apart, every second frame is programmed (19 rate ticks of 32); 40 ms apart, all.
  for (const Case c : {Case{1'000'000, 20'000, 3}, Case{2'000'000, 40'000, 6},
                       Case{3'000'000, 33'000, 6}, Case{4'000'000, 25'000, 3}}) {
    int programmed = 0;
    for (uint64_t i = 0; i < 6; ++i) {
      vrm::CBuffer* meta = Frame(c.startUs + i * c.periodUs);
      if (meta->Data<sMetaData>()->afeProc.programmed != 0) {
        ++programmed;
        DmaDone();
        PipeDone();
        Drain();
      }
      EXPECT_EQ(filter_->StateGet(), CAFEProc::kReady);
      meta->Release();
    }
    EXPECT_EQ(programmed, c.programmed) << c.periodUs;
  }
  EXPECT_EQ(outputs_.BufferInPoolGet(), 2u);
}

TEST_F(AFEProcClocked, AFrameWhoseInterruptsNeverComeIsFinishedByALaterOne) {
  vrm::CBuffer* lost = Frame(0);
  ASSERT_EQ(filter_->StateGet(), CAFEProc::kBusy);
  ASSERT_EQ(outputs_.BufferInPoolGet(), 1u);
  // Within the unit's time a second frame waits for the first.
  vrm::os::TaskDelay(50);
  vrm::CBuffer* waiting = Frame(50'000);
  EXPECT_EQ(filter_->StateGet(), CAFEProc::kBusyNext);
  DmaDone();
  PipeDone();
  Drain();
  EXPECT_EQ(lost->GetRetain(), 1);
  // The second never completes: past the unit's time the next frame finishes it, unposted. Its
  // output, which the unit never said it wrote, stays out of the pool: the transfer may be late.
  vrm::CNativeRig::LogTake();
  vrm::os::TaskDelay(150);
  vrm::CBuffer* next = Frame(200'000);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("frame interrupts missing, frame finished"), std::string::npos);
  EXPECT_NE(log.find("no DMA done from unit 0, its output buffer is kept"), std::string::npos)
      << log;
  EXPECT_EQ(waiting->GetRetain(), 1) << "the filter let its reference go";
  EXPECT_EQ(next->Data<sMetaData>()->afeProc.programmed, 1);
  EXPECT_EQ(filter_->StateGet(), CAFEProc::kBusy);
  ASSERT_EQ(unit0_.written.size(), 3u);
  EXPECT_NE(unit0_.written[2], unit0_.written[1]);
  EXPECT_EQ(outputs_.BufferInPoolGet(), 0u) << "the late frame's output is not handed out";
  vrm::vrmMsg posted;
  EXPECT_FALSE(Delivered(&posted));
  DmaDone();
  PipeDone();
  Drain();
  EXPECT_EQ(filter_->StateGet(), CAFEProc::kReady);
  EXPECT_EQ(outputs_.BufferInPoolGet(), 1u);
  EXPECT_EQ(unit0_.written[1]->GetRetain(), 1);
  unit0_.written[1]->Release();
  EXPECT_EQ(outputs_.BufferInPoolGet(), 2u);
  for (vrm::CBuffer* b : {lost, waiting, next}) {
    b->Release();
  }
}

/// Keeps the handlers that the filter registers and what it masks, and fires a source's handlers
/// as the interrupt service routine would.
class CRecordingConfigDrv : public CConfigDrvDouble {
 public:
  void Mask(eHemrikInterruptSource source) override { masked[source] = true; }
  void Unmask(eHemrikInterruptSource source) override { masked[source] = false; }
  uint64_t Handlers(uint32_t source) const { return handlers_[source].usedCount; }
  void Fire(uint32_t source, uint32_t status) {
    for (sHandlerNode* n = handlers_[source].used; n != nullptr; n = n->next) {
      n->callback(n->context, status, eHemrikInterruptSource{source});
    }
  }
  bool masked[kInterruptSourceCount] = {};
};

TEST_F(AFEProcFilter, TheUnitsInterruptsAreTakenAtStartAndGivenUpAtStop) {
  filter_->Stop();
  Settle();
  CRecordingConfigDrv config;
  CConfigDrv::instance = &config;
  std::fill(std::begin(config.masked), std::end(config.masked), true);
  filter_->Start();
  Settle();
  // Unit 0: pipe done on source 59 (status bit 9), DMA done on source 60 (bit 0).
  EXPECT_EQ(config.Handlers(59), 1u);
  EXPECT_EQ(config.Handlers(60), 1u);
  EXPECT_FALSE(config.masked[59]);
  EXPECT_FALSE(config.masked[60]);
  EXPECT_EQ(config.Handlers(61) + config.Handlers(62), 0u) << "the other unit's are not ours";

  vrm::CBuffer* meta = Frame(0);
  ASSERT_EQ(filter_->StateGet(), CAFEProc::kBusy);
  config.Fire(59, 1u << 10);  // unit 1's pipe-done bit
  config.Fire(60, 1u << 1);
  Settle();
  EXPECT_EQ(filter_->StateGet(), CAFEProc::kBusy) << "another unit's bits finish nothing";
  config.Fire(60, 1u);
  config.Fire(59, 1u << 9);
  Settle();
  EXPECT_EQ(filter_->StateGet(), CAFEProc::kReady);
  vrm::vrmMsg posted;
  EXPECT_TRUE(Delivered(&posted));
  posted.buffers.list[0]->Release();
  posted.buffers.list[1]->Release();
  meta->Release();

  filter_->Stop();
  Settle();
  EXPECT_EQ(config.Handlers(59) + config.Handlers(60), 0u);
  EXPECT_TRUE(config.masked[59]);
  EXPECT_TRUE(config.masked[60]);
  CConfigDrv::instance = nullptr;
}

TEST(AFEProcLensShift, TruncatesToStepsThenShiftsDown) {
  struct Case {
    float position;
    int16_t shift;
  } cases[] = {
      {0.0f, 0},   {3.0f / 256, 1},  {-3.0f / 256, -2},  {-1.0f / 256, -1},  {-0.9f / 256, 0},
      {2.5f, 320}, {1000.0f, 32767}, {-1000.0f, -32768}, {std::nanf(""), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AFEProcLensShift(c.position), c.shift) << c.position;
  }
}

// With the module's calibration, a start gives both of the unit's drivers the crosstalk tables
// made from it, once: the frames that follow do not load them again. Without one, none are loaded.
TEST_F(AFEProcFilter, AStartLoadsTheCalibrationsCrosstalkTablesIntoBothDrivers) {
  EXPECT_EQ(unit0_.fpxLoads + unit1_.fpxLoads, 0) << "the fixture's sensor has no calibration";
  filter_->Stop();
  Settle();
  auto unit = std::make_unique<PDAF::SensorUnit>();
  unit->nvm.xtalk[0][0][0][0] = 0x12;
  unit->nvm.xtalk[3][1][4][5] = -3;
  const PDAF::SensorDescr& d = PDAF::SENSORDESCR_IG_IMX343_1X1HVC;
  ASSERT_EQ(filter_->ConfigSensorSet(PDAF::Sensor{&d, unit.get(), {0, 0, d.sizeX, d.sizeY}, 1, 1}),
            0);
  filter_->Start();
  Settle();
  auto expected = std::make_unique<PDAF::ISP::FPX>();
  expected->GenTables(unit.get());
  for (const CFakeUnit* u : {&unit0_, &unit1_}) {
    EXPECT_EQ(u->fpxLoads, 1);
    EXPECT_EQ(std::memcmp(u->crosstalk.data(), expected->crosstalk, sizeof expected->crosstalk), 0);
  }
  EXPECT_EQ(unit0_.crosstalk[0], 0x121212u);
  vrm::CBuffer* meta = Frame(0);
  DmaDone();
  PipeDone();
  Drain();
  meta->Release();
  EXPECT_EQ(unit0_.fpxLoads, 1);
  EXPECT_EQ(unit1_.fpxLoads, 1);
}

TEST_F(AFEProcFilter, OnlyTheSensorCommandIsKnown) {
  vrm::CNativeRig::LogTake();
  filter_->CmdSend(7, uint32_t{0}, vrm::kForever);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("unexpected command with id = 7"), std::string::npos);
  EXPECT_EQ(filter_->SensorGet().descr, &PDAF::SENSORDESCR_IG_IMX343_1X1HVC);
}

}  // namespace
}  // namespace irisk
