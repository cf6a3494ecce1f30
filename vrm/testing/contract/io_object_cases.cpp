// I/O objects, pipes and buffers.

#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/io/CMultiFilter.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/testing/CFilterHarness.h"
#include "vrm/testing/CMultiFilterHarness.h"
#include "vrm/testing/contract/support.h"

namespace vrm::contract {
namespace {

// Runs I/O objects as live tasks and checks what commands, messages, buffers and signals do to
// them. The cases send work to small filters and a sink, directly, through a pipe or through a
// harness, and then read results, reference counts or a trail of letters. Timing rests on
// priority: an urgent object works as soon as something reaches it, a lazy one when the case
// blocks, and Settle gives both their turn. Objects are declared before the senders and helpers
// that use them, so that they are destroyed after them. The table at the end hands the cases to
// the caller.
enum eCommand { kDouble = 1, kDoubleSlowly, kDefer, kRelease, kRefuse };

/// The arguments of kRelease, which acknowledges one of the commands that the doubler holds.
struct sRelease {
  // Index into CDoubler::held, counted from 0 in the order of deferral: 1 names the second command
  // deferred.
  int held;
  int status;
};

constexpr uint64_t kBufferSize[] = {100};
constexpr uint64_t kBufferAlignment[] = {0};

/// Doubles numbers and passes buffers on. Its signal ends a deferred command.
class CDoubler : public CFilter {
 public:
  // Spawn stands in the body because the members have their values by then: the task is given
  // `signal` to listen to and, when urgent, may run before the constructor returns.
  explicit CDoubler(int priority = kUrgentPriority)
      : CFilter("Doubler", nullptr, priority, 1, 1, 0) {
    Spawn(kStackSize, {&signal, 1});
    ShowCmdSendWarnMsg(false);
  }
  // The task has to end here, while the overrides and members of this class still exist; in the
  // base destructor, virtual calls would no longer reach them.
  ~CDoubler() override { CmdTaskDie(); }

  const Semaphore signal = SignalAcquire();
  CTrail trail;
  bool deferStop = false;
  // Entries are not reused after a release, so one doubler can defer four commands in its
  // lifetime.
  sDeferredCmd held[4];  // what kDefer deferred, in order
  int heldCount = 0;

 private:
  void Started() override { trail.Mark('+'); }
  // The mark comes before the deferral, so a trail shows '-' even while the caller of Stop is
  // still held. With deferStop set, that caller waits until SignalProcessor acknowledges.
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
    // Delivered first, while the input's own reference still holds the buffers. The base call then
    // gives that reference up, as the counts in ABufferGoesHomeAfterItsLastHolder require; CKeeper
    // leaves the call out and so keeps its reference.
    Deliver(0, vrmMsg::Buffers({buffers, count}, payload, length));
    CFilter::BufferProcessor(input, count, buffers, length, payload);
  }
  int CmdProcessor(uint64_t type, uint64_t, uint64_t, void* arguments) override {
    // Returns early because the arguments are an sRelease here, not an int that could be marked
    // and doubled. Releases therefore leave no letter in the trail.
    if (type == kRelease) {
      const auto release = *static_cast<const sRelease*>(arguments);
      CmdAcknowledge(held[release.held], release.status);
      return 0;
    }
    if (type == kRefuse) {
      // Deferring and answering at once gives the sender -2; the 0 returned afterwards does not
      // replace it.
      CmdAcknowledge(CmdDeferringRequest(), -2);
      return 0;
    }
    if (type == kDoubleSlowly) {
      os::TaskDelay(10);
    } else if (type == kDefer) {
      // Only the answer is deferred. The number is still marked and doubled below, so a held
      // command of 2 already contains 4 when it is released.
      held[heldCount++] = CmdDeferringRequest();
    }
    // Marked before doubling, so the trail shows the number as it was sent. It must be a single
    // digit: 3 becomes '3'.
    trail.Mark(static_cast<char>('0' + *static_cast<int*>(arguments)));
    *static_cast<int*>(arguments) *= 2;
    return 0;
  }
  // Acknowledges without a handle, so this reaches the last command received, or a stop that was
  // deferred.
  int SignalProcessor(Semaphore) override {
    trail.Mark('s');
    CmdAcknowledge();
    return 0;
  }
};

void MessagesPassThroughAFilterInOrder() {
  // The urgent doubler handles each message as it is posted; the lazy one leaves them queued until
  // the case blocks. The order must be the same both ways.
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
  // This one travels down the pipe among the messages, and carries the 2 that the call above left
  // in `value`.
  harness.Post(0, vrmMsg::Command(kDouble, &value, sizeof(value)));
  doubler.Start();
  doubler.Stop();
  doubler.Stop();
  // The '+' stands before the '1', so the harness had already started the doubler. The later Start
  // and the second Stop add no letter.
  REQUIRE(doubler.trail.Is("+12-"));
}

void CommandsThatAreNotWaitedForAreAllRun() {
  // Being lazy, the doubler runs none of the commands until Settle, so all three are pending
  // together.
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
  // The doubler spends 10 on the command and the sender waits only 2, so it gives up while the
  // work goes on.
  REQUIRE(doubler.Cmd(&late, 2) == -1);
  // The record is reused while the first command is still running. That command's result, 2, must
  // not land in the new arguments.
  late = sCIOObjectCmd::Make(kDoubleSlowly, &(value = 3), sizeof(value));
  REQUIRE(doubler.Cmd(&late, 100) == 0);
  // 3 doubled is 6. The '1' is marked after the delay, so it shows that the abandoned command ran
  // to its end.
  REQUIRE(late.Arguments<int>() == 6 && doubler.trail.Is("13"));
}

void ADeferredCommandHoldsItsSender() {
  CDoubler doubler;
  doubler.Start();
  {
    // The lazy finisher can signal only once the case blocks in CmdSend, so the 's' proves that
    // the sender was held.
    CHelperTask finisher(kLazyPriority, [&] { os::SemaphoreSignal(doubler.signal); });
    doubler.CmdSend(kDefer, 1, kForever);
    REQUIRE(doubler.trail.Is("+1s"));
  }
  // Signals reach a stopped object only while its stop is pending.
  doubler.deferStop = true;
  CHelperTask finisher(kLazyPriority, [&] { os::SemaphoreSignal(doubler.signal); });
  doubler.Stop();
  // Stop has returned by now, so this signal leaves no letter: the 's' after the '-' is the
  // finisher's.
  os::SemaphoreSignal(doubler.signal);
  REQUIRE(doubler.trail.Is("+1s-s"));
}

/// A command sent from a task of its own, whose answer the case can look at.
class CSender {
 public:
  // Differs from the statuses the cases answer with, so seeing it means that Cmd has not returned.
  static constexpr int kWaiting = 1000;

  /// Waits on a reply semaphore of its own; with a timeout, on the object's through a copy.
  CSender(CIOObject& object, int value, int timeout = kForever, eCommand type = kDefer)
      : object_(object),
        timeout_(timeout),
        command_(sCIOObjectCmd::Make(type, &value, sizeof(value))) {}

  int Status() const { return status_; }
  int Result() const { return command_.Arguments<int>(); }

 private:
  // A named type, because the member declaration of task_ has to spell it out, which a lambda does
  // not allow.
  struct sBody {
    void operator()() const {
      CSender& s = *sender;
      // A negative timeout selects the overload that takes a reply semaphore.
      s.status_ = s.timeout_ < 0 ? s.object_.Cmd(&s.command_, s.reply_.Id())
                                 : s.object_.Cmd(&s.command_, s.timeout_);
    }
    CSender* sender;
  };

  CIOObject& object_;
  const int timeout_;
  const CPooledSemaphore reply_;
  sCIOObjectCmd command_;
  int status_ = kWaiting;
  // It is also destroyed first, and its destructor waits for the task. A sender must therefore be
  // answered before its scope ends, or the case hangs there.
  CHelperTask<sBody> task_{kLazyPriority, sBody{this}};  // last, once all it uses is there
};

void EachDeferredCommandIsAnsweredOnItsOwn() {
  CDoubler doubler;
  CFilterHarness harness(doubler, 1, 1);
  const auto release = [&](int held, int status) {
    const sRelease arguments{held, status};
    // Goes through the pipe, so the case itself waits for no answer; Settle then lets the released
    // sender store its status.
    harness.Post(0, vrmMsg::Command(kRelease, &arguments, sizeof(arguments)));
    Settle();
  };
  CSender first(doubler, 1, 1000);
  CSender second(doubler, 2);
  Settle();
  REQUIRE(doubler.heldCount == 2 && first.Status() == CSender::kWaiting);

  // Released out of order: held[1] is the second sender's command, so it alone gets 7, with 2
  // doubled to 4.
  release(1, 7);
  REQUIRE(second.Status() == 7 && second.Result() == 4 && first.Status() == CSender::kWaiting);
  release(0, 5);
  REQUIRE(first.Status() == 5 && first.Result() == 2);

  // The first command's record goes to the next copy; its old handle must not release that one.
  CSender third(doubler, 3, 1000);
  Settle();
  // Handles 0 and 1 have both been answered already. Using them again must leave the third sender
  // waiting.
  release(0, 9);
  release(1, 9);
  REQUIRE(doubler.heldCount == 3 && third.Status() == CSender::kWaiting);
  release(2, 0);
  REQUIRE(third.Status() == 0 && third.Result() == 6 && doubler.trail.Is("+123"));
  // An immediate refusal has to arrive whether the sender waits without limit or with a timeout.
  REQUIRE(doubler.CmdSend(kRefuse, 0, kForever) == -2 && doubler.CmdSend(kRefuse, 0, 50) == -2);
}

// Without a handle, an acknowledgement reaches only the last command received, and only while that
// one still waits: an earlier deferred command is not released with it.
void AnAcknowledgementWithoutAHandleReleasesTheLastCommandOnly() {
  CDoubler doubler;
  doubler.Start();
  CSender first(doubler, 1);
  Settle();
  CSender second(doubler, 2);
  Settle();
  os::SemaphoreSignal(doubler.signal);
  Settle();
  REQUIRE(second.Status() == 0 && second.Result() == 4 && first.Status() == CSender::kWaiting);

  // This command is answered on return and becomes the last one received. The next signal thus
  // finds nobody waiting and must not fall back to the first sender.
  REQUIRE(doubler.CmdSend(kDouble, 3, kForever) == 0);
  os::SemaphoreSignal(doubler.signal);
  Settle();
  REQUIRE(first.Status() == CSender::kWaiting);
  doubler.Stop();
  Settle();
  // The stop answers the command still held with -1, yet its argument shows the doubling from 1 to
  // 2.
  REQUIRE(first.Status() == -1 && first.Result() == 2 && doubler.trail.Is("+12s3s-"));
}

void AStopAnswersTheCommandsThatItsObjectHolds() {
  CDoubler doubler;
  doubler.Start();
  CSender first(doubler, 1, 1000);
  CSender second(doubler, 2);
  Settle();
  REQUIRE(doubler.heldCount == 2 && second.Status() == CSender::kWaiting);
  doubler.Stop();
  Settle();
  // One sender waits with a timeout and one without, and both get -1. The work was done before the
  // deferral, hence the 4.
  REQUIRE(first.Status() == -1 && second.Status() == -1 && second.Result() == 4);
  REQUIRE(doubler.trail.Is("+12-"));
}

void ACommandThatComesAfterTheEndIsRefused() {
  CDoubler doubler;
  CSender slow(doubler, 1, kForever, kDoubleSlowly);
  Settle();
  CSender late(doubler, 5);  // sends while the end waits behind the slow command
  // The lazy late sender gets to run only when the case blocks here, so its command arrives behind
  // the end. The destructor calls CmdTaskDie again, so a repeated end must do no harm.
  doubler.CmdTaskDie();
  Settle();
  REQUIRE(slow.Status() == 0 && slow.Result() == 2 && late.Status() == -1);
}

void ABufferGoesHomeAfterItsLastHolder() {
  CBufferPoolStatic pool("Pool", nullptr, 2, 1, kBufferSize, kBufferAlignment);
  CDoubler doubler;
  CFilterHarness harness(doubler, 1, 1);
  // Takes both buffers of the pool, which makes the next Get fail after its wait. The null in the
  // middle checks that empty entries travel along in place.
  CBuffer* buffers[] = {pool.Get(kNoWait), nullptr, pool.Get(kNoWait)};
  REQUIRE(pool.Get(2) == nullptr);
  harness.Post(0, vrmMsg::Buffers(buffers));
  // The case drops its own references; from here on the buffers live by those of the messages.
  buffers[0]->Release();
  buffers[2]->Release();
  const vrmMsg delivered = harness.Take(0);
  REQUIRE(pool.BufferInPoolGet() == 0 && delivered.buffers.list[2] == buffers[2]);

  CPooledSemaphore full;
  // The lazy consumer has not run at the first WaitUntilFull, which fails, and gets its turn
  // during the second.
  CHelperTask consumer(kLazyPriority, [&] { buffers[0]->Release(), buffers[2]->Release(); });
  REQUIRE(!pool.WaitUntilFull(full, kNoWait) && pool.WaitUntilFull(full, 10));
}

void ABuffersMessageCarriesItsWholePayload() {
  CBufferPoolStatic pool("Pool", nullptr, 1, 1, kBufferSize, kBufferAlignment);
  CDoubler doubler;
  CFilterHarness harness(doubler, 1, 1);
  uint8_t payload[vrmMsg::kMaxPayload];
  for (size_t i = 0; i < sizeof(payload); ++i) {
    // Falling values make a shifted or cut payload show: the first byte is 255 and the last of the
    // 80 is 176.
    payload[i] = static_cast<uint8_t>(0xff - i);
  }
  CBuffer* buffer[] = {pool.Get(kNoWait)};
  harness.Post(0, vrmMsg::Buffers(buffer, payload, sizeof(payload)));
  buffer[0]->Release();
  const vrmMsg delivered = harness.Take(0);
  REQUIRE(delivered.header.SizeCode() == offsetof(vrmMsg::sBuffers, payload) + 80);
  REQUIRE(std::memcmp(delivered.buffers.payload, payload, sizeof(payload)) == 0);
  delivered.buffers.list[0]->Release();
}

void APipeThatRefusesTakesNoReference() {
  CBufferPoolStatic pool("Pool", nullptr, 1, 1, kBufferSize, kBufferAlignment);
  CPipe pipe("Pipe", nullptr, 1);
  CBuffer* buffer[] = {pool.Get(kNoWait)};
  REQUIRE(pipe.Post(vrmMsg::Buffers(buffer), kNoWait) == 0);  // no consumer: discarded
  // The pool only stands in as a consumer, so that messages are kept; the case reads the pipe
  // itself.
  pipe.AttachFilter(&pool);
  // Refused although the pipe is empty, so it is the header that is turned down and not the lack
  // of room.
  REQUIRE(pipe.Post(vrmMsg{{0x03000000}}, kNoWait) == -1);
  REQUIRE(pipe.Post(vrmMsg::Trigger(), kNoWait) == 0);
  // The trigger fills the only place, so this post gives up after 2. A count of 1 is the case's
  // own reference.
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
  // The first number fills the pipe and the second blocks the urgent producer, since the lazy
  // doubler has not read. Unbinding must free it, or its destructor would wait forever.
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
  // Does not call the base version, so the reference of a delivered buffer stays and shows up in
  // GetRetain.
  void BufferProcessor(uint64_t input, uint64_t, CBuffer**, uint64_t, void*) override {
    lastInput = input;
  }
};

void InputsDeliverOnlyWhileTheirChannelRuns() {
  CBufferPoolStatic pool("Pool", nullptr, 1, 1, kBufferSize, kBufferAlignment);
  CPipe pipe("Pipe", nullptr, 2);
  CKeeper keeper;
  // Channel 1, port 2, pin 1 gives input 11: with 3 ports of 2 pins, (1 * 3 + 2) * 2 + 1.
  keeper.BindInput(1, 2, 1, &pipe);
  keeper.Start();
  keeper.ChannelStart(0);
  CBuffer* buffer[] = {pool.Get(kNoWait)};
  pipe.Post(vrmMsg::Buffers(buffer));
  // Only channel 0 runs, so the message for channel 1 is dropped along with its reference.
  REQUIRE(buffer[0]->GetRetain() == 1);

  keeper.ChannelStart(1);
  pipe.Post(vrmMsg::Buffers(buffer));
  REQUIRE(buffer[0]->GetRetain() == 2 && keeper.lastInput == 11);
  REQUIRE(keeper.PinChannelGet(11) == 1 && keeper.PinDirectionGet(11) == 2);

  keeper.ChannelStop(1, kNoWait);
  pipe.Post(vrmMsg::Buffers(buffer));
  REQUIRE(buffer[0]->GetRetain() == 2);
  // Two releases: one for the case's reference and one for the reference the keeper kept.
  buffer[0]->Release();
  buffer[0]->Release();
}

/// Passes each number on to its channel's one output, as ten times itself plus its port.
class CRouter : public CMultiFilter {
 public:
  CRouter() : CMultiFilter("Router", nullptr, kUrgentPriority, 2, 2, 2, 1, 1, 1, 0) {
    Spawn(kStackSize);
  }
  ~CRouter() override { CmdTaskDie(); }

  // Has to agree with the counts given to the constructor, since the harness wires the pins from
  // it.
  static constexpr sMultiPins kPins = {.inChannels = 2,
                                       .inPorts = 2,
                                       .inputsPerPort = 1,
                                       .outChannels = 2,
                                       .outPorts = 1,
                                       .outputsPerPort = 1};

 private:
  void DataProcessor(uint64_t input, uint64_t, void* payload) override {
    const int value = *static_cast<int*>(payload) * 10 + static_cast<int>(PinDirectionGet(input));
    Deliver(OutputIndexGet(PinChannelGet(input), 0, 0), vrmMsg::Data(value));
  }
};

/// Adds up the numbers that reach each channel.
class CTally : public CMultiSink {
 public:
  CTally() : CMultiSink("Tally", nullptr, kUrgentPriority, 2, 1, 2) { Spawn(kStackSize); }
  ~CTally() override { CmdTaskDie(); }

  int sums[2] = {};

 private:
  void DataProcessor(uint64_t input, uint64_t, void* payload) override {
    // Each channel has two inputs, so inputs 0 and 1 add to the first sum, 2 and 3 to the second.
    sums[input / 2] += *static_cast<int*>(payload);
  }
};

void AMultiChannelHarnessWiresEveryPinByItsCoordinates() {
  CRouter router;
  CMultiFilterHarness harness(router, CRouter::kPins);
  harness.Post(1, 1, 0, vrmMsg::Data(1));  // before its channel starts: dropped
  router.ChannelStart(1);
  harness.Post(1, 1, 0, vrmMsg::Data(2));
  harness.Post(1, 0, 0, vrmMsg::Data(3));
  harness.Post(0, 1, 0, vrmMsg::Data(4));
  router.ChannelStart(0);
  harness.Post(0, 1, 0, vrmMsg::Data(5));
  // 2 on port 1 gives 21, and 3 on port 0 gives 30.
  REQUIRE(harness.Take<int>(1, 0, 0) == 21 && harness.Take<int>(1, 0, 0) == 30);
  // The first number out of channel 0 comes from the 5; the 4 sent before its start would have
  // given 41.
  REQUIRE(harness.Take<int>(0, 0, 0) == 51);

  CTally tally;
  CMultiFilterHarness sink(tally, {.inChannels = 2, .inPorts = 1, .inputsPerPort = 2});
  sink.Post(1, 0, 1, vrmMsg::Data(7));
  tally.ChannelStart(1);
  sink.Post(1, 0, 1, vrmMsg::Data(8));
  sink.Post(1, 0, 0, vrmMsg::Data(9));
  // The 7 came before the start and is dropped, which leaves 8 + 9 = 17.
  REQUIRE(tally.sums[0] == 0 && tally.sums[1] == 17);
}

// A case runs only if it is listed here.
constexpr sCase kCases[] = {
    CONTRACT_CASE(MessagesPassThroughAFilterInOrder),
    CONTRACT_CASE(CommandsComeByMailboxAndInLine),
    CONTRACT_CASE(CommandsThatAreNotWaitedForAreAllRun),
    CONTRACT_CASE(ALateCommandDisturbsNeitherItsSenderNorTheNext),
    CONTRACT_CASE(ADeferredCommandHoldsItsSender),
    CONTRACT_CASE(EachDeferredCommandIsAnsweredOnItsOwn),
    CONTRACT_CASE(AnAcknowledgementWithoutAHandleReleasesTheLastCommandOnly),
    CONTRACT_CASE(AStopAnswersTheCommandsThatItsObjectHolds),
    CONTRACT_CASE(ACommandThatComesAfterTheEndIsRefused),
    CONTRACT_CASE(ABufferGoesHomeAfterItsLastHolder),
    CONTRACT_CASE(ABuffersMessageCarriesItsWholePayload),
    CONTRACT_CASE(APipeThatRefusesTakesNoReference),
    CONTRACT_CASE(UnbindingReleasesAProducerThatWaitsForRoom),
    CONTRACT_CASE(InputsDeliverOnlyWhileTheirChannelRuns),
    CONTRACT_CASE(AMultiChannelHarnessWiresEveryPinByItsCoordinates),
};

}  // namespace

std::span<const sCase> IOObjectCases() { return kCases; }

}  // namespace vrm::contract
