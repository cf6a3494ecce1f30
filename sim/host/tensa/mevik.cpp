#include "sim/host/tensa/mevik.h"

#include <cstring>

#include "tensa/abi/package.h"
#include "tensa/abi/task_descriptor.h"

namespace sim {

using namespace tensa;

namespace {

constexpr uint64_t kAlignment = td::kListAlignment;

uint64_t Align(uint64_t value) { return (value + kAlignment - 1) / kAlignment * kAlignment; }

template <typename T>
void Put(std::vector<uint8_t>& bytes, uint64_t offset, const T& value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

template <typename T>
std::vector<uint8_t> BytesOf(const T& value) {
  const auto* first = reinterpret_cast<const uint8_t*>(&value);
  return {first, first + sizeof value};
}

sCPemvoBufferDescriptor SectionDescriptor(uint32_t index, uint64_t size) {
  sCPemvoBufferDescriptor descriptor{};
  descriptor.flags = sCPemvoBufferDescriptor::kValid;
  descriptor.bufferIndex = index;
  descriptor.type = kBufferOtherSection;
  descriptor.size = size;
  return descriptor;
}

/// The sections of one program, by package id, in the order they are written.
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Payloads(const MevikProgram& entry) {
  const TensaProgramBuilder& p = *entry.program;
  // The template names each section by the index by which the program's operations know it; the
  // package fills in where it lies.
  sCPemvoCmdProgramLoad record{};
  record.header.id = LOAD_PROGRAM;
  record.genericSection = SectionDescriptor(1, p.generic.size());
  if (!p.kernel.empty()) {
    record.kernelSection = SectionDescriptor(TensaProgramBuilder::kKernelIndex, p.kernel.size());
  }
  record.textSection = SectionDescriptor(TensaProgramBuilder::kTextIndex, p.text.size());
  record.operationSection = SectionDescriptor(4, p.operations.size());
  record.procedureSection = SectionDescriptor(5, p.procedures.size());
  record.textPropSection = SectionDescriptor(6, p.td_props.size());
  record.programId = kInvalidId;

  const auto& generic = *reinterpret_cast<const sCPemvoCmdProgramGenericSection*>(p.generic.data());
  std::vector<uint8_t> calls;
  for (uint32_t i = 0; i < entry.procedures; ++i) {
    sCPemvoCmdProcedureCall call{};
    call.header.id = PROCEDURE_CALL;
    call.procedureId = i;
    call.nbfOfbuffers = generic.totalBufferNbr;
    for (uint32_t j = 0; j < generic.totalBufferNbr; ++j) {
      call.buffers[j] = generic.buffers[j];
    }
    const std::vector<uint8_t> bytes = BytesOf(call);
    calls.insert(calls.end(), bytes.begin(), bytes.end());
  }
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> payloads = {
      {kMevikLoadTemplate, BytesOf(record)}, {kMevikGeneric, p.generic},
      {kMevikOperation, p.operations},       {kMevikProcedure, p.procedures},
      {kMevikTextProperties, p.td_props},    {kMevikText, p.text},
      {kMevikProcedureCalls, calls},
  };
  if (!p.kernel.empty()) {
    payloads.push_back({kMevikKernel, p.kernel});
  }
  return payloads;
}

}  // namespace

std::vector<uint8_t> WriteMevik(std::span<const MevikProgram> programs, MevikLayout* layout) {
  const uint64_t header_bytes =
      offsetof(sMevikHeader, program_offsets) + programs.size() * sizeof(uint64_t);
  std::vector<uint8_t> package(Align(header_bytes));
  Put(package, offsetof(sMevikHeader, magic), sMevikHeader::kMagic);
  Put(package, offsetof(sMevikHeader, major), uint16_t{1});
  Put(package, offsetof(sMevikHeader, minor), uint16_t{0});
  Put(package, offsetof(sMevikHeader, program_offset_entry_num),
      static_cast<uint32_t>(programs.size()));
  MevikLayout written;
  for (size_t i = 0; i < programs.size(); ++i) {
    const MevikProgram& entry = programs[i];
    const auto payloads = Payloads(entry);
    const uint64_t program_at = package.size();
    Put(package, offsetof(sMevikHeader, program_offsets) + i * sizeof(uint64_t), program_at);
    const uint64_t record_bytes =
        offsetof(sMevikProgram, section_offsets) + payloads.size() * sizeof(uint64_t);
    package.resize(program_at + Align(record_bytes));
    MevikLayout::Program placed{.at = program_at};
    std::vector<uint64_t> section_offsets;
    for (const auto& [id, bytes] : payloads) {
      const uint64_t section_at = package.size();
      const uint64_t payload_offset = Align(sizeof(sMevikSection));
      package.resize(section_at + payload_offset + Align(bytes.size()));
      sMevikSection section{};
      section.magic = sMevikSection::kMagic;
      section.size = payload_offset + bytes.size();
      section.section_id = id;
      section.alignment = static_cast<uint32_t>(kAlignment);
      section.payload_offset = payload_offset;
      section.payload_size = bytes.size();
      Put(package, section_at, section);
      std::memcpy(package.data() + section_at + payload_offset, bytes.data(), bytes.size());
      section_offsets.push_back(section_at - program_at);
      placed.sections.push_back({section_at, id});
    }
    sMevikProgram record{};
    record.magic = sMevikProgram::kMagic;
    record.size = package.size() - program_at;
    record.builtin_program_id = entry.builtin_id;
    record.version = entry.version;
    record.compiler_version = entry.compiler_version;
    record.program_load_version = 1;
    record.chip_list_entry_num = static_cast<uint32_t>(entry.chips.size());
    for (size_t k = 0; k < entry.chips.size() && k < sMevikProgram::kMaxChips; ++k) {
      record.chip_list[k] = entry.chips[k];
    }
    record.section_offset_entry_num = static_cast<uint32_t>(payloads.size());
    std::memcpy(package.data() + program_at, &record, offsetof(sMevikProgram, section_offsets));
    for (size_t k = 0; k < section_offsets.size(); ++k) {
      Put(package, program_at + offsetof(sMevikProgram, section_offsets) + k * sizeof(uint64_t),
          section_offsets[k]);
    }
    written.programs.push_back(std::move(placed));
  }
  if (layout != nullptr) {
    *layout = std::move(written);
  }
  return package;
}

}  // namespace sim
