#include "sim/host/tensa/program_builder.h"

#include <cstring>

#include "tensa/abi/engine_registers.h"

namespace sim {

using namespace tensa;

namespace {

sCPemvoBufferDescriptor Buffer(uint32_t index, uint64_t size, uint32_t type) {
  sCPemvoBufferDescriptor buffer{};
  buffer.flags = sCPemvoBufferDescriptor::kValid;
  buffer.bufferIndex = index;
  buffer.type = type;
  buffer.size = size;
  return buffer;
}

/// TD j's operation: its scale and bias.
uint8_t Scale(uint32_t j) { return static_cast<uint8_t>(2 * j + 3); }
uint8_t Bias(uint32_t j) { return static_cast<uint8_t>(7 * j + 1); }

/// The register writes of TD j, after its header: the operation, its three DMAs and a last command
/// of zeros that fills the descriptor.
void WriteBody(std::span<uint8_t> body, uint32_t j) {
  namespace image = engine::image;
  const uint32_t data = TensaProgramBuilder::kDataBytes;
  const uint32_t kernel_enable = j == 0 ? 1 : 0;  // image words stay: a later TD switches it off
  const uint32_t words[] = {
      td::Command(static_cast<uint32_t>(image::kOperation.offset), 3),
      image::kOperationScaleAdd,
      Scale(j),
      Bias(j),
      td::Command(static_cast<uint32_t>(image::kTileSource.config.offset), 3),
      1,
      0,
      data,
      td::Command(static_cast<uint32_t>(image::kTileDestination.config.offset), 3),
      1,
      0,
      data,
      td::Command(static_cast<uint32_t>(image::KernelSource(0).config.offset), 3),
      kernel_enable,
      0,
      TensaProgramBuilder::kKernelBytes,
  };
  std::memcpy(body.data(), words, sizeof words);
  const uint32_t rest = static_cast<uint32_t>(body.size() - sizeof words) / 4 - 1;
  const uint32_t filler = td::Command(TensaProgramBuilder::kBodyRegister, rest);
  std::memcpy(body.data() + sizeof words, &filler, sizeof filler);
}

}  // namespace

TensaProgramBuilder::TensaProgramBuilder(uint32_t tds) : tds_(tds) {
  generic.resize(sCPemvoCmdProgramGenericSection::Bytes(2));
  auto& g = Generic();
  g.maxTensaUsed = 1;
  g.engine0.nbrOfNe = 4;
  g.totalBufferNbr = 2;
  g.buffers[0] = Buffer(kInputIndex, kBufferBytes, kBufferInput);
  g.buffers[1] = Buffer(kOutputIndex, kBufferBytes, kBufferOutput);

  // Each TD names the next by its offset and its size in words, less one; the last names none.
  text.resize(tds * kTdBytes);
  td_props.resize(sCPemvoCmdProgramTDSectionListHeader::Bytes(tds));
  TdProps().tot = tds;
  for (uint32_t j = 0; j < tds; ++j) {
    tensa_TD_HEADER_t& header = Td(j);
    header.Hdr0 = td::kTaskId(j);
    header.Hdr1 = td::kNextSize(kTdBytes / 4 - 1);
    header.Hdr5 = j + 1 < tds ? (j + 1) * kTdBytes : 0;
    // One core, as the register image has it by default. The kernel is relative to base register
    // 3, the first source to 0 (the input) and every other address to 1 (the output); the next TD
    // is found relative to 4, the text section.
    header.Hdr6 = td::kEngineEnables(1) | td::kKernelSelect(td::kSelectRelative | 3) |
                  td::kSourceSelect(td::kSelectRelative | (j == 0 ? 0 : 1)) |
                  td::kDestinationSelect(td::kSelectRelative | 1) |
                  td::kNextSelect(td::kSelectRelative | 4);
    WriteBody(std::span(text).subspan(j * kTdBytes + td::kHeaderBytes, kTdBytes - td::kHeaderBytes),
              j);
    TdProps().prop[j] = {.taskId = j, .offset = j * kTdBytes, .len = kTdBytes};
  }

  operations.resize(sCPemvoCmdProgramOperationSectionListHeader::Bytes(1));
  auto& ops = Operations();
  ops.tot = 1;
  ops.operations[0].data.tensaOp.start = 0;
  ops.operations[0].data.tensaOp.end = static_cast<uint16_t>(tds - 1);
  ops.operations[0].data.tensaOp.nbrOfNe = 4;
  ops.operations[0].data.tensaOp.nbrOfLocalbarSetup = 4;
  ops.operations[0].data.tensaOp.bar[0] = {0, kInputIndex};
  ops.operations[0].data.tensaOp.bar[1] = {1, kOutputIndex};
  ops.operations[0].data.tensaOp.bar[2] = {3, kKernelIndex};
  ops.operations[0].data.tensaOp.bar[3] = {4, kTextIndex};

  procedures.resize(kItemOffset + kItemBytes);
  Procedures().tot = 1;
  Procedures().procedures[0] = {kItemOffset, kItemBytes};
  Item().type = eCPemvoCmdProgramProcedureContentType_0;
  Item().nbrOfEventMask = 1;
  Item().eventMaskOffset = kEventMaskOffset;
  auto& mask =
      *reinterpret_cast<sCPemvoProgramEventMaskEntry*>(&procedures[kItemOffset + kEventMaskOffset]);
  mask.count = 1;
  mask.ops[0] = {.actionType = eCPemvoProgramActionType_start_operation, .operationIndex = 0};

  kernel.resize(kKernelBytes);
  for (uint32_t i = 0; i < kKernelBytes; ++i) {
    kernel[i] = static_cast<uint8_t>(i * 5 + 11);
  }
}

std::vector<uint8_t> TensaProgramBuilder::Expected(std::span<const uint8_t> input) const {
  std::vector<uint8_t> output(input.begin(), input.begin() + kDataBytes);
  for (uint32_t j = 0; j < tds_; ++j) {
    for (uint32_t i = 0; i < kDataBytes; ++i) {
      const uint8_t weight = j == 0 ? kernel[i % kKernelBytes] : 0;
      output[i] = static_cast<uint8_t>(output[i] * Scale(j) + Bias(j) + weight);
    }
  }
  return output;
}

sCPemvoCmdProgramLoad TensaProgramBuilder::Place(Allocator& allocator, Memory& memory) {
  sCPemvoCmdProgramLoad record{};
  const struct {
    sCPemvoBufferDescriptor& section;
    std::vector<uint8_t>& bytes;
    uint32_t index;
  } kSections[] = {
      {record.genericSection, generic, 1},      {record.kernelSection, kernel, kKernelIndex},
      {record.textSection, text, kTextIndex},   {record.operationSection, operations, 4},
      {record.procedureSection, procedures, 5}, {record.textPropSection, td_props, 6},
  };
  for (const auto& s : kSections) {
    const int place = static_cast<int>(&s.section - record.Sections());
    if (place == omitted || s.bytes.empty()) {
      continue;
    }
    const uint64_t address = allocator.Allocate(s.bytes.size(), td::kListAlignment);
    placed_.push_back(address);
    std::memcpy(memory.Bytes(address, s.bytes.size()).data(), s.bytes.data(), s.bytes.size());
    s.section = Buffer(s.index, s.bytes.size(), kBufferOtherSection);
    s.section.buffer = address;
  }
  return record;
}

void TensaProgramBuilder::Release(Allocator& allocator) {
  for (const uint64_t address : placed_) {
    allocator.Free(address);
  }
  placed_.clear();
}

}  // namespace sim
