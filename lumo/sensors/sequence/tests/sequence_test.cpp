// The program words and result words of a sequence on each bus, against the words that the SPI
// and I2C buses must see.

#include "lumo/sensors/sequence/sequence.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumo {
namespace {

constexpr uint32_t kS = IOSMBDevice::kStart;
constexpr uint32_t kP = IOSMBDevice::kStop;
constexpr uint32_t kR = IOSMBDevice::kRead;

// By default `data` is the value itself; a test that passes the address of its bytes gives 0 for
// `flags`.
SequenceStep Step(SequenceStep::Operation op, uint64_t data, uint16_t length = 0,
                  uint8_t flags = SequenceStep::kInline) {
  return {.data = data, .length = length, .operation = op, .flags = flags};
}

// The filler shows up in a comparison when BuildProgram leaves a counted word unwritten, and the
// vector's size checks CountProgramWords as well.
std::vector<uint32_t> Program(const BusEncoder& bus, std::span<const SequenceStep> steps,
                              const BusSettings& settings) {
  std::vector<uint32_t> words(bus.CountProgramWords(steps, settings), 0xCCCCCCCC);
  bus.BuildProgram(steps, settings, words);
  return words;
}

// Bit 7 marks a read on this chip: register 0x12 is read as 0x92, while 0xF4 is written as 0x74.
// The readMask of 0 lets all bits through.
constexpr BusSettings kSpiChip{.registerBytes = 1, .writeMask = 0x7F, .readBits = 0x80};

TEST(SpiSequence, ReadsTakeDummyWordsOfTheWordSize) {
  const SequenceStep steps[] = {Step(SequenceStep::kRegisterRead, 0x12),
                                Step(SequenceStep::kRead, 0, 6)};
  const SpiEncoder bits16(2);
  EXPECT_EQ(Program(bits16, steps, kSpiChip),
            (std::vector<uint32_t>{0x92, 0xFFFF, 0xFFFF, 0xFFFF}));
  EXPECT_EQ(bits16.CountResultWords(steps, kSpiChip), 3u);
  const SpiEncoder bits32(4);
  // Six bytes fill one 4-byte word and half of a second, so the read takes two.
  EXPECT_EQ(Program(bits32, steps, kSpiChip).size(), 1u + 2u);
  BusSettings zeros = kSpiChip;
  // Only the dummy words change; the register word stays 0x92.
  zeros.fillChoice = 1;
  EXPECT_EQ(Program(SpiEncoder(1), steps, zeros), (std::vector<uint32_t>{0x92, 0, 0, 0, 0, 0, 0}));

  // Only the read's words are results, each giving its low bytes.
  const uint32_t results[] = {0x2211, 0x4433, 0x6655};
  uint8_t out[6] = {};
  EXPECT_EQ(bits16.Unpack(steps, kSpiChip, results, out), 6u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6),
            (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
}

TEST(SpiSequence, WritesGoAsWordsOfTheirBytesAndRegisterWritesAreMasked) {
  const uint8_t data[] = {0x01, 0x02, 0x03};
  const SequenceStep steps[] = {Step(SequenceStep::kRegisterWrite, 0xF4),
                                Step(SequenceStep::kWrite, reinterpret_cast<uintptr_t>(data), 3, 0),
                                Step(SequenceStep::kMarkA, 0)};
  EXPECT_EQ(Program(SpiEncoder(1), steps, kSpiChip),
            (std::vector<uint32_t>{0x74, 0x01, 0x02, 0x03}));
  // The third byte gets a word to itself with its upper byte zero, and the mark adds nothing.
  EXPECT_EQ(Program(SpiEncoder(2), steps, kSpiChip), (std::vector<uint32_t>{0x74, 0x0201, 0x03}));
  EXPECT_EQ(SpiEncoder(1).CountResultWords(steps, kSpiChip), 0u);
}

constexpr uint8_t kChip = 0x0C;
// The shift binds before the OR, so this is 0x100 | 0x18 = 0x118.
constexpr uint32_t kW = kS | kChip << 1;

TEST(I2cSequence, ARegisterReadThenAReadIsAddressRegisterRepeatedStartAndCount) {
  const BusSettings settings{.registerBytes = 1};
  const SequenceStep steps[] = {Step(SequenceStep::kRegisterRead, 0x10),
                                Step(SequenceStep::kRead, 0, 6)};
  const IOSMBDevice chip(kChip);
  // The register write stays open: the read begins with a repeated start, 0x119, and only the last
  // word carries the stop.
  EXPECT_EQ(Program(chip, steps, settings), (std::vector<uint32_t>{kW, 0x10, kW | 1, kR | kP | 6}));
  EXPECT_EQ(chip.CountResultWords(steps, settings), 6u);
  // A read longer than a count word holds takes several, the last with the stop.
  const SequenceStep burst[] = {Step(SequenceStep::kRegisterRead, 0x27),
                                Step(SequenceStep::kRead, 0, 512)};
  EXPECT_EQ(Program(chip, burst, settings),
            (std::vector<uint32_t>{kW, 0x27, kW | 1, kR | 255, kR | 255, kR | kP | 2}));
}

TEST(I2cSequence, ARegisterWriteAndItsDataAreOneTransferInTheChipsByteOrder) {
  // On a little-endian host these lie in memory as 0x34, 0x12, 0x78, 0x56. They go out in that
  // order for `little` and swapped in pairs for `big`.
  const uint16_t words[] = {0x1234, 0x5678};
  const SequenceStep steps[] = {
      Step(SequenceStep::kRegisterWrite, 0x0A0B),
      Step(SequenceStep::kWrite, reinterpret_cast<uintptr_t>(words), 4, 0)};
  BusSettings little{.registerBytes = 2, .elementBytes = 2};
  const IOSMBDevice chip(kChip);
  EXPECT_EQ(Program(chip, steps, little),
            (std::vector<uint32_t>{kW, 0x0B, 0x0A, 0x34, 0x12, 0x78, 0x56 | kP}));
  BusSettings big = little;
  big.bigEndian = 1;
  EXPECT_EQ(Program(chip, steps, big),
            (std::vector<uint32_t>{kW, 0x0A, 0x0B, 0x12, 0x34, 0x56, 0x78 | kP}));
  // Two register steps are two transfers.
  const SequenceStep two[] = {
      Step(SequenceStep::kRegisterWrite, 0x20), Step(SequenceStep::kWrite, 0x07, 1),
      Step(SequenceStep::kRegisterWrite, 0x21), Step(SequenceStep::kWrite, 0x04, 1)};
  // The second register step puts the stop on 0x07 before it sends its own address, while each
  // data byte continues the transfer of its register.
  EXPECT_EQ(Program(chip, two, {.registerBytes = 1}),
            (std::vector<uint32_t>{kW, 0x20, 0x07 | kP, kW, 0x21, 0x04 | kP}));
}

TEST(I2cSequence, ResultBytesAreReassembledIntoElements) {
  const SequenceStep steps[] = {Step(SequenceStep::kRegisterRead, 0x10),
                                Step(SequenceStep::kRead, 0, 4)};
  const uint32_t results[] = {0x12, 0x34, 0x56, 0x78};
  uint8_t out[4] = {};
  // Each pair of result words arrives high byte first and is swapped into the little-endian order
  // of memory.
  BusSettings big{.registerBytes = 1, .elementBytes = 2, .bigEndian = 1};
  EXPECT_EQ(IOSMBDevice(kChip).Unpack(steps, big, results, out), 4u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x34, 0x12, 0x78, 0x56}));
  // elementBytes stays 0 here, which counts as 1, so there is nothing to swap.
  BusSettings little{.registerBytes = 1};
  EXPECT_EQ(IOSMBDevice(kChip).Unpack(steps, little, results, out), 4u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
}

}  // namespace
}  // namespace lumo
