// The program checker against a small good program and a table of ways to break it, and against
// random damage, which must never make it read outside the sections it is given.

#include "tensa/checker/checker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "base/address.h"
#include "vrm/bsp/build_info.h"
#include "vrm/testing/CNativeRig.h"

namespace tensa {
namespace {

// Runs the program checker over a small two-descriptor program held in byte vectors and compares
// its verdict and log text with what each kind of damage should bring. Program builds the
// sections, a test alters them, and Load() then describes them in a fresh record whose addresses
// point into the vectors. Damage that must show up in sizes or addresses therefore goes in before
// Load(), and the Program must outlive the check. Where a refusal is pinned to its check, that is
// done by a piece of the log, which LogTake() hands over and empties, so one case's message cannot
// satisfy the next.
constexpr uint32_t kTextIndex = 3;
constexpr uint32_t kKernelIndex = 2;
constexpr uint32_t kInputIndex = 7;
constexpr uint32_t kOutputIndex = 8;
constexpr uint32_t kTdBytes = 64;

/// A program of one operation over two chained TDs, with its sections in vectors.
struct Program {
  // resize() fills new bytes with zero, so a field not set below is 0, and the good program shows
  // that the checker accepts it so. References taken into a vector hold only until that vector is
  // resized.
  Program() {
    // Room for exactly two buffers, 616 bytes. A third would need 664, 48 more, so raising
    // totalBufferNbr alone is enough to make the section too small.
    generic.resize(sCPemvoCmdProgramGenericSection::Bytes(2));
    auto& g = *reinterpret_cast<sCPemvoCmdProgramGenericSection*>(generic.data());
    g.maxTensaUsed = 1;
    g.engine0.nbrOfNe = 4;
    g.totalBufferNbr = 2;
    g.buffers[0] = Buffer(kInputIndex, 0x1000, kBufferInput);
    g.buffers[1] = Buffer(kOutputIndex, 0x1000, kBufferOutput);

    text.resize(2 * kTdBytes);
    for (uint32_t j = 0; j < 2; ++j) {
      auto& header = *reinterpret_cast<tensa_TD_HEADER_t*>(&text[j * kTdBytes]);
      header.Hdr0 = td::kTaskId(j);
      // The size goes in as four-byte words less one: 64 / 4 - 1 = 15.
      header.Hdr1 = td::kNextSize(kTdBytes / 4 - 1);
      // A link is a byte offset into the text section: descriptor 0 holds 64, where descriptor 1
      // begins, and the last one holds 0.
      header.Hdr5 = j == 0 ? kTdBytes : 0;
    }
    tdProps.resize(sCPemvoCmdProgramTDSectionListHeader::Bytes(2));
    auto& props = TdProps();
    props.tot = 2;
    for (uint32_t j = 0; j < 2; ++j) {
      props.prop[j] = {.taskId = j, .offset = j * kTdBytes, .len = kTdBytes};
    }

    operations.resize(sCPemvoCmdProgramOperationSectionListHeader::Bytes(1));
    auto& ops = Operations();
    ops.tot = 1;
    // start and end are both inclusive, so 0 to 1 takes in 1 - 0 + 1 = 2 descriptors, as many as
    // the list holds.
    ops.operations[0].data.tensaOp.start = 0;
    ops.operations[0].data.tensaOp.end = 1;
    ops.operations[0].data.tensaOp.nbrOfNe = 4;
    ops.operations[0].data.tensaOp.nbrOfLocalbarSetup = 4;
    // An entry is {barIndex, bufferIndex}. Slots may have gaps, as slot 2 is left out here,
    // because nbrOfLocalbarSetup counts entries and not slots. A buffer index must match exactly
    // one candidate: 7 and 8 are found in the generic section, 2 and 3 are the kernel and text
    // sections.
    ops.operations[0].data.tensaOp.bar[0] = {0, kInputIndex};
    ops.operations[0].data.tensaOp.bar[1] = {1, kOutputIndex};
    ops.operations[0].data.tensaOp.bar[2] = {3, kKernelIndex};
    ops.operations[0].data.tensaOp.bar[3] = {4, kTextIndex};

    procedures.resize(64);
    auto& list = *reinterpret_cast<sCPemvoCmdProgramProcedureSectionListHeader*>(procedures.data());
    list.tot = 1;
    // The list takes 8 + 16 = 24 bytes, so the one procedure starts right behind it, and 24 + 40 =
    // 64 ends exactly at the section's end.
    list.procedures[0] = {24, 40};
    kernel.resize(256);
  }

  // Leaves the address at 0; Section() fills it in where there are bytes to read. The valid flag
  // alone is not enough for the checker, which also refuses a call's buffer of size 0.
  static sCPemvoBufferDescriptor Buffer(uint32_t index, uint64_t size, uint32_t type) {
    sCPemvoBufferDescriptor buffer{};
    buffer.flags = sCPemvoBufferDescriptor::kValid;
    buffer.bufferIndex = index;
    buffer.type = type;
    buffer.size = size;
    return buffer;
  }
  // Takes the vector by reference because the descriptor keeps its address without owning the
  // bytes; a copy would be gone on return. The size is the vector's full length, so the checker's
  // bounds are those of the real memory.
  static sCPemvoBufferDescriptor Section(std::vector<uint8_t>& bytes, uint32_t index) {
    sCPemvoBufferDescriptor section = Buffer(index, bytes.size(), kBufferOtherSection);
    section.buffer = base::ToAddress(bytes.data());
    return section;
  }

  // Builds the record anew on each call, so it picks up the vectors' present sizes and addresses.
  // The result refers to this object's own record, which the next Load() overwrites. Sections not
  // assigned here stay zeroed.
  sCPemvoCmdProgramLoad& Load() {
    record = {};
    record.genericSection = Section(generic, 1);
    record.kernelSection = Section(kernel, kKernelIndex);
    record.textSection = Section(text, kTextIndex);
    record.operationSection = Section(operations, 4);
    record.procedureSection = Section(procedures, 5);
    record.textPropSection = Section(tdProps, 6);
    return record;
  }
  sCPemvoCmdProgramTDSectionListHeader& TdProps() {
    return *reinterpret_cast<sCPemvoCmdProgramTDSectionListHeader*>(tdProps.data());
  }
  sCPemvoCmdProgramOperationSectionListHeader& Operations() {
    return *reinterpret_cast<sCPemvoCmdProgramOperationSectionListHeader*>(operations.data());
  }
  sCPemvoCmdProgramGenericSection& Generic() {
    return *reinterpret_cast<sCPemvoCmdProgramGenericSection*>(generic.data());
  }
  // j must be 0 or 1, as the text holds two descriptors; nothing checks it.
  tensa_TD_HEADER_t& Td(uint32_t j) {
    return *reinterpret_cast<tensa_TD_HEADER_t*>(&text[j * kTdBytes]);
  }

  std::vector<uint8_t> generic, text, tdProps, operations, procedures, kernel;
  sCPemvoCmdProgramLoad record{};
};

TEST(TensaChecker, AGoodProgramAndItsCallPass) {
  vrm::CNativeRig rig;
  Program program;
  EXPECT_TRUE(verifyProgram(&program.Load()));
  sCPemvoCmdProcedureCall call{};
  call.nbfOfbuffers = 2;
  call.buffers[0] = Program::Buffer(kInputIndex, 0x1000, kBufferInput);
  call.buffers[1] = Program::Buffer(kOutputIndex, 0x2000, kBufferOutput);  // larger is fine
  EXPECT_TRUE(verifyProcedure(&program.Load(), &call));
  // One byte under the 0x1000 that the program asks for is already refused.
  call.buffers[1].size = 0xFFF;
  EXPECT_FALSE(verifyProcedure(&program.Load(), &call));
  EXPECT_NE(vrm::CNativeRig::LogTake().find("But wrong size!"), std::string::npos);
  // Index 3 is the text section's own, which a caller may not pass as a buffer although the size
  // would do.
  call.buffers[1] = Program::Buffer(kTextIndex, 0x1000, kBufferOutput);
  EXPECT_FALSE(verifyProcedure(&program.Load(), &call));
  EXPECT_NE(vrm::CNativeRig::LogTake().find("SHOULD not match with TD!"), std::string::npos);
}

TEST(TensaChecker, EachDefectIsReportedByItsCheck) {
  // damage alters a good program in place. message is only a piece of the expected log line, so
  // the words around it are free to change.
  struct Case {
    const char* what;
    std::function<void(Program&)> damage;
    const char* message;
  };
  // Descriptor 0 covers bytes 0 to 63, so an offset of 32 overlaps it, and 64 + 68 = 132 runs past
  // the 128 bytes of text. An operation's count is end - start + 1: a start of 2 gives 0, which
  // gets by the count limit and is left to the index check, while a start of 5 gives 1 - 5 + 1 =
  // -3, which the limit itself refuses.
  const Case kCases[] = {
      {"two engines", [](Program& p) { p.Generic().maxTensaUsed = 2; },
       "Vorn maxTensaUsed should be 1"},
      {"nine cores", [](Program& p) { p.Generic().engine0.nbrOfNe = 9; }, "exceeds Vorn max NE 8"},
      {"no buffers", [](Program& p) { p.Generic().totalBufferNbr = 0; }, "totalBufferNbr 0"},
      {"more buffers than bytes", [](Program& p) { p.Generic().totalBufferNbr = 3; },
       "Generic section (616) is smaller than actual (664)!"},
      {"a buffer of type 6", [](Program& p) { p.Generic().buffers[1].type = 6; },
       "buffer[1] is wrong type 6!"},
      {"an operation of type 4", [](Program& p) { p.Operations().operations[0].opType = 4; },
       "Operation[0] wrong opType 4!"},
      {"bar slot 8",
       [](Program& p) { p.Operations().operations[0].data.tensaOp.bar[1].barIndex = 8; },
       "bar[1] index 8 exceeds Vorn bar slots 8!"},
      {"129 operations", [](Program& p) { p.Operations().tot = 129; },
       "Operation section (276) is smaller than actual"},
      {"overlapping TDs", [](Program& p) { p.TdProps().prop[1].offset = 32; },
       "TD[1] offset 0x20 is overlapped"},
      {"a TD past the text", [](Program& p) { p.TdProps().prop[1].len = 68; },
       "TD[1] exceeds limit"},
      {"a wrong task id", [](Program& p) { p.Td(1).Hdr0 = td::kTaskId(5); },
       "TD[1] (headerTID:TdPropTID:index)=(5:1:1)"},
      {"a broken chain", [](Program& p) { p.Td(0).Hdr5 = 0x20; },
       "TD[1] offset(0x40) != prev Hdr5.f.NextPointer(0x20)"},
      {"end before start", [](Program& p) { p.Operations().operations[0].data.tensaOp.start = 2; },
       "TD index wrong : OP[0] start:end (2:1) TD total 2"},
      {"end far before start",
       [](Program& p) { p.Operations().operations[0].data.tensaOp.start = 5; },
       "Number of TDs (-3) in one operation exceeds TQ's limit (65535)"},
      {"nine bar entries",
       [](Program& p) { p.Operations().operations[0].data.tensaOp.nbrOfLocalbarSetup = 9; },
       "exceed MAX_BAR_SLOTS 8!"},
      {"an unknown buffer",
       [](Program& p) { p.Operations().operations[0].data.tensaOp.bar[0].bufferIndex = 99; },
       "bufferIndex 99 is NOT matched with any buffer!"},
      {"a buffer named twice", [](Program& p) { p.Generic().buffers[1].bufferIndex = kInputIndex; },
       "BAR[0] bufferIndex 7 is matched with buffers more than one!"},
  };
  vrm::CNativeRig rig;
  for (const Case& c : kCases) {
    // A new program for each row keeps the damage of one from hiding or causing the failure of the
    // next.
    Program program;
    c.damage(program);
    EXPECT_FALSE(verifyProgram(&program.Load())) << c.what;
    EXPECT_NE(vrm::CNativeRig::LogTake().find(c.message), std::string::npos) << c.what;
  }
}

TEST(TensaChecker, TheSectionChecksAtTheirLimits) {
  vrm::CNativeRig rig;
  // 512 buffers in exactly their bytes pass; 513 are out of range.
  std::vector<uint8_t> bytes(sCPemvoCmdProgramGenericSection::Bytes(513));
  auto& generic = *reinterpret_cast<sCPemvoCmdProgramGenericSection*>(bytes.data());
  generic.maxTensaUsed = 1;
  for (uint32_t j = 0; j < 513; ++j) {
    generic.buffers[j] = Program::Buffer(j, 16, kBufferInput);
  }
  generic.totalBufferNbr = 512;
  EXPECT_TRUE(verifyGenericSection(&generic, sCPemvoCmdProgramGenericSection::Bytes(512)));
  // The size is an argument of its own, so the same bytes can be presented as one short of what
  // 512 buffers need.
  EXPECT_FALSE(verifyGenericSection(&generic, sCPemvoCmdProgramGenericSection::Bytes(512) - 1));
  generic.totalBufferNbr = 513;
  // The bytes given hold all 513 entries, so the refusal has to come from the count's range and
  // not from the size.
  EXPECT_FALSE(verifyGenericSection(&generic, bytes.size()));
  EXPECT_NE(vrm::CNativeRig::LogTake().find("totalBufferNbr 513 :: range should"),
            std::string::npos);

  // A good operation list writes the version word.
  Program program;
  uint32_t version = 0;
  EXPECT_TRUE(verifyOperationSection(&program.Operations(), program.operations.size(), &version));
  EXPECT_EQ(version, 1u);

  // A descriptor shorter than its header is only reported.
  program.TdProps().prop[1].len = 24;
  // 64 + 24 = 88 stays within the 128 bytes of text, so the short length is the only thing to
  // report.
  EXPECT_TRUE(verifyDescriptorPropSection(&program.TdProps(), program.tdProps.size(),
                                          program.text.data(), program.text.size()));
  EXPECT_NE(
      vrm::CNativeRig::LogTake().find("TD[1] len 24 is smaller than tensa_TD_HEADER_t (TDE 0)!"),
      std::string::npos);

  // Offset lists: an entry may not start inside the one before, nor end past the section.
  struct List {
    uint32_t tot;
    uint32_t reserved;
    // With the two words before them, six entries make 8 + 48 = 56 bytes, the size passed to both
    // checks. They serve as two procedures of two words each, with two words over, or as two
    // kernel entries of three.
    uint64_t entries[6];
  };
  // The first procedure ends at 16 + 16 = 32. A second at 32 may touch it, one at 31 may not, and
  // 32 + 25 = 57 passes the 56 bytes by one.
  const struct {
    uint64_t second[2];  // offset, len of the second procedure; the first is (16, 16)
    const char* message;
  } kLists[] = {
      {{32, 8}, nullptr},
      {{31, 8}, "Procedure[1] offset 0x1f is overlapped with the previous offset 0x10 len 16!"},
      {{32, 25}, "Procedure[1] exceeds limit (offset, len) (0x20, 25) section size 56!"},
  };
  for (const auto& c : kLists) {
    List list{2, 0, {16, 16, c.second[0], c.second[1]}};
    const bool passed = verifyProcedureSection(
        reinterpret_cast<const sCPemvoCmdProgramProcedureSectionListHeader*>(&list), 56);
    EXPECT_EQ(passed, c.message == nullptr) << c.second[0];
    if (c.message != nullptr) {
      EXPECT_NE(vrm::CNativeRig::LogTake().find(c.message), std::string::npos) << c.message;
    }
  }
  // The entries read as {0, 8, 8} and {0, 7, 8}: offset 7 is refused because it lies below 8 + 8 =
  // 16, the end of the first.
  List kernels{2, 0, {0, 8, 8, 0, 7, 8}};  // the second starts inside the first
  EXPECT_FALSE(verifyKernelPropSection(
      reinterpret_cast<const sCPemvoCmdProgramKernelSectionListHeader*>(&kernels), 56));
  EXPECT_NE(vrm::CNativeRig::LogTake().find("KernelProp[1] offset 0x7 is overlapped"),
            std::string::npos);
}

TEST(TensaChecker, ACallIsRefusedByItsFirstBadBufferAndDumpsOnlyAnIndexMismatch) {
  // dump says whether the log must also list the program's indices. That is expected where an
  // index clashes, has no partner or has two, but not for a bad count or an empty buffer.
  const struct {
    const char* what;
    std::function<void(Program&, sCPemvoCmdProcedureCall&)> damage;
    const char* message;
    bool dump;
  } kCases[] = {
      {"no buffers", [](Program&, sCPemvoCmdProcedureCall& c) { c.nbfOfbuffers = 0; },
       "nbfOfbuffers 0 (range 1 <= # <= 64)!", false},
      {"65 buffers", [](Program&, sCPemvoCmdProcedureCall& c) { c.nbfOfbuffers = 65; },
       "nbfOfbuffers 65 (range 1 <= # <= 64)!", false},
      {"an empty buffer", [](Program&, sCPemvoCmdProcedureCall& c) { c.buffers[1].size = 0; },
       "buffer[1] is not valid!", false},
      {"the kernel's index",
       [](Program&, sCPemvoCmdProcedureCall& c) { c.buffers[0].bufferIndex = kKernelIndex; },
       "buffer[0]:index[2] SHOULD not match with Kernel!", true},
      {"an unknown index",
       [](Program&, sCPemvoCmdProcedureCall& c) { c.buffers[1].bufferIndex = 99; },
       "buffer[1]:index[99] is not matched with any of buffers!", true},
      {"an empty program buffer",
       [](Program& p, sCPemvoCmdProcedureCall&) { p.Generic().buffers[0].size = 0; },
       "buffer[0]:index[7]=>Generic:buffer[0]. But not valid!", false},
      {"an index the program has twice",
       [](Program& p, sCPemvoCmdProcedureCall&) {
         p.Generic().buffers[1].bufferIndex = kInputIndex;
       },
       "buffer[0]:index[7] is matched more than one!", true},
  };
  vrm::CNativeRig rig;
  for (const auto& c : kCases) {
    Program program;
    sCPemvoCmdProcedureCall call{};
    call.nbfOfbuffers = 2;
    call.buffers[0] = Program::Buffer(kInputIndex, 0x1000, kBufferInput);
    call.buffers[1] = Program::Buffer(kOutputIndex, 0x1000, kBufferOutput);
    c.damage(program, call);
    EXPECT_FALSE(verifyProcedure(&program.Load(), &call)) << c.what;
    const std::string log = vrm::CNativeRig::LogTake();
    EXPECT_NE(log.find(c.message), std::string::npos) << c.what;
    // Comparing for equality fails a row for an unwanted dump as well as for a missing one.
    EXPECT_EQ(log.find("Kernel : bufferIndex 2") != std::string::npos, c.dump) << c.what;
  }
}

// Both defects get through the layout check. The link lies inside a descriptor, which that check
// does not read; the bar's buffer index lies in the operation list, but matching it to a buffer is
// left to the chain check.
TEST(TensaChecker, TheLayoutCheckReadsNoChainAndTheChainCheckDoes) {
  vrm::CNativeRig rig;
  Program program;
  program.Td(0).Hdr5 = 0x20;
  EXPECT_TRUE(verifyProgramLayout(&program.Load()));
  EXPECT_FALSE(verifyProgramChains(&program.Load()));
  EXPECT_NE(vrm::CNativeRig::LogTake().find("[X] verifyDescriptors"), std::string::npos);
  Program unknown;
  unknown.Operations().operations[0].data.tensaOp.bar[0].bufferIndex = 99;
  EXPECT_TRUE(verifyProgramLayout(&unknown.Load()));
  EXPECT_FALSE(verifyProgramChains(&unknown.Load()));
  EXPECT_NE(vrm::CNativeRig::LogTake().find("[X] verifyBAR"), std::string::npos);
}

TEST(TensaChecker, TheWindowCheckBoundsEverySectionWhetherValidOrNot) {
  vrm::CNativeRig rig;
  sCPemvoCmdProgramLoad record{};
  // The base is widened to 64 bits first so that the sum is not formed in a narrower type.
  const uint64_t end = uint64_t{vrm::sys_shared_base} + vrm::sys_shared_size;
  // This section ends exactly at the window's end, which is still inside; the one below starts
  // there, and a single byte is too much.
  record.textSection.buffer = end - 0x100;
  record.textSection.size = 0x100;
  EXPECT_TRUE(verifyProgramSection(&record));
  record.kernelSection.buffer = end;  // not valid, but beyond the window
  record.kernelSection.size = 1;
  EXPECT_FALSE(verifyProgramSection(&record));
  EXPECT_NE(vrm::CNativeRig::LogTake().find("buffer address out of boundary"), std::string::npos);
  record.kernelSection = {};
  record.opDbgSection.buffer = ~uint64_t{0};  // not checked
  record.opDbgSection.size = ~uint64_t{0};
  EXPECT_TRUE(verifyProgramSection(&record));
}

TEST(TensaChecker, RandomDamageNeverMakesItReadOutsideTheSections) {
  vrm::CNativeRig rig;
  // The standard fixes the sequence of mt19937, so with a constant seed a failing round comes back
  // on every run.
  std::mt19937 random(6);
  for (int round = 0; round < 20000; ++round) {
    Program program;
    std::vector<uint8_t>* sections[] = {&program.generic, &program.text, &program.tdProps,
                                        &program.operations, &program.procedures};
    // One to eight flips a round. The same bit may be hit twice, which undoes the damage.
    for (int flips = 1 + round % 8; flips > 0; --flips) {
      std::vector<uint8_t>& bytes = *sections[random() % std::size(sections)];
      bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
    }
    // The verdict is not asserted, since a flip may land on a bit that does not matter. What
    // counts is that the check returns; each section is a heap block of its own size, so a
    // memory-checking build can also catch a stray read.
    verifyProgram(&program.Load());
    vrm::CNativeRig::LogTake();
  }
}

}  // namespace
}  // namespace tensa
