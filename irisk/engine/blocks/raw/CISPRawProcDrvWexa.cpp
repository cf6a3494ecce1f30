// The raw-processing driver: construction, defaults, the block's own registers and the
// operations that it forwards to a raw scaler.

#include "irisk/engine/blocks/raw/CISPRawProcDrvWexa.h"

#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/CISPGOCDrvWexa.h"
#include "irisk/engine/blocks/CISPLSCDrvWexa.h"
#include "irisk/engine/blocks/raw/CISPRawScaleDrvWexa.h"
#include "irisk/engine/blocks/raw/raw_proc_defaults.h"
#include "irisk/engine/blocks/register_write.h"

namespace irisk {

namespace {

// Sets up the raw-processing block, programs its shared registers and passes the per-scaler work
// on to two raw scaler drivers that it owns. Construction makes the scalers and the white-balance
// and lens-shading stages, then resets the block, which loads the default scripts and ends in
// BlockInit. Frame geometry has to reach both the scalers and the stages behind them, so IOConfig
// and SrcFrameSizeSet call scalers and also write registers directly. Calls that take an index
// pick a scaler with it; many forwarded calls take none and go to scaler 0. Register access goes
// through the shared configuration object, which the driver keeps a pointer to and does not
// delete.
constexpr uint32_t kWbgOffset = 0x445B0;
constexpr uint32_t kLscOffset = 0x44530;
constexpr uint32_t kFirstPixelRegisters[] = {0x3C00C, 0x4000C, 0x44008, 0x48008, 0x4C008};
// IOConfig's own loop leaves out 0x44008 and 0x48008, which SetFirstPixel does write.
constexpr uint32_t kIOFirstPixelRegisters[] = {0x3C00C, 0x4000C, 0x4C008};
constexpr uint32_t kFrameSizeRegisters[] = {0x48000, 0x44000, 0x4C000};
constexpr uint32_t kLpOutputSelect = 0x4C00C;
constexpr uint32_t kGammaControl = 0x4C0C8;
constexpr uint32_t kCscControl = 0x4C0D8;
constexpr uint32_t kCscCoefficients = 0x4C0F0;
constexpr uint32_t kOutputSize = 0x4CA60;
// This and the next two offsets lie in raw scaler 0's window at 0x3C000, so writing them does not
// touch scaler 1's window at 0x40000.
constexpr uint32_t kSlinControl0 = 0x3C038;
constexpr uint32_t kFpnrControl0 = 0x3C078;
constexpr uint32_t kDpcControl0 = 0x3C284;
constexpr uint32_t kMbnrTableControl = 0x4CBEC;
constexpr uint32_t kMbnrRadialControl = 0x4CC18;
// The default crop that a scaler without one of its own takes.
constexpr uint32_t kDefaultCropWidth = 640;
constexpr uint32_t kDefaultCropHeight = 480;

}  // namespace

// Order matters: the scalers take the section id, so it is looked up first, and Reset comes last
// because it uses the lens-shading stage and both scalers. Reset is virtual, but when called from
// here it is this class's version that runs, even for an object of a derived class. The
// configuration is dereferenced at once and must not be null.
CISPRawProcDrvWexa::CISPRawProcDrvWexa(const char* name, vrm::CObject* parent,
                                       CIspHWRegConfigWexa* config)
    : CISPRawProcDrv(name, parent), config_(config) {
  sectionId_ = config->GetSectionIdFromOffset(kLookupOffset);
  rscl_[0] =
      new CISPRawScaleDrvWexa("RSCL0", this, config, sectionId_, CISPRawScaleDrvWexa::kWindow0);
  rscl_[1] =
      new CISPRawScaleDrvWexa("RSCL1", this, config, sectionId_, CISPRawScaleDrvWexa::kWindow1);
  wbg_ = new CISPGOCDrvWexa("WBG", this, blocks::SubBlockOf(*config, kWbgOffset), config);
  lsc_ = new CISPLSCDrvWexa("LSC", this, blocks::SubBlockOf(*config, kLscOffset), config);
  Reset();
}

// The four parts were made with this driver as their parent; deleting them in the body means they
// go while the parent is still whole, before the base destructor runs.
CISPRawProcDrvWexa::~CISPRawProcDrvWexa() {
  delete rscl_[0];
  delete rscl_[1];
  delete wbg_;
  delete lsc_;
}

// Can be called again at any time after construction. It brings back the register defaults and
// also the driver's own radial curve, and its result is always 0.
int CISPRawProcDrvWexa::Reset() {
  // Each default row widens the write window as any other write does.
  for (const raw_defaults::sScript& script : raw_defaults::kScripts) {
    for (uint32_t n = 0; n < script.count; ++n) {
      // A script is a flat array of offset and value in turn, and its count is in pairs: row 3 is
      // at indices 6 and 7.
      blocks::RegWrite(*config_, script.pairs[2 * n], script.pairs[2 * n + 1]);
    }
  }
  // Sets bits 3-5 and keeps the others. It follows the scripts so that no default row can
  // overwrite these bits.
  blocks::RegModify(*config_, kDpcControl0, ~0x38u, 0x38u);
  lsc_->Enable(false);
  for (uint16_t& g : radialGain_) {
    // 4096 is 1.0 in Q12. This fills the driver's copy only; RNFApply is what writes a curve to
    // the stages.
    g = kUnityQ12;
  }
  BlockInit();
  return 0;
}

// Needs both scalers to exist, since it sets their black-level clips. A new default that must
// survive Reset belongs here or after the scripts, not before them.
void CISPRawProcDrvWexa::BlockInit() {
  RNFBypassThresholdSet(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
  FsclBlockInit();
  CCFBlockInit();
  // The first argument after the offset is the mask of bits to keep: here the low 6 bits are
  // cleared, and in the next call the low 9.
  blocks::RegModify(*config_, kMbnrTableControl, ~0x3Fu, 0);
  blocks::RegModify(*config_, kMbnrRadialControl, ~0x1FFu, 0);
  for (uint32_t c = 0; c < 4; ++c) {
    for (CISPRawScaleDrvWexa* scaler : rscl_) {
      // The same pair of clips goes to all four colour channels of both scalers.
      scaler->BLCGet()->ClipsSet(static_cast<eColorChannel>(c), 0x1DF00, 0xDEFF);
    }
  }
}

// The stages returned by these getters stay the driver's property, and the pointers are good only
// as long as it lives.
CISPGOCDrv* CISPRawProcDrvWexa::WBGGet() { return wbg_; }
CISPLSCDrv* CISPRawProcDrvWexa::LSCGet() { return lsc_; }
CISPGOCDrv* CISPRawProcDrvWexa::BLCGet(uint32_t index) { return Scaler(index)->BLCGet(); }
CISPRawScaleDrv* CISPRawProcDrvWexa::RawScaleGet(uint32_t index) { return Scaler(index); }

void CISPRawProcDrvWexa::SetFirstPixel(eFEFirstPixelType firstPixel) {
  for (uint32_t offset : kFirstPixelRegisters) {
    // The value is cut to the two bits that the mask opens, so the rest of each register is kept.
    blocks::RegModify(*config_, offset, ~3u, firstPixel & 3);
  }
}

// Both records are read without a check and must not be null. Scaler 0's result is dropped, and
// the registers below are written whatever scaler 1 answered.
int CISPRawProcDrvWexa::IOConfig(const sRawProcIOConfig* in, const sRawProcIOConfig* out) {
  rscl_[0]->IOConfig(in, out);
  const int result = rscl_[1]->IOConfig(in, out);
  for (uint32_t offset : kIOFirstPixelRegisters) {
    blocks::RegModify(*config_, offset, ~3u, in->firstPixel & 3);
  }
  blocks::RegModify(*config_, kOutputSize, blocks::kRectKeep,
                    blocks::RectBits(out->width, out->height));
  return result;
}

// Two sizes for two places: the source size goes to the chosen scaler, as both its source and its
// crop source, while the other size goes to the three later windows. Those registers are shared,
// so a call for scaler 1 after one for scaler 0 replaces the size that the first call left there.
void CISPRawProcDrvWexa::SrcFrameSizeSet(uint16_t srcWidth, uint16_t srcHeight, uint16_t width,
                                         uint16_t height, uint32_t index) {
  Scaler(index)->SetSrcSize(srcWidth, srcHeight);
  Scaler(index)->SetCropSrcSize(srcWidth, srcHeight);
  for (uint32_t offset : kFrameSizeRegisters) {
    blocks::RegModify(*config_, offset, blocks::kRectKeep, blocks::RectBits(width, height));
  }
}

void CISPRawProcDrvWexa::CSCBypass(bool bypass) {
  // CSC2Bypass ends here too, so whichever of the two was called last decides.
  blocks::BypassWrite(*config_, kCscControl, bypass);
}
void CISPRawProcDrvWexa::CSC2Bypass(bool bypass) { CSCBypass(bypass); }
void CISPRawProcDrvWexa::GammaBypass(bool bypass) {
  blocks::BypassWrite(*config_, kGammaControl, bypass);
}
void CISPRawProcDrvWexa::SLINBypass(bool bypass) {
  // Writes the register directly, whereas SlinEnable goes through the scaler 0 object.
  blocks::BypassWrite(*config_, kSlinControl0, bypass);
}
void CISPRawProcDrvWexa::FPNRBypass(bool bypass) {
  blocks::BypassWrite(*config_, kFpnrControl0, bypass);
}

void CISPRawProcDrvWexa::CSCCoefficientsSet(const int16_t coeffs[9]) {
  for (uint32_t i = 0; i < 9; ++i) {
    // The cast to uint16_t stops sign extension: -1 is written as 0x0000FFFF and not 0xFFFFFFFF.
    // Each coefficient has a word of its own, the ninth at 0x4C110.
    blocks::RegWrite(*config_, kCscCoefficients + 4 * i, static_cast<uint16_t>(coeffs[i]));
  }
}

// Reads the registers, not a driver copy. The caller provides room for nine values; narrowing to
// int16_t brings the sign back, so 0xFFFF reads as -1.
void CISPRawProcDrvWexa::RsmProcCSC2Get(int16_t* coeffs) {
  for (uint32_t i = 0; i < 9; ++i) {
    coeffs[i] = static_cast<int16_t>(blocks::RegRead(*config_, kCscCoefficients + 4 * i));
  }
}

void CISPRawProcDrvWexa::RsmProcLPoutSelect(uint32_t select) {
  // Replaces the whole word, not just bit 0, and looks at the lowest bit alone: 2 selects the same
  // as 0.
  blocks::RegWrite(*config_, kLpOutputSelect, select & 1);
}

// Each bit of the mask stands for one scaler. With mask 2, scaler 0 has its crop turned off with
// the default rectangle and scaler 1 takes crop[1]. The record is read only for a set bit, so it
// is not touched when bits 0 and 1 are both clear.
void CISPRawProcDrvWexa::DualRsclCropConfig(uint8_t mask, sDualRsclCropConfigInfo* info) {
  for (uint32_t s = 0; s < 2; ++s) {
    CISPRawScaleDrvWexa& scaler = *rscl_[s];
    if ((mask >> s & 1) == 0) {
      scaler.CropConfig(false, 0, 0, kDefaultCropWidth, kDefaultCropHeight);
      continue;
    }
    const sRawProcRect& crop = info->crop[s];
    // The crop stage is given the full input size, while the scaler's source becomes the crop's
    // size, since the crop is what it then works on. A scaler whose bit is clear keeps its earlier
    // source sizes.
    scaler.SetCropSrcSize(info->inputWidth, info->inputHeight);
    scaler.SetSrcSize(crop.width, crop.height);
    scaler.CropConfig(true, crop.x, crop.y, crop.width, crop.height);
  }
}

// Configures both scalers on every call. The record is read only when enabling, so a disabling
// call may pass null.
void CISPRawProcDrvWexa::DualRsclMergeConfig(bool enable, sDualRsclMergeConfigInfo* info) {
  for (uint32_t s = 0; s < 2; ++s) {
    if (enable) {
      rscl_[s]->MergeConfig(true, info->firstPair[s].first, info->firstPair[s].second,
                            info->secondPair[s].first, info->secondPair[s].second, false);
    } else {
      rscl_[s]->MergeConfig(false, 0, kDefaultCropWidth, kDefaultCropWidth, kDefaultCropHeight,
                            false);
    }
  }
}

// Forwarded to a raw scaler.

void CISPRawProcDrvWexa::PDCBypass(bool bypass, uint32_t index) {
  // The index matters only as zero or not: 2 reaches scaler 1 just as 1 does.
  Scaler(index)->PDCBypass(bypass);
}
// Reports scaler 0's state, although PDCBypass can set either scaler.
bool CISPRawProcDrvWexa::IsPDCBypass() { return rscl_[0]->IsPDCBypass(); }
// The defect-correction calls take no index and act on scaler 0, the same one whose control bits
// Reset sets.
void CISPRawProcDrvWexa::DPCDisable() { rscl_[0]->DPCDisable(); }
void CISPRawProcDrvWexa::DPCInputStaticTableConfig(uint32_t address) {
  rscl_[0]->DPCInputStaticTableConfig(address);
}
void CISPRawProcDrvWexa::DPCOutputConfig(uint32_t address) { rscl_[0]->DPCOutputConfig(address); }
void CISPRawProcDrvWexa::DynamicDPCOutputConfig(bool enable, uint32_t address) {
  rscl_[0]->DynamicDPCOutputConfig(enable, address);
}
void CISPRawProcDrvWexa::DPCDefectivePixelCountGet(uint32_t* a, uint32_t* b, uint32_t* c,
                                                   uint32_t* d) {
  rscl_[0]->DPCDefectivePixelCountGet(a, b, c, d);
}
void CISPRawProcDrvWexa::DPCConfigSettings(const sRawProcDPCSuleSettings* settings) {
  rscl_[0]->DPCConfigSettings(settings);
}
void CISPRawProcDrvWexa::DPCConfig(const sRawProcDPCSuleConfig* config) {
  rscl_[0]->DPCConfig(config);
}
void CISPRawProcDrvWexa::SlinEnable(bool enable) { rscl_[0]->SlinEnable(enable); }
void CISPRawProcDrvWexa::SLinMemAccess(eColorChannel channel, uint32_t* data, uint32_t first,
                                       uint32_t count, bool write) {
  rscl_[0]->SLinMemAccess(channel, data, first, count, write);
}
void CISPRawProcDrvWexa::SLinOffsetInSet(eColorChannel channel, int32_t offset) {
  rscl_[0]->SLinOffsetInSet(channel, offset);
}
void CISPRawProcDrvWexa::ZeroBiasSet(uint16_t bias) { rscl_[0]->ZeroBiasSet(bias); }
void CISPRawProcDrvWexa::PDCSetFP(const PDAF::ISP::PDC& pdc) { rscl_[0]->PDCSetFP(pdc); }
void CISPRawProcDrvWexa::PDCSetConfigFP(const PDAF::ISP::PDC& pdc) {
  rscl_[0]->PDCSetConfigFP(pdc);
}
bool CISPRawProcDrvWexa::IsFPCEnabled(uint32_t index) { return Scaler(index)->IsFPCEnabled(); }
bool CISPRawProcDrvWexa::IsDPCEnabled() { return rscl_[0]->IsDPCEnabled(); }
// The bypass can be set and read for each scaler, but PDPSet, PDPSetParams and PDPSetBlackLevel
// below go to scaler 0. The scaler's result is passed back unchanged.
int CISPRawProcDrvWexa::PDPBypass(bool bypass, uint32_t index) {
  return Scaler(index)->PDPBypass(bypass);
}
bool CISPRawProcDrvWexa::IsPDPBypass(uint32_t index) { return Scaler(index)->IsPDPBypass(); }
int CISPRawProcDrvWexa::PDPSet(const PDAF::Sensor& sensor, const PDAF::ISP::PDP::Input& input) {
  return rscl_[0]->PDPSet(sensor, input);
}
int CISPRawProcDrvWexa::PDPSetParams(const PDAF::ISP::PDP& record, int32_t xShift, int32_t yShift) {
  return rscl_[0]->PDPSetParams(record, xShift, yShift);
}
int CISPRawProcDrvWexa::PDPSetBlackLevel(int16_t level) {
  return rscl_[0]->PDPSetBlackLevel(level);
}
void CISPRawProcDrvWexa::FHSBypass(bool bypass, uint32_t index) {
  Scaler(index)->FHSBypass(bypass);
}
void CISPRawProcDrvWexa::FHSConfig(uint16_t inWidth, uint16_t outWidth, uint32_t index) {
  // Sets the widths only; the bypass is a separate call and must be given the same index to reach
  // the same scaler.
  Scaler(index)->FHSConfig(inWidth, outWidth);
}

}  // namespace irisk
