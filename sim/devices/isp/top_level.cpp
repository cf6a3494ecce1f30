/*
 * Models the block as stored register words plus hooks that the constructor installs on the
 * registers with side effects. Status bits gather through Raise, and UpdateLines derives the line
 * levels from status and enable words, so it has to run after a change to either. A go write
 * passes through Start to on_start; the source then counts as running until Complete, which raises
 * its done interrupt, or Refuse, which does not. The time code is computed from the clock when
 * read, from a base that SetTimer moves.
 */
#include "sim/devices/isp/top_level.h"

#include <algorithm>
#include <set>

#include "base/bits.h"
#include "sim/core/error.h"

namespace sim {
namespace {

using base::Register32;

// The time-stamp timer.
constexpr Register32 kTimerConfig{0x0F0};
// The divider is a shift: 0 counts every tick, 2 every fourth.
constexpr base::Field kTimerDivider{.shift = 0, .width = 4};
constexpr uint32_t kTimerEnable = base::Bit(31);
constexpr Register32 kTimeCodeLow{0x0F4};
constexpr Register32 kTimeCodeHigh{0x0F8};

// A data source's registers, one word per source.
constexpr Register32 kExtendedDestination{0x124};
constexpr Register32 kSecondExtendedDestination{0x1B4};
constexpr Register32 kSecondDestinationField{0x244};
constexpr Register32 kGo{0x2D4};
constexpr uint32_t kGoBit = base::Bit(0);
constexpr base::Field kGoDestinations{.shift = 4, .width = 25};

// The busy fields, and which destinations show in them (ours).
constexpr Register32 kBusyField{0x51C};
// Destination bits 20-24 of a go field appear as bits 11-15 of the busy word, so destination bit
// 22 shows as bit 13.
constexpr base::Field kFieldBusy{.shift = 11, .width = 5};
constexpr base::Field kBusyFieldDestinations{.shift = 20, .width = 5};
constexpr Register32 kBusyExtended{0x520};
constexpr Register32 kBusySources{0x514};
constexpr base::Field kExtendedBusy{.shift = 0, .width = 16};

// Source done: a bit per data source, 0-21 in one source's status and 22-35 in the next's.
constexpr unsigned kFrontSourceDone = 67;
constexpr unsigned kBackSourceDone = 68;
constexpr unsigned kFrontDataSources = 22;

// These words clear by writing ones, but no entry of kInterruptSources uses them, so they never
// move a line.
constexpr uint32_t kAxiErrors[] = {0x024, 0x028, 0x7F4};

}  // namespace

// Line by line, the first source of a two-source line first.
const std::array<IspTopLevel::Source, IspTopLevel::kSources> IspTopLevel::kInterruptSources = {{
    {32, 0x018, 0x014, 0xFF},       {32, 0x010, 0x00C, 0x7EFFFFFF}, {33, 0x528, 0x524, 0xFEF},
    {34, 0x588, 0x584, 0xFEF},      {35, 0x5E4, 0x5E0, 0xFEF},      {36, 0x5FC, 0x5F8, 0xFEF},
    {37, 0x614, 0x610, 0xFEF},      {38, 0x060, 0x05C, 0x7FFFFFFF}, {39, 0x62C, 0x628, 0xFF},
    {39, 0x654, 0x650, 0x1F},       {40, 0x634, 0x630, 0xFF},       {40, 0x65C, 0x658, 0x1F},
    {41, 0x63C, 0x638, 0xFF},       {41, 0x664, 0x660, 0x1F},       {42, 0x644, 0x640, 0xFF},
    {42, 0x66C, 0x668, 0x1F},       {43, 0x64C, 0x648, 0xFF},       {43, 0x674, 0x670, 0x1F},
    {44, 0x6DC, 0x6D8, 0x3},        {45, 0x6DC, 0x6D8, 0xC},        {46, 0x6DC, 0x6D8, 0x30},
    {47, 0x6DC, 0x6D8, 0xC0},       {48, 0x528, 0x524, 0x10},       {49, 0x588, 0x584, 0x10},
    {50, 0x5E4, 0x5E0, 0x10},       {51, 0x5FC, 0x5F8, 0x10},       {52, 0x614, 0x610, 0x10},
    {53, 0x74C, 0x748, 0xFF},       {53, 0x088, 0x084, 0x3F0000},   {54, 0x548, 0x544, 0xC000},
    {55, 0x5A8, 0x5A4, 0xC000},     {56, 0x548, 0x544, 0xA0000000}, {57, 0x5A8, 0x5A4, 0xA0000000},
    {58, 0x548, 0x544, 0x50000000}, {59, 0x5A8, 0x5A4, 0x50000000}, {60, 0x548, 0x544, 0xF000000},
    {61, 0x5A8, 0x5A4, 0xF000000},  {62, 0x540, 0x53C, 0xFF0000},   {63, 0x5A0, 0x59C, 0xFF0000},
    {64, 0x540, 0x53C, 0x800FFFF},  {65, 0x5A0, 0x59C, 0x800FFFF},  {66, 0x540, 0x53C, 0x4000000},
    {67, 0x5A0, 0x59C, 0x4000000},  {68, 0x540, 0x53C, 0x1000000},  {69, 0x5A0, 0x59C, 0x1000000},
    {70, 0x540, 0x53C, 0x2000000},  {71, 0x5A0, 0x59C, 0x2000000},  {72, 0x548, 0x544, 0x380000},
    {73, 0x5A8, 0x5A4, 0x380000},   {74, 0x548, 0x544, 0x420000},   {75, 0x5A8, 0x5A4, 0x420000},
    {76, 0x548, 0x544, 0x840000},   {77, 0x5A8, 0x5A4, 0x840000},   {78, 0x550, 0x54C, 0xFF},
    {79, 0x5B0, 0x5AC, 0xFF},       {80, 0x548, 0x544, 0x13800},    {80, 0x06C, 0x064, 0x2800},
    {81, 0x5A8, 0x5A4, 0x13800},    {81, 0x06C, 0x064, 0x5000},     {82, 0x06C, 0x064, 0x200},
    {82, 0x6EC, 0x6E8, 0x3},        {83, 0x06C, 0x064, 0x400},      {83, 0x6FC, 0x6F8, 0x3},
    {84, 0x078, 0x074, 0x7FFFFFFF}, {84, 0x088, 0x084, 0xFFFF},     {85, 0x06C, 0x064, 0x1FF81FF},
    {85, 0x070, 0x068, 0xFFFF},     {86, 0x094, 0x08C, 0x3FFFFF},   {86, 0x098, 0x090, 0x3FFF},
    {87, 0x7DC, 0x7D8, 0xFF},       {88, 0x080, 0x07C, 0xF},        {89, 0x0A0, 0x09C, 0x3},
    {90, 0x6CC, 0x6C8, 0x3},        {91, 0x6CC, 0x6C8, 0xC},        {92, 0x6CC, 0x6C8, 0x30},
    {93, 0x6CC, 0x6C8, 0xC0},       {94, 0x6CC, 0x6C8, 0x300},
}};

IspTopLevel::IspTopLevel(Clock& clock) : clock_(clock) {
  Set(kIdentity, kChipIdentity);
  InstallInterrupts();
  InstallTimeCode();
  InstallSources();
}

void IspTopLevel::InstallInterrupts() {
  // Several sources share a register, as 0x548 does, so the sets reduce the table to one hook per
  // register.
  std::set<uint32_t> statuses, enables;
  for (const Source& source : kInterruptSources) {
    statuses.insert(source.status);
    enables.insert(source.enable);
  }
  for (const uint32_t status : statuses) {
    // The handler takes the place of the plain store: the written value is a mask of bits to clear
    // and must not land in the status word.
    OnWrite(Register32{status},
            [this, status](uint64_t bits) { ClearBits(status, static_cast<uint32_t>(bits)); });
  }
  for (const uint32_t enable : enables) {
    // The enable word has to be stored before the lines are worked out, because UpdateLines reads
    // it back.
    AfterWrite(Register32{enable}, [this](uint64_t) { UpdateLines(); });
  }
  for (const uint32_t axi : kAxiErrors) {
    OnWrite(Register32{axi},
            [this, axi](uint64_t bits) { Word(Register32{axi}) &= ~static_cast<uint32_t>(bits); });
  }
}

void IspTopLevel::InstallTimeCode() {
  OnWrite(kTimerConfig, [this](uint64_t value) { SetTimer(static_cast<uint32_t>(value)); });
  OnRead(kTimeCodeLow, [this] {
    const uint64_t code = TimeCode();
    // The high word is kept from the same moment as the low one. Were it read live, a wrap between
    // the two reads would pair a low word of 0xFFFFFFE8 with a high word of 1 instead of 0,
    // putting the code 2^32 too far ahead.
    latched_high_ = base::High32(code);
    return base::Low32(code);
  });
  OnRead(kTimeCodeHigh, [this] { return latched_high_; });
  // The count is the hardware's own: writes to it are lost.
  OnWrite(kTimeCodeLow, [](uint64_t) {});
  OnWrite(kTimeCodeHigh, [](uint64_t) {});
}

void IspTopLevel::InstallSources() {
  for (unsigned source = 0; source < kDataSources; ++source) {
    OnWrite(kGo[source], [this, source](uint64_t value) {
      // The word is stored before Start, so on_start already finds it in the register. A word
      // without the go bit is stored and starts nothing.
      Set(kGo[source], static_cast<uint32_t>(value));
      if ((value & kGoBit) != 0) {
        Start(source, static_cast<uint32_t>(value));
        // The go bit clears itself when the block takes the go, and stays set when the block
        // behind the source would not start.
        if (IsRunning(source)) {
          Word(kGo[source]) &= ~kGoBit;
        } else {
          Word(kGo[source]) |= kGoBit;
        }
      }
    });
  }
  OnRead(kBusyField, [this] { return Busy(kBusyField.offset); });
  OnRead(kBusyExtended, [this] { return Busy(kBusyExtended.offset); });
  // Only sources 0-21 show here; running_ also holds the later ones.
  OnRead(kBusySources, [this] { return running_ & base::LowBits(kFrontDataSources); });
  OnWrite(kBusyField, [](uint64_t) {});
  OnWrite(kBusyExtended, [](uint64_t) {});
  OnWrite(kBusySources, [](uint64_t) {});
}

void IspTopLevel::ClearBits(uint32_t offset, uint32_t bits) {
  Word(Register32{offset}) &= ~bits;
  UpdateLines();
}

void IspTopLevel::Raise(unsigned source, uint32_t bits) {
  if (source >= kSources) {
    Fail("the ISP has no interrupt source {}", source);
  }
  const Source& raised = kInterruptSources[source];
  // Bits outside the source's mask are dropped: source 9 has mask 0x1F, so raising 0xFF sets 0x1F.
  // The status latches even while the source is disabled, and the line then rises once the enable
  // bit is written.
  Word(Register32{raised.status}) |= bits & raised.mask;
  UpdateLines();
}

void IspTopLevel::RaiseStatus(uint32_t status, uint32_t bits) {
  // Each source on this status register takes the bits under its own mask. Bits that no source
  // claims are dropped, and an offset that is no status register changes nothing.
  for (unsigned source = 0; source < kSources; ++source) {
    if (kInterruptSources[source].status == status) {
      Raise(source, bits);
    }
  }
}

void IspTopLevel::RaiseAxiError(uint32_t offset, uint32_t bits) {
  if (std::find(std::begin(kAxiErrors), std::end(kAxiErrors), offset) == std::end(kAxiErrors)) {
    Fail("0x{:x} is not an AXI error register of the ISP", offset);
  }
  Word(Register32{offset}) |= bits;
}

void IspTopLevel::UpdateLines() {
  // The levels are collected first because two sources can share a line, such as 84. Setting the
  // line source by source would let an idle one pull down what the other holds up.
  std::array<bool, kLines> up{};
  for (const Source& source : kInterruptSources) {
    const uint32_t pending =
        Get(Register32{source.status}) & Get(Register32{source.enable}) & source.mask;
    up[source.line - kFirstLine] = up[source.line - kFirstLine] || pending != 0;
  }
  for (unsigned line = 0; line < kLines; ++line) {
    lines[line].Set(up[line]);
  }
}

uint64_t IspTopLevel::TimeCode() const {
  const uint32_t config = Get(kTimerConfig);
  if ((config & kTimerEnable) == 0) {
    return base_code_;
  }
  // With divider 2, 24,000 ticks since base_tick_ add 6,000 to the code.
  return base_code_ + ((clock_.Ticks() - base_tick_) >> kTimerDivider.Get(config));
}

void IspTopLevel::SetTimer(uint32_t value) {
  // Fold the count so far into the base, keeping the part of a divided tick already counted.
  const uint64_t now = clock_.Ticks();
  const uint32_t old = Get(kTimerConfig);
  if ((old & kTimerEnable) != 0) {
    const unsigned divider = kTimerDivider.Get(old);
    base_code_ += (now - base_tick_) >> divider;
    // With divider 2 and 10 ticks since the base, the code gains 2 and the base moves to 2 ticks
    // before now, so those 2 still count towards the next step.
    base_tick_ = now - ((now - base_tick_) & base::LowBits(divider));
  } else {
    // Ticks that passed while the timer was off must not count once it is enabled.
    base_tick_ = now;
  }
  // The new value goes in last, since the fold above needs the old divider and enable bit.
  Set(kTimerConfig, value);
}

void IspTopLevel::Start(unsigned source, uint32_t go) {
  Started& started = started_[source];
  // The second-bank field holds the destination bits already shifted down.
  started.field = kGoDestinations.Get(go) | (Get(kSecondDestinationField[source]) &
                                             static_cast<uint32_t>(kGoDestinations.Max()));
  started.extended = (Get(kExtendedDestination[source]) | Get(kSecondExtendedDestination[source])) &
                     kExtendedBusy.Mask();
  // The source is marked running before on_start is called, so a Refuse from inside that call can
  // take it out again, and the go handler then leaves the go bit set.
  running_ |= base::Bit64(source);
  clock_.Trace("isp", "source {} started: go 0x{:x}", source, go);
  if (on_start) {
    on_start(source, go);
  }
}

void IspTopLevel::Complete(unsigned source) {
  if (source >= kDataSources) {
    Fail("the ISP has no data source {}", source);
  }
  if (!IsRunning(source)) {
    Fail("data source {} was not started", source);
  }
  // The destinations stay in started_, but Busy looks only at running sources, so they stop
  // showing as busy here.
  running_ &= ~base::Bit64(source);
  if (source < kFrontDataSources) {
    Raise(kFrontSourceDone, base::Bit(source));
  } else {
    // The second status word counts from source 22, so source 30 sets bit 8.
    Raise(kBackSourceDone, base::Bit(source - kFrontDataSources));
  }
}

void IspTopLevel::Refuse(unsigned source) {
  if (source >= kDataSources) {
    Fail("the ISP has no data source {}", source);
  }
  // Unlike Complete, this accepts a source that is not running.
  running_ &= ~base::Bit64(source);
  started_[source] = {};
}

uint32_t IspTopLevel::Busy(uint32_t offset) const {
  uint32_t field = 0, extended = 0;
  // Destinations of all running sources are merged, so one shared by two sources stays busy until
  // both have ended.
  for (unsigned source = 0; source < kDataSources; ++source) {
    if (IsRunning(source)) {
      field |= started_[source].field;
      extended |= started_[source].extended;
    }
  }
  return offset == kBusyField.offset ? kFieldBusy(kBusyFieldDestinations.Get(field))
                                     : kExtendedBusy(extended);
}

void IspTopLevel::LosePower() {
  ForgetRegisters();
  // The identity is wired, not stored.
  Set(kIdentity, kChipIdentity);
  base_code_ = 0;
  // The timer is off after the wipe, so the code stays 0 until firmware enables it again.
  base_tick_ = clock_.Ticks();
  latched_high_ = 0;
  running_ = 0;
  started_ = {};
  // The status and enable words are already cleared, so this lowers whichever lines were still up.
  UpdateLines();
}

}  // namespace sim
