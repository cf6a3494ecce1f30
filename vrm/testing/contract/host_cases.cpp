// The controller and the exchange of host buffers, with the case playing the host.

#include "base/address.h"
#include "vrm/buffers/CBufferPoolDynamicManagerSynch.h"
#include "vrm/control/CController.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/testing/CHostEnd.h"
#include "vrm/testing/contract/support.h"

namespace vrm::contract {
namespace {

// A ring is named by a manager and an index, so its name is looked up once for each.
CChannelManager* Manager(const char* name) {
  return CEnvironment::instance->ChannelManagerGet(name);
}
uint64_t Index(const char* name) { return CEnvironment::instance->ChannelIndexGet(name); }

/// Adds 1 to a message's word; leaves a 0 unanswered.
class CCounter : public CController {
 public:
  // At the default priority of 40 the controller is more urgent than the case at 64, so a command
  // is processed as soon as it arrives.
  explicit CCounter(bool waitForStart = false, int priority = kUrgentPriority)
      : CController("Counter", nullptr, priority, waitForStart, Manager("IO"), Index("IO"),
                    Manager("IO_T2H"), Index("IO_T2H")) {
    Spawn(kStackSize);
  }
  // The task calls this class's overrides and writes to trail, so it must end before either is
  // gone; the base destructor would be too late.
  ~CCounter() override { TaskEnd(); }

  CTrail trail;

 private:
  // The old value decides the reply: 0 becomes 1 with length 0, so nothing is sent, and 1 becomes
  // 2 with a reply of 4 bytes. The word is changed in place either way.
  int CmdProcessor(void* message, uint32_t, uint32_t* replyLength) override {
    *replyLength = (*static_cast<uint32_t*>(message))++ != 0 ? sizeof(uint32_t) : 0;
    return 0;
  }
  void CmdInternalProcessor(uint32_t command) override { trail.Mark(static_cast<char>(command)); }
};

void CommandsAreAnsweredInPlaceAtOnceOrLater() {
  CCounter counter;
  CHostEnd host("IO");
  CShared<uint32_t> word;
  // The word starts at 0, so this call only raises it to 1 and the host waits in vain. The Post
  // below then sends the late answer, and the loop sees 2 to 39.
  REQUIRE(!host.Call(word.get(), 4, 16).has_value());
  REQUIRE(counter.Post(word.get(), 4) == 0 && host.Receive()->address == word.get());
  for (uint32_t expected = 2; expected < 40; ++expected) {
    const auto reply = host.Call(word.get(), 4, 16);
    REQUIRE(reply->address == word.get() && reply->word1 == 4 && *word == expected);
  }
}

void InternalCommandsRunInOrderAndStartTheController() {
  { CCounter neverStarted(true); }
  // At 80 the controller is less urgent than the case and runs only while the case waits. The
  // trail can therefore be complete below only because the second CmdInternal waits for its
  // command.
  CCounter counter(true, kLazyPriority);
  CHostEnd host("IO");
  CShared<uint32_t> word;
  *word = 1;
  // The command stays unanswered until the controller is started; its word is 1, so silence here
  // cannot come from the reply rule for 0.
  REQUIRE(!host.Call(word.get(), 4, 4).has_value());
  counter.CmdInternal('a', false);
  counter.CmdInternal('b', true);
  REQUIRE(counter.trail.Is("ab") && host.Receive().has_value());
}

void ASynchronousRequestGetsTheHostsAnswer() {
  CCounter counter;
  CShared<uint32_t> word;
  // Less urgent than the case, the helper gets to run while PostCmdSynchronous blocks.
  CHelperTask host(kLazyPriority, [] {
    CHostEnd end("IO_T2H");
    const auto request = end.Receive();
    *static_cast<uint32_t*>(request->address) = request->word2;
    end.Send(request->address, 4);
  });
  // The 64 travels as the request's word2 and comes back through the word; the host's reply
  // length, 4, replaces it in length.
  uint32_t length = 64;
  REQUIRE(counter.PostCmdSynchronous(word.get(), 4, &length) == 0 && length == 4 && *word == 64);
}

/// A manager with one pool, and the host's side of it.
struct sExchange {
  static constexpr uint64_t kPool = 5;
  static constexpr uint64_t kSizes[] = {256};
  static constexpr uint64_t kAlignments[] = {0};
  struct sMemory {
    uint8_t buffers[4][256];  // one more than the pool holds
    sBufferRecord record;
  };

  explicit sExchange(CBufferPoolDynamic::sOptions options = {.synced = true})
      : pool("Pool", nullptr, &manager, true, kPool, 3, options, 1, kSizes, kAlignments) {}

  // The index becomes the buffer's tagLow, by which CollectReturned recognises it. The slot is
  // acknowledged with a null address even when the pool number is refused.
  void Lend(uint32_t index, uint32_t poolId = kPool) {
    const auto acknowledgement = h2t.Call(memory->buffers[index], index, poolId);
    REQUIRE(acknowledgement->address == nullptr && acknowledgement->word2 == kSlotAcknowledgement);
  }
  /// The next record, which must come with `word2`.
  sBufferRecord Collect(uint32_t word2) {
    const auto slot = t2h.Receive();
    REQUIRE(slot.has_value() && slot->word2 == word2);
    // Copied before the Send, which hands the record back for the firmware to use again.
    const sBufferRecord record = *static_cast<sBufferRecord*>(slot->address);
    t2h.Send(slot->address);
    return record;
  }
  uint32_t CollectReturned() {
    return Collect(kSlotMessageForm | kSlotReturned).message.descriptors[0].tagLow;
  }

  // Declaration order matters: the pool is destroyed first, while the manager, the host's ends and
  // the shared memory that its unused buffers go back through still exist.
  CShared<sMemory> memory;
  CHostEnd h2t{"BUF_H2T"};
  CHostEnd t2h{"BUF_T2H"};
  CBufferPoolDynamicManagerSynch manager{"PoolMan",
                                         nullptr,
                                         kUrgentPriority,
                                         Manager("BUF_H2T"),
                                         Index("BUF_H2T"),
                                         Manager("BUF_T2H"),
                                         Index("BUF_T2H"),
                                         8,
                                         false};
  CBufferPoolDynamic pool;
};

void AnUnusedHostBufferIsReturnedOrRecycled() {
  sExchange x;
  x.Lend(2, 7);     // not attached: the host has it back at once
  x.Lend(2, 1000);  // not a pool: so has this
  REQUIRE(x.CollectReturned() == 2 && x.CollectReturned() == 2);
  x.Lend(1);
  // Released without a payload, the buffer goes back into the pool and stays in flight; with
  // kRecycleNone the same release sends it to the host and the count falls to 0.
  x.manager.Recycle(x.kPool, CBufferPoolDynamicManager::kRecycleEmpty);
  x.pool.Get(kNoWait)->Release();
  REQUIRE(x.pool.BufferInPoolGet() == 1 && x.manager.InFlight(x.kPool) == 1);
  x.manager.Recycle(x.kPool, CBufferPoolDynamicManager::kRecycleNone);
  x.pool.Get(kNoWait)->Release();
  REQUIRE(x.CollectReturned() == 1 && x.manager.InFlight(x.kPool) == 0);
}

// A buffer lent to a pool that is full goes straight back, and the manager goes on serving: a
// reconfiguration's detach and further lends are answered.
void ABufferLentToAFullPoolGoesBackAtOnce() {
  sExchange x;
  for (uint32_t i = 0; i < 4; ++i) {
    x.Lend(i);
  }
  // Buffers 0 to 2 fill the pool of 3; buffer 3 bounces and is not counted as in flight.
  REQUIRE(x.CollectReturned() == 3 && x.pool.BufferInPoolGet() == 3);
  REQUIRE(x.manager.InFlight(x.kPool) == 3);
  // The same layout again. The buffers must stay through it: one is released and lent again, the
  // pool then holds 3, and the host hears nothing more.
  x.pool.Configure(uint64_t{1}, x.kSizes, x.kAlignments, x.kSizes);
  x.pool.Get(kNoWait)->Release();
  const uint32_t back = x.CollectReturned();
  x.Lend(back);
  REQUIRE(x.pool.BufferInPoolGet() == 3 && !x.t2h.Receive().has_value());
  for (uint32_t i = 0; i < 3; ++i) {
    x.pool.Get(kNoWait)->Release();
    x.CollectReturned();
  }
  REQUIRE(x.manager.InFlight(x.kPool) == 0);
}

// A buffer whose plane the host says is shorter than the pool's goes straight back: the pool's
// users would fill it to the pool's size. One that says nothing of its length, or enough, is taken.
void ABufferShorterThanItsPoolGoesBackAtOnce() {
  sExchange x;
  vrmInterProcMsgBuff& lent = x.memory->record.message;
  // Against the pool's 256 bytes, 255 and 1 are too short and go back; 0 gives no length and 256
  // is enough, so buffers 1 and 2 stay.
  const uint32_t lengths[] = {255, 0, 256, 1};
  for (uint32_t i = 0; i < 4; ++i) {
    lent.descriptors[i] = {
        .address = {static_cast<uint32_t>(base::ToAddress(x.memory->buffers[i]))},
        .length = {lengths[i]},
        .planeCount = 1,
        .poolIndex = x.kPool,
        .tagLow = i};
  }
  lent.count = 4;
  // A record is acknowledged by its own address, where a single buffer gets null.
  REQUIRE(x.h2t.Call(&x.memory->record, 0, kSlotMessageForm)->address == &x.memory->record);
  REQUIRE(x.CollectReturned() == 0 && x.CollectReturned() == 3);
  REQUIRE(x.pool.BufferInPoolGet() == 2 && x.manager.InFlight(x.kPool) == 2);
  for (uint32_t i = 0; i < 2; ++i) {
    x.pool.Get(kNoWait)->Release();
    x.CollectReturned();
  }
}

// A pool that goes away gives the host back what it lent and nobody took, even where the pool
// recycles everything.
void APoolThatGoesAwayGivesBackItsUnusedBuffers() {
  sExchange x;
  // Made on the heap so that it can go while the manager lives on.
  auto* second = new CBufferPoolDynamic("Second", nullptr, &x.manager, true, 6, 2, {}, 1, x.kSizes,
                                        x.kAlignments);
  x.manager.Recycle(6, CBufferPoolDynamicManager::kRecycleAll);
  x.Lend(1, 6);
  x.Lend(2, 6);
  REQUIRE(second->BufferInPoolGet() == 2);
  delete second;
  REQUIRE(x.CollectReturned() == 1 && x.CollectReturned() == 2);
  REQUIRE(x.manager.InFlight(6) == 0);
}

void GivenBuffersGoInOneRecordAfterTheLastRelease() {
  sExchange x;
  vrmInterProcMsgBuff& lent = x.memory->record.message;
  for (uint32_t i = 0; i < 3; ++i) {
    lent.descriptors[i] = {
        .address = {static_cast<uint32_t>(base::ToAddress(x.memory->buffers[i]))},
        .planeCount = 1,
        .poolIndex = x.kPool,
        .tagHigh = i};
  }
  // The oversized record is acknowledged but must lend nothing. Had it filled the pool of 3, the
  // good record's buffers would bounce and break the silence checked below.
  for (const uint32_t count : {9, 3}) {  // too many descriptors, then a good record
    lent.count = count;
    REQUIRE(x.h2t.Call(&x.memory->record, 0, kSlotMessageForm)->address == &x.memory->record);
  }
  CBuffer* buffers[] = {x.pool.Get(kNoWait), x.pool.Get(kNoWait), x.pool.Get(kNoWait)};
  buffers[1]->PayloadSet(77);
  buffers[1]->WriteBackRequest();
  uint8_t userData[kMaxUserData];
  for (uint32_t i = 0; i < kMaxUserData; ++i) {
    userData[i] = static_cast<uint8_t>(i + 1);
  }
  // Both calls name buffers[1], and it still gets one descriptor: the record that goes out holds
  // 3.
  x.manager.GiveAccessToHost(4, 2, &buffers[0], 0, nullptr);
  x.manager.GiveAccessToHost(4, 2, &buffers[1], kMaxUserData, userData);
  buffers[2]->Release();
  buffers[0]->Release();
  REQUIRE(!x.t2h.Receive().has_value());
  buffers[1]->Release();

  const sBufferRecord record = x.Collect(4 | kSlotMessageForm);
  REQUIRE(record.kind == eBufferRecordKind::kGiven && record.message.count == 3);
  REQUIRE(record.message.descriptors[1].length[0] == (77 | kPlaneCleaned));
  REQUIRE(record.message.descriptors[2].tagHigh == 2 && record.message.userLength == 64);
  REQUIRE(std::memcmp(record.message.userData, userData, kMaxUserData) == 0);
}

// A callback that takes a finished record over keeps it from the host; one that declines it lets
// it go as before.
void TheCompletionCallbackMayKeepAFinishedRecord() {
  struct sSeen {
    int answer;
    uint32_t calls;
    uint32_t count;
    uint32_t tag;
  } seen{};
  // Declared after seen, whose address the manager keeps, so the manager goes first.
  sExchange x;
  x.manager.InstallCallback(
      [](void* data, const vrmInterProcMsgBuff* message) {
        auto* self = static_cast<sSeen*>(data);
        ++self->calls;
        self->count = message->count;
        self->tag = message->descriptors[0].tagLow;
        return self->answer;
      },
      &seen);
  for (const int answer : {1, 0}) {
    seen.answer = answer;
    x.Lend(2);
    CBuffer* buffer = x.pool.Get(kNoWait);
    x.manager.GiveAccessToHost(6, 1, &buffer, 0, nullptr);
    // The callback waits for the release: with answer 1 the calls go from 0 to 1, with answer 0
    // from 1 to 2.
    REQUIRE(seen.calls == static_cast<uint32_t>(1 - answer));
    buffer->Release();
    REQUIRE(seen.calls == static_cast<uint32_t>(2 - answer) && seen.count == 1 && seen.tag == 2);
    if (answer != 0) {
      REQUIRE(!x.t2h.Receive().has_value());
    } else {
      REQUIRE(x.Collect(6 | kSlotMessageForm).kind == eBufferRecordKind::kGiven);
    }
  }
}

// Recycle mode 2: no buffer of the pool reaches the host, not even one that it was given, until
// the mode changes.
void APoolThatRecyclesEverythingKeepsItsBuffers() {
  sExchange x;
  x.Lend(1);
  x.manager.Recycle(x.kPool, CBufferPoolDynamicManager::kRecycleAll);
  CBuffer* buffer = x.pool.Get(kNoWait);
  // A payload, so that the buffer does not count as empty.
  buffer->PayloadSet(50);
  buffer->Release();
  REQUIRE(x.pool.BufferInPoolGet() == 1 && x.manager.InFlight(x.kPool) == 1);
  buffer = x.pool.Get(kNoWait);
  buffer->PayloadSet(50);
  x.manager.GiveAccessToHost(3, 1, &buffer, 0, nullptr);
  buffer->Release();
  REQUIRE(!x.t2h.Receive().has_value());
  REQUIRE(x.pool.BufferInPoolGet() == 1 && x.manager.InFlight(x.kPool) == 1);
  // Back to the normal mode, so that the last buffer leaves and the case ends with none in flight.
  x.manager.Recycle(x.kPool, CBufferPoolDynamicManager::kRecycleNone);
  x.pool.Get(kNoWait)->Release();
  REQUIRE(x.CollectReturned() == 1 && x.manager.InFlight(x.kPool) == 0);
}

void AnAsynchronousPoolAnnouncesEveryArrival() {
  sExchange x({.asynchronous = true});
  const auto show = [](void* manager, CBuffer* buffer) {
    static_cast<CBufferPoolDynamicManager*>(manager)->Async(1, &buffer, 9);
  };
  REQUIRE(x.pool.CallbackRegister(show, &x.manager) == 0);
  // More records than there are, so the host's returns must be collected on the way.
  for (uint32_t i = 0; i < 150; ++i) {
    x.Lend(i % 3);
    // The announcement comes before the return of the same buffer, though the case itself never
    // releases it.
    REQUIRE(x.Collect(kSlotMessageForm).kind == eBufferRecordKind::kAsynchronous);
    REQUIRE(x.CollectReturned() == i % 3);
  }
}

// Only cases listed here reach a runner through HostCases; static storage keeps the returned span
// valid.
constexpr sCase kCases[] = {
    CONTRACT_CASE(CommandsAreAnsweredInPlaceAtOnceOrLater),
    CONTRACT_CASE(InternalCommandsRunInOrderAndStartTheController),
    CONTRACT_CASE(ASynchronousRequestGetsTheHostsAnswer),
    CONTRACT_CASE(AnUnusedHostBufferIsReturnedOrRecycled),
    CONTRACT_CASE(ABufferLentToAFullPoolGoesBackAtOnce),
    CONTRACT_CASE(ABufferShorterThanItsPoolGoesBackAtOnce),
    CONTRACT_CASE(APoolThatGoesAwayGivesBackItsUnusedBuffers),
    CONTRACT_CASE(GivenBuffersGoInOneRecordAfterTheLastRelease),
    CONTRACT_CASE(TheCompletionCallbackMayKeepAFinishedRecord),
    CONTRACT_CASE(APoolThatRecyclesEverythingKeepsItsBuffers),
    CONTRACT_CASE(AnAsynchronousPoolAnnouncesEveryArrival),
};

}  // namespace

std::span<const sCase> HostCases() { return kCases; }

}  // namespace vrm::contract
