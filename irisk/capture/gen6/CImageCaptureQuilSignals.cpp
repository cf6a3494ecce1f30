// How the generation-6 capture filter turns its wait signals into machine events, and what it
// does with the results that other filters send to its input pins. Everything here runs on the
// filter's task; interrupt callbacks only stored the status words read here.

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/CRPCClient.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/controller_trace.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/capture/gen6/debug_halt.h"
#include "irisk/capture/gen6/quil_buffers.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/TunableManager.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/frontend/CLPDP.h"
#include "irisk/drivers/frontend/CMipiCsi2.h"
#include "irisk/exposure/ae_results.h"
#include "irisk/lensshading/lsc_output.h"
#include "irisk/records/af_metadata.h"
#include "irisk/records/awb_metadata.h"
#include "irisk/records/ltm_metadata.h"
#include "irisk/services/motion_records.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/debug/CTimeProfiler.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

using namespace quil;

namespace {

constexpr uint32_t kTraceFrameDone = 324;
constexpr uint32_t kSensorDumpCode = 0xEAA0A;
constexpr uint32_t kSifErrorsPerMipiError = 128;
constexpr int64_t kPauseNearRVSyncUs = 10000;
constexpr int64_t kPauseGuardUs = 1000;
constexpr uint16_t kMotionSamplesMax = 110;
constexpr uint32_t kMotionSection = 21;

/// A 16-bit start value of the exposure filter's control word; all ones is none (-1).
int32_t StartValue(uint32_t bits) { return bits == 0xFFFF ? -1 : static_cast<int32_t>(bits); }

/// What the shading filter's table message carries before its table.
struct sLscInput {
  uint32_t counter;
  uint32_t calibration[2];
};

void Profile(const char* label) {
  if (vrm::CTimeProfiler* profiler = vrm::CTimeProfiler::instance) {
    profiler->Profiling(label);
  }
}

}  // namespace

void CImageCaptureQuil::BandwidthRequest() {
  if (CSystemConfigurator* configurator = CSystemConfigurator::instance) {
    uint32_t read = 0;
    uint32_t write = 0;
    configurator->RTBandWidthTotalGet(&read, &write);
    configurator->ENRIKBandWidthRequest(read, write);
  }
}

uint32_t CImageCaptureQuil::FramePeriodMs() const {
  return base::DivideOrZero(uint32_t{256000}, frameRate_);
}

uint32_t CImageCaptureQuil::FramePeriodUs() const {
  return base::DivideOrZero(uint32_t{256000000}, frameRate_);
}

int32_t CImageCaptureQuil::PauseMinimumCompute(int64_t sinceFrameStartUs, int64_t periodUs) {
  // How long the sensor must stay paused, in 100 µs: to the end of the frame that runs, or of the
  // next one when the pause came late in it, plus a margin. A pause so late that the next frame
  // has begun keeps the minimum that was. The minimum never goes below 0, which a frame shorter
  // than the time since its start would give.
  int64_t minimum = 0;
  if (sinceFrameStartUs < kPauseNearRVSyncUs) {
    minimum = (periodUs - sinceFrameStartUs + kPauseGuardUs) / 100;
  } else if (sinceFrameStartUs < periodUs - kPauseGuardUs) {
    minimum = (2 * periodUs - sinceFrameStartUs + kPauseGuardUs) / 100;
  } else {
    return -1;
  }
  return static_cast<int32_t>(std::clamp<int64_t>(minimum, 0, kPauseNoMinimum - 1));
}

uint32_t CImageCaptureQuil::WatchdogRate(uint32_t rate) const {
  // A simulated sensor's frames come at its simulated core's pace, not at the one of the mode
  // that its driver was given. The slower of the two times the watchdog, so that it only ever
  // waits longer than the mode alone would have it.
  const uint32_t simulated = sensor_ != nullptr ? sensor_->SimulatedFrameRateGet() : 0;
  return simulated != 0 && simulated < rate ? simulated : rate;
}

void CImageCaptureQuil::WatchdogRestart(uint32_t multiplier) {
  vrm::os::TimerStop(watchdog_);
  const uint64_t periodMs =
      uint64_t{multiplier} * base::DivideOrZero(uint32_t{256000}, WatchdogRate(frameRate_));
  if (periodMs == 0) {
    return;
  }
  // Kernel ticks are milliseconds.
  const int ticks = static_cast<int>(std::min<uint64_t>(periodMs, INT32_MAX));
  vrm::os::TimerStart(watchdog_, ticks, 0, Signal(kQuilSignalFrameDoneTimeout));
}

void CImageCaptureQuil::WatchdogStop() { vrm::os::TimerStop(watchdog_); }

void CImageCaptureQuil::TunablesFrameStep(bool active) {
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  TunableManager* tunables = configurator != nullptr ? configurator->TunableManagerGet() : nullptr;
  const connectivity* link =
      CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(channel_));
  if (tunables != nullptr && link != nullptr && link->SIF >= 0) {
    tunables->ConfigRTDma(static_cast<uint32_t>(channel_), active, static_cast<uint32_t>(link->SIF),
                          0);
  }
}

int CImageCaptureQuil::SignalProcessor(vrm::Semaphore signal) {
  auto is = [&](eQuilSignal role) { return signal == signals_[role]; };
  if (is(kQuilSignalFallingVsync)) {
    FVSyncProcess();
  } else if (is(kQuilSignalSifSecondDone)) {
  } else if (is(kQuilSignalFrameDone)) {
    TraceEventMark(kTraceFrameDone);
    if (sensor_ != nullptr) {
      sensor_->EventLog(kEvtDmaDone, IspTimeCodeGet(), rvsyncCount_);
    }
    // The placeholder sensor ends every frame with both frame ends, a frame without DMA too, which
    // its frame sync has already ended. That frame's frame done then finds the next frame set up
    // and not yet started, and must not complete it.
    const bool stale = sensor_ != nullptr && sensor_->IsSimulated() && !RawReplay() &&
                       rvsyncCount_ == rvsyncAtNewFrame_;
    if (!stale) {
      Post(evFrameDone);
    }
  } else if (is(kQuilSignalRisingVsync)) {
    RVSyncProcess();
  } else if (is(kQuilSignalSifArmCheck)) {
    SifArmCheckProcess();
  } else if (is(kQuilSignalMipiError)) {
    MipiErrorProcess();
  } else if (is(kQuilSignalFlash)) {
    MachinePost(fsmFlash_, kFlashTimerExpired);
    if (flashAckPending_) {
      flashAckPending_ = false;
      CmdAcknowledge(flashCommand_, 0);
      flashCommand_ = {};
    }
  } else if (is(kQuilSignalFocusTimer)) {
    MachinePost(fsmFocus_, kFocusTimerExpired);
  } else if (is(kQuilSignalOisTimer)) {
    OisSignalProcess();
  } else if (is(kQuilSignalOisDevice)) {
    MachinePost(fsmOis_, kSampleDataReady);
  } else if (is(kQuilSignalApsTimer)) {
    ApsSignalProcess();
  } else if (is(kQuilSignalApsDevice)) {
    MachinePost(fsmAps_, kSampleDataReady);
  } else if (is(kQuilSignalSifError)) {
    SifErrorProcess();
  } else if (is(kQuilSignalFrameDoneTimeout)) {
    FrameDoneTimeoutProcess();
  } else if (is(kQuilSignalAxiError)) {
    AxiErrorProcess();
  } else if (is(kQuilSignalAckReady)) {
    Post(evAckReady);
  } else if (is(kQuilSignalOisLoopRate)) {
    oisRateChange_ = false;
    if (oisRunning_ && ois_ != nullptr && oisMode_ != 4) {
      OisLoopRateAdjust(1000);
    }
  } else if (is(kQuilSignalCapturePrepDone)) {
    CapturePrepDoneProcess();
  } else if (is(kQuilSignalSensorBootDone)) {
    SensorBootDoneProcess();
  } else if (is(kQuilSignalProjector)) {
    ProjectorStartSequence();
  } else if (is(kQuilSignalSifrFrame)) {
    ReplayTriggerSIFRFrame();
  } else {
    return -1;
  }
  return 0;
}

void CImageCaptureQuil::MachinePost(vrm::sFSM* machine, int event) {
  if (machine != nullptr) {
    vrm::CFSM::PostCallback(machine, event);
  }
}

void CImageCaptureQuil::SecondaryPost(vrm::sFSM* machine, int event) {
  if (machine != nullptr && vrm::CFSM::Get(machine) != 0) {
    vrm::CFSM::PostCallback(machine, event);
  }
}

void CImageCaptureQuil::FVSyncProcess() {
  const uint64_t now = IspTimeCodeGet();
  lastFallingVsync_ = now;
  TunablesFrameStep(true);
  BandwidthRequest();
  if (sensor_ != nullptr) {
    sensor_->EventLog(kEvtFVSync, now, rvsyncCount_);
  }
  if (!streaming_) {
    return;
  }
  Profile("\tFVSYNC");
  if (sensor_ != nullptr) {
    SecondaryPost(fsmCS_, kCSFrameSync);
  }
  SecondaryPost(fsmFlash_, kFlashFrameSync);
  PostFallingVsync();
  fvSeen_ = true;
}

void CImageCaptureQuil::RVSyncProcess() {
  const uint64_t now = IspTimeCodeGet();
  fvSeen_ = false;
  ++rvsyncCount_;
  if (meta_ != nullptr) {
    // The coming frame's number is the count of the frames sent before it: a record that went
    // out at the frame's go (on the fly) is counted already, one sent at frame done not yet.
    // Without that the first frame of a stream sent at frame done would be frame -1.
    meta_->frameCount = frameSent_ ? outputFrames_ : outputFrames_ + 1;
  }
  BandwidthRequest();
  if (auto* lpdp = static_cast<CLPDP*>(devices_[kDeviceLpdpReceiver]);
      lpdp != nullptr && sensor_ != nullptr) {
    lpdpErrors_ = lpdp->ErrorCheck(
        static_cast<uint32_t>(channel_), static_cast<uint16_t>(configuration_),
        static_cast<int>(sensor_->GetLPDPChannelAssignment(static_cast<int>(channel_))));
  }
  // This frame's start is the last RV sync from here on: a pause taken now measures how late
  // the task came to the frame that has just begun.
  lastRisingVsync_ = RisingVsyncTime(now);
  if (MainState() != quil::Stopped && streaming_) {
    StreamPauseStep(now);
  }
  Profile("\tRVSYNC");
  if (sensor_ != nullptr) {
    sensor_->EventLog(kEvtRVSync, now, rvsyncCount_);
  }
  SecondaryPost(fsmFlash_, kFlashReadoutSync);
  Post(evRisingVsync);
  if (testTable_ != nullptr) {
    TestMiscUpdate(false);
  }
  if (debugHalt_) {
    DebugHalt();
  }
}

void CImageCaptureQuil::StreamPauseStep(uint64_t now) {
  const bool logging = (debugOptions_ & kDebugPauseLog) != 0;
  switch (pauseState_) {
    case kPauseStreaming:
      if (!RawReplay()) {
        WatchdogRestart(stopTimeoutMultiplier_);
      }
      return;
    case kPauseRequested:
    case kPauseCountdown1:
      pauseState_ = static_cast<eQuilPauseState>(pauseState_ + 1);
      if (logging) {
        vrm::CLogger::Print("%s stream pause state %d @ %llu\n", Name(), pauseState_,
                            static_cast<unsigned long long>(now / kTicksPerMicrosecond));
      }
      return;
    default:
      break;
  }
  WatchdogStop();
  if (IsProjector()) {
    ProjectorDeviceControl(false, 6);
  }
  if (sensor_ != nullptr) {
    sensor_->Standby(true);
  }
  pauseState_ = kPausePaused;
  pauseStart_ = now;
  const int64_t d = static_cast<int64_t>(now / kTicksPerMicrosecond) -
                    static_cast<int64_t>(lastRisingVsync_ / kTicksPerMicrosecond);
  const int32_t minimum = PauseMinimumCompute(d, FramePeriodUs());
  if (minimum >= 0) {
    pauseMinimum_ = static_cast<uint16_t>(minimum);
  } else if (DbgLevel() >= vrm::kDebugLevelError) {
    vrm::CLogger::Print("a big delay(%d us) occured in stream pause!\n", static_cast<int>(d));
  }
  if (logging) {
    vrm::CLogger::Print("%s stream stopping %d @ %llu fl %d\n", Name(), pauseMinimum_,
                        static_cast<unsigned long long>(now / kTicksPerMicrosecond),
                        static_cast<int>(FramePeriodMs()));
  }
}

void CImageCaptureQuil::DebugHalt() { CoreHaltForDebugger(); }

void CImageCaptureQuil::SifArmCheckProcess() {
  if (lastSifArm_ == 0 || lastSifArm_ < lastRisingVsync_ || DbgLevel() < vrm::kDebugLevelError) {
    return;
  }
  const uint64_t frequency = IspTimestampFrequency();
  vrm::CLogger::Print("%s: SIF not armed (fc %d, total %d,config=%d)", Name(),
                      static_cast<int>(rvsyncCount_), static_cast<int>(missedArmCount_),
                      static_cast<int>(configuration_));
  vrm::CLogger::Print("%s: RVsync@%lld, GO@%lld, diff(%duS) TS: %f", Name(),
                      static_cast<long long>(lastRisingVsync_), static_cast<long long>(lastSifArm_),
                      static_cast<int>((lastSifArm_ - lastRisingVsync_) / kTicksPerMicrosecond),
                      frequency != 0
                          ? static_cast<double>(IspTimeCodeGet()) / static_cast<double>(frequency)
                          : 0.0);
}

void CImageCaptureQuil::MipiErrorProcess() {
  VRM_ERROR("Got mipiError!");
  if (meta_ != nullptr) {
    meta_->quil.errorFlags |= 1;
  }
  frameErrorFlags_ |= 1;
  if (auto* mipi = static_cast<CMipiCsi2*>(devices_[kDeviceMipiReceiver]);
      mipi != nullptr && (dataPath_ & 0x0F) != 0) {
    mipi->ErrorReport();
    Post(evMipiError);
  }
}

void CImageCaptureQuil::SifErrorProcess() {
  ++sifErrors_;
  if (errorReporting_) {
    if (CRPCClient* rpc = CRPCClient::instance) {
      VRM_ERROR("ch %zu: Reporting Error %#x to Driver!", static_cast<size_t>(channel_),
                sifStatus_);
      rpc->ErrorNotification(0, sifStatus_, static_cast<uint32_t>(channel_));
    }
  }
  VRM_ERROR("ch %zu: SIF errors: Irq=%#x, fc(%d), config(%d)!", static_cast<size_t>(channel_),
            sifStatus_, static_cast<int>(rvsyncCount_), static_cast<int>(configuration_));
  if (sifErrors_ % kSifErrorsPerMipiError == 0) {
    vrm::os::SemaphoreSignal(Signal(kQuilSignalMipiError));
  }
}

void CImageCaptureQuil::FrameDoneTimeoutProcess() {
  if (!streaming_) {
    const bool tofIdle =
        strobe_ != nullptr && strobe_->GetLEDType() == kStrobeTof && frameRate_ == 0;
    if (!tofIdle) {
      VRM_ERROR("Received frameDone Timeout when streaming is not started yet!");
    }
    return;
  }
  auto* mipi = static_cast<CMipiCsi2*>(devices_[kDeviceMipiReceiver]);
  VRM_ERROR("%s: Frame done timeout! rvsync signaled %d, proccessed %d. mipi errcnt %d @%llu uS\n",
            Name(), static_cast<int>(rvsyncCount_), static_cast<int>(processedFrames_),
            static_cast<int>(sifErrors_),
            static_cast<unsigned long long>(IspTimeCodeGet() / kTicksPerMicrosecond));
  if (mipi != nullptr) {
    mipi->ErrorReport();
  }
  if (sensor_ != nullptr) {
    vrm::CLogger::Print("Sensor frm cnt: %d\n", static_cast<int>(sensor_->GetFrameCount()));
    sensor_->SpecialFn(kSensorDumpCode, 0, 0, 0);
  }
  const int state = MainState();
  if (sensor_ == nullptr || !sensor_->IsSimulated()) {
    if (dataPath_ != 0 || state == StopFinish) {
      Post(evFrameDoneTimeout);
    }
  }
  if (TofSequenceExists() && state == Stopping && !TofDnlStepActive()) {
    Post(evFrameDoneTimeout);
  }
}

void CImageCaptureQuil::AxiErrorProcess() {
  static constexpr const char* kMessages[7] = {
      "%s: AXIError: R FE (0x%x) # %d ", "%s: AXIError: R BE (0x%x) # %d ",
      "%s: AXIError: W FE (0x%x) # %d ", "%s: AXIError: W FE2 (0x%x) # %d ",
      "%s: AXIError: W BE (0x%x) # %d ", "%s: axiError: (0x%x) # %d ",
      "%s: axiError2: (0x%x) # %d ",
  };
  for (int i = 0; i < 7; ++i) {
    if (axiErrors_[i] != 0) {
      VRM_ERROR(kMessages[i], Name(), axiErrors_[i], static_cast<int>(rvsyncCount_));
      axiErrors_[i] = 0;
    }
  }
}

void CImageCaptureQuil::CapturePrepDoneProcess() {
  capturePrep_ = kQuilTaskDone;
  if (deferredStreamingStart_) {
    deferredStreamingStart_ = false;
    StartStreaming();
    CmdAcknowledge(deferredStart_, 0);
    deferredStart_ = {};
  } else if (MainState() == StopPending) {
    Post(evStop);
  }
}

void CImageCaptureQuil::SensorBootDoneProcess() {
  sensorBoot_ = kQuilTaskDone;
  vrm::CLogger::Print("%s SensorBootDone. ictask %d @ %llu\n", Name(),
                      static_cast<int>(capturePrep_),
                      static_cast<unsigned long long>(IspTimeCodeGet() / kTicksPerMicrosecond));
  for (vrm::sDeferredCmd& waiter : bootWaiters_) {
    if (!waiter.IsEmpty()) {
      CmdAcknowledge(waiter, 0);
      waiter = {};
    }
  }
}

// Input pins.

bool CImageCaptureQuil::InputPayloadLocate(uint64_t count, vrm::CBuffer* const* buffers,
                                           void** payload, uint64_t* length) {
  if ((*payload != nullptr && *length != 0) || count == 0 || buffers[0] == nullptr) {
    return false;
  }
  *payload = buffers[0]->Data();
  *length = buffers[0]->Payload();
  return true;
}

void CImageCaptureQuil::BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers,
                                        uint64_t length, void* payload) {
  vrm::CBuffer* first = count > 0 ? buffers[0] : nullptr;
  auto releaseAll = [&] {
    for (uint64_t i = 0; i < count; ++i) {
      Drop(buffers[i]);
    }
  };
  // The filters that feed these pins post their results in a buffer, with no words of their own.
  const bool inBuffer = InputPayloadLocate(count, buffers, &payload, &length);
  switch (input % kInputPins) {
    case kPinExposure:
      if (payload != nullptr && length >= sizeof(sAEMetaData)) {
        // The exposure control reads the whole result: a shorter one is read from a copy.
        auto* result = static_cast<sAEMetaDataExt*>(payload);
        if (length < sizeof(sAEMetaDataExt)) {
          if (shortResult_ == nullptr) {
            shortResult_ = new sAEMetaDataExt;
          }
          *shortResult_ = {};
          std::memcpy(shortResult_, payload, length);
          result = shortResult_;
          // It brings no parameter sets: a bracket, a sequence or the start of a repeating
          // sequence, which would read them, is taken as the one frame of its record. Every
          // other mode reads the record alone and keeps its meaning.
          constexpr int32_t kModeRepeatStart = 1;
          constexpr int32_t kModeSequence = 256;
          constexpr int32_t kModeRegular = 258;
          const int32_t mode = result->ae.aeControlMode;
          const bool listsSets = mode == kModeSequence || mode == kModeRepeatStart;
          if (result->ae.bracketing != 0 || listsSets) {
            vrm::CLogger::Print("%s: an exposure result without its parameter sets\n", Name());
            result->ae.bracketing = 0;
            if (listsSets) {
              result->ae.aeControlMode = kModeRegular;
            }
          }
        }
        AeControl(first != nullptr ? vrm::CBufferPool::TagGet(first) : 0, result, false);
      }
      releaseAll();
      return;
    case kPinFocus:
      if (payload != nullptr && length >= sizeof(sAFMetaData)) {
        AfControl(first != nullptr ? vrm::CBufferPool::TagGet(first) : 0, payload);
      }
      releaseAll();
      SecondaryPost(fsmFlash_, kFlashFocusResult);
      return;
    case kPinWhiteBalance:
      WhiteBalanceInput(count, buffers, payload, length);
      return;
    case kPinRawInput:
      if (Pool(kPoolMeta) != nullptr && count >= 1) {
        RawImageProcess(buffers[0], metaCurrent_, count > 1 ? buffers[1] : nullptr,
                        count > 2 ? buffers[2] : nullptr);
        MetaBufferGet();
      }
      releaseAll();
      return;
    case kPinLsc:
      LscInput(count, buffers, payload, length, inBuffer);
      return;
    case kPinLtm:
      LtmInput(count, buffers, payload, length, inBuffer);
      return;
    case kPinMisc:
      if (first != nullptr) {
        Drop(misc_);
        misc_ = first;
        buffers[0] = nullptr;
      }
      releaseAll();
      return;
    case kPinMotion:
      MotionInput(payload, length, inBuffer);
      releaseAll();
      return;
    case kPinDhp:
      if (!(MainState() == quil::Stopped && !streaming_)) {
        vrm::CLogger::Print("IC %s DHP buffer received: %p\n", Name(),
                            static_cast<const void*>(first));
      }
      releaseAll();
      return;
    default:
      // Pins 8 and 10 carry nothing this filter reads; their buffers go back all the same, so
      // that no pool drains.
      releaseAll();
      return;
  }
}

void CImageCaptureQuil::WhiteBalanceInput(uint64_t count, vrm::CBuffer** buffers, void* payload,
                                          uint64_t length) {
  const auto* result = static_cast<const uint8_t*>(payload);
  if (meta_ != nullptr && result != nullptr && length >= sizeof wbCurrent_ &&
      meta_->captureCore.wbLock == 0) {
    std::memcpy(&wbCurrent_, result, sizeof wbCurrent_);
    std::memcpy(meta_->wbGain, wbCurrent_.wbGain, sizeof meta_->wbGain);
    // The result's matrix for the light goes with the frame, as the rest of its white balance
    // does, and the colour processing applies it.
    ColourMatrixTake(wbCurrent_.ccm, meta_->ae.ccm);
  }
  Drop(buffers[0]);
  if (count > 1 && buffers[1] != nullptr) {
    Drop(hrLtm_);
    hrLtm_ = buffers[1];
    buffers[1] = nullptr;
  }
  for (uint64_t i = 2; i < count; ++i) {
    Drop(buffers[i]);
  }
  if (result != nullptr && length > 0 && result[0] != 0) {
    if (meta_ != nullptr) {
      meta_->flash.wbReceived = 1;
    }
    MachinePost(fsmFlash_, kFlashWhiteBalanceResult);
  }
  if (sensor_ != nullptr && meta_ != nullptr && streamingMode_ != kStreamingRawInput5 &&
      streamingMode_ != kStreamingRawInput6) {
    sensor_->UpdateHdrWB(meta_->wbGain[0], meta_->wbGain[3]);
  }
}

void CImageCaptureQuil::LscInput(uint64_t count, vrm::CBuffer** buffers, void* payload,
                                 uint64_t length, bool inBuffer) {
  vrm::CBuffer* table = count > 0 ? buffers[0] : nullptr;
  for (uint64_t i = 1; i < count; ++i) {
    Drop(buffers[i]);
  }
  if (MainState() == quil::Stopped && !streaming_) {
    Drop(table);
    return;
  }
  if (table == nullptr) {
    // No new table: the current one is taken again, as if it had come anew.
    if (lsc_ == nullptr) {
      return;
    }
    table = lsc_;
    table->Retain();
  }
  // One reference holds the table, one more the pending update; the old table gives up both.
  table->Retain();
  if (lsc_ != nullptr) {
    if (lscPending_) {
      lsc_->Release();
    }
    lsc_->Release();
  }
  lsc_ = table;
  if (count > 0) {
    buffers[0] = nullptr;
  }
  lscPending_ = true;
  if (inBuffer) {
    // The shading filter's record: its setting counter numbers the table. It carries no
    // calibration words, so those stay as the last message that had them left them.
    if (length >= sizeof(sLSCOutput)) {
      lscCounter_ = static_cast<const sLSCOutput*>(payload)->settingCounter;
    }
  } else if (payload != nullptr && length >= sizeof(sLscInput)) {
    sLscInput input;
    std::memcpy(&input, payload, sizeof input);
    lscCounter_ = input.counter;
    lscCalibration_[0] = input.calibration[0];
    lscCalibration_[1] = input.calibration[1];
    if (meta_ != nullptr) {
      meta_->calValue[0] = input.calibration[0];
      meta_->calValue[1] = input.calibration[1];
    }
  }
  lscSent_ = false;
}

void CImageCaptureQuil::LtmInput(uint64_t count, vrm::CBuffer** buffers, const void* payload,
                                 uint64_t length, bool inBuffer) {
  vrm::CBuffer* first = count > 0 ? buffers[0] : nullptr;
  if (first != nullptr) {
    Drop(ltm_);
    ltm_ = first;
    buffers[0] = nullptr;
    if (inBuffer) {
      // The tone-mapping record names the frame it was made for.
      if (length >= sizeof(sLTMMetaDataBuffer)) {
        ltmCounter_ = static_cast<const sLTMMetaDataBuffer*>(payload)->frameNumber;
      }
    } else if (payload != nullptr && length >= sizeof(uint32_t)) {
      std::memcpy(&ltmCounter_, payload, sizeof ltmCounter_);
    }
  }
  for (uint64_t i = 0; i < count; ++i) {
    Drop(buffers[i]);
  }
}

void CImageCaptureQuil::MotionInput(const void* payload, uint64_t length, bool inBuffer) {
  if (inBuffer) {
    // The motion capture's record: the link's packet errors so far.
    if (length < sizeof(sMotionDataMeta)) {
      return;
    }
    motionErrors_ = static_cast<const sMotionDataMeta*>(payload)->packetErrCount;
  } else if (payload != nullptr && length >= sizeof(uint32_t)) {
    std::memcpy(&motionErrors_, payload, sizeof motionErrors_);
  } else {
    return;
  }
  if (hostMeta_ == nullptr || hostSections_[kMotionSection].enabled == 0) {
    return;
  }
  if (motionSamples_ >= kMotionSamplesMax) {
    return;
  }
  // The conversion of a motion record into the host's 100-byte sample is the lens-control
  // driver's, which this image does not have: the section keeps no samples until it does.
}

void CImageCaptureQuil::DataProcessor(uint64_t input, uint64_t length, void* payload) {
  if (payload == nullptr || length < sizeof(uint32_t)) {
    return;
  }
  uint32_t words[4] = {};
  std::memcpy(words, payload, std::min<uint64_t>(length, sizeof words));
  switch (input % kInputPins) {
    case kPinExposure:
      ExposureControlWord(words);
      return;
    case kPinProjectorSafety:
      PDESafetyUpdate(words[0], words[1], words[2]);
      return;
    default:
      return;
  }
}

void CImageCaptureQuil::ExposureControlWord(const uint32_t* words) {
  const uint32_t kind = words[0] >> 28;
  const uint32_t value = words[0] & 0x0FFFFFFF;
  switch (kind) {
    case 3:
      if (streaming_) {
        StreamPauseRequest(value);
      }
      return;
    case 2:
      initialAnalogGain_ = StartValue(words[0] & 0xFFFF);
      projectorStrobeType_ = static_cast<uint8_t>(words[0] >> 16);
      initialExposure_ = StartValue(words[1] & 0xFFFF);
      requestedFrameRate_ = static_cast<uint16_t>(words[1] >> 16);
      floodFrameWords_[0] = words[2];
      floodFrameWords_[1] = words[3];
      floodCount_ = words[3] != 0 ? 6 : 3;
      return;
    case 1:
      if ((debugOptions_ & kDebugDoppler) != 0) {
        vrm::CLogger::Print(" %s CIC_INPUT_AE Doppler: %08x %08x\n", Name(), words[0], words[1]);
      }
      if (words[1] == 0 && meta_ != nullptr && meta_->captureCore.dopplerState != 0) {
        ProjectorDopplerSignal(value, 0, 0);
        dopplerPair_[0] = meta_->captureCore.dopplerState;
        dopplerPair_[1] = meta_->captureCore.dopplerType;
      } else {
        dopplerValue_ = value;
      }
      return;
    default:
      return;
  }
}

void CImageCaptureQuil::StreamPauseRequest(uint32_t value) {
  const bool logging = (debugOptions_ & kDebugPauseLog) != 0;
  const uint64_t now = IspTimeCodeGet();
  if (value == 0) {
    if (pauseState_ == kPauseStreaming) {
      pauseState_ = kPauseRequested;
      if (logging) {
        vrm::CLogger::Print("%s AE pause stream @ %llu\n", Name(),
                            static_cast<unsigned long long>(now / kTicksPerMicrosecond));
      }
    }
    return;
  }
  if (pauseState_ == kPausePaused) {
    if (IsProjector()) {
      ProjectorDeviceControl(true, 0);
      strobe_->SetColorMode(1, 0);
    }
    const bool cutShort = pauseMinimum_ == kPauseNoMinimum;
    const uint16_t minimum = pauseMinimum_;
    PauseMinimumWait("DataProcessor");
    if ((sideband_ & kSidebandSifPath) != 0) {
      StartDeviceStreaming(0, 0, 0);
    } else if (sensor_ != nullptr) {
      sensor_->Standby(false);
    }
    UpdateCoolDownState();
    if (logging || cutShort) {
      vrm::CLogger::Print("%s AE stream restarted %d @ %llu\n", Name(), minimum,
                          static_cast<unsigned long long>(IspTimeCodeGet() / kTicksPerMicrosecond));
    }
    pauseStart_ = 0;
    pauseMinimum_ = 0;
  }
  pauseState_ = kPauseStreaming;
}

void CImageCaptureQuil::UpdateCoolDownState() {
  if (pauseStart_ == 0) {
    return;
  }
  // Bounds of the four pause-length counters: 100, 250 and 400 ms in time-code ticks.
  constexpr uint32_t kBounds[3] = {600000, 1500000, 2400000};
  const auto length = static_cast<uint32_t>(IspTimeCodeGet() - pauseStart_);
  int bucket = 3;
  for (int i = 0; i < 3; ++i) {
    if (length <= kBounds[i]) {
      bucket = i;
      break;
    }
  }
  ++pauseLengths_[bucket];
}

}  // namespace irisk
