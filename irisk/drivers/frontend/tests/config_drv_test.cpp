// The generation-12 top-level driver against a small model of its register block, written from
// the block's description: status registers are write-1-to-clear, everything else keeps what was
// written, and the go word reads back as written.

#include <gmock/gmock.h>

#include <set>
#include <string>
#include <vector>

#include "base/native/bus.h"
#include "irisk/drivers/frontend/CConfigDrvWexa.h"
#include "irisk/drivers/frontend/tests/top_level_model.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::HasSubstr;

using testing_model::CTopLevelModel;
using testing_model::kIsp;
using testing_model::kSystem;

/// One interrupt source as the block's description gives it.
struct sSourceRow {
  uint32_t source;
  int irq;
  uint32_t status;
  uint32_t enable;
  uint32_t mask;
};

constexpr sSourceRow kSourceRows[] = {
    {0, 32, 0x018, 0x014, 0xFF},        {1, 32, 0x010, 0x00C, 0x7EFFFFFF},
    {2, 33, 0x528, 0x524, 0xFEF},       {3, 34, 0x588, 0x584, 0xFEF},
    {4, 35, 0x5E4, 0x5E0, 0xFEF},       {5, 36, 0x5FC, 0x5F8, 0xFEF},
    {6, 37, 0x614, 0x610, 0xFEF},       {7, 38, 0x060, 0x05C, 0x7FFFFFFF},
    {8, 39, 0x62C, 0x628, 0xFF},        {9, 39, 0x654, 0x650, 0x1F},
    {10, 40, 0x634, 0x630, 0xFF},       {11, 40, 0x65C, 0x658, 0x1F},
    {12, 41, 0x63C, 0x638, 0xFF},       {13, 41, 0x664, 0x660, 0x1F},
    {14, 42, 0x644, 0x640, 0xFF},       {15, 42, 0x66C, 0x668, 0x1F},
    {16, 43, 0x64C, 0x648, 0xFF},       {17, 43, 0x674, 0x670, 0x1F},
    {18, 44, 0x6DC, 0x6D8, 0x3},        {19, 45, 0x6DC, 0x6D8, 0xC},
    {20, 46, 0x6DC, 0x6D8, 0x30},       {21, 47, 0x6DC, 0x6D8, 0xC0},
    {22, 48, 0x528, 0x524, 0x10},       {23, 49, 0x588, 0x584, 0x10},
    {24, 50, 0x5E4, 0x5E0, 0x10},       {25, 51, 0x5FC, 0x5F8, 0x10},
    {26, 52, 0x614, 0x610, 0x10},       {27, 53, 0x74C, 0x748, 0xFF},
    {28, 53, 0x088, 0x084, 0x3F0000},   {29, 54, 0x548, 0x544, 0xC000},
    {30, 55, 0x5A8, 0x5A4, 0xC000},     {31, 56, 0x548, 0x544, 0xA0000000},
    {32, 57, 0x5A8, 0x5A4, 0xA0000000}, {33, 58, 0x548, 0x544, 0x50000000},
    {34, 59, 0x5A8, 0x5A4, 0x50000000}, {35, 60, 0x548, 0x544, 0xF000000},
    {36, 61, 0x5A8, 0x5A4, 0xF000000},  {37, 62, 0x540, 0x53C, 0xFF0000},
    {38, 63, 0x5A0, 0x59C, 0xFF0000},   {39, 64, 0x540, 0x53C, 0x800FFFF},
    {40, 65, 0x5A0, 0x59C, 0x800FFFF},  {41, 66, 0x540, 0x53C, 0x4000000},
    {42, 67, 0x5A0, 0x59C, 0x4000000},  {43, 68, 0x540, 0x53C, 0x1000000},
    {44, 69, 0x5A0, 0x59C, 0x1000000},  {45, 70, 0x540, 0x53C, 0x2000000},
    {46, 71, 0x5A0, 0x59C, 0x2000000},  {47, 72, 0x548, 0x544, 0x380000},
    {48, 73, 0x5A8, 0x5A4, 0x380000},   {49, 74, 0x548, 0x544, 0x420000},
    {50, 75, 0x5A8, 0x5A4, 0x420000},   {51, 76, 0x548, 0x544, 0x840000},
    {52, 77, 0x5A8, 0x5A4, 0x840000},   {53, 78, 0x550, 0x54C, 0xFF},
    {54, 79, 0x5B0, 0x5AC, 0xFF},       {55, 80, 0x548, 0x544, 0x13800},
    {56, 80, 0x06C, 0x064, 0x2800},     {57, 81, 0x5A8, 0x5A4, 0x13800},
    {58, 81, 0x06C, 0x064, 0x5000},     {60, 82, 0x6EC, 0x6E8, 0x3},
    {59, 82, 0x06C, 0x064, 0x200},      {62, 83, 0x6FC, 0x6F8, 0x3},
    {61, 83, 0x06C, 0x064, 0x400},      {63, 84, 0x078, 0x074, 0x7FFFFFFF},
    {64, 84, 0x088, 0x084, 0xFFFF},     {65, 85, 0x06C, 0x064, 0x1FF81FF},
    {66, 85, 0x070, 0x068, 0xFFFF},     {67, 86, 0x094, 0x08C, 0x3FFFFF},
    {68, 86, 0x098, 0x090, 0x3FFF},     {69, 87, 0x7DC, 0x7D8, 0xFF},
    {70, 88, 0x080, 0x07C, 0xF},        {71, 89, 0x0A0, 0x09C, 0x3},
    {72, 90, 0x6CC, 0x6C8, 0x3},        {73, 91, 0x6CC, 0x6C8, 0xC},
    {74, 92, 0x6CC, 0x6C8, 0x30},       {75, 93, 0x6CC, 0x6C8, 0xC0},
    {76, 94, 0x6CC, 0x6C8, 0x300},
};

/// Every source's status register, and the AXI error registers, which clear what is written back.
std::set<uint32_t> StatusSet() {
  std::set<uint32_t> offsets{0x024, 0x028, 0x7F4};
  for (const sSourceRow& row : kSourceRows) {
    offsets.insert(row.status);
  }
  return offsets;
}

struct sCall {
  void* context;
  uint32_t status;
  uint32_t source;
};

class ConfigDrvWexa : public testing::Test {
 protected:
  ConfigDrvWexa() {
    base::port::AttachBus(&model_);
    driver_ = new CConfigDrvWexa("WexaConfigDrv", nullptr, kIsp);
  }
  ~ConfigDrvWexa() override {
    delete driver_;
    base::port::AttachBus(nullptr);
  }

  static int Record(void* context, uint32_t status, eHemrikInterruptSource source) {
    calls_.push_back({context, status, source});
    return 1;
  }
  static eHemrikInterruptSource Source(uint32_t n) {
    return static_cast<eHemrikInterruptSource>(n);
  }
  static eDataSource Data(uint32_t n) { return static_cast<eDataSource>(n); }
  static eDataDestination To(uint32_t n) { return static_cast<eDataDestination>(n); }

  static inline std::vector<sCall> calls_;
  vrm::CNativeRig rig_;
  CTopLevelModel model_{StatusSet()};
  CConfigDrvWexa* driver_;
};

TEST_F(ConfigDrvWexa, EverySourceReachesItsHandlerWithItsBitsAndIsCleared) {
  for (const sSourceRow& row : kSourceRows) {
    SCOPED_TRACE(testing::Message() << "source " << row.source);
    model_.Forget();
    calls_.clear();
    const int key = driver_->InterruptRegister(Source(row.source), Record, &model_);
    ASSERT_NE(key, 0);
    driver_->Unmask(Source(row.source));
    EXPECT_EQ(model_.Isp(row.enable), row.mask);
    EXPECT_TRUE(rig_.IsUnmasked(row.irq));

    // Bits of the register that belong to other sources stay for their own handlers.
    model_.Isp(row.status) = 0xFFFFFFFF;
    rig_.Interrupt(row.irq);
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].context, &model_);
    EXPECT_EQ(calls_[0].status, row.mask);
    EXPECT_EQ(calls_[0].source, row.source);
    EXPECT_EQ(model_.Isp(row.status), ~row.mask);

    driver_->Mask(Source(row.source));
    EXPECT_EQ(model_.Isp(row.enable), 0u);
    EXPECT_FALSE(rig_.IsUnmasked(row.irq));
    driver_->InterruptUnregister(key);
  }
}

TEST_F(ConfigDrvWexa, AnInterruptWithoutAHandlerIsStillCleared) {
  model_.Isp(0x654) = 0x3;
  model_.Isp(0x62C) = 0;
  rig_.Interrupt(39);
  EXPECT_EQ(model_.Isp(0x654), 0u);
  EXPECT_EQ(model_.WritesTo(kIsp + 0x654), std::vector<uint32_t>{0x3});
  EXPECT_TRUE(model_.WritesTo(kIsp + 0x62C).empty());  // nothing pending there
}

TEST_F(ConfigDrvWexa, BothSourcesOfALineAreServedInTheLinesOrder) {
  calls_.clear();
  int first = 0;
  int second = 0;
  driver_->InterruptRegister(Source(59), Record, &first);
  driver_->InterruptRegister(Source(60), Record, &second);
  driver_->InterruptRegister(Source(60), Record, &first);  // the newest is called first
  model_.Isp(0x06C) = 0x200;
  model_.Isp(0x6EC) = 0x2;
  rig_.Interrupt(82);
  ASSERT_EQ(calls_.size(), 3u);
  EXPECT_EQ(calls_[0].source, 60u);
  EXPECT_EQ(calls_[0].context, &first);
  EXPECT_EQ(calls_[0].status, 0x2u);
  EXPECT_EQ(calls_[1].context, &second);
  EXPECT_EQ(calls_[2].source, 59u);
  EXPECT_EQ(calls_[2].status, 0x200u);
  EXPECT_EQ(model_.Isp(0x06C), 0u);
  EXPECT_EQ(model_.Isp(0x6EC), 0u);
}

TEST_F(ConfigDrvWexa, UnmaskCountsAndTheLastMaskDisables) {
  driver_->Unmask(Source(7));
  driver_->Unmask(Source(7));
  driver_->Mask(Source(7));
  EXPECT_TRUE(rig_.IsUnmasked(38));
  EXPECT_EQ(model_.Isp(0x05C), 0x7FFFFFFFu);
  driver_->Mask(Source(7));
  EXPECT_FALSE(rig_.IsUnmasked(38));
  EXPECT_EQ(model_.Isp(0x05C), 0u);
  driver_->Mask(Source(7));  // one too many changes nothing
  EXPECT_FALSE(rig_.IsUnmasked(38));
  driver_->Unmask(Source(7));
  EXPECT_TRUE(rig_.IsUnmasked(38));
}

TEST_F(ConfigDrvWexa, TheLastHandlerGoneDisablesTheSource) {
  model_.Isp(0x5A4) = 0xFFFFFFFF;
  const int a = driver_->InterruptRegister(Source(30), Record, nullptr);
  const int b = driver_->InterruptRegister(Source(30), Record, nullptr);
  driver_->InterruptUnregister(a);
  EXPECT_EQ(model_.Isp(0x5A4), 0xFFFFFFFFu);
  driver_->InterruptUnregister(b);
  EXPECT_EQ(model_.Isp(0x5A4), ~0xC000u);
}

TEST_F(ConfigDrvWexa, SetAndClearAllWriteTheMask) {
  driver_->IRQSet(Source(19));
  EXPECT_EQ(model_.WritesTo(kIsp + 0x6DC), std::vector<uint32_t>{0xC});
  driver_->IRQClearAll(Source(19));
  EXPECT_EQ(model_.WritesTo(kIsp + 0x6DC).size(), 7u);
  EXPECT_EQ(model_.Reads(kIsp + 0x6DC), 6);
  model_.Isp(0x6D8) = 0x100;
  driver_->IRQEnable(Source(19), 0xFF);
  EXPECT_EQ(model_.Isp(0x6D8), 0x10Cu);
  driver_->IRQDisable(Source(19), 0x4);
  EXPECT_EQ(model_.Isp(0x6D8), 0x108u);
}

TEST_F(ConfigDrvWexa, ResetAndDestructionProgramTheBlock) {
  EXPECT_EQ(model_.Isp(0x0F0), 0x80000002u);
  EXPECT_EQ(model_.Isp(0x008) & 1, 1u);
  EXPECT_EQ(model_.Isp(0x8F4), 0x1Au);
  EXPECT_EQ(model_.System(0x308) & 3, 2u);
  EXPECT_EQ(driver_->IspTimestampFrequency(), 6000000u);
  EXPECT_EQ(driver_->Standby(true), 1);
  for (int irq = 32; irq <= 94; ++irq) {
    EXPECT_FALSE(rig_.IsUnmasked(irq)) << irq;
  }

  delete driver_;
  driver_ = nullptr;
  EXPECT_EQ(model_.Isp(0x0F0), 0x1u);
  EXPECT_THAT(model_.WritesTo(kSystem + 0x300), testing::ElementsAre(0x7F0FF800u, 0u));
  EXPECT_EQ(CConfigDrv::instance, nullptr);
  // No line calls into the driver any more.
  model_.Isp(0x018) = 0xFF;
  rig_.Interrupt(32);
  EXPECT_EQ(model_.Isp(0x018), 0xFFu);
}

TEST_F(ConfigDrvWexa, InstanceMakesTheDriverOnceUnderTheRoot) {
  EXPECT_EQ(CConfigDrv::Instance(nullptr), driver_);
  delete driver_;
  driver_ = nullptr;
  CConfigDrv* made = CConfigDrv::Instance(nullptr);
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->Name(), "WexaConfigDrv");
  EXPECT_EQ(made->Parent(), vrm::CRoot::instance);
  EXPECT_EQ(made->RegisterBaseGet(), kIsp);
  EXPECT_EQ(CConfigDrv::Instance(nullptr), made);
  delete made;
}

TEST_F(ConfigDrvWexa, InputSelectorsTakeOnlyTheirAllowedValues) {
  struct sRow {
    uint32_t selector;
    uint32_t destination;
    uint32_t offset;
    uint32_t written;
  };
  for (const sRow& row : {sRow{9, 548, 0x4E8, 0},
                          {9, 546, 0x4E4, 9},
                          {3, 4, 0x4E4, 0},
                          {12, 8, 0x4EC, 12},
                          {59, 547, 0x4EC, 59},
                          {48, 535, 0x8BC, 48},
                          {8, 539, 0x8CC, 8},
                          {9, 539, 0x8CC, 0},
                          {1, 543, 0x4D4, 1},
                          {5, 544, 0x8B4, 5},
                          {59, 545, 0x8B8, 59},
                          {41, 548, 0x4E8, 41},
                          {41, 549, 0x4F0, 0},
                          {42, 549, 0x4F0, 42},
                          {50, 549, 0x4F0, 50}}) {
    model_.Isp(row.offset) = 0xDEAD;
    driver_->InSel(static_cast<eInSel>(row.selector), To(row.destination));
    EXPECT_EQ(model_.Isp(row.offset), row.written) << row.selector << " to " << row.destination;
  }
  model_.Forget();
  driver_->InSel(static_cast<eInSel>(5), To(550));
  driver_->InSel(static_cast<eInSel>(5), To(0));
  EXPECT_TRUE(model_.WritesTo(kIsp + 0x4E4).empty());
}

TEST_F(ConfigDrvWexa, AnExtendedDestinationGoesOutOnBothBanks) {
  driver_->DataDestinationSet(Data(3), To(560), true);
  driver_->DataDestinationSet(Data(3), To(536), true);
  driver_->DataDestinationSet(Data(3), To(536), false);
  EXPECT_EQ(driver_->SourceGo(Data(3), kRegisterBank1, static_cast<eRegisterBank>(0xFF)), 1);
  EXPECT_EQ(model_.Isp(0x2D4 + 12), 0x3u);
  EXPECT_EQ(model_.Isp(0x124 + 12), 0x1u);
  EXPECT_EQ(model_.Isp(0x1B4 + 12), 0x1u);
  EXPECT_EQ(model_.Isp(0x244 + 12), 0u);
  // The extended word is spent by the start.
  EXPECT_EQ(driver_->SourceGo(Data(3), kRegisterBank0, kRegisterBank0), 1);
  EXPECT_EQ(model_.Isp(0x2D4 + 12), 0x1u);
  EXPECT_EQ(model_.Isp(0x124 + 12), 0u);
}

TEST_F(ConfigDrvWexa, RoutingBuildsTheGoWord) {
  driver_->DataDestinationConfig(Data(6), To(540), kRegisterBank0);
  driver_->DataDestinationConfig(Data(6), To(4), kRegisterBank0);
  driver_->DataDestinationConfig(Data(6), To(562), kRegisterBank1);
  EXPECT_EQ(driver_->SourceGo(Data(6), kRegisterBank1, kRegisterBank1), 1);
  const uint32_t field = 1u << 5 | 0x2800;
  EXPECT_EQ(model_.Isp(0x2D4 + 24), field << 4 | 0x3);
  EXPECT_EQ(model_.Isp(0x244 + 24), field);
  EXPECT_EQ(model_.Isp(0x124 + 24), 0x4u);
  EXPECT_EQ(model_.Isp(0x1B4 + 24), 0x4u);

  // Destination 0 takes the destinations away and keeps the bank.
  driver_->DataDestinationConfig(Data(6), To(0), kRegisterBank1);
  EXPECT_EQ(driver_->SourceGo(Data(6), kRegisterBank0, kRegisterBank0), 1);
  EXPECT_EQ(model_.Isp(0x2D4 + 24), 0x1u);
  EXPECT_EQ(model_.Isp(0x244 + 24), 0u);
}

TEST_F(ConfigDrvWexa, RoutingRegistersTakeTheSourcesValues) {
  struct sRow {
    uint32_t source;
    uint32_t destination;
    uint32_t offset;
    uint32_t value;
  };
  for (const sRow& row : {sRow{0, 546, 0x4E4, 9},
                          {3, 547, 0x4EC, 12},
                          {4, 546, 0x4E4, 12},  // the fifth source shares the fourth's unit
                          {5, 546, 0x4E4, 4},
                          {9, 547, 0x4EC, 59},
                          {10, 546, 0x4E4, 0},
                          {11, 547, 0x4EC, 4},
                          {20, 546, 0x4E4, 0},
                          {8, 560, 0x4D8, 7},
                          {10, 561, 0x4DC, 8},
                          {11, 560, 0x4D8, 4},
                          {11, 561, 0x4DC, 5},
                          {3, 561, 0x4DC, 0},
                          {25, 572, 0x8F4, 26},
                          {31, 572, 0x8F4, 27},
                          {32, 572, 0x8F4, 38},
                          {33, 572, 0x8F4, 28},
                          {12, 572, 0x8F4, 0}}) {
    model_.Isp(row.offset) = 0xDEAD;
    driver_->DataDestinationConfig(Data(row.source), To(row.destination), kRegisterBank0);
    EXPECT_EQ(model_.Isp(row.offset), row.value) << row.source << " to " << row.destination;
  }
}

TEST_F(ConfigDrvWexa, BusyDestinationsArePolledOncePerTick) {
  EXPECT_EQ(driver_->CheckProcessingDestinations(0), 1);
  EXPECT_EQ(model_.Reads(kIsp + 0x51C) + model_.Reads(kIsp + 0x520), 0);
  model_.Isp(0x51C) = ~0xF800u;  // none of the busy bits
  EXPECT_EQ(driver_->CheckProcessingDestinations(3), 0);
  model_.Isp(0x520) = 0x1;
  EXPECT_EQ(driver_->CheckProcessingDestinations(3), 1);
  EXPECT_EQ(model_.Reads(kIsp + 0x520), 4);
  model_.Isp(0x520) = 0;
  model_.Isp(0x51C) = 0x800;
  EXPECT_EQ(driver_->CheckProcessingDestinations(2), 1);
}

TEST_F(ConfigDrvWexa, TheTimeCodeAndItsClock) {
  model_.Isp(0x0F4) = 0x89ABCDEF;
  model_.Isp(0x0F8) = 0x01234567;
  uint32_t low = 0;
  uint32_t high = 0;
  vrm::CNativeRig::LogTake();
  driver_->TimeCodeGet(&low, &high);
  EXPECT_EQ(low, 0x89ABCDEFu);
  EXPECT_EQ(high, 0x01234567u);
  EXPECT_EQ(vrm::CNativeRig::LogTake(), "");
  EXPECT_EQ(driver_->ClockToMicroSecondConvert(6000000), 1000000u);
  // The tick's length is a float, good to some parts in 10^8.
  EXPECT_NEAR(driver_->ClockToMicroSecondConvert(0xFFFFFFFF), 715827882.5, 30);

  driver_->TimerConfig(true, 3);
  EXPECT_EQ(model_.Isp(0x0F0), 0x80000003u);
  driver_->TimeCodeGet(&low, &high);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Isp TimerConfig invalid! 3"));
  driver_->TimerConfig(true, 15);
  EXPECT_EQ(driver_->IspTimestampFrequency(), 24000000u >> 15);
  EXPECT_EQ(driver_->ClockToMicroSecondConvert(0xFFFFFFFF), 0xFFFFFFFFu);
  model_.Isp(0x0F0) |= 0x00FF0000;
  driver_->IspClockOff();
  EXPECT_EQ(model_.Isp(0x0F0), 0x00FF000Fu);
  EXPECT_EQ(driver_->IspTimerFrequency(), 24000000u);
  EXPECT_EQ(driver_->IspSMBFrequency(), 24000000u);
}

TEST_F(ConfigDrvWexa, SensorInterfacesOverridesAndClockGates) {
  driver_->SensorInterfaceQChainSet(2, kRegisterBank1, 0x1122334455667788);
  EXPECT_THAT(model_.WritesTo(kIsp + 0x100000 + 0xC00C + 0x110), testing::ElementsAre(0x55667788u));
  EXPECT_EQ(model_.Isp(0x100000 + 0xC010 + 0x110), 0x11223344u);
  model_.Isp(0xC018) = 0xDEAD;
  driver_->SIFLatencyToleranceFactorSet(0, kRegisterBank0, 0);
  EXPECT_EQ(model_.Isp(0xC018), 0u);
  driver_->SIFLatencyToleranceFactorSet(4, kRegisterBank0, 3);
  EXPECT_EQ(model_.Isp(0xC018 + 4 * 0x88), 0x5555u);

  model_.System(0x1400) = 0xFFFFFFFF;
  driver_->SispBWROverride(true, 0x85, false, 0x12);
  EXPECT_EQ(model_.System(0x1400), 0x7F807F80u | 0x12u << 16 | 1u << 15 | 0x05);
  model_.System(0x1500) = 0;
  driver_->SispLTROverride(false, 0x7F, true, 0x01);
  EXPECT_EQ(model_.System(0x1500), 1u << 31 | 1u << 16 | 0x7F);

  vrm::CNativeRig::LogTake();
  EXPECT_EQ(driver_->SensorClockEnable(3, false, 24000000), 0);
  EXPECT_EQ(model_.System(0x260), 1u);
  EXPECT_EQ(driver_->SensorClockEnable(3, true, 24000000), 0);
  EXPECT_EQ(model_.System(0x260), 0u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("SensorClockEnable - ch3 sensor clock should be controlled via the GPIODrv "
                        "instead of this API."));
  // A channel past the gates would reach the block reset.
  EXPECT_EQ(driver_->SensorClockEnable(8, false, 0), 1);
  EXPECT_TRUE(model_.WritesTo(kSystem + 0x300).empty());
}

TEST_F(ConfigDrvWexa, AxiErrorsAreReportedOnceAndCleared) {
  model_.Isp(0x024) = 0x30;
  model_.Isp(0x028) = 0x4;
  model_.Isp(0x7F4) = 0x8001;
  EXPECT_EQ(driver_->AXIWFEError(), 0x30u);
  EXPECT_EQ(driver_->AXIRFEError(), 0u);
  EXPECT_EQ(driver_->AXIWFEError2(), 0x4u);
  EXPECT_EQ(driver_->AXIRBEError(), 0x8001u);
  EXPECT_EQ(driver_->AXIWBEError(), 0u);
}

}  // namespace
}  // namespace irisk
