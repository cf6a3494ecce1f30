// The largest front-end scaler output of the active channels, and a channel's maximum zoom
// factors. Ratios are in 1/1024.

#include <algorithm>

#include "base/arithmetic.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/controller/CDSControllerBase.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/board_identity.h"

namespace irisk {
namespace {

// 1.0x. Every limit below starts from this value, so a limit that is not applied leaves its
// product unchanged.
constexpr uint64_t kUnity = 1024;

/// a raised by b/4096.
constexpr uint64_t Grow(uint64_t a, uint64_t b) { return a + (b * a >> 12); }

/// a x 1024 / b; 1.0x where b is 0, so that a missing size leaves the zoom unlimited by it.
constexpr uint64_t Ratio(uint64_t a, uint64_t b) { return b != 0 ? a * kUnity / b : kUnity; }

// Brings the product of two 1/1024 ratios back to 1/1024, rounding to nearest: 2048 x 1536 =
// 3145728 becomes 3072, which is 3.0x. Large values stop at 65535 instead of wrapping.
constexpr uint16_t Rounded(uint64_t value) {
  return static_cast<uint16_t>(std::min<uint64_t>((value + 512) >> 10, UINT16_MAX));
}

/// The margin that some camera modules of some boards need, in 1/4096.
uint64_t BoardMargin(uint32_t board, int32_t sensor) {
  if (((board == 26 || board == 42) && sensor == 0x237) ||
      ((board == 130 || board == 136) && sensor == 0x247)) {
    // About 7%: through Grow a width of 1920 becomes 2054.
    return 287;
  }
  if ((board == 61 || board == 62) && sensor == 0x229) {
    // Exactly one sixteenth: 1920 becomes 2040.
    return 256;
  }
  return 0;
}

}  // namespace

// Width and height are maximised separately, so the result can pair one channel's width with
// another's height: 4000x2000 and 3000x2500 give 4000x2500. With no active channel the maxima stay
// 0x0.
void CDSControllerBase::GetMaxFESOutputSize(uint32_t& width, uint32_t& height) const {
  width = 0;
  height = 0;
  bool noneSync = false;
  for (uint32_t c = 0; c < channelCount; ++c) {
    if ((activeChMask >> c & 1) == 0) {
      continue;
    }
    width = std::max<uint32_t>(width, channels[c].maxFesSize[0]);
    height = std::max<uint32_t>(height, channels[c].maxFesSize[1]);
    // One active channel whose group is 0xFF is enough to set the flag for the whole result.
    noneSync = noneSync || syncGroupOfChannel[c] == 0xFF;
  }
  const CSystemConfigurator* configurator = CSystemConfigurator::instance;
  // The configurator's limits replace the maxima found above, they are not combined with them.
  // Without a configurator the maxima stand.
  if (noneSync && configurator != nullptr) {
    width = configurator->HwLimitAGet();
    height = configurator->HwLimitBGet();
  }
  vrm::CLogger::Print(
      "GetMaxFESOutputSize():W=%ld,H=%ld,bHasNoneSyncCh=%d,activeChMask=%#x,activeChCnt=%d\n",
      static_cast<long>(width), static_cast<long>(height), noneSync ? 1 : 0, activeChMask,
      static_cast<int>(activeChCnt));
}

// Works out a digital ratio and a ratio per scaler for each axis, then multiplies them into the
// combined factors. A channel without a record leaves factor unwritten, and the return value is
// 512 either way, so the caller must give factor its defaults beforehand.
int CDSControllerBase::ComputeMaxZoomFactor(uint32_t channel, sMaxZoomFactor* factor) const {
  constexpr int kResult = 512;
  const sDSCChannelInfo* info = Record(channel);
  if (info == nullptr) {
    return kResult;
  }
  const uint64_t margin = BoardMargin(BoardIdentityGet().board, info->sensorId);
  const uint32_t chip = ChipIDGet();

  // The size that an output's zoom is limited by, against the largest output it may have.
  auto limit = [&](const sDSCOutputConfig& output, const sDSCMaxOutSize& maximum, bool twice,
                   uint64_t* w, uint64_t* h) {
    *w = output.width;
    *h = output.height;
    // The board margin counts only under this flag, and the grown size stops at the maximum: 1920
    // with margin 256 and a maximum of 2000 gives 2000, not 2040.
    if (info->bZoomOutputLimit != 0) {
      *w = std::min<uint64_t>(Grow(*w, margin), maximum.width);
      *h = std::min<uint64_t>(Grow(*h, margin), maximum.height);
    }
    // 410/4096 is about 10%, so 1920 asks for at least 2112. It grows the plain output size, not
    // *w, so this margin and the board's do not add up.
    if (info->bZoomMargin != 0) {
      *w = std::max<uint64_t>(*w, std::min<uint64_t>(Grow(output.width, 410), maximum.width));
      *h = std::max<uint64_t>(*h, std::min<uint64_t>(Grow(output.height, 410), maximum.height));
    }
    // Asks for at least double the output, as far as the maximum allows. Used for the second
    // output on chip 10 only.
    if (twice) {
      *w = std::max<uint64_t>(*w, std::min<uint64_t>(2 * uint64_t{output.width}, maximum.width));
      *h = std::max<uint64_t>(*h, std::min<uint64_t>(2 * uint64_t{output.height}, maximum.height));
    }
  };
  const sDSCMaxOutSize& previewMax = info->maxOutSize[0];
  const sDSCMaxOutSize& scaler1Max = info->maxOutSize[info->scl1MaxOutSel != 0 ? 0 : 1];
  uint64_t f = 0;
  uint64_t d = 0;
  uint64_t m = 0;
  uint64_t h = 0;
  limit(info->outputs[0], previewMax, false, &f, &d);
  limit(info->outputs[1], scaler1Max, chip == 10, &m, &h);

  uint64_t o = kUnity;
  uint64_t t = kUnity;
  // Without this limit both digital ratios stay at 1.0x. Horizontally the smaller of two ratios
  // wins: a full width of 4032 over 2016 and over 3024 gives 2048 and 1365, so o is 1365.
  if (info->bZoomLimitByFullRes != 0 && !(chip == 9 && info->bSbsStill != 0)) {
    o = std::min(Ratio(info->fullResWidth, info->procWidth),
                 Ratio(info->fullResWidth, info->zoomRefWidth));
    t = Ratio(info->fullResHeight, info->procHeight);
  }

  uint64_t ph = kUnity;
  uint64_t pv = kUnity;
  uint64_t sh = kUnity;
  uint64_t sv = kUnity;
  // How far the needed size lies below the scaler's maximum: 3840 over 1920 gives 2048, or 2.0x. A
  // scaler that is off keeps 1.0x.
  if (info->bPreviewScaler0 != 0) {
    ph = Ratio(previewMax.width, f);
    pv = Ratio(previewMax.height, d);
  }
  if (info->bPreviewScaler1 != 0) {
    sh = Ratio(scaler1Max.width, m);
    sv = Ratio(scaler1Max.height, h);
  }
  const int32_t sensor = info->sensorId;
  const uint32_t config = info->configNum;
  // These sensor modes drop the scaler part of the zoom; the digital ratios o and t still apply.
  // The last case also needs ph, as computed above, to be at most about 1.1x (1125/1024), so the
  // test must follow the scaler ratios.
  const bool unlimited = (sensor == 0x237 && (config == 5 || config == 7 || config == 13)) ||
                         (sensor == 0x247 && config == 5) ||
                         ((sensor == 0x303 || sensor == 0x313) && (config == 2 || config == 3) &&
                          info->bSbsStill != 0 && ph <= 1125);
  if (unlimited) {
    ph = pv = sh = sv = kUnity;
  }

  // The single ratios saturate at 65535, while the products below use the unclamped 64-bit values.
  factor->digitalHorizontal = static_cast<uint16_t>(std::min<uint64_t>(o, UINT16_MAX));
  factor->digitalVertical = static_cast<uint16_t>(std::min<uint64_t>(t, UINT16_MAX));
  factor->previewHorizontal = static_cast<uint16_t>(std::min<uint64_t>(ph, UINT16_MAX));
  factor->scaler1Horizontal = static_cast<uint16_t>(std::min<uint64_t>(sh, UINT16_MAX));
  factor->previewVertical = static_cast<uint16_t>(std::min<uint64_t>(pv, UINT16_MAX));
  factor->scaler1Vertical = static_cast<uint16_t>(std::min<uint64_t>(sv, UINT16_MAX));
  // Each axis takes the better of the two scalers times its digital ratio, and the weaker axis
  // decides. With sh 2048, ph 1024, o 1536 and sv = pv = 1024, t 2048, the axes give 3072 and
  // 2048, so overall is 2048.
  factor->overall = Rounded(std::min(std::max(sh, ph) * o, std::max(sv, pv) * t));
  factor->preview = Rounded(std::min(ph * o, pv * t));
  factor->scaler1 = Rounded(std::min(sh * o, sv * t));
  factor->digitalMin = static_cast<uint16_t>(std::min<uint64_t>(std::min(o, t), UINT16_MAX));
  return kResult;
}

}  // namespace irisk
