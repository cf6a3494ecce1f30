// The dual-prime pair's frames: how the cameras' frame events become events of the master and
// slave machines, how the slave's frame sync is held until the sync master's, what the sync
// master's frame end does, the exposure results held or taken as capture requests, and the pair's
// distortion calibration and host queries.

#include <algorithm>
#include <cstring>

#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/capture/distortion_calibration.h"
#include "irisk/capture/gen12/CImageCaptureWexaDualPrime.h"
#include "irisk/capture/gen12/CImageCaptureWexaStub.h"
#include "irisk/focus/MasterSlaveAFEstimator.h"
#include "irisk/geometry/distortion/CDistDrv.h"
#include "irisk/geometry/distortion/CDistMultiDrv.h"
#include "irisk/records/af_metadata.h"
#include "irisk/records/capture_replies.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CLensService.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CTuningParamService.h"
#include "irisk/services/lens_records.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {
namespace {

// Both numbers count within one camera's inputs: BufferProcessor takes pin % kInputsPerCamera
// before it compares, so each camera has its own input 9 and 10.
constexpr uint64_t kPinPrincipalOffsetA = 9;
constexpr uint64_t kPinPrincipalOffsetB = 10;
constexpr int kStreamingMode7 = 7;
// Layout of the sync tag: the group frame counter in bits 0 to 23, the result of
// MasterSlaveSynchronousUpdate in bits 24 to 27, the synchronised mark in bit 31. The mask lets
// the counter wrap without running into the result's bits.
constexpr uint32_t kTagCounterMask = 0xFFFFFF;
constexpr uint32_t kTagSynchronised = 1u << 31;

/// The principal-offset record of inputs 9 and 10.
struct sPrincipalOffset {
  float offsetX;
  float offsetY;
  float pflScale;
  uint16_t frameValue;
  // Fills the 14 bytes of named fields up to the 40 that the input must deliver at least.
  uint8_t reserved[26];
};
// The payload's bytes are copied straight into this record, so its size and field order are the
// input's format and must not change on their own.
static_assert(sizeof(sPrincipalOffset) == 40);

/// The distortion driver's lens of a camera of the pair.
unsigned LensOf(uint64_t camera) { return camera == 0 ? kDistLens1 : kDistLens0; }

}  // namespace

// Numbers the cameras across both possible pairs: camera 1 is 1 in the pair that starts at channel
// 0 and 3 in the one that starts at channel 4. Any other first channel gives kDistNone, which
// callers must test before they use the shared multi driver.
uint32_t CImageCaptureWexaDualPrime::DistCamOf(uint64_t camera) const {
  if (firstChannel_ == 0) {
    return static_cast<uint32_t>(camera);
  }
  if (firstChannel_ == 4) {
    return static_cast<uint32_t>(2 + camera);
  }
  return kDistNone;
}

// Resets at two levels: the shared multi driver's entry for the lens pair this camera belongs to,
// where there is one, and then the pair's own driver in any case.
void CImageCaptureWexaDualPrime::LensPairReset(uint64_t camera) {
  if (CDistMultiDrv* multi = CDistMultiDrv::ms_distMultiDrv; multi != nullptr) {
    const uint32_t cam = DistCamOf(camera);
    const uint32_t pair = cam != kDistNone ? DistortionFirstPair(multi, cam, false) : kDistNone;
    if (pair != kDistNone) {
      // Held over the lookup and the reset together, so that the driver found is not used after
      // the lock is given up.
      vrm::CScopedLock hold(multi->Lock());
      if (CDistDrv* drv = multi->PairDrvGet(pair)) {
        drv->Reset();
      } else {
        VRM_ERROR("%s: %s: Pair %u %s not instantiated", Name(), "Reset", pair,
                  CDistMultiDrv::PairName(pair));
      }
    }
  }
  distortion_->Reset();
}

// Works in three steps: the synchronised hold decides whether the slave's signal waits, the
// machines get their events, and the wrapper does the ordinary processing. A held signal returns 0
// before the second step, so neither its machine nor the wrapper learns of it until the release at
// the end of a later call.
int CImageCaptureWexaDualPrime::SignalProcessor(vrm::Semaphore signal) {
  uint64_t c = 0;
  eQuilSignal role = kQuilSignals;
  if (!Classify(signal, &c, &role)) {
    return CImageCaptureWrapper::SignalProcessor(signal);
  }
  const bool synchronised = syncMode_ != 0;
  const uint64_t slave = Slave();
  sCameraRecord& slaveRecord = records_[slave];
  CImageCaptureWexaStub* stub = cameras_[c];
  const bool replay = stub->ReplayActive();
  bool releaseSlave = false;

  if (synchronised) {
    // The zoom follows the rising vsync of the exposure master, which need not be the camera whose
    // frame sync releases the slave.
    if (role == kQuilSignalRisingVsync && c == aeMaster_) {
      ApplySynchronizedZoom();
    }
    if (role == kQuilSignalFallingVsync && c == syncMaster_) {
      // With the slave stopped, the count zeroed here goes to 1 again further down. The first
      // frame sync of a slave that restarts therefore meets a count of 1 and passes at once.
      if (!SensorStreams(slave)) {
        // A frame sync held for a slave that has stopped is dropped with its count.
        slaveRecord.firstRising = 0;
        slaveRecord.holdCounter = 0;
        slaveSyncHeld_ = 0;
      }
      // A count of 1 either holds the slave's frame sync, which this one releases, or stands
      // for an earlier frame sync of this camera's whose slave frame has not come yet: the slave
      // started after it, or missed a frame. Then the slave's next frame sync is still to pass
      // at once. Counting it back to 0 would hold that frame sync a whole frame, past the slave's
      // next frame start, and releasing would run a frame sync that never came.
      if (slaveRecord.firstRising != 0 && slaveRecord.holdCounter != 0 && slaveSyncHeld_ != 0) {
        releaseSlave = true;
        slaveRecord.holdCounter = 0;
        slaveSyncHeld_ = 0;
      } else if (slaveRecord.holdCounter == 0 || slaveSyncHeld_ != 0) {
        slaveRecord.holdCounter ^= 1;
      }
      // Runs once for each frame sync of the sync master, before that signal reaches the machines
      // and the wrapper.
      DistortionCropUpdate();
    } else if (role == kQuilSignalFallingVsync) {
      const uint8_t was = slaveRecord.holdCounter;
      slaveRecord.holdCounter ^= 1;
      // Only a count of 0 holds, since the sync master's frame sync for this frame is then still
      // to come. A replay passes whatever the count says.
      if (was == 0 && !replay) {
        slaveSyncHeld_ = 1;
        return 0;  // held until the sync master's frame sync
      }
      // This one passes; one held before it, with the sync master's frame sync missed, is
      // dropped, and nothing is left for the sync master's next frame sync to release.
      slaveRecord.holdCounter = 0;
      slaveSyncHeld_ = 0;
    } else if (role == kQuilSignalFrameDone && c == slave && slaveRecord.holdCounter == 1 &&
               slaveSyncHeld_ != 0) {
      // The frame done follows its frame sync; a replay holds neither.
      deferredSlaveFrameDone_ = 1;
      return 0;
    }
  }

  // The machines follow every camera's frame syncs.
  sCameraRecord& record = records_[c];
  const bool isSyncMaster = c == syncMaster_;
  if (role == kQuilSignalFallingVsync) {
    // The sync master's events go to master_ and the other camera's to its own record's machine.
    // An idle machine gets none, and the posting does not depend on syncMode_, so a machine still
    // on its way out of sync goes on hearing its frames.
    if (isSyncMaster && MasterState() != stSyncIdle) {
      Post(master_, evSyncMasterFrame);
    } else if (!isSyncMaster && SlaveState(c) != stSyncIdle) {
      Post(record.machine, evSyncSlaveFrame);
    }
  } else if (role == kQuilSignalRisingVsync) {
    if (isSyncMaster && MasterState() != stSyncIdle) {
      Post(master_, evSyncMasterRising);
    } else if (!isSyncMaster && SlaveState(c) != stSyncIdle) {
      Post(record.machine, evSyncSlaveRising);
    }
  } else if (role == kQuilSignalFrameDoneTimeout && !replay) {
    if (DbgLevel() >= kMachineDebugLevel) {
      VRM_LOG_ERROR("%s: SYNC \33[31m Frame done timeout!\33[0m frameCount = %d", stub->Name(),
                    static_cast<int>(stub->OutputFrames()));
    }
    for (uint64_t camera = 0; camera < kCameras; ++camera) {
      // In synchronised mode a timeout of either camera dumps both sensors; otherwise only the
      // camera that timed out is dumped.
      if ((synchronised || camera == c) && HasSensor(camera)) {
        cameras_[camera]->Sensor()->EventDump();
      }
    }
  }

  // The sync master's own signal is finished first, so that the released slave frame sync follows
  // it in order.
  const int result = CImageCaptureWrapper::SignalProcessor(signal);
  if (releaseSlave && cameras_[slave] != nullptr) {
    CImageCaptureWexaStub* held = cameras_[slave];
    // The held semaphore was already consumed when its call returned 0, so nothing will wake the
    // task for it again. The signal is run by hand here, and the machine gets the event that the
    // early return skipped.
    CameraSignal(held, held->Signal(kQuilSignalFallingVsync));
    if (SlaveState(slave) != stSyncIdle) {
      Post(slaveRecord.machine, evSyncSlaveFrame);
    }
    // The flag is cleared before the frame done is processed, so each deferral is run once.
    if (deferredSlaveFrameDone_ != 0) {
      deferredSlaveFrameDone_ = 0;
      CameraSignal(held, held->Signal(kQuilSignalFrameDone));
    }
  }
  return result;
}

// The frame end runs in a fixed order: captures become frames to skip, the follower's metadata is
// matched to the leader's, the tag is built from the synchronous update's result, and the skip
// counts are run down last, with the captures added above already in them.
int CImageCaptureWexaDualPrime::FSMMasterSyncProcessFrame(void* context) {
  auto* pair = static_cast<CImageCaptureWexaDualPrime*>(context);
  const uint64_t lead = pair->LeadingCamera();
  const uint64_t other = pair->Partner(lead);
  pair->FrameCyclesUpdate(lead);
  for (uint64_t camera = 0; camera < kCameras; ++camera) {
    if (CImageCaptureWexaStub* stub = pair->cameras_[camera]) {
      stub->masterByte_ = camera == lead ? 1 : 0;
    }
    sCameraRecord& record = pair->records_[camera];
    // captureFrame is used up here, so a capture adds its frames once. Both cameras add the same
    // pendingCaptures_, which BufferProcessor worked out from the request.
    if (record.captureFrame != 0) {
      record.captureFrame = 0;
      record.skipCounter += pair->pendingCaptures_;
    }
  }

  CImageCaptureWexaStub* leader = pair->cameras_[lead];
  CImageCaptureWexaStub* follower = pair->cameras_[other];
  if (leader != nullptr && follower != nullptr && leader->meta_ != nullptr &&
      follower->meta_ != nullptr) {
    sMetaData& from = *leader->meta_;
    sMetaData& to = *follower->meta_;
    const uint16_t cycle = follower->cycleLength_;
    // The leader's flash frame numbers apply to the follower only while both run the same
    // bracketing and the follower's cycle is 2 or 3. In all other cases they are zeroed, so none
    // remains from an earlier bracket.
    if (from.ae.bracketing != 0 && (cycle == 2 || cycle == 3) &&
        to.ae.bracketing == from.ae.bracketing) {
      to.flash.mainFlashFrame = from.flash.mainFlashFrame;
      to.flashFrame = from.flashFrame;
    } else {
      to.flash.mainFlashFrame = 0;
      to.flashFrame = 0;
    }
    // White balance matching writes towards the follower and is left out as soon as either camera
    // streams in mode 7.
    if (leader->StreamingMode() != kStreamingMode7 &&
        follower->StreamingMode() != kStreamingMode7) {
      SlaveAWBMatching(&to, &from);
    }
  }

  if (CImageCaptureWexaStub* master = pair->cameras_[pair->syncMaster_]) {
    pair->referenceTime_ = master->lastRisingVsync_;
  }
  // The update is made for the leading camera while its sensor streams, and for its partner
  // otherwise.
  const uint64_t updated = pair->SensorStreams(lead) ? lead : other;
  const uint32_t r = pair->MasterSlaveSynchronousUpdate(updated);
  // With a counter of 0x123, a result of 2 and synchronised mode on, the tag is 0x82000123.
  const uint32_t tag = (pair->groupFrameCounter_ & kTagCounterMask) | (r & 0xF) << 24 |
                       (pair->syncMode_ != 0 ? kTagSynchronised : 0);
  for (uint64_t camera = 0; camera < kCameras; ++camera) {
    CImageCaptureWexaStub* stub = pair->cameras_[camera];
    if (stub == nullptr) {
      continue;
    }
    // A camera outside the session gets 0, and its metadata carries the same word, so a tag from
    // an earlier session does not stay behind.
    stub->syncTag_ = pair->InSession(camera) ? tag : 0;
    if (stub->meta_ != nullptr) {
      stub->meta_->frameCountWord = stub->syncTag_;
    }
  }

  // The updated camera's flag is left alone by this loop. The sync master's flag is decided below
  // in any case, together with its count.
  for (uint64_t camera = 0; camera < kCameras; ++camera) {
    if (camera != updated) {
      pair->records_[camera].skipping = pair->records_[camera].skipCounter != 0 ? 1 : 0;
    }
  }
  sCameraRecord& master = pair->records_[pair->syncMaster_];
  // A count of 6 gives six frame ends with skipping set, and the seventh clears it. Only the sync
  // master's count is run down here.
  if (master.skipCounter != 0) {
    master.skipping = 1;
    --master.skipCounter;
  } else {
    master.skipping = 0;
    // The exit is posted only once no frame is left to skip, so turning synchronisation off waits
    // for the frames of the captures already counted.
    if (pair->syncMode_ == 0) {
      Post(pair->master_, evSyncMasterExit);
    }
  }
  return 0;
}

// Pins are numbered through both cameras, camera by camera. On each path the buffers are either
// released here, given to ResultHold or handed on to the wrapper; a new path must do exactly one
// of these.
void CImageCaptureWexaDualPrime::BufferProcessor(uint64_t pin, uint64_t count,
                                                 vrm::CBuffer** buffers, uint64_t length,
                                                 void* payload) {
  const uint64_t camera = pin / kInputsPerCamera;
  const uint64_t input = pin % kInputsPerCamera;
  auto releaseAll = [&]() {
    for (uint64_t i = 0; i < count; ++i) {
      if (buffers[i] != nullptr) {
        buffers[i]->Release();
      }
    }
  };
  if (camera >= kCameras) {
    CImageCaptureWrapper::BufferProcessor(pin, count, buffers, length, payload);
    return;
  }
  if (input == kPinPrincipalOffsetA || input == kPinPrincipalOffsetB) {
    if (payload != nullptr && length >= sizeof(sPrincipalOffset)) {
      std::memcpy(principalOffset_, payload, sizeof principalOffset_);
      sPrincipalOffset offset = {};
      std::memcpy(&offset, principalOffset_, sizeof offset);
      distortion_->UpdatePrincipalOffsetAndPFLScale(offset.offsetX, offset.offsetY, offset.pflScale,
                                                    offset.frameValue,
                                                    static_cast<eDistLens>(LensOf(camera)));
    }
    releaseAll();
    return;
  }
  // This may replace both payload and length with those found in the buffers, so the size checks
  // below have to come after it.
  if (input == CImageCaptureQuil::kPinFocus || input == CImageCaptureQuil::kPinExposure) {
    CImageCaptureQuil::InputPayloadLocate(count, buffers, &payload, &length);
  }
  if (input == CImageCaptureQuil::kPinFocus && payload != nullptr &&
      length >= sizeof(sAFMetaData)) {
    const bool done = static_cast<const sAFMetaData*>(payload)->bAFDonePreflash != 0;
    // The preflash focus result goes to both cameras where they stream, whichever camera's input
    // brought it. The buffers still go on to the wrapper at the end.
    for (uint64_t c = 0; c < kCameras; ++c) {
      if (SensorStreams(c)) {
        cameras_[c]->SignalFlashAFDone(done);
      }
    }
  }
  if (input == CImageCaptureQuil::kPinExposure && payload != nullptr &&
      length >= sizeof(sAEMetaData)) {
    const auto* result = static_cast<const sAEMetaData*>(payload);
    sCameraRecord& record = records_[camera];
    // Synchronisation is already off here, but a machine that has not reached idle is still
    // leaving it, and a result with flags must not overtake that exit.
    const bool running = MasterState() != stSyncIdle || SlaveState(camera) != stSyncIdle;
    if (syncMode_ == 0 && running && result->flags != 0) {
      // Held for the sync exit.
      ResultHold(record.held, camera, count, buffers, length, payload);
      return;
    }
    if (syncMode_ != 0 && result->bracketing != 0 && length >= sizeof(sAEMetaDataExt)) {
      // The pair's capture request; a request still held is handed on unused.
      if (requestBuffer_ != nullptr) {
        requestBuffer_->Release();
      }
      // The request is copied out whole, because the buffers are released before it is used.
      std::memcpy(&request_, payload, sizeof request_);
      requestHeld_ = 1;
      requestChannel_ = camera;
      requestBuffer_ = count != 0 ? buffers[0] : nullptr;
      requestTag_ = 0;
      if (requestBuffer_ != nullptr) {
        // Retained before releaseAll gives up the caller's reference, so the buffer outlives this
        // call. Only the first buffer is kept; the others are released.
        requestBuffer_->Retain();
        requestTag_ = vrm::CBufferPool::TagGet(requestBuffer_);
      }
      // A single capture is one frame. A bracket of 3 entries with 2 stretched frames gives 3 + 2
      // + 1 = 6, which the next marked frame end adds to each camera's skip count.
      pendingCaptures_ = request_.ae.bracketMode == kBracketSingle
                             ? 1
                             : uint64_t{request_.ae.eitEntryCount} + request_.stretchedFrames + 1;
      releaseAll();
      return;
    }
  }
  CImageCaptureWrapper::BufferProcessor(pin, count, buffers, length, payload);
}

// Feeds the pair's driver for the coming frame: image sizes first, then both lenses' positions,
// temperatures and binning in one call. It does nothing unless both cameras have a focus device,
// as the adjustment takes the two together.
void CImageCaptureWexaDualPrime::DistortionCropUpdate() {
  CImageCaptureWexaStub* a = cameras_[0];
  CImageCaptureWexaStub* b = cameras_[1];
  if (a == nullptr || b == nullptr || a->FocusDevice() == nullptr || b->FocusDevice() == nullptr) {
    return;
  }
  // Each lens's image is its camera's processing-window output for the frame.
  if (CProcWindowService* windows = CProcWindowService::instance) {
    for (uint64_t camera = 0; camera < kCameras; ++camera) {
      const CImageCaptureWexaStub* stub = cameras_[camera];
      sRectSize size = {};
      windows->ProcWindowOutputSizeGet(static_cast<uint8_t>(stub->Channel()),
                                       PROC_WINDOW_SIZE_FSCL_OUTPUT, &size,
                                       stub->meta_ != nullptr ? stub->meta_->frameCount : 0);
      distortion_->SetImageSize(LensOf(camera), static_cast<uint16_t>(size.width),
                                static_cast<uint16_t>(size.height));
    }
  }
  sCenterCorrection correction[kCameras] = {};
  uint8_t bin[kCameras][2] = {};
  for (uint64_t camera = 0; camera < kCameras; ++camera) {
    CImageCaptureWexaStub* stub = cameras_[camera];
    // The newest lens position of the camera's channel; none while the service has none.
    const auto channel = static_cast<uint32_t>(stub->Channel());
    _sLenPositionXY sample = {};
    CLensService* lens = CLensService::instance;
    const uint64_t count = lens != nullptr ? lens->GetLenXYCount(channel) : 0;
    // The count is tested first, so count - 1 cannot wrap below zero. A failed read puts the
    // sample back to zero instead of using whatever was written.
    if (count == 0 || lens->GetLenXYByIndex(channel, count - 1, &sample) != 0) {
      sample = {};
    }
    correction[camera] = {sample.x, sample.y, stub->sensorTemperature_};
    // Without a sensor mode the binning stays 0 in both directions.
    if (const sCImageSensorConfig* mode = stub->SensorConfig()) {
      bin[camera][0] = mode->binH;
      bin[camera][1] = mode->binV;
    }
  }
  // Lens 0 is camera 1, lens 1 camera 0.
  distortion_->CenterXYAdjust(&correction[1], &correction[0], nullptr, bin[1][0], bin[1][1],
                              bin[0][0], bin[0][1]);
}

// Each camera hands its own calibration to the multi driver when it starts. The lens pair is added
// only by the camera that starts second, once its partner is found started.
void CImageCaptureWexaDualPrime::ChannelStarted(uint64_t camera) {
  CImageCaptureWrapper::ChannelStarted(camera);
  CDistMultiDrv* multi = CDistMultiDrv::ms_distMultiDrv;
  const uint32_t cam = DistCamOf(camera);
  if (multi == nullptr || !HasSensor(camera) || cam == kDistNone) {
    return;
  }
  CImageSensor* sensor = cameras_[camera]->Sensor();
  const uint32_t pair = DistortionFirstPair(multi, cam, false);
  // distCal_ and distExt_ are scratch members shared by several methods here, so they are cleared
  // before each read and hold nothing useful between calls.
  std::memset(&distCal_, 0, sizeof distCal_);
  if (sensor->DistCalDataGet(&distCal_) == 0) {
    multi->SetCalibrationData(static_cast<eDistMultiDrvCam>(cam), &distCal_, nullptr);
  }
  if (!IsChannelStarted(Partner(camera))) {
    return;
  }
  // The pair number is checked only now because the camera's own calibration above does not need
  // it.
  if (pair >= kLensPairCount) {
    if (DbgLevel() >= kMachineDebugLevel) {
      VRM_LOG_ERROR("%s: %s: Invalid param pair %u data %p", Name(),
                    "SetExtrinsicCalibrationByPair", pair, static_cast<void*>(&distExt_));
    }
    return;
  }
  // The pair is added before its extrinsic calibration is set, which comes from the sensor of the
  // camera that started last.
  multi->AddLensPair(static_cast<eLensPair>(pair));
  if (!HasSensor(Partner(camera))) {
    return;
  }
  std::memset(&distExt_, 0, sizeof distExt_);
  if (sensor->ExtBaseCalDataGet(&distExt_) == 0) {
    multi->SetCalibrationData(static_cast<eLensPair>(pair), static_cast<eDistMultiDrvCam>(cam),
                              nullptr, &distExt_);
  }
}

// Gives the pair's own driver what ChannelStarted gave the shared one. Either kind of calibration
// is enough for the call, with null in place of the one that could not be read.
void CImageCaptureWexaDualPrime::AllChannelsReady() {
  for (uint64_t camera = 0; camera < kCameras; ++camera) {
    if (!HasSensor(camera)) {
      continue;
    }
    CImageSensor* sensor = cameras_[camera]->Sensor();
    std::memset(&distCal_, 0, sizeof distCal_);
    std::memset(&distExt_, 0, sizeof distExt_);
    const bool cal = sensor->DistCalDataGet(&distCal_) == 0;
    const bool ext = sensor->ExtBaseCalDataGet(&distExt_) == 0;
    if (cal || ext) {
      distortion_->SetCalibrationData(LensOf(camera), cal ? &distCal_ : nullptr,
                                      ext ? &distExt_ : nullptr);
    }
  }
  // Cleared first, so that a missing service or tuning record leaves the estimator marked as not
  // configured. MSEstimatorConfigGet reports success with a nonzero value, unlike the calibration
  // reads above, where 0 is success.
  estimatorConfigured_ = false;
  if (const CTuningParamService* service = CTuningParamService::instance) {
    CSensorTuningParam* tuning =
        service->TuningParamsOfChannel(static_cast<uint32_t>(firstChannel_));
    estimatorConfigured_ =
        tuning != nullptr && tuning->MSEstimatorConfigGet(&estimatorConfig_) != 0;
  }
}

// The host's record is left untouched when the camera has no sensor or its calibration cannot be
// read. Otherwise it is filled in two passes, from the calibration and then from the driver's
// static distortion.
void CImageCaptureWexaDualPrime::GetDistortionInfo(uint64_t camera, sCICCmdDistortionInfo* info) {
  VRM_ASSERT(camera < kCameras);
  if (info == nullptr || !HasSensor(camera)) {
    return;
  }
  std::memset(&distCal_, 0, sizeof distCal_);
  if (cameras_[camera]->Sensor()->DistCalDataGet(&distCal_) != 0) {
    return;
  }
  DistortionInfoFromCalibration(distCal_, info);
  std::memset(&distStatic_, 0, sizeof distStatic_);
  distortion_->GetDistortionStatic(LensOf(camera), &distStatic_);
  DistortionInfoFromStatic(distStatic_, info);
}

// The three parts are independent: each is filled only if the host gave a pointer for it, and a
// failed read of one does not stop the next. Each pointer must have room for the whole record
// copied to it.
void CImageCaptureWexaDualPrime::GetDistortionData(uint64_t camera, sCICCmdDistortionData* data) {
  VRM_ASSERT(camera < kCameras);
  if (data == nullptr || !HasSensor(camera)) {
    return;
  }
  CImageSensor* sensor = cameras_[camera]->Sensor();
  // The lens parameters and the static distortion are the pair's own driver's.
  if (data->coefficients != nullptr) {
    const unsigned lens = LensOf(camera);
    sDistortion dynamic = {};
    if (distortion_->GetDistortionParams(lens, &dynamic) == 0) {
      sDistortionParams params = {};
      CDistMultiDrv::CopyParams(dynamic, &params);
      std::memcpy(data->coefficients, &params, sizeof params);
    }
    std::memset(&distStatic_, 0, sizeof distStatic_);
    const int result = distortion_->GetDistortionStatic(lens, &distStatic_);
    // The result goes along with the data, so the fill can tell a static distortion that was read
    // from one that was not.
    DistortionDataStaticFill(distStatic_, result == 0, data->coefficients);
  }
  if (data->calibration != nullptr) {
    std::memset(&distCal_, 0, sizeof distCal_);
    if (sensor->DistCalDataGet(&distCal_) == 0) {
      std::memcpy(data->calibration, &distCal_, sizeof distCal_);
    }
  }
  std::memset(&distExt_, 0, sizeof distExt_);
  if (data->header != nullptr && sensor->ExtBaseCalDataGet(&distExt_) == 0) {
    // Converts in place, which is allowed because distExt_ is read afresh each time; a second
    // conversion of the same read would be wrong.
    ExtrinsicToHost(&distExt_);
    std::memcpy(data->header, &distExt_, sizeof distExt_);
  }
}

}  // namespace irisk
