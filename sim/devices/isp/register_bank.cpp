/*
 * Models one bank of 32-bit registers plus the memories behind its table ports. Every register
 * access turns its byte offset into a word number, then looks that word up in a layout built once
 * from the map's tables and used by both banks. Plain words live in one flat array, while a port
 * word leads to a table's own memory through an index that each data access steps. Power gating is
 * tested before the port lookup, so an access while the domain is off leaves the ports as they
 * were. Peek, Table and StoreResult give other code a way in that steps no index.
 */
#include "sim/devices/isp/register_bank.h"

#include <algorithm>

#include "irisk/board.h"
#include "irisk/regmap/bank_description.h"
#include "sim/core/error.h"

namespace sim {
namespace {

namespace bank = irisk::regmap::bank;

// The header's 0x98000 bytes make 0x26000 words, so each per-word vector below has 155648 entries
// and is indexed by byte offset / 4.
constexpr uint32_t kWords = bank::kModelledBytes / 4;
constexpr int16_t kNoTable = -1;
constexpr int16_t kNotShared = -1;

constexpr base::Field kPortIndex{.shift = 0, .width = 16};
constexpr base::Field kPortIncrements{.shift = 16, .width = 1};
constexpr base::Field kPortCopy{.shift = 24, .width = 8};

/// What each word of a bank is, worked out once from the map's description.
struct Layout {
  // The table's number in kTablePorts; a port's two words carry the same number, and the accessors
  // tell them apart by comparing the offset with the port's start.
  std::vector<int16_t> port = std::vector<int16_t>(kWords, kNoTable);  // control and data words
  std::vector<int16_t> shared = std::vector<int16_t>(kWords, kNotShared);
  std::vector<bool> gated = std::vector<bool>(kWords, false);
  std::vector<bool> result = std::vector<bool>(kWords, false);
  std::vector<bool> gated_table = std::vector<bool>(std::size(bank::kTablePorts), false);
  // UINT32_MAX marks a word that no run of registers covers. Such a word also stays ungated, so it
  // reads and writes as plain storage.
  std::vector<uint32_t> section = std::vector<uint32_t>(kWords, UINT32_MAX);
};

bool IsGatedSection(uint32_t section) {
  return std::ranges::find(bank::kGatedSections, section) != std::end(bank::kGatedSections);
}

Layout MakeLayout() {
  Layout layout;
  for (const bank::Registers& run : bank::kRegisters) {
    for (uint32_t word = run.start / 4; word < (run.start + run.bytes) / 4; ++word) {
      layout.section[word] = run.section;
      layout.gated[word] = IsGatedSection(run.section);
    }
  }
  for (size_t table = 0; table < std::size(bank::kTablePorts); ++table) {
    const bank::TablePort& port = bank::kTablePorts[table];
    for (const uint32_t word : {port.port / 4, port.port / 4 + 1}) {
      // A word can name one table only, so a second claim on it has to stop here; otherwise the
      // later table would silently take over the earlier one's port.
      if (layout.port[word] != kNoTable) {
        Fail("the register map puts the ports of tables {} and {} on one register",
             layout.port[word], table);
      }
      layout.port[word] = static_cast<int16_t>(table);
    }
    layout.gated_table[table] = IsGatedSection(port.section);
  }
  for (size_t n = 0; n < std::size(bank::kShared); ++n) {
    const bank::SharedRegisters& shared = bank::kShared[n];
    for (uint32_t word = shared.start / 4; word < (shared.start + shared.bytes) / 4; ++word) {
      layout.shared[word] = static_cast<int16_t>(n);
    }
  }
  for (const bank::ResultRange& range : bank::kResults) {
    for (uint32_t word = range.start / 4; word < (range.start + range.bytes) / 4; ++word) {
      layout.result[word] = true;
    }
  }
  return layout;
}

// Built at the first call and kept for the whole run. The constructor does not call it, so an
// overlap of ports in the map shows up at the first register access.
const Layout& TheLayout() {
  static const Layout layout = MakeLayout();
  return layout;
}

uint32_t EntryMask(uint32_t table) {
  return static_cast<uint32_t>(base::LowBits(bank::kTablePorts[table].bits));
}

}  // namespace

RegisterBank::RegisterBank(Clock& clock, unsigned number)
    : clock_(clock), number_(number), words_(kWords, 0), ports_(std::size(bank::kTablePorts)) {
  for (size_t table = 0; table < ports_.size(); ++table) {
    const bank::TablePort& port = bank::kTablePorts[table];
    // Copies lie end to end, so a table of 256 words in 2 copies takes 512 entries. Nothing
    // resizes this memory later, which is what lets Table hand out spans into it.
    ports_[table].memory.assign(size_t{port.words} * port.copies, 0);
  }
}

uint32_t RegisterBank::WordIndex(uint64_t offset, unsigned bytes, const char* access) const {
  // The bound is tested on the 64-bit offset, before the narrowing below, so a huge offset cannot
  // wrap round to a valid word.
  if (bytes != 4 || offset % 4 != 0 || offset >= bank::kModelledBytes) {
    Fail("ISP bank {}: a {}-byte {} at {:#x}; its registers take aligned 32-bit accesses", number_,
         bytes, access, offset);
  }
  return static_cast<uint32_t>(offset / 4);
}

uint64_t RegisterBank::Read(uint64_t offset, unsigned bytes) {
  const uint32_t word = WordIndex(offset, bytes, "read");
  const Layout& layout = TheLayout();
  // This has to come before the port lookup: a read of a gated table's data register returns 0
  // without stepping its index.
  if (!gated_on_ && layout.gated[word]) {
    return 0;
  }
  if (const int16_t table = layout.port[word]; table != kNoTable) {
    return ReadPort(table, bank::kTablePorts[table].port == offset);
  }
  return words_[word];
}

void RegisterBank::Write(uint64_t offset, unsigned bytes, uint64_t value) {
  const uint32_t word = WordIndex(offset, bytes, "write");
  const Layout& layout = TheLayout();
  if (!gated_on_ && layout.gated[word]) {
    Fail("ISP bank {}: write of {:#x} at {:#x}, in section {}, while power domain {} is off",
         number_, value, offset, layout.section[word], irisk::board::kGatedPowerDomain);
  }
  // The clash is only traced. The write then goes ahead like any other.
  if (const int16_t shared = layout.shared[word]; shared != kNotShared) {
    clock_.Trace("isp", "bank {}: {:#x} written with {:#x}, a register that two blocks claim: {}",
                 number_, offset, value, bank::kShared[shared].why);
  }
  if (const int16_t table = layout.port[word]; table != kNoTable) {
    WritePort(table, bank::kTablePorts[table].port == offset, static_cast<uint32_t>(value));
  } else {
    words_[word] = static_cast<uint32_t>(value);
  }
}

// Copy selects are 1-based, and 0 reads the same place as 1. With 256 words a copy, select 2 and
// index 5 give slot 256 + 5 = 261.
uint32_t RegisterBank::ReadSlot(uint32_t table) const {
  const Port& port = ports_[table];
  const uint32_t copy = std::max<uint32_t>(port.copy, 1);
  return (copy - 1) * bank::kTablePorts[table].words + port.index;
}

void RegisterBank::Advance(uint32_t table) {
  Port& port = ports_[table];
  // Testing for equality is enough because WritePort admits no index at or past the table's
  // length. The step does not depend on the increments flag.
  if (++port.index == bank::kTablePorts[table].words) {
    port.index = 0;
  }
}

uint32_t RegisterBank::ReadPort(uint32_t table, bool control) {
  const Port& port = ports_[table];
  if (control) {
    return kPortIndex(port.index) | kPortIncrements(port.increments) | kPortCopy(port.copy);
  }
  const uint32_t value = port.memory[ReadSlot(table)];
  Advance(table);
  return value;
}

void RegisterBank::WritePort(uint32_t table, bool control, uint32_t value) {
  Port& port = ports_[table];
  const bank::TablePort& layout = bank::kTablePorts[table];
  if (control) {
    const uint32_t index = kPortIndex.Get(value);
    const uint32_t copy = kPortCopy.Get(value);
    // Both range checks come before the port is changed, so index and copy stay within the table's
    // memory for every later data access.
    if (index >= layout.words) {
      Fail("ISP bank {}: the port of table {} set to word {}, past its {} words", number_, table,
           index, layout.words);
    }
    if (copy > layout.copies) {
      Fail("ISP bank {}: the port of table {} selects copy {}, of {}", number_, table, copy,
           layout.copies);
    }
    port.index = index;
    port.increments = kPortIncrements.Get(value) != 0;
    port.copy = copy;
    return;
  }
  // Bits above the table's width are dropped on the way in: a 10-bit table given 0xFFFF keeps
  // 0x3FF.
  const uint32_t entry = value & EntryMask(table);
  // For a nonzero select the slot that a read takes is also the one to write. Select 0 differs, as
  // it reads copy 1 but writes the entry into every copy.
  if (port.copy != 0) {
    port.memory[ReadSlot(table)] = entry;
  } else {
    for (uint32_t copy = 0; copy < layout.copies; ++copy) {
      port.memory[copy * layout.words + port.index] = entry;
    }
  }
  Advance(table);
}

// Gives what Read would return, but leaves the index alone, so a model can look at a data register
// without upsetting software that is streaming through the port.
uint32_t RegisterBank::Peek(uint32_t offset) const {
  const uint32_t word = WordIndex(offset, 4, "look");
  const Layout& layout = TheLayout();
  if (!gated_on_ && layout.gated[word]) {
    return 0;
  }
  if (const int16_t table = layout.port[word]; table != kNoTable) {
    const Port& port = ports_[table];
    return bank::kTablePorts[table].port == offset
               ? kPortIndex(port.index) | kPortIncrements(port.increments) | kPortCopy(port.copy)
               : port.memory[ReadSlot(table)];
  }
  return words_[word];
}

std::span<uint32_t> RegisterBank::Table(uint32_t table, uint32_t copy) {
  // The table number is tested first, since the last condition indexes kTablePorts with it.
  if (table >= ports_.size() || copy == 0 || copy > bank::kTablePorts[table].copies) {
    Fail("ISP bank {}: there is no copy {} of table {}", number_, copy, table);
  }
  const uint32_t words = bank::kTablePorts[table].words;
  // The span points into the bank's own memory: entries stored through it change the table
  // directly, without the width mask or the power test that port writes go through.
  return std::span(ports_[table].memory).subspan((copy - 1) * words, words);
}

void RegisterBank::StoreResult(uint32_t offset, uint32_t value) {
  const uint32_t word = WordIndex(offset, 4, "result");
  if (!TheLayout().result[word]) {
    Fail("ISP bank {}: {:#x} lies in no result range, so the hardware does not write it", number_,
         offset);
  }
  // A result for a gated register is dropped quietly while the domain is off, where a write by
  // software would fail the run.
  if (gated_on_ || !TheLayout().gated[word]) {
    words_[word] = value;
  }
}

// Clears registers, table memories and port states together, so a port comes back at word 0 with
// copy select 0. With `gated_only` the other sections keep their contents.
void RegisterBank::Forget(bool gated_only) {
  const Layout& layout = TheLayout();
  for (uint32_t word = 0; word < kWords; ++word) {
    if (!gated_only || layout.gated[word]) {
      words_[word] = 0;
    }
  }
  for (size_t table = 0; table < ports_.size(); ++table) {
    if (!gated_only || layout.gated_table[table]) {
      Port& port = ports_[table];
      std::ranges::fill(port.memory, 0);
      port.index = 0;
      port.increments = false;
      port.copy = 0;
    }
  }
}

void RegisterBank::SetGatedPower(bool on) {
  // Only the step from on to off clears anything; repeating either state has no effect on the
  // contents.
  if (gated_on_ && !on) {
    Forget(true);
  }
  gated_on_ = on;
}

void RegisterBank::LosePower() {
  Forget(false);
  gated_on_ = true;
}

}  // namespace sim
