// Programs as the host loads them: a good one loads and runs processes, a malformed one is refused
// with the reason of the check that failed, and neither leaves anything behind.

#include <functional>

#include "sim/host/tensa/program_builder.h"
#include "tests/tensa/tensa_test.h"

namespace sim {
namespace {

using namespace tensa;

// Drives program loading end to end: a builder lays out a program's sections, the rig places them
// in host memory and sends the load record, and the tests judge the answer's status and ids, the
// log, and the descriptors left in memory. Programs and processes are held by id, and an unload is
// refused while a process still runs. Properties written beforehand decide which checks a load
// passes through, so their order against the loads matters. The same host memory can be loaded
// again, and some tests rely on the shape that an earlier load gave it.
struct ProgramRig : TensaRig {
  // Damage is applied to the record after the sections are placed, so only the command is wrong
  // and not the memory behind it; to spoil the sections themselves, change the builder before the
  // call. The answer is the record as the firmware returned it, with status and program id. The
  // placed memory stays allocated until the builder's Release.
  sCPemvoCmdProgramLoad Load(TensaProgramBuilder& program,
                             const std::function<void(sCPemvoCmdProgramLoad&)>& damage = {}) {
    sCPemvoCmdProgramLoad record = program.Place(chip.host_allocator(), chip.host_memory());
    if (damage) {
      damage(record);
    }
    return host.Command(LOAD_PROGRAM, record);
  }
  // Create, terminate and unload share one record type and differ only in the command id. An
  // unload names no process, so its processId stays 0.
  sCPemvoCmdCreateProcess Process(eCPemvoCmd id, uint32_t programId, uint32_t processId = 0) {
    sCPemvoCmdCreateProcess record{};
    record.programId = programId;
    record.processId = processId;
    return host.Command(id, record);
  }
};

TEST(TensaProgram, AGoodProgramLoadsRunsProcessesAndUnloads) {
  ProgramRig rig;
  TensaProgramBuilder program(3);
  const auto loaded = rig.Load(program);
  ASSERT_EQ(loaded.header.status, kStatusDone);
  ASSERT_NE(loaded.programId, kInvalidId);

  const auto process = rig.Process(CREATE_PROCESS, loaded.programId);
  ASSERT_EQ(process.header.status, kStatusDone);
  // A process is held to its program, and a program with a process stays.
  EXPECT_EQ(rig.Process(TERMINATE_PROCESS, loaded.programId + 1, process.processId).header.status,
            kStatusFailed);
  EXPECT_EQ(rig.Process(UNLOAD_PROGRAM, loaded.programId).header.status, kStatusFailed);
  EXPECT_TRUE(rig.HasLogged("nbr of proc=1"));

  EXPECT_EQ(rig.Process(TERMINATE_PROCESS, loaded.programId, process.processId).header.status,
            kStatusDone);
  EXPECT_EQ(rig.Process(UNLOAD_PROGRAM, loaded.programId).header.status, kStatusDone);
  // The second unload of the same id has to fail, as does the create after it: the id no longer
  // names a program.
  EXPECT_EQ(rig.Process(UNLOAD_PROGRAM, loaded.programId).header.status, kStatusFailed);
  EXPECT_EQ(rig.Process(CREATE_PROCESS, loaded.programId).header.status, kStatusFailed);
}

TEST(TensaProgram, EachMalformedProgramIsRefusedWithItsReasonAndTheNextLoads) {
  // A case spoils either the builder, before anything is placed, or the finished record. The
  // function left empty is skipped, here or in Load, since calling an empty std::function throws.
  struct Case {
    const char* what;
    std::function<void(TensaProgramBuilder&)> damage;
    std::function<void(sCPemvoCmdProgramLoad&)> record;
    const char* message;
  };
  // Two cases aim at the same limit from both sides. Offset 0xFFFFFFFFFFFFFF00 is 256 below the
  // 64-bit wrap, so adding it to an address lands before the item and a check of the sum alone
  // could pass. Offset 56 (0x38) starts low enough, but the mask then runs over the item's end.
  const Case kCases[] = {
      {"a section past the window",
       {},
       [](sCPemvoCmdProgramLoad& r) { r.textSection.buffer = 0xFFFF'F000; },
       "textSection.buffer=0xfffff000"},
      {"no generic section",
       [](TensaProgramBuilder& p) { p.omitted = 0; },
       {},
       "ASSERT: pbuf->size != 0"},
      {"an invalid procedure section",
       [](TensaProgramBuilder& p) { p.omitted = 4; },
       {},
       "[No] Procedure Section"},
      {"a generic section that cannot be wired",
       {},
       [](sCPemvoCmdProgramLoad& r) { r.genericSection.buffer = 0; },
       "Map genericSection failed (addr:0x0, size:0x268)"},
      {"two engines",
       [](TensaProgramBuilder& p) { p.Generic().maxTensaUsed = 2; },
       {},
       "Vorn maxTensaUsed should be 1"},
      {"a TD past the text",
       [](TensaProgramBuilder& p) { p.TdProps().prop[1].len = TensaProgramBuilder::kTdBytes + 4; },
       {},
       "TD[1] exceeds limit"},
      {"no TDs",
       [](TensaProgramBuilder& p) { p.TdProps().tot = 0; },
       {},
       "ASSERT: pTdProp && pTdProp->tot"},
      {"two event masks",
       [](TensaProgramBuilder& p) { p.Item().nbrOfEventMask = 2; },
       {},
       "ASSERT: pProcHdr->nbrOfEventMask == 1"},
      {"an event mask past its item",
       [](TensaProgramBuilder& p) { p.Item().eventMaskOffset = 0xFFFF'FFFF'FFFF'FF00; },
       {},
       "event mask at 0xffffffffffffff00 lies outside its item"},
      {"an event mask that overruns its item",
       [](TensaProgramBuilder& p) { p.Item().eventMaskOffset = 56; },
       {},
       "event mask at 0x38 lies outside its item"},
      {"a wrong task id",
       [](TensaProgramBuilder& p) { p.Td(1).Hdr0 = td::kTaskId(5); },
       {},
       "TaskIDs are inconsisent between TD header and TDProp: 5 vs 1"},
      {"engines that the image does not enable",
       [](TensaProgramBuilder& p) { p.Td(0).Hdr6 = td::kEngineEnables(3); },
       {},
       "ASSERT: outTd.r.Hdr6.f.ENE =="},
      {"an unknown buffer",
       [](TensaProgramBuilder& p) {
         p.Operations().operations[0].data.tensaOp.bar[0].bufferIndex = 99;
       },
       {},
       "bufferIndex 99 is NOT matched with any buffer!"},
  };
  // One rig serves all the cases, so whatever a refused load left behind would meet the next case,
  // and finally the good program at the end.
  ProgramRig rig;
  for (const Case& c : kCases) {
    TensaProgramBuilder program;
    if (c.damage) {
      c.damage(program);
    }
    const auto answer = rig.Load(program, c.record);
    EXPECT_EQ(answer.header.status, kStatusFailed) << c.what;
    EXPECT_EQ(answer.programId, kInvalidId) << c.what;
    EXPECT_TRUE(rig.HasLogged(c.message)) << c.what;
  }
  TensaProgramBuilder good;
  const auto loaded = rig.Load(good);
  EXPECT_EQ(loaded.header.status, kStatusDone);
  EXPECT_NE(loaded.programId, kInvalidId);
}

TEST(TensaProgram, TheLoadBringsTheDescriptorsIntoShapeAndCountsTheirEvents) {
  ProgramRig rig;
  TensaProgramBuilder program(3);
  // The TDs lie 0x80 apart, so the first one's next pointer should be 0x80. The load writes 0x80
  // over this 0x20 and logs both values, found and expected; it does not refuse the program.
  program.Td(0).Hdr5 = 0x20;  // a chain that disagrees with the list is repaired
  program.Td(1).Hdr1 = td::kNextSize(3);
  // The program is placed by hand because the record's text address is needed afterwards to read
  // the rewritten headers.
  const auto record = program.Place(rig.chip.host_allocator(), rig.chip.host_memory());
  const auto loaded = rig.host.Command(LOAD_PROGRAM, record);
  ASSERT_EQ(loaded.header.status, kStatusDone);
  EXPECT_TRUE(rig.HasLogged("TD Next Pointer is not consistent with TD Prop 0x20 0x80"));

  struct Expected {
    uint32_t lastNetId, endOfNetwork, logEvents, next;
  };
  // One row for each TD. The next pointers follow the 0x80 spacing and end with 0. Only the last
  // TD carries the end of the network, and its log events gain the bits 0x22 over the others'
  // 0x2000.
  const Expected kExpected[] = {{0, 0, 0x2000, 0x80}, {1, 0, 0x2000, 0x100}, {1, 1, 0x2022, 0}};
  for (uint32_t j = 0; j < 3; ++j) {
    const auto header = rig.chip.host_memory().Load<tensa_TD_HEADER_t>(
        record.textSection.buffer + j * TensaProgramBuilder::kTdBytes);
    EXPECT_EQ(td::kTaskId.Get(header.Hdr0), j);
    EXPECT_EQ(td::kNetId.Get(header.Hdr0), 1u);
    EXPECT_EQ(td::kLastNetId.Get(header.Hdr0), kExpected[j].lastNetId) << j;
    EXPECT_EQ(td::kEndOfNetwork.Get(header.Hdr0), kExpected[j].endOfNetwork) << j;
    EXPECT_EQ(td::kLogEvents.Get(header.Hdr2), kExpected[j].logEvents) << j;
    EXPECT_EQ(header.Hdr5, kExpected[j].next) << j;
    // The size is kept in words less one: 0x80 bytes are 32 words, so 31. This also replaces the 3
    // written into the second TD above, and the last TD holds it too although its next pointer is
    // 0.
    EXPECT_EQ(td::kNextSize.Get(header.Hdr1), TensaProgramBuilder::kTdBytes / 4 - 1) << j;
    // The middle TD has only the per-TD events; the first and last also start, end and switch.
    EXPECT_EQ(td::kDebugEvents.Get(header.Hdr3), j == 1 ? 0x1C00u : 0x1C68u) << j;
  }
  // 6 + 3 + 6 events, at 20 bytes each after a 52-byte header.
  sCPemvoCmdStatsBufferSizeV0 size{};
  size.programId = loaded.programId;
  const auto answer = rig.host.Command(STATS_BUFFER_SIZE_GET, size);
  EXPECT_EQ(answer.header.status, kStatusDone);
  // The event counts are the set bits of the debug masks: 0x1C68 has six and 0x1C00 has three. The
  // size is then 52 + 15 * 20 = 352.
  EXPECT_EQ(answer.size, 52u + 15u * 20u);
}

TEST(TensaProgram, TheStatisticsSizeIsForTheHostsCountOrTheProgramsOwn) {
  ProgramRig rig;
  TensaProgramBuilder program(3);
  const auto loaded = rig.Load(program);
  ASSERT_EQ(loaded.header.status, kStatusDone);
  sCPemvoCmdPrintEnable print{};
  print.enable = 1;
  rig.host.Command(PRINT_ENABLE, print);
  struct Case {
    uint32_t flags;
    uint64_t debugEvents;
    uint32_t size;
    const char* line;
  };
  // Both requests carry a debugEvents of 3, and the flag decides whether it counts. With the flag
  // the size is 52 + 3 * 20 = 112; without it the program's own 15 events give 352, and the line
  // prints a validCount of -1.
  const Case kCases[] = {
      {sCPemvoCmdStatsBufferSize::kDebugEventsValid, 3, 112,
       "stats_buffer_size[0]: 112 validCount 3 logEvents 9 dbgEvents 3"},
      {0, 3, 52 + 15 * 20, "stats_buffer_size[0]: 352 validCount -1 logEvents 9 dbgEvents 3"},
  };
  for (const Case& c : kCases) {
    sCPemvoCmdStatsBufferSize request{};
    request.programId = loaded.programId;
    request.logEvents = 9;
    request.debugEvents = c.debugEvents;
    request.flags = c.flags;
    const auto answer = rig.host.Command(STATS_BUFFER_SIZE_GET, request);
    EXPECT_EQ(answer.header.status, kStatusDone);
    EXPECT_EQ(answer.size, c.size);
    EXPECT_TRUE(rig.HasLogged(c.line)) << c.line;
  }
  // A program that is not loaded has no size, and the host is told so.
  sCPemvoCmdStatsBufferSizeV0 unknown{};
  // The same command also takes the shorter V0 record, which here sets nothing but the program id.
  unknown.programId = loaded.programId + 1;
  EXPECT_EQ(rig.host.Command(STATS_BUFFER_SIZE_GET, unknown).header.status, kStatusFailed);
}

TEST(TensaProgram, ReadOnlyDescriptorsAreLeftAsTheyAreAndCheckedOnlyWhenAsked) {
  ProgramRig rig;
  // ASSERT_EQ returns from the lambda alone, so a failed write is reported but the test carries
  // on.
  const auto property = [&](uint32_t number, uint32_t value) {
    ASSERT_EQ(rig.host.WriteProperty(number, value), kStatusDone);
  };
  // The size stands in for the number of events that the load counted: take off 52 and divide by
  // 20.
  const auto statsBytes = [&](uint32_t programId) {
    sCPemvoCmdStatsBufferSizeV0 size{};
    size.programId = programId;
    return rig.host.Command(STATS_BUFFER_SIZE_GET, size).size;
  };
  const auto header = [&](const sCPemvoCmdProgramLoad& record, uint32_t j) {
    return rig.chip.host_memory().Load<tensa_TD_HEADER_t>(record.textSection.buffer +
                                                          j * TensaProgramBuilder::kTdBytes);
  };
  // Only the program object's own checks of the TDs: the checker would refuse them unshaped.
  property(0x10A6, 0);
  // A first load brings the TDs into shape in host memory; they stay so after the unload.
  TensaProgramBuilder shaped(3);
  // This record is kept, because the same memory is loaded again further down, once as the first
  // load shaped it and once with a next pointer spoiled.
  const sCPemvoCmdProgramLoad record =
      shaped.Place(rig.chip.host_allocator(), rig.chip.host_memory());
  const auto first = rig.host.Command(LOAD_PROGRAM, record);
  ASSERT_EQ(first.header.status, kStatusDone);
  ASSERT_EQ(rig.Process(UNLOAD_PROGRAM, first.programId).header.status, kStatusDone);

  // Read-only without the check: nothing is read, and each TD may raise any of the 14 events.
  property(0x10A4, 1);
  TensaProgramBuilder raw(3);
  raw.Td(1).Hdr0 = td::kTaskId(5);  // would be refused if it were looked at
  const sCPemvoCmdProgramLoad untouched =
      raw.Place(rig.chip.host_allocator(), rig.chip.host_memory());
  const auto loaded = rig.host.Command(LOAD_PROGRAM, untouched);
  ASSERT_EQ(loaded.header.status, kStatusDone);
  // Three TDs at 14 events each make 42, so 52 + 840 = 892 bytes.
  EXPECT_EQ(statsBytes(loaded.programId), 52u + 3 * 14 * 20u);
  // The wrong task id and the empty log events are still in memory, which shows that the load
  // neither refused nor rewrote them.
  EXPECT_EQ(td::kTaskId.Get(header(untouched, 1).Hdr0), 5u);
  EXPECT_EQ(td::kLogEvents.Get(header(untouched, 2).Hdr2), 0u);

  // With the check, TDs in shape load as they are and count the events they enable; a TD out of
  // shape is refused, and nothing is written.
  property(0x10A9, 1);
  // The middle TD's mask goes from 0x1C00 to 0x1C01, so it enables four events in place of three.
  // The total is 6 + 4 + 6 = 16, which only a count taken from the TDs themselves can give.
  tensa_TD_HEADER_t extra = header(record, 1);
  extra.Hdr3 |= 1;  // one more enabled event than the rewrite would give
  rig.chip.host_memory().Store(record.textSection.buffer + TensaProgramBuilder::kTdBytes, extra);
  const auto checked = rig.host.Command(LOAD_PROGRAM, record);
  ASSERT_EQ(checked.header.status, kStatusDone);
  EXPECT_EQ(statsBytes(checked.programId), 52u + 16 * 20u);
  TensaProgramBuilder unshaped(3);
  const auto refused = rig.Load(unshaped);
  EXPECT_EQ(refused.header.status, kStatusFailed);
  EXPECT_TRUE(rig.HasLogged("wrong LogEvent: i=0, start=0, end=2, logEvent=0x0"));
  tensa_TD_HEADER_t moved = header(record, 0);
  // The next TD is at 0x80, so 0x40 disagrees with the list. A writable load would repair this, as
  // an earlier test shows; a read-only one has to refuse it and leave the 0x40 in place.
  moved.Hdr5 = 0x40;
  rig.chip.host_memory().Store(record.textSection.buffer, moved);
  ASSERT_EQ(rig.Process(UNLOAD_PROGRAM, checked.programId).header.status, kStatusDone);
  EXPECT_EQ(rig.host.Command(LOAD_PROGRAM, record).header.status, kStatusFailed);
  EXPECT_TRUE(rig.HasLogged("ASSERT: outTd.r.Hdr5.f.NextPointer == pbuf->prop[i+1].offset"));
  EXPECT_EQ(header(record, 0).Hdr5, 0x40u);
}

TEST(TensaProgram, WithTheChecksOffOnlyTheLoadersOwnLimitsRefuse) {
  ProgramRig rig;
  sCPemvoCmdProperty property{};
  // The value stays 0 from the braces, which turns the checks off.
  property.property = 0x10A6;
  ASSERT_EQ(rig.host.Command(CH_PROPERTY_WRITE, property).header.status, kStatusDone);
  TensaProgramBuilder broken;
  // The same index is refused while the checks are on. The event mask below is refused either way,
  // because the loader itself keeps it inside its item.
  broken.Operations().operations[0].data.tensaOp.bar[0].bufferIndex = 99;
  EXPECT_EQ(rig.Load(broken).header.status, kStatusDone);
  TensaProgramBuilder overrun;
  overrun.Item().eventMaskOffset = 56;
  EXPECT_EQ(rig.Load(overrun).header.status, kStatusFailed);
}

TEST(TensaProgram, CommandChecksRefuseAProgramThatTheLoaderAloneAccepts) {
  ProgramRig rig;
  const auto property = [&](uint32_t number, uint32_t value) {
    return rig.host.WriteProperty(number, value);
  };
  ASSERT_EQ(property(0x10A6, 0), kStatusDone);
  // Each call returns a builder of its own, so the three loads differ only in the properties set
  // before them.
  const auto overrun = [] {
    TensaProgramBuilder program;
    program.Procedures().procedures[0].len += 8;  // past the section, though its item is whole
    return program;
  };
  TensaProgramBuilder first = overrun();
  EXPECT_EQ(rig.Load(first).header.status, kStatusDone);
  ASSERT_EQ(property(0x10A5, 2), kStatusDone);
  TensaProgramBuilder second = overrun();
  const auto refused = rig.Load(second);
  EXPECT_EQ(refused.header.status, kStatusFailed);
  EXPECT_TRUE(rig.HasLogged("[Fail] Procedure section sanity check"));
  // The same damage is refused with 2 written and loads again with 3, so the refusal comes from
  // the check that the property selects and not from the loader.
  ASSERT_EQ(property(0x10A5, 3), kStatusDone);
  TensaProgramBuilder third = overrun();
  EXPECT_EQ(rig.Load(third).header.status, kStatusDone);
}

TEST(TensaProgram, UnloadAndTerminateGiveBackWhatLoadAndCreateTook) {
  ProgramRig rig;
  // The blocks that the firmware holds on the host before any load; the count at the end has to be
  // the same.
  const size_t blocks = rig.host.channels.blocks().blocks().size();
  // More loads than there are program ids, and more processes than process ids: each one must
  // have returned its id, and each process its host memory.
  for (uint32_t i = 0; i < 260; ++i) {
    // One, two or three TDs in turn, so that the loads differ in size.
    TensaProgramBuilder program(1 + i % 3);
    const auto loaded = rig.Load(program);
    ASSERT_EQ(loaded.header.status, kStatusDone) << i;
    for (uint32_t k = 0; k < 2; ++k) {
      const auto process = rig.Process(CREATE_PROCESS, loaded.programId);
      ASSERT_EQ(process.header.status, kStatusDone) << i;
      ASSERT_EQ(rig.Process(TERMINATE_PROCESS, loaded.programId, process.processId).header.status,
                kStatusDone);
    }
    ASSERT_EQ(rig.Process(UNLOAD_PROGRAM, loaded.programId).header.status, kStatusDone);
    // The sections are the test's own allocation. They go back each round, after the unload, when
    // the firmware has no more use for them.
    program.Release(rig.chip.host_allocator());
  }
  EXPECT_EQ(rig.host.channels.blocks().blocks().size(), blocks);
}

}  // namespace
}  // namespace sim
