// The generation-12 core with a sensor that streams over the link's sideband, on a model of the
// ISP's register space: the register programming of each frame (the output DMA into the raw
// buffer, the interface's routing and its go word) and the frame's road through the front end's
// interrupts as the hardware's description orders them (V-sync, readout done, the DMA's done and
// the source done), with a go that the hardware refuses, a raw buffer too small, errors of the
// interface and a stop in the middle of a frame.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/address.h"
#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/capture/CImageCaptureCoreWexa.h"
#include "irisk/capture/CImageCaptureMultiCamWrapper.h"
#include "irisk/capture/tests/isp_identity.h"
#include "irisk/capture/tests/single_core_wrapper.h"
#include "irisk/capture/tests/thumbnail_checks.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/TunableManager.h"
#include "irisk/drivers/board/tests/board_fixture.h"
#include "irisk/drivers/frontend/CConfigDrvWexa.h"
#include "irisk/drivers/frontend/CDMADrv.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "irisk/drivers/frontend/CSensorInterfaceWexa.h"
#include "irisk/drivers/frontend/fep_index.h"
#include "irisk/drivers/frontend/tests/config_drv_double.h"
#include "irisk/drivers/frontend/tests/top_level_model.h"
#include "irisk/records/afe_proc_metadata.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/zoom.h"
#include "irisk/resources/CIspRTResourceManager.h"
#include "rtxc/rtxc.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/core/CRoot.h"
#include "vrm/io/CPipe.h"
#include "vrm/pools/CTaskPool.h"
#include "vrm/testing/CNativeRig.h"
#include "vrm/testing/CSender.h"

namespace irisk {
namespace {

using testing::HasSubstr;
using testing::Not;
using testing_model::kIsp;

constexpr int kPriority = 60;
constexpr uint16_t kWidth = 256;
constexpr uint16_t kHeight = 8;
// RAW10 packed: 16 pixels in 20 bytes.
constexpr uint32_t kStride = kWidth / 16 * 20;
constexpr uint64_t kRawBytes = uint64_t{kStride} * kHeight;

// Where the hardware's description puts what the test drives and reads.
constexpr uint32_t kSifStatus = 0x528;  // interface 0
constexpr int kSifIrq = 33;
constexpr uint32_t kSifDmaStatus = 0x6CC;
constexpr int kSifDmaIrq = 90;
constexpr uint32_t kSourceDoneStatus = 0x094;
constexpr int kSourceDoneIrq = 86;
constexpr uint32_t kGoWord = 0x2D4;  // source 0
constexpr uint32_t kTimeCodeLow = 0x0F4;
constexpr uint32_t kLatchedLow = 0x0FC;  // interface 0's V-sync time code
constexpr uint32_t kLatchedHigh = 0x100;
constexpr uint32_t kBusySources = 0x514;
constexpr uint32_t kBusyDestinations = 0x51C;
constexpr uint64_t kInterface0 = 0xC000;
constexpr uint64_t kOutputDma0 = 0x906B4;  // the write channel of interface 0
constexpr uint32_t kDmaEnable = 0x00;
constexpr uint32_t kDmaAddress = 0x14;
constexpr uint32_t kDmaStride = 0x18;
constexpr uint32_t kInSel540 = 0x4C8;

constexpr sCImageSensorConfig Mode() {
  sCImageSensorConfig mode{};
  mode.sensorId = 0x1234;
  mode.width = kWidth;
  mode.height = kHeight;
  mode.gain = 256;
  mode.maxFrameRate = 30 * 256;
  mode.minFrameRate = 256;
  mode.lineLength = 1000;
  mode.frameLength = 100;
  mode.pixelRate = 3000000;  // 30 frames per second
  mode.blackLevel = 64;
  mode.pixelFormat = kFEPixelFormatRaw10;
  return mode;
}

/// A sensor on the sideband link whose stream information is enabled; its frames are the
/// interrupts that the test raises.
class CStreamingSensor : public CImageSensorPlaceholder {
 public:
  CStreamingSensor() : CImageSensorPlaceholder("LinkSensor", nullptr, false, kModes) {
    streamInfo[0].enabled = 1;
  }
  int StreamingStart() override {
    ++starts;
    return 0;
  }
  int StreamingStop() override {
    ++stops;
    return 0;
  }
  /// The sensor's event-log entries of one kind.
  int Events(uint32_t type) const {
    int count = 0;
    for (uint32_t slot = 0; slot < EventCounterGet() && slot < 256; ++slot) {
      count += EventGet(static_cast<int>(slot)).type == type ? 1 : 0;
    }
    return count;
  }

  int starts = 0;
  int stops = 0;

 private:
  static const sCImageSensorConfig kModes[kConfigurations];
};

constexpr sCImageSensorConfig CStreamingSensor::kModes[kConfigurations] = {Mode(), Mode(), Mode()};

/// Exposes what the frame path does not reach by itself.
class CTestCore : public CImageCaptureCoreWexa {
 public:
  using CImageCaptureCoreWexa::CheckDestinations;
  using CImageCaptureCoreWexa::CImageCaptureCoreWexa;
  using CImageCaptureCoreWexa::InterruptsControl;
  using CImageCaptureCoreWexa::meta_;
  using CImageCaptureCoreWexa::NonImageBufferRequest;
  using CImageCaptureCoreWexa::RawBufferRequest;
  using CImageCaptureCoreWexa::sifrActive_;
  using CImageCaptureCoreWexa::thumbnailParameters_;
};

using CTestWrapper = CSingleCoreWrapper<CTestCore>;

/// The ISP's register banks as the model holds them, and every other device register as plain
/// storage: the LPDP receiver and the third bank keep what is written.
class CFrontEndBus final : public base::port::Bus {
 public:
  explicit CFrontEndBus(testing_model::CTopLevelModel& isp) : isp_(isp) {}

  uint64_t Load(uint64_t address, unsigned bytes) override {
    if (Plain(address)) {
      return plain_[address];
    }
    return isp_.Load(address, bytes);
  }
  void Store(uint64_t address, unsigned bytes, uint64_t value) override {
    if (Plain(address)) {
      plain_[address] = static_cast<uint32_t>(value);
      return;
    }
    isp_.Store(address, bytes, value);
  }
  void* ToPointer(uint64_t address) override { return isp_.ToPointer(address); }
  uint64_t ToAddress(const void* pointer) override { return isp_.ToAddress(pointer); }

 private:
  static bool Plain(uint64_t address) {
    const bool banks = address >= kIsp && address < kIsp + 0x200000;
    const bool system =
        address >= testing_model::kSystem && address < testing_model::kSystem + 0x2000;
    return address >= 0x2'0000'0000 && !banks && !system;
  }

  testing_model::CTopLevelModel& isp_;
  std::map<uint64_t, uint32_t> plain_;
};

/// Every status register that the front end clears by writing ones, and the go word unless the
/// go is to be refused: a go bit that clears itself is one that the hardware took, and one that
/// reads back set is one that it would not start.
std::set<uint32_t> StatusRegisters(bool refuseGo) {
  std::set<uint32_t> offsets{
      0x010, 0x024, 0x028, 0x7F4, kSifStatus, kSifDmaStatus, kSourceDoneStatus,
      0x6DC, 0x62C, 0x654};
  if (!refuseGo) {
    offsets.insert(kGoWord);
  }
  return offsets;
}

/// A receiver that records the link's set-up instead of driving the PHY.
class CLinkRecorder : public CLPDPWexa {
 public:
  CLinkRecorder() : CLPDPWexa("LPDP", nullptr, 0x2'2BAF'0000, 0) {}
  void ResolSet(uint32_t width, uint32_t height) override {
    steps.push_back("size " + std::to_string(width) + "x" + std::to_string(height));
  }
  int LinkTraining(uint32_t camera, uint16_t, int) override {
    steps.push_back("train " + std::to_string(camera));
    return 0;
  }
  void EqualizationWorkaround() override { steps.push_back("equalise"); }
  std::vector<std::string> steps;
};

/// The streaming sensor on the serial link.
class CLinkSensor : public CStreamingSensor {
 public:
  uint32_t InterfaceType() override { return 1; }
  int LpdpLinkTraining() override {
    ++trainings;
    return 0;
  }
  int trainings = 0;
};

class HardwarePath : public testing::Test {
 protected:
  void Make(bool refuseGo = false, uint64_t rawBytes = kRawBytes, CImageSensor* sensor = nullptr) {
    model_ = std::make_unique<testing_model::CTopLevelModel>(StatusRegisters(refuseGo));
    bus_ = std::make_unique<CFrontEndBus>(*model_);
    base::port::AttachBus(bus_.get());
    top_ = new CConfigDrvWexa("WexaConfigDrv", nullptr, kIsp);
    sif_ = std::make_unique<CSensorInterfaceWexa>("SensorCtrl", nullptr, kIsp + kInterface0,
                                                  kIsp + 0x100000 + kInterface0);
    if (recordLink_) {
      lpdp_ = std::make_unique<CLinkRecorder>();
    } else {
      lpdp_ = std::make_unique<CLPDPWexa>("LPDP", nullptr, 0x2'2BAF'0000, 0);
    }
    const uint64_t rawSizes[] = {rawBytes};
    raw_ = std::make_unique<vrm::CBufferPoolStatic>("Raw", nullptr, 3, 1, rawSizes, kAlignments);
    meta_ =
        std::make_unique<vrm::CBufferPoolStatic>("Meta", nullptr, 6, 1, kMetaSizes, kAlignments);
    wrapper_ = std::make_unique<CTestWrapper>(kPriority, sensor != nullptr ? sensor : &sensor_,
                                              sif_.get(), lpdp_.get());
    main_.AttachFilter(&consumer_);
    wrapper_->Run();
    CImageCaptureCore& core = Core();
    EXPECT_EQ(core.BindBufferPool(0, 0, CImageCaptureCore::kPoolRaw, raw_.get()), 0);
    EXPECT_EQ(core.BindBufferPool(0, 0, CImageCaptureCore::kPoolMeta, meta_.get()), 0);
    EXPECT_EQ(core.BindOutput(0, 0, CImageCaptureCore::kOutputMain, &main_), 0);
    wrapper_->ChannelStartAsync(0);
    EXPECT_EQ(wrapper_->WaitForAsyncStartDone(0), 0);
  }

  void TearDown() override {
    if (wrapper_ != nullptr) {
      Core().CaptureStop(0, 2000);
      Drain();
      wrapper_.reset();
    }
    placeholder_.reset();
    lpdp_.reset();
    sif_.reset();
    delete top_;
    raw_.reset();
    meta_.reset();
    base::port::AttachBus(nullptr);
  }

  CTestCore& Core() const { return *static_cast<CTestCore*>(wrapper_->Core(0)); }

  void Start() {
    ASSERT_EQ(Core().CaptureStart(0), 0);
    ASSERT_EQ(Core().StreamingStart(0), 0);
  }

  /// Raises the front end's status bits on their line, as the hardware would, and lets the
  /// capture task take what the handlers signalled.
  void Raise(uint32_t status, uint32_t bits, int irq) {
    model_->Isp(status) |= bits;
    rig_.Interrupt(irq);
    vrm::os::TaskDelay(1);
  }
  void VSync(uint64_t latched) {
    model_->Isp(kLatchedLow) = static_cast<uint32_t>(latched);
    model_->Isp(kLatchedHigh) = static_cast<uint32_t>(latched >> 32);
    model_->Isp(kTimeCodeLow) = static_cast<uint32_t>(latched + 30);
    Raise(kSifStatus, CImageCaptureCoreWexa::kSifVSync, kSifIrq);
  }
  void ReadoutDone() { Raise(kSifStatus, CImageCaptureCoreWexa::kSifReadoutDone, kSifIrq); }
  void SifDmaDone() { Raise(kSifDmaStatus, 0x002, kSifDmaIrq); }
  void SourceDone() { Raise(kSourceDoneStatus, 0x001, kSourceDoneIrq); }

  uint32_t OutputDma(uint32_t offset) { return model_->Isp(kOutputDma0 + offset); }

  /// The frames on the main output: their raw buffer's address (0 none) and metadata time.
  struct sFrame {
    uint32_t rawAddress;
    uint64_t timestamp;
    uint32_t frameCount;
  };
  std::vector<sFrame> Drain() {
    std::vector<sFrame> frames;
    vrm::vrmMsg message;
    while (main_.Pend(&message, vrm::kNoWait) == 0) {
      vrm::CBuffer* const* list = message.buffers.list;
      sFrame frame{};
      if (list[0] != nullptr) {
        frame.rawAddress = static_cast<uint32_t>(base::ToAddress(list[0]->Data()));
      }
      if (list[1] != nullptr) {
        frame.timestamp = list[1]->Data<sMetaData>()->timestamp;
        frame.frameCount = list[1]->Data<sMetaData>()->frameCount;
      }
      for (uint64_t i = 0; i < message.buffers.count; ++i) {
        if (list[i] != nullptr) {
          list[i]->Release();
        }
      }
      frames.push_back(frame);
    }
    return frames;
  }

  static constexpr uint64_t kMetaSizes[] = {sizeof(sMetaData)};
  static constexpr uint64_t kAlignments[] = {64};

  vrm::CNativeRig rig_;
  std::unique_ptr<testing_model::CTopLevelModel> model_;
  std::unique_ptr<CFrontEndBus> bus_;
  CConfigDrvWexa* top_ = nullptr;
  CStreamingSensor sensor_;
  std::unique_ptr<CImageSensorDummy> placeholder_;
  std::unique_ptr<CSensorInterfaceWexa> sif_;
  std::unique_ptr<CLPDPWexa> lpdp_;
  bool recordLink_ = false;  // the receiver records the link's set-up
  std::unique_ptr<vrm::CBufferPoolStatic> raw_;
  std::unique_ptr<vrm::CBufferPoolStatic> meta_;
  vrm::CObject consumer_{"Test", nullptr};
  vrm::CPipe main_{"Main", nullptr, 16};
  std::unique_ptr<CTestWrapper> wrapper_;
};

TEST_F(HardwarePath, AStreamStartProgramsTheOutputDmaRoutesTheInterfaceAndStartsItsSource) {
  Make();
  Start();
  EXPECT_EQ(Core().SidebandFlags() & CImageCaptureCore::kSidebandStreaming,
            CImageCaptureCore::kSidebandStreaming);
  EXPECT_EQ(sensor_.starts, 1);
  // The output DMA writes one of the raw pool's buffers at the packed stride.
  EXPECT_EQ(OutputDma(kDmaEnable) & 1, 1u);
  EXPECT_EQ(OutputDma(kDmaStride) & 0xFFC0, kStride);
  ASSERT_NE(Core().RawBuffer(), nullptr);
  const auto address = static_cast<uint32_t>(base::ToAddress(Core().RawBuffer()->Data()));
  EXPECT_EQ(OutputDma(kDmaAddress) & ~0x3Fu, address & ~0x3Fu);
  EXPECT_EQ(Core().CollectExpected(), CImageCaptureCoreWexa::kCollectSifDma);
  // Interface 0 feeds its FEP (540 + the FEP's index) and destination 535, on bank 0 for
  // channel 0, and the go word was written with its go bit.
  const uint32_t fep = GetFEPIndex(0);
  EXPECT_EQ(model_->Isp(kInSel540 + 4 * fep), 0u);
  const std::vector<uint32_t> gos = model_->WritesTo(kIsp + kGoWord);
  ASSERT_FALSE(gos.empty());
  const uint32_t go = gos.back();
  EXPECT_EQ(go & 0x3, 0x1u) << "go, bank 0";
  EXPECT_NE(go & (1u << (4 + 540 + fep - 535)), 0u);
  EXPECT_NE(go & (1u << 4), 0u);
  EXPECT_EQ(Core().MissedArmCount(), 0u);
}

TEST_F(HardwarePath, AFrameGoesFromVSyncToSourceDoneWithTheLatchedTimeAndItsRawBuffer) {
  Make();
  Start();
  const auto armed = static_cast<uint32_t>(base::ToAddress(Core().RawBuffer()->Data()));
  constexpr uint64_t kLatched = 0x1'0000'1234;
  VSync(kLatched);
  EXPECT_EQ(Core().RVSyncCount(), 0);
  ReadoutDone();
  // The frame leaves at its readout done, with the buffer the DMA was pointed at.
  std::vector<sFrame> frames = Drain();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].rawAddress, armed);
  EXPECT_EQ(frames[0].timestamp, kLatched);
  EXPECT_EQ(frames[0].frameCount, 0u);
  // The next frame is armed at once, into another buffer.
  ASSERT_NE(Core().RawBuffer(), nullptr);
  EXPECT_NE(static_cast<uint32_t>(base::ToAddress(Core().RawBuffer()->Data())), armed);
  SifDmaDone();
  EXPECT_EQ(Core().Collected(), CImageCaptureCoreWexa::kCollectSifDma);
  const int startsOfFrame = sensor_.Events(2);
  SourceDone();
  EXPECT_EQ(sensor_.Events(2), startsOfFrame + 1) << "the source done completed the frame";
  EXPECT_EQ(Core().CollectExpected(), 0u);
  EXPECT_FALSE(Core().CompletionPending());

  // The second frame carries its own latched time.
  VSync(kLatched + 200000);
  ReadoutDone();
  frames = Drain();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].timestamp, kLatched + 200000);
  EXPECT_EQ(frames[0].frameCount, 1u);
}

TEST_F(HardwarePath, ANewSensorWindowResizesTheRawDmaAtTheFrameAfterItIsTaken) {
  Make();
  Start();
  constexpr uint32_t kDmaSize = 0x20;  // width, and height at bit 16
  EXPECT_EQ(OutputDma(kDmaSize), kWidth | uint32_t{kHeight} << 16);
  sZoomParam zoom{};
  zoom.partChanged[kZoomPartSensorCrop] = 1;
  zoom.sensorCrop = {0, 0, 128, 6};
  ASSERT_EQ(Core().ZoomUpdate(0, &zoom), 0);
  // The frame under way was armed at the old size; its start takes the window, and its frame
  // sync sizes the next frame by it.
  VSync(0x1000);
  EXPECT_EQ(OutputDma(kDmaSize), kWidth | uint32_t{kHeight} << 16) << "frame 0 runs as armed";
  for (int frame = 0; frame < 2; ++frame) {
    if (frame > 0) {
      VSync(0x1000 + 100000 * frame);
    }
    ReadoutDone();
    SifDmaDone();
    SourceDone();
    EXPECT_EQ(OutputDma(kDmaSize), 128u | 6u << 16) << "after frame " << frame;
  }
  Drain();
}

TEST_F(HardwarePath, ASourceDoneBeforeTheDmaDoneLeavesTheFramePendingUntilTheDmaEnds) {
  Make();
  Start();
  VSync(1000);
  ReadoutDone();
  Drain();
  const int startsOfFrame = sensor_.Events(2);
  SourceDone();
  EXPECT_TRUE(Core().CompletionPending());
  EXPECT_EQ(sensor_.Events(2), startsOfFrame);
  SifDmaDone();
  EXPECT_FALSE(Core().CompletionPending());
  EXPECT_EQ(sensor_.Events(2), startsOfFrame + 1);
}

TEST_F(HardwarePath, AGoThatTheHardwareRefusesCountsAMissedArm) {
  Make(/*refuseGo=*/true);
  model_->Isp(kTimeCodeLow) = 600;  // the go's time
  vrm::CNativeRig::LogTake();
  Start();
  EXPECT_EQ(Core().MissedArmCount(), 1u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("missed arm 1"));
  // The interface reports the frame that started unarmed, and the next preparation knows it.
  Raise(kSifStatus, CImageCaptureCoreWexa::kSifArmStatus, kSifIrq);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("SIF not armed"));
  EXPECT_THAT(log, HasSubstr(": RVsync@0, GO@600, diff("));
  VSync(5000);
  ReadoutDone();
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("missedArmCount 2!"));
}

// In DMA+OTF mode the frame goes on as it starts; its readout done stops the raw write before
// the frame's buffer goes back to its pool.
TEST_F(HardwarePath, ADmaAndOtfFramesRawWriteStopsAtItsReadoutDone) {
  Make();
  ASSERT_EQ(Core().StreamingModeSet(0, kStreamingDmaOtf, true), 0);
  Start();
  const uint64_t enable = kIsp + kOutputDma0 + kDmaEnable;
  auto stops = [&] {
    int count = 0;
    for (uint32_t word : model_->WritesTo(enable)) {
      count += (word & 1) == 0 ? 1 : 0;
    }
    return count;
  };
  VSync(1000);
  const int before = stops();
  ReadoutDone();
  EXPECT_GT(stops(), before);
  Drain();
}

// With the thumbnail forced, each frame that is armed is first handed to the vision resize.
TEST_F(HardwarePath, AForcedThumbnailHandsEachArmedFrameToTheVisionResize) {
  Make();
  vrm::CPipe vision("Vision", nullptr, 4);
  vision.AttachFilter(&consumer_);
  ASSERT_EQ(Core().BindOutput(0, 0, 8, &vision), 0);
  ASSERT_EQ(Core().PropertyWrite(0, 0x5C0, 1), 0);
  Start();
  vrm::vrmMsg message;
  ASSERT_EQ(vision.Pend(&message, vrm::kNoWait), 0);
  ASSERT_EQ(message.buffers.count, 3u);
  EXPECT_EQ(message.buffers.list[2], Core().RawBuffer());
  for (uint64_t i = 0; i < message.buffers.count; ++i) {
    if (message.buffers.list[i] != nullptr) {
      message.buffers.list[i]->Release();
    }
  }
  Core().CaptureStop(0, 2000);
  ASSERT_EQ(Core().BindOutput(0, 0, 8, nullptr), 0);
}

// A sensor on the serial link has the link trained from both ends at each capture start, after
// the receiver took the picture's size.
TEST_F(HardwarePath, ASerialLinkSensorsLinkIsTrainedAtTheCaptureStart) {
  recordLink_ = true;
  CLinkSensor sensor;
  Make(false, kRawBytes, &sensor);
  auto* link = static_cast<CLinkRecorder*>(lpdp_.get());
  Start();
  EXPECT_EQ(link->steps, (std::vector<std::string>{"size 256x8", "train 0", "equalise"}));
  EXPECT_EQ(sensor.trainings, 1);
  Core().CaptureStop(0, 2000);
  Drain();
  wrapper_.reset();
}

TEST_F(HardwarePath, ARawBufferTooSmallDropsTheFrameAndLeavesTheDmaOff) {
  Make(false, kRawBytes - 64);
  vrm::CNativeRig::LogTake();
  Start();
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Raw output buffer unavailable frame=0"));
  EXPECT_EQ(Core().RawBuffer(), nullptr);
  EXPECT_EQ(OutputDma(kDmaEnable) & 1, 0u);
  EXPECT_EQ(Core().CollectExpected(), 0u);
  EXPECT_EQ(raw_->BufferInPoolGet(), 3u) << "every buffer went back";
  VSync(1000);
  ReadoutDone();
  for (const sFrame& frame : Drain()) {
    EXPECT_EQ(frame.rawAddress, 0u);
  }
}

TEST_F(HardwarePath, ASecondPoolsBufferTooSmallIsReportedAndGivenBack) {
  Make(false, kRawBytes - 64);
  const uint64_t sizes[] = {kRawBytes - 64};
  vrm::CBufferPoolStatic second("Raw1", nullptr, 2, 1, sizes, kAlignments);
  ASSERT_EQ(Core().BindBufferPool(0, 0, 1, &second), 0);
  vrm::CNativeRig::LogTake();
  Start();
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Buffer too small 2496 < 2560"));
  EXPECT_EQ(Core().RawBuffer(), nullptr);
  EXPECT_EQ(second.BufferInPoolGet(), 2u);
  Core().CaptureStop(0, 2000);
  ASSERT_EQ(Core().BindBufferPool(0, 0, 1, nullptr), 0);
}

TEST_F(HardwarePath, AnOutputWindowLargerThanTheBufferDropsTheFrame) {
  Make();
  // The channel's window already spans twice the frame's lines: its DMA would write past the end.
  model_->Isp(kOutputDma0 + 0x30) = uint32_t{2 * kHeight} << 16 | kWidth;
  vrm::CNativeRig::LogTake();
  Start();
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr(":Buf "));
  EXPECT_EQ(Core().RawBuffer(), nullptr);
  EXPECT_EQ(OutputDma(kDmaEnable) & 1, 0u);
  EXPECT_EQ(raw_->BufferInPoolGet(), 3u);
}

TEST_F(HardwarePath, TheHundredTwentyEighthInterfaceErrorTakesTheReceiverErrorPath) {
  Make();
  Start();
  vrm::CNativeRig::LogTake();
  for (int error = 1; error < 128; ++error) {
    Raise(kSifStatus, 0x020, kSifIrq);
  }
  std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("SIF errors: Irq=0x20"));
  EXPECT_THAT(log, HasSubstr("LPDP vs SIF Rcvd"));
  EXPECT_THAT(log, Not(HasSubstr("Got mipiError!")));
  EXPECT_EQ(Core().SifErrorCount(), 127u);
  Raise(kSifStatus, 0x020, kSifIrq);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Got mipiError!"));
}

using vrm::CSender;

TEST_F(HardwarePath, AStopInTheMiddleOfAFrameIsAnsweredAtItsReadoutDoneAndUnroutesTheSource) {
  Make();
  Start();
  VSync(1000);
  CSender stop([this] { return Core().CaptureStop(0, vrm::kForever); });
  vrm::os::TaskDelay(5);
  EXPECT_FALSE(stop.done) << "the frame is still open";
  ReadoutDone();
  vrm::os::TaskDelay(2);
  ASSERT_TRUE(stop.done);
  EXPECT_EQ(stop.result, 0);
  EXPECT_EQ(Core().CaptureState(), kCaptureStopped);
  EXPECT_EQ(sensor_.stops, 1);
  const std::vector<sFrame> frames = Drain();
  ASSERT_EQ(frames.size(), 1u) << "the open frame, once";
  EXPECT_NE(frames[0].rawAddress, 0u);
  // The source is left without destinations, and the output DMA off.
  const std::vector<uint32_t> gos = model_->WritesTo(kIsp + kGoWord);
  ASSERT_FALSE(gos.empty());
  EXPECT_EQ(gos.back() >> 4 & 0x1FFFFFF, 0u);
  EXPECT_EQ(OutputDma(kDmaEnable) & 1, 0u);
  EXPECT_EQ(raw_->BufferInPoolGet(), 3u);
  EXPECT_EQ(meta_->BufferInPoolGet(), 6u);
}

TEST_F(HardwarePath, AStreamStartedAgainArmsWithTheThumbnailDmaOfItsOwnAttach) {
  Make();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Start();
    VSync(1000 + 100000 * round);
    ReadoutDone();  // the next frame is armed, with the thumbnail output switched off
    ASSERT_NE(sif_->ThumbOutputDMAGet(), nullptr);
    EXPECT_EQ(Core().Device(kDeviceThumbnailDma), sif_->ThumbOutputDMAGet());
    SifDmaDone();
    SourceDone();
    VSync(50000 + 100000 * round);
    CSender stop([this] { return Core().CaptureStop(0, vrm::kForever); });
    vrm::os::TaskDelay(2);
    ReadoutDone();
    vrm::os::TaskDelay(2);
    ASSERT_TRUE(stop.done);
    Drain();
    // The stop detaches the front-end path, and its DMA objects with it.
    EXPECT_EQ(sif_->ThumbOutputDMAGet(), nullptr);
    EXPECT_EQ(Core().Device(kDeviceThumbnailDma), nullptr);
  }
}

/// A streaming sensor whose thumbnail is a quarter of the frame's width and half its lines: as
/// every sensor driver gives it, the divisors first and the thumbnail's size after them.
class CThumbnailSensor : public CStreamingSensor {
 public:
  void ThumbnailGet(uint32_t, uint32_t* h, uint32_t* v, uint64_t* width,
                    uint64_t* height) override {
    *h = 4;
    *v = 2;
    *width = kWidth / 4;
    *height = kHeight / 2;
  }
};

// The thumbnail DMA writes the thumbnail's size, the source reduced by the sensor's factors; with
// the second readout on, its second half goes through bank 1 right after the first. A buffer that
// cannot hold every bank is given back and the thumbnail DMA stays off.
TEST_F(HardwarePath, TheThumbnailDmaWritesTheThumbnailsSizeIntoABufferThatHoldsIt) {
  constexpr uint32_t kThumbWidth = kWidth / 4;
  constexpr uint32_t kThumbLines = kHeight / 2;
  constexpr uint64_t kThumbStride = 128;
  constexpr uint64_t kBank = kThumbStride * kThumbLines;
  struct sCase {
    const char* name;
    bool secondReadout;
    uint64_t bytes;
    bool programmed;
  };
  const sCase cases[] = {
      {"one bank fits", false, kBank, true},
      {"one bank short", false, kBank - 1, false},
      {"two banks, room for one", true, 2 * kBank - 1, false},
      {"two banks fit", true, 2 * kBank, true},
  };
  CThumbnailSensor sensor;
  Make(false, kRawBytes, &sensor);
  Start();
  CDMADrv* dma = sif_->ThumbOutputDMAGet();
  ASSERT_NE(dma, nullptr);
  dma->RegisterBankSelect(kRegisterBank1);
  const uint64_t bank1 = dma->RegisterBaseGet();
  dma->RegisterBankSelect(kRegisterBank0);
  const uint64_t bank0 = dma->RegisterBaseGet();
  auto reg = [this](uint64_t base, uint32_t offset) { return model_->Isp(base + offset - kIsp); };
  std::vector<std::unique_ptr<vrm::CBufferPoolStatic>> pools;
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint64_t base : {bank0, bank1}) {
      model_->Isp(base + kDmaEnable - kIsp) = 0;
    }
    const uint64_t sizes[] = {c.bytes};
    const uint64_t strides[] = {kThumbStride};
    // Each case's pool lives to the end: the next request gives the last thumbnail back first.
    pools.push_back(std::make_unique<vrm::CBufferPoolStatic>("Thumb", nullptr, 1, 1, sizes,
                                                             kAlignments, strides));
    vrm::CBufferPoolStatic& thumbnails = *pools.back();
    ASSERT_EQ(Core().BindBufferPool(0, 0, 8, &thumbnails), 0);
    Core().sifrActive_ = c.secondReadout;
    vrm::CNativeRig::LogTake();
    EXPECT_EQ(Core().NonImageBufferRequest(false), c.programmed);
    const std::string log = vrm::CNativeRig::LogTake();
    if (c.programmed) {
      EXPECT_THAT(log, Not(HasSubstr("No thumbnail buffer")));
      EXPECT_EQ(thumbnails.BufferInPoolGet(), 0u);
      const uint32_t address = reg(bank0, kDmaAddress) & ~0x3Fu;
      EXPECT_NE(address, 0u);
      EXPECT_EQ(reg(bank0, 0x20), kThumbLines << 16 | kThumbWidth);
      EXPECT_EQ(reg(bank0, kDmaStride) & 0xFFC0, kThumbStride);
      EXPECT_EQ(reg(bank0, kDmaEnable) & 1, 1u);
      EXPECT_EQ(reg(bank1, kDmaEnable) & 1, c.secondReadout ? 1u : 0u);
      if (c.secondReadout) {
        EXPECT_EQ(reg(bank1, 0x20), kThumbLines << 16 | kThumbWidth);
        EXPECT_EQ(reg(bank1, kDmaAddress) & ~0x3Fu, address + kBank);
      }
    } else {
      EXPECT_THAT(log, HasSubstr("No thumbnail buffer frameCount"));
      EXPECT_EQ(thumbnails.BufferInPoolGet(), 1u) << "the buffer went back";
      EXPECT_EQ(reg(bank0, kDmaEnable) & 1, 0u);
      EXPECT_EQ(reg(bank1, kDmaEnable) & 1, 0u);
    }
  }
  // A frame without the second readout's flag switches the thumbnail off in both banks.
  ASSERT_EQ(Core().NonImageBufferRequest(false), true);
  ASSERT_EQ(reg(bank1, kDmaEnable) & 1, 1u);
  Core().RawBufferRequest(true);
  EXPECT_EQ(reg(bank0, kDmaEnable) & 1, 0u);
  EXPECT_EQ(reg(bank1, kDmaEnable) & 1, 0u);
  Core().sifrActive_ = false;
  Core().CaptureStop(0, 2000);  // gives the last thumbnail back
  ASSERT_EQ(Core().BindBufferPool(0, 0, 8, nullptr), 0);
}

// Each thumbnail takes its parameters from the frame's record: the exposure ratio of its two
// exposures (63 without a second), the clip gain (the white balance's clip value, held down to the
// headroom that the ratio gives at the frame's ISP gain), the knee and the colour scales from it,
// and the pre-clip limits of red and blue. A replayed frame keeps the clip gain it was captured
// with. The values are worked by hand; the frames run in order, the replays after the live ones.
TEST_F(HardwarePath, AThumbnailsParametersAreWorkedFromItsFramesRecord) {
  struct sCase {
    const char* name;
    bool replay;
    uint32_t exposure;
    uint32_t secondExposure;
    uint16_t ispGain;    // 8.8
    uint16_t clipValue;  // 4.12
    float ratio;
    uint16_t clipGain;
    float knee;
  };
  const sCase cases[] = {
      // (1 x 62 + 1) x 4096 is far above the clip value of 2.0; knee (2 - 2) / 1.
      {"no second exposure", false, 1000, 0, 256, 8192, 63.0f, 8192, 0.6f},
      {"a clip value of 1.0", false, 1000, 250, 128, 4096, 4.0f, 4096, 0.999f},
      // (1 x (2 - 1) + 1) x 4096; knee (4 - 2) / 3 x 0.399 + 0.6.
      {"the ratio's headroom", false, 2000, 1000, 256, 16384, 2.0f, 8192, 0.866f},
      // Knee (0.5 - 0.5) / -0.5 x 0.399 + 0.6.
      {"a clip value below 1.0", false, 1000, 500, 256, 2048, 2.0f, 2048, 0.6f},
      // The clip gain of 0.5 stays: (2 - 0.5) / 1 x 0.399 + 0.6 = 1.1985, at most 0.999.
      {"a replay, the knee at its top", true, 1000, 0, 256, 8192, 63.0f, 2048, 0.999f},
      // (0.75 - 0.5) / -0.25 x 0.399 + 0.6 = 0.201, at least 0.6.
      {"a replay, the knee at its foot", true, 1000, 250, 256, 3072, 4.0f, 2048, 0.6f},
  };
  constexpr uint64_t kFep = kIsp + 0x10000;  // the first front-end unit's, bank 0
  auto fep = [this](uint32_t offset) { return model_->Isp(kFep + offset - kIsp); };
  CThumbnailSensor sensor;
  Make(false, kRawBytes, &sensor);
  Start();
  const uint64_t sizes[] = {4096};
  const uint64_t strides[] = {128};
  vrm::CBufferPoolStatic thumbnails("Thumb", nullptr, 1, 1, sizes, kAlignments, strides);
  ASSERT_EQ(Core().BindBufferPool(0, 0, 8, &thumbnails), 0);
  sMetaData* const kept = Core().meta_;
  const auto record = std::make_unique<sMetaData>();
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.name);
    thumbnail_test::RecordFill(record.get(), c.exposure, c.secondExposure, c.clipValue);
    record->ae.ispGain = c.ispGain;
    Core().meta_ = record.get();
    Core().replay.frameCount = c.replay ? 1 : 0;
    ASSERT_TRUE(Core().NonImageBufferRequest(false));
    Core().replay.frameCount = 0;

    thumbnail_test::ExpectParameters(Core().thumbnailParameters_, c.ratio, c.clipGain, c.knee);
    // The record holds the geometry: the 256 x 8 source reduced by 4 and 2.
    thumbnail_test::ExpectGeometry(record->captureCore.hrThumbnail, kWidth, kHeight, 4, 2);
    // The front end's thumbnail unit: source and output sizes, the reduction, the pre-clips over
    // half the source's lines.
    EXPECT_EQ(fep(0xF8) & 3, 1u) << "on, without the option";
    EXPECT_EQ(fep(0xFC), uint32_t{kHeight} << 16 | kWidth);
    EXPECT_EQ(fep(0x100), uint32_t{kHeight / 2} << 16 | kWidth / 4);
    thumbnail_test::ExpectReductionAndPreClips(fep, 4, 2, kHeight / 2);
  }
  Core().meta_ = kept;
  Core().CaptureStop(0, 2000);  // gives the last thumbnail back
  ASSERT_EQ(Core().BindBufferPool(0, 0, 8, nullptr), 0);
}

TEST_F(HardwarePath, ASourceThatStaysBusyAtTheStopTimesOutAndTheStopIsStillAnswered) {
  Make();
  Start();
  VSync(1000);
  model_->Isp(kBusySources) = 0x1;  // interface 0 never goes idle
  const uint64_t asked = KS_inqtime();
  vrm::CNativeRig::LogTake();
  CSender stop([this] { return Core().CaptureStop(0, vrm::kForever); });
  vrm::os::TaskDelay(2);
  ReadoutDone();
  vrm::os::TaskDelay(600);
  ASSERT_TRUE(stop.done);
  EXPECT_EQ(stop.result, 0);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("sif busysrc timeout"));
  // Eight frame periods of 33 ms at 30 frames per second, then ten ticks of polling.
  EXPECT_GE(stop.answered, asked + 8 * 33);
  EXPECT_EQ(Core().CaptureState(), kCaptureStopped);
}

TEST_F(HardwarePath, APlaceholderSensorsStopEndsAtItsNextFrameThoughTheInterfaceStaysBusy) {
  // The placeholder's frames come from its own timer and never pass the interface, whose source
  // the unarm leaves started: its busy bit says nothing of them.
  placeholder_ = std::make_unique<CImageSensorDummy>("Sensor0", nullptr);
  Make(false, kRawBytes, placeholder_.get());
  Start();
  vrm::os::TaskDelay(600);
  model_->Isp(kBusySources) = 0x1;
  const uint64_t asked = KS_inqtime();
  vrm::CNativeRig::LogTake();
  CSender stop([this] { return Core().CaptureStop(0, vrm::kForever); });
  vrm::os::TaskDelay(700);
  ASSERT_TRUE(stop.done) << "answered at the next frame, 500 ms apart";
  EXPECT_EQ(stop.result, 0);
  EXPECT_LE(stop.answered, asked + 600);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), Not(HasSubstr("sif busysrc timeout")));
  EXPECT_EQ(Core().CaptureState(), kCaptureStopped);
}

TEST_F(HardwarePath, AnSdpWordWithDataMarksTheSidebandAndOneWithoutIsWarnedOf) {
  Make();
  Start();
  // Unit 0's SDP word: its low half, the 16-byte units that arrived, at the lower register.
  constexpr uint32_t kSdp0 = 0x1C16C;
  const auto sdp = [&](uint32_t high, uint32_t low) {
    model_->Isp(kSdp0) = low;
    model_->Isp(kSdp0 + 4) = high;
    CImageCaptureCoreWexa::SideBand0ISR(&Core(), 0x2, static_cast<eHemrikInterruptSource>(9));
    vrm::os::TaskDelay(1);
  };
  sdp(0x1, 0x40);
  EXPECT_NE(Core().SidebandFlags() & CImageCaptureCore::kSidebandSdpSeen, 0);
  EXPECT_EQ(model_->WritesTo(kIsp + 0x654).back(), 0x2u) << "acknowledged";
  vrm::CNativeRig::LogTake();
  sdp(0x1, 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("has no SDP data: 0000000100000000"));
  EXPECT_EQ(Core().SidebandFlags() & CImageCaptureCore::kSidebandSdpSeen, 0);
}

/// A resource manager whose session leaves the channel without a front-end pipe.
class CNoPipeResources final : public CIspRTResourceManager {
 public:
  CNoPipeResources() : CIspRTResourceManager("NoPipes", nullptr) {}
  uint16_t GetFEPIndex(uint32_t) override { return 0xFFFF; }
};

// Without a front-end pipe there is no pipe's interrupt source: the capture starts, says so, and
// registers, masks and unmasks its interface's sources alone.
TEST_F(HardwarePath, AChannelWithoutAFrontEndPipeTouchesNoPipeSource) {
  CNoPipeResources resources;
  Make();
  vrm::CNativeRig::LogTake();
  ASSERT_EQ(Core().CaptureStart(0), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("channel 0 has no front-end pipe"));
  Core().InterruptsControl(true, 0);
  Core().InterruptsControl(false, 0);
}

TEST_F(HardwarePath, TheBusyAndDestinationQueriesReadTheirRegisters) {
  Make();
  EXPECT_FALSE(Core().CheckDestinations(0));
  EXPECT_EQ(model_->Reads(kIsp + kBusyDestinations), 0) << "no poll, no read";
  model_->Isp(kBusyDestinations) = 0x800;
  EXPECT_TRUE(Core().CheckDestinations(3));
  EXPECT_EQ(model_->Reads(kIsp + kBusyDestinations), 3);
  model_->Isp(kBusyDestinations) = 0;
  EXPECT_FALSE(Core().CheckDestinations(3));

  // An interface index outside 0 to 4 changes no mask.
  vrm::CNativeRig::LogTake();
  const size_t writes = model_->WritesTo(kIsp + 0x524).size();
  Core().InterruptsControl(true, 7);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("unsupported sensorInterface!!!"));
  EXPECT_EQ(model_->WritesTo(kIsp + 0x524).size(), writes);

  struct sKind {
    int kind;
    uint32_t source;
  };
  for (const sKind& row : {sKind{1, 33}, sKind{2, 255}, sKind{3, 33}, sKind{4, 0}, sKind{8, 0},
                           sKind{9, 255}, sKind{0, 255}}) {
    EXPECT_EQ(CImageCaptureCoreWexa::InputSourceGet(row.kind), row.source) << row.kind;
  }
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

/// A core whose buffer and routing steps the tests run one by one.
class CStepCore : public CImageCaptureCoreWexa {
 public:
  CStepCore() : CImageCaptureCoreWexa("IC0", vrm::CRoot::Instance(), 60, 0, nullptr, false) {}
  using CImageCaptureCore::BufferPool;
  using CImageCaptureCore::raw_;
  using CImageCaptureCoreWexa::AFEProcSetup;
  using CImageCaptureCoreWexa::SetupSifrRawBuffer;
  using CImageCaptureCoreWexa::sifrRaw_;
};

/// The routes that the core sets.
class CRouteRecorder final : public CConfigDrvDouble {
 public:
  void DataDestinationSet(eDataSource source, eDataDestination destination, bool on) override {
    destinations.push_back({static_cast<uint32_t>(source), static_cast<uint32_t>(destination), on});
  }
  struct sRoute {
    uint32_t source;
    uint32_t destination;
    bool on;
    bool operator==(const sRoute&) const = default;
  };
  std::vector<sRoute> destinations;
};

/// A core on a board of chip 12: the system configurator with its tunable manager, whose tunables
/// land in a plain register file, and a configuration driver that records the routes.
class CoreOnTheBoard : public ::testing::Test {
 protected:
  ~CoreOnTheBoard() override { CSystemConfigurator::instance = saved_; }
  vrm::CNativeRig rig_;
  board_testing::CRegisterFile registers_;
  // Chip 12, before the configurator reads it.
  uint32_t& identity_ = registers_.At(CIspIdentityRegister::kAddress) =
      CIspIdentityRegister::kGeneration11;
  CRouteRecorder* top_ = new CRouteRecorder;  // the configurator takes it and deletes it
  CSystemConfigurator configurator_{"Configurator", nullptr, false};
  CSystemConfigurator* saved_ = std::exchange(CSystemConfigurator::instance, &configurator_);
  CStepCore core_;
};

// The frame's AFE unit is fed from the camera's interface, and the unit's real-time DMA (43 for
// unit 0, 44 for unit 1) is marked in use only while both AFE flags of the frame are set and it
// is captured in mode 1, 2 or 4.
TEST_F(CoreOnTheBoard, TheFramesAfeUnitTakesItsRealTimeDmaWhileBothFlagsAreSet) {
  // Chip 12 has the generation-12 manager.
  auto* tunables = static_cast<WexaTunableManager*>(configurator_.TunableManagerGet());
  ASSERT_NE(tunables, nullptr);
  core_.SensorInterfaceIndexSet(1);
  struct sCase {
    uint32_t unit;
    uint8_t programmed;
    uint8_t ready;
    uint8_t type;
    uint32_t dma;
    bool active;
  };
  for (const sCase& c : {sCase{kAFEDataSourceUnit0, 1, 1, 1, 43, true},
                         sCase{kAFEDataSourceUnit1, 1, 1, 4, 44, true},
                         sCase{kAFEDataSourceUnit0, 1, 0, 2, 43, false},
                         sCase{kAFEDataSourceUnit1, 1, 1, 3, 44, false}}) {
    sMetaData meta{};
    meta.afeProc.dataSource = c.unit;
    meta.afeProc.programmed = c.programmed;
    meta.afeProc.outputReady = c.ready;
    meta.captureCore.captureType = c.type;
    core_.AFEProcSetup(&meta);
    EXPECT_EQ(top_->destinations.back(), (CRouteRecorder::sRoute{1, c.unit, true}));
    EXPECT_EQ(tunables->RTDmaGet(c.dma).active, c.active ? 1 : 0) << c.dma << " " << +c.type;
    EXPECT_EQ(tunables->RTDmaGet(c.dma).channel, 0u);
  }
}

// In the configurator's forced-SIFR mode the second readout has a buffer of its own, from pool 12
// or else pool 1; otherwise it is the part of the raw buffer after the main readout.
TEST_F(CoreOnTheBoard, AForcedSecondReadoutTakesItsOwnBuffer) {
  constexpr uint64_t kSizes[] = {4096};
  constexpr uint64_t kAlignments[] = {64};
  vrm::CBufferPoolStatic raw{"Raw", nullptr, 1, 1, kSizes, kAlignments};
  vrm::CBufferPoolStatic second{"Raw1", nullptr, 1, 1, kSizes, kAlignments};
  vrm::CBufferPoolStatic own{"Sifr", nullptr, 1, 1, kSizes, kAlignments};
  ASSERT_EQ(core_.BufferPool(1, &second), 0);
  core_.raw_ = raw.Get(vrm::kNoWait);
  ASSERT_NE(core_.raw_, nullptr);

  core_.SetupSifrRawBuffer();
  ASSERT_NE(core_.sifrRaw_, nullptr);
  EXPECT_NE(core_.sifrRaw_->Pool(), &second) << "a link into the raw buffer";
  configurator_.SifrForcedSet(true);
  core_.SetupSifrRawBuffer();
  ASSERT_NE(core_.sifrRaw_, nullptr);
  EXPECT_EQ(core_.sifrRaw_->Pool(), &second) << "pool 1 without pool 12";
  ASSERT_EQ(core_.BufferPool(12, &own), 0);
  core_.SetupSifrRawBuffer();
  ASSERT_NE(core_.sifrRaw_, nullptr);
  EXPECT_EQ(core_.sifrRaw_->Pool(), &own);
  EXPECT_EQ(second.BufferInPoolGet(), 1u) << "the earlier one given back";

  std::exchange(core_.sifrRaw_, nullptr)->Release();
  std::exchange(core_.raw_, nullptr)->Release();
  core_.BufferPool(12, nullptr);
  core_.BufferPool(1, nullptr);
}

}  // namespace
}  // namespace irisk
