// The host's component switches and processing regions of a generation-12 channel: each
// component's block driver, the copy of the switch that the per-frame set-ups read, and the
// region kept for it. The kept switch is the very switch that the component's set-up reads each
// frame, so a component the host switched off stays off until it is switched on again. A
// component whose driver the channel does not have keeps its switch and answers -1; an identifier
// without a component is ignored.
#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/engine/blocks/CISPGOCDrv.h"
#include "irisk/engine/blocks/CISPLSCDrv.h"
#include "irisk/engine/blocks/CISPNOIProcDrv.h"
#include "irisk/engine/blocks/CISPRawScaleDrv.h"
#include "irisk/engine/blocks/colour/CISPCLRProcDrvWexa.h"
#include "irisk/engine/blocks/raw/CISPRawProcDrvWexa.h"
#include "irisk/engine/blocks/raw/CISPRawScaleDrvWexa.h"
#include "irisk/engine/blocks/stats/CISPNOIProcDrvWexa.h"

namespace irisk {

namespace {

// The same -1 answers an unknown channel, so a caller cannot tell a missing driver from a missing
// channel by the result.
constexpr int kAbsent = -1;

/// Calls `call` on the driver when there is one: 0, or -1 without the driver.
template <typename Driver, typename Call>
int On(Driver* driver, Call call) {
  if (driver == nullptr) {
    return kAbsent;
  }
  // What the driver's method returns is dropped; the 0 below says that the driver was there, not
  // that the hardware accepted the setting.
  call(*driver);
  return 0;
}

// With first = 20, identifiers 20, 22, 25 and 27 become 0, 2, 5 and 7, and 21 and 26 become 1 and
// 6. The enumeration therefore has to keep the order of the identifiers; renumbering either side
// would switch another stage.
eCNoiClrProcComponent NoiComponent(int32_t id, int32_t first) {
  return static_cast<eCNoiClrProcComponent>(id - first);
}

}  // namespace

// Translates the host's identifier into one driver call. Most drivers take a bypass, so they get
// !e, while those with an Enable method get e itself. Where a copy is kept for the per-frame
// set-ups it is written whether or not the driver exists, which is why a -1 can still have changed
// the channel's state.
int CAlgoControlWexa::EnableComponent(uint64_t channel, int32_t id, bool e) {
  sAlgoControlChDescr* dp = DescriptorGet(channel);
  sAlgoControlWexaCh* wp = WexaChannelGet(channel);
  if (dp == nullptr || wp == nullptr) {
    return -1;
  }
  sAlgoControlChDescr& d = *dp;
  sAlgoControlWexaCh& w = *wp;
  CISPRawProcDrvWexa* raw = d.rawProcDrv;
  CISPCLRProcDrv* clr = d.clrProcDrv;
  CISPNOIProcDrv* noi = w.noiProcDrv;
  const bool second = w.secondRawScaler != 0;
  // The raw scalers' rows reach raw scaler 1 as well when it runs.
  auto scalers = [&](auto call) {
    // Scaler 1 is tried after scaler 0 has answered 0. A missing scaler 0 therefore leaves scaler
    // 1 untouched, and a missing scaler 1 gives -1 although scaler 0 has already taken the change.
    int result = On(w.rscl[0], call);
    if (second && result == 0) {
      result = On(w.rscl[1], call);
    }
    return result;
  };
  auto keep = [&](uint8_t value) { w.componentOn[id] = value; };
  switch (id) {
    case 1:
      return scalers([&](CISPRawScaleDrvWexa& s) { s.SLINBypass(!e); });
    case 2:
      return scalers([&](CISPRawScaleDrvWexa& s) { s.FPNRBypass(!e); });
    case 3:
      // Component 3 has no driver call here: the kept switch is its whole effect, so it answers 0
      // on any channel that exists.
      keep(e);
      return 0;
    case 4: {
      w.stats.raw.blcEnable = e;  // the black-level set-up's enable byte
      int result = On(w.blc[0], [&](CISPGOCDrv& g) { g.Enable(e); });
      // Black level follows the raw scalers' rule: block 1 is switched when the second scaler runs
      // and block 0 was there.
      if (second && result == 0) {
        result = On(w.blc[1], [&](CISPGOCDrv& g) { g.Enable(e); });
      }
      return result;
    }
    case 5:
      d.DPCEn = e;  // the defect set-up's static-correction switch
      return scalers([&](CISPRawScaleDrvWexa& s) { s.PDCBypass(!e); });
    case 8:
      d.params.rnfEn = e;
      return On(raw, [&](CISPRawProcDrvWexa& r) { r.RNFBypass(!e); });
    case 9:
      w.bayer.rvfSwitch = e;
      return On(raw, [&](CISPRawProcDrvWexa& r) { r.RVFBypass(!e); });
    case 10:
      w.bayer.hrdSwitch = e;
      return On(raw, [&](CISPRawProcDrvWexa& r) { r.HRDBypass(!e); });
    case 11:
      w.bayer.lscSwitch = e;
      return On(w.lsc, [&](CISPLSCDrv& l) { l.Enable(e); });
    case 12:
      // No copy is kept for this component, so the driver alone holds its state; the same goes for
      // 13 to 15 and 17 to 19 below.
      return On(w.wbg, [&](CISPGOCDrv& g) { g.Enable(e); });
    case 13:
      return On(raw, [&](CISPRawProcDrvWexa& r) { r.HRBypass(!e); });
    case 14:
      return On(raw, [&](CISPRawProcDrvWexa& r) { r.CSCBypass(!e); });
    case 15:
      return On(raw, [&](CISPRawProcDrvWexa& r) { r.DemosaicBypass(!e); });
    case 17:
      return On(raw, [&](CISPRawProcDrvWexa& r) { r.GammaBypass(!e); });
    case 18:
      return On(raw, [&](CISPRawProcDrvWexa& r) { r.CSC2Bypass(!e); });
    case 19:
      return On(raw, [&](CISPRawProcDrvWexa& r) { r.FSCLBypass(!e); });
    case 20:
    case 22:
    case 25:
    case 27:
      return On(noi, [&](CISPNOIProcDrv& n) { n.CSCBypass(NoiComponent(id, 20), !e); });
    case 21:
    case 26:
      // The array holds bypasses, the opposite sense of e: enabling component 21 stores 0 in entry
      // 0, and enabling 26 stores 0 in entry 1.
      w.noiGammaBypass[id == 21 ? 0 : 1] = !e;
      return On(noi, [&](CISPNOIProcDrv& n) { n.GammaBypass(NoiComponent(id, 20), !e); });
    case 23:
      return On(noi, [&](CISPNOIProcDrv& n) { n.CTFBypass(!e); });
    case 24:
      return On(noi, [&](CISPNOIProcDrv& n) { n.NFBypass(!e); });
    case 28:
      return On(clr, [&](CISPCLRProcDrv& c) { c.LTMBypass(!e); });
    case 29:
      // Kept as a bypass as well, unlike the switches stored with the value of e; a reader of this
      // field must not take 1 for on.
      w.goc1Bypass = !e;
      return On(clr, [&](CISPCLRProcDrv& c) { c.GOC1Bypass(!e); });
    case 30:
      return On(clr, [&](CISPCLRProcDrv& c) { c.CCMBypass(!e); });
    case 31:
      return On(clr, [&](CISPCLRProcDrv& c) { c.CLUTBypass(!e); });
    case 32:
      return On(clr, [&](CISPCLRProcDrv& c) { c.HistBypass(!e); });
    case 33:
      return On(clr, [&](CISPCLRProcDrv& c) { c.GOC2Bypass(!e); });
    case 34:
      w.clrGammaBypass = !e;
      return On(clr, [&](CISPCLRProcDrv& c) { c.GammaBypass(!e); });
    case 35:
      return On(clr, [&](CISPCLRProcDrv& c) { c.CSCBypass(!e); });
    case 36:
      return On(clr, [&](CISPCLRProcDrv& c) { c.CPPBypass(!e); });
    case 37: {
      // The driver first, then the kept switch.
      const int result = On(clr, [&](CISPCLRProcDrv& c) { c.BHistBypass(!e); });
      // Stored even when the driver is missing and result is -1.
      w.stats.processing.bHistSwitch = e;
      return result;
    }
    case 38:
      return On(clr, [&](CISPCLRProcDrv& c) { c.HDECBypass(!e); });
    case 40:
      d.params.hithSwitchB = e;  // the statistics request's local-histogram enable
      return On(clr, [&](CISPCLRProcDrv& c) { c.LocalHistogramEnable(e); });
    case 41:
      w.bayer.ltm.globalHistSwitch = e;  // the tone-mapping set-up's global-histogram enable
      return On(clr, [&](CISPCLRProcDrv& c) { c.GlobalHistogramEnable(e); });
    case 43:
      return On(clr, [&](CISPCLRProcDrv& c) { c.CPPHueSatLutEnable(e); });
    case 44:
      for (uint8_t& s : d.mbnrHwEn) {  // one switch per use case
        s = e;
      }
      return On(raw, [&](CISPRawProcDrvWexa& r) { r.MBNRBypass(!e); });
    default:
      return 0;  // 6, 7, 16, 39, 42 and every identifier outside 1 to 44 do nothing
  }
}

// Turns the host's origin and size into corner coordinates, keeps them and hands them to the
// component's driver. For example x = 100 with width = 200 gives the corners 100 and 300, the end
// lying one past the last pixel.
int CAlgoControlWexa::SetComponentRegion(uint64_t channel, int32_t id, const sBTRect* rect) {
  sAlgoControlChDescr* dp = DescriptorGet(channel);
  sAlgoControlWexaCh* wp = WexaChannelGet(channel);
  if (dp == nullptr || wp == nullptr || rect == nullptr || id < 4 || id > 41) {
    // The bad cases are told apart here: a missing channel or rectangle answers -1 whatever the
    // identifier is, and an identifier outside 4 to 41 is ignored with 0.
    return dp == nullptr || wp == nullptr || rect == nullptr ? -1 : 0;
  }
  sAlgoControlChDescr& d = *dp;
  sAlgoControlWexaCh& w = *wp;
  const auto x0 = static_cast<uint16_t>(rect->x);
  const auto y0 = static_cast<uint16_t>(rect->y);
  // The corners have 16 bits, so the caller must keep x + width and y + height at 65535 or less
  // for the end to stay beyond the start.
  const auto x1 = static_cast<uint16_t>(rect->x + rect->width);
  const auto y1 = static_cast<uint16_t>(rect->y + rect->height);
  CISPRawProcDrvWexa* raw = d.rawProcDrv;
  CISPCLRProcDrv* clr = d.clrProcDrv;
  CISPNOIProcDrv* noi = w.noiProcDrv;
  // Runs before the driver call in the cases that use it, so the region is kept even when the
  // answer is -1. The index is in range because the identifier was limited to 4 to 41 above.
  auto store = [&] { w.componentRegion[id] = {x0, y0, x1, y1}; };
  switch (id) {
    case 4: {
      store();
      int result = On(w.blc[0], [&](CISPGOCDrv& g) { g.RegionSet(x0, y0, x1, y1); });
      if (w.secondRawScaler != 0 && result == 0) {
        result = On(w.blc[1], [&](CISPGOCDrv& g) { g.RegionSet(x0, y0, x1, y1); });
      }
      return result;
    }
    // The region of component 5 goes to the raw processing driver, although EnableComponent
    // switches the same component in the raw scalers.
    case 5:
      store();
      return On(raw, [&](CISPRawProcDrvWexa& r) { r.DPCRegionSet(x0, y0, x1, y1); });
    case 8:
      store();
      return On(raw, [&](CISPRawProcDrvWexa& r) { r.RNFRegionSet(x0, y0, x1, y1); });
    case 11:
      store();
      return On(w.lsc, [&](CISPLSCDrv& l) { l.RegionSet(x0, y0, x1, y1); });
    case 12:
      store();
      return On(w.wbg, [&](CISPGOCDrv& g) { g.RegionSet(x0, y0, x1, y1); });
    case 23:  // no copy kept
      return On(noi, [&](CISPNOIProcDrv& n) { n.CTFRegionSet(x0, y0, x1, y1); });
    case 24:
      store();
      return On(noi, [&](CISPNOIProcDrv& n) { n.NFRegionSet(x0, y0, x1, y1); });
    case 28:
      store();
      return On(clr, [&](CISPCLRProcDrv& c) { c.LTMRegionSet(x0, y0, x1, y1); });
    case 32:
      store();
      return On(clr, [&](CISPCLRProcDrv& c) { c.HistRegionSet(x0, y0, x1, y1); });
    case 37:
      store();
      return On(clr, [&](CISPCLRProcDrv& c) { c.BHistRegionSet(x0, y0, x1, y1); });
    // Component 39 has a region but no switch: EnableComponent ignores this identifier.
    case 39:
      store();
      return On(clr, [&](CISPCLRProcDrv& c) { c.ThumbnailRegionSet(x0, y0, x1, y1); });
    case 40:
      store();
      return On(clr, [&](CISPCLRProcDrv& c) { c.LocalHistRegionSet(x0, y0, x1, y1); });
    case 41:
      store();
      return On(clr, [&](CISPCLRProcDrv& c) { c.GlobalHistRegionSet(x0, y0, x1, y1); });
    default:
      return 0;
  }
}

// Reads the region back from the driver and not from the copy that SetComponentRegion keeps.
// Without the driver the answer is -1 even when a region was stored, and for an identifier without
// a region it is 0 with the rectangle left as the caller passed it.
int CAlgoControlWexa::GetComponentRegion(uint64_t channel, int32_t id, sBTRect* rect) {
  sAlgoControlChDescr* dp = DescriptorGet(channel);
  sAlgoControlWexaCh* wp = WexaChannelGet(channel);
  if (dp == nullptr || wp == nullptr || rect == nullptr) {
    return -1;
  }
  sAlgoControlChDescr& d = *dp;
  sAlgoControlWexaCh& w = *wp;
  CISPRawProcDrvWexa* raw = d.rawProcDrv;
  CISPCLRProcDrv* clr = d.clrProcDrv;
  CISPNOIProcDrv* noi = w.noiProcDrv;
  // The reverse of the conversion in SetComponentRegion: corners 100 and 300 become x = 100 and
  // width = 200.
  auto corners = [rect](uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
    *rect = {x0, y0, static_cast<uint16_t>(x1 - x0), static_cast<uint16_t>(y1 - y0)};
  };
  switch (id) {
    case 4: {
      int result = On(w.blc[0], [&](CISPGOCDrv& g) { g.RegionGet(rect); });
      // Both blocks are read into the same rectangle, so the later reading stands. The two were
      // given the same region by SetComponentRegion.
      if (w.secondRawScaler != 0 && result == 0) {
        result = On(w.blc[1], [&](CISPGOCDrv& g) { g.RegionGet(rect); });
      }
      return result;
    }
    case 5:
      // This driver hands out four separate corners, so they go through a zeroed buffer and are
      // turned into origin and size; the drivers that work with a rectangle need no such step.
      return On(raw, [&](CISPRawProcDrvWexa& r) {
        uint16_t c[4] = {};
        r.DPCRegionGet(&c[0], &c[1], &c[2], &c[3]);
        corners(c[0], c[1], c[2], c[3]);
      });
    case 8:
      return On(raw, [&](CISPRawProcDrvWexa& r) {
        uint16_t c[4] = {};
        r.RNFRegionGet(&c[0], &c[1], &c[2], &c[3]);
        corners(c[0], c[1], c[2], c[3]);
      });
    case 11:
      return On(w.lsc, [&](CISPLSCDrv& l) { l.RegionGet(rect); });
    case 12:
      return On(w.wbg, [&](CISPGOCDrv& g) { g.RegionGet(rect); });
    case 23:
      return On(noi, [&](CISPNOIProcDrv& n) { n.CTFRegionGet(rect); });
    case 24:
      return On(noi, [&](CISPNOIProcDrv& n) { n.NFRegionGet(rect); });
    case 28:
      return On(clr, [&](CISPCLRProcDrv& c) { *rect = c.LTMRegionGet(); });
    case 32:
      return On(clr, [&](CISPCLRProcDrv& c) { *rect = c.HistRegionGet(); });
    case 37:
      return On(clr, [&](CISPCLRProcDrv& c) { *rect = c.BHistRegionGet(); });
    case 39:
      return On(clr, [&](CISPCLRProcDrv& c) { *rect = c.ThumbnailRegionGet(); });
    case 40:
      return On(clr, [&](CISPCLRProcDrv& c) { *rect = c.LocalHistRegionGet(); });
    case 41:
      return On(clr, [&](CISPCLRProcDrv& c) { *rect = c.GlobalHistRegionGet(); });
    default:
      return 0;
  }
}

}  // namespace irisk
