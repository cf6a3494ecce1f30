// The front-end scaler (FES) and the crops of the back-end outputs as the host sets them, and the
// FES sized automatically to serve every crop that the host asked for (fes_sizing.h).
//
// The Bayer processing, which programs the FES, and the back-end scaler take their part through
// the flow's blocks of the algorithm control; a step whose block the flow has not made answers
// -1, and the capture filter, the records and the processing-window service still get theirs.

#include <cstring>

#include "irisk/algo/CAlgoControlProc.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/gen8/CDSControllerSule.h"
#include "irisk/controller/gen8/fes_sizing.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/stats/CFEStat.h"
#include "vrm/buffers/CBufferPoolDynamic.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kOutputYcc = 2;
constexpr eProcWindow kWindowYccCrop{5};

sBTRect Bt(const sCIspRect& r) { return {r.x, r.y, r.width, r.height}; }
bool Equal(const sCIspRect& a, const sCIspRect& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

/// Publishes one crop to the processing-window service.
void CropPublish(const sDSCChannelInfo* info, uint32_t window, const sCIspRect& rect) {
  CProcWindowService* service = CProcWindowService::instance;
  if (service == nullptr) {
    return;
  }
  sProcWindowRect crops[kProcWindowCrops] = {};
  crops[window] = Bt(rect);
  service->ProcWindowSet(static_cast<uint8_t>(info->channel), 0, crops, nullptr, false,
                         1u << window, 0, eVisionPipe0Config{}, ePDEPipelineConfig{},
                         info->bSbsStill != 0, info->binningShift != 0, false, false);
}

}  // namespace

int CDSControllerSule::ProcessFESSizeCommand(uint32_t channel, uint32_t w, uint32_t h) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr) {
    return -1;
  }
  info->procWidth = static_cast<uint16_t>(w);
  info->procHeight = static_cast<uint16_t>(h);
  CAlgoControlBayerProc* bayer = imageFlow != nullptr ? imageFlow->AlgoBayerProcGet() : nullptr;
  int result = bayer != nullptr ? bayer->FSCLOutputSizeSet(channel, static_cast<uint16_t>(w),
                                                           static_cast<uint16_t>(h))
                                : ProcessingAbsent("FSCLOutputSizeSet");
  CAlgoControlBESProc* bes = imageFlow != nullptr ? imageFlow->AlgoBESProcGet() : nullptr;
  const bool started = info->bStarted != 0;
  if (!started && info->icFilter != nullptr) {
    const sBTRect crop = Bt(info->fesCrop);
    result |= info->icFilter->FSCLSizeSet(channel, &crop, static_cast<uint16_t>(w),
                                          static_cast<uint16_t>(h));
  }
  for (uint32_t k = 0; k < 2; ++k) {
    if (info->bCropSet[k] == 0) {
      info->previewCrops[k].width = w;
      info->previewCrops[k].height = h;
      info->bes1xCrops[k].width = w;
      info->bes1xCrops[k].height = h;
      // The back-end scaler takes its 1x crop here.
      sBTRect crop = Bt(info->bes1xCrops[k]);
      result |= bes != nullptr ? bes->Zoom1xCropSet(channel, &crop, static_cast<uint8_t>(k))
                               : ProcessingAbsent("Zoom1xCropSet");
    }
    if (info->bOutputEnabled[k] == 0) {
      info->outputs[k].width = w;
      info->outputs[k].height = h;
    }
  }
  if (info->bOutputEnabled[kOutputYcc] == 0) {
    info->previewCrops[3].x = 0;
    info->previewCrops[3].width = w;
    info->previewCrops[3].height = h;
  }
  uint64_t bytesPerLine = info->bytesPerLine;
  if (bytesPerLine != 0 && !started) {
    result |= BufferInputConfigure(info);
    if (vrm::CBufferPoolDynamic* pool = PoolOf(info, kPoolYCCProcDMA)) {
      const uint64_t sizes[2] = {bytesPerLine * h, bytesPerLine * (h / 2)};
      const uint64_t alignments[2] = {outputAlignment[0], outputAlignment[0]};
      const uint64_t strides[2] = {bytesPerLine, bytesPerLine};
      pool->Configure(uint64_t{2}, sizes, alignments, strides);
    }
  }
  info->zoomRefWidth = static_cast<uint16_t>(w);
  info->bFesZoom = 1;
  if (CProcWindowService* service = CProcWindowService::instance) {
    sProcWindowSize sizes[kProcWindowSizes] = {};
    sizes[PROC_WINDOW_SIZE_FSCL_OUTPUT] = {w, h};
    service->ProcWindowSet(static_cast<uint8_t>(channel), 0, nullptr, sizes, false, 0,
                           1u << PROC_WINDOW_SIZE_FSCL_OUTPUT, eVisionPipe0Config{},
                           ePDEPipelineConfig{}, info->bSbsStill != 0, info->binningShift != 0,
                           false, false);
  }
  return result;
}

int CDSControllerSule::ProcessFESCropCommand(uint32_t channel, const sCIspRect& rect) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr) {
    return -1;
  }
  info->fesCrop = rect;
  CAlgoControlBayerProc* bayer = imageFlow != nullptr ? imageFlow->AlgoBayerProcGet() : nullptr;
  sBTRect fsclCrop = Bt(rect);
  int result =
      bayer != nullptr ? bayer->FSCLCropSet(channel, &fsclCrop) : ProcessingAbsent("FSCLCropSet");
  info->fullResX = static_cast<int32_t>(rect.x);
  info->fullResY = static_cast<int32_t>(rect.y);
  info->fullResWidth = rect.width;
  info->fullResHeight = rect.height;
  const sBTRect crop = Bt(rect);
  if (info->icFilter != nullptr) {
    result |= info->icFilter->Zoom1xFESCropSet(channel, &crop);
  }
  if (CProcWindowService* service = CProcWindowService::instance) {
    service->FsclEnableSet(static_cast<uint8_t>(channel), true, false);
    CropPublish(info, PROC_WINDOW_CROP_FES, rect);
  }
  if (info->bStarted == 0 && info->icFilter != nullptr) {
    result |= info->icFilter->FSCLSizeSet(channel, &crop, info->procWidth, info->procHeight);
  }
  Print("[%s] CH = 0x%x  FES CROP -> [%d, %d][%d, %d] sensor [%d, %d], FSCL output [%d, %d]\n",
        Name(), channel, rect.x, rect.y, rect.width, rect.height, info->sensorWidth,
        info->sensorHeight, info->procWidth, info->procHeight);
  return result;
}

int CDSControllerSule::ProcessBESCropCommand(uint32_t channel, const sCIspRect& rect, uint32_t k) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr || k > 1) {
    return -1;
  }
  const uint32_t refW = info->bFesZoom != 0 ? info->procWidth : info->sensorWidth;
  const uint32_t refH = info->bFesZoom != 0 ? info->procHeight : info->sensorHeight;
  const sCIspRect& asked = info->requestedCrops[k];
  Print(
      "[%s] CH = 0x%x  BES[%d] CROP -> [%d, %d][%d, %d] within [%d, %d][%d, %d]  original crop "
      "= [%d %d %d %d]\n",
      Name(), channel, k, rect.x, rect.y, rect.width, rect.height, 0, 0, refW, refH, asked.x,
      asked.y, asked.width, asked.height);
  if (Equal(rect, info->previewCrops[k])) {
    return 0;
  }
  const bool started = info->bStarted != 0;
  eStreamingMode saved = eStreamingMode{4};
  if (!started && info->icFilter != nullptr) {
    info->icFilter->StreamingModeGet(channel, &saved, true);
    info->icFilter->StreamingModeSet(channel, eStreamingMode{0}, true);
  }
  info->previewCrops[k] = rect;
  if (info->activePreviewCrop != nullptr) {
    UpdateFDCrop(info);
  }
  int result = 0;
  if (info->bConfigSelected == 0) {
    result = CropRegionSet(info);
  }
  if (!started && info->icFilter != nullptr) {
    info->icFilter->StreamingModeSet(channel, saved, true);
  }
  info->bes1xCrops[k] = info->previewCrops[k];
  CAlgoControlBESProc* bes = imageFlow != nullptr ? imageFlow->AlgoBESProcGet() : nullptr;
  sBTRect oneX = Bt(info->bes1xCrops[k]);
  result = bes != nullptr ? bes->Zoom1xCropSet(channel, &oneX, static_cast<uint8_t>(k))
                          : ProcessingAbsent("Zoom1xCropSet");
  CropPublish(info, k == 0 ? PROC_WINDOW_CROP_SCL0 : PROC_WINDOW_CROP_SCL1, rect);
  if (!started) {
    sBTRect scaler = Bt(info->previewCrops[k]);
    result = bes != nullptr ? bes->ScalerCropSet(channel, &scaler, k)
                            : ProcessingAbsent("ScalerCropSet");
  }
  return result;
}

int CDSControllerSule::ProcessYCCCropCommand(uint32_t channel, const sCIspRect& rect) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr) {
    return -1;
  }
  const sCIspRect& asked = info->requestedCrops[2];
  Print("[%s] CH = 0x%x  YCC CROP -> [%d, %d][%d, %d]  original crop = [%d %d %d %d]\n", Name(),
        channel, rect.x, rect.y, rect.width, rect.height, asked.x, asked.y, asked.width,
        asked.height);
  if (Equal(rect, info->previewCrops[3])) {
    return 0;
  }
  info->previewCrops[3] = rect;
  if (info->bStarted != 0) {
    return 0;
  }
  CropPublish(info, PROC_WINDOW_CROP_YCC0, rect);
  if (info->icFilter != nullptr) {
    const sBTRect crop = Bt(rect);
    info->icFilter->ProcWindowSizeSet(channel, kWindowYccCrop, &crop, nullptr);
  }
  CAlgoControl* algo = imageFlow != nullptr ? imageFlow->AlgoCtrlGet() : nullptr;
  if (algo == nullptr) {
    return ProcessingAbsent("ClrProcCropSet");
  }
  const sBTRect ycc = Bt(info->previewCrops[3]);
  return algo->ClrProcCropSet(channel, &ycc, 0);
}

int CDSControllerSule::OptimizeFESSize(uint32_t channel) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr) {
    return -1;
  }
  sFesSizing sizing{};
  const int found = FesSizeOptimize(*info, &sizing);
  if (found > 0) {
    return 0;  // no crop was asked for
  }
  if (found < 0) {
    VRM_ERROR("%s [ch %u]: the crops' coordinate mapping is not configured\n", Name(), channel);
    return -1;
  }
  int result = ProcessFESSizeCommand(channel, sizing.width, sizing.height);
  result |= ProcessFESCropCommand(channel, sizing.crop);
  const uint32_t shift = info->bSbsStill != 0 ? 1 : 0;
  result |= UpdateLTMParam(
      channel, {0, 0, uint32_t{info->procWidth} >> shift, uint32_t{info->procHeight} >> shift});
  return result;
}

int CDSControllerSule::ApplyFESAdjustment(uint32_t channel) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr) {
    return -1;
  }
  int result = OptimizeFESSize(channel);
  if (result != 0 && info->cropMapping.dx == 0) {
    return result;
  }
  for (uint32_t k = 0; k < 2; ++k) {
    if (info->bCropSet[k] != 0) {
      result |= ProcessBESCropCommand(
          channel, FesRequestedCropMap(*info, info->requestedCrops[k], false), k);
    }
  }
  if (info->bCropSet[kOutputYcc] != 0) {
    result |= ProcessYCCCropCommand(
        channel,
        FesRequestedCropMap(*info, info->requestedCrops[kOutputYcc], info->bFdOutput != 0));
  }
  return result;
}

int CDSControllerSule::ComputeSinglePipelineMaxFESOutputSize(uint32_t channel) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr) {
    return -1;
  }
  const CSystemConfigurator* configurator = CSystemConfigurator::instance;
  const uint32_t limitW = configurator != nullptr ? configurator->HwLimitAGet() : 4224;
  const uint32_t limitH = configurator != nullptr ? configurator->HwLimitBGet() : 3176;
  uint32_t w = 0;
  uint32_t h = 0;
  if (FesMaxOutputSizeCompute(*info, limitW, limitH, &w, &h) != 0) {
    // The stored maximum stands until the host configures the mapping.
    VRM_ERROR("%s [ch %u]: the crops' coordinate mapping is not configured\n", Name(), channel);
    return -1;
  }
  info->maxFesSize[0] = static_cast<uint16_t>(w);
  info->maxFesSize[1] = static_cast<uint16_t>(h);
  return 0;
}

int CDSControllerSule::FEStatSWReset(uint32_t channel) {
  CFEStat* stat = imageFlow != nullptr ? imageFlow->FEStatGet(channel) : nullptr;
  return stat != nullptr ? stat->Reset(true) : 0;
}

int CDSControllerSule::ImageFlowReset(uint32_t channel) {
  return imageFlow != nullptr ? imageFlow->Reset(channel) : -1;
}

}  // namespace irisk
