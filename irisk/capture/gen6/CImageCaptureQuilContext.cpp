// Sensor context switches while streaming: the contexts machine ("FSMCSs") follows which context
// the sensor is in (normal, low light, high frame rate, full resolution) and asks for a switch
// when the exposure filter or a still request wants another one; the context-switch machine
// ("FSMCS") runs one switch: the sensor suspended for a frame, its configuration and the
// receiver changed, the exposure converted so that the picture keeps its brightness, the host
// told, and the stream resumed when the host acknowledges.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/capture/CImageCaptureMultiQ.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/capture/gen6/quil_fsm_rows.h"
#include "irisk/exposure/ae_results.h"
#include "irisk/records/ae_metadata.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/log/CLogger.h"

namespace irisk {

using Q = CImageCaptureQuil;
using quil::Go;

namespace {

// The contexts of a sensor.
enum eContext : uint32_t {
  kContextNormal = 0,
  kContextLowLight = 1,
  kContextHighFps = 2,
  kContextExposureHighFps = 3,
  kContextFullResolution = 4,
};

enum eContextsState : int {
  kNormal = 0,
  kLowLight = 1,
  kExposureHighFps = 2,
  kHighFpsPending = 3,
  kHighFps = 4,
  kLeavingHighFps = 5,
  kLowLightHighFps = 6,
  kFullResolution = 7,
};
enum eContextsEvent : int {
  kEvLowLight = 0,
  kEvNormal = 1,
  kEvHighFps = 2,
  kEvDrained3 = 3,
  kEvHighFpsEnd = 4,
  kEvDrained5 = 5,
  kEvNoSwitch = 6,
  kEvStop = 7,
  kEvExposureHighFps = 8,
  kEvFullResolution = 9,
  kEvFullResolutionEnd = 10,
};

enum eSwitchState : int { kIdle = 0, kSwitching = 1, kAcknowledged = 2, kWaitAck = 3, kArmed = 4 };
enum eSwitchEvent : int {
  kEvGo = 0,
  kEvWaitOver = 1,
  kEvSwitchStop = 2,
  kEvAck = 3,
  kEvAckOther = 4,
  kEvArm = 5,
  kEvFrameSync = 19,
};

constexpr uint32_t kNoReconfiguration = 0xFFFF;
constexpr int32_t kNoContext = -1;
constexpr int kFlashMainExposureReady = 13;
constexpr uint32_t kContextMessage = 1;  // the data message that tells of a switch
constexpr uint64_t kOutputFrame = 0;
constexpr uint16_t kConvertedRequest = 0xFE;
constexpr uint16_t kStillRequest = 0x7E;
constexpr int32_t kRequestNone = -1;
constexpr int32_t kRequestFullResolution = 2;
constexpr uint32_t kMaxStillFrames = 12;
constexpr uint16_t kUnityGain = 256;

/// A mode's binning factor, 8.8: the share of the light of one output pixel that one sensor
/// pixel gives. Binning sums pixels, so a 2 x 2 binned mode has 64: a quarter of the exposure and
/// gain give the same picture.
uint32_t BinningFactor(const sCImageSensorConfig& mode) {
  return 256u / (mode.binH != 0 ? 2u : 1u) / (mode.binV != 0 ? 2u : 1u);
}

/// The light that a record's settings gathered in the old mode, in pixel clocks of the new mode
/// at unity gain with eight fractional bits.
uint64_t GatheredLight(const sAEMetaData& record, const sCImageSensorConfig& from,
                       const sCImageSensorConfig& to) {
  const uint64_t binning =
      base::DivideOrZero(uint64_t{BinningFactor(to)} * 256, BinningFactor(from));
  const uint64_t analog = uint64_t{record.analogGain} * record.exposureClocks *
                          (record.ispGain != 0 ? record.ispGain : kUnityGain) / 65536;
  const uint64_t digital =
      (record.sensorDigitalGain != 0 ? record.sensorDigitalGain : kUnityGain) * analog / 256;
  return base::DivideOrZero(uint64_t{to.pixelRate} * digital, uint64_t{from.pixelRate}) * binning;
}

/// The pixel clocks of one flicker period in the new mode; 0 without a flicker value.
uint64_t FlickerStep(const sCImageSensorConfig& to, uint32_t flicker) {
  return base::DivideOrZero(uint64_t{to.pixelRate} * 32768, uint64_t{flicker});
}

/// The frame length of a full-resolution still: long enough for the whole flicker periods nearest
/// to the exposure, and between one and two of the mode's own frame lengths.
uint32_t FullResolutionFrameLength(uint64_t exposure, uint64_t step,
                                   const sCImageSensorConfig& to) {
  if (step == 0 || to.lineLength == 0) {
    return to.frameLength;
  }
  const uint64_t periods = std::max<uint64_t>((exposure + step / 2) / step, 1);
  const uint64_t lines = (periods * step + to.lineLength - 1) / to.lineLength;
  return static_cast<uint32_t>(
      std::clamp<uint64_t>(lines, to.frameLength, uint64_t{to.frameLength} * 2));
}

}  // namespace

// clang-format off
const vrm::sCFSMElem CImageCaptureQuil::icFSMDefinitionContexts[] = {
    vrm::FSMBegin("FSMCSs"),
    vrm::FSMState(kNormal, "Normal"),
    Go(kEvStop, kNormal),
    Go<&Q::FSMEventNormal2LowLight>(kEvLowLight, kLowLight),
    Go<&Q::FSMEventNormal2QudraFullRes>(kEvFullResolution, kFullResolution),
    Go(kEvDrained5, kNormal),
    Go(kEvHighFps, kHighFpsPending),
    Go<&Q::FSMEventNormal2HighFPS>(kEvDrained3, kHighFps),
    vrm::FSMState(kFullResolution, "FullResolution"),
    Go(kEvStop, kNormal),
    Go(kEvNoSwitch, kNormal),
    Go<&Q::FSMEventQudraFullRes2Normal>(kEvFullResolutionEnd, kNormal),
    vrm::FSMState(kLowLight, "LowLight"),
    Go(kEvStop, kNormal),
    Go<&Q::FSMEventLowLigth2Normal>(kEvNormal, kNormal),
    Go<&Q::FSMEventLowLigth2HighFPS>(kEvDrained3, kLowLightHighFps),
    vrm::FSMState(kLowLightHighFps, "LowLightHighFps"),
    Go(kEvStop, kNormal),
    Go<&Q::FSMEventLowLigth2Normal>(kEvNormal, kNormal),
    Go(kEvNoSwitch, kLowLight),
    Go<&Q::FSMEventLowLightHighFPS2LowLight>(kEvDrained5, kLowLight),
    vrm::FSMState(kHighFpsPending, "HighFpsPending"),
    Go(kEvNoSwitch, kNormal),
    Go(kEvStop, kNormal),
    Go(kEvDrained5, kNormal),
    Go<&Q::FSMEventNormal2HighFPS>(kEvDrained3, kHighFps),
    vrm::FSMState(kHighFps, "HighFps"),
    Go(kEvNoSwitch, kNormal),
    Go(kEvExposureHighFps, kExposureHighFps),
    Go(kEvStop, kNormal),
    Go<&Q::FSMEventNormal2LowLight>(kEvLowLight, kLowLight),
    Go(kEvHighFpsEnd, kLeavingHighFps),
    Go<&Q::FSMEventHighFPS2Normal>(kEvDrained5, kNormal),
    vrm::FSMState(kLeavingHighFps, "LeavingHighFps"),
    Go(kEvNoSwitch, kNormal),
    Go(kEvStop, kNormal),
    Go<&Q::FSMEventHighFPS2Normal>(kEvDrained5, kNormal),
    vrm::FSMState(kExposureHighFps, "ExposureHighFps"),
    Go(kEvStop, kNormal),
    Go<&Q::FSMEventNormal2LowLight>(kEvLowLight, kLowLight),
    Go<&Q::FSMEventAEHighFPS2Normal>(kEvDrained5, kNormal),
    vrm::FSMEnd(),
};

const vrm::sCFSMElem CImageCaptureQuil::icFSMDefinitionCS[] = {
    vrm::FSMBegin("FSMCS"),
    vrm::FSMState(kIdle, "Idle"),
    Go(kEvFrameSync, kIdle),
    Go(kEvArm, kArmed),
    Go<&Q::FSMEventContextSwitchStop>(kEvSwitchStop, kIdle),
    vrm::FSMState(kArmed, "Armed"),
    Go(kEvFrameSync, kArmed),
    Go<&Q::FSMContextSwitchInit>(kEvGo, kSwitching),
    Go<&Q::FSMEventContextSwitchStop>(kEvSwitchStop, kIdle),
    vrm::FSMState(kSwitching, "Switching"),
    Go<&Q::FSMEventContextSwitchFsync>(kEvFrameSync, kSwitching),
    Go<&Q::FSMEventContextSwitchCompleted>(kEvAck, kIdle),
    Go(kEvWaitOver, kWaitAck),
    Go(kEvAckOther, kAcknowledged),
    Go<&Q::FSMEventContextSwitchStop>(kEvSwitchStop, kIdle),
    vrm::FSMState(kAcknowledged, "Acknowledged"),
    Go<&Q::FSMEventContextSwitchFsync>(kEvFrameSync, kAcknowledged),
    Go<&Q::FSMEventContextSwitchCompleted>(kEvWaitOver, kIdle),
    Go<&Q::FSMEventContextSwitchStop>(kEvSwitchStop, kIdle),
    vrm::FSMState(kWaitAck, "WaitAck"),
    Go<&Q::FSMContextSwitchCommands>(kEvFrameSync, kWaitAck),
    Go<&Q::FSMEventContextSwitchCompleted>(kEvAckOther, kIdle),
    Go<&Q::FSMEventContextSwitchCompleted>(kEvAck, kIdle),
    Go<&Q::FSMEventContextSwitchStop>(kEvSwitchStop, kIdle),
    vrm::FSMEnd(),
};
// clang-format on

void CImageCaptureQuil::ContextSwitchRecordCreate() {
  if (contextSwitch_ == nullptr) {
    contextSwitch_ = new sQuilContextSwitch();
  }
  ContextSwitchReset();
}

void CImageCaptureQuil::ContextSwitchRecordDelete() {
  delete contextSwitch_;
  contextSwitch_ = nullptr;
}

void CImageCaptureQuil::ContextSwitchReset() {
  sensorContext_ = kNoContext;
  highFrameRate_ = kHighFpsNone;
  if (contextSwitch_ != nullptr) {
    contextSwitch_->from = contextSwitch_->to = 0;
    contextSwitch_->framesToWait = 0;
    contextSwitch_->restorePending = 0;
  }
}

void CImageCaptureQuil::ContextRequest(const sAEMetaDataExt& result) {
  if (fsmContexts_ == nullptr || contextSwitch_ == nullptr ||
      (fsmCS_ != nullptr && vrm::CFSM::Get(fsmCS_) != kIdle) || RawInputStreaming()) {
    return;
  }
  if (result.contextRequest == kRequestFullResolution) {
    if (sensor_ != nullptr && quadraFullResMode_ == 1) {
      contextSwitch_->request = result;
      vrm::CFSM::PostCallback(fsmContexts_, kEvFullResolution);
    }
    return;
  }
  if (result.contextRequest != kRequestNone) {
    contextSwitch_->request = result;
    vrm::CFSM::PostCallback(fsmContexts_, result.contextRequest == 0 ? kEvNormal : kEvLowLight);
  }
}

uint32_t CImageCaptureQuil::ContextFrameRate(uint32_t configuration) const {
  const sCImageSensorConfig* mode =
      sensor_ != nullptr ? sensor_->ConfigGet(configuration) : nullptr;
  if (mode == nullptr) {
    return 0;
  }
  return static_cast<uint32_t>(base::DivideOrZero(uint64_t{mode->pixelRate} * 256,
                                                  uint64_t{mode->lineLength} * mode->frameLength));
}

uint32_t CImageCaptureQuil::ContextAsk(uint32_t from, uint32_t to, uint32_t* context) const {
  eContextSwitchConfiguration answer{};
  const uint32_t configuration =
      sensor_->IsContextSwitchRequired(static_cast<eContextSwitchConfiguration>(from),
                                       static_cast<eContextSwitchConfiguration>(to), &answer);
  *context = static_cast<uint32_t>(answer);
  return configuration;
}

void CImageCaptureQuil::ContextArm(uint32_t from, uint32_t context, uint32_t configuration) {
  contextSwitch_->from = from;
  contextSwitch_->to = context;
  frameRate_ = targetFrameRate_ = static_cast<uint16_t>(ContextFrameRate(configuration));
  vrm::CFSM::PostCallback(fsmCS_, kEvArm);
}

bool CImageCaptureQuil::ContextTransition(uint32_t from, uint32_t to, bool flashWhenNone) {
  if (sensor_ == nullptr || contextSwitch_ == nullptr) {
    return false;
  }
  uint32_t context = 0;
  const uint32_t configuration = ContextAsk(from, to, &context);
  if (configuration == kNoReconfiguration) {
    if (meta_ != nullptr) {
      meta_->sensorConfig = context;
    }
    sensorContext_ = static_cast<int32_t>(context);
    if (flashWhenNone && mainFlashAEWait_) {
      SecondaryPost(fsmFlash_, kFlashMainExposureReady);
    }
    return false;
  }
  ContextArm(from, context, configuration);
  return true;
}

int CImageCaptureQuil::FSMEventNormal2LowLight() {
  ContextTransition(kContextNormal, kContextLowLight, false);
  return 0;
}

int CImageCaptureQuil::FSMEventLowLigth2Normal() {
  ContextTransition(kContextLowLight, kContextNormal, true);
  return 0;
}

int CImageCaptureQuil::FSMEventLowLigth2HighFPS() {
  highFrameRate_ = kHighFpsExposure;
  ContextTransition(kContextLowLight, kContextHighFps, false);
  return 0;
}

int CImageCaptureQuil::FSMEventLowLightHighFPS2LowLight() {
  ContextTransition(kContextHighFps, kContextLowLight, false);
  return 0;
}

int CImageCaptureQuil::FSMEventHighFPS2Normal() {
  if (sensor_ == nullptr || contextSwitch_ == nullptr) {
    return 0;
  }
  uint32_t context = 0;
  const uint32_t configuration = ContextAsk(kContextHighFps, kContextNormal, &context);
  // Nothing at all without a reconfiguration.
  if (configuration != kNoReconfiguration) {
    ContextArm(kContextHighFps, context, configuration);
  }
  return 0;
}

int CImageCaptureQuil::FSMEventNormal2HighFPS() {
  if (sensor_ == nullptr || meta_ == nullptr || contextSwitch_ == nullptr) {
    return 0;
  }
  uint32_t context = 0;
  const sCImageSensorConfig* mode = sensor_->ConfigGet(configuration_);
  if (mode != nullptr && meta_->ae.frameLengthLines == mode->frameLength) {
    const uint32_t configuration = ContextAsk(kContextNormal, kContextHighFps, &context);
    if (configuration == kNoReconfiguration) {
      highFrameRate_ = kHighFpsNone;
      meta_->sensorConfig = context;
      return 0;
    }
    highFrameRate_ = kHighFpsContext;
    ContextArm(kContextNormal, context, configuration);
    return 0;
  }
  const uint32_t configuration = ContextAsk(kContextNormal, kContextExposureHighFps, &context);
  if (static_cast<int32_t>(context) == kNoContext) {
    highFrameRate_ = kHighFpsNone;
    vrm::CFSM::PostCallback(fsmContexts_, kEvNoSwitch);
    return 0;
  }
  highFrameRate_ = kHighFpsExposure;
  meta_->sensorConfig = kContextExposureHighFps;
  frameRate_ = static_cast<uint16_t>(ContextFrameRate(configuration));
  vrm::CFSM::PostCallback(fsmContexts_, kEvExposureHighFps);
  return 0;
}

int CImageCaptureQuil::FSMEventNormal2QudraFullRes() {
  if (sensor_ == nullptr || contextSwitch_ == nullptr) {
    return 0;
  }
  uint32_t context = 0;
  const uint32_t configuration = ContextAsk(kContextNormal, kContextFullResolution, &context);
  if (configuration == kNoReconfiguration) {
    AEUpdateSplitAndEnque(&contextSwitch_->request.ae, false, nullptr, nullptr, nullptr);
    if (mainFlashAEWait_) {
      SecondaryPost(fsmFlash_, kFlashMainExposureReady);
    }
    vrm::CFSM::PostCallback(fsmContexts_, kEvNoSwitch);
    return 0;
  }
  if (quadraFullResMode_ == 1 && FlashState() <= 0 && meta_ != nullptr) {
    contextSwitch_->restorePending = 0;
    SaveEitParams(&contextSwitch_->restore, meta_->ae, 0, 0);
  }
  ContextArm(kContextNormal, context, configuration);
  return 0;
}

int CImageCaptureQuil::FSMEventQudraFullRes2Normal() {
  if (sensor_ == nullptr || contextSwitch_ == nullptr) {
    return 0;
  }
  uint32_t context = 0;
  const uint32_t configuration = ContextAsk(kContextFullResolution, kContextNormal, &context);
  if (configuration == kNoReconfiguration) {
    vrm::CFSM::PostCallback(fsmContexts_, kEvNoSwitch);
    return 0;
  }
  ContextArm(kContextFullResolution, context, configuration);
  return 0;
}

int CImageCaptureQuil::FSMEventAEHighFPS2Normal() {
  if (meta_ != nullptr) {
    meta_->sensorConfig = kContextNormal;
  }
  sensorContext_ = kContextNormal;
  return 0;
}

// The switch itself.

int CImageCaptureQuil::FSMContextSwitchInit() {
  ContextSwitchInit();
  return 0;
}

void CImageCaptureQuil::ContextSwitchInit() {
  SensorInterfaceUnArm();
  const uint32_t message[3] = {kContextMessage, contextSwitch_->from, contextSwitch_->to};
  Deliver(kOutputFrame, vrm::vrmMsg::Data(message, sizeof message), vrm::kNoWait);
  contextSwitch_->framesToWait = 1;
  SensorConfigurationSwitch();
  if (contextSwitch_->framesToWait == 0) {
    vrm::CFSM::PostCallback(fsmCS_, kEvWaitOver);
  }
}

void CImageCaptureQuil::SensorConfigurationSwitch() {
  if (sensor_ == nullptr) {
    return;
  }
  const uint32_t old = configuration_;
  const uint32_t next = sensor_->ContextSwitchConfigGet(old);
  const sCImageSensorConfig* mode = sensor_->ConfigGet(next);
  if (next == kNoReconfiguration || mode == nullptr) {
    vrm::CLogger::Print("%s: no configuration to switch to from %u\n", Name(), old);
    return;
  }
  const sCImageSensorConfig* leaving = sensor_->ConfigGet(old);
  configuration_ = next;
  sensor_->ContextSwitchStreamingSuspend();
  if (leaving != nullptr) {
    MipiLinkStop(*leaving);
  }
  SetOutputSize(mode, mode->width, mode->height);
  // The partner may be of another size and format (a binned low-light mode): the interface, the
  // raw DMA and the receiver take them, as a start does.
  CaptureSizeSet(*mode);
  CaptureDataConfig();
  MipiFormatSet(*mode);
  sensor_->ContextSwitch(old);
  sensor_->OutputSizeSet(mode->width, mode->height);
  auto* bus = static_cast<CSMBusController*>(devices_[kDeviceI2CController]);
  if (bus != nullptr) {
    bus->RegisterVBlankMargin(nullptr, nullptr);
  }
  ContextSwitchAEUpdate(old, next);
  hdrConfiguration_ = sensor_->IsHDRConfiguration(next) != 0;
  if (bus != nullptr) {
    bus->RegisterVBlankMargin(&CImageCaptureQuil::GetVBlankMarginCallback, this);
  }
  MipiLinkStart(*mode, 0);
  sensor_->ContextSwitchStreamingResume();
}

bool CImageCaptureQuil::ConvertExposure(sAEMetaData* record, const sCImageSensorConfig& from,
                                        const sCImageSensorConfig& to, uint32_t frameLength,
                                        uint32_t flicker) const {
  const uint64_t light = GatheredLight(*record, from, to);
  const uint64_t atUnity = light / 256;
  const uint64_t longest = uint64_t{frameLength} * to.lineLength;
  uint64_t exposure = std::min(atUnity, longest);
  const uint64_t step = FlickerStep(to, flicker);
  if (step != 0 && exposure >= step) {
    exposure = static_cast<uint64_t>(static_cast<double>(exposure) / step + 0.01) * step;
  }
  if (exposure == 0) {
    return false;
  }
  record->exposureClocks = static_cast<uint32_t>(std::min<uint64_t>(exposure, UINT32_MAX));
  record->analogGain = static_cast<uint16_t>(
      std::min<uint64_t>(base::DivideOrZero(light & ~uint64_t{0xFF}, exposure), 0xFFFF));
  record->sensorDigitalGain = kUnityGain;
  record->ispGain = kUnityGain;
  record->frameLengthLines = frameLength;
  record->pixelClock = to.pixelRate;
  record->exposureTimeUs = static_cast<uint32_t>(
      base::DivideOrZero(uint64_t{record->exposureClocks} * 1000000, uint64_t{to.pixelRate}));
  return true;
}

void CImageCaptureQuil::ContextSwitchAEUpdate(uint32_t old, uint32_t next) {
  if (sensor_ == nullptr || updates_ == nullptr || contextSwitch_ == nullptr) {
    return;
  }
  updates_->UpdateFlush();
  frameLengths_.Flush();
  const sCImageSensorConfig* from = sensor_->ConfigGet(old);
  const sCImageSensorConfig* to = sensor_->ConfigGet(next);
  if (from == nullptr || to == nullptr) {
    return;
  }
  sQuilContextSwitch& cs = *contextSwitch_;
  sAEMetaData record = {};
  uint32_t frameLength = to->frameLength;
  const uint32_t flicker = cs.request.ae.flickerFreq;
  if (cs.restorePending != 0) {
    // Back from a still: the restored settings take the frame after its frames.
    record = cs.restore;
    record.frameNumber =
        static_cast<uint16_t>(record.frameNumber + cs.stillFrames.ae.eitEntryCount);
    cs.stillFrames.ae.eitEntryCount = 0;
    cs.restorePending = 0;
  } else {
    record = cs.from == kContextFullResolution || cs.to == kContextFullResolution
                 ? (meta_ != nullptr ? meta_->ae : cs.request.ae)
                 : cs.request.ae;
    if (cs.from == kContextFullResolution) {
      frameLength = fullResFrameLength_ != 0 ? fullResFrameLength_ : to->frameLength;
    } else if (cs.to == kContextFullResolution) {
      fullResFrameLength_ = meta_ != nullptr ? meta_->ae.frameLengthLines : 0;
      frameLength = FullResolutionFrameLength(GatheredLight(record, *from, *to) / 256,
                                              FlickerStep(*to, flicker), *to);
    }
    ConvertExposure(&record, *from, *to, frameLength, flicker);
    record.exposureClocks = sensor_->SensorShutterValueQuery(record.exposureClocks);
    const uint32_t minimum = GetMinExposure(next);
    if (record.exposureClocks < minimum && minimum != 0) {
      record.analogGain = static_cast<uint16_t>(std::min<uint64_t>(
          base::DivideOrZero(uint64_t{record.analogGain} * record.exposureClocks, minimum),
          0xFFFF));
      record.exposureClocks = minimum;
    }
    AdjustAEGains(&record);
  }
  record.flags = kConvertedRequest;
  if (meta_ != nullptr) {
    meta_->ae.flags = kConvertedRequest;
  }
  if (savedNormalValid_ && cs.to == kContextNormal) {
    record.exposureClocks = savedNormal_.exposureClocks;
    record.exposureTimeUs = savedNormal_.exposureTimeUs;
    record.frameLengthLines = savedNormal_.frameLength;
    record.analogGain = savedNormal_.gains[0];
    record.sensorDigitalGain = savedNormal_.gains[1];
    record.ispGain = savedNormal_.gains[2];
    savedNormalValid_ = false;
  } else if (cs.to == kContextHighFps && meta_ != nullptr) {
    savedNormal_ = {meta_->ae.exposureClocks,
                    meta_->ae.exposureTimeUs,
                    meta_->ae.frameLengthLines,
                    {meta_->ae.analogGain, meta_->ae.sensorDigitalGain, meta_->ae.ispGain}};
    savedNormalValid_ = true;
  }
  record.hdrRatio = sensor_->HdrRatioGet();
  if (meta_ != nullptr) {
    // One below the new values, so that the queued update is not taken for a repeat.
    meta_->ae.frameLengthLines = record.frameLengthLines - 1;
    meta_->ae.sensorDigitalGain = static_cast<uint16_t>(record.sensorDigitalGain - 1);
  }
  const uint32_t stills = std::min<uint32_t>(cs.stillFrames.ae.eitEntryCount, kMaxStillFrames);
  if (!(cs.to == kContextFullResolution && stills != 0)) {
    AEUpdateSplitAndEnque(&record, false, nullptr, nullptr, nullptr);
    // Everything goes to the suspended sensor now: as many sets as were queued, and no more once
    // a write fails, which would otherwise keep its set at the head for ever.
    for (int sets = updates_->UpdateQueueSize(); sets > 0 && updates_->UpdateQueueSize() > 0;
         --sets) {
      if (AEUpdateTrigger(false) != 0) {
        break;
      }
    }
  }
  for (uint32_t i = 0; i < stills; ++i) {
    const EITUpdateParams& frame = cs.stillFrames.primary[i];
    sAEMetaData still = record;
    still.exposureClocks = frame.exposure;
    still.analogGain = frame.analogGain;
    still.sensorDigitalGain = frame.digitalGain != 0 ? frame.digitalGain : kUnityGain;
    ConvertExposure(&still, *from, *to, record.frameLengthLines, flicker);
    still.flags = kStillRequest;
    still.frameNumber = static_cast<uint16_t>(record.frameNumber + i);
    AEUpdateSplitAndEnque(&still, false, nullptr, nullptr, nullptr);
  }
  if (stills != 0 || quadraFullResMode_ == 1) {
    cs.restorePending = 1;
  }
}

int CImageCaptureQuil::FSMEventContextSwitchFsync() {
  UpdateAFDelayedList();
  if (contextSwitch_ != nullptr && contextSwitch_->framesToWait > 0 &&
      --contextSwitch_->framesToWait == 0) {
    vrm::CFSM::PostCallback(fsmCS_, kEvWaitOver);
  }
  return 0;
}

int CImageCaptureQuil::FSMEventContextSwitchCompleted() {
  if (meta_ != nullptr) {
    meta_->ae.flags = static_cast<uint16_t>(aeRequest_[0]);
    meta_->ae.frameNumber = static_cast<uint16_t>(outputFrames_ + 1);
    aeRequest_[0] = 0;
    meta_->sensorConfig = contextSwitch_ != nullptr ? contextSwitch_->to : 0;
  }
  if (contextSwitch_ != nullptr) {
    sensorContext_ = static_cast<int32_t>(contextSwitch_->to);
  }
  SensorInterfaceGo(sifIndex_);
  SecondaryPost(fsmFlash_, kFlashMainExposureReady);
  Post(quil::evContextSwitchDone);
  return 0;
}

int CImageCaptureQuil::FSMEventContextSwitchStop() { return 0; }

int CImageCaptureQuil::FSMContextSwitchCommands() { return FSMCmdMore(0); }

bool CImageCaptureQuil::ContextSwitchAwaited(int32_t request) const {
  if (fsmContexts_ == nullptr) {
    return false;
  }
  // A request for the context the sensor is in already switches nothing, and nothing would end
  // the wait.
  const bool lowLight = vrm::CFSM::Get(fsmContexts_) == kLowLight;
  return (request == kContextLowLight && !lowLight) || (request == kContextNormal && lowLight);
}

}  // namespace irisk
