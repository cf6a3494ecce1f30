// The gain-offset-clip, lens-shading, phase-detection and focus-engine blocks, the focus front that
// holds them, and the vision block, against the simulator's register banks.

#include <gmock/gmock.h>

#include <memory>

#include "base/native/bus.h"
#include "irisk/drivers/frontend/CAFEDrvWexa.h"
#include "irisk/drivers/frontend/CAFEProcDrvWexa.h"
#include "irisk/drivers/frontend/CDMADrvWexa.h"
#include "irisk/drivers/frontend/CGOCDrvWexa.h"
#include "irisk/drivers/frontend/CLSCDrvWexa.h"
#include "irisk/drivers/frontend/CPDPDrvWexa.h"
#include "irisk/drivers/frontend/CVisionResDrvWexa.h"
#include "irisk/drivers/frontend/CVisionStatsDrvWexa.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "irisk/regmap/isp_map.h"
#include "sim/devices/isp/isp_hardware.h"
#include "sim/native/native_machine.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

// Exercises the focus and vision drivers against a simulated ISP and compares the register banks
// and table memories with values worked out by hand. Driver writes travel over the simulated bus
// to addresses above this base, and the tests look at the result directly in a bank by its offset.
// Bank 1 repeats the registers 0x100000 above bank 0, which is why drivers are given pairs of
// addresses. FocusBlocks supplies the machine and the helpers; FocusFront adds a focus front, its
// parameter record and an output buffer.
constexpr uint64_t kIsp = 0x2'2B80'0000;

class FocusBlocks : public testing::Test {
 protected:
  // The ISP has to be mapped on the bus before a test body touches a register, because Set and the
  // drivers reach it by address.
  FocusBlocks() { isp_.Map(); }

  // Reads the simulator's bank itself, so it takes an offset and a bank number, while Set takes a
  // full bus address.
  uint32_t Peek(unsigned bank, uint32_t offset) const { return isp_.banks[bank].Peek(offset); }
  static void Set(uint64_t address, uint32_t value) { base::port::Store<uint32_t>(address, value); }
  std::span<uint32_t> Table(uint32_t table) { return isp_.banks[0].Table(table, 1); }

  // Must stay ahead of isp_, which is constructed from this machine's clock and bus.
  sim::NativeMachine machine_;
  sim::IspHardware isp_{machine_.clock, machine_.bus};
  vrm::CNativeRig rig_;
};

TEST_F(FocusBlocks, AGainBlockRegionKeepsItsCornersToFourPixels) {
  CGOCDrvWexa goc("GOC", nullptr, kIsp + 0x20250, kIsp + 0x100000 + 0x20250);
  Set(kIsp + 0x2025C, 0xFFFFFFFF);
  // The arguments are two corners, each cut down to a multiple of 4: (2, 6) becomes (0, 4) and
  // (100, 50) becomes (100, 48). RegionGet subtracts them again, which gives the height 48 - 4 =
  // 44. The seeded 0xE000E000 shows that the fields are 13 bits wide and leave the bits above them
  // alone.
  goc.RegionSet(2, 6, 100, 50);
  EXPECT_EQ(Peek(0, 0x2025C), 0xE000E000u | 0 | 4u << 16);
  EXPECT_EQ(Peek(0, 0x20260), 100u | 48u << 16);
  sBTRect region{};
  goc.RegionGet(&region);
  EXPECT_EQ(std::tie(region.x, region.y, region.width, region.height),
            std::make_tuple(0u, 4u, 100u, 44u));
  // A channel's register lies 4 bytes times its number into its array, so channel 3 is at +12. The
  // oversized values show the widths kept: 17 bits at 0x24 and 0x44, 16 bits at 0x54.
  goc.OffsetsSet(eColorChannel{3}, 0xFFFFFFFF, 5);
  goc.ClipsSet(eColorChannel{3}, 0x3FFFF, 0x1FFFF);
  EXPECT_EQ(Peek(0, 0x20250 + 0x24 + 12), 0x1FFFFu);
  EXPECT_EQ(Peek(0, 0x20250 + 0x44 + 12), 0x1FFFFu);
  EXPECT_EQ(Peek(0, 0x20250 + 0x54 + 12), 0xFFFFu);
  // The gains start at 0x14, so channel 4 would land at 0x14 + 16 = 0x24. The call has to refuse
  // it and leave that register at 0.
  EXPECT_EQ(goc.GainSet(eColorChannel{4}, 1), -1) << "a fifth channel would be the first offset";
  EXPECT_EQ(Peek(0, 0x20250 + 0x24), 0u);
  goc.RegisterBankSelect(kRegisterBank1);
  goc.GainSet(eColorChannel{0}, 0x800);
  EXPECT_EQ(Peek(1, 0x20250 + 0x14), 0x800u);
}

TEST_F(FocusBlocks, LensShadingStepsTableAndDmaWindow) {
  CLSCDrvWexa lsc("LSC", nullptr, kIsp + 0x20A30, kIsp + 0x120A30, kIsp + 0x9026C, kIsp + 0x19026C);
  // A step is 2^32 divided by the interval plus one: interval 1 gives 0x80000000, and interval 0
  // gives 2^32, which no longer fits.
  lsc.GridIntervalSet(0, 1, 0);
  EXPECT_EQ(Peek(0, 0x20A30 + 0x18), 0u) << "2^32 cut to 32 bits";
  EXPECT_EQ(Peek(0, 0x20A30 + 0x1C), 0x80000000u);
  // A null table has to leave the DMA off, whatever the second argument holds.
  lsc.LSCTableSet(nullptr, 0x12345);
  EXPECT_EQ(Peek(0, 0x9026C) & 1, 0u);
  alignas(64) static uint8_t table[256];
  lsc.LSCTableSet(table, 0x10080);
  EXPECT_EQ(Peek(0, 0x9026C) & 1, 1u);
  // Only bits 6 to 15 are compared, where 0x10080 leaves 0x80.
  EXPECT_EQ(Peek(0, 0x9026C + 0x14) & 0xFFC0, 0x80u);
  // The first pixel's register holds that alone.
  Set(kIsp + 0x20A30 + 0x14, 0xFFFFFFFF);
  lsc.ConfigFirstPix(eFEFirstPixelType{2});
  EXPECT_EQ(Peek(0, 0x20A30 + 0x14), 2u);
  lsc.Enable(false);
  // Bit 0 has opposite senses in the two places: set, it turns the shading block off, but it turns
  // the DMA on.
  EXPECT_EQ(Peek(0, 0x20A30) & 1, 1u);
  EXPECT_EQ(Peek(0, 0x9026C) & 1, 0u) << "off takes the DMA with it";

  // A grid of 64-pixel cells over a 256 x 128 region from the origin: the region's first pixel
  // falls in cell 0 and its last in cell 3 (x) and 1 (y); with the two points of margin the DMA
  // reads 6 x 4 points. The explicit form agrees.
  lsc.GridIntervalSet(63, 63, 0);
  lsc.RegionSet(0, 0, 256, 128);
  lsc.LSCDMASizeConfig();
  const uint32_t size = Peek(0, 0x9026C + 0x1C);
  // The 9s make sure that a first point of 0 was really stored by the call.
  uint16_t width = 0, height = 0, firstX = 9, firstY = 9;
  // 1u << 26 is the step of a 64-pixel cell, 2^32 / 64, the same value that GridIntervalSet
  // derives from 63.
  GetLSCDMASetting(1u << 26, 1u << 26, 0, 0, 0, 0, 0, 0, 256, 128, &width, &height, &firstX,
                   &firstY);
  EXPECT_EQ(width, 6);
  EXPECT_EQ(height, 4);
  EXPECT_EQ(firstX, 0);
  EXPECT_EQ(size & 0x3FFF, width);
  EXPECT_EQ(size >> 16 & 0x3FFF, height);
}

TEST_F(FocusBlocks, ThePixelBlockTakesItsRecordAndItsTablesThroughThePort) {
  CPDPDrvWexa pdp("PDP", nullptr, kIsp + 0x20090, kIsp + 0x120090);
  // make_unique zeroes the record, so the fields not set here go to the registers as 0.
  auto record = std::make_unique<PDAF::ISP::PDP>();
  record->control = 0x6;
  record->layoutOrigin[15] = 0x00450123;
  record->tableStep[2] = 0xABCD;
  for (uint32_t t = 0; t < 4; ++t) {
    record->gainTable[t][0] = 100 + t;
    record->gainTable[t][288] = 200 + t;
  }
  // Entry 15 of the layout origins is at 0x64 + 15 * 4. The seed sets the three bits above each
  // 13-bit position, which the driver has to preserve.
  Set(kIsp + 0x20090 + 0x64 + 60, 0xE000E000);
  pdp.PDPSetParams(*record, 0, 0);
  EXPECT_EQ(Peek(0, 0x20090), 0x6u);
  EXPECT_EQ(Peek(0, 0x20090 + 0x64 + 60), 0xE000E000u | 0x00450123u) << "positions unchanged";
  EXPECT_EQ(Peek(0, 0x20090 + 0xEC), 0xABCDu);
  // The four tables start 0x400 words apart although their last checked index is 288, so a plain
  // contiguous copy of the record would misplace tables 1 to 3.
  const auto table = Table(regmap::table::kFeStats0Pdp);
  for (uint32_t t = 0; t < 4; ++t) {
    EXPECT_EQ(table[t * 0x400], 100 + t);
    EXPECT_EQ(table[t * 0x400 + 288], 200 + t);
  }
  // The last two arguments shift the layout: x goes from 0x123 to 0x125 and y from 0x45 to 0x44.
  pdp.PDPSetParams(*record, 2, -1);
  EXPECT_EQ(Peek(0, 0x20090 + 0x64 + 60) & 0x1FFF1FFF, 0x00440125u);

  Set(kIsp + 0x20094, 0xFFFE0000);
  // The level is stored twice, negated at 0x20094 and as it is at 0x20098. In 17 bits -64 is
  // 0x20000 - 0x40 = 0x1FFC0, and the bits above stay as seeded.
  pdp.PDPSetBlackLevel(64);
  EXPECT_EQ(Peek(0, 0x20094), 0xFFFE0000u | 0x1FFC0);
  EXPECT_EQ(Peek(0, 0x20098), 0x40u);

  // Its own record, generated from a sensor: the layout's first lattice lands in entry 0.
  const PDAF::SensorDescr& descr = PDAF::SENSORDESCR_IG_IMX343_1X1HVC;
  const PDAF::Sensor sensor{&descr, nullptr, PDAF::Rect{0, 0, descr.sizeX, descr.sizeY}, 1, 1};
  PDAF::ISP::PDP::Input input{};
  input.w = descr.sizeX;
  input.h = descr.sizeY;
  input.binX = input.binY = 1;
  input.enable = 1;
  EXPECT_EQ(pdp.PDPSet(sensor, input), 0);
  EXPECT_EQ(pdp.Record().layoutControl[0] & 1, 1u);
  EXPECT_EQ(Peek(0, 0x20090 + 0x24), pdp.Record().layoutControl[0]);
  // Bit 0 of the control word is a bypass, so enable = 1 in the input comes out as 0 here.
  EXPECT_EQ(Peek(0, 0x20090) & 1, 0u) << "enabled";
}

TEST_F(FocusBlocks, TheFocusEngineMovesItsControlBitsAndTables) {
  CAFEDrvWexa afe("AFE", nullptr, kIsp + 0x281C8);
  auto fpx = std::make_unique<PDAF::ISP::FPX>();
  fpx->flags = 1;
  for (uint32_t t = 0; t < 16; ++t) {
    fpx->crosstalk[t][80] = t + 1;
  }
  fpx->gridStart = 0x123;
  afe.SetFPXTables(*fpx);
  afe.SetFPX(*fpx);
  const auto tables = Table(regmap::table::kAfeProc0Fpx);
  // Tables lie 256 words apart in the memory, so the last entry of table 15 is at 15 * 256 + 80
  // and holds 15 + 1.
  EXPECT_EQ(tables[15 * 256 + 80], 16u);
  EXPECT_EQ(Peek(0, 0x281C8) & 4, 4u);
  EXPECT_EQ(Peek(0, 0x281C8 + 0x1AC), 0x123u);

  auto fpc = std::make_unique<PDAF::ISP::FPC>();
  // Bit 1 to 3, 9 to 1, 11 to 10, 12 to 20, 13-20 to 12-19, 22 to 11; 4-8 and 21 in place.
  fpc->control = 1u << 1 | 1u << 9 | 1u << 11 | 1u << 12 | 0xFFu << 13 | 1u << 22 | 1u << 5;
  fpc->kernel[3][24] = 0x777;  // word 133
  fpc->spare[4] = 0x55;        // word 141
  // Bits 0, 2 and 22 to 31 belong to other settings in the shared control register, such as bit 2,
  // set by SetFPX; SetFPC must carry them through.
  Set(kIsp + 0x281C8, 0xFFC00005);
  afe.SetFPC(*fpc);
  EXPECT_EQ(Peek(0, 0x281C8), 0xFFC00005u | 1u << 3 | 1u << 1 | 1u << 10 | 1u << 20 | 0xFFu << 12 |
                                  1u << 11 | 1u << 5);
  // Registers do not follow the record word for word: words 133 and 141 are 8 apart but their
  // registers 10 apart, and 0x1AC between them holds the grid start that SetFPX writes.
  EXPECT_EQ(Peek(0, 0x281C8 + 0x19C), 0x777u);
  EXPECT_EQ(Peek(0, 0x281C8 + 0x1C4), 0x55u);

  auto engine = std::make_unique<PDAF::ISP::AFE>();
  engine->mode = 0x7F;
  engine->noiseTable[64] = 0x4321;
  engine->registers[21] = 0x21;
  engine->tableRegisters[4] = 0x27;
  Set(kIsp + 0x281C8, 0);
  afe.SetAFE(*engine);
  // Seven mode bits, all set, come out as bits 22 to 26, 28 and 29; bit 27 is skipped.
  EXPECT_EQ(Peek(0, 0x281C8), 0xFu << 22 | 1u << 26 | 3u << 28);
  EXPECT_EQ(Table(regmap::table::kAfeProc0Afe)[64], 0x4321u);
  EXPECT_EQ(Peek(0, 0x281C8 + 0x21C), 0x21u);
  EXPECT_EQ(Peek(0, 0x281C8 + 0x230), 0x27u);
  Set(kIsp + 0x281C8 + 0x1C8, 0xFFFFFFFF);
  // Bypassing clears mode bits 22 and 23 and zeroes both 13-bit fields at 0x1C8, leaving the bits
  // above them.
  afe.BypassAFE();
  EXPECT_EQ(Peek(0, 0x281C8) & (3u << 22), 0u);
  EXPECT_EQ(Peek(0, 0x281C8 + 0x1C8), 0xE000E000u);
}

class FocusFront : public FocusBlocks {
 protected:
  FocusFront() { params_->afe.outputBytes = 512; }

  /// A buffer over `bytes` of its own memory.
  void Attach(uint32_t bytes) {
    // Describes one plane over memory_, so `bytes` must not exceed its 1024.
    void* addresses[] = {memory_};
    const uint64_t sizes[] = {bytes};
    buffer_.Assign(0, 1, addresses, sizes, nullptr);
  }

  CAFEProcDrvWexa front_{"AfeProcBank0Pipe00", nullptr, 0, 0};
  std::unique_ptr<PDAF::ISP::AFEProc> params_ = std::make_unique<PDAF::ISP::AFEProc>();
  alignas(64) uint8_t memory_[1024] = {};
  vrm::CBuffer buffer_{nullptr, false};
  // Starts true so that a false after Setup shows the call stored it.
  bool ready_ = true;
};

TEST_F(FocusFront, AnOutputLargerThanTheBufferLeavesTheDmaOff) {
  params_->afe.mode = 1;
  // 256 bytes cannot hold the 512 the record asks for, so Setup must report not ready and program
  // no DMA.
  Attach(256);
  front_.Setup(*params_, &buffer_, &ready_, false);
  EXPECT_FALSE(ready_);
  EXPECT_EQ(Peek(0, 0x90CA4) & 1, 0u);
  EXPECT_EQ(Peek(0, 0x90CA4 + 0x14), 0u);
  Attach(1024);
  front_.Setup(*params_, &buffer_, &ready_, false);
  EXPECT_TRUE(ready_);
  EXPECT_EQ(Peek(0, 0x90CA4) & 1, 1u);
  // 128 is a quarter of the 512 output bytes.
  EXPECT_EQ(Peek(0, 0x90CA4 + 0x14), 128u);
  EXPECT_EQ(Peek(0, 0x90CA4 + 0x10), static_cast<uint32_t>(base::port::ToAddress(memory_)));
  // The payload is the size of the output, not the 1024 bytes the buffer could hold.
  EXPECT_EQ(buffer_.Payload(), 512u);
  // Without a focus mode the engine is bypassed and writes nothing.
  params_->afe.mode = 0;
  front_.Setup(*params_, &buffer_, &ready_, false);
  EXPECT_FALSE(ready_);
  EXPECT_EQ(Peek(0, 0x90CA4) & 1, 0u);
}

TEST_F(FocusFront, SetupTakesTheRecordsWordsToTheirRegisters) {
  params_->inputControl = 0x12;
  params_->inputSize = 640 | 480u << 16;
  params_->cropOrigin = 16 | 8u << 16;
  // Four different numbers, so that two swapped fields would be noticed: the registers run x, y,
  // width, height from 0x34 upwards.
  params_->cropX = 1;
  params_->cropWidth = 2;
  params_->cropY = 3;
  params_->cropHeight = 4;
  params_->cropControl = 1;
  params_->pdp.control = 1;  // bypassed
  params_->levelOrigin = 4 | 8u << 16;
  params_->levelSize = 64 | 32u << 16;
  params_->gain[2] = 0x1000;
  params_->clip[3] = 0xFFFF;
  params_->fpc.control = 1u << 1;
  front_.Setup(*params_, nullptr, &ready_, true);
  EXPECT_EQ(Peek(0, 0x28000) & 0x13, 0x12u);
  EXPECT_EQ(Peek(0, 0x28004), 640u | 480u << 16);
  EXPECT_EQ(Peek(0, 0x28030), 16u | 8u << 16);
  EXPECT_EQ(Peek(0, 0x28034), 1u);  // a
  EXPECT_EQ(Peek(0, 0x2803C), 2u);  // b
  EXPECT_EQ(Peek(0, 0x28038), 3u);  // c
  EXPECT_EQ(Peek(0, 0x28040), 4u);  // d
  EXPECT_EQ(Peek(0, 0x2804C) & 1, 1u);
  EXPECT_EQ(Peek(0, 0x28140 + 0x0C), 4u | 8u << 16);
  // The record gives an origin and a size, but the register takes a corner: 4 + 64 = 68 and 8 + 32
  // = 40.
  EXPECT_EQ(Peek(0, 0x28140 + 0x10), 68u | 40u << 16) << "the region's far corner";
  EXPECT_EQ(Peek(0, 0x28140 + 0x1C), 0x1000u);
  EXPECT_EQ(Peek(0, 0x28140 + 0x54 + 12), 0xFFFFu);
  EXPECT_EQ(Peek(0, 0x281C8) & 1, 0u) << "the FPC alone turns the block on";
  // Bit 1 of the FPC control word arrives as bit 3, the same move that SetFPC makes on its own.
  EXPECT_EQ(Peek(0, 0x281C8) & 8, 8u);
  // No buffer was passed, so there is nothing for the DMA to write to.
  EXPECT_FALSE(ready_);

  front_.Bypass(1, 0, 320, 240);
  EXPECT_EQ(Peek(0, 0x28030), 320u | 240u << 16);
  EXPECT_EQ(Peek(0, 0x28038), 128u);
  EXPECT_EQ(Peek(0, 0x28140) & 1, 1u);
  EXPECT_EQ(Peek(0, 0x28140 + 0x10), 128u | 64u << 16);
  // The bypass bit 0 is set, and bits 2 and 3, which SetFPX and SetFPC switch on, are clear.
  EXPECT_EQ(Peek(0, 0x281C8) & 0x0D, 0x1u);
}

TEST_F(FocusBlocks, TheVisionResizerStepsInSixteenSixteen) {
  CVisionResDrvWexa resizer("Res", nullptr, kIsp + 0x783E4, kIsp + 0x1783E4);
  // 1920 / 960 is 2, or 0x20000 with 16 fraction bits. The registers at 0x1C and 0x20 take the
  // inverse ratio, 1 / 2, or 0x8000.
  resizer.SetupRes(0.0f, 0.0f, 1920.0f, 1080.0f, 960, 540);
  EXPECT_EQ(Peek(0, 0x783E4 + 0x14), 0x20000u);
  EXPECT_EQ(Peek(0, 0x783E4 + 0x18), 0x20000u);
  EXPECT_EQ(Peek(0, 0x783E4 + 0x1C), 0x8000u);
  EXPECT_EQ(Peek(0, 0x783E4 + 0x20), 0x8000u);
  EXPECT_EQ(Peek(0, 0x783E4 + 0x08), 960u | 540u << 16);
  // The start keeps three fraction bits, so 1.5 is stored as 12. The step is 328 / 256 * 65536 =
  // 83968, and its inverse 256 / 328 * 65536 = 51150 after cutting the fraction.
  resizer.SetupRes(1.5f, 0.0f, 328.0f, 328.0f, 256, 256);
  EXPECT_EQ(Peek(0, 0x783E4 + 0x0C), 12u);
  EXPECT_EQ(Peek(0, 0x783E4 + 0x14), 83968u);
  EXPECT_EQ(Peek(0, 0x783E4 + 0x1C), 51150u);
  // No output size: the steps saturate in their 19 bits rather than fault.
  resizer.SetupRes(0.0f, 0.0f, 100.0f, 100.0f, 0, 0);
  EXPECT_EQ(Peek(0, 0x783E4 + 0x14), 0x7FFFFu);
}

TEST_F(FocusBlocks, TheVisionBlocksSubDriversAndStages) {
  CVisionStatsDrvWexa vision0("Vision0", nullptr, kIsp + 0x78000, kIsp + 0x178000);
  CVisionStatsDrvWexa vision1("Vision1", nullptr, kIsp + 0x7C000, kIsp + 0x17C000);
  // The sub-drivers' addresses are not passed in. The strides differ, 0x40 between the input DMAs
  // and 0x34 between the output DMAs, so one cannot be derived from the other.
  EXPECT_EQ(vision0.InputDMADrvGet()->RegisterBaseGet(), kIsp + 0x90494);
  EXPECT_EQ(vision1.InputDMADrvGet()->RegisterBaseGet(), kIsp + 0x904D4);
  EXPECT_EQ(vision0.OutputDMADrvGet()->RegisterBaseGet(), kIsp + 0x91078);
  EXPECT_EQ(vision1.OutputDMADrvGet()->RegisterBaseGet(), kIsp + 0x910AC);
  EXPECT_EQ(regmap::SectionOfOffset(0x904D4), regmap::section::kVision1);
  EXPECT_EQ(vision0.DMADrvGet(0), vision0.InputDMADrvGet());
  EXPECT_EQ(vision0.DMADrvGet(1), vision0.OutputDMADrvGet());
  Set(kIsp + 0x90494 + 0x20, 0xFFFFFFFF);
  EXPECT_EQ(vision0.Reset(), 0);
  EXPECT_EQ(Peek(0, 0x90494 + 0x20) & 0x1FFFFF, 1u << 20) << "scale and offset 0, option on";

  sVisionDrvIOConfig config{};
  config.width = 1104;
  config.height = 1312;
  config.formatIndex = 5;
  config.depth = 2;
  vision1.InputConfig(&config, eVisionDrvConfigInSel{10}, 1);
  EXPECT_EQ(Peek(0, 0x904D4 + 0x0C) >> 8 & 0xFF, 0xFFu) << "no format for index 5";
  EXPECT_EQ(Peek(0, 0x7C000), 1104u | 1312u << 16);
  EXPECT_EQ(Peek(0, 0x7C004), 2u);
  // Each vision block has its own input selector, 4 bytes apart, read here through the bus by full
  // address.
  EXPECT_EQ(base::port::Load<uint32_t>(kIsp + 0x4F8), 10u);
  config.formatIndex = 3;
  vision0.InputConfig(&config, eVisionDrvConfigInSel{9}, 0);
  EXPECT_EQ(Peek(0, 0x90494 + 0x0C) >> 8 & 0xFF, 3u);
  EXPECT_EQ(base::port::Load<uint32_t>(kIsp + 0x4F4), 9u);

  // Filled beforehand to show that the call leaves the height as it was.
  sBTRect region{1, 2, 3, 4};
  vision0.KeyDetectRegionGet(&region);
  EXPECT_EQ(region.height, 4u);

  vision0.RegisterBankSelect(kRegisterBank1);
  vision0.PDPEnable(true);
  // The PDP sub-driver does not follow the block's switch to bank 1, so its enable bit is looked
  // up in bank 0.
  EXPECT_EQ(vision0.PDPDrvGet()->BankInUse(), kRegisterBank0);
  EXPECT_EQ(Peek(0, 0x78034) & 1, 0u);
  // 0xF is cut to the 3 bits at 20 to 22, and 0x3FFFF to 17 bits.
  vision0.YGOCConfig(0xFFFF, 0xF, 0x3FFFF, 1, 2, 0xFFFF);
  EXPECT_EQ(Peek(1, 0x781FC), 0xFFFFu | 7u << 20);
  EXPECT_EQ(Peek(1, 0x78200), 0x1FFFFu);
  vision0.VNFConfig(1, true, false, true);
  EXPECT_EQ(Peek(1, 0x7824C) & 0x1E, 1u << 4 | 1u << 3 | 1u << 1);
  // The noise entries below are checked in bank 0, so the block has to be switched back first.
  vision0.RegisterBankSelect(kRegisterBank0);

  uint16_t curve[65];
  for (uint16_t k = 0; k < 65; ++k) {
    // The largest entry, 63 * 64 = 4032, still fits in 12 bits.
    curve[k] = static_cast<uint16_t>(63 * k);
  }
  vision0.GlobalLutMemAccess(curve, 0, 65, true);
  EXPECT_EQ(Table(regmap::table::kVision0GlobalLut)[64], 4032u) << "12-bit entries";
  uint16_t gains[257];
  for (uint16_t k = 0; k < 257; ++k) {
    gains[k] = static_cast<uint16_t>(k + 1000);
  }
  // The count has to be cut to 257, which also keeps the copy from reading past the end of gains.
  vision0.RVCRadGainMemAccess(gains, 0, 300, true);  // more than the memory holds
  EXPECT_EQ(Table(regmap::table::kVision0RadialGain)[256], 1256u);
  EXPECT_EQ(Table(regmap::table::kVision0RadialGain)[0], 1000u);
  uint16_t noise[40];
  std::fill(std::begin(noise), std::end(noise), 0xFFFF);
  vision0.VNFStdYLutAccess(noise, 7, 40, true);
  EXPECT_EQ(Peek(0, 0x7825C), 0xFFFu) << "from the first entry, whatever the start";
  EXPECT_EQ(Peek(0, 0x7825C + 4 * 32), 0xFFFu);
  // Entry 32 is at 0x7825C + 128 = 0x782DC, so this is the first register after the table.
  EXPECT_EQ(Peek(0, 0x782E0), 0u) << "33 entries and no more";
}

}  // namespace
}  // namespace irisk
