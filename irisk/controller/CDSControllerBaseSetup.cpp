// A channel's set-up and tear-down, the selection of a sensor configuration, the channel reset,
// the capture filter's local raw buffers, and the start values of the control loops.

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/arithmetic.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/controller_trace.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/bases/proxies/CAEBase.h"
#include "irisk/bases/proxies/CAWBBase.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/CDSControllerBase.h"
#include "irisk/controller/pool_kinds.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/drivers/frontend/CConfigDrv.h"
#include "irisk/exposure/CAEOrvak.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/records/capture_replies.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/whitebalance/CAWBOrvak.h"
#include "vrm/buffers/CBufferPoolDynamic.h"
#include "vrm/buffers/CBufferPoolDynamicManagerSynch.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/io/CPipe.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// Builds, configures and dismantles the state of one camera channel, kept in its sDSCChannelInfo
// record, and hands the results to the image flow, the capture filter and the exposure and
// white-balance filters. Set-up fills the record with defaults and module data, then makes the
// pools and pipes that tear-down later unbinds and deletes. Selecting a configuration writes the
// sensor, capture, processing and crop sizes, and a channel reset runs that selection before it
// derives outputs, windows and zoom from them. The control-loop and raw-buffer start-up read what
// the selection left in the record, so they belong after it.
constexpr uint64_t kAlignment = 64;
constexpr uint64_t kControllerMetaBytes = 10816;
constexpr uint64_t kControllerMetaBuffers = 2;
constexpr uint32_t kNoSensorWidth = 640;
constexpr uint32_t kNoSensorHeight = 480;
constexpr uint16_t kGainUnity = 0x4000;  // colour gains and calibrations, 1/16384
// The accepted range is 0.8 to 1.2 of unity: 13107 / 16384 is about 0.8 and 19661 / 16384 about
// 1.2.
constexpr uint16_t kGainLowest = 13107;
constexpr uint16_t kGainHighest = 19661;
constexpr uint32_t kInitialExposure = 8333;
constexpr uint32_t kUnityDigitalGain = 256;  // 8.8
constexpr uint32_t kQuadraSensor = 0x190;
constexpr uint32_t kQuadraConfiguration = 3;
constexpr uint32_t kBootArgOptions = 16;
constexpr uint32_t kBootArgRawHeight = 1u << 2;

// One row ties a pipe's name and depth to its field in the channel record and to the flow input it
// feeds. Because the field is a pointer to member, set-up and tear-down walk the same table, so a
// pipe added here is created, bound and deleted without further code. Its input must still be
// added to the list that tear-down unbinds.
struct sPipeRow {
  const char* name;
  int depth;
  vrm::CPipe* sDSCChannelInfo::*member;
  eCImageFlowInput input;
};

/// The channel's pipes in the order set-up makes and binds them.
constexpr sPipeRow kPipes[] = {
    {"PipeReprocess", 16, &sDSCChannelInfo::pipeReprocess, CIMAGEFLOW_INPUT_REPROCESS},
    {"GeneralProcessPipe", 8, &sDSCChannelInfo::pipeGeneralProcess,
     CIMAGEFLOW_INPUT_GENERAL_PROCESS},
    {"UserAgentGPGP", 8, &sDSCChannelInfo::pipeUserAgent, CIMAGEFLOW_INPUT_USER_AGENT},
    {"PipeOfflineFD", 5, &sDSCChannelInfo::pipeOfflineFD, CIMAGEFLOW_INPUT_OFFLINE_FD},
    {"PipeOfflineFDDcn", 5, &sDSCChannelInfo::pipeOfflineFDDcn, CIMAGEFLOW_INPUT_OFFLINE_FD_DCN},
};

/// The processing limits of a board's channel: the two-camera zoom's switch-over factors.
void ProcessingLimits(uint32_t board, uint64_t channel, uint16_t* width, uint16_t* height) {
  *width = 1024;
  *height = 2048;
  // Boards that are not listed keep the default 1024 by 2048. The 2048 width of the second group
  // goes to channels 0 and 1 alone, so channel 2 on such a board still gets 1024. The value 1843
  // is about 1.8 times 1024.
  switch (board) {
    case 90:
    case 91:
    case 95:
    case 96:
      *height = 1024;
      break;
    case 145:
    case 161:
    case 172:
    case 173:
    case 194:
    case 195:
      if (channel < 2) {
        *width = 2048;
      }
      break;
    case 162:
    case 164:
      *width = 1843;
      break;
    default:
      break;
  }
}

}  // namespace

// Clears the answer first, so without a capture filter the caller gets all zeros and false.
// ChannelSetupBase relies on this: it ignores the return value and tests hw1 and the flag bits
// instead.
bool CDSControllerBase::HwInfoQuery(const sDSCChannelInfo* info, sCICHwInfo* hw) const {
  std::memset(hw, 0, sizeof *hw);
  return info->icFilter != nullptr && info->icFilter->HwInfoGet(info->channel, hw, false) == 0;
}

// Gives 0 when the channel has no capture filter, which makes ChannelSetupBase create its metadata
// pools with a plane of size 0.
uint64_t CDSControllerBase::CaptureMetaDataSize(const sDSCChannelInfo* info) const {
  return info->icFilter != nullptr ? info->icFilter->MetaDataSizeGet(info->channel) : 0;
}

// Runs in a fixed order: defaults, module data over them, pools, pipes, then the back-end
// interface and the board limits. The defaults must come first because the module data replaces
// some of them. Without an image flow the pools and pipes are still created, but nothing is bound
// and the result is 0.
int CDSControllerBase::ChannelSetupBase(sDSCChannelInfo* info) {
  const uint64_t channel = info->channel;
  // Defaults.
  std::memset(&info->clearedAtSetup, 0, sizeof info->clearedAtSetup);
  info->sifrMode = 0;
  info->bToneCurveViaLtm = 0;
  info->bHighFpsAf = 0;
  info->bZoomMargin = 0;
  info->procPixelCount = 0;
  info->bFdOutputRequest = 0;
  info->ltmWord = 0;
  info->bLtmFlagB = 0;
  info->binningH = 0;
  info->binningV = 0;
  info->configWord40 = 0;
  info->configSyncWord = 0;
  info->setupFlagA = 0;
  info->setupFlagB = 0;
  info->bIdealColorCal = 0;
  info->bAbsColorCalOverride = 0;
  std::fill(std::begin(info->absColorCalOverride), std::end(info->absColorCalOverride), 0);
  info->zoomFactors.bPerOutput = 0;
  info->bZoomFlag = 0;
  info->setupWordA = 0xFFFFFFFF;
  info->setupWordB = 1;
  info->aeEnabled = 1;
  info->aeRestore = 0;
  info->awbEnabled = 1;
  info->fdWidthTarget = 448;
  info->fdHeightTarget = 336;
  info->bLocalRawOut = 1;
  info->bFrameSkipSlave = 1;
  info->skipRatio = 0;
  info->streamDecimation = 1;
  info->fdSource = 1;
  std::fill(std::begin(info->idealColorCal), std::end(info->idealColorCal), kGainUnity);
  std::fill(std::begin(info->zoomFactors.outputs), std::end(info->zoomFactors.outputs), 1024);
  std::fill(std::begin(info->zoomFactors.pending), std::end(info->zoomFactors.pending), 1024);
  std::memset(info->pdafSensorInfo, 0, sizeof info->pdafSensorInfo);

  // What the capture filter knows of the module.
  sCICHwInfo hw;
  HwInfoQuery(info, &hw);
  info->hwInfoWord = hw.hwInfoWord;
  info->sensorType = hw.sensorType;
  info->hwInfoA = hw.hwInfoA;
  info->hwInfoB = hw.hwInfoB;
  info->hwInfoC = hw.hwInfoC;
  // A zero hw1 is taken as no module: the gains become unity, the sensor id 0 and the first Bayer
  // pixel 3. The fields copied just above are set in both cases.
  if (hw.hw1 != 0) {
    info->bayerFirstPixel = static_cast<uint32_t>(
        BayerFirstPixelConvert(static_cast<eFEFirstPixelType>(hw.firstPixel)));
    info->sensorId = hw.sensorId;
    uint16_t r = hw.wbGainR;
    uint16_t b = hw.wbGainB;
    // One gain out of range discards both, so the red and blue calibration are never a mix of a
    // measured value and a default. A gain of 0 from the module is caught here too.
    if (r < kGainLowest || r > kGainHighest || b < kGainLowest || b > kGainHighest) {
      r = kGainUnity;
      b = kGainUnity;
    }
    // Inverts a gain in 1/16384 units: 0x10000000 is 16384 squared, so the quotient has the same
    // scale. Unity 16384 gives 16384 again, and the lowest accepted gain 13107 (0.8) gives 20480
    // (1.25). The range check above keeps each result within 16 bits.
    info->invWbGainR = static_cast<uint16_t>(base::DivideOrZero(0x10000000u, uint32_t{r}));
    info->invWbGainB = static_cast<uint16_t>(base::DivideOrZero(0x10000000u, uint32_t{b}));
    // Replaces the default of 1 set earlier in this method, so white balance starts switched off
    // for any sensor type other than 0.
    if (info->sensorType != 0) {
      info->awbEnabled = 0;
    }
  } else {
    info->invWbGainR = kGainUnity;
    info->invWbGainB = kGainUnity;
    info->sensorId = 0;
    info->bayerFirstPixel = 3;
  }
  // Bit 0 of focusFlags says that the limits are present. They are stored in the record as read,
  // but the filter receives them shifted left by focusLimitShift and only when low is below high.
  // Limits 100 and 500 with a shift of 2 are sent as 400 and 2000.
  if ((hw.focusFlags & 1) != 0) {
    info->focusLimitLow = hw.focusLimitLow;
    info->focusLimitHigh = hw.focusLimitHigh;
    if (hw.focusLimitLow < hw.focusLimitHigh && info->icFilter != nullptr) {
      const uint32_t shift = hw.focusLimitShift;
      info->icFilter->NativeFocusLimitsSet(
          channel, static_cast<uint16_t>(base::ShiftLeft(uint32_t{hw.focusLimitLow}, shift)),
          static_cast<uint16_t>(base::ShiftLeft(uint32_t{hw.focusLimitHigh}, shift)), true);
    }
  }
  // The three low bits of focusFlags are split into separate flags. A value of 5 gives bHasFocus
  // 1, hwFlag1 0 and hwFlag2 1.
  info->hwFlag1 = hw.focusFlags >> 1 & 1;
  info->hwFlag2 = hw.focusFlags >> 2 & 1;
  info->bHasFocus = hw.focusFlags & 1;
  info->hwInfoByte = hw.infoByte;
  info->splitPdSize = hw.splitPdSize;
  info->splitPdWord = hw.splitPdWord;
  info->bSplitPd = hw.splitPdSize != 0 ? 1 : 0;

  // The sensor object's state.
  info->bNoSensorType3 = NoSensorType3(info) ? 1 : 0;

  // The pools, then every kind to the image flow.
  char name[32];
  // Adding 63 and clearing the low six bits rounds up to a multiple of 64, the pool alignment: 100
  // becomes 128, and 128 stays 128. The depth size below is rounded the same way; the
  // face-detection size is used as the flow reports it.
  const uint64_t metaSize = (CaptureMetaDataSize(info) + 63) & ~uint64_t{63};
  const uint64_t fdSize = imageFlow != nullptr ? imageFlow->FDBufferOutputSize() : 0;
  const uint64_t depthSize =
      imageFlow != nullptr
          ? (uint64_t{imageFlow->GetDepthMetaDataBufferSize(static_cast<uint32_t>(channel))} + 63) &
                ~uint64_t{63}
          : 0;
  // Kinds outside the switch get no planes and therefore null size and alignment arrays. Of the
  // others, only the full-resolution metadata pool is given explicit strides, equal to its size.
  // The pool id combines channel and kind, and ChannelTearDownBase rebuilds the same id to ask for
  // buffers still in flight.
  for (CImageFlowDynamicPooID kind : kPoolCreationOrder) {
    const sPoolKind& row = kPoolKindTable[kind];
    uint64_t planes = 0;
    uint64_t size = 0;
    switch (kind) {
      case kPoolBPMeta:
      case kPoolFullResMeta:
        planes = 1;
        size = metaSize;
        break;
      case kPoolBPFaceDet:
        planes = 1;
        size = fdSize;
        break;
      case kPoolDepthMeta:
        planes = 1;
        size = depthSize;
        break;
      default:
        break;
    }
    const uint64_t sizes[1] = {size};
    const uint64_t alignments[1] = {kAlignment};
    const uint64_t strides[1] = {size};
    NameAppend(name, row.name, static_cast<int>(channel));
    info->pools[kind] = new vrm::CBufferPoolDynamic(
        name, this, hPoolMan, sharedCached != 0, PoolId(static_cast<uint32_t>(channel), kind),
        kPoolBuffers, {.synced = row.synced}, planes, planes != 0 ? sizes : nullptr,
        planes != 0 ? alignments : nullptr, kind == kPoolFullResMeta ? strides : nullptr);
  }
  int result = 0;
  if (imageFlow != nullptr) {
    for (uint32_t kind = 0; kind < kPoolKinds; ++kind) {
      result = imageFlow->BindDynamicBufferPool(static_cast<uint32_t>(channel),
                                                static_cast<CImageFlowDynamicPooID>(kind),
                                                info->pools[kind]);
    }
  }

  // The pipes, bound around the flow's own binding.
  for (const sPipeRow& pipe : kPipes) {
    // The pipes have to exist before the second loop passes them to BindInput. That loop runs
    // after the flow's own Bind for the channel, and ChannelTearDownBase reverses the order by
    // detaching inputs before Unbind.
    info->*pipe.member = new vrm::CPipe(pipe.name, this, pipe.depth);
  }
  if (imageFlow != nullptr) {
    imageFlow->Bind(static_cast<uint32_t>(channel));
    for (const sPipeRow& pipe : kPipes) {
      imageFlow->BindInput(static_cast<uint32_t>(channel), pipe.input, info->*pipe.member);
    }
  }

  // The controller's own metadata buffers.
  const uint64_t metaSizes[1] = {kControllerMetaBytes};
  const uint64_t metaAlignments[1] = {kAlignment};
  info->controllerMetaPool = new vrm::CBufferPoolStatic(
      "ControllerMetaBP", this, kControllerMetaBuffers, 1, metaSizes, metaAlignments);

  // The back-end interface of the channel.
  if (CConfigDrv* config = CConfigDrv::instance) {
    config->BEIFConfig(static_cast<uint32_t>(channel), eHemrikBEIFChromaAlignment{2},
                       eHemrikBEIFPixFormat{0}, 1, eHemrikBEIFConfigInSel{0});
  }
  ProcessingLimits(BoardIdentityGet().board, channel, &info->procLimitWidth,
                   &info->procLimitHeight);
  return result;
}

// Undoes ChannelSetupBase from the consumers inwards: flow inputs, the flow's binding, pipes, face
// detection, buffers, then pools. It returns -1 when at least one pool had to be kept, otherwise
// the status of the last pool unbinding, or 0 without an image flow.
int CDSControllerBase::ChannelTearDownBase(sDSCChannelInfo* info) {
  const auto channel = static_cast<uint32_t>(info->channel);
  if (imageFlow != nullptr) {
    for (eCImageFlowInput input : {CIMAGEFLOW_INPUT_REPROCESS, CIMAGEFLOW_INPUT_OFFLINE_FD,
                                   CIMAGEFLOW_INPUT_OFFLINE_FD_DCN, CIMAGEFLOW_INPUT_ENGINE_AGENT,
                                   CIMAGEFLOW_INPUT_GENERAL_PROCESS, CIMAGEFLOW_INPUT_USER_AGENT}) {
      // Each input is set to null while its pipe still exists, so the flow is not left with a
      // pointer to a pipe that the next loop deletes.
      imageFlow->BindInput(channel, input, nullptr);
    }
    imageFlow->Unbind(channel);
  }
  for (const sPipeRow& pipe : kPipes) {
    delete (info->*pipe.member);
    info->*pipe.member = nullptr;
  }
  FDStop(info);
  // Buffers are returned before any pool is deleted, and a non-zero result makes the loop below
  // check each pool for buffers in flight. With a result of 0 that check is skipped and every pool
  // is deleted.
  const int drained = BufferReturn(info);
  int result = 0;
  bool kept = false;
  for (uint32_t kind = 0; kind < kPoolKinds; ++kind) {
    if (imageFlow != nullptr) {
      result = imageFlow->BindDynamicBufferPool(channel, static_cast<CImageFlowDynamicPooID>(kind),
                                                nullptr);
    }
    // The exchange empties the record's slot before the pool is deleted or handed to PoolKeep, so
    // the record no longer refers to it either way. The flow has already been given null for this
    // kind.
    vrm::CBufferPoolDynamic* pool = std::exchange(info->pools[kind], nullptr);
    // A pool whose buffers did not all come back would wait for them without limit; it is kept,
    // with what its buffers hold, until they do.
    if (pool != nullptr && drained != 0 &&
        hPoolMan->InFlight(PoolId(channel, static_cast<CImageFlowDynamicPooID>(kind))) != 0) {
      PoolKeep(pool);
      kept = true;
      continue;
    }
    delete pool;
  }
  delete info->controllerMetaPool;
  info->controllerMetaPool = nullptr;
  return kept ? -1 : result;
}

// Makes a sensor configuration current and derives the sizes and crops that depend on it. With
// keepCrops false it resets the crops and configures exposure again; with keepCrops true exposure
// is left alone, and contextSwitch decides whether the crops are scaled to the new size or
// restored from the saved copy. An unknown channel gives -1.
int CDSControllerBase::ChannelConfigSelect(uint32_t channel, uint32_t config, bool keepCrops,
                                           uint32_t contextSwitch) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr) {
    return -1;
  }
  TraceEventMark(eControllerTraceEvent::kConfigSelect);
  // Has to be read before the selection overwrites rawWidth, as the crop scaling further down
  // needs the old width.
  const uint32_t previousRawWidth = info->rawWidth;
  info->bConfigSelected = 1;
  info->reprocessWord = 0;
  info->reprocessMask = 0x00FF0000;
  sCICHwInfo hw;
  int result = HwInfoQuery(info, &hw) ? 0 : -1;
  CICBase* capture = info->icFilter;
  // A reference into the channel record, so the answer of ConfigurationGet stays there after the
  // call. MainFlashParamsSend, ControlLoopInit and ImageCaptureInit read their clock and layout
  // words from it.
  sCICConfigurationGet& record = info->config;

  if (hw.hw1 != 0 && capture != nullptr) {
    result = capture->ConfigurationSet(channel, config, true);
    result = capture->ConfigurationGet(channel, config, &record, eContextSwitchConfiguration{~0u});
    const uint16_t w = record.rawWidth;
    const uint16_t h = record.rawHeight;
    // This sensor and configuration pair captures at half the raw size in each direction: a raw
    // 8000 by 6000 is requested as 4000 by 3000. The window passed to CaptureConfig still covers
    // the whole raw frame.
    if (info->sensorId == static_cast<int32_t>(kQuadraSensor) && config == kQuadraConfiguration) {
      info->captureWidth = w / 2;
      info->captureHeight = h / 2;
      info->bQuadraFullRes = 1;
      info->quadraMode = 2;
      capture->QudraFullResCaptureEnable(channel, eCICQudraFullCaptureMode{2});
    } else {
      info->captureWidth = w;
      info->captureHeight = h;
      info->bQuadraFullRes = 0;
    }
    const sBTRect whole{0, 0, w, h};
    result = capture->CaptureConfig(channel, w, h, &whole, info->captureWidth, info->captureHeight,
                                    true);
    // The capture size set above served only as the argument of CaptureConfig. From here on the
    // record holds the configuration's output size, and the processing size at the end of this
    // method is computed from that.
    info->captureWidth = record.outputWidth;
    info->captureHeight = record.outputHeight;
    info->sensorWidth = record.outputWidth;
    info->sensorHeight = record.outputHeight;
    info->activeX = 0;
    info->activeY = 0;
    info->binningV = record.binningV;
    info->binningH = record.binningH;
    info->configWord40 = record.configWord40;
    info->configSyncWord = record.syncWord;
    info->maxFrameRate = record.maxFrameRate;
    info->maxFrameRateCopy = record.maxFrameRate;
    info->configWord46 = record.configWord46;
    info->configWord52 = record.configWord52;
    info->configWord54 = record.configWord54;
    info->ctxSwitchConfig = record.ctxSwitchConfig;
    info->rawWidth = w;
    info->rawHeight = h;
    info->fullResWidth = record.fullResWidth;
    info->fullResHeight = record.fullResHeight;
    info->bSifr = record.bSifr;
    info->bHrEnabled = record.bHrEnabled;
    info->sifrWord = record.sifrWord;
    info->bSplitPd = record.bSplitPd;
    info->splitPdSize = hw.splitPdSize;
    capture->PDAFInfoGet(channel, static_cast<int32_t>(config),
                         reinterpret_cast<PDAF::Sensor*>(info->pdafSensorInfo));
    info->configNum = config;
    if (!keepCrops) {
      result = AEConfigure(info, config, &record);
      capture->InitExposureTimeSet(channel, kInitialExposure, true);
    }
    capture->HighFPSAFConfig(channel, info->bContextSwitch != 0 && info->bHighFpsAf != 0);
    MainFlashParamsSend(info, hw);
  } else {
    // Without a module or capture filter the channel takes a 640 by 480 frame, so the crop and
    // zoom arithmetic below has a non-zero size to work on. The capture size is not set on this
    // path.
    info->configNum = config;
    info->sensorWidth = kNoSensorWidth;
    info->sensorHeight = kNoSensorHeight;
    info->activeX = 0;
    info->activeY = 0;
    info->bayerFirstPixel = 0;
    info->ctxSwitchConfig = kNoConfiguration;
    info->rawWidth = kNoSensorWidth;
    info->rawHeight = kNoSensorHeight;
  }
  info->metaRecordCount = 14;
  info->activeRect = {static_cast<uint32_t>(info->activeX), static_cast<uint32_t>(info->activeY),
                      info->sensorWidth, info->sensorHeight};
  info->binningShift = TuningBinningShift(info);
  // Binning narrows the width only. A sensor width of 3840 with a shift of 1 gives a reference
  // width of 1920, while the preview crops keep the full sensor height.
  const uint32_t u = static_cast<uint32_t>(base::ShiftRight(info->sensorWidth, info->binningShift));
  info->zoomRefWidth = static_cast<uint16_t>(u);

  // The preview crops.
  if (keepCrops && contextSwitch != 0) {
    // The crops follow the new raw width; before any selection there is no old one to scale by.
    const uint64_t g =
        previousRawWidth != 0 ? uint64_t{info->rawWidth} * 256 / previousRawWidth : 256;
    for (int k = 0; k < 3; ++k) {
      // The unscaled crop is saved first, because scaling truncates and could not be undone
      // exactly. A later call with keepCrops set and contextSwitch 0 copies the saved values back.
      // Both loops cover only crops 0 to 2.
      info->savedPreviewCrops[k] = info->previewCrops[k];
      sCIspRect& crop = info->previewCrops[k];
      crop = {static_cast<uint32_t>(crop.x * g / 256), static_cast<uint32_t>(crop.y * g / 256),
              static_cast<uint32_t>(crop.width * g / 256),
              static_cast<uint32_t>(crop.height * g / 256)};
    }
  } else if (keepCrops) {
    for (int k = 0; k < 3; ++k) {
      info->previewCrops[k] = info->savedPreviewCrops[k];
    }
  } else {
    // Crops 0, 1 and 3 start as the binned sensor frame and crops 2 and 4 as the full-resolution
    // frame. InitProcWindowService passes crop 2 on as the capture window.
    const sCIspRect preview{0, 0, u, info->sensorHeight};
    const sCIspRect full{0, 0, info->fullResWidth, info->fullResHeight};
    info->previewCrops[0] = preview;
    info->previewCrops[1] = preview;
    info->previewCrops[3] = preview;
    info->previewCrops[2] = full;
    info->previewCrops[4] = full;
    info->bCropFlag0 = info->bCropFlag1 = info->bCropFlag2 = info->bCropFlag3 = 0;
    info->bPreviewScaler0 = 0;
    info->bZoomLimitByFullRes = 0;
    info->fdCrop = {static_cast<uint32_t>(info->activeX), static_cast<uint32_t>(info->activeY),
                    info->sensorWidth, info->sensorHeight};
    info->fdRegion = {0, 0, 1000, 1000};
    info->fdInputWidth = 448;
    info->fdInputHeight = 336;
  }
  info->procWidth =
      static_cast<uint16_t>(base::ShiftRight(uint32_t{info->captureWidth}, info->binningShift));
  info->procHeight = info->captureHeight;
  info->procSizeCopy[0] = info->maxFesSize[0] = info->procWidth;
  info->procSizeCopy[1] = info->maxFesSize[1] = info->procHeight;
  DetermineFlowType(info);
  if (info->aeFilter != nullptr) {
    info->aeFilter->ConfigurationInfoSet(channel, static_cast<uint16_t>(info->configWord40),
                                         info->hwInfoByte != 0, true);
  }
  if (CProcWindowService* windows = CProcWindowService::instance) {
    windows->SbsStillEnableSet(static_cast<uint8_t>(channel),
                               info->sensorType != 1 || info->bSbsStill != 0);
  }
  return result;
}

// Derives the main flash limits from the selected configuration's timing, so info->config must
// already be filled. ChannelConfigSelect calls it after ConfigurationGet and, unless crops are
// kept, after AEConfigure. Without an exposure filter it does nothing.
void CDSControllerBase::MainFlashParamsSend(sDSCChannelInfo* info, const sCICHwInfo& hw) {
  if (info->aeFilter == nullptr) {
    return;
  }
  const sCICConfigurationGet& record = info->config;
  uint32_t leadFrames = 0;
  if (hw.strobePresent != 0) {
    const auto period = static_cast<uint32_t>(CStrobeDriver::strobe_hi_period_frames);
    const uint32_t q = base::DivideOrZero(hw.strobeTiming, period);
    // The inner division is 1000 / q rounded up: q = 240 gives 1239 / 240 = 5. With cfg1 = 4000, r
    // is 20000, and a pixel clock of 600000000 gives 30001. If the timing or the period is 0, q
    // and r are 0 and leadFrames stays 0.
    const uint64_t r = uint64_t{base::DivideOrZero(q + 999, q)} * record.cfg1;
    leadFrames = r != 0 ? static_cast<uint32_t>(record.pixelClock / r + 1) : 0;
  }
  const sAEMainFlashParams params{
      .preflashFrames = {0x04, 0x0A, 0x04, 0x0A},
      .level = 0xC8,
      .minExposure = 0,
      .frameLength = leadFrames,
      .minGain = 1,
      .maxExposure = static_cast<uint32_t>(uint64_t{record.pixelClock} * 8 / 125),
      .maxAnalogGain = info->aeMaxGain,
      .maxDigitalGain = 256,
  };
  info->aeFilter->MainFlashParamsSet(info->channel, &params, true);
}

// The synchronised flow needs both a non-zero sync word in the configuration and more than one
// channel; it uses mode 1 with 2 buffers, every other case mode 3 with 4. It reads configSyncWord,
// so it must run after the selection has stored that word.
void CDSControllerBase::DetermineFlowType(sDSCChannelInfo* info) {
  if (info->configSyncWord != 0 && channelCount > 1) {
    info->bSyncFlow = 1;
    info->flowMode = 1;
    info->flowBufferCount = 2;
  } else {
    info->bSyncFlow = 0;
    info->flowMode = 3;
    info->flowBufferCount = 4;
  }
}

// Brings a channel back to its starting state in the given configuration. The selection comes
// first because the windows, the outputs and the scaler size are all taken from the sizes it
// writes. When face detection was in state 1 or 2 the result is that of FDDisable; otherwise it is
// the capture filter's status, or -1 without a filter.
int CDSControllerBase::ChannelResetBase(uint32_t channel, uint32_t config) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr) {
    return -1;
  }
  TraceEventMark(eControllerTraceEvent::kChannelReset);
  info->bLtmFlagA = 0;
  info->bLtmFlagB = 0;
  ChannelConfigSelect(channel, config, false, 0);
  Set1xZoomFactor(channel);
  InitProcWindowService(channel);
  // The outputs start as the sensor's size.
  constexpr uint32_t kFormats[kOutputCount] = {0, 1, 0};
  for (uint32_t k = 0; k < kOutputCount; ++k) {
    sDSCOutputConfig& output = info->outputs[k];
    output.x = 0;
    output.y = 0;
    output.width = info->sensorWidth;
    output.height = info->sensorHeight;
    output.paddingRows = 0;
    output.bufferHeight = info->sensorHeight;
    output.strides[0] = info->sensorWidth;
    output.strides[1] = info->sensorWidth / 2;
    output.format = kFormats[k];
  }
  info->bFdOutputRequest = 0;
  int capture = -1;
  if (CICBase* ic = info->icFilter) {
    // The two statuses are combined with OR, so the value is 0 only if both calls return 0.
    capture = ic->StreamingModeSet(channel, kStreamingOtf, true) |
              ic->FSCLSizeSet(channel, &info->sensorCrop, info->procWidth, info->procHeight);
  }
  // Face detection goes down with the channel.
  int result = 0;
  if (info->fdState == 1) {
    result = FDDisable(info);
  } else if (info->fdState == 2) {
    FDStop(info);
    result = FDDisable(info);
  } else {
    result = capture;
  }
  info->prevConfigNum = info->configNum;
  // The clearing must precede the next two lines, which fill in the first command with this
  // channel and a factor of 1024. The two flags after them mark the zoom as initial and pending.
  std::memset(info->zoomCommands, 0, sizeof info->zoomCommands);
  info->zoomCommands[0].header.channel = channel;
  info->zoomCommands[0].factor = 1024;
  info->bZoomFlag3 = 0;
  info->bZoomInit = 1;
  info->bZoomPending = 1;
  info->sifrMode = 0;
  BufferInputConfigure(info);
  TraceEventMark(eControllerTraceEvent::kConfigSelectDone);
  return result;
}

int CDSControllerBase::ControlLoopInit(uint32_t channel, uint32_t /*mode*/) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr) {
    return -1;
  }
  int result = 0;
  // Keeps the first non-zero status and still lets the later steps run, so a failed gain limit
  // does not prevent the colour calibration from being set up.
  auto keep = [&result](int status) {
    if (result == 0) {
      result = status;
    }
  };
  // The exposure starts with no digital gain beyond unity.
  if (info->aeFilter != nullptr) {
    keep(OrvakExposure(info)->MaxDGSet(channel, kUnityDigitalGain));
  }
  // White balance turns its statistics into lux by the sensor's clock. The capture filter's
  // answer carries none, so the clock is the selected configuration's pixel clock.
  sCICHwInfo hw;
  if (HwInfoQuery(info, &hw) && hw.hw1 != 0) {
    sCICInfo capture{};
    // The filter can be used without a null check because HwInfoQuery returns true only when there
    // is one. Only the status of InfoGet matters here: the clock is passed on when it is 0.
    const int answered = info->icFilter->InfoGet(channel, &capture);
    keep(answered);
    if (answered == 0 && info->awbFilter != nullptr) {
      keep(static_cast<CAWBOrvak*>(info->awbFilter)
               ->SensorClockFreqSet(channel, info->config.pixelClock));
    }
  }
  keep(ConfigABSColorCal(info));
  keep(ConfigDualColorReCalData(info));
  GetIdealColorCalData(info);
  return result;
}

// Copies the channel's current crops and sizes to the window service. It therefore has to follow
// the selection and the zoom set-up, as in ChannelResetBase, and activePreviewCrop must point to a
// crop. A missing service or record counts as nothing to do and gives 0.
int CDSControllerBase::InitProcWindowService(uint32_t channel) {
  CProcWindowService* service = CProcWindowService::instance;
  const sDSCChannelInfo* info = Record(channel);
  if (service == nullptr || info == nullptr) {
    return 0;
  }
  sProcWindowRect crops[kProcWindowCrops] = {};
  sProcWindowSize sizes[kProcWindowSizes] = {};
  crops[PROC_WINDOW_CROP_RAW] = info->procWindowRect;
  crops[PROC_WINDOW_CROP_ISP_INPUT] = info->sensorCrop;
  crops[PROC_WINDOW_CROP_FES] = {info->procWindowWords[0], info->procWindowWords[1],
                                 info->sensorCrop.width, info->sensorCrop.height};
  crops[PROC_WINDOW_CROP_SCL0] = info->previewCrops[0];
  crops[PROC_WINDOW_CROP_SCL1] = info->previewCrops[1];
  crops[PROC_WINDOW_CROP_CAPTURE] = info->previewCrops[2];
  crops[PROC_WINDOW_CROP_YCC0] = info->previewCrops[3];
  crops[PROC_WINDOW_CROP_YCC1] = info->previewCrops[4];
  crops[PROC_WINDOW_CROP_VISION_RES] = info->fdCrop;
  sizes[PROC_WINDOW_SIZE_SENSOR] = {info->sensorWidth, info->sensorHeight};
  sizes[PROC_WINDOW_SIZE_FSCL_OUTPUT] = {info->procWidth, info->procHeight};
  sizes[PROC_WINDOW_SIZE_VISION_RES] = {info->fdInputWidth, info->fdInputHeight};
  const sCIspRect& preview = *info->activePreviewCrop;
  for (eProcWindowSize vision : {PROC_WINDOW_SIZE_SCL3, PROC_WINDOW_SIZE_SCL4, PROC_WINDOW_SIZE_PDE,
                                 PROC_WINDOW_SIZE_VISION_RAW_RESIZE}) {
    sizes[vision] = {preview.width, preview.height};
  }
  const auto c = static_cast<uint8_t>(channel);
  service->FsclEnableSet(c, false, false);
  service->ProcWindowSet(c, 0, crops, sizes, false, ~0u, ~0u, eVisionPipe0Config{1},
                         ePDEPipelineConfig{1}, info->bSbsStill != 0, info->binningShift != 0, true,
                         true);
  return 0;
}

// Works out the size, number and layout of the local raw buffers and asks the image flow for them.
// If neither context switching nor the raw output mode yields a size, width and height stay 0 and
// that part is skipped, but the buffers for special sensor layouts are still requested.
int CDSControllerBase::ImageCaptureInit(uint32_t channel, uint32_t /*mode*/) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr || imageFlow == nullptr) {
    return -1;
  }
  // The raw size that the local buffers must hold.
  uint64_t w = info->bContextSwitch != 0 ? info->maxCtxWidth : 0;
  uint64_t h = info->bContextSwitch != 0 ? info->maxCtxHeight : 0;
  if (info->bLocalRawOut != 0) {
    if (info->bMultiCamMember != 0 || info->rawOutMode == 1) {
      const bool raw = info->rawOutMode == 3 || info->bSifr != 0;
      w = std::max<uint64_t>(w, raw ? info->rawWidth : info->sensorWidth);
      h = std::max<uint64_t>(h, raw ? info->rawHeight : info->sensorHeight);
    } else if (info->rawOutMode == 3) {
      w = std::max<uint64_t>(w, info->rawWidth);
      h = std::max<uint64_t>(h, info->rawHeight);
    }
  }
  // How many.
  const bool synchronised =
      IsMultiChannelCamera(channel) && (channel == 0 || channel == 1 || channel == 4);
  uint64_t x = 0;
  uint64_t e = 0;
  uint64_t n = info->syncMultiplier;
  eLocalRawPool selector = RAW_POOL_OWN;
  if (synchronised) {
    e = LocalStreamingBufferCountGet(info, true, &x, nullptr);
    n = uint64_t{info->syncMultiplier} * GetNumberOfChannelsInSync(channel);
    imageFlow->EnableCommonHRBuffer(channel, true);
    selector = RAW_POOL_COMMON_DUAL_PRIME;
  } else {
    e = LocalStreamingBufferCountGet(info, false, &x, nullptr);
    // Clearing x keeps an unsynchronised channel out of the branch that shares buffers with the
    // master. Its count e is used unchanged.
    x = 0;
    imageFlow->EnableCommonHRBuffer(channel, false);
  }
  imageFlow->ThumbnailBufCountSet(channel, e);
  int result = 0;
  if (w != 0 && h != 0) {
    imageFlow->LocalRawPoolSelect(channel, selector);
    // The line.
    uint64_t line = 0;
    uint64_t alignment = 64;
    if (info->bRawPacked != 0) {
      // The width is rounded up to 128 pixels before the line is computed: 4000 becomes 4096, and
      // at 10 bits per pixel the line is 5120 bytes. The rounded width is also what the flow
      // receives.
      w = (w + 127) & ~uint64_t{127};
      line = w * RawPixelCountGet(static_cast<eFEPixelFormat>(info->rawFormat)) / 8;
      alignment = 128;
    } else {
      line = info->rawFormat == 0 ? w : w * 2;
    }
    if (info->rawPackType == 0) {
      constexpr uint64_t kGroupBytes[4] = {0, 20, 24, 28};  // raw formats 1, 2 and 3
      // For pack type 0 this replaces the line computed above with groups of 16 pixels. Format 1
      // at a width of 4000 has 250 groups of 20 bytes, 5000 in all, which the next step rounds up
      // to 5056 for an alignment of 64. The comparison with 4 keeps the table index in range.
      line = (w + 15) / 16 * (info->rawFormat < 4 ? kGroupBytes[info->rawFormat] : 0);
    }
    line = (line + alignment - 1) / alignment * alignment;
    // The heights.
    uint64_t d = info->bSifr != 0 ? h / 2 : h;
    uint64_t r = info->bSifr != 0 && info->sifrMode == 1 ? h / 2 : h;
    uint32_t options = 0;
    const bool fullHeight = (vrm::CEnvironment::instance != nullptr &&
                             vrm::CEnvironment::instance->BootArg(kBootArgOptions, &options) == 0 &&
                             (options & kBootArgRawHeight) != 0) ||
                            info->rawModeByte == 0;
    if (info->rawOutSelect == 2 && fullHeight) {
      d = h;
      r = h;
    }
    const bool packed = info->bRawPacked != 0;
    // When the normal buffers are lower than the full height, n extra buffers are wanted for
    // full-height frames. If the step above restored r to h, none are added.
    const bool second = r != h && info->syncMultiplier != 0;
    const CSystemConfigurator* configurator = CSystemConfigurator::instance;
    const auto line32 = static_cast<uint32_t>(line);
    const auto w32 = static_cast<uint32_t>(w);
    // The optimised path makes one request at height d for all buffers, the extra n included. The
    // other path requests the extra ones separately at full height.
    if (configurator != nullptr && configurator->OptimizationEnableGet()) {
      result = imageFlow->ImageCaptureLocalRawOutEnable(
          channel, line32, w32, static_cast<uint32_t>(d),
          static_cast<uint32_t>(e + (second ? n : 0)), packed, false, false);
    } else {
      if (info->localRawMode == 1 && info->bSifr != 0 && x != 0) {
        // Divides the count between two pools: with e = 6 and x = 2, this channel gets 4 buffers
        // of height r and the master gets 2 of half height. If this channel is not the master, it
        // is switched to the shared slave pool between the two requests; without a master its own
        // number is used.
        result = imageFlow->ImageCaptureLocalRawOutEnable(
            channel, line32, w32, static_cast<uint32_t>(r), static_cast<uint32_t>(e - x), packed,
            false, false);
        const int32_t master = CSystemConfigurator::MasterChannelGet(channel);
        const uint32_t m = master >= 0 ? static_cast<uint32_t>(master) : channel;
        if (m != channel) {
          imageFlow->LocalRawPoolSelect(channel, RAW_POOL_COMMON_SLAVE_SHARE);
        }
        imageFlow->ImageCaptureLocalRawOutEnable(m, line32, w32, static_cast<uint32_t>(h / 2),
                                                 static_cast<uint32_t>(x), packed, true, false);
      } else {
        result = imageFlow->ImageCaptureLocalRawOutEnable(
            channel, line32, w32, static_cast<uint32_t>(r), static_cast<uint32_t>(e), packed, false,
            false);
      }
      if (second) {
        imageFlow->ImageCaptureLocalRawOutEnable(channel, line32, w32, static_cast<uint32_t>(h),
                                                 static_cast<uint32_t>(n), packed, false, true);
      }
    }
  }
  // The buffers of the special raw layouts.
  if (info->bSplitPd != 0) {
    imageFlow->AllocateBufForSplitPD(channel, info->splitPdSize, info->config.splitPdWord, 3);
  }
  if (info->bSifr != 0) {
    imageFlow->AllocateBufForSifr(channel, info->config.sifrWords[0], info->config.sifrWords[1]);
    if (info->icFilter != nullptr) {
      info->icFilter->InitSifrBufferConfig(channel);
    }
  }
  if (info->sensorType == 1) {
    imageFlow->AllocateBufForIR();
  }
  return result;
}

}  // namespace irisk
