// irisk_probe's user of the neural-engine client: see "abi/commands.h". A task of its own serves
// the commands, since the network stage waits for tensa's answers.

#include <cstring>
#include <memory>

#include "base/address.h"
#include "irisk/drivers/board/CAllocatorLinear.h"
#include "irisk/neural/CDcnProc.h"
#include "irisk/neural/CQeltNetworkTest.h"
#include "irisk/neural/CTensaClient.h"
#include "tests/images/irisk_probe/probe.h"
#include "vrm/bsp/processor.h"
#include "vrm/control/CController.h"
#include "vrm/core/CRoot.h"
#include "vrm/mmu/CMMU.h"
#include "vrm/pools/CTaskPool.h"
#include "vrm/pools/pooled.h"

namespace irisk_probe {
namespace {

using namespace vrm;
using irisk::CTensaClient;

constexpr size_t kNeuralStackSize = 8 * 1024;
constexpr int kClientPriority = 50;
constexpr uint32_t kContexts = 32;
constexpr uint8_t kPattern = 0xA5;  // what the peer's stand-in networks XOR their input with

struct sContext {
  irisk::sDcnFrameContext frame;
  bool awaiting;
};

/// The probe as one client user: its networks, its contexts and what their completions did.
struct sUser {
  std::unique_ptr<irisk::CTensaModelInfo> models[irisk::kTensaBuiltinPrograms];
  sContext contexts[kContexts];
  // The calls' inputs and outputs, kept from the first calls to the endpoint's unset, as a
  // filter keeps its own: a late completion still names them.
  std::unique_ptr<irisk::CAllocatorLinear> buffers;
  uint64_t inputs[kContexts] = {};
  uint64_t outputs[kContexts] = {};
  uint64_t bufferBytes = 0;
  CPooledSemaphore done;
  volatile uint32_t completions = 0;
  volatile uint32_t strays = 0;
  volatile uint32_t downs = 0;
};
sUser* gUser;

/// On the client's task: each completion must meet a context that awaits it with its tag.
void Done(irisk::sTensaIpcProgramCallParam* param, uint32_t, void* context) {
  auto& user = *static_cast<sUser*>(context);
  const auto& packet = *reinterpret_cast<const irisk::sTensaSubPacket*>(param->subPacket);
  const uint32_t index = packet.callTag >> 16;
  if (index >= kContexts || !user.contexts[index].awaiting ||
      (packet.callTag & 0xFFFF) != (user.contexts[index].frame.frameTag & 0xFFFF)) {
    user.strays = user.strays + 1;
    return;
  }
  user.contexts[index].awaiting = false;
  user.completions = user.completions + 1;
  user.done.Signal();
}

// The probe's user holds no block of its own between commands: it has let go at once.
bool Down(void* context) {
  auto& user = *static_cast<sUser*>(context);
  user.downs = user.downs + 1;
  return true;
}

int Open(Command& command) {
  const Link& link = command.link;
  CMMU::instance->WireShared(link.toFirmware, link.ringBytes, 0);
  CMMU::instance->WireShared(link.fromFirmware, link.ringBytes, 0);
  if (CTensaClient::instance == nullptr) {
    new CTensaClient("TensaClient", CRoot::Instance(), kClientPriority);
  }
  const int status = CTensaClient::instance->IpcEndpointSet(
      0, link.toFirmware, static_cast<uint32_t>(link.ringBytes), link.fromFirmware,
      static_cast<uint32_t>(link.ringBytes), link.doorbellRegister, kLinkRegisterValue,
      static_cast<uint32_t>(link.interrupt), link.acknowledgeRegister, kLinkRegisterValue);
  command.words[0] = static_cast<uint64_t>(status);
  return 0;
}

int Close(Command& command) {
  const uint32_t before = gUser->downs;
  const int status =
      CTensaClient::instance != nullptr
          ? CTensaClient::instance->IpcEndpointUnset(static_cast<uint32_t>(command.words[0]))
          : -1;
  command.words[0] = static_cast<uint64_t>(status);
  command.words[1] = gUser->downs - before;
  if (status == 0) {
    // The unset gave back every block that the client lent.
    gUser->buffers.reset();
  }
  return 0;
}

int Init(Command& command) {
  const uint32_t id = static_cast<uint32_t>(command.words[0]);
  if (id >= irisk::kTensaBuiltinPrograms) {
    return -1;
  }
  auto& model = gUser->models[id];
  model = std::make_unique<irisk::CTensaModelInfo>();
  model->builtinProgramId = static_cast<uint16_t>(id);
  model->userId = static_cast<uint32_t>(command.words[1]);
  model->ctx.programId = -1;
  model->ctx.processId = -1;
  const int status = irisk::CDcnProcWexa::NetInitialize(*model, Done, gUser, Down);
  command.words[0] = static_cast<uint64_t>(status);
  command.words[1] = model->desc.procedures[0].numIoBuffers;
  command.words[2] = model->desc.programVersion;
  command.words[3] = model->maxIoSize0;
  command.words[4] = model->maxIoSize1;
  return 0;
}

int Calls(Command& command) {
  const uint32_t id = static_cast<uint32_t>(command.words[0]);
  const uint32_t count = static_cast<uint32_t>(command.words[1]);
  const int waitMs = static_cast<int>(command.words[2]);
  if (id >= irisk::kTensaBuiltinPrograms || gUser->models[id] == nullptr || count == 0 ||
      count > kContexts) {
    return -1;
  }
  const irisk::CTensaModelInfo& model = *gUser->models[id];
  const uint64_t bytes = model.maxIoSize0;
  if (gUser->buffers == nullptr || gUser->bufferBytes < bytes) {
    gUser->buffers =
        std::make_unique<irisk::CAllocatorLinear>(0, irisk::CAllocatorLinear::kNeuralEngineBuffer);
    for (uint32_t i = 0; i < kContexts; ++i) {
      gUser->buffers->request(&gUser->inputs[i], bytes, 64);
      gUser->buffers->request(&gUser->outputs[i], bytes, 64);
    }
    if (gUser->buffers->allocate() == 0) {
      gUser->buffers.reset();
      return -1;
    }
    gUser->bufferBytes = bytes;
  }
  const irisk::CAllocatorLinear& allocator = *gUser->buffers;
  const uint64_t* inputs = gUser->inputs;
  const uint64_t* outputs = gUser->outputs;
  const irisk::CTensaSharedMemoryHandle handle{base::ToAddress(allocator.block), allocator.total,
                                               static_cast<uint32_t>(allocator.ipcHandle)};
  const uint32_t completionsBefore = gUser->completions;
  uint32_t taken = 0;
  for (uint32_t i = 0; i < count; ++i) {
    auto* input = base::ToPointer<uint8_t>(inputs[i]);
    for (uint64_t k = 0; k < bytes; ++k) {
      input[k] = static_cast<uint8_t>(i * 7 + k);
    }
    std::memset(base::ToPointer<uint8_t>(outputs[i]), 0, bytes);
    WriteBackDataCacheRange(input, bytes);
    WriteBackDataCacheRange(base::ToPointer<uint8_t>(outputs[i]), bytes);
    sContext& context = gUser->contexts[i];
    std::memset(&context.frame, 0, sizeof context.frame);
    context.frame.kind0Buf[0] = inputs[i];
    context.frame.kind1Buf[0] = outputs[i];
    context.frame.frameTag = context.frame.frameTag + 0x100 + i;
    context.awaiting = true;
    if (irisk::CDcnProcWexa::NetProcessor(context.frame, i, model, handle, 0) == 0) {
      ++taken;
    } else {
      context.awaiting = false;
    }
  }
  while (gUser->completions - completionsBefore < taken && gUser->done.Wait(waitMs)) {
  }
  uint32_t matching = 0;
  uint32_t givenUp = 0;
  for (uint32_t i = 0; i < count; ++i) {
    sContext& context = gUser->contexts[i];
    if (context.awaiting) {
      // Its completion never came: the context is released, and what comes later is dropped.
      CTensaClient::instance->CallCancel(&context.frame.callParams[0]);
      context.awaiting = false;
      ++givenUp;
      continue;
    }
    const auto* input = base::ToPointer<const uint8_t>(inputs[i]);
    const auto* output = base::ToPointer<const uint8_t>(outputs[i]);
    InvalidateDataCacheRange(output, bytes);
    bool same = true;
    for (uint64_t k = 0; k < bytes && same; ++k) {
      same = output[k] == static_cast<uint8_t>(input[k] ^ kPattern);
    }
    matching += same ? 1 : 0;
  }
  command.words[0] = taken;
  command.words[1] = gUser->completions - completionsBefore;
  command.words[2] = gUser->strays;
  command.words[3] = matching;
  command.words[4] = givenUp;
  command.words[5] = base::ToAddress(allocator.block);
  return 0;
}

int SelfTest(Command& command) {
  constexpr uint64_t kBytes = irisk::CQeltNetworkTest::kInputBytes;
  auto input = std::make_unique<uint8_t[]>(kBytes);
  auto expected = std::make_unique<uint8_t[]>(kBytes);
  for (uint64_t k = 0; k < kBytes; ++k) {
    input[k] = static_cast<uint8_t>(k * 13 + 1);
    expected[k] = static_cast<uint8_t>(input[k] ^ kPattern);
  }
  auto test = std::make_unique<irisk::CQeltNetworkTest>();
  const irisk::CQeltNetworkTest::Param param{static_cast<uint32_t>(command.words[0]),
                                             static_cast<uint32_t>(kBytes), input.get(),
                                             expected.get()};
  const irisk::CQeltNetworkTest::sResult result = test->verifyNet(gUser, param);
  command.words[0] = static_cast<uint64_t>(result.status);
  command.words[1] = result.completed ? 1 : 0;
  command.words[2] = result.differingBytes;
  command.words[3] = test->smHandle.address;
  return 0;
}

int Property(Command& command) {
  if (CTensaClient::instance == nullptr) {
    return -1;
  }
  const uint32_t id = static_cast<uint32_t>(command.words[1]);
  uint32_t value = static_cast<uint32_t>(command.words[2]);
  const int status = command.words[0] != 0 ? CTensaClient::instance->PropertyWrite(id, value)
                                           : CTensaClient::instance->PropertyRead(id, value);
  command.words[0] = static_cast<uint64_t>(status);
  command.words[1] = value;
  return 0;
}

class CNeuralWorker : public CObject {
 public:
  explicit CNeuralWorker(CController* controller)
      : CObject("NeuralWorker", controller), controller_(controller) {
    CTaskPool::instance->SpawnMethod<&CNeuralWorker::Serve>(this, kWorkerPriority,
                                                            kNeuralStackSize);
  }

  void Put(Header* header, uint32_t length) { requests_.Put({header, length}); }

 private:
  struct sRequest {
    Header* header;
    uint32_t length;
  };

  static int Execute(Command& command) {
    switch (command.header.id) {
      case Id::kNeuralOpen:
        return Open(command);
      case Id::kNeuralClose:
        return Close(command);
      case Id::kNeuralInit:
        return Init(command);
      case Id::kNeuralCalls:
        return Calls(command);
      case Id::kNeuralSelfTest:
        return SelfTest(command);
      case Id::kNeuralProperty:
        return Property(command);
      default:
        return -1;
    }
  }

  void Serve() {
    for (;;) {
      const auto [header, length] = requests_.Take();
      if (Execute(*reinterpret_cast<Command*>(header)) != 0) {
        header->status = kFailed;
      }
      controller_->Post(header, length);
    }
  }

  CController* controller_;
  CPooledQueue<sRequest> requests_{4};
};

CNeuralWorker* gWorker;

}  // namespace

bool IsNeuralCommand(Id id) { return id >= Id::kNeuralOpen && id <= Id::kNeuralProperty; }

void NeuralStart(CController* controller) {
  gUser = new sUser;
  gWorker = new CNeuralWorker(controller);
}

void NeuralPut(Header* header, uint32_t length) { gWorker->Put(header, length); }

}  // namespace irisk_probe
