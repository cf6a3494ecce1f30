// The generation-12 flow's command handlers: set-up, start, stop and exit of a channel, and the
// settings that its jobs read.

#include <cstring>

#include "irisk/engine/CISPLogicalDMAManagerWexa.h"
#include "irisk/engine/CIspEngineClient.h"
#include "irisk/flow/CVideoFlowWexa.h"
#include "irisk/records/flow_numbers.h"
#include "vrm/bsp/heap.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/io/CPipe.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {

namespace {

// Each handler works on one channel's record, checks its state where the order of commands
// matters, changes settings or resources there, and posts an event when the channel is to change
// state. The order is set-up, start, stop, exit: set-up fills `dmaMgrQ` with the seven slots that
// exit gives back, and start is accepted only after set-up. Handlers that only change settings
// write fields such as `dmaEnable`, `streams` and `destinationEnables` without waiting for jobs.
// Buffers that the record holds change through `BufferSwap`, so a record copied over them must get
// the held pointers back.
constexpr size_t kLowHeap = 1 << 20;
// The three group numbers index `dmaEnable`, which has one 32-bit enable word per group.
constexpr uint32_t kGroupNoise = 5;
constexpr uint32_t kGroupInput = 0;
constexpr uint32_t kGroupBes = 7;

/// What a set-up disables on every register configuration it takes.
constexpr uint32_t kSetupSources[] = {5, 6, 7, 8, 31};
constexpr uint32_t kSetupDestinations[] = {560, 561, 563, 565, 566, 567, 569, 570, 571, 572, 573,
                                           574, 546, 547, 548, 549, 552, 553, 554, 555, 575};

bool ChromaFormat(uint32_t format) { return format >= 18 && format <= 21; }

/// The destination enables as the set-up and command 16 adjust them.
uint32_t DestinationsAdjust(uint32_t flags, uint32_t streams, const sFlowBaseOutStrmConfig& first) {
  constexpr uint32_t kAux = 1u << 8, kBes = 1u << 9;
  // With bit 9 set, two or more streams add bit 8: 0x200 becomes 0x300. With fewer streams, the
  // first one's scaler decides, and scaler 1 moves the request from bit 9 to bit 8: 0x200 becomes
  // 0x100. Flags without bit 9 come back unchanged.
  if ((flags & kBes) != 0 && streams >= 2) {
    flags |= kAux;
  } else if ((flags & kBes) != 0 && first.Scaler() == 1) {
    flags = (flags & ~(kAux | kBes)) | kAux;
  }
  return flags;
}

/// Bits 5-10 of the BES word for the configured streams.
uint32_t BesStreamBits(const sFlowBaseOutStrmConfig* streams, uint32_t n) {
  uint32_t bits = 0;
  for (uint32_t s = 0; s < n; ++s) {
    // Each scaler owns two adjacent bits, the lower for the stream itself and the upper for a
    // chroma format. Scaler 1 with format 19 sets bits 7 and 8, 0x180. Only scalers 0 to 2 stay
    // within bits 5 to 10, the range that `CmdConfigOutStrm` clears before it stores new bits.
    bits |= 1u << (5 + 2 * streams[s].Scaler());
    if (ChromaFormat(streams[s].dmaFormat)) {
      bits |= 1u << (6 + 2 * streams[s].Scaler());
    }
  }
  return bits;
}

}  // namespace

// Takes all seven register configurations or none. The client's lock is held over the whole loop,
// roll-back included, because the index pool belongs to the client and not to the channel.
bool CVideoFlowWexa::SlotsTake(sChannelInfoWexa& c) {
  CIspEngineClientWexa* client = c.engineClient;
  vrm::CScopedLock hold(client->Lock());
  for (uint32_t n = 0; n < kDmaSlots; ++n) {
    void* element = client->ManagerIndexPool().Get();
    if (element == nullptr) {
      // A slot without a manager would have its blocks program nothing: refuse the set-up.
      for (uint32_t k = 0; k < n; ++k) {
        client->ManagerIndexPool().Return(client->ManagerIndexPool().ElementAt(c.slots[k].index));
      }
      // A count of zero makes a later `SlotsReturn` skip the entries already filled in, whose
      // indices have just gone back to the pool.
      c.slotsTaken = 0;
      return false;
    }
    sDmaSlot& slot = c.slots[n];
    // Clearing the slot also clears `appliedValid`, so no DMA-enable word from an earlier use
    // counts as already applied.
    slot = {};
    slot.index = client->ManagerIndexPool().IndexOf(element);
    slot.manager = client->Manager(slot.index);
  }
  c.slotsTaken = kDmaSlots;
  return true;
}

// Can be called at any time after a set-up attempt: the flag makes a second call do nothing. Both
// the failed set-up and the exit rely on it.
void CVideoFlowWexa::InterruptsUnregister(sChannelInfoWexa& c) {
  if (!c.interruptsRegistered) {
    return;
  }
  for (uint32_t n = 0; n < 2; ++n) {
    c.engineClient->InterruptUnregister(c.interruptIds[n]);
    c.engineClient->Mask(c.interruptSources[n]);
    c.interruptIds[n] = 0;
  }
  c.interruptsRegistered = false;
}

// Undoes `SlotsTake`, and does nothing when the channel has no client or has already returned its
// slots.
void CVideoFlowWexa::SlotsReturn(sChannelInfoWexa& c) {
  CIspEngineClientWexa* client = c.engineClient;
  if (client == nullptr) {
    return;
  }
  vrm::CScopedLock hold(client->Lock());
  for (uint32_t n = 0; n < c.slotsTaken; ++n) {
    // The DMAs go before the index does: once the index is back in the pool, another set-up may
    // take the same manager.
    if (c.slots[n].manager != nullptr) {
      c.slots[n].manager->DeleteAllDma();
    }
    client->ManagerIndexPool().Return(client->ManagerIndexPool().ElementAt(c.slots[n].index));
    c.slots[n] = {};
  }
  c.slotsTaken = 0;
}

// Takes the slots first, then resets the channel's settings, chooses the data source from the
// set-up type, hooks up the interrupts and finally fills the slot queue. The set-up event is
// posted only when all of this has succeeded, so a refused or failed set-up leaves the state
// alone.
int CVideoFlowWexa::CmdSetupFlow(uint64_t channel, sFlowBaseSetupInfo* info) {
  sChannelInfoWexa& c = Ch(channel);
  if (vrm::CFSM::Get(c.fsm) != kFlowChStarted || info->engineClient == nullptr) {
    // A second set-up would take seven more register configurations and register the callback
    // twice; only a started channel that is not set up takes one.
    VRM_REPORT("FLOW ERR: ", "flow=%d, ch=%ld set-up refused in state %d\n", flowIndex_,
               static_cast<long>(channel), vrm::CFSM::Get(c.fsm));
    return -1;
  }
  VRM_ASSERT_TEXT(info->multiPassMode < kFlowPasses, "a multi-pass mode above 4");
  VRM_ASSERT_TEXT(info->streamCount <= 3, "more than three output streams");
  // Stored before the slots are taken, since `SlotsTake` reads the client from the channel.
  c.engineClient = info->engineClient;
  if (!SlotsTake(c)) {
    VRM_REPORT("FLOW ERR: ", "flow=%d, ch=%ld no register configuration for the job slots\n",
               flowIndex_, static_cast<long>(channel));
    return -1;
  }
  const size_t freeHeap = vrm::VrmHeapfree();
  // Low heap is only reported. The set-up goes on and fails later if the slots' DMAs cannot be
  // made.
  if (freeHeap < kLowHeap) {
    VRM_REPORT("FLOW ERR: ", "free heap memory is low, ch=%zu, size=%zu\n",
               static_cast<size_t>(channel), freeHeap);
  }
  // Selects, enables and streams start from zero, so the bits set below are not mixed with those
  // of an earlier set-up.
  std::memset(c.outputSelect, 0, sizeof(c.outputSelect));
  std::memset(c.dmaEnable, 0, sizeof(c.dmaEnable));
  std::memset(c.streams, 0, sizeof(c.streams));
  c.multiStepMode = 0;
  c.seqNum = c.frameDropped = c.jobDoneCnt = 0;
  c.dataSource = kNoDataSourceOverride;
  c.input = info->input;
  c.streamCount = info->streamCount;
  c.frameRequestSemaphore = static_cast<vrm::Semaphore>(info->frameRequestSemaphore);
  c.destinationEnables =
      DestinationsAdjust(info->destinationEnables, info->streamCount, info->streams[0]);
  // The caller gets the adjusted word back in its own record, which may differ from what it passed
  // in.
  info->destinationEnables = c.destinationEnables;
  c.multiPassMode = info->multiPassMode;
  c.maxPass[c.multiPassMode] = info->maxPass;
  // Only mode 0 gets its output select here, as a one-bit mask: select 2 gives 4. In the other
  // modes the masks stay zero until `CmdConfigOutStreamSelect` sets them for each pass.
  if (c.multiPassMode == 0) {
    c.outputSelect[0] =
        info->streamCount != 0 && info->setupType != 3 ? 1u << info->outputSelect : 0;
  }
  if (info->streamCount != 0) {
    VRM_ASSERT_TEXT(info->outputSelect < kSelects, "an output select above 4");
    c.streams[info->outputSelect][0] = info->streams[0];
    if (info->streamCount >= 2) {
      c.streams[info->outputSelect][1] = info->streams[1];
    }
  }
  c.pipelineMode = info->setupType;
  bool registers = true;
  // The type decides the data source, and for types 0 to 2 also the first DMA-enable bits. Type 4
  // names no source and keeps `kNoDataSourceOverride` from above.
  switch (info->setupType) {
    case 0:
    case 2:
      // Source and enable bit both follow the channel: channel 1 reads source 6 and sets bit 6,
      // channel 2 reads source 7 and sets bit 10.
      c.dataSource = 5 + static_cast<uint32_t>(channel);
      c.dmaEnable[kGroupInput] |= 1u << (4 * channel + 2);
      if (info->setupType == 2) {
        c.framesInFlightLimit = 8;
      }
      break;
    case 1:
      c.dataSource = 33;
      c.dmaEnable[kGroupBes] |= ChromaFormat(info->input.dmaFormat) ? 3u : 1u;
      break;
    case 3:
      c.dataSource = 5;
      // Type 3 still has its interrupt sources unmasked below, but registers no callback for them
      // and stores 0 as their identifiers.
      registers = false;
      break;
    case 4:
      break;
    case 5:
      c.dataSource = 33;
      break;
    case 6:
      c.dataSource = 6;
      break;
    default:
      registers = false;
      break;
  }
  c.interruptSources[0] = kSourceDoneLow;
  c.interruptSources[1] = kSourceDoneHigh;
  if (info->setupType <= 6) {
    for (uint32_t n = 0; n < 2; ++n) {
      c.engineClient->Unmask(c.interruptSources[n]);
      c.interruptIds[n] = registers ? c.engineClient->InterruptRegister(c.interruptSources[n],
                                                                        IspEngineCallback, this)
                                    : 0;
    }
    c.interruptsRegistered = true;
  }
  // An explicit source in the input configuration wins over the type's choice. The DMA-enable bits
  // set in the switch stay as they are.
  if (c.input.dataSourceOverride != kNoDataSourceOverride) {
    c.dataSource = c.input.dataSourceOverride;
  }
  bool made = true;
  {
    vrm::CScopedLock hold(c.engineClient->Lock());
    for (uint32_t n = 0; n < kDmaSlots; ++n) {
      sDmaSlot& slot = c.slots[n];
      for (uint32_t source : kSetupSources) {
        // The call stands before `&& made`, so the remaining disables still run after one has
        // failed.
        made = slot.manager->DisableAllDMABySource(eDataSource{source}) && made;
      }
      for (uint32_t destination : kSetupDestinations) {
        made = slot.manager->DisableAllDMAByDestination(eDataDestination{destination}) && made;
      }
      // The queue holds pointers into `c.slots`, not copies. Whoever resets the slots must also
      // clear the queue, as the failure path below and `CmdExitFlow` do.
      c.dmaMgrQ->Put(&slot);
    }
  }
  if (!made) {
    // The slots' DMAs are the set-up's own: without them every run would fail. The channel stays
    // started, as before the set-up.
    VRM_REPORT("FLOW ERR: ", "flow=%d, ch=%ld no heap for the job slots' DMAs\n", flowIndex_,
               static_cast<long>(channel));
    InterruptsUnregister(c);
    SlotsReturn(c);
    c.dmaMgrQ->Clear();
    return -1;
  }
  Post(channel, kFlowEvSetup);
  return 0;
}

// Accepted only in the set-up state, so a channel that already runs cannot be started again
// without a stop.
int CVideoFlowWexa::CmdStartFlow(uint64_t channel, uint16_t identifier, uint16_t pass,
                                 const sFlowBaseAlgDataBlock* block) {
  sChannelInfoWexa& c = Ch(channel);
  VRM_ASSERT_TEXT(pass < kFlowPasses, "a pass index above 4");
  if (vrm::CFSM::Get(c.fsm) != kFlowChSetUp) {
    VRM_REPORT("FLOW ERR: ", "flow=%d, ch=%ld start refused in state %d\n", flowIndex_,
               static_cast<long>(channel), vrm::CFSM::Get(c.fsm));
    return -1;
  }
  c.framesInFlight = 0;
  c.passIdentifier[pass] = identifier;
  c.currentIdentifier = identifier;
  // Without a block, the algorithm data that the channel already has stays in force.
  if (block != nullptr) {
    for (uint32_t n = 0; n < sFlowBaseAlgDataBlock::kCount; ++n) {
      BufferSwap(c.algData.buffers[n].buffer, block->buffers[n].buffer);
    }
    // The buffers were exchanged one by one above. The copy carries the other fields over, with
    // the held pointers put back so that the assignment does not replace them behind `BufferSwap`.
    sFlowBaseAlgDataBlock copy = *block;
    for (uint32_t n = 0; n < sFlowBaseAlgDataBlock::kCount; ++n) {
      copy.buffers[n].buffer = c.algData.buffers[n].buffer;
    }
    c.algData = copy;
  }
  // One bit per channel in an 8-bit mask; `CmdStopFlow` clears it again.
  runningMask_ |= static_cast<uint8_t>(1u << channel);
  Post(channel, kFlowEvStart);
  return 0;
}

int CVideoFlowWexa::CmdUpdateAlgData(uint64_t channel, uint16_t identifier, uint16_t pass,
                                     const sFlowBaseAlgDataBlock* block, uint32_t* word) {
  sChannelInfoWexa& c = Ch(channel);
  // `word` is input and output. A value other than zero on entry makes the call do nothing and
  // still return 0; otherwise it comes back as the channel's sequence number.
  if (*word != 0) {
    return 0;
  }
  VRM_ASSERT_TEXT(pass < kFlowPasses, "a pass index above 4");
  // `currentIdentifier` moves only when this pass gets a new identifier. Repeating the same one
  // leaves it as it is, even if another pass has set it since.
  if (c.passIdentifier[pass] != identifier) {
    c.passIdentifier[pass] = identifier;
    c.currentIdentifier = identifier;
  }
  if (block != nullptr) {
    sFlowBaseAlgDataBlock copy = *block;
    for (uint32_t n = 0; n < sFlowBaseAlgDataBlock::kCount; ++n) {
      BufferSwap(c.algData.buffers[n].buffer, block->buffers[n].buffer);
      copy.buffers[n].buffer = c.algData.buffers[n].buffer;
    }
    c.algData = copy;
  }
  *word = c.seqNum;
  return 0;
}

// Gives back the held buffers, lets the engine finish the pending jobs for a limited time, and
// then empties every queue. It checks no state, and posts the stop event even when the wait timed
// out; only the result tells the two apart.
int CVideoFlowWexa::CmdStopFlow(uint64_t channel) {
  sChannelInfoWexa& c = Ch(channel);
  for (uint16_t& identifier : c.passIdentifier) {
    identifier = kNoFrameIdentifier;
  }
  for (sFlowBaseAlgBuffer& held : c.algData.buffers) {
    BufferSwap(held.buffer, nullptr);
  }
  for (sFlowBaseStatsBufferInfo& stats : c.stats) {
    BufferSwap(stats.buffer, nullptr);
  }
  BufferSwap(c.keptSelect1, nullptr);
  for (vrm::CBuffer*& buffer : c.ctfBuffers) {
    BufferSwap(buffer, nullptr);
  }
  int result = 0;
  if (c.jobPendingCnt != 0) {
    Post(channel, kFlowEvStopPending);
    // Queued jobs are withdrawn before the wait begins, each with a destination configuration of 0
    // for its source and frame identifier.
    while (c.ispJobQ->Count() != 0) {
      auto* job = static_cast<sIspJob*>(c.ispJobQ->Get());
      c.engineClient->DataDestinationConfig(eDataSource{job->source}, eDataDestination{0},
                                            job->frameIdentifier);
      JobReturn(job);
    }
    // The completions come on input 1; run them here, since the task waits in this handler.
    vrm::CPipe* done = Input(PinIndexGet(channel, 0, FLOWBASE_INPUT_JOB_DONE));
    // Only a turn that finds nothing to do sleeps and counts as a poll. Handling a completion goes
    // straight back to the test, so the limit is 300 idle turns, or 3000 ticks, however many
    // messages arrive in between.
    for (int polls = 0; c.jobPendingCnt != 0 && polls < kStopPolls;) {
      if (LateCompletionsRun()) {
        continue;
      }
      vrm::vrmMsg message;
      if (done != nullptr && done->Pend(&message, vrm::kNoWait) == 0) {
        // Any other message read from this input during the wait is dropped.
        if (message.header.Kind() == vrm::eMsgKind::kCommand &&
            message.command.type == kFlowCmdJobDone) {
          uint32_t tag = 0;
          // The tag lies 16 bytes into the argument bytes; copying it out needs no particular
          // alignment.
          std::memcpy(&tag, message.command.arguments + 16, sizeof(tag));
          ProcessIspEngJobDone(tag);
        }
        continue;
      }
      vrm::os::TaskDelay(kStopPollTicks);
      ++polls;
    }
    if (c.jobPendingCnt != 0) {
      if (SubLevel(1) >= vrm::kDebugLevelError) {
        VRM_REPORT("FLOW ERR: ", "No response from ispEngine for ch=%ld!!!\n",
                   static_cast<long>(channel));
      }
      Post(channel, kFlowEvStopTimedOut);
      DumpHWRegisters(channel, 0, 143, 0, true);
      // The engine may still write the outputs of the abandoned jobs: their buffers are kept.
      while (c.pplInfoQ->Count() != 0) {
        auto* d = static_cast<sPpl*>(c.pplInfoQ->Get());
        DisconnectAll(c, *d);
        // A run with two of its three sub-jobs done is abandoned; one with all three done can be
        // freed like any other.
        if (d->subJobsDone < d->subJobCount) {
          Abandon(c, d);
        } else {
          FreePplResource(d, c);
        }
      }
      // Nothing is waited for any longer, so the count is forced to zero. The rest of the clean-up
      // still runs, and the caller gets -1.
      c.jobPendingCnt = 0;
      result = -1;
    }
  }
  // Takes the descriptions left when no time-out occurred. After a time-out the loop above has
  // already emptied this queue.
  while (c.pplInfoQ->Count() != 0) {
    auto* d = static_cast<sPpl*>(c.pplInfoQ->Get());
    DisconnectAll(c, *d);
    FreePplResource(d, c);
  }
  while (c.inFrameQ->Count() != 0) {
    DropOldest(c);
  }
  // When no job was pending on entry, the first drain was skipped and the queued jobs are returned
  // here.
  while (c.ispJobQ->Count() != 0) {
    JobReturn(static_cast<sIspJob*>(c.ispJobQ->Get()));
  }
  while (c.pplInfoQ2->Count() != 0) {
    FreePplResource(static_cast<sPpl*>(c.pplInfoQ2->Get()), c);
  }
  if (c.stepOneDescription != nullptr) {
    FreePplResource(static_cast<sPpl*>(c.stepOneDescription), c);
    // Cleared so that a second stop does not free the same description again.
    c.stepOneDescription = nullptr;
  }
  runningMask_ &= static_cast<uint8_t>(~(1u << channel));
  c.vioLevel = 0;
  c.vioFactor = 0;
  c.pyramid = {};
  Post(channel, kFlowEvStop);
  return result;
}

int CVideoFlowWexa::CmdExitFlow(uint64_t channel) {
  sChannelInfoWexa& c = Ch(channel);
  if (vrm::CFSM::Get(c.fsm) != kFlowChSetUp) {
    // Exit deletes the DMA objects of the channel's slots: never while jobs may use them.
    VRM_REPORT("FLOW ERR: ", "flow=%d, ch=%ld exit refused in state %d\n", flowIndex_,
               static_cast<long>(channel), vrm::CFSM::Get(c.fsm));
    return -1;
  }
  // The interrupts are unhooked before the slots' DMA objects are deleted.
  InterruptsUnregister(c);
  SlotsReturn(c);
  // The queued pointers refer to slots that `SlotsReturn` has just reset. Left in place, they
  // would be joined by seven more at the next set-up.
  c.dmaMgrQ->Clear();
  std::memset(c.dmaEnable, 0, sizeof(c.dmaEnable));
  c.jobPendingCnt = 0;
  Post(channel, kFlowEvExit);
  return 0;
}

int CVideoFlowWexa::CmdEnableDma(uint64_t channel, uint32_t group, uint32_t bit, bool on) {
  VRM_ASSERT_TEXT(group < kFlowDmaGroups, "a DMA group above 13");
  // Shifting a 32-bit word by 32 or more is undefined in C++, so such a bit is refused and the
  // word stays unchanged.
  if (bit > 31) {
    VRM_REPORT("FLOW ERR: ", "DMA enable bit %u of group %u does not exist\n", bit, group);
    return -1;
  }
  uint32_t& word = Ch(channel).dmaEnable[group];
  word = on ? word | 1u << bit : word & ~(1u << bit);
  return 0;
}

int CVideoFlowWexa::CmdStatsBufferConfig(uint64_t channel, uint64_t which,
                                         const sFlowBaseStatsBufferInfo* info) {
  // Any `which` other than 0 means the second descriptor.
  sFlowBaseStatsBufferInfo& stored = Ch(channel).stats[which != 0 ? 1 : 0];
  vrm::CBuffer* held = stored.buffer;
  if (info->buffer != nullptr) {
    BufferSwap(held, info->buffer);
  }
  // A descriptor without a buffer stores over the previous one, whose buffer it gives back.
  else {
    BufferSwap(held, nullptr);
  }
  // The whole record is copied, which would overwrite the buffer pointer, so the pointer that the
  // swap left in `held` is written back afterwards.
  stored = *info;
  stored.buffer = held;
  return 0;
}

int CVideoFlowWexa::CmdConfigOutStreamSelect(uint64_t channel, uint32_t select, uint32_t pass,
                                             bool on, bool toSink) {
  VRM_ASSERT_TEXT(pass < kFlowPasses, "a pass index above 4");
  VRM_ASSERT_TEXT(select < kSelects, "an output select above 4");
  sChannelInfoWexa& c = Ch(channel);
  // Switching a select off clears only its bit for this pass; the stream flags keep their last
  // value.
  if (!on) {
    c.outputSelect[pass] &= static_cast<uint8_t>(~(1u << select));
    return 0;
  }
  c.outputSelect[pass] |= static_cast<uint8_t>(1u << select);
  // Select 0 covers as many streams as are configured, up to three; the others have one each. The
  // sink flag belongs to the stream and not to the pass, so setting it for one pass changes it for
  // all passes that use the select.
  const uint32_t count = select == 0 ? std::min<uint32_t>(c.streamCount, 3) : 1;
  for (uint32_t s = 0; s < count; ++s) {
    uint8_t& flags = c.streams[select][s].flags;
    flags = toSink ? flags | out_strm_flags::kToSink
                   : flags & static_cast<uint8_t>(~out_strm_flags::kToSink);
  }
  return 0;
}

int CVideoFlowWexa::CmdConfigOutStrm(uint64_t channel, uint32_t select,
                                     const sFlowBaseOutStrmConfig* configs, uint32_t n) {
  VRM_ASSERT_TEXT(select < kSelects, "an output select above 4");
  VRM_ASSERT_TEXT(n <= 3, "more than three stream configurations");
  sChannelInfoWexa& c = Ch(channel);
  // An empty list changes nothing for selects 1 to 4. For select 0 it sets the stream count to
  // zero and clears the stream bits.
  if (n == 0 && select != 0) {
    return 0;
  }
  // Select 0's third configuration lies over select 1's first in the record.
  for (uint32_t s = 0; s < n; ++s) {
    c.streams[select][s] = configs[s];
  }
  if (select == 0) {
    c.streamCount = static_cast<uint8_t>(n);
    // 0x7E0 covers bits 5 to 10, so the input bits 0 and 1 from a type 1 set-up survive. Scaler 0
    // with format 18 and scaler 1 with format 4 give bits 5, 6 and 7, 0xE0.
    c.dmaEnable[kGroupBes] = (c.dmaEnable[kGroupBes] & ~0x7E0u) | BesStreamBits(configs, n);
  }
  return 0;
}

int CVideoFlowWexa::CmdStartCTF(uint64_t channel, uint32_t format, uint32_t packType,
                                uint16_t width, uint16_t height, bool first, bool second) {
  sChannelInfoWexa& c = Ch(channel);
  c.ctfFormat = format;
  c.ctfPack = packType;
  c.ctfSize[0] = width;
  c.ctfSize[1] = height;
  c.ctfSwitch[0] = first;
  c.ctfSwitch[1] = second;
  c.ctfRestart = 1;
  // The first switch uses bits 1 and 3, the second bits 2 and 4. Together they make 0x1E, the mask
  // that `CmdStopCTF` clears.
  if (first) {
    c.dmaEnable[kGroupNoise] |= 1u << 1 | 1u << 3;
  }
  if (second) {
    c.dmaEnable[kGroupNoise] |= 1u << 2 | 1u << 4;
  }
  // Both buffers are fetched whichever switch is on, and one that is still held is kept. The pool
  // is asked without waiting: if it is absent or empty the pointer stays null, the command still
  // returns 0, and the next start tries again.
  for (vrm::CBuffer*& buffer : c.ctfBuffers) {
    if (buffer == nullptr) {
      vrm::CBufferPool* pool = ChannelPool(channel, VFLOWWEXA_BUFFER_POOL_CTF);
      buffer = pool != nullptr ? pool->Get(vrm::kNoWait) : nullptr;
    }
  }
  return 0;
}

int CVideoFlowWexa::CmdStopCTF(uint64_t channel, bool release) {
  sChannelInfoWexa& c = Ch(channel);
  // Without `release` the buffers stay with the channel, and a later start uses them again.
  if (release) {
    for (vrm::CBuffer*& buffer : c.ctfBuffers) {
      BufferSwap(buffer, nullptr);
    }
  }
  c.ctfSwitch[0] = 0;
  c.dmaEnable[kGroupNoise] &= ~0x1Eu;
  return 0;
}

int CVideoFlowWexa::CmdEnableOptionalPipeDst(uint64_t channel, uint32_t flags) {
  sChannelInfoWexa& c = Ch(channel);
  // Replaces the whole word, so bit 12, which `CmdEnableBEIF` switches, takes its value from
  // `flags`. The adjustment uses the stream count and first stream as they are at this moment.
  c.destinationEnables = DestinationsAdjust(flags, c.streamCount, c.streams[0][0]);
  return 0;
}

int CVideoFlowWexa::CmdEnableBEIF(uint64_t channel, bool on) {
  uint32_t& word = Ch(channel).destinationEnables;
  word = on ? word | 1u << 12 : word & ~(1u << 12);
  return 0;
}

int CVideoFlowWexa::CmdSetVIODownScaleFactor(uint64_t channel, uint16_t factor) {
  sChannelInfoWexa& c = Ch(channel);
  c.vioFactor = factor;
  // The factor counts in units of 1024, and the division drops the remainder. Quotients 1 and 2
  // give level 0, 4 gives level 1, 8 gives level 2, and any other, 0 included, gives level 3.
  const uint32_t quotient = factor / 1024u;
  c.vioLevel = quotient == 1 || quotient == 2 ? 0 : (quotient == 4 ? 1 : (quotient == 8 ? 2 : 3));
  if (c.pyramid.enable != 0) {
    uint32_t width = c.pyramid.sourceWidth;
    uint32_t height = c.pyramid.sourceHeight;
    // Halves the source size level + 1 times, rounding up; quotient 1 keeps it whole. For
    // 1920x1080, factor 2048 gives 960x540, 4096 gives 480x270, and level 3 ends at 120x68, since
    // 135 rounds up to 68.
    if (quotient != 1) {
      for (uint32_t n = 0; n <= c.vioLevel; ++n) {
        width = (width + 1) >> 1;
        height = (height + 1) >> 1;
      }
    }
    c.pyramidWidth = static_cast<uint16_t>(width);
    c.pyramidHeight = static_cast<uint16_t>(height);
  }
  return 0;
}

int CVideoFlowWexa::CmdSetFrameCompanionM$Config(uint64_t channel, uint32_t word, uint32_t group) {
  VRM_ASSERT_TEXT(group <= 2, "a companion group above 2");
  Ch(channel).companion[group] = word;
  return 0;
}

int CVideoFlowWexa::CmdSetStripConfig(uint64_t channel, const uint8_t* config) {
  // Copies exactly 44 bytes, the size of the field, so the caller's configuration must be at least
  // that long.
  std::memcpy(Ch(channel).strip, config, sizeof(Ch(channel).strip));
  return 0;
}

}  // namespace irisk
