// Checks tensa's porting layer and work tasks on the real kernel, one case a run.

#include <cstring>
#include <string>

#include "platform/environment/CPlatformEnvironment.h"
#include "tensa/board.h"
#include "tensa/port/CWorkTask.h"
#include "tests/images/support/test_port.h"
#include "tests/images/tensa_port/cases.h"
#include "tests/images/tensa_port/drivers.h"
#include "ulmex/corvo/platform.h"
#include "ulmex/kernel/scheduler.h"
#include "vrm/io/CPipe.h"
#include "vrm/pools/CTaskPool.h"

alignas(16) static std::byte crashLog[0x4000];
// constinit makes the compiler fill the record in at build time, so it does not depend on the
// order in which constructors run.
constinit const ULX_platform_config ULX_platform_configuration = {
    .wrapper_base = tensa::board::kWrapper.base,
    .wrapper_size = tensa::board::kWrapper.size,
    .corvo_base = tensa::board::kCorvoBase,
    .crashlog = {.is_local = true, .static_buffer = crashLog}};

namespace tensa_port {
namespace {

constexpr int kMainPriority = 20;
constexpr size_t kStackSize = 4096;

// Helper tasks get priority 18 against MAIN's 20. The tests pause to let them run, then look at
// what they did.
void Spawn(const char* name, void (*entry)(void*), void* argument) {
  vrm::CTaskPool::instance->Spawn(name, kMainPriority - 2, kStackSize, entry, argument);
}

void Queues() {
  // Three slots of 144 bytes each.
  const msgQId_t queue = msgQCreate(144, 3);
  TEST_CHECK(queue != msgQId_Invalid);
  uint8_t buffer[144];
  // An arbitrary mark: a receive from an empty queue must return at once and leave the size as it
  // was.
  uint32_t size = 77;
  TEST_CHECK_EQUAL(msgQRecv(queue, buffer, &size), -1);
  TEST_CHECK_EQUAL(size, 77);

  // A sender of four: the fourth waits until a receive frees a slot.
  static msgQId_t shared;
  // A lambda can only become a plain function pointer if it captures nothing, so the tests share
  // state with their helpers through statics, set before Spawn.
  static int sent;
  shared = queue;
  sent = 0;
  Spawn(
      "sender",
      [](void*) {
        for (uint8_t i = 0; i < 4; ++i) {
          const uint8_t message[10] = {i, 1, 2, 3, 4, 5, 6, 7, 8, 9};
          msgQSend(shared, message, sizeof message);
          ++sent;
        }
      },
      nullptr);
  ULX_scheduler_pause(1000);
  // Three sends fill the slots; the fourth is blocked inside msgQSend, so its count is still
  // missing.
  TEST_CHECK_EQUAL(sent, 3);
  for (uint8_t i = 0; i < 4; ++i) {
    size = sizeof buffer;
    // The fill makes sure that the zero checked at byte 10 was written by the receive.
    std::memset(buffer, 0xEE, sizeof buffer);
    TEST_CHECK_EQUAL(msgQRecv(queue, buffer, &size), 0);
    // A receive reports the slot's full size, not the 10 bytes that were sent.
    TEST_CHECK_EQUAL(size, 144);
    TEST_CHECK_EQUAL(buffer[0], i);
    TEST_CHECK_EQUAL(buffer[9], 9);
    TEST_CHECK_EQUAL(buffer[10], 0);  // the rest of the slot is empty
    ULX_scheduler_pause(1000);
  }
  TEST_CHECK_EQUAL(sent, 4);
  uint8_t small[16];
  size = sizeof small;
  TEST_CHECK_EQUAL(msgQRecv(queue, small, &size), -1);  // too small a buffer: nothing copied
  const uint8_t big[200] = {};
  // A message longer than a slot is refused, and so is an unknown queue id.
  TEST_CHECK_EQUAL(msgQSend(queue, big, sizeof big), -1);
  TEST_CHECK_EQUAL(msgQSend(99, big, 1), -1);
  msgQDelete(queue);
}

void Semaphores() {
  const semaId_t sema = semaCreate(0);
  TEST_CHECK(sema != semaId_Invalid);
  TEST_CHECK_EQUAL(semaTake(sema, false), -1);
  semaGive(sema);
  // One give allows exactly one take.
  TEST_CHECK_EQUAL(semaTake(sema, false), 0);
  TEST_CHECK_EQUAL(semaTake(sema, false), -1);

  static semaId_t shared;
  static bool woken;
  shared = sema;
  woken = false;
  Spawn(
      "waiter",
      [](void*) {
        semaTake(shared, true);
        woken = true;
      },
      nullptr);
  ULX_scheduler_pause(1000);
  TEST_CHECK(!woken);
  semaGive(sema);
  ULX_scheduler_pause(1000);
  TEST_CHECK(woken);
  semaDelete(sema);

  // The table holds 64, of which the port's own queues use none here.
  int created = 0;
  // Reaching the full 64 also shows that semaDelete above gave its entry back.
  while (semaCreate(1) != semaId_Invalid) {
    ++created;
  }
  TEST_CHECK_EQUAL(created, 64);
}

void Mutexes() {
  static mutexId_t mutex;
  static bool taken;
  mutex = mutexCreate("m", 0);
  TEST_CHECK(mutex != mutexId_Invalid);
  // The owner may take the mutex again without blocking, but then has to give it back as often.
  for (int i = 0; i < 3; ++i) {
    mutexTake(mutex);
  }
  taken = false;
  Spawn(
      "other",
      [](void*) {
        // Were this give counted, the mutex would come free one step early and the loop below
        // would see taken set too soon.
        mutexGive(mutex);  // not the owner's: nothing
        mutexTake(mutex);
        taken = true;
        mutexGive(mutex);
      },
      nullptr);
  for (int i = 0; i < 3; ++i) {
    ULX_scheduler_pause(1000);
    TEST_CHECK(!taken);
    mutexGive(mutex);
  }
  ULX_scheduler_pause(1000);
  TEST_CHECK(taken);
  TEST_CHECK_EQUAL(mutexDelete(mutex), 0);
}

// Records each handler call as one character, so that a single string shows both what arrived and
// in which order.
class CCounting : public CWorkTask {
 public:
  CCounting() : CWorkTask(7, 4, 20) {}

  void msgHandler(_sMessage& message, uint32_t size) override {
    TEST_CHECK_EQUAL(size, 144);
    order += static_cast<char>('0' + message.kind);
  }
  void intHandler(_sIntInfo& record, uint32_t size) override {
    TEST_CHECK_EQUAL(size, 16);
    // Value 0 becomes 'a' and 1 becomes 'b', which keeps interrupt records apart from the digits
    // of messages.
    order += static_cast<char>('a' + record.value);
  }
  bool rpcHandler(_sRpcMsg& request, _sRpcMsg& response) override {
    order += static_cast<char>(request.rest[0]);
    return CWorkTask::rpcHandler(request, response);
  }

  // Appended to by the handlers and read by the test after a pause, when the queued work is done.
  std::string order;
};

void WorkTasks() {
  auto* task = new CCounting;
  TEST_CHECK_EQUAL(task->Priority(), 180);
  // Two records wait in the interrupt queue; messages are served first.
  for (const uint64_t value : {0, 1}) {
    const _sIntInfo record{value, 0, 0};
    msgQSend(task->InterruptQueue(), &record, sizeof record);
  }
  // Sent after the interrupt records, yet expected before them in the string.
  for (uint32_t kind = 1; kind <= 3; ++kind) {
    _sMessage message{};
    message.kind = kind;
    TEST_CHECK(task->sendMsg(&message, false));
  }
  ULX_scheduler_pause(2000);
  TEST_CHECK(task->order == "123ab");
  // Remote calls reach the handler only under their tag.
  for (const uint16_t tag : {0x3031, 0x3030}) {
    CWorkTaskCore::sReq request{.kind = CWorkTaskCore::kRemoteCall};
    std::memcpy(request.rpc.bytes + 8, &tag, sizeof tag);
    // Tag 0x3031 marks its call 'S' and 0x3030 marks it 'R'. Only 'R' may turn up below, although
    // the other call is posted first.
    request.rpc.rest[0] = static_cast<uint8_t>('R' + (tag & 1));
    task->Core()->InputPipe()->Post(vrm::vrmMsg::Data(request));
  }
  ULX_scheduler_pause(2000);
  TEST_CHECK(task->order == "123abR");
  delete task;

  CWorkThreadInfo& registry = *CWorkThreadInfo::pInstance;
  auto* core = reinterpret_cast<CWorkTaskCore*>(&registry);  // only compared, never used
  // A thread can be registered once: the second add fails even with another number, and deleting a
  // pointer that was never added fails too.
  TEST_CHECK(registry.AddWorkThread(core, 1));
  TEST_CHECK(!registry.AddWorkThread(core, 2));
  TEST_CHECK(!registry.DeleteCurrThread(reinterpret_cast<CWorkTaskCore*>(&task)));
  TEST_CHECK(registry.DeleteCurrThread(core));
}

void Main(void*) {
  // Comes before any case, since they all use the porting layer.
  rustrelVrmInit(0);
  switch (test_port::Case()) {
    case kQueues:
      Queues();
      break;
    case kSemaphores:
      Semaphores();
      break;
    case kMutexes:
      Mutexes();
      break;
    case kWorkTasks:
      WorkTasks();
      break;
    case kTaskManager:
      TaskManager();
      break;
    case kDescriptors:
      Descriptors();
      break;
    case kTunables:
      Tunables();
      break;
    case kEngineLoop:
      EngineLoop();
      break;
    case kHungRequest:
      HungRequest();
      break;
    case kProfile:
      Profile();
      break;
    case kBuilders:
      Builders();
      break;
    case kSwEngine:
      SwEngine();
      break;
  }
  // Reached when the chosen case returns, so the cases themselves need not end the run.
  test_port::Finish();
}

}  // namespace
}  // namespace tensa_port

// The environment is created first, because the task pool and the environment are then used
// through their instance pointers. The tests run in the MAIN task while this thread idles.
int main() {
  vrm::CPlatformEnvironment::Create(64, nullptr, false, false, true, true);
  vrm::CTaskPool::instance->Spawn("MAIN", tensa_port::kMainPriority, tensa_port::kStackSize,
                                  tensa_port::Main, nullptr);
  vrm::CEnvironment::instance->Idle();
}
