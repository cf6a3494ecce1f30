// Procedure calls through the whole image: the engine model runs the program's descriptors on the
// call's buffers, and the host judges the output by working it out itself.

#include <gmock/gmock.h>

#include <cstring>
#include <functional>

#include "sim/core/error.h"
#include "sim/host/tensa/calls.h"
#include "sim/host/tensa/package.h"
#include "tests/tensa/tensa_test.h"

namespace sim {
namespace {

using namespace tensa;

struct CallRig : TensaRig {
  /// Posts `count` calls; the acknowledgements are taken by Acknowledge.
  std::vector<TensaCalls::Call> Post(uint32_t program, uint32_t process, uint32_t priority,
                                     uint32_t count) {
    std::vector<TensaCalls::Call> posted;
    for (uint32_t i = 0; i < count; ++i) {
      posted.push_back(calls.Post(program, process, priority));
    }
    return posted;
  }
  void Acknowledge(std::vector<TensaCalls::Call>& posted) {
    for (TensaCalls::Call& call : posted) {
      EXPECT_EQ(calls.Answer(call), kStatusDone);
    }
  }
  std::vector<TensaCalls::Call> Burst(uint32_t program, uint32_t process, uint32_t priority,
                                      uint32_t count) {
    std::vector<TensaCalls::Call> posted = Post(program, process, priority, count);
    Acknowledge(posted);
    return posted;
  }
  void AwaitEnds(const std::vector<TensaCalls::Call>& posted, Time timeout = kSecond) {
    host.RunUntil(
        "every call's end",
        [&] {
          return std::ranges::all_of(posted, [&](const auto& c) { return calls.Ends(c) != 0; });
        },
        timeout);
  }
  /// Where in the host's order of completions the call's end came.
  size_t EndPosition(const TensaCalls::Call& call) const {
    const auto& events = host.back_channel.program_events;
    for (size_t i = 0, ends = 0; i < events.size(); ++i) {
      if (events[i].eventType == kProgramEventStarted) {
        continue;
      }
      if (events[i].userData == call.user_data) {
        return ends;
      }
      ++ends;
    }
    return SIZE_MAX;
  }

  TensaCalls calls{host};
};

TEST(TensaCall, ACallRunsTheProgramOnItsBuffersAndReportsItsEnd) {
  CallRig rig;
  TensaProgramBuilder program(3);
  const uint32_t id = rig.calls.Load(program);
  const uint32_t process = rig.calls.CreateProcess(id);
  const auto call = rig.calls.Run(id, process, 4);
  EXPECT_THAT(rig.calls.Events(call), testing::ElementsAre(0u, 1u));
  const std::vector<uint8_t> expected = program.Expected(rig.calls.Input(call));
  EXPECT_TRUE(std::ranges::equal(rig.calls.Output(call), expected));
  EXPECT_EQ(rig.board.engine.descriptors_run(), 3u);
  EXPECT_EQ(rig.calls.Terminate(id, process), kStatusDone);
  EXPECT_EQ(rig.calls.Unload(id), kStatusDone);
}

TEST(TensaCall, HundredsOfCallsEachEndOnceTheUrgentFirstAndNothingIsLost) {
  CallRig rig;
  const size_t blocks = rig.host.channels.blocks().blocks().size();
  // Twelve descriptors a call keep the engine well behind the host's bursts, so that the queues'
  // priorities, not the time the firmware takes to submit, decide the order of the ends.
  TensaProgramBuilder program(12);
  const uint32_t id = rig.calls.Load(program);
  // Three processes at three priorities; the least urgent posts first, and each keeps to the 32
  // calls that a process may have outstanding.
  const uint32_t kPriorities[] = {6, 4, 2};
  uint32_t processes[3];
  for (uint32_t& process : processes) {
    process = rig.calls.CreateProcess(id);
  }
  std::vector<TensaCalls::Call> all;
  for (int round = 0; round < 3; ++round) {
    // All are posted before any answer is taken, so that the engine falls behind.
    std::vector<TensaCalls::Call> by_priority[3];
    for (uint32_t p = 0; p < 3; ++p) {
      by_priority[p] = rig.Post(id, processes[p], kPriorities[p], 32);
    }
    for (auto& posted : by_priority) {
      rig.Acknowledge(posted);
    }
    std::vector<TensaCalls::Call> burst;
    for (const auto& calls : by_priority) {
      burst.insert(burst.end(), calls.begin(), calls.end());
    }
    rig.AwaitEnds(burst);
    // The most urgent process's last call ends before the least urgent one's.
    EXPECT_LT(rig.EndPosition(by_priority[2].back()), rig.EndPosition(by_priority[0].back()));
    all.insert(all.end(), burst.begin(), burst.end());
  }
  // A process that goes while its calls are queued: each of them still ends, once.
  const auto doomed = rig.Burst(id, processes[0], 6, 32);
  EXPECT_EQ(rig.calls.Terminate(id, processes[0]), kStatusDone);
  rig.AwaitEnds(doomed);
  all.insert(all.end(), doomed.begin(), doomed.end());

  // A call that hangs: the watchdog tells the host, which ends the process.
  ASSERT_EQ(rig.host.WriteProperty(0x1202, 1), kStatusDone);
  rig.board.engine.HangNextList();
  const auto hung = rig.Burst(id, processes[1], 4, 1);
  rig.host.RunUntil(
      "the reset notification", [&] { return !rig.host.back_channel.resets.empty(); }, 5 * kSecond);
  EXPECT_EQ(rig.host.back_channel.resets[0].count, 1u);
  EXPECT_EQ(rig.host.back_channel.resets[0].ids[0], id);
  EXPECT_EQ(rig.calls.Terminate(id, processes[1]), kStatusDone);
  rig.AwaitEnds(hung);
  EXPECT_THAT(rig.calls.Events(hung[0]), testing::ElementsAre(0u, 2u));
  all.insert(all.end(), hung.begin(), hung.end());

  // The last process still runs, with all of its 32 requests.
  const auto after = rig.Burst(id, processes[2], 2, 32);
  rig.AwaitEnds(after);
  all.insert(all.end(), after.begin(), after.end());
  size_t completed = 0;
  for (const TensaCalls::Call& call : all) {
    ASSERT_EQ(rig.calls.Ends(call), 1u) << call.user_data;
    if (rig.calls.Events(call).back() == kProgramEventCompleted) {
      ++completed;
      EXPECT_TRUE(
          std::ranges::equal(rig.calls.Output(call), program.Expected(rig.calls.Input(call))));
    }
    rig.calls.Release(call);
  }
  EXPECT_GE(completed, 9u * 32 + 32);
  EXPECT_EQ(rig.calls.Terminate(id, processes[2]), kStatusDone);
  EXPECT_EQ(rig.calls.Unload(id), kStatusDone);
  program.Release(rig.chip.host_allocator());
  EXPECT_EQ(rig.host.channels.blocks().blocks().size(), blocks);
  EXPECT_FALSE(rig.HasLogged("ASSERT"));
}

TEST(TensaCall, EachCallThatCannotRunEndsWithEventTwoAndTheNextRuns) {
  struct Case {
    const char* what;
    std::function<void(sCPemvoCmdProcedureCall&)> damage;
    const char* message;
  };
  const Case kCases[] = {
      {"an unknown buffer index", [](sCPemvoCmdProcedureCall& c) { c.buffers[1].bufferIndex = 99; },
       "buffer[1]:index[99] is not matched"},
      {"a buffer smaller than the program's",
       [](sCPemvoCmdProcedureCall& c) { c.buffers[0].size = 16; },
       "buffer[0]:index[7](16)=>Generic:buffer[0]("},
      {"an unknown procedure", [](sCPemvoCmdProcedureCall& c) { c.procedureId = 3; },
       "ASSERT: call->procedureId < pProg->pProgram->procNbr"},
      {"another program's process", [](sCPemvoCmdProcedureCall& c) { c.programId += 1; },
       "ASSERT: pProg"},
      {"a statistics buffer of 51 bytes",
       [](sCPemvoCmdProcedureCall& c) {
         c.flags = sCPemvoCmdProcedureCall::kStatsBufferAttached;
         c.statsBuffer = c.buffers[1].buffer;
         c.statsBufferSize = 51;
       },
       "stats buffer size is not enough: size=51"},
      {"a statistics buffer that cannot be wired",
       [](sCPemvoCmdProcedureCall& c) {
         c.flags = sCPemvoCmdProcedureCall::kStatsBufferAttached;
         c.statsBuffer = 0xFFFF'F000;
         c.statsBufferSize = 0x2000;
       },
       "[Fail] Map StatsBuffer (addr:0xfffff000, size:0x2000)"},
  };
  CallRig rig;
  TensaProgramBuilder program(2);
  const uint32_t id = rig.calls.Load(program);
  const uint32_t process = rig.calls.CreateProcess(id);
  for (const Case& c : kCases) {
    TensaCalls::Call call = rig.calls.Post(id, process, 3, 0, c.damage);
    EXPECT_EQ(rig.calls.Answer(call), kStatusDone) << c.what;
    rig.calls.AwaitEnd(call);
    EXPECT_THAT(rig.calls.Events(call), testing::ElementsAre(2u)) << c.what;
    EXPECT_TRUE(rig.HasLogged(c.message)) << c.what;
    rig.calls.Release(call);
  }
  EXPECT_EQ(rig.board.engine.lists_run(), 0u);
  // None of them kept a request slot: a whole process's worth still runs.
  std::vector<TensaCalls::Call> after = rig.Burst(id, process, 3, 32);
  rig.AwaitEnds(after);
  for (const TensaCalls::Call& call : after) {
    EXPECT_THAT(rig.calls.Events(call), testing::ElementsAre(0u, 1u));
  }
  EXPECT_EQ(rig.calls.Terminate(id, process), kStatusDone);
}

TEST(TensaCall, ACallWhoseBuffersRunPastItsMessageIsRefusedWithNoEffect) {
  CallRig rig;
  TensaProgramBuilder program(2);
  const uint32_t id = rig.calls.Load(program);
  const uint32_t process = rig.calls.CreateProcess(id);
  // A message of the fixed part and one buffer, read as far as its count says.
  struct ShortCall {
    sCPemvoCmdHeader header;
    uint8_t body[sCPemvoCmdProcedureCall::UsedBytes(1) - sizeof(sCPemvoCmdHeader)];
  };
  sCPemvoCmdProcedureCall full{};
  full.programId = id;
  full.processId = process;
  full.priority = 3;
  const uint32_t kCounts[] = {2, 64, 65};
  for (const uint32_t count : kCounts) {
    full.nbfOfbuffers = count;
    ShortCall message{};
    std::memcpy(message.body, reinterpret_cast<const uint8_t*>(&full) + sizeof full.header,
                sizeof message.body);
    EXPECT_EQ(rig.host.Command(PROCEDURE_CALL, message).header.status, kStatusFailed) << count;
  }
  // A whole record still holds no more than 64 buffers.
  full.nbfOfbuffers = 65;
  EXPECT_EQ(rig.host.Command(PROCEDURE_CALL, full).header.status, kStatusFailed);
  EXPECT_TRUE(rig.host.back_channel.program_events.empty());
  EXPECT_EQ(rig.board.engine.lists_run(), 0u);
  // Turning direct submission off leaves it on: there is no graph engine to take the calls.
  ASSERT_EQ(rig.host.WriteProperty(0x10C0, 0), kStatusDone);
  const auto call = rig.calls.Run(id, process, 3);
  EXPECT_THAT(rig.calls.Events(call), testing::ElementsAre(0u, 1u));
}

TEST(TensaCall, ARepeatedCallRunsInBatchesAndReportsOnlyItsStartAndItsEnd) {
  CallRig rig;
  TensaProgramBuilder program(1);
  const uint32_t id = rig.calls.Load(program);
  const uint32_t process = rig.calls.CreateProcess(id);
  ASSERT_EQ(rig.host.WriteProperty(0x1101, 20), kStatusDone);
  const auto call = rig.calls.Run(id, process, 5);
  rig.host.channels.RunUntilQuiet();
  // The first run reports the start, 20 replays report nothing, and the last run the end.
  EXPECT_THAT(rig.calls.Events(call), testing::ElementsAre(0u, 1u));
  EXPECT_EQ(rig.board.engine.lists_run(), 22u);
  EXPECT_TRUE(rig.HasLogged("Waited out one batch done 8"));
  EXPECT_TRUE(rig.HasLogged("Waited out one batch done 16"));
  EXPECT_FALSE(rig.HasLogged("Waited out one batch done 0"));
  EXPECT_TRUE(std::ranges::equal(rig.calls.Output(call), program.Expected(rig.calls.Input(call))));
}

TEST(TensaCall, AProgramFromAPackageRunsAsTheHostWorksItOut) {
  CallRig rig;
  const TensaProgramBuilder original(4);
  TensaProgramBuilder program = ReadTensaPackage(WriteTensaPackage(original));
  EXPECT_EQ(program.text, original.text);
  EXPECT_EQ(program.td_props, original.td_props);
  const uint32_t id = rig.calls.Load(program);
  const uint32_t process = rig.calls.CreateProcess(id);
  const auto call = rig.calls.Run(id, process, 4);
  EXPECT_TRUE(rig.calls.MatchesReference(call));
  // The host's walk of the descriptors and the builder's closed form agree.
  EXPECT_TRUE(std::ranges::equal(rig.calls.Output(call), original.Expected(rig.calls.Input(call))));
}

TEST(TensaPackage, AMalformedPackageIsRefusedWithOneLine) {
  const std::vector<uint8_t> good = WriteTensaPackage(TensaProgramBuilder(2));
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* message;
  };
  const Case kCases[] = {
      {"cut short", [](std::vector<uint8_t>& p) { p.resize(100); }, "lies past its end"},
      {"another mark", [](std::vector<uint8_t>& p) { p[0] ^= 1; }, "not a program package"},
      {"a section that runs past the end", [](std::vector<uint8_t>& p) { p.resize(p.size() - 64); },
       "runs past its end"},
  };
  for (const Case& c : kCases) {
    std::vector<uint8_t> package = good;
    c.damage(package);
    try {
      ReadTensaPackage(package);
      ADD_FAILURE() << c.what;
    } catch (const Error& error) {
      EXPECT_THAT(error.what(), testing::HasSubstr(c.message)) << c.what;
    }
  }
}

TEST(TensaCosts, ACallStaysWithinItsBudget) {
  Chip chip;
  EXPECT_LE(TensaCalls::MeasureCall(chip), 60'000u);
}

}  // namespace
}  // namespace sim
