// New programs made in firmware memory: one built from a list of single task descriptors with their
// own data, and one linked from several loaded programs. Both rewrite the descriptors through the
// task-manager driver with one of the shared register images, and carve their memory in
// aligned pieces that never cross a chosen boundary.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "tensa/checker/checker.h"
#include "tensa/debug/CTraceBuffer.h"
#include "tensa/drivers/CPemvoTMDrv.h"
#include "tensa/program/CTensaProgramVorn.h"
#include "tensa/program/invariant.h"
#include "vrm/bsp/processor.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/log/report.h"

namespace tensa {
namespace {

namespace image = engine::image;

/// The firmware reaches host memory with these address bits set; the host does not see them.
constexpr uint64_t kWindowBits = 0x3'0000'0000;
constexpr uint64_t k4G = 0x1'0000'0000;
constexpr uint32_t kAlign64 = 6;
constexpr uint32_t kAlign256 = 8;
constexpr uint32_t kAlign4K = 12;
constexpr uint32_t kAlign16K = 14;
constexpr uint32_t kNoBoundary = 31;
constexpr uint64_t kLinkPageBytes = 4096;
constexpr uint64_t kIntermediateMinimum = 1024;

// The select nibbles of Hdr6 that the built programs use, paired with their base registers.
constexpr uint32_t kSelectKernel = 0xB;  // bar 3
constexpr uint32_t kSelectNoKernel = 3;
constexpr uint32_t kSelectInput = 8;   // bar 0
constexpr uint32_t kSelectOutput = 9;  // bar 1
constexpr uint32_t kSelectNoOutput = 1;
constexpr uint32_t kSelectNextTd = 0xC;  // bar 4

// The buffer indices of a built program's sections.
enum eBuiltIndex : uint32_t {
  kBuiltGeneric = 0,
  kBuiltInputs = 1,
  kBuiltOutputs = 2,
  kBuiltIntermediates = 3,
  kBuiltKernel = 4,
  kBuiltTdProps = 5,
  kBuiltText = 6,
  kBuiltOperations = 7,
  kBuiltProcedures = 8,
};
// And of a linked one; generic buffers count on from kLinkFirstGeneric.
enum eLinkedIndex : uint32_t {
  kLinkGeneric = 1,
  kLinkKernel = 2,
  kLinkText = 3,
  kLinkOperations = 4,
  kLinkProcedures = 5,
  kLinkTdProps = 6,
  kLinkFirstGeneric = 7,
};

constexpr uint32_t kBuiltCoreWord = 16;  // what built programs write as engine 0's first word
constexpr uint16_t kBuiltCores = 8;
constexpr uint64_t kBuiltItemOffset = 24;
constexpr uint64_t kBuiltItemBytes = 256;
constexpr uint64_t kBuiltEventMaskOffset = 48;

uint64_t Round(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

uint64_t HostView(const void* pointer) {
  return reinterpret_cast<uintptr_t>(pointer) & ~kWindowBits;
}

sCPemvoBufferDescriptor Descriptor(uint32_t index, uint32_t type, const void* buffer,
                                   uint64_t size) {
  sCPemvoBufferDescriptor descriptor{};
  descriptor.flags = sCPemvoBufferDescriptor::kValid;
  descriptor.bufferIndex = index;
  descriptor.type = type;
  descriptor.buffer = HostView(buffer);
  descriptor.size = size;
  return descriptor;
}

void Trace(const char* format, uint32_t a, uint32_t b = 0) {
  if (CTraceBuffer::instance != nullptr) {
    CTraceBuffer::instance->addItem(kTraceToBuffer, format, a, b);
  }
}

uint32_t ExpectedEnables(const TENSARegs_t& registers) {
  const uint32_t active =
      image::kActiveEngines.Get(registers.words[image::kCommonConfig.offset / 4]);
  return (1u << (1u << active)) - 1;
}

uint32_t& Word(TENSARegs_t& registers, base::Register32 reg) {
  return registers.words[reg.offset / 4];
}

bool Enabled(TENSARegs_t& registers, const image::Dma& dma) {
  return image::kDmaEnable.Get(Word(registers, dma.config)) != 0;
}

}  // namespace

bool CTensaProgramVorn::AreaTake(uint8_t** memory, uint64_t* leftOver, sArea& area,
                                 uint64_t bytes) {
  area.start = CTensaProgramVorn::allocBufMemory(memory, leftOver, bytes, kAlign64, kNoBoundary);
  area.next = area.start;
  area.left = bytes;
  return area.start != nullptr;
}

namespace {

uint64_t SumRounded(const _sBufListScratch* list, uint32_t count, uint64_t unit) {
  uint64_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) {
    sum += Round(list[i].size, unit);
  }
  return sum;
}

}  // namespace

uint8_t* CTensaProgramVorn::allocBufMemory(uint8_t** pBufMemory, uint64_t* pLeftOver,
                                           uint64_t needSize, uint32_t alignment,
                                           uint32_t boundary) {
  if ((pBufMemory == nullptr || *pBufMemory == nullptr || pLeftOver == nullptr) &&
      Violated("__null != pBufMemory && __null != *pBufMemory && __null != pLeftOver")) {
    return nullptr;
  }
  if ((needSize == 0 && Violated("needSize")) ||
      ((alignment >= 32 || boundary >= 32) && Violated("alignment < 32 && boundary < 32"))) {
    return nullptr;
  }
  const uint64_t bufAddr = HostView(*pBufMemory);
  if (bufAddr != (bufAddr & 0xFFFFFFFF) && Violated("bufAddr == (bufAddr & 0xFFFFFFFF)")) {
    return nullptr;
  }
  const uint64_t align = uint64_t{1} << alignment;
  const uint64_t block = uint64_t{1} << boundary;
  uint64_t start = Round(bufAddr, align);
  if (needSize <= block && start / block != (start + needSize - 1) / block) {
    start = Round(start, block);  // it would cross the boundary: it starts on it
  }
  if (start >= k4G - needSize && Violated("bufAddr < (0x100000000ull - needSize)")) {
    return nullptr;
  }
  const uint64_t extraSize = start - bufAddr + needSize;
  if (bufAddr >= k4G - extraSize && Violated("bufAddr < (0x100000000ull - extraSize)")) {
    return nullptr;
  }
  const uint64_t used = extraSize;
  if (used > *pLeftOver) {
    return nullptr;
  }
  uint8_t* result = *pBufMemory + (start - bufAddr);
  *pBufMemory += used;
  *pLeftOver -= used;
  return result;
}

bool CTensaProgramVorn::BuildOneTd(sBuildState& state, uint32_t w) {
  CPemvoTMDrv& driver = *CPemvoTMDrv::pInstance;
  TENSARegs_t& registers = *state.registers;
  const _sBufListScratch& source = state.tds[w];
  if (source.size == 0 && Violated("pTdList[i].size")) {
    return false;
  }
  uint8_t* block = allocBufMemory(&state.memory, &state.left, CPemvoTMDrv::GetMaxTDSize(),
                                  w == 0 ? kAlign16K : kAlign64, kAlign16K);
  if (block == nullptr) {
    return false;
  }
  tensa_TD_HEADER_t header{};
  if (driver.ParseTD(source.buffer, static_cast<uint32_t>(source.size), &registers, &header,
                     false) != 1) {
    return Violated("ParseTD(pTdList[i]) == 1") && false;
  }
  uint32_t select = header.Hdr6 & ~(td::kKernelSelect.Mask() | td::kSourceSelect.Mask() |
                                    td::kDestinationSelect.Mask());
  if (Enabled(registers, image::kTileSource)) {
    Trace("TENSA TileDMASrc Enabled with base Addr 0x%x",
          Word(registers, image::kTileSource.address));
    const _sBufListScratch& input = state.inputs[w];
    uint32_t base = 0;
    if (input.size != 0) {
      uint8_t* at =
          allocBufMemory(&state.input.next, &state.input.left, input.size, kAlign64, kNoBoundary);
      if (at == nullptr && Violated("__null != pInputForTd")) {
        return false;
      }
      std::memcpy(at, input.buffer, input.size);
      base = static_cast<uint32_t>(at - state.input.start);
      select |= td::kSourceSelect(kSelectInput);
    }
    Word(registers, image::kTileSource.address) = base;
    Trace("TENSA TileDMASrc Enabled with new base Addr 0x%x", base);
  }
  if (Enabled(registers, image::kTileDestination)) {
    Trace("TENSA TileDMADst Enabled with base Addr 0x%x",
          Word(registers, image::kTileDestination.address));
    const _sBufListScratch& output = state.outputs[w];
    uint32_t base = 0;
    uint32_t nibble = kSelectNoOutput;
    if (output.size != 0) {
      uint8_t* at = allocBufMemory(&state.output.next, &state.output.left, output.size, kAlign64,
                                   kNoBoundary);
      if (at == nullptr && Violated("__null != pOutBuf")) {
        return false;
      }
      std::memset(at, 0, output.size);
      base = static_cast<uint32_t>(at - state.output.start);
      nibble = kSelectOutput;
    }
    select |= td::kDestinationSelect(nibble);
    Word(registers, image::kTileDestination.address) = base;
    Trace("TENSA TileDMADst Enabled with new base Addr 0x%x", base);
  }
  const bool last = w + 1 == state.count;
  header.Hdr2 = last ? td::kExceptions(td::kExceptions.Get(header.Hdr2)) |
                           td::kLogEvents(td::EventBit(TENSA_TM_EVENT_FINISH_EXECUTION))
                     : 0;
  header.Hdr0 = td::kTaskId(w) | td::kNetId(1) | td::kLastNetId(w == 0 ? 0 : 1);
  const _sBufListScratch& kernel = state.kernels[w];
  uint32_t kernelOffset = 0;
  if (kernel.size != 0) {
    uint8_t* at =
        allocBufMemory(&state.kernel.next, &state.kernel.left, kernel.size, kAlign64, kNoBoundary);
    if (at == nullptr && Violated("__null != pKernBuf")) {
      return false;
    }
    std::memcpy(at, kernel.buffer, kernel.size);
    kernelOffset = static_cast<uint32_t>(at - state.kernel.start);
  }
  const uint32_t channelZero = Word(registers, image::KernelSource(0).address);
  for (uint32_t c = 0; c < image::kKernelChannels; ++c) {
    const image::Dma channel = image::KernelSource(c);
    if (Enabled(registers, channel)) {
      uint32_t& base = Word(registers, channel.address);
      Trace("TENSA KernelDMASrc[%d] Enabled with base Addr 0x%x", c, base);
      base = base + kernelOffset - channelZero;
      Trace("TENSA KernelDMASrc[%d] Enabled with new base Addr 0x%x", c, base);
    }
  }
  select |= td::kKernelSelect(kernel.size != 0 ? kSelectKernel : kSelectNoKernel);
  header.Hdr6 = td::kEngineEnables.Set(select, ExpectedEnables(registers));
  driver.PrintTD(&header, &registers, "built");
  uint32_t length = CPemvoTMDrv::GetMaxTDSize();
  if (driver.GenerateTD(block, &length, &registers, &header) != 1) {
    return Violated("GenerateTD() == 1") && false;
  }
  vrm::WriteBackDataCacheRange(block, length);
  if (w == 0) {
    state.text = block;
  } else if (!ChainPrevious(state, block, length)) {
    return false;
  }
  state.tdProps->prop[w] = {.taskId = 0,
                            .offset = static_cast<uint32_t>(block - state.text),
                            .len = length,
                            .reserved = {}};
  state.previous = block;
  state.previousLength = length;
  return true;
}

bool CTensaProgramVorn::ChainPrevious(sBuildState& state, const uint8_t* block, uint32_t length) {
  CPemvoTMDrv& driver = *CPemvoTMDrv::pInstance;
  if (state.previous == nullptr && Violated("__null != pPrevTd")) {
    return false;
  }
  tensa_TD_HEADER_t header{};
  if (driver.ParseTD(state.previous, state.previousLength, state.registers, &header, false) != 1) {
    return Violated("ParseTD(pPrevTd) == 1") && false;
  }
  header.Hdr5 = static_cast<uint32_t>(block - state.text);
  header.Hdr1 = td::kNextSize.Set(header.Hdr1, length / 4 - 1);
  header.Hdr6 = td::kNextSelect.Set(header.Hdr6, kSelectNextTd);
  uint32_t regenerated = CPemvoTMDrv::GetMaxTDSize();
  if (driver.GenerateTD(state.previous, &regenerated, state.registers, &header) != 1 ||
      (regenerated != state.previousLength && Violated("tempSize == prevTdSize"))) {
    return false;
  }
  vrm::WriteBackDataCacheRange(state.previous, regenerated);
  return true;
}

int CTensaProgramVorn::BuildAProgramFromScratch(
    sCPemvoCmdProgramLoad* program, sCPemvoCmdProcedureCall* call, uint8_t* memory, uint64_t size,
    uint32_t count, const _sBufListScratch* tds, const _sBufListScratch* kernels,
    const _sBufListScratch* outputs, const _sBufListScratch* inputs,
    const _sBufListScratch* intermediates) {
  if ((program == nullptr && Violated("__null != program")) ||
      (call == nullptr && Violated("__null != call")) ||
      ((tds == nullptr || kernels == nullptr || outputs == nullptr || inputs == nullptr ||
        intermediates == nullptr) &&
       Violated("bufList")) ||
      (count == 0 && Violated("nbrBuf")) ||
      (CPemvoTMDrv::pInstance == nullptr && Violated("__null != CPemvoTMDrv::pInstance"))) {
    return 0;
  }
  const int image = TakeImage();
  if (image < 0) {
    return 0;
  }
  std::memset(program, 0, sizeof *program);
  std::memset(call, 0, sizeof *call);
  sBuildState state{.registers = pOutTensa[image],
                    .memory = memory,
                    .left = size,
                    .count = count,
                    .tds = tds,
                    .kernels = kernels,
                    .outputs = outputs,
                    .inputs = inputs};
  const bool built = BuildInto(state, *program, *call, intermediates);
  GiveImage(image);
  return built ? 1 : 0;
}

bool CTensaProgramVorn::BuildInto(sBuildState& state, sCPemvoCmdProgramLoad& program,
                                  sCPemvoCmdProcedureCall& call,
                                  const _sBufListScratch* intermediates) {
  const uint64_t genericBytes = sCPemvoCmdProgramGenericSection::Bytes(3);
  auto* generic = reinterpret_cast<sCPemvoCmdProgramGenericSection*>(
      allocBufMemory(&state.memory, &state.left, genericBytes, kAlign64, kNoBoundary));
  sArea intermediate;
  const uint64_t inputBytes = SumRounded(state.inputs, state.count, 64);
  const uint64_t outputBytes = SumRounded(state.outputs, state.count, 64);
  const uint64_t kernelBytes = SumRounded(state.kernels, state.count, 64);
  const uint64_t intermediateBytes = SumRounded(intermediates, state.count, 64);
  if (generic == nullptr || !AreaTake(&state.memory, &state.left, state.input, inputBytes) ||
      !AreaTake(&state.memory, &state.left, state.output, outputBytes) ||
      !AreaTake(&state.memory, &state.left, intermediate,
                intermediateBytes != 0 ? intermediateBytes : kIntermediateMinimum) ||
      !AreaTake(&state.memory, &state.left, state.kernel, kernelBytes)) {
    return false;
  }
  std::memset(generic, 0, genericBytes);
  generic->maxTensaUsed = 1;
  generic->engineWords[0] = kBuiltCoreWord;
  generic->totalBufferNbr = 3;
  generic->buffers[0] = Descriptor(kBuiltInputs, kBufferInput, state.input.start, inputBytes);
  generic->buffers[1] = Descriptor(kBuiltOutputs, kBufferOutput, state.output.start, outputBytes);
  generic->buffers[2] =
      Descriptor(kBuiltIntermediates, kBufferIntermediate, intermediate.start, intermediate.left);
  program.genericSection = Descriptor(kBuiltGeneric, kBufferOtherSection, generic, genericBytes);
  program.kernelSection =
      Descriptor(kBuiltKernel, kBufferKernelSection, state.kernel.start, kernelBytes);
  call.nbfOfbuffers = 4;
  for (uint32_t i = 0; i < 3; ++i) {
    call.buffers[i] = generic->buffers[i];
  }
  call.buffers[3] = program.kernelSection;

  const uint64_t propBytes = sCPemvoCmdProgramTDSectionListHeader::Bytes(state.count);
  state.tdProps = reinterpret_cast<sCPemvoCmdProgramTDSectionListHeader*>(
      allocBufMemory(&state.memory, &state.left, propBytes, kAlign64, kNoBoundary));
  if (state.tdProps == nullptr) {
    return false;
  }
  std::memset(state.tdProps, 0, propBytes);
  state.tdProps->tot = state.count;
  program.textPropSection =
      Descriptor(kBuiltTdProps, kBufferOtherSection, state.tdProps, propBytes);
  for (uint32_t w = 0; w < state.count; ++w) {
    if (!BuildOneTd(state, w)) {
      return false;
    }
  }
  program.textSection = Descriptor(kBuiltText, kBufferOtherSection, state.text,
                                   static_cast<uint64_t>(state.memory - state.text));

  const uint64_t operationBytes = sCPemvoCmdProgramOperationSectionListHeader::Bytes(1);
  auto* operations = reinterpret_cast<sCPemvoCmdProgramOperationSectionListHeader*>(
      allocBufMemory(&state.memory, &state.left, operationBytes, kAlign64, kNoBoundary));
  const uint64_t procedureBytes =
      sCPemvoCmdProgramProcedureSectionListHeader::Bytes(1) + kBuiltItemBytes;
  uint8_t* procedures =
      allocBufMemory(&state.memory, &state.left, procedureBytes, kAlign64, kNoBoundary);
  if (operations == nullptr || procedures == nullptr) {
    return false;
  }
  std::memset(operations, 0, operationBytes);
  operations->tot = 1;
  sCPemvoCmdProgramOperationProperty& op = operations->operations[0];
  op.opType = kOperationEngine;
  op.data.tensaOp.start = 0;
  op.data.tensaOp.firstTdLength = static_cast<uint16_t>(state.tdProps->prop[0].len);
  op.data.tensaOp.end = static_cast<uint16_t>(state.count - 1);
  op.data.tensaOp.nbrOfNe = kBuiltCores;
  op.data.tensaOp.nbrOfLocalbarSetup = 5;
  op.data.tensaOp.bar[0] = {0, kBuiltInputs};
  op.data.tensaOp.bar[1] = {1, kBuiltOutputs};
  op.data.tensaOp.bar[2] = {2, kBuiltIntermediates};
  op.data.tensaOp.bar[3] = {3, kBuiltKernel};
  op.data.tensaOp.bar[4] = {4, kBuiltText};
  program.operationSection =
      Descriptor(kBuiltOperations, kBufferOtherSection, operations, operationBytes);

  std::memset(procedures, 0, procedureBytes);
  auto& list = *reinterpret_cast<sCPemvoCmdProgramProcedureSectionListHeader*>(procedures);
  list.tot = 1;
  list.procedures[0] = {kBuiltItemOffset, kBuiltItemBytes};
  auto& item = *reinterpret_cast<sCPemvoCmdProgramProcedureItem*>(procedures + kBuiltItemOffset);
  item.type = eCPemvoCmdProgramProcedureContentType_0;
  item.nbrOfEventMask = 1;
  item.eventMaskOffset = kBuiltEventMaskOffset;
  auto& mask = *reinterpret_cast<sCPemvoProgramEventMaskEntry*>(procedures + kBuiltItemOffset +
                                                                kBuiltEventMaskOffset);
  mask.count = 1;
  mask.ops[0] = {.actionType = eCPemvoProgramActionType_start_operation, .operationIndex = 0};
  program.procedureSection =
      Descriptor(kBuiltProcedures, kBufferOtherSection, procedures, procedureBytes);
  for (const auto& [section, bytes] : {std::pair<const void*, uint64_t>{generic, genericBytes},
                                       {state.tdProps, propBytes},
                                       {operations, operationBytes},
                                       {procedures, procedureBytes}}) {
    vrm::WriteBackDataCacheRange(section, bytes);
  }
  return true;
}

namespace {

/// The six sections that a linked program carries, in the order they are carved.
constexpr sCPemvoBufferDescriptor sCPemvoCmdProgramLoad::*kLinkedSections[] = {
    &sCPemvoCmdProgramLoad::genericSection,   &sCPemvoCmdProgramLoad::kernelSection,
    &sCPemvoCmdProgramLoad::textSection,      &sCPemvoCmdProgramLoad::operationSection,
    &sCPemvoCmdProgramLoad::procedureSection, &sCPemvoCmdProgramLoad::textPropSection,
};
constexpr uint32_t kLinkedIndices[] = {kLinkGeneric,    kLinkKernel,     kLinkText,
                                       kLinkOperations, kLinkProcedures, kLinkTdProps};
constexpr const char* kLinkedValid[] = {
    "prog[i]->genericSection.valid",   "prog[i]->kernelSection.valid",
    "prog[i]->textSection.valid",      "prog[i]->operationSection.valid",
    "prog[i]->procedureSection.valid", "prog[i]->textPropSection.valid",
};

template <typename T>
T* At(const sCPemvoBufferDescriptor& section) {
  return reinterpret_cast<T*>(const_cast<uint8_t*>(SectionBytes(section)));
}

}  // namespace

uint64_t CTensaProgramVorn::LinkedBytes(const sCPemvoCmdProgramLoad* const* programs,
                                        uint32_t count) {
  uint64_t bytes = kLinkPageBytes;
  for (uint32_t p = 0; p < count; ++p) {
    for (const auto member : kLinkedSections) {
      bytes += Round((programs[p]->*member).size, kLinkPageBytes);
    }
  }
  return bytes;
}

sCPemvoCmdProgramLoad* CTensaProgramVorn::linkPrograms(const sCPemvoCmdProgramLoad* const* programs,
                                                       uint32_t count) {
  if ((count < 2 && Violated("nbrOfProg >=2")) || (programs == nullptr && Violated("prog"))) {
    return nullptr;
  }
  for (uint32_t p = 0; p < count; ++p) {
    for (uint32_t k = 0; k < std::size(kLinkedSections); ++k) {
      if (!(programs[p]->*kLinkedSections[k]).Valid() && Violated(kLinkedValid[k])) {
        return nullptr;
      }
    }
  }
  if (vrm::CSharedMemory::instance == nullptr && Violated("pMemory")) {
    return nullptr;
  }
  const uint64_t bytes = LinkedBytes(programs, count);
  auto* memory =
      static_cast<uint8_t*>(vrm::CSharedMemory::instance->Malloc(bytes, MemoryTag("PROG")));
  if (memory == nullptr && Violated("pMemory")) {
    return nullptr;
  }
  sCPemvoCmdProgramLoad* linked = LinkInto(programs, count, memory, bytes);
  if (linked == nullptr) {
    vrm::CSharedMemory::instance->Free(memory, MemoryTag("PROG"));
  }
  return linked;
}

sCPemvoCmdProgramLoad* CTensaProgramVorn::LinkInto(const sCPemvoCmdProgramLoad* const* programs,
                                                   uint32_t count, uint8_t* memory, uint64_t size) {
  if (count < 2 || programs == nullptr || memory == nullptr ||
      size < LinkedBytes(programs, count) || CPemvoTMDrv::pInstance == nullptr) {
    Violated("a memory of the linked program's size, and the descriptor driver");
    return nullptr;
  }
  const int image = TakeImage();
  if (image < 0) {
    return nullptr;
  }
  std::memset(memory, 0, size);
  sLinkState state{.registers = pOutTensa[image], .memory = memory, .left = size};
  sCPemvoCmdProgramLoad* linked = nullptr;
  if (LinkCarve(state, programs, count)) {
    bool good = true;
    for (uint32_t p = 0; p < count && good; ++p) {
      good = LinkOne(state, *programs[p]);
    }
    linked = good ? state.record : nullptr;
  }
  GiveImage(image);
  if (linked != nullptr) {
    vrm::WriteBackDataCacheRange(memory, size);
  }
  return linked;
}

bool CTensaProgramVorn::LinkCarve(sLinkState& state, const sCPemvoCmdProgramLoad* const* programs,
                                  uint32_t count) {
  state.record = reinterpret_cast<sCPemvoCmdProgramLoad*>(allocBufMemory(
      &state.memory, &state.left, sizeof(sCPemvoCmdProgramLoad), kAlign4K, kNoBoundary));
  if (state.record == nullptr && Violated("pNewProg")) {
    return false;
  }
  uint32_t procedures = 0;
  for (uint32_t p = 0; p < count; ++p) {
    procedures +=
        At<sCPemvoCmdProgramProcedureSectionListHeader>(programs[p]->procedureSection)->tot;
  }
  for (uint32_t k = 0; k < std::size(kLinkedSections); ++k) {
    uint64_t bytes = 0;
    for (uint32_t p = 0; p < count; ++p) {
      bytes += Round((programs[p]->*kLinkedSections[k]).size, 256);
    }
    uint8_t* at = allocBufMemory(&state.memory, &state.left, bytes, kAlign4K, kNoBoundary);
    if (at == nullptr && Violated("pMemory")) {
      return false;
    }
    state.record->*kLinkedSections[k] =
        Descriptor(kLinkedIndices[k], kBufferOtherSection, at, bytes);
    state.sections[k] = at;
  }
  state.itemOffset = sCPemvoCmdProgramProcedureSectionListHeader::Bytes(procedures);
  return true;
}

bool CTensaProgramVorn::LinkOne(sLinkState& state, const sCPemvoCmdProgramLoad& program) {
  auto* generic = reinterpret_cast<sCPemvoCmdProgramGenericSection*>(state.sections[0]);
  const auto* source = At<const sCPemvoCmdProgramGenericSection>(program.genericSection);
  generic->maxTensaUsed = std::max(generic->maxTensaUsed, source->maxTensaUsed);
  for (uint32_t i = 0; i < source->maxTensaUsed && i < std::size(source->engineWords); ++i) {
    generic->engineWords[i] = std::max(generic->engineWords[i], source->engineWords[i]);
  }
  uint32_t newIndex[sCPemvoCmdProgramGenericSection::kMaxBuffers];
  // Only the buffers that the program's own section holds are read.
  const uint64_t held =
      program.genericSection.size < sCPemvoCmdProgramGenericSection::kHeaderBytes
          ? 0
          : (program.genericSection.size - sCPemvoCmdProgramGenericSection::kHeaderBytes) /
                sizeof(sCPemvoBufferDescriptor);
  const auto buffers = static_cast<uint32_t>(std::min<uint64_t>(source->totalBufferNbr, held));
  for (uint32_t j = 0; j < buffers; ++j) {
    sCPemvoBufferDescriptor& appended = generic->buffers[generic->totalBufferNbr++];
    appended = source->buffers[j];
    appended.bufferIndex = kLinkFirstGeneric + state.genericCount++;
    newIndex[j] = appended.bufferIndex;
  }
  std::memcpy(state.sections[1] + state.kernelOffset, SectionBytes(program.kernelSection),
              program.kernelSection.size);
  std::memcpy(state.sections[2] + state.textOffset, SectionBytes(program.textSection),
              program.textSection.size);
  const auto* sourceProps = At<const sCPemvoCmdProgramTDSectionListHeader>(program.textPropSection);
  const auto* sourceOps =
      At<const sCPemvoCmdProgramOperationSectionListHeader>(program.operationSection);
  if ((program.textPropSection.size <
           sCPemvoCmdProgramTDSectionListHeader::Bytes(sourceProps->tot) ||
       sourceProps->tot == 0 ||
       program.operationSection.size <
           sCPemvoCmdProgramOperationSectionListHeader::Bytes(sourceOps->tot)) &&
      Violated("the program's lists lie in their sections")) {
    return false;
  }
  if (!LinkDescriptors(state, *sourceProps, program.textSection.size)) {
    return false;
  }
  const auto& props = *reinterpret_cast<sCPemvoCmdProgramTDSectionListHeader*>(state.sections[5]);
  const uint16_t firstLength = static_cast<uint16_t>(props.prop[state.tdCount].len);
  auto& operations =
      *reinterpret_cast<sCPemvoCmdProgramOperationSectionListHeader*>(state.sections[3]);
  for (uint32_t i = 0; i < sourceOps->tot; ++i) {
    sCPemvoCmdProgramOperationProperty& op = operations.operations[operations.tot++];
    op = sourceOps->operations[i];
    op.data.tensaOp.start = static_cast<uint16_t>(op.data.tensaOp.start + state.tdCount);
    op.data.tensaOp.end = static_cast<uint16_t>(op.data.tensaOp.end + state.tdCount);
    op.data.tensaOp.firstTdLength = firstLength;
    for (uint32_t k = 0; k < op.data.tensaOp.nbrOfLocalbarSetup &&
                         k < sCPemvoCmdProgramOperationProperty::kBarEntries;
         ++k) {
      uint32_t mapped = kInvalidId;
      for (uint32_t j = 0; j < buffers; ++j) {
        if (source->buffers[j].bufferIndex == op.data.tensaOp.bar[k].bufferIndex) {
          mapped = newIndex[j];  // the last match wins
        }
      }
      if (mapped == kInvalidId &&
          op.data.tensaOp.bar[k].bufferIndex == program.kernelSection.bufferIndex) {
        mapped = kLinkKernel;
      }
      if (mapped == kInvalidId &&
          op.data.tensaOp.bar[k].bufferIndex == program.textSection.bufferIndex) {
        mapped = kLinkText;
      }
      if (mapped == kInvalidId && Violated("-1 != (int) bufIndex")) {
        return false;
      }
      op.data.tensaOp.bar[k].bufferIndex = mapped;
    }
  }
  if (!LinkProcedures(state, program)) {
    return false;
  }
  state.kernelOffset += Round(program.kernelSection.size, 256);
  state.textOffset += Round(program.textSection.size, 256);
  state.tdCount += sourceProps->tot;
  state.operationCount += sourceOps->tot;
  return true;
}

bool CTensaProgramVorn::LinkDescriptors(sLinkState& state,
                                        const sCPemvoCmdProgramTDSectionListHeader& source,
                                        uint64_t sourceTextBytes) {
  CPemvoTMDrv& driver = *CPemvoTMDrv::pInstance;
  auto& props = *reinterpret_cast<sCPemvoCmdProgramTDSectionListHeader*>(state.sections[5]);
  uint8_t* text = state.sections[2];
  const uint64_t textBytes = state.record->textSection.size;
  // From the last to the first, so that each TD can name its relocated successor.
  for (uint32_t i = source.tot; i-- > 0;) {
    sCPemvoCmdProgramTDProperty& entry = props.prop[state.tdCount + i];
    entry = source.prop[i];
    if (uint64_t{entry.offset} + entry.len > sourceTextBytes &&
        Violated("prog->textSection.size >= tdOffset + tdSize")) {
      return false;
    }
    entry.taskId += state.tdCount;
    entry.offset += static_cast<uint32_t>(state.textOffset);
    ++props.tot;
    uint8_t* at = text + entry.offset;
    tensa_TD_HEADER_t header{};
    if (uint64_t{entry.offset} + entry.len > textBytes ||
        driver.ParseTD(at, entry.len, state.registers, &header, false) != 1) {
      return Violated("ParseTD() == 1") && false;
    }
    header.Hdr0 = td::kTaskId.Set(header.Hdr0, entry.taskId);
    for (uint32_t c = 0; c < image::kKernelChannels; ++c) {
      const image::Dma channel = image::KernelSource(c);
      if (Enabled(*state.registers, channel)) {
        uint32_t& base = Word(*state.registers, channel.address);
        Trace("TENSA KernelDMASrc[%d] Enabled with base offset 0x%x", c, base);
        base += static_cast<uint32_t>(state.kernelOffset);
        Trace("TENSA KernelDMASrc[%d] Enabled with new base offset 0x%x", c, base);
      }
    }
    // The TD is regenerated where it lies, so it may take only the room up to its successor.
    uint64_t room = textBytes - entry.offset;
    if (i + 1 < source.tot) {
      const sCPemvoCmdProgramTDProperty& next = props.prop[state.tdCount + i + 1];
      header.Hdr5 = next.offset;
      header.Hdr1 = td::kNextSize.Set(header.Hdr1, next.len / 4 - 1);
      room = next.offset > entry.offset ? next.offset - entry.offset : 0;
    }
    driver.PrintTD(&header, state.registers, "linked");
    uint8_t scratch[td::kMaxBytes];
    uint32_t length = sizeof scratch;
    if (driver.GenerateTD(scratch, &length, state.registers, &header) != 1 ||
        (length > room && Violated("the regenerated TD fits where it lies"))) {
      return false;
    }
    std::memcpy(at, scratch, length);
    entry.len = length;
    vrm::WriteBackDataCacheRange(at, length);
    if (CTraceBuffer::instance != nullptr) {
      CTraceBuffer::instance->addItem(kTraceToBuffer, "new Td @%p with size %zu",
                                      static_cast<void*>(at), static_cast<size_t>(length));
    }
  }
  return true;
}

bool CTensaProgramVorn::LinkProcedures(sLinkState& state, const sCPemvoCmdProgramLoad& program) {
  uint8_t* section = state.sections[4];
  auto& list = *reinterpret_cast<sCPemvoCmdProgramProcedureSectionListHeader*>(section);
  const uint8_t* sourceSection = SectionBytes(program.procedureSection);
  const auto& source =
      *reinterpret_cast<const sCPemvoCmdProgramProcedureSectionListHeader*>(sourceSection);
  for (uint32_t i = 0; i < source.tot; ++i) {
    const sCPemvoCmdProgramProcedureProperty& property = source.procedures[i];
    if (property.offset + property.len > program.procedureSection.size ||
        state.itemOffset + property.len > state.record->procedureSection.size) {
      return Violated("the procedure's item lies in its section") && false;
    }
    uint8_t* item = section + state.itemOffset;
    std::memcpy(item, sourceSection + property.offset, property.len);
    list.procedures[list.tot++] = {state.itemOffset, property.len};
    state.itemOffset += property.len;
    auto& header = *reinterpret_cast<sCPemvoCmdProgramProcedureItem*>(item);
    if (property.len < sizeof header || header.nbrOfEventMask == 0) {
      continue;
    }
    if (header.eventMaskOffset > property.len ||
        (property.len - header.eventMaskOffset) / sizeof(sCPemvoProgramEventMaskEntry) <
            header.nbrOfEventMask) {
      return Violated("the item's event masks lie in the item") && false;
    }
    auto* entries = reinterpret_cast<sCPemvoProgramEventMaskEntry*>(item + header.eventMaskOffset);
    // Every entry adjusts as many operations as the item's first entry lists.
    const uint32_t listed =
        std::min(entries[0].count, sCPemvoProgramEventMaskEntry::kMaxOperations);
    for (uint32_t j = 0; j < header.nbrOfEventMask; ++j) {
      for (uint32_t l = 0; l < listed; ++l) {
        sCPemvoProgramEventMaskEntry::sOperation& op = entries[j].ops[l];
        if (op.actionType != eCPemvoProgramActionType_start_operation &&
            Violated("pEntry[j].ops[l].actionType == eCPemvoProgramActionType_start_operation")) {
          return false;
        }
        op.operationIndex += state.operationCount;
      }
    }
  }
  return true;
}

}  // namespace tensa
