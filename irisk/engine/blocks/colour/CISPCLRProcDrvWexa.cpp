// The colour-processing driver: construction, reset, and the switches, sizes and tables of the
// block. The units that repeat (gain/offset/clip, matrix) and the statistics regions are in
// CISPCLRProcDrvWexaUnits.cpp, the computed programming in CISPCLRProcDrvWexaCompute.cpp.

#include "irisk/engine/blocks/colour/CISPCLRProcDrvWexa.h"

#include <span>

#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/CISPGOCDrvWexa.h"
#include "irisk/engine/blocks/colour/clr_registers.h"
#include "irisk/engine/blocks/register_write.h"
#include "irisk/regmap/isp_map.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

// Turns the colour block's settings into writes on one register image, which also answers the
// getters, so no setting is remembered here. The constructor builds the two sub-drivers over the
// same image and then runs Reset, which puts in the supplied pairs first and its own fixed
// settings after them. Many switches are single fields of a word that other methods share, so each
// write names just its own field. Table traffic goes through the two TableAccess overloads, which
// refuse a copy number beyond the table's limit; they and their callers are the methods here that
// can return -1.
uint32_t SizeWord(uint32_t width, uint32_t height) { return blocks::RectBits(width, height); }

}  // namespace

// config is already used in the initialiser list, so it must not be null. Because the object is
// still under construction, the Reset call runs this class's version even when a derived class
// overrides it.
CISPCLRProcDrvWexa::CISPCLRProcDrvWexa(const char* name, vrm::CObject* parent,
                                       CIspHWRegConfigWexa* config)
    : CISPCLRProcDrv(name, parent),
      regConfig_(config),
      sectionId_(config->GetSectionIdFromOffset(kSectionLookup)) {
  goc1_ = new CISPGOCDrvWexa("GOC1", this, blocks::SubBlockOf(*config, kGoc1Block));
  goc2_ = new CISPGOCDrvWexa("GOC2", this, blocks::SubBlockOf(*config, kGoc2Block));
  Reset();
}

CISPCLRProcDrvWexa::~CISPCLRProcDrvWexa() {
  delete goc1_;
  delete goc2_;
}

// The supplied pairs come first so that the fixed steps after them win wherever both touch a
// register. Registers that neither reaches keep what they held, so with no supplied pairs the
// gamma and CLUT bypasses, for example, stay as they were.
int CISPCLRProcDrvWexa::Reset() {
  // Row by row, so that the write window covers every default as well; a table's data port
  // takes its rows into the table.
  for (size_t n = 0; n + 1 < suppliedDefaults.size(); n += 2) {
    // Testing n + 1 also copes with an empty span and an unpaired last value: five values give
    // writes at n = 0 and n = 2, and the fifth is ignored.
    blocks::RegWrite(*regConfig_, suppliedDefaults[n], suppliedDefaults[n + 1]);
  }
  // LTM on, LTC off, the CCM's low mode bit off, horizontal filter off, GTC off.
  blocks::RegModify(*regConfig_, clr::kLtmConfig,
                    ~(clr::kLtmBypass.Mask() | clr::kLtcEnable.Mask() | clr::kLtmCcmLow.Mask() |
                      clr::kLtmHorzFilter.Mask() | clr::kLtmGtcEnable.Mask()),
                    0);
  reserved_ = nullptr;
  YSHInit();
  SBMBypass(true);
  // Writes 0 to bit 0, because this unit's bit is an enable; the call above writes 1 for the same
  // argument.
  HPPBypass(true);
  HistConfig(1, 1);
  return 0;
}

// ---- Sizes and back-end switches ----

int CISPCLRProcDrvWexa::IOConfigSBM(uint32_t inWidth, uint32_t inHeight, uint32_t outWidth,
                                    uint32_t outHeight) {
  blocks::RegWrite(*regConfig_, clr::kSbmInputSize, SizeWord(inWidth, inHeight));
  // The input size is held in two registers and both get the same word, so a change to one write
  // needs the same change to the other.
  blocks::RegWrite(*regConfig_, clr::kSbmInputSize2, SizeWord(inWidth, inHeight));
  blocks::RegWrite(*regConfig_, clr::kSbmOutputSize, SizeWord(outWidth, outHeight));
  return 0;
}

// Shares its register with BEHDRConfig. Each of the two clears just the fields it sets, so they
// can be called in either order.
int CISPCLRProcDrvWexa::BEConfig(bool first, bool second) {
  blocks::RegModify(*regConfig_, clr::kBackEnd,
                    ~(clr::kBackEndFirst.Mask() | clr::kBackEndSecond.Mask()),
                    clr::kBackEndFirst(first) | clr::kBackEndSecond(second));
  return 0;
}

int CISPCLRProcDrvWexa::BEHDRConfig(uint32_t mode, bool on) {
  blocks::RegModify(*regConfig_, clr::kBackEnd,
                    ~(clr::kBackEndHdrOn.Mask() | clr::kBackEndHdrMode.Mask()),
                    clr::kBackEndHdrOn(on) | clr::kBackEndHdrMode(mode & 1));
  return 0;
}

int CISPCLRProcDrvWexa::TileConfig(uint32_t mode, bool on) {
  blocks::RegModify(*regConfig_, clr::kTile,
                    ~(clr::kTileMode.Mask() | clr::kTileOn.Mask() | clr::kTileSet.Mask()),
                    clr::kTileMode(mode & 1) | clr::kTileOn(on) | clr::kTileSet(1));
  return 0;
}

int CISPCLRProcDrvWexa::CPPHueSatLutEnable(bool on) {
  blocks::FieldWrite(*regConfig_, clr::kCpp, clr::kCppHueSatLut, on);
  return 0;
}

// ---- Bypasses: bit 0 of each unit's configuration word, 1 = bypassed ----

int CISPCLRProcDrvWexa::LTMBypass(bool bypass) {
  blocks::BypassWrite(*regConfig_, clr::kLtmConfig, bypass);
  return 0;
}
int CISPCLRProcDrvWexa::GOC1Bypass(bool bypass) {
  blocks::BypassWrite(*regConfig_, clr::kGoc1, bypass);
  return 0;
}
int CISPCLRProcDrvWexa::GOC2Bypass(bool bypass) {
  blocks::BypassWrite(*regConfig_, clr::kGoc2, bypass);
  return 0;
}
int CISPCLRProcDrvWexa::CCMBypass(bool bypass) {
  blocks::BypassWrite(*regConfig_, clr::kCcm, bypass);
  return 0;
}
int CISPCLRProcDrvWexa::CSCBypass(bool bypass) {
  blocks::BypassWrite(*regConfig_, clr::kCsc, bypass);
  return 0;
}
int CISPCLRProcDrvWexa::GammaBypass(bool bypass) {
  blocks::BypassWrite(*regConfig_, clr::kGamma, bypass);
  return 0;
}
int CISPCLRProcDrvWexa::CLUTBypass(bool bypass) {
  blocks::BypassWrite(*regConfig_, clr::kClut, bypass);
  return 0;
}
int CISPCLRProcDrvWexa::HistBypass(bool bypass) {
  blocks::BypassWrite(*regConfig_, clr::kHist, bypass);
  return 0;
}
int CISPCLRProcDrvWexa::CPPBypass(bool bypass) {
  blocks::BypassWrite(*regConfig_, clr::kCpp, bypass);
  return 0;
}
int CISPCLRProcDrvWexa::BHistBypass(bool bypass) {
  blocks::BypassWrite(*regConfig_, clr::kBHist, bypass);
  return 0;
}
int CISPCLRProcDrvWexa::HDECBypass(bool bypass) {
  blocks::BypassWrite(*regConfig_, clr::kHdec, bypass);
  return 0;
}
int CISPCLRProcDrvWexa::SBMBypass(bool bypass) {
  blocks::BypassWrite(*regConfig_, clr::kSbm, bypass);
  return 0;
}
int CISPCLRProcDrvWexa::YSHBypass(bool bypass) {
  blocks::BypassWrite(*regConfig_, clr::kYsh, bypass);
  return 0;
}
int CISPCLRProcDrvWexa::LCEBypass(bool bypass) {
  blocks::BypassWrite(*regConfig_, clr::kLce, bypass);
  return 0;
}
int CISPCLRProcDrvWexa::BECSC1Bypass(bool bypass) {
  blocks::BypassWrite(*regConfig_, clr::kBackEndCsc1, bypass);
  return 0;
}
int CISPCLRProcDrvWexa::TileBypass(bool bypass) {
  blocks::BypassWrite(*regConfig_, clr::kTile, bypass);
  return 0;
}
/// The one switch the other way round: bit 0 enables the unit.
int CISPCLRProcDrvWexa::HPPBypass(bool bypass) {
  // HPPConfig keeps this bit, so configuring the unit neither starts nor stops it; that takes a
  // call here.
  blocks::BypassWrite(*regConfig_, clr::kHpp, !bypass);
  return 0;
}

// Asks the register image rather than a remembered argument, so the answer also reflects Reset and
// any supplied pair that wrote this word.
bool CISPCLRProcDrvWexa::IsLTMBypass() {
  return blocks::FieldRead(*regConfig_, clr::kLtmConfig, clr::kLtmBypass) != 0;
}
bool CISPCLRProcDrvWexa::IsLTCEnable() {
  return blocks::FieldRead(*regConfig_, clr::kLtmConfig, clr::kLtcEnable) != 0;
}
bool CISPCLRProcDrvWexa::IsGammaBypass() {
  return blocks::FieldRead(*regConfig_, clr::kGamma, clr::kBypass) != 0;
}
bool CISPCLRProcDrvWexa::IsCLUTBypass() {
  return blocks::FieldRead(*regConfig_, clr::kClut, clr::kBypass) != 0;
}
bool CISPCLRProcDrvWexa::IsHistBypass() {
  return blocks::FieldRead(*regConfig_, clr::kHist, clr::kBypass) != 0;
}

// ---- Local tone mapping's switches ----

int CISPCLRProcDrvWexa::LTCEnable(bool on) {
  blocks::FieldWrite(*regConfig_, clr::kLtmConfig, clr::kLtcEnable, on);
  return 0;
}
int CISPCLRProcDrvWexa::LTMGTCEnable(bool on) {
  blocks::FieldWrite(*regConfig_, clr::kLtmConfig, clr::kLtmGtcEnable, on);
  return 0;
}
int CISPCLRProcDrvWexa::LTMHorzFiltEnable(bool on) {
  blocks::FieldWrite(*regConfig_, clr::kLtmConfig, clr::kLtmHorzFilter, on);
  return 0;
}
int CISPCLRProcDrvWexa::LTMwMixLUTEnable(bool on) {
  blocks::FieldWrite(*regConfig_, clr::kLtmConfig, clr::kLtmWeightMixLut, on);
  return 0;
}
/// Both mode bits together.
int CISPCLRProcDrvWexa::LTMCCMEnable(bool on) {
  // Writes 3 or 0 to a two-bit field that LTMGlobalCCMEnable writes too, so whichever is called
  // last decides the mode, and false in either one clears it.
  blocks::FieldWrite(*regConfig_, clr::kLtmConfig, clr::kLtmCcmMode, on ? 3 : 0);
  return 0;
}
/// Mode 1 (bit 2 alone) when on.
int CISPCLRProcDrvWexa::LTMGlobalCCMEnable(bool on) {
  blocks::FieldWrite(*regConfig_, clr::kLtmConfig, clr::kLtmCcmMode, on ? 1 : 0);
  return 0;
}
// Values above 1 are ignored and the field keeps its old setting. The result is 0 in that case
// too, so it does not tell whether the select changed.
int CISPCLRProcDrvWexa::LTMSelMixSet(uint32_t mix) {
  if (mix <= 1) {
    blocks::FieldWrite(*regConfig_, clr::kLtmConfig, clr::kLtmMixSelect, mix);
  }
  return 0;
}
// The shift wraps instead of saturating: 15 stays 15, 16 becomes 0 and 17 becomes 1.
int CISPCLRProcDrvWexa::LTMLumaShiftSet(uint32_t shift) {
  blocks::FieldWrite(*regConfig_, clr::kLtmConfig, clr::kLtmLumaShift, shift % 16);
  return 0;
}
int CISPCLRProcDrvWexa::LTMPinWhiteEnable(bool) {
  blocks::RegModify(*regConfig_, clr::kLtmConfig, ~0u, 0);
  return 0;
}
int CISPCLRProcDrvWexa::LTMGridSizeSet(uint32_t columns, uint32_t rows) {
  blocks::RegModify(*regConfig_, clr::kLtmGridSize,
                    ~(clr::kGridColumns.Mask() | clr::kGridRows.Mask()),
                    clr::kGridColumns(columns) | clr::kGridRows(rows));
  return 0;
}

// ---- Three-word coefficient sets, each value a whole 16-bit word ----

int CISPCLRProcDrvWexa::LTMLinFiltCoeffSet(uint16_t a, uint16_t b, uint16_t c) {
  const uint16_t values[3] = {a, b, c};
  for (uint32_t k = 0; k < 3; ++k) {
    blocks::RegWrite(*regConfig_, clr::kLtmLinearFilter + 4 * k, values[k]);
  }
  return 0;
}
int CISPCLRProcDrvWexa::LTMCoeffAvgYSet(int16_t r, int16_t g, int16_t b) {
  const int16_t values[3] = {r, g, b};
  for (uint32_t k = 0; k < 3; ++k) {
    // Going through uint16_t stops the sign from spreading into the upper half of the register: -1
    // is written as 0x0000FFFF, not 0xFFFFFFFF.
    blocks::RegWrite(*regConfig_, clr::kLtmAverageY + 4 * k, static_cast<uint16_t>(values[k]));
  }
  return 0;
}
int CISPCLRProcDrvWexa::LTMCoeffAvgYGet(int16_t coefficients[3]) {
  for (uint32_t k = 0; k < 3; ++k) {
    coefficients[k] = static_cast<int16_t>(blocks::RegRead(*regConfig_, clr::kLtmAverageY + 4 * k));
  }
  return 0;
}
int CISPCLRProcDrvWexa::LTMCoeffMaxYSet(uint16_t r, uint16_t g, uint16_t b) {
  const uint16_t values[3] = {r, g, b};
  for (uint32_t k = 0; k < 3; ++k) {
    blocks::RegWrite(*regConfig_, clr::kLtmMaximumY + 4 * k, values[k]);
  }
  return 0;
}
int CISPCLRProcDrvWexa::LTMCoeffMaxYGet(uint16_t coefficients[3]) {
  for (uint32_t k = 0; k < 3; ++k) {
    coefficients[k] =
        static_cast<uint16_t>(blocks::RegRead(*regConfig_, clr::kLtmMaximumY + 4 * k));
  }
  return 0;
}

// ---- Look-up tables ----

int CISPCLRProcDrvWexa::TableAccess(uint32_t table, uint16_t* buffer, uint32_t count, uint32_t copy,
                                    bool write) {
  // The table number indexes the map directly, so it has to be one of the regmap::table constants.
  // A refused copy is logged and nothing is transferred, so the buffer keeps its contents.
  if (copy > regmap::kMemTables[table].copies) {
    VRM_ERROR("table %u has no copy %u\n", table, copy);
    return -1;
  }
  // One buffer serves both directions: it is the source when write is true and the destination
  // otherwise, so it must hold count entries.
  regConfig_->AccessTable(table, buffer, count, 0, copy, write ? 1 : 0);
  return 0;
}

// Same check for tables handled as 32-bit words. The compiler picks the overload from the buffer's
// type, so changing a buffer's element type also changes the overload that runs.
int CISPCLRProcDrvWexa::TableAccess(uint32_t table, uint32_t* buffer, uint32_t count, uint32_t copy,
                                    bool write) {
  if (copy > regmap::kMemTables[table].copies) {
    VRM_ERROR("table %u has no copy %u\n", table, copy);
    return -1;
  }
  regConfig_->AccessTable(table, buffer, count, 0, copy, write ? 1 : 0);
  return 0;
}

// The start index of the interface has no name here because it is not used; the same holds for the
// other table methods below.
int CISPCLRProcDrvWexa::SBMWMixMemAccess(uint16_t* buffer, uint32_t, uint32_t count, bool write) {
  return TableAccess(regmap::table::kSbmWeightMix, buffer, count, 0, write);
}
int CISPCLRProcDrvWexa::GammaMemAccess(uint16_t* buffer, uint32_t, uint32_t copy, uint32_t count,
                                       bool write) {
  // Callers pass copy before count, while TableAccess wants count first. Both are uint32_t, so a
  // swap would compile.
  return TableAccess(regmap::table::kGamma, buffer, count, copy, write);
}
int CISPCLRProcDrvWexa::HistMemAccess(uint32_t* buffer, uint32_t, uint32_t count, bool write) {
  return TableAccess(regmap::table::kColourHistogram1, buffer, count, 0, write);
}
int CISPCLRProcDrvWexa::CompGainMemAccess(uint16_t* buffer, uint32_t, uint32_t count, bool write) {
  return TableAccess(regmap::table::kLtmCompensationGain, buffer, count, 0, write);
}
int CISPCLRProcDrvWexa::WMixMemAccess(uint16_t* buffer, uint32_t, uint32_t count, bool write) {
  return TableAccess(regmap::table::kGtc0, buffer, count, 0, write);
}
int CISPCLRProcDrvWexa::CLutMemAccess(uint16_t* buffer, uint32_t, uint32_t count,
                                      eClrProcCLUT_CLUTMemConfig_Component component, bool write) {
  // The component enumerator converts to the copy number, so each component is a separate copy of
  // the one table, and an enumerator beyond the table's limit returns -1.
  return TableAccess(regmap::table::kColourLut, buffer, count, component, write);
}
int CISPCLRProcDrvWexa::CLutPreGammaAccess(uint16_t* buffer, uint32_t, uint32_t count,
                                           eClrProcCLUT_PreGammaMemConfig_Component component,
                                           bool write) {
  return TableAccess(regmap::table::kClutPreGamma, buffer, count, component, write);
}
int CISPCLRProcDrvWexa::BHistMemAccess(uint32_t* buffer, uint32_t, uint32_t count, bool write) {
  return TableAccess(regmap::table::kBrightnessHistogram, buffer, count, 0, write);
}

int CISPCLRProcDrvWexa::CLutConfig(bool first, bool second) {
  blocks::RegModify(*regConfig_, clr::kClut, ~(clr::kClutFirst.Mask() | clr::kClutSecond.Mask()),
                    clr::kClutFirst(first) | clr::kClutSecond(second));
  return 0;
}

}  // namespace irisk
