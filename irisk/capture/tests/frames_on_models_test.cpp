// The generation-12 core on the simulator's front end, under its virtual sensor: the core's
// registers reach the models through the native bus and the models' lines reach the core's
// handlers as interrupts. The raw buffers that leave the core must hold exactly the sensor's
// pixels at the programmed stride, the metadata the time code that the interface latched, and
// nothing may be written outside the buffers that the core handed out; a refused go, frames that
// never drain, an interface's errors and a stop in the middle of a frame behave as the core's
// description says.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "base/address.h"
#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/capture/CImageCaptureCoreWexa.h"
#include "irisk/capture/CImageCaptureMultiCamWrapper.h"
#include "irisk/capture/tests/single_core_wrapper.h"
#include "irisk/drivers/frontend/CConfigDrvWexa.h"
#include "irisk/drivers/frontend/CDMADrv.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "irisk/drivers/frontend/CSensorInterfaceWexa.h"
#include "rtxc/native/interrupts.h"
#include "rtxc/rtxc.h"
#include "sim/core/ram.h"
#include "sim/devices/isp/isp_hardware.h"
#include "sim/devices/sensor/virtual_sensor.h"
#include "sim/native/native_machine.h"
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
using testing::IsEmpty;
using testing::Not;

constexpr int kPriority = 60;
constexpr uint32_t kWidth = 256;
constexpr uint32_t kHeight = 8;
constexpr uint32_t kBits = 10;
constexpr uint32_t kStride = kWidth / 16 * 20;  // packed RAW10
constexpr uint64_t kRawBytes = uint64_t{kStride} * kHeight;
constexpr int kRawBuffers = 3;
constexpr uint32_t kLineClocks = 1000;
constexpr uint32_t kFrameLines = 100;
constexpr uint32_t kPixelRate = 3000000;  // 30 frames per second

constexpr uint64_t kHostBase = 0x4000'0000;
constexpr uint64_t kHostSize = 0x40'0000;
constexpr uint64_t kRawArea = kHostBase + 0x10'0000;
constexpr uint64_t kRawSpacing = 0x1'0000;
// The ISP's system block above its timers, and the LPDP receiver's blocks: plain storage here.
constexpr uint64_t kSystemRegisters = 0x2'2BAE'4000;
constexpr uint64_t kSystemBytes = 0x2000;
constexpr uint64_t kLpdpRegisters = 0x2'2BC0'0000;
constexpr uint64_t kLpdpBytes = 0x20'0000;
constexpr uint64_t kTimeCodeLow = 0x2'2B80'00F4;
constexpr uint64_t kTimeCodeHigh = 0x2'2B80'00F8;

constexpr sCImageSensorConfig Mode() {
  sCImageSensorConfig mode{};
  mode.sensorId = 0x1234;
  mode.width = kWidth;
  mode.height = kHeight;
  mode.gain = 256;
  mode.maxFrameRate = 30 * 256;
  mode.minFrameRate = 256;
  mode.lineLength = kLineClocks;
  mode.frameLength = kFrameLines;
  mode.pixelRate = kPixelRate;
  mode.blackLevel = 64;
  mode.pixelFormat = kFEPixelFormatRaw10;
  return mode;
}

/// The firmware's driver of the bench's sensor: its stream information is enabled, and its
/// stream-on starts the virtual sensor.
class CLinkSensor : public CImageSensorPlaceholder {
 public:
  explicit CLinkSensor(sim::VirtualSensor& bench)
      : CImageSensorPlaceholder("LinkSensor", nullptr, false, kModes), bench_(bench) {
    streamInfo[0].enabled = 1;
  }
  int StreamingStart() override {
    bench_.Start(sim::kMillisecond);
    return 0;
  }
  int StreamingStop() override {
    bench_.Stop();
    return 0;
  }

 private:
  static const sCImageSensorConfig kModes[kConfigurations];
  sim::VirtualSensor& bench_;
};
constexpr sCImageSensorConfig CLinkSensor::kModes[kConfigurations] = {Mode(), Mode(), Mode()};

using CBenchWrapper = CSingleCoreWrapper<>;

std::string FaultTexts(const std::vector<sim::IspFrontEnd::Fault>& faults) {
  std::string texts;
  for (const sim::IspFrontEnd::Fault& fault : faults) {
    texts += fault.text + "\n";
  }
  return texts;
}

/// Pixel x of a packed RAW10 line: the high byte from its group of five, the two low bits from
/// the fifth byte.
uint16_t Raw10(const uint8_t* line, uint32_t x) {
  const uint8_t* group = line + 5 * (x / 4);
  return static_cast<uint16_t>(group[x % 4] << 2 | (group[4] >> (2 * (x % 4)) & 3));
}

class FramesOnTheModels : public testing::Test {
 protected:
  FramesOnTheModels() {
    fixture_ = this;
    isp_.Map();
    machine_.bus.Map(host_);
    machine_.bus.Map(kSystemRegisters, kSystemBytes, system_);
    machine_.bus.Map(kLpdpRegisters, kLpdpBytes, lpdpRegisters_);
    isp_.engine_port.AddHostMemory(kHostBase, kHostSize);
    for (unsigned line = 0; line < sim::IspTopLevel::kLines; ++line) {
      Route(isp_.top_level.lines[line], static_cast<int>(sim::IspTopLevel::kFirstLine + line));
    }
    rtxc::native::UseMachine(TakeIrq);
    tick_.Start(sim::kMillisecond);
    sim::SensorMode mode;
    mode.width = kWidth;
    mode.height = kHeight;
    mode.bits = kBits;
    mode.line_time = sim::kSecond * kLineClocks / kPixelRate;
    mode.frame_lines = kFrameLines;
    bench_.SetMode(mode);
    bench_.Connect(&isp_.front_end.Input(0));
  }
  ~FramesOnTheModels() override {
    if (wrapper_ != nullptr) {
      wrapper_->Core(0)->CaptureStop(0, 2000);
      Drain();
      wrapper_.reset();
    }
    lpdp_.reset();
    sif_.reset();
    delete top_;
    raw_.reset();
    meta_.reset();
    rtxc::native::UseMachine(nullptr);
    fixture_ = nullptr;
  }

  void Make(uint64_t rawBytes = kRawBytes) {
    rawBytes_ = rawBytes;
    top_ =
        new CConfigDrvWexa("WexaConfigDrv", vrm::CRoot::Instance(), CConfigDrvWexa::kRegisterBase);
    sif_ =
        std::make_unique<CSensorInterfaceWexa>("SensorCtrl", nullptr, 0x2'2B80'C000, 0x2'2B90'C000);
    lpdp_ = std::make_unique<CLPDPWexa>("LPDP", nullptr, 0x2'2BC1'0000, 0);
    const uint64_t sizes[] = {rawBytes};
    raw_ = std::make_unique<vrm::CBufferPoolDiscrete>("Raw", nullptr, kRawBuffers, 1, sizes,
                                                      kAlignments);
    for (int i = 0; i < kRawBuffers; ++i) {
      raw_->Add(base::ToPointer(kRawArea + kRawSpacing * static_cast<uint64_t>(i)),
                static_cast<uint64_t>(i));
    }
    meta_ =
        std::make_unique<vrm::CBufferPoolStatic>("Meta", nullptr, 6, 1, kMetaSizes, kAlignments);
    wrapper_ = std::make_unique<CBenchWrapper>(kPriority, &sensor_, sif_.get(), lpdp_.get());
    main_.AttachFilter(&consumer_);
    wrapper_->Run();
    CImageCaptureCore& core = Core();
    EXPECT_EQ(core.BindBufferPool(0, 0, CImageCaptureCore::kPoolRaw, raw_.get()), 0);
    EXPECT_EQ(core.BindBufferPool(0, 0, CImageCaptureCore::kPoolMeta, meta_.get()), 0);
    EXPECT_EQ(core.BindOutput(0, 0, CImageCaptureCore::kOutputMain, &main_), 0);
    wrapper_->ChannelStartAsync(0);
    EXPECT_EQ(wrapper_->WaitForAsyncStartDone(0), 0);
  }

  CImageCaptureCoreWexa& Core() const {
    return *static_cast<CImageCaptureCoreWexa*>(wrapper_->Core(0));
  }

  void Start() {
    ASSERT_EQ(Core().CaptureStart(0), 0);
    ASSERT_EQ(Core().StreamingStart(0), 0);
  }

  /// The time code now, and the clock's time that goes with it.
  std::pair<uint64_t, sim::Time> TimeCodeNow() {
    const uint64_t low = base::port::Load<uint32_t>(kTimeCodeLow);
    const uint64_t high = base::port::Load<uint32_t>(kTimeCodeHigh);
    return {high << 32 | low, machine_.clock.Now()};
  }

  struct sFrame {
    uint64_t rawAddress = 0;  // 0: no raw buffer
    std::vector<uint8_t> bytes;
    uint64_t timestamp = 0;
    uint32_t frameCount = 0;
    bool captured = false;  // the metadata says that the interface was armed for it
  };
  std::vector<sFrame> Drain() {
    std::vector<sFrame> frames;
    vrm::vrmMsg message;
    while (main_.Pend(&message, vrm::kNoWait) == 0) {
      vrm::CBuffer* const* list = message.buffers.list;
      sFrame frame;
      if (list[0] != nullptr) {
        frame.rawAddress = base::ToAddress(list[0]->Data());
        const auto* start = list[0]->Data<uint8_t>();
        frame.bytes.assign(start, start + kRawBytes);
      }
      if (list[1] != nullptr) {
        frame.timestamp = list[1]->Data<sMetaData>()->timestamp;
        frame.frameCount = list[1]->Data<sMetaData>()->frameCount;
        frame.captured = list[1]->Data<sMetaData>()->captureCore.frameCaptured != 0;
      }
      for (uint64_t i = 0; i < message.buffers.count; ++i) {
        if (list[i] != nullptr) {
          list[i]->Release();
        }
      }
      frames.push_back(std::move(frame));
    }
    return frames;
  }

  /// Takes each frame as it comes for `ticks`, so that its buffers go back to their pools.
  std::vector<sFrame> Watch(int ticks) {
    std::vector<sFrame> frames;
    const uint64_t end = KS_inqtime() + static_cast<uint64_t>(ticks);
    while (KS_inqtime() < end) {
      vrm::os::TaskDelay(1);
      for (sFrame& frame : Drain()) {
        frames.push_back(std::move(frame));
      }
    }
    return frames;
  }

  /// Where the bytes of `frame` differ from the sensor's frame `number`; empty when they agree.
  static std::string PictureMismatch(const sFrame& frame, uint32_t number) {
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const uint16_t got = Raw10(frame.bytes.data() + y * kStride, x);
        const uint16_t want = sim::VirtualSensor::PatternPixel(number, x, y, kBits);
        if (got != want) {
          return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                 std::to_string(got) + ", not " + std::to_string(want);
        }
      }
    }
    return {};
  }

  /// Each span that the front end wrote and that does not lie wholly inside one of the raw
  /// buffers that the core was given; empty when every write stayed inside its buffer.
  std::string WritesOutsideTheRawBuffers() const {
    std::string texts;
    for (const sim::IspFrontEnd::Written& span : isp_.front_end.written()) {
      const uint64_t index = (span.address - kRawArea) / kRawSpacing;
      const uint64_t buffer = kRawArea + index * kRawSpacing;
      const bool inside = span.address >= kRawArea && index < kRawBuffers &&
                          span.address + span.bytes <= buffer + rawBytes_;
      if (!inside) {
        texts += std::to_string(span.bytes) + " bytes at " + std::to_string(span.address) + "\n";
      }
    }
    return texts;
  }

  /// Whether a raw buffer address is one of the pool's.
  static bool IsRawBuffer(uint64_t address) {
    return address >= kRawArea && address < kRawArea + kRawSpacing * kRawBuffers &&
           (address - kRawArea) % kRawSpacing == 0;
  }

  void Route(sim::Signal& line, int number) {
    routes_.push_back({&line, number});
    line.OnChange([this](bool) { UpdateIrq(); });
  }
  void UpdateIrq() {
    bool raised = tickDue_;
    for (const auto& [line, number] : routes_) {
      raised = raised || line->IsRaised();
    }
    machine_.irq.Set(raised);
  }
  static void* TakeIrq(void* frame) {
    FramesOnTheModels& test = *fixture_;
    if (std::exchange(test.tickDue_, false)) {
      KS_ISRtick();
    }
    for (const auto& [line, number] : test.routes_) {
      if (line->IsRaised() && test.rig_.IsUnmasked(number)) {
        test.rig_.Interrupt(number);
      }
    }
    test.UpdateIrq();
    return frame;
  }

  static constexpr uint64_t kMetaSizes[] = {sizeof(sMetaData)};
  static constexpr uint64_t kAlignments[] = {64};
  static inline FramesOnTheModels* fixture_ = nullptr;

  sim::NativeMachine machine_;
  bool tickDue_ = false;
  sim::Timer tick_{machine_.clock, [this] {
                     tickDue_ = true;
                     UpdateIrq();
                     tick_.StartAt(tick_.deadline() + sim::kMillisecond);
                   }};
  sim::Ram host_{kHostBase, kHostSize};
  sim::IspHardware isp_{machine_.clock, machine_.bus};
  sim::RegisterFile system_;
  sim::RegisterFile lpdpRegisters_;
  sim::VirtualSensor bench_{machine_.clock, "sensor0"};
  std::vector<std::pair<sim::Signal*, int>> routes_;
  vrm::CNativeRig rig_;
  CLinkSensor sensor_{bench_};
  CConfigDrvWexa* top_ = nullptr;
  std::unique_ptr<CSensorInterfaceWexa> sif_;
  std::unique_ptr<CLPDPWexa> lpdp_;
  std::unique_ptr<vrm::CBufferPoolDiscrete> raw_;
  uint64_t rawBytes_ = kRawBytes;
  std::unique_ptr<vrm::CBufferPoolStatic> meta_;
  vrm::CObject consumer_{"Test", nullptr};
  vrm::CPipe main_{"Main", nullptr, 16};
  std::unique_ptr<CBenchWrapper> wrapper_;
};

TEST_F(FramesOnTheModels, EachFramesRawBufferHoldsTheSensorsPictureAndItsLatchedTime) {
  Make();
  const auto [code, at] = TimeCodeNow();
  Start();
  const std::vector<sFrame> frames = Watch(5 * 34);
  ASSERT_GE(frames.size(), 4u);
  const std::vector<sim::IspFrontEnd::Capture>& captures = isp_.front_end.captures();
  ASSERT_GE(captures.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].frameCount, i);
    ASSERT_TRUE(IsRawBuffer(frames[i].rawAddress)) << std::hex << frames[i].rawAddress;
    EXPECT_EQ(PictureMismatch(frames[i], captures[i].frame), "");
    EXPECT_EQ(captures[i].frame, i) << "no sensor frame was missed";
    EXPECT_EQ(captures[i].lines_written, kHeight);
    // The time code counts 6 a microsecond.
    const uint64_t latched = code + (captures[i].start - at) * 6 / sim::kMicrosecond;
    EXPECT_NEAR(static_cast<double>(frames[i].timestamp), static_cast<double>(latched), 1.0);
  }
  EXPECT_EQ(FaultTexts(isp_.front_end.faults()), "") << "nothing written outside its buffers";
  EXPECT_EQ(WritesOutsideTheRawBuffers(), "");
  EXPECT_EQ(Core().MissedArmCount(), 0u);
}

TEST_F(FramesOnTheModels, AGoThatTheInterfaceRefusesMissesOneFrameAndTheNextAreCaptured) {
  Make();
  isp_.front_end.RefuseGoes(0, 1);
  vrm::CNativeRig::LogTake();
  Start();
  const std::vector<sFrame> frames = Watch(4 * 34);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("missed arm 1"));
  const std::vector<sim::IspFrontEnd::Capture>& captures = isp_.front_end.captures();
  ASSERT_GE(captures.size(), 2u);
  EXPECT_EQ(captures[0].frame, 1u) << "sensor frame 0 went by unarmed";
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(frames[0].frameCount, 1u) << "the frame of the refused go is not sent";
  // Every frame that says it was captured holds the sensor's frame of its number.
  size_t captured = 0;
  for (const sFrame& frame : frames) {
    if (!frame.captured || frame.rawAddress == 0) {
      continue;
    }
    ++captured;
    EXPECT_EQ(PictureMismatch(frame, frame.frameCount), "") << frame.frameCount;
  }
  EXPECT_GE(captured, 2u);
  EXPECT_EQ(FaultTexts(isp_.front_end.faults()), "");
  EXPECT_EQ(WritesOutsideTheRawBuffers(), "");
}

TEST_F(FramesOnTheModels, InterfaceErrorsReachTheCoreAndTheFramesGoOn) {
  Make();
  Start();
  vrm::os::TaskDelay(40);
  vrm::CNativeRig::LogTake();
  isp_.front_end.RaiseErrors(0, 0x020);
  vrm::os::TaskDelay(2);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("SIF errors: Irq=0x20"));
  EXPECT_EQ(Core().SifErrorCount(), 1u);
  Drain();
  vrm::os::TaskDelay(70);
  EXPECT_GE(Drain().size(), 2u);
  // Up to the 127th error the interface's path alone; the 128th also takes the receiver's.
  for (int error = 2; error < 128; ++error) {
    isp_.front_end.RaiseErrors(0, 0x020);
    vrm::os::TaskDelay(1);
  }
  EXPECT_EQ(Core().SifErrorCount(), 127u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), Not(HasSubstr("Got mipiError!")));
  isp_.front_end.RaiseErrors(0, 0x020);
  vrm::os::TaskDelay(2);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Got mipiError!"));
  Drain();
  vrm::os::TaskDelay(140);
  EXPECT_GE(Drain().size(), 3u) << "the frames go on";
  EXPECT_EQ(WritesOutsideTheRawBuffers(), "");
}

// Raw buffers too small for the frame go back to their pool and the interface is never armed with
// one: each frame is dropped, and the front end writes nothing past the end of a buffer.
TEST_F(FramesOnTheModels, RawBuffersTooSmallForTheFrameAreNeverWritten) {
  Make(kRawBytes - kStride);
  vrm::CNativeRig::LogTake();
  Start();
  const std::vector<sFrame> frames = Watch(4 * 34);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Raw output buffer unavailable"));
  EXPECT_THAT(frames, IsEmpty());
  EXPECT_GE(bench_.frames(), 4u) << "the sensor streamed all the while";
  EXPECT_THAT(isp_.front_end.written(), IsEmpty());
  EXPECT_EQ(WritesOutsideTheRawBuffers(), "");
  EXPECT_EQ(FaultTexts(isp_.front_end.faults()), "");
  EXPECT_EQ(raw_->BufferInPoolGet(), static_cast<uint64_t>(kRawBuffers));
}

using vrm::CSender;

TEST_F(FramesOnTheModels, AStopInTheMiddleOfAFrameEndsTheCaptureWithEveryBufferBack) {
  Make();
  Start();
  // Into the third frame's readout: its V-sync has passed, its readout not.
  while (bench_.frames() < 3) {
    vrm::os::TaskDelay(1);
  }
  const uint64_t asked = KS_inqtime();
  CSender stop([this] { return Core().CaptureStop(0, vrm::kForever); });
  vrm::os::TaskDelay(3 * 34);
  ASSERT_TRUE(stop.done);
  EXPECT_EQ(stop.result, 0);
  EXPECT_LE(stop.answered, asked + 2 * 34) << "within the frame after";
  EXPECT_EQ(Core().CaptureState(), kCaptureStopped);
  EXPECT_FALSE(bench_.streaming());
  const std::vector<sFrame> frames = Drain();
  ASSERT_GE(frames.size(), 3u);
  const std::vector<sim::IspFrontEnd::Capture>& captures = isp_.front_end.captures();
  for (size_t i = 0; i < frames.size() && i < captures.size(); ++i) {
    if (frames[i].rawAddress != 0 && !captures[i].cut) {
      EXPECT_EQ(PictureMismatch(frames[i], captures[i].frame), "") << i;
    }
  }
  vrm::os::TaskDelay(100);
  EXPECT_TRUE(Drain().empty()) << "nothing after the stop";
  EXPECT_EQ(raw_->BufferInPoolGet(), static_cast<uint64_t>(kRawBuffers));
  EXPECT_EQ(meta_->BufferInPoolGet(), 6u);
  EXPECT_FALSE(isp_.front_end.IsArmed(0));
  EXPECT_EQ(FaultTexts(isp_.front_end.faults()), "");
  EXPECT_EQ(WritesOutsideTheRawBuffers(), "");
}

TEST_F(FramesOnTheModels, FramesThatNeverDrainKeepTheSourceBusyAndTheStopStillEnds) {
  Make();
  Start();
  vrm::os::TaskDelay(40);
  isp_.front_end.HangDma(0);
  vrm::os::TaskDelay(40);
  vrm::CNativeRig::LogTake();
  CSender stop([this] { return Core().CaptureStop(0, vrm::kForever); });
  vrm::os::TaskDelay(600);
  ASSERT_TRUE(stop.done);
  EXPECT_EQ(stop.result, 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("sif busysrc timeout"));
  EXPECT_EQ(Core().CaptureState(), kCaptureStopped);
  EXPECT_EQ(WritesOutsideTheRawBuffers(), "");
}

}  // namespace
}  // namespace irisk
