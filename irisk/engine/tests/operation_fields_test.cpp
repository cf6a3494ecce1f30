// Every field of the correlation and resolution-key records, one at a time, from the record to the
// bank: the pass's packets run on the bench's PIO model, and the block's registers must differ
// from those of an empty record in exactly the field's register bits. The rows below are the
// records' register tables written out again, apart from the passes' own tables; bits of a record
// that no row names must reach no register.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <span>
#include <vector>

#include "irisk/engine/CIspOperationNccWexa.h"
#include "irisk/engine/CIspOperationResKeyWexa.h"
#include "irisk/engine/tests/engine_fixture.h"
#include "vrm/channel/CSharedMemory.h"

namespace irisk {
namespace {

using namespace engine_test;

/// Record bits [bit, bit + bits) of the little-endian field at byte `offset` go to register bits
/// from `to` of each register listed.
struct sRow {
  uint32_t offset;
  uint32_t bit;
  uint32_t bits;
  std::vector<std::pair<uint32_t, uint32_t>> to;  // register offset from the block, first bit
};

std::vector<sRow> NccRows() {
  std::vector<sRow> rows = {
      {0, 0, 13, {{0x00, 0}}},    {0, 14, 17, {{0x00, 14}}},  {4, 0, 2, {{0x04, 0}}},
      {8, 0, 32, {{0x14, 0}}},    {16, 0, 2, {{0x28, 0}}},    {20, 0, 1, {{0x30, 0}}},
      {20, 1, 3, {{0x30, 1}}},    {20, 8, 1, {{0x30, 8}}},    {24, 0, 10, {{0x34, 16}}},
      {26, 0, 10, {{0x34, 0}}},   {108, 0, 5, {{0x8C, 0}}},   {108, 16, 3, {{0x8C, 16}}},
      {108, 19, 1, {{0x8C, 20}}}, {112, 0, 16, {{0x90, 0}}},  {112, 24, 1, {{0x90, 24}}},
      {116, 0, 4, {{0x94, 0}}},   {120, 0, 2, {{0x98, 0}}},   {120, 16, 1, {{0x98, 16}}},
      {124, 0, 13, {{0x9C, 0}}},  {126, 0, 16, {{0x9C, 16}}}, {128, 0, 32, {{0xA0, 0}}},
      {132, 0, 32, {{0xA4, 0}}},  {136, 0, 11, {{0xA8, 0}}},
  };
  for (uint32_t n = 0; n < 20; ++n) {
    rows.push_back({28 + 4 * n, 0, 32, {{0x38 + 4 * n, 0}}});
  }
  for (uint32_t n = 0; n < 7; ++n) {
    rows.push_back({140 + 4 * n, 0, 32, {{0xAC + 4 * n, 0}}});
  }
  return rows;
}

std::vector<sRow> ResKeyRows() {
  std::vector<sRow> rows = {
      {4, 0, 13, {{0x00, 0}, {0x130, 0}, {0x28, 0}}},
      {8, 0, 13, {{0x00, 16}, {0x130, 16}, {0x28, 16}}},
      {8, 13, 1, {{0x28, 29}}},
      {68, 0, 11, {{0x34, 0}}},
      {70, 0, 12, {{0x34, 16}}},
      {72, 0, 9, {{0x38, 0}}},
      {74, 0, 10, {{0x38, 16}}},
      {126, 0, 10, {{0x108, 0}}},
      {128, 0, 10, {{0x108, 10}}},
      {128, 10, 4, {{0x10C, 0}}},
      {132, 0, 20, {{0x110, 0}}},
      {136, 0, 11, {{0x114, 0}}},
      {140, 0, 11, {{0x11C, 0}}},
      {142, 0, 12, {{0x11C, 16}}},
      {144, 0, 12, {{0x120, 0}}},
      {146, 0, 13, {{0x120, 16}}},
      {148, 0, 7, {{0x124, 0}}},
      {150, 0, 7, {{0x124, 8}}},
  };
  // +60 to +0x20 and +64 to +0x24, piece by piece: first record bit, bits, first register bit.
  const uint32_t control[][3] = {{0, 1, 0},   {1, 1, 3},   {2, 2, 4},   {4, 1, 6},
                                 {5, 4, 8},   {9, 1, 14},  {10, 1, 16}, {11, 2, 17},
                                 {13, 2, 19}, {15, 1, 24}, {16, 1, 25}, {17, 3, 28}};
  for (const auto& [from, bits, to] : control) {
    rows.push_back({60, from, bits, {{0x20, to}}});
  }
  const uint32_t filter[][3] = {{0, 2, 0},   {2, 1, 4},   {3, 3, 8},   {6, 2, 11}, {8, 2, 13},
                                {10, 1, 16}, {11, 1, 17}, {12, 1, 20}, {13, 6, 21}};
  for (const auto& [from, bits, to] : filter) {
    rows.push_back({64, from, bits, {{0x24, to}}});
  }
  for (uint32_t n = 0; n < 25; ++n) {
    rows.push_back({76 + 2 * n, 0, 16, {{0x3C + 4 * n, 0}}});
  }
  return rows;
}

void SetBits(std::span<uint8_t> record, uint32_t offset, uint32_t bit, uint32_t bits) {
  for (uint32_t b = bit; b < bit + bits; ++b) {
    record[offset + b / 8] |= static_cast<uint8_t>(1u << (b % 8));
  }
}

uint32_t Mask(uint32_t bits, uint32_t shift) {
  return static_cast<uint32_t>(((uint64_t{1} << bits) - 1) << shift);
}

class OperationFields : public EngineServer {
 protected:
  ~OperationFields() override { vrm::CSharedMemory::instance->Free(memory_.data(), 0); }

  /// The block's registers in bank 0 after the pass's packets ran, the table ports left out.
  template <typename Operation, typename Record>
  std::map<uint32_t, uint32_t> Registers(std::span<const uint8_t> bytes, uint32_t base,
                                         uint32_t length) {
    Record record;
    std::memcpy(&record, bytes.data(), sizeof(record));
    Operation op("Fields", nullptr, &record, memory_.data(), static_cast<uint32_t>(memory_.size()));
    op.WriteRegisterFromPIO(0);
    std::map<uint32_t, uint32_t> words;
    for (uint32_t offset = 0; offset < length; offset += 4) {
      bool port = false;
      for (const regmap::sIspMemTable& table : regmap::kMemTables) {
        port = port || base + offset == table.port || base + offset == table.port + 4;
      }
      if (!port) {
        words[offset] = bench_.bank[0].words[(base + offset) / 4];
      }
    }
    return words;
  }

  /// Checks each row against an empty record, then the bits that no row names.
  template <typename Operation, typename Record>
  void Check(const std::vector<sRow>& rows, uint32_t base, uint32_t length, uint32_t fieldBytes) {
    std::vector<uint8_t> empty(sizeof(Record));
    const std::map<uint32_t, uint32_t> before = Registers<Operation, Record>(empty, base, length);
    std::vector<uint8_t> named(sizeof(Record));
    for (const sRow& row : rows) {
      std::vector<uint8_t> record(sizeof(Record));
      SetBits(record, row.offset, row.bit, row.bits);
      SetBits(named, row.offset, row.bit, row.bits);
      std::map<uint32_t, uint32_t> expected = before;
      for (const auto& [reg, shift] : row.to) {
        expected[reg] |= Mask(row.bits, shift);
      }
      EXPECT_EQ((Registers<Operation, Record>(record, base, length)), expected)
          << "record +" << row.offset << " bits " << row.bit << "-" << row.bit + row.bits - 1;
    }
    std::vector<uint8_t> unnamed(sizeof(Record));
    for (uint32_t n = 0; n < fieldBytes; ++n) {
      unnamed[n] = static_cast<uint8_t>(~named[n]);
    }
    EXPECT_EQ((Registers<Operation, Record>(unnamed, base, length)), before)
        << "bits that no row names";
  }

  std::span<uint8_t> memory_{static_cast<uint8_t*>(vrm::CSharedMemory::instance->Malloc(
                                 CIspOperationNccWexa::sharedMemorySize(), 0x464C4453)),
                             CIspOperationNccWexa::sharedMemorySize()};
};

TEST_F(OperationFields, EachCorrelationFieldReachesItsOwnRegisterBitsAndNoOthers) {
  constexpr uint32_t kBase = 0x88000;
  std::vector<uint8_t> empty(sizeof(sCIspGeneralProcessGCPrimConf_NCC));
  const std::map<uint32_t, uint32_t> before =
      Registers<CIspOperationNccWexa, sCIspGeneralProcessGCPrimConf_NCC>(empty, kBase, 204);
  // An empty record still sets bit 0 of +0x08 and +0x0C and bit 1 of +0x24.
  for (const auto& [offset, word] : before) {
    const uint32_t set = offset == 0x08 || offset == 0x0C ? 1 : offset == 0x24 ? 2 : 0;
    EXPECT_EQ(word, set) << "+0x" << std::hex << offset;
  }
  Check<CIspOperationNccWexa, sCIspGeneralProcessGCPrimConf_NCC>(NccRows(), kBase, 204, 168);
}

TEST_F(OperationFields, EachResolutionKeyFieldReachesItsOwnRegisterBitsAndNoOthers) {
  constexpr uint32_t kBase = 0x80000;
  using Record = sCIspGeneralProcessGCPrimConf_KostrelResKey;
  std::vector<uint8_t> empty(sizeof(Record));
  const std::map<uint32_t, uint32_t> before =
      Registers<CIspOperationResKeyWexa, Record>(empty, kBase, 340);
  // An empty record still sets bit 0 of +0x04 and +0x12C.
  for (const auto& [offset, word] : before) {
    EXPECT_EQ(word, offset == 0x04 || offset == 0x12C ? 1u : 0u) << "+0x" << std::hex << offset;
  }
  Check<CIspOperationResKeyWexa, Record>(ResKeyRows(), kBase, 340, 152);
}

}  // namespace
}  // namespace irisk
