// A generation-6 capture filter with its own task, whose start, output, exposure, host-metadata,
// command and device concerns are small test doubles: enough to run its machine, its signals
// and its per-frame steps on the placeholder sensor and to see what they called.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/containers/CFifo.h"
#include "vrm/core/CRoot.h"

namespace irisk {

class CQuilRig : public CImageCaptureQuil {
 public:
  // Test commands: a queued entry whose handler notes its payload's first word.
  static constexpr uint64_t kCmdQueued = 1000;
  static constexpr uint64_t kCmdTrigger = 0;
  /// The sensor's synchronisation mode of a slave, whose master starts it.
  static constexpr eImageSensorMultiSync kSyncSlave{2};

  CQuilRig(uint64_t channel, int priority)
      : CImageCaptureQuil(vrm::CRoot::Instance(), "IC", priority, channel) {
    CommonInitialization();
  }
  ~CQuilRig() override {
    if (taskExists_) {
      CmdTaskDie();
      taskExists_ = false;
    }
    // The overrides below are gone once the base's destructor runs.
    if (initialised_) {
      DeInitialization();
    }
  }

  std::vector<std::string> calls;
  std::vector<uint32_t> ran;  // the first words of the queued commands that ran, in order
  int lastPost = 0;           // what the last queued command's post gave
  bool ownCommands = false;   // the filter's own command processors run in place of the rig's
  std::vector<sMetaData> sent;
  int lensSettle = 1;        // 0: the lens never reports parked
  bool rawAvailable = true;  // DMA frames take a raw buffer

  // What the tests reach.
  using CImageCaptureQuil::CmdPost;
  using CImageCaptureQuil::currentFrameRate_;
  using CImageCaptureQuil::formatWord_;
  using CImageCaptureQuil::fovDelta_;
  using CImageCaptureQuil::icFSMDefinition;
  using CImageCaptureQuil::initialFrameRate_;
  using CImageCaptureQuil::MetaRecordPrepare;
  using CImageCaptureQuil::outputHeight_;
  using CImageCaptureQuil::outputWidth_;
  using CImageCaptureQuil::setfileTable;
  using CImageCaptureQuil::SpecialFn;
  using CImageCaptureQuil::stillRequestCounter_;
  using CImageCaptureQuil::stillRequestState_;
  using CImageCaptureQuil::testPattern_;
  using CImageCaptureQuil::vhdrApplied_;
  using CImageCaptureQuil::vhdrRequested_;
  void StreamingModeSetDirect(eStreamingMode mode) { streamingMode_ = mode; }
  /// The capture-preparation task has started and not ended.
  void PreparationRunning() { capturePrep_ = kQuilTaskRunning; }
  using CImageCaptureQuil::AfControl;
  using CImageCaptureQuil::FSMStopped;
  void FrameRateSetDirect(uint32_t rate) { frameRate_ = rate; }
  void Attach(eDeviceType type, CDeviceDriver* driver) { AttachDevice(type, driver); }
  /// The ISP timer that paces the lens's moves, as the configurator would lend it at the start.
  void FocusTimerUse(CISPTimer* timer) { ispTimers_[0] = timer; }
  /// Marks the drivers as moved to the dummy bus, as raw reprocessing leaves them.
  void DummyBusesMark() { dummyBusesSet_ = true; }
  using CImageCaptureQuil::capturePrep_;
  using CImageCaptureQuil::fsclRect_;
  using CImageCaptureQuil::lscCounter_;
  using CImageCaptureQuil::ltmCounter_;
  using CImageCaptureQuil::meta_;
  using CImageCaptureQuil::motionErrors_;
  using CImageCaptureQuil::procWindows_;
  using CImageCaptureQuil::sensorBoot_;
  using CImageCaptureQuil::zoom_;
  using CImageCaptureQuil::ZoomRecordTake;
  using CImageCaptureQuil::zoomSaved_;
  using CImageCaptureQuil::zoomSequence_;
  CImageSensorDummy* Dummy() const { return dummySensor_; }
  /// The exposure filter's control word, as its data message brings it.
  void ControlWord(uint32_t word) { DataProcessor(kPinExposure, sizeof word, &word); }
  void ControlWords(uint32_t (&words)[4]) { DataProcessor(kPinExposure, sizeof words, words); }
  void BufferIn(uint64_t pin, vrm::CBuffer* buffer) {
    vrm::CBuffer* buffers[1] = {buffer};
    BufferProcessor(pin, 1, buffers, 0, nullptr);
  }
  /// Reads `memory` as discovery would. The sections live under the memory: a test forgets them
  /// with MemoryUse(nullptr) before its memory goes.
  void MemoryUse(CDeviceDriverPeripheral* memory) {
    SectionsClear();
    nvStorage_ = memory;
    ProcessNVStorage();
  }
  uint16_t ErrorFlags() const { return frameErrorFlags_; }
  /// Waits out a pause that began at `start` with `minimum`, as a stop or a resume would.
  void PauseWait(uint64_t start, uint16_t minimum) {
    pauseStart_ = start;
    pauseMinimum_ = minimum;
    PauseMinimumWait("test");
  }
  using CImageCaptureQuil::pauseLengths_;
  using CImageCaptureQuil::PauseMinimumCompute;
  using CImageCaptureQuil::replay_;
  using CImageCaptureQuil::steppingSwitch_;
  bool HasCalled(const std::string& name) const {
    for (const std::string& call : calls) {
      if (call == name) {
        return true;
      }
    }
    return false;
  }

 protected:
  void Note(const char* name) { calls.emplace_back(name); }

  // The generation layer.
  void SensorInterfaceGo(int) override { Note("SensorInterfaceGo"); }
  void SensorInterfaceUnArm() override {}
  void InstallDevices() override { Note("InstallDevices"); }
  void InterruptsRegister() override { Note("InterruptsRegister"); }
  void InterruptsControl(bool, int) override {}
  void InterruptsUnregister() override { Note("InterruptsUnregister"); }
  int CheckDestinations(unsigned) override { return 0; }
  int CheckBusySource() override { return 0; }

  // Start and streaming: the sensor streams; every frame goes to memory when a raw buffer is had.
  void CaptureDataStart(unsigned, bool) override {
    Note("CaptureDataStart");
    formatWord_ = uint64_t{streamingMode_} << format_word::kInputModeShift;
    StartStreaming();
  }
  int CaptureDataStartExecute(unsigned, bool) override { return 0; }
  void CaptureDataStop(bool) override {
    Note("CaptureDataStop");
    if (sensor_ != nullptr) {
      sensor_->StreamingStopSimulate();
      sensor_->StreamingStop();
    }
    streaming_ = false;
    WatchdogStop();
  }
  void CaptureDataReset() override { Note("CaptureDataReset"); }
  void CaptureDataConfig() override {}
  int StartStreaming() override {
    Note("StartStreaming");
    if (sensor_->SyncModeGet() == kSyncSlave) {
      // A slave's sensor waits for its master to start it, as the filter's own start leaves it.
      CImageCaptureQuil::StartDeviceStreaming(0, 0, 0);
    } else {
      sensor_->StreamingStart();
      sensor_->StreamingStartSimulate();
    }
    streaming_ = true;
    Post(quil::evStreamingStarted);
    return 0;
  }
  int StartDeviceStreaming(uint32_t, uint32_t, uint16_t) override {
    Note("StartDeviceStreaming");
    sensor_->StreamingStartSimulate();
    return 0;
  }
  void DMAModeGo() override {
    if (!rawAvailable || RawBufferRequest(false) != 0) {
      Post(quil::evNoRawBuffer);
      return;
    }
    if (meta_ != nullptr) {
      meta_->ae.frameMode = 1;
    }
    MetaBufferGet();
  }
  void DMAOTFModeGo() override { DMAModeGo(); }
  void OTFModeGo() override {}
  void StandbyModeGo() override {}
  void SifDMAModeGo() override { DMAModeGo(); }
  void SkipOneFrameGo() override {}
  void ReadyToArm(bool) override {}
  void MipiErrorRecovery() override { recoveryFrames_ = 2; }

  // Output: what goes downstream is kept.
  void CaptureDataSend(vrm::CBuffer* record) override {
    FrameSentCount(*record->Data<sMetaData>());
    sent.push_back(*record->Data<sMetaData>());
  }
  void ProcessAtSOF() override { frameTime_ = lastRisingVsync_; }

  void AeControl(uint64_t, sAEMetaDataExt*, bool) override { Note("AeControl"); }

  int StartMoveToPosition(uint16_t position, bool sensitive) override {
    Note("StartMoveToPosition");
    if (focus_ != nullptr) {
      return CImageCaptureQuil::StartMoveToPosition(position, sensitive);
    }
    if (lensSettle != 0) {
      Post(quil::evFocusSettled);
    }
    return 0;
  }
  void FocusDeinit() override {
    Note("FocusDeinit");
    CImageCaptureQuil::FocusDeinit();
  }

  // Commands: start, stop and trigger post their events; the test command is queued. The filter's
  // own special-function command is its own.
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override {
    if (ownCommands || static_cast<int64_t>(type) == kCmdSpecialFunction) {
      return CImageCaptureQuil::CmdProcessor(type, length, room, arguments);
    }
    return CmdProcessorCommon(type, length, room, arguments);
  }
  int CmdProcessorCommon(uint64_t id, uint64_t size, uint64_t room, void* args) override {
    if (ownCommands) {
      return CImageCaptureQuil::CmdProcessorCommon(id, size, room, args);
    }
    if (id == ic_cmd::CaptureStart::code) {
      Post(quil::evStart);
      return 0;
    }
    if (id == ic_cmd::CaptureStop::code) {
      Post(quil::evStop);
      return 0;
    }
    if (id == kCmdTrigger) {
      // The held settings join the run queue ahead of the trigger's own entry.
      CmdDeferredRelease();
    }
    sQuilCmdEntry* entry = CmdEntryAcquire();
    if (entry == nullptr) {
      lastPost = -1;
      return -1;
    }
    entry->id = id;
    entry->length = size < sQuilCmdEntry::kPayloadMax ? size : sQuilCmdEntry::kPayloadMax;
    std::memcpy(entry->payload, args, entry->length);
    if (id == kCmdTrigger) {
      entry->payload[sQuilCmdEntry::kApplyNowAt] = 1;
      entry->handler = [](CImageCaptureQuil* filter, uint64_t, uint64_t, void*) {
        static_cast<CQuilRig*>(filter)->Post(quil::evTrigger);
        return 0;
      };
    } else {
      entry->handler = [](CImageCaptureQuil* filter, uint64_t, uint64_t, void* payload) {
        uint32_t word = 0;
        std::memcpy(&word, static_cast<uint8_t*>(payload) + 12, sizeof word);
        static_cast<CQuilRig*>(filter)->ran.push_back(word);
        return 0;
      };
    }
    lastPost = CmdPost(entry);
    return lastPost;
  }

  void RawInputTrigger() override {}
  void RawProcessingDone() override {}
};

}  // namespace irisk
