// The execution loop with a client of its own: requests of several jobs and priorities run on
// the engine's model, each reported started and completed once, with the engine powered for them.

#include <cstring>

#include "tensa/board.h"
#include "tensa/drivers/CPemvoTDDrv.h"
#include "tensa/engine/CTensaDebugEventsManager.h"
#include "tensa/engine/CTensaEngineExeLoopVorn.h"
#include "tensa/power/CPowerControlService.h"
#include "tests/images/support/test_port.h"
#include "tests/images/tensa_port/drivers.h"
#include "ulmex/kernel/scheduler.h"
#include "vrm/core/CRoot.h"

namespace tensa_port {
namespace {

using namespace tensa;
namespace image = tensa::engine::image;

// The areas below must not overlap: twelve heads of 0x100 bytes take 0xC00 from kHeads, well short
// of kOutputs.
constexpr uint64_t kArena = 0x9E00'0000;
constexpr uint64_t kInput = kArena;
constexpr uint64_t kText = kArena + 0x4000;
constexpr uint64_t kHeads = kArena + 0x8000;  // one 256-byte copy of the head for each request
constexpr uint64_t kOutputs = kArena + 0x10000;
constexpr uint32_t kBytes = 64;
// Request ids run from 0 to kRequests - 1, because they index the arrays of sLog.
constexpr uint32_t kRequests = 12;

template <typename T>
T* At(uint64_t address) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

// What the callback saw, by request id. It is never cleared, which works because a run of the
// image executes a single case.
struct sLog {
  // Keeps the first four events of a request; counts stops at four, while total goes on counting
  // every callback.
  uint32_t events[kRequests][4];
  uint32_t counts[kRequests];
  uint32_t starts[kRequests];
  uint32_t ends[kRequests];
  uint32_t total;
};
sLog log;

void Callback(_sEngineRequest* request, eEngineRequestCallBackEvent event, void*) {
  const uint32_t id = request->id;
  TEST_CHECK(id < kRequests);
  if (log.counts[id] < 4) {
    log.events[id][log.counts[id]++] = event;
  }
  if (event == kEngineRequestCompleted) {
    // Copies the event counts out of the request on completion, so that EngineLoop can check them
    // later.
    log.starts[id] = request->dbgEventCount[TENSA_TM_EVENT_START];
    log.ends[id] = request->dbgEventCount[TENSA_TM_EVENT_FINISH_EXECUTION];
  }
  // Comes last, because Wait polls total: once it has risen, the entry for that event is already
  // filled in.
  ++log.total;
}

/// One descriptor: destination = source * 3 + 1, over kBytes, through bars 0 and 1.
uint32_t Descriptor(uint64_t address) {
  tensa_TD_HEADER_t header{};
  // A single task is both the start and the end of its network, so no next descriptor is linked.
  header.Hdr0 = td::kTaskId(0) | td::kEndOfNetwork(1);
  header.Hdr2 = td::kLastLogEvents;
  header.Hdr3 = td::kPerfEvents & ~td::EventBit(TENSA_TM_EVENT_TASK_SWITCH);
  header.Hdr6 = td::kSourceSelect(0x8) | td::kDestinationSelect(0x9);
  // Three commands of three values each. The first sets operation, scale and bias together, which
  // relies on their registers being adjacent. The twelve words add 48 bytes to the header.
  const uint32_t words[] = {
      td::Command(static_cast<uint32_t>(image::kOperation.offset), 3),
      image::kOperationScaleAdd,
      3,
      1,
      td::Command(static_cast<uint32_t>(image::kTileSource.config.offset), 3),
      1,
      0,
      kBytes,
      td::Command(static_cast<uint32_t>(image::kTileDestination.config.offset), 3),
      1,
      0,
      kBytes,
  };
  std::memcpy(At<void>(address), &header, td::kHeaderBytes);
  std::memcpy(At<uint8_t>(address) + td::kHeaderBytes, words, sizeof words);
  return td::kHeaderBytes + sizeof words;
}

// Gives each request its own head and output. For id 11 they are at 0x9E00'8B00 and 0x9E01'0B00.
// Descriptor(kText) must have run before, since the head is copied from there.
_sEngineRequest Request(uint32_t id, uint32_t bytes) {
  const uint64_t head = kHeads + 0x100 * id;
  std::memcpy(At<void>(head), At<void>(kText), bytes);
  _sEngineRequest request{};
  request.id = id;
  request.hwSetInfo.tdAddress = head;
  request.hwSetInfo.textSize = 0x1000;
  request.hwSetInfo.firstTdBytes = bytes;
  request.hwSetInfo.totTdNbr = 1;
  request.hwSetInfo.bars[0] = uint32_t{kInput};
  request.hwSetInfo.bars[1] = static_cast<uint32_t>(kOutputs + 0x100 * id);
  return request;
}

// Waits for a total number of callbacks since the start, not for new ones. The final check also
// fails if more have come than expected.
void Wait(uint32_t total) {
  for (int i = 0; i < 2000 && log.total < total; ++i) {
    ULX_scheduler_pause(100);
  }
  TEST_CHECK_EQUAL(log.total, total);
}

// Creates the power service before the loop and leaves the engine powered down, so that the
// requests themselves must power it up.
CTensaEngineExeLoopVorn& Loop() {
  CPowerControlService::Create(10, kChipRevisionLater, vrm::CRoot::Instance())
      ->SetPMUBaseAddress(board::kPmu.base);
  // The cast relies on the factory returning a CTensaEngineExeLoopVorn for the value 12.
  auto& loop = *static_cast<CTensaEngineExeLoopVorn*>(
      CTensaEngineExeLoop::CreateTensaEngine("TensaEngine", vrm::CRoot::Instance(), 12, nullptr));
  loop.powerDownTensa();  // as setting the PMU base does
  TEST_CHECK(!loop.IsPowered());
  return loop;
}

}  // namespace

void EngineLoop() {
  CTensaEngineExeLoopVorn& loop = Loop();
  new CTensaDebugEventsManager("DbgEventsManager", vrm::CRoot::Instance());
  auto* client = new CTensaEngineClient("this", vrm::CRoot::Instance(), 512, 8, Callback);
  for (uint32_t i = 0; i < kBytes; ++i) {
    At<uint8_t>(kInput)[i] = static_cast<uint8_t>(i * 7);
  }
  const uint32_t bytes = Descriptor(kText);
  // Three jobs, over four priorities; job 2 changes priority while its first requests run.
  for (uint32_t id = 0; id < kRequests; ++id) {
    // Jobs 0 and 1 each pass through priorities 0 to 3; ids 0, 3, 6 and 9 get 0, 3, 2 and 1. Job 2
    // has ids 2 and 5 at priority 4, then 8 and 11 at 6.
    const uint32_t job = id % 3;
    const uint32_t priority = job == 2 ? (id < 6 ? 4 : 6) : id % 4;
    TEST_CHECK(client->Request(Request(id, bytes), job, priority));
  }
  // Two callbacks for each request, started and completed, make 24.
  Wait(2 * kRequests);
  for (uint32_t id = 0; id < kRequests; ++id) {
    TEST_CHECK_EQUAL(log.counts[id], 2);
    TEST_CHECK_EQUAL(log.events[id][0], kEngineRequestStarted);
    TEST_CHECK_EQUAL(log.events[id][1], kEngineRequestCompleted);
    TEST_CHECK_EQUAL(log.starts[id], 1);  // the debug events, as the loop's records counted them
    TEST_CHECK_EQUAL(log.ends[id], 1);
    for (uint32_t i = 0; i < kBytes; ++i) {
      // The result wraps at a byte: for i = 63, 441 * 3 + 1 = 1324 leaves 44.
      TEST_CHECK_EQUAL(At<uint8_t>(kOutputs + 0x100 * id)[i], static_cast<uint8_t>(i * 7 * 3 + 1));
    }
  }
  // Gives the loop time to notice that it is idle before the power state is checked.
  ULX_scheduler_pause(1000);
  TEST_CHECK(!loop.IsPowered());  // idle again, so powered down
  loop.WaitAllIdle();
  delete client;
}

// Follows a hung request through started, reset and aborted, then runs a second one to completion
// on the same loop.
void HungRequest() {
  CTensaEngineExeLoopVorn& loop = Loop();
  loop.setResetMode(1);
  auto* client = new CTensaEngineClient("this", vrm::CRoot::Instance(), 512, 8, Callback);
  const uint32_t bytes = Descriptor(kText);
  TEST_CHECK(client->Request(Request(0, bytes), 0, 3));
  Wait(1);  // started; the host's engine never ends it
  // Thirty pauses of 100'000 make three seconds, one more than the watchdog needs.
  for (int i = 0; i < 30 && log.total < 2; ++i) {
    ULX_scheduler_pause(100'000);  // the watchdog waits two seconds
  }
  TEST_CHECK_EQUAL(log.counts[0], 2);
  TEST_CHECK_EQUAL(log.events[0][1], kEngineRequestReset);
  // The reset did not end the request for the client: the abort still brings a third callback for
  // it.
  client->RequestAbort(0);
  Wait(3);
  TEST_CHECK_EQUAL(log.events[0][2], kEngineRequestAborted);
  // The engine serves the next request.
  TEST_CHECK(client->Request(Request(1, bytes), 0, 3));
  // Three callbacks from the first request and two from the second.
  Wait(5);
  TEST_CHECK_EQUAL(log.events[1][1], kEngineRequestCompleted);
  delete client;
  loop.setResetMode(0);
}

}  // namespace tensa_port
