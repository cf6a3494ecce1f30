// The software engine's master: jobs taken from its pool run the reduce operator on its workers,
// go back to the pool and tell their requester.

#include <cstring>

#include "base/address.h"
#include "tensa/swe/master/CTensaSwEngineMaster.h"
#include "tests/images/support/test_port.h"
#include "tests/images/tensa_port/drivers.h"
#include "ulmex/kernel/scheduler.h"
#include "vrm/core/CRoot.h"

namespace tensa_port {
namespace {

using namespace tensa;

struct sDone {
  int calls = 0;
  int status = 99;
  uint64_t user1 = 0;
  uint64_t user2 = 0;
};

void Completed(int status, void* requester, uint64_t user1, uint64_t user2) {
  auto& done = *static_cast<sDone*>(requester);
  ++done.calls;
  done.status = status;
  done.user1 = user1;
  done.user2 = user2;
}

CPemvoTensor Tensor(void* data, uint16_t type, uint32_t rows, uint32_t columns, uint32_t element) {
  CPemvoTensor tensor{};
  tensor.data = base::ToAddress(data);
  tensor.type = type;
  tensor.shape.dims = 2;
  tensor.shape.sizes[0] = columns;  // axis 0, the innermost
  tensor.shape.sizes[1] = rows;
  tensor.shape.strides[0] = element;
  tensor.shape.strides[1] = columns * element;
  return tensor;
}

bool AwaitCalls(const sDone& done, int calls) {
  for (int waited = 0; done.calls < calls && waited < 100; ++waited) {
    ULX_scheduler_pause(1000);
  }
  return done.calls == calls;
}

}  // namespace

void SwEngine() {
  auto* master = new CTensaSwEngineMaster("TensaSwEngine", vrm::CRoot::instance,
                                          {.numWorkers = 8, .pipeDepth = 8, .jobSlots = 8});
  TEST_CHECK(CTensaSwEngineMaster::pInstance_ == master);
  TEST_CHECK_EQUAL(master->FreeJobs(), CTensaSwEngineMaster::kJobs);

  // Four rows of three reduced along the rows' axis: one index a row, in row order.
  static int8_t input[4][3] = {{-5, -1, -3}, {-5, 3, 3}, {7, 1, 7}, {0, 0, 9}};
  static uint32_t output[4];
  std::memset(output, 0xEE, sizeof output);
  static const swe::sReduceParams params{1, {0}};
  sDone done;
  CTensaSwEngineJob* job = master->Acquire();
  TEST_CHECK(job != nullptr);
  job->config.requester = &done;
  job->config.completion = Completed;
  job->config.user1 = 0x1111'2222'3333'4444;
  job->config.user2 = 7;
  job->config.kind = CTensaSwEngineJob::kReduce;
  job->config.params = &params;
  job->config.numTensors = 2;
  job->config.tensors[0] = Tensor(input, kElementS8, 4, 3, 1);
  job->config.tensors[1] = Tensor(output, kElementU32, 4, 1, 4);
  TEST_CHECK_EQUAL(master->Submit(job, 3), 0);
  TEST_CHECK(AwaitCalls(done, 1));
  TEST_CHECK_EQUAL(done.status, 0);
  TEST_CHECK_EQUAL(done.user1, 0x1111'2222'3333'4444u);
  TEST_CHECK_EQUAL(done.user2, 7u);
  // The first true maximum of each row, even when every element is negative.
  TEST_CHECK_EQUAL(output[0], 1u);
  TEST_CHECK_EQUAL(output[1], 1u);
  TEST_CHECK_EQUAL(output[2], 0u);
  TEST_CHECK_EQUAL(output[3], 2u);
  TEST_CHECK_EQUAL(master->FreeJobs(), CTensaSwEngineMaster::kJobs);
  // The operation and the walk over the output once, a scan for each of the four rows.
  const CProfileUtility* profiler = CTensaSwEngineMaster::Profiler();
  TEST_CHECK_EQUAL(profiler->Node(CTensaSwEngineMaster::kNodeStart).count, 1u);
  TEST_CHECK_EQUAL(profiler->Node(CTensaSwEngineMaster::kNodeOuterLoop).count, 1u);
  TEST_CHECK_EQUAL(profiler->Node(CTensaSwEngineMaster::kNodeInnerLoop).count, 4u);

  // A reduce that refuses its request is not reported as run.
  sDone refused;
  job = master->Acquire();
  TEST_CHECK(job != nullptr);
  job->config.requester = &refused;
  job->config.completion = Completed;
  job->config.kind = CTensaSwEngineJob::kReduce;
  job->config.params = &params;
  job->config.numTensors = 1;
  TEST_CHECK_EQUAL(master->Submit(job, 0), 0);
  TEST_CHECK(AwaitCalls(refused, 1));
  TEST_CHECK_EQUAL(refused.status, -1);
  TEST_CHECK_EQUAL(master->FreeJobs(), CTensaSwEngineMaster::kJobs);

  // Every job out: the pool is empty until one comes back. A job of no operation still completes,
  // on any worker.
  CTensaSwEngineJob* taken[CTensaSwEngineMaster::kJobs];
  for (CTensaSwEngineJob*& each : taken) {
    each = master->Acquire();
    TEST_CHECK(each != nullptr);
  }
  TEST_CHECK(master->Acquire() == nullptr);
  TEST_CHECK_EQUAL(master->Submit(taken[0], 8), -1);
  sDone many;
  for (uint32_t i = 0; i < 16; ++i) {
    taken[i]->config.requester = &many;
    taken[i]->config.completion = Completed;
    TEST_CHECK_EQUAL(master->Submit(taken[i], i % 8), 0);
  }
  TEST_CHECK(AwaitCalls(many, 16));
  TEST_CHECK_EQUAL(many.status, 0);
  for (uint32_t i = 16; i < CTensaSwEngineMaster::kJobs; ++i) {
    master->Release(taken[i]);
  }
  TEST_CHECK_EQUAL(master->FreeJobs(), CTensaSwEngineMaster::kJobs);
  delete master;
  TEST_CHECK(CTensaSwEngineMaster::pInstance_ == nullptr);
}

}  // namespace tensa_port
