// A generation-12 channel's drivers, its start values, its one-time initialisation (the default
// tables of its register configuration, the SBM start record, the HDR-score model, distortion),
// the host's component switches and regions, and the dense AF tile region of its statistics
// header.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/abi/fe_stats.h"
#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/algo/wexa/back_end_math.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/CSystemConfiguratorWexa.h"
#include "irisk/engine/CIspEngineClient.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/CISPBESProcDrvWexa.h"
#include "irisk/engine/blocks/CISPLOSTRA1p4Drv.h"
#include "irisk/engine/blocks/colour/CISPCLRProcDrvWexa.h"
#include "irisk/engine/blocks/colour/CISPFuseProcDrvWexa.h"
#include "irisk/engine/blocks/colour/CISPMSProcDrvWexa.h"
#include "irisk/engine/blocks/colour/CISPVisionStatsDrvWexa.h"
#include "irisk/engine/blocks/raw/CISPRawProcDrvWexa.h"
#include "irisk/engine/blocks/raw/CISPRawScaleDrvWexa.h"
#include "irisk/engine/blocks/stats/CISPFEStatsDrvWexa.h"
#include "irisk/engine/blocks/stats/CISPNOIProcDrvWexa.h"
#include "irisk/geometry/distortion/CDistMultiDrv.h"
#include "irisk/lensshading/CAdaptiveLS2.h"
#include "irisk/lensshading/CLensShadingQuil.h"
#include "irisk/services/CPipelineDecimationService.h"
#include "irisk/services/CProcWindowService.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace {

constexpr uint32_t kTableTransfer = 75;
constexpr uint32_t kTableInverseTransfer = 83;
constexpr uint32_t kTableColourLut = 114;
constexpr uint32_t kTableInterpolation0 = 48;
constexpr uint32_t kTableInterpolation1 = 63;
constexpr uint32_t kTableAuxPyramidNorm = 132;
constexpr uint32_t kCurveNodes = 257;
constexpr uint32_t kLutAxis = 17;
constexpr uint32_t kLutPoints = kLutAxis * kLutAxis * kLutAxis;  // 4913
constexpr uint32_t kInterpolationWords = 240;
constexpr uint32_t kWrite = 1;

uint32_t Nearest(double value) { return base::SaturatingCast<uint32_t>(std::floor(value + 0.5)); }

/// The Rec. 709 transfer function and its inverse, over 257 nodes of the 16-bit range.
void TransferTables(uint32_t (&forward)[kCurveNodes], uint32_t (&inverse)[kCurveNodes]) {
  for (uint32_t i = 0; i < kCurveNodes; ++i) {
    const double x = i / 256.0;
    const double v = x < 0.018 ? 4.5 * x : 1.099 * std::pow(x, 0.45) - 0.099;
    const double l = x < 0.081 ? x / 4.5 : std::pow((x + 0.099) / 1.099, 1.0 / 0.45);
    forward[i] = Nearest(65535.0 * v);
    inverse[i] = Nearest(65535.0 * l);
  }
  // The hardware's last inverse node is one past full scale.
  inverse[kCurveNodes - 1] = 65536;
}

/// Output component `axis` (0 to 2) of the default colour LUT: the identity inside the 16-bit
/// range; an input beyond full scale (grid points 9 to 16) is clipped to full scale.
void ColourLut(uint32_t axis, uint16_t* lut) {
  for (uint32_t i3 = 0; i3 < kLutAxis; ++i3) {
    for (uint32_t i2 = 0; i2 < kLutAxis; ++i2) {
      for (uint32_t i1 = 0; i1 < kLutAxis; ++i1) {
        const uint32_t k[3] = {i1, i2, i3};
        const uint32_t own = k[axis] > 8 ? 8 : k[axis];
        lut[i1 + kLutAxis * i2 + kLutAxis * kLutAxis * i3] =
            static_cast<uint16_t>(Nearest(own * 65535.0 / 8.0));
      }
    }
  }
}

/// The default interpolation-filter coefficients: tap t of phase p at 62 + 9t + p.
constexpr int16_t kInterpolationTaps[16][9] = {
    {-37, -37, -28, -20, -14, -9, -5, -2, -1},
    {-129, -129, -117, -105, -92, -80, -68, -57, -46},
    {-172, -172, -175, -175, -172, -167, -160, -151, -141},
    {0, 0, -38, -71, -99, -122, -141, -155, -165},
    {477, 477, 402, 331, 264, 202, 144, 91, 43},
    {1163, 1163, 1074, 985, 896, 808, 722, 638, 556},
    {1780, 1780, 1717, 1649, 1577, 1500, 1420, 1337, 1251},
    {2028, 2028, 2025, 2012, 1993, 1964, 1928, 1885, 1835},
    {1780, 1780, 1835, 1885, 1928, 1964, 1993, 2012, 2025},
    {1163, 1163, 1251, 1337, 1420, 1500, 1577, 1649, 1717},
    {477, 477, 556, 638, 722, 808, 896, 985, 1074},
    {0, 0, 43, 91, 144, 202, 264, 331, 402},
    {-172, -172, -165, -155, -141, -122, -99, -71, -38},
    {-129, -129, -141, -151, -160, -167, -172, -175, -175},
    {-37, -37, -46, -57, -68, -80, -92, -105, -117},
    {0, 0, -1, -2, -5, -9, -14, -20, -28},
};

constexpr uint32_t kAuxPyramidNorm[35] = {32768, 18725, 13107, 10082, 8192, 7944, 6722, 5825, 5140,
                                          4520,  4096,  3745,  3158,  2945, 2427, 6899, 5958, 5243,
                                          4681,  4161,  3799,  3495,  2979, 2789, 2320, 3855, 3542,
                                          3277,  2819,  2648,  2222,  2675, 2521, 2131, 2048};

struct sHdrDefaults {
  uint64_t channel;
  float bias;
  float weights[6];
};
constexpr sHdrDefaults kHdrDefaults[] = {
    {0, -0.026717F, {0.33108F, 0.80251F, 0.31457F, -0.57379F, -0.13387F, 0.94319F}},
    {1, -0.048678F, {0.32438F, 0.65992F, 0.46398F, -0.13259F, -0.32816F, 0.84938F}},
    {2, -0.060599F, {-0.28077F, 0.64928F, 1.3836F, -0.83486F, -0.3645F, 1.3932F}},
    {4, -0.041616F, {-0.68934F, 0.86702F, 1.0205F, -0.4331F, 0.036145F, 0.86803F}},
};

/// The luma row and the four chroma rows of the statistics colour tables (2.14).
constexpr int16_t kLumaChroma[19] = {4899, 9617,  1868,  -871,  -1149, -1358, 6757,
                                     -871, -1149, -1358, 6757,  -871,  -1149, -1358,
                                     6757, -871,  -1149, -1358, 6757};

}  // namespace

int CAlgoControlWexa::CreateHWDriver(uint64_t channel) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  if (d == nullptr || w == nullptr) {
    return -1;
  }
  CIspHWRegConfigWexa* reg = nullptr;
  CIspHWRegConfigWexa* fd = nullptr;
  if (d->engineClient != nullptr) {
    auto* client = static_cast<CIspEngineClientWexa*>(d->engineClient);
    reg = client->RegConfigGet();
    fd = client->FDRegConfigGet();
  }
  // Each initialisation of a channel comes with a new engine client: the drivers made on the
  // register configuration of the one before, which went with the channel's last tear-down, would
  // program freed memory, and frames would never reach the engine. They are made anew.
  RegisterDriversDelete(channel);
  pairs_[channel] = {reg, fd};
  w->regConfig = reg;
  w->fdRegConfig = fd;
  if (reg == nullptr) {
    VRM_ERROR_AT(DbgLevel(), "%s: ch %zu has no register configuration", Name(),
                 static_cast<size_t>(channel));
    return -1;
  }
  char name[vrm::CObject::kNameSize];
  auto named = [&](const char* base) { return NameAppend(name, base, static_cast<int>(channel)); };
  // The block drivers that the channel does not hold yet.
  if (d->rawProcDrv == nullptr) {
    d->rawProcDrv = made_[channel].rawProc = new CISPRawProcDrvWexa(named("RawProcDrv"), this, reg);
  }
  if (w->msProcDrv == nullptr) {
    w->msProcDrv = made_[channel].msProc = new CISPMSProcDrvWexa(named("MsProcDrv"), this, reg);
  }
  if (w->noiProcDrv == nullptr) {
    w->noiProcDrv = made_[channel].noiProc = new CISPNOIProcDrvWexa(named("NoiProcDrv"), this, reg);
  }
  if (d->clrProcDrv == nullptr) {
    d->clrProcDrv = made_[channel].clrProc = new CISPCLRProcDrvWexa(named("ClrProcDrv"), this, reg);
  }
  if (d->besDrv == nullptr) {
    d->besDrv = made_[channel].bes =
        new CISPBESProcDrvWexa(named("BESProcDrv"), this, reg, nullptr);
  }
  if (w->fuseProcDrv == nullptr) {
    w->fuseProcDrv = made_[channel].fuseProc =
        new CISPFuseProcDrvWexa(named("FuseProcDrv"), this, reg);
  }
  // The size set-up programs the multi-scale and noise blocks through the descriptor.
  d->msProcDrv = w->msProcDrv;
  d->noiProcDrv = w->noiProcDrv;
  // The raw path's sub-drivers.
  for (uint32_t i = 0; i < kWexaRawScalers; ++i) {
    w->blc[i] = d->rawProcDrv->BLCGet(i);
  }
  for (uint32_t i = 0; i < kWexaRawScalers; ++i) {
    w->rscl[i] = static_cast<CISPRawScaleDrvWexa*>(d->rawProcDrv->RawScaleGet(i));
  }
  w->lsc = d->rawProcDrv->LSCGet();
  w->wbg = d->rawProcDrv->WBGGet();
  // The lens-shading calculator and the adaptive shading, which the shading commands and the
  // lens-shading set-up call.
  if (d->lensShading == nullptr) {
    d->lensShading = made_[channel].lensShading = new CLensShadingQuil;
  }
  if (d->adaptiveLS == nullptr) {
    d->adaptiveLS = made_[channel].adaptiveLS = new CAdaptiveLS2;
  }
  // The front-end statistics drivers and their sub-drivers.
  constexpr uint32_t kBlocks[kStatBlocks] = {CISPFEStatsDrvWexa::kInstance0,
                                             CISPFEStatsDrvWexa::kInstance1};
  for (unsigned i = 0; i < kStatBlocks; ++i) {
    CISPFEStatsDrvWexa*& stats = w->feStatsDrv[i];
    if (stats == nullptr) {
      stats = made_[channel].feStats[i] =
          new CISPFEStatsDrvWexa(named("FEStatsProcDrv"), this, reg, kBlocks[i]);
    }
    w->feStatsSub[i] = {stats->BLCDrvGet(), stats->IBLCDrvGet(), stats->AFIBLCDrvGet(),
                        stats->LSCDrvGet(), stats->PDPDrvGet()};
    // The statistics commands program the block through the descriptor.
    d->feStatDrv[i] = stats;
  }
  // The face-detection driver: the version-1.4 block where the configurator says the chip has
  // it (the driver keeps no register configuration), else the base driver.
  if (d->fdDrv == nullptr) {
    const bool v14 = CSystemConfigurator::instance != nullptr &&
                     CSystemConfigurator::instance->IsHWBlockSupported(0);
    d->fdDrv = made_[channel].fd = v14 ? new CISPLOSTRA1p4Drv(named("FDDrv"), this, nullptr)
                                       : new CISPLOSTRADrv(named("FDDrv"), this);
  }
  // The vision statistics driver and its sub-drivers.
  if (w->visStatsDrv == nullptr) {
    w->visStatsDrv = made_[channel].visStats =
        new CISPVisionStatsDrvWexa(named("VisStatsDrv"), this, reg);
  }
  w->procPipe0Res = w->visStatsDrv->Pipe0ResGet();
  w->procKeyRes = w->visStatsDrv->KeyResGet();
  w->detKey = w->visStatsDrv->DetKeyGet();
  if (w->hueMap == nullptr) {
    w->hueMap = w->visStatsDrv->HueMapGet();
  }
  return 0;
}

int CAlgoControlWexa::ProcessingPipeInit(uint64_t channel) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  if (d == nullptr || w == nullptr) {
    return -1;
  }
  // The chroma temporal filter's fixed configuration.
  if (CISPNOIProcDrvWexa* noi = w->noiProcDrv) {
    noi->CTFConfig(d->params.tfSize[0], d->params.tfSize[1], d->params.tfSwitch != 0, false,
                   eNoiProcMLUTMode{0});
    noi->CTFBypass((d->tfConfigBits & 2U) != 0);
    constexpr int8_t kIn[3] = {18, -2, 0};
    constexpr int8_t kOut[5] = {16, 9, 0, -1, 0};
    noi->CTFChromaCoeffInOutSet(kIn, kOut);
  }
  // The colour tables of each statistics block: its CCM and second conversion as the
  // driver reports them, then the luma and chroma rows.
  for (unsigned i = 0; i < kStatBlocks; ++i) {
    sWexaFEStatsColour& colour = w->feStatsColour[i];
    if (CISPFEStatsDrvWexa* stats = w->feStatsDrv[i]) {
      stats->csc2CoefficientsGet(colour.csc2);
      stats->CCMCoefficientsGet(colour.ccm);
    }
    std::memcpy(colour.lumaChroma, kLumaChroma, sizeof(kLumaChroma));
  }
  return w->noiProcDrv != nullptr && w->feStatsDrv[0] != nullptr && w->feStatsDrv[1] != nullptr
             ? 0
             : -1;
}

int CAlgoControlWexa::ChannelInit(uint64_t channel) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  if (d == nullptr || w == nullptr) {
    return -1;
  }
  CIspHWRegConfigWexa* reg = w->regConfig;
  // The default tables.
  uint32_t forward[kCurveNodes];
  uint32_t inverse[kCurveNodes];
  TransferTables(forward, inverse);
  if (reg != nullptr) {
    reg->AccessTable(kTableTransfer, forward, kCurveNodes, 0, 0, kWrite);
    reg->AccessTable(kTableInverseTransfer, inverse, kCurveNodes, 0, 0, kWrite);
  }
  if (d->besDrv != nullptr) {
    for (uint32_t scaler = 0; scaler < 2; ++scaler) {
      d->besDrv->EnableScaler(true, scaler);
      d->besDrv->EnableScalerOutput(true, scaler);
    }
  }
  if (reg != nullptr) {
    auto* lut = new uint16_t[kLutPoints];
    for (uint32_t bank = 1; bank <= 3; ++bank) {
      ColourLut(bank - 1, lut);
      reg->AccessTable(kTableColourLut, lut, kLutPoints, 0, bank, kWrite);
    }
    delete[] lut;
    uint16_t taps[kInterpolationWords] = {};
    for (uint32_t t = 0; t < 16; ++t) {
      for (uint32_t p = 0; p < 9; ++p) {
        taps[62 + 9 * t + p] = static_cast<uint16_t>(kInterpolationTaps[t][p]);
      }
    }
    reg->AccessTable(kTableInterpolation0, taps, kInterpolationWords, 0, 0, kWrite);
    reg->AccessTable(kTableInterpolation1, taps, kInterpolationWords, 0, 0, kWrite);
    uint32_t norm[35];
    std::memcpy(norm, kAuxPyramidNorm, sizeof(norm));
    reg->AccessTable(kTableAuxPyramidNorm, norm, 35, 0, 0, kWrite);
  }
  if (d->rawProcDrv != nullptr) {
    d->rawProcDrv->HRBlockInit();
  }
  // The temporal filter's data format.
  w->tfDataFormat = 1;
  // The RNF radial gains, from the lens's radius (its own set-up).
  ComputeRNFRadialGain(channel, nullptr);
  // Decimation slot 16 runs on one frame of every cycle.
  if (CPipelineDecimationService::instance != nullptr) {
    int unused = -1;
    int table = 0;
    CPipelineDecimationService::instance->AddOrModifyOneConfig(
        16, static_cast<uint32_t>(channel), 1, d->pdeEnPreview != 0 ? 2 : 1, unused, table);
  }
  // The SBM start values.
  w->sbmStart.header[0] = 8;
  w->sbmStart.header[1] = 6;
  w->sbmStart.word = 0;
  std::memcpy(w->sbmStart.curve, inverse, sizeof(inverse));
  w->hppDoubleSize = 0;
  w->useTable109 = 1;
  w->sbmBytes[0] = 0;
  w->sbmBytes[1] = 1;
  w->multiPassStep[0] = 0;
  w->multiPassStep[1] = 0;
  // The host's first switch of either kind: video or still.
  w->tileGdcActive = d->tileGdc[0][0] != 0 || d->tileGdc[1][0] != 0 ? 1 : 0;
  // The HDR-score model of the channels that have one; the others keep theirs.
  for (const sHdrDefaults& row : kHdrDefaults) {
    if (row.channel != channel) {
      continue;
    }
    sWexaHdrScoreModel& m = w->hdrScore;
    m.bias = row.bias;
    m.featureCount = 6;
    const int16_t kinds[6] = {1, 1, 2, 2, 3, 3};
    const uint16_t bins[6] = {254, 255, 254, 255, 254, 255};
    for (unsigned i = 0; i < 6; ++i) {
      m.featureKinds[i] = kinds[i];
      m.featureBins[i] = bins[i];
      m.weights[i] = row.weights[i];
    }
    m.exponent = 0.25F;
    m.constantA = 3;
    m.constantB = 16;
    m.constants[0] = -4.8929F;
    m.constants[1] = 0.0001F;
    m.constants[2] = 9.5199F;
  }
  ChannelDistortionInit(channel);
  if (CProcWindowService::instance != nullptr) {
    CProcWindowService::instance->GdcCfgSet(static_cast<uint8_t>(channel), &w->gdcBase, 0, false,
                                            false, false, false);
  }
  return 0;
}

void CAlgoControlWexa::ChannelDistortionInit(uint64_t channel) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  CDistMultiDrv* multi = DistMultiDrvGet();
  if (multi == nullptr) {
    if (DbgLevel() > 19) {
      VRM_LOG_WARNING("%s: No CDistMultiDrv found!", Name());
    }
    w->tileGdcStrength[0] = 1.0F;
    w->tileGdcStrength[1] = 1.0F;
    return;
  }
  const bool ultraWide = d->tuningValue[0] != 0;
  if (channel != 0 && !ultraWide) {
    return;
  }
  sDistStatic source = {};
  if (GetDistortionStaticByCam(multi, CDistMultiDrv::ChannelToDistCamIdx(channel), &source,
                               false) != 0) {
    if (DbgLevel() > 9) {
      vrm::CLogger::Error("ALGO ERR: ", VRM_SOURCE, __LINE__,
                          "%s: %s: Distortion static get unavailable on ch %zu", Name(),
                          "ChannelInit", static_cast<size_t>(channel));
    }
    source = {};
  }
  wexa::GdcCfgFromStatic(source, ultraWide, &w->gdcBase);
  // The static record's GDC strength is its calibration's output scale.
  const float strength = static_cast<float>(source.cal.auxLensValue);
  if (!ultraWide) {
    w->gdcBase.strength = strength;
  }
  if (w->tileGdcStrength[0] == -1.0F) {
    w->tileGdcStrength[0] = strength;
    w->tileGdcStrength[1] = strength;
  }
  w->lensConstant = w->gdcBase.maxRadius;
  if (GetGDCConfig(channel, &w->gdcDerived, true) == 0) {
    w->gdcDerived = w->gdcBase;
  }
}

unsigned CAlgoControlWexa::GetDistortionStaticByCam(CDistMultiDrv* multi, unsigned cam,
                                                    sDistStatic* out, bool secondary) {
  if (static_cast<int>(cam) > 5 || out == nullptr || multi == nullptr) {
    if (multi == nullptr || multi->DbgLevel() >= vrm::kDebugLevelError) {
      VRM_LOG_ERROR("%s: %s: Invalid param cam %u data %p", multi != nullptr ? multi->Name() : "-",
                    "GetDistortionStaticByCam", cam, static_cast<void*>(out));
    }
    return 1;
  }
  return multi->StaticByCam(cam, out, secondary);
}

void CAlgoControlWexa::StatHdrBufferFill(uint64_t channel, uint64_t block) {
  CAlgoControl::StatHdrBufferFill(channel, block);
  _FE_3A_Stats_Wexa* h = StatHeader(channel, block);  // null for a kind beyond 1
  if (h == nullptr) {
    return;
  }
  if (channel <= 1) {
    // The dense AF tiles follow the last area, with room for the largest grid (64 x 128 tiles of
    // 144 bytes).
    constexpr uint32_t kDenseAfBytes = 0x120000;
    h->afTileStatsOffset = (h->localHistEnd + h->fpnsBytes + 63) & ~63U;
    h->afTileStatsBytes = kDenseAfBytes;
    h->statsTotalSize = h->afTileStatsOffset + kDenseAfBytes;
    descriptors_[channel].statCfg[block].statsBufferSize = h->statsTotalSize;
  } else {
    // No AF tiles on the other channels.
    h->afTileWidth = 0;
    h->afTileHeight = 0;
    h->afTileColumns = 0;
    h->afTileRows = 0;
  }
  // The luma row and column sums follow in the same buffer, as the statistics filter writes them.
  const auto sums = [](uint32_t extent) { return (extent + 126) & 0x1FFC0u; };
  uint32_t& size = descriptors_[channel].statCfg[block].statsBufferSize;
  if (h->lumaRowSumEnable != 0) {
    size += sums(h->lumaRowSumHeight);
  }
  if (h->lumaColSumEnable != 0) {
    size += sums(h->lumaColSumWidth);
  }
}

}  // namespace irisk
