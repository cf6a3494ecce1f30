#include "sim/host/tensa/package.h"

#include <cstring>

#include "sim/core/error.h"
#include "tensa/abi/package.h"

namespace sim {

using namespace tensa;

namespace {

constexpr uint64_t kAlignment = 64;

uint64_t Align(uint64_t value) { return (value + kAlignment - 1) / kAlignment * kAlignment; }

/// The builder's sections by their package ids.
struct Member {
  eMevikSection id;
  std::vector<uint8_t> TensaProgramBuilder::*bytes;
};
constexpr Member kMembers[] = {
    {kMevikGeneric, &TensaProgramBuilder::generic},
    {kMevikKernel, &TensaProgramBuilder::kernel},
    {kMevikOperation, &TensaProgramBuilder::operations},
    {kMevikProcedure, &TensaProgramBuilder::procedures},
    {kMevikTextProperties, &TensaProgramBuilder::td_props},
    {kMevikText, &TensaProgramBuilder::text},
};

template <typename T>
T Read(std::span<const uint8_t> bytes, uint64_t offset, const char* what) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
    Fail("the package's {} at {:#x} lies past its end ({} bytes)", what, offset, bytes.size());
  }
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

template <typename T>
void Put(std::vector<uint8_t>& bytes, uint64_t offset, const T& value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

}  // namespace

std::vector<uint8_t> WriteTensaPackage(const TensaProgramBuilder& program) {
  const uint64_t header_bytes = offsetof(sMevikHeader, program_offsets) + sizeof(uint64_t);
  const uint64_t program_at = Align(header_bytes);
  const uint64_t record_bytes =
      offsetof(sMevikProgram, section_offsets) + std::size(kMembers) * sizeof(uint64_t);
  uint64_t at = program_at + Align(record_bytes);
  std::vector<uint64_t> sections;
  for (const Member& member : kMembers) {
    sections.push_back(at);
    at += Align(sizeof(sMevikSection)) + Align((program.*member.bytes).size());
  }
  std::vector<uint8_t> package(at);
  sMevikHeader header{};
  header.magic = sMevikHeader::kMagic;
  header.major = 1;
  header.program_offset_entry_num = 1;
  header.program_offsets[0] = program_at;
  Put(package, 0, header);
  sMevikProgram record{};
  record.magic = sMevikProgram::kMagic;
  record.size = at - program_at;
  record.section_offset_entry_num = static_cast<uint32_t>(std::size(kMembers));
  std::memcpy(package.data() + program_at, &record, offsetof(sMevikProgram, section_offsets));
  for (size_t k = 0; k < std::size(kMembers); ++k) {
    const std::vector<uint8_t>& payload = program.*kMembers[k].bytes;
    Put(package, program_at + offsetof(sMevikProgram, section_offsets) + k * sizeof(uint64_t),
        sections[k] - program_at);
    sMevikSection section{};
    section.magic = sMevikSection::kMagic;
    section.size = Align(sizeof(sMevikSection)) + payload.size();
    section.section_id = kMembers[k].id;
    section.alignment = static_cast<uint32_t>(kAlignment);
    section.payload_offset = Align(sizeof(sMevikSection));
    section.payload_size = payload.size();
    Put(package, sections[k], section);
    std::memcpy(package.data() + sections[k] + section.payload_offset, payload.data(),
                payload.size());
  }
  return package;
}

TensaProgramBuilder ReadTensaPackage(std::span<const uint8_t> package) {
  const auto header = Read<sMevikHeader>(package, 0, "header");
  if (header.magic != sMevikHeader::kMagic || header.program_offset_entry_num == 0) {
    Fail("not a program package, or one without programs");
  }
  const auto program_at =
      Read<uint64_t>(package, offsetof(sMevikHeader, program_offsets), "first program's offset");
  const auto record = Read<sMevikProgram>(package, program_at, "program");
  if (record.magic != sMevikProgram::kMagic) {
    Fail("the package's first program at {:#x} has no program's mark", program_at);
  }
  TensaProgramBuilder program(1);
  for (const Member& member : kMembers) {
    (program.*member.bytes).clear();
  }
  for (uint32_t k = 0; k < record.section_offset_entry_num; ++k) {
    const auto offset = Read<uint64_t>(
        package, program_at + offsetof(sMevikProgram, section_offsets) + k * sizeof(uint64_t),
        "section's offset");
    const uint64_t section_at = program_at + offset;
    const auto section = Read<sMevikSection>(package, section_at, "section");
    if (section.magic != sMevikSection::kMagic) {
      Fail("section {} of the package has no section's mark", k);
    }
    const uint64_t payload_at = section_at + section.payload_offset;
    if (section.payload_offset > package.size() || payload_at > package.size() ||
        section.payload_size > package.size() - payload_at) {
      Fail("section {} of the package runs past its end", k);
    }
    for (const Member& member : kMembers) {
      if (member.id == section.section_id) {
        const auto payload = package.subspan(payload_at, section.payload_size);
        (program.*member.bytes).assign(payload.begin(), payload.end());
      }
    }
  }
  for (const Member& member : kMembers) {
    if (member.id != kMevikKernel && (program.*member.bytes).empty()) {
      Fail("the package's program lacks section {}", static_cast<uint32_t>(member.id));
    }
  }
  return program;
}

}  // namespace sim
