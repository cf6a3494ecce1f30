// The generation-12 graph of one channel: every pipe that one of its filters writes and another
// reads, its own pools, and the places through which the flow-wide pools reach its filters. The
// binds hand them to the filters later.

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

}  // namespace

int CImageFlowWexa::ChannelSetup(uint32_t channel, int32_t bufferCount) {
  if (channel >= channelCount) {
    return -1;
  }
  sImageFlowChDescr& d = chDescr[channel];
  sImageFlowChDescrWexa& w = chDescrWexa[channel];
  const int n = bufferCount;
  const uint32_t c = channel;

  d.pipe = new vrm::CPipe**[kFilterCount]();
  VRM_ASSERT_TEXT(d.pipe != nullptr, "chEntry->pipe != 0");
  d.pool = new vrm::CBufferPool**[kFilterCount]();
  VRM_ASSERT_TEXT(d.pool != nullptr, "chEntry->pool != 0");
  ChannelSetupCommon(channel, bufferCount, false);

  auto pipes = [&](uint32_t filter) {
    if (d.pipe[filter] == nullptr) {
      d.pipe[filter] = new vrm::CPipe*[kFilterArrays[filter].pipes]();
    }
    return d.pipe[filter];
  };
  auto pools = [&](uint32_t filter) {
    if (d.pool[filter] == nullptr) {
      d.pool[filter] = new vrm::CBufferPool*[kFilterArrays[filter].pools]();
    }
    return d.pool[filter];
  };
  auto make = [&](uint32_t filter, uint32_t index, const char* suffix, int depth) {
    pipes(filter)[index] = PipeMake(suffix, c, depth, suffix);
  };
  char name[kNameSize];
  char number[3] = {static_cast<char>('0' + c / 10 % 10), static_cast<char>('0' + c % 10), '\0'};
  auto named = [&](const vrm::CObject* filter, const char* middle, const char* suffix) {
    return NameJoin(name, filter != nullptr ? filter->Name() : Name(), middle, suffix);
  };
  auto discrete = [&](const char* poolName, uint64_t count, uint64_t planes) {
    const uint64_t sizes[4] = {};
    const uint64_t alignments[4] = {rawAlignment, rawAlignment, rawAlignment, rawAlignment};
    return new vrm::CBufferPoolDiscrete(poolName, this, count, planes, sizes, alignments);
  };
  auto shared = [&](eImageFlowCommonPool which) { return commonPools[which]; };

  // The capture filter's raw pools, thumbnails and the frame history's pools.
  sCICHwInfo hw{};
  const bool hwKnown = d.hIC != nullptr && d.hIC->HwInfoGet(c, &hw, false) == 0;
  if (hwKnown && hw.splitPdSize != 0) {
    pools(FILTER_IC)[CIC_POOL_SPLIT_PD_LOCAL] =
        discrete(named(d.hIC, "", "SplitPDLocal"), kSplitPdBuffers, 1);
    vrm::CLogger::Print("ch%ld splitPD max size %d\n", static_cast<long>(c),
                        static_cast<int>(hw.splitPdSize));
  }
  pools(FILTER_IC)[CIC_POOL_STILL_LOCAL_RAW] =
      discrete(named(d.hIC, "", "StillLocalRaw"), kStillRawBuffers, 1);
  pools(FILTER_IC)[CIC_POOL_FEP_THUMB] =
      StaticPoolMake(named(d.hIC, "", "FEPThumb"), kThumbnailBuffers, 0, 64);
  pools(FILTER_TIMEMACHINE)[CTIMEMACHINE_POOL_META] = shared(kCommonTMMeta);
  pools(FILTER_TIMEMACHINE)[CTIMEMACHINE_POOL_HUEMAP] =
      StaticPoolMake(named(hTimeMachine, "", "HueMap"), kThumbnailBuffers, 0, 64);

  // The frame history's outputs.
  make(FILTER_TIMEMACHINE, CTIMEMACHINE_OUTPUT_LTM, "TimeMachineLTM", n);
  make(FILTER_TIMEMACHINE, CTIMEMACHINE_OUTPUT_TONECURVE, "TimeMachineToneCurve", n);
  make(FILTER_TIMEMACHINE, CTIMEMACHINE_OUTPUT_BES_STRIP_PROCESS, "TimeMachineStripProcess", 8);
  make(FILTER_TIMEMACHINE, CTIMEMACHINE_OUTPUT_VISION_RESIZE, "TimeMachine2FDDcn", 3);
  make(FILTER_TIMEMACHINE, CTIMEMACHINE_OUTPUT_SPD, "TimeMachine2SPD", 1);

  // The depth processor and the PCE algorithm.
  VRM_ASSERT_TEXT(pools(FILTER_PDEPROC) != nullptr && pipes(FILTER_PDEPROC) != nullptr,
                  "chEntry->pipe[FILTER_PDEPROC] != 0");
  make(FILTER_PDEPROC, CPDEPROC_OUTPUT_FRAME, "PDE2Sink", n);
  make(FILTER_PDEPROC, CPDEPROC_OUTPUT_IC, "PDE2IC", n);
  make(FILTER_PDEPROC, CPDEPROC_OUTPUT_DEPTH, "PDEDepth", 5);
  make(FILTER_PDEPROC, CPDEPROC_OUTPUT_DEPTH_NORMALIZED, "PDENormalizedDepth", 5);
  make(FILTER_PDEPROC, CPDEPROC_OUTPUT_AEIR, "PDE2AEIR", 1);
  make(FILTER_PDEPROC, CPDEPROC_OUTPUT_PDAF, "PDEDxPDAF", 1);
  make(FILTER_PDEPROC, CPDEPROC_OUTPUT_PCE_ALGO, "PCEALGOP", 1);
  make(FILTER_PCEALGO, CPCEALGOPROC_OUTPUT_PDEPROC, "PCEALGO2PDE", 1);
  make(FILTER_PCEALGO, CPCEALGOPROC_OUTPUT_IC, "PCEALGO2IC", n);

  // The capture filter's further outputs.
  make(FILTER_IC, CIC_OUTPUT_STAT0, "ICStatOut0", n);
  make(FILTER_IC, CIC_OUTPUT_STAT1, "ICStatOut1", n);
  make(FILTER_IC, CIC_OUTPUT_VISIONRES, "ICVisionRes", n);
  make(FILTER_IC, CIC_OUTPUT_LTM, "ICLTMOut", n);
  make(FILTER_IC, CIC_OUTPUT_LC, "IC2LC", 3);
  make(FILTER_IC, CIC_OUTPUT_PDE, "IC2PDE", n);
  if (w.hAFEProc != nullptr) {
    make(FILTER_IC, CIC_OUTPUT_AFEPROC, "IC2AFEProc", n);
    make(FILTER_PDAF, CPDAF_OUTPUT_AFEPROC, "PDAF2AFEProc", n);
  } else {
    pipes(FILTER_IC)[CIC_OUTPUT_AFEPROC] = nullptr;
    pipes(FILTER_PDAF)[CPDAF_OUTPUT_AFEPROC] = nullptr;
  }
  if (hwKnown && hw.hwInfoKind == 2) {
    make(FILTER_IC, CIC_OUTPUT_SINK, "ICSink", n);
  }

  // Algorithm control's outputs and the keypoint pool.
  pools(FILTER_ALGOCONTROL);
  make(FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_LTM, "AlgoOutLTM", 2);
  make(FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_FLOW, "AlgoOutVFlow", n);
  make(FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_DPC_STAT, "AlgoOutDPCStat", 1);
  make(FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_FPCAFE, "AlgoOutFPCAFE", 1);
  make(FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_RGBHIST, "AlgoOutRGBHist", 1);
  make(FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_FLOW_STILL, "AlgoOutSFlow", n);
  make(FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_AE, "Algo2AE", 1);
  make(FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_AF_STAT0, "Algo2AF", 1);
  make(FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_AWB, "Algo2AWB", 1);
  make(FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_LSC, "Algo2LSC", 1);
  make(FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_TME, "Algo2TME", 1);
  make(FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_PDE, "Algo2PDE", n);
  make(FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_DPM, "Algo2DPM", 1);
  pools(FILTER_KEY)[CKEYPOINT_POOL_0] =
      StaticPoolMake(named(hKey, number, "keyPool"), n, kKeyPointBytes, 64);
  make(FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_KEY, "Algo2KEY", 1);
  make(FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_FD_SINK, "Algo2FDSink", n);
  make(FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_FOD, "Algo2FOD", 1);
  make(FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_VISION_RESIZE, "Algo2FDDCN", 1);

  // Algorithm control's shared pools; the engine's acknowledgements.
  vrm::CBufferPool** algo = pools(FILTER_ALGOCONTROL);
  algo[CALGOCONTROL_POOL_RGB_HIST] = shared(kCommonRgbHist2Tone);
  algo[CALGOCONTROL_POOL_STATIC_DPC] = shared(kCommonStaticDPC);
  algo[CALGOCONTROL_POOL_HPP_GAIN_GRID] = shared(kCommonHPPGainGrid);
  algo[CALGOCONTROL_POOL_MESH_GRID] = shared(kCommonMeshGrid);
  make(FILTER_ISPENGINE, ISPENGINE_OUTPUT_VFLOW_ACK, "ISPEngeVFlowACK", 6);
  make(FILTER_ISPENGINE, ISPENGINE_OUTPUT_SFLOW_ACK, "ISPEngeSFlowACK", 6);

  // The blur metric, where the sensor asks for it; its results feed the contrast-focus filter, and
  // the host computes it unless the host has not switched the procedure on.
  w.hBlurM = nullptr;
  if (d.sensorByte2 != 0) {
    vrm::CLogger::Print("CH%zu: ENABLING BLURM FILTER!\n", static_cast<size_t>(c));
    auto* blur =
        new CBlurM(NameAppend(name, "BlurM", static_cast<int>(c)), this, kBlurMPriority, c);
    w.hBlurM = blur;
    make(FILTER_BLURM, BLURM_OUTPUT_PIN_CAF, "BlurM2CAF", 3);
    blur->PropertyWrite(ISP_PROPERTY_BLURM_RPC_MODE, CBlurM::kRpcModeHostNoWait, vrm::kForever);
  }

  // The video flow.
  make(FILTER_VIDEOFLOW, FLOWBASE_OUTPUT_FRAME, "VFlowFrameOut", n);
  make(FILTER_VIDEOFLOW, VFLOWWEXA_OUTPUT_PYR, "VFlowPYROut", 1);
  make(FILTER_VIDEOFLOW, VFLOWWEXA_OUTPUT_VIO, "VFlowVIOOut", 1);
  if (w.hBlurM != nullptr) {
    make(FILTER_VIDEOFLOW, VFLOWWEXA_OUTPUT_BLURM, "VFlowBlurMOut", 1);
  }
  make(FILTER_VIDEOFLOW, FLOWBASE_OUTPUT_ALG_DATA, "VFlowAlgDataOut", 8);
  make(FILTER_VIDEOFLOW, FLOWBASE_OUTPUT_SYNC_BUF, "VFlowSyncBufOut", 3);
  make(FILTER_VIDEOFLOW, FLOWBASE_OUTPUT_RSCL_PRESCALE, "VFlowTMRscl", 8);
  vrm::CBufferPool** video = pools(FILTER_VIDEOFLOW);
  video[VFLOWWEXA_BUFFER_POOL_HITH] =
      StaticPoolMake(named(hVideoFlow, number, "VFlowhithStat"), kHithBuffers, 0, 64);
  if (afeCommonPool == nullptr) {
    afeCommonPool = StaticPoolMake("AFECommonPool", kAFECommonBuffers, 0, rawAlignment);
  }
  auto flowShared = [&](vrm::CBufferPool** flow, bool scale0) {
    flow[FLOW_POOL_DPC_STAT] = shared(kCommonVFlowDPCStat);
    flow[FLOW_POOL_VIS_SDET_KEY] = shared(kCommonVFlowVisSDetKey);
    flow[FLOW_POOL_PDE] = shared(kCommonVFlowPDE);
    flow[FLOW_POOL_ALGO] = shared(kCommonAlgoBuf);
    flow[FLOW_POOL_IR_PDE] = shared(kCommonIRPDE);
    flow[FLOW_POOL_AUXSCL_PYR_Y] = shared(kCommonAuxsclPyrY);
    flow[FLOW_POOL_AUXSCL_PYR_UV] = shared(kCommonAuxsclPyrUV);
    if (scale0) {
      flow[FLOW_POOL_AUXSCL_PYR_SCALE0] = shared(kCommonAuxsclPyrScale0);
    }
    flow[FLOW_POOL_SBS_LOW] = shared(kCommonSBSLow);
    flow[FLOW_POOL_SBS_HIGH] = shared(kCommonSBSHigh);
    flow[FLOW_POOL_CLR_BE_TILE] = shared(kCommonClrBeTile);
  };
  video[FLOW_POOL_AFE_COMMON] = afeCommonPool;
  flowShared(video, true);

  // The depth processor's shared pools.
  vrm::CBufferPool** pde = pools(FILTER_PDEPROC);
  pde[CPDEPROC_POOL_PCE_AF_DX] = shared(kCommonPCEAFDX);
  pde[CPDEPROC_POOL_PCE_AF_SCORE] = shared(kCommonPCEAFSCORE);
  pde[CPDEPROC_POOL_GMS_LOOP_IN] = shared(kCommonPCEALGOB);
  pde[CPDEPROC_POOL_GMS_INTERNAL] = shared(kCommonPCEGMS);

  // The still flow, where there is one.
  if (hStillFlow != nullptr) {
    make(FILTER_STILLFLOW, FLOWBASE_OUTPUT_FRAME, "SFlowFrameOut", n);
    make(FILTER_STILLFLOW, FLOWBASE_OUTPUT_ALG_DATA, "SFlowAlgDataOut", 8);
    make(FILTER_STILLFLOW, FLOWBASE_OUTPUT_SYNC_BUF, "SFlowSyncBufOut", 3);
    make(FILTER_STILLFLOW, FLOWBASE_OUTPUT_RSCL_PRESCALE, "SFlowTMRscl", n);
    vrm::CBufferPool** still = pools(FILTER_STILLFLOW);
    still[VFLOWWEXA_BUFFER_POOL_HITH] =
        StaticPoolMake(named(hVideoFlow, number, "SFlowhithStat"), kHithBuffers, 0, 64);
    still[VFLOWWEXA_BUFFER_POOL_CTF] = nullptr;
    flowShared(still, false);
  }

  // 17 to 20. The engine agent, VIO, the face detector and the statistics filter.
  make(FILTER_USERAGENT, CISPENGINEAGENT_OUTPUT_FRAME, "UserAgent2Sink", n);
  pools(FILTER_VIO);
  make(FILTER_VIO, VIO_OUTPUT_PIN_0, "Vio2Sink", 3);
  pools(FILTER_BEFDPROC);
  make(FILTER_BEFDPROC, CBEFDPROCESSORWEXA_OUTPUT_0, "FDProc2Algo", n);
  pools(FILTER_FESTAT);
  make(FILTER_FESTAT, CFESTAT_OUTPUT_AE, "Stat2AE", n);
  make(FILTER_FESTAT, CFESTAT_OUTPUT_AF, "Stat2AF", n);
  make(FILTER_FESTAT, CFESTAT_OUTPUT_AWB, "Stat2AWB", 1);
  make(FILTER_FESTAT, CFESTAT_OUTPUT_LSC, "Stat2LSC", 1);
  make(FILTER_FESTAT, CFESTAT_OUTPUT_HDR, "Stat2HDR", n);
  make(FILTER_FESTAT, CFESTAT_OUTPUT_FOD, "Stat2FOD", 1);
  sCFEStatConfig config{};
  config.alignment = kStatsAlignment;
  int status = -1;
  if (w.hFEStat != nullptr) {
    status = w.hFEStat->ConfigGet(&config);
  } else {
    VRM_ERROR("%s [ch %u]: no statistics filter to give its configuration\n", Name(), c);
  }
  pools(FILTER_FESTAT)[CFESTAT_POOL_STATS] =
      StaticPoolMake(named(w.hFEStat, number, "FEStatsAll"), kStatsBuffers, 0,
                     config.alignment != 0 ? config.alignment : kStatsAlignment);

  // The depth processor's Qelt pool.
  pde[CPDEPROC_POOL_QELT] =
      StaticPoolMake(named(hPDE, number, "QELT"), n, kQeltBytes, 64, kQeltStride);

  // With the dual-prime pairs, the super-wide camera's sensor gives algorithm control the
  // distortion calibration of channel 4.
  if (c == CIMAGEFLOW_RCAM_SWIDE && multiSync == 0 && hICDualPrimeNew != nullptr &&
      hAlgoCtrlWexa != nullptr) {
    CImageSensor* sensor = nullptr;
    hICDualPrimeNew->GetSensorHandles(&sensor, nullptr);
    hAlgoCtrlWexa->SetSWideDistCalFromSensor(sensor);
  }

  // 23 to 26. The AFE processor, FOD, the vision resizer and NCC.
  pools(FILTER_AFEPROC)[CAFEPROC_POOL_AFE] = afeCommonPool;
  make(FILTER_AFEPROC, CAFEPROC_OUTPUT_PDAF, "AFEProc2PDAF", 1);
  make(FILTER_FOD, FOD_OUTPUT_RESULT, "FOD2Algo", 1);
  make(FILTER_VISRESIZE, CVISIONRESIZE_OUTPUT_0, "VISRES", 3);
  make(FILTER_VISRESIZE, CVISIONRESIZEWEXA_OUTPUT_VHDR, "VIS2NCC", 3);
  pools(FILTER_VISRESIZE)[CVISIONRESIZE_POOL_DOWNSCALE_RAW] = shared(kCommonDownScaleRaw);
  make(FILTER_NCC, CNCCPROC_OUTPUT_PIN_0, "NCC2Algo", 8);

  // The registration raws, the networks' pipes, the keypoints' output.
  pools(FILTER_VISRESIZE)[CVISIONRESIZE_POOL_VHDR_REG_RAW] =
      discrete(NameAppend(name, "vHDRRegRaw"), kVhdrBuffers, 1);
  video[FLOW_POOL_DOWNSCALE_RAW] = shared(kCommonDownScaleRaw);
  make(FILTER_FDDCN, CFDDCNPROC_OUTPUT_FRAME, "FDDCN", 3);
  make(FILTER_FDDCN, CFDDCNPROC_OUTPUT_FRAME_D, "FDDCN_D", 3);
  make(FILTER_ADDCN, CDCNPROC_OUTPUT_0, "ADDCN", 1);
  make(FILTER_ADDCN, CDCNPROC_OUTPUT_1, "ADDCN-AE", 1);
  make(FILTER_QELTDCN, CQELTDCNPROC_OUTPUT_FRAME, "QELTDCN", 1);
  make(FILTER_VISRESIZE, CVISIONRESIZE_OUTPUT_1, "VISRES1", 1);
  make(FILTER_KEY, CKEYPOINT_OUTPUT, "Key2Algo", n);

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
