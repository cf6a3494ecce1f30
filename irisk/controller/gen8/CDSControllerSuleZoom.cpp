// The zoom of a channel and of a synchronised group of cameras: the crop chain worked out from
// the factors (zoom_mapping.h), kept in the channel record, sent to the capture filter as one
// zoom record per camera, published to the processing-window service, and followed by the
// statistics windows.

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/abi/global_commands.h"
#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/CAlgoControlProc.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/gen8/CDSControllerSule.h"
#include "irisk/controller/gen8/zoom_mapping.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/stats/CFEStat.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// Zoom factors are fixed-point numbers with 1024 for 1.0, so 1536 is 1.5 and 2048 is 2.0. Products
// of two factors are brought back to this scale by a shift of 10 bits.
constexpr uint32_t kUnity = 1024;
/// The crops that a zoom publishes: raw, ISP input, FES, scalers 0 and 1, and YCC 0.
constexpr uint32_t kZoomWindowMask = 159;
/// Those of a multi-camera zoom, which adds the scaler-0 output crop.
constexpr uint32_t kMultiCamZoomWindowMask = 32927;
// The list of group indices at the end of ProcessMulitCamZoomCommand names these groups by hand,
// so a further group has to be added there too or it is filled and not sent.
constexpr uint32_t kGroups = 3;

sBTRect Bt(const sCIspRect& r) { return {r.x, r.y, r.width, r.height}; }
// Narrows the fields to the 16 bits that the statistics filter's rectangles hold. A value above
// 65535 would lose its upper bits here without any error.
sCFEStatZoomRect Zoom16(const sCIspRect& r) {
  return {static_cast<uint16_t>(r.x), static_cast<uint16_t>(r.y), static_cast<uint16_t>(r.width),
          static_cast<uint16_t>(r.height)};
}

}  // namespace

// Gathers the channel's maximum factor and tuning afresh for each mapping, so a change to the
// record takes effect at the next zoom.
sZoomMapContext CDSControllerSule::ZoomContextOf(const sDSCChannelInfo* info) const {
  sZoomMapContext context{};
  ComputeMaxZoomFactor(static_cast<uint32_t>(info->channel), &context.max);
  context.tuning = TuningOf(static_cast<uint32_t>(info->channel));
  // The record's switch alone does not decide: on chip 9 a set bSbsStill turns the FES zoom off
  // for the mapping, while bFesZoom itself stays as it is.
  context.fesZoom = info->bFesZoom != 0 && !(ChipIDGet() == 9 && info->bSbsStill != 0);
  return context;
}

// Works the crop chain out without storing it; ZoomCropsStore does that. With perOutput the three
// factors go in together, otherwise only the first one counts. The array is a non-const reference,
// so a caller that needs the requested values afterwards passes or keeps a copy.
sZoomMapResult CDSControllerSule::ZoomMap(const sDSCChannelInfo* info, uint16_t (&factors)[3],
                                          bool immediate, bool perOutput) const {
  const sZoomMapContext context = ZoomContextOf(info);
  return perOutput ? MapPerOutputZoomFactor(*info, context, factors, immediate, info->sensorWidth,
                                            info->sensorHeight)
                   : MapZoomFactor(*info, context, factors[0], immediate, info->sensorWidth,
                                   info->sensorHeight);
}

// Has to run before ZoomParamFill and StatZoomFollow, which read the processing size, the preview
// crops and the scaler input sizes back from the record. Preview crops 2 to 4 do not come from the
// map and keep their values.
void CDSControllerSule::ZoomCropsStore(sDSCChannelInfo* info, const sZoomMapResult& map) {
  info->sensorCrop = map.sensorCrop;
  info->frontEndCrop = map.frontEndCrop;
  info->fesCrop = map.fesCrop;
  info->previewCrops[0] = map.besCrops[0];
  info->previewCrops[1] = map.besCrops[1];
  info->scalerInputSizes[0] = map.scaledSizes[0];
  info->scalerInputSizes[1] = map.scaledSizes[1];
  // Without the FES zoom the processing size follows the front-end crop. Just the lowest bit of
  // binningShift counts, and just for the width: a crop of 4000x3000 with a shift of 1 gives
  // 2000x3000.
  if (info->bSbsStill != 0 && info->bFesZoom == 0) {
    info->procWidth = static_cast<uint16_t>(map.frontEndCrop.width >> (info->binningShift & 1));
    info->procHeight = static_cast<uint16_t>(map.frontEndCrop.height);
  }
}

// Builds the capture filter's record partly from the map and partly from the channel record, so
// both must belong to the same zoom. The sequence number, pending factors and face detection
// fields are left to the caller.
void CDSControllerSule::ZoomParamFill(const sDSCChannelInfo* info, const sZoomMapResult& map,
                                      bool flag, bool immediate, uint16_t factor0,
                                      sZoomParam* param) const {
  const sCropOption& option = info->cropOption;
  const bool mayCrop = option.enable != 0 || option.sensorCropFlag != 0;
  // With a use case set, the sensor crop is marked as changed only when flag or immediate is
  // given. Past that test it still needs one of the two crop options, otherwise the mark is 0.
  param->partChanged[kZoomPartSensorCrop] =
      option.useCase != 0 && !flag && !immediate ? 0 : (mayCrop ? 1 : 0);
  // The upper bound is inclusive, so the YCC crops are marked as well. This relies on the part
  // constants between the two being consecutive.
  for (uint8_t part = kZoomPartFrontEndCrop; part <= kZoomPartYccCrops; ++part) {
    param->partChanged[part] = 1;
  }
  param->sensorCrop = map.sensorCrop;
  param->frontEndCrop = map.frontEndCrop;
  param->fesCrop = map.fesCrop;
  param->fesOutputWidth = info->procWidth;
  param->fesOutputHeight = info->procHeight;
  param->besCrops[0] = map.besCrops[0];
  param->besCrops[1] = map.besCrops[1];
  param->previewCrop2 = info->previewCrops[2];
  param->yccCrop = map.yccCrop;
  param->previewCrop4 = info->previewCrops[4];

  // The residual crops: each output's own rectangle unless the residual switch asks for the part
  // that its residual factor keeps.
  const sDSCOutputConfig* outputs = info->outputs;
  for (uint32_t k = 0; k < 3; ++k) {
    param->residualCrops[k] = {outputs[k].x, outputs[k].y, outputs[k].width, outputs[k].height};
  }
  // Outputs 0 and 1 are replaced only where the map leaves a factor above 1.0 for them. At exactly
  // 1024 the output's own rectangle from the loop above stands.
  if (info->residualCropSwitch != 0) {
    for (uint32_t k = 0; k < 2; ++k) {
      if (map.outputFactors[k] > kUnity) {
        param->residualCrops[k] =
            ResidualCrop(outputs[k].width, outputs[k].height, map.outputFactors[k], false);
      }
    }
    // The map's factors are read for outputs 0 and 1 alone, so output 2 is cropped by the caller's
    // first factor, with no test against 1.0 here.
    param->residualCrops[2] = ResidualCrop(outputs[2].width, outputs[2].height, factor0, true);
  }

  // When scl1MaxOutSel is set the scaled sizes and inner crops go along too. Output 2 takes its
  // configured size and a crop that covers all of it, starting at 0, 0.
  if (info->scl1MaxOutSel != 0) {
    param->partChanged[kZoomPartCascadeSizes] = 1;
    param->partChanged[kZoomPartCascadeCrops] = 1;
    param->splitPdZoom = 1;
    param->cascadeScaledSizes[0] = map.scaledSizes[0];
    param->cascadeScaledSizes[1] = map.scaledSizes[1];
    param->cascadeScaledSizes[2] = {outputs[2].width, outputs[2].height};
    param->cascadeInnerCrops[0] = map.innerCrops[0];
    param->cascadeInnerCrops[1] = map.innerCrops[1];
    param->cascadeInnerCrops[2] = {0, 0, outputs[2].width, outputs[2].height};
  }
  param->wholeRecord = flag ? 1 : 0;
  param->yccZoom = info->yccZoom;
}

// Maps the factors, stores the crops, fills one record and sends it, then moves the statistics
// windows. The crops and the sequence number in the channel record have already changed when a
// missing capture filter makes it answer -1.
int CDSControllerSule::ApplyZoomFactor(uint32_t channel, const uint16_t (&factors)[3], bool flag,
                                       bool immediate, const uint16_t (&pending)[2],
                                       bool perOutput) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr) {
    return -1;
  }
  sZoomParam param{};
  // Incremented before use, so the first zoom after a count of 0 carries 1. The synchronised path
  // draws on the same counter.
  param.sequence = ++info->zoomSequence;
  param.pendingOutputFactors[0] = pending[0];
  param.pendingOutputFactors[1] = pending[1];

  // ZoomMap gets a copy because ZoomParamFill needs the requested first factor further down.
  uint16_t mapped[3] = {factors[0], factors[1], factors[2]};
  const sZoomMapResult map = ZoomMap(info, mapped, immediate, perOutput);
  ZoomCropsStore(info, map);
  if (map.yccMoved) {
    // The colour processing's output moved with the sensor crop.
    if (algoControl != nullptr) {
      algoControl->ClrProcOutputZoomUpdate(channel, true);
    } else {
      // The answer is dropped on purpose of the flow: an absent algorithm control is reported but
      // does not turn the zoom into a failure.
      ProcessingAbsent("ClrProcOutputZoomUpdate");
    }
  }
  ZoomParamFill(info, map, flag, immediate, factors[0], &param);

  // Face detection follows the zoom.
  if (info->activePreviewCrop != nullptr) {
    UpdateFDCrop(info);
  }
  sCIspRect window{};
  uint32_t a = 0;
  uint32_t b = 0;
  // The same window and the same pair a, b go into the zoom record and to the face detection
  // driver below, which takes the pair as its output size, so the two stay in step.
  ComputeFDParam(info, &window, &a, &b);
  param.fdWindow = Bt(window);
  param.fdParams[0] = a;
  param.fdParams[1] = b;
  if (fdDriver != nullptr) {
    // Source 0 reads the processed image, so the size is the one that ZoomCropsStore may just have
    // changed. For other sources it is output 1's configured size.
    const bool fromProcessing = info->fdSource == 0;
    const sRectSize source = fromProcessing
                                 ? sRectSize{info->procWidth, info->procHeight}
                                 : sRectSize{info->outputs[1].width, info->outputs[1].height};
    fdDriver->GeometrySet(source, window, source.width, fromProcessing, false);
    fdDriver->OutputSizeSet({a, b}, false);
    sRectSize input{};
    sRectSize output{};
    // Read back after both setters, so the record keeps the sizes that the driver reports and not
    // those that were asked for.
    fdDriver->SizesGet(&input, &output);
    info->fdInputWidth = static_cast<uint16_t>(input.width);
    info->fdInputHeight = static_cast<uint16_t>(input.height);
    info->fdOutputSize[0] = static_cast<uint16_t>(output.width);
    info->fdOutputSize[1] = static_cast<uint16_t>(output.height);
    param.partChanged[kZoomPartFaceDetection] = 1;
  }

  if (info->icFilter == nullptr) {
    VRM_ERROR("%s [ch %u]: no capture filter to zoom\n", Name(), channel);
    return -1;
  }
  // Both steps run even if the first fails. The results are joined with OR, so a non-zero answer
  // from either one remains non-zero.
  int result = info->icFilter->ZoomUpdate(channel, &param);
  result |= StatZoomFollow(info, false);
  return result;
}

// Picks the crop and output size of the scaler that feeds the preview and derives the statistics
// windows from them. It reads the crops from the record, so ZoomCropsStore must have run for this
// zoom. info must not be null.
int CDSControllerSule::StatZoomFollow(sDSCChannelInfo* info, bool cascadeSelected) {
  const auto channel = static_cast<uint32_t>(info->channel);
  CFEStat* stat = suleInfo[channel].primaryStatFilter;
  if (stat == nullptr) {
    VRM_ERROR_AT(DbgLevel(), "%s [ch %u]: no statistics filter follows the zoom\n", Name(),
                 channel);
    return -1;
  }
  // Scaler 0 is the default for values other than 1 and 2. For 2 the output size equals the crop's
  // own size, so no scaling is assumed.
  sCIspRect selected = info->previewCrops[0];
  uint32_t width = info->outputs[0].width;
  uint32_t height = info->outputs[0].height;
  if (info->previewScaler == 1) {
    selected = info->previewCrops[1];
    width = info->outputs[1].width;
    height = info->outputs[1].height;
  } else if (info->previewScaler == 2) {
    selected = info->previewCrops[3];
    width = selected.width;
    height = selected.height;
  }
  // Example: output 0's crop starts at x 400 and is 2000 wide, scaled to 1000. A selected crop at
  // x 100, 500 wide, becomes x 400 + 2000 * 100 / 1000 = 600 and width 500 * 2000 / 1000 = 1000.
  if (cascadeSelected && info->previewScaler == 1 && info->scl1MaxOutSel != 0) {
    // Output 1's crop lies in output 0's scaled image: back into the FES output through output
    // 0's BES crop.
    const sCIspRect& r0 = info->previewCrops[0];
    const uint64_t sw = info->scalerInputSizes[0].width;
    const uint64_t sh = info->scalerInputSizes[0].height;
    // The four values are worked out before the assignment, so they read the old selected
    // rectangle. The products are formed in 64 bits because two 32-bit sizes can exceed 32 bits.
    selected = {
        r0.x + static_cast<uint32_t>(
                   base::DivideOrZero<uint64_t>(uint64_t{r0.width} * selected.x, sw)),
        r0.y + static_cast<uint32_t>(
                   base::DivideOrZero<uint64_t>(uint64_t{r0.height} * selected.y, sh)),
        static_cast<uint32_t>(
            base::DivideOrZero<uint64_t>(uint64_t{selected.width} * r0.width, sw)),
        static_cast<uint32_t>(
            base::DivideOrZero<uint64_t>(uint64_t{selected.height} * r0.height, sh)),
    };
  }
  const sStatZoomArgs a = StatZoomArgsCompute(*info, suleInfo[channel], selected, width, height);
  const sCFEStatZoomRect region = Zoom16(a.region);
  const sCFEStatZoomRect tiles = Zoom16(a.tiles);
  const sCFEStatZoomRect histogram = Zoom16(a.histogram);
  const sCFEStatZoomRect thumbnail = Zoom16(a.thumbnail);
  // The region is passed twice, before the tiles and again before the histogram, so both arguments
  // follow the same rectangle.
  return stat->StatZoomUpdate(a.outputWidth, a.outputHeight, &region, a.tileWidth, a.tileHeight,
                              &tiles, &region, &histogram, &thumbnail, a.thumbnailBlocksX,
                              a.thumbnailBlocksY);
}

// Hands the service a full array of crops; entries without an assignment here stay zero, and so do
// the sizes. The mask names the crops that this call means to publish, so a new crop needs its bit
// there as well as its line below.
void CDSControllerSule::ZoomWindowsPublish(const sDSCChannelInfo* info, const sZoomMapResult& map,
                                           uint32_t mask) const {
  CProcWindowService* service = CProcWindowService::instance;
  if (service == nullptr) {
    return;
  }
  sProcWindowRect crops[kProcWindowCrops] = {};
  crops[PROC_WINDOW_CROP_RAW] = Bt(map.sensorCrop);
  crops[PROC_WINDOW_CROP_ISP_INPUT] = Bt(map.frontEndCrop);
  crops[PROC_WINDOW_CROP_FES] = Bt(map.fesCrop);
  crops[PROC_WINDOW_CROP_SCL0] = Bt(map.besCrops[0]);
  crops[PROC_WINDOW_CROP_SCL1] = Bt(map.besCrops[1]);
  crops[PROC_WINDOW_CROP_YCC0] = Bt(map.yccCrop);
  crops[PROC_WINDOW_CROP_SCL0_OUTPUT] = map.innerCrops[0];
  sProcWindowSize sizes[kProcWindowSizes] = {};
  service->ProcWindowSet(static_cast<uint8_t>(info->channel), 0, crops, sizes, false, mask, 0,
                         eVisionPipe0Config{}, ePDEPipelineConfig{}, info->bSbsStill != 0,
                         info->binningShift != 0, false, false);
}

// Handles one camera, or a pair when the top bit of the channel word is set. Started channels are
// zoomed at once; for the others the factors are kept in the record.
int CDSControllerSule::ProcessZoomCommand(const sCIspCmdChZoomFactorSet* payload, bool immediate) {
  const uint32_t word = payload->header.channel;
  const uint32_t c = word & 0xFFFF;
  sDSCChannelInfo* info = Record(c);
  if (info == nullptr) {
    return -1;
  }
  const uint16_t z = payload->factor;
  // The low 16 bits of the word are the channel and bit 31 asks for the switch-over: 0x80000001
  // means channel 1 with the switch-over.
  const bool switchOver = (word & 0x8000'0000u) != 0;
  uint16_t pending[2] = {kZoomUnity, kZoomUnity};
  uint16_t z2 = kZoomUnity;
  uint32_t camera = c;
  if (switchOver) {
    // Two cameras: channel 0 up to the switch-over factor, channel 1 beyond it with what is left.
    sDSCChannelInfo* second = Record(1);
    sDSCChannelInfo* first = Record(0);
    if (first == nullptr || second == nullptr) {
      return -1;
    }
    // procLimitWidth serves here as the switch-over factor, on the same scale as z. With s = 2048,
    // z = 3072 leaves z2 = 3072 * 1024 / 2048 = 1536, or 1.5, for channel 1; z = 1536 leaves it at
    // 1.0.
    const uint32_t s = info->procLimitWidth;
    z2 = s < z ? static_cast<uint16_t>(base::DivideOrZero<uint32_t>(uint32_t{z} * kUnity, s))
               : kZoomUnity;
    // The division rounds down, so a z just past s still counts for channel 0: 2049 * 1024 / 2048
    // gives 1024.
    camera = z2 <= kUnity ? 0 : 1;
    sDSCChannelInfo* carrier = Record(camera);
    uint16_t factors[3];
    factors[0] = factors[1] = factors[2] = std::max<uint16_t>(camera == 0 ? z : z2, kZoomUnity);
    const sZoomMapResult map = ZoomMap(carrier, factors, immediate, false);
    // How far the FES crop already magnifies against the full picture: a full width of 4000 and a
    // crop of 2000 give 2048, or 2.0.
    const uint64_t kH =
        base::DivideOrZero<uint64_t>(uint64_t{carrier->fullResWidth} * kUnity, map.fesCrop.width);
    const uint64_t kV =
        base::DivideOrZero<uint64_t>(uint64_t{carrier->fullResHeight} * kUnity, map.fesCrop.height);
    // An output's total factor is its 1.0x crop over its present crop, times the FES factor,
    // rounded by the added 512. A crop going from 2000 to 1000 (2048) with an FES factor of 1536
    // gives 3072. The smaller of the two directions is taken.
    auto pendingOf = [&](const sCIspRect& b1x, const sCIspRect& q) {
      const uint64_t h = base::DivideOrZero<uint64_t>(uint64_t{b1x.width} * kUnity, q.width);
      const uint64_t v = base::DivideOrZero<uint64_t>(uint64_t{b1x.height} * kUnity, q.height);
      uint64_t f = std::min((h * kH + 512) >> 10, (v * kV + 512) >> 10);
      // Channel 1's own factor counts from the switch-over on, so s is multiplied back in to get
      // the factor of the pair: 3072 with s = 2048 becomes 6144.
      if (z2 > kUnity) {
        f = f * s >> 10;
      }
      return static_cast<uint16_t>(f);
    };
    // Both factors come from the carrying camera, and the loop below gives the same pair to both
    // channels.
    pending[0] = pendingOf(carrier->bes1xCrops[0], map.besCrops[0]);
    pending[1] = pendingOf(carrier->bes1xCrops[1], map.besCrops[1]);
    camera = 0;
  }

  int result = 0;
  const uint32_t cameras = switchOver ? 2 : 1;
  for (uint32_t k = 0; k < cameras; ++k) {
    const uint32_t target = switchOver ? k : camera;
    // Channel 0 gets the whole factor even beyond the switch-over, and channel 1 gets what is
    // left: with z = 3072 and s = 2048 they receive 3072 and 1536.
    const uint16_t factor = k == 0 ? z : z2;
    sDSCChannelInfo* record = Record(target);
    const uint16_t factors[3] = {factor, factor, factor};
    if (record->bStarted != 0) {
      result |= ApplyZoomFactor(target, factors, false, immediate, pending, false);
    } else {
      // No record is sent and the crops stay as they are. Clearing bPerOutput marks the three
      // values as one common factor, unlike those that the synchronised path keeps.
      std::copy(std::begin(factors), std::end(factors), record->zoomFactors.outputs);
      record->zoomFactors.bPerOutput = 0;
      if (switchOver) {
        record->zoomFactors.pending[0] = pending[0];
        record->zoomFactors.pending[1] = pending[1];
      }
    }
    // Published for started and stopped channels alike, from a map of its own, since
    // ApplyZoomFactor does not hand its map back.
    if (CProcWindowService::instance != nullptr) {
      uint16_t again[3] = {factor, factor, factor};
      ZoomWindowsPublish(record, ZoomMap(record, again, immediate, false), kZoomWindowMask);
    }
    Print("[%s] CH = %d  Set Zoom factor [%.2f]\n", Name(), target, factor / 1024.0);
  }
  info->bZoomApplied = 1;
  return result;
}

// Sets the reference that later zooms are measured against: ProcessZoomCommand divides by way of
// the full size and the 1.0x crops kept here. It must run while the preview crops still hold the
// configured values, before ZoomCropsStore replaces them.
int CDSControllerSule::Set1xZoomFactor(uint32_t channel) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr) {
    return -1;
  }
  info->savedPreviewCrops[0] = {};
  info->savedPreviewCrops[1] = {};
  // At 1.0x the FES crop is the whole sensor picture, with the width halved when the lowest bit of
  // binningShift is set: 4000x3000 becomes 2000x3000.
  info->fesCrop = {0, 0, info->sensorWidth >> (info->binningShift & 1), info->sensorHeight};
  info->fullResX = static_cast<int32_t>(info->fesCrop.x);
  info->fullResY = static_cast<int32_t>(info->fesCrop.y);
  info->fullResWidth = info->fesCrop.width;
  info->fullResHeight = info->fesCrop.height;
  // The BES crops that the configuration gave are the outputs' crops at 1.0x.
  info->bes1xCrops[0] = info->previewCrops[0];
  info->bes1xCrops[1] = info->previewCrops[1];
  for (uint16_t& factor : info->zoomFactors.outputs) {
    factor = kZoomUnity;
  }
  int result = 0;
  // An absent capture filter is no error here, unlike in ApplyZoomFactor; the record is set up all
  // the same.
  if (info->icFilter != nullptr) {
    const sBTRect full = Bt(info->fesCrop);
    result = info->icFilter->Zoom1xFESCropSet(channel, &full);
  }
  // The back-end scaler takes each output's 1x crop.
  CAlgoControlBESProc* bes = imageFlow != nullptr ? imageFlow->AlgoBESProcGet() : nullptr;
  if (bes == nullptr) {
    return result | ProcessingAbsent("Zoom1xCropSet");
  }
  for (uint8_t k = 0; k < 2; ++k) {
    sBTRect crop = Bt(info->bes1xCrops[k]);
    result |= bes->Zoom1xCropSet(channel, &crop, k);
  }
  return result;
}

// The zoom of several cameras at once.

int CDSControllerSule::ProcessMulitCamZoomCommand(void* message, const uint8_t* flags) {
  // Works in two passes. The first checks and groups all entries in local copies, so a refused
  // message changes neither itself nor a channel record. The second writes the results back and
  // updates the records, and then the groups are sent.
  auto* zoom = static_cast<sCIspCmdMultiCamZoom*>(message);
  const uint32_t count = zoom->entries;
  // This bound protects the local entry array and the copies into and out of the message, which
  // are sized by count.
  if (count > sCIspCmdMultiCamZoom::kMaxEntries) {
    return -1;
  }
  uint32_t bootArg = 0;
  const bool rearGroupA =
      vrm::CEnvironment::instance->BootArg(16, &bootArg) == 0 && (bootArg & 2) != 0;
  // Group A (channel 4 on its own road), B (the others) and C (the front cameras).
  sSyncGroupZoomFactor groups[kGroups] = {};
  // The message is packed: its entries are read and written back whole.
  sCIspMultiCamZoomEntry entries[sCIspCmdMultiCamZoom::kMaxEntries] = {};
  std::memcpy(entries,
              reinterpret_cast<const uint8_t*>(zoom) + offsetof(sCIspCmdMultiCamZoom, entry),
              count * sizeof entries[0]);
  for (uint32_t k = 0; k < count; ++k) {
    sCIspMultiCamZoomEntry& entry = entries[k];
    // Factors below 1.0 are raised to 1.0, so 0 becomes 1024. The message gets the raised values
    // too when the entries are written back.
    for (uint16_t* f : {&entry.backEndZoom, &entry.auxiliaryZoom, &entry.yccZoom}) {
      *f = std::max<uint16_t>(*f, kZoomUnity);
    }
    sDSCChannelInfo* info = Record(entry.stream);
    if (info == nullptr) {
      return -1;
    }
    // Streams 2 and 3 go to group 2. Stream 4 goes to group 0 only with rearGroupA and otherwise
    // joins the rest in group 1.
    const uint32_t g = entry.stream == 2 || entry.stream == 3 ? 2
                       : entry.stream == 4 && rearGroupA      ? 0
                                                              : 1;
    sSyncGroupZoomFactor& group = groups[g];
    if (group.count >= kMultiCamZoomEntries) {
      // A group changes on one frame through one record of four entries: no room for a fifth.
      VRM_ERROR("%s: a multi-camera zoom of more than %u cameras in one group\n", Name(),
                kMultiCamZoomEntries);
      return -1;
    }
    group.channel[group.count] = entry.stream;
    group.factor[group.count][0] = entry.backEndZoom;
    group.factor[group.count][1] = entry.auxiliaryZoom;
    group.factor[group.count][2] = entry.yccZoom;
    // flags runs parallel to the message's entries, so it is read with k and not with the position
    // in the group. A null pointer means that no camera is immediate.
    group.immediate[group.count] = flags != nullptr ? flags[k] : 0;
    ++group.count;
  }
  std::memcpy(reinterpret_cast<uint8_t*>(zoom) + offsetof(sCIspCmdMultiCamZoom, entry), entries,
              count * sizeof entries[0]);
  for (uint32_t k = 0; k < count; ++k) {
    // Needs no null test because the first pass has already refused unknown streams.
    sDSCChannelInfo* info = Record(entries[k].stream);
    info->multiCamZoomMark = 1;
    std::memcpy(info->multiCamZoomEntry, &entries[k], sizeof info->multiCamZoomEntry);
    // Cleared before the groups are sent, because ZoomParamFill copies yccZoom into the record for
    // the capture filter.
    if (info->rawReprocessMode == 2) {
      info->yccZoom = 0;
    }
  }
  // Only the channel of the last entry is marked. The test keeps an empty message from reading
  // before the array.
  if (count != 0) {
    Record(entries[count - 1].stream)->bZoomApplied = 1;
  }
  int result = 0;
  // Group 1 goes first, then 0, then 2. Empty groups are skipped because
  // ApplySynchronziedZoomFactor answers -1 for them, which would make the whole command fail.
  for (uint32_t g : {1u, 0u, 2u}) {
    if (groups[g].count != 0) {
      result |= ProcessSyncGroupZoomCommand(groups[g]);
    }
  }
  return result;
}

// Sends the group first and then stores and publishes each camera's factors, even if the sending
// failed. The channels must exist, which the caller has checked; the loop uses their records
// untested.
int CDSControllerSule::ProcessSyncGroupZoomCommand(sSyncGroupZoomFactor& group) {
  const uint16_t unity[2] = {kZoomUnity, kZoomUnity};
  const int result = ApplySynchronziedZoomFactor(group, unity);
  for (uint32_t i = 0; i < group.count; ++i) {
    sDSCChannelInfo* info = Record(group.channel[i]);
    uint16_t(&factors)[3] = group.factor[i];
    // The group's record was sent regardless of this state. A stopped channel also keeps its
    // factors, and bPerOutput tells that they are one per output.
    if (info->bStarted == 0) {
      std::copy(std::begin(factors), std::end(factors), info->zoomFactors.outputs);
      info->zoomFactors.bPerOutput = 1;
    }
    if (CProcWindowService::instance != nullptr) {
      uint16_t again[3] = {factors[0], factors[1], factors[2]};
      ZoomWindowsPublish(info, ZoomMap(info, again, group.immediate[i] != 0, true),
                         kMultiCamZoomWindowMask);
    }
    Print("[%s] CH = %d  Set multi-cam zoom factor [BES %.2f AUX %.2f YCC %.2f]\n", Name(),
          group.channel[i], factors[0] / 1024.0, factors[1] / 1024.0, factors[2] / 1024.0);
  }
  return result;
}

// Fills one record per camera and hands them over in a single call, so the group changes together.
// An unknown channel ends it before anything is sent, though cameras handled earlier in the loop
// already have their new crops stored.
int CDSControllerSule::ApplySynchronziedZoomFactor(sSyncGroupZoomFactor& group,
                                                   const uint16_t (&outputFactors)[2]) {
  if (group.count == 0 || group.count > kMultiCamZoomEntries) {
    return -1;
  }
  sMultiCamZoomCmdParam params[kMultiCamZoomEntries] = {};
  for (uint32_t i = 0; i < group.count; ++i) {
    sDSCChannelInfo* info = Record(group.channel[i]);
    if (info == nullptr) {
      return -1;
    }
    sMultiCamZoomCmdParam& entry = params[i];
    entry.channel = static_cast<uint8_t>(group.channel[i]);
    entry.zoom.sequence = ++info->zoomSequence;
    entry.zoom.pendingOutputFactors[0] = outputFactors[0];
    entry.zoom.pendingOutputFactors[1] = outputFactors[1];
    const bool immediate = group.immediate[i] != 0;
    // Taken before ZoomMap, which receives the group's own row by non-const reference.
    const uint16_t factor0 = group.factor[i][0];
    const sZoomMapResult map = ZoomMap(info, group.factor[i], immediate, true);
    ZoomCropsStore(info, map);
    ZoomParamFill(info, map, false, immediate, factor0, &entry.zoom);
    entry.zoom.wholeRecord = 0;
  }
  // The last camera's capture filter carries the records of the whole group; the filters of the
  // others are not used.
  sDSCChannelInfo* last = Record(group.channel[group.count - 1]);
  if (last->icFilter == nullptr) {
    VRM_ERROR("%s [ch %u]: no capture filter for the multi-camera zoom\n", Name(),
              group.channel[group.count - 1]);
    return -1;
  }
  int result = last->icFilter->MultiCamZoomUpdate(static_cast<uint8_t>(group.count), params);
  // The statistics windows move after the capture filter has the new crops. With true, a crop of
  // scaler 1 is traced back through output 0's crop where scl1MaxOutSel is set. A failure at one
  // camera does not stop the rest.
  for (uint32_t i = 0; i < group.count; ++i) {
    result |= StatZoomFollow(Record(group.channel[i]), true);
  }
  return result;
}

}  // namespace irisk
