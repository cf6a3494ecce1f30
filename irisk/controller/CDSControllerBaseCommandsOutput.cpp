// The crop, output and colour-calibration commands of the base layer, and the tone-curve commands:
// its switch, parameters, suspension, histogram output and the HDR ratio search's settings. The
// lens-shading commands of the same groups are with the lens shading's commands, the noise and
// algorithm-control ones with the algorithm control's.

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/algo/CAlgoControl.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/CDSControllerBase.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/tone/CAEHdrExposureRatio.h"
#include "irisk/tone/CToneCurve.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kFullConfigMessage = 56;   // carries +0x34
constexpr uint32_t kShortConfigMessage = 48;  // ends with the buffer height
constexpr uint32_t kCaptureOutput = 2;

/// The capture window of a channel in the processing-window service: a size (kind 0x10) or a
/// crop (kind 0x20).
void CaptureWindowSet(uint32_t channel, const sBTRect* crop, const sRectSize* size) {
  CProcWindowService* service = CProcWindowService::instance;
  if (service == nullptr) {
    return;
  }
  sProcWindowRect crops[kProcWindowCrops] = {};
  sProcWindowSize sizes[kProcWindowSizes] = {};
  uint32_t cropMask = 0;
  uint32_t sizeMask = 0;
  if (crop != nullptr) {
    crops[PROC_WINDOW_CROP_CAPTURE] = *crop;
    cropMask = 1u << PROC_WINDOW_CROP_CAPTURE;
  }
  if (size != nullptr) {
    sizes[PROC_WINDOW_SIZE_CAPTURE] = *size;
    sizeMask = 1u << PROC_WINDOW_SIZE_CAPTURE;
  }
  service->ProcWindowSet(static_cast<uint8_t>(channel), 0, crops, sizes, false, cropMask, sizeMask,
                         eVisionPipe0Config{}, ePDEPipelineConfig{}, false, false, false, false);
}

/// The output configuration as the host sent it, with the spare word of a short message taken
/// from the width; the host's message is not written.
sCIspCmdChOutputConfigSet OutputPayload(const sCommandCall& call) {
  // The row lets through messages that end with the buffer height; the compression byte and
  // the spare word are read only where the message holds them.
  sCIspCmdChOutputConfigSet payload{};
  std::memcpy(&payload, call.message,
              std::min<uint32_t>(std::max<uint32_t>(call.length, kShortConfigMessage),
                                 offsetof(sCIspCmdChOutputConfigSet, spare)));
  if (call.length >= kFullConfigMessage) {
    std::memcpy(
        &payload.spare,
        reinterpret_cast<const uint8_t*>(call.message) + offsetof(sCIspCmdChOutputConfigSet, spare),
        sizeof payload.spare);
  } else {
    payload.spare = payload.width;
  }
  return payload;
}

}  // namespace

int CDSControllerBase::CropGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  if (info == nullptr) {
    return -1;
  }
  const sCIspRect& crop = info->scalerCrops[call.Id() == CISP_CMD_CH_CROP_GET ? 0 : 1];
  const sCIspRect& within = info->scalerSourceRect;
  std::memcpy(Bytes(call, 0x0C), &crop, sizeof crop);
  std::memcpy(Bytes(call, 0x1C), &within, sizeof within);
  Print("[%s] CH = 0x%x   CROP <- [%d, %d][%d, %d] within [%d, %d][%d, %d]\n", Name(),
        ChannelWordOf(call), crop.x, crop.y, crop.width, crop.height, within.x, within.y,
        within.width, within.height);
  return 0;
}

int CDSControllerBase::ColorCalDataSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(ChannelWordOf(call));
  if (info == nullptr) {
    return -1;
  }
  // The inverse gains keep their low 16 bits, as the host's records expect.
  info->invWbGainR =
      static_cast<uint16_t>(base::DivideOrZero<uint32_t>(0x10000000, Field<uint16_t>(call, 0x0C)));
  info->invWbGainB =
      static_cast<uint16_t>(base::DivideOrZero<uint32_t>(0x10000000, Field<uint16_t>(call, 0x0E)));
  return 0;
}

int CDSControllerBase::ColorCalDataGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  sCICHwInfo hw{};
  const int result = info->icFilter->HwInfoGet(info->channel, &hw, false);
  const bool present = result == 0 && hw.colorCalValid != 0;
  Reply(call, 0x0C, present ? uint32_t{hw.colorCalValid} : 0u);
  Reply(call, 0x10, present ? hw.colorCal[0] : uint16_t{0});
  Reply(call, 0x12, present ? hw.colorCal[1] : uint16_t{0});
  return result;
}

int CDSControllerBase::ColorCalIdealSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(ChannelWordOf(call));
  if (info == nullptr) {
    return -1;
  }
  std::memcpy(info->idealColorCal, Bytes(call, 0x0C), sizeof info->idealColorCal);
  info->bIdealColorCal = 1;
  return 0;
}

int CDSControllerBase::ColorCalIdealGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  if (info == nullptr) {
    return -1;
  }
  std::memcpy(Bytes(call, 0x0C), info->idealColorCal, sizeof info->idealColorCal);
  Reply(call, 0x14, info->bIdealColorCal);
  return 0;
}

int CDSControllerBase::ColorCalAbsGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  sCICHwInfo hw{};
  const int result = info->icFilter->HwInfoGet(info->channel, &hw, false);
  uint16_t values[4] = {};
  uint8_t flag = 0;
  if (info->bAbsColorCalOverride != 0) {
    std::memcpy(values, info->absColorCalOverride, sizeof values);
    flag = 1;
  } else if (result == 0 && hw.colorCalValid != 0) {
    std::memcpy(values, hw.absColorCal, sizeof values);
    flag = hw.absColorCalValid;
  }
  std::memcpy(Bytes(call, 0x0C), values, sizeof values);
  Reply(call, 0x14, flag);
  return 0;
}

int CDSControllerBase::ColorCalAbsOverrideCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(ChannelWordOf(call));
  if (info == nullptr) {
    return -1;
  }
  std::memcpy(info->absColorCalOverride, Bytes(call, 0x0C), sizeof info->absColorCalOverride);
  info->bAbsColorCalOverride = Field<uint8_t>(call, 0x14) != 0 ? 1 : 0;
  return 0;
}

int CDSControllerBase::FullResLscTableSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(ChannelWordOf(call));
  if (info == nullptr) {
    return -1;
  }
  info->fullResLscGeometry[0] = Field<uint16_t>(call, 0x10);
  info->fullResLscGeometry[1] = Field<uint16_t>(call, 0x12);
  info->fullResLscGeometry[2] = Field<uint16_t>(call, 0x0C);
  info->fullResLscGeometry[3] = Field<uint16_t>(call, 0x0E);
  info->bFullResLscGeometry = 1;
  return 0;
}

int CDSControllerBase::ToneCurveBracketingSetCmd(const sCommandCall& /*call*/) {
  return 0;  // accepted; the tone curve's custom bracketing has no effect
}

int CDSControllerBase::LscTableSourceSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  return info->icFilter->LSCTableSourceSet(info->channel, Field<uint8_t>(call, 0x0C));
}

int CDSControllerBase::OutputConfigGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  if (info == nullptr) {
    return -1;
  }
  const sDSCOutputConfig& config =
      info->outputs[call.Id() == CISP_CMD_CH_OUTPUT_CONFIG_GET ? 0 : 1];
  Reply(call, 0x0C, config.width);
  Reply(call, 0x10, config.height);
  Reply(call, 0x14, config.format);
  Reply(call, 0x18, config.colourRange);
  Reply(call, 0x28, config.paddingRows);
  Reply(call, 0x2C, config.bufferHeight);
  if (call.length == kFullConfigMessage) {
    Reply(call, 0x34, config.spare);
  }
  if (config.format == 0 || config.format == 2 || config.format == 1 || config.format == 28) {
    Reply(call, 0x1C, config.strides[0]);
  }
  if (config.format == 0 || config.format == 2) {
    Reply(call, 0x20, config.strides[1]);
  }
  if (config.format == 2) {
    Reply(call, 0x24, config.strides[2]);
  }
  Print("[%s] CH = 0x%x   Current output config -> format = %d, size = %dx%d\n", Name(),
        ChannelWordOf(call), config.format, config.width, config.height);
  return 0;
}

int CDSControllerBase::OutputConfigSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(ChannelWordOf(call));
  if (info == nullptr) {
    return -1;
  }
  const uint32_t scaler = call.Id() == CISP_CMD_CH_OUTPUT_CONFIG_SET ? 0 : 1;
  const sCIspCmdChOutputConfigSet payload = OutputPayload(call);
  const bool reconfigured = info->bOutputConfigured[scaler] != 0;
  info->bOutputConfigured[scaler] = 1;
  DeterminePreviewScaler(info, info->channel);
  BufferOutputConfigure(info, &payload, scaler);
  OutputConfigSet(info);
  // A scaler that streams already changes its output only when the algorithm control is ready
  // for it.
  if (info->bAeAttached != 0 && reconfigured && algoControl != nullptr) {
    algoControl->WaitOutputStreamChangeReady(info->channel);
  }
  if (scaler == 1 && ChipIDGet() == 10) {
    // The pyramid generator reduces by two in one step; less than that needs two.
    const sZoomSize& input = info->scalerInputSizes[1];
    const double x = payload.width != 0 ? static_cast<double>(input.width) / payload.width : 0;
    const double y = payload.height != 0 ? static_cast<double>(input.height) / payload.height : 0;
    if (x < 2.0 || y < 2.0) {
      VRM_WARNING("AuxScl x=%4.2f y=%4.2f, PYR gen will take 2 steps", x, y);
    }
  }
  Print(
      "[%s] CH = 0x%x Scl=%d Output Config: format=%d,range=%d,size=%dx%d,paddingRows=%d,"
      "cmpEn=%d\n",
      Name(), ChannelWordOf(call), scaler, payload.format, payload.colourRange, payload.width,
      payload.height, payload.paddingRows, payload.compression);
  return 0;
}

int CDSControllerBase::CaptureOutputConfigSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(ChannelWordOf(call));
  if (info == nullptr) {
    return -1;
  }
  const sCIspCmdChOutputConfigSet payload = OutputPayload(call);
  BufferOutputConfigure(info, &payload, kCaptureOutput);
  if (info->bAeAttached == 0) {
    const sRectSize size{payload.width, payload.height};
    CaptureWindowSet(info->channel, nullptr, &size);
  }
  OutputConfigSet(info);
  Print(
      "[%s] CH = 0x%x   Capture Output config -> format = %d, range %d, size = %dx%d, "
      "bufferWidth=%d, bufHeight=%d\n",
      Name(), ChannelWordOf(call), payload.format, payload.colourRange, payload.width,
      payload.height, payload.strides[0], payload.bufferHeight);
  return 0;
}

int CDSControllerBase::CaptureCropSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(ChannelWordOf(call));
  if (info == nullptr) {
    return -1;
  }
  sCIspRect crop;
  std::memcpy(&crop, Bytes(call, 0x0C), sizeof crop);
  info->bCaptureCropSet = 1;
  if (std::memcmp(&crop, &info->captureCrop, sizeof crop) != 0) {
    info->captureCrop = crop;
    OutputCropSet(info, kCaptureOutput);
  }
  if (info->bAeAttached == 0) {
    const sBTRect window{crop.x, crop.y, crop.width, crop.height};
    CaptureWindowSet(info->channel, &window, nullptr);
  }
  if (info->bFesZoom != 0 && info->bFesAutoAdjust != 0) {
    ApplyFESAdjustment(info->channel);
  }
  Print("[%s] CH = 0x%x  CAPTURE CROP -> [%d, %d][%d, %d]\n", Name(), ChannelWordOf(call), crop.x,
        crop.y, crop.width, crop.height);
  return 0;
}

int CDSControllerBase::CaptureCropGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(ChannelWordOf(call));
  if (info == nullptr) {
    return -1;
  }
  std::memcpy(Bytes(call, 0x0C), &info->captureCrop, sizeof info->captureCrop);
  return 0;
}

int CDSControllerBase::PreviewStreamSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(ChannelWordOf(call));
  uint32_t stream = Field<uint32_t>(call, 0x0C);
  if (stream > 3) {
    stream = 1;
  }
  info->previewStream = stream;
  Print("[%s] CH = 0x%x   Preview stream set = %d\n", Name(), ChannelWordOf(call), stream);
  return info->icFilter->PreviewStreamSet(ChannelWordOf(call), ePreviewStreamSel{stream});
}

int CDSControllerBase::ToneCurveAdaptationStartCmd(const sCommandCall& call) {
  return ToneCurveEnable(ChannelWordOf(call), true);
}
int CDSControllerBase::ToneCurveAdaptationStopCmd(const sCommandCall& call) {
  return ToneCurveEnable(ChannelWordOf(call), false);
}

int CDSControllerBase::ToneCurveParamSetCmd(const sCommandCall& call) {
  CToneCurve* tone = Record(ChannelWordOf(call))->toneCurveFilter;
  return tone->CurveParamSet(Field<int16_t>(call, 0x0C), Field<int16_t>(call, 0x0E),
                             Field<int16_t>(call, 0x10), Field<int16_t>(call, 0x12),
                             Field<int16_t>(call, 0x14));
}

int CDSControllerBase::ToneCurveParamGetCmd(const sCommandCall& call) {
  CToneCurve* tone = Record(ChannelWordOf(call))->toneCurveFilter;
  int16_t p[5] = {};
  const int result = tone->CurveParamGet(&p[0], &p[1], &p[2], &p[3], &p[4]);
  for (uint32_t i = 0; i < 5; ++i) {
    Reply(call, 0x0C + 2 * i, p[i]);
  }
  return result;
}

int CDSControllerBase::ToneCurveUpdateSwitchCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(ChannelWordOf(call));
  const bool suspend = call.Id() == CISP_CMD_ORVAK_CH_TONE_CURVE_UPDATE_SUSPEND;
  info->bToneCurveSuspended = suspend ? 1 : 0;
  return suspend ? info->toneCurveFilter->UpdateSuspend(true)
                 : info->toneCurveFilter->UpdateResume(true);
}

int CDSControllerBase::HdrRatioPropertyCmd(const sCommandCall& call) {
  uint32_t property = kHdrPropertyForce;
  if (call.Id() == CISP_CMD_ORVAK_CH_HDRRATIO_CLIPSCORE_IIRSTRENGTH_SET) {
    property = kHdrPropertySmoothing;
  } else if (call.Id() == CISP_CMD_ORVAK_CH_HDRRATIO_HIGHLIGHTCLIP_DETECTION_SENSITIVITY_SET) {
    property = kHdrPropertyThreshold;
  }
  return Record(ChannelWordOf(call))
      ->toneCurveFilter->PropertyWrite(property, Field<uint32_t>(call, 0x0C), vrm::kForever);
}

int CDSControllerBase::ExposureRatioUpdateSwitchCmd(const sCommandCall& call) {
  const uint32_t property = call.Id() == CISP_CMD_CH_AE_EXPOSURE_RATIO_UPDATE_SUSPEND
                                ? kHdrPropertyHold
                                : kHdrPropertyRelease;
  return Record(ChannelWordOf(call))->toneCurveFilter->PropertyWrite(property, 1, vrm::kForever);
}

int CDSControllerBase::HistogramEnableCmd(const sCommandCall& call) {
  return Record(ChannelWordOf(call))
      ->toneCurveFilter->HistogramOutputEnable(Field<uint8_t>(call, 0x0C) != 0);
}

}  // namespace irisk
