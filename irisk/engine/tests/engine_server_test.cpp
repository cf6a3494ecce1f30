// The engine server and its execution loop on the bench: a frame job from a client's shadow to
// the banks and back, the alternation of banks, jobs that wait for banks and for sections, groups,
// and the gated domain that goes off when nothing uses it.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "irisk/engine/CISPLogicalDMAManagerWexa.h"
#include "irisk/engine/tests/engine_fixture.h"

namespace irisk {
namespace {

using namespace engine_test;

/// The first register of the section that is neither a table port nor left out of copies.
uint32_t PlainRegister(uint32_t section) {
  // Segments are scanned in layout order, and within one segment offsets rise in steps of 4 up to
  // and including last, so the result is the lowest plain register of the first segment that has
  // one.
  const regmap::sIspSectionLayout& layout = regmap::kSectionLayouts[section];
  for (uint32_t n = 0; n < layout.segmentCount; ++n) {
    const regmap::sIspSegment& segment = regmap::kSegments[layout.segments[n]];
    for (uint32_t offset = segment.start; offset <= segment.last; offset += 4) {
      bool plain = true;
      // A table's port takes two words, so both port and port + 4 are rejected. The flag can only
      // turn false, so an offset has to pass each table and each excluded range.
      for (const regmap::sIspMemTable& t : regmap::kMemTables) {
        plain = plain && offset != t.port && offset != t.port + 4;
      }
      for (const regmap::sIspRange& range : regmap::kExcludedRanges) {
        plain = plain && (offset < range.start || offset > range.last);
      }
      if (plain) {
        return offset;
      }
    }
  }
  // Reached when no register of the section qualifies. A caller has to compare with kNone before
  // it uses the result as an offset, as the frame job test does.
  return regmap::kNone;
}

/// A register and a table of section 44 (source 16's own), and the first result register of
/// section 18, which destination 546 adds.
struct sFrameJob {
  static constexpr uint32_t kSource = 16;
  static constexpr uint32_t kDestination = 546;
  uint32_t table = regmap::kSectionLayouts[44].tables[0];
  uint32_t reg = PlainRegister(44);
  uint32_t result = regmap::kResultGroups[regmap::kSectionResults[18].groups[0]].entries[0].start;
};

// One job is followed through its whole life: shadow, bank, go word, source done, results back in
// the shadow, completion. The same shadow is then sent a second time to show what is repeated and
// what is not.
TEST_F(EngineServer, AFrameJobReachesTheBankStartsItsSourceAndCompletesWithItsResults) {
  const sFrameJob job;
  ASSERT_NE(job.reg, regmap::kNone);
  CIspHWRegConfigWexa& shadow = Shadow(0);
  shadow.WriteRegValue(job.reg, 0x5A5A0001);
  shadow.WriteWindowWiden(job.reg);
  std::vector<uint32_t> words(regmap::kMemTables[job.table].wordsPerCopy);
  for (uint32_t n = 0; n < words.size(); ++n) {
    // Each word holds a value of its own, so finding 0x100 + size - 1 in the last place shows that
    // the copy ran to its end and kept its order.
    words[n] = 0x100 + n;
  }
  shadow.AccessTable(job.table, words.data(), static_cast<uint32_t>(words.size()), 0, 0, 1);
  client_->DataDestinationConfig(eDataSource{job.kSource}, eDataDestination{job.kDestination}, 0);

  // This form of Go issues a job with a request number and a user value, here 0 and 77, which come
  // back in the completion. The form with the source alone reads that source's go word.
  Go(job.kSource, 0, 77);
  EXPECT_EQ(Bank0(job.reg), 0x5A5A0001u);
  EXPECT_EQ(bench_.bank[0].Copy(job.table, 1)[words.size() - 1], 0x100 + words.size() - 1);
  const uint32_t go = Go(job.kSource);
  // Bit 0 of the go word is the start and bit 1 the bank: 1 is a start on bank 0, 3 a start on
  // bank 1.
  EXPECT_EQ(go & 3, 1u) << "started on bank 0";
  // Only 546 was configured by the client. 552 is the destination that belongs to section 44, so
  // the loop must have added it for the source's own section.
  EXPECT_EQ(go & (GoBit(546) | GoBit(552)), GoBit(546) | GoBit(552)) << std::hex << go;
  ASSERT_TRUE(Loop().IsActive(job.kSource));
  EXPECT_TRUE(completions_.empty());

  // The result has to be in the bank before Done, because the completion is what carries result
  // registers back to the shadow read below.
  Bank0(job.result) = 0xC0FFEE;
  Done(job.kSource);
  // The fields are interrupt, status bits, request number and user value. Source 16 is reported by
  // interrupt 67 at its own bit number.
  EXPECT_EQ(completions_, (std::vector<sCompletion>{{67, 1u << job.kSource, 0, 77}}));
  uint32_t read = 0;
  shadow.ReadRegValue(job.result, read);
  EXPECT_EQ(read, 0xC0FFEEu);
  EXPECT_FALSE(Loop().IsActive(job.kSource));
  EXPECT_EQ(server_->RequestsOut(), 0u);
  EXPECT_EQ(Loop().JobsOut(), 0u);

  // The same shadow again: nothing changed, so no table is sent. The registers are, and among
  // them each table's port, which carries one word of the table.
  const uint64_t tableWrites = bench_.bank[0].tableWrites;
  Go(job.kSource, 0, 78);
  // Section 18 counts here as well: the destination set before the first job still holds for the
  // second. A table sent whole would add far more than the one write per table expected here.
  EXPECT_EQ(bench_.bank[0].tableWrites - tableWrites,
            regmap::kSectionLayouts[18].tableCount + regmap::kSectionLayouts[44].tableCount);
  Done(job.kSource);
  EXPECT_EQ(completions_.back(), (sCompletion{67, 1u << job.kSource, 0, 78}));
}

TEST_F(EngineServer, TheDmaManagersWritesGoToTheBankWithTheJobAndAreThenForgotten) {
  constexpr uint32_t kDma = 232;              // an input channel of section 44, at 0x90494
  constexpr uint32_t kStride = 0x90494 + 20;  // its stride register
  CISPLogicalDMAManagerWexa* manager = client_->Manager(0);
  CISPLogicalDMAWexa* dma = manager->GetDma(_eISPHWWexaDMAId{kDma}, 0);
  // The settings are only collected in the manager. The third argument of SourceGo, 0, names this
  // manager, and that is how its writes travel with the job.
  dma->Settings().stride = 0x1240;
  dma->Settings().address = 0x1234'5600;
  dma->SetEnable(true);
  ASSERT_EQ(client_->SourceGo(eDataSource{sFrameJob::kSource}, 0, 0, 9, 0, 0, false), 0);
  EXPECT_EQ(Bank0(kStride), 0x1240u);
  // The action list is already empty while the job still runs. Left in place, the same writes
  // would go out again with the next job that names this manager.
  EXPECT_EQ(manager->Action()->PairCount(), 0u);
  EXPECT_EQ(manager->Action()->PioWordsUsed(), 0u);
  Done(sFrameJob::kSource);
  EXPECT_EQ(completions_.back().value, 9u);
}

TEST_F(EngineServer, ThreeJobsOnOneSectionRunOnBankZeroThenBankOneThenWaitTheirTurn) {
  const uint32_t source = sFrameJob::kSource;
  // Request numbers run 0, 1, 2 and user values 1, 2, 3, so each completion checked at the end can
  // be traced to its job.
  for (uint32_t value : {1u, 2u, 3u}) {
    Go(source, value - 1, value);
  }
  // The first runs on bank 0; the second has bank 1 and waits for the section; the third waits
  // for a bank.
  EXPECT_EQ(Go(source) & 3, 1u);
  EXPECT_EQ(Loop().ActiveJob(source).request.userValue, 1u);
  // The queue and the request record both stand for the third job alone; the first two have banks
  // and have left the server. JobsOut is 1 although the loop knows two jobs, one running and one
  // waiting.
  EXPECT_EQ(server_->QueueLength(0), 1u);
  EXPECT_EQ(server_->RequestsOut(), 1u);
  EXPECT_EQ(Loop().JobsOut(), 1u);

  // One completion frees two things: the section, which lets the second job start, and bank 0,
  // which lets the third leave the server's queue.
  Done(source);
  EXPECT_EQ(Go(source) & 3, 3u) << "the second on bank 1";
  EXPECT_EQ(Loop().ActiveJob(source).request.userValue, 2u);
  EXPECT_EQ(server_->QueueLength(0), 0u) << "the third has bank 0 and waits for the section";
  EXPECT_EQ(Loop().JobsOut(), 1u);

  Done(source);
  EXPECT_EQ(Go(source) & 3, 1u);
  EXPECT_EQ(Loop().ActiveJob(source).request.userValue, 3u);
  Done(source);
  ASSERT_EQ(completions_.size(), 3u);
  for (uint32_t n = 0; n < 3; ++n) {
    EXPECT_EQ(completions_[n].value, n + 1);
    EXPECT_EQ(completions_[n].request, n);
  }
  EXPECT_EQ(server_->RequestsOut(), 0u);
  EXPECT_EQ(Loop().JobsOut(), 0u);
}

TEST_F(EngineServer, AGroupsIdIsFreedWhenItsLastMemberCompletes) {
  // Three sources of separate sections, so that all run at once; then seven more groups fit.
  const eDataSource sources[] = {eDataSource{0}, eDataSource{1}, eDataSource{2}};
  const uint32_t requests[] = {0, 1, 2};
  const uint32_t managers[] = {client_->NoManagerIndex(), client_->NoManagerIndex(),
                               client_->NoManagerIndex()};
  const uint32_t values[] = {10, 11, 12};
  ASSERT_EQ(client_->SourceGoGroup(sources, requests, managers, values, 3, 0), 0);
  for (uint32_t source : {0u, 1u, 2u}) {
    EXPECT_TRUE(Loop().IsActive(source)) << source;
    // The id packs the group's index from bit 16 up, the member count in bits 8 to 15 and the
    // member's number in the low byte. Sources 0, 1 and 2 are also members 0, 1 and 2, so source 2
    // has 0x00000302.
    EXPECT_EQ(Loop().ActiveJob(source).request.groupId, 0x00000300u | source);
  }
  // Counts the free ids by taking them until the pool is empty and then giving them all back, so
  // it leaves the pool as it found it and can be called repeatedly.
  const auto groupsFree = [this] {
    std::vector<uint32_t> taken;
    uint32_t id;
    while ((id = server_->AllocateGroupId(1, 0)) != kNoGroup) {
      taken.push_back(id >> 16);
    }
    // The ids go back only after the first loop has ended. Returned one by one inside it, they
    // would be handed out again and the loop would not stop.
    for (uint32_t index : taken) {
      server_->FreeGroupId(index);
    }
    return taken.size();
  };
  EXPECT_EQ(groupsFree(), kGroupCount - 1);
  Done(2);  // the last member first: its number, not its order, frees the group
  // All ids are free although sources 0 and 1 have not completed yet.
  EXPECT_EQ(groupsFree(), kGroupCount);
}

TEST_F(EngineServer, AnEmptyGroupIsRefusedAndTakesNoId) {
  const eDataSource sources[] = {eDataSource{0}};
  const uint32_t requests[] = {0};
  const uint32_t managers[] = {client_->NoManagerIndex()};
  const uint32_t values[] = {1};
  // One attempt more than there are ids: if a refusal kept its id, the pool would be empty by the
  // end and the allocations below would fail.
  for (uint32_t n = 0; n < kGroupCount + 1; ++n) {
    EXPECT_EQ(client_->SourceGoGroup(sources, requests, managers, values, 0, 0), -1) << n;
  }
  for (uint32_t n = 0; n < kGroupCount; ++n) {
    EXPECT_NE(server_->AllocateGroupId(1, 0), kNoGroup) << n;
  }
  EXPECT_FALSE(Loop().IsActive(0));
}

TEST_F(EngineServer, OneRecordCompletesEachOfItsSourcesInIncreasingOrder) {
  for (uint32_t source : {3u, 0u, 24u}) {
    Go(source, 0, source);
  }
  // This form of Done takes the low and the high status word. 0x9 holds sources 0 and 3; the high
  // word starts at source 22, so its bit 2 is source 24. Source 3 was started first, yet source 0
  // completes first.
  Done(0x9, 0);
  Done(0, 1u << 2);
  EXPECT_EQ(completions_,
            (std::vector<sCompletion>{{67, 0x1, 0, 0}, {67, 0x8, 0, 3}, {68, 0x4, 0, 24}}));
  Done(0x9, 0);  // no job runs there any more
  EXPECT_EQ(completions_.size(), 3u);
}

TEST_F(EngineServer, RequestsBeyondTheServersRecordsAndGroupsBeyondItsIdsAreRefused) {
  // Two requests are issued on the two banks of section 44; then 80 wait in the server.
  for (uint32_t n = 0; n < 2 + kServerRequestCount; ++n) {
    ASSERT_EQ(client_->SourceGo(eDataSource{16}, 0, client_->NoManagerIndex(), n, 0, 0, false), 0)
        << n;
  }
  // With the two banks and all the request records taken, the next call returns -1, and the queue
  // length below shows that the refused request left nothing behind.
  EXPECT_EQ(client_->SourceGo(eDataSource{16}, 0, client_->NoManagerIndex(), 99, 0, 0, false), -1);
  EXPECT_EQ(server_->QueueLength(0), kServerRequestCount);

  for (uint32_t n = 0; n < kGroupCount; ++n) {
    ASSERT_NE(server_->AllocateGroupId(1, 0), kNoGroup);
  }
  const eDataSource sources[] = {eDataSource{0}};
  const uint32_t requests[] = {0};
  const uint32_t managers[] = {client_->NoManagerIndex()};
  const uint32_t values[] = {1};
  EXPECT_EQ(client_->SourceGoGroup(sources, requests, managers, values, 1, 0), -1);
  EXPECT_FALSE(Loop().IsActive(0));
}

TEST_F(EngineServer, AnIdleGatedDomainGoesOffAndTheNextJobSendsItsTablesAgain) {
  // The recorder is not handed to the server; it has to exist before the update below for the
  // power calls to reach it.
  CPowerRecorder power;
  server_->SendRegisterBankUpdate(nullptr, 0, nullptr);  // frees nothing, still powers off
  EXPECT_EQ(power.calls, (std::vector<std::string>{"7 off"}));
  power.calls.clear();
  const uint32_t source = 25;  // section 53, of the gated domain
  const uint32_t table = regmap::kSectionLayouts[53].tables[0];
  std::vector<uint32_t> words(regmap::kMemTables[table].wordsPerCopy, 7);
  Shadow(0).AccessTable(table, words.data(), static_cast<uint32_t>(words.size()), 0, 0, 1);
  // The domain forgets the tables of its sections in both banks as it goes off.
  power.off = [this] {
    // Both banks are cleared, since the domain's power is shared by them and a job may run on
    // either. Tables of sections outside the domain keep their contents.
    for (bench::sBankModel& bank : bench_.bank) {
      for (uint32_t t = 0; t < regmap::kTableCount; ++t) {
        if (CIspHWStateWexa::IsGated(regmap::kMemTables[t].section)) {
          std::fill(bank.tables[t].begin(), bank.tables[t].end(), 0);
        }
      }
    }
  };
  Go(source, 0, 1);
  EXPECT_EQ(bench_.bank[0].tables[table], words);
  // The completion leaves the domain idle, so it is switched off at once and the hook above clears
  // the table of sevens.
  Done(source);
  EXPECT_EQ(power.calls, (std::vector<std::string>{"7 on", "7 off"}));
  EXPECT_NE(bench_.bank[0].tables[table], words);
  // Taken after the domain went off, so the difference below belongs to the second job alone.
  const uint64_t tableWrites = bench_.bank[0].tableWrites;
  // The shadow has not changed since the first job. Without the power cycle its tables would be
  // skipped, and the bank would keep the zeros.
  Go(source, 0, 2);
  EXPECT_EQ(power.calls.back(), "7 on");
  EXPECT_GT(bench_.bank[0].tableWrites, tableWrites);
  // The count above would grow even if only port registers were written, so the whole table is
  // compared too.
  EXPECT_EQ(bench_.bank[0].tables[table], words) << "the job sent the forgotten table again";
  Done(source);
  EXPECT_EQ(power.calls.back(), "7 off");
}

TEST_F(EngineServer, TheRetentionTestReportsTheEntriesThatAPowerCycleLost) {
  // No power recorder exists yet, so the test refuses before it looks at any table. The index
  // check is reached only once there is one, and 44 is the first index past the range.
  server_->startRetentionValidation(30);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("not working without power gating"), std::string::npos);
  CPowerRecorder power;
  server_->startRetentionValidation(44);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("range of [30, 43]: idx=44"), std::string::npos);

  server_->startRetentionValidation(30);
  std::string log = vrm::CNativeRig::LogTake();
  // Exactly one off and one on: the refused index 44 switched nothing.
  EXPECT_EQ(power.calls, (std::vector<std::string>{"7 off", "7 on"}));
  EXPECT_NE(log.find("table count = 8\n"), std::string::npos) << log;
  EXPECT_NE(log.find("read: table[0] base = 0x"), std::string::npos);
  EXPECT_EQ(log.find("is not correct"), std::string::npos) << log;

  // A domain that forgets its tables: every entry whose pattern is not 0 is reported.
  power.off = [this] {
    for (std::vector<uint32_t>& memory : bench_.bank[0].tables) {
      std::fill(memory.begin(), memory.end(), 0);
    }
  };
  server_->startRetentionValidation(30);
  log = vrm::CNativeRig::LogTake();
  // In this table entry 1 was given the pattern 1 and reads back 0. Entry 0 is not reported,
  // because a cleared entry equals its pattern.
  EXPECT_NE(log.find("the table content[1] is not correct: ref=1, real=0"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("the table content[0] is not correct"), std::string::npos);
}

TEST_F(EngineServer, ConnectionsAndGroupIdsComeFromTheirPools) {
  std::vector<int32_t> connections;
  for (int32_t id; (id = server_->CreateUserConnection(nullptr, nullptr, nullptr)) >= 0;) {
    connections.push_back(id);
  }
  EXPECT_EQ(connections.size(), kEngineConnectionCount - 1) << "the client has one";
  server_->DeleteUserConnection(connections[3]);
  // All other connections are taken, so the one just deleted is the only id that can be given out.
  EXPECT_EQ(server_->CreateUserConnection(nullptr, nullptr, nullptr), connections[3]);

  for (uint32_t n = 0; n < 5; ++n) {
    server_->AllocateGroupId(1, 0);
  }
  // Five ids are out, with indices 0 to 4, so the next has index 5: 5 << 16 with 3 members << 8
  // gives 0x00050300, and member number 0.
  EXPECT_EQ(server_->AllocateGroupId(3, 0), 0x00050300u);
  EXPECT_FALSE(server_->CheckSectionVirtualized(57));
  server_->SetSectionVirtualization(57, 1);
  EXPECT_TRUE(server_->CheckSectionVirtualized(57));
}

TEST_F(EngineServer, ARequestWithoutARegisterImageIsDropped) {
  _sISPEngineUserRequestCmd request{};
  request.connectionId = client_->ConnectionId();
  request.dataSource = 16;
  request.sectionCount = 1;
  request.sections[0] = 44;
  // The call still returns 0, so the caller does not learn of the drop from it. What shows it is
  // that no request record stays out and that the go word remains 0.
  ASSERT_EQ(server_->SendUserRequest(request), 0);
  EXPECT_EQ(server_->RequestsOut(), 0u);
  EXPECT_EQ(Go(16), 0u);
}

TEST_F(EngineServer, InfoListsTheRecordsAndTheRunningSources) {
  Go(sFrameJob::kSource, 0, 5);
  Go(sFrameJob::kSource, 1, 6);
  Go(sFrameJob::kSource, 2, 7);
  const std::string server = vrm::CNativeRig::InfoOf(*server_);
  EXPECT_NE(server.find("  out = 1, avail = 79\n"), std::string::npos) << server;
  // This is the one queued request: connection 0, request 2, user value 7, source 16. The other
  // two have banks and appear no more in the server's list.
  EXPECT_NE(server.find("  conn, req, user src = 0 2 7 16\n"), std::string::npos) << server;
  const std::string loop = vrm::CNativeRig::InfoOf(Loop());
  EXPECT_NE(loop.find("  No 16 source, bank = 16 0 \n"), std::string::npos) << loop;
  EXPECT_NE(loop.find("  out = 1, avail = 159\n"), std::string::npos) << loop;
  // Each Done ends one job and lets the next start, so it takes three to leave nothing running or
  // queued.
  for (int n = 0; n < 3; ++n) {
    Done(sFrameJob::kSource);
  }
}

TEST(EngineLoopDestinations, EachSectionIsPointedAtByItsOwnDestinationOrByNone) {
  std::array<uint32_t, regmap::kSectionCount> expected{};
  // Pairs the two lists item by item, or gives one destination to all the sections: 39 to 42 all
  // expect 574. Lists of more than one destination must be as long as the section list, or the
  // iterator runs past its end.
  const auto set = [&expected](std::initializer_list<uint32_t> sections,
                               std::initializer_list<uint32_t> destinations) {
    auto destination = destinations.begin();
    for (uint32_t section : sections) {
      expected[section] = *destination;
      if (destinations.size() > 1) {
        ++destination;
      }
    }
  };
  set({2, 4, 6, 8}, {540, 541, 542, 543});
  set({18, 19, 20, 21}, {546, 547, 548, 549});
  set({22, 23}, {544, 545});
  set({24, 25, 26, 27, 28}, {560, 561, 562, 563, 563});
  set({29, 30, 31, 32}, {564, 565, 566, 567});
  set({33, 34, 35, 36, 37}, {569, 570, 571, 572, 573});
  set({39, 40, 41, 42}, {574});
  set({44, 45, 46, 47}, {552, 553, 554, 555});
  set({48, 49}, {558, 559});
  set({50, 51}, {550, 551});
  set({52}, {575});
  set({53, 54, 55, 56}, {568});
  // Sections that no call above names keep the 0 of the initializer, so the table must hold 0 for
  // a section without a destination of its own.
  for (uint32_t section = 0; section < regmap::kSectionCount; ++section) {
    EXPECT_EQ(kSectionDestinations[section], expected[section]) << "section " << section;
  }
}

}  // namespace
}  // namespace irisk
