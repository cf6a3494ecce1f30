#include "irisk/neural/CQeltNetworkTest.h"

#include <cstring>

#include "base/address.h"
#include "irisk/bases/CDebugUtility.h"
#include "irisk/drivers/board/CAllocatorLinear.h"
#include "irisk/neural/CDcnProc.h"
#include "irisk/neural/CTensaClient.h"
#include "vrm/bsp/processor.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

constexpr uint32_t kSap = 0;
constexpr uint32_t kAlignment = 64;

}  // namespace

void qeltMemCount(size_t& total, const char* name, size_t size) {
  vrm::CLogger::Print("[mem] %s, %zu\n", name, size);
  total += size;
}

CQeltNetworkTest::~CQeltNetworkTest() { BuffersRelease(false); }

void CQeltNetworkTest::BuffersRelease(bool leaveWithLink) {
  if (allocator != nullptr) {
    if (leaveWithLink) {
      allocator->block = nullptr;
    }
    allocator->deallocate();
    delete allocator;
    allocator = nullptr;
  }
  CQeltNetworkTest* self = this;
  holding.compare_exchange_strong(self, nullptr);
}

int CQeltNetworkTest::init(void* context, uint32_t builtinProgramId) {
  modelInfo.builtinProgramId = static_cast<uint16_t>(builtinProgramId);
  modelInfo.userId = kUserId;
  modelInfo.ctx.programId = -1;
  modelInfo.ctx.processId = -1;
  inputIndex = -1;
  outputIndex = -1;
  const int status = CDcnProcWexa::NetInitialize(modelInfo, NetDone, context, IpcDownCb);
  if (status != 0) {
    return status;
  }
  const sTensaProcedureDesc& procedure = modelInfo.desc.procedures[0];
  for (uint32_t j = 0; j < procedure.numIoBuffers; ++j) {
    if (procedure.buffers[j].type == 0) {
      inputIndex = static_cast<int32_t>(j);
    } else if (procedure.buffers[j].type == 1) {
      outputIndex = static_cast<int32_t>(j);
    }
  }
  allocator = new CAllocatorLinear(0, CAllocatorLinear::kNeuralEngineBuffer);
  for (uint32_t j = 0; j < procedure.numIoBuffers; ++j) {
    allocator->request(&testBuf[j], procedure.buffers[j].size, kAlignment);
  }
  if (allocator->allocate() == 0) {
    VRM_LOG_ERROR("no IPC shared buffer of %llu bytes for the self-test",
                  static_cast<unsigned long long>(allocator->total));
    return -1;
  }
  smHandle = {reinterpret_cast<uint64_t>(allocator->block), allocator->total,
              static_cast<uint32_t>(allocator->ipcHandle)};
  holding = this;
  return 0;
}

int CQeltNetworkTest::execute() {
  if (!CDcnProcWexa::ClientReady()) {
    VRM_LOG_ERROR("tensaclient not ready");
    return -1;
  }
  const sTensaProcedureDesc& procedure = modelInfo.desc.procedures[0];
  std::memset(&param, 0, sizeof param);
  param.bufNbr = procedure.numIoBuffers + 1;
  for (uint32_t i = 0; i < procedure.numIoBuffers; ++i) {
    param.bufAddr[i + 1] = testBuf[i];
    param.bufSize[i + 1] = procedure.buffers[i].size;
    param.bufHandle[i + 1] = smHandle.handle;
  }
  auto& packet = *reinterpret_cast<sTensaSubPacket*>(param.subPacket);
  packet.cmd = kTensaCallProcedure;
  packet.userId = modelInfo.userId;
  packet.size = sTensaSubPacket::kCallSize;
  packet.builtinProgramId = modelInfo.builtinProgramId;
  packet.callTag = 0;
  return CTensaClient::instance->CallProcedure(modelInfo.userId, kSap, modelInfo.builtinProgramId,
                                               &param);
}

CQeltNetworkTest::sResult CQeltNetworkTest::verifyNet(void* context, const Param& test) {
  sResult result{-1, false, 0, 0};
  // Nothing is touched unless the network is ready and has both an input and an output.
  if (init(context, test.builtinProgramId) != 0 || inputIndex < 0 || outputIndex < 0) {
    VRM_LOG_ERROR("self-test of net %u stopped: no network, input or output",
                  test.builtinProgramId);
    return result;
  }
  const sTensaProcedureDesc& procedure = modelInfo.desc.procedures[0];
  const uint64_t inputSize = procedure.buffers[inputIndex].size;
  auto* input = base::ToPointer<uint8_t>(testBuf[inputIndex]);
  std::memcpy(input, test.input, inputSize < kInputBytes ? inputSize : kInputBytes);
  vrm::WriteBackDataCacheRange(input, inputSize);
  done.Clear();
  running = this;
  const bool sent = execute() == 0;
  result.completed = sent && done.Wait(kCompletionWaitMs);
  // A completion handler that has read `running` has finished by the time the buffers go back
  // below: that waits for the client's task too.
  running = nullptr;
  if (!sent) {
    return result;
  }
  const uint64_t outputSize = procedure.buffers[outputIndex].size;
  auto* output = base::ToPointer<uint8_t>(testBuf[outputIndex]);
  vrm::InvalidateDataCacheRange(output, outputSize);
  if (CDebugUtility::instance != nullptr) {
    CDebugUtility::instance->fileWrite(output, static_cast<uint32_t>(outputSize), "output.raw");
  }
  const uint64_t compared = test.expected == nullptr           ? 0
                            : test.expectedLength < outputSize ? test.expectedLength
                                                               : outputSize;
  for (uint64_t i = 0; i < compared; ++i) {
    const int difference = int{output[i]} - int{test.expected[i]};
    result.differingBytes += difference != 0 ? 1 : 0;
    result.absoluteDifference += static_cast<uint64_t>(difference < 0 ? -difference : difference);
  }
  vrm::CLogger::Print("self-test of net %u: %s, %u of %llu bytes differ, sum %llu\n",
                      test.builtinProgramId, result.completed ? "completed" : "no completion",
                      result.differingBytes, static_cast<unsigned long long>(compared),
                      static_cast<unsigned long long>(result.absoluteDifference));
  if (!result.completed) {
    // tensa may still write the output: the block stays lent until the endpoint's unset frees it,
    // so that no later user of the memory meets that write.
    VRM_LOG_ERROR("self-test of net %u: its buffers stay with tensa", test.builtinProgramId);
  }
  BuffersRelease(!result.completed);
  result.status = result.completed ? 0 : -1;
  return result;
}

void CQeltNetworkTest::NetDone(sTensaIpcProgramCallParam* param, uint32_t, void*) {
  vrm::CLogger::Print("Network done\n");
  // The registration outlives the run; a completion that comes after it wakes nobody, and one
  // of an earlier run, whose buffers were another block, does not end this run's wait.
  CQeltNetworkTest* test = running;
  if (test != nullptr && param != nullptr && param->bufNbr > 1 &&
      param->bufAddr[1] == test->testBuf[0]) {
    test->done.Signal();
  }
}

bool CQeltNetworkTest::IpcDownCb(void*) {
  vrm::CLogger::Print("IPC released\n");
  // The unset pre-empts the filter's task, which may be in the middle of a run: still waiting for
  // the completion, or reading the output out of the block.
  for (int waited = 0; holding != nullptr; ++waited) {
    if (waited >= CTensaClient::kLetGoMs) {
      return false;
    }
    vrm::os::TaskDelay(1);
  }
  return true;
}

}  // namespace irisk
