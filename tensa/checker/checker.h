// The program checker: whether a program-load record, and a call on a loaded program, describe
// something the engine can run safely. Each check reads the host's sections in place, logs the
// first defect it finds and answers false; none changes the record. No state, no locks.
#pragma once

#include <cstdint>

#include "tensa/abi/program.h"
#include "tensa/abi/task_descriptor.h"

namespace tensa {

/// The seven sections end within the host's shared window.
bool verifyProgramSection(const sCPemvoCmdProgramLoad* program);
/// The whole program, section by section, then its descriptor chains and base registers.
bool verifyProgram(const sCPemvoCmdProgramLoad* program);
/// The part of verifyProgram that reads no descriptor: the sections, their counts and lists, and
/// that every descriptor lies in the text section. The loader runs it before it touches one.
bool verifyProgramLayout(const sCPemvoCmdProgramLoad* program);
/// The rest: the descriptor chains and the base registers, once the loader has prepared them.
bool verifyProgramChains(const sCPemvoCmdProgramLoad* program);
bool verifyProcedure(const sCPemvoCmdProgramLoad* program, const sCPemvoCmdProcedureCall* call);

// The parts. Sizes are those of the sections as the record gives them.
bool verifyGenericSection(const sCPemvoCmdProgramGenericSection* section, uint64_t size);
bool verifyOperationSection(const sCPemvoCmdProgramOperationSectionListHeader* section,
                            uint64_t size, uint32_t* version);
bool verifyProcedureSection(const sCPemvoCmdProgramProcedureSectionListHeader* section,
                            uint64_t size);
bool verifyKernelPropSection(const sCPemvoCmdProgramKernelSectionListHeader* section,
                             uint64_t size);
bool verifyDescriptorPropSection(const sCPemvoCmdProgramTDSectionListHeader* section, uint64_t size,
                                 const uint8_t* text, uint64_t textSize);
bool verifyDescriptors(const sCPemvoCmdProgramTDSectionListHeader* section, uint64_t size,
                       const uint8_t* text, uint64_t textSize,
                       const sCPemvoCmdProgramOperationSectionListHeader* operations);
bool checkBarEachTensaOp(const sCPemvoCmdProgramOperationProperty* operation,
                         const sCPemvoCmdProgramGenericSection* generic,
                         const sCPemvoBufferDescriptor* td, const sCPemvoBufferDescriptor* kernel);
bool verifyBAR(const sCPemvoCmdProgramLoad* program);

/// Where the firmware reads a section's bytes: through its window onto the host's memory.
const uint8_t* SectionBytes(const sCPemvoBufferDescriptor& section);

}  // namespace tensa
