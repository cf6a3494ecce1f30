// The generation-8 layer's channel commands: its entry, which ids it answers, and the rows of its
// table. An id that is not here goes down unchanged to the generation-neutral layer.

#include "irisk/abi/channel_commands.h"
#include "irisk/abi/fe_stats_view.h"
#include "irisk/abi/warp_job.h"
#include "irisk/algo/CAlgoControl.h"
#include "irisk/controller/gen8/CDSControllerSule.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/lensshading/als2_profile_set.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// Routes the host's channel commands on this controller through one constant table, and hands the
// ids the table lacks to CDSControllerBase. ChannelCommand wraps its arguments in a call, makes
// sure that a tabled command names a channel with a record, and lets the table's Dispatch pick the
// handler. Each row gives the handler, the two ends the message has to satisfy and the part of the
// controller that has to exist, which CommandTargetPresent answers from the channel's own info or
// from the shared image flow. Handlers lean on those checks and work on the host's message in
// place. They do not repeat the checks, so a row and its handler have to be changed together.
constexpr uint32_t kHeader = 0x0C;
// Comes to 12 + 16 = 28 bytes, or 0x1C: the four words start at 0x0C, 0x10, 0x14 and 0x18, and the
// last one ends at 0x1C. The crop rows that use it need all four words, so a message that stops
// after the third is too short.
constexpr uint32_t kRect = kHeader + 16;  // a rectangle of four u32 at +0x0C
// The bracketing payloads: the classic one, its two-camera form, the manual one and its
// two-camera form.
constexpr uint32_t kClassicBytes = 292;
// The dual form is 24 bytes longer than the classic one, 316 against 292. A row that names this
// size asks for the longer payload whole, so a message of classic length does not reach its end.
constexpr uint32_t kDualClassicBytes = 316;
// These sizes are written out, not taken from a sizeof, so nothing here fails to build if a
// payload's layout changes. They have to be kept in step with the handlers by hand.
constexpr uint32_t kManualBytes = 336;
// The manual pair differs by 72 bytes, 408 against 336. BracketingDualManualCmd is reached only
// through rows with this end, so it can read up to byte 408 without measuring the message again.
constexpr uint32_t kDualManualBytes = 408;
// Comes to 124 + 5 * 72 = 484 bytes. The row asks for all five entries in the request, while its
// reply end is 0x7C, the offset at which the entries begin, so the room for the answer has to
// cover only the part before them.
constexpr uint32_t kGeneralProcessBytes = 0x7C + 5 * 72;

}  // namespace

// A row reads: id, handler, end of what the request must hold, end of what the reply room must
// hold, and the part the handler needs. kHeader as an end means nothing past the 12-byte header.
// Thus a set of one byte has 0x0D and kHeader, and the matching get has them the other way round.
// SNF_RADIAL_GAIN_SET needs 14 + 2 * 257 = 528 bytes. When a handler starts to read further or to
// use another part, its row has to grow with it, because the row is what the handler relies on.
const CCommandTable<CDSControllerSule>& CDSControllerSule::SuleCommands() {
  using L = CDSControllerSule;
  using T = eCommandTarget;
  // Ends count from the start of the message. The commands that this layer accepts and ignores
  // are rows of their own, so that they never reach the base layer.
  static constexpr sCommandRow<L> kRows[] = {
      {CISP_CMD_CH_DATA_FILE_LOAD, &L::DataFileLoadCmd, 0x18, kHeader, T::kNone},
      {CISP_CMD_CH_CAMERA_CONFIG_FLUSH, &L::NoEffectCmd, kHeader, kHeader, T::kNone},
      // The request with its five output entries, as the host lays it out.
      {CISP_CMD_CH_GENERAL_PROCESS, &L::GeneralProcessCmd, kGeneralProcessBytes, 0x7C, T::kNone},
      {CISP_CMD_CH_GENERAL_PROCESS_START, &L::GeneralProcessStartCmd, 0x0E, 0x10, T::kFrameHistory},
      {CISP_CMD_CH_GENERAL_PROCESS_STOP, &L::GeneralProcessStopCmd, 0x0E, kHeader,
       T::kFrameHistory},
      {CISP_CMD_CH_SBS_ENABLE, &L::SbsEnableCmd, 0x0D, kHeader, T::kNone},
      {CISP_CMD_CH_SLAVE_CAMERA_PROCESSING_CONFIG, &L::SlaveCameraProcessingConfigCmd, 0x10,
       kHeader, T::kFrameHistory},
      {CISP_CMD_CH_MULTI_BIT_ENABLE_SET, &L::MultiBitEnableSetCmd, 0x0D, kHeader, T::kNone},
      {CISP_CMD_CH_CAPTURE_CONFIG, &L::CaptureConfigCmd, 0x12, kHeader, T::kFrameHistory},
      {CISP_CMD_CH_VALIDATE_CONFIG, &L::ValidateConfigCmd, kHeader, 0x14, T::kCapture},
      {CISP_CMD_CH_CAMERA_PROCESSING_CONFIG, &L::CameraProcessingConfigCmd, 0x10, kHeader,
       T::kAlgoControl},
      // The entries that the count names are checked against the message by the handler.
      {CISP_CMD_CH_DATA_FILE_MULTIPLE_LOAD, &L::DataFileMultipleLoadCmd, 0x10, kHeader, T::kNone},
      // What each type reads past its type word is checked by the handler.
      {CISP_CMD_CH_ISP_MANUAL_CONTROL_ENABLE, &L::ManualControlEnableCmd, 0x14, kHeader, T::kNone},
      {CISP_CMD_CH_ISP_MANUAL_CONTROL_CONFIG, &L::ManualControlConfigCmd, 0x10, kHeader, T::kNone},
      {CISP_CMD_CH_GENERAL_PROCESS_COMPRESS_CONFIG, &L::GeneralProcessCompressConfigCmd,
       sizeof(sCIspCmdChGeneralProcessCompressConfig), kHeader, T::kImageFlow},
      // Exposure bracketing: each payload whole, as the host lays it out.
      {CISP_CMD_CH_AE_BRACKETING_PARAMS_SET, &L::BracketingClassicCmd, kClassicBytes, kHeader,
       T::kExposure},
      {CISP_CMD_CH_AE_BRACKETING_MANUAL_SET, &L::BracketingManualCmd, kManualBytes, kHeader,
       T::kExposure},
      {CISP_CMD_CH_AE_MODE_SET, &L::AeModeSetCmd, 0x0E, kHeader, T::kAlgoControl},
      {CISP_CMD_CH_AE_BRACKETING_OISPARAMS_SET, &L::BracketingClassicCmd, kClassicBytes, kHeader,
       T::kExposure},
      {CISP_CMD_CH_AE_BRACKETING_WAIT_FOR_FOCUS_PARAMS_SET, &L::BracketingWaitForFocusCmd, 0x14,
       kHeader, T::kImageFlow},
      {CISP_CMD_CH_AE_BRACKETING_DUAL_MANUAL_SET, &L::BracketingDualManualCmd, kDualManualBytes,
       kHeader, T::kExposure},
      {CISP_CMD_CH_AE_BRACKETING_DUAL_PARAMS_SET, &L::BracketingDualParamsCmd, kDualClassicBytes,
       kHeader, T::kExposure},
      {CISP_CMD_CH_AE_BRACKETING_DUAL_OISPARAMS_SET, &L::BracketingDualOisCmd, kDualClassicBytes,
       kHeader, T::kExposure},
      {CISP_CMD_CH_AE_CONTROL_BODY_DETECTION, &L::BodyDetectionCmd, 0x0D, kHeader, T::kExposure},
      {CISP_CMD_CH_AE_BRACKETING_FOCUS_DELTA_SET, &L::BracketingFocusDeltaSetCmd, 0x3E, kHeader,
       T::kNone},
      {CISP_CMD_CH_AE_BRACKETING_SDOF_MANUAL_SET, &L::BracketingManualCmd, kManualBytes, kHeader,
       T::kExposure},
      {CISP_CMD_CH_AE_BRACKETING_SDOF_PARAMS_SET, &L::BracketingClassicCmd, kClassicBytes, kHeader,
       T::kExposure},
      {CISP_CMD_CH_AE_BRACKETING_SDOF_OISPARAMS_SET, &L::BracketingClassicCmd, kClassicBytes,
       kHeader, T::kExposure},
      {CISP_CMD_CH_AE_BRACKETING_SDOF_DUAL_MANUAL_SET, &L::BracketingDualManualCmd,
       kDualManualBytes, kHeader, T::kExposure},
      {CISP_CMD_CH_AE_BRACKETING_SDOF_DUAL_PARAMS_SET, &L::BracketingClassicCmd, kDualClassicBytes,
       kHeader, T::kExposure},
      {CISP_CMD_CH_AE_BRACKETING_SDOF_DUAL_OISPARAMS_SET, &L::BracketingDualOisCmd,
       kDualClassicBytes, kHeader, T::kExposure},
      {CISP_CMD_CH_AE_BRACKETING_PROJECTOR_MANUAL_SET, &L::ProjectorManualBracketingSetCmd, 1152,
       kHeader, T::kExposure},
      {CISP_CMD_CH_AE_INTEGRATION_GAIN_PROJECTOR_SET, &L::ProjectorExposureSetCmd, 100, kHeader,
       T::kExposure},
      // The steps that the count names are checked against the message by the handler.
      {CISP_CMD_CH_AE_PROJECTOR_REPEAT_SEQUENCE_SET, &L::ProjectorRepeatSequenceSetCmd, 0x0E,
       kHeader, T::kNone},
      {CISP_CMD_CH_AE_PROJECTOR_REPEAT_SEQUENCE_CANCEL, &L::ProjectorRepeatSequenceCancelCmd,
       kHeader, kHeader, T::kExposure},
      {CISP_CMD_CH_UNIFIED_BRACKETING_PARAMS_SET, &L::UnifiedBracketingCmd, 356, kHeader,
       T::kImageFlow},
      {CISP_CMD_CH_DUAL_UNIFIED_BRACKETING_PARAMS_SET, &L::DualUnifiedBracketingCmd, 468, kHeader,
       T::kImageFlow},
      {CISP_CMD_CH_MULTI_UNIFIED_BRACKETING_PARAMS_SET, &L::MultiUnifiedBracketingCmd, 1284,
       kHeader, T::kImageFlow},
      // Projector and flash LED.
      {CISP_CMD_CH_LED_PARAMETERS_SET, &L::LedParametersSetCmd, 0x10, kHeader, T::kCapture},
      {CISP_CMD_CH_PROJECTOR_PARAMS_SET, &L::ProjectorParamsSetCmd, 0x1C, kHeader, T::kCapture},
      {CISP_CMD_CH_PROJECTOR_PATTERN_SET_DEPRECATED, &L::ProjectorPatternSetCmd, 0x2C, kHeader,
       T::kCapture},
      {CISP_CMD_CH_PROJECTOR_LUT_ENTRY_PARAM_SET, &L::ProjectorLutEntryParamSetCmd, 0x54, kHeader,
       T::kCapture},
      {CISP_CMD_CH_PROJECTOR_LUT_ENTRY_ATTR_SET, &L::ProjectorLutEntryAttrSetCmd, 0x18, kHeader,
       T::kCapture},
      {CISP_CMD_CH_PROJECTOR_SPEC_GET, &L::ProjectorSpecGetCmd, kHeader, 0x50, T::kCapture},
      {CISP_CMD_CH_PROJECTOR_FORCE_OFF, &L::ProjectorControlCmd, kHeader, kHeader, T::kCapture},
      {CISP_CMD_CH_PROJECTOR_SEQUENCE_SET_DEPRECATED, &L::ProjectorSequenceSetCmd, 0x4C, kHeader,
       T::kCapture},
      {CISP_CMD_CH_PROJECTOR_ALLOW_ON, &L::ProjectorControlCmd, kHeader, kHeader, T::kCapture},
      {CISP_CMD_CH_PROJECTOR_WDT_SET, &L::ProjectorControlCmd, 0x10, kHeader, T::kCapture},
      {CISP_CMD_CH_PROJECTOR_REQUEST, &L::ProjectorControlCmd, 0x14, 0x20, T::kCapture},
      {CISP_CMD_CH_PROJECTOR_PATTERN_SET, &L::ProjectorPatternSetCmd, 0x8C, kHeader, T::kCapture},
      {CISP_CMD_CH_PROJECTOR_SEQUENCE_SET, &L::ProjectorSequenceSetCmd, 0x10C, kHeader,
       T::kCapture},
      {CISP_CMD_CH_PROJECTOR_USAGE_GET, &L::ProjectorUsageGetCmd, kHeader, 0x40, T::kCapture},
      {CISP_CMD_CH_PROX_OFF, &L::ProjectorControlCmd, 0x10, kHeader, T::kCapture},
      {CISP_CMD_CH_PROJECTOR_CHANGE_OTP_PAGE, &L::ProjectorControlCmd, 0x10, kHeader, T::kCapture},
      {CISP_CMD_CH_PROJECTOR_ENABLE_TEST_MODE, &L::ProjectorControlCmd, 0x0D, kHeader, T::kCapture},
      {CISP_CMD_CH_CROP_SET, &L::CropSetCmd, kRect, kHeader, T::kAlgoControl},
      {CISP_CMD_CH_SCALER_CROP_SET, &L::ScalerCropSetCmd, kRect, kHeader, T::kNone},
      {CISP_CMD_CH_CROP_SCL1_SET, &L::CropSetCmd, kRect, kHeader, T::kNone},
      {CISP_CMD_CH_SCALER_CROP_SCL1_SET, &L::ScalerCropSetCmd, kRect, kHeader, T::kNone},
      {CISP_CMD_CH_PREVIEW_SCALER_SET, &L::PreviewScalerSetCmd, 0x0D, kHeader, T::kNone},
      {CISP_CMD_CH_MAX_ZOOM_FACTOR_GET, &L::MaxZoomFactorGetCmd, kHeader, 0x10, T::kNone},
      {CISP_CMD_CH_ZOOM_FACTOR_SET, &L::ZoomFactorSetCmd, 0x10, 0x0E, T::kNone},
      {CISP_CMD_CH_CURRENT_ZOOM_FACTOR_GET, &L::CurrentZoomFactorGetCmd, kHeader, 0x10, T::kNone},
      {CISP_CMD_CH_CFOV_ENABLE, &L::CfovEnableCmd, 0x0E, kHeader, T::kBackEndScaling},
      {CISP_CMD_CH_MAX_SYNC_ZOOM_FACTOR_GET, &L::MaxSyncZoomFactorGetCmd, kHeader, 0x10, T::kNone},
      {CISP_CMD_CH_MS_SWITCHOVER_ZOOM_FACTOR_GET, &L::SwitchoverZoomFactorGetCmd, kHeader, 0x0E,
       T::kNone},
      {CISP_CMD_CH_CAMERA_CONTROL_ROI_SET, &L::CameraControlRoiSetCmd, 0x14, kHeader, T::kCapture},
      {CISP_CMD_CH_SECONDARY_SCALER_SOURCE_SET, &L::SecondaryScalerSourceSetCmd, 0x10, kHeader,
       T::kAlgoControl},
      {CISP_CMD_CH_FES_CROP_SET, &L::FesCropSetCmd, kRect, kHeader, T::kNone},
      {CISP_CMD_CH_FES_OUTPUT_SIZE_SET, &L::FesOutputSizeSetCmd, 0x14, kHeader, T::kNone},
      {CISP_CMD_CH_FES_CROP_SIZE_GET, &L::FesCropSizeGetCmd, kHeader, 0x24, T::kNone},
      {CISP_CMD_CH_FES_OUTPUT_SIZE_AUTO_ADJUST_ENABLE, &L::FesAutoAdjustEnableCmd, 0x0D, kHeader,
       T::kNone},
      {CISP_CMD_CH_COLOR_LSC_START, &L::LensShadingSwitchCmd, kHeader, kHeader,
       T::kBayerProcessing},
      {CISP_CMD_CH_COLOR_LSC_STOP, &L::LensShadingSwitchCmd, kHeader, kHeader, T::kBayerProcessing},
      {CISP_CMD_CH_SCALER_SHARPNESS_SET, &L::ScalerSharpnessSetCmd, 0x0D, kHeader,
       T::kBackEndScaling},
      {CISP_CMD_CH_SCALER_SHARPNESS_GET, &L::ScalerSharpnessGetCmd, kHeader, 0x0D,
       T::kBackEndScaling},
      {CISP_CMD_CH_SHARPNESS_SET, &L::SharpnessSetCmd, 0x11, kHeader, T::kAlgoControl},
      {CISP_CMD_CH_SHARPNESS_GET, &L::SharpnessGetCmd, 0x10, 0x11, T::kAlgoControl},
      {CISP_CMD_CH_NOISE_REDUCTION_SET, &L::NoiseReductionSetCmd, 0x0D, kHeader,
       T::kNoiseColourProcessing},
      {CISP_CMD_CH_NOISE_REDUCTION_GET, &L::NoiseReductionGetCmd, kHeader, 0x0D,
       T::kNoiseColourProcessing},
      {CISP_CMD_CH_KNOB_MANUAL_CONTROL_ENABLE, &L::KnobManualControlCmd, 0x10, kHeader,
       T::kNoiseColourProcessing},
      {CISP_CMD_CH_KNOB_MANUAL_CONTROL_DISABLE, &L::KnobManualControlCmd, 0x10, kHeader,
       T::kNoiseColourProcessing},
      {CISP_CMD_CH_BE_LASETTING_SET, &L::LuxTableSetCmd, 0x2C, kHeader, T::kNoiseColourProcessing},
      {CISP_CMD_CH_BE_LASETTING_GET, &L::LuxTableGetCmd, 0x0E, 0x2C, T::kNoiseColourProcessing},
      {CISP_CMD_CH_BE_LA_INPUTMODE_SET, &L::LuxInputModeSetCmd, 0x10, kHeader,
       T::kNoiseColourProcessing},
      {CISP_CMD_CH_BE_LA_INPUTMODE_GET, &L::LuxInputModeGetCmd, kHeader, 0x10,
       T::kNoiseColourProcessing},
      {CISP_CMD_CH_ALS_ENABLE, &L::AlsCmd, 0x10, kHeader, T::kBayerProcessing},
      {CISP_CMD_CH_ALS_DISABLE, &L::AlsCmd, kHeader, kHeader, T::kBayerProcessing},
      {CISP_CMD_CH_ALS_MODE_SET, &L::AlsCmd, 0x0D, kHeader, T::kBayerProcessing},
      {CISP_CMD_CH_ALS_POLYNOMIAL_SET, &L::AlsCmd, 0x18, kHeader, T::kBayerProcessing},
      {CISP_CMD_CH_ALS_TEST_PATTERN_SET, &L::AlsTestPatternSetCmd, 0x0D, kHeader,
       T::kBayerProcessing},
      {CISP_CMD_CH_BE_LA_SUSPEND, &L::LuxSuspendResumeCmd, 0x0E, kHeader,
       T::kNoiseColourProcessing},
      {CISP_CMD_CH_BE_LA_RESUME, &L::LuxSuspendResumeCmd, 0x0E, kHeader, T::kNoiseColourProcessing},
      {CISP_CMD_CH_CNR_SET, &L::CnrSetCmd, 0x0D, kHeader, T::kNoiseColourProcessing},
      {CISP_CMD_CH_CNR_GET, &L::CnrGetCmd, kHeader, 0x0D, T::kNoiseColourProcessing},
      {CISP_CMD_CH_CNR_START, &L::CnrSwitchCmd, kHeader, kHeader, T::kNoiseColourProcessing},
      {CISP_CMD_CH_CNR_STOP, &L::CnrSwitchCmd, kHeader, kHeader, T::kNoiseColourProcessing},
      {CISP_CMD_CH_GAIN_ADAPTATION_ENABLE, &L::GainAdaptationEnableCmd, 0x10, kHeader,
       T::kBayerProcessing},
      {CISP_CMD_CH_GAIN_ADAPTATION_TABLE_SET, &L::GainAdaptationTableCmd, 0x28, kHeader,
       T::kBayerProcessing},
      {CISP_CMD_CH_GAIN_ADAPTATION_TABLE_GET, &L::GainAdaptationTableCmd, 0x0E, 0x28,
       T::kBayerProcessing},
      {CISP_CMD_CH_CNR_CAPTURE_ENABLE, &L::CnrSwitchCmd, 0x0D, kHeader, T::kNoiseColourProcessing},
      {CISP_CMD_CH_ALS2_PROFILE_SET, &L::LensShadingSettingCmd, sizeof(sCIspCmdChAls2ProfileSet),
       kHeader, T::kLensShading},
      {CISP_CMD_CH_YCCHISTOGRAM_ENABLE, &L::YccHistogramEnableCmd, 0x0D, kHeader,
       T::kNoiseColourProcessing},
      {CISP_CMD_CH_LCE_KNOB_SET, &L::LceKnobSetCmd, 0x11, kHeader, T::kAlgoControl},
      {CISP_CMD_CH_LCE_KNOB_GET, &L::LceKnobGetCmd, 0x10, 0x11, T::kAlgoControl},
      // The short form has no fourth switch.
      {CISP_CMD_CH_TILE_GDC_ENABLE, &L::TileGdcEnableCmd, 0x0F, kHeader, T::kAlgoControl},
      {CISP_CMD_CH_ALS_FASTMODE_ENABLE, &L::LensShadingSettingCmd, 0x0D, kHeader, T::kLensShading},
      {CISP_CMD_CH_LTM_PROCESSING_MODE_SET, &L::LtmProcessingModeSetCmd, 0x10, kHeader,
       T::kAlgoControl},
      {CISP_CMD_CH_FLASH_LSC_ENABLE, &L::LensShadingSettingCmd, 0x0D, kHeader, T::kLensShading},
      {CISP_CMD_CH_MAX_GDC_STRENGTH_GET, &L::MaxGdcStrengthGetCmd, 0x40, 0x54, T::kAlgoControl},
      {CISP_CMD_CH_GDC_STRENGTH_SET, &L::GdcStrengthSetCmd, 0x14, kHeader, T::kAlgoControl},
      {CISP_CMD_CH_OUTPUT_CONFIG_SET, &L::OutputConfigSetCmd, 0x14, kHeader, T::kNone},
      // The short form ends with the stride; the format and the compression byte are read only
      // from a whole message.
      {CISP_CMD_CH_YCC_DMAOUT_CONFIG_SET, &L::YccDmaOutConfigSetCmd, 0x18, kHeader, T::kNone},
      {CISP_CMD_CH_CAPTURE_OUTPUT_CONFIG_SET, &L::CaptureOutputConfigSetCmd, kHeader, kHeader,
       T::kNone},
      {CISP_CMD_CH_OUTPUT_CONFIG_SCL1_SET, &L::OutputConfigSetCmd, 0x14, kHeader, T::kNone},
      {CISP_CMD_CH_SCALER_CHROMA_SAMPLE_OFFSET_SET, &L::ChromaSampleOffsetSetCmd, 0x14, kHeader,
       T::kBackEndScaling},
      {CISP_CMD_CH_YCC_CAPTURE_DMAOUT_CONFIG_SET, &L::YccCaptureDmaOutConfigSetCmd, 0x18, kHeader,
       T::kAlgoControl},
      {CISP_CMD_CH_YCC_DMAOUT_CROP_SET, &L::YccCropSetCmd, kRect, kHeader, T::kNone},
      {CISP_CMD_CH_YCC_CAPTURE_DMAOUT_CROP_SET, &L::YccCaptureCropSetCmd, kRect, kHeader,
       T::kCapture},
      {CISP_CMD_CH_OUTPUT_ENABLE, &L::OutputEnableCmd, 0x11, kHeader, T::kAlgoControl},
      // A query of no inner size is answered without the algorithm control.
      {CISP_CMD_CH_BES_OUTPUT_VALID_RECT_GET, &L::BesValidRectGetCmd, 0x44, 0x54, T::kNone},
      {CISP_CMD_CH_BES_VIRTUAL_OUTPUT_CROP_SET, &L::BesVirtualCropSetCmd, kRect, kHeader,
       T::kAlgoControl},
      {CISP_CMD_CH_VHDR_ENABLE, &L::VhdrEnableCmd, 0x0D, kHeader, T::kCapture},
      {CISP_CMD_CH_QELT_PROJECTOR_BRACKETING_MANUAL_SET, &L::QeltManualBracketingSetCmd, 184,
       kHeader, T::kExposure},
      {CISP_CMD_CH_QELT_DOUBLET_BRACKETING_SET, &L::QeltDoubletBracketingSetCmd, 68, kHeader,
       T::kExposure},
      {CISP_CMD_CH_QELT_SECRET_VALIDATION, &L::QeltSecretValidationCmd, 0x12, kHeader,
       T::kExposure},
      {CISP_CMD_CH_VIS_CONTROL, &L::VisControlCmd, 0x14, kHeader, T::kBackEndScaling},
      {CISP_CMD_CH_VIS_ALG_PARAMETER, &L::VisAlgParameterCmd, 0x1C, kHeader, T::kBackEndScaling},
      {CISP_CMD_CH_VISION_RES_ENABLE, &L::VisionResEnableCmd, 0x14, kHeader, T::kAlgoControl},
      {CISP_CMD_CH_VISION_RES_CROP_SET, &L::VisionResCropSetCmd, 0x20, kHeader, T::kAlgoControl},
      {CISP_CMD_CH_VISION_RES_SIZE_SET, &L::VisionResSizeSetCmd, 0x14, kHeader, T::kAlgoControl},
      {CISP_CMD_CH_VISION_RAWRESIZE_ENABLE, &L::VisionRawResizeEnableCmd, 0x0D, kHeader,
       T::kCapture},
      {CISP_CMD_CH_VISION_RAWRESIZE_CROP_SET, &L::VisionRawResizeCropSetCmd, kRect, kHeader,
       T::kVisionResize},
      {CISP_CMD_CH_VISION_RAWRESIZE_OUTPUT_SET, &L::VisionRawResizeOutputSetCmd, 0x14, kHeader,
       T::kVisionResize},
      {CISP_CMD_CH_PDE_IR_SELECT, &L::PdeIrSelectCmd, 0x0E, kHeader, T::kCapture},
      // Without the finger-occlusion detector both are refused before the handler.
      {CISP_CMD_CH_FOD_ENABLE, &L::FodEnableCmd, 0x0D, kHeader, T::kFingerOcclusion},
      {CISP_CMD_CH_FOD_ENABLE_GET, &L::FodEnableGetCmd, kHeader, 0x0D, T::kFingerOcclusion},
      {CISP_CMD_ORVAK_BUFFER_INFO_SET_GET, &L::BufferInfoSetGetCmd,
       sizeof(sCIspCmdOutputBufferInfoGet), sizeof(sCIspCmdOutputBufferInfoGet), T::kNone},
      // Each block says which part it needs.
      {CISP_CMD_ORVAK_CH_HARDWARE_BLOCK_ENABLE, &L::HardwareBlockCmd, 0x10, kHeader, T::kNone},
      {CISP_CMD_ORVAK_CH_HARDWARE_BLOCK_DISABLE, &L::HardwareBlockCmd, 0x10, kHeader, T::kNone},
      {CISP_CMD_ORVAK_CH_AE_WINDOW_PARAM_SET, &L::StatWindowSetCmd, 0x18, kHeader,
       T::kFrontEndStatistics},
      {CISP_CMD_ORVAK_CH_AE_WINDOW_PARAM_GET, &L::StatWindowGetCmd, 0x10, 0x18,
       T::kFrontEndStatistics},
      {CISP_CMD_ORVAK_CH_AWB_WINDOW_PARAM_GET, &L::StatWindowGetCmd, 0x10, 0x18,
       T::kFrontEndStatistics},
      {CISP_CMD_ORVAK_CH_AWB_WINDOW_PARAM_SET, &L::StatWindowSetCmd, 0x18, kHeader,
       T::kFrontEndStatistics},
      {CISP_CMD_ORVAK_CH_AF_WINDOW_PARAM_GET, &L::AfWindowGetCmd, 0x10, 0x18,
       T::kFrontEndStatistics},
      {CISP_CMD_ORVAK_CH_AF_WINDOW_PARAM_SET, &L::AfWindowSetCmd, 0x18, kHeader, T::kNone},
      {CISP_CMD_ORVAK_CH_AF_WINDOW_WEIGHT_SET, &L::AfWindowWeightSetCmd, 0x1C, kHeader, T::kNone},
      {CISP_CMD_ORVAK_CH_AF_WINDOW_FD_CONFIG, &L::AfFdConfigCmd, 0x10, 0x10,
       T::kFrontEndStatistics},
      {CISP_CMD_ORVAK_CH_AF_WINDOW_FLOATING_CONFIG, &L::AfFloatingConfigCmd, 0x0E, kHeader,
       T::kFrontEndStatistics},
      {CISP_CMD_ORVAK_CH_AF_FOCUS_NOW, &L::AfFocusNowCmd, 44, 44, T::kNone},
      {CISP_CMD_ORVAK_CH_AF_MASTER_SLAVE_APS_FOCUS_ENABLE, &L::AfApsMasterSlaveCmd, 0x0D, kHeader,
       T::kFocus},
      {CISP_CMD_ORVAK_CH_AF_MASTER_SLAVE_CONTRAST_FOCUS_ENABLE, &L::AfContrastMasterSlaveCmd, 0x0D,
       kHeader, T::kFocus},
      {CISP_CMD_ORVAK_CH_FOCUS_SLAVE_POS_GET, &L::FocusSlaveGetCmd, kHeader, 0x10, T::kFocus},
      {CISP_CMD_ORVAK_CH_FOCUS_SLAVE_DIST_GET, &L::FocusSlaveGetCmd, kHeader, 0x10, T::kFocus},
      {CISP_CMD_ORVAK_CH_FOCUS_MULTICAM_BEHAVIOR_SET, &L::FocusMultiCamBehaviorSetCmd, 0x10,
       kHeader, T::kFocus},
      {CISP_CMD_ORVAK_CH_FESTAT_CONFIG_GET, &L::StatConfigGetCmd, kHeader, 0x18,
       T::kFrontEndStatistics},
      {CISP_CMD_ORVAK_CH_TILE_REGION_SET, &L::TileRegionSetCmd, 0x18, kHeader,
       T::kFrontEndStatistics},
      {CISP_CMD_ORVAK_CH_COLOR_LSC_TABLE_SET, &L::LensShadingTableSetCmd, kHeader, kHeader,
       T::kLensShading},
      {CISP_CMD_ORVAK_CH_CSC_CONFIG_SET, &L::CscConfigSetCmd, 0x0C + 54, kHeader,
       T::kFrontEndStatistics},
      {CISP_CMD_ORVAK_CH_CSC_CONFIG_GET, &L::CscConfigGetCmd, kHeader, 0x0C + 54,
       T::kFrontEndStatistics},
      {CISP_CMD_ORVAK_CH_CSC2_CONFIG_SET, &L::Csc2ConfigSetCmd, 0x35, kHeader,
       T::kFrontEndStatistics},
      {CISP_CMD_ORVAK_CH_CSC2_CONFIG_GET, &L::Csc2ConfigGetCmd, kHeader, 0x35,
       T::kFrontEndStatistics},
      {CISP_CMD_ORVAK_CH_COLOR_HIST_CONFIG_SET, &L::ColorHistConfigSetCmd, 0x46, kHeader,
       T::kFrontEndStatistics},
      {CISP_CMD_ORVAK_CH_COLOR_HIST_CONFIG_GET, &L::ColorHistConfigGetCmd, kHeader, 0x46,
       T::kFrontEndStatistics},
      {CISP_CMD_ORVAK_CH_CSC_GAMMA_SET, &L::CscGammaSetCmd, 0x0C + 2 * 257, kHeader,
       T::kFrontEndStatistics},
      // The histogram is copied into the message at a later frame: the host's room must hold it.
      {CISP_CMD_ORVAK_CH_COLOR_HIST_CAPTURE, &L::ColorHistCaptureCmd, 0x10,
       kHeader + kColorHistogramBytes, T::kFrontEndStatistics},
      {CISP_CMD_ORVAK_CH_STATPIXELDMAOUTPUT_SOURCE_SET, &L::StatPixelOutputSourceSetCmd, 0x10,
       kHeader, T::kFrontEndStatistics},
      {CISP_CMD_ORVAK_CH_STATPIXELDMAOUTPUT_INFO_GET, &L::StatPixelOutputInfoGetCmd, 0x10, 0x24,
       T::kNone},
      // Filters past 1 are taken without effect; the nine coefficients follow the filter's value.
      {CISP_CMD_ORVAK_CH_AFFILTER_COEFF_SET, &L::AfFilterCoeffCmd, sizeof(sCIspCmdChAfFilterCoeff),
       kHeader, T::kFrontEndStatistics},
      {CISP_CMD_ORVAK_CH_AFFILTER_COEFF_GET, &L::AfFilterCoeffCmd, 0x12,
       sizeof(sCIspCmdChAfFilterCoeff), T::kFrontEndStatistics},
      {CISP_CMD_ORVAK_CH_EDGE_MAP_CONFIGURE, &L::EdgeMapConfigureCmd, 0x14, 0x3C,
       T::kFrontEndStatistics},
      {CISP_CMD_ORVAK_CH_AFHORZFILT_COEFF_SET, &L::AfHorzFilterCoeffSetCmd,
       sizeof(sCIspCmdChAfHorzFilterCoeff), kHeader, T::kFrontEndStatistics},

      {CISP_CMD_ORVAK_CH_AFHORZFILT_ENABLE_SET, &L::AfHorzFilterEnableSetCmd, 0x10, kHeader,
       T::kFrontEndStatistics},
      {CISP_CMD_ORVAK_CH_AFHORZFILT_SUMMODE_SET, &L::AfHorzFilterSumModeSetCmd, 0x12, kHeader,
       T::kFrontEndStatistics},
      {CISP_CMD_ORVAK_CH_AFHORZFILT_THD_SET, &L::AfHorzFilterThresholdSetCmd, 0x14, kHeader,
       T::kFrontEndStatistics},
      {CISP_CMD_ORVAK_CH_RAW_AVERAGE_ENABLE, &L::RawAverageEnableCmd, 0x0D, kHeader,
       T::kFrontEndStatistics},
      {CISP_CMD_ORVAK_CH_ROW_COL_SUM_WINDOW_PARAM_SET, &L::RowColumnSumWindowSetCmd, 0x14, kHeader,
       T::kFrontEndStatistics},
      {CISP_CMD_ORVAK_CH_ROW_COL_SUM_ENABLE, &L::RowColumnSumEnableCmd, 0x0D, kHeader,
       T::kFrontEndStatistics},
      {CISP_CMD_ORVAK_CH_LOCAL_HISTOGRAM_ENABLE, &L::LocalHistogramEnableCmd, 0x0D, kHeader,
       T::kNone},
      {CISP_CMD_ORVAK_CH_FLASH_LSC_TABLE_SET, &L::FlashLscTableSetCmd, kHeader, kHeader,
       T::kBayerProcessing},
      {CISP_CMD_ORVAK_CH_TEMPORAL_FILTER_START, &L::TemporalFilterStartCmd, kHeader, kHeader,
       T::kImageFlow},
      {CISP_CMD_ORVAK_CH_TEMPORAL_FILTER_STOP, &L::TemporalFilterStopCmd, kHeader, kHeader,
       T::kNone},
      {CISP_CMD_ORVAK_CH_MOTION_HISTORY_START, &L::MotionHistoryCmd, kHeader, kHeader, T::kNone},
      {CISP_CMD_ORVAK_CH_MOTION_HISTORY_STOP, &L::MotionHistoryCmd, kHeader, kHeader, T::kNone},
      {CISP_CMD_ORVAK_CH_TEMPORAL_FILTER_CONFIG_SET, &L::NoEffectCmd, kHeader, kHeader, T::kNone},
      {CISP_CMD_ORVAK_CH_TEMPORAL_FILTER_CONFIG_GET, &L::NoEffectCmd, kHeader, kHeader, T::kNone},
      {CISP_CMD_ORVAK_CH_TEMPORAL_FILTER_GAIN_SET, &L::NoEffectCmd, kHeader, kHeader, T::kNone},
      {CISP_CMD_ORVAK_CH_TEMPORAL_FILTER_GAIN_GET, &L::NoEffectCmd, kHeader, kHeader, T::kNone},
      {CISP_CMD_ORVAK_CH_MOTION_LUT_SET, &L::NoEffectCmd, kHeader, kHeader, T::kNone},
      {CISP_CMD_ORVAK_CH_MOTION_LUT_GET, &L::NoEffectCmd, kHeader, kHeader, T::kNone},
      {CISP_CMD_ORVAK_CH_LUMA_LUT_SET, &L::NoEffectCmd, kHeader, kHeader, T::kNone},
      {CISP_CMD_ORVAK_CH_LUMA_LUT_GET, &L::NoEffectCmd, kHeader, kHeader, T::kNone},
      {CISP_CMD_ORVAK_CH_TNR_MODE_SET, &L::NoEffectCmd, kHeader, kHeader, T::kNone},
      {CISP_CMD_ORVAK_CH_TNR_MODE_GET, &L::NoEffectCmd, kHeader, kHeader, T::kNone},
      {CISP_CMD_ORVAK_CH_TNR_INTERPOLATION_ENABLE, &L::NoEffectCmd, kHeader, kHeader, T::kNone},
      {CISP_CMD_ORVAK_CH_TNR_AVERAGE_START, &L::TnrAverageCmd, 0x10, kHeader,
       T::kNoiseColourProcessing},
      {CISP_CMD_ORVAK_CH_TNR_AVERAGE_STOP, &L::TnrAverageCmd, kHeader, kHeader,
       T::kNoiseColourProcessing},
      {CISP_CMD_ORVAK_CH_TEMPORAL_FILTER_ENABLE, &L::TemporalFilterSwitchCmd, kHeader, kHeader,
       T::kNoiseColourProcessing},
      {CISP_CMD_ORVAK_CH_TEMPORAL_FILTER_DISABLE, &L::TemporalFilterSwitchCmd, kHeader, kHeader,
       T::kNoiseColourProcessing},
      {CISP_CMD_ORVAK_CH_TNR_AVERAGE_FRAME_COUNT_SET, &L::TnrAverageCmd, 0x10, kHeader,
       T::kNoiseColourProcessing},
      {CISP_CMD_ORVAK_CH_TNR_LSC_GAIN_SET, &L::NoEffectCmd, kHeader, kHeader, T::kNone},
      {CISP_CMD_ORVAK_CH_TNR_CORE_PARAM_SET, &L::NoEffectCmd, kHeader, kHeader, T::kNone},
      {CISP_CMD_ORVAK_CH_TNR_ALG_SET, &L::NoEffectCmd, kHeader, kHeader, T::kNone},
      {CISP_CMD_ORVAK_CH_TNR_TURNING_PARAM_SET, &L::NoEffectCmd, kHeader, kHeader, T::kNone},
      {CISP_CMD_ORVAK_CH_CTF_PARAM_SET, &L::CtfParamSetCmd, 0x4C, kHeader, T::kAlgoControl},
      {CISP_CMD_ORVAK_CH_BINNING_COMPENSATION_FILTER_START, &L::NoEffectCmd, kHeader, kHeader,
       T::kNone},
      {CISP_CMD_ORVAK_CH_BINNING_COMPENSATION_FILTER_STOP, &L::NoEffectCmd, kHeader, kHeader,
       T::kNone},
      {CISP_CMD_ORVAK_CH_BINNING_COMPENSATION_FILTER_MANUAL_MODE_SET, &L::NoEffectCmd, kHeader,
       kHeader, T::kNone},
      {CISP_CMD_ORVAK_CH_SNF_START, &L::SnfSwitchCmd, kHeader, kHeader, T::kBayerProcessing},
      {CISP_CMD_ORVAK_CH_SNF_STOP, &L::SnfSwitchCmd, kHeader, kHeader, T::kBayerProcessing},
      {CISP_CMD_ORVAK_CH_SNF_SET, &L::SnfSetCmd, 0x0D, kHeader, T::kBayerProcessing},
      {CISP_CMD_ORVAK_CH_SNF_GET, &L::SnfGetCmd, kHeader, 0x0D, T::kBayerProcessing},
      // The scale, then the 257 gains of the radial table.
      {CISP_CMD_ORVAK_CH_SNF_RADIAL_GAIN_SET, &L::SnfRadialGainSetCmd, 0x0E + 2 * 257, kHeader,
       T::kBayerProcessing},
      {CISP_CMD_ORVAK_CH_SNF_NOISE_MODEL_SET, &L::NoEffectCmd, kHeader, kHeader, T::kNone},
      {CISP_CMD_ORVAK_CH_DPC_ENABLE, &L::DpcEnableCmd, 0x0D, kHeader, T::kBayerProcessing},
      {CISP_CMD_ORVAK_CH_DPC_LUX2KNOB_TABLE_SET, &L::NoEffectCmd, kHeader, kHeader, T::kNone},
      {CISP_CMD_ORVAK_CH_DPC_KNOB2SETTINGS_TABLE_SET, &L::NoEffectCmd, kHeader, kHeader, T::kNone},
      {CISP_CMD_ORVAK_CH_DPC_CTRLVALUE_OVERRIDE, &L::DpcOverrideCmd, 0x11, kHeader,
       T::kDefectPixels},
      {CISP_CMD_ORVAK_CH_DPC_MAX_DYN_COUNT_OVERRIDE, &L::DpcOverrideCmd, 0x11, kHeader,
       T::kDefectPixels},
      {CISP_CMD_ORVAK_CH_DPC_DYN_THRESHOLD0_OVERRIDE, &L::DpcOverrideCmd, 0x15, kHeader,
       T::kDefectPixels},
      {CISP_CMD_ORVAK_CH_DPC_DYN_THRESHOLD1_OVERRIDE, &L::DpcOverrideCmd, 0x15, kHeader,
       T::kDefectPixels},
      {CISP_CMD_ORVAK_CH_DPC_DESP_THRESHOLD0_OVERRIDE, &L::DpcOverrideCmd, 0x15, kHeader,
       T::kDefectPixels},
      {CISP_CMD_ORVAK_CH_DPC_DESP_THRESHOLD1_OVERRIDE, &L::DpcOverrideCmd, 0x15, kHeader,
       T::kDefectPixels},
      {CISP_CMD_ORVAK_CH_DPC_MAX_CORNER_OVERRIDE, &L::DpcOverrideCmd, 0x11, kHeader,
       T::kDefectPixels},
      {CISP_CMD_ORVAK_CH_DPC_MAX_EDGE_OVERRIDE, &L::DpcOverrideCmd, 0x11, kHeader,
       T::kDefectPixels},
      {CISP_CMD_ORVAK_CH_DPC_MAX_CENTER_OVERRIDE, &L::DpcOverrideCmd, 0x11, kHeader,
       T::kDefectPixels},
      {CISP_CMD_ORVAK_CH_DPC_CORRECTION_MODE_SET, &L::DpcOverrideCmd, 0x0D, kHeader,
       T::kDefectPixels},
      {CISP_CMD_ORVAK_CH_DPC_START, &L::DpcTaskCmd, kHeader, kHeader, T::kDefectPixels},
      {CISP_CMD_ORVAK_CH_DPC_STOP, &L::DpcTaskCmd, kHeader, kHeader, T::kDefectPixels},
      {CISP_CMD_ORVAK_CH_FOCUSPIXEL_ENABLE, &L::FocusPixelEnableCmd, 0x10, kHeader,
       T::kAlgoControl},
      {CISP_CMD_ORVAK_CH_RAW_PDP_ENABLE, &L::RawPdpEnableCmd, 0x0D, kHeader, T::kAlgoControl},
  };
  // Several ids share a handler, and some of those rows differ in nothing but the id: CNR_START
  // and CNR_STOP both give CnrSwitchCmd with the same ends and target. The row passes no flag
  // along, so such a handler has to look at the call's id to know which command it got. The rows
  // hold pointers to members, not bound objects, so one table serves all controllers of this
  // class, and Dispatch is given the controller to act on.
  static constexpr CCommandTable kCommands{kRows};
  // The reference stays valid after the return because rows and table are both static. Both are
  // also constexpr, so they are built at compile time: there is no first-call setup to guard
  // between threads, and nothing can alter a row at run time.
  return kCommands;
}

// Ends in one of three ways: -1 when a tabled command names a channel without a record, the base
// layer's answer when the id has no row, and otherwise the result that Dispatch reports. The
// status is written before anything is checked, so the pointer must be valid on all three paths.
// It starts as done, and a handler or the base layer that wants another status has to overwrite
// it.
int CDSControllerSule::ChannelCommand(sCIspCmdHeader* message, uint32_t length, uint32_t* replyRoom,
                                      uint32_t* status, bool internal) {
  *status = kCIspCmdStatusDone;
  // The call holds the caller's pointers, not copies of what they point to. That is how a handler
  // can take it by const reference and still write its reply and its status where the host finds
  // them. The call itself lives on this stack frame, so a handler that needs the message at a
  // later frame has to keep the message pointer and not a reference to the call.
  const sCommandCall call{message, length, replyRoom, status, internal};
  // The channel is checked here only for ids that have a row; for the others the base layer judges
  // the channel itself. The test comes before Dispatch so that handlers can use Record() without
  // looking for null, as BufferInfoSetGetCmd does. It also covers the rows with target kNone, for
  // which no part is named, and the ones that go to NoEffectCmd: an ignored command on an unknown
  // channel still fails.
  if (SuleCommands().Find(call.Id()) != nullptr &&
      Record(call.Message<sCIspCmdChHeader>().channel) == nullptr) {
    // Logs the channel word as it came in the message, before any mapping to an index, so the line
    // can be matched with what the host sent. The width of 4 counts the 0x, so an id of 5 prints
    // as 0x05 and longer ids print in full.
    VRM_ERROR("[%s] CMD = %#04x: no channel 0x%x\n", Name(), call.Id(),
              call.Message<sCIspCmdChHeader>().channel);
    // Nothing has run at this point and the status still says done, so the return value alone
    // tells the caller that the command was turned down. The base layer is not tried either.
    return -1;
  }
  // Outcome and result are separate because a handler may return any int, -1 included. The result
  // alone could not tell a command that failed here from one that this layer does not know.
  const sCommandResult answer = SuleCommands().Dispatch(*this, call);
  // Only a missing row leads down to the base layer. A command that has a row but is refused, for
  // instance because its target is absent, ends here with that refusal, so the base layer cannot
  // carry it out behind this layer's back.
  if (answer.outcome == eCommandOutcome::kNotInLayer) {
    // The base layer gets false here, not the caller's internal flag, so that flag reaches this
    // layer's handlers through the call but goes no deeper. Message, length, reply room and status
    // are passed on as they came.
    return CDSControllerBase::ChannelCommand(message, length, replyRoom, status, false);
  }
  // Covers both a handler that ran and a command refused before its handler; the caller sees a
  // single int for either.
  return answer.result;
}

// Tells whether the part that a row names exists right now, without creating or changing anything.
// Statistics, defect pixels and vision resize are looked up per channel, while the parts of the
// image flow are the same for all channels. Handlers use these parts without testing for null, so
// an answer of true has to mean that the pointer the handler will follow is set.
bool CDSControllerSule::CommandTargetPresent(eCommandTarget target,
                                             const sCommandCall& call) const {
  // The message carries a channel word, which ChannelIndex turns into a position in suleInfo. The
  // word itself must not be used as an index, and the result is still compared with the channel
  // count before it is used.
  const uint32_t channel = ChannelIndex(call.Message<sCIspCmdChHeader>().channel);
  // Null stands for every reason why there is no per-channel info: an index past the end, or an
  // array that is not there. With two channels, indexes 0 and 1 give an entry and 2 gives null.
  // The bound is tested before the address is formed, and the three per-channel cases below then
  // need a single null test.
  const sDSCChannelInfoSule* sule =
      channel < ChannelCount() && suleInfo != nullptr ? &suleInfo[channel] : nullptr;
  switch (target) {
    // Looks at the primary statistics filter only. A handler with this target that also uses
    // something else from the channel's info has to test that for itself.
    case eCommandTarget::kFrontEndStatistics:
      return sule != nullptr && sule->primaryStatFilter != nullptr;
    // Asked for by the DPC override, correction mode, start and stop rows. DPC_ENABLE names
    // kBayerProcessing instead, so it can go through on a channel that has no dpcFilter.
    case eCommandTarget::kDefectPixels:
      return sule != nullptr && sule->dpcFilter != nullptr;
    // Needed by the crop and output rows of the raw resize. The enable row names kCapture, so a
    // missing visionResize does not stop the command that switches the feature.
    case eCommandTarget::kVisionResize:
      return sule != nullptr && sule->visionResize != nullptr;
    // From here to kFingerOcclusion the channel plays no part. Two things can be missing, the flow
    // itself or the stage within it, and the flow is tested first because the getter is called
    // through it.
    case eCommandTarget::kBayerProcessing:
      return imageFlow != nullptr && imageFlow->AlgoBayerProcGet() != nullptr;
    case eCommandTarget::kNoiseColourProcessing:
      return imageFlow != nullptr && imageFlow->AlgoNoiClrProcGet() != nullptr;
    case eCommandTarget::kBackEndScaling:
      return imageFlow != nullptr && imageFlow->AlgoBESProcGet() != nullptr;
    // The detector is optional within the flow: a flow can exist while FODGet() gives null, and
    // then the enable and the query are both turned down.
    case eCommandTarget::kFingerOcclusion:
      return imageFlow != nullptr && imageFlow->FODGet() != nullptr;
    // Takes in the targets that the base layer knows, among them kNone, kCapture, kExposure,
    // kAlgoControl and kImageFlow. A new target that belongs to this generation needs its own case
    // above. Without one it lands here, and because of the default the compiler does not warn
    // about the enumerator left out.
    default:
      return CDSControllerBase::CommandTargetPresent(target, call);
  }
}

// Reports success and touches nothing. For the get commands that share it, such as TNR_MODE_GET,
// this means that the message goes back with the bytes the host put in it, and with the status
// that ChannelCommand set to done.
int CDSControllerSule::NoEffectCmd(const sCommandCall& /*call*/) { return 0; }

// Records the mode for the algorithm control and then lets the base layer carry out the same
// command, whose answer becomes the result. The property is written first and is not taken back if
// the base layer fails. The handler uses algoControl without a null test because its row names
// kAlgoControl.
int CDSControllerSule::AeModeSetCmd(const sCommandCall& call) {
  // Two bytes at 0x0C end at 0x0E, which is the request end in this command's row; a wider read
  // would need a larger end there.
  uint16_t mode = 0;
  // Copied byte by byte because the payload is reached through a plain byte offset; memcpy asks
  // for no alignment and breaks no aliasing rule.
  std::memcpy(&mode, reinterpret_cast<const uint8_t*>(call.message) + kHeader, sizeof mode);
  // The algorithm control is given the channel word from the message as it is, not the index that
  // CommandTargetPresent works out.
  const uint32_t word = call.Message<sCIspCmdChHeader>().channel;
  // Folds the mode into a switch: mode 1 writes 1, while 0, 2 and any other value write 0. Unknown
  // modes are therefore not refused here, and the base layer still sees the original number in the
  // message.
  algoControl->PropertyWrite(word, 0x140E, mode == 1 ? 1 : 0);
  // Having a row keeps this id from falling through to the base layer, so the handler has to pass
  // it on itself. The class name in the call matters: a plain ChannelCommand would find the row
  // again, come back here and never end.
  return CDSControllerBase::ChannelCommand(call.message, call.length, call.replyRoom, call.status,
                                           false);
}

// Question and answer share one structure in the message. The row therefore asks for its full size
// both as request and as reply room, which lets the callee read its input and fill in the result
// in place.
int CDSControllerSule::BufferInfoSetGetCmd(const sCommandCall& call) {
  // The record is passed on without a null test, which holds because ChannelCommand has already
  // turned away channels that have none. Calling this handler by another path would lose that
  // guarantee.
  OutputBufferInfoGet(Record(call.Message<sCIspCmdChHeader>().channel),
                      &call.Message<sCIspCmdOutputBufferInfoGet>());
  // The result is 0 whatever the lookup found, so the host has to learn the details from the
  // structure and not from the return value.
  return 0;
}

}  // namespace irisk
