// The generation-8 layer's channel properties: the back-end scaler's, the lens shading's, the
// defect-pixel filter's, the statistics filter's and the black level.

#include <algorithm>
#include <array>

#include "irisk/algo/CAlgoControlProc.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/gen8/CDSControllerSule.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/lensshading/CLSC.h"
#include "irisk/stats/CDPCOrvak.h"
#include "irisk/stats/CFEStat.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// The range is inclusive at both ends and contains the zoom margin's id, so PropertyWrite and
// PropertyRead test it before their switches and no id in it ever reaches a case there.
constexpr uint32_t kPropertyBesFirst = 0x0800;
constexpr uint32_t kPropertyBesLast = 0x08FF;
constexpr uint32_t kPropertyZoomMargin = 0x0802;
constexpr uint32_t kPropertyLscA = 0x0304;
constexpr uint32_t kPropertyLscB = 0x0305;
constexpr uint32_t kPropertyDpc = 0x0480;
constexpr uint32_t kPropertyAfFloatingWindow = 0x070C;
constexpr uint32_t kPropertyAf4FdSource = 0x072C;
constexpr uint32_t kPropertyBlackLevel = 0x0C03;
constexpr uint32_t kPropertySensorCrop = 0x0C04;
/// The statistics' black-level clips.
constexpr uint32_t kStatClip1 = 130031;
constexpr uint32_t kStatClip2 = 65407;
/// The Bayer processing's third black-level word.
constexpr uint32_t kBayerBlackLevel3 = 130560;

}  // namespace

// Copies the tuning's crop switches and alignments for the channel's current configuration number
// into the channel's crop options. Without tuning only the four alignments are cleared; the
// switches keep their earlier values. The sensor crop flag is not touched on either path.
void CDSControllerSule::CropOptionFill(sDSCChannelInfo* info, CSensorTuningParam* tuning) {
  sCropOption& option = info->cropOption;
  if (tuning == nullptr) {
    option.sensorAlignX = option.sensorAlignY = 0;
    option.frontEndAlignX = option.frontEndAlignY = 0;
    return;
  }
  bool enable = false;
  bool frontEnd = false;
  tuning->CropOptionGet(static_cast<uint16_t>(info->configNum), &enable, &frontEnd,
                        &option.sensorAlignX, &option.sensorAlignY, &option.frontEndAlignX,
                        &option.frontEndAlignY);
  bool useCase = false;
  tuning->SensorCropUseCaseGet(&useCase);
  option.enable = enable ? 1 : 0;
  option.frontEndCrop = frontEnd ? 1 : 0;
  option.useCase = useCase ? 1 : 0;
  // Front-end cropping with a sensor alignment in either direction turns the crop option on even
  // if the tuning left it off: enable false, frontEnd true and alignments 0 and 2 give enable 1.
  // With both alignments 0 the tuning's own switch stands.
  if (frontEnd && (option.sensorAlignX != 0 || option.sensorAlignY != 0)) {
    option.enable = 1;
  }
}

// Programs the channel's stored black level into all four colour channels of the given filter,
// which must not be null. The results are ORed together, so one failing colour does not stop the
// others and still makes the result nonzero.
int CDSControllerSule::StatBlackLevelSet(sDSCChannelInfo* info, CFEStat* stat) const {
  const auto channel = static_cast<uint32_t>(info->channel);
  const uint32_t sensorWord = imageFlow != nullptr ? imageFlow->SensorWordGet(channel) : 0;
  const auto bits = static_cast<uint16_t>(RawPixelCountGet(eFEPixelFormat{info->rawFormat}));
  int result = 0;
  for (uint32_t c = 0; c < 4; ++c) {
    result |= stat->BLCConfig(eColorChannel{c}, 4096, info->blackLevel, 0, kStatClip1, kStatClip2,
                              sensorWord, bits);
  }
  return result;
}

// The colours are those the caller lists, each programmed with the level stored in the record, so
// that level must be updated before the call.
int CDSControllerSule::BayerBlackLevelSet(sDSCChannelInfo* info,
                                          const std::array<uint32_t, 4>& colours) const {
  CAlgoControlBayerProc* bayer = imageFlow != nullptr ? imageFlow->AlgoBayerProcGet() : nullptr;
  if (bayer == nullptr) {
    return ProcessingAbsent("BLCConfig");
  }
  const auto channel = static_cast<uint32_t>(info->channel);
  // The flow needs no second null check: without a flow there is no adapter, and the method has
  // already returned.
  const uint32_t sensorWord = imageFlow->SensorWordGet(channel);
  const auto bits = static_cast<uint32_t>(RawPixelCountGet(eFEPixelFormat{info->rawFormat}));
  int result = 0;
  for (uint32_t c : colours) {
    result |= bayer->BLCConfig(channel, c, 4096, info->blackLevel, 0, kBayerBlackLevel3, sensorWord,
                               bits);
  }
  return result;
}

int CDSControllerSule::LensShadingAbsent(uint32_t channel, uint32_t id) const {
  VRM_ERROR("%s [ch %u]: no lens-shading filter for property 0x%x\n", Name(), channel, id);
  return -1;
}

// The low 16 bits of the stream select the channel, so 0x00010002 addresses channel 2. The base
// class gets the full stream, both for a channel without a record and for an id that is not
// handled here.
int CDSControllerSule::PropertyWrite(uint32_t stream, uint32_t id, uint32_t value) {
  const uint32_t channel = stream & 0xFFFF;
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr) {
    return CDSControllerBase::PropertyWrite(stream, id, value);
  }
  CFEStat* stat = suleInfo[channel].primaryStatFilter;
  // The partner's index is checked against the channel count before it is used on the array. The
  // pointer can still be null when the partner channel has no statistics filter.
  CFEStat* partner = info->bSecondaryStatAF != 0 && StatPartnerOf(channel) < channelCount
                         ? suleInfo[StatPartnerOf(channel)].primaryStatFilter
                         : nullptr;
  if (id >= kPropertyBesFirst && id <= kPropertyBesLast) {
    // The zoom margin is noted in the record as well as forwarded, and the note stays even if the
    // adapter is absent and the write returns -1.
    if (id == kPropertyZoomMargin) {
      info->bZoomMargin = value != 0 ? 1 : 0;
    }
    CAlgoControlBESProc* bes = imageFlow != nullptr ? imageFlow->AlgoBESProcGet() : nullptr;
    return bes != nullptr ? bes->PropertyWrite(channel, id, value)
                          : ProcessingAbsent("CAlgoControlBESProc::PropertyWrite");
  }
  switch (id) {
    case kPropertyLscA:
    case kPropertyLscB:
      return info->lscFilter != nullptr ? info->lscFilter->PropertyWrite(id, value, -1)
                                        : LensShadingAbsent(channel, id);
    case kPropertyDpc: {
      CDPCOrvak* dpc = suleInfo[channel].dpcFilter;
      return dpc != nullptr ? dpc->PropertyWrite(id, value) : -1;
    }
    case kPropertyAfFloatingWindow: {
      if (stat == nullptr) {
        return -1;
      }
      // Both filters of a pair get the same window, cut to its low 16 bits. A failure of either
      // one shows in the result, but does not undo the other.
      int result = stat->AFFloatingWindowSet(static_cast<uint16_t>(value), true);
      if (partner != nullptr) {
        result |= partner->AFFloatingWindowSet(static_cast<uint16_t>(value), true);
      }
      return result;
    }
    case kPropertyAf4FdSource:
      // Values 0 and 1 pass true with the source; 2 and above pass false, with the value still
      // handed on.
      return stat != nullptr ? stat->AF4FDSourceSet(value < 2, value, true) : -1;
    case kPropertyBlackLevel: {
      // Clamping comes before narrowing: 70000 is stored as 65535, where a bare cast would wrap it
      // to 4464. The record is written first because both black-level helpers below read the level
      // from it.
      info->blackLevel = static_cast<uint16_t>(std::min<uint32_t>(value, 0xFFFF));
      // A missing capture filter makes the result -1, which the OR below cannot clear, yet the
      // Bayer processing and the statistics are still given the new level.
      int result = info->icFilter != nullptr
                       ? info->icFilter->SensorBlackLevelUpdate(channel, info->blackLevel)
                       : -1;
      result |= BayerBlackLevelSet(info, {0, 1, 2, 3});
      if (stat != nullptr) {
        StatBlackLevelSet(info, stat);
      }
      return result;
    }
    case kPropertySensorCrop:
      info->cropOption.sensorCropFlag = value != 0 ? 1 : 0;
      // The other crop options are refilled from the channel's tuning at once, so they match the
      // current configuration number when the flag changes.
      CropOptionFill(info, TuningOf(channel));
      return 0;
    default:
      return CDSControllerBase::PropertyWrite(stream, id, value);
  }
}

// Forwarded ids are answered by the block that owns them, while the black level and the sensor
// crop flag come from the channel's record. The floating window has no case here and goes to the
// base class.
int CDSControllerSule::PropertyRead(uint32_t stream, uint32_t id, uint32_t* value) {
  const uint32_t channel = stream & 0xFFFF;
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr) {
    return CDSControllerBase::PropertyRead(stream, id, value);
  }
  if (id >= kPropertyBesFirst && id <= kPropertyBesLast) {
    CAlgoControlBESProc* bes = imageFlow != nullptr ? imageFlow->AlgoBESProcGet() : nullptr;
    return bes != nullptr ? bes->PropertyRead(channel, id, value)
                          : ProcessingAbsent("CAlgoControlBESProc::PropertyRead");
  }
  switch (id) {
    case kPropertyLscA:
    case kPropertyLscB:
      return info->lscFilter != nullptr ? info->lscFilter->PropertyRead(id, value)
                                        : LensShadingAbsent(channel, id);
    case kPropertyDpc: {
      CDPCOrvak* dpc = suleInfo[channel].dpcFilter;
      return dpc != nullptr ? dpc->PropertyRead(id, value) : -1;
    }
    case kPropertyAf4FdSource: {
      CFEStat* stat = suleInfo[channel].primaryStatFilter;
      uint64_t source = 0;
      // The source is read into a 64-bit local and narrowed only on success, so a missing filter
      // or a failed read leaves the caller's value unchanged.
      if (stat == nullptr || stat->AF4FDSourceGet(&source, true) != 0) {
        return -1;
      }
      *value = static_cast<uint32_t>(source);
      return 0;
    }
    // This is the level as stored after clamping, so a write of 70000 reads back as 65535.
    case kPropertyBlackLevel:
      *value = info->blackLevel;
      return 0;
    case kPropertySensorCrop:
      *value = info->cropOption.sensorCropFlag;
      return 0;
    default:
      return CDSControllerBase::PropertyRead(stream, id, value);
  }
}

}  // namespace irisk
