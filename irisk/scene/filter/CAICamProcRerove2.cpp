// The scene filter's construction, the set-up and release of its networks and buffers, its
// channels, and the network calls with their waits.

#include "irisk/scene/filter/CAICamProcRerove2.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "irisk/bases/CDebugUtility.h"
#include "irisk/bases/CRPCClient.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/neural/CTensaClient.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/containers/CFifo.h"
#include "vrm/core/CRoot.h"
#include "vrm/io/CPipe.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CSignalPool.h"

namespace irisk {
namespace {

constexpr uint32_t kSap = 0;
constexpr uint32_t kTagMisc = 0x4D495343;  // 'MISC'
constexpr uint32_t kAllMask = 0x3FF;
constexpr uint32_t kProcedures = 10;

// The detector's 42 outputs as (size, offset) in its output block.
constexpr uint32_t kDetSymbolTable[CAICamProcRerove2::kDetSymbols][2] = {
    {501760, 901120}, {125440, 573440},  {62720, 393216},   {31360, 2048000}, {22400, 212992},
    {6720, 311296},   {286720, 1409024}, {71680, 704512},   {35840, 458752},  {17920, 2080768},
    {12800, 245760},  {3840, 327680},    {172032, 1785856}, {43008, 819200},  {21504, 524288},
    {10752, 2129920}, {7680, 278528},    {2304, 360448},    {71680, 1966080}, {17920, 868352},
    {8960, 557056},   {4480, 2146304},   {3200, 294912},    {960, 376832},    {71680, 1703936},
    {17920, 0},       {8960, 32768},     {4480, 81920},     {2560, 98304},    {1280, 114688},
    {640, 131072},    {17920, 786432},   {8960, 147456},    {4480, 163840},   {2560, 180224},
    {1280, 196608},   {8960, 507904},    {4480, 49152},     {2560, 65536},    {4480, 2113536},
    {3200, 262144},   {960, 344064}};

/// One of the buffers that a call may hand to tensa for a kind, with its room.
struct sNetBuffer {
  uint64_t address;
  uint64_t size;
};
struct sNetBufferList {
  const sNetBuffer* items;
  uint32_t count;
};

/// Gives each I/O buffer of the procedure, in order, the next buffer of its kind. -1 when the
/// procedure has more buffers than a call carries, more of a kind than the caller has, a kind
/// other than 0 to 2, or a buffer larger than the room that the caller has for it.
int AssignBuffers(const sTensaProcedureDesc& procedure, const sNetBufferList (&lists)[3],
                  uint32_t handle, sTensaIpcProgramCallParam* param) {
  const uint32_t n = procedure.numIoBuffers;
  if (n > kTensaMaxCallIoBuffers) {
    return -1;
  }
  uint32_t taken[3] = {};
  for (uint32_t k = 0; k < n; ++k) {
    const sTensaIoBufferDesc& buffer = procedure.buffers[k];
    const uint32_t kind = buffer.type;
    if (kind > 2 || taken[kind] >= lists[kind].count) {
      return -1;
    }
    const sNetBuffer& item = lists[kind].items[taken[kind]++];
    if (buffer.size > item.size || item.address == 0) {
      return -1;
    }
    if (param != nullptr) {
      param->bufHandle[k + 1] = handle;
      param->bufSize[k + 1] = buffer.size;
      param->bufAddr[k + 1] = item.address;
    }
  }
  if (param != nullptr) {
    param->bufNbr = n + 1;
  }
  return 0;
}

sCIspSymbolBuffer* NewSymbols() {
  auto* symbols = new (std::nothrow) sCIspSymbolBuffer;
  if (symbols != nullptr) {
    std::memset(symbols, 0, sizeof *symbols);
  }
  return symbols;
}

uint64_t Largest(uint64_t a, uint64_t b) { return a > b ? a : b; }

}  // namespace

// The base.

CAICamProc::CAICamProc(const char* name, vrm::CObject* parent, int priority, uint32_t value,
                       uint64_t numChannels, uint64_t inputsPerChannel, uint64_t outputsPerChannel,
                       uint64_t poolsPerChannel)
    : CMultiFilter(name, parent, priority, numChannels, numChannels, 1, 1, inputsPerChannel,
                   outputsPerChannel, poolsPerChannel),
      value_(value) {}

int CAICamProc::PropertyWrite(uint64_t channel, uint32_t code, uint32_t value) {
  const sPropertyWrite command{channel, code, value};
  return CmdSend(0, command, vrm::kForever);
}

// Construction.

CAICamProcRerove2::CAICamProcRerove2(const char* name, vrm::CObject* parent, int priority,
                                     uint32_t value, uint64_t numChannels)
    : CAICamProc(name, parent, priority, value, numChannels, 2, 1, 2),
      signal_(vrm::SignalAcquire()) {
  const vrm::Semaphore signals[] = {signal_};
  Spawn(kStackSize, signals);
  Setup();
  initialized = 0;
  ipcDown = 0;
  resource = new Resource{};
  resource->numChannels = static_cast<uint32_t>(std::min<uint64_t>(numChannels, kChannels));
  for (uint32_t channel = 0; channel < resource->numChannels; ++channel) {
    ControlBlock* block = new ControlBlock{};
    block->enableTrk = 1;
    block->enableSaliency = 1;
    block->enableSaliencyHW = 1;
    block->enableOd = 1;
    block->enableDet = 1;
    cb[channel] = block;
    postProcPipe[channel] = new vrm::CPipe("PostProcPipe", this, kPipeDepth);
    BindInput(channel, 0, kPostProcInput, postProcPipe[channel]);
  }
}

CAICamProcRerove2::~CAICamProcRerove2() {
  for (uint32_t channel = 0; channel < kChannels; ++channel) {
    if (postProcPipe[channel] != nullptr && BindInput(channel, 0, kPostProcInput, nullptr) != 0) {
      VRM_ERROR("BindInput failed");
    }
  }
  CmdTaskDie();
  CDcnProcWexa::UserLeave(this);
  for (uint32_t channel = 0; channel < kChannels; ++channel) {
    delete std::exchange(postProcPipe[channel], nullptr);
    delete std::exchange(cb[channel], nullptr);
  }
  if (initialized != 0) {
    resource->Release();
  }
  delete resource;
}

uint64_t CAICamProcRerove2::MetaDataSize() const {
  if (cb[0] != nullptr && cb[0]->metaEnableReplay != 0) {
    return kJolvekMetaBytes + (CAICamMetaRerove2::JolvekDebugDataSize() + 63) / 64 * 64;
  }
  return kJolvekMetaBytes;
}

// Set-up and release.

int CAICamProcRerove2::Enable() {
  if (initialized != 0 && ipcDown == 0) {
    return 1;
  }
  if (initialized != 0 || ipcDown != 0) {
    ReleaseResource();
    ipcDown = 0;
  }
  // The client waits for the host's endpoint command, which may be long in coming: a frame or a
  // property tries once rather than holding the filter's task, and with it every channel.
  const int result = resource->Initialize(this, cb, DbgLevel());
  initialized = result == 0 ? 1 : 0;
  return result;
}

void CAICamProcRerove2::ReleaseResource() {
  if (initialized != 0 || resource->ready) {
    resource->Release();
  }
  initialized = 0;
}

int CAICamProcRerove2::Resource::Initialize(CAICamProcRerove2* filter, ControlBlock* const* cb,
                                            int debugLevel) {
  if (!CDcnProcWexa::ClientReady()) {
    if (debugLevel >= 10) {
      VRM_LOG_ERROR("IPC: tensaclient not found");
    }
    return -1;
  }
  client = CTensaClient::instance;
  debug = CDebugUtility::instance;
  ready = true;  // from here on, Release undoes what was done
  detDone = new vrm::CPooledSemaphore;
  salDone = new vrm::CPooledSemaphore;
  netDone = new vrm::CPooledSemaphore;
  profiler = new CProfileUtility;
  callState = kCallIdle;

  const uint32_t pioBytes = CIspOperationCvPipeWexa::GetPIOMemroySize(nullptr, nullptr);
  cvPioMemory =
      vrm::CSharedMemory::instance != nullptr
          ? static_cast<uint8_t*>(vrm::CSharedMemory::instance->Malloc(
                pioBytes, kTagMisc, filter, nullptr, vrm::CSharedMemory::kCached, __FILE__))
          : nullptr;
  if (cvPioMemory == nullptr) {
    VRM_LOG_ERROR("ZAZud: no memory for the CV pipe");
    Release();
    return -1;
  }
  cvOp =
      new CIspOperationCvPipeWexa("CVOp", vrm::CRoot::Instance(), nullptr, cvPioMemory, pioBytes);
  CIspOperationCvPipeWexa::resetConfig(cvConfig);
  cvRunTime = new CIspOperationCvPipeWexa::RunTimeResource;
  cvRunTime->Acquire();
  ctxPool = new vrm::CIndexPool(1);

  for (uint32_t m = 0; m < kModels; ++m) {
    CTensaModelInfo& model = models[m];
    model = {};
    model.builtinProgramId = static_cast<uint16_t>(ModelIndexs[m]);
    model.userId = kUserId;
    std::memset(&model.ctx, 0xFF, sizeof(uint64_t));
    profiler->startNode(3, "NetInit");
    const int status = CDcnProcWexa::NetInitialize(model, &CAICamProcRerove2::NetProcDone, filter,
                                                   &CAICamProcRerove2::IpcDownCb);
    profiler->stopNode(3);
    if (status != 0) {
      Release();
      return -1;
    }
  }

  for (uint32_t channel = 0; channel < numChannels; ++channel) {
    sCIspSymbolBuffer* det = NewSymbols();
    sCIspSymbolBuffer* sal = NewSymbols();
    attrSym[channel] = NewSymbols();
    detSym[channel] = det;
    salSym[channel] = sal;
    if (det == nullptr || sal == nullptr || attrSym[channel] == nullptr) {
      Release();
      return -1;
    }
    det->count = kDetSymbols;
    det->size = static_cast<uint32_t>(Largest(models[kModelDet].maxIoSize1, kDetOutputBytes));
    for (uint32_t k = 0; k < kDetSymbols; ++k) {
      det->symbols[k] = {nullptr, kDetSymbolTable[k][0], kDetSymbolTable[k][1]};
    }
    sal->count = 1;
    sal->size = static_cast<uint32_t>(Largest(models[kModelSal].maxIoSize1, kSalMapBytes));
    sal->symbols[0] = {nullptr, kSalMapBytes, 0};
    AcAlgorithmContainer* container = new AcAlgorithmContainer(cb[channel]->enableDaOnly != 0);
    algo[channel] = container;
    container->StartDet();
    container->StartTrk();
    container->StartAttr();
    container->DetSetOffset(*det, *sal);
  }

  // Every buffer holds what the filter itself writes or reads as well as what the networks
  // declare: the CV pipe writes a whole 608 x 448 ARGB image, and the nodes read the detector's
  // and the saliency network's outputs at the symbols' offsets.
  FrameContext& context = frameContext;
  detInputBytes = Largest(models[kModelDet].maxIoSize0, kAcDetInputBytes);
  scratchBytes = 0;
  for (const CTensaModelInfo& model : models) {
    scratchBytes = Largest(scratchBytes, model.maxIoSize2);
  }
  AcAlgorithmContainer& first = *algo[0];
  first.attrPointers.outputSize = static_cast<int32_t>(
      Largest(models[kModelAttr].maxIoSize1, static_cast<uint64_t>(first.attrPointers.outputSize)));
  ipcAllocator = new CAllocatorLinear(0, CAllocatorLinear::kNeuralEngineBuffer);
  ipcAllocator->request(&context.detInput, detInputBytes, 64);
  ipcAllocator->request(&context.detOutput, detSym[0]->size, 64);
  ipcAllocator->request(&context.salOutput, salSym[0]->size, 64);
  ipcAllocator->request(&scratch, scratchBytes, 64);
  // Every channel gets its kernels and score maps, so that switching its tracker on later
  // finds them.
  for (uint32_t channel = 0; channel < numChannels; ++channel) {
    AcTrkNetBufferPointers& p = algo[channel]->trkBufferPointers;
    ipcAllocator->request(&p.kernels.base, p.kernels.size, 64);
    ipcAllocator->request(&p.scoreMaps.base, p.scoreMaps.size, 64);
    cb[channel]->attrMpEn = kAllMask;
    cb[channel]->trkMpEn = kAllMask;
  }
  ipcAllocator->request(&first.trkBufferPointers.instanceImages.base,
                        first.trkBufferPointers.instanceImages.size, 64);
  ipcAllocator->request(&first.trkBufferPointers.exemplarImages.base,
                        first.trkBufferPointers.exemplarImages.size, 64);
  ipcAllocator->request(&first.attrPointers.inputBase,
                        static_cast<uint64_t>(first.attrPointers.inputSize), 64);
  ipcAllocator->request(&first.attrPointers.outputBase,
                        static_cast<uint64_t>(first.attrPointers.outputSize), 64);

  profiler->startNode(2, "IpcMalloc");
  const int allocated = ipcAllocator->allocate();
  profiler->stopNode(2);
  if (allocated != 1) {
    VRM_LOG_ERROR("ZAZud: no neural-engine buffers");
    Release();
    return -1;
  }
  for (uint32_t channel = 1; channel < numChannels; ++channel) {
    AcAlgorithmContainer& c = *algo[channel];
    c.trkBufferPointers.instanceImages = first.trkBufferPointers.instanceImages;
    c.trkBufferPointers.exemplarImages = first.trkBufferPointers.exemplarImages;
    c.attrPointers.inputBase = first.attrPointers.inputBase;
    c.attrPointers.outputBase = first.attrPointers.outputBase;
    c.attrPointers.outputSize = first.attrPointers.outputSize;
  }
  ipcHandle = {reinterpret_cast<uintptr_t>(ipcAllocator->block), ipcAllocator->total,
               static_cast<uint32_t>(ipcAllocator->ipcHandle)};
  detScratch = scratch;
  salScratch = scratch;
  attrScratch = scratch;

  // Every procedure that a stage may call must fit the buffers that the stage hands it.
  const AcTrkNetBufferPointers& t = first.trkBufferPointers;
  const sNetBuffer detIn[] = {{context.detInput, detInputBytes}};
  const sNetBuffer detOut[] = {{context.detOutput, detSym[0]->size}};
  const sNetBuffer salOut[] = {{context.salOutput, salSym[0]->size}};
  const sNetBuffer shared[] = {{scratch, scratchBytes}};
  const sNetBuffer exemplar[] = {{t.exemplarImages.base, t.exemplarImages.size}};
  const sNetBuffer kernel[] = {{t.kernels.base, t.kernels.size}};
  const sNetBuffer xcorrIn[] = {{t.kernels.base, t.kernels.size},
                                {t.instanceImages.base, t.instanceImages.size}};
  const sNetBuffer scoreMap[] = {{t.scoreMaps.base, t.scoreMaps.size}};
  const sNetBuffer attrIn[] = {
      {first.attrPointers.inputBase, static_cast<uint64_t>(first.attrPointers.inputSize)}};
  const sNetBuffer attrOut[] = {
      {first.attrPointers.outputBase, static_cast<uint64_t>(first.attrPointers.outputSize)}};
  struct Plan {
    eModel model;
    sNetBufferList lists[3];
    uint32_t procedures;
  };
  const Plan plans[] = {
      {kModelDet, {{detIn, 1}, {detOut, 1}, {shared, 1}}, 1},
      {kModelSal, {{detIn, 1}, {salOut, 1}, {shared, 1}}, 1},
      {kModelExemplar, {{exemplar, 1}, {kernel, 1}, {shared, 1}}, kProcedures},
      {kModelXcorr, {{xcorrIn, 2}, {scoreMap, 1}, {shared, 1}}, kProcedures},
      {kModelAttr, {{attrIn, 1}, {attrOut, 1}, {shared, 1}}, kProcedures},
  };
  for (const Plan& plan : plans) {
    const sTensaProgramDescription2& desc = models[plan.model].desc;
    const uint32_t count = std::min(plan.procedures, desc.numProcedures);
    for (uint32_t p = 0; p < count; ++p) {
      if (AssignBuffers(desc.procedures[p], plan.lists, ipcHandle.handle, nullptr) != 0) {
        VRM_LOG_ERROR("ZAZud: procedure %u of net %u does not fit its buffers", p,
                      ModelIndexs[plan.model]);
        Release();
        return -1;
      }
    }
  }
  return 0;
}

void CAICamProcRerove2::Resource::Release() {
  for (uint32_t channel = 0; channel < kChannels; ++channel) {
    if (AcAlgorithmContainer* container = std::exchange(algo[channel], nullptr)) {
      container->StopTrk();
      container->StopDet();
      container->StopAttr();
      delete container;
    }
    delete std::exchange(salSym[channel], nullptr);
    delete std::exchange(detSym[channel], nullptr);
    delete std::exchange(attrSym[channel], nullptr);
  }
  delete std::exchange(ctxPool, nullptr);
  if (ipcAllocator != nullptr && ipcAllocator->block != nullptr) {
    ipcAllocator->deallocate();
  }
  ipcHandle = {};
  detScratch = salScratch = attrScratch = scratch = 0;
  delete std::exchange(ipcAllocator, nullptr);
  if (cvRunTime != nullptr) {
    cvRunTime->Release();
    delete std::exchange(cvRunTime, nullptr);
  }
  delete std::exchange(cvOp, nullptr);
  if (cvPioMemory != nullptr && vrm::CSharedMemory::instance != nullptr) {
    vrm::CSharedMemory::instance->Free(std::exchange(cvPioMemory, nullptr));
  }
  delete std::exchange(detDone, nullptr);
  delete std::exchange(salDone, nullptr);
  delete std::exchange(netDone, nullptr);
  delete std::exchange(profiler, nullptr);
  callState = kCallIdle;
  ready = false;
}

// The link.

vrm::CPooledSemaphore* CAICamProcRerove2::DoneOf(uint32_t program) const {
  switch (program) {
    case 9:
      return resource->detDone;
    case 13:
      return resource->salDone;
    default:
      return resource->netDone;
  }
}

void CAICamProcRerove2::NetProcDone(sTensaIpcProgramCallParam* param, uint32_t, void* filter) {
  auto* self = static_cast<CAICamProcRerove2*>(filter);
  if (self == nullptr || param == nullptr) {
    return;
  }
  Resource& res = *self->resource;
  const auto& packet = *reinterpret_cast<const sTensaSubPacket*>(param->subPacket);
  // Only the call that the task waits for is taken: a completion after its wait ran out, or a
  // repeated one, is dropped by its tag or finds no call waiting.
  if (packet.builtinProgramId != res.callProgram || packet.callTag != res.callTag) {
    VRM_LOG_ERROR("ZAZud: completion of net %d tag 0x%x dropped",
                  static_cast<int>(packet.builtinProgramId), packet.callTag);
    return;
  }
  uint32_t waiting = kCallWaiting;
  if (res.callState.compare_exchange_strong(waiting, kCallDone)) {
    if (packet.builtinProgramId == 9 || packet.builtinProgramId == 13) {
      res.frameContext.net.doneTime = IspTimeCodeGet();
    }
    if (vrm::CPooledSemaphore* done = self->DoneOf(packet.builtinProgramId)) {
      done->Signal();
    }
    return;
  }
  VRM_LOG_ERROR("ZAZud: completion of net %d without a call",
                static_cast<int>(packet.builtinProgramId));
}

bool CAICamProcRerove2::IpcDownCb(void* filter) {
  // A frame may be between its calls: the filter's task lets the networks go once the frame's
  // work is done (a wait in progress ends by its time-out).
  auto* self = static_cast<CAICamProcRerove2*>(filter);
  if (self == nullptr) {
    return true;
  }
  self->ipcDown = 1;
  return CDcnProcWexa::LetGo(*self);
}

void CAICamProcRerove2::FrameBoundary() {
  if (ipcDown != 0 && initialized != 0) {
    ReleaseResource();
  }
}

uint32_t CAICamProcRerove2::ProcedureChoice(uint32_t count, uint32_t mask) {
  const uint32_t c = std::min<uint32_t>(count, kProcedures);
  const uint32_t m = mask & kAllMask;
  if (m == 0) {
    return kProcedures - 1;
  }
  if (c > 0 && (m & (1u << (c - 1))) != 0) {
    return c - 1;
  }
  for (uint32_t bit = c; bit < kProcedures; ++bit) {
    if ((m & (1u << bit)) != 0) {
      return bit;
    }
  }
  for (uint32_t bit = c - 1; bit-- > 0;) {
    if ((m & (1u << bit)) != 0) {
      return bit;
    }
  }
  return kProcedures - 1;
}

int CAICamProcRerove2::AcTrkNetProcessor(const uint64_t* kind2, uint32_t count2,
                                         const uint64_t* kind0, uint32_t count0,
                                         const uint64_t* kind1, uint32_t count1,
                                         sTensaIpcProgramCallParam* param, eModel model,
                                         uint32_t procedure, uint32_t index, uint32_t frameNumber) {
  Resource& res = *resource;
  if (res.client == nullptr || CTensaClient::inited[0] == 0) {
    VRM_LOG_ERROR("tensaclient not ready");
    return -1;
  }
  std::memset(param, 0, sizeof *param);
  const CTensaModelInfo& info = res.models[model];
  // tensa would take a procedure that its program does not have and fail it later without an
  // answer.
  if (procedure >= 16 || procedure >= info.desc.numProcedures) {
    VRM_LOG_ERROR("ZAZud: net %d has no procedure %u", static_cast<int>(info.builtinProgramId),
                  procedure);
    return -1;
  }
  const sTensaProcedureDesc& desc = info.desc.procedures[procedure];
  if (count0 + count1 + count2 != desc.numIoBuffers) {
    vrm::CLogger::Print(
        "AcTrkNetProcessor buf size (%llu, %llu, %llu) is not matched to "
        "mInfo.desc.procedures[%d].numIoBuffers %u\n",
        static_cast<unsigned long long>(count0), static_cast<unsigned long long>(count1),
        static_cast<unsigned long long>(count2), static_cast<int>(procedure), desc.numIoBuffers);
  }
  // The sizes were checked against every buffer at set-up; here each buffer takes its place.
  sNetBuffer items[3][2] = {};
  const uint64_t* lists[3] = {kind0, kind1, kind2};
  const uint32_t counts[3] = {std::min(count0, 2u), std::min(count1, 2u), std::min(count2, 2u)};
  sNetBufferList plan[3];
  for (uint32_t kind = 0; kind < 3; ++kind) {
    for (uint32_t k = 0; k < counts[kind]; ++k) {
      items[kind][k] = {lists[kind][k], ~uint64_t{0}};
    }
    plan[kind] = {items[kind], counts[kind]};
  }
  if (AssignBuffers(desc, plan, res.ipcHandle.handle, param) != 0) {
    VRM_LOG_ERROR("ZAZud: procedure %u of net %d asks for buffers it is not given", procedure,
                  static_cast<int>(info.builtinProgramId));
    return -1;
  }
  auto& packet = *reinterpret_cast<sTensaSubPacket*>(param->subPacket);
  packet.cmd = kTensaCallProcedure;
  packet.userId = info.userId;
  packet.size = sTensaSubPacket::kCallSize;
  packet.builtinProgramId = info.builtinProgramId;
  packet.callTag = index << 16 | (frameNumber & 0xFFFF);
  packet.procedureId = procedure;
  return res.client->CallProcedure(info.userId, kSap, info.builtinProgramId, param);
}

int CAICamProcRerove2::CallAndWait(eModel model, uint32_t index, const char* what,
                                   const sNetCall* call) {
  Resource& res = *resource;
  FrameContext& context = res.frameContext;
  const uint32_t program = ModelIndexs[model];
  vrm::CPooledSemaphore* done = DoneOf(program);
  // A signal left over from an earlier call must not end this wait.
  done->Clear();
  res.callProgram = program;
  res.callTag = index << 16 | (context.frameNumber & 0xFFFF);
  res.callState = kCallWaiting;
  int status = 0;
  if (call == nullptr) {
    context.net.frameTag = context.frameNumber;
    status = CDcnProcWexa::NetProcessor(context.net, index, res.models[model], res.ipcHandle, 0);
  } else {
    status = AcTrkNetProcessor(call->kind2, call->count2, call->kind0, call->count0, call->kind1,
                               call->count1, call->param, model, call->procedure, index,
                               context.frameNumber);
  }
  if (status != 0) {
    // No call went out, so no completion will come: nothing to wait for.
    res.callState = kCallIdle;
    return -1;
  }
  if (done->Wait(kNetWaitMs)) {
    res.callState = kCallIdle;
    return 0;
  }
  uint32_t waiting = kCallWaiting;
  if (!res.callState.compare_exchange_strong(waiting, kCallIdle)) {
    // The completion came as the wait ran out.
    res.callState = kCallIdle;
    return 0;
  }
  ControlBlock& control = *cb[context.channel];
  if (DbgLevel() >= 40) {
    VRM_LOG_ERROR(what, -1);
  }
  if (control.notifyOnTimeout != 0 && CRPCClient::instance != nullptr) {
    CRPCClient::instance->ErrorNotification(10, 0, 0);
  }
  // A call still waiting for room at tensa goes no further. One that reached tensa may still
  // write its buffers: they stay allocated until the link goes down, and its completion, when it
  // comes, no longer matches a call.
  res.client->CallCancel(call != nullptr ? call->param : &context.net.callParams[0]);
  return -2;
}

// Channels.

void CAICamProcRerove2::ChannelStarted(uint64_t channel) {
  if (channel < kChannels && cb[channel] != nullptr) {
    ControlBlock& control = *cb[channel];
    if (control.startCount == 0) {
      const uint32_t starts = control.startCount;
      std::memset(&control, 0, offsetof(ControlBlock, bypass));
      control.startCount = starts;
      control.firstFrameTime = IspTimeCodeGet();
      control.dumpFrameCount = 0;
      if (initialized != 0) {
        if (ipcDown != 0) {
          Enable();
        }
        if (initialized != 0 && resource->algo[channel] != nullptr) {
          resource->algo[channel]->RestartTrk();
        }
      }
    }
    ++control.startCount;
  }
  CAICamProc::ChannelStarted(channel);
}

void CAICamProcRerove2::ChannelStopped(uint64_t channel) {
  if (channel < kChannels && cb[channel] != nullptr) {
    ControlBlock& control = *cb[channel];
    if (control.startCount > 0) {
      --control.startCount;
    }
    if (initialized != 0) {
      Resource& res = *resource;
      if (control.privDebug != 0) {
        res.profiler->summary(50);
      }
      res.profiler->clear();
      const uint64_t outstanding = res.ctxPool != nullptr ? res.ctxPool->InUse() : 0;
      if (outstanding != 0) {
        VRM_WARNING("ZAZud Outstanding Ctx %zu", static_cast<size_t>(outstanding));
      }
      // Each frame is done or failed before the next message is taken, so a completion message
      // is all that may still be queued; the contexts are all back already.
      for (uint64_t n = 0; n < outstanding; ++n) {
        vrm::vrmMsg message{};
        if (postProcPipe[channel]->Pend(&message, kNetWaitMs) != 0) {
          break;
        }
        ++control.drainedCount;
      }
    }
  }
  CAICamProc::ChannelStopped(channel);
}

void CAICamProcRerove2::DataProcessor(uint64_t, uint64_t, void*) {
  VRM_WARNING("Unexpected ZaZud DataProcessor");
}

int CAICamProcRerove2::CmdProcessor(uint64_t type, uint64_t length, uint64_t, void* arguments) {
  FrameBoundary();
  switch (type) {
    case 0:
      if (arguments != nullptr && length >= sizeof(sPropertyWrite)) {
        sPropertyWrite command;
        std::memcpy(&command, arguments, sizeof command);
        CmdPropertyWrite(command);
      }
      break;
    case 1:
    case CDcnProcWexa::kCmdLinkDown:  // the frame boundary above was its work
      break;
    default:
      vrm::CLogger::Print("ZAZud unrecognized cmd %zu\n", static_cast<size_t>(type));
      break;
  }
  return 0;
}

}  // namespace irisk
