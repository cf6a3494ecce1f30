// The generation-12 flow's construction and destruction, its process back end, and the small
// helpers that its other files share.

#include "irisk/flow/CImageFlowWexa.h"

#include <cstdio>
#include <iterator>
#include <utility>

#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/CAlgoControlProc.h"
#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/attention/CDcnAttnVorn.h"
#include "irisk/bases/controller_trace.h"
#include "irisk/bases/proxies/CAEBase.h"
#include "irisk/bases/proxies/CAFBase.h"
#include "irisk/bases/proxies/CAWBBase.h"
#include "irisk/capture/CImageCaptureWexaMultiSyncCams.h"
#include "irisk/capture/gen12/CImageCaptureWexaDualFront.h"
#include "irisk/capture/gen12/CImageCaptureWexaDualPrime.h"
#include "irisk/capture/gen12/CImageCaptureWexaStub.h"
#include "irisk/depth/CPCEAlgoProcessor.h"
#include "irisk/depth/CPDEProc.h"
#include "irisk/engine/CIspEngineClient.h"
#include "irisk/engine/agent/CIspEngineAgent.h"
#include "irisk/faces/CFDDcnProcVorn.h"
#include "irisk/flow/CVideoFlowWexa.h"
#include "irisk/flow/flow_trace.h"
#include "irisk/flow/history/CTimeMachineTamb.h"
#include "irisk/focus/CAFOrvak.h"
#include "irisk/geometry/distortion/CDistMultiDrv.h"
#include "irisk/geometry/vision/CNccProcWexa.h"
#include "irisk/geometry/vision/CVioProcWexa.h"
#include "irisk/keypoint/CKeypoint.h"
#include "irisk/lens/CLensController.h"
#include "irisk/motion/CMotionCaptureLUMO.h"
#include "irisk/occlusion/FOD.h"
#include "irisk/pdaf/filter/CPDAF.h"
#include "irisk/scene/filter/CAICamProcRerove2.h"
#include "irisk/stats/CFEStat.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/io/CFilter.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

/// Boot argument 16, bit 1: the rear cameras run on two dual-prime wrappers.
constexpr uint32_t kBootArgCapture = 16;
constexpr uint32_t kBootBitDualPrime = 1u << 1;
constexpr uint64_t kMultiSyncCameras = 4;
constexpr uint64_t kDualCameras = 2;
constexpr uint64_t kFrontFirstChannel = 2;
constexpr uint64_t kDualPrimeNewFirst = 4;
constexpr uint32_t kLocalRawSetMask = 16;
constexpr int kUserAgentStep = 2;
constexpr int kAlgoCtrlStep = 5;
constexpr int kFocusStep = 3;
// The frame history: its task's priority above the flow's, the frames it holds for all channels,
// and the frames each channel may hold while it waits for its sync partners.
constexpr int kTimeMachineStep = 4;
constexpr uint32_t kTimeMachineFrames = 16;
constexpr uint32_t kTimeMachineSyncFrames = 16;
// The video flow runs beside the frame history, one input and one output channel per camera.
constexpr int kVideoFlowStep = 4;
constexpr int kStillFlowStep = 4;
// Phase detection's task runs at a fixed priority, whatever the flow's.
constexpr int kPDAFPriority = 122;
constexpr uint64_t kUserAgentCommands = 96;
constexpr uint64_t kUserAgentChannels = 6;
constexpr int kDepthStep = 12;
constexpr int kPCEAlgoStep = 74;
// The keypoint loop: just above the flow, its message count and a channel a camera.
constexpr int kKeyStep = 5;
constexpr uint32_t kKeyMessages = 96;
constexpr uint64_t kKeyChannels = 6;
constexpr int kFDDcnStep = 80;
constexpr uint32_t kFDDcnValue = 96;
constexpr uint64_t kFDDcnChannels = 6;
constexpr int kADDcnStep = 79;
// The scene detector runs at a priority of its own, not one relative to the flow.
constexpr int kZAZudPriority = 123;
constexpr uint32_t kZAZudValue = 96;
constexpr uint64_t kZAZudChannels = 6;
// The finger-occlusion detector, well above the flow, for every camera.
constexpr int kFODStep = 76;
constexpr uint64_t kFODChannels = 6;
// The visual-inertial filter: its own priority, its creator's word and a channel a camera.
constexpr int kVioPriority = 50;
constexpr uint32_t kVioWord = 96;
constexpr uint64_t kVioChannels = 6;
// The cross-correlation filter: below the flow, its creator's word and a channel a camera.
constexpr int kNccStep = 12;
constexpr uint32_t kNccWord = 8;
constexpr uint64_t kNccChannels = 6;

/// The channels of the multi-sync wrapper, by camera.
constexpr uint32_t kMultiSyncChannels[kMultiSyncCameras] = {
    CIMAGEFLOW_RCAM_WIDE, CIMAGEFLOW_RCAM_TELE, CIMAGEFLOW_RCAM_SWIDE, CIMAGEFLOW_RCAM_DEPTH};

const char* NameOf(const vrm::CObject* object) { return object != nullptr ? object->Name() : "-"; }

}  // namespace

void CImageFlowWexa::TraceMark(uint32_t code) { TraceEventMark(code); }

CImageFlowWexa::CImageFlowWexa(const char* name, vrm::CObject* parent, int priority,
                               vrm::CBufferPoolDynamicManager* manager, uint64_t channels)
    : CImageFlow(name, parent, priority, manager, channels), motionOutCount(channels + 4) {
  chDescrWexa = new sImageFlowChDescrWexa[channels]();
  VRM_ASSERT_TEXT(chDescrWexa != nullptr, "chDescrWexa != 0");

  // The motion link lives as long as the flow; its rings come later, from the host. The
  // distortion registry is made once, here or by the multi-camera wrapper, whichever comes
  // first, and outlives every channel.
  char linkName[kNameSize];
  hMotionCapture = new CMotionCaptureLUMO(NameAppend(linkName, "MotionCaptureLUMO"), this, priority,
                                          static_cast<uint32_t>(motionOutCount), false);
  TraceMark(eFlowTraceEvent::kMotionCreated);
  hMotionCapture->Start();
  CDistMultiDrv::CreateOnce(this);
  uint32_t boot = 0;
  if (vrm::CEnvironment::instance != nullptr &&
      vrm::CEnvironment::instance->BootArg(kBootArgCapture, &boot) == 0 &&
      (boot & kBootBitDualPrime) != 0) {
    multiSync = 0;
  }
  char lensName[vrm::CObject::kNameSize + sizeof "WexaLensController"];
  std::snprintf(lensName, sizeof lensName, "%sWexaLensController", Name());
  lensControllerWexa = new CLensControllerWexa(lensName, this, priority + kLensControllerStep,
                                               kLensControllerValue, kLensControllerChannels);
  hLensController = lensControllerWexa;

  if (multiSync != 0) {
    hICMultiSync = new CImageCaptureWexaMultiSyncCams(
        "ICWrapperMultiSyncCams", this, priority + kCaptureStep, 0, kMultiSyncCameras);
    hICMultiSync->Run(false);
    for (uint64_t camera = 0; camera < kMultiSyncCameras; ++camera) {
      const uint32_t c = kMultiSyncChannels[camera];
      CICBase* ic = hICMultiSync->Core(camera);
      vrm::CLogger::Print("ImageCaptureChannelGet ch %zu IC %p\n", static_cast<size_t>(camera),
                          static_cast<void*>(ic));
      if (c < channelCount) {
        chDescr[c].hIC = ic;
      }
    }
    if (channelCount > CIMAGEFLOW_RCAM_DEPTH) {
      VRM_ASSERT_TEXT(chDescr[CIMAGEFLOW_RCAM_WIDE].hIC != nullptr,
                      "chDescr[CIMAGEFLOW_RCAM_WIDE].hIC != 0");
      VRM_ASSERT_TEXT(chDescr[CIMAGEFLOW_RCAM_TELE].hIC != nullptr,
                      "chDescr[CIMAGEFLOW_RCAM_TELE].hIC != 0");
      VRM_ASSERT_TEXT(chDescr[CIMAGEFLOW_RCAM_SWIDE].hIC != nullptr,
                      "chDescr[CIMAGEFLOW_RCAM_SWIDE].hIC != 0");
      VRM_ASSERT_TEXT(chDescr[CIMAGEFLOW_RCAM_DEPTH].hIC != nullptr,
                      "chDescr[CIMAGEFLOW_RCAM_DEPTH].hIC != 0");
    }
  } else {
    // Two synchronised pairs: the wide and tele cameras on channels 0 and 1, the super-wide and
    // depth cameras on channels 4 and 5.
    hICDualPrime = new CImageCaptureWexaDualPrime("ICWrapperDualPrime", this,
                                                  priority + kCaptureStep, 0, kDualCameras);
    hICDualPrime->Run(false);
    for (uint64_t camera = 0; camera < kDualCameras && camera < channelCount; ++camera) {
      chDescr[camera].hIC = hICDualPrime->Camera(camera);
    }
    if (channelCount > 1) {
      VRM_ASSERT_TEXT(chDescr[0].hIC != nullptr, "chDescr[0].hIC != 0");
      VRM_ASSERT_TEXT(chDescr[1].hIC != nullptr, "chDescr[1].hIC != 0");
    }
    hICDualPrimeNew = new CImageCaptureWexaDualPrime(
        "ICWrapperDualPrimeNew", this, priority + kCaptureStep, kDualPrimeNewFirst, kDualCameras);
    hICDualPrimeNew->Run(false);
    for (uint64_t camera = 0; camera < kDualCameras; ++camera) {
      if (kDualPrimeNewFirst + camera < channelCount) {
        chDescr[kDualPrimeNewFirst + camera].hIC = hICDualPrimeNew->Camera(camera);
      }
    }
    if (channelCount > CIMAGEFLOW_RCAM_SWIDE) {
      VRM_ASSERT_TEXT(chDescr[CIMAGEFLOW_RCAM_SWIDE].hIC != nullptr,
                      "chDescr[CIMAGEFLOW_RCAM_SWIDE].hIC != 0");
    }
  }
  // The front cameras, on either line: a synchronised pair on channels 2 and 3. Its distortion
  // hand-over to the registry is not built, so it is not given the registry.
  hICDualFront = new CImageCaptureWexaDualFront("ICWrapperDualFront", this, priority + kCaptureStep,
                                                kFrontFirstChannel, kDualCameras);
  hICDualFront->Run(false);
  for (uint64_t camera = 0; camera < kDualCameras; ++camera) {
    const uint64_t c = kFrontFirstChannel + camera;
    if (c < channelCount) {
      chDescr[c].hIC = hICDualFront->Camera(camera);
    }
  }
  if (channelCount > kFrontFirstChannel + 1) {
    VRM_ASSERT_TEXT(chDescr[2].hIC != nullptr, "chDescr[2].hIC != 0");
    VRM_ASSERT_TEXT(chDescr[3].hIC != nullptr, "chDescr[3].hIC != 0");
  }
  TraceMark(eFlowTraceEvent::kLensControllerCreated);

  for (sCommonLocalRaw& set : commonLocalRaw) {
    const uint64_t sizes[] = {0};
    const uint64_t alignments[] = {rawAlignment};
    set.pool = new vrm::CBufferPoolDiscrete("CommonLocalRaw", this, sCommonLocalRaw::kBuffers, 1,
                                            sizes, alignments);
    for (uint64_t c = 0; c < channelCount; ++c) {
      chDescrWexa[c].localRawPools = kLocalRawSetMask;
    }
  }
}

CImageFlowWexa::~CImageFlowWexa() {
  for (uint32_t c = 0; c < channelCount; ++c) {
    DeInit(c);
  }
  delete std::exchange(hICDualFront, nullptr);
  delete std::exchange(hICMultiSync, nullptr);
  delete std::exchange(hICDualPrime, nullptr);
  delete std::exchange(hICDualPrimeNew, nullptr);
  for (uint64_t c = 0; c < channelCount; ++c) {
    chDescr[c].hIC = nullptr;
  }
  for (sCommonLocalRaw& set : commonLocalRaw) {
    // The pool goes first: it waits for its buffers, which lie in the host's memory.
    delete std::exchange(set.pool, nullptr);
    for (uint64_t i = 0; i < set.commonRawBufCount && i < sCommonLocalRaw::kBuffers; ++i) {
      if (set.commonRawBuffer[i] != nullptr && vrm::CSharedMemory::instance != nullptr) {
        vrm::CSharedMemory::instance->Free(set.commonRawBuffer[i]);
      }
      set.commonRawBuffer[i] = nullptr;
    }
    set.commonRawBufCount = 0;
  }
  if (hMotionCapture != nullptr) {
    hMotionCapture->Stop();
    delete std::exchange(hMotionCapture, nullptr);
  }
  hLensController = nullptr;
  if (lensControllerWexa != nullptr) {
    lensControllerWexa->Stop();
    delete std::exchange(lensControllerWexa, nullptr);
  }
  delete[] std::exchange(chDescrWexa, nullptr);
}

CLensController* CImageFlowWexa::LensControllerGet() const { return lensControllerWexa; }

CImageCaptureMultiCamWrapper* CImageFlowWexa::WrapperOf(uint32_t channel, uint64_t* index) const {
  // Multi-sync: channels 0, 1, 4, 5 are its cameras 0 to 3.
  static constexpr uint64_t kMultiSyncIndex[] = {0, 1, 0, 1, 2, 3};
  if (multiSync == 0 || channel >= std::size(kMultiSyncIndex) || channel == 2 || channel == 3) {
    return nullptr;
  }
  *index = kMultiSyncIndex[channel];
  return hICMultiSync;
}

CImageCaptureWexaDualFront* CImageFlowWexa::FrontOf(uint32_t channel, uint64_t* index) const {
  if (channel < kFrontFirstChannel || channel >= kFrontFirstChannel + kDualCameras) {
    return nullptr;
  }
  *index = channel - kFrontFirstChannel;
  return hICDualFront;
}

CImageCaptureWrapper* CImageFlowWexa::PairOf(uint32_t channel, uint64_t* index) const {
  // Channels 2 and 3 are the front pair's; with the dual-prime line, 0 and 1 are the first
  // pair's and 4 and 5 the second's.
  if (CImageCaptureWexaDualFront* front = FrontOf(channel, index)) {
    return front;
  }
  if (multiSync != 0 || channel >= kDualPrimeNewFirst + kDualCameras) {
    return nullptr;
  }
  *index = channel % kDualCameras;
  if (channel < kDualCameras) {
    return hICDualPrime;
  }
  return channel >= kDualPrimeNewFirst ? hICDualPrimeNew : nullptr;
}

CTimeMachine* CImageFlowWexa::TimeMachineGet() const {
  return static_cast<CTimeMachineTamb*>(hTimeMachine);
}

CPDAF* CImageFlowWexa::PDAFGet() const { return static_cast<CPDAF*>(hPDAF); }

CFlowBase* CImageFlowWexa::VideoFlowGet() const { return static_cast<CVideoFlowWexa*>(hVideoFlow); }

CFlowBase* CImageFlowWexa::StillFlowGet() const { return hStillFlowWexa; }

CNccProcWexa* CImageFlowWexa::NccGet() const { return static_cast<CNccProcWexa*>(hNcc); }

CVioProcWexa* CImageFlowWexa::VioGet() const { return static_cast<CVioProcWexa*>(hVio); }

FOD* CImageFlowWexa::FODGet() const { return static_cast<FOD*>(hFOD); }

CKeypointWexa* CImageFlowWexa::KeypointGet() const { return static_cast<CKeypointWexa*>(hKey); }

CFDDcnProcWexa* CImageFlowWexa::FDDcnGet() const { return static_cast<CFDDcnProcWexa*>(hFDDcn); }
CDcnAttnWexa* CImageFlowWexa::ADDcnGet() const { return static_cast<CDcnAttnWexa*>(hADDcn); }

CAICamProcRerove2* CImageFlowWexa::ZAZudGet() const {
  return static_cast<CAICamProcRerove2*>(hZAZud);
}

int CImageFlowWexa::CreateProcessBackEnd() {
  // Each step makes its filter where its class is in this image; the others stay null, and every
  // user of theirs tests for them.
  char name[kNameSize];
  hFlowCtrl = nullptr;
  if (hTimeMachine == nullptr) {
    hTimeMachine =
        new CTimeMachineTamb(NameAppend(name, "TimeMachine"), this, priority + kTimeMachineStep,
                             kTimeMachineFrames, kTimeMachineSyncFrames);
    TraceMark(eFlowTraceEvent::kTimeMachineCreated);
  }
  // Phase detection runs on a priority of its own, for every channel of the flow.
  if (hPDAF == nullptr) {
    auto* pdaf = new CPDAF(NameAppend(name, "PDAF"), this, kPDAFPriority, CPDAF::kChannels);
    pdaf->rpcSetupChanged();
    hPDAF = pdaf;
    TraceMark(eFlowTraceEvent::kPDAFCreated);
  }
  if (hVideoFlow == nullptr) {
    hVideoFlow = new CVideoFlowWexa(NameAppend(name, "VFlow"), this, priority + kVideoFlowStep,
                                    channelCount, channelCount);
    TraceMark(eFlowTraceEvent::kVideoFlowCreated);
  }
  // Stills and reprocessed frames run on a flow of their own, made as the video flow is.
  if (hStillFlow == nullptr) {
    hStillFlowWexa = new CVideoFlowWexa(NameAppend(name, "SFlow"), this, priority + kStillFlowStep,
                                        channelCount, channelCount);
    hStillFlow = hStillFlowWexa;
    TraceMark(eFlowTraceEvent::kStillFlowCreated);
  }
  if (hUserAgent == nullptr) {
    hUserAgent =
        new CIspEngineAgentWexa(NameAppend(name, "UserAgent"), this, priority + kUserAgentStep,
                                kUserAgentCommands, kUserAgentChannels);
    TraceMark(eFlowTraceEvent::kUserAgentCreated);
  }
  if (hKey == nullptr) {
    hKey = new CKeypointWexa(NameAppend(name, "Key"), this, priority + kKeyStep, kKeyMessages,
                             kKeyChannels);
    TraceMark(eFlowTraceEvent::kKeyCreated);
  }
  if (hFDDcn == nullptr) {
    hFDDcn = new CFDDcnProcWexa(NameAppend(name, "FDDcn"), this, priority + kFDDcnStep, kFDDcnValue,
                                kFDDcnChannels);
    TraceMark(eFlowTraceEvent::kFDDcnCreated);
  }
  if (hADDcn == nullptr) {
    hADDcn = new CDcnAttnWexa(NameAppend(name, "ADDcn"), this, priority + kADDcnStep, kFDDcnValue,
                              kFDDcnChannels);
    TraceMark(eFlowTraceEvent::kADDcnCreated);
  }
  if (hZAZud == nullptr) {
    hZAZud = new CAICamProcRerove2(NameAppend(name, "ZAZud"), this, kZAZudPriority, kZAZudValue,
                                   kZAZudChannels);
    TraceMark(eFlowTraceEvent::kZAZudCreated);
  }
  if (hVio == nullptr) {
    hVio = new CVioProcWexa(NameAppend(name, "Vio"), this, kVioPriority, kVioWord, kVioChannels);
    TraceMark(eFlowTraceEvent::kVioCreated);
  }
  // The depth filter and the calibration task that it hands its wide-superwide fittings to.
  if (hPDE == nullptr) {
    hPDEProc = new CPDEProc("PDE", this, priority + kDepthStep, 0);
    hPDE = hPDEProc;
    TraceMark(eFlowTraceEvent::kPDECreated);
    auto* task = new CPCEAlgoProcessor("PCEAlgoT", this, priority + kPCEAlgoStep, 0);
    hPCEAlgo = task;
    TraceMark(eFlowTraceEvent::kAlgoCtrlCreated);
    hPDEProc->UpdatePCEAlgoPtr(task);
  }
  if (hFOD == nullptr) {
    hFOD = new FOD("FOD", this, priority + kFODStep, kFODChannels);
    TraceMark(eFlowTraceEvent::kFODCreated);
  }
  if (hNcc == nullptr) {
    hNcc = new CNccProcWexa("NCC", this, priority + kNccStep, kNccWord, kNccChannels);
  }
  // The focus filter serves every channel from channel 0.
  if (hAFDualPrime == nullptr) {
    hAFDualPrime =
        new CAFOrvak(NameAppend(name, "AFDualPrime"), this, priority + kFocusStep, 0, channelCount);
  }
  if (hAlgoCtrl == nullptr) {
    hAlgoCtrlWexa = new CAlgoControlWexa("AlgoCtrl", this, priority + kAlgoCtrlStep,
                                         kAlgoControlQueueDepth, channelCount);
    hAlgoCtrl = hAlgoCtrlWexa;
    TraceMark(eFlowTraceEvent::kAlgoCtrlCreated);
  }
  // The controller reaches the algorithm control through three adapters, every channel through
  // the one algorithm control with its own channel number.
  if (hAlgoBayerProc == nullptr) {
    hAlgoBayerProc = new CAlgoControlBayerProc(NameAppend(name, "AlgoCtrlBayerProc"), this,
                                               channelCount, kAlgoControlMappingShared);
    hAlgoBayerProc->InitHandle(0, hAlgoCtrl, nullptr);
  }
  if (hAlgoNoiClrProc == nullptr) {
    hAlgoNoiClrProc = new CAlgoControlNoiClrProc(NameAppend(name, "AlgoCtrlNoiClrProc"), this,
                                                 channelCount, kAlgoControlMappingShared);
    hAlgoNoiClrProc->InitHandle(0, hAlgoCtrl, nullptr);
  }
  if (hAlgoBESProc == nullptr) {
    hAlgoBESProc = new CAlgoControlBESProc(NameAppend(name, "AlgoCtrlBESProc"), this, channelCount,
                                           kAlgoControlMappingShared);
    hAlgoBESProc->InitHandle(0, hAlgoCtrl, nullptr);
  }
  TraceMark(eFlowTraceEvent::kBackEndInited);
  return 0;
}

int CImageFlowWexa::DeleteProcessBackEnd() {
  hStillFlowWexa = nullptr;
  delete std::exchange(hStillFlow, nullptr);
  delete std::exchange(hVideoFlow, nullptr);
  hAlgoCtrlWexa = nullptr;
  delete std::exchange(hAlgoCtrl, nullptr);
  delete std::exchange(hAFDualPrime, nullptr);
  delete std::exchange(hAEIR, nullptr);
  delete std::exchange(hAE02, nullptr);
  delete std::exchange(hAE00, nullptr);
  delete std::exchange(hAWBFRGB, nullptr);
  delete std::exchange(hAWBBRGB, nullptr);
  delete std::exchange(hUserAgent, nullptr);
  delete std::exchange(hFDDcn, nullptr);
  delete std::exchange(hADDcn, nullptr);
  delete std::exchange(hKey, nullptr);
  delete std::exchange(hZAZud, nullptr);
  delete std::exchange(hVio, nullptr);
  delete std::exchange(hNcc, nullptr);
  delete std::exchange(hAlgoBESProc, nullptr);
  delete std::exchange(hAlgoNoiClrProc, nullptr);
  delete std::exchange(hAlgoBayerProc, nullptr);
  delete std::exchange(hPDAF, nullptr);
  hPDEProc = nullptr;
  delete std::exchange(hPDE, nullptr);
  delete std::exchange(hPCEAlgo, nullptr);
  delete std::exchange(hFOD, nullptr);
  delete std::exchange(hTimeMachine, nullptr);
  // The channels' shared filters were these.
  for (uint64_t c = 0; c < channelCount; ++c) {
    chDescr[c].hAE = nullptr;
    chDescr[c].hAWB = nullptr;
    chDescr[c].hAF = nullptr;
  }
  return 0;
}

CFEStat* CImageFlowWexa::FEStatGet(uint32_t channel) const {
  return channel < channelCount ? chDescrWexa[channel].hFEStat : nullptr;
}

void CImageFlowWexa::MotionCaputreInputInfoGet(vrm::CBufferPool** pool, vrm::CPipe** pipe) {
  if (pool == nullptr || pipe == nullptr) {
    return;
  }
  *pool = nullptr;
  *pipe = nullptr;
  if (descrCommon != nullptr && descrCommon->motionCapturePool != nullptr) {
    *pool = descrCommon->motionCapturePool[2];
    *pipe = descrCommon->motionCaptureInPipe;
  }
}

void CImageFlowWexa::Info() const {
  CImageFlow::Info();
  InfoPrint("  RawProc = %p, [%s]\n", static_cast<const void*>(hAlgoBayerProc),
            NameOf(hAlgoBayerProc));
  InfoPrint("  NoiClrProc = %p, [%s]\n", static_cast<const void*>(hAlgoNoiClrProc),
            NameOf(hAlgoNoiClrProc));
  InfoPrint("  BESProc = %p, [%s]\n", static_cast<const void*>(hAlgoBESProc), NameOf(hAlgoBESProc));
}

}  // namespace irisk
