#include "sim/host/tensa/program_builder.h"

#include <cstring>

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

}  // namespace

TensaProgramBuilder::TensaProgramBuilder(uint32_t tds) {
  generic.resize(sCPemvoCmdProgramGenericSection::Bytes(2));
  auto& g = Generic();
  g.maxTensaUsed = 1;
  g.engineWords[0] = 4;  // cores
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
    header.Hdr6 = td::kEngineEnables(1);  // one core, as the register image has it by default
    // The rest of the TD is one register command: eight words of zeros from kBodyRegister.
    const uint32_t command = td::Command(kBodyRegister, (kTdBytes - td::kHeaderBytes) / 4 - 1);
    std::memcpy(&text[j * kTdBytes + td::kHeaderBytes], &command, sizeof command);
    TdProps().prop[j] = {.taskId = j, .offset = j * kTdBytes, .len = kTdBytes};
  }

  operations.resize(sCPemvoCmdProgramOperationSection::Bytes(1));
  auto& ops = Operations();
  ops.tot = 1;
  ops.operations[0].start = 0;
  ops.operations[0].end = static_cast<uint16_t>(tds - 1);
  ops.operations[0].nbrOfNe = 4;
  ops.operations[0].nbrOfLocalbarSetup = 4;
  ops.operations[0].bar[0] = {0, kInputIndex};
  ops.operations[0].bar[1] = {1, kOutputIndex};
  ops.operations[0].bar[2] = {3, kKernelIndex};
  ops.operations[0].bar[3] = {4, kTextIndex};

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

  kernel.resize(256);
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
