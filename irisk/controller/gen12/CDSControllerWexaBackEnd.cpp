// The process back end as the controller holds it: the flow makes the shared processing filters
// at the first set-up after a stop, and the controller takes its references to them and makes
// the pools of the general-process requests; the matching tear-down undoes both.

#include <utility>

#include "irisk/bases/controller_trace.h"
#include "irisk/controller/gen12/CDSControllerWexa.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/flow/CSyncSink.h"
#include "vrm/buffers/CBufferPoolDynamic.h"
#include "vrm/buffers/CBufferPoolDynamicManagerSynch.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kTraceComponentsCreated = 365;
constexpr uint64_t kGeneralProcessRecords = 8;
constexpr uint64_t kIODescriptorBytes = 256;
constexpr uint64_t kRequestInfoBytes = 176;
constexpr uint64_t kRecordAlignment = 64;
/// The placeholder pool that wraps the host buffers of general-process requests.
constexpr uint32_t kVideoDummyPoolId = 31;
constexpr uint64_t kVideoDummyBuffers = 128;

vrm::CBufferPoolStatic* RecordPool(const char* name, vrm::CObject* parent, uint64_t bytes) {
  const uint64_t sizes[1] = {bytes};
  const uint64_t alignments[1] = {kRecordAlignment};
  return new vrm::CBufferPoolStatic(name, parent, kGeneralProcessRecords, 1, sizes, alignments);
}

}  // namespace

int CDSControllerWexa::ProcessBackEndInit() {
  if (imageFlow == nullptr) {
    VRM_ERROR("%s: no image flow to make the process back end\n", Name());
    return -1;
  }
  const int result = imageFlow->CreateProcessBackEnd();
  genProIODescrPool = RecordPool("ControllerGenProIODescrBP", this, kIODescriptorBytes);
  bayerProc = imageFlow->AlgoBayerProcGet();
  noiClrProc = imageFlow->AlgoNoiClrProcGet();
  besProc = imageFlow->AlgoBESProcGet();
  userAgent = imageFlow->UserAgentGet();
  auxFilter = imageFlow->AuxFilterGet();
  fdDcn = imageFlow->FDDcnGet();
  adDcn = imageFlow->ADDcnGet();
  zaZud = imageFlow->ZAZudGet();
  vio = imageFlow->VioGet();
  pde = imageFlow->PDEGet();
  fod = imageFlow->FODGet();
  ncc = imageFlow->NccGet();
  fdDriver = nullptr;
  pdaf = imageFlow->PDAFGet();
  timeMachine = imageFlow->TimeMachineGet();
  algoControl = imageFlow->AlgoCtrlGet();
  propertyTarget20 = imageFlow->VideoFlowGet();
  propertyTarget21 = imageFlow->StillFlowGet();
  clockOwner = imageFlow->SinkGet();
  TraceEventMark(kTraceComponentsCreated);
  videoDummyPool =
      new vrm::CVideoBufferPoolDynamicDummy("BPVideoDummy", this, hPoolMan, sharedCached != 0,
                                            kVideoDummyPoolId, kVideoDummyBuffers, false);
  genProcInfoPool = RecordPool("ControllerGenProcInfo", this, kRequestInfoBytes);
  bProcessBackEndReady = 1;
  return result;
}

int CDSControllerWexa::ProcessBackEndDeInit() {
  if (bProcessBackEndReady == 0) {
    return 0;
  }
  delete std::exchange(genProIODescrPool, nullptr);
  delete std::exchange(videoDummyPool, nullptr);
  delete std::exchange(genProcInfoPool, nullptr);
  const int result = imageFlow != nullptr ? imageFlow->DeleteProcessBackEnd() : 0;
  // The filters went with the back end; no command may reach them through a stale reference.
  bayerProc = nullptr;
  noiClrProc = nullptr;
  besProc = nullptr;
  userAgent = nullptr;
  auxFilter = nullptr;
  fdDcn = nullptr;
  adDcn = nullptr;
  zaZud = nullptr;
  vio = nullptr;
  pde = nullptr;
  fod = nullptr;
  ncc = nullptr;
  pdaf = nullptr;
  timeMachine = nullptr;
  algoControl = nullptr;
  propertyTarget20 = nullptr;
  propertyTarget21 = nullptr;
  bProcessBackEndReady = 0;
  return result;
}

uint32_t CDSControllerWexa::SensorInfoWord(uint32_t channel) const {
  return imageFlow != nullptr && channel < channelCount ? imageFlow->SensorWordGet(channel) : 0;
}

vrm::CBufferPool* CDSControllerWexa::GeneralProcessDescriptorPool() const {
  return genProIODescrPool;
}

}  // namespace irisk
