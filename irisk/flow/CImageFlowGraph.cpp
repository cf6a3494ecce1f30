// The part of a channel's graph that every generation builds, the loop around the capture filter,
// and the helpers through which the flows make pipes and pools and bind them.

#include <cstdio>
#include <initializer_list>
#include <utility>

#include "irisk/algo/CAlgoControl.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/bases/proxies/CAEBase.h"
#include "irisk/bases/proxies/CAFBase.h"
#include "irisk/bases/proxies/CAFilterBase.h"
#include "irisk/bases/proxies/CAWBBase.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/flow/CSyncSink.h"
#include "irisk/flow/flow_buffer_pools.h"
#include "irisk/records/capture_info.h"
#include "irisk/tone/CLTM.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/io/CFilter.h"
#include "vrm/io/CMultiFilter.h"
#include "vrm/io/CPipe.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kSetupWord = 2;
constexpr uint64_t kMetaBufferBytes = 10816;
constexpr uint64_t kMetaBuffers = 30;
constexpr uint64_t kLocalRawBuffers = 29;
constexpr uint64_t kAEFlashBytesLong = 8952;
constexpr uint64_t kAEFlashBytes = 8016;
constexpr uint64_t kAWBMetaBytes = 912;
constexpr uint64_t kAFMetaBytes = 1160;
constexpr uint64_t kLSCBuffers = 7;
constexpr uint64_t kLSCBytes = 157120;
constexpr uint64_t kDHPBytes = 256;
constexpr uint64_t kToneCurveBytes = 4644;
constexpr uint64_t kLTMBuffers = 12;
constexpr uint64_t kLTMBytes = 96208;
constexpr uint64_t kDpcBytes = 4136;
constexpr uint64_t kPDAFMetaBytes = 30280;

/// The chips whose defective-pixel filter keeps a table per frame.
bool ChipHasDpcTable(uint32_t chip) { return chip == 5 || (chip >= 9 && chip <= 12); }

const char* const kPinNames[] = {"input", "output", "pool"};

}  // namespace

bool CImageFlow::sBindee::Present() const {
  return multi != nullptr || single != nullptr || ic != nullptr || af != nullptr || sink != nullptr;
}

const vrm::CObject* CImageFlow::sBindee::Object() const {
  if (ic != nullptr)
    return ic;
  if (af != nullptr)
    return af;
  if (multi != nullptr)
    return multi;
  if (single != nullptr)
    return single;
  return sink;
}

CImageFlow::sBindee CImageFlow::BindeeOf(eBindTarget target, uint32_t channel) const {
  if (channel >= channelCount) {
    return {};
  }
  const sImageFlowChDescr& d = chDescr[channel];
  switch (target) {
    case kTargetIC:
      return Capture(d.hIC);
    case kTargetAE:
      return Multi(d.hAE);
    case kTargetAF:
      return Focus(d.hAF);
    case kTargetAWB:
      return Multi(d.hAWB);
    case kTargetLSC:
      return Single(d.hLSC);
    case kTargetPDAF:
      return Multi(hPDAF);
    case kTargetTimeMachine:
      return Multi(hTimeMachine);
    case kTargetAlgoCtrl:
      return Multi(hAlgoCtrl);
    case kTargetVideoFlow:
      return Multi(hVideoFlow);
    case kTargetStillFlow:
      return Multi(hStillFlow);
    case kTargetSink:
      return Sink(hSink);
    case kTargetToneCurve:
      return Single(d.hToneCurve);
    case kTargetLTM:
      return Single(d.hLTM);
    case kTargetDpc:
      return Single(d.hDpc);
    case kTargetDepthHist:
      return Single(d.hDepthHist);
    default:
      return {};
  }
}

CImageFlow::sBindee CImageFlow::Multi(vrm::CMultiFilter* f) { return {.multi = f}; }
CImageFlow::sBindee CImageFlow::Single(vrm::CFilter* f) { return {.single = f}; }
CImageFlow::sBindee CImageFlow::Capture(CICBase* f) { return {.ic = f}; }
CImageFlow::sBindee CImageFlow::Focus(CAFBase* f) { return {.af = f}; }
CImageFlow::sBindee CImageFlow::Sink(vrm::CMultiSink* s) { return {.sink = s}; }

int CImageFlow::BindPin(const sBindee& f, uint32_t channel, ePin pin, uint32_t group,
                        uint32_t index, void* object) const {
  auto* pipe = static_cast<vrm::CPipe*>(object);
  auto* pool = static_cast<vrm::CBufferPool*>(object);
  int result = 0;
  if (f.ic != nullptr) {
    result = pin == ePin::kInput    ? f.ic->BindInput(channel, group, index, pipe)
             : pin == ePin::kOutput ? f.ic->BindOutput(channel, group, index, pipe)
                                    : f.ic->BindBufferPool(channel, group, index, pool);
  } else if (f.af != nullptr) {
    result = pin == ePin::kInput    ? f.af->BindInput(channel, group, index, pipe)
             : pin == ePin::kOutput ? f.af->BindOutput(channel, group, index, pipe)
                                    : f.af->BindBufferPool(channel, group, index, pool);
  } else if (f.multi != nullptr) {
    result = pin == ePin::kInput    ? f.multi->BindInput(channel, group, index, pipe)
             : pin == ePin::kOutput ? f.multi->BindOutput(channel, group, index, pipe)
                                    : f.multi->BindBufferPool(channel, group, index, pool);
  } else if (f.single != nullptr) {
    result = pin == ePin::kInput    ? f.single->BindInput(index, pipe)
             : pin == ePin::kOutput ? f.single->BindOutput(index, pipe)
                                    : f.single->BindBufferPool(index, pool);
  } else if (f.sink != nullptr) {
    result = pin == ePin::kInput ? f.sink->BindInput(channel, group, index, pipe) : -1;
  } else {
    return 0;
  }
  if (result != 0) {
    VRM_ERROR("%s [ch %u]: binding %s %u.%u of %s to %s failed (%d)\n", Name(), channel,
              kPinNames[static_cast<int>(pin)], group, index, f.Object()->Name(),
              object != nullptr ? static_cast<vrm::CObject*>(object)->Name() : "nothing", result);
  }
  return result;
}

vrm::CPipe* CImageFlow::PipeAt(uint32_t channel, uint32_t filter, uint32_t index) const {
  if (channel >= channelCount || filter >= kFilterCount || chDescr[channel].pipe == nullptr) {
    return nullptr;
  }
  vrm::CPipe** pipes = chDescr[channel].pipe[filter];
  return pipes != nullptr && index < kFilterArrays[filter].pipes ? pipes[index] : nullptr;
}

vrm::CBufferPool* CImageFlow::PoolAt(uint32_t channel, uint32_t filter, uint32_t index) const {
  if (channel >= channelCount || filter >= kFilterCount || chDescr[channel].pool == nullptr) {
    return nullptr;
  }
  vrm::CBufferPool** pools = chDescr[channel].pool[filter];
  return pools != nullptr && index < kFilterArrays[filter].pools ? pools[index] : nullptr;
}

vrm::CPipe* CImageFlow::PipeMake(const char* suffix, uint32_t channel, int depth,
                                 const char* what) {
  char name[kNameSize];
  auto* pipe = new vrm::CPipe(NameAppend(name, suffix, static_cast<int>(channel)), this, depth);
  VRM_ASSERT_TEXT(pipe != nullptr, what);
  return pipe;
}

vrm::CBufferPoolStatic* CImageFlow::StaticPoolMake(const char* name, uint64_t count, uint64_t size,
                                                   uint64_t alignment, uint64_t stride) {
  const uint64_t sizes[] = {size};
  const uint64_t alignments[] = {alignment};
  const uint64_t strides[] = {stride};
  return new vrm::CBufferPoolStatic(name, this, count, 1, sizes, alignments, strides);
}

char* CImageFlow::NameJoin(char* out, const char* first, const char* middle, const char* last) {
  // Cut to the object name's room, as every object name is.
  size_t at = 0;
  for (const char* part : {first, middle, last}) {
    for (; *part != '\0' && at + 1 < kNameSize; ++part) {
      out[at++] = *part;
    }
  }
  out[at] = '\0';
  return out;
}

void CImageFlow::ChannelSetupCommon(uint32_t channel, int32_t bufferCount, bool extra) {
  sImageFlowChDescr& d = chDescr[channel];
  VRM_ASSERT(d.pool != nullptr && d.pipe != nullptr);
  d.channelStarted = 0;
  d.generalProcessActive = 0;
  d.commonHRBuffer = 0;
  d.bufferCount = bufferCount;
  d.setupWord = kSetupWord;
  d.fdActive = 0;
  d.fdSecond = 0;
  d.zaZudBound = 0;
  d.fdCpuAllowed = 1;

  for (uint32_t f : {FILTER_IC, FILTER_AE, FILTER_AF, FILTER_AWB, FILTER_LSC, FILTER_TIMEMACHINE,
                     FILTER_TONECURVE, FILTER_DPC, FILTER_LTM, FILTER_PDAF, FILTER_DEPTHHIST}) {
    d.pool[f] = new vrm::CBufferPool*[kFilterArrays[f].pools]();
    d.pipe[f] = new vrm::CPipe*[kFilterArrays[f].pipes]();
  }

  const int n = bufferCount;
  vrm::CPipe** tm = d.pipe[FILTER_TIMEMACHINE];
  vrm::CPipe** ic = d.pipe[FILTER_IC];
  tm[CTIMEMACHINE_OUTPUT_SINK] = PipeMake("TimeMachineSink", channel, 2, "TimeMachineSink");
  tm[CTIMEMACHINE_OUTPUT_PDE] = PipeMake("TimeMachinePDE", channel, 2, "TimeMachinePDE");
  tm[CTIMEMACHINE_OUTPUT_FRAME] = PipeMake("TimeMachineOut", channel, 16, "TimeMachineOut");
  ic[CIC_OUTPUT_FRAME] = PipeMake("ICOut", channel, n, "ICOut");
  ic[CIC_OUTPUT_LSC] = PipeMake("ICLSCOut", channel, 1, "ICLSCOut");
  ic[CIC_OUTPUT_DEPTHHIST] = PipeMake("ICDHPOut", channel, 1, "ICDHPOut");
  ic[CIC_OUTPUT_FES] = PipeMake("ICFESOut", channel, 1, "ICFESOut");
  ic[CIC_OUTPUT_PDAF_FPC_AFE] = PipeMake("ICPDAFFPCAFE", channel, 2, "ICPDAFFPCAFE");
  d.pipe[FILTER_AE][0] = PipeMake("AE2IC", channel, n, "AE2IC");
  d.pipe[FILTER_AF][0] = PipeMake("AF2IC", channel, n, "AF2IC");
  d.pipe[FILTER_AF][1] = PipeMake("AF2LC", channel, n, "AF2LC");
  d.pipe[FILTER_AWB][0] = PipeMake("AWB2IC", channel, n, "AWB2IC");
  d.pipe[FILTER_AWB][1] = PipeMake("AWB2Algo", channel, n, "AWB2Algo");
  d.pipe[FILTER_LTM][0] = PipeMake("ltmOut", channel, n, "ltmOut");
  d.pipe[FILTER_DPC][0] = PipeMake("dpcSettingsOut", channel, n, "dpcSettingsOut");
  d.pipe[FILTER_TONECURVE][0] = PipeMake("gammaOut", channel, n, "gammaOut");
  d.pipe[FILTER_TONECURVE][1] = PipeMake("hdrOut", channel, n, "hdrOut");
  d.pipe[FILTER_LSC][0] = PipeMake("LSCOut", channel, 1, "LSCOut");
  d.pipe[FILTER_DEPTHHIST][0] = PipeMake("DHPOut", channel, 1, "DHPOut");

  char name[kNameSize];
  const uint64_t zero[] = {0};
  const uint64_t rawAlign[] = {rawAlignment};
  const char* icName = d.hIC != nullptr ? d.hIC->Name() : Name();
  auto localRaw = [&](const char* suffix) {
    NameJoin(name, icName, "", suffix);
    return new vrm::CBufferPoolDiscrete(name, this, kLocalRawBuffers, 1, zero, rawAlign);
  };
  auto named = [&](const vrm::CObject* filter, const char* middle, const char* suffix) {
    return NameJoin(name, filter != nullptr ? filter->Name() : Name(), middle, suffix);
  };
  char number[4];
  number[0] = static_cast<char>('0' + channel / 10 % 10);
  number[1] = static_cast<char>('0' + channel % 10);
  number[2] = '\0';

  vrm::CBufferPool** icPools = d.pool[FILTER_IC];
  icPools[CIC_POOL_LOCAL_RAW] = localRaw("LocalRaw");
  icPools[CIC_POOL_LOCAL_OPTIMIZED_RAW] = localRaw("LocalOptimizedRaw");
  icPools[CIC_POOL_META] =
      StaticPoolMake(named(d.hIC, "", "ICMeta"), kMetaBuffers, kMetaBufferBytes, 64);

  sCICHwInfo hw{};
  const bool longFlash = d.hIC != nullptr && d.hIC->HwInfoGet(channel, &hw, false) == 0 &&
                         hw.hwInfoFlag != 0 && (hw.hwInfoKind == 1 || channel == 2);
  d.pool[FILTER_AE][0] = StaticPoolMake(named(d.hAE, "00", "AEFLASHDATA"), n,
                                        longFlash ? kAEFlashBytesLong : kAEFlashBytes, 8);
  if (const sBindee awb = BindeeOf(kTargetAWB, channel); awb.Present()) {
    d.pool[FILTER_AWB][0] =
        StaticPoolMake(named(awb.Object(), "00", "AWBMETADATA1"), n + 4, kAWBMetaBytes, 8);
  }
  d.pool[FILTER_AF][0] = StaticPoolMake(named(d.hAF, "00", "AFMETADATA"), n, kAFMetaBytes, 8);
  d.pool[FILTER_LSC][0] = StaticPoolMake(named(d.hLSC, "00", "LSCPool"), kLSCBuffers, kLSCBytes, 8);
  d.pool[FILTER_DEPTHHIST][0] = StaticPoolMake("DHPPool", 1, kDHPBytes, 8);
  d.pool[FILTER_TONECURVE][0] = StaticPoolMake(named(d.hToneCurve, number, "ToneCurvePool"),
                                               n + (extra ? 1 : 0), kToneCurveBytes, 8);
  d.pool[FILTER_LTM][0] = StaticPoolMake(named(d.hLTM, number, "ltmPool"),
                                         kLTMBuffers + (extra ? 1 : 0), kLTMBytes, 64);
  d.pool[FILTER_DPC][0] = StaticPoolMake(named(d.hDpc, number, "DpcPool"), n,
                                         ChipHasDpcTable(ChipIDGet()) ? kDpcBytes : 0, 64);

  d.pipe[FILTER_PDAF][0] = PipeMake("ICPDAFToCAF", channel, n, "ICPDAFToCAF");
  d.pool[FILTER_PDAF][0] = StaticPoolMake(named(hPDAF, "00", "PDAFMetadata"), n, kPDAFMetaBytes, 8);
  d.pipe[FILTER_PDAF][1] = nullptr;
  BindPin(BindeeOf(kTargetPDAF, channel), channel, ePin::kOutput, 0, CPDAF_OUTPUT_AFEPROC, nullptr);
}

void CImageFlow::PoolArrayDelete(vrm::CBufferPool**& pools, unsigned count,
                                 uint32_t channel) const {
  if (pools == nullptr) {
    return;
  }
  for (unsigned i = 0; i < count; ++i) {
    if (vrm::CBufferPool* pool = std::exchange(pools[i], nullptr);
        pool != nullptr && PoolReturnWait(*this, pool, pool->Name(), channel)) {
      delete pool;
    }
  }
  delete[] pools;
  pools = nullptr;
}

void CImageFlow::ChannelTearDownCommon(uint32_t channel) {
  sImageFlowChDescr& d = chDescr[channel];
  if (d.pool == nullptr || d.pipe == nullptr) {
    return;
  }
  // Every pool goes before any pipe.
  constexpr uint32_t kFilters[] = {
      FILTER_DPC, FILTER_LTM, FILTER_TONECURVE, FILTER_LSC,         FILTER_DEPTHHIST, FILTER_AWB,
      FILTER_AF,  FILTER_AE,  FILTER_IC,        FILTER_TIMEMACHINE, FILTER_PDAF};
  for (uint32_t f : kFilters) {
    PoolArrayDelete(d.pool[f], kFilterArrays[f].pools, channel);
  }
  for (uint32_t f : kFilters) {
    ArrayDelete(d.pipe[f], kFilterArrays[f].pipes);
  }
}

int CImageFlow::Bind3AControlLoop(uint32_t channel) {
  if (channel >= channelCount || chDescr[channel].pipe == nullptr) {
    return 0;
  }
  const uint32_t c = channel;
  const sBindee ic = BindeeOf(kTargetIC, c);
  const sBindee ae = BindeeOf(kTargetAE, c);
  const sBindee af = BindeeOf(kTargetAF, c);
  const sBindee awb = BindeeOf(kTargetAWB, c);
  const sBindee lsc = BindeeOf(kTargetLSC, c);
  const sBindee pdaf = BindeeOf(kTargetPDAF, c);
  const sBindee dhp = BindeeOf(kTargetDepthHist, c);
  auto P = [&](uint32_t f, uint32_t i) { return PipeAt(c, f, i); };
  auto Q = [&](uint32_t f, uint32_t i) { return PoolAt(c, f, i); };
  int r = 0;

  r = BindPin(ic, c, ePin::kInput, 0, CIC_INPUT_AE, P(FILTER_AE, 0));
  r = BindPin(ic, c, ePin::kInput, 0, CIC_INPUT_AF, P(FILTER_AF, 0));
  r = BindPin(ic, c, ePin::kInput, 0, CIC_INPUT_AWB, P(FILTER_AWB, 0));
  r = BindPin(ic, c, ePin::kInput, 0, CIC_INPUT_LSC, P(FILTER_LSC, 0));
  r = BindPin(ic, c, ePin::kInput, 0, CIC_INPUT_DEPTHHIST, P(FILTER_DEPTHHIST, 0));
  for (uint32_t i = 0; i < kFilterArrays[FILTER_IC].pools; ++i) {
    r = BindPin(ic, c, ePin::kPool, 0, i, Q(FILTER_IC, i));
  }
  for (uint32_t i = 0; i < kFilterArrays[FILTER_IC].pipes; ++i) {
    r = BindPin(ic, c, ePin::kOutput, 0, i, P(FILTER_IC, i));
  }
  r = BindPin(lsc, c, ePin::kPool, 0, 0, Q(FILTER_LSC, 0));
  r = BindPin(lsc, c, ePin::kOutput, 0, 0, P(FILTER_LSC, 0));
  r = BindPin(lsc, c, ePin::kInput, 0, 0, P(FILTER_IC, CIC_OUTPUT_LSC));
  if (dhp.Present()) {
    r = BindPin(dhp, c, ePin::kPool, 0, 0, Q(FILTER_DEPTHHIST, 0));
    r = BindPin(dhp, c, ePin::kOutput, 0, 0, P(FILTER_DEPTHHIST, 0));
    r = BindPin(dhp, c, ePin::kInput, 0, 0, P(FILTER_IC, CIC_OUTPUT_DEPTHHIST));
  }
  r = BindPin(pdaf, c, ePin::kPool, 0, 0, Q(FILTER_PDAF, 0));
  r = BindPin(pdaf, c, ePin::kOutput, 0, CPDAF_OUTPUT_CAF, P(FILTER_PDAF, 0));
  r = BindPin(pdaf, c, ePin::kOutput, 0, CPDAF_OUTPUT_AFEPROC, P(FILTER_PDAF, 1));
  r = BindPin(pdaf, c, ePin::kInput, 0, 0, P(FILTER_IC, CIC_OUTPUT_PDAF_FPC_AFE));
  r = BindPin(ae, c, ePin::kPool, 0, 0, Q(FILTER_AE, 0));
  r = BindPin(af, c, ePin::kPool, 0, 0, Q(FILTER_AF, 0));
  if (awb.Present()) {
    r = BindPin(awb, c, ePin::kPool, 0, 0, Q(FILTER_AWB, 0));
    r = BindPin(awb, c, ePin::kPool, 0, 1, Q(FILTER_AWB, 1));
  }
  r = BindPin(af, c, ePin::kInput, 0, 2, P(FILTER_PDAF, 0));
  r = BindPin(ae, c, ePin::kOutput, 0, 0, P(FILTER_AE, 0));
  r = BindPin(af, c, ePin::kOutput, 0, 0, P(FILTER_AF, 0));
  r = BindPin(af, c, ePin::kOutput, 0, 1, P(FILTER_AF, 1));
  if (awb.Present()) {
    r = BindPin(awb, c, ePin::kOutput, 0, 0, P(FILTER_AWB, 0));
    r = BindPin(awb, c, ePin::kOutput, 0, 1, P(FILTER_AWB, 1));
  }
  return r;
}

void CImageFlow::Unbind3AControlLoop(uint32_t channel) {
  if (channel >= channelCount) {
    return;
  }
  const uint32_t c = channel;
  const sBindee ic = BindeeOf(kTargetIC, c);
  const sBindee ae = BindeeOf(kTargetAE, c);
  const sBindee af = BindeeOf(kTargetAF, c);
  const sBindee awb = BindeeOf(kTargetAWB, c);
  const sBindee lsc = BindeeOf(kTargetLSC, c);
  const sBindee pdaf = BindeeOf(kTargetPDAF, c);
  const sBindee dhp = BindeeOf(kTargetDepthHist, c);
  auto clear = [&](const sBindee& f, ePin pin, uint32_t first, uint32_t last) {
    for (uint32_t i = first; i <= last; ++i) {
      BindPin(f, c, pin, 0, i, nullptr);
    }
  };
  clear(ic, ePin::kInput, 0, 11);
  clear(ic, ePin::kPool, 0, 12);
  clear(ic, ePin::kOutput, 0, 13);
  clear(pdaf, ePin::kInput, 0, 2);
  clear(lsc, ePin::kInput, 0, 0);
  clear(pdaf, ePin::kPool, 0, 0);
  clear(lsc, ePin::kPool, 0, 0);
  clear(pdaf, ePin::kOutput, 0, 1);
  clear(lsc, ePin::kOutput, 0, 0);
  if (dhp.Present()) {
    clear(dhp, ePin::kPool, 0, 0);
    clear(dhp, ePin::kInput, 0, 0);
    clear(dhp, ePin::kOutput, 0, 0);
  }
  clear(ae, ePin::kInput, 0, 3);
  clear(af, ePin::kInput, 0, 3);
  if (awb.Present()) {
    clear(awb, ePin::kInput, 0, 1);
  }
  clear(ae, ePin::kPool, 0, 0);
  clear(af, ePin::kPool, 0, 0);
  if (awb.Present()) {
    clear(awb, ePin::kPool, 0, 1);
  }
  clear(ae, ePin::kOutput, 0, 0);
  clear(af, ePin::kOutput, 0, 1);
  if (awb.Present()) {
    clear(awb, ePin::kOutput, 0, 1);
  }
}

}  // namespace irisk
