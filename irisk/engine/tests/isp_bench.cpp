/*
 * Decides by address who answers each bus access: one of two register-bank models, one of two DMA
 * engine models, the third bank, or the bus that was attached before. A command word written to an
 * engine's offset 0x54 runs at once, inside Store, so the source and destination registers have to
 * be written first. Decoded packets reach the banks through sBankModel's own Load and Store, and
 * so share table cursors and write counters with direct accesses. Complete updates the engine's
 * status before it raises the interrupt through the rig.
 */
#include "irisk/engine/tests/isp_bench.h"

#include <gtest/gtest.h>

#include <cstring>

namespace irisk::bench {

namespace {

constexpr uint64_t kBankBase[2] = {0x2'2B80'0000, 0x2'2B90'0000};
constexpr uint64_t kEngineBase[2] = {0x2'2BAC'4000, 0x2'2BAC'6000};
constexpr uint32_t kEngineBytes = 0x100;
constexpr int kEngineInterrupt[2] = {20, 21};

// Each table owns two neighbouring registers, control at its port and data 4 bytes on. `data` is
// assigned only on a match, so callers look at it only after ruling out kNone.
uint32_t TableOfPort(uint32_t offset, bool& data) {
  for (uint32_t t = 0; t < regmap::kTableCount; ++t) {
    if (regmap::kMemTables[t].port == offset || regmap::kMemTables[t].port + 4 == offset) {
      data = regmap::kMemTables[t].port != offset;
      return t;
    }
  }
  return regmap::kNone;
}

}  // namespace

sBankModel::sBankModel() {
  for (uint32_t t = 0; t < regmap::kTableCount; ++t) {
    tables[t].resize(regmap::kMemTables[t].totalWords);
  }
}

// A table port as the hardware has it: the control register holds the word index (bits 0-15) and
// the copy (bits 24-31, 0 for all); each data access moves one word and advances the index,
// wrapping after the copy's last word. Reads with copy 0 come from copy 1.
uint32_t sBankModel::Load(uint32_t offset) {
  bool data = false;
  const uint32_t t = TableOfPort(offset, data);
  if (t == regmap::kNone) {
    return words[offset / 4];
  }
  if (!data) {
    // Bit 16 is set in every readout: index 5 with copy 2 selected reads as 0x02010005.
    return index[t] | 1u << 16 | copySelect[t] << 24;
  }
  const regmap::sIspMemTable& d = regmap::kMemTables[t];
  const uint32_t value = Copy(t, copySelect[t] == 0 ? 1 : copySelect[t])[index[t]];
  index[t] = (index[t] + 1) % d.wordsPerCopy;
  return value;
}

void sBankModel::Store(uint32_t offset, uint32_t value) {
  bool data = false;
  const uint32_t t = TableOfPort(offset, data);
  if (t == regmap::kNone) {
    words[offset / 4] = value;
    ++registerWrites;
    return;
  }
  const regmap::sIspMemTable& d = regmap::kMemTables[t];
  if (!data) {
    index[t] = value & 0xFFFF;
    copySelect[t] = value >> 24;
    // These checks report a bad selection but keep it; the bound is tested again at the data port,
    // before the index is used for a write.
    EXPECT_LT(index[t], d.wordsPerCopy);
    EXPECT_LE(copySelect[t], d.copies);
    return;
  }
  if (index[t] >= d.wordsPerCopy) {
    ADD_FAILURE() << "a write to table " << t << " at word " << index[t] << ", past its "
                  << d.wordsPerCopy;
    return;
  }
  ++tableWrites;
  for (uint32_t copy = 1; copy <= d.copies; ++copy) {
    if (copySelect[t] == 0 || copySelect[t] == copy || d.copies == 1) {
      Copy(t, copy)[index[t]] = value;
    }
  }
  index[t] = (index[t] + 1) % d.wordsPerCopy;
}

// next_ takes the attached bus before the body attaches this one; the other way round, forwarded
// accesses would come straight back here.
CIspBench::CIspBench(vrm::CNativeRig& rig) : rig_(rig), next_(base::port::AttachedBus()) {
  base::port::AttachBus(this);
}

// Puts the earlier bus back, so buses have to be taken down in the reverse order of attaching, and
// next_ must outlive the bench.
CIspBench::~CIspBench() { base::port::AttachBus(&next_); }

uint64_t CIspBench::Load(uint64_t address, unsigned bytes) {
  if (address >= sim::ThirdBank::base() &&
      address < sim::ThirdBank::base() + sim::ThirdBank::bytes()) {
    return third.Read(address - sim::ThirdBank::base(), bytes);
  }
  for (uint32_t n = 0; n < 2; ++n) {
    if (address >= kBankBase[n] && address < kBankBase[n] + regmap::kRegisterSpaceBytes) {
      EXPECT_EQ(bytes, 4u);
      return bank[n].Load(static_cast<uint32_t>(address - kBankBase[n]));
    }
    if (address >= kEngineBase[n] && address < kEngineBase[n] + kEngineBytes) {
      return EngineLoad(n, static_cast<uint32_t>(address - kEngineBase[n]));
    }
  }
  return next_.Load(address, bytes);
}

void CIspBench::Store(uint64_t address, unsigned bytes, uint64_t value) {
  if (address >= sim::ThirdBank::base() &&
      address < sim::ThirdBank::base() + sim::ThirdBank::bytes()) {
    third.Write(address - sim::ThirdBank::base(), bytes, value);
    return;
  }
  for (uint32_t n = 0; n < 2; ++n) {
    if (address >= kBankBase[n] && address < kBankBase[n] + regmap::kRegisterSpaceBytes) {
      EXPECT_EQ(bytes, 4u);
      bank[n].Store(static_cast<uint32_t>(address - kBankBase[n]), static_cast<uint32_t>(value));
      return;
    }
    if (address >= kEngineBase[n] && address < kEngineBase[n] + kEngineBytes) {
      EngineStore(n, static_cast<uint32_t>(address - kEngineBase[n]), static_cast<uint32_t>(value));
      return;
    }
  }
  next_.Store(address, bytes, value);
}

uint32_t CIspBench::EngineLoad(uint32_t which, uint32_t offset) {
  const sEngineModel& e = engine[which];
  switch (offset) {
    case 0x04:
      return e.interruptStatus;
    case 0x08:
      return e.enable;
    case 0x0C:
      // The completion count shows modulo 64: 65 completions with queueState 2 read as 0x00010002.
      return (e.queueState & 0x3F) | (e.completions % 64) << 16;
    default:
      return 0;
  }
}

void CIspBench::EngineStore(uint32_t which, uint32_t offset, uint32_t value) {
  sEngineModel& e = engine[which];
  switch (offset) {
    case 0x04:
      e.interruptStatus &= ~value;
      break;
    case 0x08:
      e.enable = value;
      break;
    case 0x24:
    case 0x28:
    case 0x2C:
    case 0x30:
      e.windows[(offset - 0x24) / 4] = value;
      break;
    case 0x44:
      e.destinationLow = value;
      break;
    case 0x4C:
      e.sourceLow = value;
      break;
    case 0x54:
      Run(which, value);
      break;
    default:
      break;
  }
}

bool CIspBench::Place(uint64_t offset, bool window1, uint32_t& which, uint32_t& at) const {
  which = window1 ? 1 : 0;
  at = static_cast<uint32_t>(offset);
  return at < regmap::kRegisterSpaceBytes;
}

// Command word: bit 0 start, bit 1 readback, bit 2 memory copy, bit 4 notify, bits 8-29 length
// (words for packet lists, bytes for a copy).
void CIspBench::Run(uint32_t which, uint32_t command) {
  sEngineModel& e = engine[which];
  if ((command & 1) == 0) {
    return;
  }
  // A refused command is only counted: nothing is copied or decoded, and no completion follows,
  // even if it asks for one.
  if (e.queueState == 0) {
    ++e.refused;
    return;
  }
  ++e.commands;
  // Command 0xC11, for example, starts a list of 12 words and asks for a notification.
  const uint32_t length = command >> 8 & 0x3FFFFF;
  const bool readback = (command & 2) != 0;
  if ((command & 4) != 0) {
    std::memcpy(Memory(e.destinationLow), Memory(e.sourceLow), length);
  } else {
    readback ? ++e.readbacks : 0;
    const uint32_t* at = Memory(e.sourceLow);
    const uint32_t* end = at + length;
    while (at < end) {
      ++e.packets;
      if ((*at & 7) == 7) {
        RunGeneric(at, readback);
      } else {
        RunClassic(at, readback);
      }
    }
    EXPECT_EQ(at, end) << "a packet ran past its list";
  }
  if ((command & 0x10) != 0) {
    ++e.held;
    if (!e.hold) {
      // Passes the whole held count, so commands held earlier complete together with the first
      // notifying one that runs after hold is cleared.
      Complete(which, e.held);
    }
  }
}

void CIspBench::Complete(uint32_t which, uint32_t count) {
  sEngineModel& e = engine[which];
  // `count` must not exceed held, which is unsigned and would wrap.
  e.held -= count;
  e.completions += count;
  e.interruptStatus |= 1;
  rig_.Interrupt(kEngineInterrupt[which]);
}

// Classic: bit 0 advance, bit 1 a flag, bits 2-17 the register offset, bits 18-29 words - 1,
// bit 30 window 1, bit 31 base 1. The data words follow the header.
void CIspBench::RunClassic(const uint32_t*& at, bool readback) {
  const uint32_t header = *at++;
  const bool advance = (header & 1) != 0;
  const uint32_t words = (header >> 18 & 0xFFF) + 1;
  EXPECT_EQ(header >> 31, 0u) << "the face-detection bank is not modelled";
  EXPECT_FALSE(readback) << "classic packets are written, not read back, here";
  uint32_t which = 0, offset = 0;
  // The mask leaves the offset in place as a byte offset, so no shift is needed: header 0x00081001
  // writes three words to 0x1000, 0x1004 and 0x1008.
  ASSERT_TRUE(Place(header & 0x3FFFC, (header >> 30 & 1) != 0, which, offset));
  for (uint32_t n = 0; n < words; ++n) {
    // Without advance every word goes to the same register, which is how a table's data port is
    // filled: the port moves its own index.
    bank[which].Store(offset + (advance ? n * 4 : 0), at[n]);
  }
  at += words;
}

// Generic: word 0 bits 0-2 = 7, bit 14 source advances, 15 destination advances, 16 source is a
// register, 17 destination is a register, 18/19 source window 1 / base 1, 20 source in memory,
// 21/22 destination window 1 / base 1, 23 destination in memory, 24-31 source bits 0-7; word 1
// source bits 8-35 and destination bits 0-3; word 2 destination bits 4-35; word 3 bytes. Under a
// readback, a memory-to-register packet runs the other way: the register's words go to memory.
void CIspBench::RunGeneric(const uint32_t*& at, bool readback) {
  const uint32_t w0 = at[0], w1 = at[1], w2 = at[2], bytes = at[3];
  // Moved ahead of the checks: a failed ASSERT returns from here, and Run would otherwise decode
  // the same packet again without end.
  at += 4;
  // Widening before the shift keeps bits 32-35. Source 0x123456789 is split into 0x89 in word 0
  // and 0x1234567 in word 1.
  const uint64_t source = (w0 >> 24) | uint64_t{w1 & 0xFFFFFFF} << 8;
  const uint64_t destination = (w1 >> 28) | uint64_t{w2} << 4;
  const bool sourceAdvances = (w0 >> 14 & 1) != 0;
  const bool destinationAdvances = (w0 >> 15 & 1) != 0;
  ASSERT_EQ(w0 >> 16 & 1, 0u) << "only memory sources are modelled";
  ASSERT_EQ(w0 >> 17 & 1, 1u) << "only register destinations are modelled";
  ASSERT_EQ(w0 >> 20 & 1, 1u);
  ASSERT_EQ(w0 >> 22 & 1, 0u) << "the face-detection bank is not modelled";
  EXPECT_EQ(bytes % 4, 0u);
  uint32_t which = 0, offset = 0;
  ASSERT_TRUE(Place(destination, (w0 >> 21 & 1) != 0, which, offset));
  uint32_t* memory = Memory(source);
  for (uint32_t n = 0; n < bytes / 4; ++n) {
    const uint32_t reg = offset + (destinationAdvances ? n * 4 : 0);
    // A source that stays put fills all the registers from one word; under a readback that word
    // ends up with the last register read.
    uint32_t& word = memory[sourceAdvances ? n : 0];
    if (readback) {
      word = bank[which].Load(reg);
    } else {
      bank[which].Store(reg, word);
    }
  }
}

}  // namespace irisk::bench
