/*
 * Counts program and procedure events, and prints and checks load records, calls and task
 * descriptors when its switches are on. The constructor registers the object in a static pointer
 * and the destructor clears it, so only one may exist at a time. print sets the switches, which
 * printCommandInfo and printInfo test before they do any work. Both hand load records to
 * printProgramSection, which logs the nine descriptors and then runs the checker over the sections
 * that are present. The descriptor printing is virtual, and a subclass here supplies it. A false
 * result means that a check failed or that a needed input was missing.
 */
#include "tensa/program/CTensaProgramInfo.h"

#include "tensa/checker/checker.h"
#include "tensa/debug/CTraceBuffer.h"
#include "tensa/program/CTensaProgram.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace tensa {
namespace {

/// A failed check: logged, and the caller refuses what it was checking.
bool Failed(const char* message) {
  // The message goes through "%s", so a percent sign in it is never read as a format.
  VRM_LOG_ERROR("%s", message);
  return false;
}

// This is a plain view of the section's bytes with no check of its own. A caller has to know that
// the section is present and large enough before it reads through the pointer.
template <typename T>
const T* As(const sCPemvoBufferDescriptor& section) {
  return reinterpret_cast<const T*>(SectionBytes(section));
}

// A section counts only when it is marked valid and also has an address. printProgramSection skips
// a section that fails this, while printTD refuses the whole record.
bool Present(const sCPemvoBufferDescriptor& section) {
  return section.Valid() && section.buffer != 0;
}

/// This generation's printer: the descriptors of each engine operation, by their header words.
class CTensaProgramInfoVorn final : public CTensaProgramInfo {
 public:
  bool printTD(const sCPemvoCmdProgramLoad* record) override;
};

bool CTensaProgramInfoVorn::printTD(const sCPemvoCmdProgramLoad* record) {
  if (record == nullptr) {
    return Failed("ASSERT: pCmd");
  }
  // The first 4 bytes hold the entry count. Requiring them here also keeps the subtraction of 4
  // further down from wrapping.
  if (!Present(record->textPropSection) || record->textPropSection.size < 4) {
    return Failed("ASSERT: pTdProp");
  }
  if (!Present(record->operationSection) || record->operationSection.size < 4) {
    return Failed("ASSERT: pOp");
  }
  if (!Present(record->textSection)) {
    return Failed("ASSERT: pTdBase");
  }
  const auto* props = As<sCPemvoCmdProgramTDSectionListHeader>(record->textPropSection);
  const uint8_t* text = SectionBytes(record->textSection);
  // The loop stops at the smaller of the stated count and what the section can hold. If tot says
  // 10 but there is room for 6 entries, 6 are printed.
  const uint64_t entries = (record->textPropSection.size - 4) / sizeof(sCPemvoCmdProgramTDProperty);
  for (uint32_t i = 0; i < props->tot && i < entries; ++i) {
    const sCPemvoCmdProgramTDProperty& prop = props->prop[i];
    vrm::CLogger::Print("TD[%d] taskId %d offset 0x%x len 0x%x\n", i, prop.taskId, prop.offset,
                        prop.len);
    // Only what lies whole in the text section is read.
    if (prop.len < td::kHeaderBytes || prop.offset > record->textSection.size ||
        record->textSection.size - prop.offset < td::kHeaderBytes) {
      // The entry's own line is already printed, and only its header words are left out. The
      // offset is compared with the section size before the subtraction, so that cannot wrap: an
      // offset of 0x120 in a text section of 0x100 bytes ends at the second test.
      continue;
    }
    const auto* header = reinterpret_cast<const tensa_TD_HEADER_t*>(text + prop.offset);
    vrm::CLogger::Print("  Hdr0 0x%08x Hdr1 0x%08x Hdr2 0x%08x Hdr3 0x%08x\n", header->Hdr0,
                        header->Hdr1, header->Hdr2, header->Hdr3);
    vrm::CLogger::Print("  Hdr4 0x%08x Hdr5 0x%08x Hdr6 0x%08x\n", header->Hdr4, header->Hdr5,
                        header->Hdr6);
  }
  return true;
}

}  // namespace

// The caller owns the object, and deleting it frees the instance pointer for the next one.
CTensaProgramInfo* createCTensaProgramInfo() { return new CTensaProgramInfoVorn(); }

CTensaProgramInfo::CTensaProgramInfo() {
  VRM_ASSERT_TEXT(instance == nullptr, "!instance");
  instance = this;
}

CTensaProgramInfo::~CTensaProgramInfo() {
  VRM_ASSERT_TEXT(instance != nullptr, "instance");
  instance = nullptr;
}

// Handing back the old level lets a caller change it for a while and then restore it.
uint32_t CTensaProgramInfo::setDbgLevel(uint32_t level) {
  const uint32_t old = debugLevel_;
  debugLevel_ = level;
  return old;
}

void CTensaProgramInfo::reportProcedure(uint32_t type) {
  // The type is the array index, so an unknown one is logged and dropped and does not touch a
  // neighbouring counter.
  if (type >= eProgramProcedureEvent_max) {
    VRM_LOG_ERROR("ASSERT: type < eProgramProcedureEvent_max");
    return;
  }
  ++events_[type];
}

void CTensaProgramInfo::reportAbort(uint32_t type, uint32_t count) {
  if (type >= eProcedureAbort_max) {
    VRM_LOG_ERROR("ASSERT: type < eProcedureAbort_max");
    return;
  }
  aborts_[type] += count == 0 ? 1 : count;
}

void CTensaProgramInfo::print(uint32_t control) {
  // The two numbers of a pair share one body, in which the even number gives true and the odd one
  // false. So 4 turns programChecks_ on and 5 turns it off, and a number outside 2 to 9 changes
  // nothing.
  switch (control) {
    case 2:
    case 3:
      commandChecks_ = control == 2;
      break;
    case 4:
    case 5:
      programChecks_ = control == 4;
      break;
    case 6:
    case 7:
      tdChecks_[0] = control == 6;
      break;
    case 8:
    case 9:
      tdChecks_[1] = control == 8;
      break;
    default:
      break;
  }
}

bool CTensaProgramInfo::printCommandInfo(const void* command) {
  // With the checks off, or with no command, there is nothing to object to, so the answer is true.
  if (!commandChecks_ || command == nullptr) {
    return true;
  }
  // The id in the common header decides which record type the pointer is cast to, so it must be
  // read first.
  const auto& header = *static_cast<const sCPemvoCmdHeader*>(command);
  switch (header.id) {
    case LOAD_PROGRAM:
      return printProgramSection(static_cast<const sCPemvoCmdProgramLoad*>(command));
    case CREATE_PROCESS:
      return true;
    case PROCEDURE_CALL: {
      const auto& call = *static_cast<const sCPemvoCmdProcedureCall*>(command);
      for (uint32_t i = 0; i < call.nbfOfbuffers && i < sCPemvoCmdProcedureCall::kMaxBuffers; ++i) {
        PrintBufDesc(&call.buffers[i], "procBuf");
      }
      return true;
    }
    default:
      // An unknown id leaves a trace entry but does not count as a failed check.
      if (CTraceBuffer::instance != nullptr) {
        CTraceBuffer::instance->addItem(kTraceToBuffer, "wrong command id");
      }
      return true;
  }
}

bool CTensaProgramInfo::printInfo(const CTensaProgram* program) {
  if (program == nullptr) {
    return Failed("ASSERT: pProgram");
  }
  const sCPemvoCmdProgramLoad& record = program->Record();
  // The program checks include the descriptor printing, so they are tested before the TD switches.
  // printTD runs only if the sections passed.
  if (programChecks_) {
    return printProgramSection(&record) && printTD(&record);
  }
  // Either switch alone is enough, and both lead to the same output.
  if (tdChecks_[0] || tdChecks_[1]) {
    return printTD(&record);
  }
  return true;
}

void CTensaProgramInfo::PrintBufDesc(const sCPemvoBufferDescriptor* buffer,
                                     const char* name) const {
  if (buffer == nullptr || name == nullptr) {
    VRM_LOG_ERROR("ASSERT: %s", buffer == nullptr ? "pbuf" : "pName");
    return;
  }
  vrm::CLogger::Print("%s: valid %d bufIndex %d type %d buffer 0x%llx size 0x%llx\n", name,
                      buffer->Valid() ? 1 : 0, buffer->bufferIndex, buffer->type,
                      static_cast<unsigned long long>(buffer->buffer),
                      static_cast<unsigned long long>(buffer->size));
}

bool CTensaProgramInfo::PrintOperation(const sCPemvoBufferDescriptor* section) {
  if (section == nullptr) {
    return Failed("ASSERT: section");
  }
  // Starting at 0 means that a version which the verifier leaves unset is refused below, like a
  // stored 0.
  uint32_t version = 0;
  if (!verifyOperationSection(As<sCPemvoCmdProgramOperationSectionListHeader>(*section),
                              section->size, &version)) {
    return Failed("[Fail] Operation section sanity check\n");
  }
  if (version == 0) {
    return Failed("[Fail] Invalid Opeartion version");
  }
  return true;
}

bool CTensaProgramInfo::printProgramSection(const sCPemvoCmdProgramLoad* record) {
  static constexpr const char* kNames[sCPemvoCmdProgramLoad::kSections] = {
      "genericSection",   "kernelSection",    "textSection",
      "operationSection", "procedureSection", "kernelPropSection",
      "textPropSection ", "opDbgSection",     "procPropSection"};
  // All descriptors are logged before the first check, so the log shows the whole record even if a
  // check then ends the method.
  for (uint32_t i = 0; i < sCPemvoCmdProgramLoad::kSections; ++i) {
    PrintBufDesc(&record->Sections()[i], kNames[i]);
  }
  if (Present(record->genericSection)) {
    const auto* generic = As<sCPemvoCmdProgramGenericSection>(record->genericSection);
    if (!verifyGenericSection(generic, record->genericSection.size)) {
      return Failed("[Fail] Generic section sanity check\n");
    }
    // The loop takes its bound from the section itself, so it has to stay behind
    // verifyGenericSection.
    for (uint32_t j = 0; j < generic->totalBufferNbr; ++j) {
      PrintBufDesc(&generic->buffers[j], "genericBuffer");
    }
  }
  if (Present(record->operationSection) && !PrintOperation(&record->operationSection)) {
    return false;
  }
  if (Present(record->procedureSection) &&
      !verifyProcedureSection(
          As<sCPemvoCmdProgramProcedureSectionListHeader>(record->procedureSection),
          record->procedureSection.size)) {
    return Failed("[Fail] Procedure section sanity check\n");
  }
  if (Present(record->kernelPropSection) &&
      !verifyKernelPropSection(
          As<sCPemvoCmdProgramKernelSectionListHeader>(record->kernelPropSection),
          record->kernelPropSection.size)) {
    return Failed("[Fail] KernelProp section sanity check\n");
  }
  // This check reads the descriptor entries against the text they point into, so it needs both
  // sections and is skipped when either is absent.
  if (Present(record->textPropSection) && Present(record->textSection) &&
      !verifyDescriptorPropSection(
          As<sCPemvoCmdProgramTDSectionListHeader>(record->textPropSection),
          record->textPropSection.size, SectionBytes(record->textSection),
          record->textSection.size)) {
    return Failed("[Fail] Descriptor prop section sanity check\n");
  }
  return true;
}

}  // namespace tensa
