// The generation-12 flow's whole bind and unbind of a channel, and the binds of its vision,
// detection, VIO and sink outputs; the placement of the controller's pools; face detection.

#include "irisk/algo/CAlgoControl.h"
#include "irisk/attention/CDcnAttnVorn.h"
#include "irisk/bases/proxies/CAFBase.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/faces/CFDDcnProcVorn.h"
#include "irisk/flow/CSyncSink.h"
#include "irisk/flow/flow_bind_rows.h"
#include "irisk/geometry/vision/CVioProcWexa.h"
#include "irisk/scene/filter/CAICamProcRerove2.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/io/CFilter.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/mmu/CMMU.h"

namespace irisk {

using namespace bind_rows;  // NOLINT: the tables below read as tables only with it

namespace {

constexpr W::eBindTarget ALGO = W::kTargetAlgoCtrl, PDE = W::kTargetPDE, KEY = W::kTargetKey,
                         VIO = W::kTargetVio, VF = W::kTargetVideoFlow, ZAZUD = W::kTargetZAZud,
                         SINK = W::kTargetSink, AF = W::kTargetAF, BLURM = W::kTargetBlurM,
                         LC = W::kTargetLensController, LSC = W::kTargetLSC;

constexpr Row kBindVision[] = {
    Out(ALGO, 0, CALGOCONTROL_OUTPUT_PDE, FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_PDE),
    In(PDE, 0, 1, FILTER_VIDEOFLOW, FLOWBASE_OUTPUT_SYNC_BUF),
    Out(ALGO, 0, CALGOCONTROL_OUTPUT_DPM, FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_DPM),
    Out(ALGO, 0, CALGOCONTROL_OUTPUT_KEY, FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_KEY),
    In(ALGO, 1, CALGOCONTROL_INPUT_VISION, FILTER_KEY, CKEYPOINT_OUTPUT),
    In(KEY, 0, 0, FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_KEY),
    Out(KEY, 0, CKEYPOINT_OUTPUT, FILTER_KEY, CKEYPOINT_OUTPUT),
    Pool(KEY, 0, CKEYPOINT_POOL_0, FILTER_KEY, CKEYPOINT_POOL_0),
};
// The same, but algorithm control's input 12 of group 1 stays bound.
constexpr Row kUnbindVision[] = {
    Clear(ALGO, Pin::kOutput, 0, CALGOCONTROL_OUTPUT_PDE, 1),
    Clear(PDE, Pin::kInput, 0, 1, 1),
    Clear(ALGO, Pin::kOutput, 0, CALGOCONTROL_OUTPUT_DPM, 1),
    Clear(ALGO, Pin::kOutput, 0, CALGOCONTROL_OUTPUT_KEY, 1),
    Clear(KEY, Pin::kInput, 0, 0, 1),
    Clear(KEY, Pin::kOutput, 0, CKEYPOINT_OUTPUT, 1),
    Clear(KEY, Pin::kPool, 0, CKEYPOINT_POOL_0, 1),
};

constexpr Row kBindVio[] = {
    In(VIO, 0, 0, FILTER_VIDEOFLOW, VFLOWWEXA_OUTPUT_VIO),
    Out(VIO, 0, VIO_OUTPUT_PIN_0, FILTER_VIO, VIO_OUTPUT_PIN_0),
    Pool(VIO, 0, VIO_POOL_RAW, FILTER_VIO, VIO_POOL_RAW),
};
constexpr Row kUnbindVio[] = {
    Clear(VIO, Pin::kInput, 0, 0, 1),
    Clear(VIO, Pin::kOutput, 0, VIO_OUTPUT_PIN_0, 1),
    Clear(VIO, Pin::kPool, 0, VIO_POOL_RAW, 1),
};

constexpr Row kBindZaZud[] = {
    In(ZAZUD, 0, 0, FILTER_VIDEOFLOW, VFLOWWEXA_OUTPUT_PYR),
    Pool(ZAZUD, 0, 0, FILTER_BEFDPROC, CBEFDPROCESSORWEXA_POOL_OUTPUT),
    Out(ZAZUD, 0, 0, FILTER_BEFDPROC, CBEFDPROCESSORWEXA_OUTPUT_0),
    In(ALGO, 1, CALGOCONTROL_INPUT_FD, FILTER_BEFDPROC, CBEFDPROCESSORWEXA_OUTPUT_0),
    Pool(ALGO, 0, CALGOCONTROL_POOL_FD, FILTER_BEFDPROC, CBEFDPROCESSORWEXA_POOL_OUTPUT),
};
constexpr Row kUnbindZaZud[] = {
    Clear(ZAZUD, Pin::kInput, 0, 0, 1),
    Clear(ZAZUD, Pin::kPool, 0, 0, 1),
    Clear(ZAZUD, Pin::kOutput, 0, 0, 1),
    Clear(ALGO, Pin::kInput, 1, CALGOCONTROL_INPUT_FD, 1),
    Clear(ALGO, Pin::kPool, 0, CALGOCONTROL_POOL_FD, 1),
};

// The sink's inputs of the channel, in the order they are set; pin 7 follows where "ICSink" is.
constexpr Row kBindSink[] = {
    In(SINK, 0, CSYNCSINK_INPUT_VIDEO, FILTER_VIDEOFLOW, FLOWBASE_OUTPUT_FRAME),
    In(SINK, 0, CSYNCSINK_INPUT_FD, FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_FD_SINK),
    In(SINK, 0, CSYNCSINK_INPUT_TIMEMACHINE, FILTER_TIMEMACHINE, CTIMEMACHINE_OUTPUT_SINK),
    In(SINK, 0, CSYNCSINK_INPUT_STILL, FILTER_STILLFLOW, FLOWBASE_OUTPUT_FRAME),
    In(SINK, 0, CSYNCSINK_INPUT_PDE, FILTER_PDEPROC, CPDEPROC_OUTPUT_FRAME),
    In(SINK, 0, CSYNCSINK_INPUT_USER_AGENT, FILTER_USERAGENT, CISPENGINEAGENT_OUTPUT_FRAME),
    In(SINK, 0, CSYNCSINK_INPUT_VIO, FILTER_VIO, VIO_OUTPUT_PIN_0),
};

constexpr Row kBindBlurM[] = {
    In(AF, 0, 3, FILTER_BLURM, BLURM_OUTPUT_PIN_CAF),
    In(BLURM, 0, 0, FILTER_VIDEOFLOW, VFLOWWEXA_OUTPUT_BLURM),
    Out(BLURM, 0, BLURM_OUTPUT_PIN_CAF, FILTER_BLURM, BLURM_OUTPUT_PIN_CAF),
};
constexpr Row kUnbindBlurM[] = {
    Clear(AF, Pin::kInput, 0, 3, 1),
    Clear(BLURM, Pin::kInput, 0, 0, 1),
    Clear(BLURM, Pin::kOutput, 0, BLURM_OUTPUT_PIN_CAF, 1),
};

constexpr Row kUnbindLast[] = {
    Clear(LSC, Pin::kInput, 0, 1, 1),
    Clear(ALGO, Pin::kInput, 1, CALGOCONTROL_INPUT_3A_AUX, 1),
    Clear(ALGO, Pin::kInput, 1, CALGOCONTROL_INPUT_AWB, 1),
};

constexpr Row kUnbindLensController[] = {
    Clear(LC, Pin::kInput, 0, 1, 1),
    Clear(LC, Pin::kInput, 0, 3, 1),
    Clear(LC, Pin::kInput, 0, 0, 1),
};

/// Where a dynamic pool goes: a filter's pool table entry, a second one, and whether the place
/// moves to the still flow when there is one.
struct sPlacement {
  uint8_t filter;
  uint8_t entry;
  uint8_t stillEntry;  // 0xFF: none
  uint8_t secondFilter;
  uint8_t secondEntry;
};
constexpr uint8_t kNone = 0xFF;
constexpr uint8_t kBase = 0xFE;  // the base flow places it
constexpr uint8_t kStillOnly = 0xFD;

constexpr sPlacement kPlacements[] = {
    /* 0 */ {kBase, 0, kNone, kNone, 0},
    /* 1 */ {FILTER_VIDEOFLOW, FLOW_POOL_PREVIEW, kNone, kNone, 0},
    /* 2 */ {FILTER_BEFDPROC, CBEFDPROCESSORWEXA_POOL_OUTPUT, kNone, kNone, 0},
    /* 3 */ {kBase, 0, kNone, kNone, 0},
    /* 4 */ {FILTER_IC, CIC_POOL_DYNAMIC_4, kNone, kNone, 0},
    /* 5 */ {FILTER_STILLFLOW, FLOW_POOL_RAW_PROC, kNone, FILTER_VIDEOFLOW, FLOW_POOL_RAW_PROC},
    /* 6 */ {FILTER_VIDEOFLOW, FLOW_POOL_YCC_PROC_DMA, kNone, kNone, 0},
    /* 7 */ {FILTER_VIDEOFLOW, FLOW_POOL_CAPTURE_OUTPUT, FLOW_POOL_CAPTURE_OUTPUT, kNone, 0},
    /* 8 */ {kBase, 0, kNone, kNone, 0},
    /* 9 */ {FILTER_VIDEOFLOW, FLOW_POOL_PREVIEW_SCL1, kNone, kNone, 0},
    /* 10 */ {kBase, 0, kNone, kNone, 0},
    /* 11 */ {kBase, 0, kNone, kNone, 0},
    /* 12 */ {FILTER_PDEPROC, CPDEPROC_POOL_SHIFTS_12, kNone, kNone, 0},
    /* 13 */ {FILTER_PDEPROC, CPDEPROC_POOL_SHIFTS_13, kNone, kNone, 0},
    /* 14 */ {FILTER_PDEPROC, CPDEPROC_POOL_SHIFTS_14, kNone, kNone, 0},
    /* 15 */ {FILTER_PDEPROC, CPDEPROC_POOL_SHIFTS_15, kNone, kNone, 0},
    /* 16 */ {FILTER_PDEPROC, CPDEPROC_POOL_SHIFTS_16, kNone, kNone, 0},
    /* 17 */ {FILTER_PDEPROC, CPDEPROC_POOL_SHIFTS_17, kNone, kNone, 0},
    /* 18 */ {kNone, 0, kNone, kNone, 0},
    /* 19 */
    {FILTER_VIDEOFLOW, FLOW_POOL_CAPTURE_OUTPUT_YCC, FLOW_POOL_CAPTURE_OUTPUT_YCC, kNone, 0},
    /* 20 */ {FILTER_VIDEOFLOW, FLOW_POOL_RENDERED_RAW, FLOW_POOL_RENDERED_RAW, kNone, 0},
    /* 21 */ {FILTER_VISRESIZE, CVISIONRESIZE_POOL_RAW, kNone, kNone, 0},
    /* 22 */ {kStillOnly, 0, FLOW_POOL_CAPTURE_PDC_RAW, kNone, 0},
    /* 23 */ {FILTER_AFEPROC, CAFEPROC_POOL_FPC_DATA, FLOW_POOL_CAPTURE_FPC_DATA, kNone, 0},
    /* 24 */ {FILTER_VIO, VIO_POOL_RAW, kNone, kNone, 0},
    /* 25 */ {kNone, 0, kNone, kNone, 0},
    /* 26 */ {FILTER_IC, CIC_POOL_SPLIT_PD, kNone, kNone, 0},
    /* 27 */ {kBase, 0, kNone, kNone, 0},
    /* 28 */ {FILTER_PDEPROC, CPDEPROC_POOL_DEPTH_META, kNone, kNone, 0},
};
static_assert(std::size(kPlacements) == 29);

constexpr uint32_t kFDMapBuffers = 5;
constexpr uint64_t kFDMapBufferBytes = 1054624;
constexpr uint32_t kTagFDMap = 0x46442D2D;  // 'FD--'

}  // namespace

int CImageFlowWexa::Bind(uint32_t channel) {
  if (channel < channelCount && hAlgoCtrl != nullptr) {
    // A still's later passes wait for the white-balance and tone-curve results of these filters;
    // the ones a channel lacks are not waited for. Whether the LTM result comes is the
    // controller's to say when it starts the channel.
    const sImageFlowChDescr& d = chDescr[channel];
    hAlgoCtrl->AbsentResultsSet(channel, mp_data::kAwb, d.hAWB == nullptr);
    hAlgoCtrl->AbsentResultsSet(channel, mp_data::kToneCurve, d.hToneCurve == nullptr);
  }
  Bind3AControlLoop(channel);
  BindFE(channel);
  BindToneCurve(channel);
  BindLTM(channel);
  BindDpc(channel);
  BindVision(channel);
  if (channel < channelCount && chDescrWexa[channel].hBlurM != nullptr) {
    BindRows(channel, kBindBlurM);
  }
  BindSink(channel);
  return BindLensController(channel);
}

int CImageFlowWexa::Unbind(uint32_t channel) {
  if (channel <= 3) {
    BindRows(channel, kUnbindLensController);
  }
  UnbindSink(channel);
  UnbindFE(channel);
  // The VIO filter is bound apart, when the host switches it on, but what it holds is the
  // channel's: the teardown that follows deletes those pipes and that pool.
  UnbindVio(channel);
  UnbindZaZud(channel);
  UnbindToneCurve(channel);
  UnbindLTM(channel);
  UnbindDpc(channel);
  UnbindVision(channel);
  if (channel < channelCount && chDescrWexa[channel].hBlurM != nullptr) {
    BindRows(channel, kUnbindBlurM);
  }
  Unbind3AControlLoop(channel);
  return BindRows(channel, kUnbindLast);
}

int CImageFlowWexa::BindVision(uint32_t channel) { return BindRows(channel, kBindVision); }
int CImageFlowWexa::UnbindVision(uint32_t channel) { return BindRows(channel, kUnbindVision); }

int CImageFlowWexa::BindVio(uint32_t channel) {
  return hVio != nullptr ? BindRows(channel, kBindVio) : 0;
}
int CImageFlowWexa::UnbindVio(uint32_t channel) {
  return hVio != nullptr ? BindRows(channel, kUnbindVio) : 0;
}

bool CImageFlowWexa::VioEnabled(uint32_t channel) const {
  const CVioProcWexa* vio = VioGet();
  return channel < channelCount && vio != nullptr && vio->ChannelEnableGet(channel) != 0;
}

// The video flow's VIO output is bound only for a channel that the VIO filter has enabled.
int CImageFlowWexa::BindVFlowOutputVio(uint32_t channel) {
  if (!VioEnabled(channel)) {
    return 0;
  }
  return BindPin(BindeeOf(kTargetVideoFlow, channel), channel, ePin::kOutput, 0,
                 VFLOWWEXA_OUTPUT_VIO, PipeAt(channel, FILTER_VIDEOFLOW, VFLOWWEXA_OUTPUT_VIO));
}

int CImageFlowWexa::UnbindVFlowOutputVio(uint32_t channel) {
  if (!VioEnabled(channel)) {
    return 0;
  }
  return BindPin(BindeeOf(kTargetVideoFlow, channel), channel, ePin::kOutput, 0,
                 VFLOWWEXA_OUTPUT_VIO, nullptr);
}

int CImageFlowWexa::BindZaZud(uint32_t channel) {
  if (channel >= channelCount || chDescr[channel].pipe == nullptr) {
    return 0;
  }
  chDescr[channel].zaZudBound = 1;
  return BindRows(channel, kBindZaZud);
}

int CImageFlowWexa::UnbindZaZud(uint32_t channel) {
  if (channel >= channelCount || chDescr[channel].zaZudBound == 0) {
    return 0;
  }
  chDescr[channel].zaZudBound = 0;
  return BindRows(channel, kUnbindZaZud);
}

int CImageFlowWexa::BindSink(uint32_t channel) {
  int result = BindRows(channel, kBindSink);
  if (vrm::CPipe* icSink = PipeAt(channel, FILTER_IC, CIC_OUTPUT_SINK)) {
    result = BindPin(BindeeOf(kTargetSink, channel), channel, ePin::kInput, 0, CSYNCSINK_INPUT_IC,
                     icSink);
  }
  return result;
}

int CImageFlowWexa::UnbindSink(uint32_t channel) {
  if (channel >= channelCount) {
    return 0;
  }
  const sBindee sink = BindeeOf(kTargetSink, channel);
  int result = 0;
  for (uint32_t pin = CSYNCSINK_INPUT_VIDEO; pin <= CSYNCSINK_INPUT_VIO; ++pin) {
    result = BindPin(sink, channel, ePin::kInput, 0, pin, nullptr);
  }
  if (PipeAt(channel, FILTER_IC, CIC_OUTPUT_SINK) != nullptr) {
    result = BindPin(sink, channel, ePin::kInput, 0, CSYNCSINK_INPUT_IC, nullptr);
  }
  return result;
}

int CImageFlowWexa::BindDynamicBufferPool(uint32_t channel, CImageFlowDynamicPooID id,
                                          vrm::CBufferPool* pool) {
  if (id >= std::size(kPlacements) || kPlacements[id].filter == kBase) {
    return CImageFlow::BindDynamicBufferPool(channel, id, pool);
  }
  if (channel >= channelCount || chDescr[channel].pool == nullptr) {
    return 0;
  }
  vrm::CBufferPool*** table = chDescr[channel].pool;
  auto place = [&](uint32_t filter, uint32_t entry) {
    if (table[filter] != nullptr && entry < kFilterArrays[filter].pools) {
      table[filter][entry] = pool;
    }
  };
  const sPlacement& p = kPlacements[id];
  const bool still = hStillFlow != nullptr;
  if (p.stillEntry != kNone && still) {
    place(FILTER_STILLFLOW, p.stillEntry);
    if (id == kPoolCaptureFPCData) {
      place(FILTER_AFEPROC, CAFEPROC_POOL_FPC_DATA);
    }
    return 0;
  }
  if (p.filter == kNone || p.filter == kStillOnly) {
    return 0;
  }
  place(p.filter, p.entry);
  if (p.secondFilter != kNone) {
    place(p.secondFilter, p.secondEntry);
  }
  return 0;
}

uint32_t CImageFlowWexa::FDBufferOutputSize() const {
  // The scene detector's metadata buffer, with its debug area while channel 0 records replays.
  const CAICamProcRerove2* zaZud = ZAZudGet();
  return zaZud != nullptr ? static_cast<uint32_t>(zaZud->MetaDataSize()) : 0;
}

int CImageFlowWexa::FDEnable(uint32_t channel, uint32_t kinds) {
  if (channel >= channelCount) {
    return 0;
  }
  sImageFlowChDescr& d = chDescr[channel];
  if ((kinds & 1) != 0 && d.fdActive == 0 && d.fdCpuAllowed != 0) {
    d.fdActive = 1;
    if (fdActiveCnt == 0) {
      AllocateFDMapPool();
    }
    if (hAlgoCtrl != nullptr) {
      hAlgoCtrl->FDEnable(channel, true);
    }
    ++fdActiveCnt;
  }
  if ((kinds & 2) != 0 && hPDE != nullptr) {
    if (hFDDcn != nullptr) {
      FDDcnGet()->PropertyWrite(channel, kFdPropEnableModels, 1);
    }
    if (hADDcn != nullptr) {
      ADDcnGet()->PropertyWrite(channel, kAttnPropEnableModels, 1);
    }
    const sBindee pde = BindeeOf(kTargetPDE, channel);
    BindPin(pde, channel, ePin::kOutput, 0, CPDEPROC_OUTPUT_DEPTH,
            PipeAt(channel, FILTER_PDEPROC, CPDEPROC_OUTPUT_DEPTH));
    BindPin(pde, channel, ePin::kOutput, 0, CPDEPROC_OUTPUT_DEPTH_NORMALIZED,
            PipeAt(channel, FILTER_PDEPROC, CPDEPROC_OUTPUT_DEPTH_NORMALIZED));
  }
  return 0;
}

int CImageFlowWexa::FDDisable(uint32_t channel, uint32_t kinds) {
  if (channel >= channelCount) {
    return 0;
  }
  sImageFlowChDescr& d = chDescr[channel];
  if ((kinds & 1) != 0 && d.fdActive != 0) {
    d.fdActive = 0;
    if (hAlgoCtrl != nullptr) {
      hAlgoCtrl->FDEnable(channel, false);
    }
    if (fdActiveCnt > 0 && --fdActiveCnt == 0) {
      FreeFDMapPool();
    }
  }
  if ((kinds & 2) != 0 && hPDE != nullptr) {
    const sBindee pde = BindeeOf(kTargetPDE, channel);
    BindPin(pde, channel, ePin::kOutput, 0, CPDEPROC_OUTPUT_DEPTH, nullptr);
    BindPin(pde, channel, ePin::kOutput, 0, CPDEPROC_OUTPUT_DEPTH_NORMALIZED, nullptr);
  }
  return 0;
}

int CImageFlowWexa::FDStart(uint32_t /*channel*/, uint32_t /*kinds*/) { return 0; }
int CImageFlowWexa::FDStop(uint32_t /*channel*/, uint32_t /*kinds*/) { return 0; }

int CImageFlowWexa::ConfigJolvek(int enable, uint32_t channel) {
  vrm::CLogger::Print("Config FD %d (ZaZud %zu)\n", enable, static_cast<size_t>(channel));
  if (channel >= channelCount) {
    return 0;
  }
  chDescr[channel].fdCpuAllowed = enable == 0 ? 1 : 0;
  // The detector is stopped while its binds change; without it there is nothing to bind.
  if (hZAZud == nullptr) {
    return 0;
  }
  hZAZud->Stop();
  if (enable == 1) {
    BindZaZud(channel);
  } else if (enable == 0) {
    UnbindZaZud(channel);
  }
  hZAZud->Start();
  return 0;
}

int CImageFlowWexa::AllocateFDMapPool() {
  // The map pool is never made by the flow itself; only a pool that another part provides gets
  // memory here.
  if (pFDMapMem != nullptr || fdMapPool == nullptr || vrm::CSharedMemory::instance == nullptr) {
    return 0;
  }
  const uint64_t line = vrm::CMMU::cacheLineSize;
  const uint64_t bytes = (fdMapSize + line - 1) / line * line;
  pFDMapMem = vrm::CSharedMemory::instance->Malloc(bytes, kTagFDMap, this, nullptr,
                                                   vrm::CSharedMemory::kCached);
  VRM_ASSERT_TEXT(pFDMapMem != nullptr, "pFDMapMem != 0");
  const uint64_t sizes[] = {kFDMapBufferBytes};
  const uint64_t alignments[] = {fdAlignment};
  fdMapPool->Configure(pFDMapMem, bytes, kFDMapBuffers, 1, sizes, alignments, nullptr);
  return 0;
}

int CImageFlowWexa::FreeFDMapPool() {
  if (fdMapPool != nullptr) {
    const uint64_t sizes[] = {0};
    const uint64_t alignments[] = {fdAlignment};
    fdMapPool->Configure(nullptr, 0, 0, 1, sizes, alignments, nullptr);
  }
  if (pFDMapMem != nullptr && vrm::CSharedMemory::instance != nullptr) {
    vrm::CSharedMemory::instance->Free(pFDMapMem);
  }
  pFDMapMem = nullptr;
  return 0;
}

}  // namespace irisk
