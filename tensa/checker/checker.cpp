#include "tensa/checker/checker.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/bytes.h"
#include "vrm/bsp/build_info.h"
#include "vrm/log/report.h"

namespace tensa {
namespace {

constexpr uint32_t kMaxEngines = 1;
constexpr uint32_t kMaxCores = 8;
constexpr uint32_t kBarSlots = 8;
constexpr uint32_t kBarEntries = 32;
constexpr uint32_t kMaxTdsInOperation = 65535;
constexpr uint32_t kMaxCallBuffers = 64;

/// "[VERIFICATION]" in red, then the text.
[[gnu::format(printf, 1, 2)]] void Defect(const char* format, ...) {
  char text[256];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  VRM_LOG_ERROR("\x1b[31m[VERIFICATION]\x1b[39m %s", text);
}

bool Present(const sCPemvoBufferDescriptor& section) {
  return section.Valid() && section.buffer != 0;
}

/// a + b > limit, without overflow.
bool Exceeds(uint64_t a, uint64_t b, uint64_t limit) { return a > limit || b > limit - a; }

template <typename T>
const T* As(const sCPemvoBufferDescriptor& section) {
  return reinterpret_cast<const T*>(SectionBytes(section));
}

bool Ranges(const char* kind, uint32_t tot, uint64_t size, auto offsetOf, auto lengthOf) {
  for (uint32_t k = 0; k < tot; ++k) {
    const uint64_t offset = offsetOf(k);
    const uint64_t length = lengthOf(k);
    if (k > 0 && offset < offsetOf(k - 1) + lengthOf(k - 1)) {
      Defect("%s[%d] offset 0x%llx is overlapped with the previous offset 0x%llx len %lld!", kind,
             k, static_cast<unsigned long long>(offset),
             static_cast<unsigned long long>(offsetOf(k - 1)),
             static_cast<long long>(lengthOf(k - 1)));
      return false;
    }
    if (Exceeds(offset, length, size)) {
      Defect("%s[%d] exceeds limit (offset, len) (0x%llx, %lld) section size %lu!", kind, k,
             static_cast<unsigned long long>(offset), static_cast<long long>(length),
             static_cast<unsigned long>(size));
      return false;
    }
  }
  return true;
}

}  // namespace

bool verifyProgramSection(const sCPemvoCmdProgramLoad* program) {
  VRM_ASSERT_TEXT(program != nullptr, "program");
  const uint64_t end = uint64_t{vrm::sys_shared_base} + vrm::sys_shared_size;
  static constexpr const char* kLines[] = {
      "genericSection.buffer=0x%llx,       genericSection.size=%lld,       maxAddr=0x%llx\n",
      "kernelSection.buffer=0x%llx,        kernelSection.size=%lld,        maxAddr=0x%llx\n",
      "textSection.buffer=0x%llx,    textSection.size=%lld,    maxAddr=0x%llx\n",
      "operationSection.buffer=0x%llx,     operationSection.size=%lld,     maxAddr=0x%llx\n",
      "procedureSection.buffer=0x%llx,     procedureSection.size=%lld,     maxAddr=0x%llx\n",
      "kernelPropSection.buffer=0x%llx,    kernelPropSection.size=%lld,    maxAddr=0x%llx\n",
      "textPropSection.buffer=0x%llx, textPropSection.size=%lld, maxAddr=0x%llx\n",
  };
  const sCPemvoBufferDescriptor* sections = program->Sections();
  bool inside = true;
  for (uint32_t i = 0; i < 7 && inside; ++i) {
    inside = !Exceeds(sections[i].buffer, sections[i].size, end);
  }
  if (inside) {
    return true;
  }
  for (uint32_t i = 0; i < 7; ++i) {
    VRM_LOG_ERROR(kLines[i], static_cast<unsigned long long>(sections[i].buffer),
                  static_cast<long long>(sections[i].size), static_cast<unsigned long long>(end));
  }
  VRM_LOG_ERROR("buffer address out of boundary, load_program failed");
  return false;
}

bool verifyGenericSection(const sCPemvoCmdProgramGenericSection* section, uint64_t size) {
  VRM_ASSERT_TEXT(section != nullptr, "section");
  // The header is read before anything else: a section too short for it is refused first.
  if (size < sCPemvoCmdProgramGenericSection::kHeaderBytes) {
    Defect("Generic section (%lu) is smaller than actual (%lu)!", static_cast<unsigned long>(size),
           static_cast<unsigned long>(sCPemvoCmdProgramGenericSection::kHeaderBytes));
    return false;
  }
  if (section->maxTensaUsed != kMaxEngines) {
    Defect("maxTensaUsed %d :: Vorn maxTensaUsed should be %d!", section->maxTensaUsed,
           kMaxEngines);
    return false;
  }
  if (section->engine0.nbrOfNe > kMaxCores) {
    Defect("Generic TENSA[%d] nbrOfNe %d exceeds Vorn max NE %d!", 0, section->engine0.nbrOfNe,
           kMaxCores);
    return false;
  }
  const uint32_t n = section->totalBufferNbr;
  if (n == 0 || n > sCPemvoCmdProgramGenericSection::kMaxBuffers) {
    Defect("totalBufferNbr %d :: range should 0 < # < ECPemvoProgramMaxBuf (%d)!", n,
           sCPemvoCmdProgramGenericSection::kMaxBuffers);
    return false;
  }
  if (size < sCPemvoCmdProgramGenericSection::Bytes(n)) {
    Defect("Generic section (%lu) is smaller than actual (%lu)!", static_cast<unsigned long>(size),
           static_cast<unsigned long>(sCPemvoCmdProgramGenericSection::Bytes(n)));
    return false;
  }
  for (uint32_t j = 0; j < n; ++j) {
    if (!section->buffers[j].Valid()) {
      Defect("Generic section buffer[%d] is not valid!", j);
      return false;
    }
    if (section->buffers[j].type > kBufferTypeMax) {
      Defect("Generic section buffer[%d] is wrong type %d!", j, section->buffers[j].type);
      return false;
    }
  }
  return true;
}

bool verifyOperationSection(const sCPemvoCmdProgramOperationSectionListHeader* section,
                            uint64_t size, uint32_t* version) {
  VRM_ASSERT_TEXT(section != nullptr, "section");
  if (size < 4) {
    Defect("Operation section (%lu) is smaller than actual (%lu)!",
           static_cast<unsigned long>(size), 4ul);
    return false;
  }
  const uint32_t tot = section->tot;
  if (size < sCPemvoCmdProgramOperationSectionListHeader::Bytes(tot)) {
    Defect("Operation section (%lu) is smaller than actual (%lu)!",
           static_cast<unsigned long>(size),
           static_cast<unsigned long>(sCPemvoCmdProgramOperationSectionListHeader::Bytes(tot)));
    return false;
  }
  if (tot > sCPemvoCmdProgramOperationSectionListHeader::kMaxOperations) {
    Defect("Operation number %d exceeds MAX Operation number (%d)!", tot,
           sCPemvoCmdProgramOperationSectionListHeader::kMaxOperations);
    return false;
  }
  for (uint32_t i = 0; i < tot; ++i) {
    const sCPemvoCmdProgramOperationProperty& op = section->operations[i];
    if (op.opType > kOperationTypeMax) {
      Defect("Operation[%d] wrong opType %d!", i, op.opType);
      return false;
    }
    if (op.opType != kOperationEngine) {
      continue;
    }
    if (op.data.tensaOp.nbrOfNe > kMaxCores) {
      Defect("Operation[%d] nbrOfNe %d exceeds Vorn max NE %d!", i, op.data.tensaOp.nbrOfNe,
             kMaxCores);
      return false;
    }
    if (op.data.tensaOp.nbrOfLocalbarSetup > kBarEntries) {
      Defect("Operation[%d] nbrOfLocalbarSetup %d exceeds EVelkProgramBarMaxIndex %d!", i,
             op.data.tensaOp.nbrOfLocalbarSetup, kBarEntries);
      return false;
    }
    for (uint32_t k = 0; k < op.data.tensaOp.nbrOfLocalbarSetup; ++k) {
      if (op.data.tensaOp.bar[k].barIndex >= kBarSlots) {
        Defect("Operation[%d] bar[%d] index %d exceeds Vorn bar slots %d!", i, k,
               op.data.tensaOp.bar[k].barIndex, kBarSlots);
        return false;
      }
    }
    const uint32_t tds = uint32_t{op.data.tensaOp.end} - uint32_t{op.data.tensaOp.start} + 1;
    if (tds > kMaxTdsInOperation) {
      Defect("Number of TDs (%d) in one operation exceeds TQ's limit (%d)\n", static_cast<int>(tds),
             kMaxTdsInOperation);
      return false;
    }
  }
  if (version != nullptr) {
    *version = 1;
  }
  return true;
}

bool verifyProcedureSection(const sCPemvoCmdProgramProcedureSectionListHeader* section,
                            uint64_t size) {
  VRM_ASSERT_TEXT(section != nullptr, "section");
  if (size < 8 || size < sCPemvoCmdProgramProcedureSectionListHeader::Bytes(section->tot)) {
    Defect("Procedure section (%lu) is smaller than its list", static_cast<unsigned long>(size));
    return false;
  }
  return Ranges(
      "Procedure", section->tot, size, [&](uint32_t k) { return section->procedures[k].offset; },
      [&](uint32_t k) { return section->procedures[k].len; });
}

bool verifyKernelPropSection(const sCPemvoCmdProgramKernelSectionListHeader* section,
                             uint64_t size) {
  VRM_ASSERT_TEXT(section != nullptr, "section");
  if (size < 8 || size < sCPemvoCmdProgramKernelSectionListHeader::Bytes(section->tot)) {
    Defect("KernelProp section (%lu) is smaller than its list", static_cast<unsigned long>(size));
    return false;
  }
  return Ranges(
      "KernelProp", section->tot, size, [&](uint32_t k) { return section->kernels[k].offset; },
      [&](uint32_t k) { return section->kernels[k].len; });
}

bool verifyDescriptorPropSection(const sCPemvoCmdProgramTDSectionListHeader* section, uint64_t size,
                                 const uint8_t* text, uint64_t textSize) {
  VRM_ASSERT_TEXT(section != nullptr, "pTdPropSection");
  VRM_ASSERT_TEXT(text != nullptr, "pDescriptor");
  if (size < 4 || size < sCPemvoCmdProgramTDSectionListHeader::Bytes(section->tot)) {
    Defect("TdProp section (%lu) is smaller than actual (%lu)!", static_cast<unsigned long>(size),
           static_cast<unsigned long>(
               size < 4 ? 4 : sCPemvoCmdProgramTDSectionListHeader::Bytes(section->tot)));
    return false;
  }
  for (uint32_t k = 0; k < section->tot; ++k) {
    const sCPemvoCmdProgramTDProperty& entry = section->prop[k];
    if (k > 0 &&
        uint64_t{entry.offset} < uint64_t{section->prop[k - 1].offset} + section->prop[k - 1].len) {
      Defect("TD[%d] offset 0x%x is overlapped with the previous offset 0x%x len %d!", k,
             entry.offset, section->prop[k - 1].offset, section->prop[k - 1].len);
      return false;
    }
    if (Exceeds(entry.offset, entry.len, textSize)) {
      Defect("TD[%d] exceeds limit (offset, len) (0x%x, %d) section size %lu!", k, entry.offset,
             entry.len, static_cast<unsigned long>(textSize));
      return false;
    }
    // A header word is read only where the descriptor holds it.
    if (entry.len >= 20) {
      // The host may place a TD at any offset: its words are read as bytes.
      const uint32_t hdr4 = base::LoadUnaligned<uint32_t>(text + entry.offset + 16);
      const uint32_t tde = td::kExtended.Get(hdr4);
      if (entry.len < (tde != 0 ? td::kExtendedHeaderBytes : td::kHeaderBytes)) {
        Defect("TD[%d] len %d is smaller than tensa_TD_HEADER_t (TDE %d)!", k, entry.len, tde);
      }
    } else {
      Defect("TD[%d] len %d is smaller than tensa_TD_HEADER_t (TDE %d)!", k, entry.len, 0);
    }
  }
  return true;
}

bool verifyDescriptors(const sCPemvoCmdProgramTDSectionListHeader* section, uint64_t size,
                       const uint8_t* text, uint64_t textSize,
                       const sCPemvoCmdProgramOperationSectionListHeader* operations) {
  VRM_ASSERT_TEXT(section != nullptr, "pTdPropSection");
  VRM_ASSERT_TEXT(text != nullptr, "pDescriptor");
  VRM_ASSERT_TEXT(operations != nullptr, "pOpSection");
  static_cast<void>(size);
  const uint32_t total = section->tot;
  for (uint32_t i = 0; i < operations->tot; ++i) {
    const sCPemvoCmdProgramOperationProperty& op = operations->operations[i];
    if (op.opType != kOperationEngine) {
      continue;
    }
    if (!(op.data.tensaOp.start <= op.data.tensaOp.end && op.data.tensaOp.end < total)) {
      Defect("TD index wrong : OP[%d] start:end (%d:%d) TD total %d", i, op.data.tensaOp.start,
             op.data.tensaOp.end, total);
      return false;
    }
    uint32_t previousNextSize = 0;
    uint32_t previousNext = 0;
    for (uint32_t j = 0; j <= uint32_t{op.data.tensaOp.end} - op.data.tensaOp.start; ++j) {
      const sCPemvoCmdProgramTDProperty& entry = section->prop[op.data.tensaOp.start + j];
      // The words up to NextPointer must lie in the TD, within the text.
      if (entry.len < 24 || Exceeds(entry.offset, entry.len, textSize)) {
        Defect("TD[%d] of %d bytes at 0x%x cannot hold its header", op.data.tensaOp.start + j,
               entry.len, entry.offset);
        return false;
      }
      tensa_TD_HEADER_t header{};
      std::memcpy(&header, text + entry.offset, 24);
      const uint32_t tid = td::kTaskId.Get(header.Hdr0);
      if (tid != entry.taskId || tid != j) {
        Defect("TD[%d] (headerTID:TdPropTID:index)=(%d:%d:%d)", op.data.tensaOp.start + j, tid,
               entry.taskId, j);
        return false;
      }
      if (j > 0) {
        if (entry.len != 4 * previousNextSize + 4) {
          Defect("TD[%d] len(%d) != prev Hdr1.f.NextSize(%d)", op.data.tensaOp.start + j, entry.len,
                 previousNextSize);
          return false;
        }
        if (entry.offset != previousNext) {
          Defect("TD[%d] offset(0x%x) != prev Hdr5.f.NextPointer(0x%x)", op.data.tensaOp.start + j,
                 entry.offset, previousNext);
          return false;
        }
      }
      previousNextSize = header.NextSize();
      previousNext = header.NextPointer();
    }
  }
  return true;
}

bool checkBarEachTensaOp(const sCPemvoCmdProgramOperationProperty* operation,
                         const sCPemvoCmdProgramGenericSection* generic,
                         const sCPemvoBufferDescriptor* td, const sCPemvoBufferDescriptor* kernel) {
  VRM_ASSERT_TEXT(operation != nullptr, "pTensaOp");
  VRM_ASSERT_TEXT(generic != nullptr, "generic");
  VRM_ASSERT_TEXT(td != nullptr, "td");
  if (operation->data.tensaOp.nbrOfLocalbarSetup > kBarSlots) {
    Defect("Operation BAR setup number %d is exceed MAX_BAR_SLOTS %d!",
           operation->data.tensaOp.nbrOfLocalbarSetup, kBarSlots);
    return false;
  }
  for (uint32_t k = 0; k < operation->data.tensaOp.nbrOfLocalbarSetup; ++k) {
    const auto& bar = operation->data.tensaOp.bar[k];
    if (bar.barIndex >= kBarSlots) {
      Defect("BAR[%d] index %d should <= %d!", k, bar.barIndex, kBarSlots);
      return false;
    }
    uint32_t matches = td->bufferIndex == bar.bufferIndex ? 1 : 0;
    matches += kernel != nullptr && kernel->bufferIndex == bar.bufferIndex ? 1 : 0;
    for (uint32_t j = 0; j < generic->totalBufferNbr; ++j) {
      matches += generic->buffers[j].bufferIndex == bar.bufferIndex ? 1 : 0;
    }
    if (matches == 1) {
      continue;
    }
    if (matches > 1) {
      Defect("BAR[%d] bufferIndex %d is matched with buffers more than one!", k, bar.bufferIndex);
    } else {
      Defect("BAR[%d] bufferIndex %d is NOT matched with any buffer!", k, bar.bufferIndex);
    }
    for (uint32_t e = 0; e < operation->data.tensaOp.nbrOfLocalbarSetup; ++e) {
      VRM_LOG_ERROR("BAR[%d] barIndex %d : bufferIndex %d", e,
                    operation->data.tensaOp.bar[e].barIndex,
                    operation->data.tensaOp.bar[e].bufferIndex);
    }
    for (uint32_t j = 0; j < generic->totalBufferNbr; ++j) {
      VRM_LOG_ERROR("Generic : [%d] bufferIndex %d", j, generic->buffers[j].bufferIndex);
    }
    VRM_LOG_ERROR("TD : bufferIndex %d", td->bufferIndex);
    if (kernel != nullptr) {
      VRM_LOG_ERROR("Kernel : bufferIndex %d", kernel->bufferIndex);
    }
    return false;
  }
  return true;
}

bool verifyBAR(const sCPemvoCmdProgramLoad* program) {
  VRM_ASSERT_TEXT(program != nullptr, "program");
  // What the full check establishes before this step; refused rather than assumed.
  if (!Present(program->operationSection) || !Present(program->genericSection) ||
      !Present(program->textSection) || program->textSection.size == 0 ||
      (program->kernelSection.Valid() && program->kernelSection.size == 0)) {
    Defect("a program without its operation, generic or text section, or an empty kernel");
    return false;
  }
  const auto* generic = As<sCPemvoCmdProgramGenericSection>(program->genericSection);
  const auto* operations =
      As<sCPemvoCmdProgramOperationSectionListHeader>(program->operationSection);
  if (generic->totalBufferNbr == 0) {
    Defect("a program without buffers");
    return false;
  }
  const sCPemvoBufferDescriptor* kernel =
      program->kernelSection.Valid() ? &program->kernelSection : nullptr;
  for (uint32_t i = 0; i < operations->tot; ++i) {
    const sCPemvoCmdProgramOperationProperty& op = operations->operations[i];
    if (op.opType == kOperationEngine &&
        !checkBarEachTensaOp(&op, generic, &program->textSection, kernel)) {
      VRM_LOG_ERROR("Operation[%d] BAR setup is wrong!", i);
      return false;
    }
  }
  return true;
}

bool verifyProgramLayout(const sCPemvoCmdProgramLoad* program) {
  VRM_ASSERT_TEXT(program != nullptr, "program");
  const struct {
    const sCPemvoBufferDescriptor& section;
    const char* missing;
  } kRequired[] = {
      {program->genericSection, "[No] Generic Section"},
      {program->textSection, "[No] TD Section"},
      {program->textPropSection, "[No] TD Prop Section"},
      {program->operationSection, "[No] Operation Section"},
      {program->procedureSection, "[No] Procedure Section"},
  };
  for (const auto& required : kRequired) {
    if (!Present(required.section)) {
      VRM_LOG_ERROR("%s", required.missing);
      return false;
    }
  }
  const auto* operations =
      As<sCPemvoCmdProgramOperationSectionListHeader>(program->operationSection);
  const auto* tdProps = As<sCPemvoCmdProgramTDSectionListHeader>(program->textPropSection);
  const uint8_t* text = SectionBytes(program->textSection);
  if (!verifyGenericSection(As<sCPemvoCmdProgramGenericSection>(program->genericSection),
                            program->genericSection.size)) {
    VRM_LOG_ERROR("[X] verifyGenericSection");
    return false;
  }
  if (!verifyOperationSection(operations, program->operationSection.size, nullptr)) {
    VRM_LOG_ERROR("[X] verifyOperationSection");
    return false;
  }
  if (!verifyProcedureSection(
          As<sCPemvoCmdProgramProcedureSectionListHeader>(program->procedureSection),
          program->procedureSection.size)) {
    VRM_LOG_ERROR("[X] verifyProcedureSection");
    return false;
  }
  if (program->kernelPropSection.Valid()) {
    if (program->kernelPropSection.buffer == 0) {
      VRM_LOG_ERROR("[X] kernelPropSection is valid but no buffer!");
      return false;
    }
    if (!verifyKernelPropSection(
            As<sCPemvoCmdProgramKernelSectionListHeader>(program->kernelPropSection),
            program->kernelPropSection.size)) {
      VRM_LOG_ERROR("[X] verifyKernelPropSection");
      return false;
    }
  }
  if (program->kernelSection.Valid() && program->kernelSection.buffer == 0) {
    VRM_LOG_ERROR("[X] kernelSection is valid but no buffer!");
    return false;
  }
  if (!verifyDescriptorPropSection(tdProps, program->textPropSection.size, text,
                                   program->textSection.size)) {
    VRM_LOG_ERROR("[X] verifyDescriptorPropSection");
    return false;
  }
  return true;
}

bool verifyProgramChains(const sCPemvoCmdProgramLoad* program) {
  VRM_ASSERT_TEXT(program != nullptr, "program");
  // Only after verifyProgramLayout, which holds these sections present.
  const auto* operations =
      As<sCPemvoCmdProgramOperationSectionListHeader>(program->operationSection);
  const auto* tdProps = As<sCPemvoCmdProgramTDSectionListHeader>(program->textPropSection);
  const uint8_t* text = SectionBytes(program->textSection);
  if (!verifyDescriptors(tdProps, program->textPropSection.size, text, program->textSection.size,
                         operations)) {
    VRM_LOG_ERROR("[X] verifyDescriptors");
    return false;
  }
  if (!verifyBAR(program)) {
    VRM_LOG_ERROR("[X] verifyBAR");
    return false;
  }
  return true;
}

bool verifyProgram(const sCPemvoCmdProgramLoad* program) {
  return verifyProgramLayout(program) && verifyProgramChains(program);
}

bool verifyProcedure(const sCPemvoCmdProgramLoad* program, const sCPemvoCmdProcedureCall* call) {
  VRM_ASSERT_TEXT(program != nullptr, "program");
  VRM_ASSERT_TEXT(call != nullptr, "call");
  if (!Present(program->genericSection)) {
    Defect("the program has no generic section");
    return false;
  }
  const auto* generic = As<sCPemvoCmdProgramGenericSection>(program->genericSection);
  const uint32_t count = call->nbfOfbuffers;
  if (count < 1 || count > kMaxCallBuffers) {
    Defect("sCPemvoCmdProcedureCall nbfOfbuffers %d (range 1 <= # <= 64)!", count);
    return false;
  }
  const bool kernelValid = program->kernelSection.Valid();
  const auto dump = [&] {
    for (uint32_t i = 0; i < count; ++i) {
      VRM_LOG_ERROR("sCPemvoCmdProcedureCall [%d] : bufferIndex %d", i,
                    call->buffers[i].bufferIndex);
    }
    for (uint32_t j = 0; j < generic->totalBufferNbr; ++j) {
      VRM_LOG_ERROR("Generic : [%d] bufferIndex %d", j, generic->buffers[j].bufferIndex);
    }
    VRM_LOG_ERROR("TD : bufferIndex %d", program->textSection.bufferIndex);
    if (kernelValid) {
      VRM_LOG_ERROR("Kernel : bufferIndex %d", program->kernelSection.bufferIndex);
    }
  };
  for (uint32_t i = 0; i < count; ++i) {
    const sCPemvoBufferDescriptor& buffer = call->buffers[i];
    const uint32_t x = buffer.bufferIndex;
    if (!buffer.Valid() || buffer.size == 0) {
      Defect("sCPemvoCmdProcedureCall buffer[%d] is not valid!", i);
      return false;
    }
    if (kernelValid && x == program->kernelSection.bufferIndex) {
      Defect("sCPemvoCmdProcedureCall buffer[%d]:index[%d] SHOULD not match with Kernel!", i, x);
      dump();
      return false;
    }
    if (x == program->textSection.bufferIndex) {
      Defect("sCPemvoCmdProcedureCall buffer[%d]:index[%d] SHOULD not match with TD!", i, x);
      dump();
      return false;
    }
    uint32_t first = generic->totalBufferNbr;
    for (uint32_t j = 0; j < generic->totalBufferNbr && first == generic->totalBufferNbr; ++j) {
      if (generic->buffers[j].bufferIndex == x) {
        first = j;
      }
    }
    if (first == generic->totalBufferNbr) {
      Defect("sCPemvoCmdProcedureCall buffer[%d]:index[%d] is not matched with any of buffers!", i,
             x);
      dump();
      return false;
    }
    const sCPemvoBufferDescriptor& match = generic->buffers[first];
    if (!match.Valid() || match.size == 0) {
      Defect("sCPemvoCmdProcedureCall buffer[%d]:index[%d]=>Generic:buffer[%d]. But not valid!", i,
             x, first);
      return false;
    }
    if (buffer.size < match.size) {
      Defect(
          "sCPemvoCmdProcedureCall buffer[%d]:index[%d](%lld)=>Generic:buffer[%d](%lld). But "
          "wrong size!",
          i, x, static_cast<long long>(buffer.size), first, static_cast<long long>(match.size));
      return false;
    }
    for (uint32_t j = first + 1; j < generic->totalBufferNbr; ++j) {
      if (generic->buffers[j].bufferIndex == x) {
        Defect("sCPemvoCmdProcedureCall buffer[%d]:index[%d] is matched more than one!", i, x);
        dump();
        return false;
      }
    }
  }
  return true;
}

}  // namespace tensa
