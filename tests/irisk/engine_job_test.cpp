// Frame jobs through the ISP engine of the probe image. One job: a shadow with a register and a
// table, a destination and a go; the simulator's PIO engines fill the bank, the go word starts the
// source, the engine model ends it, and its source done comes back to the client's callback with
// the results read back into the shadow; a repeat sends no table. Three jobs on one section take
// bank 0, bank 1 and then wait for bank 0; a group's members all run and its id is free again once
// its last member is done. With the power-control service at work, the power model takes the idle
// gated domain down, its banks forget that domain's tables, and the next job sends them again.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "irisk/board.h"
#include "irisk/regmap/isp_map.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

namespace regmap = irisk::regmap;

// Starts section 46, which only the engine model ends: sources 0-4 are the sensor interfaces and
// 16-17 the vision blocks, and destinations 546-549 the statistics pipes.
constexpr uint32_t kSource = 18;
constexpr uint32_t kDestination = 544;  // ends in section 22, the first AFE processor
constexpr uint32_t kSourceDoneLow = 67;
constexpr uint32_t kUserValue = 77;
constexpr uint32_t kGoWords = 0x2D4;
/// The go word's destination field counts from this destination.
constexpr uint32_t kFirstFieldDestination = 535;

/// The first register of the section that is neither a table port nor left out of copies.
uint32_t PlainRegister(uint32_t section) {
  const regmap::sIspSectionLayout& layout = regmap::kSectionLayouts[section];
  for (uint32_t n = 0; n < layout.segmentCount; ++n) {
    const regmap::sIspSegment& segment = regmap::kSegments[layout.segments[n]];
    for (uint32_t offset = segment.start; offset <= segment.last; offset += 4) {
      bool plain = true;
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
  return regmap::kNone;
}

/// What the simulator saw as a source started: the bank that its go word chose, a register and a
/// table of that bank then, and whether the engine was still running the source's last job.
struct Start {
  unsigned source;
  unsigned bank;
  uint32_t reg;
  uint32_t table_word;
  bool overlapping;
  uint64_t running;  // the top-level block's running sources, a bit each
  Time time;
};

class IriskEngineJob : public IriskProbe {
 protected:
  /// Records every start, with the value of `reg` and the last word of copy 1 of `table` in the
  /// bank that the start chose, before the engine model takes it.
  void Watch(uint32_t reg, uint32_t table) {
    IspHardware& isp = host_.board.isp;
    isp.top_level.on_start = [this, &isp, engine = isp.top_level.on_start, reg, table](
                                 unsigned source, uint32_t go) {
      const unsigned bank = (go & kGoBank1) != 0 ? 1 : 0;
      const std::span<uint32_t> copy = isp.banks[bank].Table(table, 1);
      uint64_t running = 0;
      for (unsigned s = 0; s < IspTopLevel::kDataSources; ++s) {
        running |= uint64_t{isp.top_level.IsRunning(s)} << s;
      }
      starts_.push_back({source, bank, isp.banks[bank].Peek(reg), copy.empty() ? 0 : copy.back(),
                         isp.engine.IsRunning(source), running, chip_.Now()});
      engine(source, go);
    };
    isp.power.on_switch = [this, model = isp.power.on_switch](uint32_t domain, bool on) {
      switches_.push_back(std::to_string(domain) + (on ? " on" : " off"));
      model(domain, on);
    };
  }

  static constexpr uint32_t kGoBank1 = 2;
  std::vector<Start> starts_;
  std::vector<std::string> switches_;
};

/// The bytes of a packed answer, from the lowest.
std::vector<uint32_t> Bytes(uint64_t packed, size_t count) {
  std::vector<uint32_t> bytes;
  for (size_t n = 0; n < count; ++n) {
    bytes.push_back(static_cast<uint32_t>(packed >> (8 * n) & 0xFF));
  }
  return bytes;
}

TEST_F(IriskEngineJob, AFrameJobRunsOnTheModelAndComesBackWithItsResults) {
  const uint32_t reg = PlainRegister(46);
  ASSERT_NE(reg, regmap::kNone);
  const uint32_t table = regmap::kSectionLayouts[46].tables[1];  // 32 bits wide
  const uint32_t words = regmap::kMemTables[table].wordsPerCopy;
  const uint32_t result =
      regmap::kResultGroups[regmap::kSectionResults[22].groups[0]].entries[0].start;
  IspHardware& isp = host_.board.isp;
  isp.banks[0].StoreResult(result, 0xC0FFEE);

  const Command job =
      Do(Id::kEngineFrameJob, {kSource, kDestination, reg, 0x5A5A0001, table, result});
  EXPECT_EQ(job.words[0], 1u) << "one callback";
  EXPECT_EQ(job.words[1], kSourceDoneLow);
  EXPECT_EQ(job.words[2], 1u << kSource);
  EXPECT_EQ(job.words[3], kUserValue);
  EXPECT_EQ(job.words[4], 0xC0FFEEu) << "the result read back into the shadow";
  EXPECT_EQ(isp.banks[0].Peek(reg), 0x5A5A0001u);
  const std::span<uint32_t> copied = isp.banks[0].Table(table, 1);
  ASSERT_GE(copied.size(), words);
  EXPECT_EQ(copied[words - 1], 0x100 + words - 1);
  EXPECT_EQ(isp.engine.jobs_started(), 1u);
  EXPECT_TRUE(isp.engine.faults().empty());
  // The go word started the source into its destination; the model ended it and cleared it.
  EXPECT_NE(isp.top_level.Destinations(kSource) & 1u << (kDestination - kFirstFieldDestination),
            0u);
  EXPECT_EQ(isp.top_level.Get(base::Register32{kGoWords + 4 * kSource}) & 1, 0u);

  // Nothing changed: the table is not sent again, so clearing the model's copy shows it.
  copied[words - 1] = 0;
  const Command again = Do(Id::kEngineFrameJob, {kSource, kDestination, 0, 0, table, result});
  EXPECT_EQ(copied[words - 1], 0u);
  EXPECT_EQ(again.words[0], 1u);
  EXPECT_EQ(isp.engine.jobs_started(), 2u);
}

TEST_F(IriskEngineJob, ThreeJobsOnOneSectionRunOnBankZeroThenBankOneThenWaitForBankZero) {
  const uint32_t reg = PlainRegister(46);
  ASSERT_NE(reg, regmap::kNone);
  Watch(reg, regmap::kSectionLayouts[46].tables[0]);
  const Command jobs = Do(Id::kEngineJobs, {kSource, reg, 0x5A00, 3});
  EXPECT_EQ(jobs.words[0], 3u) << "callbacks";
  EXPECT_EQ(Bytes(jobs.words[1], 3), (std::vector<uint32_t>{1, 2, 3})) << "user values";
  EXPECT_EQ(Bytes(jobs.words[2], 3), (std::vector<uint32_t>{0, 1, 2})) << "requests";

  // Each started on the bank that its go word named, holding its own registers; none started
  // while the one before still ran, so the third, which needs a bank, waited for bank 0.
  ASSERT_EQ(starts_.size(), 3u);
  const unsigned banks[] = {0, 1, 0};
  for (uint32_t n = 0; n < 3; ++n) {
    EXPECT_EQ(starts_[n].source, kSource);
    EXPECT_EQ(starts_[n].bank, banks[n]) << "job " << n;
    EXPECT_EQ(starts_[n].reg, 0x5A00 + n) << "job " << n;
    EXPECT_FALSE(starts_[n].overlapping) << "job " << n;
  }
  EXPECT_GE(starts_[2].time, starts_[0].time + IspEngineModel::kStartTime);
  IspHardware& isp = host_.board.isp;
  EXPECT_EQ(isp.banks[0].Peek(reg), 0x5A02u);
  EXPECT_EQ(isp.banks[1].Peek(reg), 0x5A01u);
  EXPECT_EQ(isp.engine.jobs_started(), 3u);
  EXPECT_TRUE(isp.engine.faults().empty());
}

TEST_F(IriskEngineJob, AGroupRunsAllItsMembersAndFreesItsIdWithItsLastMember) {
  // Sections 11, 46 and 29, done on lines 67 and 68, all ended by the engine model.
  constexpr uint32_t kSources[] = {5, 18, 23};
  Watch(PlainRegister(46), regmap::kSectionLayouts[46].tables[0]);
  constexpr uint64_t kGroupIds = 8;
  // More groups than the server has ids: each gets one only if the one before gave its back.
  for (uint64_t round = 0; round <= kGroupIds; ++round) {
    const Command group =
        Do(Id::kEngineGroup, {kSources[0] | kSources[1] << 8 | kSources[2] << 16, 3});
    EXPECT_EQ(group.words[0], 3u) << "callbacks";
    std::vector<uint32_t> values = Bytes(group.words[1], 3);
    std::ranges::sort(values);
    EXPECT_EQ(values, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(group.words[2], kGroupIds) << "free before the go";
    EXPECT_EQ(group.words[3], kGroupIds - 1) << "the group holds its id until its last member";
    EXPECT_EQ(group.words[4], kGroupIds) << "and then gives it back";
  }
  // Every member of every round started, on bank 0, as its own job.
  ASSERT_EQ(starts_.size(), 3 * (kGroupIds + 1));
  for (size_t n = 0; n < starts_.size(); n += 3) {
    std::vector<uint32_t> sources;
    for (size_t m = n; m < n + 3; ++m) {
      sources.push_back(starts_[m].source);
      EXPECT_EQ(starts_[m].bank, 0u);
      EXPECT_FALSE(starts_[m].overlapping);
    }
    std::ranges::sort(sources);
    EXPECT_EQ(sources, (std::vector<uint32_t>{kSources[0], kSources[1], kSources[2]})) << n;
  }
  IspHardware& isp = host_.board.isp;
  EXPECT_EQ(isp.engine.jobs_started(), starts_.size());
  EXPECT_TRUE(isp.engine.faults().empty());
}

TEST_F(IriskEngineJob, TheIdleGatedDomainGoesOffInThePowerModelAndTheNextJobSendsItsTablesAgain) {
  constexpr uint32_t kGatedSource = 25;  // starts section 53, of the gated domain; done line 68
  const uint32_t reg = PlainRegister(53);
  ASSERT_NE(reg, regmap::kNone);
  const uint32_t table = regmap::kSectionLayouts[53].tables[0];
  const uint32_t words = regmap::kMemTables[table].wordsPerCopy;
  Watch(reg, table);
  IspHardware& isp = host_.board.isp;
  Do(Id::kEnginePower, {irisk::board::kIspPowerManager, 1});

  const Command first = Do(Id::kEngineFrameJob, {kGatedSource, 0, reg, 0x5A5A0002, table, reg});
  EXPECT_EQ(first.words[0], 1u);
  EXPECT_EQ(first.words[1], 68u);
  EXPECT_EQ(first.words[2], 1u << (kGatedSource - 22));
  chip_.RunFor(10 * kMillisecond);
  EXPECT_FALSE(isp.power.IsOn(irisk::board::kGatedPowerDomain));
  // The banks forgot the domain's registers and tables as it went off.
  for (RegisterBank& bank : isp.banks) {
    EXPECT_EQ(bank.Peek(reg), 0u);
    const std::span<uint32_t> copy = bank.Table(table, 1);
    EXPECT_TRUE(std::ranges::all_of(copy, [](uint32_t word) { return word == 0; }));
  }

  // The shadow as it stands: only the power cycle makes the engine send it again.
  const Command again = Do(Id::kEngineFrameJob, {kGatedSource, 0, 0, 0, table, reg});
  EXPECT_EQ(again.words[0], 1u);
  chip_.RunFor(10 * kMillisecond);
  ASSERT_EQ(starts_.size(), 2u);
  for (const Start& start : starts_) {
    EXPECT_EQ(start.bank, 0u);
    EXPECT_EQ(start.reg, 0x5A5A0002u);
    EXPECT_EQ(start.table_word, 0x100 + words - 1) << "the table was in the bank as the job ran";
  }
  EXPECT_EQ(switches_, (std::vector<std::string>{"6 off", "7 off", "7 on", "7 off"}));
  EXPECT_TRUE(isp.engine.faults().empty());
}

}  // namespace
}  // namespace sim
