// The generation-12 graph of one channel: every pipe that one of its filters writes and another
// reads, its own pools, and the places through which the flow-wide pools reach its filters. The
// binds hand them to the filters later.

#include <span>
#include <utility>

#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/blur/CBlurM.h"
#include "irisk/capture/gen12/CImageCaptureWexaDualPrime.h"
#include "irisk/flow/CImageFlowWexa.h"
#include "irisk/records/capture_info.h"
#include "irisk/stats/CFEStat.h"
#include "irisk/stats/fe_stat_commands.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/io/CFilter.h"
#include "vrm/io/CPipe.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint64_t kSplitPdBuffers = 8;
constexpr uint64_t kStillRawBuffers = 6;
constexpr uint64_t kThumbnailBuffers = 29;
constexpr uint64_t kKeyPointBytes = 108;
constexpr uint64_t kHithBuffers = 10;
constexpr uint64_t kAFECommonBuffers = 5;
constexpr uint64_t kStatsBuffers = 6;
constexpr uint64_t kQeltBytes = 32768;
constexpr uint64_t kQeltStride = 256;
constexpr uint64_t kVhdrBuffers = 8;
constexpr uint64_t kStatsAlignment = 64;
constexpr int kBlurMPriority = 123;

/// Video-flow and still-flow pools that are the flow's own, shared by every channel.
constexpr uint32_t kFlowSharedPools[] = {6, 10, 14, 15, 16, 17, 19, 20, 21, 22, 23, 24, 27};

/// A pipe of the channel's graph: its filter's output, its name and its depth.
struct sPipeRow {
  uint32_t filter;
  uint32_t index;
  const char* name;
  int depth;  // kFrames: as deep as the channel's buffers
};
constexpr int kFrames = -1;

/// A pool of a filter that is one of the flow's common pools.
struct sSharedPoolRow {
  uint32_t index;
  eImageFlowCommonPool pool;
};

constexpr sPipeRow kHistoryPipes[] = {
    {FILTER_TIMEMACHINE, CTIMEMACHINE_OUTPUT_LTM, "TimeMachineLTM", kFrames},
    {FILTER_TIMEMACHINE, CTIMEMACHINE_OUTPUT_TONECURVE, "TimeMachineToneCurve", kFrames},
    {FILTER_TIMEMACHINE, CTIMEMACHINE_OUTPUT_BES_STRIP_PROCESS, "TimeMachineStripProcess", 8},
    {FILTER_TIMEMACHINE, CTIMEMACHINE_OUTPUT_VISION_RESIZE, "TimeMachine2FDDcn", 3},
    {FILTER_TIMEMACHINE, CTIMEMACHINE_OUTPUT_SPD, "TimeMachine2SPD", 1},
};

constexpr sPipeRow kDepthPipes[] = {
    {FILTER_PDEPROC, CPDEPROC_OUTPUT_FRAME, "PDE2Sink", kFrames},
    {FILTER_PDEPROC, CPDEPROC_OUTPUT_IC, "PDE2IC", kFrames},
    {FILTER_PDEPROC, CPDEPROC_OUTPUT_DEPTH, "PDEDepth", 5},
    {FILTER_PDEPROC, CPDEPROC_OUTPUT_DEPTH_NORMALIZED, "PDENormalizedDepth", 5},
    {FILTER_PDEPROC, CPDEPROC_OUTPUT_AEIR, "PDE2AEIR", 1},
    {FILTER_PDEPROC, CPDEPROC_OUTPUT_PDAF, "PDEDxPDAF", 1},
    {FILTER_PDEPROC, CPDEPROC_OUTPUT_PCE_ALGO, "PCEALGOP", 1},
    {FILTER_PCEALGO, CPCEALGOPROC_OUTPUT_PDEPROC, "PCEALGO2PDE", 1},
    {FILTER_PCEALGO, CPCEALGOPROC_OUTPUT_IC, "PCEALGO2IC", kFrames},
};

constexpr sPipeRow kCapturePipes[] = {
    {FILTER_IC, CIC_OUTPUT_STAT0, "ICStatOut0", kFrames},
    {FILTER_IC, CIC_OUTPUT_STAT1, "ICStatOut1", kFrames},
    {FILTER_IC, CIC_OUTPUT_VISIONRES, "ICVisionRes", kFrames},
    {FILTER_IC, CIC_OUTPUT_LTM, "ICLTMOut", kFrames},
    {FILTER_IC, CIC_OUTPUT_LC, "IC2LC", 3},
    {FILTER_IC, CIC_OUTPUT_PDE, "IC2PDE", kFrames},
};

constexpr sPipeRow kAlgoControlPipes[] = {
    {FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_LTM, "AlgoOutLTM", 2},
    {FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_FLOW, "AlgoOutVFlow", kFrames},
    {FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_DPC_STAT, "AlgoOutDPCStat", 1},
    {FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_FPCAFE, "AlgoOutFPCAFE", 1},
    {FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_RGBHIST, "AlgoOutRGBHist", 1},
    {FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_FLOW_STILL, "AlgoOutSFlow", kFrames},
    {FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_AE, "Algo2AE", 1},
    {FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_AF_STAT0, "Algo2AF", 1},
    {FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_AWB, "Algo2AWB", 1},
    {FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_LSC, "Algo2LSC", 1},
    {FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_TME, "Algo2TME", 1},
    {FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_PDE, "Algo2PDE", kFrames},
    {FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_DPM, "Algo2DPM", 1},
};

/// Made after the keypoint pool that the first of them feeds.
constexpr sPipeRow kAlgoControlDetectorPipes[] = {
    {FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_KEY, "Algo2KEY", 1},
    {FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_FD_SINK, "Algo2FDSink", kFrames},
    {FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_FOD, "Algo2FOD", 1},
    {FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_VISION_RESIZE, "Algo2FDDCN", 1},
};

constexpr sSharedPoolRow kAlgoControlSharedPools[] = {
    {CALGOCONTROL_POOL_RGB_HIST, kCommonRgbHist2Tone},
    {CALGOCONTROL_POOL_STATIC_DPC, kCommonStaticDPC},
    {CALGOCONTROL_POOL_HPP_GAIN_GRID, kCommonHPPGainGrid},
    {CALGOCONTROL_POOL_MESH_GRID, kCommonMeshGrid},
};

constexpr sPipeRow kEngineAcknowledgementPipes[] = {
    {FILTER_ISPENGINE, ISPENGINE_OUTPUT_VFLOW_ACK, "ISPEngeVFlowACK", 6},
    {FILTER_ISPENGINE, ISPENGINE_OUTPUT_SFLOW_ACK, "ISPEngeSFlowACK", 6},
};

/// The video flow's outputs before the blur metric's and after it.
constexpr sPipeRow kVideoFlowPipes[] = {
    {FILTER_VIDEOFLOW, FLOWBASE_OUTPUT_FRAME, "VFlowFrameOut", kFrames},
    {FILTER_VIDEOFLOW, VFLOWWEXA_OUTPUT_PYR, "VFlowPYROut", 1},
    {FILTER_VIDEOFLOW, VFLOWWEXA_OUTPUT_VIO, "VFlowVIOOut", 1},
};
constexpr sPipeRow kVideoFlowLaterPipes[] = {
    {FILTER_VIDEOFLOW, FLOWBASE_OUTPUT_ALG_DATA, "VFlowAlgDataOut", 8},
    {FILTER_VIDEOFLOW, FLOWBASE_OUTPUT_SYNC_BUF, "VFlowSyncBufOut", 3},
    {FILTER_VIDEOFLOW, FLOWBASE_OUTPUT_RSCL_PRESCALE, "VFlowTMRscl", 8},
};

constexpr sPipeRow kStillFlowPipes[] = {
    {FILTER_STILLFLOW, FLOWBASE_OUTPUT_FRAME, "SFlowFrameOut", kFrames},
    {FILTER_STILLFLOW, FLOWBASE_OUTPUT_ALG_DATA, "SFlowAlgDataOut", 8},
    {FILTER_STILLFLOW, FLOWBASE_OUTPUT_SYNC_BUF, "SFlowSyncBufOut", 3},
    {FILTER_STILLFLOW, FLOWBASE_OUTPUT_RSCL_PRESCALE, "SFlowTMRscl", kFrames},
};

/// The common pools that both flows take; the video flow also takes the pyramid's scale 0.
constexpr sSharedPoolRow kFlowSharedPoolsBefore[] = {
    {FLOW_POOL_DPC_STAT, kCommonVFlowDPCStat},
    {FLOW_POOL_VIS_SDET_KEY, kCommonVFlowVisSDetKey},
    {FLOW_POOL_PDE, kCommonVFlowPDE},
    {FLOW_POOL_ALGO, kCommonAlgoBuf},
    {FLOW_POOL_IR_PDE, kCommonIRPDE},
    {FLOW_POOL_AUXSCL_PYR_Y, kCommonAuxsclPyrY},
    {FLOW_POOL_AUXSCL_PYR_UV, kCommonAuxsclPyrUV},
};
constexpr sSharedPoolRow kFlowSharedPoolsAfter[] = {
    {FLOW_POOL_SBS_LOW, kCommonSBSLow},
    {FLOW_POOL_SBS_HIGH, kCommonSBSHigh},
    {FLOW_POOL_CLR_BE_TILE, kCommonClrBeTile},
};

constexpr sSharedPoolRow kDepthSharedPools[] = {
    {CPDEPROC_POOL_PCE_AF_DX, kCommonPCEAFDX},
    {CPDEPROC_POOL_PCE_AF_SCORE, kCommonPCEAFSCORE},
    {CPDEPROC_POOL_GMS_LOOP_IN, kCommonPCEALGOB},
    {CPDEPROC_POOL_GMS_INTERNAL, kCommonPCEGMS},
};

constexpr sPipeRow kStatisticsPipes[] = {
    {FILTER_FESTAT, CFESTAT_OUTPUT_AE, "Stat2AE", kFrames},
    {FILTER_FESTAT, CFESTAT_OUTPUT_AF, "Stat2AF", kFrames},
    {FILTER_FESTAT, CFESTAT_OUTPUT_AWB, "Stat2AWB", 1},
    {FILTER_FESTAT, CFESTAT_OUTPUT_LSC, "Stat2LSC", 1},
    {FILTER_FESTAT, CFESTAT_OUTPUT_HDR, "Stat2HDR", kFrames},
    {FILTER_FESTAT, CFESTAT_OUTPUT_FOD, "Stat2FOD", 1},
};

constexpr sPipeRow kAfeAndVisionPipes[] = {
    {FILTER_AFEPROC, CAFEPROC_OUTPUT_PDAF, "AFEProc2PDAF", 1},
    {FILTER_FOD, FOD_OUTPUT_RESULT, "FOD2Algo", 1},
    {FILTER_VISRESIZE, CVISIONRESIZE_OUTPUT_0, "VISRES", 3},
    {FILTER_VISRESIZE, CVISIONRESIZEWEXA_OUTPUT_VHDR, "VIS2NCC", 3},
};

constexpr sPipeRow kNetworkPipes[] = {
    {FILTER_FDDCN, CFDDCNPROC_OUTPUT_FRAME, "FDDCN", 3},
    {FILTER_FDDCN, CFDDCNPROC_OUTPUT_FRAME_D, "FDDCN_D", 3},
    {FILTER_ADDCN, CDCNPROC_OUTPUT_0, "ADDCN", 1},
    {FILTER_ADDCN, CDCNPROC_OUTPUT_1, "ADDCN-AE", 1},
    {FILTER_QELTDCN, CQELTDCNPROC_OUTPUT_FRAME, "QELTDCN", 1},
    {FILTER_VISRESIZE, CVISIONRESIZE_OUTPUT_1, "VISRES1", 1},
    {FILTER_KEY, CKEYPOINT_OUTPUT, "Key2Algo", kFrames},
};

}  // namespace

/// Builds one channel's graph: the filters' pipe and pool arrays as each is first wanted, its pipes
/// and pools named for the channel, and the flow's common pools in their places.
struct CImageFlowWexa::sChannelGraph {
  CImageFlowWexa& flow;
  sImageFlowChDescr& d;
  sImageFlowChDescrWexa& w;
  const uint32_t c;
  const int n;  // the channel's buffer count
  char name[kNameSize] = {};
  char number[3];
  sCICHwInfo hw{};
  bool hwKnown = false;

  sChannelGraph(CImageFlowWexa& owner, uint32_t channel, int32_t bufferCount)
      : flow(owner),
        d(owner.chDescr[channel]),
        w(owner.chDescrWexa[channel]),
        c(channel),
        n(bufferCount),
        number{static_cast<char>('0' + channel / 10 % 10), static_cast<char>('0' + channel % 10),
               '\0'} {}

  vrm::CPipe** Pipes(uint32_t filter) {
    if (d.pipe[filter] == nullptr) {
      d.pipe[filter] = new vrm::CPipe*[kFilterArrays[filter].pipes]();
    }
    return d.pipe[filter];
  }
  vrm::CBufferPool** Pools(uint32_t filter) {
    if (d.pool[filter] == nullptr) {
      d.pool[filter] = new vrm::CBufferPool*[kFilterArrays[filter].pools]();
    }
    return d.pool[filter];
  }
  void Make(uint32_t filter, uint32_t index, const char* suffix, int depth) {
    Pipes(filter)[index] = flow.PipeMake(suffix, c, depth, suffix);
  }
  /// The rows' pipes, in their order.
  void Make(std::span<const sPipeRow> rows) {
    for (const sPipeRow& row : rows) {
      Make(row.filter, row.index, row.name, row.depth == kFrames ? n : row.depth);
    }
  }
  vrm::CBufferPool* Shared(eImageFlowCommonPool which) const { return flow.commonPools[which]; }
  void Share(vrm::CBufferPool** pools, std::span<const sSharedPoolRow> rows) const {
    for (const sSharedPoolRow& row : rows) {
      pools[row.index] = Shared(row.pool);
    }
  }
  /// The filter's name (the flow's without one), `middle` and `suffix`, in the one name buffer.
  const char* Named(const vrm::CObject* filter, const char* middle, const char* suffix) {
    return NameJoin(name, filter != nullptr ? filter->Name() : flow.Name(), middle, suffix);
  }
  vrm::CBufferPool* Discrete(const char* poolName, uint64_t count, uint64_t planes) {
    const uint64_t sizes[4] = {};
    const uint64_t alignments[4] = {rawAlignment, rawAlignment, rawAlignment, rawAlignment};
    return new vrm::CBufferPoolDiscrete(poolName, &flow, count, planes, sizes, alignments);
  }
  /// The common pools of a video or still flow.
  void FlowShared(vrm::CBufferPool** pools, bool scale0) const {
    Share(pools, kFlowSharedPoolsBefore);
    if (scale0) {
      pools[FLOW_POOL_AUXSCL_PYR_SCALE0] = Shared(kCommonAuxsclPyrScale0);
    }
    Share(pools, kFlowSharedPoolsAfter);
  }

  /// The capture filter's raw pools and thumbnails, the frame history's pools and outputs.
  void CaptureAndHistory() {
    hwKnown = d.hIC != nullptr && d.hIC->HwInfoGet(c, &hw, false) == 0;
    if (hwKnown && hw.splitPdSize != 0) {
      Pools(FILTER_IC)[CIC_POOL_SPLIT_PD_LOCAL] =
          Discrete(Named(d.hIC, "", "SplitPDLocal"), kSplitPdBuffers, 1);
      vrm::CLogger::Print("ch%ld splitPD max size %d\n", static_cast<long>(c),
                          static_cast<int>(hw.splitPdSize));
    }
    Pools(FILTER_IC)[CIC_POOL_STILL_LOCAL_RAW] =
        Discrete(Named(d.hIC, "", "StillLocalRaw"), kStillRawBuffers, 1);
    Pools(FILTER_IC)[CIC_POOL_FEP_THUMB] =
        flow.StaticPoolMake(Named(d.hIC, "", "FEPThumb"), kThumbnailBuffers, 0, 64);
    Pools(FILTER_TIMEMACHINE)[CTIMEMACHINE_POOL_META] = Shared(kCommonTMMeta);
    Pools(FILTER_TIMEMACHINE)[CTIMEMACHINE_POOL_HUEMAP] =
        flow.StaticPoolMake(Named(flow.hTimeMachine, "", "HueMap"), kThumbnailBuffers, 0, 64);
    Make(kHistoryPipes);
  }

  /// The depth processor's and the PCE algorithm's outputs.
  void DepthOutputs() {
    VRM_ASSERT_TEXT(Pools(FILTER_PDEPROC) != nullptr && Pipes(FILTER_PDEPROC) != nullptr,
                    "chEntry->pipe[FILTER_PDEPROC] != 0");
    Make(kDepthPipes);
  }

  /// The capture filter's further outputs: the AFE processor's only where there is one, the sink's
  /// only for hardware of the second kind.
  void CaptureOutputs() {
    Make(kCapturePipes);
    if (w.hAFEProc != nullptr) {
      Make(FILTER_IC, CIC_OUTPUT_AFEPROC, "IC2AFEProc", n);
      Make(FILTER_PDAF, CPDAF_OUTPUT_AFEPROC, "PDAF2AFEProc", n);
    } else {
      Pipes(FILTER_IC)[CIC_OUTPUT_AFEPROC] = nullptr;
      Pipes(FILTER_PDAF)[CPDAF_OUTPUT_AFEPROC] = nullptr;
    }
    if (hwKnown && hw.hwInfoKind == 2) {
      Make(FILTER_IC, CIC_OUTPUT_SINK, "ICSink", n);
    }
  }

  /// Algorithm control's outputs, the keypoint pool and its shared pools; the engine's
  /// acknowledgements.
  void AlgoControl() {
    Pools(FILTER_ALGOCONTROL);
    Make(kAlgoControlPipes);
    Pools(FILTER_KEY)[CKEYPOINT_POOL_0] =
        flow.StaticPoolMake(Named(flow.hKey, number, "keyPool"), n, kKeyPointBytes, 64);
    Make(kAlgoControlDetectorPipes);
    Share(Pools(FILTER_ALGOCONTROL), kAlgoControlSharedPools);
    Make(kEngineAcknowledgementPipes);
  }

  /// The blur metric, where the sensor asks for it; its results feed the contrast-focus filter,
  /// and the host computes it unless the host has not switched the procedure on.
  void BlurMetric() {
    w.hBlurM = nullptr;
    if (d.sensorByte2 == 0) {
      return;
    }
    vrm::CLogger::Print("CH%zu: ENABLING BLURM FILTER!\n", static_cast<size_t>(c));
    auto* blur =
        new CBlurM(flow.NameAppend(name, "BlurM", static_cast<int>(c)), &flow, kBlurMPriority, c);
    w.hBlurM = blur;
    Make(FILTER_BLURM, BLURM_OUTPUT_PIN_CAF, "BlurM2CAF", 3);
    blur->PropertyWrite(ISP_PROPERTY_BLURM_RPC_MODE, CBlurM::kRpcModeHostNoWait, vrm::kForever);
  }

  /// The video flow's outputs and pools; the flow-wide AFE pool, made at the first set-up.
  void VideoFlow() {
    Make(kVideoFlowPipes);
    if (w.hBlurM != nullptr) {
      Make(FILTER_VIDEOFLOW, VFLOWWEXA_OUTPUT_BLURM, "VFlowBlurMOut", 1);
    }
    Make(kVideoFlowLaterPipes);
    vrm::CBufferPool** video = Pools(FILTER_VIDEOFLOW);
    video[VFLOWWEXA_BUFFER_POOL_HITH] =
        flow.StaticPoolMake(Named(flow.hVideoFlow, number, "VFlowhithStat"), kHithBuffers, 0, 64);
    if (flow.afeCommonPool == nullptr) {
      flow.afeCommonPool = flow.StaticPoolMake("AFECommonPool", kAFECommonBuffers, 0, rawAlignment);
    }
    video[FLOW_POOL_AFE_COMMON] = flow.afeCommonPool;
    FlowShared(video, true);
  }

  /// The still flow, where there is one.
  void StillFlow() {
    if (flow.hStillFlow == nullptr) {
      return;
    }
    Make(kStillFlowPipes);
    vrm::CBufferPool** still = Pools(FILTER_STILLFLOW);
    still[VFLOWWEXA_BUFFER_POOL_HITH] =
        flow.StaticPoolMake(Named(flow.hVideoFlow, number, "SFlowhithStat"), kHithBuffers, 0, 64);
    still[VFLOWWEXA_BUFFER_POOL_CTF] = nullptr;
    FlowShared(still, false);
  }

  /// The engine agent, VIO, the face detector and the statistics filter, whose pool takes the
  /// alignment that the filter asks for. The status of the filter's configuration query.
  int AgentsAndStatistics() {
    Make(FILTER_USERAGENT, CISPENGINEAGENT_OUTPUT_FRAME, "UserAgent2Sink", n);
    Pools(FILTER_VIO);
    Make(FILTER_VIO, VIO_OUTPUT_PIN_0, "Vio2Sink", 3);
    Pools(FILTER_BEFDPROC);
    Make(FILTER_BEFDPROC, CBEFDPROCESSORWEXA_OUTPUT_0, "FDProc2Algo", n);
    Pools(FILTER_FESTAT);
    Make(kStatisticsPipes);
    sCFEStatConfig config{};
    config.alignment = kStatsAlignment;
    int status = -1;
    if (w.hFEStat != nullptr) {
      status = w.hFEStat->ConfigGet(&config);
    } else {
      VRM_ERROR_AT(flow.DbgLevel(), "%s [ch %u]: no statistics filter to give its configuration\n",
                   flow.Name(), c);
    }
    Pools(FILTER_FESTAT)[CFESTAT_POOL_STATS] =
        flow.StaticPoolMake(Named(w.hFEStat, number, "FEStatsAll"), kStatsBuffers, 0,
                            config.alignment != 0 ? config.alignment : kStatsAlignment);
    return status;
  }

  /// With the dual-prime pairs, the super-wide camera's sensor gives algorithm control the
  /// distortion calibration of channel 4.
  void DualPrimeDistortion() {
    if (c == CIMAGEFLOW_RCAM_SWIDE && flow.multiSync == 0 && flow.hICDualPrimeNew != nullptr &&
        flow.hAlgoCtrlWexa != nullptr) {
      CImageSensor* sensor = nullptr;
      flow.hICDualPrimeNew->GetSensorHandles(&sensor, nullptr);
      flow.hAlgoCtrlWexa->SetSWideDistCalFromSensor(sensor);
    }
  }

  /// The AFE processor, FOD, the vision resizer and NCC; the registration raws, the networks'
  /// pipes and the keypoints' output.
  void Detectors() {
    Pools(FILTER_AFEPROC)[CAFEPROC_POOL_AFE] = flow.afeCommonPool;
    Make(kAfeAndVisionPipes);
    Pools(FILTER_VISRESIZE)[CVISIONRESIZE_POOL_DOWNSCALE_RAW] = Shared(kCommonDownScaleRaw);
    Make(FILTER_NCC, CNCCPROC_OUTPUT_PIN_0, "NCC2Algo", 8);
    Pools(FILTER_VISRESIZE)[CVISIONRESIZE_POOL_VHDR_REG_RAW] =
        Discrete(flow.NameAppend(name, "vHDRRegRaw"), kVhdrBuffers, 1);
    Pools(FILTER_VIDEOFLOW)[FLOW_POOL_DOWNSCALE_RAW] = Shared(kCommonDownScaleRaw);
    Make(kNetworkPipes);
  }
};

int CImageFlowWexa::ChannelSetup(uint32_t channel, int32_t bufferCount) {
  if (channel >= channelCount) {
    return -1;
  }
  sImageFlowChDescr& d = chDescr[channel];
  d.pipe = new vrm::CPipe**[kFilterCount]();
  VRM_ASSERT_TEXT(d.pipe != nullptr, "chEntry->pipe != 0");
  d.pool = new vrm::CBufferPool**[kFilterCount]();
  VRM_ASSERT_TEXT(d.pool != nullptr, "chEntry->pool != 0");
  ChannelSetupCommon(channel, bufferCount, false);

  sChannelGraph graph(*this, channel, bufferCount);
  graph.CaptureAndHistory();
  graph.DepthOutputs();
  graph.CaptureOutputs();
  graph.AlgoControl();
  graph.BlurMetric();
  graph.VideoFlow();
  graph.Share(graph.Pools(FILTER_PDEPROC), kDepthSharedPools);
  graph.StillFlow();
  const int status = graph.AgentsAndStatistics();
  graph.Pools(FILTER_PDEPROC)[CPDEPROC_POOL_QELT] = StaticPoolMake(
      graph.Named(hPDE, graph.number, "QELT"), bufferCount, kQeltBytes, 64, kQeltStride);
  graph.DualPrimeDistortion();
  graph.Detectors();
  ++channelSetupCnt;
  return status;
}

int CImageFlowWexa::ChannelTearDown(uint32_t channel) {
  if (channel >= channelCount || chDescr[channel].pipe == nullptr ||
      chDescr[channel].pool == nullptr) {
    return 0;
  }
  sImageFlowChDescr& d = chDescr[channel];
  sImageFlowChDescrWexa& w = chDescrWexa[channel];
  ChannelStop(channel);

  // The places of the flow-wide pools are only cleared.
  auto clearPool = [&](uint32_t filter, uint32_t index) {
    if (d.pool[filter] != nullptr) {
      d.pool[filter][index] = nullptr;
    }
  };
  clearPool(FILTER_TIMEMACHINE, CTIMEMACHINE_POOL_META);
  for (uint32_t index : {CALGOCONTROL_POOL_RGB_HIST, CALGOCONTROL_POOL_STATIC_DPC,
                         CALGOCONTROL_POOL_HPP_GAIN_GRID, CALGOCONTROL_POOL_MESH_GRID}) {
    clearPool(FILTER_ALGOCONTROL, index);
  }
  for (uint32_t index : kFlowSharedPools) {
    clearPool(FILTER_VIDEOFLOW, index);
    clearPool(FILTER_STILLFLOW, index);
  }
  clearPool(FILTER_VISRESIZE, CVISIONRESIZE_POOL_DOWNSCALE_RAW);
  for (uint32_t index : {CPDEPROC_POOL_PCE_AF_DX, CPDEPROC_POOL_PCE_AF_SCORE,
                         CPDEPROC_POOL_GMS_LOOP_IN, CPDEPROC_POOL_GMS_INTERNAL}) {
    clearPool(FILTER_PDEPROC, index);
  }
  if (channelSetupCnt != 0) {
    --channelSetupCnt;
  }

  // The channel's buffers. The temporal filter's references go back too, before their pool
  // place is emptied: it may be the pool that every channel shares, or hold host blocks.
  ImageCaptureLocalRawOutDisable(channel);
  HITHBufferFree(channel);
  StatsBufferFree(channel);
  if (w.dualStat != 0) {
    StatsBufferFree(Partner(channel));
  }
  ImageCaptureNonImageDisable(channel);
  AFEBufferFree(channel);
  const int references = CTFBufferFree(channel);
  // A pool whose buffers did not all come back keeps them, and its memory, for good: deleting
  // it would wait for them without limit. The shared references' pool is never the channel's.
  if (w.statsOutputBuffer != nullptr) {
    clearPool(FILTER_FESTAT, CFESTAT_POOL_STATS);
  }
  if (w.hithOutputBuffer != nullptr) {
    clearPool(FILTER_VIDEOFLOW, VFLOWWEXA_BUFFER_POOL_HITH);
  }
  if (w.hithOutputBufferStill != nullptr) {
    clearPool(FILTER_STILLFLOW, VFLOWWEXA_BUFFER_POOL_HITH);
  }
  if (d.pool[FILTER_VIDEOFLOW] != nullptr &&
      (references != 0 || d.pool[FILTER_VIDEOFLOW][VFLOWWEXA_BUFFER_POOL_CTF] == ctfSharedPool)) {
    d.pool[FILTER_VIDEOFLOW][VFLOWWEXA_BUFFER_POOL_CTF] = nullptr;
  }

  // Filter by filter, each array with what it still holds.
  auto poolsDelete = [&](uint32_t filter) {
    PoolArrayDelete(d.pool[filter], kFilterArrays[filter].pools, channel);
  };
  auto pipesDelete = [&](uint32_t filter) {
    ArrayDelete(d.pipe[filter], kFilterArrays[filter].pipes);
  };
  // Pools, then pipes.
  auto bothDelete = [&](uint32_t filter) {
    poolsDelete(filter);
    pipesDelete(filter);
  };
  bothDelete(FILTER_FESTAT);
  clearPool(FILTER_AFEPROC, CAFEPROC_POOL_AFE);
  bothDelete(FILTER_AFEPROC);
  pipesDelete(FILTER_USERAGENT);
  bothDelete(FILTER_VIO);
  if (w.hBlurM != nullptr) {
    pipesDelete(FILTER_BLURM);
    delete std::exchange(w.hBlurM, nullptr);
  }
  bothDelete(FILTER_BEFDPROC);
  bothDelete(FILTER_PDEPROC);
  pipesDelete(FILTER_PCEALGO);
  // Pipes first for these two.
  for (uint32_t filter : {FILTER_KEY, FILTER_ALGOCONTROL}) {
    pipesDelete(filter);
    poolsDelete(filter);
  }
  pipesDelete(FILTER_ISPENGINE);
  // Video-flow pool 9 is the shared AFE pool, and 13 is no pool of the flow's.
  clearPool(FILTER_VIDEOFLOW, FLOW_POOL_AFE_COMMON);
  clearPool(FILTER_VIDEOFLOW, 13);

  // The last channel takes the shared AFE pool and the face-detection map pool with it.
  if (channelSetupCnt == 0) {
    delete std::exchange(fdMapPool, nullptr);
    if (icAFEBufferMem == nullptr) {
      delete afeCommonPool;
    }
    afeCommonPool = nullptr;
  }

  // The flows, the capture filter's and frame history's outputs, the vision filters.
  bothDelete(FILTER_VIDEOFLOW);
  bothDelete(FILTER_STILLFLOW);
  auto dropPipe = [&](uint32_t filter, uint32_t index) {
    if (d.pipe[filter] != nullptr) {
      delete std::exchange(d.pipe[filter][index], nullptr);
    }
  };
  for (uint32_t index : {CIC_OUTPUT_LTM, CIC_OUTPUT_STAT1, CIC_OUTPUT_STAT0, CIC_OUTPUT_VISIONRES,
                         CIC_OUTPUT_LC, CIC_OUTPUT_AFEPROC}) {
    dropPipe(FILTER_IC, index);
  }
  dropPipe(FILTER_PDAF, CPDAF_OUTPUT_AFEPROC);
  dropPipe(FILTER_IC, CIC_OUTPUT_SINK);
  dropPipe(FILTER_IC, CIC_OUTPUT_PDE);
  for (uint32_t index : {CTIMEMACHINE_OUTPUT_LTM, CTIMEMACHINE_OUTPUT_TONECURVE,
                         CTIMEMACHINE_OUTPUT_BES_STRIP_PROCESS, CTIMEMACHINE_OUTPUT_VISION_RESIZE,
                         CTIMEMACHINE_OUTPUT_SPD}) {
    dropPipe(FILTER_TIMEMACHINE, index);
  }
  pipesDelete(FILTER_FOD);
  pipesDelete(FILTER_VISRESIZE);
  poolsDelete(FILTER_VISRESIZE);
  for (uint32_t filter : {FILTER_NCC, FILTER_QELTDCN, FILTER_FDDCN, FILTER_ADDCN}) {
    pipesDelete(filter);
  }

  // What every generation has, then the tables.
  ChannelTearDownCommon(channel);
  delete[] std::exchange(d.pool, nullptr);
  delete[] std::exchange(d.pipe, nullptr);
  return 0;
}

CBlurM* CImageFlowWexa::BlurMGet(uint32_t channel) const {
  // Channel set-up makes each channel's blur filter of this one class.
  return chDescrWexa != nullptr && channel < channelCount
             ? static_cast<CBlurM*>(chDescrWexa[channel].hBlurM)
             : nullptr;
}

}  // namespace irisk
