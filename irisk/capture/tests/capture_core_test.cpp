// The rear cameras' capture cores inside their wrapper, on placeholder sensors whose simulators
// signal a frame every 500 ms of virtual time: the frames that reach the main output, a stop
// during streaming, frames that cease, and commands of several cameras deferred side by side.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "irisk/abi/host_metadata.h"
#include "irisk/abi/host_metadata_capture.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/abi/host_metadata_processing.h"
#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/CImageCaptureCoreWexa.h"
#include "irisk/capture/CImageCaptureMultiCamWrapper.h"
#include "irisk/capture/capture_devices.h"
#include "irisk/capture/testing/host_memory.h"
#include "irisk/capture/tests/isp_identity.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/records/awb_metadata.h"
#include "irisk/records/capture_info.h"
#include "irisk/records/capture_replies.h"
#include "rtxc/rtxc.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/core/CRoot.h"
#include "vrm/io/CPipe.h"
#include "vrm/pools/CTaskPool.h"
#include "vrm/port/kernel.h"
#include "vrm/testing/CNativeRig.h"
#include "vrm/testing/CSender.h"

namespace irisk {
namespace {

using testing::HasSubstr;

constexpr uint64_t kCameraChannels[] = {0, 1, 4, 5};
constexpr int kPriority = 60;
constexpr int kRawBuffers = 4;
constexpr int kMetaBuffers = 6;
constexpr int kHostBuffers = 4;
constexpr uint64_t kRawBytes = 672 * 512 * 2;
constexpr uint64_t kHostBytes = 20000;

constexpr uint32_t kPdpPresets = 0x7D00;

/// A placeholder sensor that takes its time to boot and to take a configuration.
class CSlowSensor : public CImageSensorDummy {
 public:
  CSlowSensor(int bootTicks, int configTicks)
      : CImageSensorDummy("SlowSensor", nullptr),
        bootTicks_(bootTicks),
        configTicks_(configTicks) {}

  int IsBootRequired() override { return bootTicks_ > 0 ? 1 : 0; }
  int Boot() override {
    vrm::os::TaskDelay(bootTicks_);
    return 0;
  }
  int ConfigSet(uint32_t configuration) override {
    vrm::os::TaskDelay(configTicks_);
    return CImageSensorDummy::ConfigSet(configuration);
  }
  /// Each configuration's phase-detection preset stands for itself.
  uint64_t PDPPresetGet(uint32_t configuration) override { return kPdpPresets + configuration; }
  float SensorTemperatureReadGet() override { return temperature; }
  int ValidateConfig() override { return validation; }
  void NvmSet(void* data, uint32_t size) {
    nvmData = data;
    nvmSize = size;
  }
  uint32_t ExposureUpdateDelayGet() const override { return exposureDelay; }
  uint32_t GainUpdateDelayGet() const override { return gainDelay; }
  int ExposureUpdate(uint32_t exposure, uint32_t) override {
    exposureWrites.push_back({KS_inqtime(), exposure});
    return 0;
  }
  // An exposure that comes with its frame length, which it keeps.
  int ExposureWithTotalVUpdate(uint32_t lines, uint32_t exposure) override {
    exposureWrites.push_back({KS_inqtime(), exposure});
    lengthWrites.push_back({KS_inqtime(), lines});
    frameLength = lines;
    return 0;
  }
  int AnalogGainUpdate(uBTColorEntry16 gain, uBTColorEntry16) override {
    gainWrites.push_back({KS_inqtime(), gain.channel.r});
    return 0;
  }
  int AnalogGainUpdate(uBTColorEntry16 gain) override { return AnalogGainUpdate(gain, gain); }
  int TestPatternSet(uint32_t pattern, bool on) override {
    patterns.emplace_back(pattern, on);
    return 0;
  }
  int IsHDRConfiguration(uint32_t) override { return hdr ? 1 : 0; }
  void HDRConfigUpdate(uint32_t) override { ++hdrUpdates; }
  int SecureBootSeqSet(void* blob, uint32_t size) override {
    bootSequence = static_cast<const uint8_t*>(blob);
    bootSequenceSize = size;
    return 0;
  }

  float temperature = 25.0f;
  int validation = 0;
  uint32_t exposureDelay = 1;
  uint32_t gainDelay = 0;
  std::vector<std::pair<uint32_t, bool>> patterns;  // each test-pattern setting
  bool hdr = false;                                 // every configuration is an HDR one
  int hdrUpdates = 0;
  const uint8_t* bootSequence = nullptr;  // the last upload handed over, and its size
  uint32_t bootSequenceSize = 0;
  // When each write came, in kernel ticks, and its value.
  std::vector<std::pair<uint64_t, uint32_t>> exposureWrites;
  std::vector<std::pair<uint64_t, uint32_t>> gainWrites;
  std::vector<std::pair<uint64_t, uint32_t>> lengthWrites;

 private:
  int bootTicks_;
  int configTicks_;
};

struct sSensorTiming {
  int bootTicks = 0;
  int configTicks = 0;
  bool absent = false;  // the camera has no sensor
};

/// A wrapper of `count` generation-12 cores, each with a placeholder sensor on a bus that works.
class CTestWrapper : public CImageCaptureMultiCamWrapper {
 public:
  explicit CTestWrapper(uint64_t count, std::vector<sSensorTiming> timings = {})
      : CImageCaptureMultiCamWrapper("ICWrapperTest", vrm::CRoot::Instance(), kPriority, 0, count),
        bus_("SmbDummy", nullptr),
        timings_(std::move(timings)) {}
  ~CTestWrapper() override = default;

  CImageSensorDummy* SensorOf(uint64_t camera) const { return sensors_[camera].get(); }
  void SyncModeSet(uint32_t mode) { syncMode_ = mode; }
  void Select(uint64_t camera, const cameraInterface& interface) {
    CameraInterfaceSelect(cores_[camera], interface);
  }

 protected:
  void InstallDevices() override {
    for (uint64_t camera = 0; camera < CameraCount(); ++camera) {
      const std::string name = "IC" + std::to_string(kCameraChannels[camera]);
      auto* core = new CImageCaptureCoreWexa(name.c_str(), this, kPriority, kCameraChannels[camera],
                                             this, false);
      const sSensorTiming timing = camera < timings_.size() ? timings_[camera] : sSensorTiming{};
      sensors_[camera] = std::make_unique<CSlowSensor>(timing.bootTicks, timing.configTicks);
      core->AttachDevice(kDeviceI2CController, &bus_);
      if (!timing.absent) {
        core->AttachDevice(kDeviceImageSensor, sensors_[camera].get());
      }
      cores_[camera] = core;
    }
  }

 private:
  CSMBusControllerDummy bus_;
  std::vector<sSensorTiming> timings_;
  std::unique_ptr<CImageSensorDummy> sensors_[kMaxCameras];
};

/// One camera's pools and the pipes of its main and time-out outputs.
struct sCameraPins {
  sCameraPins()
      : raw("Raw", nullptr, kRawBuffers, 1, kRawSizes, kAlignments),
        meta("Meta", nullptr, kMetaBuffers, 1, kMetaSizes, kAlignments),
        host("Host", nullptr, kHostBuffers, 1, kHostSizes, kAlignments),
        main("Main", nullptr, 16),
        timeout("Timeout", nullptr, 4) {
    main.AttachFilter(&consumer);
    timeout.AttachFilter(&consumer);
  }

  static constexpr uint64_t kRawSizes[] = {kRawBytes};
  static constexpr uint64_t kMetaSizes[] = {sizeof(sMetaData)};
  static constexpr uint64_t kHostSizes[] = {kHostBytes};
  static constexpr uint64_t kAlignments[] = {64};

  vrm::CObject consumer{"Test", nullptr};
  vrm::CBufferPoolStatic raw;
  vrm::CBufferPoolStatic meta;
  vrm::CBufferPoolStatic host;
  vrm::CPipe main;
  vrm::CPipe timeout;
};

/// What one frame message on the main output held.
struct sFrame {
  uint64_t time;
  uint64_t count;
  bool raw;
  uint32_t metaFrame;
  uint32_t requestFrame;
  uint16_t blackLevel16;
  uint16_t pedestalGain;
  uint32_t frameLines;
  uint32_t exposure;  // exposure clocks
  uint16_t gain;      // analog, 8.8
  uint32_t projectorControl;
  uint8_t captureType;
  uint32_t configuration;
  uint64_t pdpParams;
  uint32_t strobePhase;
  int32_t initialLensPosition;
  uint8_t master;
  uint8_t statsMaster;
  uint8_t previewMaster;
  std::vector<uint16_t> wbGain;
  uint16_t wbSpread;
  uint16_t hostVersion;
  uint32_t hostSections;
  uint32_t hostFirstOffset;
  uint32_t hostOffsets[kHostMetaSections];
  std::vector<uint8_t> host;  // the whole host-metadata buffer
};

using vrm::CSender;

/// A camera's stop, sent from a task of its own.
class CStopper : public CSender {
 public:
  CStopper(CImageCaptureCore& core, uint64_t channel)
      : CSender([&core, channel] { return core.CaptureStop(channel, vrm::kForever); }) {}
};

class CaptureCore : public ::testing::Test {
 protected:
  /// Binds every camera; unless `wait` is clear, starts each and waits for it.
  void Make(uint64_t cameras, std::vector<sSensorTiming> timings = {}, bool wait = true) {
    wrapper_ = std::make_unique<CTestWrapper>(cameras, std::move(timings));
    for (uint64_t camera = 0; camera < cameras; ++camera) {
      pins_[camera] = std::make_unique<sCameraPins>();
    }
    wrapper_->Run();
    for (uint64_t camera = 0; camera < cameras; ++camera) {
      CImageCaptureCore& core = Core(camera);
      const uint64_t channel = kCameraChannels[camera];
      sCameraPins& pins = *pins_[camera];
      EXPECT_EQ(core.BindBufferPool(channel, 0, CImageCaptureCore::kPoolRaw, &pins.raw), 0);
      EXPECT_EQ(core.BindBufferPool(channel, 0, CImageCaptureCore::kPoolMeta, &pins.meta), 0);
      EXPECT_EQ(core.BindBufferPool(channel, 0, CImageCaptureCore::kPoolHostMeta, &pins.host), 0);
      EXPECT_EQ(core.BindOutput(channel, 0, CImageCaptureCore::kOutputMain, &pins.main), 0);
      EXPECT_EQ(core.BindOutput(channel, 0, CImageCaptureCore::kOutputTimeout, &pins.timeout), 0);
      if (wait) {
        wrapper_->ChannelStartAsync(camera);
        EXPECT_EQ(wrapper_->WaitForAsyncStartDone(channel), 0);
      }
    }
  }

  void TearDown() override {
    for (uint64_t camera = 0; wrapper_ && camera < wrapper_->CameraCount(); ++camera) {
      Core(camera).CaptureStop(kCameraChannels[camera], 5000);
      Drain(camera);
    }
    wrapper_.reset();
    for (auto& pins : pins_) {
      pins.reset();
    }
    CPowerSupply::instance = nullptr;
  }

  CImageCaptureCore& Core(uint64_t camera) const { return *wrapper_->Core(camera); }

  /// Capture start and streaming start of one camera.
  void Start(uint64_t camera) {
    const uint64_t channel = kCameraChannels[camera];
    ASSERT_EQ(Core(camera).CaptureStart(channel), 0);
    ASSERT_EQ(Core(camera).StreamingStart(channel), 0);
  }

  /// What a frame message held; its buffers are released.
  static sFrame Decode(const vrm::vrmMsg& message, uint64_t time) {
    sFrame frame{};
    frame.time = time;
    frame.count = message.buffers.count;
    vrm::CBuffer* const* list = message.buffers.list;
    frame.raw = list[0] != nullptr;
    if (list[1] != nullptr) {
      const auto* record = list[1]->Data<sMetaData>();
      frame.metaFrame = record->frameCount;
      frame.blackLevel16 = record->blackLevel16;
      frame.pedestalGain = record->pedestalGain;
      frame.frameLines = record->ae.frameLengthLines;
      frame.exposure = record->ae.exposureClocks;
      frame.gain = record->ae.analogGain;
      frame.projectorControl = record->ae.projector.control;
      frame.captureType = record->captureCore.captureType;
      frame.configuration = record->captureCore.configurationIndex;
      frame.pdpParams = record->pdpParams;
      frame.strobePhase = record->flash.strobePhase;
      frame.initialLensPosition = record->focus.initialLensPosition;
      frame.master = record->pdaf.master;
      frame.statsMaster = record->algo.statsMaster;
      frame.previewMaster = record->algo.previewMaster;
      frame.wbGain.assign(std::begin(record->wbGain), std::end(record->wbGain));
      frame.wbSpread = record->ae.wbGainMaxRatio;
    }
    sCaptureRequest request;
    std::memcpy(&request, message.buffers.payload, sizeof request);
    frame.requestFrame = request.frameNumber;
    if (list[2] != nullptr) {
      const auto* header = list[2]->Data<sCIspMetaDataShared>();
      frame.hostVersion = header->version;
      frame.hostSections = header->sectionCount;
      frame.hostFirstOffset = header->sectionOffset[0];
      std::memcpy(frame.hostOffsets, header->sectionOffset, sizeof frame.hostOffsets);
      const auto* bytes = list[2]->Data<uint8_t>();
      frame.host.assign(bytes, bytes + list[2]->Size());
    }
    for (uint64_t i = 0; i < message.buffers.count; ++i) {
      if (list[i] != nullptr) {
        list[i]->Release();
      }
    }
    return frame;
  }

  /// The frames that the camera's main output holds now.
  std::vector<sFrame> Drain(uint64_t camera) {
    std::vector<sFrame> frames;
    vrm::vrmMsg message;
    while (pins_[camera]->main.Pend(&message, vrm::kNoWait) == 0) {
      frames.push_back(Decode(message, KS_inqtime()));
    }
    return frames;
  }

  /// Waits `ticks` while taking each frame as it comes, noting the time it came.
  std::vector<sFrame> Watch(uint64_t camera, int ticks) {
    std::vector<sFrame> frames;
    const uint64_t end = KS_inqtime() + static_cast<uint64_t>(ticks);
    while (KS_inqtime() < end) {
      vrm::vrmMsg message;
      const int left = static_cast<int>(end - KS_inqtime());
      if (pins_[camera]->main.Pend(&message, left) != 0) {
        break;
      }
      frames.push_back(Decode(message, KS_inqtime()));
    }
    return frames;
  }

  vrm::CNativeRig rig_;
  CIspIdentityRegister identity_;
  std::unique_ptr<CPowerSupply> supply_;  // outlives the cameras, which read it
  std::unique_ptr<sCameraPins> pins_[4];
  std::unique_ptr<CTestWrapper> wrapper_;
};

TEST_F(CaptureCore, FramesReachTheMainOutputEveryHalfSecondWithConsecutiveNumbers) {
  Make(1);
  const uint64_t started = KS_inqtime();
  Start(0);
  const std::vector<sFrame> frames = Watch(0, 2600);
  ASSERT_GE(frames.size(), 5u);
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].count, 10u);
    EXPECT_TRUE(frames[i].raw);
    EXPECT_EQ(frames[i].metaFrame, i);
    EXPECT_EQ(frames[i].requestFrame, frames[i].metaFrame);
    EXPECT_EQ(frames[i].hostVersion, kHostMetaVersion);
    EXPECT_EQ(frames[i].hostSections, kHostMetaSections);
    EXPECT_EQ(frames[i].hostFirstOffset, kHostMetaHeaderBytes);
    // The default sections, each after the last, all within the host's 20000 bytes.
    const uint32_t kOffsets[] = {272,   1032,  5312,  10576, 14228, 15104,
                                 15128, 15152, 15548, 16320, 16508};
    for (size_t section = 0; section < std::size(kOffsets); ++section) {
      EXPECT_EQ(frames[i].hostOffsets[section], kOffsets[section]) << section;
    }
    EXPECT_EQ(frames[i].hostOffsets[29], 16512u);
    // Mode 0: a black level of 16 in 10 bits, 2 frames per second at 2348 clocks a line.
    EXPECT_EQ(frames[i].blackLevel16, 16 << 6);
    EXPECT_EQ(frames[i].pedestalGain, 1024 * 256 / (1024 - 16));
    EXPECT_EQ(frames[i].frameLines, 7663872u * 256 / (512 * 2348));
    EXPECT_EQ(frames[i].captureType, kStreamingDma);
    EXPECT_EQ(frames[i].pdpParams, kPdpPresets + frames[i].configuration);
    EXPECT_EQ(frames[i].strobePhase, kFlashPhaseNone);
    EXPECT_EQ(frames[i].master, 1) << "a standalone camera is its own AE master";
    EXPECT_EQ(frames[i].statsMaster, 1) << "and its own statistics master";
    EXPECT_EQ(frames[i].previewMaster, 0) << "but no preview master until the host names one";
    // Each frame leaves at its frame done, 502 ms after the simulator began and then every 500.
    EXPECT_EQ(frames[i].time, started + 502 + 500 * i);
  }
  EXPECT_EQ(Core(0).CaptureState(), kCaptureStreaming);
}

TEST_F(CaptureCore, AStopDuringStreamingIsAnsweredAtTheNextFrameDoneWithEveryBufferBack) {
  Make(1);
  const uint64_t started = KS_inqtime();
  Start(0);
  Watch(0, 700);  // frame 1 is open
  EXPECT_EQ(Core(0).CaptureStop(0, vrm::kForever), 0);
  const uint64_t answered = KS_inqtime();
  EXPECT_EQ(answered, started + 1002 + CImageSensorDummyCore::kStopSettle);
  EXPECT_EQ(Core(0).CaptureState(), kCaptureStopped);
  Drain(0);
  vrm::os::TaskDelay(1000);
  EXPECT_TRUE(Drain(0).empty()) << "no frame after the stop";
  EXPECT_EQ(pins_[0]->raw.BufferInPoolGet(), static_cast<uint64_t>(kRawBuffers));
  EXPECT_EQ(pins_[0]->meta.BufferInPoolGet(), static_cast<uint64_t>(kMetaBuffers));
  EXPECT_EQ(pins_[0]->host.BufferInPoolGet(), static_cast<uint64_t>(kHostBuffers));

  // A second capture cycle runs as the first did.
  Start(0);
  EXPECT_EQ(Watch(0, 1100).size(), 2u);
}

// With every pool of the frame bound and the shading filter handing in its buffers, a stop gives
// back all that the core took: the auxiliary buffers, the second host-metadata buffers and each
// shading buffer, however many messages carried it.
TEST_F(CaptureCore, AStopDuringStreamingGivesBackTheAuxiliaryAndShadingBuffersToo) {
  Make(1);
  constexpr int kBuffers = 3;
  static constexpr uint64_t kSmallSizes[] = {4096};
  static constexpr uint64_t kHostSizes[] = {kHostBytes};
  static constexpr uint64_t kAlignments[] = {64};
  vrm::CBufferPoolStatic aux6("Aux6", nullptr, kBuffers, 1, kSmallSizes, kAlignments);
  vrm::CBufferPoolStatic aux7("Aux7", nullptr, kBuffers, 1, kSmallSizes, kAlignments);
  vrm::CBufferPoolStatic host2("Host2", nullptr, kBuffers, 1, kHostSizes, kAlignments);
  vrm::CBufferPoolStatic shading("Shading", nullptr, kBuffers, 1, kSmallSizes, kAlignments);
  vrm::CPipe shadingIn("LSC", nullptr, 4);
  vrm::CPipe shadingOut("LSCOut", nullptr, 8);
  shadingOut.AttachFilter(&pins_[0]->consumer);
  CImageCaptureCore& core = Core(0);
  const std::pair<uint64_t, vrm::CBufferPool*> pools[] = {
      {CImageCaptureCore::kPoolAux6, &aux6},
      {CImageCaptureCore::kPoolAux7, &aux7},
      {CImageCaptureCore::kPoolHostMeta2, &host2}};
  for (const auto& [index, pool] : pools) {
    ASSERT_EQ(core.BindBufferPool(0, 0, index, pool), 0);
  }
  ASSERT_EQ(core.BindOutput(0, 0, CImageCaptureCore::kOutputLsc, &shadingOut), 0);
  ASSERT_EQ(wrapper_->BindInput(0, 0, CImageCaptureCore::kInputLsc, &shadingIn), 0);
  auto sendShading = [&] {
    vrm::CBuffer* buffer = shading.Get(vrm::kNoWait);
    ASSERT_NE(buffer, nullptr);
    buffer->PayloadSet(buffer->Size());
    vrm::CBuffer* list[] = {buffer};
    ASSERT_EQ(shadingIn.Post(vrm::vrmMsg::Buffers(list)), 0);
    buffer->Release();
  };
  // What each frame message carried besides the raw, metadata and host buffers.
  std::vector<std::vector<bool>> carried;
  auto take = [&](int ticks) {
    const uint64_t end = KS_inqtime() + static_cast<uint64_t>(ticks);
    vrm::vrmMsg message;
    while (KS_inqtime() < end &&
           pins_[0]->main.Pend(&message, static_cast<int>(end - KS_inqtime())) == 0) {
      const auto* list = message.buffers.list;
      carried.push_back(
          {list[3] != nullptr, list[4] != nullptr, list[6] != nullptr, list[7] != nullptr});
      Decode(message, KS_inqtime());
    }
  };
  Start(0);
  sendShading();
  take(700);      // frame 0 out, frame 1 open
  sendShading();  // a new buffer replaces the one the core held and sent
  take(500);      // frame 1 out, frame 2 open
  EXPECT_LT(aux6.BufferInPoolGet(), static_cast<uint64_t>(kBuffers)) << "the open frame holds one";
  ASSERT_EQ(core.CaptureStop(0, vrm::kForever), 0);
  take(1);
  vrm::os::TaskDelay(600);
  take(1);
  size_t shadingMessages = 0;
  vrm::vrmMsg message;
  while (shadingOut.Pend(&message, vrm::kNoWait) == 0) {
    ++shadingMessages;
    for (vrm::CBuffer* buffer : message.BufferList()) {
      if (buffer != nullptr) {
        buffer->Release();
      }
    }
  }

  ASSERT_GE(carried.size(), 2u);
  for (size_t frame = 0; frame < carried.size(); ++frame) {
    EXPECT_EQ(carried[frame], std::vector<bool>(4, true))
        << "frame " << frame << ": second host metadata, shading, pool 6 and pool 7";
  }
  EXPECT_EQ(shadingMessages, 2u) << "each new shading buffer goes to the shading consumer once";
  EXPECT_EQ(pins_[0]->raw.BufferInPoolGet(), static_cast<uint64_t>(kRawBuffers));
  EXPECT_EQ(pins_[0]->meta.BufferInPoolGet(), static_cast<uint64_t>(kMetaBuffers));
  EXPECT_EQ(pins_[0]->host.BufferInPoolGet(), static_cast<uint64_t>(kHostBuffers));
  for (const vrm::CBufferPool* pool : {&aux6, &aux7, &host2, &shading}) {
    EXPECT_EQ(pool->BufferInPoolGet(), static_cast<uint64_t>(kBuffers)) << pool->Name();
  }

  ASSERT_EQ(wrapper_->BindInput(0, 0, CImageCaptureCore::kInputLsc, nullptr), 0);
  ASSERT_EQ(core.BindOutput(0, 0, CImageCaptureCore::kOutputLsc, nullptr), 0);
  for (const auto& [index, pool] : pools) {
    ASSERT_EQ(core.BindBufferPool(0, 0, index, nullptr), 0);
  }
}

// A channel reset while the camera streams, as a suspend resets every channel, leaves the capture
// running: the frames go on one by one, each with its raw buffer, and the stop finds every buffer.
TEST_F(CaptureCore, AChannelResetWhileStreamingLeavesTheCaptureRunning) {
  Make(1);
  Start(0);
  const std::vector<sFrame> before = Watch(0, 700);  // frame 1 is open
  ASSERT_EQ(before.size(), 1u);
  Core(0).ChannelReset(0);
  EXPECT_EQ(Core(0).CaptureState(), kCaptureStreaming);
  const std::vector<sFrame> after = Watch(0, 1500);
  ASSERT_EQ(after.size(), 3u);
  uint32_t count = before.back().metaFrame;
  for (const sFrame& frame : after) {
    EXPECT_TRUE(frame.raw);
    EXPECT_EQ(frame.metaFrame, ++count);
  }
  EXPECT_EQ(Core(0).CaptureStop(0, vrm::kForever), 0);
  EXPECT_EQ(Core(0).CaptureState(), kCaptureStopped);
  Drain(0);
  EXPECT_EQ(pins_[0]->raw.BufferInPoolGet(), static_cast<uint64_t>(kRawBuffers));
  EXPECT_EQ(pins_[0]->meta.BufferInPoolGet(), static_cast<uint64_t>(kMetaBuffers));
  EXPECT_EQ(pins_[0]->host.BufferInPoolGet(), static_cast<uint64_t>(kHostBuffers));
}

TEST_F(CaptureCore, ASecondStopDuringTheStopIsAnsweredWithIt) {
  Make(1);
  const uint64_t started = KS_inqtime();
  Start(0);
  Watch(0, 700);
  CStopper first(Core(0), 0);
  vrm::os::TaskDelay(10);
  CStopper second(Core(0), 0);
  vrm::os::TaskDelay(1);
  EXPECT_FALSE(second.done) << "not while the capture still stops";
  vrm::os::TaskDelay(500);
  ASSERT_TRUE(first.done && second.done);
  EXPECT_EQ(first.answered, started + 1002 + CImageSensorDummyCore::kStopSettle);
  EXPECT_EQ(second.answered, first.answered);
  EXPECT_EQ(second.result, 0);
}

TEST_F(CaptureCore, ACameraWithoutASensorStopsEachCaptureStartAtOnce) {
  Make(1, {{.absent = true}});
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(Core(0).CaptureStart(0), 0);
    EXPECT_EQ(Core(0).CaptureState(), kCaptureStopped);
    EXPECT_EQ(Core(0).StreamingStart(0), 2) << "nothing was prepared";
  }
  EXPECT_EQ(pins_[0]->meta.BufferInPoolGet(), static_cast<uint64_t>(kMetaBuffers));
}

TEST_F(CaptureCore, InARawInputModeAStreamingStartLeavesTheSensorAlone) {
  Make(1);
  ASSERT_EQ(Core(0).StreamingModeSet(0, kStreamingRawInput5, true), 0);
  ASSERT_EQ(Core(0).CaptureStart(0), 0);
  EXPECT_EQ(Core(0).StreamingStart(0), 0);
  vrm::os::TaskDelay(1200);
  EXPECT_FALSE(Core(0).IsStreaming());
  EXPECT_TRUE(Watch(0, 10).empty()) << "no frame from the sensor";
}

TEST_F(CaptureCore, AStopBeforeTheFirstFrameIsAnsweredAtOnce) {
  Make(1);
  EXPECT_EQ(Core(0).StreamingStart(0), 2) << "no capture start came first";
  ASSERT_EQ(Core(0).CaptureStart(0), 0);
  const uint64_t asked = KS_inqtime();
  EXPECT_EQ(Core(0).CaptureStop(0, vrm::kForever), 0);
  // Only the simulator's own settling time passes.
  EXPECT_EQ(KS_inqtime(), asked + CImageSensorDummyCore::kStopSettle);
  EXPECT_EQ(Core(0).CaptureState(), kCaptureStopped);
  EXPECT_EQ(pins_[0]->meta.BufferInPoolGet(), static_cast<uint64_t>(kMetaBuffers));
}

TEST_F(CaptureCore, FramesThatCeaseGiveAFrameDoneTimeoutAfterFourFramePeriods) {
  Make(1);
  const uint64_t started = KS_inqtime();
  Start(0);
  Watch(0, 600);
  // The core's rate is its configuration's: 1 frame per second.
  EXPECT_EQ(Core(0).FrameRate(), 256);
  vrm::CNativeRig::LogTake();
  wrapper_->SensorOf(0)->StreamingStopSimulate();
  const uint64_t lastStart = started + 505;  // the second frame start
  vrm::vrmMsg notice;
  ASSERT_EQ(pins_[0]->timeout.Pend(&notice, 6000), 0);
  EXPECT_EQ(KS_inqtime(), lastStart + 4000);
  uint32_t words[4];
  std::memcpy(words, notice.data, sizeof words);
  EXPECT_EQ(words[0], 0u);
  EXPECT_EQ(words[3], 0u);  // the channel
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Frame done timeout!"));

  // The stop still comes back: no frame done will answer it, the watchdog does.
  EXPECT_EQ(Core(0).CaptureStop(0, vrm::kForever), 0);
  EXPECT_EQ(Core(0).CaptureState(), kCaptureStopped);
}

// The frames that the watchdog gave up on come after all, once the stop it ended is over: they
// find no frame to end, and every metadata buffer stays in its pool.
TEST_F(CaptureCore, FramesAfterAStopThatTheWatchdogEndedTakeNoBuffer) {
  Make(1);
  Start(0);
  Watch(0, 600);
  CImageSensorDummy& sensor = *wrapper_->SensorOf(0);
  sensor.StreamingStopSimulate();
  ASSERT_EQ(Core(0).CaptureStop(0, vrm::kForever), 0);
  ASSERT_EQ(Core(0).CaptureState(), kCaptureStopped);
  Drain(0);
  ASSERT_EQ(pins_[0]->meta.BufferInPoolGet(), static_cast<uint64_t>(kMetaBuffers));

  sensor.StreamingStartSimulate();
  const std::vector<sFrame> late = Watch(0, 1200);
  sensor.StreamingStopSimulate();
  EXPECT_TRUE(late.empty());
  EXPECT_EQ(Core(0).CaptureState(), kCaptureStopped);
  EXPECT_EQ(pins_[0]->meta.BufferInPoolGet(), static_cast<uint64_t>(kMetaBuffers));
}

TEST_F(CaptureCore, StopsOfCamerasOnOneTaskAreEachAnsweredAtTheirOwnFrameDone) {
  Make(4);
  const uint64_t firstStart = KS_inqtime();
  Start(0);
  vrm::os::TaskDelay(250);
  const uint64_t secondStart = KS_inqtime();
  Start(1);
  Start(2);
  vrm::os::TaskDelay(400);
  // Camera 0's frame 1 and camera 1's frame 0 are open; camera 3 never started.
  CStopper first(Core(0), 0);
  CStopper second(Core(1), 1);
  vrm::os::TaskDelay(1);
  EXPECT_FALSE(first.done);
  EXPECT_FALSE(second.done);
  // A command of another camera is answered at once meanwhile.
  EXPECT_EQ(Core(3).CaptureStop(5, vrm::kForever), 0);
  vrm::os::TaskDelay(1200);
  ASSERT_TRUE(first.done);
  ASSERT_TRUE(second.done);
  EXPECT_EQ(first.result, 0);
  EXPECT_EQ(second.result, 0);
  EXPECT_EQ(first.answered, firstStart + 1002 + CImageSensorDummyCore::kStopSettle);
  EXPECT_EQ(second.answered, secondStart + 502 + CImageSensorDummyCore::kStopSettle);
  EXPECT_EQ(Core(2).CaptureState(), kCaptureStreaming) << "camera 2 streams on";
}

TEST_F(CaptureCore, AStreamingStartWaitsForItsOwnCamerasPreparationOnly) {
  Make(2);
  ASSERT_EQ(Core(0).CaptureStart(0), 0);
  ASSERT_EQ(Core(1).CaptureStart(1), 0);
  EXPECT_EQ(Core(0).StreamingStart(0), 0);
  EXPECT_TRUE(Core(0).IsStreaming());
  EXPECT_FALSE(Core(1).IsStreaming());
  // A streaming start without a capture start is not taken, and a second capture start is
  // refused while the camera runs.
  EXPECT_EQ(Core(0).CaptureStart(0), 2);
  EXPECT_EQ(Core(1).StreamingStart(1), 0);
  EXPECT_TRUE(Core(1).IsStreaming());
}

TEST_F(CaptureCore, EachCameraWaitsForItsOwnSensorBootOnly) {
  Make(2, {{.bootTicks = 300}, {.bootTicks = 100}}, false);
  const uint64_t asked = KS_inqtime();
  wrapper_->ChannelStartAsync(0);
  wrapper_->ChannelStartAsync(1);
  CSender first([this] { return wrapper_->WaitForAsyncStartDone(0); });
  CSender second([this] { return wrapper_->WaitForAsyncStartDone(1); });
  vrm::os::TaskDelay(500);
  ASSERT_TRUE(first.done && second.done);
  EXPECT_EQ(first.result, 0);
  EXPECT_EQ(second.result, 0);
  EXPECT_EQ(second.answered, asked + 100);
  EXPECT_EQ(first.answered, asked + 300);
  EXPECT_EQ(Core(0).SensorBootState(), kTaskDone);
  // A start that never ran is answered as failed, and the task serves on.
  EXPECT_EQ(wrapper_->WaitForAsyncStartDone(0), -1);
}

TEST_F(CaptureCore, AStreamingStartWaitsForItsOwnCamerasPreparationAndAStopForItsEnd) {
  Make(3, {{.configTicks = 200}, {.configTicks = 50}, {.configTicks = 100}});
  const uint64_t asked = KS_inqtime();
  ASSERT_EQ(Core(0).CaptureStart(0), 0);
  ASSERT_EQ(Core(1).CaptureStart(1), 0);
  ASSERT_EQ(Core(2).CaptureStart(4), 0);
  EXPECT_EQ(Core(0).CaptureStartState(), kTaskRunning);
  CSender zero([this] { return Core(0).StreamingStart(0); });
  CSender one([this] { return Core(1).StreamingStart(1); });
  CStopper two(Core(2), 4);  // during its preparation
  vrm::os::TaskDelay(300);
  ASSERT_TRUE(zero.done && one.done && two.done);
  EXPECT_EQ(one.answered, asked + 50);
  EXPECT_EQ(two.answered, asked + 100 + CImageSensorDummyCore::kStopSettle);
  EXPECT_EQ(zero.answered, asked + 200);
  EXPECT_EQ(zero.result, 0);
  EXPECT_EQ(one.result, 0);
  EXPECT_EQ(two.result, 0);
  EXPECT_TRUE(Core(0).IsStreaming());
  EXPECT_TRUE(Core(1).IsStreaming());
  EXPECT_FALSE(Core(2).IsStreaming());
  EXPECT_EQ(Core(2).CaptureState(), kCaptureStopped);
}

TEST_F(CaptureCore, AStreamPauseStandsTheSensorByAtTheThirdFrameAndAnEarlyResumeWaitsItOut) {
  Make(1);
  vrm::CPipe exposure("AE", nullptr, 4);
  ASSERT_EQ(wrapper_->BindInput(0, 0, CImageCaptureCore::kInputAE, &exposure), 0);
  Start(0);
  Watch(0, 600);
  const uint32_t pause = 0x30000000;
  exposure.Post(vrm::vrmMsg::Data(&pause, sizeof pause));
  exposure.Post(vrm::vrmMsg::Data(&pause, sizeof pause));  // a second request changes nothing
  vrm::os::TaskDelay(1);
  EXPECT_EQ(Core(0).PauseState(), 1);
  Watch(0, 1000);  // the frame starts at 1005 and 1505
  EXPECT_EQ(Core(0).PauseState(), 3);
  Watch(0, 500);  // and 2005
  EXPECT_EQ(Core(0).PauseState(), 4);
  vrm::CNativeRig::LogTake();
  const uint32_t resume = 0x30000001;
  const uint64_t resumed = KS_inqtime();
  exposure.Post(vrm::vrmMsg::Data(&resume, sizeof resume));
  sCIspCmdMultiCamSessionStatus status{};
  EXPECT_EQ(wrapper_->CmdSessionStatusGet(&status), 0);
  // The minimum pause at 1 frame per second is one period and 1 ms after a pause that began at
  // its frame's start; with the time code at 0 all of it is still to wait.
  EXPECT_EQ(KS_inqtime(), resumed + (10010 * 600 + 5400) / 6000);
  EXPECT_EQ(Core(0).PauseState(), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("stream pause too short"));
  ASSERT_EQ(wrapper_->BindInput(0, 0, CImageCaptureCore::kInputAE, nullptr), 0);
}

// The exposure filter's start values reach the sensor as the capture is prepared, and the first
// The controller takes a streaming camera's frame rate from byte 14 of the information answer.
TEST_F(CaptureCore, TheInformationAnswerCarriesTheFrameRateWhereTheControllerReadsIt) {
  Make(1);
  Start(0);
  Watch(0, 600);
  sCICInfo info{};
  ASSERT_EQ(Core(0).InfoGet(0, &info), 0);
  uint16_t rate = 0;
  std::memcpy(&rate, reinterpret_cast<const uint8_t*>(&info) + 14, sizeof rate);
  EXPECT_NE(rate, 0);
  EXPECT_EQ(rate, Core(0).CurrentMetaData()->frameRate);
  ASSERT_EQ(Core(0).CaptureStop(0, 5000), 0);
  Drain(0);
}

// frame's record carries them; a capture without new ones starts at the last exposure.
TEST_F(CaptureCore, TheExposureFiltersStartValuesReachTheSensorBeforeTheFirstFrame) {
  Make(1);
  auto* sensor = static_cast<CSlowSensor*>(wrapper_->SensorOf(0));
  vrm::CPipe exposure("AE", nullptr, 4);
  ASSERT_EQ(wrapper_->BindInput(0, 0, CImageCaptureCore::kInputAE, &exposure), 0);
  // Analog gain 2.0 and 20000 exposure units of the sensor's clock.
  const uint32_t start[2] = {0x20000200, 20000};
  exposure.Post(vrm::vrmMsg::Data(start, sizeof start));
  vrm::os::TaskDelay(1);
  Start(0);
  ASSERT_EQ(sensor->exposureWrites.size(), 1u);
  EXPECT_EQ(sensor->exposureWrites.back().second, 20000u);
  ASSERT_FALSE(sensor->gainWrites.empty());
  EXPECT_EQ(sensor->gainWrites.back().second, 512u);
  const std::vector<sFrame> frames = Watch(0, 600);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].exposure, 20000u);
  EXPECT_EQ(frames[0].gain, 512);
  ASSERT_EQ(Core(0).CaptureStop(0, 5000), 0);
  Drain(0);
  Start(0);
  ASSERT_EQ(sensor->exposureWrites.size(), 2u);
  EXPECT_EQ(sensor->exposureWrites.back().second, 20000u) << "the last start's exposure";
  EXPECT_EQ(sensor->gainWrites.back().second, 256u) << "the start gain was taken once";
  ASSERT_EQ(wrapper_->BindInput(0, 0, CImageCaptureCore::kInputAE, nullptr), 0);
}

// No stage places the lens for the focus engine, so no frame may claim an initial lens position:
// the engine takes one as where the lens stands, and a 0 there would undo every focus search.
TEST_F(CaptureCore, FramesClaimNoInitialLensPosition) {
  Make(1);
  Start(0);
  const std::vector<sFrame> frames = Watch(0, 1600);
  ASSERT_GE(frames.size(), 2u);
  for (const sFrame& frame : frames) {
    EXPECT_LT(frame.initialLensPosition, 0) << "frame " << frame.metaFrame;
  }
}

// The host's test pattern is set on the sensor at each capture start; without one the sensor is
// told to show its picture.
TEST_F(CaptureCore, TheHostsTestPatternIsSetOnTheSensorAtEachCaptureStart) {
  Make(1);
  auto* sensor = static_cast<CSlowSensor*>(wrapper_->SensorOf(0));
  Start(0);
  ASSERT_FALSE(sensor->patterns.empty());
  EXPECT_EQ(sensor->patterns.back(), (std::pair<uint32_t, bool>{0, false}));
  ASSERT_EQ(Core(0).CaptureStop(0, 5000), 0);
  Drain(0);
  ASSERT_EQ(Core(0).TestPatternConfig(0, 1, 3, true), 0);
  sensor->patterns.clear();
  Start(0);
  EXPECT_EQ(sensor->patterns, (std::vector<std::pair<uint32_t, bool>>{{3, true}}));
}

// An HDR configuration marks the capture's frames as HDR, and each frame start has the sensor's
// HDR configuration brought up to date; an ordinary one does not.
TEST_F(CaptureCore, AnHdrConfigurationsFramesUpdateTheSensorsHdrSettingAtEachStart) {
  Make(1);
  auto* sensor = static_cast<CSlowSensor*>(wrapper_->SensorOf(0));
  Start(0);
  Watch(0, 1100);
  EXPECT_EQ(sensor->hdrUpdates, 0);
  ASSERT_EQ(Core(0).CaptureStop(0, 5000), 0);
  Drain(0);
  sensor->hdr = true;
  Start(0);
  Watch(0, 1100);  // frame starts at 5, 505 and 1005 ms
  EXPECT_EQ(sensor->hdrUpdates, 3);
}

// A white-balance result gives the frame its gains and its colour matrix unless the frame's white
// balance is locked; a result that has no matrix yet (all zeros) leaves the frame's.
TEST_F(CaptureCore, AWhiteBalanceResultLeavesALockedFramesGainsAlone) {
  Make(1);
  vrm::CPipe whiteBalance("AWB", nullptr, 4);
  ASSERT_EQ(wrapper_->BindInput(0, 0, CImageCaptureCore::kInputAWB, &whiteBalance), 0);
  constexpr uint64_t kSizes[] = {sizeof(sAWBMetaData)};
  constexpr uint64_t kAlignments[] = {64};
  vrm::CBufferPoolStatic results("AWBResults", nullptr, 2, 1, kSizes, kAlignments);
  Start(0);
  Watch(0, 600);
  auto send = [&](uint16_t gain, uint16_t diagonal = 0) {
    vrm::CBuffer* buffer = results.Get(vrm::kNoWait);
    ASSERT_NE(buffer, nullptr);
    auto* result = buffer->Data<sAWBMetaData>();
    *result = {};
    std::fill(std::begin(result->wbGain), std::end(result->wbGain), gain);
    const uint16_t matrix[9] = {diagonal, 0, 0, 0, diagonal, 0, 0, 0, diagonal};
    std::memcpy(result->ccm.value, matrix, sizeof matrix);
    buffer->PayloadSet(sizeof(sAWBMetaData));
    vrm::CBuffer* list[] = {buffer};
    ASSERT_EQ(whiteBalance.Post(vrm::vrmMsg::Buffers(list)), 0);
    buffer->Release();
    vrm::os::TaskDelay(1);
  };
  sMetaData* record = Core(0).FrameRecord();
  ASSERT_NE(record, nullptr);
  const uint16_t before = record->wbGain[0];
  record->captureCore.wbLock = 1;
  send(5000, 4096);
  EXPECT_EQ(record->wbGain[0], before) << "locked";
  EXPECT_EQ(record->ae.ccm[0], 0) << "locked";
  record->captureCore.wbLock = 0;
  send(5000, 4096);
  EXPECT_EQ(record->wbGain[0], 5000);
  EXPECT_THAT(record->ae.ccm, testing::ElementsAre(4096, 0, 0, 0, 4096, 0, 0, 0, 4096));
  send(5000);
  EXPECT_EQ(record->ae.ccm[4], 4096) << "a result without a matrix";
  EXPECT_EQ(results.BufferInPoolGet(), 2u);
  ASSERT_EQ(wrapper_->BindInput(0, 0, CImageCaptureCore::kInputAWB, nullptr), 0);
}

TEST_F(CaptureCore, AnExposureResultLandsInTheFrameWhereTheSensorAppliesAllOfIt) {
  Make(1);
  auto* sensor = static_cast<CSlowSensor*>(wrapper_->SensorOf(0));
  sensor->exposureDelay = 2;
  sensor->gainDelay = 1;
  vrm::CPipe exposure("AE", nullptr, 4);
  ASSERT_EQ(wrapper_->BindInput(0, 0, CImageCaptureCore::kInputAE, &exposure), 0);
  constexpr uint64_t kSizes[] = {sizeof(sAEMetaData)};
  constexpr uint64_t kAlignments[] = {64};
  vrm::CBufferPoolStatic results("AEResults", nullptr, 2, 1, kSizes, kAlignments);
  const uint64_t started = KS_inqtime();
  Start(0);
  Watch(0, 600);  // frame 0 is out, frame 1 open
  vrm::CBuffer* buffer = results.Get(vrm::kNoWait);
  ASSERT_NE(buffer, nullptr);
  auto* result = buffer->Data<sAEMetaData>();
  *result = {};
  result->sequenceType = 258;
  result->flags = 0x16;
  result->frameLengthLines = 2000;  // longer than the configuration's frame
  result->exposureClocks = 100 * 2348;
  result->analogGain = 512;
  result->ispGain = 256;
  result->sensorDigitalGain = 256;
  buffer->PayloadSet(sizeof(sAEMetaData));
  vrm::CBuffer* list[] = {buffer};
  ASSERT_EQ(exposure.Post(vrm::vrmMsg::Buffers(list)), 0);
  buffer->Release();
  struct sShown {
    uint32_t frame;
    uint32_t exposure;
    uint16_t gain;
    uint32_t length;
  };
  std::vector<sShown> shown;
  for (int frame = 0; frame < 6; ++frame) {
    vrm::vrmMsg message;
    ASSERT_EQ(pins_[0]->main.Pend(&message, 1000), 0);
    const auto* meta = message.buffers.list[1]->Data<sMetaData>();
    shown.push_back({meta->frameCount, meta->ae.exposureClocks, meta->ae.analogGain,
                     meta->ae.frameLengthLines});
    for (uint64_t i = 0; i < message.buffers.count; ++i) {
      if (message.buffers.list[i] != nullptr) {
        message.buffers.list[i]->Release();
      }
    }
  }
  // The sensor's view: a write during frame n shows from frame n + 1 + its delay on. Frames
  // start 5 ms after the streaming start and then every 500 ms. The capture's start exposure and
  // gain went to the sensor before the first frame.
  const auto afterStart = [&](const auto& writes) {
    std::vector<std::pair<uint64_t, uint32_t>> later;
    for (const auto& write : writes) {
      if (write.first > started + 5) {
        later.push_back(write);
      }
    }
    return later;
  };
  const std::vector<std::pair<uint64_t, uint32_t>> gainWrites = afterStart(sensor->gainWrites);
  const std::vector<std::pair<uint64_t, uint32_t>> exposureWrites =
      afterStart(sensor->exposureWrites);
  ASSERT_EQ(exposureWrites.size(), 1u);
  ASSERT_EQ(gainWrites.size(), 1u);
  auto frameAt = [&](uint64_t time) { return static_cast<uint32_t>((time - started - 5) / 500); };
  const uint32_t exposureFrame = frameAt(exposureWrites[0].first) + 1 + 2;
  const uint32_t gainFrame = frameAt(gainWrites[0].first) + 1 + 1;
  EXPECT_EQ(exposureFrame, gainFrame) << "both land in one frame";
  // The frame length, sent with the exposure, the sensor takes as it takes a gain: it runs the
  // frame before the exposure shows, the frame that makes room for the integration.
  ASSERT_EQ(sensor->lengthWrites.size(), 1u);
  const uint32_t lengthFrame = frameAt(sensor->lengthWrites[0].first) + 1 + 1;
  EXPECT_EQ(lengthFrame + 1, exposureFrame);
  for (const sShown& frame : shown) {
    SCOPED_TRACE(frame.frame);
    const bool applied = frame.frame >= exposureFrame;
    EXPECT_EQ(frame.exposure == 100u * 2348, applied);
    EXPECT_EQ(frame.gain == 512, frame.frame >= gainFrame);
    EXPECT_EQ(frame.length == 2000, frame.frame >= lengthFrame) << frame.length;
  }
  EXPECT_EQ(Core(0).PendingUpdates(), 0);
  EXPECT_EQ(results.BufferInPoolGet(), 2u);
  ASSERT_EQ(wrapper_->BindInput(0, 0, CImageCaptureCore::kInputAE, nullptr), 0);
}

// Manual exposure and gain settings sent with apply-now clear reach the sensor only at the
// trigger, and each frame's metadata names what the sensor had then (exposure delay 2, gain
// delay 1). One exposure-and-gain setting is one update: both are in effect from one frame on;
// its projector form carries its projector mode into the frames with them.
TEST_F(CaptureCore, HeldManualExposureAndGainReachTheSensorAtTheTrigger) {
  constexpr uint32_t kExposureUs = 40000;
  constexpr uint16_t kGain = 768;
  enum eForm { kOneSetting, kTwoSettings, kWithProjector };
  for (const eForm form : {kOneSetting, kTwoSettings, kWithProjector}) {
    SCOPED_TRACE(form);
    const bool together = form != kTwoSettings;
    ProjectorMode mode{};
    mode.control = 0x1234;
    Make(1);
    auto* sensor = static_cast<CSlowSensor*>(wrapper_->SensorOf(0));
    sensor->exposureDelay = 2;
    sensor->gainDelay = 1;
    const uint64_t started = KS_inqtime();
    Start(0);
    // The capture's start exposure and its start gain, unity.
    sensor->exposureWrites.clear();
    sensor->gainWrites.clear();
    Watch(0, 600);  // frame 0 is out, frame 1 open
    if (form == kOneSetting) {
      ASSERT_EQ(Core(0).ManualExposureGainSet(0, kExposureUs, kGain, 256, 256, 0, 0, false), 0);
    } else if (form == kWithProjector) {
      ASSERT_EQ(Core(0).ManualExposureGainProjectorSet(0, kExposureUs, kGain, 256, 256, 0, &mode, 0,
                                                       false),
                0);
    } else {
      ASSERT_EQ(Core(0).ManualExposureTimeSet(0, kExposureUs, false), 0);
      ASSERT_EQ(Core(0).ManualAnalogGainSet(0, kGain, false), 0);
    }
    Watch(0, 500);
    EXPECT_TRUE(sensor->exposureWrites.empty() && sensor->gainWrites.empty()) << "held";
    ASSERT_EQ(Core(0).Trigger(0), 0);
    const std::vector<sFrame> frames = Watch(0, 3000);
    ASSERT_GE(frames.size(), 5u);
    ASSERT_EQ(sensor->exposureWrites.size(), 1u);
    ASSERT_EQ(sensor->gainWrites.size(), 1u);
    const uint32_t exposure = sensor->exposureWrites[0].second;
    const double wanted = kExposureUs * 1e-6 * sensor->MainClockGet();
    EXPECT_LE(exposure, wanted);
    EXPECT_GT(exposure, wanted - sensor->TotalHSizeGet()) << "whole lines of the time asked for";
    EXPECT_EQ(sensor->gainWrites[0].second, kGain);
    auto frameAt = [&](uint64_t time) { return static_cast<uint32_t>((time - started - 5) / 500); };
    const uint32_t exposureFrame = frameAt(sensor->exposureWrites[0].first) + 1 + 2;
    const uint32_t gainFrame = frameAt(sensor->gainWrites[0].first) + 1 + 1;
    if (together) {
      EXPECT_EQ(exposureFrame, gainFrame) << "both land in one frame";
    }
    for (const sFrame& frame : frames) {
      SCOPED_TRACE(frame.metaFrame);
      EXPECT_EQ(frame.exposure == exposure, frame.metaFrame >= exposureFrame);
      EXPECT_EQ(frame.gain == kGain, frame.metaFrame >= gainFrame);
      if (form == kWithProjector && frame.metaFrame >= exposureFrame) {
        EXPECT_EQ(frame.projectorControl, mode.control);
      }
    }
    EXPECT_EQ(Core(0).PendingUpdates(), 0);
    TearDown();
  }
}

// Gain settings while the camera is stopped queue for the sensor until the queue has no room;
// the rest are refused, and the camera still streams.
TEST_F(CaptureCore, GainSettingsWhileStoppedAreRefusedOnceTheQueueIsFull) {
  Make(1);
  std::vector<int> results;
  for (int i = 0; i < 65; ++i) {
    results.push_back(Core(0).ManualAnalogGainSet(0, 512, true));
  }
  EXPECT_EQ(results.front(), 0);
  EXPECT_EQ(results.back(), -1);
  const auto refused = std::count(results.begin(), results.end(), -1);
  EXPECT_GT(refused, 0);
  EXPECT_TRUE(std::is_partitioned(results.begin(), results.end(), [](int r) { return r == 0; }))
      << "once full, every later one is refused";
  Start(0);
  EXPECT_GE(Watch(0, 1600).size(), 3u);
}

TEST_F(CaptureCore, SynchronisedZoomUpdatesWaitForTheirPassUnlessTheyAskNotTo) {
  Make(2);
  auto entry = [](uint8_t channel, uint8_t deferFlag, uint32_t sequence) {
    sMultiCamZoomCmdParam param{};
    param.channel = channel;
    param.zoom.wholeRecord = deferFlag;
    param.zoom.sequence = sequence;
    return param;
  };
  // Without sync every entry goes at once.
  sMultiCamZoomCmdParam plain[] = {entry(1, 0, 7)};
  ASSERT_EQ(Core(0).MultiCamZoomUpdate(1, plain), 0);
  EXPECT_EQ(Core(1).ZoomRecord().sequence, 7u);

  wrapper_->SyncModeSet(1);
  sMultiCamZoomCmdParam synced[] = {entry(0, 1, 1), entry(1, 0, 2), entry(1, 0, 3)};
  ASSERT_EQ(Core(0).MultiCamZoomUpdate(3, synced), 0);
  ASSERT_NE(Core(0).StagedZoom(), nullptr) << "its own flag sends it at once, staged whole";
  EXPECT_EQ(Core(0).StagedZoom()->sequence, 1u);
  EXPECT_EQ(Core(1).ZoomRecord().sequence, 7u) << "held for the synchronised pass";
  wrapper_->ApplySynchronizedZoom();
  EXPECT_EQ(Core(1).ZoomRecord().sequence, 3u) << "only the later entry was kept";
  EXPECT_EQ(Core(0).StagedZoom()->sequence, 1u);
}

TEST_F(CaptureCore, ACameraInterfaceAttachesItsSevenDevicesByType) {
  Make(1, {}, false);
  std::vector<std::unique_ptr<CImageSensorDummy>> devices;
  cameraInterface interface {};
  for (CDeviceDriver*& device : interface.devices) {
    devices.push_back(std::make_unique<CImageSensorDummy>("Device", nullptr));
    device = devices.back().get();
  }
  wrapper_->Select(0, interface);
  const eDeviceType kTypeOfWord[] = {
      kDeviceI2CController,     kDeviceMipiReceiver, kDeviceLpdpReceiver, kDeviceSensorInterface,
      kDeviceRawDmaDestination, kDeviceThumbnailDma, kDeviceSifDmaInput};
  for (size_t word = 0; word < std::size(kTypeOfWord); ++word) {
    EXPECT_EQ(Core(0).Device(kTypeOfWord[word]), interface.devices[word]) << word;
  }
  EXPECT_NE(Core(0).Device(kDeviceImageSensor), nullptr) << "the sensor stays";
  wrapper_->Select(0, cameraInterface{});
}

TEST_F(CaptureCore, AMetadataPoolOfTooSmallBuffersIsRefused) {
  Make(1);
  constexpr uint64_t kSizes[] = {sizeof(sMetaData) - 1};
  constexpr uint64_t kAlignments[] = {64};
  vrm::CBufferPoolStatic small("Small", nullptr, 2, 1, kSizes, kAlignments);
  EXPECT_EQ(Core(0).BindBufferPool(0, 0, CImageCaptureCore::kPoolMeta, &small), -1);
  EXPECT_EQ(Core(0).BindBufferPool(0, 0, CImageCaptureCore::kPoolMeta, &pins_[0]->meta), 0);
}

TEST_F(CaptureCore, ItsDumpShowsTheFrameCountsAndThePendingUpdates) {
  Make(1);
  Start(0);
  Watch(0, 1100);
  const std::string dump = vrm::CNativeRig::InfoOf(Core(0));
  EXPECT_THAT(dump, HasSubstr("rvsync = 2/2, frame = 2"));  // frame starts at 5, 505 and 1005
  EXPECT_THAT(dump, HasSubstr("Pending Updates = AE 0+0"));
  EXPECT_THAT(dump, HasSubstr("intCollectDMA = 0x0, intCollectedDMA = 0x0"));
}

TEST_F(CaptureCore, PropertiesKeepTheirValuesAsTheTableGivesThem) {
  Make(1);
  struct sCase {
    uint32_t code;
    uint32_t written;
    uint32_t read;  // what a read gives afterwards
  };
  const sCase cases[] = {
      {0x500, 5, 5},
      {0x503, 7, 7},
      {0x507, 0x1FF, 0xFF},  // one byte
      {0x509, 3, 3},
      {0x50F, 0x20000, 0x20000},
      {0x52F, 0x300, 0x300},
      {0x530, 0, 1},  // no decimation is one
      {0x530, 4, 4},
      {0x53A, 0x1234, 0x1234},
      {0x53B, 33333, 33333},
      {0x53C, 9, 1},
      {0x53F, 2, 2},
      {0x542, 0xABCDEF, 0xABCDEF},
      {0x543, 0x1FF, 0xFF},
      {0x551, 77, 77},
      {0x571, 1, 1},
      {0x572, 5, 1},
      {0x573, 0x55, 0x55},
      {0x574, 6, 6},
      {0x580, 1, 3},  // an enable request
      {0x580, 0, 1},  // a disable request
      {0x5A0, 2, 1},
      {0x5A1, 0x13, 0x13},
      {0x5A2, (1u << 19) | 3, 3},  // the torch bit needs a projector
      {0x5A3, 500, 500},
      {0x5A4, 2, 2},
      {0x5C0, 8, 1},
      {0x5C1, 0x101, 1},
      {0x5C2, 3, 3},
      // Not in the table, unsupported, or written only: reads give 0.
      {0x5FF, 1, 0},
      {0x533, 1, 0},
      {0x50A, 1, 0},
      {0x540, 1, 0},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "property 0x" << c.code);
    EXPECT_EQ(Core(0).PropertyWrite(0, c.code, c.written), 0);
    uint32_t value = 0xDEAD;
    EXPECT_EQ(Core(0).PropertyRead(0, c.code, &value), 0);
    EXPECT_EQ(value, c.read);
  }
  EXPECT_EQ(Core(0).DopplerWindow(), 1520u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Property not supported: 0x533"));
}

// With the save switch set, a capture stop keeps the last frame's white balance and the next
// start's first frame begins with it; writing 0 forgets it, so that the defaults come back even
// with the switch set again.
TEST_F(CaptureCore, TheSavedWhiteBalanceStartsTheNextCaptureUntilTheSwitchForgetsIt) {
  Make(1);
  CImageCaptureCore& core = Core(0);
  const std::vector<uint16_t> defaults = {7611, 4096, 4096, 9183};
  const std::vector<uint16_t> measured = {5000, 4200, 4200, 6100};
  // The gains and spread of the first frame of a capture.
  auto firstFrame = [&] {
    Start(0);
    const std::vector<sFrame> frames = Watch(0, 1100);
    EXPECT_EQ(core.CaptureStop(0, 5000), 0);
    Drain(0);
    return frames.empty() ? std::pair<std::vector<uint16_t>, uint16_t>{}
                          : std::pair{frames[0].wbGain, frames[0].wbSpread};
  };
  ASSERT_EQ(core.PropertyWrite(0, 0x53C, 1), 0);
  Start(0);
  Watch(0, 1100);
  // The last frame's white balance, as the white-balance filter leaves it.
  sMetaData* record = core.FrameRecord();
  ASSERT_NE(record, nullptr);
  std::copy(measured.begin(), measured.end(), record->wbGain);
  record->ae.wbGainMaxRatio = 5100;
  ASSERT_EQ(core.CaptureStop(0, 5000), 0);
  Drain(0);
  EXPECT_EQ(firstFrame(), std::pair(measured, uint16_t{5100}));
  ASSERT_EQ(core.PropertyWrite(0, 0x53C, 0), 0);
  ASSERT_EQ(core.PropertyWrite(0, 0x53C, 1), 0);
  EXPECT_EQ(firstFrame(), std::pair(defaults, uint16_t{8192}));
}

TEST_F(CaptureCore, ASectionSwitchedOnIsLaidOutInEveryBufferThatHoldsIt) {
  Make(1);
  CImageCaptureCore& core = Core(0);
  // The default layout: sections 0-10 and 29 follow the header, each at a multiple of 4.
  EXPECT_EQ(core.HostSectionOffset(0), 272u);
  EXPECT_EQ(core.HostSectionOffset(11), 0u) << "no statistics without boot argument 1";
  EXPECT_EQ(core.HostSectionOffset(29), core.HostSectionOffset(10) + 4);
  uint32_t value = 9;
  ASSERT_EQ(core.PropertyRead(0, 0x502, &value), 0);
  EXPECT_EQ(value, 1u);
  // Section 12 goes on and is placed before 29, which moves up by its size; 63 is no section.
  ASSERT_EQ(core.PropertyWrite(0, 0x502, 12), 0);
  ASSERT_EQ(core.PropertyWrite(0, 0x502, 63), 0);
  EXPECT_EQ(core.HostSectionOffset(12), core.HostSectionOffset(10) + 4);
  EXPECT_EQ(core.HostSectionOffset(29), core.HostSectionOffset(12) + 2048);
  // Section 13 does not fit the host's 20000-byte buffers: the frames list it as absent, with
  // everything else in place, and say so once.
  ASSERT_EQ(core.PropertyWrite(0, 0x502, 13), 0);
  vrm::CNativeRig::LogTake();
  Start(0);
  const std::vector<sFrame> frames = Watch(0, 1100);
  ASSERT_GE(frames.size(), 2u);
  for (const sFrame& frame : frames) {
    EXPECT_EQ(frame.hostOffsets[12], core.HostSectionOffset(12));
    EXPECT_EQ(frame.hostOffsets[13], 0u);
    EXPECT_EQ(frame.hostOffsets[29], core.HostSectionOffset(12) + 2048);
    EXPECT_LE(frame.hostOffsets[29] + 456, kHostBytes);
  }
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("host metadata buffer of 20000 bytes"));
  EXPECT_EQ(log.find("host metadata buffer"), log.rfind("host metadata buffer"));
  // Off again: the next layout is the default one.
  ASSERT_EQ(core.PropertyWrite(0, 0x502, 13), 0);
  ASSERT_EQ(core.PropertyWrite(0, 0x502, 12), 0);
  EXPECT_EQ(core.HostSectionOffset(29), core.HostSectionOffset(10) + 4);
  ASSERT_EQ(core.PropertyRead(0, 0x502, &(value = 12)), 0);
  EXPECT_EQ(value, 0u);
}

TEST_F(CaptureCore, EachFrameDescribesItselfInItsHostMetadata) {
  Make(2);
  Start(1);
  const std::vector<sFrame> frames = Watch(1, 1100);
  ASSERT_GE(frames.size(), 2u);
  for (const sFrame& frame : frames) {
    ASSERT_EQ(frame.host.size(), kHostBytes);
    const uint8_t* input = frame.host.data() + frame.hostOffsets[kHostMetaInput];
    sCIspMetaDataSharedInput description;
    std::memcpy(&description, input, sizeof description);
    EXPECT_EQ(description.channel, 1);
    EXPECT_EQ(description.frameSource, 0u);
    EXPECT_EQ(description.hdrRatio, 256);
    EXPECT_EQ(description.rawBitDepth, 10);
    // The dummy's configuration 0 is binned; its 672 x 512 output pixels are the frame's.
    EXPECT_EQ(description.rawWidth, 672);
    EXPECT_EQ(description.rawHeight, 512);
    EXPECT_EQ(description.binningH, 1);
    EXPECT_EQ(description.binningV, 1);
    EXPECT_EQ(std::string(description.fwVersion, strnlen(description.fwVersion, 32)),
              std::string(CImageCaptureCore::fwVersion));
    sCIspMetaDataSharedRawProcessing raw;
    std::memcpy(&raw, frame.host.data() + frame.hostOffsets[kHostMetaRawProcessing], sizeof raw);
    EXPECT_EQ(raw.whiteLevelPair, 2112);
    EXPECT_EQ(frame.hostOffsets[kHostMetaScaledCalibration], 0u) << "not listed by default";
  }
}

// A receiver error during a frame is reported in that frame's description, with the state of a
// projector that the camera does not have; the next frame starts without it.
TEST_F(CaptureCore, AReceiverErrorIsReportedInItsFramesHostMetadataOnly) {
  Make(1);
  Start(0);
  Watch(0, 600);  // frame 1 is open
  ASSERT_EQ(Core(0).PropertyWrite(0, 0x501, 0), 0);
  const std::vector<sFrame> frames = Watch(0, 1000);
  ASSERT_EQ(frames.size(), 2u);
  std::vector<std::pair<uint16_t, uint8_t>> reported;
  for (const sFrame& frame : frames) {
    sCIspMetaDataSharedInput description;
    std::memcpy(&description, frame.host.data() + frame.hostOffsets[kHostMetaInput],
                sizeof description);
    reported.emplace_back(description.errorFlags, description.strobeState);
  }
  EXPECT_THAT(reported, testing::ElementsAre(std::pair<uint16_t, uint8_t>{1, 255},
                                             std::pair<uint16_t, uint8_t>{0, 255}));
}

TEST_F(CaptureCore, AFlashRequestStartsAtTheNextFrameAndAStopEndsIt) {
  Make(1);
  Start(0);
  Watch(0, 600);
  sCICFlashParam flash{};
  flash.preflashToMainDelay = 20;
  ASSERT_EQ(Core(0).DoFlash(0, &flash), 0);
  EXPECT_EQ(Core(0).FlashState(), 1);
  ASSERT_EQ(Core(0).DoFlash(0, &flash), -1) << "one sequence at a time";
  Watch(0, 510);
  EXPECT_EQ(Core(0).FlashState(), 4) << "the first pre-flash runs with the next frame";
  ASSERT_EQ(Core(0).CaptureStop(0, 5000), 0);
  EXPECT_EQ(Core(0).FlashState(), 0);
}

TEST_F(CaptureCore, AnEmptySecureBootSequenceIsRefused) {
  Make(1);
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(Core(0).SensorSecureBootSequenceSet(0, 0, 4), -2);
  EXPECT_EQ(Core(0).SensorSecureBootSequenceSet(0, 64, 0), -2);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("CmdSensorSecureBootSeqSet ERROR: ch 0, script parameters invalid"));
  EXPECT_EQ(Core(0).SensorSecureBootSequenceSet(0, 64, 4), 0);
}

TEST_F(CaptureCore, TheHostsBootSequenceReachesTheSensorWhole) {
  Make(1);
  // A header with sections of two writes and one, and the writes.
  std::vector<uint8_t> upload(32, 0);
  upload[4] = 6;
  upload[8] = 3;
  upload.insert(upload.end(), {0x01, 0x00, 0x01, 0x30, 0x40, 0x7F, 0x02, 0x00, 0x01});
  const CHostMemory host(upload);
  ASSERT_EQ(Core(0).SensorSecureBootSequenceSet(0, host.Size(), CHostMemory::kAddress), 0);
  const auto* sensor = static_cast<const CSlowSensor*>(wrapper_->SensorOf(0));
  ASSERT_EQ(sensor->bootSequenceSize, upload.size());
  EXPECT_EQ(sensor->bootSequence, host.Data()) << "the host's bytes, not a copy of the command";
  EXPECT_EQ(std::vector<uint8_t>(sensor->bootSequence, sensor->bootSequence + upload.size()),
            upload);
}

TEST(ProjectorScript, LinesGiveTheirValuesAndTheirCount) {
  struct sCase {
    const char* line;
    int count;
    int mode;
    int result;
    std::vector<float> values;  // integers too, compared as floats
  };
  const sCase cases[] = {
      {"1 2 3 ", 3, 0, 3, {1, 2, 3}},
      {"  \t10   -20 0x10 ", 3, 0, 3, {10, -20, 16}},
      {"1 2 3\r\n", 3, 0, 2, {1, 2, 3}},  // the value that ends the line is not counted
      {"4 5", 3, 0, 1, {4, 5}},
      {"# 1 2 3", 3, 0, 0, {}},
      {"   / 1 2", 3, 0, 0, {}},
      {"1 2", 0, 0, 0, {}},
      {"1.5 -2.25 +3 ", 3, 10, 3, {1.5f, -2.25f, 3.0f}},
      {"0.125 -0.5\n", 2, 10, 1, {0.125f, -0.5f}},
      {"+-3 -+4 ", 2, 10, 2, {3.0f, -4.0f}},  // the token's first sign holds
      {"a b c d ", 2, 7, 2, {}},              // other modes only skip their fields
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.line);
    std::string text = c.line;
    union {
      int32_t integers[4];
      float floats[4];
    } values = {};
    EXPECT_EQ(CImageCaptureCore::ParseScriptCmd(text.data(), &values, c.count, c.mode), c.result);
    for (size_t i = 0; i < c.values.size(); ++i) {
      const float got = c.mode == 10 ? values.floats[i] : static_cast<float>(values.integers[i]);
      EXPECT_EQ(got, c.values[i]) << "value " << i;
    }
  }
}

TEST_F(CaptureCore, TheSessionStatusListsTheStreamingCamerasOnly) {
  Make(2);
  Start(1);
  sCIspCmdMultiCamSessionStatus status{};
  EXPECT_EQ(wrapper_->CmdSessionStatusGet(&status), 0);
  ASSERT_EQ(status.count, 1u);
  EXPECT_EQ(status.entries[0].channel, 1u);
}

// The dispatch as the proxies reach it: answered at once, taken without effect, deferred, or
// refused as unknown.
TEST_F(CaptureCore, EachCommandTakesItsRoadThroughTheDispatch) {
  Make(1);
  CImageCaptureCore& core = Core(0);
  const sCICCaptureNowOptions now{.option = 1};
  const std::vector<std::pair<const char*, std::function<int()>>> kCases = {
      // Without effect, status 0.
      {"capture now", [&] { return core.CaptureNow(0, &now); }},
      {"distortion data", [&] { return core.DistortionDataGet(0, nullptr, {}); }},
      // Deferred and run at once.
      {"configuration 1", [&] { return core.ConfigurationSet(0, 1, true); }},
      {"setfile", [&] { return core.SetfileInfoSet(0, 7, 9); }},
      {"init exposure", [&] { return core.InitExposureTimeSet(0, 3000, true); }},
      {"streaming mode", [&] { return core.StreamingModeSet(0, kStreamingOtf, true); }},
      {"capture prepare", [&] { return core.CapturePrepare(0, {}); }},
      {"trigger", [&] { return core.Trigger(0); }},
  };
  for (const auto& [name, command] : kCases) {
    EXPECT_EQ(command(), 0) << name;
  }
  EXPECT_EQ(core.ConfigurationIndex(), 1u);
  EXPECT_EQ(CImageCaptureCore::setfileMainVersion[0], 7u);
  EXPECT_EQ(CImageCaptureCore::setfileSubVersion[0], 9u);
  EXPECT_EQ(core.InitExposureTime(), 3000u);
  EXPECT_EQ(core.CaptureMode(), kStreamingOtf);
  // Refused: unknown to the deferral (-1), or a value that the camera cannot take (1).
  EXPECT_EQ(core.ISPConfigured(0, true), -1);
  EXPECT_EQ(core.DistortionInfoGet(0, nullptr, {}), -1);
  EXPECT_EQ(core.ConfigurationSet(0, CImageSensorDummy::kConfigurations, true), 1);
  EXPECT_EQ(core.ConfigurationIndex(), 1u);
  EXPECT_EQ(core.MultiCamFOVDeltaSet(0, 0, 512), 1);
  EXPECT_EQ(core.ManualFrameRateSet(0, 0, {}, true), 1);
}

TEST_F(CaptureCore, SettingsHeldByTheirFlagRunTogetherAtTheTriggerInArrivalOrder) {
  Make(1);
  CImageCaptureCore& core = Core(0);
  // Stopped, so the exposure time is only kept for the stream start.
  EXPECT_EQ(core.ManualExposureTimeSet(0, 1000, false), 0);
  EXPECT_EQ(core.InitExposureTimeSet(0, 100, false), 0);
  EXPECT_EQ(core.InitExposureTimeSet(0, 200, false), 0);
  EXPECT_EQ(core.ManualExposureTimeSet(0, 4000, true), 0);
  EXPECT_EQ(core.ManualExposureTimeSet(0, 4000, true), 0);
  EXPECT_EQ(core.ManualExposureTime(), 4000u) << "applied now";
  EXPECT_EQ(core.InitExposureTime(), 0u) << "held";
  EXPECT_EQ(core.Trigger(0), 0);
  EXPECT_EQ(core.InitExposureTime(), 200u);
  EXPECT_EQ(core.ManualExposureTime(), 1000u) << "the held one ran after the applied ones";
  // Nothing stays held once the trigger has run.
  EXPECT_EQ(core.Trigger(0), 0);
  EXPECT_EQ(core.ManualExposureTime(), 1000u);
}

TEST_F(CaptureCore, ANinthHeldCommandIsRefusedAndUnknownOnesUseUpNoBlocks) {
  Make(1);
  CImageCaptureCore& core = Core(0);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(core.ISPConfigured(0, false), -1);
  }
  for (uint32_t i = 1; i <= 8; ++i) {
    EXPECT_EQ(core.InitExposureTimeSet(0, i, false), 0) << i;
  }
  EXPECT_EQ(core.InitExposureTimeSet(0, 9, false), -1);
  // A held streaming-mode change that does not fit is answered at once, not left waiting.
  EXPECT_EQ(core.StreamingModeSet(0, kStreamingOtf, false), -1);
  // The trigger runs the eight in order; its own block finds the ready queue full and is no
  // failure.
  EXPECT_EQ(core.Trigger(0), 0);
  EXPECT_EQ(core.InitExposureTime(), 8u);
  EXPECT_EQ(core.CaptureMode(), kStreamingDma);
  EXPECT_EQ(core.InitExposureTimeSet(0, 10, true), 0);
  EXPECT_EQ(core.InitExposureTime(), 10u);
}

TEST_F(CaptureCore, AHeldStreamingModeChangeIsAnsweredByTheTriggerOfItsOwnCameraOnly) {
  Make(2);
  CSender held([this] { return Core(0).StreamingModeSet(0, kStreamingOtf, false); });
  vrm::os::TaskDelay(5);
  EXPECT_FALSE(held.done);
  // Another camera's streaming-mode change and trigger answer only themselves.
  EXPECT_EQ(Core(1).StreamingModeSet(1, kStreamingOtf, true), 0);
  EXPECT_EQ(Core(1).Trigger(1), 0);
  vrm::os::TaskDelay(5);
  EXPECT_FALSE(held.done);
  EXPECT_EQ(Core(0).CaptureMode(), kStreamingDma);
  EXPECT_EQ(Core(0).Trigger(0), 0);
  vrm::os::TaskDelay(1);
  ASSERT_TRUE(held.done);
  EXPECT_EQ(held.result, 0);
  EXPECT_EQ(Core(0).CaptureMode(), kStreamingOtf);
}

TEST_F(CaptureCore, PerModuleShadingIsTheSensorsAnswer) {
  Make(1);
  CImageCaptureCore& core = Core(0);
  // The plain sensor has no per-module table: an empty grid, and its gains not valid.
  uint8_t columns = 9;
  uint8_t rows = 9;
  uint16_t bytes = 9;
  EXPECT_EQ(core.SensorPerModuleLSCInfoGet(0, &columns, &rows, &bytes), 0);
  EXPECT_EQ(columns, 0);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(bytes, 0);
  uint8_t valid = 9;
  uint8_t gains[4] = {};
  EXPECT_EQ(core.SensorPerModuleLSCGet(0, &valid, gains, nullptr, nullptr), 0);
  EXPECT_EQ(valid, 0);
  // Without places for the answer the command is refused.
  EXPECT_NE(core.SensorPerModuleLSCGet(0, nullptr, gains, nullptr, nullptr), 0);
  EXPECT_NE(core.SensorPerModuleLSCInfoGet(0, &columns, nullptr, &bytes), 0);
}

TEST_F(CaptureCore, PerModuleShadingWithoutASensorSaysSo) {
  Make(1, {{.absent = true}});
  vrm::CNativeRig::LogTake();
  uint8_t valid = 9;
  uint8_t gains[4] = {};
  EXPECT_EQ(Core(0).SensorPerModuleLSCGet(0, &valid, gains, nullptr, nullptr), 0);
  EXPECT_EQ(valid, 9);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("There is no sensor"), std::string::npos);
}

TEST_F(CaptureCore, ImmediateCommandsReportAndKeepTheirSettings) {
  Make(1);
  CImageCaptureCore& core = Core(0);
  ASSERT_EQ(core.ConfigurationSet(0, 2, true), 0);
  uint32_t index = 0;
  EXPECT_EQ(core.ConfigurationCurrentGet(0, &index), 0);
  EXPECT_EQ(index, 2u);
  // The processing windows follow the configuration's picture.
  EXPECT_EQ(core.ZoomRecord().sensorCrop.width, 4032u);
  EXPECT_EQ(core.ZoomRecord().besCrops[1].height, 3024u);
  ASSERT_EQ(core.ConfigurationSet(0, 1, true), 0);
  EXPECT_EQ(core.ZoomRecord().sensorCrop.width, 1280u);
  EXPECT_EQ(core.ZoomRecord().cascadeScaledSizes[0].height, 960u);
  ASSERT_EQ(core.ConfigurationSet(0, 2, true), 0);
  ASSERT_EQ(core.StreamingModeSet(0, kStreamingSifDma, true), 0);
  eStreamingMode mode = kStreamingNone;
  EXPECT_EQ(core.StreamingModeGet(0, &mode, true), 0);
  EXPECT_EQ(mode, kStreamingSifDma);

  // The characterisation table has entries 0 to 12.
  const sSensorNoiseModel model{{1, 2, 3, 4}};
  EXPECT_EQ(core.SensorChareterizationSet(0, 12, &model), 0);
  EXPECT_EQ(core.Characterisation(12).model.words[3], 4u);
  EXPECT_EQ(core.ISOChareterizationSet(0, 12, 100, 800), 0);
  EXPECT_EQ(core.Characterisation(12).iso[1], 800u);
  EXPECT_EQ(core.SensorChareterizationSet(0, 13, &model), 1);
  EXPECT_EQ(core.ISOChareterizationSet(0, 13, 1, 1), 1);

  // The averaging count is clamped to 1-64.
  for (const auto& [value, kept] : {std::pair{0, 1}, {5, 5}, {64, 64}, {200, 64}}) {
    EXPECT_EQ(core.DynamicBLCConfig(0, true, static_cast<uint8_t>(value)), 0);
    EXPECT_EQ(core.BLCAveraging(), kept) << value;
  }
  // A black level of 64 in the 10-bit pixels of configuration 2 is 64 << 6 in 16 bits.
  EXPECT_EQ(core.BlackLevelOverride(), -1);
  EXPECT_EQ(core.SensorBlackLevelUpdate(0, 64), 0);
  EXPECT_EQ(core.BlackLevelOverride(), 64);
  EXPECT_EQ(core.Pedestal(), 64 << 6);
  // The ISO base of a configuration is that of its mode's entry.
  const uint32_t kind = GetSensorConfigMode(
      1, 1, static_cast<uint8_t>(wrapper_->SensorOf(0)->ConfigBinningModeGet(0)), false, false,
      false);
  ASSERT_LT(kind, 13u);
  EXPECT_EQ(core.ISOChareterizationSet(0, static_cast<uint8_t>(kind), 320, 0), 0);
  uint32_t base = 0;
  EXPECT_EQ(core.ISOBaseGet(0, 0, &base), 0);
  EXPECT_EQ(base, 320u);
  // The metadata size that the host lends its buffers at holds every listed section, the colour
  // section among them.
  uint32_t end = 0;
  for (unsigned section = 0; section < kHostMetaSections; ++section) {
    if (core.HostSectionOffset(section) != 0) {
      end = std::max(end, core.HostSectionOffset(section) + core.HostSectionSize(section));
    }
  }
  ASSERT_TRUE(core.HostSectionPresent(kHostMetaColour));
  EXPECT_GT(end, sizeof(sMetaData));
  EXPECT_GE(core.MetaDataSizeGet(0), end);
  EXPECT_LT(core.MetaDataSizeGet(0), end + 4);
  bool allowed = false;
  EXPECT_EQ(core.DevAccessAllowed(0, 85, &allowed), 0);
  EXPECT_TRUE(allowed) << "no projector that must stay off";
  // A query without room for its answer is refused.
  EXPECT_EQ(core.HwInfoGet(0, nullptr, false), 1);
}

// What the core tells of its camera module and of each sensor configuration, with a sensor and
// without one.
TEST_F(CaptureCore, TheModuleAndConfigurationQueriesDescribeTheSensor) {
  Make(2, {{}, {.absent = true}});
  sCICHwInfo hw;
  std::memset(&hw, 0xA5, sizeof hw);
  ASSERT_EQ(Core(0).HwInfoGet(0, &hw, false), 0);
  EXPECT_EQ(hw.hw1, 1);
  EXPECT_EQ(hw.sensorId, static_cast<int32_t>(CImageSensorPlaceholder::kAddress));
  sCImageSensorInfo info{};
  wrapper_->SensorOf(0)->InfoGet(&info);
  EXPECT_EQ(hw.firstPixel, info.firstPixel);
  EXPECT_EQ(hw.focusFlags, 0) << "no focus actuator";
  EXPECT_EQ(hw.strobePresent, 0);
  EXPECT_EQ(hw.hw41, 0) << "no stabiliser";
  EXPECT_EQ(hw.splitPdSize, 0u);

  sCICConfigurationGet config;
  std::memset(&config, 0xA5, sizeof config);
  ASSERT_EQ(Core(0).ConfigurationGet(0, 0, &config, eContextSwitchConfiguration{~0u}), 0);
  EXPECT_EQ(config.rawWidth, 672);
  EXPECT_EQ(config.rawHeight, 512);
  EXPECT_EQ(config.outputWidth, 672);
  EXPECT_EQ(config.outputHeight, 512);
  EXPECT_EQ(config.binningH, 1);
  EXPECT_EQ(config.binningV, 1);
  EXPECT_EQ(config.cfg1, 2348);  // the line length
  EXPECT_EQ(config.frameLength, 3264u);
  EXPECT_EQ(config.pixelClock, 7663872u);
  EXPECT_EQ(config.maxFrameRate, 512);
  EXPECT_EQ(config.minFrameRate, 256);
  EXPECT_EQ(config.ctxSwitchConfig, 0xFFFFu);
  EXPECT_EQ(config.bSifr, 0);
  ASSERT_EQ(Core(0).ConfigurationGet(0, 2, &config, eContextSwitchConfiguration{~0u}), 0);
  EXPECT_EQ(config.rawWidth, 4032);
  EXPECT_EQ(config.binningH, 0);

  // A configuration that the sensor does not have, or a camera without a sensor, is all zeros.
  const sCICConfigurationGet zero{};
  for (const auto& [camera, index] : {std::pair{0, 3u}, std::pair{1, 0u}}) {
    SCOPED_TRACE(testing::Message() << "camera " << camera << " configuration " << index);
    std::memset(&config, 0xA5, sizeof config);
    ASSERT_EQ(Core(camera).ConfigurationGet(kCameraChannels[camera], index, &config,
                                            eContextSwitchConfiguration{~0u}),
              0);
    EXPECT_EQ(std::memcmp(&config, &zero, sizeof config), 0);
  }
  std::memset(&hw, 0xA5, sizeof hw);
  ASSERT_EQ(Core(1).HwInfoGet(kCameraChannels[1], &hw, true), 0);
  const sCICHwInfo none{};
  EXPECT_EQ(std::memcmp(&hw, &none, sizeof hw), 0);
}

// A sensor with focus pixels sizes the focus engine's buffer at 8 bytes a value, in whole units
// of 16 bytes: the flow's shared focus-engine pool is made from it.
TEST_F(CaptureCore, TheFocusEngineBufferHoldsEightBytesForEachFocusPixelValue) {
  class CFocusPixelSensor : public CImageSensorDummy {
   public:
    CFocusPixelSensor() : CImageSensorDummy("FocusPixels", nullptr) {}
    uint64_t FocusPixelMaxCountGet(bool second) override { return second ? 0 : count; }
    uint64_t count = 0;
  } sensor;
  for (const auto& [count, bytes] : {std::pair{0u, 0u}, std::pair{1000u, 8000u},
                                     std::pair{1001u, 8016u}, std::pair{307200u, 2457600u}}) {
    sensor.count = count;
    sCICConfigurationGet config{};
    CameraConfigurationFill(&sensor, 0, eContextSwitchConfiguration{~0u}, &config);
    EXPECT_EQ(config.afeBufferSize, bytes) << count << " focus-pixel values";
  }
}

TEST_F(CaptureCore, ACalibrationTakesTheFirstUnbinnedConfigurationOfItsAspectRatio) {
  Make(1);
  struct sCase {
    uint16_t width;
    uint16_t height;
    uint16_t index;  // as sent, or as matched
  };
  // Configuration 2 (4032 x 3024) is the only unbinned one; 0 and 1 are binned.
  const sCase kCases[] = {{4000, 3000, 2}, {4032, 3030, 2}, {1000, 1000, 9}, {4000, 0, 9}};
  for (const sCase& test : kCases) {
    SCOPED_TRACE(test.width);
    const sCameraCalibrationData data{.width = test.width, .height = test.height, .configIndex = 9};
    EXPECT_EQ(Core(0).CameraCalibrationDataSet(0, &data), 0);
    EXPECT_TRUE(Core(0).CalibrationValid());
    EXPECT_EQ(Core(0).Calibration().configIndex, test.index);
  }
}

/// A power supply that reads scripted values, or fails to, and keeps what it was handed.
class CReadingSupply : public CPowerSupply {
 public:
  CReadingSupply() : CPowerSupply("ReadingSupply", nullptr, 0) {}
  int Standby(bool) override { return 0; }
  bool CmdTurnOffDevicePower(uint32_t) override { return false; }
  uint32_t ConvertPowerRailBitfields(uint32_t, ePowerRail) override { return 0; }
  bool MeasurementsReadGet(sPowerSupplyMeasurements* measurements) override {
    handed.push_back(*measurements);
    if (fail) {
      return true;
    }
    std::copy(std::begin(values), std::end(values), measurements->values);
    return false;
  }
  float values[8] = {25.5f, -1.25f, 0.0f, 100.0f, 0.12345f, -0.00019f, 1.0f, 3e9f};
  bool fail = false;
  std::vector<sPowerSupplyMeasurements> handed;
};

TEST_F(CaptureCore, ThePowerSectionCarriesEachReadingOrSaysThatItFailed) {
  auto* reading = new CReadingSupply;
  supply_.reset(reading);
  CReadingSupply& supply = *reading;
  CPowerSupply::instance = &supply;
  supply.Run();
  Make(1);
  CImageCaptureCore& core = Core(0);
  ASSERT_NE(core.HostSectionOffset(kHostMetaPower), 0u) << "listed with a power supply";
  Start(0);
  std::vector<sFrame> frames = Watch(0, 1100);
  ASSERT_GE(frames.size(), 2u);
  ASSERT_FALSE(supply.handed.empty());
  EXPECT_EQ(supply.handed[0].request, 0);
  EXPECT_EQ(supply.handed[0].values[7], -1000.0f) << "no value before the first reading";
  for (const sFrame& frame : frames) {
    const uint8_t* section = frame.host.data() + frame.hostOffsets[kHostMetaPower];
    uint32_t word = 0;
    std::memcpy(&word, section, sizeof word);
    EXPECT_EQ(word, 0x11000u);
    sCIspMetaDataSharedPower power;
    std::memcpy(&power, section, sizeof power);
    uint32_t time[2];
    std::memcpy(time, frame.host.data() + 4, sizeof time);
    EXPECT_EQ(power.frameTime[0], time[0]);
    EXPECT_EQ(power.frameTime[1], time[1]);
    // x 32 and x 10000, toward zero, held to 32 bits.
    EXPECT_THAT(power.temperature, testing::ElementsAre(816, -40, 0, 3200));
    EXPECT_THAT(power.power, testing::ElementsAre(1234, -1, 10000, INT32_MAX));
  }
  // The frame under way was read already; the ones after it say that the reading failed.
  supply.fail = true;
  frames = Watch(0, 1600);
  ASSERT_GE(frames.size(), 3u);
  for (const sFrame& frame : std::vector<sFrame>(frames.begin() + 1, frames.end())) {
    uint16_t valid = 1;
    std::memcpy(&valid, frame.host.data() + frame.hostOffsets[kHostMetaPower] + 2, sizeof valid);
    EXPECT_EQ(valid, 0);
  }
}

TEST_F(CaptureCore, TheCalibratedOpticalCentreFollowsTheConfigurationIntoEachFrame) {
  Make(1);
  CImageCaptureCore& core = Core(0);
  // Scale 2, a carried value, the centre (2000, 1500) in configuration 2's pixels.
  sCameraCalibrationData data{.width = 4032, .height = 3024, .configIndex = 0};
  const double values[4] = {2.0, 7.5, 2000.0, 1500.0};
  std::memcpy(data.calibration, values, sizeof values);
  ASSERT_EQ(core.CameraCalibrationDataSet(0, &data), 0);
  ASSERT_EQ(core.Calibration().configIndex, 2);
  ASSERT_EQ(core.ConfigurationSet(0, 2, true), 0);
  EXPECT_EQ(core.CameraCalData()[0], 7.5);
  EXPECT_EQ(core.CameraCalData()[1], 1000.0) << "(2000 + 2 x 32 - 2 x 32) / 2";
  EXPECT_EQ(core.CameraCalData()[2], 750.0);
  // Configuration 0 starts 32 columns further left and is binned: the centre moves, then halves.
  ASSERT_EQ(core.ConfigurationSet(0, 0, true), 0);
  EXPECT_EQ(core.CameraCalData()[1], 516.0);
  EXPECT_EQ(core.CameraCalData()[2], 375.0);
  ASSERT_EQ(core.PropertyWrite(0, 0x502, kHostMetaTiming), 0);
  Start(0);
  const std::vector<sFrame> frames = Watch(0, 1100);
  ASSERT_GE(frames.size(), 2u);
  for (const sFrame& frame : frames) {
    ASSERT_NE(frame.hostOffsets[kHostMetaTiming], 0u);
    double section[3];
    std::memcpy(section, frame.host.data() + frame.hostOffsets[kHostMetaTiming], sizeof section);
    EXPECT_EQ(section[0], 7.5);
    EXPECT_EQ(section[1], 516.0);
    EXPECT_EQ(section[2], 375.0);
  }
  // A calibration without a scale has no centre to move: the last one stands.
  const double unscaled[4] = {0.0, 1.0, 2000.0, 1500.0};
  std::memcpy(data.calibration, unscaled, sizeof unscaled);
  ASSERT_EQ(core.CameraCalibrationDataSet(0, &data), 0);
  ASSERT_EQ(core.ConfigurationSet(0, 2, true), 0);
  EXPECT_EQ(core.CameraCalData()[1], 516.0);
}

// The record as the controller lays it out from the projector calibration file: four doubles,
// then the width and height right behind them.
TEST_F(CaptureCore, ACalibrationRecordIsReadAtItsOwnOffsets) {
  Make(1);
  CImageCaptureCore& core = Core(0);
  uint8_t bytes[40] = {};
  const double values[4] = {2.0, 7.5, 2000.0, 1500.0};
  std::memcpy(bytes, values, sizeof values);
  const uint16_t size[3] = {4032, 3024, 9};
  std::memcpy(bytes + 32, size, sizeof size);
  sCameraCalibrationData data;
  static_assert(sizeof data == sizeof bytes);
  std::memcpy(&data, bytes, sizeof bytes);
  ASSERT_EQ(core.CameraCalibrationDataSet(0, &data), 0);
  EXPECT_EQ(core.Calibration().width, 4032);
  EXPECT_EQ(core.Calibration().height, 3024);
  EXPECT_EQ(core.Calibration().configIndex, 2) << "matched by the aspect ratio of 4032 x 3024";
  std::memcpy(bytes, &core.Calibration(), sizeof bytes);
  uint16_t matched = 0;
  std::memcpy(&matched, bytes + 36, sizeof matched);
  EXPECT_EQ(matched, 2) << "the match is written back in the record's place";
  ASSERT_EQ(core.ConfigurationSet(0, 2, true), 0);
  EXPECT_EQ(core.CameraCalData()[0], 7.5);
  EXPECT_EQ(core.CameraCalData()[1], 1000.0);
  EXPECT_EQ(core.CameraCalData()[2], 750.0);
}

TEST_F(CaptureCore, AWaitForTheSensorIsAnsweredWhenItsOwnBootOrPreparationEnds) {
  Make(2, {{.bootTicks = 0, .configTicks = 200}, {.bootTicks = 100}}, false);
  wrapper_->ChannelStartAsync(0);
  EXPECT_EQ(wrapper_->WaitForAsyncStartDone(0), 0);
  const uint64_t asked = KS_inqtime();
  wrapper_->ChannelStartAsync(1);
  ASSERT_EQ(Core(0).CaptureStart(0), 0);
  CSender prepared([this] { return Core(0).WaitDeviceReady(0, eCICDevice{0}); });
  vrm::os::TaskDelay(20);
  CSender booted([this] { return Core(1).WaitDeviceReady(1, eCICDevice{0}); });
  vrm::os::TaskDelay(300);
  ASSERT_TRUE(prepared.done && booted.done);
  EXPECT_EQ(prepared.result, 0);
  EXPECT_EQ(booted.result, 0);
  EXPECT_EQ(booted.answered, asked + 100);
  EXPECT_EQ(prepared.answered, asked + 200);
  // With nothing running it is answered at once.
  EXPECT_EQ(Core(1).WaitDeviceReady(1, eCICDevice{0}), 0);
}

TEST_F(CaptureCore, SensorQueriesAnswerThroughTheirRecords) {
  Make(1);
  CImageCaptureCore& core = Core(0);
  auto& sensor = static_cast<CSlowSensor&>(*wrapper_->SensorOf(0));
  // A broken chip's reading that is no number, or past the fields' range, saturates.
  constexpr int32_t kMost = std::numeric_limits<int32_t>::max();
  constexpr int32_t kLeast = std::numeric_limits<int32_t>::min();
  for (const auto& [celsius, degrees, fraction] : {std::tuple{36.75f, 36, 24576},
                                                   {-1.5f, -1, -16384},
                                                   {0.0f, 0, 0},
                                                   {NAN, 0, 0},
                                                   {INFINITY, kMost, 32767},
                                                   {3e9f, kMost, 32767},
                                                   {-3e9f, kLeast, -32768}}) {
    sensor.temperature = celsius;
    sCICSensorTemp temperature{};
    EXPECT_EQ(core.SensorTemperatureGet(0, &temperature), 0);
    EXPECT_EQ(temperature.degrees, degrees) << celsius;
    EXPECT_EQ(temperature.fraction, fraction) << celsius;
  }
  // Error counts by source; the camera has no receiver or strobe here, and its bus counts none.
  for (uint32_t source : {0u, 1u, 3u, 7u, 8u}) {
    uint32_t count = 99;
    EXPECT_EQ(core.ErrorCountGet(0, eCICErrorSource{source}, &count), 0);
    EXPECT_EQ(count, 0u) << source;
  }
  uint32_t untouched = 99;
  EXPECT_EQ(core.ErrorCountGet(0, eCICErrorSource{9}, &untouched), 0);
  EXPECT_EQ(untouched, 99u) << "a source that has no count";
  // Settings without their lists are refused before the sensor sees them.
  EXPECT_EQ(core.SensorCustomSettingsSet(0, 2, nullptr, nullptr), 1);
  EXPECT_EQ(core.SensorCustomSettingsSet(0, 0, nullptr, nullptr), 0);
  sensor.validation = 5;
  uint32_t validation = 0;
  EXPECT_EQ(core.SensorValidateConfig(0, &validation), 0);
  EXPECT_EQ(validation, 5u);
  sCICMipiFreq mipi{.frequency = 7};
  EXPECT_EQ(core.SensorMipiFrequencyGet(0, &mipi, 0), 0);
  EXPECT_EQ(mipi.frequency, sensor.MipiFreqGet(0));
}

/// A focus actuator that only keeps what it is told.
class CTestFocus : public CAutoFocusDevice {
 public:
  explicit CTestFocus(CSMBusController* bus) : CAutoFocusDevice("TestFocus", nullptr, bus, 0x0C) {}
  int MoveToPosition(uint16_t position) override {
    CurrentPositionSet(position);
    return 0;
  }
};

TEST_F(CaptureCore, FocusCommandsReachTheFocusDeviceAndDoNothingWithoutOne) {
  Make(1);
  CImageCaptureCore& core = Core(0);
  EXPECT_EQ(core.FocusStepSizeSet(0, 7, true), 0) << "no device: no effect";
  CSMBusControllerDummy bus("FocusBus", nullptr);
  CTestFocus focus(&bus);
  core.AttachDevice(kDeviceFocusActuator, &focus);
  EXPECT_EQ(core.FocusStepSizeSet(0, 7, true), 0);
  EXPECT_EQ(core.FocusLimitsSet(0, 100, 900, true), 0);
  focus.MoveToPosition(300);
  sCICFocusConfig config{};
  EXPECT_EQ(core.FocusConfigGet(0, &config), 0);
  EXPECT_EQ(config.stepSize, 7);
  EXPECT_EQ(config.limits[0], 100);
  EXPECT_EQ(config.limits[1], 900);
  EXPECT_EQ(config.position, 300);
  // The host's limits whose ends cross fail and leave the window as it was, by either command.
  EXPECT_EQ(core.FocusLimitsSet(0, 900, 100, true), 1);
  EXPECT_EQ(core.NativeFocusLimitsSet(0, 900, 100, true), 1);
  EXPECT_EQ(core.FocusConfigGet(0, &config), 0);
  EXPECT_EQ(config.limits[0], 100);
  EXPECT_EQ(config.limits[1], 900);
  uint16_t low = 0;
  uint16_t high = 0;
  EXPECT_EQ(core.NativeFocusLimitsGet(0, &low, &high, nullptr, true), 1) << "no room for units";
  core.AttachDevice(kDeviceFocusActuator, nullptr);
}

/// A strobe that reports fixed torch currents and an NTC status.
class CTestStrobe : public CStrobeDriver {
 public:
  explicit CTestStrobe(CSMBusController* bus)
      : CStrobeDriver("TestStrobe", nullptr, nullptr, bus, 0x63) {}
  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }
  void PowerOff() override { ++powerOffs; }
  void LEDTorchControl(uint32_t level) override { torch.push_back(level); }
  int SetStrobe(uint32_t) override { return 0; }
  int DurationGet(uint32_t* first, uint32_t* second) override {
    *first = durations[0];
    *second = durations[1];
    return 0;
  }
  uint32_t GetLEDType() override { return ledType; }
  uint32_t GetProjectorStatus(eProjectorComponent component, bool) override {
    return component == eProjectorComponent{ledType == 12 ? 3u : 1u} ? status : 0xFFFFFFFF;
  }
  int GetSerialNumberString(char* out, uint32_t room) override {
    std::snprintf(out, room, "%s", "FLASH-0123456789AB");
    return 0;
  }
  void LEDTorchCurrentsGet(uint16_t* a, uint16_t* b) override {
    *a = 120;
    *b = 80;
  }
  uint32_t StrobeNTCStatusGet() override { return 3; }
  void LEDIndividualFlashlightControl(uint32_t selection) override { selected = selection; }
  void LEDColorParamsConfig(uint16_t cctMin, uint16_t cctMax, uint16_t count,
                            void* records) override {
    colour = {cctMin, cctMax, count};
    tables = records;
  }
  void LEDLumaParamsConfig(uint16_t warmScale, uint16_t count, void* rows) override {
    luma = {warmScale, count};
    tables = rows;
  }
  int SpecialFn(uint32_t type, uint32_t a, uint32_t, uint32_t) override {
    if (type == 3) {
      bypassTemperature = a != 0;
    }
    return 0;
  }

  uint32_t selected = 0;
  std::vector<uint16_t> colour;    // the last colour table's bounds and count
  std::vector<uint16_t> luma;      // the last luminance table's warm scale and count
  void* tables = nullptr;          // where the last table lay
  bool bypassTemperature = false;  // the laser's temperature reads held off
  int powerOffs = 0;
  std::vector<uint32_t> torch;
  uint32_t durations[2] = {};
  uint32_t ledType = 0;
  uint32_t status = 0xFFFFFFFF;
};

// A capture stop holds the time-of-flight laser's temperature reads off, so that it stops with the
// frames; the next capture start lets them go on, or its stream would run without the laser's
// thermal shutdown.
TEST_F(CaptureCore, ALasersTemperatureReadsPauseOnlyBetweenCaptures) {
  Make(1);
  CImageCaptureCore& core = Core(0);
  CSMBusControllerDummy bus("DeviceBus", nullptr);
  CTestStrobe laser(&bus);
  laser.ledType = 12;
  core.AttachDevice(kDeviceStrobe, &laser);
  for (int capture = 0; capture < 2; ++capture) {
    ASSERT_EQ(core.CaptureStart(0), 0);
    EXPECT_FALSE(laser.bypassTemperature) << "capture " << capture;
    ASSERT_EQ(core.CaptureStop(0, vrm::kForever), 0);
    EXPECT_TRUE(laser.bypassTemperature) << "capture " << capture;
  }
  core.AttachDevice(kDeviceStrobe, nullptr);
}

// The module description names the focus actuator and the strobe, and for a projector or laser
// its safety state from the device's status.
TEST_F(CaptureCore, TheModuleDescriptionNamesTheFocusActuatorAndTheStrobe) {
  Make(1);
  CImageCaptureCore& core = Core(0);
  CSMBusControllerDummy bus("DeviceBus", nullptr);
  CTestFocus focus(&bus);
  focus.FocusLimitsSet(100, 900);
  focus.FocusDACLimitingEnable(true);
  core.AttachDevice(kDeviceFocusActuator, &focus);
  CTestStrobe strobe(&bus);
  strobe.durations[0] = 40;
  strobe.durations[1] = 60;
  core.AttachDevice(kDeviceStrobe, &strobe);

  sCICHwInfo hw{};
  ASSERT_EQ(core.HwInfoGet(0, &hw, false), 0);
  EXPECT_EQ(hw.focusFlags, 1 | 2 | 4);  // present, slew-rate control, DAC limiting
  EXPECT_EQ(hw.focusLimitLow, 100);
  EXPECT_EQ(hw.focusLimitHigh, 900);
  EXPECT_EQ(hw.strobePresent, 1);
  EXPECT_EQ(hw.hw23, 40u);
  EXPECT_EQ(hw.hw24, 60u);
  EXPECT_EQ(hw.hw28[0], 0) << "no serial number unless asked";
  ASSERT_EQ(core.HwInfoGet(0, &hw, true), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(hw.hw28), sizeof hw.hw28),
            "FLASH-0123456789AB");

  struct sCase {
    uint32_t ledType;
    uint32_t status;
    uint32_t first, second;
  };
  const sCase cases[] = {
      {4, 0xFFFFFFFF, 0, 0},                  // the status query failed
      {4, 0x1, 0, 0},                         // not in use
      {5, 0x2, 1, 1},                         // in use, its checks not both passed
      {4, 0xE, 0, 2},                         // in use and cleared
      {12, 1, 1, 0},                          // the laser reports itself on
      {12, 2, 0, 0},         {0, 0xE, 0, 0},  // an LED has no safety state
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.ledType << " status " << c.status);
    strobe.ledType = c.ledType;
    strobe.status = c.status;
    ASSERT_EQ(core.HwInfoGet(0, &hw, false), 0);
    EXPECT_EQ(hw.hwInfoFlag, c.first);
    EXPECT_EQ(hw.hwInfoKind, c.second);
  }
  core.AttachDevice(kDeviceStrobe, nullptr);
  core.AttachDevice(kDeviceFocusActuator, nullptr);
}

TEST_F(CaptureCore, StrobeCommandsReachTheStrobeAndDoNothingWithoutOne) {
  Make(1);
  CImageCaptureCore& core = Core(0);
  uint8_t ntc = 9;
  EXPECT_EQ(core.StrobeNTCStatusGet(0, &ntc), 0);
  EXPECT_EQ(ntc, 0) << "no strobe";
  CSMBusControllerDummy bus("StrobeBus", nullptr);
  CTestStrobe strobe(&bus);
  core.AttachDevice(kDeviceStrobe, &strobe);
  EXPECT_EQ(core.StrobeNTCStatusGet(0, &ntc), 0);
  EXPECT_EQ(ntc, 3);
  uint16_t first = 0;
  uint16_t second = 0;
  EXPECT_EQ(core.LEDTorchCurrentsGet(0, &first, &second), 0);
  EXPECT_EQ(first, 120);
  EXPECT_EQ(second, 80);
  EXPECT_EQ(core.LEDMainFlashCurrentSet(0, 1, 50), 0);
  EXPECT_EQ(strobe.MainFlashLimitGet(), 50u * 256);
  EXPECT_EQ(core.LEDFlashlightSelectSet(0, 2), 0);
  EXPECT_EQ(strobe.selected, 2u);
  // The host's flash tables reach the strobe where they lie, for it to judge.
  uint8_t table[16] = {};
  EXPECT_EQ(core.LEDColorConfigParamsSet(0, 2500, 5500, 72, table), 0);
  EXPECT_THAT(strobe.colour, testing::ElementsAre(2500, 5500, 72));
  EXPECT_EQ(strobe.tables, table);
  EXPECT_EQ(core.LEDLumaConfigParamsSet(0, 0, 2, table + 1), 0);
  EXPECT_THAT(strobe.luma, testing::ElementsAre(0, 2));
  EXPECT_EQ(strobe.tables, table + 1);
  core.AttachDevice(kDeviceStrobe, nullptr);
  strobe.colour.clear();
  EXPECT_EQ(core.LEDColorConfigParamsSet(0, 2500, 5500, 2, table), 0) << "no strobe";
  EXPECT_TRUE(strobe.colour.empty());
}

TEST_F(CaptureCore, DeviceCommandsReadTheCalibrationMemoriesDriveTheTorchAndKeepTheWindows) {
  Make(1);
  CImageCaptureCore& core = Core(0);
  auto* sensor = static_cast<CSlowSensor*>(wrapper_->SensorOf(0));
  // The sensor owns its copy of the memory.
  constexpr uint32_t kNvmBytes = 64;
  auto* nvm = new uint8_t[kNvmBytes];
  for (uint32_t i = 0; i < kNvmBytes; ++i) {
    nvm[i] = static_cast<uint8_t>(i);
  }
  sensor->NvmSet(nvm, kNvmBytes);
  // The length word brings the offset and takes back what was read.
  uint8_t out[16] = {};
  uint32_t length = 56;
  EXPECT_EQ(core.DeviceNVMGet(0, eCICDevice{0}, out, sizeof out, &length), 0);
  EXPECT_EQ(length, 8u) << "only what lies inside the memory";
  EXPECT_EQ(out[0], 56);
  const std::pair<uint32_t, const char*> absent[] = {
      {0, "Offset(64) is out of range, which is bigger than nvmDataSize(64)"},
      {4, "There is no nonvolatile storage device"},
      {7, "There is no nonvolatile storage lens shading calibration device"},
      {12, "There is no device"}};
  for (const auto& [device, said] : absent) {
    length = device == 0 ? 64 : 0;
    vrm::CNativeRig::LogTake();
    EXPECT_EQ(core.DeviceNVMGet(0, eCICDevice{device}, out, sizeof out, &length), 0);
    EXPECT_EQ(length, 0u) << device;
    EXPECT_THAT(vrm::CNativeRig::LogTake(), testing::HasSubstr(said)) << device;
  }

  // The torch: lit at the level asked, off again.
  CSMBusControllerDummy bus("StrobeBus", nullptr);
  CTestStrobe strobe(&bus);
  EXPECT_EQ(core.LEDTorchSet(0, 3), 0) << "nothing to light";
  core.AttachDevice(kDeviceStrobe, &strobe);
  EXPECT_EQ(core.LEDTorchSet(0, 3), 0);
  EXPECT_EQ(core.LEDTurnOff(0), 0);
  EXPECT_THAT(strobe.torch, testing::ElementsAre(3u));
  EXPECT_EQ(strobe.powerOffs, 1);
  core.AttachDevice(kDeviceStrobe, nullptr);

  // The frame's values; an HDR ratio goes through the sensor-update queue.
  ASSERT_EQ(core.CaptureStart(0), 0);
  sCICInfo info{};
  EXPECT_EQ(core.InfoGet(0, &info), 0);
  EXPECT_EQ(info.analogGain, core.CurrentMetaData()->ae.analogGain);
  EXPECT_EQ(info.exposureTimeUs, core.CurrentMetaData()->ae.exposureTimeUs);
  const int queued = core.PendingUpdates();
  EXPECT_EQ(core.SensorHdrRatioSet(0, 512), 0);
  EXPECT_GT(core.PendingUpdates(), queued);

  // Processing windows by type: a size restarts an output's scaling; an unknown type is refused.
  const sBTRect rect{10, 20, 300, 200};
  const sRectSize size{150, 100};
  EXPECT_EQ(core.ProcWindowSizeSet(0, eProcWindow{2}, &rect, &size), 0);
  EXPECT_EQ(core.ProcWindows().outputs[1].rect.width, 300u);
  EXPECT_EQ(core.ProcWindows().outputs[1].scaled.height, 100u);
  EXPECT_EQ(core.ProcWindows().outputs[1].final.width, 150u);
  EXPECT_EQ(core.ProcWindowSizeSet(0, eProcWindow{6}, &rect, nullptr), 0);
  EXPECT_EQ(core.ProcWindows().rects[1].y, 20u);
  EXPECT_EQ(core.ProcWindowSizeSet(0, eProcWindow{7}, &rect, &size), 1);
  EXPECT_EQ(core.FSCLSizeSet(0, &rect, 640, 480), 0);
  EXPECT_EQ(core.ZoomRecord().fesOutputHeight, 480u);
  // The next frame takes them as its front-end crop and output size.
  EXPECT_EQ(core.ZoomRecord().partChanged[kZoomPartFesCrop], 1);
}

}  // namespace
}  // namespace irisk
