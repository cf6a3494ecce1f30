// The debug saves of a program, a call and a call's statistics, which every generation shares.

#include "tensa/program/CTensaProgram.h"

#include "base/address.h"
#include "tensa/checker/checker.h"
#include "tensa/debug/CDebugUtility.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/mmu/CMMU.h"

namespace tensa {
namespace {

// SaveProgram uses one index for this table and for the record's Sections(), so the names must
// keep the order of the sections. A swapped pair would put each section under the other's file
// name.
constexpr const char* kSectionFiles[sCPemvoCmdProgramLoad::kSections] = {
    "./program/generic.bin",   "./program/kernel.bin",    "./program/td.bin",
    "./program/operation.bin", "./program/procedure.bin", "./program/kernelProp.bin",
    "./program/tdProp.bin",    "./program/opDbg.bin",     "./program/procProp.bin"};

/// Writes host memory to a file, wired for the time of the write.
void SaveRegion(uint64_t address, uint64_t size, const char* format, uint32_t a = 0, uint32_t b = 0,
                uint32_t c = 0, uint32_t d = 0) {
  CDebugUtility* utility = CDebugUtility::instance;
  // fileWrite takes a 32-bit length, so a larger region is refused here and not cut short by the
  // cast below.
  if (utility == nullptr || size == 0 || size > UINT32_MAX) {
    return;
  }
  // Nothing is held after a failed wire, so that path returns without the unwire at the end.
  if (vrm::CMMU::instance->WireShared(base::ToPointer<void>(address), size, 0, 0, false) != 0) {
    VRM_LOG_ERROR("cannot wire 0x%llx (0x%llx bytes) to save it",
                  static_cast<unsigned long long>(address), static_cast<unsigned long long>(size));
    return;
  }
  // SectionBytes takes a descriptor, so one is made up to carry the address. Its size stays 0, and
  // the length goes to fileWrite separately.
  sCPemvoBufferDescriptor region{};
  region.buffer = address;
  utility->fileWrite(SectionBytes(region), static_cast<uint32_t>(size), format, a, b, c, d);
  vrm::CMMU::instance->UnwireShared(base::ToPointer<void>(address), size, 0, 0);
}

}  // namespace

void CTensaProgram::SaveProgram(const sCPemvoCmdProgramLoad& record) {
  CDebugUtility* utility = CDebugUtility::instance;
  if (utility == nullptr) {
    return;
  }
  // The record is written straight from the reference. Only the sections it points to go through
  // SaveRegion and its wiring.
  utility->fileWrite(&record, sizeof record, "./program/program.bin");
  for (uint32_t i = 0; i < sCPemvoCmdProgramLoad::kSections; ++i) {
    const sCPemvoBufferDescriptor& section = record.Sections()[i];
    SaveRegion(section.buffer, section.size, kSectionFiles[i]);
  }
}

void CTensaProgram::SaveProcedureCall(const sCPemvoCmdProcedureCall& call) {
  CDebugUtility* utility = CDebugUtility::instance;
  if (utility == nullptr) {
    return;
  }
  utility->fileWrite(&call, sizeof call, "./program/procedure_%d/cmdprocedurecall.bin",
                     call.procedureId);
  // The position j ends the file name, so two buffers with the same type and index still get
  // separate files. For procedure 3, a buffer of type 1 and index 4 at position 2 goes to
  // procedure_3/iobuf1-4-2.bin.
  for (uint32_t j = 0; j < call.nbfOfbuffers && j < sCPemvoCmdProcedureCall::kMaxBuffers; ++j) {
    const sCPemvoBufferDescriptor& buffer = call.buffers[j];
    SaveRegion(buffer.buffer, buffer.size, "./program/procedure_%d/iobuf%d-%d-%d.bin",
               call.procedureId, buffer.type, buffer.bufferIndex, j);
  }
}

void CTensaProgram::SaveStatsBuffer(const void* buffer, uint32_t size, uint32_t programId,
                                    uint32_t processId, uint32_t procedureId) {
  // This test comes before the one for the utility, so a missing buffer is printed even when
  // nothing can be saved.
  if (buffer == nullptr) {
    vrm::CLogger::Print("StatsBuf is null !!!\n");
    return;
  }
  if (CDebugUtility::instance != nullptr) {
    CDebugUtility::instance->fileWrite(buffer, size, "./program/statsbuf%d-%d-%d.bin", programId,
                                       processId, procedureId);
  }
}

}  // namespace tensa
