// The LM3567 driver against the simulator's model of the chip: its register table and current
// limit, the thresholds, the torch within the outputs' rating, the main flash and the fault report.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "irisk/drivers/board/probe_tables.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/strobes/CStrobeLM3567.h"
#include "irisk/drivers/strobes/auxiliary_flash.h"
#include "sim/core/device.h"
#include "sim/devices/strobe/flash_chip.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using sim::FlashChip;
using sim::FlashFault;
using sim::Led;
using sim::LedMode;

// Runs the LM3567 driver against a simulated chip and judges it by the chip's registers, the
// current of its outputs and the flashes it records. The fixture puts the chip on the bus, Make
// probes for it and keeps the driver, and the derived fixtures change the chip's identity or the
// board before that happens. Tests then make requests, call Settle so that queued writes arrive,
// and look at the chip. Some also take the chip off the bus to see how the driver copes with reads
// that fail.
class LM3567OnTheModel : public SmbOnTheModel {
 protected:
  // Options and identity are parameters because both must be settled before the machine and the
  // chip are built, which is earlier than a derived constructor's body runs.
  explicit LM3567OnTheModel(vrm::sRigOptions options = {}, uint8_t identity = 0x40)
      : SmbOnTheModel(std::move(options)), chip_(machine_.clock, FlashChip::kLm3567, 0, identity) {
    master_.Attach(CStrobeLM3567::kAddress, chip_);
  }
  // Each test calls this first, as strobe_ is null until then. It is not part of the constructor
  // because ASSERT_NE needs a function that returns void.
  void Make() {
    strobe_.reset(CStrobeLM3567::IsAttached(smb_, "Strobe", vrm::CRoot::Instance()));
    ASSERT_NE(strobe_, nullptr);
    Settle();
  }
  void Settle() { vrm::os::TaskDelay(2); }
  sim::Time Now() const { return machine_.clock.Now(); }
  // The highest current that any one of the four outputs has reached in this mode. The rating
  // applies to an output, so the sum for an LED would not show whether it was kept.
  double Peak(LedMode mode) const {
    double peak = 0;
    for (unsigned output = 0; output < 4; ++output) {
      peak = std::max(peak, chip_.PeakMilliamps(output, mode));
    }
    return peak;
  }

  FlashChip chip_;
  std::unique_ptr<CStrobeLM3567> strobe_;
};

TEST_F(LM3567OnTheModel, TheProbeTakesTheChipAndItsTableIsWrittenOnce) {
  Make();
  EXPECT_EQ(strobe_->IDGet(), 0x3567u);
  EXPECT_EQ(strobe_->ChipRevisionGet(), 0x40);
  EXPECT_EQ(_strobeArray[kStrobeLM3567], &CStrobeLM3567::Probe);
  const uint8_t table[][2] = {{0x00, 0x7A}, {0x03, 0x0F}, {0x04, 0x0A}, {0x0D, 0xE1},
                              {0x0F, 0x04}, {0x11, 0x92}, {0x12, 0x39}, {0x13, 0x0B}};
  // Two entries come from the board's thresholds: 0x0F holds code 4 for 450 mV, and 0x11 holds
  // 0x82 | 4 << 2 = 0x92 for 2900 mV.
  for (const auto& entry : table) {
    EXPECT_EQ(chip_.Register(entry[0]), entry[1]) << std::hex << int{entry[0]};
  }
  EXPECT_EQ(chip_.Register(0x01), 0x50) << "standby";
  EXPECT_NE(strobe_->IsPowerOn(), 0);
  const size_t writes = chip_.writes().size();
  strobe_->Reset();
  Settle();
  EXPECT_EQ(chip_.writes().size(), writes) << "a configured chip is left as it is";

  master_.Detach(CStrobeLM3567::kAddress);
  // Read after the chip is gone, so the probe's own failed access is what the comparison below is
  // about.
  const uint32_t errors = smb_->CounterGet();
  EXPECT_EQ(CStrobeLM3567::IsAttached(smb_, "Strobe", nullptr), nullptr);
  EXPECT_EQ(smb_->CounterGet(), errors);
  master_.Attach(CStrobeLM3567::kAddress, chip_);
}

// The torch, however it is asked for, keeps every output at or below the 180 mA it is rated for.
TEST_F(LM3567OnTheModel, TheTorchNeverPassesTheRatingOfAnOutput) {
  Make();
  strobe_->LEDTorchCurrentLimitSet(0, 0xFFFF);  // 256 mA for 100 %
  // All three limits are raised, since the torch, pre-flash and flashlight requests below each
  // have their own.
  strobe_->LEDPreFlashCurrentLimitSet(0, 0xFFFF);
  strobe_->LEDFlashlightCurrentLimitSet(0, 0xFFFF);
  strobe_->SetCCT(4000, 5);
  strobe_->LEDTorchControl(255);  // 1.44 x the pair at full scale
  Settle();
  EXPECT_EQ(chip_.ModeAt(Now(), Led::kCool), LedMode::kTorch);
  strobe_->SetTorch(0xFFFF);
  Settle();
  EXPECT_EQ(chip_.ModeAt(Now(), Led::kWarm), LedMode::kTorch);
  strobe_->SetColorMode(3, 0xFFFF);  // a direct pair of full codes, with the torch running
  Settle();
  strobe_->LEDTotalStrobeOverrideSet(0xFF00FF00u, 0);  // 255 mA per LED for the pre-flash
  // The pair is zero, so the light asked for comes from the override alone.
  strobe_->SetPreFlash(0);
  Settle();
  // The override is dropped so that the flashlight request is not mixed with it.
  strobe_->LEDTotalStrobeOverrideSet(0, 0);
  strobe_->LEDIndividualFlashlightControl(0xFFFF0000u);
  Settle();
  // Without this lower bound the test would also pass if the torch stayed dim or dark.
  EXPECT_GT(Peak(LedMode::kTorch), 170.0) << "the requests reach the top of the range";
  EXPECT_LE(Peak(LedMode::kTorch), 180.0);
  uint16_t cool = 0;
  uint16_t warm = 0;
  strobe_->LEDTorchCurrentsGet(&cool, &warm);
  // An LED is fed by two outputs, so its limit is 2 * 180 = 360 mA.
  EXPECT_LE(cool, 360);
  EXPECT_LE(warm, 360);
  strobe_->LEDTorchControl(0);
  Settle();
  EXPECT_EQ(chip_.ModeAt(Now(), Led::kCool), LedMode::kOff);
  EXPECT_EQ(strobe_->TorchOnGet(), 0u);
}

TEST_F(LM3567OnTheModel, TheMainFlashIsArmedAndTheKeepRequestArmsNoOutput) {
  Make();
  strobe_->SetCCT(4000, 5);
  const uint32_t codes = strobe_->GetCStrMax();
  strobe_->SetStrobe(codes);
  Settle();
  EXPECT_EQ(chip_.Register(0x05), codes >> 8);
  EXPECT_EQ(chip_.Register(0x07), codes & 0xFF);
  // The low four bits are set while the flash is armed; standby leaves 0x50.
  EXPECT_EQ(chip_.Register(0x01), 0x5F);
  EXPECT_EQ(chip_.Register(0x02), 0xFF);
  chip_.strobe().Raise();
  machine_.Advance(2 * sim::kMillisecond);
  // Measured while the strobe input is still high, as the flash ends when it falls.
  const double lit = chip_.CurrentAt(Now(), Led::kCool) + chip_.CurrentAt(Now(), Led::kWarm);
  chip_.strobe().Lower();
  ASSERT_EQ(chip_.flashes().size(), 1u);
  uint32_t total = 0;
  strobe_->LEDConvertStrobeRegisterToCurrents(codes, &total, nullptr);
  EXPECT_NEAR(lit, total, 2.0);

  // This value asks to keep the currents: the arming bits go, and the current registers are not
  // rewritten.
  strobe_->SetStrobe(0xFFFE);
  Settle();
  EXPECT_EQ(chip_.Register(0x01), 0x50);
  EXPECT_EQ(chip_.Register(0x05), codes >> 8) << "the currents are kept";

  // Without the internal flash neither the pre-flash nor the flash touches the chip.
  sExternalFlashParams p{};
  // Read first, so that writing the parameters back changes nothing but enable.
  strobe_->GetExtFlashParams(&p);
  p.enable = 0x0100;
  strobe_->SetExtFlashParams(&p);
  const size_t writes = chip_.writes().size();
  strobe_->SetStrobe(codes);
  strobe_->SetPreFlash(strobe_->GetCPreMax());
  Settle();
  size_t chipWrites = chip_.writes().size() - writes;
  // The two allowed writes are the NTC and input-voltage thresholds, which a pre-flash sends even
  // when it lights nothing on the chip.
  EXPECT_LE(chipWrites, 2u) << "only the pre-flash's thresholds";
}

TEST_F(LM3567OnTheModel, ThresholdOverridesTakeTheirRanges) {
  Make();
  // 5 is taken as a code, while 600 is taken as millivolts: it lies 150 mV above the board's 450
  // mV, and its code 7 lies three above the board's 4.
  struct {
    uint32_t ntc;
    uint8_t expected;
  } ntc[] = {{5, 5}, {2, 0}, {600, 7}, {1, 4}};  // 1 is no value: the board's 450 mV
  for (const auto& c : ntc) {
    strobe_->NTCThresholdOverrideSet(c.ntc);
    // The register is checked after a pre-flash because that is what sends the thresholds to the
    // chip.
    strobe_->SetPreFlash(strobe_->GetCPreMax());
    Settle();
    EXPECT_EQ(chip_.Register(0x0F), c.expected) << c.ntc;
  }
  strobe_->IVFMThresholdOverrideSet(3);
  strobe_->SetPreFlash(strobe_->GetCPreMax());
  Settle();
  // Code 3 is 2500 + 3 * 100 = 2800 mV, stored from bit 2 up: 0x82 | 0x0C = 0x8E.
  EXPECT_EQ(chip_.Register(0x11), 0x82 | 3 << 2) << "2800 mV in 100 mV steps";
  strobe_->IVFMThresholdOverrideSet(0);
  strobe_->SetPreFlash(strobe_->GetCPreMax());
  Settle();
  // With the override back at 0 the board's 2900 mV counts again: (2900 - 2500) / 100 = 4.
  EXPECT_EQ(chip_.Register(0x11), 0x82 | 4 << 2);
}

// The same chip with identity 0x41, whose input-voltage codes are worth half as much.
class LM3567Revision41 : public LM3567OnTheModel {
 protected:
  LM3567Revision41() : LM3567OnTheModel({}, 0x41) {}
};

TEST_F(LM3567Revision41, TheMonitorStepsBy50Millivolts) {
  Make();
  // 2900 mV is now (2900 - 2500) / 50 = 8, and 0x82 | 8 << 2 = 0xA2, where identity 0x40 has 0x92.
  EXPECT_EQ(chip_.Register(0x11), 0xA2);
  strobe_->IVFMThresholdOverrideSet(3);
  strobe_->SetPreFlash(strobe_->GetCPreMax());
  Settle();
  // The register value is the same as for identity 0x40, but here code 3 means 2500 + 3 * 50 mV.
  EXPECT_EQ(chip_.Register(0x11), 0x82 | 3 << 2) << "2650 mV";
  strobe_->IVFMThresholdOverrideSet(3300);  // above 3250 mV: the board's voltage
  strobe_->SetPreFlash(strobe_->GetCPreMax());
  Settle();
  EXPECT_EQ(chip_.Register(0x11), 0x82 | ((2900 - 2500) / 50) << 2);
}

class LM3567OnBoard175 : public LM3567OnTheModel {
 protected:
  // Members exist by the time the body runs, so the auxiliary flash's register can be mapped here,
  // before Make creates the driver.
  LM3567OnBoard175() : LM3567OnTheModel(vrm::sRigOptions{.bootArgs = Args(), .platformId = 175}) {
    machine_.bus.Map(kAuxiliaryFlashOutput, 4, auxiliary_);
  }
  // Static because it runs to build the base's argument, before there is an object. Word 13
  // carries the board revision, 8, and the other words stay 0.
  static std::vector<uint32_t> Args() {
    std::vector<uint32_t> args(14, 0);
    args[13] = 8;
    return args;
  }
  sim::RegisterFile auxiliary_;
};

TEST_F(LM3567OnBoard175, ItsBoardRevisionTakesThe2ALimitAndThePreflashTheAuxiliaryFlash) {
  Make();
  // Other boards get 0x7A here, as the register table test shows.
  EXPECT_EQ(chip_.Register(0x00), 0x62);
  strobe_->SetPreFlash(strobe_->GetCPreMax());
  // Checked without Settle: the register must already hold the value when SetPreFlash returns.
  EXPECT_EQ(auxiliary_.Get(base::Register32{0}), kAuxiliaryFlashOn);
  strobe_->Standby(true);
  // Standby has to clear it too, or the auxiliary flash would stay on after the pre-flash.
  EXPECT_EQ(auxiliary_.Get(base::Register32{0}), 0u);
}

TEST_F(LM3567OnTheModel, FaultsAreReportedAndAnUnreadReadCountsNoTrip) {
  Make();
  chip_.InjectFault(FlashFault::kInputVoltage);
  // Called for its effect: the trip is counted when the flags are read, not when the fault occurs.
  strobe_->StrobeNTCStatusGet();
  EXPECT_EQ(strobe_->IVFMTripCountGet(), 1u);
  master_.Detach(CStrobeLM3567::kAddress);
  EXPECT_EQ(strobe_->StrobeNTCStatusGet(), 0u);
  // The failed read returned 0, and the count must stay at 1 rather than take the missing answer
  // for another trip.
  EXPECT_EQ(strobe_->IVFMTripCountGet(), 1u);
  master_.Attach(CStrobeLM3567::kAddress, chip_);
}

}  // namespace
}  // namespace irisk
