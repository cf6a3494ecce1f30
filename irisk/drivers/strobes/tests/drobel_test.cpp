// The strobes without a chip: the flash module on the ISP's output 6, and the display's (or an
// auxiliary) flash, by board, judged by the ISP's pins and its auxiliary-flash output.

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "base/native/bus.h"
#include "irisk/drivers/board/CGPIODrivers.h"
#include "irisk/drivers/board/probe_tables.h"
#include "irisk/drivers/strobes/CStrobeDrobel.h"
#include "irisk/drivers/strobes/auxiliary_flash.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

/// The ISP's pin block and auxiliary-flash output as plain words.
class CPinWords final : public base::port::Bus {
 public:
  // Attaching in the constructor sends the drivers' register accesses to this object. The
  // destructor leaves no bus attached, so one instance must be gone before the next is built, or
  // it would detach its successor.
  CPinWords() { base::port::AttachBus(this); }
  ~CPinWords() { base::port::AttachBus(nullptr); }
  // An address never written reads 0, because the map's operator[] inserts a zero word for it.
  uint64_t Load(uint64_t address, unsigned) override { return words[address]; }
  void Store(uint64_t address, unsigned, uint64_t value) override {
    words[address] = static_cast<uint32_t>(value);
  }
  std::map<uint64_t, uint32_t> words;
};

// Members are built in declaration order, the rig with its board number, the bus, then the GPIO
// driver, and destroyed in reverse, so the bus is attached for the GPIO driver's whole life.
class OnBoard {
 public:
  explicit OnBoard(uint32_t board) : rig_(vrm::sRigOptions{.platformId = board}) {}
  bool Line() { return gpio_.GpioRead(CStrobeDrobel::kGpioLine) == 1; }
  uint32_t Auxiliary() { return pins_.words[kAuxiliaryFlashOutput]; }
  void ExternalFlash(CStrobeDriver& strobe, uint8_t internal, uint8_t auxiliary, uint16_t ratio) {
    sExternalFlashParams p{};
    // Reading the parameters first keeps the fields that the test doesn't set at the driver's own
    // values.
    strobe.GetExtFlashParams(&p);
    // The auxiliary enable goes in the high byte and the internal flag in the low: internal 1 with
    // auxiliary 1 gives 0x0101, auxiliary alone 0x0100.
    p.enable = static_cast<uint16_t>(auxiliary << 8 | internal);
    p.preMainRatio = ratio;
    strobe.SetExtFlashParams(&p);
  }

 private:
  vrm::CNativeRig rig_;
  CPinWords pins_;
  CGPIODriverISP gpio_{"GPIODrvISP", vrm::CRoot::Instance()};
};

std::unique_ptr<CStrobeDriver> Drobel() {
  // The unique_ptr takes over the driver that the probe returns, and stays null on a board without
  // this strobe.
  return std::unique_ptr<CStrobeDriver>(CStrobeDrobel::IsAttached(nullptr, "Strobe", nullptr, 0));
}
std::unique_ptr<CStrobeDriver> Display() {
  return std::unique_ptr<CStrobeDriver>(CStrobeDisplay::IsAttached(nullptr, "Strobe", nullptr, 0));
}

TEST(Drobel, OnlyItsBoardsHaveIt) {
  for (uint32_t board : {160u, 161u, 174u, 175u, 196u}) {
    OnBoard on(board);
    EXPECT_NE(Drobel(), nullptr) << board;
  }
  for (uint32_t board : {162u, 172u, 6u}) {
    OnBoard on(board);
    EXPECT_EQ(Drobel(), nullptr) << board;
    EXPECT_NE(Display(), nullptr) << board << ": the display's flash is on any board";
  }
  // The probe table is indexed by strobe number, so each entry has to match its enumerator.
  EXPECT_EQ(_strobeArray[kStrobeDrobel], &CStrobeDrobel::IsAttached);
  EXPECT_EQ(_strobeArray[kStrobeDisplay], &CStrobeDisplay::IsAttached);
}

TEST(Drobel, TheFlashFollowsTheInternalFlagAndTheAuxiliaryOutputItsEnable) {
  OnBoard on(174);
  // Declared after the board, the strobe is destroyed first, while the bus is still attached.
  auto strobe = Drobel();
  EXPECT_EQ(strobe->IDGet(), 0xFFC0u);
  EXPECT_EQ(strobe->GetLEDType(), uint32_t{kFlashLEDDisplay});
  on.ExternalFlash(*strobe, 1, 1, 0);
  strobe->SetStrobe(0);
  EXPECT_TRUE(on.Line());
  EXPECT_EQ(on.Auxiliary(), kAuxiliaryFlashOn);
  EXPECT_EQ(strobe->gStrLookup(0, 0), 0x4000u) << "no ratio given";
  on.ExternalFlash(*strobe, 1, 1, 0x0300);
  EXPECT_EQ(strobe->gStrLookup(0, 0), 0x0300u);
  strobe->Standby(true);
  EXPECT_FALSE(on.Line());
  EXPECT_EQ(on.Auxiliary(), 0u);

  // With both flags clear, neither output may rise, and the lookup gives 678 here instead of the
  // ratio.
  on.ExternalFlash(*strobe, 0, 0, 0);
  strobe->SetStrobe(0);
  EXPECT_FALSE(on.Line()) << "no internal flash";
  EXPECT_EQ(on.Auxiliary(), 0u);
  EXPECT_EQ(strobe->gStrLookup(0, 0), 678u);
  uint32_t total = 0;
  uint32_t cool = 0;
  strobe->LEDConvertStrobeRegisterToCurrents(0x7F7F, &total, &cool);
  EXPECT_EQ(total, 80u);
  EXPECT_EQ(cool, 80u);
}

TEST(Drobel, TheWarmShareFallsWithTheColourTemperature) {
  OnBoard on(160);
  auto strobe = Drobel();
  EXPECT_EQ(strobe->gStrLookup(0, 0), 852u);
  const struct {
    uint16_t cct;
    // The warm share is linear from 2500 to 7000 and clamped outside: at 4750 it is (7000 - 4750)
    // / 4500 = 0.5.
    float warm;
  } cases[] = {{2000, 1.0f}, {2500, 1.0f}, {4750, 0.5f}, {7000, 0.0f}, {9000, 0.0f}};
  for (const auto& c : cases) {
    strobe->SetCCT(c.cct, 3);
    EXPECT_EQ(strobe->PreFlashCCTEstimateGet(), c.cct);
    float ratio = 0;
    // Starting at -1, outside the valid shares, shows a result that was never written even where 0
    // is expected.
    float warm = -1;
    eFlashLEDType type{};
    sPerModuleLEDCalibData calibration{};
    calibration.valid = 1;
    strobe->GetWhitePointProjector(0, &ratio, &warm, &type, &calibration);
    EXPECT_FLOAT_EQ(ratio, 1.0f);
    EXPECT_FLOAT_EQ(warm, c.warm) << c.cct;
    EXPECT_EQ(type, kFlashLEDDisplay);
    EXPECT_EQ(calibration.valid, 0) << "cleared";
  }
}

TEST(Display, Board162UsesTheLineAndTheOthersTheAuxiliaryOutput) {
  {
    // The inner scope ends this board, and detaches its bus, before the next one is built.
    OnBoard on(162);
    auto strobe = Display();
    EXPECT_EQ(strobe->IDGet(), 0xD5FAu);
    // No external flash parameters are set before this, so the line rises on this board without
    // them.
    strobe->SetStrobe(0);
    EXPECT_TRUE(on.Line());
    EXPECT_EQ(on.Auxiliary(), 0u);
    strobe->Standby(true);
    EXPECT_FALSE(on.Line());
    uint32_t first = 0;
    strobe->DurationGet(&first, nullptr);
    EXPECT_EQ(first, 0xFFFFFFFFu);
    EXPECT_EQ(strobe->gStrLookup(0, 0), 256u);
  }
  for (uint8_t enable : {1, 0}) {
    OnBoard on(174);
    auto strobe = Display();
    // The internal flag is set in both passes, yet the line must stay low: here only the auxiliary
    // enable decides.
    on.ExternalFlash(*strobe, 1, enable, 0);
    strobe->SetStrobe(0);
    EXPECT_FALSE(on.Line());
    EXPECT_EQ(on.Auxiliary(), enable == 1 ? kAuxiliaryFlashOn : 0u);
    strobe->Standby(true);
    EXPECT_EQ(on.Auxiliary(), 0u);
  }
  OnBoard on(172);
  auto strobe = Display();
  on.ExternalFlash(*strobe, 0, 1, 0x0280);
  EXPECT_EQ(strobe->gStrLookup(0, 0), 0x0280u);
  // The same ratio is given with the auxiliary enable off, so the lookup falls back to 256.
  on.ExternalFlash(*strobe, 0, 0, 0x0280);
  EXPECT_EQ(strobe->gStrLookup(0, 0), 256u);
}

}  // namespace
}  // namespace irisk
