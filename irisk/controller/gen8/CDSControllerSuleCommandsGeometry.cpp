// The generation-8 layer's crop, zoom, front-end scaler and output commands: what each stores in
// the channel record, which of the controller's geometry operations it calls, and what it answers.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/abi/zoom_command.h"
#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/CAlgoControlProc.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/gen8/CDSControllerSule.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/pdaf/filter/CPDAF.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/stats/CFEStat.h"
#include "vrm/buffers/CBufferPoolDynamic.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// Unpacks host commands by byte offset, keeps the request in the channel's record, then passes it
// to the crop, zoom and scaler processing, the algorithm control and, when it exists, the process
// window service. Queries write their answer back into the same message. The record is the state
// the handlers share: crops and zooms are stored before they are applied, because later steps are
// given just the channel and because ZoomReapply replays the stored zoom when an output of a
// started channel is reconfigured. With bFesZoom and bFesAutoAdjust both set, the BES and YCC crop
// commands go through ApplyFESAdjustment instead of being applied one by one.
constexpr uint32_t kPayload = 0x0C;
constexpr uint32_t kYccPool = 6;
constexpr uint32_t kYccCapturePool = 19;
constexpr uint32_t kWholeYccConfig =
    32;  // the YCC output configuration with format and compression
// Upper limit on the entry count that ZoomReapply accepts from a stored multi-camera command, and
// the length of the flag arrays that go with such a command.
constexpr uint32_t kStoredZoomEntries = 6;

// Copies the bytes instead of casting the pointer, so the offset need not be aligned for T. The
// copy takes no bound: the offset plus the size of T has to lie inside the message.
template <typename T>
T At(const sCommandCall& call, uint32_t offset) {
  T value{};
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(call.message) + offset, sizeof value);
  return value;
}

// Writes into the command's own message, which is how the get commands return their answers and
// how ZoomFactorSetCmd corrects its input.
template <typename T>
void Put(const sCommandCall& call, uint32_t offset, T value) {
  std::memcpy(reinterpret_cast<uint8_t*>(call.message) + offset, &value, sizeof value);
}

sBTRect Bt(const sCIspRect& r) { return {r.x, r.y, r.width, r.height}; }

// The raw word can carry bit 31 as a flag besides the channel, and ZoomFactorSetCmd and GroupMode
// test it there. Use ChannelOf where a plain index is needed.
uint32_t WordOf(const sCommandCall& call) { return call.Message<sCIspCmdChHeader>().channel; }
uint32_t ChannelOf(const sCommandCall& call) { return ChannelIndex(WordOf(call)); }

/// x * n / d in unsigned 32-bit arithmetic; a zero divisor gives 0.
uint32_t Scale(uint32_t x, uint32_t n, uint32_t d) {
  // The product is taken before the division to keep precision, so x * n has to stay below 2^32 or
  // it wraps. For example 960 * 4032 / 1920 gives 2016.
  return base::DivideOrZero<uint32_t>(x * n, d);
}

/// round half away from zero, to an integer.
int32_t Round(float v) { return base::SaturatingCast<int32_t>(std::round(v)); }

}  // namespace

// Replays the zoom kept in the record. A stored multi-camera command wins when its count, at byte
// 8, is 1 to 6; a count of 0 or above 6 falls back to the stored single-channel command, applied
// as immediate.
int CDSControllerSule::ZoomReapply(sDSCChannelInfo* info) {
  uint16_t count = 0;
  std::memcpy(&count, info->multiCamZoomCommand + 8, sizeof count);
  if (count >= 1 && count <= kStoredZoomEntries) {
    uint8_t flags[kStoredZoomEntries] = {};
    // Entries are 8 bytes long from byte 12 and start with their channel. The flag marks the
    // entries of the channel being replayed: with entries for channels 0 and 1 and a record of
    // channel 1, the flags are 0, 1.
    for (uint16_t k = 0; k < count; ++k) {
      uint16_t channel = 0;
      std::memcpy(&channel, info->multiCamZoomCommand + 12 + 8 * k, sizeof channel);
      flags[k] = channel == info->channel ? 1 : 0;
    }
    return ProcessMulitCamZoomCommand(info->multiCamZoomCommand, flags);
  }
  return ProcessZoomCommand(&info->zoomCommands[0], true);
}

// Serves two command ids: CISP_CMD_CH_CROP_SET works on crop 0, the other one on crop 1.
int CDSControllerSule::CropSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(WordOf(call));
  const uint32_t channel = ChannelOf(call);
  const sCIspRect rect = At<sCIspRect>(call, kPayload);
  const uint32_t k = call.Id() == CISP_CMD_CH_CROP_SET ? 0 : 1;
  // A real crop on output 0 replaces a virtual one, so the virtual crop is switched off in the
  // record, the algorithm control and the window service, the same three places where
  // BesVirtualCropSetCmd switches it on.
  if (k == 0) {
    info->bBeVirtualCrop = 0;
    algoControl->BesVirtualOutputCropSet(channel, rect, false);
    if (CProcWindowService::instance != nullptr) {
      CProcWindowService::instance->BESVirtualCropEn(static_cast<uint8_t>(channel), false, 0);
    }
  }
  // Stored ahead of the branch below, since ApplyFESAdjustment receives the channel and not the
  // rectangle.
  info->requestedCrops[k] = rect;
  info->bCropSet[k] = 1;
  if (info->bFesAdjustRequest != 0) {
    info->bFesReadjust = 1;
  }
  // The sums are taken in 64 bits so that a large origin cannot wrap past the test: x = 0xFFFFFFF0
  // with width 0x20 would come out as 0x10 in 32 bits. A crop outside the front-end output is
  // logged and still goes on to be processed.
  if (info->bFesZoom != 0 && (uint64_t{rect.x} + rect.width > info->hostFesOutputSize[0] ||
                              uint64_t{rect.y} + rect.height > info->hostFesOutputSize[1])) {
    VRM_ERROR("Received invalid BES crop beyong FES output!\n");
  }
  if (info->bFesZoom != 0 && info->bFesAutoAdjust != 0) {
    ApplyFESAdjustment(channel);
  } else {
    ProcessBESCropCommand(channel, rect, k);
  }
  return 0;
}

// Stores the scaler crop and applies it through OutputCropSet. If the crop belongs to the preview
// scaler, the statistics window, its tiles and its region are then moved to the same part of the
// sensor image.
int CDSControllerSule::ScalerCropSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(WordOf(call));
  const uint32_t channel = ChannelOf(call);
  const sCIspRect rect = At<sCIspRect>(call, kPayload);
  const uint32_t k = call.Id() == CISP_CMD_CH_SCALER_CROP_SET ? 0 : 1;
  // A repeated crop ends here, so neither the scaler nor the statistics are programmed again.
  if (std::memcmp(&rect, &info->scalerCrops[k], sizeof rect) == 0) {
    return 0;
  }
  info->scalerCrops[k] = rect;
  const int r = OutputCropSet(info);
  // The statistics follow the preview scaler alone. previewScaler may also be 2, which matches
  // neither crop, and then the statistics stay where they are.
  if (info->previewScaler != k) {
    return r;
  }
  CFEStat* stat = StatOf(info);
  if (stat == nullptr) {
    return -1;
  }
  // Maps the crop from processed-frame coordinates to the sensor: scale by sensor crop over
  // processed size, then add the crop's origin. With s.x = 100, s.width = 4000 and procWidth =
  // 2000, rect.x = 500 gives 1100. The binning shift applies to the horizontal values only, so a
  // shift of 1 makes that 2200.
  const sCIspRect& s = info->sensorCrop;
  const uint32_t b = info->binningShift;
  const sBTRect mapped = {(s.x + Scale(rect.x, s.width, info->procWidth)) << b,
                          s.y + Scale(rect.y, s.height, info->procHeight),
                          Scale(rect.width, s.width, info->procWidth) << b,
                          Scale(rect.height, s.height, info->procHeight)};
  stat->CropScaleWindowSet(static_cast<uint16_t>(info->outputs[k].width),
                           static_cast<uint16_t>(info->outputs[k].height), &mapped, true);
  const sDSCChannelInfoSule& sule = suleInfo[channel];
  // statWindow holds thousandths of the mapped crop: 250 of a mapped width of 2000 is 500.
  const sBTRect window = {mapped.x + mapped.width * sule.statWindow[0] / 1000,
                          mapped.y + mapped.height * sule.statWindow[1] / 1000,
                          mapped.width * sule.statWindow[2] / 1000,
                          mapped.height * sule.statWindow[3] / 1000};
  // The tile size is cut down to a multiple of 4 and to 16 bits, and a zero grid count gives 0. A
  // window 2000 wide over 16 tiles gives 125, which becomes 124.
  const uint32_t tileWidth =
      base::DivideOrZero<uint32_t>(window.width, uint32_t{sule.statGrid[0]}) & 0xFFFC;
  const uint32_t tileHeight =
      base::DivideOrZero<uint32_t>(window.height, uint32_t{sule.statGrid[1]}) & 0xFFFC;
  stat->TileIntervalSet(static_cast<uint16_t>(tileWidth), static_cast<uint16_t>(tileHeight), true);
  // The region is rebuilt from the rounded tiles, not taken from the window, so that it holds a
  // whole number of them: 16 tiles of 124 make 1984 where the window was 2000.
  const sBTRect region = {window.x, window.y, sule.statGrid[0] * tileWidth,
                          sule.statGrid[1] * tileHeight};
  return stat->ComponentRegionSet(static_cast<eCFEStatComponent>(7), &region, true);
}

// The range is checked before the record is touched, so a refused selection leaves the old one in
// force. The stored value decides in ScalerCropSetCmd whether a crop moves the statistics.
int CDSControllerSule::PreviewScalerSetCmd(const sCommandCall& call) {
  const uint8_t selection = At<uint8_t>(call, kPayload);
  if (selection > 2) {
    return -1;
  }
  sDSCChannelInfo* info = Record(WordOf(call));
  info->previewScaler = selection;
  return FDRecMappingReionSet(info);
}

// Answers with two 16-bit factors, the upper limit at 0x0C and unity, the lower limit, at 0x0E.
int CDSControllerSule::MaxZoomFactorGetCmd(const sCommandCall& call) {
  sMaxZoomFactor factor{};
  ComputeMaxZoomFactor(ChannelOf(call), &factor);
  Put<uint16_t>(call, 0x0C, factor.overall);
  Put<uint16_t>(call, 0x0E, kZoomUnity);
  Print("[%s] CH = %d  Zoom factor [%d, %d], %s\n", Name(), ChannelOf(call), kZoomUnity,
        factor.overall, "");
  return 0;
}

// Raises a factor below unity to unity and writes it back into the message, because the copies
// kept for replay and the call at the end take the message itself and not the local value.
int CDSControllerSule::ZoomFactorSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(WordOf(call));
  const uint32_t channel = ChannelOf(call);
  const uint16_t factor = std::max(At<uint16_t>(call, kPayload), kZoomUnity);
  Put<uint16_t>(call, kPayload, factor);
  if (info->flowMode == 2) {
    info->bZoomPending = 0;
  }
  // Before streaming starts the zoom is applied at once; on a started channel the immediate flag
  // is off.
  const bool immediate = info->bStarted == 0;
  // With the cascade chosen by SecondaryScalerSourceSetCmd, the factor travels as a multi-camera
  // command with one entry. The local record uses the layout that ZoomReapply reads: the count at
  // byte 8, the entry at byte 12 with the channel first and the factor three times.
  if (info->scl1MaxOutSel != 0) {
    alignas(4) uint8_t record[sizeof info->multiCamZoomCommand] = {};
    const uint16_t count = 1;
    const uint16_t entry[4] = {static_cast<uint16_t>(channel), factor, factor, factor};
    std::memcpy(record + 8, &count, sizeof count);
    std::memcpy(record + 12, entry, sizeof entry);
    const uint8_t flags[kStoredZoomEntries] = {static_cast<uint8_t>(immediate ? 1 : 0)};
    ProcessMulitCamZoomCommand(record, flags);
    return 0;
  }
  // Kept for ZoomReapply, which replays entry 0 when no valid multi-camera command is stored.
  std::memcpy(&info->zoomCommands[0], call.message, sizeof info->zoomCommands[0]);
  // With bit 31 set the command also covers channel 1, whose record gets the same copy if it
  // exists, so a later replay there uses the same factor.
  if ((WordOf(call) & 0x8000'0000u) != 0) {
    if (sDSCChannelInfo* second = Record(1)) {
      std::memcpy(&second->zoomCommands[0], call.message, sizeof second->zoomCommands[0]);
    }
  }
  ProcessZoomCommand(&call.Message<sCIspCmdChZoomFactorSet>(), immediate);
  return 0;
}

// Computes the zoom in effect, in 1024ths, from the record alone. The sensor part is full
// resolution over sensor crop; the scaler part, used when scalerCropZoomMode is 1, is output size
// over scaler crop. The smaller axis ratio counts in both.
int CDSControllerSule::CurrentZoomFactorGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(WordOf(call));
  const uint32_t z =
      std::min(base::DivideOrZero<uint32_t>(info->fullResWidth * 1024, info->sensorCrop.width),
               base::DivideOrZero<uint32_t>(info->fullResHeight * 1024, info->sensorCrop.height));
  uint32_t a = kZoomUnity;
  uint32_t b = kZoomUnity;
  if (info->scalerCropZoomMode == 1) {
    const auto ratio = [&](uint32_t k) {
      return std::min(
          base::DivideOrZero<uint32_t>(info->outputs[k].width * 1024, info->scalerCrops[k].width),
          base::DivideOrZero<uint32_t>(info->outputs[k].height * 1024,
                                       info->scalerCrops[k].height));
    };
    a = ratio(0);
    b = ratio(1);
  }
  // Multiplies two factors in 1024ths and adds half a unit to round to nearest. A full width of
  // 4000 over a crop of 2000 gives z = 2048; an output of 1920 over a scaler crop of 960 gives a =
  // 2048, and the answer is 4096, four times. The two answers are for outputs 0 and 1.
  Put<uint16_t>(call, 0x0C, static_cast<uint16_t>((a * z + 512) >> 10));
  Put<uint16_t>(call, 0x0E, static_cast<uint16_t>((b * z + 512) >> 10));
  return 0;
}

// Sets the property in the BES processing and mirrors it in the record. The mirror is updated
// whatever the write returns, and the caller gets the write's result.
int CDSControllerSule::CfovEnableCmd(const sCommandCall& call) {
  const bool enable = At<uint16_t>(call, kPayload) != 0;
  const int r = imageFlow->AlgoBESProcGet()->PropertyWrite(WordOf(call), 0x808, enable ? 1 : 0);
  Record(WordOf(call))->bCentreFov = enable ? 1 : 0;
  return r;
}

// Combines the limits of channels 0 and 1 whichever channel the command addresses; the addressed
// record supplies just the ratio.
int CDSControllerSule::MaxSyncZoomFactorGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(WordOf(call));
  sMaxZoomFactor a{};
  sMaxZoomFactor b{};
  ComputeMaxZoomFactor(0, &a);
  ComputeMaxZoomFactor(1, &b);
  // procLimitWidth serves here as a ratio in 1024ths, not as a width: 2048 doubles the second
  // channel's limit, so 4096 becomes 8192. The larger of that and the first channel's limit is the
  // answer.
  const uint32_t t = (uint32_t{info->procLimitWidth} * b.overall) >> 10;
  const uint16_t answer = static_cast<uint16_t>(std::max<uint32_t>(a.overall, t));
  Put<uint16_t>(call, 0x0C, answer);
  Put<uint16_t>(call, 0x0E, kZoomUnity);
  Print("[%s] CH = %d  Sync Zoom factor [%d, %d], %s\n", Name(), ChannelOf(call), kZoomUnity,
        answer, "");
  return 0;
}

// Answers the factor at which the given channel hands over, chosen by board number and channel;
// channels without a case get unity.
int CDSControllerSule::SwitchoverZoomFactorGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(WordOf(call));
  const uint32_t c = ChannelOf(call);
  // Both limits are used as ratios in 1024ths, as in MaxSyncZoomFactorGetCmd.
  const uint32_t s1 = info->procLimitWidth;
  const uint32_t s2 = info->procLimitHeight;
  uint32_t answer = kZoomUnity;
  switch (BoardIdentityGet().board) {
    case 80:
    case 81:
    case 82:
    case 83:
    case 90:
    case 91:
    case 95:
    case 96:
    case 175:
      answer = c == 0 ? s2 : kZoomUnity;
      break;
    case 172:
    case 173:
      // On these boards channel 1 gets the product of both ratios: 2048 and 3072 give (2048 *
      // 3072) >> 10 = 6144.
      answer = c == 0 ? s2 : c == 1 ? (s1 * s2) >> 10 : kZoomUnity;
      break;
    default:
      answer = c == 1 ? s1 : kZoomUnity;
      break;
  }
  Put<uint16_t>(call, 0x0C, static_cast<uint16_t>(answer));
  return 0;
}

// Checks the normalised region first and, if it is refused, marks the command as not accepted
// before anything is set. Otherwise the region goes to the channel's filter or, in group mode, to
// the members of its group.
int CDSControllerSule::CameraControlRoiSetCmd(const sCommandCall& call) {
  const sCIspRectNormalized rect = At<sCIspRectNormalized>(call, kPayload);
  const int valid = WindowParamsValidate(&rect);
  if (valid != 0) {
    *call.status = kCIspCmdStatusNotAccepted;
    return valid;
  }
  const uint32_t channel = ChannelOf(call);
  // The region is also where the phase-detection filter keeps its focus, when it runs for the
  // channel; a camera below 119 frames a second waits for the filter to take it.
  const bool visible = pdaf != nullptr && pdaf->isEnabled(channel);
  // maxFrameRate has 8 fractional bits, so the shift leaves whole frames: 7680 is 30 and gives 1,
  // 30720 is 120 and gives 0. A channel without a record gives 0.
  auto slow = [this](uint32_t c) {
    const sDSCChannelInfo* r = Record(c);
    return r != nullptr && (r->maxFrameRate >> 8) < 119 ? 1u : 0u;
  };
  // The region is given in the view of the addressed camera, so it is mapped into the view of each
  // group member before being set there. Channels other than 0, 1 and 4 take the plain path below
  // even in group mode.
  if (GroupMode(WordOf(call)) && (channel == 0 || channel == 1 || channel == 4)) {
    const uint32_t mask = GroupMaskOf(channel);
    int result = 0;
    for (uint32_t i = 0; i < ChannelCount(); ++i) {
      sDSCChannelInfo* member = Record(i);
      // Channels outside the mask, and those without a record or a filter, are passed over so that
      // the rest of the group is still set.
      if ((mask >> i & 1) == 0 || member == nullptr || member->icFilter == nullptr) {
        continue;
      }
      sCIspRectNormalized mapped{};
      MapRefCamNormalizedRect2TargetCam(i, rect, &mapped);
      const sBTRect roi = {mapped.x, mapped.y, mapped.width, mapped.height};
      result = member->icFilter->CameraControlROISet(i, &roi);
      if (visible) {
        pdaf->setVisibleRect(i, mapped, slow(i));
      }
    }
    return result;
  }
  const sBTRect roi = {rect.x, rect.y, rect.width, rect.height};
  const int result = Record(WordOf(call))->icFilter->CameraControlROISet(channel, &roi);
  if (visible) {
    pdaf->setVisibleRect(channel, rect, slow(channel));
  }
  return result;
}

// A source value of exactly 1 turns the cascade on and any other turns it off. The flag kept here
// also makes ZoomFactorSetCmd take its multi-camera path.
int CDSControllerSule::SecondaryScalerSourceSetCmd(const sCommandCall& call) {
  const bool cascade = At<uint32_t>(call, kPayload) == 1;
  const uint32_t channel = ChannelOf(call);
  Record(WordOf(call))->scl1MaxOutSel = cascade ? 1 : 0;
  algoControl->AuxSclCascadeEnable(channel, cascade);
  if (CProcWindowService::instance != nullptr) {
    CProcWindowService::instance->AuxSclCascadeEn(static_cast<uint8_t>(channel), cascade);
  }
  return 0;
}

int CDSControllerSule::FesCropSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(WordOf(call));
  const uint32_t channel = ChannelOf(call);
  const sCIspRect rect = At<sCIspRect>(call, kPayload);
  // The crop is stored first because the size computation that follows is given only the channel.
  info->fesCrop = rect;
  ComputeSinglePipelineMaxFESOutputSize(channel);
  if (info->bFesAdjustRequest != 0) {
    info->bFesReadjust = 1;
  }
  return ProcessFESCropCommand(channel, rect);
}

int CDSControllerSule::FesOutputSizeSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(WordOf(call));
  const uint32_t channel = ChannelOf(call);
  const uint32_t width = At<uint32_t>(call, 0x0C);
  const uint32_t height = At<uint32_t>(call, 0x10);
  // This is the size that CropSetCmd and YccCropSetCmd check their rectangles against. The record
  // keeps 16 bits of each side, while the processing call gets the full words.
  info->hostFesOutputSize[0] = static_cast<uint16_t>(width);
  info->hostFesOutputSize[1] = static_cast<uint16_t>(height);
  ComputeSinglePipelineMaxFESOutputSize(channel);
  return ProcessFESSizeCommand(channel, width, height);
}

int CDSControllerSule::FesCropSizeGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(WordOf(call));
  Put<sCIspRect>(call, 0x0C, info->sensorCrop);
  Put<uint32_t>(call, 0x1C, info->procWidth);
  Put<uint32_t>(call, 0x20, info->procHeight);
  return 0;
}

// bCh2BoardFlag overrides the host and keeps the adjustment off, whatever the message asks for.
int CDSControllerSule::FesAutoAdjustEnableCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(WordOf(call));
  info->bFesAutoAdjust = info->bCh2BoardFlag != 0 ? 0 : At<uint8_t>(call, kPayload) != 0 ? 1 : 0;
  return 0;
}

// The base class handles the command first and its result is what the host gets; the steps after
// it run regardless of that result.
int CDSControllerSule::OutputConfigSetCmd(const sCommandCall& call) {
  const int result = CDSControllerBase::ChannelCommand(call.message, call.length, call.replyRoom,
                                                       call.status, false);
  sDSCChannelInfo* info = Record(WordOf(call));
  const uint32_t channel = ChannelOf(call);
  const uint32_t output = call.Id() == CISP_CMD_CH_OUTPUT_CONFIG_SET ? 0 : 1;
  if (CProcWindowService* service = CProcWindowService::instance) {
    sProcWindowSize sizes[kProcWindowSizes] = {};
    // The size array is otherwise zero, and the mask 1u << index names the one slot filled here.
    // The slot and the mask bit must stay in step.
    const uint32_t index = PROC_WINDOW_SIZE_SCL0 + output;
    sizes[index] = {At<uint32_t>(call, 0x0C), At<uint32_t>(call, 0x10)};
    service->ProcWindowSet(static_cast<uint8_t>(channel), 0, nullptr, sizes, false, 0, 1u << index,
                           kVisionPipe0FromScaler0, kPdeBesideVisionResize, info->bSbsStill != 0,
                           info->binningShift != 0, true, true);
  }
  // A running channel had its zoom worked out for the former output, so the stored zoom is applied
  // again to the new one.
  if (info->bStarted != 0) {
    ZoomReapply(info);
  }
  if (CAlgoControlBESProc* bes = imageFlow != nullptr ? imageFlow->AlgoBESProcGet() : nullptr) {
    bes->OutputStreamEnable(channel, output, true, 0);
  }
  return result;
}

// Sizes the YCC buffer pool, settles the crop that compression needs, and sets the colour range.
// Format and compression may be absent from shorter messages.
int CDSControllerSule::YccDmaOutConfigSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(WordOf(call));
  const uint32_t channel = ChannelOf(call);
  // The format and the compression byte are read where the host's memory holds them.
  const uint32_t factor = At<uint32_t>(call, 0x0C);
  const uint32_t mode = At<uint32_t>(call, 0x10);
  const uint32_t stride = At<uint32_t>(call, 0x14);
  // Each optional field is read only if the message reaches past it: the format ends at 0x1C and
  // the compression byte sits there. A shorter message keeps the format already recorded and means
  // no compression.
  const uint32_t format = call.Extent() >= 0x1C ? At<uint32_t>(call, 0x18) : info->yccFormat;
  const uint8_t compression = call.Extent() > 0x1C ? At<uint8_t>(call, 0x1C) : 0;
  info->yccPlaneFactor = factor;
  info->yccCompression = compression;
  if (compression != 0) {
    // A reference into the record, so the rounding below stays in force for later use. Compression
    // needs x in steps of 32 and y in steps of 8; with automatic adjustment x = 100, y = 13
    // becomes 96, 8. Without it the crop is left alone and a misfit is logged.
    sCIspRect& crop = info->previewCrops[3];
    if (info->bFesZoom != 0 && info->bFesAutoAdjust != 0) {
      crop.x &= ~31u;
      crop.y &= ~7u;
      ProcessYCCCropCommand(channel, crop);
    }
    if (crop.x % 32 != 0 || crop.y % 8 != 0) {
      VRM_ERROR("YCC compression constraint not met! crop = [%d %d %d %d] ch = %d\n", crop.x,
                crop.y, crop.width, crop.height, channel);
    }
  }
  if (vrm::CBufferPoolDynamic* pool = PoolOf(info, kYccPool)) {
    // The two planes are a full one and one of half the count. Here factor is the pool's line
    // stride and the value called stride is the multiplier: 1920 and 1080 give 2073600 and 540 *
    // 1920 = 1036800 bytes.
    const uint64_t sizes[2] = {uint64_t{stride} * factor, uint64_t{stride / 2} * factor};
    const uint64_t alignments[2] = {64, 64};
    const uint64_t strides[2] = {factor, factor};
    pool->Configure(uint64_t{2}, sizes, alignments, strides);
  }
  info->bOutputEnabled[2] = 1;
  DeterminePreviewScaler(info, channel);
  if (info->bStarted != 0) {
    ZoomReapply(info);
  }
  int r = OutputColorRangeConfig(info, mode, 0);
  info->yccFormat = format;
  info->yccColorRange = mode;
  // Only the full 32-byte command also sets the format and switches the output on; the result of
  // that enable then replaces the one from the colour range.
  if (call.length == kWholeYccConfig) {
    if (algoControl == nullptr) {
      return ProcessingAbsent("ClrProcOutputEnable");
    }
    algoControl->ClrProcOutputFormatSet(channel, format, compression != 0);
    r = algoControl->ClrProcOutputEnable(channel, true, 0);
  }
  return r;
}

// Follows OutputConfigSetCmd with stream 2, but without telling the window service a size.
int CDSControllerSule::CaptureOutputConfigSetCmd(const sCommandCall& call) {
  const int result = CDSControllerBase::ChannelCommand(call.message, call.length, call.replyRoom,
                                                       call.status, false);
  sDSCChannelInfo* info = Record(WordOf(call));
  if (info->bStarted != 0) {
    ZoomReapply(info);
  }
  if (CAlgoControlBESProc* bes = imageFlow != nullptr ? imageFlow->AlgoBESProcGet() : nullptr) {
    bes->OutputStreamEnable(ChannelOf(call), 2, true, 0);
  }
  return result;
}

int CDSControllerSule::ChromaSampleOffsetSetCmd(const sCommandCall& call) {
  uint32_t output = At<uint32_t>(call, 0x10);
  // An output past 2 is treated as output 0 and not refused.
  if (output > 2) {
    output = 0;
  }
  imageFlow->AlgoBESProcGet()->ChromaSampleOffsetSet(ChannelOf(call), At<uint8_t>(call, 0x0C),
                                                     At<uint8_t>(call, 0x0D), output);
  return 0;
}

// The capture counterpart of YccDmaOutConfigSetCmd, with one plane of stride * factor bytes. It
// marks the same output flag, index 2, and enables the same colour output, but passes 2 instead of
// 0 for the colour range.
int CDSControllerSule::YccCaptureDmaOutConfigSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(WordOf(call));
  const uint32_t factor = At<uint32_t>(call, 0x0C);
  const uint32_t stride = At<uint32_t>(call, 0x14);
  info->yccCapturePlaneFactor = factor;
  if (vrm::CBufferPoolDynamic* pool = PoolOf(info, kYccCapturePool)) {
    const uint64_t sizes[1] = {uint64_t{stride} * factor};
    const uint64_t alignments[1] = {64};
    const uint64_t strides[1] = {factor};
    pool->Configure(uint64_t{1}, sizes, alignments, strides);
  }
  info->bOutputEnabled[2] = 1;
  OutputColorRangeConfig(info, At<uint32_t>(call, 0x10), 2);
  return algoControl->ClrProcOutputEnable(ChannelOf(call), true, 0);
}

// Works like CropSetCmd on crop 2, with the same 64-bit bounds test that logs without refusing.
int CDSControllerSule::YccCropSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(WordOf(call));
  const uint32_t channel = ChannelOf(call);
  const sCIspRect rect = At<sCIspRect>(call, kPayload);
  info->requestedCrops[2] = rect;
  info->bCropSet[2] = 1;
  if (info->bFesZoom != 0 && (uint64_t{rect.x} + rect.width > info->hostFesOutputSize[0] ||
                              uint64_t{rect.y} + rect.height > info->hostFesOutputSize[1])) {
    VRM_ERROR("Invalid YCC crop [%d %d %d %d]  FES output [%d %d] ch = %d!\n", rect.x, rect.y,
              rect.width, rect.height, info->hostFesOutputSize[0], info->hostFesOutputSize[1],
              channel);
  }
  if (info->bFesZoom != 0 && info->bFesAutoAdjust != 0) {
    ApplyFESAdjustment(channel);
  } else {
    ProcessYCCCropCommand(channel, rect);
  }
  return 0;
}

int CDSControllerSule::YccCaptureCropSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(WordOf(call));
  const uint32_t channel = ChannelOf(call);
  const sCIspRect rect = At<sCIspRect>(call, kPayload);
  info->bCropSet[3] = 1;
  info->captureCrop = rect;
  const sBTRect crop = Bt(rect);
  const int result =
      info->icFilter->ProcWindowSizeSet(channel, static_cast<eProcWindow>(6), &crop, nullptr);
  // The window service is told of this crop only before the channel starts, whereas the filter
  // above receives it in both cases.
  if (info->bStarted == 0 && CProcWindowService::instance != nullptr) {
    sProcWindowRect crops[kProcWindowCrops] = {};
    crops[PROC_WINDOW_CROP_YCC1] = crop;
    CProcWindowService::instance->ProcWindowSet(
        static_cast<uint8_t>(channel), 0, crops, nullptr, false, 1u << PROC_WINDOW_CROP_YCC1, 0,
        kVisionPipe0FromScaler0, kPdeBesideVisionResize, info->bSbsStill != 0,
        info->binningShift != 0, false, false);
  }
  if (info->bFesZoom != 0 && info->bFesAutoAdjust != 0) {
    ApplyFESAdjustment(channel);
  }
  return result;
}

// Switches an output on or off. Index 2 is the YCC output, driven by the algorithm control; 0 and
// 1 are streams of the BES processing. An index above 2 is logged and answered with 0.
int CDSControllerSule::OutputEnableCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(WordOf(call));
  const uint32_t channel = ChannelOf(call);
  const uint32_t index = At<uint32_t>(call, 0x0C);
  const bool enable = At<uint8_t>(call, 0x10) != 0;
  Print("[%s] CH = 0x%x   OutputIndex %d: En=%d\n", Name(), WordOf(call), index, enable ? 1 : 0);
  if (index > 2) {
    return 0;
  }
  // Read before the flag is overwritten, since the wait at the end depends on the change from on
  // to off.
  const bool wasOn = info->bOutputEnabled[index] != 0;
  CAlgoControlBESProc* bes = imageFlow != nullptr ? imageFlow->AlgoBESProcGet() : nullptr;
  if (index == 2) {
    algoControl->ClrProcOutputEnable(channel, enable, 0);
    // Switching off drops the stored-crop marks, so a crop from before does not count as set
    // afterwards. The YCC output clears both its own mark and the capture mark; output 0 below
    // also clears the YCC one.
    if (!enable) {
      info->bCropSet[2] = 0;
      info->bCropSet[3] = 0;
    }
  } else {
    if (bes != nullptr) {
      bes->OutputStreamEnable(channel, index, enable, 0);
    }
    if (!enable) {
      info->bCropSet[index] = 0;
      if (index == 0) {
        info->bCropSet[2] = 0;
      }
    }
  }
  info->bOutputEnabled[index] = enable ? 1 : 0;
  // Waits only when a running output was really stopped; repeating a disable returns without
  // waiting.
  if (wasOn && !enable) {
    algoControl->WaitOutputStreamChangeReady(channel);
  }
  return 0;
}

// Works out which part of the output is valid for the query at 0x0C and writes the rectangle at
// 0x44. An empty window means the whole output is valid, and the algorithm control is not asked.
int CDSControllerSule::BesValidRectGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(WordOf(call));
  sAlgoCtrlBESOutputValidRectGetConfig query = At<sAlgoCtrlBESOutputValidRectGetConfig>(call, 0x0C);
  if (query.winW == 0 && query.winH == 0) {
    Put<sCIspRect>(call, 0x44, {0, 0, query.outW, query.outH});
    return 0;
  }
  // The window plus its margin on both sides, kept to 16 bits: winW = 1918 with winX = 65 gives
  // 2048.
  const uint32_t spanX = (query.winW + 2 * static_cast<uint32_t>(query.winX)) & 0xFFFF;
  const uint32_t spanY = (query.winH + 2 * static_cast<uint32_t>(query.winY)) & 0xFFFF;
  // A margin that cancels the inner size would divide by nothing: the query goes as it came.
  if ((query.winX != 0 || query.winY != 0) && info->bFesAutoAdjust != 0 && spanX != 0 &&
      spanY != 0) {
    // Moves the margin from the window into the crop. With cropW = 4096 and a span of 2048, sx is
    // 2: the crop starts 130 further right and is 3836 wide.
    const float sx = static_cast<float>(query.cropW) / static_cast<float>(spanX);
    const float sy = static_cast<float>(query.cropH) / static_cast<float>(spanY);
    // Clears the lowest bit, which rounds down to an even number for negative values too. The max
    // around its use keeps the origin from falling before the original crop.
    const auto even = [](int32_t v) { return v & ~1; };
    const int32_t x0 = std::max(query.cropX, even(query.cropX + Round(sx * query.winX)));
    const int32_t y0 = std::max(query.cropY, even(query.cropY + Round(sy * query.winY)));
    const int32_t w = even(Round(sx * query.winW));
    const int32_t h = even(Round(sy * query.winH));
    // Takes the reduced crop back to window scale; the max makes up for rounding, so the window
    // does not shrink and the margins computed below cannot go negative.
    const uint32_t iw = std::max<int64_t>(query.winW, Round(static_cast<float>(w) / sx));
    const uint32_t ih = std::max<int64_t>(query.winH, Round(static_cast<float>(h) / sy));
    const uint32_t a = info->bSbsStill != 0 ? 8 : 4;
    const uint32_t b = info->bSbsStill != 0 ? 4 : 2;
    // Rounds up to the next multiple of a, as does the line below with b. For the example 1918
    // becomes 1920, leaving a margin of (1920 - 1918) / 2 = 1 on each side.
    const uint16_t iwUp = static_cast<uint16_t>((iw + a - 1) / a * a);
    const uint16_t ihUp = static_cast<uint16_t>((ih + b - 1) / b * b);
    query.cropX = x0;
    query.cropY = y0;
    query.cropW = static_cast<uint32_t>(w);
    query.cropH = static_cast<uint32_t>(h);
    query.winX = static_cast<int32_t>((iwUp - query.winW) / 2);
    query.winY = static_cast<int32_t>((ihUp - query.winH) / 2);
  }
  if (algoControl == nullptr) {
    return ProcessingAbsent("BESOutputValidRectGet");
  }
  // The rectangle starts from what the message holds, so whatever the call does not change goes
  // back to the host as it came.
  sCIspRect rect = At<sCIspRect>(call, 0x44);
  algoControl->BESOutputValidRectGet(ChannelOf(call), query, rect);
  Put<sCIspRect>(call, 0x44, rect);
  return 0;
}

// Switches the virtual crop on in the record, the algorithm control and the window service; a
// later CropSetCmd for output 0 undoes all three.
int CDSControllerSule::BesVirtualCropSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(WordOf(call));
  const uint32_t channel = ChannelOf(call);
  const sCIspRect rect = At<sCIspRect>(call, kPayload);
  info->bBeVirtualCrop = 1;
  algoControl->BesVirtualOutputCropSet(channel, rect, true);
  if (CProcWindowService* service = CProcWindowService::instance) {
    sProcWindowRect crops[kProcWindowCrops] = {};
    sProcWindowSize sizes[kProcWindowSizes] = {};
    crops[PROC_WINDOW_CROP_BES_VIRTUAL] = Bt(rect);
    // The full size is rebuilt by taking the origin as a margin on both sides: x = 64 and width =
    // 1920 give 2048.
    sizes[PROC_WINDOW_SIZE_BES_VIRTUAL] = {rect.width + 2 * rect.x, rect.height + 2 * rect.y};
    service->ProcWindowSet(static_cast<uint8_t>(channel), 0, crops, sizes, false,
                           1u << PROC_WINDOW_CROP_BES_VIRTUAL, 1u << PROC_WINDOW_SIZE_BES_VIRTUAL,
                           kVisionPipe0FromScaler0, kPdeBesideVisionResize, info->bSbsStill != 0,
                           info->binningShift != 0, false, false);
    service->BESVirtualCropEn(static_cast<uint8_t>(channel), true, 0);
  }
  return 0;
}

uint32_t CDSControllerSule::GroupMaskOf(uint32_t channel) const {
  // Channels 0-5 and groups 0-2 address the tables; anything past them has no group.
  const uint32_t group = channel < 6 ? syncGroupOfChannel[channel] : 3;
  uint32_t mask = group < 3 ? syncGroupMask[group] : 0;
  // An empty or absent group falls back to a pair: 0x11 is channels 0 and 4 on board 175, 0x3 is
  // channels 0 and 1 elsewhere.
  if (mask == 0) {
    mask = BoardIdentityGet().board == 175 ? 0x11 : 0x3;
  }
  return mask;
}

// Group handling is asked for either by bit 31 of this command's channel word or by the
// controller's own state, which needs both of its conditions.
bool CDSControllerSule::GroupMode(uint32_t channelWord) const {
  return (channelWord & 0x8000'0000u) != 0 || (bMultiCamSyncActive != 0 && property9Value != 0);
}

}  // namespace irisk
