// The package walk: at set-up it fills each program's load record from the package and creates the
// program; on request it only traces the package and checks it against what set-up recorded.
// Every offset and count is held to the package's size before it is followed.

#include <cstring>

#include "base/address.h"
#include "tensa/debug/CDebugUtility.h"
#include "tensa/program/invariant.h"
#include "tensa/server/CTensaServer.h"
#include "vrm/bsp/mmu.h"
#include "vrm/bsp/processor.h"
#include "vrm/log/CLogger.h"

namespace tensa {

namespace {

// The array is 13 bytes, 12 characters and the closing null, and DumpMevik passes that whole size
// on as the name's length.
constexpr char kDumpName[] = "./dump.mevik";

// Copies the value out byte by byte, so the address need not be aligned for T. It checks no
// bounds: the caller must have had the range from PackageAt first.
template <typename T>
T ReadAt(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// False when the sum wraps. Without this, a base of 0x40 and an offset of 0xFFFFFFFFFFFFFFF0 would
// give 0x30, which PackageAt would accept as an ordinary offset.
bool Fits(uint64_t base, uint64_t offset, uint64_t* sum) {
  return !__builtin_add_overflow(base, offset, sum);
}

}  // namespace

const uint8_t* CTensaServer::PackageAt(uint64_t offset, uint64_t bytes) const {
  // The offset is compared first so that the subtraction cannot wrap. With a size of 0x1000,
  // offset 0xF00 and 0x200 bytes are refused because only 0x100 remain; offset 0x1000 with 0 bytes
  // passes.
  if (offset > MevikBuf.size || bytes > MevikBuf.size - offset) {
    vrm::CLogger::Print("Mevik offset 0x%llx of 0x%llx bytes lies past the package's 0x%llx\n",
                        static_cast<unsigned long long>(offset),
                        static_cast<unsigned long long>(bytes),
                        static_cast<unsigned long long>(MevikBuf.size));
    return nullptr;
  }
  return base::ToPointer<const uint8_t>(vrm::BSP_SHARED_CACHED_VIRTUAL_VP(MevikBuf.buffer)) +
         offset;
}

// Stops at the first program that fails. On a set-up walk the programs before it have already been
// created when -1 comes back, and nothing here takes them down again. A package with a count of 0
// gives 0.
int CTensaServer::WalkMevik(bool setup) {
  if (!MevikLoaded) {
    vrm::CLogger::Print("Mevik is not setup yet\n");
    return -1;
  }
  const uint8_t* start = PackageAt(0, 0);
  if (start == nullptr) {
    return -1;
  }
  // The package is read through a cached mapping, so old cache lines are dropped before the first
  // read; otherwise the walk could check bytes that are no longer in memory.
  vrm::InvalidateDataCacheRange(start, MevikBuf.size);
  // Only the fixed part of the header is asked for here. The offset table behind it has a length
  // that depends on the count, so it gets its own check once the count is known.
  const uint8_t* header = PackageAt(0, offsetof(sMevikHeader, program_offsets));
  if (header == nullptr) {
    return -1;
  }
  const auto magic = ReadAt<uint32_t>(header + offsetof(sMevikHeader, magic));
  const auto count = ReadAt<uint32_t>(header + offsetof(sMevikHeader, program_offset_entry_num));
  Trace("Mevik buffer 0x%llx, magic 0x%x, major 0x%x, minor 0x%x, program_offset_entry_num 0x%x\n",
        static_cast<unsigned long long>(MevikBuf.buffer), magic,
        ReadAt<uint16_t>(header + offsetof(sMevikHeader, major)),
        ReadAt<uint16_t>(header + offsetof(sMevikHeader, minor)), count);
  // The pattern used throughout: a failed condition calls Violated, and the refusal is taken only
  // if that returns true.
  if (magic != sMevikHeader::kMagic && Violated("magic == MEVIK_MAGIC")) {
    return -1;
  }
  // The count is widened before the multiplication: 0x20000000 entries need 0x100000000 bytes,
  // which would be 0 in 32 bits and pass the check.
  const uint8_t* offsets =
      PackageAt(offsetof(sMevikHeader, program_offsets), uint64_t{count} * sizeof(uint64_t));
  if (offsets == nullptr) {
    return -1;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (WalkProgram(ReadAt<uint64_t>(offsets + i * sizeof(uint64_t)), setup) != 0) {
      return -1;
    }
  }
  return 0;
}

// Program offsets count from the start of the package, section offsets from the start of their
// program, and payload offsets from the start of their section. With `setup` the tables of this id
// are filled and CreateProgram is called last; without it nothing in the server changes.
int CTensaServer::WalkProgram(uint64_t programAt, bool setup) {
  const uint8_t* record = PackageAt(programAt, offsetof(sMevikProgram, section_offsets));
  if (record == nullptr) {
    return -1;
  }
  sMevikProgram program;
  // Only the fields in front of section_offsets are filled in this local copy. The section offsets
  // themselves must be read from the package, as is done below.
  std::memcpy(&program, record, offsetof(sMevikProgram, section_offsets));
  Trace("Program magic 0x%x, size  0x%llx, builtin_program_id 0x%x, version 0x%x\n", program.magic,
        static_cast<unsigned long long>(program.size), program.builtin_program_id, program.version);
  Trace("compiler_version 0x%x, program_load_version 0x%x\n", program.compiler_version,
        program.program_load_version);
  Trace("chip_list_entry_num 0x%x\n", program.chip_list_entry_num);
  Trace("section_offset_entry_num 0x%x\n", program.section_offset_entry_num);
  // The id indexes every per-network table from here on, so it has to be held to TENSA_NET_TOT
  // before the first use.
  if ((program.magic != sMevikProgram::kMagic && Violated("program->magic == PROGRAM_MAGIC")) ||
      (program.builtin_program_id >= TENSA_NET_TOT &&
       Violated("program->builtin_program_id < CTensaBuiltInNetworkId::TENSA_NET_TOT"))) {
    return -1;
  }
  const uint32_t id = program.builtin_program_id;
  if (!setup) {
    // Bounds the index into the fixed chip_list array before the loop reads it.
    if (program.chip_list_entry_num > sMevikProgram::kMaxChips &&
        Violated("program->chip_list_entry_num <= 64")) {
      return -1;
    }
    for (uint32_t k = 0; k < program.chip_list_entry_num; ++k) {
      Trace("chip_list[%d] 0x%x\n", static_cast<int>(k), program.chip_list[k]);
    }
    if (program.version != programVer[id] &&
        Violated("program->version == programVer[program->builtin_program_id]")) {
      return -1;
    }
  } else {
    programVer[id] = program.version;
    compilerVer[id] = program.compiler_version;
    // A second program of an id that is already served is refused before it touches the record
    // that the live program was made from.
    if (progProcInfo[id].valid != 0 && Violated("!progProcInfo[builtinProgramId].valid")) {
      return -1;
    }
  }
  const uint8_t* sectionOffsets =
      PackageAt(programAt + offsetof(sMevikProgram, section_offsets),
                uint64_t{program.section_offset_entry_num} * sizeof(uint64_t));
  if (sectionOffsets == nullptr) {
    return -1;
  }
  // Each section, checked and held to the package; a later pass may then read it freely.
  auto section = [&](uint32_t k, sMevikSection* out, uint64_t* at) {
    // This helper returns true for a fault, the reverse of Fits. For a program at 0x400 and an
    // entry of 0x100, `at` becomes 0x500.
    if (!Fits(programAt, ReadAt<uint64_t>(sectionOffsets + k * sizeof(uint64_t)), at)) {
      return Violated("the section lies inside the package");
    }
    const uint8_t* bytes = PackageAt(*at, sizeof(sMevikSection));
    if (bytes == nullptr) {
      return true;
    }
    std::memcpy(out, bytes, sizeof *out);
    Trace("Section magic 0x%x, size  0x%llx, section_id 0x%x, alignment 0x%x\n", out->magic,
          static_cast<unsigned long long>(out->size), out->section_id, out->alignment);
    if (out->magic != sMevikSection::kMagic && Violated("section->magic == SECTION_MAGIC")) {
      return true;
    }
    uint64_t payloadAt = 0;
    // The pointer is wanted only as proof that the whole payload fits. Continuing the example, a
    // payload_offset of 0x40 gives 0x540, and payload_size bytes from there must lie in the
    // package.
    if (!Fits(*at, out->payload_offset, &payloadAt) ||
        PackageAt(payloadAt, out->payload_size) == nullptr) {
      return Violated("the section's payload lies inside the package");
    }
    return false;
  };
  if (!setup) {
    for (uint32_t k = 0; k < program.section_offset_entry_num; ++k) {
      sMevikSection found;
      uint64_t at = 0;
      if (section(k, &found, &at)) {
        return -1;
      }
    }
    return 0;
  }
  // Set-up needs two passes because the template overwrites the whole load record. If the sections
  // were handled in package order, a kernel section in front of the template would have its
  // descriptor wiped when the template was copied in.
  uint32_t program_section_index = kInvalidId;
  for (uint32_t k = 0; k < program.section_offset_entry_num; ++k) {
    sMevikSection found;
    uint64_t at = 0;
    if (section(k, &found, &at)) {
      return -1;
    }
    if (found.section_id == kMevikLoadTemplate) {
      program_section_index = k;
      if (found.payload_size > sizeof(sCPemvoCmdProgramLoad) &&
          Violated("section->payload_size <= sizeof(sCPemvoCmdProgramLoad)")) {
        return -1;
      }
      // The template may be shorter than the record; clearing first leaves the fields that it does
      // not reach at zero rather than at values from an earlier set-up.
      std::memset(&progIn[id], 0, sizeof progIn[id]);
      std::memcpy(&progIn[id], PackageAt(at + found.payload_offset, found.payload_size),
                  found.payload_size);
      // Whatever id the template carries is discarded. LoadProgram later compares this field with
      // the id in progProcInfo before it hands one out.
      progIn[id].programId = kInvalidId;
      // The first template wins; SetupSection passes over any further one.
      break;
    }
  }
  // Also reached when the program has no sections at all, since the index then keeps its starting
  // value.
  if (program_section_index == kInvalidId && Violated("(uint32_t)-1 != program_section_index")) {
    return -1;
  }
  for (uint32_t k = 0; k < program.section_offset_entry_num; ++k) {
    sMevikSection found;
    uint64_t at = 0;
    if (section(k, &found, &at) || SetupSection(id, at, found) != 0) {
      return -1;
    }
  }
  return CreateProgram(id);
}

// Nothing is copied for the sections handled here: the load record gets descriptors that point
// into the package, so the package memory must stay in place while they are in use. If a kind
// occurs twice, the later section replaces the earlier one.
int CTensaServer::SetupSection(uint32_t id, uint64_t sectionAt, const sMevikSection& section) {
  if (section.section_id > kMevikSectionMax) {
    vrm::CLogger::Print("unsupported section type %d\n", static_cast<int>(section.section_id));
    return -1;
  }
  // Cannot wrap, because the walk has already made the same addition through Fits.
  const uint64_t payloadAt = sectionAt + section.payload_offset;
  sCPemvoBufferDescriptor* target = nullptr;
  switch (section.section_id) {
    case kMevikGeneric:
      target = &progIn[id].genericSection;
      break;
    case kMevikKernel:
      target = &progIn[id].kernelSection;
      break;
    case kMevikOperation:
      target = &progIn[id].operationSection;
      break;
    case kMevikProcedure:
      target = &progIn[id].procedureSection;
      break;
    case kMevikTextProperties:
      target = &progIn[id].textPropSection;
      break;
    case kMevikText:
      target = &progIn[id].textSection;
      break;
    case kMevikProcedureCalls:
      return RegisterProcedureCalls(id, payloadAt, section.payload_size);
    default:  // the template, already in place
      return 0;
  }
  // This is the package's address as the host gave it, not the cached pointer that PackageAt
  // returns. With the package at 0x80000000 and a payload at 0x540 the descriptor holds
  // 0x80000540, and GenericList subtracts the base again to get 0x540.
  target->buffer = MevikBuf.buffer + payloadAt;
  target->size = section.payload_size;
  return 0;
}

// Records where the program's table of prepared calls lies and how many it holds, then checks each
// entry. GetProgramDescription2 builds its answer from these two values.
int CTensaServer::RegisterProcedureCalls(uint32_t id, uint64_t payloadAt, uint64_t size) {
  if (id >= TENSA_NET_TOT && Violated("id < CTensaBuiltInNetworkId::TENSA_NET_TOT")) {
    return -1;
  }
  procedureCallCmds[id] = payloadAt;
  if (size % sizeof(sCPemvoCmdProcedureCall) != 0 &&
      Violated("0 == (size % sizeof(sCPemvoCmdProcedureCall))")) {
    return -1;
  }
  procedureCallCmdsNum[id] = size / sizeof(sCPemvoCmdProcedureCall);
  if (procedureCallCmdsNum[id] == 0 && Violated("0 < procedureCallCmdsNum[id]")) {
    return -1;
  }
  for (uint64_t i = 0; i < procedureCallCmdsNum[id]; ++i) {
    // The range is part of the payload that the walk has already held to the package, which is why
    // the pointer is used directly.
    const auto* pCmd = reinterpret_cast<const sCPemvoCmdProcedureCall*>(PackageAt(
        payloadAt + i * sizeof(sCPemvoCmdProcedureCall), sizeof(sCPemvoCmdProcedureCall)));
    Trace("program %d cmdProcedureCall %lu procedureId %u\n", static_cast<int>(id),
          static_cast<unsigned long>(i), pCmd->procedureId);
    // Position and id must agree because the client's procedure id is used as an index into a list
    // built by position. Ids 0, 1, 3 are refused at i = 2. The count goes back to 0 so that no
    // entry of a rejected table is described.
    if (pCmd->procedureId != i && Violated("i == pCmd->procedureId")) {
      procedureCallCmdsNum[id] = 0;
      return -1;
    }
    // GetProgramDescription2 copies this many descriptors without checking again, so the limit has
    // to be enforced here.
    if (pCmd->nbfOfbuffers > sCPemvoCmdProcedureCall::kMaxBuffers &&
        Violated("pCmd->nbfOfbuffers <= 64")) {
      procedureCallCmdsNum[id] = 0;
      return -1;
    }
    for (uint32_t j = 0; j < pCmd->nbfOfbuffers; ++j) {
      Trace("buf[%lu] bufIndex = %u, type = %u\n", static_cast<unsigned long>(j),
            pCmd->buffers[j].bufferIndex, pCmd->buffers[j].type);
    }
  }
  return 0;
}

void CTensaServer::DumpMevik() {
  if ((!MevikLoaded && Violated("MevikLoaded")) ||
      (MevikBuf.buffer == 0 && Violated("0 != MevikBuf.buffer")) ||
      (MevikBuf.size == 0 && Violated("MevikBuf.size > 0"))) {
    return;
  }
  // The walk without `setup` also drops the old cache lines, so the bytes written out are the ones
  // just checked.
  if (WalkMevik(false) != 0) {
    return;
  }
  const auto bytes = static_cast<uint32_t>(MevikBuf.size);
  // Not the same test as above: a size of 0x100000000 is not 0 but becomes 0 when narrowed to 32
  // bits.
  if (bytes == 0) {
    return;
  }
  if (CDebugUtility::instance == nullptr) {
    if (DbgLevel() > 9) {
      vrm::CLogger::Print("CDebugUtility null\n");
    }
    return;
  }
  // A result other than 0 counts as saved here, unlike this class's own methods, where 0 means
  // success.
  if (CDebugUtility::saveDataFile(kDumpName, sizeof kDumpName, PackageAt(0, 0), bytes) != 0) {
    Trace("saved : [%s] size %d", kDumpName, static_cast<int>(bytes));
  }
}

}  // namespace tensa
