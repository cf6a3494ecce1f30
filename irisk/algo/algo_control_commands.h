// The command set of algorithm control: one id per operation, and the argument blocks that its
// senders and handlers share. A sender packs one block into the framework's command record, posts
// it to the filter's task and waits; the handler reads the block and writes its results over it.
//
// Every block starts with the channel (within the filter) and a flag byte that no handler reads;
// the command's own arguments follow at their natural alignment, then its results. Two commands
// carry no channel: `MSControlEnable` (a u32 mask in the block's second word) and `FDSuspend` (one
// byte at block byte 1).
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/bracketing_tuning.h"
#include "irisk/abi/rect.h"
#include "irisk/records/ms_mbnr_config.h"

namespace irisk {

class CFlowControl;
class CIspEngineClient;

/// Ids 0-219. Ids 5 and 198 have no sender; their names here are ours.
enum eAlgoControlCmd : uint32_t {
  kAlgoCmdDownstreamInit = 0,
  kAlgoCmdPropertyWrite = 1,
  kAlgoCmdPropertyRead = 2,
  kAlgoCmdComponentEnable = 3,
  kAlgoCmdComponentRegionSet = 4,
  kAlgoCmdComponentRegionSetNoSender = 5,
  kAlgoCmdDPCEnable = 6,
  kAlgoCmdDefectivePixelTableConfig = 7,
  kAlgoCmdBLCConfig = 8,
  kAlgoCmdZeroBiasSet = 9,
  kAlgoCmdOutputConfig = 10,
  kAlgoCmdRNFEnable = 11,
  kAlgoCmdRNFOptCenterSet = 12,
  kAlgoCmdRNFRadiusScaleSet = 13,
  kAlgoCmdRNFBinningModeSet = 14,
  kAlgoCmdRNFKnobGainAdaptationEnable = 15,
  kAlgoCmdRNFKnobGainAdaptationTableSet = 16,
  kAlgoCmdRNFKnobGainAdaptationTableGet = 17,
  kAlgoCmdRNFRadialGainsInit = 18,
  kAlgoCmdRNFKnobSet = 19,
  kAlgoCmdRNFKnobGet = 20,
  kAlgoCmdRNFStrengthSet = 21,
  kAlgoCmdRNFStrengthGet = 22,
  kAlgoCmdHREnable = 23,
  kAlgoCmdFSCLCropSet = 24,
  kAlgoCmdFSCLOutputSizeSet = 25,
  kAlgoCmdPDAFSensorSet = 26,
  kAlgoCmdLsParamsFullImageSet = 27,
  kAlgoCmdFlashLsParamsFullImageSet = 28,
  kAlgoCmdLSParamsCroppedImageSet = 29,
  kAlgoCmdLensShadingModeSet = 30,
  kAlgoCmdALSEnableSet = 31,
  kAlgoCmdALSCOperationModeSet = 32,
  kAlgoCmdALSPolynomialTableSet = 33,
  kAlgoCmdALSTestPatternSet = 34,
  kAlgoCmdALS2ProfileSet = 35,
  kAlgoCmdALSFastmodeEnable = 36,
  kAlgoCmdFlashLSCEnable = 37,
  kAlgoCmdSBSEnable = 38,
  kAlgoCmdDualRsclEnable = 39,
  kAlgoCmdMBNREnable = 40,
  kAlgoCmdMBNRConfig = 41,
  kAlgoCmdMBNRConfigGet = 42,
  kAlgoCmdMsMBNRM$ConfigGet = 43,
  kAlgoCmdTFConfig = 44,
  kAlgoCmdBufConfig = 45,
  kAlgoCmdTFEnable = 46,
  kAlgoCmdTFTNRAverageEnable = 47,
  kAlgoCmdTFTNRAverageFrameCountSet = 48,
  kAlgoCmdSHKnobSet = 49,
  kAlgoCmdSHKnobGet = 50,
  kAlgoCmdNFKnobSet = 51,
  kAlgoCmdNFKnobGet = 52,
  kAlgoCmdCNFKnobSet = 53,
  kAlgoCmdCNFKnobGet = 54,
  kAlgoCmdCNFEnable = 55,
  kAlgoCmdLuxAdaptationSuspend = 56,
  kAlgoCmdLuxAdaptationResume = 57,
  kAlgoCmdLuxAdaptationTableSet = 58,
  kAlgoCmdLuxAdaptationTableGet = 59,
  kAlgoCmdLuxAdaptationInputModeSet = 60,
  kAlgoCmdLuxAdaptationInputModeGet = 61,
  kAlgoCmdLuxAdaptationOpModeSet = 62,
  kAlgoCmdSubBlockLock = 63,
  kAlgoCmdGammaMemAccess = 64,
  kAlgoCmdCSCCoefficientsSet = 65,
  kAlgoCmdCSCConfigSet = 66,
  kAlgoCmdThumbnailConfigSet = 67,
  kAlgoCmdThumbnailDownsampleSet = 68,
  kAlgoCmdLocalHistConfigSet = 69,
  kAlgoCmdLTMGridConfig = 70,
  kAlgoCmdLTMRGBToneCurveEnable = 71,
  kAlgoCmdLTMCompGainConfig = 72,
  kAlgoCmdLTMProcModeSet = 73,
  kAlgoCmdHITHBufferSizeGet = 74,
  kAlgoCmdHITHStatConfig = 75,
  kAlgoCmdCTFParamSet = 76,
  kAlgoCmdSqrtToneCurveEnable = 77,
  kAlgoCmdLCEKnobSet = 78,
  kAlgoCmdLCEKnobGet = 79,
  kAlgoCmdClrProcOutputFormatSet = 80,
  kAlgoCmdClrProcCropSet = 81,
  kAlgoCmdClrProcOutputEnable = 82,
  kAlgoCmdClrProcOutputZoomUpdate = 83,
  kAlgoCmdBESOutputValidRectGet = 84,
  kAlgoCmdOutputSizeSet = 85,
  kAlgoCmdOutputFormatSet = 86,
  kAlgoCmdScalerCropSet = 87,
  kAlgoCmdChromaSampleOffsetSet = 88,
  kAlgoCmdZoom1xCropSet = 89,
  kAlgoCmdVisAlgParamSet = 90,
  kAlgoCmdScalerSharpnessKnobSet = 91,
  kAlgoCmdScalerSharpnessKnobGet = 92,
  kAlgoCmdStripProcessingFrameCntGet = 93,
  kAlgoCmdOutputStreamEnable = 94,
  kAlgoCmdInterleaveSet = 95,
  kAlgoCmdAuxSclPyrConfig = 96,
  kAlgoCmdPYRVIOOutputConfig = 97,
  kAlgoCmdTileGDCEnable = 98,
  kAlgoCmdTileGDCStrengthSet = 99,
  kAlgoCmdMaxGDCStrengthGet = 100,
  kAlgoCmdBesVirtualOutputCropSet = 101,
  kAlgoCmdAuxSclCascadeEnable = 102,
  kAlgoCmdYUVReplayEnable = 103,
  kAlgoCmdMaxInputTileLinesGet = 104,
  kAlgoCmdAEWindowSet = 105,
  kAlgoCmdAEWindowGet = 106,
  kAlgoCmdAEWindowEnable = 107,
  kAlgoCmdAEPixelThresholdSet = 108,
  kAlgoCmdAFWindowSet = 109,
  kAlgoCmdAFWindowGet = 110,
  kAlgoCmdAFWindowEnable = 111,
  kAlgoCmdAFWindowsSet = 112,
  kAlgoCmdAFPixelThresholdSet = 113,
  kAlgoCmdAWBWindowSet = 114,
  kAlgoCmdAWBWindowGet = 115,
  kAlgoCmdAWBWindowEnable = 116,
  kAlgoCmdStatDPRConfig = 117,
  kAlgoCmdStatComponentEnable = 118,
  kAlgoCmdStatComponentRegionSet = 119,
  kAlgoCmdStatComponentRegionGet = 120,
  kAlgoCmdAWBAEPixelFilterSel = 121,
  kAlgoCmdStatTilePixelFilterSel = 122,
  kAlgoCmdStatTileIntervalSet = 123,
  kAlgoCmdStatConfigGet = 124,
  kAlgoCmdStatLSCConfig = 125,
  kAlgoCmdPixelFilterConfig = 126,
  kAlgoCmdStatBLCConfig = 127,
  kAlgoCmdStatIBLCConfig = 128,
  kAlgoCmdStatAFIBLCConfig = 129,
  kAlgoCmdStatCSCConfigSet = 130,
  kAlgoCmdStatCSCConfigGet = 131,
  kAlgoCmdStatCSC2ConfigSet = 132,
  kAlgoCmdStatCSC2ConfigGet = 133,
  kAlgoCmdStatColorHistConfigSet = 134,
  kAlgoCmdStatColorHistConfigGet = 135,
  kAlgoCmdStatCSCGammaSet = 136,
  kAlgoCmdStatHist0ConfigSet = 137,
  kAlgoCmdStatHist0ConfigGet = 138,
  kAlgoCmdStatHist1ConfigSet = 139,
  kAlgoCmdStatHist1ConfigGet = 140,
  kAlgoCmdStatPixelOutputConfig = 141,
  kAlgoCmdStatInputSizeConfig = 142,
  kAlgoCmdStatColorHistCapture = 143,
  kAlgoCmdAF4FDWindowSet = 144,
  kAlgoCmdStatCropScaleWindowSet = 145,
  kAlgoCmdAF2DFilterCoefSet = 146,
  kAlgoCmdAF2DFilterCoefGet = 147,
  kAlgoCmdStatThumbnailConfigSet = 148,
  kAlgoCmdStatThumbnailDownsampleSet = 149,
  kAlgoCmdStatLocalhistConfigSet = 150,
  kAlgoCmdAFHorzFiltCoefSet = 151,
  kAlgoCmdAFHorzFiltEnableSet = 152,
  kAlgoCmdAFHorzFiltSumModeSet = 153,
  kAlgoCmdAFHorzFiltThdSet = 154,
  kAlgoCmdAFWindow4BracketCaptureSet = 155,
  kAlgoCmdFPNSConfigSet = 156,
  kAlgoCmdFPNSSizeSet = 157,
  kAlgoCmdStatLocalHistMetaDataEnable = 158,
  kAlgoCmdStatSlinMemSet = 159,
  kAlgoCmdAFFloatingWindowSet = 160,
  kAlgoCmdOutputStatsConfig = 161,
  kAlgoCmdStatDecimationConfig = 162,
  kAlgoCmdAF4FDEnableSet = 163,
  kAlgoCmdStatDecimationClipPreserveSet = 164,
  kAlgoCmdAFBayerYSumModeSet = 165,
  kAlgoCmdAFSumEnableSet = 166,
  kAlgoCmdAFSum2EnableSet = 167,
  kAlgoCmdAFCountValidPixEnableSet = 168,
  kAlgoCmdAFCamYSumModeSet = 169,
  kAlgoCmdAFCamYOutputFunctionSet = 170,
  kAlgoCmdAFBayerYOutputFunctionSet = 171,
  kAlgoCmdAFWindow4BracketCaptureConfigured = 172,
  kAlgoCmdStatPDPInfoSet = 173,
  kAlgoCmdStatEnable = 174,
  kAlgoCmdStatZoomUpdate = 175,
  kAlgoCmdRawAvgModeEnable = 176,
  kAlgoCmdStatTileSetup = 177,
  kAlgoCmdStatAFTileSetup = 178,
  kAlgoCmdReProcessingGo = 179,
  kAlgoCmdFDEnable = 180,
  kAlgoCmdSetFDOutputSize = 181,
  kAlgoCmdSetFDCropRegion = 182,
  kAlgoCmdGetFDMapSize = 183,
  kAlgoCmdQueryFDMapSize = 184,
  kAlgoCmdBEIFPixelFormatSet = 185,
  kAlgoCmdFDSuspend = 186,
  kAlgoCmdVisionResEnable = 187,
  kAlgoCmdVisionResCropSet = 188,
  kAlgoCmdVisionResSizeSet = 189,
  kAlgoCmdPDEEnable = 190,
  kAlgoCmdSuspendAWB = 191,
  kAlgoCmdMSControlEnable = 192,
  kAlgoCmdSlaveCameraProcessingConfig = 193,
  kAlgoCmdCameraProcessingConfig = 194,
  kAlgoCmdLTMMetaDataConfig = 195,
  kAlgoCmdAF4FDSourceSet = 196,
  kAlgoCmdAF4FDSourceGet = 197,
  kAlgoCmdTFStopNoSender = 198,
  kAlgoCmdFocusPixelEnable = 199,
  kAlgoCmdRawPDPEnable = 200,
  kAlgoCmdKeyPointConfigSet = 201,
  kAlgoCmdKeyPointEnableSet = 202,
  kAlgoCmdKeyPointConfigGet = 203,
  kAlgoCmdKeyPointEnableGet = 204,
  kAlgoCmdSetMetaDataRequired = 205,
  kAlgoCmdWaitOutputStreamChangeReady = 206,
  kAlgoCmdManualControlEnable = 207,
  kAlgoCmdManualControlConfigWB = 208,
  kAlgoCmdManualControlConfigCCM = 209,
  kAlgoCmdManualControlConfigGTC = 210,
  kAlgoCmdManualControlConfigLTM = 211,
  kAlgoCmdManualControlConfigLTMGTC = 212,
  kAlgoCmdBracketingTuningSet = 213,
  kAlgoCmdBracketingTuningGet = 214,
  kAlgoCmdPDCRawEnable = 215,
  kAlgoCmdFPCDataEnable = 216,
  kAlgoCmdAEMasterSlaveRatioSet = 217,
  kAlgoCmdReset = 218,
  kAlgoCmdVIOEnable = 219,
};
inline constexpr uint32_t kAlgoControlCmdCount = 220;

/// What every block begins with.
struct sAlgoControlCmdHead {
  uint64_t channel;
  uint8_t flag;  // 1, or a boolean that the command carries without effect
  uint8_t reserved[3];
};
ASSERT_SIZE(sAlgoControlCmdHead, 16);
/// Where a block's arguments begin: the channel word and the flag, then natural alignment.
inline constexpr unsigned kAlgoControlCmdArgumentsOffset = 12;

/// A command whose only argument is its channel (`ReProcessingGo`, `Reset`, ...).
struct sAlgoControlChannelCmd {
  uint64_t channel;
  uint8_t flag;
  uint8_t reserved[7];
};
ASSERT_SIZE(sAlgoControlChannelCmd, 16);

/// `PropertyWrite` and `PropertyRead` (ids 1 and 2); a read answers in `value`.
struct sAlgoControlPropertyCmd {
  uint64_t channel;
  uint8_t flag;
  uint8_t reserved[3];
  uint32_t property;
  uint32_t value;
  uint32_t reserved1;
};
ASSERT_OFFSET(sAlgoControlPropertyCmd, property, 12);
ASSERT_OFFSET(sAlgoControlPropertyCmd, value, 16);
ASSERT_SIZE(sAlgoControlPropertyCmd, 24);

/// `DownstreamInit` (id 0): the channel's flows and engine client.
struct sAlgoControlDownstreamCmd {
  uint64_t channel;
  uint8_t flag;
  uint8_t reserved[7];
  CFlowControl* video;
  CFlowControl* still;
  CIspEngineClient* client;
};
ASSERT_OFFSET(sAlgoControlDownstreamCmd, video, 16);
ASSERT_SIZE(sAlgoControlDownstreamCmd, 40);

/// `MSControlEnable` (id 192).
struct sAlgoControlMSControlCmd {
  uint32_t reserved;
  uint32_t mask;
};
ASSERT_SIZE(sAlgoControlMSControlCmd, 8);

/// `FDSuspend` (id 186).
struct sAlgoControlFDSuspendCmd {
  uint8_t reserved;
  uint8_t suspend;
  uint8_t reserved1[6];
};
ASSERT_SIZE(sAlgoControlFDSuspendCmd, 8);

// Argument blocks of the other commands. Each is named for the shape it carries; a command that
// shares a shape with another uses the same block. Results follow the arguments.

/// One switch or byte after the channel (`SuspendAWB`, `RNFKnobSet`, ...).
struct sAlgoControlByteCmd {
  uint64_t channel;
  uint8_t flag;
  uint8_t value;
};
/// Two switches or bytes (`PDEEnable`, `DualRsclEnable`, `ChromaSampleOffsetSet` with its output).
struct sAlgoControlBytePairCmd {
  uint64_t channel;
  uint8_t flag;
  uint8_t first;
  uint8_t second;
  uint32_t index;  // the output of `ChromaSampleOffsetSet`; unused elsewhere
};
/// One word (`LensShadingModeSet`, `CameraProcessingConfig`, `LuxAdaptationSuspend`, ...).
struct sAlgoControlWordCmd {
  uint64_t channel;
  uint8_t flag;
  uint32_t value;
};
/// Two words (`ManualControlEnable`, `LuxAdaptationOpModeSet`, `InterleaveSet`, ...).
struct sAlgoControlWordPairCmd {
  uint64_t channel;
  uint8_t flag;
  uint32_t first;
  uint32_t second;
};
/// A use case or table index and one byte (`RNFStrengthSet`, `HREnable`, `SHKnobSet`, ...).
struct sAlgoControlIndexByteCmd {
  uint64_t channel;
  uint8_t flag;
  uint32_t index;
  uint8_t value;
};
/// Two u16 (`RNFOptCenterSet`, `FSCLOutputSizeSet`, `LTMCompGainConfig`, `VisionResSizeSet`).
struct sAlgoControlHalfPairCmd {
  uint64_t channel;
  uint8_t flag;
  uint16_t first;
  uint16_t second;
  uint32_t index;  // the vision output of `VisionResSizeSet`
};
/// A pointer (`RNFRadialGainsInit`, the manual curves, `BracketingTuningSet`, ...).
struct sAlgoControlPointerCmd {
  uint64_t channel;
  uint8_t flag;
  const void* pointer;
  uint8_t value;  // `ManualControlConfigWB`: the second set
};
/// A host message and its length (`LsParamsFullImageSet`, `FlashLsParamsFullImageSet`): the
/// handler copies what it keeps while the sender waits.
struct sAlgoControlMessageCmd {
  uint64_t channel;
  uint8_t flag;
  const void* message;
  uint32_t length;  // bytes readable at `message`
};
/// A rectangle and an index (`VisionResCropSet`, `FSCLCropSet`, `ScalerCropSet`, ...).
struct sAlgoControlRectCmd {
  uint64_t channel;
  uint8_t flag;
  sBTRect rect;
  uint32_t index;
};
/// `ComponentEnable` (3) and `ComponentRegionSet` (4, 5).
struct sAlgoControlComponentCmd {
  uint64_t channel;
  uint8_t flag;
  int32_t component;
  uint8_t enable;
  sBTRect region;
};

/// `FocusPixelEnable` (199): seven switches.
struct sAlgoControlFocusPixelCmd {
  uint64_t channel;
  uint8_t flag;
  uint8_t enables[7];
};
/// `KeyPointConfigSet` and `KeyPointConfigGet` (201, 203).
struct sAlgoControlKeyPointCmd {
  uint64_t channel;
  uint8_t flag;
  uint16_t param0;
  uint16_t param1;
  uint16_t stepX;
  uint16_t stepY;
};
/// `SetMetaDataRequired` (205).
struct sAlgoControlMetaDataRequiredCmd {
  uint64_t channel;
  uint8_t flag;
  uint32_t useCase;
  uint16_t item;
  uint16_t required;
};
/// `ManualControlConfigLTM` (211).
struct sAlgoControlManualLtmCmd {
  uint64_t channel;
  uint8_t flag;
  uint8_t ltmFlag;
  uint16_t count;
  const uint16_t* data;
};
/// `AEMasterSlaveRatioSet` (217).
struct sAlgoControlRatioCmd {
  uint64_t channel;
  uint8_t flag;
  float ratio;
};

/// `DefectivePixelTableConfig` (7).
struct sAlgoControlDPCTableCmd {
  uint64_t channel;
  uint8_t flag;
  const void* table;
  uint32_t size;
  uint32_t type;  // eImageCaptureType: 3 is a still
  uint32_t tag;
};
inline constexpr uint32_t kDpcTableBytes = 2400;
/// `BLCConfig` (8).
struct sAlgoControlBLCCmd {
  uint64_t channel;
  uint8_t flag;
  uint32_t colour;
  uint16_t gain;
  uint32_t black0;
  uint32_t black1;
  uint32_t level3;  // carried, not used
  uint32_t white;
  uint16_t bits;
};
/// `RNFKnobGainAdaptationTableSet` and `...Get` (16, 17).
inline constexpr unsigned kRnfKnobGains = 8;
struct sAlgoControlRNFKnobTableCmd {
  uint64_t channel;
  uint8_t flag;
  uint16_t count;
  uint16_t gains[kRnfKnobGains];
  uint8_t knobs[kRnfKnobGains];
};
/// `PDAFSensorSet` (26): the phase-detection sensor's 40-byte description, copied.
inline constexpr unsigned kPdafSensorBytes = 40;
struct sAlgoControlPDAFSensorCmd {
  uint64_t channel;
  uint8_t flag;
  uint8_t sensor[kPdafSensorBytes];
};

/// `LSParamsCroppedImageSet` (29): the cropped-image shading parameters, copied.
inline constexpr unsigned kLSParamsCroppedBytes = 64;
struct sAlgoControlLSCroppedCmd {
  uint64_t channel;
  uint8_t flag;
  uint8_t params[kLSParamsCroppedBytes];
};
/// `ALSPolynomialTableSet` (33): at most four coefficients of one of four rows.
inline constexpr unsigned kAlsPolynomialRows = 4;
inline constexpr unsigned kAlsPolynomialCoefficients = 4;
struct sAlgoControlALSPolynomialCmd {
  uint64_t channel;
  uint8_t flag;
  uint8_t row;
  uint8_t count;
  uint32_t value;
  int64_t coefficients[kAlsPolynomialCoefficients];
};

/// `MBNREnable` (40).
struct sAlgoControlMBNREnableCmd {
  uint64_t channel;
  uint8_t flag;
  uint32_t useCase;
  uint32_t mode;
  uint8_t chEn;
};
/// `MBNRConfig` (41).
struct sAlgoControlMBNRConfigCmd {
  uint64_t channel;
  uint8_t flag;
  uint32_t useCase;
  uint8_t luma;
  uint8_t chroma;
  uint8_t level;
};
inline constexpr unsigned kMbnrLevels = 5;
/// `MBNRConfigGet` (42): the use case's 16-byte record, word for word.
struct sAlgoControlMBNRConfigGetCmd {
  uint64_t channel;
  uint8_t flag;
  uint32_t useCase;
  uint32_t words[4];
};
/// `MsMBNRM$ConfigGet` (43).
struct sAlgoControlMsMbnrCmd {
  uint64_t channel;
  uint8_t flag;
  uint32_t a;
  uint32_t b;
  uint32_t levels;
  sMsMbnrM$ConfigInfo result;
};
/// `TFConfig` (44).
struct sAlgoControlTFConfigCmd {
  uint64_t channel;
  uint8_t flag;
  uint16_t size0;
  uint16_t size1;
  uint8_t configSwitch;
};
/// `BufConfig` (45): only the pixel format is used.
struct sAlgoControlTFBufConfigCmd {
  uint64_t channel;
  uint8_t flag;
  void* buffer0;
  uint32_t size0;
  void* buffer1;
  uint32_t size1;
  uint16_t width;
  uint16_t height;
  uint16_t stride;
  uint32_t format;  // eFEPixelFormat
};
/// `CTFParamSet` (76): 5 + 5 + 3 + 3 words of unsigned 16.16.
inline constexpr unsigned kCtfParams = 16;
struct sAlgoControlCTFParamCmd {
  uint64_t channel;
  uint8_t flag;
  uint32_t words[kCtfParams];
};

/// `LuxAdaptationTableSet` and `...Get` (58, 59). The getter's pointers are written by the lux
/// controller on the filter's task, while the sender waits.
struct sAlgoControlLuxTableCmd {
  uint64_t channel;
  uint8_t flag;
  uint32_t id;
  uint8_t table[26];  // sLATable
  uint8_t bias[8];    // sLATableBias
  void* tableOut;
  void* biasOut;
};

/// `GammaMemAccess` (64).
struct sAlgoControlGammaCmd {
  uint64_t channel;
  uint8_t flag;
  uint16_t* table;
  uint16_t start;
  uint16_t read;
  uint16_t count;
  uint8_t select;
};
/// `CSCCoefficientsSet` (65).
struct sAlgoControlCSCCoefficientsCmd {
  uint64_t channel;
  uint8_t flag;
  const int16_t* coefficients;
  uint32_t flow;
};
/// `CSCConfigSet` (66): the 48-byte colour-conversion settings, copied.
inline constexpr unsigned kCscSettingsBytes = 48;
struct sAlgoControlCSCConfigCmd {
  uint64_t channel;
  uint8_t flag;
  uint8_t settings[kCscSettingsBytes];
  uint32_t flow;
};
/// `ThumbnailConfigSet` (67): the 12-byte thumbnail configuration, copied.
struct sCLRProcHITHThumbnailConfig {
  uint16_t index;
  uint8_t enable;
  uint32_t generator;
  uint32_t input;
};
ASSERT_SIZE(sCLRProcHITHThumbnailConfig, 12);
struct sAlgoControlThumbnailCmd {
  uint64_t channel;
  uint8_t flag;
  sCLRProcHITHThumbnailConfig config;
};
inline constexpr unsigned kThumbnails = 6;
/// Type 69 (no sender).
struct sAlgoControlLocalHistCmd {
  uint64_t channel;
  uint8_t flag;
  uint32_t select;
  uint16_t width;
  uint16_t height;
};
/// `LTMGridConfig` (70).
struct sAlgoControlLTMGridCmd {
  uint64_t channel;
  uint8_t flag;
  int32_t a;
  int32_t b;
  uint16_t c;
  uint16_t d;
};
/// Type 75 (no sender): the HITH statistics configuration.
struct sAlgoControlHITHStatCmd {
  uint64_t channel;
  uint8_t flag;
  uint8_t thumbEn[kThumbnails];
  uint8_t switchA;
  uint8_t switchB;
  const sBTRect* region;
  const sBTRect* region2;
  uint16_t downsampleH;
  uint16_t downsampleV;
  uint32_t localHistSelect;
};
/// `HITHBufferSizeGet` (74), `MaxInputTileLinesGet` (104) and the type-93 query: one word back.
struct sAlgoControlWordResultCmd {
  uint64_t channel;
  uint8_t flag;
  uint32_t argument;
  uint32_t result;
};

/// `OutputSizeSet` (85).
struct sAlgoControlOutputSizeCmd {
  uint64_t channel;
  uint8_t flag;
  uint16_t width;
  uint16_t height;
  uint16_t extra;
  uint16_t bufferWidth;
  uint16_t bufferHeight;
  uint32_t output;
};
/// `OutputFormatSet` (86).
struct sAlgoControlOutputFormatCmd {
  uint64_t channel;
  uint8_t flag;
  uint32_t format;
  uint32_t pack;
  uint32_t output;
  uint8_t outFlag;
};
/// `OutputStreamEnable` (94).
struct sAlgoControlOutputEnableCmd {
  uint64_t channel;
  uint8_t flag;
  uint32_t output;
  uint8_t enable;
  uint32_t frame;
};
/// Type 90 (no sender).
struct sAlgoControlVisAlgCmd {
  uint64_t channel;
  uint8_t flag;
  uint32_t words[4];
};
/// `AuxSclPyrConfig` (96).
struct sAlgoControlAuxPyrCmd {
  uint64_t channel;
  uint8_t flag;
  uint8_t enable;
  uint8_t pyrFlag;
  uint32_t levels;
};
/// `PYRVIOOutputConfig` (97).
struct sPyrVioOutputConfigInfo {
  uint32_t width;
  uint32_t height;
  uint32_t third;
};
struct sAlgoControlPyrVioCmd {
  uint64_t channel;
  uint8_t flag;
  uint16_t scale;  // bits 10-15
  int16_t status;
  sPyrVioOutputConfigInfo info;
};
/// `TileGDCEnable` (98).
struct sAlgoControlTileGDCCmd {
  uint64_t channel;
  uint8_t flag;
  uint8_t enables[4];
  int16_t status;
};
/// `TileGDCStrengthSet` (99).
struct sAlgoControlGDCStrengthCmd {
  uint64_t channel;
  uint8_t flag;
  float strength[2];
};
/// The geometry of a query of types 84 and 100.
struct sAlgoCtrlMaxGDCStrengthGetConfig {
  int32_t sensorW;
  int32_t sensorH;
  uint16_t binShiftX;
  uint16_t binShiftY;
  int32_t cropX;
  int32_t cropY;
  uint32_t cropW;
  uint32_t cropH;
  int32_t winX;
  int32_t winY;
  uint32_t winW;
  uint32_t winH;
  uint32_t outW;
  uint32_t outH;
};
ASSERT_SIZE(sAlgoCtrlMaxGDCStrengthGetConfig, 52);
struct sAlgoCtrlBESOutputValidRectGetConfig {
  int32_t sensorW;
  int32_t sensorH;
  uint16_t binShiftX;
  uint16_t binShiftY;
  int32_t cropX;
  int32_t cropY;
  uint32_t cropW;
  uint32_t cropH;
  int32_t winX;
  int32_t winY;
  uint32_t winW;
  uint32_t winH;
  uint32_t outW;
  uint32_t outH;
  float strength;  // percent
};
ASSERT_SIZE(sAlgoCtrlBESOutputValidRectGetConfig, 56);
/// `BESOutputValidRectGet` (84).
struct sAlgoControlValidRectCmd {
  uint64_t channel;
  uint8_t flag;
  sAlgoCtrlBESOutputValidRectGetConfig config;
  sCIspRect rect;
};
/// `MaxGDCStrengthGet` (100).
struct sAlgoControlMaxGDCCmd {
  uint64_t channel;
  uint8_t flag;
  sAlgoCtrlMaxGDCStrengthGetConfig config;
  float strength;
};
/// `BesVirtualOutputCropSet` (101).
struct sAlgoControlVirtualCropCmd {
  uint64_t channel;
  uint8_t flag;
  sCIspRect rect;
  uint8_t enable;
};

/// Type 182 (no sender): the face-detection input.
struct sAlgoControlFDInputCmd {
  uint64_t channel;
  uint8_t flag;
  uint16_t width;
  uint16_t height;
  sBTRect crop;
  uint16_t param;
  uint8_t half;
};
/// Type 183 (no sender): where the four map sizes go.
struct sAlgoControlFDMapSizeCmd {
  uint64_t channel;
  uint8_t flag;
  uint16_t* sizes[4];
};
/// Type 184 (no sender): the driver's map sizes for a region, written where the pointers say.
struct sAlgoControlFDQueryCmd {
  uint64_t channel;
  uint8_t flag;
  uint16_t a;
  uint16_t b;
  sBTRect region;
  uint16_t width;
  uint16_t height;
  uint16_t* sizes[4];
};

/// Properties that the frame loop itself answers to.
inline constexpr uint32_t kAlgoPropertyTraceMask =
    0x1418;  // trace categories (see eAlgoControlTrace)
inline constexpr uint32_t kAlgoPropertyMultiStepGo = 0x1415;  // posts or arms the next step
inline constexpr uint32_t kAlgoPropertyMultiStepGoClear = 0x1416;
inline constexpr uint32_t kAlgoPropertyReprocessAsStill = 0x1417;

}  // namespace irisk
