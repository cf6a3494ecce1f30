// The statistics commands' table: each command's row, with the settings that pass straight to the
// block's driver written in place. Each keeps what it is told in the block's configuration
// (full-frame) and programs the block's front-end statistics driver (statistics pixels) at once. A
// block above 1, an index beyond its table and a driver that the channel does not have are refused
// before anything changes.
#include <algorithm>
#include <cstring>

#include "irisk/algo/stat_cmd_support.h"

namespace irisk {

using namespace stat_cmd;

// Builds one row whose handler is a lambda without captures, so that it converts to a plain
// function pointer. Run finds the block and hands the body its state as s and the argument record
// as a, by reference, which is how the Get rows reply. With driver true the body may use s.drv at
// once; with false it must test it first. The body comes last, as variadic arguments, because
// braces do not stop its commas from splitting macro arguments. Every return in a body must have
// the same type, int, hence the "call, 0" form after void calls.
#define STAT_ROW(id, name, Arguments, driver, ...)                               \
  {                                                                              \
    id, name,                                                                    \
        [](CAlgoControl& f, sAlgoControlChDescr& d, void* block) {               \
          (void)f;                                                               \
          return Run<Arguments, driver>(d, block, [&](const sStat& s, auto& a) { \
            (void)a;                                                             \
            __VA_ARGS__;                                                         \
          });                                                                    \
        },                                                                       \
        StatSize<Arguments>(), kTargetNone, true                                 \
  }

// Each row gives the command, its name, the handler, the argument size, the target and a flag.
// Rows written out in full use handlers shared between commands: WindowEnable takes 0, 1 or 2 for
// AE, AWB and AF, and WindowGet takes true for AF and false for both AE and AWB, so a wrong
// constant reaches another window set. The two Inert rows take no arguments, so their size is 0.
// Some name strings differ from their identifiers, as "CmdStatRawOutputConfig" does for
// kAlgoCmdStatPixelOutputConfig, so search for both. The coefficient setters that fill the
// configuration read the values back from the driver instead of copying the sender's.
const sAlgoCmdRow CAlgoControlCmds::kStats[] = {
    {kAlgoCmdAEWindowSet, "CmdAEWindowSet", &AEWindowSet, StatSize<sStatWindowRect>(), kTargetNone,
     true},
    {kAlgoCmdAEWindowGet, "CmdAEWindowGet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) { return WindowGet(d, block, false); },
     StatSize<sStatWindowRect>(), kTargetNone, true},
    {kAlgoCmdAEWindowEnable, "CmdAEWindowEnable",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) { return WindowEnable(d, block, 0); },
     StatSize<sStatWindowEnable>(), kTargetNone, true},
    {kAlgoCmdAEPixelThresholdSet, "CmdAEPixelThresholdSet", &Inert, 0, kTargetNone, false},
    STAT_ROW(kAlgoCmdAFWindowSet, "CmdAFWindowSet", sStatWindowRect, true,
             {
               if (!Below(a.window, kAfWindows))
                 return -1;
               f.UpdateAFWindow(s.ch, a.rect, a.window, s.block);
               return 0;
             }),
    {kAlgoCmdAFWindowGet, "CmdAFWindowGet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) { return WindowGet(d, block, true); },
     StatSize<sStatWindowRect>(), kTargetNone, true},
    {kAlgoCmdAFWindowEnable, "CmdAFWindowEnable",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) { return WindowEnable(d, block, 2); },
     StatSize<sStatWindowEnable>(), kTargetNone, true},
    STAT_ROW(kAlgoCmdAFWindowsSet, "CmdAFWindowsSet", sStatWindowsPtr, true,
             {
               if (a.windows == nullptr)
                 return -1;
               const sCFEStatAFWindowsSet& w = *a.windows;
               s.cfg->afWindowsSetWord = w.mode;
               for (uint16_t i = 0; i < kAfWindows; ++i) {
                 // The loop covers every AF window, not just the enabled ones, so the sender's
                 // record must hold a rectangle and an enable for each slot, and a slot it does
                 // not care about is rewritten all the same. UpdateAFWindow is the path that the
                 // single-window command takes as well, so both commands place a window in the
                 // same way. The null test on the record comes before the mode word is kept, so a
                 // refused command leaves the configuration alone.
                 f.UpdateAFWindow(s.ch, w.rect[i], i, s.block);
                 // A disabled window is given a size of 0 in the header. This has to follow
                 // UpdateAFWindow for the same slot: done earlier, any size that call records
                 // would replace the zero, and the header would describe a window that is switched
                 // off. An enabled window's size is not touched here.
                 if (w.enable[i] == 0)
                   s.h->afWindowSize[i] = 0;
                 // The driver receives a plain switch, whatever non-zero byte was sent, and it is
                 // set after the window's rectangle has been dealt with.
                 s.drv->AFCongfig(i, w.enable[i] != 0);
                 // The header keeps the byte itself, so an enable of 2 switches the window on and
                 // is recorded as 2. Code that reads this field should compare it with zero, not
                 // with 1.
                 s.h->afWindowEnable[i] = w.enable[i];
               }
               return 0;
             }),
    {kAlgoCmdAFPixelThresholdSet, "CmdAFPixelThresholdSet", &Inert, 0, kTargetNone, false},
    {kAlgoCmdAWBWindowSet, "CmdAWBWindowSet", &AWBWindowSet, StatSize<sStatWindowRect>(),
     kTargetNone, true},
    {kAlgoCmdAWBWindowGet, "CmdAWBWindowGet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) { return WindowGet(d, block, false); },
     StatSize<sStatWindowRect>(), kTargetNone, true},
    {kAlgoCmdAWBWindowEnable, "CmdAWBWindowEnable",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) { return WindowEnable(d, block, 1); },
     StatSize<sStatWindowEnable>(), kTargetNone, true},
    STAT_ROW(kAlgoCmdStatDPRConfig, "CmdStatDPRConfig", sStatDPR, true,
             {
               s.drv->DPRThresholdSet(static_cast<eFEStatsChannel>(a.channel), a.first, a.second);
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatComponentEnable, "CmdStatComponentEnable", sStatComponentEnable, true,
             { return ComponentEnable(s, a.component, a.enable); }),
    STAT_ROW(kAlgoCmdStatComponentRegionSet, "CmdStatComponentRegionSet", sStatComponentRect, false,
             { return ComponentRegion(f, s, a.component, a.rect); }),
    STAT_ROW(kAlgoCmdStatComponentRegionGet, "CmdStatComponentRegionGet", sStatComponentRect, true,
             {
               sBTRect r = a.rect;
               s.drv->RegionGet(static_cast<eCFEStatComponent>(a.component), &r);
               if (a.component == kFEStatDecimation) {
                 // Decimation shifts play no part in this component's rectangle, as
                 // ComponentRegion programs its edges without them. Only the crop origin is added,
                 // and the width and height are returned as read: with the crop at 100, an x of 20
                 // is reported as 120.
                 a.rect = {r.x + s.cfg->crop.x, r.y + s.cfg->crop.y, r.width, r.height};
               } else {
                 // The other components are held in decimated pixels relative to the crop, so they
                 // are mapped back to full-frame pixels with the block's present crop and shifts.
                 // The reply need not equal the rectangle that was sent: the shifts drop low bits,
                 // and ZoomUpdate also rounds starts down to multiples of four. The rectangle as
                 // sent is the one in componentRegions.
                 a.rect = StatBackMap(*s.cfg, r);
               }
               return 0;
             }),
    STAT_ROW(kAlgoCmdAWBAEPixelFilterSel, "CmdAWBAEPixelFilterSel", sStatFilterSel, true,
             {
               if (a.window >= kAeAwbWindows)
                 return -1;
               s.drv->AWBAEPixelFilterSel(static_cast<uint16_t>(a.window), a.select.select[0],
                                          a.select.select[1], a.select.select[2],
                                          a.select.select[3]);
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatTilePixelFilterSel, "CmdStatTilePixelFilterSel", sStatFilterSel, true,
             {
               s.drv->TilePixelFilterSel(a.select.select[0], a.select.select[1], a.select.select[2],
                                         a.select.select[3]);
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatTileIntervalSet, "CmdStatTileIntervalSet", sStatHalves, true,
             { return TileInterval(s, a.first, a.second), 0; }),
    STAT_ROW(kAlgoCmdStatConfigGet, "CmdStatConfigGet", sCFEStatConfig, true,
             {
               f.StatHdrBufferFill(s.ch, s.block);
               a.bufferBytes = s.cfg->statsBufferSize;
               a.alignment = 64;
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatLSCConfig, "CmdStatLSCConfig", sCLSCConfig, true,
             { return LSCConfig(s, a); }),
    STAT_ROW(kAlgoCmdPixelFilterConfig, "CmdStatPixelFilterConfig", sCFEStatPixelFilterConfig, true,
             {
               const auto filter = static_cast<uint16_t>(a.filter);
               s.drv->PixelFilterConfig(filter, static_cast<eFEStatsColor>(a.colour),
                                        static_cast<eFEStatsPFCondSel>(a.condition), a.flag != 0);
               s.drv->PixelFilterLumaMinMaxConfig(filter, a.lumaMinimum, a.lumaMaximum);
               s.drv->PixelFilterWinConfig(filter, a.window[0], a.window[1], a.window[2],
                                           a.window[3], a.limit[0], a.limit[1], a.limit[2],
                                           a.limit[3]);
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatBLCConfig, "CmdStatBLCConfig", sStatBLC, true,
             { return BLCConfig(s, a); }),
    STAT_ROW(kAlgoCmdStatIBLCConfig, "CmdStatIBLCConfig", sStatIBLC, true,
             { return GOCConfig(s.drv->IBLCDrvGet(), a); }),
    STAT_ROW(kAlgoCmdStatAFIBLCConfig, "CmdStatAFIBLCConfig", sStatIBLC, true,
             { return GOCConfig(s.drv->AFIBLCDrvGet(), a); }),
    STAT_ROW(kAlgoCmdStatCSCConfigSet, "CmdStatCSCConfigSet", sFEStatCSCConfig, true,
             {
               s.drv->CSCSet(&a);
               s.drv->CCMCoefficientsGet(s.cfg->cscCoefficients);
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatCSCConfigGet, "CmdStatCSCConfigGet", sFEStatCSCConfig, true,
             { return s.drv->CSCGet(&a), 0; }),
    STAT_ROW(kAlgoCmdStatCSC2ConfigSet, "CmdStatCSC2ConfigSet", sFEStatCSC2Config, true,
             {
               s.drv->CSC2Set(&a);
               s.drv->csc2CoefficientsGet(s.cfg->csc2Coefficients);
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatCSC2ConfigGet, "CmdStatCSC2ConfigGet", sFEStatCSC2Config, true,
             { return s.drv->CSC2Get(&a), 0; }),
    STAT_ROW(kAlgoCmdStatColorHistConfigSet, "CmdStatColorHistConfigSet", sFEStatColorHistConfig,
             true, { return s.drv->SetColorHistConfig(&a), 0; }),
    STAT_ROW(kAlgoCmdStatColorHistConfigGet, "CmdStatColorHistConfigGet", sFEStatColorHistConfig,
             true, { return s.drv->GetColorHistConfig(&a), 0; }),
    STAT_ROW(kAlgoCmdStatCSCGammaSet, "CmdStatCSCGammaSet", sStatGamma, true,
             {
               if (a.table == nullptr)
                 return -1;
               s.drv->SetCSCGamma(a.table, a.count);
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatHist0ConfigSet, "CmdStatHist0ConfigSet", sCFEStatHist0Config, true,
             {
               for (uint16_t k = 0; k < 3; ++k)
                 s.drv->HistogramScaleOffsetSet(k, a.scale[k], a.offset[k]);
               s.drv->HistogramConfig(static_cast<eFEStatsColor>(a.colour));
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatHist0ConfigGet, "CmdStatHist0ConfigGet", sStatPointer<sCFEStatHist0Config>,
             true,
             {
               if (a.record == nullptr)
                 return -1;
               for (uint16_t k = 0; k < 3; ++k) {
                 // The reply goes to the record that the argument points to, not into the argument
                 // itself, so that record must stay valid while the command runs. Its three scale
                 // and offset pairs are the ones the Set command programs; both loops must cover
                 // the same count. The colour then passes through a local because the driver
                 // writes an enumeration, and the local starts at zero so that what is copied out
                 // is defined.
                 s.drv->HistogramScaleOffsetGet(k, &a.record->scale[k], &a.record->offset[k]);
               }
               eFEStatsColor colour{};
               s.drv->HistogramConfigGet(&colour);
               a.record->colour = colour;
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatHist1ConfigSet, "CmdStatHist1ConfigSet", sCFEStatHist1Config, true,
             {
               for (uint16_t k = 0; k < 4; ++k)
                 s.drv->Histogram1ScaleOffsetSet(k, a.scale[k], a.offset[k]);
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatHist1ConfigGet, "CmdStatHist1ConfigGet", sStatPointer<sCFEStatHist1Config>,
             true,
             {
               if (a.record == nullptr)
                 return -1;
               for (uint16_t k = 0; k < 4; ++k) {
                 // Histogram 1 has four scale and offset pairs where histogram 0 has three, and no
                 // colour selection. The Set command stores no copy in the block's configuration,
                 // so the driver is the only source for this reply, and the command therefore
                 // needs one. As with histogram 0, a null record is refused before the driver is
                 // asked.
                 s.drv->Histogram1ScaleOffsetGet(k, &a.record->scale[k], &a.record->offset[k]);
               }
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatPixelOutputConfig, "CmdStatRawOutputConfig", sStatPixelOutput, false,
             {
               s.cfg->pixelOutputSrc = static_cast<uint32_t>(a.source);
               s.cfg->pixelOutputDest = a.dest;
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatInputSizeConfig, "CmdStatInputSizeConfig", sStatTwoWords, false,
             {
               s.cfg->inputWidth = a.first;
               s.cfg->inputHeight = a.second;
               s.cfg->crop = {0, 0, a.first, a.second};
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatColorHistCapture, "CmdStatColorHistCapture", sStatPointer<uint32_t>, false,
             {
               if (a.record == nullptr)
                 return -1;
               s.cfg->colorHistCaptureRequest = 1;
               s.cfg->colorHistCaptureDest = a.record;
               return 0;
             }),
    STAT_ROW(kAlgoCmdAF4FDWindowSet, "CmdAF4FDWindowSet", sStatHalves, false,
             {
               // The face window indexes the header's sixteen AF windows.
               if (a.first != 0xFFFF && a.first >= kAfWindows)
                 return -1;
               if (a.first != 0xFFFF && s.drv == nullptr)
                 return -1;
               s.cfg->faceWindowScale = a.second;
               s.cfg->faceAFWindowIndex = a.first;
               if (a.first != 0xFFFF && std::memcmp(&s.cfg->faceAFWindow, &s.cfg->faceAFWindowHw,
                                                    sizeof(sBTRect)) == 0) {
                 // Reached only for a real window index, and only when the two stored face
                 // rectangles are byte for byte the same. If they differ, both are left alone and
                 // just the index and scale change. An index of 0xFFFF means no window; it is
                 // stored without needing a driver, which is why this row does not demand one and
                 // tests for it above. The local starts at zero so that its contents are defined
                 // before the driver is asked.
                 sBTRect r = {};
                 // The index is known to be below kAfWindows and the driver to exist, because both
                 // tests above return before the configuration is changed.
                 s.drv->AFWindowGet(a.first, &r);
                 // Both rectangles take the window's present position, mapped back to full-frame
                 // pixels. They must be written together: setting just one would leave them
                 // unequal, and the comparison above would then skip this refresh on the next
                 // command.
                 s.cfg->faceAFWindowHw = s.cfg->faceAFWindow = StatBackMap(*s.cfg, r);
               }
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatCropScaleWindowSet, "CmdStatCropScaleWindowSet", sStatCropScale, false,
             { return CropScale(s, a.first, a.second, a.rect), 0; }),
    STAT_ROW(kAlgoCmdAF2DFilterCoefSet, "CmdAF2DFilterCoefSet", sStatAF2D, true,
             { return s.drv->SetAF2DFilterCoef(a.coefficients), 0; }),
    STAT_ROW(kAlgoCmdAF2DFilterCoefGet, "CmdAF2DFilterCoefGet", sStatAF2D, true,
             {
               // The driver may not write them: the reply holds zeros then, not the sender's bytes.
               std::memset(a.coefficients, 0, sizeof(a.coefficients));
               s.drv->GetAF2DFilterCoef(a.coefficients);
               return 0;
             }),
    STAT_ROW(
        kAlgoCmdStatThumbnailConfigSet, "CmdStatThumbnailConfigSet", sCFEStatThumbnailConfig, true,
        {
          if (a.thumbnail >= kFEStatsThumbnails)
            return -1;
          // Compared as switches, so that 2 after 1 does not count the thumbnail twice.
          const uint16_t on = a.enable != 0 ? 1 : 0;
          if ((s.h->thumbnailEnable[a.thumbnail] != 0) != (on != 0)) {
            // The count moves only when the thumbnail changes between off and on, so it follows
            // the number of enabled entries. Enabling with 1 and then with 2 adds one in total,
            // and disabling a thumbnail that is already off does not take the count below its true
            // value. The comparison needs the previous state, so this must stay ahead of the line
            // that overwrites thumbnailEnable. That line stores 0 or 1, not the sender's value.
            s.h->thumbnailCount += on != 0 ? 1 : -1;
          }
          s.h->thumbnailEnable[a.thumbnail] = on;
          s.drv->ThumbnailEnable(a.thumbnail, on != 0);
          s.drv->ThumbnailConfig(a.thumbnail, static_cast<eFEStatsThumbnailGenSel>(a.generator),
                                 static_cast<eFEStatsThumbnailInputSel>(a.input));
          return 0;
        }),
    STAT_ROW(kAlgoCmdStatThumbnailDownsampleSet, "CmdStatThumbnailDownsampleSet", sStatHalves, true,
             {
               s.cfg->thumbnailDownsampleX = a.first;
               s.cfg->thumbnailDownsampleY = a.second;
               s.h->thumbnailDsX = static_cast<uint16_t>(a.first >> s.cfg->hShift);
               s.h->thumbnailDsY = static_cast<uint16_t>(a.second >> s.cfg->vShift);
               s.drv->ThumbnailDownsampleFactorSet(s.h->thumbnailDsX, s.h->thumbnailDsY);
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatLocalhistConfigSet, "CmdStatLocalhistConfigSet", sCFEStatLocalhistConfig,
             true,
             {
               s.cfg->localHistBlockWidth = a.blockWidth;
               s.cfg->localHistBlockHeight = a.blockHeight;
               s.h->localHistBlockW = static_cast<uint16_t>(a.blockWidth >> s.cfg->hShift);
               s.h->localHistBlockH = static_cast<uint16_t>(a.blockHeight >> s.cfg->vShift);
               s.drv->LocalHistogramConfig(static_cast<eFEStatsLocalHistInputSel>(a.input));
               s.drv->LocalHistogramBlockSizeSet(s.h->localHistBlockW, s.h->localHistBlockH);
               return 0;
             }),
    STAT_ROW(kAlgoCmdAFHorzFiltCoefSet, "CmdAFHorzFiltCoefSet", sStatHorzCoef, true,
             {
               s.drv->AFHorzFiltCoefSet(a.coefficients);
               s.drv->AFHorzFiltCoefGet(s.cfg->afHorzFiltCoefficients);
               return 0;
             }),
    STAT_ROW(kAlgoCmdAFHorzFiltEnableSet, "CmdAFHorzFiltEnableSet", sStatBools, true,
             {
               s.drv->AFHorzFiltEnableSet(a.value[0] != 0, a.value[1] != 0, a.value[2] != 0,
                                          a.value[3] != 0);
               return 0;
             }),
    STAT_ROW(kAlgoCmdAFHorzFiltSumModeSet, "CmdAFHorzFiltSumModeSet", sStatSumMode, true,
             {
               s.drv->AFHorzFiltSumModeSet(a.value, a.modes[0] != 0, a.modes[1] != 0,
                                           a.modes[2] != 0, a.modes[3] != 0);
               return 0;
             }),
    STAT_ROW(kAlgoCmdAFHorzFiltThdSet, "CmdAFHorzFiltThdSet", sStatFourHalves, true,
             {
               s.drv->AFHorzFiltThdSet(a.value[0], a.value[1], a.value[2], a.value[3]);
               return 0;
             }),
    STAT_ROW(
        kAlgoCmdAFWindow4BracketCaptureSet, "CmdAFWindow4BracketCaptureSet", sStatWindowRect, false,
        {
          if (!Below(a.window, kAfWindows))
            return -1;
          s.cfg->bracketAFWindows[a.window] = a.rect;
          return 0;
        }),
    STAT_ROW(kAlgoCmdFPNSConfigSet, "CmdFPNSConfigSet", sCFEStatFPNSConfig, true,
             {
               s.cfg->fpnsConfig = a;
               sCFEStatFPNSConfig shifted = a;
               for (uint32_t& x : shifted.x)
                 x >>= s.cfg->hShift;
               for (uint32_t& y : shifted.y)
                 y >>= s.cfg->vShift;
               s.drv->FPNSConfigSet(&shifted);
               return 0;
             }),
    STAT_ROW(kAlgoCmdFPNSSizeSet, "CmdFPNSSizeSet", sStatFPNSSize, true,
             {
               ComponentRegion(f, s, kFEStatFixedPatternNoise, a.rect);
               s.drv->FPNSSizeSet(&a.size);
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatLocalHistMetaDataEnable, "CmdStatLocalHistMetaDataEnable", sStatBool,
             false, { return s.cfg->localHistMetaDataEnable = Flag(a.value), 0; }),
    STAT_ROW(kAlgoCmdStatSlinMemSet, "CmdStatSlinMemSet", sStatSlin, true,
             {
               if (a.table == nullptr)
                 return -1;
               s.drv->SLinMemAccess(static_cast<eFEStatsChannel>(4), const_cast<uint32_t*>(a.table),
                                    a.second, a.first, true);
               return 0;
             }),
    STAT_ROW(kAlgoCmdAFFloatingWindowSet, "CmdAFFloatingWindowSet", sStatMask, false,
             {
               if (a.mask == 0) {
                 // An empty mask turns the floating window off, with 0xFFFF as the same "no
                 // window" mark that the face window uses. It must be handled apart from the rest,
                 // because counting trailing zeros is undefined for 0. For any other mask only the
                 // lowest set bit counts: 0x0C selects window 2, and bit 3 is ignored.
                 s.cfg->floatingAFWindowIndex = 0xFFFF;
                 // Leaving here, before the driver test, lets a channel without a driver still
                 // clear its floating window. The stored rectangle floatingAFWindowHw is not
                 // reset, so it is the index that tells whether the rectangle means anything.
                 return 0;
               }
               if (s.drv == nullptr)
                 return -1;
               const auto index = static_cast<uint16_t>(__builtin_ctz(a.mask));
               s.cfg->floatingAFWindowIndex = index;
               sBTRect r = {};
               s.drv->AFWindowGet(index, &r);
               s.cfg->floatingAFWindowHw = StatBackMap(*s.cfg, r);
               return 0;
             }),
    STAT_ROW(kAlgoCmdOutputStatsConfig, "CmdStatsOutputConfig", sCFEStatsOutConfig, false,
             {
               std::memcpy(s.cfg->statsOutConfig, a.flag, sizeof(s.cfg->statsOutConfig));
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatDecimationConfig, "CmdStatDecimationConfig", sStatBytes, false,
             {
               // Statistics coordinates are 16 bits: a larger shift is no decimation.
               if (a.value[0] >= 16 || a.value[1] >= 16)
                 return -1;
               s.cfg->decimationConfig[0] = a.value[0];
               s.cfg->decimationConfig[1] = a.value[1];
               s.cfg->decimationUpdated = 1;
               return 0;
             }),
    STAT_ROW(kAlgoCmdAF4FDEnableSet, "CmdAF4FDEnableSet", sStatBool, false,
             {
               const uint8_t e = Flag(a.value);
               if (e != s.cfg->faceAFEnable)
                 s.cfg->faceAFEnableChanged = 1;
               s.cfg->faceAFEnable = e;
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatDecimationClipPreserveSet, "CmdStatDecimationClipPreserveSet", sStatBool,
             true, { return s.drv->DecimationClipPreserveSet(a.value != 0), 0; }),
    STAT_ROW(kAlgoCmdAFBayerYSumModeSet, "CmdAFBayerYSumModeSet", sStatMaskModes, true,
             {
               for (uint16_t i = 0; i < kAfWindows; ++i) {
                 // The shift binds tighter than the &, so this tests bit i of the mask: 0x5 sets
                 // windows 0 and 2. Windows whose bit is clear keep the mode they had, bits at or
                 // above kAfWindows have no effect, and an empty mask succeeds without programming
                 // anything.
                 if ((a.mask >> i & 1) != 0)
                   s.drv->AFBayerYSumModeSet(i, a.first, a.second);
               }
               return 0;
             }),
    STAT_ROW(kAlgoCmdAFSumEnableSet, "CmdAFSumEnableSet", sStatBool, true,
             { return s.drv->AFSumEnableSet(a.value != 0), 0; }),
    STAT_ROW(kAlgoCmdAFSum2EnableSet, "CmdAFSum2EnableSet", sStatBool, true,
             { return s.drv->AFSum2EnableSet(a.value != 0), 0; }),
    STAT_ROW(kAlgoCmdAFCountValidPixEnableSet, "CmdAFCountValidPixEnableSet", sStatBool, true,
             { return s.drv->AFCountValidPixEnableSet(a.value != 0), 0; }),
    STAT_ROW(kAlgoCmdAFCamYSumModeSet, "CmdAFCamYSumModeSet", sStatMaskModes, true,
             {
               for (uint16_t i = 0; i < kAfWindows; ++i) {
                 // Selects windows by mask bit exactly as the Bayer Y command does and takes the
                 // same argument record, but programs the CamY sum mode, so the two modes of one
                 // window are set independently. Neither command keeps its modes in the block's
                 // configuration; they go to the driver alone.
                 if ((a.mask >> i & 1) != 0)
                   s.drv->AFCamYSumModeSet(i, a.first, a.second);
               }
               return 0;
             }),
    STAT_ROW(kAlgoCmdAFCamYOutputFunctionSet, "CmdAFCamYOutputFunctionSet", sStatBytes, true,
             {
               s.drv->AFCamYOutputFunctionSet(a.value[0], a.value[1], a.value[2], a.value[3]);
               return 0;
             }),
    STAT_ROW(kAlgoCmdAFBayerYOutputFunctionSet, "CmdAFBayerYOutputFunctionSet", sStatBytes, true,
             {
               s.drv->AFBayerYOutputFunctionSet(a.value[0], a.value[1], a.value[2], a.value[3],
                                                a.value[4], a.value[5]);
               return 0;
             }),
    STAT_ROW(kAlgoCmdAFWindow4BracketCaptureConfigured, "CmdAFWindow4BracketCaptureConfigured",
             sStatBool, false, { return s.cfg->bracketWindowsConfigured = 1, 0; }),
    STAT_ROW(kAlgoCmdStatPDPInfoSet, "CmdStatPdpInfoSet", PDAF::Sensor, false,
             { return s.cfg->pdpSensorInfo = a, 0; }),
    STAT_ROW(kAlgoCmdStatEnable, "CmdStatEnable", sStatBool, false,
             { return s.cfg->statEnable = Flag(a.value), 0; }),
    STAT_ROW(kAlgoCmdStatZoomUpdate, "CmdStatZoomUpdate", sStatZoom, true,
             { return ZoomUpdate(f, s, a); }),
    STAT_ROW(kAlgoCmdRawAvgModeEnable, "CmdRawAvgModeEnable", sStatBool, false,
             { return s.cfg->rawAvgMode = Flag(a.value), 0; }),
    STAT_ROW(kAlgoCmdStatTileSetup, "CmdStatTileSetup", sStatTileSetup, true,
             {
               TileInterval(s, a.intervalH, a.intervalV);
               return ComponentRegion(f, s, kFEStatTiles, a.rect);
             }),
    STAT_ROW(kAlgoCmdStatAFTileSetup, "CmdStatAFTileSetup", sStatRect, false,
             { return ComponentRegion(f, s, kFEStatAfTiles, a.rect); }),
    STAT_ROW(kAlgoCmdAF4FDSourceSet, "CmdAF4FDSourceSet", sStatSource, false,
             {
               if (a.channel >= kAlgoControlMaxChannels)
                 return -1;
               s.cfg->faceAFSourceEnable = Flag(a.enable);
               s.cfg->faceAFSourceChannel = a.channel;
               return 0;
             }),
    STAT_ROW(kAlgoCmdAF4FDSourceGet, "CmdAF4FDSourceGet", sStatSource, false,
             { return a.channel = s.cfg->faceAFSourceChannel, 0; }),
};
// Worked out from the table itself, so adding or removing a row needs no change here. It has to
// stay below the table, since the number of rows comes from the initialiser and sizeof needs the
// complete array.
const uint32_t CAlgoControlCmds::kStatsCount = sizeof(kStats) / sizeof(kStats[0]);

#undef STAT_ROW

}  // namespace irisk
