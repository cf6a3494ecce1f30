// I/O objects, pipes and buffers.

#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/io/CMultiFilter.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/testing/CFilterHarness.h"
#include "vrm/testing/contract/support.h"

namespace vrm::contract {
namespace {

enum eCommand { kDouble = 1, kDoubleSlowly, kDefer };

constexpr uint64_t kBufferSize[] = {100};
constexpr uint64_t kBufferAlignment[] = {0};

/// Doubles numbers and passes buffers on. Its signal ends a deferred command.
class CDoubler : public CFilter {
 public:
  explicit CDoubler(int priority = kUrgentPriority)
      : CFilter("Doubler", nullptr, priority, 1, 1, 0) {
    Spawn(kStackSize, {&signal, 1});
    ShowCmdSendWarnMsg(false);
  }
  ~CDoubler() override { CmdTaskDie(); }

  const Semaphore signal = SignalAcquire();
  CTrail trail;
  bool deferStop = false;

 private:
  void Started() override { trail.Mark('+'); }
  void Stopped() override {
    trail.Mark('-');
    if (deferStop) {
      CmdDeferringRequest();
    }
  }
  void DataProcessor(uint64_t, uint64_t, void* payload) override {
    Deliver(0, vrmMsg::Data(*static_cast<int*>(payload) * 2));
  }
  void BufferProcessor(uint64_t input, uint64_t count, CBuffer** buffers, uint64_t length,
                       void* payload) override {
    Deliver(0, vrmMsg::Buffers({buffers, count}, payload, length));
    CFilter::BufferProcessor(input, count, buffers, length, payload);
  }
  int CmdProcessor(uint64_t type, uint64_t, uint64_t, void* arguments) override {
    if (type == kDoubleSlowly) {
      os::TaskDelay(10);
    } else if (type == kDefer) {
      CmdDeferringRequest();
    }
    trail.Mark(static_cast<char>('0' + *static_cast<int*>(arguments)));
    *static_cast<int*>(arguments) *= 2;
    return 0;
  }
  int SignalProcessor(Semaphore) override {
    trail.Mark('s');
    CmdAcknowledge();
    return 0;
  }
};

void MessagesPassThroughAFilterInOrder() {
  for (const int priority : {kUrgentPriority, kLazyPriority}) {
    CDoubler doubler(priority);
    CFilterHarness harness(doubler, 1, 1);
    for (int i = 0; i < 6; ++i) {
      harness.Post(0, vrmMsg::Data(i));
    }
    for (int i = 0; i < 6; ++i) {
      REQUIRE(harness.Take<int>(0) == 2 * i);
    }
  }
}

void CommandsComeByMailboxAndInLine() {
  CDoubler doubler;
  CFilterHarness harness(doubler, 1, 1);
  int value = 1;
  REQUIRE(doubler.CmdCall(kDouble, &value) == 0 && value == 2);
  harness.Post(0, vrmMsg::Command(kDouble, &value, sizeof(value)));
  doubler.Start();
  doubler.Stop();
  doubler.Stop();
  REQUIRE(doubler.trail.Is("+12-"));
}

void CommandsThatAreNotWaitedForAreAllRun() {
  CDoubler doubler(kLazyPriority);
  for (int i = 1; i <= 3; ++i) {
    REQUIRE(doubler.CmdSend(kDouble, i, kNoWait) == 0);
  }
  Settle();
  REQUIRE(doubler.trail.Is("123"));
}

void ALateCommandDisturbsNeitherItsSenderNorTheNext() {
  CDoubler doubler;
  int value = 1;
  sCIOObjectCmd late = sCIOObjectCmd::Make(kDoubleSlowly, &value, sizeof(value));
  REQUIRE(doubler.Cmd(&late, 2) == -1);
  late = sCIOObjectCmd::Make(kDoubleSlowly, &(value = 3), sizeof(value));
  REQUIRE(doubler.Cmd(&late, 100) == 0);
  REQUIRE(late.Arguments<int>() == 6 && doubler.trail.Is("13"));
}

void ADeferredCommandHoldsItsSender() {
  CDoubler doubler;
  doubler.Start();
  {
    CHelperTask finisher(kLazyPriority, [&] { os::SemaphoreSignal(doubler.signal); });
    doubler.CmdSend(kDefer, 1, kForever);
    REQUIRE(doubler.trail.Is("+1s"));
  }
  // Signals reach a stopped object only while its stop is pending.
  doubler.deferStop = true;
  CHelperTask finisher(kLazyPriority, [&] { os::SemaphoreSignal(doubler.signal); });
  doubler.Stop();
  os::SemaphoreSignal(doubler.signal);
  REQUIRE(doubler.trail.Is("+1s-s"));
}

void ABufferGoesHomeAfterItsLastHolder() {
  CBufferPoolStatic pool("Pool", nullptr, 2, 1, kBufferSize, kBufferAlignment);
  CDoubler doubler;
  CFilterHarness harness(doubler, 1, 1);
  CBuffer* buffers[] = {pool.Get(kNoWait), nullptr, pool.Get(kNoWait)};
  REQUIRE(pool.Get(2) == nullptr);
  harness.Post(0, vrmMsg::Buffers(buffers));
  buffers[0]->Release();
  buffers[2]->Release();
  const vrmMsg delivered = harness.Take(0);
  REQUIRE(pool.BufferInPoolGet() == 0 && delivered.buffers.list[2] == buffers[2]);

  CPooledSemaphore full;
  CHelperTask consumer(kLazyPriority, [&] { buffers[0]->Release(), buffers[2]->Release(); });
  REQUIRE(!pool.WaitUntilFull(full, kNoWait) && pool.WaitUntilFull(full, 10));
}

void APipeThatRefusesTakesNoReference() {
  CBufferPoolStatic pool("Pool", nullptr, 1, 1, kBufferSize, kBufferAlignment);
  CPipe pipe("Pipe", nullptr, 1);
  CBuffer* buffer[] = {pool.Get(kNoWait)};
  REQUIRE(pipe.Post(vrmMsg::Buffers(buffer), kNoWait) == 0);  // no consumer: discarded
  pipe.AttachFilter(&pool);
  REQUIRE(pipe.Post(vrmMsg{{0x03000000}}, kNoWait) == -1);
  REQUIRE(pipe.Post(vrmMsg::Trigger(), kNoWait) == 0);
  REQUIRE(pipe.Post(vrmMsg::Buffers(buffer), 2) == -1 && buffer[0]->GetRetain() == 1);
  vrmMsg message;
  REQUIRE(pipe.Pend(&message, kNoWait) == 0);
  REQUIRE(CIOObject::IsTrigger(message.header.SizeCode(), message.data));
  buffer[0]->Release();
}

void UnbindingReleasesAProducerThatWaitsForRoom() {
  CDoubler doubler(kLazyPriority);
  CPipe pipe("Pipe", nullptr, 1);
  doubler.BindInput(0, &pipe);
  CHelperTask producer(kUrgentPriority, [&] {
    for (int i = 0; i < 3; ++i) {
      pipe.Post(vrmMsg::Data(i));
    }
  });
  REQUIRE(doubler.BindInput(0, nullptr) == 0);
}

class CKeeper : public CMultiFilter {
 public:
  CKeeper() : CMultiFilter("Keeper", nullptr, kUrgentPriority, 2, 0, 3, 0, 2, 0, 0) {
    Spawn(kStackSize);
  }
  ~CKeeper() override { CmdTaskDie(); }

  uint64_t lastInput = 0;

 private:
  void BufferProcessor(uint64_t input, uint64_t, CBuffer**, uint64_t, void*) override {
    lastInput = input;
  }
};

void InputsDeliverOnlyWhileTheirChannelRuns() {
  CBufferPoolStatic pool("Pool", nullptr, 1, 1, kBufferSize, kBufferAlignment);
  CPipe pipe("Pipe", nullptr, 2);
  CKeeper keeper;
  keeper.BindInput(1, 2, 1, &pipe);
  keeper.Start();
  keeper.ChannelStart(0);
  CBuffer* buffer[] = {pool.Get(kNoWait)};
  pipe.Post(vrmMsg::Buffers(buffer));
  REQUIRE(buffer[0]->GetRetain() == 1);

  keeper.ChannelStart(1);
  pipe.Post(vrmMsg::Buffers(buffer));
  REQUIRE(buffer[0]->GetRetain() == 2 && keeper.lastInput == 11);
  REQUIRE(keeper.PinChannelGet(11) == 1 && keeper.PinDirectionGet(11) == 2);

  keeper.ChannelStop(1, kNoWait);
  pipe.Post(vrmMsg::Buffers(buffer));
  REQUIRE(buffer[0]->GetRetain() == 2);
  buffer[0]->Release();
  buffer[0]->Release();
}

constexpr sCase kCases[] = {
    CONTRACT_CASE(MessagesPassThroughAFilterInOrder),
    CONTRACT_CASE(CommandsComeByMailboxAndInLine),
    CONTRACT_CASE(CommandsThatAreNotWaitedForAreAllRun),
    CONTRACT_CASE(ALateCommandDisturbsNeitherItsSenderNorTheNext),
    CONTRACT_CASE(ADeferredCommandHoldsItsSender),
    CONTRACT_CASE(ABufferGoesHomeAfterItsLastHolder),
    CONTRACT_CASE(APipeThatRefusesTakesNoReference),
    CONTRACT_CASE(UnbindingReleasesAProducerThatWaitsForRoom),
    CONTRACT_CASE(InputsDeliverOnlyWhileTheirChannelRuns),
};

}  // namespace

std::span<const sCase> IOObjectCases() { return kCases; }

}  // namespace vrm::contract
