#include "sim/host/tensa/program_builder.h"

#include <algorithm>
#include <cstring>

#include "sim/core/error.h"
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

/// A descriptor after its header: its operation, its three DMAs (addresses within the buffers that
/// its base registers name) and the filler.
void WriteBody(std::span<uint8_t> body, const TensaProgramSpec::Write& write, uint32_t kernel_at) {
  namespace image = engine::image;
  const uint32_t words[] = {
      td::Command(static_cast<uint32_t>(image::kOperation.offset), 3),
      image::kOperationScaleAdd,
      write.scale,
      write.bias,
      td::Command(static_cast<uint32_t>(image::kTileSource.config.offset), 3),
      1,
      write.source_offset,
      write.bytes,
      td::Command(static_cast<uint32_t>(image::kTileDestination.config.offset), 3),
      1,
      write.destination_offset,
      write.bytes,
      td::Command(static_cast<uint32_t>(image::KernelSource(0).config.offset), 3),
      write.kernel.empty() ? 0u : 1u,
      kernel_at,
      static_cast<uint32_t>(write.kernel.size()),
  };
  std::memcpy(body.data(), words, sizeof words);
  const uint32_t rest = static_cast<uint32_t>(body.size() - sizeof words) / 4 - 1;
  const uint32_t filler = td::Command(TensaProgramBuilder::kBodyRegister, rest);
  std::memcpy(body.data() + sizeof words, &filler, sizeof filler);
}

/// The base registers that a spec's buffers take, in order: 3 is the kernel's and 4 the text's.
constexpr uint32_t kSpecBars[] = {0, 1, 2, 5, 6, 7};
constexpr uint32_t kKernelAlignment = 64;

/// The good program: the first descriptor from the input, with the kernel, into the output; each
/// later one on the output in place.
TensaProgramSpec GoodSpec(uint32_t tds) {
  TensaProgramSpec spec{
      .buffers = {
          {TensaProgramBuilder::kInputIndex, kBufferInput, TensaProgramBuilder::kBufferBytes},
          {TensaProgramBuilder::kOutputIndex, kBufferOutput, TensaProgramBuilder::kBufferBytes}}};
  for (uint32_t j = 0; j < tds; ++j) {
    spec.writes.push_back({.source = j == 0 ? 0u : 1u,
                           .destination = 1,
                           .bytes = TensaProgramBuilder::kDataBytes,
                           .scale = Scale(j),
                           .bias = Bias(j)});
  }
  if (tds != 0) {
    std::vector<uint8_t>& kernel = spec.writes[0].kernel;
    kernel.resize(TensaProgramBuilder::kKernelBytes);
    for (uint32_t i = 0; i < kernel.size(); ++i) {
      kernel[i] = static_cast<uint8_t>(i * 5 + 11);
    }
  }
  return spec;
}

}  // namespace

TensaProgramBuilder::TensaProgramBuilder(const TensaProgramSpec& spec)
    : tds_(static_cast<uint32_t>(spec.writes.size())), procedure_count_(spec.procedures) {
  if (spec.buffers.size() > std::size(kSpecBars) || spec.writes.empty() || spec.procedures == 0) {
    Fail("a program of {} buffers, {} descriptors and {} procedures cannot be built",
         spec.buffers.size(), spec.writes.size(), spec.procedures);
  }
  const auto buffers = static_cast<uint32_t>(spec.buffers.size());
  generic.resize(sCPemvoCmdProgramGenericSection::Bytes(buffers));
  auto& g = Generic();
  g.maxTensaUsed = 1;
  g.engine0.nbrOfNe = 4;
  g.totalBufferNbr = buffers;
  for (uint32_t k = 0; k < buffers; ++k) {
    const TensaProgramSpec::Buffer& b = spec.buffers[k];
    g.buffers[k] = Buffer(b.index, b.bytes, b.kind);
  }

  text.resize(tds_ * kTdBytes);
  td_props.resize(sCPemvoCmdProgramTDSectionListHeader::Bytes(tds_));
  TdProps().tot = tds_;
  for (uint32_t j = 0; j < tds_; ++j) {
    const TensaProgramSpec::Write& write = spec.writes[j];
    if (write.source >= buffers || write.destination >= buffers ||
        uint64_t{write.source_offset} + write.bytes > spec.buffers[write.source].bytes ||
        uint64_t{write.destination_offset} + write.bytes > spec.buffers[write.destination].bytes) {
      Fail("descriptor {} of the program reaches past its buffers", j);
    }
    const uint32_t kernel_at = static_cast<uint32_t>(kernel.size());
    kernel.insert(kernel.end(), write.kernel.begin(), write.kernel.end());
    kernel.resize((kernel.size() + kKernelAlignment - 1) / kKernelAlignment * kKernelAlignment);
    tensa_TD_HEADER_t& header = Td(j);
    header.Hdr0 = td::kTaskId(j);
    header.Hdr1 = td::kNextSize(kTdBytes / 4 - 1);
    header.Hdr5 = j + 1 < tds_ ? (j + 1) * kTdBytes : 0;
    header.Hdr6 = td::kEngineEnables(1) | td::kKernelSelect(td::kSelectRelative | 3) |
                  td::kSourceSelect(td::kSelectRelative | kSpecBars[write.source]) |
                  td::kDestinationSelect(td::kSelectRelative | kSpecBars[write.destination]) |
                  td::kNextSelect(td::kSelectRelative | 4);
    WriteBody(std::span(text).subspan(j * kTdBytes + td::kHeaderBytes, kTdBytes - td::kHeaderBytes),
              write, kernel_at);
    TdProps().prop[j] = {.taskId = j, .offset = j * kTdBytes, .len = kTdBytes};
  }

  operations.resize(sCPemvoCmdProgramOperationSectionListHeader::Bytes(1));
  auto& ops = Operations();
  ops.tot = 1;
  ops.operations[0].data.tensaOp.start = 0;
  ops.operations[0].data.tensaOp.end = static_cast<uint16_t>(tds_ - 1);
  ops.operations[0].data.tensaOp.nbrOfNe = 4;
  ops.operations[0].data.tensaOp.nbrOfLocalbarSetup = buffers + 2;
  for (uint32_t k = 0; k < buffers; ++k) {
    ops.operations[0].data.tensaOp.bar[k] = {kSpecBars[k], spec.buffers[k].index};
  }
  ops.operations[0].data.tensaOp.bar[buffers] = {3, kKernelIndex};
  ops.operations[0].data.tensaOp.bar[buffers + 1] = {4, kTextIndex};

  // One item per procedure, each starting the one operation.
  const auto items_at = static_cast<uint32_t>(std::max<uint64_t>(
      kItemOffset, sCPemvoCmdProgramProcedureSectionListHeader::Bytes(spec.procedures)));
  procedures.resize(items_at + spec.procedures * kItemBytes);
  Procedures().tot = spec.procedures;
  for (uint32_t p = 0; p < spec.procedures; ++p) {
    const uint32_t at = items_at + p * kItemBytes;
    Procedures().procedures[p] = {at, kItemBytes};
    auto& item = *reinterpret_cast<sCPemvoCmdProgramProcedureItem*>(&procedures[at]);
    item.type = eCPemvoCmdProgramProcedureContentType_0;
    item.nbrOfEventMask = 1;
    item.eventMaskOffset = kEventMaskOffset;
    auto& mask =
        *reinterpret_cast<sCPemvoProgramEventMaskEntry*>(&procedures[at + kEventMaskOffset]);
    mask.count = 1;
    mask.ops[0] = {.actionType = eCPemvoProgramActionType_start_operation, .operationIndex = 0};
  }
  if (kernel.empty()) {
    kernel.resize(kKernelAlignment);  // the operation's base register 3 must name a section
  }
}

TensaProgramBuilder::TensaProgramBuilder(uint32_t tds) : TensaProgramBuilder(GoodSpec(tds)) {}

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
