// The white-balance filter's life, its channel state machines, its buffer intake and the frame.

#include "irisk/whitebalance/CAWBOrvak.h"

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "base/bounds.h"
#include "base/bytes.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/records/fe_stats_cache.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/scene_debug.h"
#include "irisk/services/CClassifierService.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CROIService.h"
#include "irisk/whitebalance/matched_white_balance.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// Stack size handed to Spawn at the end of the constructor.
constexpr uint64_t kStackBytes = 16 * 1024;
constexpr uint64_t kFSMRing = 10;

// Channel count per use case, which is the highest channel marked in channelTable plus one rather
// than the number of marked channels. Use case 1 marks just channel 2, so it needs 3 channels; use
// case 4 marks 0, 1 and 4, so it needs 5. The two tables must be changed together.
constexpr uint64_t kChannelsCreated[kAWBUseCases] = {1, 3, 1, 2, 5};

// The trace events of the filter.
constexpr uint64_t kTraceCreated = 291;
constexpr uint64_t kTraceProcessBegin = 292;
constexpr uint64_t kTraceProcessEnd = 293;

// The host block that may come with a frame: where its white-balance section and a statistics
// block of its own lie.
constexpr uint64_t kHostWhiteBalanceOffsetWord = 36;
// Both words are byte positions of a 32-bit offset that is itself counted from the start of the
// block. A block must hold at least 68 bytes before this one can be read, and 40 before the other.
constexpr uint64_t kHostStatisticsOffsetWord = 64;

/// The 24-bit sequence numbers of a synchronised group: `s` is older than `last` when it lies in
/// the half of the circle behind it.
bool OlderSequence(uint32_t s, uint32_t last) {
  // The subtraction wraps at 24 bits. With last = 1 and s = 0xFFFFFF, behind is 2, so s is older
  // although its value is larger. With last = 3 and s = 5, behind is 0xFFFFFE, which lies in the
  // upper half, so s is newer. An equal number is not older.
  const uint32_t behind = (last - s) & 0xFFFFFF;
  return behind != 0 && behind < 0x800000;
}

using Channel = sAWBChannelState;

}  // namespace

// One row per use case, one column per channel. A nonzero entry makes the constructor build a
// state, an engine, a machine and an output for that channel; the others stay without, which is
// why the methods test the state pointer before using it.
const uint8_t CAWBOrvak::channelTable[kAWBUseCases][kAWBMaxChannels] = {
    {1, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0}, {1, 0, 0, 0, 0, 0},
    {1, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 1, 0},
};

// What another camera of the group sees of this one's colour until the host sends its own.
const sSlaveCameraColorConfig CAWBOrvak::slaveCameraColorConfigDefault = {
    {4096, 0, 0, 930, 2759, 407, 0, 0, 4096},
    {0, 4096, 0, 2402, 915, -3318, 3318, -5720, 2402},
    {117, 66},
    16384,
    65536,
    100,
    {{1094, 640, 222, 90, 336, -94, -698, -491, 358},
     {-2048, -827, -151, 510, -501, 500, 1538, 1328, -350},
     {209, -111, -54, -146, 340, 189, -64, -229, -135},
     {952, 315, 53, -316, 223, -417, -635, -539, 364},
     {-64, 14, 7, 16, -98, -58, 48, 84, 51},
     {352, -84, -36, -247, 236, -232, -104, -152, 267}},
    {{5724, 4833, 2500},
     {5322, 4833, 2762},
     {4772, 4841, 3192},
     {4247, 4846, 3721},
     {3786, 4846, 4327},
     {3405, 4841, 4997},
     {3090, 4838, 5724},
     {2834, 4833, 6500}},
    {{2104, 5817}, {5412, 5817}, {5630, 2971}, {3780, 2482}, {2104, 3320}, {2489, 5817},
     {5412, 5817}, {5630, 2971}, {3780, 2482}, {2489, 3127}, {2588, 5817}, {5412, 5817},
     {5630, 2971}, {3780, 2482}, {2588, 3376}, {2588, 5817}, {5412, 5817}, {5630, 2971},
     {3780, 2482}, {2588, 3376}, {2752, 5811}, {5002, 5811}, {5123, 2849}, {3780, 2482},
     {2752, 3253}, {3137, 4840}, {3307, 4840}, {3307, 4533}, {3222, 4533}, {3137, 4533}},
};

// The per-channel machine. A stop returns to state 0 from every state, so that the next start's
// event always finds its transition and the channel counts its inputs and resets its engine again.
const vrm::sCFSMElem CAWBOrvak::m_staAWBFSMDefinition[] = {
    vrm::FSMBegin("AWBFSM"),
    vrm::FSMState(kAWBStateStopped, "stopped"),
    vrm::FSMTransition(kAWBEventStart, "start", kAWBStateRunning, "running",
                       vrm::FSMMethod<&Channel::FSMStart>),
    vrm::FSMTransition(kAWBEventStop, "stop", kAWBStateStopped, "stopped"),
    vrm::FSMState(kAWBStateRunning, "running"),
    vrm::FSMTransition(kAWBEventNormal, "normal", kAWBStateRunning, "running",
                       vrm::FSMMethod<&Channel::FSMProcess>),
    vrm::FSMTransition(kAWBEventPreflash1, "preflash1", kAWBStatePreflash1, "preflash1",
                       vrm::FSMMethod<&Channel::FSMInitForPreflash1>),
    vrm::FSMTransition(kAWBEventBracketing, "bracketing", kAWBStateBracketing, "bracketing",
                       vrm::FSMMethod<&Channel::FSMBracketingInit>),
    vrm::FSMTransition(kAWBEventMainFlash, "mainflash", kAWBStateMainFlash, "mainflash",
                       vrm::FSMMethod<&Channel::FSMCalcParamsMainFlash>),
    vrm::FSMTransition(kAWBEventStop, "stop", kAWBStateStopped, "stopped"),
    vrm::FSMState(kAWBStateBracketing, "bracketing"),
    vrm::FSMTransition(kAWBEventNormal, "normal", kAWBStateBracketing, "bracketing",
                       vrm::FSMMethod<&Channel::FSMBracketingProcess>),
    vrm::FSMTransition(kAWBEventBracketingDone, "done", kAWBStateRunning, "running"),
    vrm::FSMTransition(kAWBEventStop, "stop", kAWBStateStopped, "stopped"),
    vrm::FSMState(kAWBStatePreflash1, "preflash1", vrm::FSMMethod<&Channel::FSMCheckAWBDone1>),
    vrm::FSMTransition(kAWBEventPreflash1, "preflash1", kAWBStatePreflash1, "preflash1",
                       vrm::FSMMethod<&Channel::FSMProcessPreflash>),
    vrm::FSMTransition(kAWBEventPreflash1Done, "done1", kAWBStateAfterPreflash1, "after1"),
    vrm::FSMTransition(kAWBEventMainFlash, "mainflash", kAWBStateMainFlash, "mainflash",
                       vrm::FSMMethod<&Channel::FSMCalcParamsMainFlash>),
    vrm::FSMTransition(kAWBEventNormal, "normal", kAWBStateRunning, "running",
                       vrm::FSMMethod<&Channel::FSMReturnToNormal>),
    vrm::FSMTransition(kAWBEventStop, "stop", kAWBStateStopped, "stopped"),
    vrm::FSMState(kAWBStateAfterPreflash1, "after1"),
    vrm::FSMTransition(kAWBEventPreflash1Done, "transition", kAWBStateAfterPreflash1, "after1",
                       vrm::FSMMethod<&Channel::FSMFlashInTransition>),
    vrm::FSMTransition(kAWBEventPreflash2, "preflash2", kAWBStatePreflash2, "preflash2",
                       vrm::FSMMethod<&Channel::FSMInitForPreflash2>),
    vrm::FSMTransition(kAWBEventMainFlash, "mainflash", kAWBStateMainFlash, "mainflash",
                       vrm::FSMMethod<&Channel::FSMCalcParamsMainFlash>),
    vrm::FSMTransition(kAWBEventNormal, "normal", kAWBStateRunning, "running",
                       vrm::FSMMethod<&Channel::FSMReturnToNormal>),
    vrm::FSMTransition(kAWBEventStop, "stop", kAWBStateStopped, "stopped"),
    vrm::FSMState(kAWBStatePreflash2, "preflash2", vrm::FSMMethod<&Channel::FSMCheckAWBDone2>),
    vrm::FSMTransition(kAWBEventPreflash2, "preflash2", kAWBStatePreflash2, "preflash2",
                       vrm::FSMMethod<&Channel::FSMProcessPreflash>),
    vrm::FSMTransition(kAWBEventPreflash2Done, "done2", kAWBStateAfterPreflash2, "after2"),
    vrm::FSMTransition(kAWBEventMainFlash, "mainflash", kAWBStateMainFlash, "mainflash",
                       vrm::FSMMethod<&Channel::FSMCalcParamsMainFlash>),
    vrm::FSMTransition(kAWBEventNormal, "normal", kAWBStateRunning, "running",
                       vrm::FSMMethod<&Channel::FSMReturnToNormal>),
    vrm::FSMTransition(kAWBEventStop, "stop", kAWBStateStopped, "stopped"),
    vrm::FSMState(kAWBStateAfterPreflash2, "after2"),
    vrm::FSMTransition(kAWBEventPreflash2Done, "transition", kAWBStateAfterPreflash2, "after2",
                       vrm::FSMMethod<&Channel::FSMFlashInTransition>),
    vrm::FSMTransition(kAWBEventMainFlash, "mainflash", kAWBStateMainFlash, "mainflash",
                       vrm::FSMMethod<&Channel::FSMCalcParamsMainFlash>),
    vrm::FSMTransition(kAWBEventNormal, "normal", kAWBStateRunning, "running",
                       vrm::FSMMethod<&Channel::FSMReturnToNormal>),
    vrm::FSMTransition(kAWBEventStop, "stop", kAWBStateStopped, "stopped"),
    vrm::FSMState(kAWBStateMainFlash, "mainflash"),
    vrm::FSMTransition(kAWBEventMainFlash, "mainflash", kAWBStateMainFlash, "mainflash"),
    vrm::FSMTransition(kAWBEventNormal, "normal", kAWBStateRunning, "running",
                       vrm::FSMMethod<&Channel::FSMReturnToNormal>),
    vrm::FSMTransition(kAWBEventStop, "stop", kAWBStateStopped, "stopped"),
    vrm::FSMEnd(),
};

namespace {

/// The frame's flash phase as the machine's event; -1 for none.
int PhaseEvent(uint32_t phase) {
  // Indexed by the phase number, so the order matters: phase 1 is a normal frame and phase 6 the
  // main flash. Phase 0 and anything from 7 up give -1, and BufferProcessor then posts no event.
  constexpr int kEvents[7] = {-1,
                              kAWBEventNormal,
                              kAWBEventPreflash1,
                              kAWBEventPreflash1Done,
                              kAWBEventPreflash2,
                              kAWBEventPreflash2Done,
                              kAWBEventMainFlash};
  return phase < std::size(kEvents) ? kEvents[phase] : -1;
}

/// Posts an event to a channel's machine, when the channel has one.
void PostEvent(vrm::sFSM* machine, int event) {
  // The machine is null when no CFSM instance existed at construction. The channel then still
  // takes in buffers and releases them, but no action runs.
  if (machine != nullptr) {
    vrm::CFSM::PostCallback(machine, event);
  }
}

}  // namespace

// The base class is built before the body can assert the use case, so an out-of-range value is
// replaced by 0 here to keep the table lookup inside its bounds.
CAWBOrvak::CAWBOrvak(const char* name, vrm::CObject* parent, int priority,
                     eAWBMultiChUseCase useCase)
    : CAWBBase(name, parent, priority,
               kChannelsCreated[useCase < kAWBUseCases ? static_cast<unsigned>(useCase) : 0u]),
      useCase_(useCase) {
  VRM_ASSERT_TEXT(useCase < kAWBUseCases, "use case <= 4");
  char engineName[kNameSize];
  NameAppend(engineName, "Dev");
  for (uint64_t c = 0; c < channels_; ++c) {
    if (channelTable[useCase_][c] == 0) {
      continue;
    }
    auto* s = new sAWBChannelState{};
    s->owner = this;
    s->channel = c;
    s->engine = new CAWBAFEWexa(engineName, this);
    NameAppend(s->fsmName, "FSM", static_cast<int>(c));
    // The state itself is given to the machine as its object, so the machine's actions run as
    // methods of this channel's state. The state must therefore outlive the machine.
    s->fsm = vrm::CFSM::instance != nullptr
                 ? vrm::CFSM::instance->Create(m_staAWBFSMDefinition, s->fsmName, s,
                                               kAWBStateStopped, kFSMRing)
                 : nullptr;
    // Start values for the colour matching, used when another channel matches against this one
    // through ProcessMatchingSlaveCameraAWBParam.
    s->config.colorConfig = slaveCameraColorConfigDefault;
    std::fill(std::begin(s->config.calibrationBias), std::end(s->config.calibrationBias), 0x4000);
    std::fill(std::begin(s->config.calibrationGain), std::end(s->config.calibrationGain), 0x4000);
    state_[c] = s;
    output_[c] = new sAWBChannelOutput{};
  }
  // Comes after the loop so that the task finds the channel states complete.
  Spawn(kStackBytes);
  BoardTracePoint(kTraceCreated);
}

CAWBOrvak::~CAWBOrvak() {
  // The task goes first, so that nothing still runs on the states freed below. Within a channel
  // the machine is deleted before the engine and the state, because it holds a pointer to the
  // state.
  CmdTaskDie();
  for (uint64_t c = 0; c < kAWBMaxChannels; ++c) {
    if (state_[c] != nullptr) {
      if (state_[c]->fsm != nullptr && vrm::CFSM::instance != nullptr) {
        vrm::CFSM::instance->Delete(state_[c]->fsm);
      }
      delete state_[c]->engine;
      delete state_[c];
    }
    delete output_[c];
  }
}

bool CAWBOrvak::ChannelInMF(uint64_t channel) const {
  // The top bit is masked off before the range check, so 0x8000000000000002 asks about channel 2.
  // A channel number below channels_ can still give false: in use case 1, channels 0 and 1 have no
  // state.
  const uint64_t c = channel & 0x7FFFFFFFFFFFFFFFull;
  return c < channels_ && state_[c] != nullptr;
}

int CAWBOrvak::DbgLevelSet(int level) {
  // The level returned is the base class's earlier one; the engines' own earlier levels are
  // dropped.
  const int previous = CAWBBase::DbgLevelSet(level);
  for (sAWBChannelState* s : state_) {
    if (s != nullptr) {
      s->engine->DbgLevelSet(level);
    }
  }
  return previous;
}

void CAWBOrvak::Info() const {
  CAWBBase::Info();
  for (const sAWBChannelState* s : state_) {
    if (s != nullptr && s->engine != nullptr) {
      InfoPrint("  driver = %p [%s]\n", static_cast<const void*>(s->engine), s->engine->Name());
    }
  }
}

// Any nonzero value is stored as true. A channel without a state is ignored and 0 is returned all
// the same, so the return value does not tell whether the setting was taken.
int CAWBOrvak::SuspendUponAEStableSet(uint64_t channel, uint8_t value) {
  if (sAWBChannelState* s = State(channel)) {
    s->suspendUponAEStable = value != 0;
  }
  return 0;
}

// For a channel without a state the value is left untouched while 0 is still returned, so a caller
// should initialise it.
int CAWBOrvak::SuspendUponAEStableGet(uint64_t channel, uint8_t* value) const {
  if (const sAWBChannelState* s = State(channel)) {
    *value = s->suspendUponAEStable;
  }
  return 0;
}

void CAWBOrvak::Started() { CAWBBase::Started(); }

void CAWBOrvak::Stopped() {
  // Each channel's machine is stopped and its buffers given back before the base class finishes
  // the stop.
  for (uint64_t c = 0; c < channels_; ++c) {
    if (state_[c] != nullptr) {
      ChannelCleanUp(c);
    }
  }
  CAWBBase::Stopped();
}

void CAWBOrvak::ChannelStarted(uint64_t channel) {
  if (sAWBChannelState* s = State(channel)) {
    s->engine->Suspend(false);
    output_[channel]->suspended = 0;
    s->hrSuspended = 0;
    // Zero marks that there is no previous frame, so Process leaves the first frame's rate
    // unscaled.
    s->lastFrameNumber = 0;
    for (unsigned input = 0; input < kAWBInputs; ++input) {
      ReleaseHeld(*s, input);
    }
    // Posted after the old buffers are released, because FSMStart sets the held counts to zero
    // without releasing anything.
    PostEvent(s->fsm, kAWBEventStart);
  }
  CAWBBase::ChannelStarted(channel);
}

void CAWBOrvak::ChannelStopped(uint64_t channel) {
  if (State(channel) != nullptr) {
    ChannelCleanUp(channel);
  }
  CAWBBase::ChannelStopped(channel);
}

// The channel must have a state; both callers check that first. The retained output and the held
// inputs are references this filter owns, and they go back here so that a stopped channel keeps no
// pool buffer.
void CAWBOrvak::ChannelCleanUp(uint64_t channel) {
  sAWBChannelState& s = *state_[channel];
  PostEvent(s.fsm, kAWBEventStop);
  // lastSequence_ is shared by the channels. Clearing it when a channel that ran 3A stops lets a
  // numbering that restarts low be accepted: after a last number of 1000, sequence 5 would count
  // as older, but after 0 it does not.
  if (s.run3AFlag != 0) {
    lastSequence_ = 0;
  }
  sAWBChannelOutput& out = *output_[channel];
  if (out.retained != nullptr) {
    std::exchange(out.retained, nullptr)->Release();
  }
  for (unsigned input = 0; input < kAWBInputs; ++input) {
    ReleaseHeld(s, input);
  }
}

// Gives back one input's set of buffers and clears its arrival mark, so the next set starts
// afresh. Empty slots are skipped, and calling it again on an empty input does nothing.
void CAWBOrvak::ReleaseHeld(sAWBChannelState& s, unsigned input) {
  for (uint64_t k = 0; k < s.heldCount[input]; ++k) {
    if (s.held[input][k] != nullptr) {
      std::exchange(s.held[input][k], nullptr)->Release();
    }
  }
  s.heldCount[input] = 0;
  s.arrived[input] = 0;
}

bool CAWBOrvak::RequestOutputBuffer(uint64_t channel) {
  vrm::CBufferPool* pool = Pool(PoolIndexGet(channel, 0, 0));
  sAWBChannelOutput& out = *output_[channel];
  if (pool != nullptr) {
    // Does not wait for a buffer. If the pool is empty, a buffer left in out.current is used
    // again; without one the request fails and BufferProcessor drops the frame.
    if (vrm::CBuffer* buffer = pool->Get(vrm::kNoWait)) {
      if (out.current != nullptr) {
        out.current->Release();
      }
      out.current = buffer;
    }
  }
  // The size is checked before the payload pointer is taken, because the whole record is cleared
  // and written through that pointer.
  if (out.current == nullptr || out.current->Size() < sizeof(sAWBMetaData)) {
    return false;
  }
  out.current->PayloadSet(sizeof(sAWBMetaData));
  out.payload = out.current->Data<sAWBMetaData>();
  // Pool buffers are reused, so the record is zeroed to keep an earlier frame's results out of
  // fields that this frame does not write.
  std::memset(out.payload, 0, sizeof(sAWBMetaData));
  return true;
}

// Input 0 delivers its buffers in a fixed order: statistics, then frame metadata, then an optional
// host block. Null means the metadata is absent or too small, and such a frame is not processed.
sMetaData* CAWBOrvak::FrameMeta(const sAWBChannelState& s) const {
  if (s.heldCount[0] < 2 || s.held[0][1] == nullptr || s.held[0][1]->Size() < sizeof(sMetaData)) {
    return nullptr;
  }
  return s.held[0][1]->Data<sMetaData>();
}

// An empty span stands for a missing host block, so callers can test the size alone.
std::span<uint8_t> CAWBOrvak::HostBlock(const sAWBChannelState& s) const {
  if (s.heldCount[0] < 3 || s.held[0][2] == nullptr) {
    return {};
  }
  vrm::CBuffer* block = s.held[0][2];
  return {block->Data<uint8_t>(), block->Size()};
}

// Gathers one set of buffers per input and, once every expected input has delivered, prepares the
// output record and posts the frame's event to the channel's machine. The buffers' references are
// taken over here and released at the end, whether or not the frame was processed.
void CAWBOrvak::BufferProcessor(uint64_t pin, uint64_t count, vrm::CBuffer** buffers, uint64_t,
                                void*) {
  const uint64_t channel = PinChannelGet(pin);
  const unsigned input = static_cast<unsigned>(pin & 1);
  sAWBChannelState* s = State(channel);
  // A set larger than the held array would overrun it, so it goes to the base class, as does a pin
  // whose channel has no state.
  if (s == nullptr || count > kAWBHeldBuffers) {
    CAWBBase::BufferProcessor(pin, count, buffers, 0, nullptr);
    return;
  }
  // If the same input delivers again before the other one has, the earlier set is released and the
  // newer one takes its place.
  ReleaseHeld(*s, input);
  s->arrived[input] = 1;
  s->heldCount[input] = count;
  std::copy(buffers, buffers + count, s->held[input]);
  // expectedInputs was counted by FSMStart. With two connected inputs, the first set to arrive
  // makes 1 < 2 and waits here; with one, the frame goes on at once.
  if (s->arrived[0] + s->arrived[1] < s->expectedInputs) {
    return;
  }
  sMetaData* meta = FrameMeta(*s);
  // The metadata is tested first, so no output buffer is taken for a frame that cannot be
  // processed.
  if (meta != nullptr && RequestOutputBuffer(channel)) {
    sAWBChannelOutput& out = *output_[channel];
    s->shared = nullptr;
    const std::span<uint8_t> block = HostBlock(*s);
    if (block.size() >= kHostWhiteBalanceOffsetWord + 4) {
      const uint32_t offset =
          base::LoadUnaligned<uint32_t>(block.data() + kHostWhiteBalanceOffsetWord);
      const std::span<uint8_t> section =
          base::SectionWithin(block, offset, sizeof(sCIspMetaDataSharedAWB));
      // The section is used in place through a typed pointer, so its offset must suit the type's
      // alignment as well as lie inside the block. Otherwise shared stays null, and the later
      // steps skip their writes to it.
      if (!section.empty() && offset % alignof(sCIspMetaDataSharedAWB) == 0) {
        s->shared = reinterpret_cast<sCIspMetaDataSharedAWB*>(section.data());
      }
    }
    // Faces and scene hints are refreshed in the states up to kAWBStateRunning; in higher-numbered
    // states the engine keeps what it was last given.
    if (s->fsm != nullptr && vrm::CFSM::Get(s->fsm) <= kAWBStateRunning) {
      ProcessFDInput(*s, *meta);
      SceneHint(*s, *meta);
    }
    const uint32_t sync = meta->exposure.syncWord;
    out.payload->resultFlag = 1;
    out.payload->frameNumber = meta->frameCount;
    // The sync word packs a 24-bit sequence number in its low bits and a flag in bit 31. A word of
    // 0x80000005 gives sequence 5 and flag 1, unless threeARun[1] is set, which forces the flag to
    // 0.
    out.payload->syncWord = sync & 0xFFFFFF;
    out.payload->syncFlag = meta->wb.threeARun[1] != 0 ? 0 : static_cast<uint8_t>(sync >> 31);
    out.payload->zero1 = 0;
    // The gains reach the engine before the event is posted, so they are in place when the frame's
    // action runs.
    if (meta->matchedWhitePoint.matchedGain != 0) {
      const uint16_t* g = meta->matchedWhitePoint.gain;
      s->engine->UpdateMatchedWBGain(g[0], g[1], g[2]);
    }
    const int event = PhaseEvent(meta->flash.awbPhase);
    if (meta->wb.threeARun[0] != 0 && event >= 0) {
      PostEvent(s->fsm, event);
    }
    if (out.current != nullptr) {
      // Drops this method's own reference; the pipe and out.retained hold theirs separately. The
      // payload pointer is cleared with it because it points into that buffer.
      std::exchange(out.current, nullptr)->Release();
      out.payload = nullptr;
    }
  }
  for (unsigned k = 0; k < kAWBInputs; ++k) {
    ReleaseHeld(*s, k);
  }
}

void CAWBOrvak::ProcessFDInput(sAWBChannelState& s, const sMetaData& meta) {
  CROIService* roi = CROIService::instance;
  if (roi == nullptr || meta.channel >= CProcWindowService::kMaxChannels) {
    return;
  }
  const uint8_t camera = meta.channel;
  _sROIInfoNode node;
  if (roi->GetNewest(ROI_INDEX_FD, &node, camera) != 0) {
    return;  // the engine keeps the faces it has
  }
  sRectSize size{};
  sBTRect crop0{};
  sBTRect crop1{};
  // Without the window service the sizes stay 0, so every box fails the area test below and the
  // engine receives an empty face list.
  if (CProcWindowService* windows = CProcWindowService::instance) {
    windows->ProcWindowOutputSizeGet(camera, PROC_WINDOW_SIZE_FSCL_OUTPUT, &size, meta.frameCount);
    windows->ProcWindowAbsoluteCropGet(camera, eProcWindowCrop{0}, &crop0, meta.frameCount);
    windows->ProcWindowAbsoluteCropGet(camera, eProcWindowCrop{1}, &crop1, meta.frameCount);
  }
  sCIspFDProcDescr& d = s.faceDescriptor;
  d = {};
  d.nodeValue = node.frameNumber;
  d.nodeStamp[0] = static_cast<uint32_t>(node.timeStamp);
  d.nodeStamp[1] = static_cast<uint32_t>(node.timeStamp >> 32);
  d.width = size.width;
  d.height = size.height;
  d.largest = -1;
  // With the crop-origin flag the faces are relative to the first window's crop, else to both.
  const int64_t left = crop0.x + (meta.wb.cropOrigin != 0 ? 0 : int64_t{crop1.x});
  // The sum is made in 64 bits so that two large crop offsets cannot overflow.
  const int64_t top = crop0.y + (meta.wb.cropOrigin != 0 ? 0 : int64_t{crop1.y});
  const float width = static_cast<float>(size.width);
  const float height = static_cast<float>(size.height);
  unsigned count = 0;
  float largest = 0.0f;
  // Bounded by the count reported, by the node's array and by the face array, so neither array is
  // overrun.
  const uint32_t items = std::min<uint32_t>({node.itemCount, kROIItems, kFdAWBFaces});
  for (uint32_t j = 0; j < items; ++j) {
    const _sROIItem& item = node.items[j];
    if (item.isFace == 0) {
      continue;
    }
    const float w = item.rect.width * width;
    const float h = item.rect.height * height;
    // The limit applies to the area in pixels. In a 1920 by 1080 output, a face of 0.1 by 0.2
    // covers 192 * 216 = 41472 and is dropped, while 0.15 by 0.2 covers 62208 and is kept.
    if (!(w * h > 50000.0f)) {  // small faces, and boxes that are not numbers, are left out
      continue;
    }
    const float area = item.rect.width * item.rect.height;
    if (area > largest) {
      largest = area;
      // The index counts the faces kept, not the items read, because it refers to s.faces. On
      // equal areas the earlier face stays the largest.
      d.largest = static_cast<int32_t>(count);
    }
    sCIspFDProcFaceDescr& f = s.faces[count];
    f = {};
    const auto at = [](float fraction, float extent, int64_t origin) {
      // Turns a fraction of the output into a pixel position relative to the crop. With extent
      // 1920 and origin 200, 0.5 gives 960 - 200 = 760, while 0.05 gives 96 - 200 = -104, which is
      // clamped to 0.
      const int64_t v = base::SaturatingCast<int32_t>(fraction * extent) - origin;
      return static_cast<int32_t>(std::clamp<int64_t>(v, 0, INT32_MAX));
    };
    f.x = at(item.rect.x, width, left);
    f.y = at(item.rect.y, height, top);
    f.width = base::SaturatingCast<uint32_t>(w);
    f.height = base::SaturatingCast<uint32_t>(h);
    f.presence = item.isFace;
    f.attribute = base::SaturatingCast<uint32_t>(item.score);
    f.identifier = item.id;
    ++count;
  }
  d.faceCount = static_cast<int32_t>(count);
  s.engine->SetFaceData(&d, s.faces);
}

void CAWBOrvak::SceneHint(sAWBChannelState& s, const sMetaData& meta) {
  CClassifierService* classifier = CClassifierService::instance;
  if (classifier == nullptr || meta.channel >= kServiceChannels) {
    return;
  }
  float lowest = 0.0f;
  float highest = 0.0f;
  float confidenceA = 0.0f;
  float confidenceB = 0.0f;
  bool fresh = false;
  // A result that is not fresh is skipped, so the engine keeps its earlier hint.
  if (!classifier->GetSceneClassConfidenceforAWB(meta.channel, &lowest, &highest, &confidenceA,
                                                 &confidenceB, &fresh) ||
      !fresh) {
    return;
  }
  const sSceneDebugParam debug{meta.frameCount, confidenceA, {confidenceB, lowest, highest}};
  // The hint is on just when confidenceA reaches 1.0; a value such as 0.99 turns it off. The other
  // figures travel along as debug data.
  s.engine->SetSceneClassificationHint(confidenceA >= 1.0f, false, debug);
}

// Chooses the statistics for the engine: those inside the host block if there are any, otherwise
// the first buffer of input 0. Input 1 may add a second set. What is missing is passed as null
// with length 0.
void CAWBOrvak::TakeStatistics(sAWBChannelState& s) {
  const _FE_3A_Stats_Wexa* stats = nullptr;
  size_t length = 0;
  const std::span<uint8_t> block = HostBlock(s);
  if (block.size() >= kHostStatisticsOffsetWord + 4) {
    // A host block may carry the statistics of a frame to reprocess: host input, so its place and
    // every area in it are checked before use.
    const uint32_t offset = base::LoadUnaligned<uint32_t>(block.data() + kHostStatisticsOffsetWord);
    const std::span<uint8_t> area = base::SectionWithin(block, offset, sizeof(_FE_3A_Stats_Wexa));
    if (!area.empty()) {
      stats = reinterpret_cast<const _FE_3A_Stats_Wexa*>(area.data());
      // The length runs from the statistics to the end of the block, not just over the structure,
      // so data that follows the structure is within it.
      length = block.size() - offset;
    }
  }
  if (stats == nullptr && s.heldCount[0] > 0 && s.held[0][0] != nullptr) {
    vrm::CBuffer* buffer = s.held[0][0];
    InvalidateStatisticsButAfTiles(*buffer);
    stats = buffer->Data<_FE_3A_Stats_Wexa>();
    length = buffer->Size();
  }
  const _FE_3A_Stats_Wexa* second = nullptr;
  size_t secondLength = 0;
  if (s.heldCount[1] > 0 && s.held[1][0] != nullptr) {
    vrm::CBuffer* buffer = s.held[1][0];
    InvalidateStatisticsButAfTiles(*buffer);
    second = buffer->Data<_FE_3A_Stats_Wexa>();
    secondLength = buffer->Size();
  }
  s.engine->SetStats(stats, length, second, secondLength);
}

void CAWBOrvak::Process(sAWBChannelState& s) {
  // Dereferenced without a check: the actions run for frames whose metadata BufferProcessor has
  // already found present and large enough.
  sMetaData& meta = *FrameMeta(s);
  CAWBAFEWexa& e = *s.engine;
  TakeStatistics(s);
  s.run3AFlag = meta.wb.threeARun[0];
  e.Set3ARunFlag(s.run3AFlag);

  const bool flash =
      meta.flash.ledType == 6 && (meta.flash.aePhase == 2 || meta.flash.aePhase == 4);
  e.SetFlashStateForHistAWB(flash, meta.wb.flashLevel[0], meta.wb.flashLevel[1],
                            meta.wb.flashLevel[2]);
  // A skipped frame halves the rate the engine sees; right after a start there is no last frame
  // to count from.
  uint32_t rate = meta.frameRate;
  if (s.lastFrameNumber != 0 && meta.frameCount > s.lastFrameNumber) {
    // With a rate of 7680 and frame numbers 10 then 12, the result is 7680 * 256 / 2 >> 8 = 3840.
    // The condition above also keeps the divisor from being zero when a frame number repeats.
    rate = ((rate * 256) / (meta.frameCount - s.lastFrameNumber)) >> 8;
  }
  s.lastFrameNumber = meta.frameCount;
  e.SetFrameRateForHistAWB(static_cast<uint16_t>(rate));
  BoardTracePoint(kTraceProcessBegin);

  s.held_ = false;
  const uint32_t sequence = meta.exposure.syncWord & 0xFFFFFF;
  const uint32_t syncMask = CSystemConfigurator::instance != nullptr
                                ? CSystemConfigurator::instance->SysConfigGet()->syncChannelMask
                                : 0;
  // Age is judged for channels in the sync mask alone. lastSequence_ is shared, so a frame can be
  // stale because another channel has already handled a newer one.
  const bool stale = OlderSequence(sequence, lastSequence_) && (syncMask >> s.channel & 1) != 0;
  if (stale || !e.statsValid) {
    // A held frame skips the engine's processing but still yields a record from the engine's
    // present state. Leaving lastSequence_ alone here keeps a stale frame from moving it
    // backwards.
    s.held_ = true;
  } else {
    lastSequence_ = sequence;
    bool stable = false;
    e.GetStability(stable);
    // Holding for stability takes three things together: the channel's setting, stable auto
    // exposure in the metadata and a stable engine.
    if (s.suspendUponAEStable != 0 && meta.ae.isStable != 0 && stable) {
      s.held_ = true;
    } else {
      e.Process(&meta);
    }
  }

  // FSMInitForPreflash1 sets the counter to preflash1Frames and ProcessPreflash lowers it only
  // after this method returns, so the first preflash frame meets this condition.
  if (meta.flash.ledType == 6 && s.preflashFramesLeft == s.preflash1Frames) {
    e.ProjectFlashWP(meta.flash.ledValue[0], meta.flash.ledValue[1], eFlashLEDType{6},
                     meta.flash.ledCalibration);
  }
  Results(s, meta);
  BoardTracePoint(kTraceProcessEnd);
  BuildOutputMessage(output_[s.channel]->current);
}

void CAWBOrvak::Results(sAWBChannelState& s, sMetaData& meta) {
  sAWBChannelOutput& out = *output_[s.channel];
  const bool reprocess = meta.wb.streamingMode == 5;
  // A suspended channel that is reprocessing passes no shared section on, so the host's data is
  // left unwritten by the calls below.
  sCIspMetaDataSharedAWB* shared = reprocess && out.suspended != 0 ? nullptr : s.shared;
  s.engine->GetMetaData(out.payload, shared);
  if (reprocess) {
    const std::span<uint8_t> block = HostBlock(s);
    if (out.suspended == 0 && !block.empty()) {
      // Must follow GetMetaData, as both write the same payload and the host's values are to have
      // the last word.
      CAWBAFE::GetHostMetaData4Reprocess(out.payload, block);
    }
    out.payload->sharedSection = 1;
  }
  out.payload->suspended = out.suspended;
  if (s.held_) {
    // A zero stamp marks a record whose frame was held. It also makes the matching step below
    // return at once, so no slave entries are computed from a held frame.
    out.payload->engineStamp = 0;
  }
  ProcessMatchingSlaveCameraAWBParam(s.channel, out.payload, shared);
}

void CAWBOrvak::ProcessMatchingSlaveCameraAWBParam(uint64_t channel, sAWBMetaData* out,
                                                   sCIspMetaDataSharedAWB* shared) {
  const sAWBChannelState* s = channel < kAWBMaxChannels ? state_[channel] : nullptr;
  if (s == nullptr || s->run3AFlag == 0 || out == nullptr || out->engineStamp == 0) {
    return;
  }
  // Without a session a channel matches others only if it is in the sync mask; with one, the mask
  // is not consulted.
  if (s->sessionId == kNoSession) {
    const uint32_t syncMask = CSystemConfigurator::instance != nullptr
                                  ? CSystemConfigurator::instance->SysConfigGet()->syncChannelMask
                                  : 0;
    if ((syncMask >> channel & 1) == 0) {
      return;
    }
  }
  if (shared != nullptr) {
    shared->slaveCount = 0;
  }
  const uint64_t n = kChannelsCreated[static_cast<unsigned>(useCase_)];
  VRM_ASSERT_TEXT(n <= kAWBSlaveCameras, "at most six cameras");
  for (uint64_t k = 0; k < n; ++k) {
    sSlaveCameraAWBParam& entry = out->slave[k];
    entry.valid = 0;
    entry.camera = k;
    sAWBChannelState* other = state_[k];
    // Matching covers the other channels of the same session. In use case 4, a frame of channel 0
    // leaves entries 0, 2 and 3 invalid, since 2 and 3 have no state, and hands 1 and 4 to the
    // engine if their session is the same.
    if (other != nullptr && k != channel && other->sessionId == s->sessionId) {
      s->engine->ProcessMatchSlaveAWB(static_cast<uint8_t>(k), &other->config, &entry, shared);
    }
  }
}

bool CAWBOrvak::SetStatsSlaveCameraAWBSetting(sMetaData* meta, const sAWBMetaData* master) {
  if (meta == nullptr || master == nullptr) {
    return false;
  }
  const uint64_t c = meta->channel;
  VRM_ASSERT_TEXT(c < kAWBSlaveCameras, "camera index below 6");
  const sSlaveCameraAWBParam& entry = master->slave[c];
  // Written even when the entry is invalid: the zero clears an old mark, so BufferProcessor does
  // not pass outdated gains to the engine.
  meta->matchedWhitePoint.matchedGain = entry.valid;
  if (entry.valid == 0) {
    return false;
  }
  ApplyMatchedEntry(meta, entry);
  return true;
}

// The message is a single member that Post sends on, so it must be built for the right buffer
// before each Post.
void CAWBOrvak::BuildOutputMessage(vrm::CBuffer* buffer) {
  vrm::CBuffer* list[3] = {buffer, nullptr, nullptr};
  outputMessage_ = vrm::vrmMsg::Buffers(list);
}

void CAWBOrvak::Post(uint64_t channel, eCAWBOutput output) {
  // The pipe takes its own reference to each buffer; a full one loses the record.
  if (OutputData(channel, output) != 0) {
    VRM_WARNING("%s: output %u of channel %llu full, a result is lost\n", Name(),
                static_cast<unsigned>(output), static_cast<unsigned long long>(channel));
  }
}

// The machine's actions.

int sAWBChannelState::FSMStart() {
  expectedInputs = 0;
  for (unsigned input = 0; input < kAWBInputs; ++input) {
    // Counts the inputs that are connected at the moment of the start; BufferProcessor waits for
    // this many. An input connected later is not counted until the channel starts again.
    if (owner->Input(owner->PinIndexGet(channel, 0, input)) != nullptr) {
      ++expectedInputs;
    }
    heldCount[input] = 0;
    arrived[input] = 0;
  }
  engine->MinimalReset();
  return 0;
}

int sAWBChannelState::FSMProcess() {
  CAWBOrvak& f = *owner;
  sAWBChannelOutput& out = *f.output_[channel];
  sMetaData& meta = *f.FrameMeta(*this);
  f.Process(*this);
  // Clears the 1 that BufferProcessor put there when it prepared the record.
  out.payload->resultFlag = 0;
  if (shared != nullptr) {
    const uint8_t* flags = meta.wb.aeUpdateFlag;
    // A suspended channel or either of the first two flags gives 1; otherwise the third flag's
    // value is passed through.
    shared->metaWord[0] = out.suspended != 0 || flags[0] != 0 || flags[1] != 0 ? 1 : flags[2];
  }
  if (out.suspended == 0) {
    if (out.retained != nullptr) {
      out.retained->Release();
    }
    out.retained = out.current;
    // BufferProcessor drops its reference to the current buffer after the action, so a second one
    // is taken to keep the last normal result for FSMReturnToNormal. Suspended frames do not
    // replace it, and the shared section is saved alongside so that the two belong together.
    out.retained->Retain();
    if (shared != nullptr) {
      savedShared = *shared;
    }
  }
  if (meta.wb.aeUpdateFlag[0] != 0) {
    out.payload->metaBytes[0] = meta.wb.oneFrameRequest[0];
    out.payload->metaBytes[1] = meta.wb.oneFrameRequest[1];
  }
  f.Post(channel, kAWBOutputFirst);
  // The second output receives the same message, and only when a one-frame request is set.
  if (meta.wb.oneFrameRequest[0] != 0) {
    f.Post(channel, kAWBOutputSecond);
  }
  return 0;
}

int sAWBChannelState::FSMProcessPreflash() { return ProcessPreflash(); }

int sAWBChannelState::FSMBracketingInit() { return 0; }

// Shared by both preflash phases. The frame is processed first and the counter lowered afterwards,
// since Process compares the counter with its start value.
int sAWBChannelState::ProcessPreflash() {
  CAWBOrvak& f = *owner;
  f.Process(*this);
  if (shared != nullptr) {
    shared->metaWord[0] = 0;
  }
  if (preflashFramesLeft > 0) {
    --preflashFramesLeft;
  }
  // The phase ends when the engine is stable or the frames run out. With 3 frames the counter goes
  // 2, 1, 0, so the third frame reports a result at the latest. The FSMCheckAWBDone methods read
  // this flag to move the machine on.
  f.output_[channel]->payload->resultFlag = engine->stable != 0 || preflashFramesLeft == 0;
  f.Post(channel, kAWBOutputFirst);
  return 0;
}

int sAWBChannelState::FSMInitForPreflash1() {
  // The frame that enters the phase counts as its first one and is processed at once.
  preflashFramesLeft = preflash1Frames;
  return ProcessPreflash();
}

int sAWBChannelState::FSMInitForPreflash2() {
  preflashFramesLeft = preflash2Frames;
  return ProcessPreflash();
}

int sAWBChannelState::FSMCheckAWBDone1(int) {
  const sAWBMetaData* payload = owner->output_[channel]->payload;
  // The payload pointer is null between frames, hence the check. A set flag posts the event that
  // takes the machine to the state after the first preflash.
  if (payload != nullptr && payload->resultFlag != 0) {
    PostEvent(fsm, kAWBEventPreflash1Done);
  }
  return 0;
}

int sAWBChannelState::FSMCheckAWBDone2(int) {
  const sAWBMetaData* payload = owner->output_[channel]->payload;
  if (payload != nullptr && payload->resultFlag != 0) {
    PostEvent(fsm, kAWBEventPreflash2Done);
  }
  return 0;
}

// Frames in the wait after a preflash are not processed and post no record; just the shared word
// is cleared.
int sAWBChannelState::FSMFlashInTransition() {
  if (shared != nullptr) {
    shared->metaWord[0] = 0;
  }
  return 0;
}

// The main flash frame is processed whatever its sequence number or the stability, unlike in
// Process. This one action covers every state from which the main flash can come, including
// running without a preflash.
int sAWBChannelState::FSMCalcParamsMainFlash() {
  CAWBOrvak& f = *owner;
  sMetaData& meta = *f.FrameMeta(*this);
  f.TakeStatistics(*this);
  engine->SetFlashStateForHistAWB(1, meta.wb.flashLevel[0], meta.wb.flashLevel[1],
                                  meta.wb.flashLevel[2]);
  engine->SetFrameRateForHistAWB(meta.frameRate);
  engine->Process(&meta);
  const uint32_t type = meta.flash.ledType;
  // LED types 1 to 3 and 6 to 11 have their white point projected; 0, 4, 5 and anything above 11
  // skip it.
  if ((type >= 1 && type <= 3) || (type >= 6 && type <= 11)) {
    engine->ProjectFlashWP(meta.flash.ledValue[0], meta.flash.ledValue[1], eFlashLEDType{type},
                           meta.flash.ledCalibration);
  }
  // Cleared because an earlier frame may have left it set, and Results would then zero this
  // frame's engine stamp.
  held_ = false;
  f.Results(*this, meta);
  if (shared != nullptr) {
    shared->metaWord[0] = 0;
  }
  f.output_[channel]->payload->resultFlag = 1;
  f.BuildOutputMessage(f.output_[channel]->current);
  f.Post(channel, kAWBOutputFirst);
  f.Post(channel, kAWBOutputSecond);
  return 0;
}

int sAWBChannelState::FSMReturnToNormal() {
  // The frame that ends a flash sequence is not processed: it repeats the last normal result.
  CAWBOrvak& f = *owner;
  if (shared != nullptr) {
    *shared = savedShared;
  }
  sAWBChannelOutput& out = *f.output_[channel];
  // If no normal frame has been kept since the channel started, there is nothing to repeat and no
  // record is posted. The retained reference stays with the channel, so the same result can be
  // repeated after a later flash.
  if (out.retained != nullptr) {
    f.BuildOutputMessage(out.retained);
    f.Post(channel, kAWBOutputFirst);
  }
  return 0;
}

int sAWBChannelState::FSMBracketingProcess() {
  // The count is tested before it is lowered, so it cannot go below zero. Starting at 3, the third
  // frame brings it to 0 and posts the event that returns the machine to running.
  if (bracketing.count > 0 && --bracketing.count == 0) {
    PostEvent(fsm, kAWBEventBracketingDone);
  }
  return 0;
}

}  // namespace irisk
