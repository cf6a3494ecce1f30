// The generation-12 flow's set-up: the exposure and white-balance filters, the flow-wide pools and
// buffers, the channels' statistics filters, each channel's own filters, and the start and stop of
// a channel's camera.

#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include "base/fourcc.h"
#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/CAlgoControlFEStat.h"
#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/proxies/CAEBase.h"
#include "irisk/bases/proxies/CAFBase.h"
#include "irisk/bases/proxies/CAFilterBase.h"
#include "irisk/bases/proxies/CAWBBase.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/capture/CImageCaptureWexaMultiSyncCams.h"
#include "irisk/capture/gen12/CImageCaptureWexaDualFront.h"
#include "irisk/capture/gen12/CImageCaptureWexaDualPrime.h"
#include "irisk/depthhist/CDepthHistProc.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/engine/CIspEngineClient.h"
#include "irisk/exposure/CAEOrvak.h"
#include "irisk/exposure/CAEOrvakIR.h"
#include "irisk/flow/CFlowBase.h"
#include "irisk/flow/CImageFlowWexa.h"
#include "irisk/lens/CLensController.h"
#include "irisk/lensshading/CLSC2.h"
#include "irisk/motion/CMotionCaptureLUMO.h"
#include "irisk/pdaf/afeproc/CAFEProc.h"
#include "irisk/stats/CDPCOrvakSule.h"
#include "irisk/stats/CFEStatWexa.h"
#include "irisk/stats/CVisionResizeWexa.h"
#include "irisk/tone/CLTM.h"
#include "irisk/tone/CToneCurve.h"
#include "irisk/whitebalance/CAWBOrvak.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/io/CFilter.h"
#include "vrm/io/CPipe.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

enum class ePoolKind : uint8_t { kStatic, kDiscrete };
enum ePoolMemory : uint8_t { kHeap, kHost };

/// A flow-wide pool of Setup. Sizes of 0 are set later, when the buffers are requested.
struct sCommonPoolRow {
  eImageFlowCommonPool which;
  const char* suffix;
  ePoolKind kind;
  uint8_t planes;
  uint16_t count;
  uint32_t size;
  uint32_t alignment;
  uint32_t stride;
  ePoolMemory memory;
  uint32_t tag;
  uint32_t cacheMode;
  void* sImageFlowDescrCommon::*buffer;  // where the host's block is kept
  const char* missing;                   // the assertion when the host refuses it
};

constexpr uint32_t kMeshGridSizeTag = 0;  // MeshGrid's size is the sensor's, computed below

using C = sImageFlowDescrCommon;
const sCommonPoolRow kCommonPoolRows[] = {
    {kCommonFEPThumb, "FEPThumb", ePoolKind::kStatic, 1, 87, 0, 64, 0, kHeap, 0, 0, nullptr,
     nullptr},
    {kCommonTMMeta, "TMMeta", ePoolKind::kStatic, 1, 12, 10816, 8, 0, kHeap, 0, 0, nullptr,
     nullptr},
    {kCommonHueMap, "HueMap", ePoolKind::kStatic, 1, 87, 0, 64, 0, kHeap, 0, 0, nullptr, nullptr},
    {kCommonVFlowDPCStat, "VFlowDPCStat", ePoolKind::kStatic, 1, 16, 16444, 64, 0, kHeap, 0, 0,
     nullptr, nullptr},
    {kCommonRgbHist2Tone, "rgbHist2Tone", ePoolKind::kStatic, 1, 6, 4096, 8, 0, kHeap, 0, 0,
     nullptr, nullptr},
    {kCommonStaticDPC, "staticDPC", ePoolKind::kStatic, 1, 16, 2400, 64, 0, kHeap, 0, 0, nullptr,
     nullptr},
    {kCommonVFlowVisSDetKey, "VFlowVisSDetKey", ePoolKind::kStatic, 1, 12, 16580, 64, 0, kHost,
     base::FourCc("VKEY"), vrm::CSharedMemory::kCached, &C::visSDetKeyBuffer,
     "descrCommon->visSDetKeyBuffer"},
    {kCommonVFlowPDE, "VFlowPDE", ePoolKind::kStatic, 1, 16, 0, 64, 0, kHeap, 0, 0, nullptr,
     nullptr},
    {kCommonPCEAFDX, "PCEAFDX", ePoolKind::kStatic, 1, 1, 115200, 64, 576, kHost,
     base::FourCc("PAFD"), vrm::CSharedMemory::kCached, &C::pdeDxAfBuffer,
     "descrCommon->pdeDxAfBuffer"},
    {kCommonPCEAFSCORE, "PCEAFSCORE", ePoolKind::kStatic, 1, 1, 64000, 64, 320, kHost,
     base::FourCc("PAFS"), vrm::CSharedMemory::kCached, &C::pdeScoreAfBuffer,
     "descrCommon->pdeScoreAfBuffer"},
    {kCommonPCEALGOB, "PCEALGOB", ePoolKind::kStatic, 1, 1, 13160, 64, 13160, kHost,
     base::FourCc("GMSL"), vrm::CSharedMemory::kCached, &C::pdeGmsLoopInBuffer,
     "descrCommon->pdeGmsLoopInBuffer"},
    {kCommonPCEGMS, "PCEGMS", ePoolKind::kStatic, 1, 2, 64064, 64, 64064, kHost,
     base::FourCc("GMSB"), vrm::CSharedMemory::kCached, &C::pdeGmsInternalBuffer,
     "descrCommon->pdeGmsInternalBuffer"},
    {kCommonDownScaleRaw, "DownScaleRaw", ePoolKind::kStatic, 1, 12, 114688, 64, 448, kHost,
     base::FourCc("VRAW"), vrm::CSharedMemory::kUncached, &C::downScaleRawBuffer,
     "descrCommon->downScaleRawBuffer"},
    {kCommonIRPDE, "IRPDE", ePoolKind::kStatic, 1, 3, 0, 64, 0, kHeap, 0, 0, nullptr, nullptr},
    {kCommonHPPGainGrid, "HPPGainGrid", ePoolKind::kStatic, 1, 10, 18816, 64, 3136, kHeap, 0, 0,
     nullptr, nullptr},
    {kCommonMeshGrid, "MeshGrid", ePoolKind::kStatic, 1, 10, kMeshGridSizeTag, 64, 0, kHeap, 0, 0,
     nullptr, nullptr},
    {kCommonAlgoBuf, "algoBuf", ePoolKind::kStatic, 1, 12, 120, 64, 0, kHeap, 0, 0, nullptr,
     nullptr},
    {kCommonSBSLow, "SBSLow", ePoolKind::kDiscrete, 2, 4, 0, 0, 0, kHeap, 0, 0, nullptr, nullptr},
    {kCommonSBSHigh, "SBSHigh", ePoolKind::kDiscrete, 4, 4, 0, 0, 0, kHeap, 0, 0, nullptr, nullptr},
    {kCommonAuxsclPyrY, "AuxsclPyrY", ePoolKind::kDiscrete, 4, 5, 0, 0, 0, kHeap, 0, 0, nullptr,
     nullptr},
    {kCommonAuxsclPyrUV, "AuxsclPyrUV", ePoolKind::kDiscrete, 4, 5, 0, 0, 0, kHeap, 0, 0, nullptr,
     nullptr},
    {kCommonClrBeTile, "ClrBeTile", ePoolKind::kDiscrete, 2, 2, 0, 0, 0, kHeap, 0, 0, nullptr,
     nullptr},
    {kCommonAuxsclPyrScale0, "AuxsclPyrScale0", ePoolKind::kDiscrete, 1, 4, 0, 0, 0, kHeap, 0, 0,
     nullptr, nullptr},
};
static_assert(std::size(kCommonPoolRows) == kCommonPools);

constexpr uint32_t kFEStatQueue = 96;
/// The infrared camera, which the infrared exposure filter serves.
constexpr uint64_t kInfraredChannel = 3;

/// Boards whose depth engine has an infrared input.
bool BoardHasIRPDE(uint32_t board) {
  return board == 172 || board == 173 || board == 175 || board == 6;
}

/// The mesh grid of the largest sensor: one 8-byte cell per 32 x 32 pixels and a border.
uint64_t MeshGridBytes() {
  uint64_t width = 4224;
  uint64_t height = 3176;
  if (CSystemConfigurator* configurator = CSystemConfigurator::instance) {
    width = configurator->HwLimitCGet();
    height = configurator->HwLimitDGet();
  }
  return ((width + 31) / 32 * 8 + 16) * ((height + 31) / 32 + 2);
}

}  // namespace

int CImageFlowWexa::SetupAE() {
  TraceMark(eFlowTraceEvent::kSetupAEStart);
  char name[kNameSize];
  if (hAEIR == nullptr) {
    auto* infrared = new CAEOrvakIR(NameAppend(name, "AEIR", 3), this, priority + kExposureStep,
                                    kInfraredChannel, eAEMultiChUseCase{1});
    infrared->MotionCaptureSet(MotionCaptureGet());
    hAEIR = infrared;
  }
  if (hAE02 == nullptr) {
    hAE02 = new CAEOrvak(NameAppend(name, "AE", 2), this, priority + kExposureStep,
                         eAEMultiChUseCase{2});
  }
  if (hAE00 == nullptr) {
    hAE00 = new CAEOrvak(NameAppend(name, "AE", 0), this, priority + kExposureStep,
                         eAEMultiChUseCase{5});
  }
  CAEBase* const byChannel[] = {hAE00, hAE00, hAE02, hAEIR, hAE00, hAE00};
  for (uint64_t c = 0; c < channelCount && c < std::size(byChannel); ++c) {
    chDescr[c].hAE = byChannel[c];
  }
  TraceMark(eFlowTraceEvent::kSetupAEEnd);
  return 0;
}

int CImageFlowWexa::SetupAWB() {
  TraceMark(eFlowTraceEvent::kSetupAWBStart);
  // The front camera's filter serves channel 2; the rear one channels 0, 1 and 4.
  char name[kNameSize];
  if (hAWBFRGB == nullptr) {
    hAWBFRGB =
        new CAWBOrvak(NameAppend(name, "AWBFRGB", 2), this, priority + kAWBStep, kAWBUseCaseFront);
  }
  if (hAWBBRGB == nullptr) {
    hAWBBRGB =
        new CAWBOrvak(NameAppend(name, "AWBBRGB", 0), this, priority + kAWBStep, kAWBUseCaseRear);
  }
  CAWBBase* const byChannel[] = {hAWBBRGB, hAWBBRGB, hAWBFRGB, nullptr, hAWBBRGB, nullptr};
  for (uint64_t c = 0; c < channelCount && c < std::size(byChannel); ++c) {
    chDescr[c].hAWB = byChannel[c];
  }
  TraceMark(eFlowTraceEvent::kSetupAWBEnd);
  return 0;
}

// The motion link's pools and pipes: its input "MotionIn" with the pool that the host's motion
// entries are copied into, its frame pool "MotionOut", and one output per channel for the
// capture filters and one per lens-controller channel.
void CImageFlowWexa::MotionLinkSetup() {
  if (hMotionCapture == nullptr || descrCommon->motionCapturePool != nullptr) {
    return;
  }
  constexpr uint64_t kMotionBuffers = 4;
  constexpr uint64_t kMotionPipeDepth = 3;
  const uint64_t sizes[] = {sizeof(sMotionDataMeta)};
  const uint64_t alignments[] = {8};
  char name[kNameSize];
  descrCommon->motionCapturePool = new vrm::CBufferPool* [kMotionCapturePools] {};
  VRM_ASSERT_TEXT(descrCommon->motionCapturePool != nullptr, "descrCommon->motionCapturePool != 0");
  vrm::CBufferPool** pools = descrCommon->motionCapturePool;
  pools[CMOTIONCAPTURE_POOL_FRAME] = new vrm::CBufferPoolStatic(
      NameAppend(name, "00MotionOut"), this, kMotionBuffers, 1, sizes, alignments);
  VRM_ASSERT_TEXT(pools[CMOTIONCAPTURE_POOL_FRAME] != nullptr,
                  "descrCommon->motionCapturePool[CMOTIONCAPTURE_POOL_FRAME] != 0");
  pools[kMotionCaptureInPool] = new vrm::CBufferPoolStatic(NameAppend(name, "00MotionIn"), this,
                                                           kMotionBuffers, 1, sizes, alignments);
  descrCommon->motionCaptureInPipe =
      new vrm::CPipe(NameAppend(name, "MotionIn"), this, kMotionPipeDepth);
  hMotionCapture->BindInput(0, descrCommon->motionCaptureInPipe);
  hMotionCapture->BindBufferPool(0, pools[CMOTIONCAPTURE_POOL_FRAME]);
  descrCommon->motionCaptureOutuPipe = new vrm::CPipe* [motionOutCount] {};
  VRM_ASSERT_TEXT(descrCommon->motionCaptureOutuPipe != nullptr,
                  "descrCommon->motionCaptureOutuPipe != 0");
  for (uint64_t pin = 0; pin < motionOutCount; ++pin) {
    char suffix[kNameSize];
    if (pin < channelCount) {
      std::snprintf(suffix, sizeof suffix, "MotionOut%zu", static_cast<size_t>(pin));
    } else {
      std::snprintf(suffix, sizeof suffix, "Motion2LensController%zu",
                    static_cast<size_t>(pin - channelCount));
    }
    vrm::CPipe* pipe = new vrm::CPipe(NameAppend(name, suffix), this, kMotionPipeDepth);
    descrCommon->motionCaptureOutuPipe[pin] = pipe;
    VRM_ASSERT_TEXT(descrCommon->motionCaptureOutuPipe[pin] != nullptr,
                    "descrCommon->motionCaptureOutuPipe[pin] != 0");
    hMotionCapture->BindOutput(pin, pipe);
  }
}

void CImageFlowWexa::MotionLinkTearDown() {
  if (hMotionCapture == nullptr || descrCommon->motionCapturePool == nullptr) {
    return;
  }
  vrm::CBufferPool** pools = descrCommon->motionCapturePool;
  hMotionCapture->BindBufferPool(0, nullptr);
  for (uint64_t c = 0; c < channelCount; ++c) {
    BindPin(BindeeOf(kTargetIC, static_cast<uint32_t>(c)), static_cast<uint32_t>(c), ePin::kInput,
            0, CIC_INPUT_MOTION, nullptr);
  }
  // The lens controller outlives the flow's set-up, and a channel may still be bound to it: its
  // motion input lets its pipe go before the pipe does, or the next bind of that input would
  // reach a pipe that is gone.
  if (hLensController != nullptr) {
    for (uint32_t c = 0; c < kLensControllerChannels && c < channelCount; ++c) {
      BindPin(BindeeOf(kTargetLensController, c), c, ePin::kInput, 0, kLensControllerMotionInput,
              nullptr);
    }
  }
  for (uint64_t pin = 0; pin < motionOutCount; ++pin) {
    hMotionCapture->BindOutput(pin, nullptr);
    delete std::exchange(descrCommon->motionCaptureOutuPipe[pin], nullptr);
  }
  delete[] std::exchange(descrCommon->motionCaptureOutuPipe, nullptr);
  hMotionCapture->BindInput(0, nullptr);
  delete std::exchange(descrCommon->motionCaptureInPipe, nullptr);
  delete std::exchange(pools[CMOTIONCAPTURE_POOL_FRAME], nullptr);
  delete std::exchange(pools[kMotionCaptureInPool], nullptr);
  delete[] std::exchange(descrCommon->motionCapturePool, nullptr);
}

int CImageFlowWexa::Setup() {
  TraceMark(eFlowTraceEvent::kSetupStart);
  if (descrCommon == nullptr) {
    descrCommon = new sImageFlowDescrCommon();
  }
  VRM_ASSERT_TEXT(descrCommon != nullptr, "descrCommon != 0");
  MotionLinkSetup();

  const bool irPde = BoardHasIRPDE(BoardIdentityGet().board);
  char name[kNameSize];
  for (const sCommonPoolRow& row : kCommonPoolRows) {
    if (commonPools[row.which] != nullptr || (row.which == kCommonIRPDE && !irPde)) {
      continue;
    }
    NameAppend(name, row.suffix);
    uint64_t sizes[4] = {row.size, row.size, row.size, row.size};
    uint64_t alignments[4] = {row.alignment, row.alignment, row.alignment, row.alignment};
    uint64_t strides[4] = {row.stride, row.stride, row.stride, row.stride};
    if (row.which == kCommonMeshGrid) {
      sizes[0] = MeshGridBytes();
    }
    if (row.which == kCommonIRPDE) {
      descrCommon->irDepthBuffer = nullptr;
    }
    if (row.kind == ePoolKind::kDiscrete) {
      commonPools[row.which] =
          new vrm::CBufferPoolDiscrete(name, this, row.count, row.planes, sizes, alignments);
    } else if (row.memory == kHost) {
      const uint64_t bytes =
          vrm::CBufferPoolStatic::PoolSizeGet(row.count, row.planes, sizes, alignments);
      void* block =
          vrm::CSharedMemory::instance != nullptr
              ? vrm::CSharedMemory::instance->Malloc(bytes, row.tag, this, nullptr, row.cacheMode)
              : nullptr;
      VRM_ASSERT_TEXT(block != nullptr, row.missing);
      descrCommon->*row.buffer = block;
      commonPools[row.which] = new vrm::CBufferPoolStatic(name, this, block, bytes, row.count,
                                                          row.planes, sizes, alignments, strides);
    } else {
      commonPools[row.which] =
          new vrm::CBufferPoolStatic(name, this, row.count, row.planes, sizes, alignments, strides);
    }
  }
  TraceMark(eFlowTraceEvent::kCommonBufPoolCreated);

  // Each channel's statistics filter, and its focus-engine processor where the sensor has phase
  // detection in the focus engine.
  for (uint64_t c = 0; c < channelCount; ++c) {
    sImageFlowChDescrWexa& w = chDescrWexa[c];
    if (w.hFEStat == nullptr) {
      w.hFEStat = new CFEStatWexa(NameAppend(name, "FEStat", static_cast<int>(c)), this,
                                  priority + kFEStatStep, kFEStatQueue, static_cast<uint32_t>(c));
    }
    if (HasPhaseDetection(static_cast<uint32_t>(c))) {
      if (w.hAFEProc == nullptr) {
        w.hAFEProc = new CAFEProcWexa(NameAppend(name, "AFEProc", static_cast<int>(c)), this,
                                      priority + kFEStatStep, c);
      }
    } else {
      delete std::exchange(w.hAFEProc, nullptr);
    }
  }
  TraceMark(eFlowTraceEvent::kFEStatCreated);
  return 0;
}

int CImageFlowWexa::TearDown() {
  if (descrCommon == nullptr) {
    return 0;
  }
  for (uint64_t c = 0; c < channelCount; ++c) {
    delete std::exchange(chDescrWexa[c].hFEStat, nullptr);
    delete std::exchange(chDescrWexa[c].hAFEProc, nullptr);
  }
  // The pools first: each waits for its buffers, some of which lie in the host's blocks.
  for (vrm::CBufferPool*& pool : commonPools) {
    delete std::exchange(pool, nullptr);
  }
  delete std::exchange(ctfSharedPool, nullptr);
  for (void* sImageFlowDescrCommon::*block :
       {&C::visSDetKeyBuffer, &C::downScaleRawBuffer, &C::irDepthBuffer, &C::pdeDxAfBuffer,
        &C::pdeScoreAfBuffer, &C::pdeGmsLoopInBuffer, &C::pdeGmsInternalBuffer, &C::pdeBuffer,
        &C::irBuffer}) {
    if (descrCommon->*block != nullptr && vrm::CSharedMemory::instance != nullptr) {
      vrm::CSharedMemory::instance->Free(descrCommon->*block);
    }
    descrCommon->*block = nullptr;
  }
  MotionLinkTearDown();
  // The lens controller lets its channels' drivers go and stops.
  if (CLensController* lens = LensControllerGet()) {
    lens->TearDown();
  }
  delete std::exchange(descrCommon, nullptr);
  return 0;
}

int CImageFlowWexa::Init(uint32_t channel) {
  if (channel >= channelCount) {
    return 0;
  }
  sImageFlowChDescr& d = chDescr[channel];
  sImageFlowChDescrWexa& w = chDescrWexa[channel];
  if (d.initialised == 0) {
    // The buffer records start empty; the filters made by Setup and the local-raw choice stay.
    CFEStat* feStat = w.hFEStat;
    vrm::CFilter* afeProc = w.hAFEProc;
    const uint32_t localRawPools = w.localRawPools;
    w = sImageFlowChDescrWexa{};
    w.hFEStat = feStat;
    w.hAFEProc = afeProc;
    w.localRawPools = localRawPools;

    d.hAF = hAFDualPrime;
    if (d.sensorByte2 != 0 && d.hAF != nullptr) {
      w.afHistoryResult = static_cast<uint64_t>(d.hAF->AllocateAFHistoryBuffers(channel, 1, true));
    }
    char name[kNameSize];
    d.hLSC = new CLSC2(NameAppend(name, "LSC2", channel), this, priority + kLSCStep);
    d.hToneCurve = new CToneCurve(NameAppend(name, "ToneCurve", static_cast<int>(channel)), this,
                                  priority + kToneCurveStep);
    d.hDpc =
        new CDPCOrvakTamb(NameAppend(name, "DPC", channel), this, priority + kDpcStep, channel);
    d.hLTM =
        new CLTMWexa(NameAppend(name, "LTM", static_cast<int>(channel)), this, CLTMWexa::kPriority);
    if (channel == CIMAGEFLOW_RCAM_DEPTH) {
      d.hDepthHist = new CDepthHistProc(NameAppend(name, "DepthHist", channel), this,
                                        priority + kDepthHistStep);
    }
    // The IR output is for a camera whose focus history was not asked for, or not made.
    const bool ir = w.afHistoryResult == 0 && d.sensorByte0 != 0 && d.sensorWord == 1;
    w.hVisionResize =
        new CVisionResizeWexa(NameAppend(name, "VisionRes", channel), this,
                              priority + kVisionResizeStep, kVisionResizeCreator, channel, ir, 0);
    TraceMark(eFlowTraceEvent::kVisResCreated);
    // The statistics control adapter starts with the algorithm control and the statistics filter;
    // connecting the channel's statistics chooses between them.
    w.hAlgoFEStat = new CAlgoControlFEStat(NameAppend(name, "AlgoCtrlFEStat", channel), this,
                                           kAlgoFEStatPriority, kAlgoFEStatDepth, channel);
    TraceMark(eFlowTraceEvent::kAlgoFEStatCreated);
    w.hAlgoFEStat->InitHandle(hAlgoCtrl, nullptr, w.hFEStat, channel, 0);

    {
      vrm::os::ResourceLock(mutex);
      w.pIspEngClient =
          new CIspEngineClientWexa(NameAppend(name, "IspEngClient", channel), this, 6, 1);
      vrm::os::ResourceUnlock(mutex);
    }
    VRM_ASSERT_TEXT(w.pIspEngClient != nullptr, "chDescrWexa[ch].pIspEngClient != 0");
    TraceMark(eFlowTraceEvent::kIspEngineClientCreated);
    if (hAlgoCtrl != nullptr) {
      hAlgoCtrl->DownstreamInit(channel, VideoFlowGet(), StillFlowGet(), w.pIspEngClient);
      TraceMark(eFlowTraceEvent::kAlgoDownstreamInit);
    }
    // No memory-dump service is in this image to take the channel's filters.
    d.initialised = 1;
  }
  TraceMark(eFlowTraceEvent::kImageFlowInited);
  return 0;
}

CLSC* CImageFlowWexa::LSCGet(uint32_t channel) const {
  // Init makes every channel's lens-shading filter of this one class.
  return channel < channelCount ? static_cast<CLSC*>(chDescr[channel].hLSC) : nullptr;
}

CDPCOrvak* CImageFlowWexa::DpcGet(uint32_t channel) const {
  // Init makes every channel's filter of this one class.
  return channel < channelCount ? static_cast<CDPCOrvak*>(chDescr[channel].hDpc) : nullptr;
}

CToneCurve* CImageFlowWexa::ToneCurveGet(uint32_t channel) const {
  // Init makes every channel's tone-curve filter of this one class.
  return channel < channelCount ? static_cast<CToneCurve*>(chDescr[channel].hToneCurve) : nullptr;
}

CVisionResize* CImageFlowWexa::VisionResizeGet(uint32_t channel) const {
  return channel < channelCount ? static_cast<CVisionResize*>(chDescrWexa[channel].hVisionResize)
                                : nullptr;
}

int CImageFlowWexa::DeInit(uint32_t channel) {
  if (channel >= channelCount || chDescr[channel].initialised == 0) {
    return 0;
  }
  sImageFlowChDescr& d = chDescr[channel];
  sImageFlowChDescrWexa& w = chDescrWexa[channel];
  delete std::exchange(w.pIspEngClient, nullptr);
  delete std::exchange(w.hVisionResize, nullptr);
  delete std::exchange(w.hAlgoFEStat, nullptr);
  delete std::exchange(d.hLTM, nullptr);
  delete std::exchange(d.hDpc, nullptr);
  delete std::exchange(d.hToneCurve, nullptr);
  delete std::exchange(d.hLSC, nullptr);
  if (channel == CIMAGEFLOW_RCAM_DEPTH) {
    delete std::exchange(d.hDepthHist, nullptr);
  }
  d.initialised = 0;
  return 0;
}

int CImageFlowWexa::SetupHardware(uint32_t channel) {
  // A camera that is up already (its channel initialised by an earlier set-up) is not started
  // again: a second start would have no wait to match it.
  uint64_t index = 0;
  if (channel >= channelCount || chDescr[channel].initialised != 0) {
    return 0;
  }
  // With the multi-sync line the first front camera's rails are not switched by its wrapper: they
  // must be up before it starts.
  if (channel == 2 && multiSync != 0 && CPowerSupply::instance != nullptr) {
    CPowerSupply::instance->TurnOnPower(2, kRailAll);
    CPowerSupply::instance->WaitHWReady();
  }
  if (CImageCaptureWrapper* pair = PairOf(channel, &index)) {
    pair->ChannelStartAsync(index);
  } else if (CImageCaptureMultiCamWrapper* wrapper = WrapperOf(channel, &index)) {
    wrapper->ChannelStartAsync(index);
  }
  return 0;
}

int CImageFlowWexa::WaitHardware(uint32_t channel) {
  uint64_t index = 0;
  if (CImageCaptureWrapper* pair = PairOf(channel, &index)) {
    pair->WaitForAsyncStartDone(index);
    return 0;
  }
  CImageCaptureMultiCamWrapper* wrapper = WrapperOf(channel, &index);
  if (wrapper == nullptr) {
    return 0;
  }
  // The multi-sync wrapper takes the system channel and finds its camera itself; the others
  // their camera index.
  wrapper->WaitForAsyncStartDone(wrapper == hICMultiSync ? channel : index);
  // The first two cameras hand the lens controller their focus actuator, stabiliser and sensor;
  // after the second, the two exchange their extrinsic calibration. The depth camera's histogram
  // filter gets the camera's sensor and strobe.
  if (CLensController* lens = LensControllerGet();
      lens != nullptr && wrapper == hICMultiSync && channel < kLensCameras) {
    LensDevicesSetup(*lens, channel, hICMultiSync->Core(index));
  }
  if (wrapper == hICMultiSync && channel == CIMAGEFLOW_RCAM_DEPTH &&
      chDescr[channel].hDepthHist != nullptr) {
    CImageCaptureCore* core = hICMultiSync->Core(index);
    auto* strobe =
        core != nullptr ? static_cast<CStrobeDriver*>(core->Device(kDeviceStrobe)) : nullptr;
    static_cast<CDepthHistProc*>(chDescr[channel].hDepthHist)
        ->SetupDeviceByChannel(channel, core != nullptr ? core->ImageSensorGet(channel) : nullptr,
                               strobe);
  }
  return 0;
}

void CImageFlowWexa::LensDevicesSetup(CLensController& lens, uint32_t channel,
                                      CImageCaptureCore* core) {
  auto* focus = core != nullptr ? static_cast<CAutoFocusDevice*>(core->Device(kDeviceFocusActuator))
                                : nullptr;
  if (focus == nullptr) {
    return;
  }
  // The multi-sync line has no further device to give as the context.
  lens.SetupLensDeviceByChannel(channel, focus, core->OisDevice(), core->ImageSensorGet(channel),
                                nullptr);
  if (channel == CIMAGEFLOW_RCAM_TELE) {
    lens.NVMDataExchange();
  }
}

int CImageFlowWexa::TeardownHardware(uint32_t channel) {
  uint64_t index = 0;
  if (CImageCaptureWrapper* pair = PairOf(channel, &index)) {
    pair->vrm::CMultiFilter::ChannelStop(index, kCameraStopTicks);
  } else if (CImageCaptureMultiCamWrapper* wrapper = WrapperOf(channel, &index)) {
    wrapper->vrm::CMultiFilter::ChannelStop(index, kCameraStopTicks);
  }
  return 0;
}

}  // namespace irisk
