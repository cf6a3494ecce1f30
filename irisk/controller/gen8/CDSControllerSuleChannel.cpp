// A channel's life in the generation-8 layer: set-up after the host configured it, reset at each
// configuration selection, start and stop (straight on the event-DMA path, or through the
// dual-stream machine), and tear-down; and the configuration that a start applies first.
//
// Objects that a channel or the image lacks (a lens-shading or local-tone-mapping filter, the
// algorithm control before the back end is made, a statistics filter) are skipped where a step
// would use them; nothing stands in for them.

#include <algorithm>
#include <cstring>

#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/CAlgoControlFEStat.h"
#include "irisk/algo/CAlgoControlProc.h"
#include "irisk/bases/CMotionCaptureBase.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/controller_trace.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/bases/proxies/CAEBase.h"
#include "irisk/bases/proxies/CAFBase.h"
#include "irisk/bases/proxies/CAFilterBase.h"
#include "irisk/bases/proxies/CAWBBase.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/gen8/CDSControllerSule.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/TunableManager.h"
#include "irisk/drivers/festats/CFEStatsDrv.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/lens/CLensController.h"
#include "irisk/lensshading/CLSC.h"
#include "irisk/resources/CIspRTResourceManager.h"
#include "irisk/services/CPipelineDecimationService.h"
#include "irisk/services/CTuningParamService.h"
#include "irisk/tone/CLTM.h"
#include "irisk/tone/CToneCurve.h"
#include "irisk/whitebalance/CAWBOrvak.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

constexpr uint32_t kLensChannels = 4;  // the lens controller's channels

enum eSuleTrace : uint32_t {
  kTraceChannelStart = 368,
  kTraceCaptureStart = 369,
  kTraceFlowChannelSetup = 370,
  kTraceBaseSetup = 371,
  kTraceDefaultConfig = 372,
  kTraceSetupDone = 373,
  kTraceStatInit = 374,
  kTracePipeInit = 375,
  kTraceControlLoopInit = 376,
  kTrace3AEnable = 377,
};

/// The frames that a channel's graph holds: the depth of its pipes and the count of its pools.
constexpr int32_t kChannelFrames = 3;
/// The exposure filter's properties that the configuration of a start sets.
constexpr uint32_t kAePropertyHdrStats = 0x104;
constexpr uint32_t kAePropertyEvMinus = 0x105;
constexpr uint32_t kAePropertyStartPending = 0x111;
/// The property through which the capture filter waits for its devices.
constexpr uint32_t kPropertyWaitDevice = 0x6080;
/// The statistics stages that the flow connections switch.
constexpr uint32_t kStatComponentMain = kFEStatBlackLevel;
constexpr uint32_t kStatComponentSecondary = kFEStatLinearisation;
/// The decimation configuration that a slave's start holds at one frame in one.
constexpr uint32_t kDecimationExposureSync = 5;
constexpr uint32_t kSensorIdHiRes = 356;
constexpr uint32_t kSensorIdHiResConfig = 9;
constexpr uint32_t kM2MFlow = 3;
/// The system configurator's maximum picture, which the tile buffers are sized for.
constexpr uint32_t kTileWidth = 4224;
constexpr uint32_t kTileHeight = 3176;
/// The raw noise filter's knob-by-gain table at set-up: eight points, all at unity gain (8.8).
constexpr uint16_t kKnobGainPoints = 8;
constexpr uint16_t kUnityGain8p8 = 256;
/// The spatial knob of a channel whose sensor has no tuning object.
constexpr uint8_t kDefaultSnfKnob = 128;

}  // namespace

// Set-up and tear-down.

int CDSControllerSule::ChannelSetup(uint32_t channel) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr || imageFlow == nullptr) {
    return NoFlow("ChannelSetup", channel);
  }
  TraceEventMark(kTraceFlowChannelSetup);
  imageFlow->ChannelSetup(channel, kChannelFrames);
  FiltersTake(info);
  SuleRecordInit(&suleInfo[channel]);
  NoiseFilterDefaultsSet(info);

  TraceEventMark(kTraceBaseSetup);
  ChannelSetupBase(info);
  int result = -1;
  if (info->icFilter != nullptr) {
    result = info->icFilter->MultiCamFOVDeltaSet(channel, info->multiCamFovDelta[0],
                                                 info->multiCamFovDelta[1]);
  }
  TraceEventMark(kTraceDefaultConfig);
  DefaultConfigurationSetup(info);
  TraceEventMark(kTraceSetupDone);
  return result;
}

void CDSControllerSule::FiltersTake(sDSCChannelInfo* info) {
  const auto channel = static_cast<uint32_t>(info->channel);
  sDSCChannelInfoSule& sule = suleInfo[channel];
  info->icFilter = imageFlow->ICGet(channel);
  // Where the flow has a statistics adapter for the channel, the controller configures the
  // statistics through it, and the flow binds it to whatever measures them: the statistics filter,
  // or algorithm control when they are taken from memory. The statistics filter then sees no
  // frame, and a command of its that waits for one would hold the controller.
  CFEStat* adapter = imageFlow->AlgoFEStatGet(channel);
  sule.primaryStatFilter = adapter != nullptr ? adapter : imageFlow->FEStatGet(channel);
  info->ltmFilter = imageFlow->LTMGet(channel);
  info->toneCurveFilter = imageFlow->ToneCurveGet(channel);
  sule.dpcFilter = imageFlow->DpcGet(channel);
  info->afFilter = imageFlow->AFGet(channel);
  info->aeFilter = imageFlow->AEGet(channel);
  info->awbFilter = imageFlow->AWBGet(channel);
  info->lscFilter = imageFlow->LSCGet(channel);
  info->depthHistFilter = imageFlow->DepthHistProcGet(channel);
  info->toneCurveEnabled = 0;
  info->toneCurveLock = 0;
}

void CDSControllerSule::SuleRecordInit(sDSCChannelInfoSule* sule) {
  sule->switches[0] = 1;
  sule->switches[1] = 1;
  sule->switches[2] = 0;
  sule->statPixelSource = -1;
  sule->clearedWord = 0;
  sule->bLocalHistEnable = 0;
  sule->localHistRequest = 1;
  sule->bSetfileCsc = 0;
  sule->bSetfileColorHist = 0;
  sule->bSetfileGamma = 0;
  sule->setupWords[0] = 0;
  sule->setupWords[1] = 4;
}

int CDSControllerSule::NoiseFilterDefaultsSet(sDSCChannelInfo* info) {
  const auto channel = static_cast<uint32_t>(info->channel);
  CAlgoControlBayerProc* bayer = BayerProc();
  if (bayer == nullptr) {
    return ProcessingAbsent("NoiseFilterDefaultsSet");
  }
  // The raw noise filter starts at the tuning's spatial knob, the same at every gain.
  uint8_t knob = kDefaultSnfKnob;
  if (auto* tuning = const_cast<CSensorTuningParam*>(ChannelTuning(info)); tuning != nullptr) {
    knob = static_cast<uint8_t>(tuning->SNFDefaultKnobGet());
  }
  uint16_t gains[kKnobGainPoints];
  uint8_t knobs[kKnobGainPoints];
  std::fill_n(gains, kKnobGainPoints, kUnityGain8p8);
  std::fill_n(knobs, kKnobGainPoints, knob);
  int result = bayer->DPCEnable(channel, true, true);
  result |= bayer->RNFKnobSet(channel, knob);
  result |= bayer->RNFKnobGainAdaptationTableSet(channel, kKnobGainPoints, gains, knobs);
  return result;
}

int CDSControllerSule::ChannelTearDown(uint32_t channel) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr || imageFlow == nullptr) {
    return NoFlow("ChannelTearDown", channel);
  }
  // A general-process request that was never posted still holds the host's buffers.
  ReleaseGeneralProcessBuffers(info);
  ChannelTearDownBase(info);
  info->bMultiCamMember = 0;
  info->multiCamSlot = 0xFFFFFFFF;
  ActiveChannelDrop(channel);
  return imageFlow->ChannelTearDown(channel);
}

void CDSControllerSule::FiltersForget(uint32_t channel) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr || suleInfo == nullptr) {
    return;
  }
  sDSCChannelInfoSule& sule = suleInfo[channel];
  sule.primaryStatFilter = nullptr;
  sule.dpcFilter = nullptr;
  sule.visionResize = nullptr;
  info->ltmFilter = nullptr;
  info->toneCurveFilter = nullptr;
  info->afFilter = nullptr;
  info->aeFilter = nullptr;
  info->bAeAttached = 0;
  info->awbFilter = nullptr;
  info->lscFilter = nullptr;
  info->depthHistFilter = nullptr;
}

int CDSControllerSule::TearDown(uint32_t streamMask) {
  const int result = CDSControllerBase::TearDown(streamMask);
  // The back end went with the flow's tear-down; the next channel set-up takes the new filters.
  for (uint64_t c = 0; c < channelCount; ++c) {
    FiltersForget(static_cast<uint32_t>(c));
  }
  return result;
}

bool CDSControllerSule::ActiveChannelDrop(uint32_t channel) {
  // Stop and tear-down both drop the channel: it counts once, and only while it is in the mask.
  const uint32_t bit = 1u << channel;
  if ((activeChMask & bit) == 0 || activeChCnt == 0) {
    return false;
  }
  activeChMask &= ~bit;
  --activeChCnt;
  return true;
}

// Reset and the configuration that a start applies.

int CDSControllerSule::ChannelReset(uint32_t channel, int mode) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr || imageFlow == nullptr) {
    return NoFlow("ChannelReset", channel);
  }
  ChannelResetBase(channel, static_cast<uint32_t>(mode));
  RestoreSettingsFromSetfile(info);
  imageFlow->StatAlgoControlEnable(channel, info->rawOutMode == kM2MFlow);
  FEStatPipeInit(channel, mode, suleInfo[channel].primaryStatFilter);
  TraceEventMark(kTraceStatInit);
  ProcessingPipeInit(channel, mode);
  TraceEventMark(kTracePipeInit);
  const int result = ControlLoopInit(channel, static_cast<uint32_t>(mode));
  TraceEventMark(kTraceControlLoopInit);
  return result;
}

int CDSControllerSule::ChannelConfigurationApply(sDSCChannelInfo* info) {
  const auto channel = static_cast<uint32_t>(info->channel);
  if (info->sensorType == kSensorTypeTimeOfFlight) {
    // A time-of-flight camera's processing is the algorithm control's alone.
    return CameraProcessingConfig(channel);
  }
  StatStreamingSet(info);
  SecondaryStatPipeConfig(info);
  CDSControllerBase::ChannelConfigurationApply(info);

  sDSCZoomFactors& zoom = info->zoomFactors;
  bool pending = zoom.pending[0] != kZoomUnity || zoom.pending[1] != kZoomUnity;
  for (uint16_t factor : zoom.outputs) {
    pending = pending || factor != kZoomUnity;
  }
  if (pending) {
    const bool perOutput = info->scl1MaxOutSel != 0 || zoom.bPerOutput != 0;
    ApplyZoomFactor(channel, zoom.outputs, true, true, zoom.pending, perOutput);
    for (uint16_t& factor : zoom.outputs) {
      factor = kZoomUnity;
    }
  }

  FlowConfigurationApply(info);
  TraceEventMark(kTrace3AEnable);
  AEEnable(channel, info->aeEnabled != 0);
  AWBEnable(channel, info->awbEnabled != 0);

  int result = -1;
  if (info->afFilter != nullptr) {
    result = info->afFilter->Start();
  }
  if (info->bSecondaryStatAF != 0) {
    const sDSCChannelInfo* other = Record(StatPartnerOf(channel));
    if (other != nullptr && other->afFilter != nullptr) {
      result = other->afFilter->Start();
    }
  }
  return result;
}

int CDSControllerSule::FlowConfigurationApply(sDSCChannelInfo* info) {
  const auto channel = static_cast<uint32_t>(info->channel);
  const auto connection = static_cast<eImageFlowConnectionType>(info->flowMode);
  if (CAEBase* ae = info->aeFilter) {
    ae->PropertyWrite(channel, kAePropertyHdrStats, 0, -1);
    const bool hiResConfig =
        info->sensorId == kSensorIdHiRes && info->configNum == kSensorIdHiResConfig;
    ae->ProcessFreqSet(channel, hiResConfig ? 4 : 1, true);
  }
  // The tone curve runs once for every 60 frames a second of the channel, rounded.
  if (CToneCurve* tone = info->toneCurveFilter) {
    tone->ProcessFreqSet(static_cast<uint16_t>((uint32_t{info->maxFrameRate} + 7680) / 15360),
                         true);
  }
  int result = -1;
  if (imageFlow != nullptr) {
    result = imageFlow->MakeFlowConnection(channel, connection, info->rawOutMode == kM2MFlow,
                                           info->rawReprocessMode == 1);
  }
  if (info->icFilter != nullptr) {
    info->icFilter->StatsUseSlinForBLC(channel, false);
  }
  CSensorTuningParam* tuning = TuningOf(channel);
  const uint32_t evMinus = tuning != nullptr ? tuning->EVMinusGet(connection) : 0;

  const uint32_t type = info->flowMode;
  if (type == 0 || type == 1 || type == 3 || type == 4) {
    StatComponentEnable(info, kStatComponentSecondary, false);
    StatComponentEnable(info, kStatComponentMain, true);
  }
  if (type == 1 || type == 3 || type == 4) {
    if (CAEBase* ae = info->aeFilter) {
      ae->PropertyWrite(channel, kAePropertyEvMinus, evMinus, -1);
      ae->PropertyWrite(channel, kAePropertyHdrStats, 1, -1);
    }
  }
  if (type == 1) {
    SecondaryStatPipeSetup(info);
  }
  if (info->bSecondaryStatAF != 0) {
    SecondaryStatPipeSetup(info);
  }
  return result;
}

// Start and stop.

int CDSControllerSule::ChannelStart(uint32_t channel) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr || imageFlow == nullptr) {
    return NoFlow("ChannelStart", channel);
  }
  // A multi-camera session's tables give front-end pipes to its own channels only: a channel
  // outside the session (and channel 5 inside it) has no pipe for its frames, and its fixed
  // pipe may be a session channel's now. Such a start is refused before anything of it starts.
  if (const CIspRTResourceManager* resources = CIspRTResourceManager::instance;
      resources != nullptr && !resources->FrontEndPipeAssigned(channel)) {
    VRM_ERROR("%s [ch %u]: start refused, no front-end pipe in the multi-camera session\n", Name(),
              channel);
    return -1;
  }
  const bool direct = EventDmaPath();
  // An event that the machine's state does not take would be dropped after the rails, the
  // capture start and the started flag: such a start is refused before any of them.
  if (!direct && !MachineAccepts(StartEventOf(info))) {
    VRM_ERROR("%s [ch %u]: start not accepted in state %d\n", Name(), channel,
              vrm::CFSM::Get(fsmDSC));
    return -1;
  }
  TraceEventMark(kTraceChannelStart);
  CurrentChannelSet(channel);
  TraceEventMark(kTraceCaptureStart);
  const int shadingPriority = ShadingPriorityRaise(info);
  PyramidRequest(info);
  TileBuffersRequest(info);
  SensorPowerOn(info);
  PerformanceBlocksInit(info);
  if (TunableManager* tunables = TunableManager::GetInstance()) {
    tunables->InitRTDmaConfig(channel, false);
  }
  // The lens controller's channel starts its drivers.
  if (CLensController* lens = imageFlow->LensControllerGet()) {
    if (channel < kLensChannels) {
      lens->ChannelStart(channel);
    }
  }
  // Each streaming channel is one start of the motion link, which hands its samples to the
  // capture filters and the lens controller while any start is outstanding.
  if (CMotionCaptureBase* motion = imageFlow->MotionCaptureGet()) {
    motion->StartCapture();
  }
  if (CLensController* lens = imageFlow->LensControllerGet()) {
    lens->ApsMotionProcessStart(channel, true);
  }
  LocalToneMappingTask(info);
  // The white-balance filter learns which set file's tables it runs on.
  if (info->awbFilter != nullptr && channel < kMaxChannels) {
    // The flow's white-balance filters are all of this generation's class.
    static_cast<CAWBOrvak*>(info->awbFilter)
        ->SetFileVersionUpdate(channel, info->setfileWordA[channel], info->setfileWordB[channel]);
  }

  PreCameraStartConfig(info);
  SensorInterfacesConfig(info);
  info->bStarted = 1;
  // The exposure filter is attached to the channel while it streams, its frames' results going
  // to the capture filter.
  info->bAeAttached = info->aeFilter != nullptr ? 1 : 0;
  PipelineFrequencyRequest();
  UpdateSetFileParams(channel);

  ProjectorStartInit(info);
  if (info->aeFilter != nullptr) {
    info->aeFilter->PropertyWrite(channel, kAePropertyStartPending, 0, -1);
    if (info->bStandby != 0) {
      info->aeFilter->PropertyWrite(channel, kAEPropertyStreamParked, 0, -1);
    }
  }
  MasterSlaveStart(info);
  if (info->icFilter != nullptr) {
    info->icFilter->CaptureStart(channel);
  }
  int status = ImageCaptureInit(channel, info->prevConfigNum);

  if (direct) {
    if (info->bStandby != 0) {
      // A stream parked in standby comes back through its capture mode, not by a second start
      // of its flow channel.
      info->bStandby = 0;
      status |=
          StreamingModeSet(info, info->rawOutMode == kM2MFlow ? kStreamingSifDma : kStreamingDma);
    } else {
      status |= StartEventDMA(SlotOf(channel));
    }
  } else {
    status = MachineStart(info);
  }
  if (CLensController* lens = imageFlow->LensControllerGet()) {
    lens->OisMotionProcessStart(channel, true);
  }
  ShadingPriorityRestore(info, shadingPriority);
  // The direct path starts the flow even when the capture's local buffers could not be had, and
  // answers with that failure, which leaves the channel's machine set up but not streaming. A
  // flow left running then would be out of reach of the channel's stop, and the controller's stop
  // would take its pools away while the capture still holds their buffers: what this start set
  // going is stopped again.
  if (direct && status != 0) {
    VRM_ERROR("%s [ch %u]: start failed (%d), the channel is stopped again\n", Name(), channel,
              status);
    ChannelStop(channel, false);
  }
  return status;
}

int CDSControllerSule::ShadingPriorityRaise(const sDSCChannelInfo* info) const {
  // The lens-shading task runs above its own priority while the channel starts, so that its
  // work does not hold the start back.
  if (info->lscFilter == nullptr) {
    return -1;
  }
  const int raised = imageFlow->BasePriority() + kShadingStartPriorityStep;
  const int previous = info->lscFilter->AdjustTaskPriority(raised);
  Print("[%s] LSC new priority %d, old %d\n", Name(), raised, previous);
  return previous;
}

void CDSControllerSule::ShadingPriorityRestore(const sDSCChannelInfo* info, int previous) const {
  if (info->lscFilter == nullptr || previous < 0) {
    return;
  }
  info->lscFilter->AdjustTaskPriority(previous);
  Print("[%s] LSC Restore priority %d\n", Name(), previous);
}

uint32_t CDSControllerSule::StartEventOf(const sDSCChannelInfo* info) {
  const bool dma = info->rawOutMode == 1 || info->rawOutMode == kM2MFlow;
  return SlotOf(static_cast<uint32_t>(info->channel)) == 0
             ? (dma ? kDSCSlot0StartDma : kDSCSlot0Start)
             : (dma ? kDSCSlot1StartDma : kDSCSlot1Start);
}

uint32_t CDSControllerSule::StopEventOf(uint32_t channel, bool standby) {
  return (SlotOf(channel) == 0 ? kDSCSlot0Stop : kDSCSlot1Stop) + (standby ? 1 : 0);
}

int CDSControllerSule::MachineStart(sDSCChannelInfo* info) {
  const auto channel = static_cast<uint32_t>(info->channel);
  const int posted = vrm::CFSM::PostCallback(fsmDSC, StartEventOf(info), nullptr);
  slotChannel[SlotOf(channel)] = channel;
  return posted;
}

int CDSControllerSule::ChannelStop(uint32_t channel, bool standby) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr || imageFlow == nullptr) {
    return NoFlow("ChannelStop", channel);
  }
  const bool direct = EventDmaPath();
  if (!direct && !MachineAccepts(StopEventOf(channel, standby))) {
    VRM_ERROR("%s [ch %u]: stop not accepted in state %d\n", Name(), channel,
              vrm::CFSM::Get(fsmDSC));
    return -1;
  }
  CurrentChannelSet(channel);
  // The lens controller parks the lens before the stream stops; a channel without a lens driver
  // has nothing to park and stops at once.
  CLensController* lens = imageFlow->LensControllerGet();
  if (lens != nullptr) {
    lens->OisMotionProcessStart(channel, false);
  }
  // The channel's start of the motion link is given back.
  if (CMotionCaptureBase* motion = imageFlow->MotionCaptureGet()) {
    motion->StopCapture();
  }
  if (lens != nullptr) {
    if (channel < kLensChannels) {
      lens->ChannelPrepareToStop(channel);
      if (lens->Driver(channel) == nullptr) {
        lens->ChannelStop(channel, vrm::kForever);
      }
    }
  }
  info->previewScaler = 0;
  info->activePreviewCrop = &info->previewCrops[0];
  info->bStandbyRequest = standby ? 1 : 0;

  if (direct) {
    StopEvent(SlotOf(channel));
  } else {
    vrm::CFSM::PostCallback(fsmDSC, StopEventOf(channel, standby), nullptr);
  }
  if (info->bStandby != 0 && info->aeFilter != nullptr) {
    info->aeFilter->PropertyWrite(channel, kAEPropertyStreamParked, 1, -1);
  }

  imageFlow->RestoreDefautFlowConnection(channel,
                                         static_cast<eImageFlowConnectionType>(info->flowMode));
  info->bZoomMargin = 0;
  info->bStarted = 0;
  info->bAeAttached = 0;
  if (channel == 3) {
    bFdVisionRawResize = 0;
  }
  if (bMultiCamSession == 0) {
    if (ActiveChannelDrop(channel) && activeChCnt == 0) {
      SessionsEnd(info);
    }
  }
  if (TunableManager* tunables = TunableManager::GetInstance()) {
    tunables->InitRTDmaConfig(channel, true);
  }
  PostCameraStopConfig(info);
  PropertyWrite(channel, kPropertyWaitDevice, 0);
  if (lens != nullptr && channel < kLensChannels && lens->Driver(channel) != nullptr) {
    lens->ChannelStop(channel, vrm::kForever);
  }
  SensorPowerOff(info);
  // The local tone mapping's updates resume here, and its status is the stop's. Without a tone
  // mapping there is nothing to resume, and the stop stands on the steps above.
  if (info->ltmFilter == nullptr) {
    return 0;
  }
  return info->ltmFilter->ltmUpdateResume();
}

void CDSControllerSule::SessionsEnd(sDSCChannelInfo* info) {
  const auto channel = static_cast<uint32_t>(info->channel);
  multiCamSessionState = 3;
  info->bMultiCamMember = 0;
  if (info->aeFilter != nullptr) {
    info->aeFilter->MultiCamSessionSet(channel, 6, nullptr);
  }
  if (info->awbFilter != nullptr) {
    info->awbFilter->MultiCamSessionSet(channel, 6, nullptr);
  }
  std::memset(syncGroupOfChannel, 0, sizeof syncGroupOfChannel);
  std::memset(syncGroupMask, 0, sizeof syncGroupMask);
}

bool CDSControllerSule::MachineAccepts(uint32_t event) const {
  if (fsmDSC == nullptr) {
    return false;
  }
  const uint32_t state = static_cast<uint32_t>(vrm::CFSM::Get(fsmDSC));
  bool inState = false;
  for (const vrm::sCFSMElem* e = fsmDSCTable; e->kind != vrm::sCFSMElem::kEnd; ++e) {
    if (e->kind == vrm::sCFSMElem::kState) {
      inState = e->id == state;
    } else if (inState && e->kind == vrm::sCFSMElem::kTransition && e->id == event) {
      return true;
    }
  }
  return false;
}

// The steps of a start.

void CDSControllerSule::PyramidRequest(sDSCChannelInfo* info) {
  const auto channel = static_cast<uint32_t>(info->channel);
  if (info->auxSclFlags[0] == 0 || (bFdVisionRawResize != 0 && channel == 3)) {
    return;
  }
  const uint32_t m = info->pyramidOutputMode;
  const bool scaledMode = m == 1 || m == 3;
  uint32_t format = 0;
  if (info->zoomFactors.bPerOutput != 0 && scaledMode) {
    format = info->outputs[1].format;
  } else if (info->bPreviewScaler0 != 0 && scaledMode) {
    format = info->outputs[0].format;
  } else if (info->bPreviewScaler2 != 0 && !scaledMode) {
    format = info->tileBufferFormat;
  }
  uint32_t width = 0;
  uint32_t height = 0;
  GetMaxFESOutputSize(width, height);
  imageFlow->RequestAuxsclPYRBuffers(channel, width, height, info->auxSclFlags[1] != 0,
                                     info->auxSclFlags[2], format, false);
  if (algoControl != nullptr) {
    algoControl->AuxSclPyrConfig(channel, info->auxSclFlags[0] != 0, info->auxSclFlags[1] != 0,
                                 info->auxSclFlags[2]);
  }
}

void CDSControllerSule::TileBuffersRequest(sDSCChannelInfo* info) {
  if (info->bTileGdc == 0) {
    return;
  }
  const uint32_t maxHeight = info->maxFesSize[1];
  uint32_t height = maxHeight;
  if (info->previewScaler == 0) {
    height = info->outputs[0].height;
  } else if (info->previewScaler == 1) {
    height = info->outputs[1].height;
  }
  // The tiles sit centred in the tallest front-end picture; an output taller than it has none.
  const uint32_t offset = info->flowByte != 0 || height > maxHeight ? 0 : (maxHeight - height) >> 1;
  imageFlow->RequestClrBeTileBuffers(static_cast<uint32_t>(info->channel), kTileWidth, kTileHeight,
                                     offset, info->tileBufferFormat);
}

void CDSControllerSule::SensorPowerOn(sDSCChannelInfo* info) {
  CPowerSupply* power = CPowerSupply::instance;
  if (power == nullptr) {
    return;
  }
  const auto channel = static_cast<uint32_t>(info->channel);
  power->TurnOnPower(channel, kRailAll);
  power->WaitHWReady();
  // The capture filter keeps no powered flag of its own in this image.
}

void CDSControllerSule::SensorPowerOff(sDSCChannelInfo* info) {
  CPowerSupply* power = CPowerSupply::instance;
  if (power == nullptr) {
    return;
  }
  const auto channel = static_cast<uint32_t>(info->channel);
  if (channel == 3) {
    vrm::CLogger::Print("TurnOff IR @ %llu\n",
                        static_cast<unsigned long long>(IspTimeCodeGet() / 6));
  }
  power->TurnOffPower(channel, kRailAll);
}

void CDSControllerSule::PerformanceBlocksInit(sDSCChannelInfo* info) {
  bool anyStarted = false;
  for (uint64_t c = 0; c < channelCount; ++c) {
    anyStarted = anyStarted || channels[c].bStarted != 0;
  }
  if (anyStarted && bFdVisionRawResize == 0) {
    return;
  }
  if (activeChCnt < 2) {
    bFdVisionRawResize = 0;
  } else if (bFdVisionRawResize != 0) {
    VRM_WARNING("activeChCnt %d activeChMask %x activeSyncGroupChMask %x\n",
                static_cast<int>(activeChCnt), activeChMask, syncGroupMask[0]);
  }
  if (CSystemConfigurator* configurator = CSystemConfigurator::instance) {
    configurator->IspHPerfBlockInit(static_cast<uint32_t>(info->channel), true,
                                    static_cast<eImageFlowStreamingMode>(info->rawOutMode),
                                    info->bAuxSclPyr != 0 || bFdVisionRawResize != 0);
  }
}

void CDSControllerSule::LocalToneMappingTask(sDSCChannelInfo* info) {
  const bool runs =
      info->ltmFilter != nullptr && info->bLtmEnable != 0 && info->bNoSensorType3 != 0;
  if (info->ltmFilter != nullptr) {
    if (runs) {
      info->ltmFilter->Start();
    } else {
      info->ltmFilter->Stop();
    }
  }
  // The LTM result that a still's later passes wait for is this filter's, made from the colour
  // statistics of the still's earlier pass. A filter whose task does not run makes none, however
  // its inputs are bound, so the channel's stills do not wait for one.
  if (algoControl != nullptr) {
    algoControl->AbsentResultsSet(info->channel, mp_data::kLtm, !runs);
  }
}

void CDSControllerSule::ProjectorStartInit(sDSCChannelInfo* info) {
  if (info->icFilter == nullptr || info->aeFilter == nullptr) {
    return;
  }
  const auto channel = static_cast<uint32_t>(info->channel);
  uint16_t first = 0;
  uint16_t second = 0;
  uint32_t third[5] = {};
  uint32_t fourth[5] = {};
  uint32_t fifth[5] = {};
  uint16_t sixth = 0;
  if (info->icFilter->ProjectorSpecGet(channel, &first, &second, third, fourth, fifth, &sixth) ==
      0) {
    info->aeFilter->CaptureStartInit(channel, fifth[2]);
  }
}

void CDSControllerSule::MasterSlaveStart(sDSCChannelInfo* info) {
  const auto channel = static_cast<uint32_t>(info->channel);
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  if (bMultiCamSyncActive == 0 || channel == 2 || channel == 3 || configurator == nullptr) {
    return;
  }
  int32_t master = CSystemConfigurator::MasterChannelGet(channel);
  if (configurator->StatsMasterModeGet() != 0) {
    master = configurator->StatsMasterGet();
  }
  const sDSCChannelInfo* masterInfo = master >= 0 ? Record(static_cast<uint32_t>(master)) : nullptr;
  if (masterInfo == nullptr || master == static_cast<int32_t>(channel) ||
      masterInfo->bStarted == 0 || masterInfo->aeRestore != 0) {
    return;
  }
  CPipelineDecimationService* decimation = CPipelineDecimationService::instance;
  uint32_t savedRun = 0;
  uint32_t savedPeriod = 0;
  int unused = -1;
  int table = -1;
  bool saved = false;
  if (decimation != nullptr &&
      decimation->GetConfigSetting(kDecimationExposureSync, channel, unused, table, &savedRun,
                                   &savedPeriod) == 0) {
    saved = true;
    decimation->AddOrModifyOneConfig(kDecimationExposureSync, channel, 1, 1, unused, table);
  }
  if (masterInfo->aeFilter != nullptr) {
    masterInfo->aeFilter->UpdateSuspendAutoResume(channel, static_cast<uint64_t>(master), channel,
                                                  true);
  }
  if (saved) {
    decimation->AddOrModifyOneConfig(kDecimationExposureSync, channel, savedRun, savedPeriod,
                                     unused, table);
  }
}

uint32_t CDSControllerSule::SensorConfigModeOf(const sDSCChannelInfo* info) {
  const sCICConfigurationGet& config = info->config;
  return static_cast<uint32_t>(GetSensorConfigMode(info->binningH, info->binningV, config.cfg4,
                                                   config.cfg10 != 0, config.cfg11 != 0,
                                                   info->bQuadraFullRes != 0));
}

CSensorTuningParam* CDSControllerSule::TuningOf(uint32_t channel) const {
  CTuningParamService* service = CTuningParamService::instance;
  return service != nullptr ? service->TuningParamsOfChannel(channel) : nullptr;
}

}  // namespace irisk
