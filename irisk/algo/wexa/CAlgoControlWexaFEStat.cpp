// The front-end statistics set-up of a frame: both statistics blocks' geometry, black level, gains
// and colour matrices of the statistics path, linearisation, shading, phase detection, the AF
// windows and filters, and the AF windows reported to the host.
//
// The statistics path works on the pedestal-lifted signal: 7483 is the pedestal of 33 in 289 at 16
// bits, 1.12890625 = 289/256 the gain that lifts it and 0.8858132 = 256/289 its inverse.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/algo/wexa/pdp_lens.h"
#include "irisk/algo/wexa/raw_black_level.h"
#include "irisk/algo/wexa/wexa_bayer_inputs.h"
#include "irisk/engine/blocks/CISPFEStatsDrv.h"
#include "irisk/engine/blocks/CISPGOCDrv.h"
#include "irisk/engine/blocks/CISPLSCDrv.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "irisk/services/CProcWindowService.h"

namespace irisk {
namespace {

constexpr int32_t kPedestal = 7483;
constexpr int32_t kLiftedPedestal = 7489;  // log2(289/256) x 32 + 7483, rounded
constexpr double kLift = 1.12890625;
constexpr double kInverseLift = 0.8858132;
constexpr uint32_t kBlackClipHigh = 64030;
constexpr uint32_t kCcmLimit = 0x1FFFD;
constexpr uint32_t kUnitScale = 0x10000;
// Header words of the host's sections.
constexpr unsigned kFocusSection = HostMetaSectionOfWord(8);
constexpr size_t kFaceWindowOffset = 156;
// Sixteen windows of 16 bytes start here and end at 3100, before the held windows at 3104.
constexpr size_t kCurrentWindowsOffset = 2844;
constexpr size_t kHeldWindowsOffset = 3104;
constexpr auto kAllChannels = static_cast<eFEStatsChannel>(4);
// The order in which the statistics gain takes the Bayer channels.
constexpr unsigned kGainOrder[4] = {1, 2, 0, 3};

// 4 + 4 * 2 = 12 bytes without padding, the length written to the host. The order and width of the
// fields are the host's layout and cannot be changed here alone.
struct sFaceWindowRecord {
  uint32_t id;
  uint16_t x, y, width, height;
};

}  // namespace

// Decides which instances run, sets those up that have a driver, and afterwards reports windows
// and header sizes for all of them. The enable flags are settled first because both later steps
// depend on them.
int CAlgoControlWexa::FEStatSetup(uint64_t channel, sEntry*) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  const sWexaFrame& f = Frame();
  if (d == nullptr || w == nullptr || f.meta == nullptr) {
    return -1;
  }
  // The instances in use this frame.
  for (unsigned i = 0; i < kWexaStatInstances; ++i) {
    // Brought to 0 or 1, as statEnable may hold another non-zero value.
    w->statsEnable[i] = d->statCfg[i].statEnable != 0 ? 1 : 0;
  }
  // A channel that takes its input kind from the frame measures inputs of kinds 5 to 9 on
  // instance 0, undecimated.
  if (w->bayer.inputKindSwitch != 0 && w->inputKind >= 5 && w->inputKind <= 9) {
    w->statsEnable[0] = 1;
    d->statCfg[0].decimationConfig[0] = 0;
    d->statCfg[0].decimationConfig[1] = 0;
  }
  d->stats0En = w->statsEnable[0];
  d->stats1En = w->statsEnable[1];
  for (uint8_t i = 0; i < kWexaStatInstances; ++i) {
    if (w->statsEnable[i] != 0 && StatsDriver(channel, i) != nullptr) {
      FEStatInstanceSetup(channel, i);
    }
  }
  // A separate loop that also visits instances that are switched off: FEStatHostWindows still
  // updates their header and DMA size when they have a driver.
  for (uint8_t i = 0; i < kWexaStatInstances; ++i) {
    FEStatHostWindows(channel, i);
  }
  w->feStatSetupDone = 1;
  return 0;
}

// Programs one instance for the frame. The order matters: decimation settles the shifts, the
// windows and input size follow, and the check of the windows comes once they have been
// programmed. FEStatSetup has made sure of the metadata and the driver before calling.
void CAlgoControlWexa::FEStatInstanceSetup(uint64_t channel, uint8_t i) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  const sWexaFrame& f = Frame();
  sMetaData* m = f.meta;
  CISPFEStatsDrv* drv = StatsDriver(channel, i);
  _FE_3A_Stats_Wexa* h = StatHeader(channel, i);
  sAlgoControlStatCfg& cfg = d->statCfg[i];
  const sMetaStatsGen12Inputs& in = m->statsGen12;

  // 2.-4. Faces, decimation, and the host's face window and geometry.
  ProcessAWBFDInput(i, m);
  // Comes before the geometry for the host and the input size, which use the shifts that it may
  // change. The cast drops const for the parameter's type; the method reads the record and does
  // not write it.
  StatDecimationProcess(channel, i, m, const_cast<sFrameExtraInfo*>(f.extra));
  // Both dimensions have to be 0 for the face to count as absent; the record then carries the
  // index 0xFFFF and an empty size.
  const bool noFace = cfg.faceAFWindow.width == 0 && cfg.faceAFWindow.height == 0;
  const sFaceWindowRecord face = {noFace ? 0xFFFFu : cfg.faceAFWindowIndex,
                                  static_cast<uint16_t>(cfg.faceAFWindow.x),
                                  static_cast<uint16_t>(cfg.faceAFWindow.y),
                                  static_cast<uint16_t>(noFace ? 0 : cfg.faceAFWindow.width),
                                  static_cast<uint16_t>(noFace ? 0 : cfg.faceAFWindow.height)};
  // The result is dropped on purpose in form of a cast: a host section that cannot be written does
  // not stop the set-up.
  static_cast<void>(f.hostMetaSections.Write(kFocusSection, kFaceWindowOffset, &face, 12));
  const uint8_t shifts[2] = {cfg.hShift, cfg.vShift};
  const uint32_t scales[2] = {kUnitScale, kUnitScale};
  // The scales follow after a successful write of the shifts. They stay at unit scale since the
  // reduction is carried by the shifts.
  if (f.hostMetaSections.Write(kWexaGeometrySection, 500, shifts, sizeof shifts) ==
      eHostMetaAccess::kDone) {
    static_cast<void>(f.hostMetaSections.Write(kWexaGeometrySection, 580, scales, sizeof scales));
  }

  // 5.-6. The AF windows: a bracket capture's, or the floating window and the faces'.
  bool bracketKept = false;
  if (m->stats.bracketCaptureOn != 0) {
    ConfigAFWindow4BracketCapture(channel, i, m);
    // The bracket's windows stand when the switch is still on after the call and one of the two
    // override flags is set. Otherwise the floating and face windows are configured below.
    bracketKept =
        m->stats.bracketCaptureOn != 0 && (in.overrideFlag[0] != 0 || in.overrideFlag[1] != 0);
  }
  if (!bracketKept) {
    // The stored floating window is the fallback. The frame's own window replaces it when both
    // switches are on and the window service exists.
    sBTRect window = cfg.floatingAFWindow;
    if (m->stats.floatingWindowSwitch[0] != 0 && m->stats.floatingWindowSwitch[1] != 0 &&
        CProcWindowService::instance != nullptr) {
      sRectSize size = {};
      CProcWindowService::instance->ProcWindowOutputSizeGet(
          static_cast<uint8_t>(channel), PROC_WINDOW_SIZE_SENSOR, &size, m->frameCount);
      const sCIspRectNormalized& roi = m->stats.floatingWindow[0];
      // The window is given in thousandths of the sensor size: x = 250 on a width of 4000 gives
      // 1000. The product is formed in 64 bits so that it cannot overflow before the division.
      window = {static_cast<uint32_t>(uint64_t{roi.x} * size.width / 1000),
                static_cast<uint32_t>(uint64_t{roi.y} * size.height / 1000),
                static_cast<uint32_t>(uint64_t{roi.width} * size.width / 1000),
                static_cast<uint32_t>(uint64_t{roi.height} * size.height / 1000)};
    }
    ConfigAF4Floating(channel, i, &window);
    UpdateAFFD(m, channel, i);
    ConfigAFWindow4FD(channel, i, m);
  }
  // Outside the bracket branch, so the AWB face windows are set up whichever AF windows were
  // chosen.
  ConfigAWBWindow4FD(channel, i);

  // Geometry of the block's input.
  const bool still =
      f.flowKind == kAlgoControlFlowStill || f.flowKind == kAlgoControlFlowOwnParameters;
  // The same choice of size as in StatDecimationProcess; the two have to agree, or the block's
  // input and the crop would describe different frames.
  const uint32_t width =
      still ? m->gen12.altWidth[0] : static_cast<uint32_t>(m->pdaf.sensorCrop[2]);
  const uint32_t height =
      still ? m->gen12.altHeight[0] : static_cast<uint32_t>(m->pdaf.sensorCrop[3]);
  cfg.inputWidth = width;
  cfg.inputHeight = height;
  // The top byte of the format word selects the first pixel of the Bayer pattern.
  const auto firstPixel = static_cast<eFEFirstPixelType>(m->formatWord >> 24 & 0xFF);
  drv->Config(f.extra != nullptr ? f.extra->width : 0, f.extra != nullptr ? f.extra->height : 0,
              firstPixel, static_cast<uint16_t>(width), static_cast<uint16_t>(height));
  // The stage behind the decimation gets the reduced size, whereas Config above gets the full one.
  drv->StatBESrcFrameSizeSet(static_cast<uint16_t>(base::ShiftRight(width, cfg.hShift)),
                             static_cast<uint16_t>(base::ShiftRight(height, cfg.vShift)));

  // Black level of the statistics path.
  if (CISPGOCDrv* blc = drv->BLCDrvGet()) {
    for (unsigned k = 0; k < 4; ++k) {
      const auto c = static_cast<eColorChannel>(k);
      // The frame's per-channel level is added to the first offset alone, in 64 bits, and both
      // offsets are then passed on negated.
      blc->OffsetsSet(c, NegatedOffset17(int64_t{cfg.blcOffsetA[k]} + in.perChannelBlackLevel[k]),
                      NegatedOffset17(cfg.blcOffsetB[k]));
      uint32_t low = 0, high = 0;
      // The low clip is read back so that it can be written unchanged with the new high clip.
      blc->ClipsGet(c, low, high);
      blc->ClipsSet(c, low, kBlackClipHigh);
    }
  }
  // The statistics gain, and the ratio by which it overflows 16 bits.
  const double lifted = std::floor(static_cast<double>(m->focus.aeGain2) * 16 * kInverseLift + 0.5);
  const uint32_t v = base::SaturatingCast<uint32_t>(lifted);
  uint32_t overflow = 256;
  uint16_t gain = 65535;
  if (v < 65536) {
    gain = static_cast<uint16_t>(v);
  } else {
    // The ratio has 8 fraction bits, 256 being 1. For v = 131070 the gain is held at 65535 and
    // overflow is 512, so the missing factor of 2 is passed on to the second gain and the colour
    // set-up.
    overflow = static_cast<uint32_t>(uint64_t{v} * 256 / 65535);
  }
  m->stats.secondGain = static_cast<uint16_t>(
      std::min<uint64_t>(uint64_t{m->stats.secondGain} * overflow / 256, 0xFFFF));
  if (CISPGOCDrv* iblc = drv->IBLCDrvGet()) {
    for (const unsigned k : kGainOrder) {
      iblc->OffsetsSet(static_cast<eColorChannel>(k), 0, kPedestal);
    }
    for (const unsigned k : kGainOrder) {
      iblc->GainSet(static_cast<eColorChannel>(k), gain);
    }
  }
  FEStatColourSetup(channel, i, overflow);

  // 18.-19. Shading and phase detection of the statistics path: without this frame's shading
  // table or a phase-detection configuration, both stay out.
  if (CISPLSCDrv* lsc = drv->LSCDrvGet()) {
    lsc->Enable(false);
  }
  if (CISPPDPDrv* pdp = drv->PDPDrvGet()) {
    const PDAF::Sensor sensor = PdafSensorOf(*d);
    // The black level goes into both ways of configuring phase detection below, as 0 when the
    // frame disables it.
    const auto black = static_cast<int16_t>(in.pdpBlackLevelDisable != 0 ? 0 : in.pdpBlackLevel);
    if (m->pdpParams != 0 && cfg.focusPixelStatEn != 0) {
      const bool stillPass = still;
      // The offset of the frame's rectangle from the block's input: both start on the sensor, so
      // the crop's origin and the extra offset are taken away.
      const int32_t dx =
          stillPass ? 0 : int32_t{m->ae.frameRect[0]} - m->pdaf.sensorCrop[0] - in.cropOffset[0];
      const int32_t dy =
          stillPass ? 0 : int32_t{m->ae.frameRect[1]} - m->pdaf.sensorCrop[1] - in.cropOffset[1];
      // The metadata carries the configuration's address as a number, so the record it points to
      // must still exist during this call.
      pdp->PDPSetParams(*reinterpret_cast<const PDAF::ISP::PDP*>(m->pdpParams), dx, dy);
      pdp->PDPSetBlackLevel(black);
      pdp->PDPBypass(false);
    } else if (sensor.descr != nullptr && cfg.focusPixelStatEn != 0) {
      // Without the frame's own configuration, one from the channel's sensor description for the
      // block's input on the sensor (a still pass has no crop offsets), with the lens shift.
      const int32_t ox = still ? 0 : in.cropOffset[0];
      const int32_t oy = still ? 0 : in.cropOffset[1];
      const sPdpLensOffsets lens = PdpLensOffsetsOf(*m);
      PDAF::ISP::PDP::Input input{};
      input.x = sensor.window.x + sensor.binX * (m->pdaf.sensorCrop[0] + ox);
      // From binned pixels to sensor pixels: with a window at 8, binning 2 and a crop at 100 the
      // input starts at 8 + 2 * 100 = 208. The size is multiplied by the same binning.
      input.y = sensor.window.y + sensor.binY * (m->pdaf.sensorCrop[1] + oy);
      input.w = sensor.binX * static_cast<int32_t>(width);
      input.h = sensor.binY * static_cast<int32_t>(height);
      input.binX = sensor.binX;
      input.binY = sensor.binY;
      input.black = black;
      input.lensX = lens.x;
      input.lensY = lens.y;
      input.enable = 1;
      input.lensCorrection = 1;
      pdp->PDPSet(sensor, input);
      pdp->PDPBypass(false);
    } else {
      pdp->PDPBypass(true);
    }
  }
  // 20.-22. The header as programmed, the floating windows, the AF filters.
  drv->StatsHdrGet(h);
  ValidateFloatingWindow(channel, i);
  // With the skip flag the AF filters stay as they are; FEStatHostWindows takes the same flag as
  // the sign to hold the reported windows.
  if (in.afConfigSkip == 0) {
    if (in.useTunedAf != 0) {
      MetaDataProcessConfigAFStats(channel, i, m);
      // The override comes after the tuned configuration, which it is meant to modify.
      if (in.zarvo != 0) {
        MetaDataProcessConfigAFZarvoOverride(channel, i, m);
      }
    } else {
      MetaDataProcessConfigDefaultAFStats(channel, i, m);
    }
  }
  (void)w;
}

// Programs the colour part of one instance: local statistics, luma weights, linearisation, both
// matrices and the offsets around them. overflow is the part of the statistics gain that did not
// fit 16 bits, with 256 as 1, and it is multiplied into both matrices.
void CAlgoControlWexa::FEStatColourSetup(uint64_t channel, uint8_t i, uint32_t overflow) {
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  const sWexaFrame& f = Frame();
  const sMetaData* m = f.meta;
  CISPFEStatsDrv* drv = StatsDriver(channel, i);
  // A host-driven input whose geometry asks for it runs the statistics path unshaded and
  // unlevelled, with unit gains.
  uint8_t specialByte = 0;
  // A section that cannot be read counts as an ordinary input, because the byte is looked at after
  // a complete read.
  const bool special = m->frameKind == kMetaFrameKindReprocess &&
                       f.hostMetaSections.Read(kWexaGeometrySection, kWexaHostProcessedByte,
                                               &specialByte, 1) == eHostMetaAccess::kDone &&
                       specialByte == 1;
  // FEStatInstanceSetup calls this after it has programmed the black level, so the switch-off here
  // has the last word.
  if (special) {
    if (CISPLSCDrv* lsc = drv->LSCDrvGet()) {
      lsc->Enable(false);
    }
    if (CISPGOCDrv* blc = drv->BLCDrvGet()) {
      blc->Enable(false);
    }
  }
  // Local statistics: the white-balance gains, lifted.
  const auto lift = [](uint32_t g) {
    // The unit gain of 4096 becomes 4096 * 289 / 256 = 4624.
    return base::SaturatingCast<int32_t>(std::floor(g * kLift + 0.5));
  };
  const uint16_t wb[3] = {special ? uint16_t{4096} : m->wbGain[0],
                          special ? uint16_t{4096} : m->wbGain[1],
                          special ? uint16_t{4096} : m->wbGain[3]};
  const int32_t local[9] = {lift(wb[0]), 0, 0, 0, lift(wb[1]), 0, 0, 0, lift(wb[2])};
  drv->LocalStatCCMSet(local);
  const int32_t pedestals[3] = {-kPedestal, -kPedestal, -kPedestal};
  const int32_t zeros[3] = {0, 0, 0};
  drv->LocalStatOffsetSet(pedestals, zeros);
  // The luma weights of the LTM average: the colour matrix's column sums, normalised to 2048.
  int64_t column[3] = {};
  for (unsigned k = 0; k < 9; ++k) {
    // k % 3 is the column of a matrix stored row by row, so each sum is the total weight of one
    // input colour.
    column[k % 3] += m->ae.ccm[k];
  }
  int64_t total = 0;
  for (int64_t& c : column) {
    // A negative sum counts as 0, which keeps the weights from going below 0. Sums of 1024, 2048
    // and 1024 give 512, 1024 and 512; if all are 0, the weights are 0 too.
    c = std::max<int64_t>(c, 0);
    total += c;
  }
  drv->LTMCoeffAvgYSet(static_cast<int16_t>(base::DivideOrZero<int64_t>(column[0] * 2048, total)),
                       static_cast<int16_t>(base::DivideOrZero<int64_t>(column[1] * 2048, total)),
                       static_cast<int16_t>(base::DivideOrZero<int64_t>(column[2] * 2048, total)));
  // Linearisation: the built-in table from mode 16 on, else none.
  if (m->raw.linearisationMode >= 16) {
    uint32_t table[kLinearisationEntries];
    std::memcpy(table, BuiltInLinearisationTable(), sizeof table);
    // The table is loaded before the block is switched on, so that it does not start with other
    // contents.
    drv->SLinMemAccess(kAllChannels, table, 0, kLinearisationEntries, true);
    drv->SlinEnable(true);
  } else {
    drv->SlinEnable(false);
  }
  // The statistics colour matrix with the white-balance gains in its columns.
  // The special case replaces the gain word only; its factor still applies.
  const uint64_t base = (special ? 8192 : uint64_t{m->statsNormalization}) * m->pedestalGain >> 8;
  const uint64_t red = special ? 16384 : m->wbGainR;
  const uint64_t blue = special ? 16384 : m->wbGainB;
  // All three gains use 16384 as 1: base 8192, overflow 256 and a red gain of 16384 give 16384,
  // and green gives 256 * 8192 >> 7, which is 16384 as well. Green has no white-balance gain and
  // is limited to 19 bits.
  uint64_t gains[3] = {base * (overflow * red / 256) >> 13, (overflow * base >> 7) & 0x7FFFF,
                       base * (overflow * blue / 256) >> 13};
  const uint64_t largest = std::max({gains[0], gains[1], gains[2]});
  if (largest >= kCcmLimit) {
    // One factor with 8 fraction bits for all three gains keeps the colour balance. For a largest
    // gain of 262144 it is 127, which brings that gain down to 130048, below the limit.
    const uint64_t scale = 0x1FFFC00 / largest;
    for (uint64_t& g : gains) {
      g = g * scale >> 8;
    }
  }
  const sWexaFEStatsColour& initial = w->feStatsColour[i];
  int16_t ccm[9];
  for (unsigned k = 0; k < 9; ++k) {
    // Dividing by 16384 removes the gain's scale, so unit gains leave the instance's initial
    // matrix as it was.
    ccm[k] = static_cast<int16_t>(static_cast<int64_t>(gains[k % 3]) * initial.ccm[k] >> 14);
  }
  drv->CCMCoefficientsSet(ccm);
  const int32_t lifted[3] = {kPedestal, kPedestal, kPedestal};
  const int32_t liftedGamma[3] = {kLiftedPedestal, kLiftedPedestal, kLiftedPedestal};
  // The negative offsets take the pedestal off and the second set puts it back; the gamma stage
  // gets the value that fits its lifted signal.
  drv->CCMOffsetSet(pedestals, lifted);
  drv->GammaOffsetSet(pedestals, liftedGamma);
  // The AE/AWB and colour-histogram inputs.
  const int32_t dbOffsets[6][3] = {{-kPedestal, -kPedestal, -kPedestal},
                                   {-kPedestal, -kPedestal, -kPedestal},
                                   {-kPedestal, -kPedestal, -kPedestal},
                                   {-kPedestal, -kPedestal, -kPedestal},
                                   {0, 0, 0},
                                   {0, 0, 0}};
  // 18496 is 16384 * 289 / 256, so the first input is lifted and the other five pass with unit
  // gain.
  const int32_t dbGains[6][3] = {{18496, 18496, 18496}, {16384, 16384, 16384},
                                 {16384, 16384, 16384}, {16384, 16384, 16384},
                                 {16384, 16384, 16384}, {16384, 16384, 16384}};
  drv->AWBAEStatsDBOffsetSet(dbOffsets);
  drv->AWBAEStatsDBGainSet(dbGains);
  drv->ColorHistogramConfig(static_cast<eFEStatsColor>(3));
  drv->ColorHistogramDBOffsetSet(pedestals);
  const int32_t unit[3] = {16384, 16384, 16384};
  drv->ColorHistogramDBGainSet(unit);
  // The second colour conversion, scaled by the lifted base gain.
  const auto k = static_cast<uint64_t>(std::floor(static_cast<double>(base) * kLift + 0.5));
  const uint64_t factor = overflow * k >> 13;
  int16_t csc2[9];
  for (unsigned j = 0; j < 9; ++j) {
    csc2[j] = static_cast<int16_t>(static_cast<int64_t>(factor) * initial.csc2[j] >> 8);
  }
  drv->csc2CoefficientsSet(csc2);
  drv->CSC2OffsetSet(pedestals, zeros);
}

// Reports the instance's AF windows to the host in raw coordinates, then brings the AF part of the
// header and the DMA size up to date. The report needs an enabled instance, the window service and
// the host's section; the update at the end needs none of these.
void CAlgoControlWexa::FEStatHostWindows(uint64_t channel, uint8_t i) {
  const sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  const sWexaFrame& f = Frame();
  CISPFEStatsDrv* drv = StatsDriver(channel, i);
  _FE_3A_Stats_Wexa* h = StatHeader(channel, i);
  if (d == nullptr || w == nullptr || drv == nullptr || h == nullptr || f.meta == nullptr) {
    return;
  }
  CProcWindowService* windows = CProcWindowService::instance;
  if (w->statsEnable[i] != 0 && windows != nullptr &&
      f.hostMetaSections.Locate(kFocusSection, kCurrentWindowsOffset, 16 * 16) != nullptr) {
    const sAlgoControlStatCfg& cfg = d->statCfg[i];
    const bool skip = f.meta->statsGen12.afConfigSkip != 0;
    for (unsigned k = 0; k < kAfWindows; ++k) {
      // The header holds decimated pixels, so positions and sizes are shifted back: x = 100 with
      // hShift = 1 is 200 on the block's input.
      const sBTRect statistics = {static_cast<uint32_t>(h->afWindowX[k]) << cfg.hShift,
                                  static_cast<uint32_t>(h->afWindowY[k]) << cfg.vShift,
                                  uint32_t{PackedWidth(h->afWindowSize[k])} << cfg.hShift,
                                  uint32_t{PackedHeight(h->afWindowSize[k])} << cfg.vShift};
      sBTRect mapped = {};
      windows->MapAbsoluteRect(static_cast<uint8_t>(channel), PROC_WINDOW_DOMAIN_ISP_INPUT,
                               PROC_WINDOW_DOMAIN_RAW, &statistics, &mapped, f.meta->frameCount,
                               f.still, false, false);
      static_cast<void>(f.hostMetaSections.Write(kFocusSection, kCurrentWindowsOffset + 16 * k,
                                                 &mapped, sizeof mapped));
      // The held windows change in frames that skip the AF configuration. In other frames the
      // values kept from before are written out again, so the host sees both the current and the
      // held set.
      if (skip) {
        w->stats.heldAfWindows[i][k] = mapped;
      }
      static_cast<void>(f.hostMetaSections.Write(kFocusSection, kHeldWindowsOffset + 16 * k,
                                                 &w->stats.heldAfWindows[i][k], sizeof mapped));
    }
  }
  drv->StatsAFHdrUpdate(h);
  UpdateMiscStatDMASize(channel, i);
}

}  // namespace irisk
