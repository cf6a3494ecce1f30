// The tunable manager against the simulator's ISP: both register banks with their top-level block,
// and plain register files for the blocks around them. The tables are a build's data, set here
// to a few rows whose effect on each register is worked out by hand.

#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

#include "irisk/board.h"
#include "irisk/drivers/board/TunableManager.h"
#include "irisk/services/CPowerControlService.h"
#include "sim/core/device.h"
#include "sim/devices/isp/isp_hardware.h"
#include "sim/native/native_machine.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::HasSubstr;
using testing::Not;
using testing::Pair;

constexpr uint64_t kBank[2] = {0x2'2B80'0000, 0x2'2B90'0000};

// Static: the first row lands in the top-level block in bank 0 and in the bank itself in bank 1.
constexpr uint32_t kStatic[] = {0x4B4, 0xF0F, 0x303, 0x708, 0xFFFF, 0xD53F};
constexpr uint32_t kSmb[] = {0x38, 0x3A0, 0x3A0};
constexpr uint32_t kDpe[] = {0x4, 0x1FF1FF01, 0x800A01};
constexpr uint64_t kCorvo[] = {0x10, 0x80'0000'0000, 0x80'0000'0000};
// The second row of each mode table differs; the third is a DMA channel's configuration.
constexpr uint32_t kDmaConfig = 0x90100;
constexpr uint32_t kDefault[] = {0x90000, 0x2,        0x0,       0x90004,  0x7FF07FF,
                                 0x12,    kDmaConfig, 0xF0000F0, 0x3000050};
constexpr uint32_t kM2M[] = {0x90000, 0x2, 0x0, 0x90004, 0x7FF07FF, 0x11};
constexpr uint32_t kStats0[] = {0x90004, 0x7FF07FF, 0x7};

// Channel 3 has one read DMA of 229 MB/s and one write DMA of 33.
constexpr sRTDmaEntry kRTDefault[TunableManager::kRTDmaEntries] = {
    {0, 1, 1, 2981}, {1, 1, 1, 2289}, {2, 1, 0, 1290}, {3, 1, 1, 229},
    {4, 1, 0, 2981}, {3, 1, 0, 33},   {5, 0, 0, 0},
};

/// Plain storage for the blocks that the ISP model does not hold.
struct sSurroundings {
  sim::RegisterFile axi, corvo, wrap, smb[4], mipi[2], control, dpe;

  void Map(sim::Bus& bus) {
    bus.Map(0x2'2A00'0000, 0x1000, axi);
    bus.Map(0x2'2B00'0000, 0x1000, corvo);
    bus.Map(0x2'2B40'0000, 0x1000, wrap);
    for (uint64_t n = 0; n < 4; ++n) {
      bus.Map(0x2'2BAF'0000 + n * 0x1000, 0x1000, smb[n]);
    }
    bus.Map(0x2'2BAF'8000, 0x1000, mipi[0]);
    bus.Map(0x2'2BAF'A000, 0x1000, mipi[1]);
    bus.Map(0x2'2BAE'4000, 0x1000, control);
    bus.Map(0x2'2BF0'0000, 0xC000, dpe);
  }
};

/// Sets the build's tables for the length of a test, and puts the empty ones back.
class CBuildTables {
 public:
  CBuildTables() {
    using M = WexaTunableManager;
    Put(M::mTunableTableStatic, M::mTunableTableStaticSize, kStatic);
    Put(M::mTunableTableSMB, M::mTunableTableSMBSize, kSmb);
    Put(M::mTunableTableIspCpuDpe, M::mTunableTableIspCpuDpeSize, kDpe);
    Put(M::mTunableTableCorvoOpral, M::mTunableTableCorvoOpralSize, kCorvo);
    Put(M::mTunableTableDefault, M::mTunableTableDefaultSize, kDefault);
    Put(M::mTunableTableM2M, M::mTunableTableM2MSize, kM2M);
    Put(M::mTunableTableM2MStats0, M::mTunableTableM2MStats0Size, kStats0);
    Keep(M::mRTDmaConfigDefault);
    M::mRTDmaConfigDefault = kRTDefault;
  }
  ~CBuildTables() {
    for (auto undo = undo_.rbegin(); undo != undo_.rend(); ++undo) {
      (*undo)();
    }
  }

 private:
  template <typename Word, size_t kWords>
  void Put(const Word*& table, uint32_t& bytes, const Word (&rows)[kWords]) {
    Keep(table);
    Keep(bytes);
    table = rows;
    bytes = sizeof(rows);
  }
  template <typename Slot>
  void Keep(Slot& slot) {
    undo_.push_back([&slot, old = slot] { slot = old; });
  }

  std::vector<std::function<void()>> undo_;
};

// The I2C controllers' and the CPU DPE's tables are known whole, so the build carries them.
TEST(TunableTables, TheBuildCarriesTheTablesKnownWhole) {
  using M = WexaTunableManager;
  EXPECT_THAT(std::vector<uint32_t>(M::mTunableTableSMB, M::mTunableTableSMB + 3),
              testing::ElementsAreArray(kSmb));
  EXPECT_EQ(M::mTunableTableSMBSize, sizeof(kSmb));
  EXPECT_THAT(std::vector<uint32_t>(M::mTunableTableIspCpuDpe, M::mTunableTableIspCpuDpe + 3),
              testing::ElementsAreArray(kDpe));
  EXPECT_EQ(M::mTunableTableIspCpuDpeSize, sizeof(kDpe));
}

class Tunables : public testing::Test {
 protected:
  Tunables() {
    isp_.Map();
    around_.Map(machine_.bus);
  }
  ~Tunables() override { delete TunableManager::GetInstance(); }

  /// Fills every register that a table touches with ones, so that a row's untouched bits show.
  void AllOnes() {
    for (uint64_t bank : kBank) {
      for (uint32_t offset : {0x4B4u, 0x708u, 0x90000u, 0x90004u, kDmaConfig}) {
        Set(bank + offset, 0xFFFFFFFF);
      }
    }
    for (sim::RegisterFile& smb : around_.smb) {
      smb.Set(base::Register32{0x38}, 0xFFFFFFFF);
    }
    around_.dpe.Set(base::Register32{0x8004}, 0xFFFFFFFF);
  }
  WexaTunableManager& Make() {
    return *static_cast<WexaTunableManager*>(TunableManager::Create(11, 2, nullptr));
  }
  static uint32_t Get(uint64_t address) { return base::port::Load<uint32_t>(address); }
  static void Set(uint64_t address, uint32_t value) { base::port::Store<uint32_t>(address, value); }

  sim::NativeMachine machine_;
  sim::IspHardware isp_{machine_.clock, machine_.bus};
  sSurroundings around_;
  vrm::CNativeRig rig_;
  CBuildTables tables_;
};

TEST_F(Tunables, OnlyChipsWithTunablesGetAManagerAndThereIsOnlyOne) {
  for (uint32_t chip : {0u, 2u, 7u, 8u, 13u}) {
    EXPECT_EQ(TunableManager::Create(chip, 2, nullptr), nullptr) << chip;
  }
  for (uint32_t chip : {6u, 9u, 10u, 11u, 12u}) {
    TunableManager* manager = TunableManager::Create(chip, 2, nullptr);
    ASSERT_NE(manager, nullptr) << chip;
    EXPECT_STREQ(manager->Name(), "WexaTunableMgr");
    EXPECT_EQ(TunableManager::Create(chip == 6 ? 9 : 6, 2, nullptr), manager);
    delete manager;
    EXPECT_EQ(TunableManager::GetInstance(), nullptr);
  }
}

TEST_F(Tunables, ConstructionSetsEveryTableAndTheDefaultModeOnBothBanks) {
  AllOnes();
  WexaTunableManager& manager = Make();

  for (uint64_t bank : kBank) {
    // (0xFFFFFFFF & ~mask) | (value & mask)
    EXPECT_EQ(Get(bank + 0x4B4), 0xFFFFF3F3u);
    EXPECT_EQ(Get(bank + 0x708), 0xFFFFD53Fu);
    EXPECT_EQ(Get(bank + 0x90000), 0xFFFFFFFDu);
    EXPECT_EQ(Get(bank + 0x90004), 0xF800F812u);
    EXPECT_EQ(Get(bank + kDmaConfig), 0xF3FFFF5Fu);
  }
  // The bank's own storage, as the model holds it, not only what the firmware reads back.
  EXPECT_EQ(isp_.banks[1].Peek(0x90004), 0xF800F812u);
  EXPECT_EQ(isp_.banks[0].Peek(0x90004), 0xF800F812u);
  for (sim::RegisterFile& smb : around_.smb) {
    EXPECT_EQ(smb.Get(base::Register32{0x38}), 0xFFFFFFFFu);
  }
  EXPECT_EQ(around_.corvo.Get(base::Register64{0x10}), 0x80'0000'0000u);
  // The DPE row, then its enables: bit 0 of the first two blocks, bits 0 and 1 of the third.
  EXPECT_EQ(around_.dpe.Get(base::Register32{0x8004}), 0xE08E0AFFu);
  EXPECT_EQ(around_.dpe.Get(base::Register32{0x0}), 1u);
  EXPECT_EQ(around_.dpe.Get(base::Register32{0x4000}), 1u);
  EXPECT_EQ(around_.dpe.Get(base::Register32{0x8000}), 3u);

  EXPECT_TRUE(manager.Loaded(0));
  EXPECT_TRUE(manager.Loaded(1));
  EXPECT_EQ(manager.TunableModeGet(), 0u);
  // Each pipe's list holds its three registers as they were before.
  for (uint32_t row : {0u, 1u}) {
    const sTunableRestoreList& list = manager.RestoreListGet(row);
    EXPECT_EQ(list.complete, 1);
    ASSERT_EQ(list.entryCount, 3u);
    EXPECT_EQ(list.entries[1].address, kBank[row] + 0x90004);
    EXPECT_EQ(list.entries[1].value, 0xFFFFFFFFu);
  }
}

TEST_F(Tunables, AModeLoadsOnceAndAnotherModeReloadsBothPipes) {
  WexaTunableManager& manager = Make();
  Set(kBank[1] + 0x90004, 0);
  manager.LoadTunables(1, eTunableMode{0});
  EXPECT_EQ(Get(kBank[1] + 0x90004), 0u) << "loaded again";

  manager.LoadTunables(1, eTunableMode{7});
  EXPECT_EQ(Get(kBank[1] + 0x90004), 0x7u);
  EXPECT_EQ(Get(kBank[0] + 0x90004), 0x12u);
  EXPECT_FALSE(manager.Loaded(0));
  EXPECT_TRUE(manager.Loaded(1));

  // Modes 1 and 3 are M2M; loading pipe 0 in it does not reload pipe 1.
  manager.LoadTunables(0, eTunableMode{3});
  EXPECT_EQ(Get(kBank[0] + 0x90004), 0x11u);
  EXPECT_EQ(Get(kBank[1] + 0x90004), 0x7u);
}

TEST_F(Tunables, AModeLoadHoldsTheGatedDomainOnWhileItWrites) {
  TunableManager& manager = Make();
  CPowerControlServiceWexa power("PowerControl", nullptr);
  power.SetPMUBaseAddress(board::kIspPowerManager);
  power.PowerServiceEnable(1);
  ASSERT_EQ(power.PowerControl(POWER_DOMAIN_WARP, false), 1);
  std::vector<std::pair<uint32_t, bool>> switched;
  const auto model = isp_.power.on_switch;
  isp_.power.on_switch = [&](uint32_t domain, bool on) {
    model(domain, on);
    switched.emplace_back(domain, on);
  };

  manager.LoadTunables(1, eTunableMode{7});
  EXPECT_THAT(switched, testing::ElementsAre(Pair(7u, true), Pair(7u, false)));
  EXPECT_EQ(power.GetPowerStatus(POWER_DOMAIN_WARP), 0);

  // A domain that was on already is left on.
  ASSERT_EQ(power.PowerControl(POWER_DOMAIN_WARP, true), 1);
  switched.clear();
  manager.LoadTunables(1, eTunableMode{0});
  EXPECT_THAT(switched, testing::IsEmpty());
  EXPECT_EQ(Get(kBank[1] + 0x90004), 0x12u);
  isp_.power.on_switch = model;
}

TEST_F(Tunables, AnUnsupportedModeLoadsNothingButIsRecordedAndCompletesTheList) {
  TunableManager* manager = new WexaTunableManager(nullptr, 2);
  vrm::CNativeRig::LogTake();
  Set(kBank[0] + 0x90004, 0x55);
  manager->DbgLevelSet(10);
  manager->LoadTunables(0, eTunableMode{5});
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("unsupported tunableMode=5"));
  EXPECT_EQ(Get(kBank[0] + 0x90004), 0x55u);
  EXPECT_EQ(manager->TunableModeGet(), 5u);
  EXPECT_EQ(manager->RestoreListGet(0).complete, 1);
  uint64_t words = 99;
  EXPECT_EQ(manager->GetTunableTable(&words, eTunableMode{4}), nullptr);
  EXPECT_EQ(words, 0u);
  EXPECT_EQ(manager->GetTunableTable(&words, eTunableMode{2}), kDefault);
  EXPECT_EQ(words, std::size(kDefault));
  delete manager;
}

TEST_F(Tunables, TheListsPutBackWhatTheRegistersHeldBeforeTheFirstLoad) {
  AllOnes();
  TunableManager& manager = Make();
  manager.TunableManager::RestoreTunables(0);
  manager.TunableManager::RestoreTunables(1);
  for (uint64_t bank : kBank) {
    EXPECT_EQ(Get(bank + 0x90004), 0xFFFFFFFFu);
    EXPECT_EQ(Get(bank + kDmaConfig), 0xFFFFFFFFu);
  }
}

TEST_F(Tunables, AfterThePowerWasLostAReloadSetsBothBanksAgain) {
  TunableManager& manager = Make();
  isp_.LosePower();
  EXPECT_EQ(isp_.banks[0].Peek(0x90004), 0u);
  manager.ReLoadAllTunables();
  for (uint32_t n = 0; n < 2; ++n) {
    EXPECT_EQ(isp_.banks[n].Peek(0x90004), 0x12u);
    EXPECT_EQ(Get(kBank[n] + 0x708), 0xD53Fu);
  }
  // Below 0x8FC bank 0 is the top-level block's.
  EXPECT_EQ(isp_.top_level.Get(base::Register32{0x4B4}), 0x303u);
  EXPECT_EQ(isp_.banks[1].Peek(0x4B4), 0x303u);
}

TEST_F(Tunables, TheCheckNamesEachTableAndEveryRegisterThatDiffers) {
  TunableManager& manager = Make();
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(manager.CheckStaticTunables(), 1);
  std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("Checking ISPAXI2AF tunable table\nMatched!\n"));
  EXPECT_THAT(log, HasSubstr("Checking ISP CPU DPE tunable table\nMatched!\n"));
  EXPECT_THAT(log, Not(HasSubstr("Mismatch")));

  around_.smb[2].Set(base::Register32{0x38}, 0x120);
  around_.corvo.Set(base::Register64{0x10}, 0);
  EXPECT_EQ(manager.CheckStaticTunables(), 0);
  log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("Checking ISP SMB2 tunable table\nMismatch @ 0x22baf2038: 0x3a0 vs. "
                             "0x120\nChecking ISP SMB3"));
  EXPECT_THAT(log, HasSubstr("Mismatch @ 0x22b000010: 0x8000000000 vs. 0\n"));
}

TEST_F(Tunables, TheDmaDumpReadsBothBanksAndCountsTheEnabledChannels) {
  TunableManager& manager = Make();
  Set(kBank[1] + kDmaConfig, Get(kBank[1] + kDmaConfig) | 1);
  vrm::CNativeRig::LogTake();
  manager.DumpDmaInfo(false);
  EXPECT_EQ(vrm::CNativeRig::LogTake(),
            "DMACfg=0x90100:\t(0x3000050,0x3000051)\n1 DMA Chanels Enabled\n");
  manager.DumpDmaInfo(true);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("0x90004: 0x12, 0x12\n0x90100: 0x3000050, 0x3000051\n1 DMA"));
}

TEST_F(Tunables, RealTimeBandwidthFollowsTheModesTableAndTheCallers) {
  TunableManager& manager = Make();
  uint32_t read = 0, write = 0;
  EXPECT_EQ(manager.GetRTBWR(), 0u);

  manager.InitRTDmaConfig(3, false);
  EXPECT_EQ(manager.GetRTBWR(3, &read, &write), 262u);
  EXPECT_EQ(read, 229u);
  EXPECT_EQ(write, 33u);

  // Entry 3 belongs to channel 3; moved to channel 2 it keeps its 229.
  manager.ConfigRTDma(2, true, 3, 0);
  EXPECT_EQ(manager.GetRTBWR(2, &read, &write), 229u);
  manager.ConfigRTDma(2, true, 3, 500);
  EXPECT_EQ(manager.GetRTBWR(2, &read, &write), 500u);
  EXPECT_EQ(manager.GetRTBWR(&read, &write), 533u);
  // A sensor interface that the host set beyond the entries names none of them.
  EXPECT_EQ(manager.ConfigRTDma(2, true, TunableManager::kRTDmaEntries, 700), 1);
  EXPECT_EQ(manager.ConfigRTDma(2, true, 0xFFFFFFFF, 700), 1);
  EXPECT_EQ(manager.GetRTBWR(&read, &write), 533u);
  EXPECT_EQ(write, 33u);

  EXPECT_THAT(vrm::CNativeRig::InfoOf(manager),
              HasSubstr("tunableMode =0, BWR=533\n  ch=0, BWR=0, rBWR=0, wBWR=0\n"
                        "  ch=1, BWR=0, rBWR=0, wBWR=0\n  ch=2, BWR=500, rBWR=500, wBWR=0\n"
                        "    RTDmaId=3: BWR=500\n  ch=3, BWR=33, rBWR=0, wBWR=33\n"
                        "    RTDmaId=5: BWR=33\n"));

  // The table's rows of channel 3 are entries 3 and 5: both are released.
  manager.InitRTDmaConfig(3, true);
  EXPECT_EQ(manager.GetRTBWR(), 0u);
}

TEST_F(Tunables, ASecondMonitorIsRefusedWhileTheFirstRuns) {
  TunableManager& manager = Make();
  manager.DbgLevelSet(10);
  EXPECT_EQ(manager.Spawn(0x5'0003), 1);
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(manager.Spawn(0x100'0007), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("trying to spawn a perf monitor task where there is one alrea!!."));
  // The first monitor keeps its period of 5 ticks: each round reads two counters, which this
  // generation does not have, and says so.
  vrm::os::TaskDelay(50);
  const std::string rounds = vrm::CNativeRig::LogTake();
  size_t reads = 0;
  for (size_t at = rounds.find("should be override"); at != std::string::npos;
       at = rounds.find("should be override", at + 1)) {
    ++reads;
  }
  EXPECT_GE(reads, 16u);
  manager.Abort();
  vrm::os::TaskDelay(20);
  // The monitor has ended, so another may start.
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(manager.Spawn(0x5'0003), 1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), Not(HasSubstr("trying to spawn")));
  // Deleting the manager ends its monitor first.
  delete &manager;
  EXPECT_EQ(TunableManager::GetInstance(), nullptr);
}

}  // namespace
}  // namespace irisk
