// A channel's life in the generation-12 layer: its extra host pools and its flow filters at
// set-up, their release at tear-down, the phase-detection and FPC pools of a selected
// configuration, the flow type and statistics decimation of that configuration, the decimation
// table, the sensor interfaces' queue chains, and the process back end that the flow makes.

#include <algorithm>
#include <bit>

#include "base/arithmetic.h"
#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/CAlgoControlProc.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/controller_trace.h"
#include "irisk/bases/image_sensor_records.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/gen12/CDSControllerWexa.h"
#include "irisk/drivers/board/CSystemConfiguratorWexa.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/drivers/frontend/CConfigDrv.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/lens/CLensController.h"
#include "irisk/resources/CIspRTResourceManager.h"
#include "irisk/services/CPipelineDecimationService.h"
#include "irisk/services/CTuningParamService.h"
#include "irisk/stats/CFEStat.h"
#include "irisk/stats/CVisionResize.h"
#include "irisk/tone/CLTM.h"
#include "irisk/tone/CLTMComputeLTM52.h"
#include "vrm/buffers/CBufferPoolDynamic.h"
#include "vrm/buffers/CBufferPoolDynamicManagerSynch.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kTraceHardwareInited = 366;
constexpr uint32_t kM2MFlow = 3;
constexpr int32_t kSensorIdPlaceholder = 0xBEEF;
// The words of the tuning's configuration record.
constexpr unsigned kHorizontalDecimationWord = 0;
constexpr unsigned kVerticalDecimationWord = 1;
constexpr unsigned kFlowModeWord = 2;
/// The front-end scaler alignment that the dual re-scaler needs.
constexpr uint16_t kDualRsclAlign = 16;
/// The decimation configuration that follows the preview's frame rate.
constexpr uint32_t kDecimationPreview = 17;
constexpr uint32_t kSensorInterfaces = 5;
/// The vision resize's output for an infrared camera that has none of its own.
constexpr uint16_t kVisionResizeWidth = 216;
constexpr uint16_t kVisionResizeHeight = 256;

/// The pools that a channel's set-up adds to the generation-neutral ones.
struct sExtraPool {
  CImageFlowDynamicPooID kind;
  const char* name;  // null: "PDEShifts" and the kind's number, without the channel
};
constexpr sExtraPool kExtraPools[] = {
    {kPoolPDEShifts12, nullptr},
    {kPoolPDEShifts13, nullptr},
    {kPoolPDEShifts14, nullptr},
    {kPoolPDEShifts15, nullptr},
    {kPoolPDEShifts16, nullptr},
    {kPoolPDEShifts17, nullptr},
    {kPoolCapturePDCRaw, "CapturePDCRaw"},
    {kPoolCaptureFPCData, "CaptureFPCData"},
    {kPoolVIORaw, "VIORaw"},
    {kPoolZaZudSeg, "ZaZudSeg"},
};

/// A decimation table and the frame rate that it is standard for.
struct sDecimationChoice {
  uint32_t table;
  float rate;
};

sDecimationChoice BaseDecimation(uint32_t fps) {
  if (fps >= 121) {
    return {1, 240.0f};
  }
  if (fps >= 61) {
    return {3, 120.0f};
  }
  if (fps >= 31) {
    return {2, 60.0f};
  }
  return {0, 30.0f};
}

/// The partner whose sensor interface chains behind a channel's under the fixed rule.
uint32_t SifPartnerOf(uint32_t channel) {
  constexpr uint32_t kPartner[kMaxChannels] = {1, 0, 3, 2, 0, 2};
  return channel < kMaxChannels ? kPartner[channel] : 0;
}

}  // namespace

// Set-up and tear-down.

int CDSControllerWexa::ChannelSetup(uint32_t channel) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr || imageFlow == nullptr) {
    return CDSControllerSule::ChannelSetup(channel);
  }
  for (const sExtraPool& extra : kExtraPools) {
    char name[32];
    if (extra.name != nullptr) {
      NameAppend(name, extra.name, static_cast<int>(channel));
    } else {
      NameAppend(name, "PDEShifts", static_cast<int>(extra.kind));
    }
    info->pools[extra.kind] = new vrm::CBufferPoolDynamic(name, this, hPoolMan, sharedCached != 0,
                                                          PoolId(channel, extra.kind), kPoolBuffers,
                                                          vrm::CBufferPoolDynamic::sOptions{});
  }
  imageFlow->Init(channel);
  imageFlow->WaitHardware(channel);
  LensTypesSet(info);
  info->bSensorPresent = 1;
  TraceEventMark(kTraceHardwareInited);
  imageFlow->BindICMotionCapture(channel);
  suleInfo[channel].visionResize = imageFlow->VisionResizeGet(channel);
  return CDSControllerSule::ChannelSetup(channel);
}

// The stabiliser and position-sensor commands run on a channel whose lens driver has the device
// they need: the types say so, from the devices that the capture core handed the lens controller.
void CDSControllerWexa::LensTypesSet(sDSCChannelInfo* info) {
  const CLensController* lens = imageFlow->LensControllerGet();
  const CLensCtrlDrv* driver = lens != nullptr ? lens->Driver(info->channel) : nullptr;
  info->oisType = driver != nullptr && driver->oisDevice != nullptr ? 1 : 0;
  info->apsType = driver != nullptr && driver->ApsPresent() ? 1 : 0;
}

int CDSControllerWexa::ChannelTearDown(uint32_t channel) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr || imageFlow == nullptr) {
    return CDSControllerSule::ChannelTearDown(channel);
  }
  CDSControllerSule::ChannelTearDown(channel);
  imageFlow->TeardownHardware(channel);
  imageFlow->DeInit(channel);
  FiltersForget(channel);  // the de-initialisation deleted the channel's own
  // The generation-neutral tear-down deleted every pool of the channel, these among them; one
  // that a failed drain kept is the controller's until it goes.
  for (const sExtraPool& extra : kExtraPools) {
    if (extra.name == nullptr && info->pools[extra.kind] != nullptr) {
      delete info->pools[extra.kind];
      info->pools[extra.kind] = nullptr;
    }
  }
  info->bSensorPresent = 0;
  info->bMultiCamMember = 0;
  info->multiCamSlot = 0xFFFFFFFF;
  return 0;
}

// Configuration selection and what follows from it.

int CDSControllerWexa::ChannelConfigSelect(uint32_t channel, uint32_t config, bool keepCrops,
                                           uint32_t contextSwitch) {
  sDSCChannelInfo* info = Record(channel);
  if (info != nullptr && info->icFilter != nullptr) {
    sCICConfigurationGet description{};
    info->icFilter->ConfigurationGet(channel, config, &description,
                                     eContextSwitchConfiguration{~0u});
    const uint64_t stride = (uint64_t{description.pdcRawWidth} * 2 + rawStrideDivider - 1) /
                            rawStrideDivider * rawStrideDivider;
    const uint64_t size = stride * description.pdcRawLines;
    for (CImageFlowDynamicPooID kind : {kPoolRenderedRaw, kPoolCapturePDCRaw}) {
      if (vrm::CBufferPoolDynamic* pool = PoolOf(info, kind)) {
        const uint64_t sizes[1] = {size};
        const uint64_t alignments[1] = {rawAlignment};
        const uint64_t strides[1] = {stride};
        pool->Configure(uint64_t{1}, sizes, alignments, strides);
      }
    }
    if (vrm::CBufferPoolDynamic* pool = PoolOf(info, kPoolCaptureFPCData)) {
      const uint64_t sizes[1] = {description.fpcDataSize};
      const uint64_t alignments[1] = {metaDataAlignment};
      const uint64_t strides[1] = {description.fpcDataSize};
      pool->Configure(uint64_t{1}, sizes, alignments, strides);
    }
  }
  return CDSControllerSule::ChannelConfigSelect(channel, config, keepCrops, contextSwitch);
}

void CDSControllerWexa::DetermineFlowType(sDSCChannelInfo* info) {
  const auto channel = static_cast<uint32_t>(info->channel);
  const auto cfg = static_cast<uint16_t>(info->configNum);
  CSensorTuningParam* tuning = TuningOf(channel);
  if (tuning != nullptr) {
    info->bSecondaryStatAF = tuning->UseSecondaryStatAF(cfg) != 0 ? 1 : 0;
    info->bSbsStill =
        info->sbsOverride == 0xFF ? (tuning->EnableSBS(cfg) != 0 ? 1 : 0) : info->sbsOverride != 0;
  }
  if (CICBase* capture = info->icFilter) {
    capture->AFStatConfig(channel, info->bSecondaryStatAF != 0);
    capture->SBSEnable(channel, info->bSbsStill != 0);
  }
  info->bSyncFlow = info->bSecondaryStatAF;
  info->flowBufferCount = 4;
  info->flowMode = info->config.cfg20 != 0 ? 4 : 3;

  CropOptionFill(info, tuning);
  info->rawOutMode = StreamingModeChoose(info, tuning);
  if (imageFlow != nullptr) {
    imageFlow->StreamingModeSet(channel, static_cast<eImageFlowStreamingMode>(info->rawOutMode),
                                info->bSyncFlow != 0, false);
  }
  info->bDualRscl = channel != 2 && channel != 3 ? 1 : 0;
  if (algoControl != nullptr) {
    algoControl->DualRsclEnable(channel, info->binningShift != 0, info->bDualRscl != 0);
  }
  if (info->bDualRscl != 0) {
    info->cropOption.frontEndAlignX = kDualRsclAlign;
  }
  if (info->property4Value != 0xFFFFFFFF) {
    info->property4ReadBit0 = info->property4Value & 1;
    info->property4ReadBit1 = info->property4Value >> 1 & 1;
  } else if (tuning != nullptr) {
    tuning->StatDecimationGet(cfg, info->maxFrameRate, &info->property4ReadBit0,
                              &info->property4ReadBit1, info->rawOutMode == kM2MFlow);
  } else {
    info->property4ReadBit0 = 0;
    info->property4ReadBit1 = 0;
  }
  UpdateDecimationConfig(channel);
}

uint32_t CDSControllerWexa::StreamingModeChoose(const sDSCChannelInfo* info,
                                                CSensorTuningParam* tuning) const {
  if (info->property1Value != 0xFFFFFFFF) {
    return info->property1Value & 0xF;
  }
  if (info->sensorId == kSensorIdPlaceholder || tuning == nullptr) {
    return kM2MFlow;
  }
  const uint32_t* record = tuning->IspConfigurationParamGet(static_cast<uint16_t>(info->configNum));
  uint32_t mode = record != nullptr ? record[kFlowModeWord] : kM2MFlow;
  if (resourceManager != nullptr &&
      resourceManager->GenerateStatsModeForConfigIndex(static_cast<uint32_t>(info->channel),
                                                       info->configNum) == 1) {
    mode = kM2MFlow;
  }
  return mode;
}

int CDSControllerWexa::UpdateDecimationConfig(uint32_t channel) {
  const sDSCChannelInfo* info = Record(channel);
  CPipelineDecimationService* service = CPipelineDecimationService::instance;
  if (info == nullptr || service == nullptr) {
    return -1;
  }
  const uint32_t fps = info->maxFrameRate >> 8;
  const sDecimationChoice base = BaseDecimation(fps);
  sDecimationChoice choice = base;

  uint32_t count = 0;
  uint32_t rateSum = 0;
  bool allUnassigned = true;
  bool withChannel3 = false;
  for (uint32_t c = 0; c < channelCount && c < kMaxChannels; ++c) {
    if ((activeChMask >> c & 1) == 0) {
      continue;
    }
    ++count;
    rateSum += channels[c].maxFrameRate;
    allUnassigned = allUnassigned && syncGroupOfChannel[c] == 0xFF;
    withChannel3 = withChannel3 || c == 3;
  }
  bool alone = true;
  for (uint32_t c = 0; c < channelCount; ++c) {
    alone = alone && (c == channel || channels[c].bStarted == 0);
  }
  const uint32_t board = BoardIdentityGet().board;
  const bool board16 = board == 174 || board == 16;
  bool decided = false;
  if (allUnassigned) {
    if (count > (withChannel3 ? 2u : 1u) && rateSum > 0x3D00) {
      choice = {4, 240.0f};
      if (count == 3 && rateSum > 0x9600) {
        choice = {7, 60.0f};
      }
      decided = true;
    } else if (alone && channel == 2 && base.table == 2) {
      choice = {5, 60.0f};
      decided = true;
    }
  }
  if (!decided && channel == 0 && allUnassigned && alone && board16) {
    if (base.table == 2) {
      choice = {5, 60.0f};
    } else if (base.table == 1) {
      choice = {6, 240.0f};
    }
  }
  if (activeChCnt >= 4) {
    choice = {4, 240.0f};
  }
  const int result = service->ChooseCurConfigTable(channel, choice.table, {choice.rate});
  if (previewFrameRate == noPreviewFrameRate) {
    return result;
  }
  uint32_t divisor = 1;
  const uint32_t previewFps = previewFrameRate >> 8;
  // A preview below one frame a second has no whole rate to divide by: every frame is kept.
  if (info->maxFrameRate > previewFrameRate && previewFps != 0) {
    divisor = static_cast<uint32_t>(choice.rate / static_cast<float>(previewFps));
  }
  int unused = -1;
  int table = -1;
  service->AddOrModifyOneConfig(kDecimationPreview, channel, 1, divisor, unused, table);
  return result;
}

// The sensor interfaces' queue chains.

void CDSControllerWexa::SensorInterfacesConfig(sDSCChannelInfo* info) {
  const auto channel = static_cast<uint32_t>(info->channel);
  CConfigDrv* config = CConfigDrv::instance;
  const connectivity* own = CSystemConfigurator::ConnectivitiesGet(channel);
  if (config == nullptr || own == nullptr) {
    return;
  }
  // The interface's latency-tolerance factor would be set first, from the configurator's factor
  // for the channel; the configurator has none in this image, so the register keeps its value.
  if (resourceManager == nullptr || !resourceManager->FixedAssignment()) {
    return;  // a session's chains are the resource manager's
  }
  uint32_t members = 0;
  for (uint32_t c = 0; c < channelCount; ++c) {
    if (channels[c].bStarted != 0) {
      return;
    }
    if (channels[c].bMultiCamMember != 0 || c == channel) {
      ++members;
    }
  }
  for (uint32_t sif = 0; sif < kSensorInterfaces; ++sif) {
    QueueChainProgram(static_cast<int32_t>(sif), 0);
  }
  if (members <= 1) {
    const sQueueRun first = QueueRunOf(*own);
    uint32_t shift = 0;
    if (own->SIF != -1) {
      QueueChainProgram(own->SIF, first.mask);
      shift = first.advance;
    }
    const connectivity* partner = CSystemConfigurator::ConnectivitiesGet(SifPartnerOf(channel));
    if (partner != nullptr && partner->SIF != -1) {
      QueueChainProgram(partner->SIF, QueueRunOf(*partner).mask << shift);
    }
  } else if (members <= 4) {
    uint32_t shift = 0;
    for (uint32_t c = 0; c < channelCount; ++c) {
      const connectivity* record = CSystemConfigurator::ConnectivitiesGet(c);
      if ((channels[c].bMultiCamMember == 0 && c != channel) || record == nullptr ||
          record->SIF == -1) {
        continue;
      }
      const sQueueRun run = QueueRunOf(*record);
      QueueChainProgram(record->SIF, run.mask << shift);
      shift += run.advance;
    }
  }
  // Five or more members leave every chain clear.
}

CDSControllerWexa::sQueueRun CDSControllerWexa::QueueRunOf(const connectivity& record) const {
  // The sensor interface's queue mode and its stream lanes.
  if (record.AUX == -1) {
    return {0x3, 2};
  }
  uint32_t k = 0;
  for (int32_t lane : record.lanes) {
    k += lane != -1 ? 1 : 0;
  }
  static constexpr sQueueRun kRuns[] = {{0xF, 4}, {0xFF, 8}, {0x3FF, 11}, {0x3FFF, 15}};
  if (k >= 1 && k <= 4) {
    return kRuns[k - 1];
  }
  vrm::CLogger::Print("Not valid config, num of queues size %d\n", static_cast<int>(k));
  return {0, 0};
}

void CDSControllerWexa::QueueChainProgram(int32_t sif, uint64_t chain) const {
  CConfigDrv* config = CConfigDrv::instance;
  if (config == nullptr || sif < 0) {
    return;
  }
  for (eRegisterBank bank : {eRegisterBank{0}, eRegisterBank{1}}) {
    config->SensorInterfaceQChainSet(static_cast<uint32_t>(sif), bank, chain);
  }
}

void CDSControllerWexa::PostCameraStopConfig(sDSCChannelInfo* /*info*/) {
  for (uint32_t c = 0; c < channelCount; ++c) {
    if (channels[c].bStarted != 0) {
      return;
    }
  }
  if (sysConfigurator != nullptr) {
    sysConfigurator->CameraStopped();
  }
}

bool CDSControllerWexa::ShouldEnableSharedCTFPool(const sDSCChannelInfo* /*info*/) const {
  if (sessionGroupCount > 1 || multiCamSlaveProperty > 2 || activeChCnt < 3) {
    return false;
  }
  for (uint32_t c = 0; c < channelCount && c < kMaxChannels; ++c) {
    if ((activeChMask >> c & 1) != 0 && syncGroupOfChannel[c] == 0xFF) {
      return false;
    }
  }
  return true;
}

// The statistics pipe of a reset.

int CDSControllerWexa::FEStatPipeInit(uint32_t channel, int mode, CFEStat* stat) {
  const sDSCChannelInfo* info = Record(channel);
  if (info == nullptr) {
    return -1;
  }
  if (info->sensorType == kSensorTypeTimeOfFlight) {
    return 0;
  }
  CDSControllerSule::FEStatPipeInit(channel, mode, stat);
  if (stat == nullptr) {
    return -1;
  }
  const int result = stat->PDPInfoSet(*reinterpret_cast<const PDAF::Sensor*>(info->pdafSensorInfo));
  if (CSensorTuningParam* tuning = TuningOf(channel)) {
    const uint32_t* record =
        tuning->IspConfigurationParamGet(static_cast<uint16_t>(info->configNum));
    const uint32_t h = record != nullptr ? record[kHorizontalDecimationWord] & 0x1F : 0;
    const uint32_t v = record != nullptr ? record[kVerticalDecimationWord] & 0x1F : 0;
    stat->PreScaleSet(0x10000u >> h, 0x10000u >> v, static_cast<uint16_t>(info->sensorWidth >> h),
                      static_cast<uint16_t>(info->sensorHeight >> v));
  }
  return result;
}

// The processing regions of a crop.

int CDSControllerWexa::ProcWindowRegionSet(uint32_t channel, uint32_t /*mode*/) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr) {
    return -1;
  }
  CAlgoControlBayerProc* bayer = BayerProc();
  CAlgoControlNoiClrProc* noiClr = NoiClrProc();
  if (bayer == nullptr || noiClr == nullptr) {
    if (info->sensorType == kSensorTypeInfrared) {
      VisionResizeGeometry(info, &suleInfo[channel]);
    }
    return ProcessingAbsent("ComponentRegionSet");
  }
  // The Bayer blocks work on the whole sensor picture, the noise filter's optical centre in its
  // middle.
  sBTRect rect{0, 0, info->sensorWidth, info->sensorHeight};
  for (int32_t region : {0, 6, 5, 3, 4}) {
    bayer->ComponentRegionSet(channel, region, &rect, true);
  }
  bayer->RNFOptCenterSet(channel, static_cast<uint16_t>(info->sensorWidth / 2),
                         static_cast<uint16_t>(info->sensorHeight / 2));
  // A camera whose module says so has its statistics window, in thousandths, for the blocks that
  // measure the picture.
  const uint16_t(&window)[4] = suleInfo[channel].statWindow;
  auto statisticsPart = [&](sBTRect r) {
    if (info->hwInfoC != 2) {
      return r;
    }
    return sBTRect{r.x + r.width * window[0] / 1000, r.y + r.height * window[1] / 1000,
                   r.width * window[2] / 1000, r.height * window[3] / 1000};
  };
  if (info->bSbsStill == 0) {
    rect.width = info->procWidth;
    rect.height = info->procHeight;
  }
  rect = statisticsPart(rect);
  noiClr->ComponentRegionSet(channel, 18, &rect, true);
  // The noise/colour blocks work on the front end's output, a quarter of it for a side-by-side
  // still.
  const uint32_t halving = info->bSbsStill != 0 ? 1 : 0;
  rect = {0, 0, uint32_t{info->procWidth} >> halving, uint32_t{info->procHeight} >> halving};
  UpdateLTMParam(channel, sCIspRect{rect.x, rect.y, rect.width, rect.height});
  noiClr->ComponentRegionSet(channel, 4, &rect, true);
  noiClr->ComponentRegionSet(channel, 8, &rect, true);
  rect = statisticsPart(rect);
  const int result = noiClr->ComponentRegionSet(channel, 12, &rect, true);
  if (info->sensorType == kSensorTypeInfrared) {
    VisionResizeGeometry(info, &suleInfo[channel]);
  }
  return result;
}

int CDSControllerWexa::UpdateLTMParam(uint32_t channel, const sCIspRect& rect) {
  sDSCChannelInfo* info = Record(channel);
  CAlgoControlNoiClrProc* noiClr = NoiClrProc();
  if (info == nullptr || noiClr == nullptr) {
    return info != nullptr ? ProcessingAbsent("LTMCompGainConfig") : -1;
  }
  constexpr uint32_t kSmallestWidth = 320;
  constexpr uint32_t kSmallestHeight = 240;
  if (rect.width >= kSmallestWidth && rect.height >= kSmallestHeight) {
    // Only channel 2 of the boards that wire it apart has its grid at the region's origin.
    const bool atOrigin = info->bCh2BoardFlag != 0;
    const sLtmBlockGrid grid = CLTMComputeLTM52::GetLTMBlockSize(
        rect.width, rect.height, atOrigin ? static_cast<int>(rect.x) : 0,
        atOrigin ? static_cast<int>(rect.y) : 0);
    noiClr->LTMGridConfig(channel, grid.startPhaseX, grid.startPhaseY,
                          static_cast<uint16_t>(grid.blockWidth),
                          static_cast<uint16_t>(grid.blockHeight), true);
  }
  int result = noiClr->LTMCompGainConfig(channel, static_cast<uint16_t>(rect.width >> 3),
                                         static_cast<uint16_t>(rect.height >> 3), true);
  const auto width = static_cast<uint16_t>(rect.width);
  const auto height = static_cast<uint16_t>(rect.height);
  if (width == info->ltmWidth && height == info->ltmHeight &&
      info->flowBufferCount == info->ltmMode) {
    return result;
  }
  // The filter starts over only when the size or the buffer count changed.
  if (CLTM* ltm = info->ltmFilter) {
    result = ltm->InitParamsSet(width, height, static_cast<eLTMMode>(info->flowBufferCount));
    if (info->bNoSensorType3 != 0) {
      result = ltm->ParamsReset(width, height);
    }
    info->ltmWidth = width;
    info->ltmHeight = height;
    info->ltmMode = info->flowBufferCount;
  }
  return result;
}

void CDSControllerWexa::VisionResizeGeometry(const sDSCChannelInfo* info,
                                             sDSCChannelInfoSule* sule) {
  uint16_t(&out)[2] = sule->visionResizeOutput;
  CVisionResize* resize = sule->visionResize;
  if (out[0] == 0 || out[1] == 0) {
    out[0] = kVisionResizeWidth;
    out[1] = kVisionResizeHeight;
    if (resize != nullptr) {
      resize->OutputSizeSet(out[0], out[1]);
    }
  }
  sCIspRect& crop = sule->visionResizeCrop;
  if (crop.width == 0 || crop.height == 0) {
    // The largest crop of the output's shape that the sensor's picture holds, centred, on even
    // pixels.
    const float scale = std::min(static_cast<float>(info->sensorWidth) / out[0],
                                 static_cast<float>(info->sensorHeight) / out[1]);
    crop.width = base::SaturatingCast<uint32_t>(scale * out[0]) & ~1u;
    crop.height = base::SaturatingCast<uint32_t>(scale * out[1]) & ~1u;
    crop.x = ((info->sensorWidth - crop.width) / 2) & ~1u;
    crop.y = ((info->sensorHeight - crop.height) / 2) & ~1u;
    if (resize != nullptr) {
      resize->InputCropSet(&crop);
    }
  }
}

}  // namespace irisk
