// A sensor context switch to low light on the generation-6 filter, judged by a sensor that has a
// normal mode and a binned low-light mode at half the pixel clock and that notes what it was
// told: the request armed by an exposure result, the switch issued at the end of the next frame
// with the sensor reconfigured, the exposure written to it converted so that exposure x gain x
// binning x pixel clock holds, the filters downstream told of the switch by a data message, and
// the completion only when the host acknowledges with its ISPConfigured command.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/native/bus.h"
#include "irisk/bases/CCommandProxy.h"
#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/capture/gen6/tests/quil_rig.h"
#include "irisk/capture/gen6/tests/time_code.h"
#include "irisk/drivers/frontend/CMipiCsi2.h"
#include "irisk/drivers/frontend/CSensorInterface.h"
#include "irisk/exposure/ae_results.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/io/CPipe.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

// Normal: 4000 x 3000 at 100 MHz; low light: 2 x 2 binned, 2000 x 1500 at 50 MHz.
constexpr sCImageSensorConfig kModes[2] = {
    {.sensorId = 1,
     .width = 4000,
     .height = 3000,
     .gain = 256,
     .lineLength = 1000,
     .frameLength = 3000,
     .pixelRate = 100000000,
     .pixelFormat = 1},
    {.sensorId = 1,
     .width = 2000,
     .height = 1500,
     .binH = 1,
     .binV = 1,
     .gain = 256,
     .lineLength = 1000,
     .frameLength = 3000,
     .pixelRate = 50000000,
     .pixelFormat = 2},
};

class CContextSensor final : public CImageSensorDummy {
 public:
  CContextSensor() : CImageSensorDummy("ContextSensor", nullptr) {}
  const sCImageSensorConfig* ConfigGet(uint32_t configuration) override {
    return configuration < 2 ? &kModes[configuration] : nullptr;
  }
  uint32_t IsContextSwitchRequired(eContextSwitchConfiguration, eContextSwitchConfiguration to,
                                   eContextSwitchConfiguration* out) override {
    *out = to;
    return reconfigure ? static_cast<uint32_t>(to) : 0xFFFF;
  }
  uint32_t ContextSwitchConfigGet(uint32_t configuration) override {
    return configuration == 0 ? 1 : 0;
  }
  uint32_t MipiFreqGet(uint32_t configuration) override { return configuration == 0 ? 800 : 400; }
  int ContextSwitch(uint32_t from) override {
    switchedFrom.push_back(from);
    return 0;
  }
  int OutputSizeSet(uint16_t width, uint16_t height) override {
    size = {width, height};
    return 0;
  }
  void ContextSwitchStreamingSuspend() override { ++suspends; }
  void ContextSwitchStreamingResume() override { ++resumes; }
  uint32_t SensorShutterValueQuery(uint32_t exposure) override {
    return exposure / kModes[1].lineLength * kModes[1].lineLength;
  }
  int ExposureUpdate(uint32_t value) override {
    ++writes;
    exposure = value;
    return failWrites ? -1 : 0;
  }
  int ExposureWithTotalVUpdate(uint32_t lines, uint32_t value) override {
    ++writes;
    exposure = value;
    if (failWrites) {
      return -1;
    }
    frameLength = lines;  // kept, as a driver keeps the length it wrote
    return 0;
  }
  int TotalVSizeSet(uint32_t lines) override {
    frameLength = lines;
    return 0;
  }
  int AnalogGainUpdate(uBTColorEntry16 value) override {
    gain = static_cast<uint16_t>(value.all);
    return 0;
  }

  bool reconfigure = true;
  bool failWrites = false;
  int writes = 0;
  std::vector<uint32_t> switchedFrom;
  std::pair<uint16_t, uint16_t> size = {0, 0};
  int suspends = 0;
  int resumes = 0;
  uint32_t exposure = 0;
  uint16_t gain = 0;
};

/// The sizes that the sensor interface is given.
class CSizeInterface final : public CSensorInterface {
 public:
  CSizeInterface() : CSensorInterface("SIF", nullptr, 0, 0) {}
  void Config(uint16_t w, uint16_t h, eFEPixelFormat) override { config = {w, h}; }
  void ConfigFEPSrcSize(uint16_t w, uint16_t h) override { source = {w, h}; }
  void Crop(uint16_t, uint16_t, uint16_t w, uint16_t h) override { crop = {w, h}; }
  std::pair<uint16_t, uint16_t> config, source, crop;
};

/// The receiver's programming, one text per call, over registers of its own.
class CReceiverLog final : public CMipiCsi2 {
 public:
  CReceiverLog() : CMipiCsi2("Mipi", nullptr, base::port::ToAddress(registers_.data()), 22) {}
  void DataFormatSet(eFEPixelFormat format) override {
    Note("format " + std::to_string(static_cast<uint32_t>(format)));
  }
  void ResolSet(uint32_t w, uint32_t h) override {
    Note("size " + std::to_string(w) + " " + std::to_string(h));
  }
  void DphyControl(bool on, eCSO2LaneCnt, uint8_t, uint32_t rate) override {
    Note(on ? "phy on " + std::to_string(rate) : "phy off");
  }
  void OnOff(bool on) override { Note(on ? "on" : "off"); }
  std::vector<std::string> calls;

 private:
  void Note(std::string what) { calls.push_back(std::move(what)); }
  std::array<uint32_t, 16> registers_{};
};

class CContextRig : public CQuilRig {
 public:
  explicit CContextRig(CImageSensor* sensor) : CQuilRig(2, 60) {
    Attach(kDeviceImageSensor, sensor);
    Initialization();
  }
  void Record(sMetaData* record) { meta_ = record; }
  /// The filter's own programming of the interface, which the rig leaves out.
  void CaptureDataConfig() override { CImageCaptureQuil::CaptureDataConfig(); }
  void Exposure(sAEMetaDataExt* result) { CImageCaptureQuil::AeControl(0, result, false); }
  void SwitchEvent(int event) { vrm::CFSM::PostCallback(fsmCS_, event); }
  int SwitchState() const { return vrm::CFSM::Get(fsmCS_); }
  int ContextsState() const { return vrm::CFSM::Get(fsmContexts_); }
  /// The frame output, where the filters downstream take their messages.
  void Bind(vrm::CPipe* pipe) { Consumers(0, pipe); }
  /// The host's ISPConfigured command, through the filter's own command processor.
  int HostConfigured(bool configured) {
    ownCommands = true;
    tChannelRecord<ic_cmd::ISPConfigured> record{2, 1, 0, {configured}};
    return CmdProcessor(ic_cmd::ISPConfigured::code, sizeof record, sizeof record, &record);
  }
  sQuilContextSwitch& Switch() { return *contextSwitch_; }
  using CImageCaptureQuil::CaptureSizeSet;
  using CImageCaptureQuil::configuration_;
  using CImageCaptureQuil::ContextSwitchAEUpdate;
  using CImageCaptureQuil::ContextSwitchAwaited;
  using CImageCaptureQuil::frameRate_;
  using CImageCaptureQuil::sensorContext_;
};

class QuilContextSwitch : public ::testing::Test {
 protected:
  void SetUp() override {
    filter_ = std::make_unique<CContextRig>(&sensor_);
    filter_->Record(&record_);
    record_.ae.exposureClocks = 60000;
    record_.ae.analogGain = 256;
    record_.ae.sensorDigitalGain = 256;
    record_.ae.ispGain = 256;
    record_.ae.frameLengthLines = 3000;
  }
  void TearDown() override {
    filter_->Record(nullptr);
    filter_->Attach(kDeviceImageSensor, nullptr);
    filter_.reset();
  }
  /// An exposure result asking for `context` with 60,000 clocks at an analog gain of 4.
  void Ask(int32_t context) {
    auto result = std::make_unique<sAEMetaDataExt>();
    result->contextRequest = context;
    result->ae.exposureClocks = 60000;
    result->ae.analogGain = 1024;
    result->ae.sensorDigitalGain = 256;
    result->ae.ispGain = 256;
    result->ae.frameLengthLines = 3000;
    result->ae.aeControlMode = 258;
    filter_->Exposure(result.get());
  }

  vrm::CNativeRig rig_;
  CKernelTimeCode timeCode_;
  CContextSensor sensor_;
  sMetaData record_ = {};
  std::unique_ptr<CContextRig> filter_;
};

enum : int { kGo = 0, kAck = 3, kFrameSync = 19 };

TEST_F(QuilContextSwitch, LowLightReconfiguresTheSensorAndKeepsTheLight) {
  Ask(1);
  EXPECT_EQ(filter_->ContextsState(), 1) << "low light";
  ASSERT_EQ(filter_->SwitchState(), 4) << "armed until the end of the next frame";
  // The low-light mode's own timing: 50 MHz / (1000 x 3000) = 16.67 fps.
  EXPECT_EQ(filter_->frameRate_, 50000000ull * 256 / 3000000);

  filter_->SwitchEvent(kGo);
  EXPECT_EQ(filter_->SwitchState(), 1);
  EXPECT_EQ(filter_->configuration_, 1u);
  EXPECT_EQ(sensor_.switchedFrom, std::vector<uint32_t>{0});
  EXPECT_EQ(sensor_.size, (std::pair<uint16_t, uint16_t>{2000, 1500}));
  EXPECT_EQ(sensor_.suspends, 1);
  EXPECT_EQ(sensor_.resumes, 1);
  // The light of an output pixel: 60,000 clocks at 100 MHz (0.6 ms) at a gain of 4, one pixel.
  // Binned, four pixels add up: 0.6 ms at 50 MHz and unity gain give the same picture.
  EXPECT_EQ(sensor_.exposure, 30000u);
  EXPECT_EQ(sensor_.gain, 256);
  const double before = 60000.0 / 100e6 * 1024 / 256 * 1;
  const double after = double(sensor_.exposure) / 50e6 * sensor_.gain / 256 * 4;
  EXPECT_DOUBLE_EQ(after, before);

  filter_->SwitchEvent(kFrameSync);
  EXPECT_EQ(filter_->SwitchState(), 3) << "the frame waited: now the host's acknowledgement";
  EXPECT_EQ(filter_->sensorContext_, -1) << "not complete before the host acknowledges";
  filter_->SwitchEvent(kAck);
  EXPECT_EQ(filter_->SwitchState(), 0);
  EXPECT_EQ(filter_->sensorContext_, 1);
  EXPECT_EQ(record_.sensorConfig, 1u);
}

// Into full resolution the frame length is the one that holds the whole flicker periods nearest
// to the exposure, between one and two of the mode's own frame lengths.
TEST_F(QuilContextSwitch, IntoFullResolutionTheFrameLengthHoldsWholeFlickerPeriods) {
  // 100 Hz: a period of 10 ms, 500,000 clocks of the 50 MHz mode. The applied settings at a gain
  // of 16 in the 100 MHz mode give twice their exposure in clocks of the binned mode at unity.
  constexpr uint32_t kFlicker = 100 << 15;
  const struct {
    const char* what;
    uint32_t exposure;
    uint32_t lines;
  } cases[] = {
      {"8.4 periods round to 8", 2100000, 4000},
      {"two periods are less than a frame of the mode", 500000, 3000},
      {"24 periods are held at two frames", 6000000, 6000},
  };
  for (const auto& c : cases) {
    sQuilContextSwitch& cs = filter_->Switch();
    cs.from = 0;
    cs.to = 4;
    cs.restorePending = 0;
    cs.request.ae.flickerFreq = kFlicker;
    record_.ae.exposureClocks = c.exposure;
    record_.ae.analogGain = 16 * 256;
    record_.ae.frameLengthLines = 3000;
    filter_->ContextSwitchAEUpdate(0, 1);
    // Written at once to the suspended sensor, the settings are the applied ones.
    EXPECT_EQ(record_.ae.frameLengthLines, c.lines) << c.what;
  }
}

TEST_F(QuilContextSwitch, AnEarlyAcknowledgementCompletesAtTheCountdown) {
  Ask(1);
  filter_->SwitchEvent(kGo);
  filter_->SwitchEvent(4);  // the host's acknowledgement with a value
  EXPECT_EQ(filter_->SwitchState(), 2);
  filter_->SwitchEvent(kFrameSync);
  EXPECT_EQ(filter_->SwitchState(), 0);
  EXPECT_EQ(filter_->sensorContext_, 1);
}

// Whatever the host answers, configured or not, and whether before the frame's countdown or after
// it, the switch is told downstream once, as it is issued, and completes only on the host's word.
TEST_F(QuilContextSwitch, TheSwitchIsToldDownstreamAndCompletesOnTheHostsISPConfigured) {
  const struct {
    const char* what;
    bool configured;
    bool beforeCountdown;
  } cases[] = {
      {"configured, after the countdown", true, false},
      {"not configured, after the countdown", false, false},
      {"configured, before the countdown", true, true},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    vrm::CObject downstream("Downstream", nullptr);
    vrm::CPipe pipe("Frames", nullptr, 4);
    pipe.AttachFilter(&downstream);
    filter_->Bind(&pipe);
    Ask(1);
    vrm::vrmMsg message;
    EXPECT_NE(pipe.Pend(&message, vrm::kNoWait), 0) << c.what << ": nothing before the go";

    filter_->SwitchEvent(kGo);
    ASSERT_EQ(pipe.Pend(&message, vrm::kNoWait), 0) << c.what;
    EXPECT_EQ(message.header.Kind(), vrm::eMsgKind::kData) << c.what;
    uint32_t words[3] = {};
    std::memcpy(words, message.data, sizeof words);
    EXPECT_EQ(words[0], 1u) << c.what << ": a context switch";
    EXPECT_EQ(words[1], 0u) << c.what << ": from normal";
    EXPECT_EQ(words[2], 1u) << c.what << ": to low light";
    EXPECT_NE(pipe.Pend(&message, vrm::kNoWait), 0) << c.what << ": told once";

    if (c.beforeCountdown) {
      EXPECT_EQ(filter_->HostConfigured(c.configured), 0) << c.what;
      EXPECT_EQ(filter_->sensorContext_, -1) << c.what << ": the frame still to wait";
      filter_->SwitchEvent(kFrameSync);
    } else {
      filter_->SwitchEvent(kFrameSync);
      for (int frame = 0; frame < 3; ++frame) {
        filter_->SwitchEvent(kFrameSync);
      }
      EXPECT_EQ(filter_->SwitchState(), 3) << c.what << ": frames pass, the host's word awaited";
      EXPECT_EQ(filter_->sensorContext_, -1) << c.what;
      EXPECT_EQ(filter_->HostConfigured(c.configured), 0) << c.what;
    }
    EXPECT_EQ(filter_->SwitchState(), 0) << c.what;
    EXPECT_EQ(filter_->sensorContext_, 1) << c.what;
    EXPECT_EQ(record_.sensorConfig, 1u) << c.what;
    EXPECT_NE(pipe.Pend(&message, vrm::kNoWait), 0) << c.what << ": nothing more downstream";
    filter_->Bind(nullptr);
  }
}

// The binned partner is half the size, in another raw format, at half the link rate: the
// interface and the receiver take the frames of the mode switched to, and back again, whatever
// they held before; the receiver is off while the sensor changes.
TEST_F(QuilContextSwitch, TheInterfaceAndTheReceiverTakeThePartnersFrames) {
  CSizeInterface sif;
  CReceiverLog mipi;
  filter_->Attach(kDeviceSensorInterface, &sif);
  filter_->Attach(kDeviceMipiReceiver, &mipi);
  filter_->CaptureSizeSet(kModes[0]);
  using Size = std::pair<uint16_t, uint16_t>;
  const struct {
    int32_t context;
    Size size;
    std::vector<std::string> receiver;
  } steps[] = {
      {1, {2000, 1500}, {"off", "phy off", "format 2", "size 2000 1500", "phy on 400", "on"}},
      {0, {4000, 3000}, {"off", "phy off", "format 1", "size 4000 3000", "phy on 800", "on"}},
  };
  for (const auto& step : steps) {
    mipi.calls.clear();
    Ask(step.context);
    filter_->SwitchEvent(kGo);
    EXPECT_EQ(sif.config, step.size) << "into context " << step.context;
    EXPECT_EQ(sif.source, step.size) << "into context " << step.context;
    EXPECT_EQ(sif.crop, step.size) << "into context " << step.context;
    EXPECT_EQ(mipi.calls, step.receiver) << "into context " << step.context;
    filter_->SwitchEvent(kFrameSync);
    filter_->SwitchEvent(kAck);
    ASSERT_EQ(filter_->SwitchState(), 0);
  }
  filter_->Attach(kDeviceMipiReceiver, nullptr);
  filter_->Attach(kDeviceSensorInterface, nullptr);
}

TEST_F(QuilContextSwitch, ASensorWithoutReconfigurationOnlyChangesTheContext) {
  sensor_.reconfigure = false;
  Ask(1);
  EXPECT_EQ(filter_->ContextsState(), 1);
  EXPECT_EQ(filter_->SwitchState(), 0) << "nothing armed";
  EXPECT_EQ(record_.sensorConfig, 1u);
  EXPECT_TRUE(sensor_.switchedFrom.empty());
}

TEST_F(QuilContextSwitch, AStopReturnsBothMachines) {
  Ask(1);
  filter_->SwitchEvent(2);
  EXPECT_EQ(filter_->SwitchState(), 0);
  EXPECT_TRUE(sensor_.switchedFrom.empty()) << "a stop before the go switches nothing";
}

TEST_F(QuilContextSwitch, ASensorThatRefusesItsWritesDoesNotHoldTheSwitch) {
  sensor_.failWrites = true;
  Ask(1);
  filter_->SwitchEvent(kGo);
  EXPECT_EQ(filter_->SwitchState(), 1) << "the switch goes on; the set stays queued";
  EXPECT_GE(sensor_.writes, 1);
  EXPECT_LE(sensor_.writes, 8) << "tried no more often than sets were queued";
}

TEST_F(QuilContextSwitch, AMainFlashWaitsOnlyForASwitchThatHappens) {
  EXPECT_FALSE(filter_->ContextSwitchAwaited(0)) << "normal while normal: nothing would end it";
  EXPECT_TRUE(filter_->ContextSwitchAwaited(1));
  Ask(1);
  EXPECT_FALSE(filter_->ContextSwitchAwaited(1)) << "low light while in low light";
  EXPECT_TRUE(filter_->ContextSwitchAwaited(0));
  EXPECT_FALSE(filter_->ContextSwitchAwaited(-1));
}

}  // namespace
}  // namespace irisk
