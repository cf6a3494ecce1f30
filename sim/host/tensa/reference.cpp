#include "sim/host/tensa/reference.h"

#include <cstring>
#include <span>
#include <unordered_map>

#include "sim/core/error.h"
#include "tensa/abi/engine_registers.h"

namespace sim {

using namespace tensa;
namespace image = engine::image;

namespace {

template <typename T>
const T& At(const std::vector<uint8_t>& bytes, uint64_t offset, const char* what) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
    Fail("the program's {} at {:#x} lies past its section", what, offset);
  }
  return *reinterpret_cast<const T*>(bytes.data() + offset);
}

class Walk {
 public:
  Walk(const TensaProgramBuilder& program, TensaBuffers& buffers, uint32_t procedure)
      : program_(program), buffers_(buffers), procedure_(procedure) {}

  void Run() {
    const auto& ops =
        At<sCPemvoCmdProgramOperationSectionListHeader>(program_.operations, 0, "operations");
    const auto& props = At<sCPemvoCmdProgramTDSectionListHeader>(program_.td_props, 0, "TD list");
    uint32_t operation = 0;
    const auto& list =
        At<sCPemvoCmdProgramProcedureSectionListHeader>(program_.procedures, 0, "procedures");
    if (procedure_ >= list.tot) {
      Fail("the program has no procedure {}", procedure_);
    }
    const sCPemvoCmdProgramProcedureProperty& property = At<sCPemvoCmdProgramProcedureProperty>(
        program_.procedures, 8 + sizeof(sCPemvoCmdProgramProcedureProperty) * procedure_,
        "procedure");
    const auto& item =
        At<sCPemvoCmdProgramProcedureItem>(program_.procedures, property.offset, "item");
    if (item.type == eCPemvoCmdProgramProcedureContentType_0) {
      operation = At<sCPemvoProgramEventMaskEntry>(
                      program_.procedures, property.offset + item.eventMaskOffset, "event mask")
                      .ops[0]
                      .operationIndex;
    }
    if (ops.tot <= 1) {
      operation = 0;
    }
    const auto& op = At<sCPemvoCmdProgramOperationProperty>(
        program_.operations, 4 + sizeof(sCPemvoCmdProgramOperationProperty) * operation,
        "operation");
    for (uint32_t k = 0; k < op.data.tensaOp.nbrOfLocalbarSetup && k < engine::kBars; ++k) {
      bars_[op.data.tensaOp.bar[k].barIndex & 7] = op.data.tensaOp.bar[k].bufferIndex;
    }
    const uint32_t first = ops.tot <= 1 ? 0 : op.data.tensaOp.start;
    const uint32_t last = ops.tot <= 1 ? props.tot - 1 : op.data.tensaOp.end;
    for (uint32_t t = first; t <= last; ++t) {
      const auto& prop = At<sCPemvoCmdProgramTDProperty>(
          program_.td_props, 4 + sizeof(sCPemvoCmdProgramTDProperty) * t, "TD property");
      Descriptor(prop.offset, prop.len);
    }
  }

 private:
  uint32_t Word(base::Register32 reg) const {
    const auto found = image_.find(static_cast<uint32_t>(reg.offset / 4));
    return found != image_.end() ? found->second : 0;
  }
  bool Enabled(const image::Dma& dma) const { return image::kDmaEnable.Get(Word(dma.config)) != 0; }
  std::span<uint8_t> Region(uint32_t select, uint32_t address, uint32_t bytes) {
    if ((select & td::kSelectRelative) == 0) {
      Fail("the host cannot work out a descriptor that names an absolute address");
    }
    std::vector<uint8_t>& buffer = buffers_[bars_[select & 7]];
    if (uint64_t{address} + bytes > buffer.size()) {
      Fail("a descriptor reaches past buffer {}", bars_[select & 7]);
    }
    return std::span(buffer).subspan(address, bytes);
  }

  void Descriptor(uint32_t offset, uint32_t length) {
    const auto& header = At<tensa_TD_HEADER_t>(program_.text, offset, "TD");
    if (uint64_t{offset} + length > program_.text.size()) {
      Fail("a TD runs past the text section");
    }
    const auto* words = reinterpret_cast<const uint32_t*>(program_.text.data() + offset);
    const uint32_t count = length / 4;
    for (uint32_t at = header.Bytes() / 4; at < count;) {
      const uint32_t first = td::kCommandOffset.Get(words[at]) / 4;
      const uint32_t values = td::kCommandCountLess1.Get(words[at]) + 1;
      for (uint32_t i = 0; i < values && at + 1 + i < count; ++i) {
        image_[first + i] = words[at + 1 + i];
      }
      at += 1 + values;
    }
    if (Word(image::kOperation) != image::kOperationScaleAdd || !Enabled(image::kTileSource) ||
        !Enabled(image::kTileDestination)) {
      return;
    }
    const uint32_t bytes = Word(image::kTileDestination.length);
    const std::span<uint8_t> source =
        Region(td::kSourceSelect.Get(header.Hdr6), Word(image::kTileSource.address), bytes);
    const std::vector<uint8_t> input(source.begin(), source.end());
    std::vector<uint8_t> weights;
    const image::Dma channel = image::KernelSource(0);
    if (Enabled(channel)) {
      const std::span<uint8_t> kernel =
          Region(td::kKernelSelect.Get(header.Hdr6), Word(channel.address), Word(channel.length));
      weights.assign(kernel.begin(), kernel.end());
    }
    const std::span<uint8_t> output = Region(td::kDestinationSelect.Get(header.Hdr6),
                                             Word(image::kTileDestination.address), bytes);
    const auto scale = static_cast<uint8_t>(Word(image::kOperationScale));
    const auto bias = static_cast<uint8_t>(Word(image::kOperationBias));
    for (uint32_t i = 0; i < bytes; ++i) {
      const uint8_t weight = weights.empty() ? 0 : weights[i % weights.size()];
      output[i] = static_cast<uint8_t>(input[i] * scale + bias + weight);
    }
  }

  const TensaProgramBuilder& program_;
  TensaBuffers& buffers_;
  uint32_t procedure_;
  uint32_t bars_[engine::kBars] = {};
  std::unordered_map<uint32_t, uint32_t> image_;
};

}  // namespace

TensaBuffers RunReference(const TensaProgramBuilder& program, TensaBuffers buffers,
                          uint32_t procedure) {
  buffers[TensaProgramBuilder::kKernelIndex] = program.kernel;
  buffers[TensaProgramBuilder::kTextIndex] = program.text;
  Walk(program, buffers, procedure).Run();
  return buffers;
}

}  // namespace sim
