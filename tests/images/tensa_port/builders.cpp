// The program object's two builders: a program made from single descriptors with their own data,
// which then runs on the engine's model and loads as a program once the checks and the per-TD
// events are off; and two such programs linked into one.

#include <cstring>

#include "tensa/abi/engine_registers.h"
#include "tensa/board.h"
#include "tensa/checker/checker.h"
#include "tensa/drivers/CPemvoTDDrvVorn.h"
#include "tensa/drivers/CPemvoTMDrv.h"
#include "tensa/engine/engine_request.h"
#include "tensa/program/CTensaProgramVorn.h"
#include "tests/images/support/test_port.h"
#include "tests/images/tensa_port/drivers.h"
#include "ulmex/kernel/scheduler.h"
#include "vrm/core/CRoot.h"

namespace tensa_port {
namespace {

using namespace tensa;
namespace image = engine::image;

constexpr uint64_t kSources = 0x9F10'0000;  // the descriptors and data that the builder reads
constexpr uint64_t kMemory = 0x9F20'0000;   // what it carves
constexpr uint64_t kMemoryBytes = 0x40000;
constexpr uint64_t kLinked = 0x9F30'0000;
constexpr uint32_t kTds = 3;
// The edge case of the input area: 10, 64 and 65 bytes take 64, 64 and 128.
constexpr uint32_t kInputBytes[kTds] = {10, 64, 65};
constexpr uint32_t kKernelBytes = 8;

template <typename T>
T* At(uint64_t address) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

uint8_t Scale(uint32_t w) { return static_cast<uint8_t>(w + 2); }
uint8_t Bias(uint32_t w) { return static_cast<uint8_t>(3 * w + 1); }

/// Source TD w: its operation over its own input, at addresses the builder replaces.
uint32_t Source(uint64_t address, uint32_t w) {
  const uint32_t words[] = {
      0,
      0,
      0,
      0,
      0,
      0,
      0,  // the header: the builder writes what matters
      td::Command(static_cast<uint32_t>(image::kOperation.offset), 3),
      image::kOperationScaleAdd,
      Scale(w),
      Bias(w),
      td::Command(static_cast<uint32_t>(image::kTileSource.config.offset), 3),
      1,
      0x5000,
      kInputBytes[w],
      td::Command(static_cast<uint32_t>(image::kTileDestination.config.offset), 3),
      1,
      0x6000,
      kInputBytes[w],
      // Only the first has kernel data; its channel's base is where the host had it.
      td::Command(static_cast<uint32_t>(image::KernelSource(0).config.offset), 3),
      w == 0 ? 1u : 0u,
      0x7000,
      kKernelBytes,
  };
  std::memcpy(At<void>(address), words, sizeof words);
  return sizeof words;
}

struct sBuilt {
  sCPemvoCmdProgramLoad program;
  sCPemvoCmdProcedureCall call;
};

bool Build(CTensaProgramVorn& builder, sBuilt& built, uint64_t memory, uint64_t bytes) {
  _sBufListScratch tds[kTds];
  _sBufListScratch kernels[kTds] = {};
  _sBufListScratch outputs[kTds];
  _sBufListScratch inputs[kTds];
  _sBufListScratch intermediates[kTds] = {};
  uint64_t at = kSources;
  for (uint32_t w = 0; w < kTds; ++w) {
    tds[w] = {At<void>(at), Source(at, w)};
    at += 0x200;
    inputs[w] = {At<void>(at), kInputBytes[w]};
    for (uint32_t i = 0; i < kInputBytes[w]; ++i) {
      At<uint8_t>(at)[i] = static_cast<uint8_t>(w * 50 + i * 3);
    }
    at += 0x100;
    outputs[w] = {nullptr, kInputBytes[w]};  // only its size counts: the builder zeroes it
  }
  static const uint8_t kernel[kKernelBytes] = {1, 2, 3, 4, 5, 6, 7, 8};
  kernels[0] = {kernel, kKernelBytes};
  return builder.BuildAProgramFromScratch(&built.program, &built.call, At<uint8_t>(memory), bytes,
                                          kTds, tds, kernels, outputs, inputs, intermediates) == 1;
}

template <typename T>
T& Section(const sCPemvoBufferDescriptor& section) {
  return *At<T>(section.buffer);
}

uint32_t EventWait(const base::RegisterBlock& engine) {
  for (int i = 0; i < 100 && engine.Read(engine::kEventFifoCount) == 0; ++i) {
    ULX_scheduler_pause(100);
  }
  return engine.Read(engine::kEventFifo);
}

void CheckBuilt(const sBuilt& built) {
  const auto& generic = Section<sCPemvoCmdProgramGenericSection>(built.program.genericSection);
  TEST_CHECK_EQUAL(generic.totalBufferNbr, 3);
  TEST_CHECK_EQUAL(generic.engineWords[0], 16);
  TEST_CHECK_EQUAL(generic.buffers[0].size, 64 + 64 + 128);
  TEST_CHECK_EQUAL(generic.buffers[2].size, 1024);  // no intermediates still reserve some
  TEST_CHECK_EQUAL(built.call.nbfOfbuffers, 4);
  TEST_CHECK_EQUAL(built.call.buffers[3].bufferIndex, built.program.kernelSection.bufferIndex);
  const auto& props = Section<sCPemvoCmdProgramTDSectionListHeader>(built.program.textPropSection);
  TEST_CHECK_EQUAL(props.tot, kTds);
  TEST_CHECK_EQUAL(built.program.textSection.buffer % td::kHeadBlockBytes, 0);
  for (uint32_t w = 0; w < kTds; ++w) {
    const auto& header =
        *At<tensa_TD_HEADER_t>(built.program.textSection.buffer + props.prop[w].offset);
    TEST_CHECK_EQUAL(props.prop[w].taskId, 0);
    TEST_CHECK_EQUAL(td::kTaskId.Get(header.Hdr0), w);
    TEST_CHECK_EQUAL(td::kLastNetId.Get(header.Hdr0), w == 0 ? 0 : 1);
    TEST_CHECK_EQUAL(td::kLogEvents.Get(header.Hdr2), w + 1 == kTds ? 0x20 : 0);
    TEST_CHECK_EQUAL(td::kKernelSelect.Get(header.Hdr6), w == 0 ? 0xB : 3);
    if (w + 1 < kTds) {
      TEST_CHECK_EQUAL(header.Hdr5, props.prop[w + 1].offset);
      TEST_CHECK_EQUAL(td::kNextSize.Get(header.Hdr1), props.prop[w + 1].len / 4 - 1);
      TEST_CHECK_EQUAL(td::kNextSelect.Get(header.Hdr6), 0xC);
    }
  }
  const auto& ops =
      Section<sCPemvoCmdProgramOperationSectionListHeader>(built.program.operationSection);
  TEST_CHECK_EQUAL(ops.tot, 1);
  TEST_CHECK_EQUAL(ops.operations[0].data.tensaOp.end, kTds - 1);
  TEST_CHECK_EQUAL(ops.operations[0].data.tensaOp.bar[4].bufferIndex,
                   built.program.textSection.bufferIndex);
}

/// Runs the built program's chain through the base registers that its operation names.
void RunBuilt(const sBuilt& built) {
  CPemvoTMDrv& manager = *CPemvoTMDrv::pInstance;
  const base::RegisterBlock engine(board::kEngine.base);
  const auto& props = Section<sCPemvoCmdProgramTDSectionListHeader>(built.program.textPropSection);
  sTensaEngineRequest request{};
  request.tdAddress = built.program.textSection.buffer;
  request.textSize = static_cast<uint32_t>(built.program.textSection.size);
  request.firstTdBytes = props.prop[0].len;
  request.totTdNbr = kTds;
  for (uint32_t b = 0; b < 4; ++b) {
    request.bars[b] = static_cast<uint32_t>(built.call.buffers[b].buffer);
  }
  request.bars[4] = static_cast<uint32_t>(built.program.textSection.buffer);
  TEST_CHECK(
      CPemvoTDDrv::pInstance->AssignNID(At<void>(request.tdAddress), request.firstTdBytes, 5) == 1);
  TEST_CHECK_EQUAL(manager.enqueueTM(request, 3, 0, 0, nullptr, false), 0);
  // Once loaded, the chain also reports its commit and start before the finish.
  uint32_t type = _sTensaEventInfo::kType.Get(EventWait(engine));
  for (int skipped = 0;
       skipped < 2 && (type == TENSA_TM_EVENT_COMMIT || type == TENSA_TM_EVENT_START); ++skipped) {
    type = _sTensaEventInfo::kType.Get(EventWait(engine));
  }
  TEST_CHECK_EQUAL(type, TENSA_TM_EVENT_FINISH_EXECUTION);
  // Each TD read its own input and wrote its own output, at their places in the areas.
  const uint64_t inputs = built.call.buffers[0].buffer;
  const uint64_t outputs = built.call.buffers[1].buffer;
  uint64_t offset = 0;
  for (uint32_t w = 0; w < kTds; ++w) {
    for (uint32_t i = 0; i < kInputBytes[w]; ++i) {
      const uint8_t in = At<uint8_t>(inputs + offset)[i];
      TEST_CHECK_EQUAL(in, static_cast<uint8_t>(w * 50 + i * 3));
      const uint8_t weight = w == 0 ? static_cast<uint8_t>(i % kKernelBytes + 1) : 0;
      TEST_CHECK_EQUAL(At<uint8_t>(outputs + offset)[i],
                       static_cast<uint8_t>(in * Scale(w) + Bias(w) + weight));
    }
    offset += (kInputBytes[w] + 63) / 64 * 64;
  }
}

/// A built program is loaded as the program manager loads one: with the checks and the per-TD
/// events on it is refused, as every descriptor's entry gives task id 0; with both off it loads.
void LoadBuilt(const sBuilt& built) {
  auto* loaded = new CTensaProgramVorn();
  TEST_CHECK(!loaded->SetProgram(built.program, true, verifyProgramLayout));
  TEST_CHECK(!loaded->SetProgram(built.program, true, nullptr));
  TEST_CHECK(!loaded->SetProgram(built.program, false, verifyProgramLayout));
  TEST_CHECK(loaded->SetProgram(built.program, false, nullptr));
  TEST_CHECK_EQUAL(loaded->OperationCount(), 1);
  TEST_CHECK_EQUAL(loaded->ProcedureCount(), 1);
  delete loaded;
}

void CheckLinked(const sCPemvoCmdProgramLoad& linked, const sBuilt& first) {
  const auto& generic = Section<sCPemvoCmdProgramGenericSection>(linked.genericSection);
  TEST_CHECK_EQUAL(generic.totalBufferNbr, 6);
  // The second program's first buffer: 7 plus the first program's three.
  TEST_CHECK_EQUAL(generic.buffers[3].bufferIndex, 10);
  const auto& ops = Section<sCPemvoCmdProgramOperationSectionListHeader>(linked.operationSection);
  TEST_CHECK_EQUAL(ops.tot, 2);
  TEST_CHECK_EQUAL(ops.operations[1].data.tensaOp.start, kTds);
  TEST_CHECK_EQUAL(ops.operations[1].data.tensaOp.end, 2 * kTds - 1);
  TEST_CHECK_EQUAL(ops.operations[1].data.tensaOp.bar[0].bufferIndex, 10);
  TEST_CHECK_EQUAL(ops.operations[1].data.tensaOp.bar[3].bufferIndex, 2);  // the kernel section
  TEST_CHECK_EQUAL(ops.operations[1].data.tensaOp.bar[4].bufferIndex, 3);  // the text section
  const auto& props = Section<sCPemvoCmdProgramTDSectionListHeader>(linked.textPropSection);
  TEST_CHECK_EQUAL(props.tot, 2 * kTds);
  TEST_CHECK_EQUAL(props.prop[kTds].taskId, kTds);
  const uint64_t firstText = (first.program.textSection.size + 255) / 256 * 256;
  TEST_CHECK_EQUAL(props.prop[kTds].offset, firstText);
  const auto& second = *At<tensa_TD_HEADER_t>(linked.textSection.buffer + props.prop[kTds].offset);
  TEST_CHECK_EQUAL(second.Hdr5, props.prop[kTds + 1].offset);
  // Operation 0 of the second program's procedure is now operation 1.
  const auto& procedures =
      Section<sCPemvoCmdProgramProcedureSectionListHeader>(linked.procedureSection);
  TEST_CHECK_EQUAL(procedures.tot, 2);
  TEST_CHECK_EQUAL(procedures.procedures[0].offset, 8 + 16 * 2);
  const uint8_t* item =
      At<uint8_t>(linked.procedureSection.buffer) + procedures.procedures[1].offset;
  const auto& header = *reinterpret_cast<const sCPemvoCmdProgramProcedureItem*>(item);
  const auto& mask =
      *reinterpret_cast<const sCPemvoProgramEventMaskEntry*>(item + header.eventMaskOffset);
  TEST_CHECK_EQUAL(mask.ops[0].operationIndex, 1);
}

}  // namespace

void Builders() {
  // The builders rewrite the descriptors through the task manager's driver.
  new CPemvoTDDrvVorn("PemvoTDDrv", vrm::CRoot::Instance(), board::kEngine.base);
  CPemvoTMDrv::createCPemvoTMDrv("PemvoTMDrv", vrm::CRoot::Instance(), board::kEngine.base);
  auto* builder = new CTensaProgramVorn();
  // The carving: aligned, moved up to a boundary it would cross, refused when it does not fit.
  uint8_t* pointer = At<uint8_t>(kMemory + 8);
  uint64_t left = 0x1000;
  uint8_t* piece = CTensaProgramVorn::allocBufMemory(&pointer, &left, 0x100, 6, 31);
  TEST_CHECK(piece == At<uint8_t>(kMemory + 64));
  TEST_CHECK_EQUAL(left, 0x1000 - 56 - 0x100);
  piece = CTensaProgramVorn::allocBufMemory(&pointer, &left, 0x200, 2, 9);
  TEST_CHECK(piece == At<uint8_t>(kMemory + 0x200));
  TEST_CHECK(CTensaProgramVorn::allocBufMemory(&pointer, &left, 0x1000, 2, 31) == nullptr);

  sBuilt built{};
  TEST_CHECK(!Build(*builder, built, kMemory, 0x2000));  // too small a memory
  TEST_CHECK(Build(*builder, built, kMemory, kMemoryBytes));
  CheckBuilt(built);
  RunBuilt(built);
  LoadBuilt(built);
  // Loading rewrote the descriptors where they lie; they still run.
  RunBuilt(built);

  sBuilt other{};
  TEST_CHECK(Build(*builder, other, kMemory + kMemoryBytes, kMemoryBytes));
  const sCPemvoCmdProgramLoad* both[] = {&built.program, &other.program};
  TEST_CHECK(builder->LinkInto(both, 2, At<uint8_t>(kLinked), 0x1000) == nullptr);
  const uint64_t bytes = CTensaProgramVorn::LinkedBytes(both, 2);
  const sCPemvoCmdProgramLoad* linked = builder->LinkInto(both, 2, At<uint8_t>(kLinked), bytes);
  TEST_CHECK(linked != nullptr);
  if (linked != nullptr) {
    CheckLinked(*linked, built);
  }
}

}  // namespace tensa_port
