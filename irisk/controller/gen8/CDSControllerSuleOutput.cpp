// The back end's three outputs as the host configured them (format, size, colour range), the
// plain crops of its scalers, and the whole crop region of a channel.
//
// The back-end scaler, the noise/colour processing and the Bayer processing are programmed
// through the image flow's adapters of the algorithm control; a step whose adapter the flow has
// not made fails with -1.

#include <cstring>

#include "base/arithmetic.h"
#include "irisk/algo/CAlgoControlProc.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/gen8/CDSControllerSule.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/lensshading/CLSC.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

/// The host's pixel formats as the back-end scaler's format and pack type.
struct sBesFormat {
  uint32_t pixelFormat;
  uint32_t besFormat;
  uint32_t pack;
};
constexpr sBesFormat kBesFormats[] = {
    {0x00, 4, 1}, {0x12, 5, 1}, {0x13, 5, 0}, {0x19, 2, 1},
    {0x1A, 2, 0}, {0x1B, 1, 1}, {0x1C, 6, 1},
};
constexpr sBesFormat kBesFormatOther = {0, 0, 1};

constexpr uint32_t kColorRangeModes = 4;
/// RGB to YCbCr: the nine coefficients (4096 = 1.0) by rows Y, Cb, Cr, then the offsets.
constexpr int16_t kColorRangeTables[kColorRangeModes][kColorRangeCoefficients] = {
    // Full-range ITU-R BT.601.
    {1224, 2404, 466, -691, -1356, 2048, 2048, -1715, -333, 0, 0, 0, -32768, 0, -32768, 0},
    // Limited-range BT.601.
    {1052, 2065, 401, -607, -1192, 1799, 1799, -1506, -293, 0, 4096, 0, -32768, 0, -32768, 0},
    // Limited-range BT.709.
    {748, 2516, 254, -412, -1387, 1799, 1799, -1634, -165, 0, 4096, 0, -32768, 0, -32768, 0},
    // Full-range BT.709.
    {871, 2929, 296, -469, -1579, 2048, 2048, -1860, -188, 0, 0, 0, -32768, 0, -32768, 0},
};

/// The capture filter's processing windows of the outputs: 1, 2 and 3 for outputs 0 to 2, 5 and
/// 6 for the YCC crop and the second auxiliary crop.
constexpr eProcWindow OutputWindow(uint32_t output) { return eProcWindow{output + 1}; }
constexpr eProcWindow kWindowYcc{5};
constexpr eProcWindow kWindowAuxiliary{6};

sBTRect RectOf(const sCIspRect& r) { return {r.x, r.y, r.width, r.height}; }

uint16_t Low16(uint64_t value) { return static_cast<uint16_t>(value); }

/// Where the processed frame lies in the lens-shading calibration, which is made on the sensor's
/// unbinned pixels. The active rectangle and the sensor crop's origin place the sensor's output on
/// it; the front-end scaler's crop is the frame that the block sees, in the sensor's binned pixels
/// and, horizontally, at the binning shift's resolution (the processing height is never shifted).
/// The shifts from the calibration's pixels to the block's are therefore the sensor's binning
/// and, across, the binning shift with it: without the sensor's, a binned mode's grid would be
/// programmed in the whole array's cells, twice or four times too coarse.
sLSParamsCropped LensShadingCropOf(const sDSCChannelInfo& info) {
  const sCIspRect& active = info.activeRect;
  const sCIspRect& fes = info.fesCrop;
  sLSParamsCropped crop{};
  crop.regionWidth = static_cast<uint32_t>(base::ShiftLeft(active.width, info.binningH));
  crop.regionHeight = static_cast<uint32_t>(base::ShiftLeft(active.height, info.binningV));
  crop.offsetX =
      static_cast<uint32_t>(base::ShiftLeft(active.x, info.binningH)) + info.sensorCrop.x;
  crop.offsetY =
      static_cast<uint32_t>(base::ShiftLeft(active.y, info.binningV)) + info.sensorCrop.y;
  crop.shiftX = static_cast<uint16_t>(info.binningH + info.binningShift);
  crop.shiftY = info.binningV;
  crop.fullWidth = Low16(base::ShiftRight(active.width, info.binningShift));
  crop.fullHeight = Low16(active.height);
  crop.outWidth = fes.width;
  crop.outHeight = fes.height;
  crop.cropX = static_cast<int32_t>(fes.x);
  crop.cropY = static_cast<int32_t>(fes.y);
  crop.cropWidth = static_cast<int32_t>(fes.width);
  crop.cropHeight = static_cast<int32_t>(fes.height);
  crop.uncroppedWidth = Low16(base::ShiftRight(info.sensorWidth, info.binningShift));
  crop.uncroppedHeight = Low16(info.sensorHeight);
  return crop;
}

/// The colour conversion's settings as the noise/colour processing takes them: the table's
/// offsets, and all three clip limits open.
struct sCLRProcCSCSettings {
  uint64_t reserved0;
  uint32_t reserved1;
  int16_t offsets[6];
  uint64_t reserved2;
  uint32_t reserved3;
  uint32_t clips[3];
};
static_assert(sizeof(sCLRProcCSCSettings) == 48);
constexpr uint32_t kCscOffsetsFirst = 10;
constexpr uint32_t kCscClipOpen = 0xFFFF;

}  // namespace

const int16_t* CDSControllerSule::ColorRangeTable(uint32_t mode) {
  return mode < kColorRangeModes ? kColorRangeTables[mode] : nullptr;
}

void CDSControllerSule::BesFormatGet(uint32_t pixelFormat, uint32_t* format, uint32_t* pack) {
  const sBesFormat* found = &kBesFormatOther;
  for (const sBesFormat& row : kBesFormats) {
    if (row.pixelFormat == pixelFormat) {
      found = &row;
    }
  }
  *format = found->besFormat;
  *pack = found->pack;
}

int CDSControllerSule::OutputConfigSet(sDSCChannelInfo* info) {
  const auto channel = static_cast<uint32_t>(info->channel);
  int result = 0;
  for (uint32_t k = 0; k < kOutputCount; ++k) {
    const sDSCOutputConfig& output = info->outputs[k];
    uint32_t format = 0;
    uint32_t pack = 0;
    BesFormatGet(output.format, &format, &pack);
    if (CAlgoControlBESProc* bes = BESProc()) {
      result |= bes->OutputFormatSet(channel, format, pack, k, output.compression != 0);
      // The picture, the rows written below it, and the buffer that it is centred in: as wide
      // as the luma line, as high as the host's buffer.
      result |= bes->OutputSizeSet(
          channel, static_cast<uint16_t>(output.width), static_cast<uint16_t>(output.height),
          static_cast<uint16_t>(output.paddingRows), static_cast<uint16_t>(output.strides[0]),
          static_cast<uint16_t>(output.bufferHeight), k);
    } else {
      result |= ProcessingAbsent("OutputFormatSet");
    }
    result |= OutputColorRangeConfig(info, output.colourRange, k);
    if (info->icFilter != nullptr) {
      const sRectSize size{output.width, output.height};
      result |= info->icFilter->ProcWindowSizeSet(channel, OutputWindow(k), nullptr, &size);
    }
  }
  for (uint8_t& configured : info->bOutputConfigured) {
    configured = 0;
  }
  return result;
}

int CDSControllerSule::OutputCropSet(sDSCChannelInfo* info, uint32_t output) {
  if (output >= kOutputCount) {
    return -1;
  }
  const auto channel = static_cast<uint32_t>(info->channel);
  int result = 0;
  if (CAlgoControlBESProc* bes = BESProc()) {
    sBTRect crop = RectOf(info->previewCrops[output]);
    result = bes->ScalerCropSet(channel, &crop, output);
  } else {
    result = ProcessingAbsent("ScalerCropSet");
  }
  const bool window = output == 2 || info->bZoomPending != 0;
  if (window && info->icFilter != nullptr) {
    const sBTRect crop = RectOf(info->previewCrops[output]);
    const sRectSize size{info->outputs[output].width, info->outputs[output].height};
    result |= info->icFilter->ProcWindowSizeSet(channel, OutputWindow(output), &crop, &size);
  }
  return result;
}

int CDSControllerSule::OutputCropSet(sDSCChannelInfo* info) {
  int result = 0;
  for (uint32_t k = 0; k < kOutputCount; ++k) {
    result |= OutputCropSet(info, k);
  }
  if (info->bZoomPending != 0) {
    if (CICBase* capture = info->icFilter) {
      const auto channel = static_cast<uint32_t>(info->channel);
      const sBTRect ycc = RectOf(info->previewCrops[3]);
      const sBTRect auxiliary = RectOf(info->previewCrops[4]);
      result |= capture->ProcWindowSizeSet(channel, kWindowYcc, &ycc, nullptr);
      result |= capture->ProcWindowSizeSet(channel, kWindowAuxiliary, &auxiliary, nullptr);
    }
    info->bZoomPending = 0;
  }
  return result;
}

int CDSControllerSule::OutputColorRangeConfig(sDSCChannelInfo* info, uint32_t mode,
                                              uint32_t output) {
  const int16_t* table = ColorRangeTable(mode);
  if (table == nullptr) {
    // Four ranges have tables; another mode would program something no standard gives.
    VRM_ERROR("%s: colour range %u has no table\n", Name(), mode);
    return -1;
  }
  CAlgoControlNoiClrProc* noiClr = NoiClrProc();
  if (noiClr == nullptr) {
    return ProcessingAbsent("CSCCoefficientsSet");
  }
  sCLRProcCSCSettings settings{};
  std::memcpy(settings.offsets, table + kCscOffsetsFirst, sizeof(settings.offsets));
  for (uint32_t& clip : settings.clips) {
    clip = kCscClipOpen;
  }
  // The capture output has its own conversion; the two preview outputs share one.
  const uint32_t flow = output == 2 ? 1 : 0;
  const uint64_t channel = info->channel;
  int result = noiClr->CSCCoefficientsSet(channel, table, flow, true);
  result |= noiClr->CSCConfigSet(channel, &settings, flow, true);
  return result;
}

int CDSControllerSule::CropRegionSet(sDSCChannelInfo* info) {
  const auto channel = static_cast<uint32_t>(info->channel);
  OutputCropSet(info);
  if (info->bStatWindowsSet == 0 || info->rawReprocessMode == 1) {
    StatWindowsSet(channel, 0, suleInfo[channel].primaryStatFilter);
    info->bStatWindowsSet = 1;
  }
  if (info->bLtmEnable != 0) {
    LensShadingCropSet(info);
  }
  // The lens shading's mode follows the vertical front-end crop switch.
  const uint8_t shadingMode = info->bNoVerticalFrontEndCrop;
  if (info->lscFilter != nullptr) {
    info->lscFilter->LensShadingModeSet(eLSMode{shadingMode}, true);
  }
  if (CAlgoControlBayerProc* bayer = BayerProc()) {
    bayer->LensShadingModeSet(channel, shadingMode);
  }
  ProcWindowRegionSet(channel, info->configNum);
  if (info->bSbsStill != 0) {
    return 0;
  }
  CAlgoControlBayerProc* bayer = BayerProc();
  if (bayer == nullptr) {
    return ProcessingAbsent("FSCLCropSet");
  }
  sBTRect crop = RectOf(info->fesCrop);
  bayer->FSCLCropSet(channel, &crop);
  return bayer->FSCLOutputSizeSet(channel, info->procWidth, info->procHeight);
}

void CDSControllerSule::LensShadingCropSet(sDSCChannelInfo* info) {
  sLSParamsCropped crop = LensShadingCropOf(*info);
  if (info->lscFilter != nullptr) {
    info->lscFilter->LSParamsCroppedImageSet(&crop, true);
  }
  // The algorithm control's own tables (a still's) cover the sensor's whole raw frame.
  crop.regionWidth = static_cast<uint32_t>(base::ShiftLeft(info->rawWidth, info->binningH));
  crop.regionHeight = static_cast<uint32_t>(base::ShiftLeft(info->rawHeight, info->binningV));
  if (CAlgoControlBayerProc* bayer = BayerProc()) {
    bayer->LSParamsCroppedImageSet(info->channel, &crop);
  }
}

int CDSControllerSule::ProcessingAbsent(const char* operation) const {
  VRM_ERROR_AT(DbgLevel(), "%s: no algorithm control for %s\n", Name(), operation);
  return -1;
}

CAlgoControlBayerProc* CDSControllerSule::BayerProc() const {
  CImageFlow* flow = ImageFlowGet();
  return flow != nullptr ? flow->AlgoBayerProcGet() : nullptr;
}

CAlgoControlNoiClrProc* CDSControllerSule::NoiClrProc() const {
  CImageFlow* flow = ImageFlowGet();
  return flow != nullptr ? flow->AlgoNoiClrProcGet() : nullptr;
}

CAlgoControlBESProc* CDSControllerSule::BESProc() const {
  CImageFlow* flow = ImageFlowGet();
  return flow != nullptr ? flow->AlgoBESProcGet() : nullptr;
}

}  // namespace irisk
