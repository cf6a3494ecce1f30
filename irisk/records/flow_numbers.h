// The numbers by which the image flow wires a channel's graph: which filter's array of pipes and
// pools an index selects, how long each array is, what each output, input and pool index of a
// filter carries, and the identifiers of the host-supplied pools. A filter binds its own pins by
// these numbers, and the flow builds and binds the graph by them, so the two cannot disagree.
//
// Names that a filter's own description does not give are this header's, in the same style; each
// such group says so.
#pragma once

#include <cstdint>

namespace irisk {

/// Selects a filter's array in a channel's pipe table and in its pool table.
enum eImageFlowFilter : uint32_t {
  FILTER_IC = 0,  // the capture filter
  FILTER_AE = 1,
  FILTER_AF = 2,
  FILTER_AWB = 3,
  FILTER_LSC = 4,
  FILTER_TIMEMACHINE = 5,  // the frame history
  FILTER_TONECURVE = 6,
  FILTER_DPC = 7,
  FILTER_LTM = 8,
  FILTER_PDAF = 9,
  FILTER_DEPTHHIST = 10,
  FILTER_FESTAT = 11,
  FILTER_PDEPROC = 12,
  FILTER_PCEALGO = 13,
  // 14 is reserved.
  FILTER_BEFDPROC = 15,
  FILTER_VIDEOFLOW = 16,
  // 17 is reserved.
  FILTER_STILLFLOW = 18,
  FILTER_ALGOCONTROL = 19,
  FILTER_ISPENGINE = 20,
  FILTER_USERAGENT = 21,
  FILTER_FOD = 22,
  FILTER_VISRESIZE = 23,
  FILTER_FDDCN = 24,
  FILTER_ADDCN = 25,
  FILTER_QELTDCN = 26,
  FILTER_KEY = 27,
  // 28 is reserved.
  FILTER_VIO = 29,
  FILTER_NCC = 30,
  FILTER_AFEPROC = 31,
  FILTER_BLURM = 32,
};

inline constexpr unsigned kFilterCount = 33;

struct sFilterArrays {
  uint8_t pipes;  // entries of the filter's pipe array; 0: the flow makes none
  uint8_t pools;
};

/// The length of each filter's arrays, as channel set-up allocates them.
inline constexpr sFilterArrays kFilterArrays[kFilterCount] = {
    {14, 13},  // FILTER_IC
    {1, 1},    // FILTER_AE
    {2, 1},    // FILTER_AF
    {2, 2},    // FILTER_AWB
    {1, 1},    // FILTER_LSC
    {8, 3},    // FILTER_TIMEMACHINE
    {2, 1},    // FILTER_TONECURVE
    {1, 1},    // FILTER_DPC
    {1, 1},    // FILTER_LTM
    {2, 1},    // FILTER_PDAF
    {1, 1},    // FILTER_DEPTHHIST
    {7, 2},    // FILTER_FESTAT
    {7, 12},   // FILTER_PDEPROC
    {2, 0},    // FILTER_PCEALGO
    {0, 0},    // 14
    {3, 3},    // FILTER_BEFDPROC
    {7, 28},   // FILTER_VIDEOFLOW
    {0, 0},    // 17
    {7, 28},   // FILTER_STILLFLOW, only when the flow has a still flow
    {18, 5},   // FILTER_ALGOCONTROL
    {2, 0},    // FILTER_ISPENGINE
    {3, 0},    // FILTER_USERAGENT
    {1, 0},    // FILTER_FOD
    {3, 4},    // FILTER_VISRESIZE
    {2, 0},    // FILTER_FDDCN
    {2, 0},    // FILTER_ADDCN
    {1, 0},    // FILTER_QELTDCN
    {1, 1},    // FILTER_KEY
    {0, 0},    // 28
    {1, 1},    // FILTER_VIO
    {1, 0},    // FILTER_NCC
    {1, 2},    // FILTER_AFEPROC
    {1, 0},    // FILTER_BLURM, only on a channel with the blur metric
};

// Outputs, by filter. An output's index is also the index of its pipe in the filter's array.

/// The capture filter's outputs. The names of 0, 3, 4, 6, 7, 10 and 13 are this header's.
enum eCICOutput : uint32_t {
  CIC_OUTPUT_FRAME = 0,  // "ICOut", to the frame history
  CIC_OUTPUT_STAT0 = 1,
  CIC_OUTPUT_STAT1 = 2,
  CIC_OUTPUT_NOTIFICATION = 3,  // the controller's notification pipe
  CIC_OUTPUT_LSC = 4,
  CIC_OUTPUT_LTM = 5,
  CIC_OUTPUT_FES = 6,
  CIC_OUTPUT_PDAF_FPC_AFE = 7,
  CIC_OUTPUT_VISIONRES = 8,
  CIC_OUTPUT_LC = 9,  // the lens controller
  CIC_OUTPUT_DEPTHHIST = 10,
  CIC_OUTPUT_PDE = 11,
  CIC_OUTPUT_AFEPROC = 12,
  CIC_OUTPUT_SINK = 13,  // only when the hardware kind is 2
};

/// The capture filter's inputs. Names other than `CIC_INPUT_AE` are this header's.
enum eCICInput : uint32_t {
  CIC_INPUT_AE = 0,
  CIC_INPUT_AF = 1,
  CIC_INPUT_AWB = 2,
  CIC_INPUT_REPROCESS = 3,  // the controller's reprocess pipe
  CIC_INPUT_LSC = 4,
  CIC_INPUT_MOTION = 7,
  CIC_INPUT_PDE_SAFETY = 9,
  CIC_INPUT_DEPTHHIST = 11,
};

inline constexpr unsigned kCICPools = 13;

/// The capture filter's pools. Names are this header's.
enum eCICPool : uint32_t {
  CIC_POOL_SENSOR_RAW = 0,  // dynamic id 3
  CIC_POOL_LOCAL_RAW = 1,
  CIC_POOL_SPLIT_PD_LOCAL = 2,
  CIC_POOL_STILL_LOCAL_RAW = 3,
  CIC_POOL_META = 4,       // "ICMeta", 30 x 10816 bytes
  CIC_POOL_BP_META = 5,    // dynamic id 0
  CIC_POOL_DYNAMIC_4 = 6,  // dynamic id 4, which no pool fills
  CIC_POOL_FEP_THUMB = 8,
  CIC_POOL_SPLIT_PD = 9,        // dynamic id 26
  CIC_POOL_FULL_RES_META = 10,  // dynamic id 8
  CIC_POOL_LOCAL_OPTIMIZED_RAW = 11,
  CIC_POOL_SENSOR_RAW_SIFR = 12,  // dynamic id 29
};

/// The frame history's outputs. The names of 0, 1 and 5 are this header's.
enum eCTimeMachineOutput : uint32_t {
  CTIMEMACHINE_OUTPUT_FRAME = 0,  // "TimeMachineOut", to algorithm control
  CTIMEMACHINE_OUTPUT_SINK = 1,
  CTIMEMACHINE_OUTPUT_LTM = 2,
  CTIMEMACHINE_OUTPUT_TONECURVE = 3,
  CTIMEMACHINE_OUTPUT_BES_STRIP_PROCESS = 4,
  CTIMEMACHINE_OUTPUT_PDE = 5,
  CTIMEMACHINE_OUTPUT_VISION_RESIZE = 6,
  CTIMEMACHINE_OUTPUT_SPD = 7,
};

/// The frame history's pools. Names are this header's.
enum eCTimeMachinePool : uint32_t {
  CTIMEMACHINE_POOL_FULL_RES_META = 0,  // dynamic id 8
  CTIMEMACHINE_POOL_META = 1,           // the flow's "TMMeta"
  CTIMEMACHINE_POOL_HUEMAP = 2,
};

enum eCPDAFOutput : uint32_t {
  CPDAF_OUTPUT_CAF = 0,  // "ICPDAFToCAF"; this header's name
  CPDAF_OUTPUT_AFEPROC = 1,
};

enum eCPDEProcOutput : uint32_t {
  CPDEPROC_OUTPUT_FRAME = 0,
  CPDEPROC_OUTPUT_IC = 1,
  CPDEPROC_OUTPUT_DEPTH = 2,
  CPDEPROC_OUTPUT_DEPTH_NORMALIZED = 3,
  CPDEPROC_OUTPUT_AEIR = 4,
  CPDEPROC_OUTPUT_PDAF = 5,
  CPDEPROC_OUTPUT_PCE_ALGO = 6,
};

/// The depth processor's pools. Names other than `CPDEPROC_POOL_QELT` and the two GMS pools are
/// this header's.
enum eCPDEProcPool : uint32_t {
  CPDEPROC_POOL_SHIFTS_12 = 0,  // dynamic ids 12-17, by the number in their names
  CPDEPROC_POOL_SHIFTS_13 = 1,
  CPDEPROC_POOL_SHIFTS_14 = 2,
  CPDEPROC_POOL_SHIFTS_15 = 3,
  CPDEPROC_POOL_SHIFTS_17 = 4,
  CPDEPROC_POOL_QELT = 5,
  CPDEPROC_POOL_SHIFTS_16 = 6,
  CPDEPROC_POOL_PCE_AF_DX = 7,  // the flow's "PCEAFDX"
  CPDEPROC_POOL_PCE_AF_SCORE = 8,
  CPDEPROC_POOL_DEPTH_META = 9,     // dynamic id 28
  CPDEPROC_POOL_GMS_LOOP_IN = 10,   // the calibration task's requests, "PCEALGOB"
  CPDEPROC_POOL_GMS_INTERNAL = 11,  // the rear portrait path's matched points
};

enum eCPCEAlgoProcOutput : uint32_t {
  CPCEALGOPROC_OUTPUT_IC = 0,
  CPCEALGOPROC_OUTPUT_PDEPROC = 1,
};

enum eCAlgoControlOutput : uint32_t {
  CALGOCONTROL_OUTPUT_LTM = 0,
  CALGOCONTROL_OUTPUT_FLOW = 1,
  CALGOCONTROL_OUTPUT_DPC_STAT = 2,
  CALGOCONTROL_OUTPUT_FPCAFE = 3,
  CALGOCONTROL_OUTPUT_RGBHIST = 4,
  CALGOCONTROL_OUTPUT_FLOW_STILL = 5,
  CALGOCONTROL_OUTPUT_AE = 6,
  CALGOCONTROL_OUTPUT_AF_STAT0 = 7,
  // 8 is never bound.
  CALGOCONTROL_OUTPUT_AWB = 9,
  CALGOCONTROL_OUTPUT_LSC = 10,
  CALGOCONTROL_OUTPUT_TME = 11,
  CALGOCONTROL_OUTPUT_PDE = 12,
  CALGOCONTROL_OUTPUT_DPM = 13,
  CALGOCONTROL_OUTPUT_FD_SINK = 14,
  CALGOCONTROL_OUTPUT_FOD = 15,
  CALGOCONTROL_OUTPUT_VISION_RESIZE = 16,
  CALGOCONTROL_OUTPUT_KEY = 17,
};

/// Algorithm control's inputs, with the group of `kAlgoControlInputGroup` that each lies in.
enum eCAlgoControlInputPin : uint32_t {
  CALGOCONTROL_INPUT_LTM = 0,
  CALGOCONTROL_INPUT_AWB = 1,
  CALGOCONTROL_INPUT_FE_AUX = 2,
  CALGOCONTROL_INPUT_TONECURVE = 3,
  CALGOCONTROL_INPUT_STAT = 4,
  CALGOCONTROL_INPUT_STAT_STILL = 5,
  CALGOCONTROL_INPUT_FRAME = 6,
  CALGOCONTROL_INPUT_FD = 7,
  CALGOCONTROL_INPUT_FD_CONFIG = 8,
  CALGOCONTROL_INPUT_STAT_HOLD = 9,
  // 10 is never bound.
  CALGOCONTROL_INPUT_3A_AUX = 11,
  CALGOCONTROL_INPUT_VISION = 12,
  CALGOCONTROL_INPUT_RELEASE = 13,
};

inline constexpr unsigned kAlgoControlInputs = 14;
inline constexpr uint8_t kAlgoControlInputGroup[kAlgoControlInputs] = {1, 1, 1, 1, 0, 0, 1,
                                                                       1, 1, 1, 1, 1, 1, 1};

/// Algorithm control's pools. Names are this header's.
enum eCAlgoControlPool : uint32_t {
  CALGOCONTROL_POOL_RGB_HIST = 0,  // the flow's "rgbHist2Tone"
  CALGOCONTROL_POOL_STATIC_DPC = 1,
  CALGOCONTROL_POOL_FD = 2,  // the face detector's output pool, or empty
  CALGOCONTROL_POOL_HPP_GAIN_GRID = 3,
  CALGOCONTROL_POOL_MESH_GRID = 4,
};

enum eCKeyPointOutput : uint32_t {
  CKEYPOINT_OUTPUT = 0,
};

enum eCKeyPointPool : uint32_t {
  CKEYPOINT_POOL_0 = 0,
};

/// The engine's acknowledgement pipes ("ISPEngeVFlowACK", "ISPEngeSFlowACK"). Names are this
/// header's.
enum eIspEngineOutput : uint32_t {
  ISPENGINE_OUTPUT_VFLOW_ACK = 0,
  ISPENGINE_OUTPUT_SFLOW_ACK = 1,
};

enum eBlurMOutput : uint32_t {
  BLURM_OUTPUT_PIN_CAF = 0,
};

/// The outputs of both flows; 4 to 6 are the video flow's own.
enum eFlowOutput : uint32_t {
  FLOWBASE_OUTPUT_FRAME = 0,
  FLOWBASE_OUTPUT_ALG_DATA = 1,
  FLOWBASE_OUTPUT_SYNC_BUF = 2,
  FLOWBASE_OUTPUT_RSCL_PRESCALE = 3,
  VFLOWWEXA_OUTPUT_PYR = 4,
  VFLOWWEXA_OUTPUT_VIO = 5,
  VFLOWWEXA_OUTPUT_BLURM = 6,
};

inline constexpr unsigned kFlowPools = 28;

/// The pools of both flows. Names other than the two `VFLOWWEXA_BUFFER_POOL_` are this header's.
enum eFlowPool : uint32_t {
  FLOW_POOL_PREVIEW = 0,             // dynamic id 1
  FLOW_POOL_PREVIEW_SCL1 = 1,        // dynamic id 9
  FLOW_POOL_CAPTURE_OUTPUT = 2,      // dynamic id 7
  FLOW_POOL_YCC_PROC_DMA = 3,        // dynamic id 6
  FLOW_POOL_RENDERED_RAW = 4,        // dynamic id 20
  FLOW_POOL_CAPTURE_OUTPUT_YCC = 5,  // dynamic id 19
  FLOW_POOL_ALGO = 6,                // the flow's "algoBuf"
  VFLOWWEXA_BUFFER_POOL_HITH = 8,
  FLOW_POOL_AFE_COMMON = 9,  // "AFECommonPool", shared by the flow's channels
  FLOW_POOL_DPC_STAT = 10,   // the flow's "VFlowDPCStat"
  VFLOWWEXA_BUFFER_POOL_CTF = 11,
  FLOW_POOL_PDE = 15,
  FLOW_POOL_DOWNSCALE_RAW = 16,
  FLOW_POOL_VIS_SDET_KEY = 17,
  FLOW_POOL_RAW_PROC = 18,  // dynamic id 5
  FLOW_POOL_IR_PDE = 19,    // "IRPDE" on the boards that have it, else empty
  FLOW_POOL_SBS_LOW = 20,
  FLOW_POOL_SBS_HIGH = 21,
  FLOW_POOL_AUXSCL_PYR_Y = 22,
  FLOW_POOL_AUXSCL_PYR_UV = 23,
  FLOW_POOL_AUXSCL_PYR_SCALE0 = 24,  // the video flow only
  FLOW_POOL_CAPTURE_PDC_RAW = 25,    // dynamic id 22, the still flow only
  FLOW_POOL_CAPTURE_FPC_DATA = 26,   // dynamic id 23, the still flow only
  FLOW_POOL_CLR_BE_TILE = 27,
};

enum eCISPEngineAgentOutput : uint32_t {
  CISPENGINEAGENT_OUTPUT_FRAME = 0,
};

enum eVioOutput : uint32_t {
  VIO_OUTPUT_PIN_0 = 0,
};

enum eVioPool : uint32_t {
  VIO_POOL_RAW = 0,  // dynamic id 24; this header's name
};

enum eCBEFDProcessorOutput : uint32_t {
  CBEFDPROCESSORWEXA_OUTPUT_0 = 0,
};

enum eCBEFDProcessorPool : uint32_t {
  CBEFDPROCESSORWEXA_POOL_OUTPUT = 0,  // dynamic id 2; this header's name
};

enum eCFEStatOutput : uint32_t {
  CFESTAT_OUTPUT_AE = 0,
  CFESTAT_OUTPUT_AF = 1,
  CFESTAT_OUTPUT_AWB = 2,
  CFESTAT_OUTPUT_HDR = 3,
  // 4 is never made.
  CFESTAT_OUTPUT_LSC = 5,
  CFESTAT_OUTPUT_FOD = 6,
};

enum eCFEStatPool : uint32_t {
  CFESTAT_POOL_STATS = 0,
};

enum eCAFEProcOutput : uint32_t {
  CAFEPROC_OUTPUT_PDAF = 0,
};

enum eCAFEProcPool : uint32_t {
  CAFEPROC_POOL_AFE = 0,       // "AFECommonPool"
  CAFEPROC_POOL_FPC_DATA = 1,  // dynamic id 23; this header's name
};

enum eFODOutput : uint32_t {
  FOD_OUTPUT_RESULT = 0,
};

enum eCVisionResizeOutput : uint32_t {
  CVISIONRESIZE_OUTPUT_0 = 0,
  CVISIONRESIZE_OUTPUT_1 = 1,
  CVISIONRESIZEWEXA_OUTPUT_VHDR = 2,
};

/// The vision resizer's pools. Names are this header's.
enum eCVisionResizePool : uint32_t {
  CVISIONRESIZE_POOL_DOWNSCALE_RAW = 0,  // the flow's "DownScaleRaw"
  CVISIONRESIZE_POOL_RAW = 2,            // dynamic id 21
  CVISIONRESIZE_POOL_VHDR_REG_RAW = 3,
};

enum eCNCCProcOutput : uint32_t {
  CNCCPROC_OUTPUT_PIN_0 = 0,
};

enum eCFDDcnProcOutput : uint32_t {
  CFDDCNPROC_OUTPUT_FRAME = 0,
  CFDDCNPROC_OUTPUT_FRAME_D = 1,
};

enum eCDcnProcOutput : uint32_t {
  CDCNPROC_OUTPUT_0 = 0,
  CDCNPROC_OUTPUT_1 = 1,
};

enum eCQeltDcnProcOutput : uint32_t {
  CQELTDCNPROC_OUTPUT_FRAME = 0,
};

enum eCMotionCapturePool : uint32_t {
  CMOTIONCAPTURE_POOL_FRAME = 0,
};
/// The flow's motion pools: the frame pool, a slot not used, and the input's pool.
inline constexpr uint32_t kMotionCaptureInPool = 2;
inline constexpr uint32_t kMotionCapturePools = 3;

/// The sink's inputs of one channel (group 0). Names are this header's.
enum eCSyncSinkInput : uint32_t {
  CSYNCSINK_INPUT_VIDEO = 0,  // "VFlowFrameOut"
  CSYNCSINK_INPUT_FD = 1,     // "Algo2FDSink"
  CSYNCSINK_INPUT_PDE = 2,    // "PDE2Sink"
  CSYNCSINK_INPUT_TIMEMACHINE = 3,
  CSYNCSINK_INPUT_STILL = 4,  // "SFlowFrameOut"
  CSYNCSINK_INPUT_USER_AGENT = 5,
  CSYNCSINK_INPUT_VIO = 6,
  CSYNCSINK_INPUT_IC = 7,  // "ICSink", when it exists
};

inline constexpr unsigned kSyncSinkInputsPerChannel = 8;

/// The flow's inputs that the controller binds its own pipes to.
/// Names are this header's.
enum eCImageFlowInput : uint32_t {
  CIMAGEFLOW_INPUT_REPROCESS = 0,        // "PipeReprocess", to the capture filter's input 3
  CIMAGEFLOW_INPUT_OFFLINE_FD = 1,       // "PipeOfflineFD"
  CIMAGEFLOW_INPUT_ENGINE_AGENT = 2,     // to the engine agent's input 0
  CIMAGEFLOW_INPUT_GENERAL_PROCESS = 3,  // "GeneralProcessPipe", to the frame history's input 1
  CIMAGEFLOW_INPUT_USER_AGENT = 4,       // "UserAgentGPGP", to the engine agent's input 1
  CIMAGEFLOW_INPUT_OFFLINE_FD_DCN = 5,   // "PipeOfflineFDDcn"
};

/// The rear cameras' channels; 2 and 3 are the front cameras.
enum eImageFlowCamera : uint32_t {
  CIMAGEFLOW_RCAM_WIDE = 0,
  CIMAGEFLOW_RCAM_TELE = 1,
  CIMAGEFLOW_RCAM_SWIDE = 4,
  CIMAGEFLOW_RCAM_DEPTH = 5,
};

// Host-supplied pools. The controller creates a channel's dynamic pools by kind, and the flow
// places each into its pool table by the same number.

inline constexpr unsigned kPoolKinds = 30;
inline constexpr uint32_t kPoolIdStride = 32;  // pool id = channel x 32 + kind

/// A dynamic pool's kind, with the name its pool is given.
enum CImageFlowDynamicPooID : uint32_t {
  kPoolBPMeta = 0,
  kPoolPreview = 1,
  kPoolBPFaceDet = 2,
  kPoolSensorRaw = 3,
  kPoolStatPixelOutput = 4,  // no pool of this kind is made; this header's name
  kPoolRawProc = 5,
  kPoolYCCProcDMA = 6,
  kPoolCaptureOutput = 7,
  kPoolFullResMeta = 8,
  kPoolPreviewScl1 = 9,
  kPoolReserved10 = 10,
  kPoolReserved11 = 11,
  kPoolPDEShifts12 = 12,
  kPoolPDEShifts13 = 13,
  kPoolPDEShifts14 = 14,
  kPoolPDEShifts15 = 15,
  kPoolPDEShifts16 = 16,
  kPoolPDEShifts17 = 17,
  kPoolRawProc2 = 18,  // also named "RawProc"
  kPoolCaptureOutputYCC = 19,
  kPoolRenderedRaw = 20,
  kPoolVisionResizeRaw = 21,
  kPoolCapturePDCRaw = 22,
  kPoolCaptureFPCData = 23,
  kPoolVIORaw = 24,
  kPoolZaZudSeg = 25,
  kPoolSplitPD = 26,
  kPoolReserved27 = 27,
  kPoolDepthMeta = 28,
  kPoolSensorRawSIFR = 29,
};

constexpr uint32_t PoolId(uint32_t channel, CImageFlowDynamicPooID kind) {
  return channel * kPoolIdStride + kind;
}

/// A bit of a channel's `localRawPools` mask, and the index of a common local-raw set. With bit 0
/// or bit 2 set the channel takes its local raw buffers from the common sets, otherwise from its
/// own pools.
enum eLocalRawPool : uint32_t {
  RAW_POOL_COMMON_DUAL_PRIME = 0,
  RAW_POOL_COMMON_DUAL_PRIME_STILL = 1,
  RAW_POOL_COMMON_SLAVE_SHARE = 2,
  RAW_POOL_OWN = 4,  // this header's name; the mask after construction
};

inline constexpr unsigned kCommonLocalRawSets = 3;

/// `rawOutMode`, the channel's flow type, as the flow's streaming mode (0-4). Mode 0 runs every
/// register bank in operation mode 0; the generation-12 controller chooses 3 when it has no
/// tuning to ask. The values are the tuning's; no description names them.
enum eImageFlowStreamingMode : uint32_t {};

/// A partner connection that the flow makes between two cameras.
enum eImageFlowConnectionType : uint32_t {
  kImageFlowConnectionNone = 0,
  kImageFlowConnectionPartnerHdrStats = 1,  // HDR statistics from the partner camera
  kImageFlowConnectionPartnerAwb = 2,       // white balance from the partner camera
};

}  // namespace irisk
