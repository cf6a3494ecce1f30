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

namespace irisk {

class CFlowBase;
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
  CFlowBase* video;
  CFlowBase* still;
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

/// Properties that the frame loop itself answers to.
inline constexpr uint32_t kAlgoPropertyTraceMask =
    0x1418;  // trace categories (see eAlgoControlTrace)
inline constexpr uint32_t kAlgoPropertyMultiStepGo = 0x1415;  // posts or arms the next step
inline constexpr uint32_t kAlgoPropertyMultiStepGoClear = 0x1416;
inline constexpr uint32_t kAlgoPropertyReprocessAsStill = 0x1417;

}  // namespace irisk
