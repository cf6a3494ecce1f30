#include "sim/devices/grenn_gpu/gpu.h"

#include <algorithm>
#include <iterator>

#include "grenn/hardware/gpu_registers.h"
#include "grenn/kick/register_lists.h"

namespace sim {

namespace gpu = grenn::gpu;

namespace {

/// The interrupt sources that end a kick, by DM, and the pipe that times it.
constexpr unsigned kDoneSource[3] = {2, 10, 17};
constexpr unsigned kPipeOfDm[3] = {1, 0, 2};
constexpr uint32_t kFirstBlockRegister[3] = {grenn::kick::kVertex64[0], grenn::kick::kPixel64[0],
                                             grenn::kick::kCompute64[0]};
constexpr Time kTickTime = kTick;
constexpr uint64_t kStarted = 1;
constexpr uint32_t kProbe = 2;
constexpr uint32_t kProbeBusy = 7u << 16;
constexpr uint32_t kBankStopRefused = 1u << 17;
constexpr uint64_t kContextOffsets[] = {0xa0, 0xb0, 0xc0, 0xd0, 0xe0, 0xf0};
/// The requestor that a DM's page fault names, one of the DM's own.
constexpr uint64_t kFaultRequestor[3] = {2, 12, 6};
/// A vertex kick that runs out of parameter memory raises its stage-1 source.
constexpr unsigned kTaStage1Source = 3;

int SubStatusOf(unsigned source) {
  for (unsigned i = 0; i < std::size(gpu::kSubStatus); ++i) {
    if (gpu::kSubStatus[i].source == source) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace

GrennGpu::GrennGpu(Clock& clock) : clock_(clock) {
  for (unsigned dm = 0; dm < 3; ++dm) {
    for (unsigned s = 0; s < gpu::kMaxSlots; ++s) {
      slots_[dm].push_back(std::make_unique<Slot>(clock, [this, dm, s] { Due(dm, s); }));
    }
  }
  OnWrite(gpu::kCommand, [this](uint64_t value) {
    commands_.push_back(value);
    Set(gpu::kCommand, value);
  });
  // Commands finish at once, so the busy bit never shows.
  OnRead(gpu::kCommandStatus, [] { return 0; });
  OnRead(gpu::kInterruptStatus, [this] { return status_; });
  OnWrite(gpu::kInterruptAcknowledge, [this](uint64_t bits) {
    status_ &= ~bits;
    // A source stays up while slots of it wait to be acknowledged.
    for (const gpu::SubStatus& sub : gpu::kSubStatus) {
      if (Get(sub.status) != 0) {
        status_ |= uint64_t{1} << sub.source;
      }
    }
    UpdateLine();
  });
  for (const gpu::SubStatus& sub : gpu::kSubStatus) {
    OnWrite(sub.acknowledge, [this, status = sub.status](uint64_t bits) {
      Set(status, Get(status) & ~static_cast<uint32_t>(bits));
    });
  }
  AfterWrite(gpu::kInterruptEnable, [this](uint64_t) { UpdateLine(); });

  // The three start registers; the vertex one also probes the selected slot, the pixel one also
  // stops the pixel bank, which the GPU refuses while the slot runs.
  OnWrite(gpu::kVertexStart, [this](uint64_t value) {
    if (value == kProbe) {
      Set(gpu::kVertexStart, slot(0, Selected(0)).kick >= 0 ? kProbeBusy : 0);
    } else if (value == kStarted) {
      Start(0, static_cast<uint32_t>(value));
    }
  });
  OnWrite(gpu::kPixelStart, [this](uint64_t value) {
    if (value == kProbe) {
      Set(gpu::kPixelStart, slot(1, Selected(1)).kick >= 0 ? kBankStopRefused : 0);
    } else if (value == kStarted) {
      Start(1, static_cast<uint32_t>(value));
    }
  });
  OnWrite(gpu::kComputeStart, [this](uint64_t value) {
    if (value == kStarted) {
      Start(2, static_cast<uint32_t>(value));
    }
  });
  // A synchronous kick is taken at once.
  OnWrite(gpu::kComputeSyncStart, [this](uint64_t value) {
    if (value == kStarted) {
      Start(2, static_cast<uint32_t>(value));
    }
  });
  for (unsigned dm = 0; dm < 3; ++dm) {
    OnWrite(gpu::kStopRequest[dm], [this, dm](uint64_t value) {
      const Slot& selected = slot(dm, Selected(dm));
      if (value != 0 && selected.kick >= 0 && !selected.ignores_stops) {
        End(dm, Selected(dm), Outcome::kStored, true);
      }
    });
    // The address space field reads that of the kick on the selected slot, while one runs.
    OnRead(gpu::kKickControl[dm], [this, dm] {
      const uint32_t value = Get(gpu::kKickControl[dm]);
      const Slot& s = slot(dm, Selected(dm));
      return s.kick < 0 ? value
                        : static_cast<uint32_t>(gpu::kKickSpace.Set(
                              value, kicks_[static_cast<size_t>(s.kick)].space));
    });
    // Bit 0 of the busy register is the selected slot's.
    OnRead(gpu::kBusy[dm], [this, dm] {
      return (Get(gpu::kBusy[dm]) & ~uint64_t{1}) | (slot(dm, Selected(dm)).kick >= 0 ? 1 : 0);
    });
  }
  OnRead(gpu::kVertexStatus, [this] { return slot(0, Selected(0)).stored ? 2 : 0; });
  OnRead(gpu::kComputeStatus, [this] { return slot(2, Selected(2)).stored ? 2 : 0; });
  OnRead(gpu::kPixelStatus, [this] { return slot(1, Selected(1)).stored ? 0 : 1; });

  // Descriptor and parameter-buffer requests are served at once.
  OnRead(gpu::kDescriptorStopped, [] { return 1; });
  OnRead(gpu::kDescriptorWriteBack, [] { return 0; });
  OnRead(gpu::kListUpdate, [] { return 0; });
  OnRead(gpu::kTaStage1Acknowledge, [] { return 0; });
  // The firmware's acknowledge of a finished stage lets a kick that waited for memory go on: the
  // one after new pages or a new generation, and the one after the partial renders that freed
  // pages when the host had none to give.
  for (const base::Register32 acknowledge : {gpu::kTaCompletion4, gpu::kTaCompletion3}) {
    OnWrite(acknowledge, [this, acknowledge](uint64_t value) {
      Set(acknowledge, static_cast<uint32_t>(value));
      Slot& s = slot(0, Selected(0));
      if (value != 0 && s.starved) {
        s.starved = false;
        s.planned = Outcome::kDone;
        s.timer.Start(s.rest);
      }
    });
  }

  // Each firmware context reads the slots' usage through its own pair.
  for (const uint64_t offset : kContextOffsets) {
    const base::Register64 select{gpu::kUsageSelect.offset + offset};
    OnRead(base::Register64{gpu::kUsageValue.offset + offset},
           [this, select] { return Usage(Get(select)); });
    AfterWrite(select, [](uint64_t) {});
  }
  for (unsigned dm = 0; dm < 3; ++dm) {
    OnRead(gpu::kProgress[dm].counter, [this, dm] { return Work(dm); });
  }
  ModelCounters();
  const base::Register32 cycles_low{gpu::kCycles.offset};
  const base::Register32 cycles_high{gpu::kCycles.offset + 4};
  OnRead(cycles_low, [this] { return static_cast<uint32_t>(Cycles()); });
  OnRead(cycles_high, [this] { return static_cast<uint32_t>(Cycles() >> 32); });
  const base::Register32 reference_low{gpu::kCycles2.offset};
  const base::Register32 reference_high{gpu::kCycles2.offset + 4};
  OnRead(reference_low, [this] { return static_cast<uint32_t>(clock_.Ticks()); });
  OnRead(reference_high, [this] { return static_cast<uint32_t>(clock_.Ticks() >> 32); });
}

uint64_t GrennGpu::Cycles() const {
  return cycles_at_change_ + (clock_.Ticks() - ticks_at_change_) * mhz_ / 24;
}

void GrennGpu::SetClock(uint32_t mhz) {
  cycles_at_change_ = Cycles();
  ticks_at_change_ = clock_.Ticks();
  mhz_ = mhz;
}

void GrennGpu::ModelCounters() {
  // Each bank counts a quarter of the work, the first bank also what is left over.
  const auto bank_share = [](uint64_t ticks, unsigned bank) {
    return static_cast<uint32_t>(bank == 0 ? ticks - 3 * (ticks / 4) : ticks / 4);
  };
  for (unsigned bank = 0; bank < gpu::kCounterBanks; ++bank) {
    const auto word = [bank](uint32_t offset) {
      return base::Register32{gpu::CounterBankWord(bank, offset)};
    };
    OnRead(word(gpu::kBankVertexWork), [=, this] { return bank_share(Work(0), bank); });
    OnRead(word(gpu::kBankPixelWork), [=, this] { return bank_share(Work(1), bank); });
    for (unsigned slot = 0; slot < 3; ++slot) {
      OnRead(word(gpu::kBankComputeWork[slot]),
             [=, this] { return bank_share(Progress(*slots_[2][slot]), bank); });
    }
    OnRead(word(gpu::kBankAllWork),
           [=, this] { return bank_share(Work(0) + Work(1) + Work(2), bank); });
  }
  // Extended block n of a DM: its work, kicks started and kicks ended.
  for (unsigned value = 0; value < 8; ++value) {
    OnRead(base::Register64{gpu::kExtendedValues.offset + 8 * value}, [this, value]() -> uint64_t {
      const unsigned block = Get(gpu::kExtendedSelect);
      if (block >= gpu::kDms || value >= 3) {
        return 0;
      }
      uint64_t started = 0;
      uint64_t ended = 0;
      for (const Kick& kick : kicks_) {
        started += kick.dm == block ? 1 : 0;
        ended += kick.dm == block && kick.end != kNever ? 1 : 0;
      }
      return value == 0 ? Work(block) : value == 1 ? started : ended;
    });
  }
  // The sampler engine: a tag written while it runs is one more sample in its ring.
  for (uint32_t tag = gpu::engine::kTags; tag < gpu::engine::kTags + 72; tag += 8) {
    AfterWrite(base::Register64{tag}, [this](uint64_t value) {
      if (Get(base::Register32{gpu::engine::kRunning}) == 0) {
        return;
      }
      engine_tags_.push_back(value);
      const base::Register64 write{gpu::engine::kWritePointer};
      const uint64_t at = Get(write);
      const bool last = at >= Get(base::Register64{gpu::engine::kEnd});
      Set(write, last ? Get(base::Register64{gpu::engine::kBase}) : at + gpu::engine::kSampleBytes);
    });
  }
}

uint64_t GrennGpu::Work(unsigned dm) const {
  uint64_t sum = 0;
  for (const auto& each : slots_[dm]) {
    sum += Progress(*each);
  }
  return sum;
}

unsigned GrennGpu::Selected(unsigned dm) const {
  const unsigned index = Get(gpu::kSlotSelect[dm]) & 3;
  return index < gpu::kMaxSlots ? index : 0;
}

unsigned GrennGpu::running() const {
  unsigned count = 0;
  for (const auto& dm : slots_) {
    for (const auto& each : dm) {
      count += each->kick >= 0 ? 1 : 0;
    }
  }
  return count;
}

void GrennGpu::Start(unsigned dm, uint32_t) {
  const unsigned index = Selected(dm);
  Slot& s = slot(dm, index);
  if (s.kick >= 0) {
    End(dm, index, Outcome::kDone, false);  // a kick over a running one replaces it
  }
  Kick kick{.dm = dm,
            .slot = index,
            .space = Get(gpu::kKickControl[dm], gpu::kKickSpace),
            .tag = Get(base::Register64{kFirstBlockRegister[dm]}),
            .start = clock_.Now(),
            .end = kNever,
            .outcome = Outcome::kDone,
            .stopped = false};
  const Script plan = script ? script(kick) : Script{};
  kick.outcome = plan.outcome;
  s.kick = static_cast<int>(kicks_.size());
  s.stored = false;
  kicks_.push_back(kick);
  Set(gpu::PipeStart(kPipeOfDm[dm]), clock_.Ticks() & gpu::kTimestampMask);
  s.planned = plan.outcome;
  s.ignores_stops = plan.ignores_stops;
  s.starved = false;
  s.moving_until = plan.outcome == Outcome::kHang ? kick.start : kick.start + plan.duration;
  if (plan.outcome == Outcome::kOutOfMemory) {
    s.rest = plan.duration - plan.duration / 2;
    s.timer.Start(plan.duration / 2);
  } else if (plan.outcome != Outcome::kHang) {
    s.timer.Start(plan.duration);
  }
}

void GrennGpu::Due(unsigned dm, unsigned index) {
  Slot& s = slot(dm, index);
  if (s.planned == Outcome::kPageFault) {
    Set(gpu::kPageFaultStatus,
        1 | kFaultRequestor[dm] << 9 | uint64_t{kicks_[static_cast<size_t>(s.kick)].space} << 17);
    RaiseStatus(uint64_t{1} << gpu::kPageFault);
    return;
  }
  if (s.planned == Outcome::kOutOfMemory) {
    s.starved = true;
    const base::Register32 stage1 = gpu::kSubStatus[SubStatusOf(kTaStage1Source)].status;
    Set(stage1, Get(stage1) | 1u << index);
    RaiseStatus(uint64_t{1} << kTaStage1Source);
    return;
  }
  End(dm, index, s.planned, false);
}

void GrennGpu::End(unsigned dm, unsigned index, Outcome outcome, bool stopped) {
  Slot& s = slot(dm, index);
  s.timer.Cancel();
  s.progress = Progress(s);
  Kick& kick = kicks_[static_cast<size_t>(s.kick)];
  kick.end = clock_.Now();
  kick.outcome = outcome;
  kick.stopped = stopped;
  s.usage += (kick.end - kick.start) / kTickTime;
  s.kick = -1;
  s.stored = outcome == Outcome::kStored;
  Set(gpu::PipeEnd(kPipeOfDm[dm]), clock_.Ticks() & gpu::kTimestampMask);
  const unsigned source = kDoneSource[dm];
  const base::Register32 sub = gpu::kSubStatus[SubStatusOf(source)].status;
  Set(sub, Get(sub) | 1u << index);
  RaiseStatus(uint64_t{1} << source);
}

uint64_t GrennGpu::Progress(const Slot& s) const {
  if (s.kick < 0) {
    return s.progress;
  }
  const Time start = kicks_[static_cast<size_t>(s.kick)].start;
  const Time until = std::min(clock_.Now(), s.moving_until);
  return s.progress + (until > start ? (until - start) / kTickTime : 0);
}

uint64_t GrennGpu::Usage(uint64_t selector) const {
  const uint64_t base = selector & 0xffff'ffff'fff8;
  const unsigned index = (selector >> 48) & 3;
  for (unsigned dm = 0; dm < 3; ++dm) {
    if ((gpu::kUsageUnitBase[dm] & ~uint64_t{7}) == base && index < gpu::kMaxSlots) {
      const Slot& s = *slots_[dm][index];
      uint64_t usage = s.usage;
      if (s.kick >= 0) {
        usage += (clock_.Now() - kicks_[static_cast<size_t>(s.kick)].start) / kTickTime;
      }
      return usage;
    }
  }
  return 0;
}

void GrennGpu::LosePower() {
  for (unsigned dm = 0; dm < 3; ++dm) {
    for (const auto& each : slots_[dm]) {
      each->timer.Cancel();
      if (each->kick >= 0) {
        kicks_[static_cast<size_t>(each->kick)].end = clock_.Now();
      }
      each->kick = -1;
      each->stored = false;
    }
  }
  ForgetRegisters();
  status_ = 0;
  UpdateLine();
}

void GrennGpu::RaiseStatus(uint64_t bits) {
  status_ |= bits;
  UpdateLine();
}

void GrennGpu::UpdateLine() { interrupt.Set((status_ & Get(gpu::kInterruptEnable)) != 0); }

}  // namespace sim
