// Lens shading and adaptive shading: the host's shading configurations, the cropped-image
// parameters, the shading mode, the adaptive-shading switches and tables, the flash shading switch
// and the SBS stage. The calls into the channel's lens-shading and adaptive-shading objects need
// them; those commands are refused while the channel has none. The configurations that the host
// passes in its own message are never kept by pointer, since the message is the host's again once
// the command is answered: the full-image and flash configurations are copied, gain table and all,
// into the channel's own copies while the sender waits, and one whose gains would lie outside the
// message is refused with the previous copy kept.
#include <cstring>
#include <span>

#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/algo_control_cmd_table.h"
#include "irisk/lensshading/CAdaptiveLS2.h"
#include "irisk/lensshading/CLensShadingQuil.h"
#include "irisk/lensshading/lsc_calibration.h"

namespace irisk {

namespace {

/// Copies the host's configuration into `copy`, which the first one creates. False when the
/// message is refused; the copy then holds what it held before.
bool CopyConfiguration(int level, CLSCCalibration*& copy, const sAlgoControlMessageCmd& c,
                       bool flash) {
  if (c.message == nullptr) {
    return false;
  }
  if (copy == nullptr) {
    copy = new CLSCCalibration;
  }
  const std::span<const uint8_t> message(static_cast<const uint8_t*>(c.message), c.length);
  const eLSCCalibrationCheck check = copy->Set(message, flash);
  if (check != kLSCAccepted) {
    VRM_ERROR_AT(level, "ch=%ld: %s shading configuration of %u bytes refused (%u)\n",
                 static_cast<long>(c.channel), flash ? "flash" : "full-image", c.length,
                 static_cast<unsigned>(check));
    return false;
  }
  return true;
}

}  // namespace

const sAlgoCmdRow CAlgoControlCmds::kShading[] = {
    // Hands the full-image configuration to both shading objects: the lens-shading object builds
    // its full-image table, and the adaptive object takes the calibration size and the grid of
    // channel 1.
    {kAlgoCmdLsParamsFullImageSet, "CmdLSParamsFullImageSet",
     [](CAlgoControl& f, sAlgoControlChDescr& d, void* block) {
       if (!CopyConfiguration(f.DbgLevel(), d.lsFullImageCopy,
                              BlockOf<sAlgoControlMessageCmd>(block), false)) {
         return -1;
       }
       const sCIspCmdOrvakChLSCConfigure* cfg = d.lsFullImageCopy->Config();
       d.params.lsFullImageCfg = cfg;
       d.lensShading->SetLSParamFullImage(cfg, d.params.lsModeIs1 != 0);
       d.adaptiveLS->SetParamsFullImage(cfg->calibWidth, cfg->calibHeight);
       const sLSCChannelDescriptor& grid = cfg->channel[1];
       d.adaptiveLS->SetCameraChannel(static_cast<uint32_t>(d.channel), cfg->calibWidth,
                                      cfg->calibHeight, grid.gridStepX, grid.gridStepY,
                                      grid.columns, grid.rows);
       return 0;
     },
     BlockSize<sAlgoControlMessageCmd>(), kTargetShadingBoth, true},
    // Kept for the lens-shading set-up, which reads it with the lens-shading object.
    {kAlgoCmdFlashLsParamsFullImageSet, "CmdFlashLSParamsFullImageSet",
     [](CAlgoControl& f, sAlgoControlChDescr& d, void* block) {
       if (!CopyConfiguration(f.DbgLevel(), d.flashLsCopy, BlockOf<sAlgoControlMessageCmd>(block),
                              true)) {
         return -1;
       }
       d.params.flashLsCfg = d.flashLsCopy->FlashConfig();
       d.params.flashLsCfgValid = 1;
       return 0;
     },
     BlockSize<sAlgoControlMessageCmd>(), kTargetLensShading, true},
    {kAlgoCmdLSParamsCroppedImageSet, "CmdLSParamsCroppedImageSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       d.params.lsCroppedValid = 1;
       std::memcpy(d.params.lsCropped, BlockOf<sAlgoControlLSCroppedCmd>(block).params,
                   sizeof(d.params.lsCropped));
       return 0;
     },
     BlockSize<sAlgoControlLSCroppedCmd>(), kTargetNone, true},
    {kAlgoCmdLensShadingModeSet, "CmdLensShadingModeSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       d.params.lsMode = BlockOf<sAlgoControlWordCmd>(block).value;
       d.params.lsModeIs1 = d.params.lsMode == 1 ? 1 : 0;
       return 0;
     },
     BlockSize<sAlgoControlWordCmd>(), kTargetNone, true},
    {kAlgoCmdALSEnableSet, "CmdALSEnableSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlIndexByteCmd>(block);
       d.adaptiveLS->SetEnable(c.value != 0, static_cast<eCIspALSMethod>(c.index));
       return 0;
     },
     BlockSize<sAlgoControlIndexByteCmd>(), kTargetAdaptiveLS, true},
    {kAlgoCmdALSCOperationModeSet, "CmdALSCOperationModeSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       d.adaptiveLS->SetALSCOperationMode(
           static_cast<eALSCOpMode>(BlockOf<sAlgoControlWordCmd>(block).value));
       return 0;
     },
     BlockSize<sAlgoControlWordCmd>(), kTargetAdaptiveLS, true},
    // The sender refuses a row or count beyond the table; a block from elsewhere is held to the
    // same bounds, since its coefficients are read from the block.
    {kAlgoCmdALSPolynomialTableSet, "CmdALSPolynomialTableSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlALSPolynomialCmd>(block);
       if (c.row >= kAlsPolynomialRows || c.count > kAlsPolynomialCoefficients) {
         return -1;
       }
       d.adaptiveLS->SetALSPolynomialTable(c.row, c.count, c.value, c.coefficients);
       return 0;
     },
     BlockSize<sAlgoControlALSPolynomialCmd>(), kTargetAdaptiveLS, true},
    // Patterns 0 and 1 switch the half-resolution shading; the others change nothing.
    {kAlgoCmdALSTestPatternSet, "CmdALSTestPatternSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const uint32_t pattern = BlockOf<sAlgoControlWordCmd>(block).value;
       if (pattern <= 1) {
         d.adaptiveLS->EnableHalfALSC(pattern == 1);
       }
       return 0;
     },
     BlockSize<sAlgoControlWordCmd>(), kTargetAdaptiveLS, true},
    // The adaptive object copies the profile set during the call; the sender waits for it.
    {kAlgoCmdALS2ProfileSet, "CmdALS2ProfileSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlPointerCmd>(block);
       if (c.pointer == nullptr) {
         return -1;
       }
       d.adaptiveLS->ProfileSet(static_cast<const sCIspCmdChAls2ProfileSet*>(c.pointer));
       return 0;
     },
     BlockSize<sAlgoControlPointerCmd>(), kTargetAdaptiveLS, true},
    {kAlgoCmdALSFastmodeEnable, "CmdALSFastmodeEnable",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       d.adaptiveLS->ALSFastmodeEnable(BlockOf<sAlgoControlByteCmd>(block).value != 0);
       return 0;
     },
     BlockSize<sAlgoControlByteCmd>(), kTargetAdaptiveLS, true},
    {kAlgoCmdFlashLSCEnable, "CmdFlashLSCEnable",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       d.lensShading->FlashLSCEnable(BlockOf<sAlgoControlByteCmd>(block).value != 0);
       return 0;
     },
     BlockSize<sAlgoControlByteCmd>(), kTargetLensShading, true},
    {kAlgoCmdSBSEnable, "CmdSBSEnable",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       d.SBS = BlockOf<sAlgoControlByteCmd>(block).value;
       return 0;
     },
     BlockSize<sAlgoControlByteCmd>(), kTargetNone, true},
};
const uint32_t CAlgoControlCmds::kShadingCount = std::size(CAlgoControlCmds::kShading);

// Senders.

int CAlgoControl::LsParamsFullImageSet(uint64_t channel, const void* config, uint32_t length) {
  sAlgoControlMessageCmd c = {.channel = channel, .flag = 1, .message = config, .length = length};
  return CmdCall(kAlgoCmdLsParamsFullImageSet, &c);
}

int CAlgoControl::FlashLsParamsFullImageSet(uint64_t channel, const void* config, uint32_t length) {
  sAlgoControlMessageCmd c = {.channel = channel, .flag = 1, .message = config, .length = length};
  return CmdCall(kAlgoCmdFlashLsParamsFullImageSet, &c);
}

int CAlgoControl::LSParamsCroppedImageSet(uint64_t channel, const void* params) {
  sAlgoControlLSCroppedCmd c = {.channel = channel, .flag = 1};
  if (params != nullptr) {
    std::memcpy(c.params, params, sizeof(c.params));
  }
  return CmdCall(kAlgoCmdLSParamsCroppedImageSet, &c);
}

int CAlgoControl::LensShadingModeSet(uint64_t channel, uint32_t mode) {
  sAlgoControlWordCmd c = {.channel = channel, .flag = 1, .value = mode};
  return CmdCall(kAlgoCmdLensShadingModeSet, &c);
}

int CAlgoControl::ALSEnableSet(uint64_t channel, bool enable, uint32_t method) {
  sAlgoControlIndexByteCmd c = {.channel = channel, .flag = 1, .index = method, .value = enable};
  return CmdCall(kAlgoCmdALSEnableSet, &c);
}

int CAlgoControl::ALSCOperationModeSet(uint64_t channel, uint32_t mode) {
  sAlgoControlWordCmd c = {.channel = channel, .flag = 1, .value = mode};
  return CmdCall(kAlgoCmdALSCOperationModeSet, &c);
}

int CAlgoControl::ALSPolynomialTableSet(uint64_t channel, uint8_t row, uint8_t count,
                                        uint32_t value, const int64_t* coefficients) {
  // The block holds four coefficients and the table four rows: anything more is refused before
  // a coefficient is copied.
  if (row >= kAlsPolynomialRows || count > kAlsPolynomialCoefficients ||
      (count != 0 && coefficients == nullptr)) {
    return -1;
  }
  sAlgoControlALSPolynomialCmd c = {
      .channel = channel, .flag = 1, .row = row, .count = count, .value = value};
  std::memcpy(c.coefficients, coefficients, count * sizeof(int64_t));
  return CmdCall(kAlgoCmdALSPolynomialTableSet, &c);
}

int CAlgoControl::ALSTestPatternSet(uint64_t channel, uint32_t pattern, bool flag) {
  sAlgoControlWordCmd c = {.channel = channel, .flag = flag, .value = pattern};
  return CmdCall(kAlgoCmdALSTestPatternSet, &c);
}

int CAlgoControl::ALS2ProfileSet(uint64_t channel, const void* profile) {
  sAlgoControlPointerCmd c = {.channel = channel, .flag = 1, .pointer = profile};
  return CmdCall(kAlgoCmdALS2ProfileSet, &c);
}

int CAlgoControl::ALSFastmodeEnable(uint64_t channel, bool enable) {
  sAlgoControlByteCmd c = {.channel = channel, .flag = 1, .value = enable};
  return CmdCall(kAlgoCmdALSFastmodeEnable, &c);
}

int CAlgoControl::FlashLSCEnable(uint64_t channel, bool enable) {
  sAlgoControlByteCmd c = {.channel = channel, .flag = 1, .value = enable};
  return CmdCall(kAlgoCmdFlashLSCEnable, &c);
}

int CAlgoControl::SBSEnable(uint64_t channel, bool enable) {
  sAlgoControlByteCmd c = {.channel = channel, .flag = 1, .value = enable};
  return CmdCall(kAlgoCmdSBSEnable, &c);
}

}  // namespace irisk
