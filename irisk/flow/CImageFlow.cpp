// The flow's generation-neutral part: its life, the small operations, placement of the
// controller's pools, and the loop between the capture filter and the exposure, focus and white
// balance filters.

#include "irisk/flow/CImageFlow.h"

#include <cstring>

#include "irisk/algo/CAlgoControl.h"
#include "irisk/bases/proxies/CAEBase.h"
#include "irisk/bases/proxies/CAFBase.h"
#include "irisk/bases/proxies/CAFilterBase.h"
#include "irisk/bases/proxies/CAWBBase.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/flow/CSyncSink.h"
#include "irisk/flow/history/CTimeMachine.h"
#include "irisk/records/capture_replies.h"
#include "irisk/tone/CLTM.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/io/CFilter.h"
#include "vrm/io/CPipe.h"
#include "vrm/log/report.h"
#include "vrm/pools/CRTOSObjectPool.h"

namespace irisk {
namespace {

// Keeps one descriptor per channel and answers the product controller from it: which filters a
// channel has, what its sensor reported and which pools it uses. GetSensorInfo fills the sensor
// fields that later queries such as HasPhaseDetection read. Binds go through BindeeOf and BindPin,
// while the controller's pools are only placed in the channel's tables. Many calls answer 0 for a
// channel out of range or a missing filter, so a zero does not prove that something was done.
const char* NameOf(const vrm::CObject* object) { return object != nullptr ? object->Name() : "-"; }

}  // namespace

CImageFlow::CImageFlow(const char* name, vrm::CObject* parent, int priority,
                       vrm::CBufferPoolDynamicManager* manager, uint64_t channels)
    : CObject(name, parent), channelCount(channels), priority(priority) {
  char sinkName[kNameSize];
  hSink = new CSyncSink(NameAppend(sinkName, "Sink"), this, priority, channels, 1,
                        kSyncSinkInputsPerChannel, manager);
  // The empty parentheses zero every descriptor. The null tests throughout the flow depend on this
  // until the filters and tables are made.
  chDescr = new sImageFlowChDescr[channels]();
  if (mutex == 0) {
    mutex = vrm::CResourcePool::instance->Acquire();
    VRM_ASSERT(mutex != 0);
    vrm::os::ResourceInit(mutex);
  }
}

CImageFlow::~CImageFlow() {
  delete hTimeMachine;
  hTimeMachine = nullptr;
  delete hSink;
  hSink = nullptr;
  if (channelSetupCnt == 0 && mutex != 0) {
    vrm::CResourcePool::instance->Return(mutex);
    // Zero is the mark for no lock, so the next flow to be constructed acquires a new one.
    mutex = 0;
  }
  // Frees just the array. The filters and tables that the entries point to are not deleted with
  // it, so DeInit and ChannelTearDown have to come first.
  delete[] chDescr;
  chDescr = nullptr;
}

void CImageFlow::Info() const {
  CObject::Info();
  InfoPrint("  Channels = %d\n", static_cast<int>(channelCount));
  InfoPrint("  SINK = %p, [%s]\n", static_cast<const void*>(hSink), NameOf(hSink));
  for (uint64_t c = 0; c < channelCount; ++c) {
    const sImageFlowChDescr& d = chDescr[c];
    InfoPrint("  Channel %d:\n", static_cast<int>(c));
    InfoPrint("    IC = %p, [%s]\n", static_cast<const void*>(d.hIC), NameOf(d.hIC));
    InfoPrint("    AE = %p, [%s]\n", static_cast<const void*>(d.hAE), NameOf(d.hAE));
    InfoPrint("    AF = %p, [%s]\n", static_cast<const void*>(d.hAF), NameOf(d.hAF));
    InfoPrint("    AWB = %p, [%s]\n", static_cast<const void*>(d.hAWB), NameOf(d.hAWB));
  }
}

eImageFlowStreamingMode CImageFlow::StreamingModeGet(uint32_t channel) const {
  return channel < channelCount ? chDescr[channel].streamingMode : eImageFlowStreamingMode{};
}

void CImageFlow::MotionCaputreInputInfoGet(vrm::CBufferPool** pool, vrm::CPipe** pipe) {
  // Both places must be given; if either is null, the other is left unwritten.
  if (pool != nullptr && pipe != nullptr) {
    *pool = nullptr;
    *pipe = nullptr;
  }
}

int CImageFlow::EnableCommonHRBuffer(uint32_t channel, bool enable) {
  if (channel < channelCount) {
    chDescr[channel].commonHRBuffer = enable ? 1 : 0;
  }
  return 0;
}

uint32_t CImageFlow::GetDepthMetaDataBufferSize(uint32_t /*channel*/) const {
  return kDepthMetaDataBytes;
}

// A failed query leaves the values of the last successful one in place. A query that succeeds with
// kind 0 does overwrite them, yet still returns false.
bool CImageFlow::GetSensorInfo(uint32_t channel) {
  if (channel >= channelCount || chDescr[channel].hIC == nullptr) {
    return false;
  }
  sImageFlowChDescr& d = chDescr[channel];
  sCICSensorInfo info{};
  if (d.hIC->SensorInfoGet(channel, &info) != 0) {
    return false;
  }
  d.sensorWord = info.sensorType;
  d.sensorByte0 = info.kind;
  // The flags do not follow the order of the bytes: B goes to byte 1 and A to byte 2.
  // HasPhaseDetection tests bytes 2 and 3, and so needs flags A and C.
  d.sensorByte1 = info.moduleFlagB;
  d.sensorByte2 = info.moduleFlagA;
  d.sensorByte3 = info.moduleFlagC;
  return info.kind != 0;
}

// Reads the stored bytes and does not ask the sensor, so it is false until GetSensorInfo has
// succeeded for the channel.
bool CImageFlow::HasPhaseDetection(uint32_t channel) const {
  return channel < channelCount && chDescr[channel].sensorByte2 != 0 &&
         chDescr[channel].sensorByte3 != 0;
}

void CImageFlow::BindNotificationChannel(uint32_t channel, vrm::CPipe* pipe) {
  BindPin(BindeeOf(kTargetIC, channel), channel, ePin::kOutput, 0, CIC_OUTPUT_NOTIFICATION, pipe);
}

// This getter and those below return null, or 0 for the sensor word, when the channel is out of
// range.
CICBase* CImageFlow::ICGet(uint32_t c) const { return c < channelCount ? chDescr[c].hIC : nullptr; }
CAEBase* CImageFlow::AEGet(uint32_t c) const { return c < channelCount ? chDescr[c].hAE : nullptr; }
CAFBase* CImageFlow::AFGet(uint32_t c) const { return c < channelCount ? chDescr[c].hAF : nullptr; }
CAWBBase* CImageFlow::AWBGet(uint32_t c) const {
  return c < channelCount ? chDescr[c].hAWB : nullptr;
}
CLTM* CImageFlow::LTMGet(uint32_t c) const { return c < channelCount ? chDescr[c].hLTM : nullptr; }
uint32_t CImageFlow::SensorWordGet(uint32_t c) const {
  return c < channelCount ? chDescr[c].sensorWord : 0;
}
vrm::CFilter* CImageFlow::DepthHistProcGet(uint32_t c) const {
  return c < channelCount ? chDescr[c].hDepthHist : nullptr;
}

// Only writes the table entry; no filter is bound here, so the pool reaches one at a later bind.
// Before the channel's tables exist the pool is not recorded, and the result is still 0.
int CImageFlow::BindDynamicBufferPool(uint32_t channel, CImageFlowDynamicPooID id,
                                      vrm::CBufferPool* pool) {
  if (channel >= channelCount || chDescr[channel].pool == nullptr) {
    return 0;
  }
  vrm::CBufferPool** capture = chDescr[channel].pool[FILTER_IC];
  vrm::CBufferPool** history = chDescr[channel].pool[FILTER_TIMEMACHINE];
  switch (id) {
    case kPoolBPMeta:
      if (capture != nullptr)
        capture[CIC_POOL_BP_META] = pool;
      break;
    case kPoolSensorRaw:
      if (capture != nullptr)
        capture[CIC_POOL_SENSOR_RAW] = pool;
      break;
    case kPoolFullResMeta:
      // This pool is shared by the frame history and the capture filter. Each array is tested by
      // itself, so one can take the pool while the other is absent.
      if (history != nullptr)
        history[CTIMEMACHINE_POOL_FULL_RES_META] = pool;
      if (capture != nullptr)
        capture[CIC_POOL_FULL_RES_META] = pool;
      break;
    case kPoolSensorRawSIFR:
      if (capture != nullptr)
        capture[CIC_POOL_SENSOR_RAW_SIFR] = pool;
      break;
    default:
      break;
  }
  return 0;
}

// Reprocessing is the one input handled here; for the others the pipe is ignored and the result is
// 0.
int CImageFlow::BindInput(uint32_t channel, eCImageFlowInput input, vrm::CPipe* pipe) {
  if (input != CIMAGEFLOW_INPUT_REPROCESS) {
    return 0;
  }
  return BindPin(BindeeOf(kTargetIC, channel), channel, ePin::kInput, 0, CIC_INPUT_REPROCESS, pipe);
}

int CImageFlow::Reset(uint32_t channel) {
  if (channel >= channelCount) {
    return 0;
  }
  sImageFlowChDescr& d = chDescr[channel];
  // General processing is stopped before any filter is reset, so the resets below do not run while
  // it is marked active.
  if (d.generalProcessActive != 0) {
    GeneralProcessStop(channel);
  }
  if (d.hAE != nullptr) {
    d.hAE->Reset(channel, true);
  }
  // The history comes from the virtual getter and may be null. It serves several channels and is
  // told which one to reset, whereas the hLTM below belongs to this channel and takes no number.
  if (CTimeMachine* history = TimeMachineGet()) {
    history->Reset(channel);
  }
  if (hAlgoCtrl != nullptr) {
    hAlgoCtrl->Reset(channel);
  }
  if (d.hLTM != nullptr) {
    d.hLTM->Reset(true);
  }
  if (d.hAWB != nullptr) {
    d.hAWB->Reset(channel, true);
  }
  if (hFlowCtrl != nullptr) {
    hFlowCtrl->Reset(channel, true);
  }
  return 0;
}

}  // namespace irisk
