// The back-end scaler driver over a register shadow: the write audit of its construction, reset
// and setters; the edges of its scaler, pyramid and DMA operations; the micro-controllers on the
// bench's third bank; the warp and distortion computations. The numbers of the mesh, the radial
// table, the command buffers and the scaler banks are judged by bes_judge.py, which recomputes
// them with numpy and scipy from the formulas, apart from this code.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "irisk/algo/AlgoMisc.h"
#include "irisk/engine/CISPLogicalDMA.h"
#include "irisk/engine/blocks/CISPBESProcDrvWexa.h"
#include "irisk/engine/blocks/bes_data.h"
#include "irisk/engine/blocks/tests/write_audit.h"
#include "irisk/engine/tests/register_image_fixture.h"
#include "irisk/regmap/isp_map.h"
#include "irisk/services/CPowerControlService.h"

// This program supplies small micro-controller programs in place of the build's empty ones, so
// that the loads can be seen.
namespace irisk::bes_data {
namespace {
constexpr uint32_t kWarp[] = {0xA1, 0xA2, 0xA3};
constexpr uint32_t kSensor[] = {0xB1, 0xB2};
}  // namespace
std::span<const uint32_t> WarpProgram() { return kWarp; }
std::span<const uint32_t> SensorProgram() { return kSensor; }
}  // namespace irisk::bes_data

namespace irisk {
namespace {

class BesDriver : public RegisterImage {
 protected:
  BesDriver() : image_(NewShadow("Shadow")) {
    AlgoMisc::CreateInstance();
    driver_ = std::make_unique<CISPBESProcDrvWexa>("BESProcDrv00", nullptr, &image_, nullptr);
  }
  ~BesDriver() override {
    driver_.reset();
    delete AlgoMisc::mpInstance;
    AlgoMisc::mpInstance = nullptr;
  }
  uint32_t Word(uint32_t offset) { return Read(image_, offset); }
  void Set(uint32_t offset, uint32_t value) { image_.WriteRegValue(offset, value); }
  std::vector<int16_t> Table(uint32_t offset) {
    std::vector<int16_t> t(72);
    for (uint32_t n = 0; n < 72; ++n) {
      t[n] = static_cast<int16_t>(Word(offset + 4 * n));
    }
    return t;
  }
  uint32_t Control(uint64_t address) { return bench_.third.Peek(address); }

  CIspHWRegConfigWexa& image_;
  std::unique_ptr<CISPBESProcDrvWexa> driver_;
};

TEST_F(BesDriver, EveryWriteLandsOnACopiedFieldInsideItsWindow) {
  CISPBESProcDrvWexa& d = *driver_;
  uint32_t lut[35] = {1, 2, 3};
  int16_t coeffs[72] = {};
  const audit::sWrites writes = audit::Run(image_, [&] {
    d.Reset();
    for (uint32_t s : {0u, 1u, 2u}) {
      d.SetScalerCropStart(0xFFFFFFFF, 0x12345, s);
      d.SetSrcSize(0xFFFF, 0xFFFF, s);
      d.SetDDAStep(0xFFFFFFFF, 1, s);
      d.SetOutputPictureSizeFormat(4000, 3000, 1000, 700, 8, 4, 1, 1, static_cast<uint8_t>(s), true,
                                   0, 0x10, s == 1);
      d.EnableScaler(true, s);
      d.SetScalerVertNumTap(8, s);
      d.ScalerCoeffYHorzAccess(coeffs, s, true);
      d.ScalerCoeffYVertAccess(coeffs, s, true);
      d.ScalerCoeffCHHorzAccess(coeffs, s, true);
      d.ScalerCoeffCHVertAccess(coeffs, s, true);
      d.SetupWarpConfig(9, 9, 9, 15, 7, 9, 9, s, 3, 9, 7, 3);
      d.SetBesProcTileConfig(static_cast<uint8_t>(s), true, true, true);
      d.ConfigInputSource(s, 4);
    }
    d.SetWarpConfig(0xFFFFFFFF);
    d.SetAuxPyrProcSrcSize(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
    d.AuxPyrProcInputConfig(true, true, 1);
    d.AuxPyrProcAINormLutAccess(lut, true);
    d.AuxPyrProcSBMEnable(false);
    d.AuxPyrProcHDRMaskEnable(true);
    d.SetAuxPyrProcConfig(true, false, 5, 1);
  });
  audit::ExpectClean(writes, "back-end scaler");
  EXPECT_TRUE(writes.words.count(0x64000) && writes.words.count(0x70498) &&
              writes.words.count(0x7406C) && writes.words.count(0x644E8))
      << "the audit saw the writes";
  EXPECT_EQ(writes.tables, std::set<uint32_t>{132});
}

TEST_F(BesDriver, ScalerSizesStepsAndFormatsAtTheirEdges) {
  CISPBESProcDrvWexa& d = *driver_;
  struct sCase {
    const char* what;
    uint16_t inW, inH, outW, outH, extra;
    uint32_t format, dmaFormat;
    uint8_t scaler;
    uint32_t config, outSize, ddaX, ddaY;  // config: the format bits, 1-4 or 1-5
  };
  const sCase cases[] = {
      {"output width 0 skips the division", 1000, 500, 0, 250, 0, 4, 0x14, 0, 0x1E, 250u << 16, 0,
       0x20000},
      {"eight times wider is capped at 4.0", 8000, 500, 1000, 500, 3, 5, 0x10, 0, 0x1A,
       1000 | 503u << 16, 0x40000, 0x10000},
      {"rounded to nearest", 1000, 999, 3, 1000, 0, 3, 0x10, 1, 0x10, 3 | 1000u << 16, 0x14D5555,
       0xFFBE},
      {"scaler 1 puts the DMA format at bit 3", 640, 480, 320, 240, 0, 6, 0x15, 1, 0x3A,
       320 | 240u << 16, 0x20000, 0x20000},
  };
  for (const sCase& c : cases) {
    Set(0x64000, 0xFFFFFFC1);
    Set(0x70000, 0xFFFFFFC1);
    const uint32_t base = c.scaler == 0 ? 0x64000 : 0x70000;
    const uint32_t dda = c.scaler == 0 ? 0x644F0 : 0x70010;
    const uint32_t ddaY = c.scaler == 0 ? 0x644F8 : 0x70018;
    Set(base + 8, 0xE000E000);
    d.SetOutputPictureSizeFormat(c.inW, c.inH, c.outW, c.outH, c.extra, c.format, 1, 1, c.scaler,
                                 true, 0, c.dmaFormat, false);
    EXPECT_EQ(Word(base) & (c.scaler == 0 ? 0x1Eu : 0x3Eu), c.config) << c.what;
    EXPECT_EQ(Word(base + 8), 0xE000E000 | c.outSize) << c.what;
    EXPECT_EQ(Word(dda), std::min<uint32_t>(c.ddaX, 0x40000)) << c.what;
    EXPECT_EQ(Word(ddaY), c.ddaY) << c.what;
    EXPECT_EQ(Word(base) & 0xFFFFFF00, 0xFFFFFF00) << "untouched bits kept: " << c.what;
  }
  // Scaler 0 takes no one-plane output: every register stays.
  std::vector<uint32_t> before;
  for (uint32_t o = 0x64000; o < 0x64510; o += 4) {
    before.push_back(Word(o));
  }
  d.SetOutputPictureSizeFormat(1000, 1000, 500, 500, 0, 2, 1, 1, 0, true, 0, 0x10, false);
  d.SetOutputPictureSizeFormat(1000, 1000, 500, 500, 0, 0, 1, 1, 0, true, 0, 0x10, false);
  for (uint32_t o = 0x64000, n = 0; o < 0x64510; o += 4, ++n) {
    EXPECT_EQ(Word(o), before[n]) << std::hex << o;
  }
  // Crop starts lose their fraction and keep bits 30-31; other scalers write nothing.
  Set(0x644EC, 0xC000FFFF);
  Set(0x70014, 0x0000FFFF);
  d.SetScalerCropStart(0x7ABC, 3, 0);
  d.SetScalerCropStart(1, 0x4001, 1);
  EXPECT_EQ(Word(0x644EC), 0xC0000000 | 0x3ABCu << 16);
  EXPECT_EQ(Word(0x70014), 0x0001u << 16);
  d.SetScalerCropStart(5, 5, 2);
  d.SetDDAStep(0x1234567, 0x89ABCDE, 1);
  EXPECT_EQ(Word(0x70010), 0x234567u);
  EXPECT_EQ(Word(0x70018), 0x9ABCDEu);
  // Tap codes, and the warp word of scaler 0 only.
  d.SetScalerVertNumTap(3, 1);
  EXPECT_EQ(Word(0x70000) >> 6 & 0x3F, 2u | 2u << 3);
  d.SetupWarpConfig(0, 0, 0, 9, 6, 0, 0, 1, 1, 0, 3, 1);
  EXPECT_EQ(Word(0x70000) >> 6 & 0x3F, 1u | 1u << 3);
  d.SetWarpConfig(0x12345678);
  EXPECT_EQ(d.GetWarpConfig(), 0x12345678u);
}

TEST_F(BesDriver, CoefficientTablesFollowTheRatioAndSkipAnUnchangedHorizontalSet) {
  CISPBESProcDrvWexa& d = *driver_;
  int8_t sel = 0;
  const int16_t* h = AlgoMisc::mpInstance->GetBESCoeffs(0x18000, sel);
  const int16_t* v = AlgoMisc::mpInstance->GetBESCoeffs(0x20000, sel);
  const int16_t* chroma = AlgoMisc::mpInstance->GetBESCoeffs(0x40000, sel);
  // Planar 4:2:0 output: chroma vertical takes the set of twice the ratio.
  d.SetOutputPictureSizeFormat(1500, 1000, 1000, 500, 0, 4, 0, 0, 1, true, 0, 0x10, false);
  EXPECT_EQ(Table(0x7001C), std::vector<int16_t>(h, h + 72));
  EXPECT_EQ(Table(0x7025C), std::vector<int16_t>(h, h + 72));
  EXPECT_EQ(Table(0x7013C), std::vector<int16_t>(v, v + 72));
  EXPECT_EQ(Table(0x7037C), std::vector<int16_t>(chroma, chroma + 72));
  EXPECT_EQ(Word(0x70000) >> 6 & 0x3F, 7u | 7u << 3) << "eight taps";
  // The same horizontal ratio leaves the horizontal tables; the vertical ones are rewritten.
  Set(0x7001C, 0x5555);
  Set(0x7013C, 0x5555);
  Set(0x7037C, 0x5555);
  d.SetOutputPictureSizeFormat(1500, 1000, 1000, 500, 0, 4, 0, 0, 1, true, 0, 0x14, true);
  EXPECT_EQ(Word(0x7001C), 0x5555u);
  const int16_t* v4 = AlgoMisc::mpInstance->GetBESCoeffs4Taps(0x20000, sel);
  EXPECT_EQ(Table(0x7013C), std::vector<int16_t>(v4, v4 + 72));
  EXPECT_EQ(Table(0x7037C), std::vector<int16_t>(v4, v4 + 72)) << "format 0x14: chroma as luma";
  EXPECT_EQ(Word(0x70000) >> 6 & 0x3F, 2u | 2u << 3) << "four taps";
  // A reset forgets the choices.
  d.Reset();
  d.SetOutputPictureSizeFormat(1500, 1000, 1000, 500, 0, 4, 0, 0, 1, true, 0, 0x14, false);
  EXPECT_EQ(Table(0x7001C), std::vector<int16_t>(h, h + 72));
  // Access reads the low half of each word and writes the upper half 0.
  int16_t buffer[72];
  for (int n = 0; n < 72; ++n) {
    buffer[n] = static_cast<int16_t>(-n);
  }
  d.ScalerCoeffCHVertAccess(buffer, 0, true);
  EXPECT_EQ(Word(0x64370 + 4), 0xFFFFu);
  int16_t back[72] = {};
  d.ScalerCoeffCHVertAccess(back, 0, false);
  EXPECT_EQ(std::memcmp(back, buffer, sizeof back), 0);
  vrm::CNativeRig::LogTake();
  d.ScalerCoeffYHorzAccess(buffer, 2, true);
  EXPECT_NE(vrm::CNativeRig::LogTake().find(
                "ScalerCoeffYHorzAccess(): Scaler 2 is not supported in Wexa's BES."),
            std::string::npos);
}

TEST_F(BesDriver, PyramidWordsAndInputSelects) {
  CISPBESProcDrvWexa& d = *driver_;
  Set(0x74000, 0);
  d.SetAuxPyrProcConfig(true, false, 3, 1);
  d.AuxPyrProcInputConfig(true, false, 3);
  EXPECT_EQ(Word(0x74000), 0x1u | 0x4 | 0x10 | 0x2);
  EXPECT_EQ(Word(0x74054) & 1, 0u);
  EXPECT_EQ(Word(0x7406C) & 0xC01, 1u << 10) << "(3 + 2) mod 4 = 1";
  d.SetAuxPyrProcConfig(true, true, 1, 0);
  EXPECT_EQ(Word(0x7406C) & 0xC01, 1u);
  d.SetAuxPyrProcConfig(false, true, 4, 0);
  EXPECT_EQ(Word(0x74054) & 1, 1u);
  EXPECT_EQ(Word(0x7406C) & 0xC01, 1u | 2u << 10);
  d.AuxPyrProcHDRMaskEnable(true);
  EXPECT_EQ(Word(0x74054) & 8, 8u);
  EXPECT_EQ(Word(0x7406C) & 0x200, 0x200u);
  d.AuxPyrProcSBMEnable(true);
  EXPECT_EQ(Word(0x74034) & 1, 0u);
  d.SetAuxPyrProcSrcSize(0x2001, 5, 6, 0x3FFF);
  EXPECT_EQ(Word(0x74004), 1u | 5u << 16);
  EXPECT_EQ(Word(0x74008), 6u | 0x1FFFu << 16);
  uint32_t lut[35];
  for (uint32_t n = 0; n < 35; ++n) {
    lut[n] = 1000 + n;
  }
  d.AuxPyrProcAINormLutAccess(lut, true);
  uint32_t back[35] = {};
  d.AuxPyrProcAINormLutAccess(back, false);
  EXPECT_EQ(std::memcmp(back, lut, sizeof lut), 0);
  const uint32_t scaler1 = regmap::kPipeSelectRegisters[22];
  for (const auto& [source, value] : {std::pair{0u, 15u}, {3u, 0u}, {4u, 47u}, {5u, 0u}}) {
    d.ConfigInputSource(1, source);
    EXPECT_EQ(Word(scaler1), value) << source;
  }
}

// The DMA channels of a driver made with the engine's DMA manager are covered by the agent's tests;
// without a manager every DMA operation is ignored.
TEST_F(BesDriver, DmaOperationsWithoutChannelsAreIgnored) {
  CISPBESProcDrvWexa& d = *driver_;
  d.SetInputDMASize(10, 10, kDMAPixelFormatRaw8, 0);
  d.SetInputDMAAddress(0x1000, 64, 17);
  d.EnableDMAInput(true, 99);
  d.SetDMATransferAddress(0x80000041, 0x80000083, 64, 64, 0);
  d.EnableDMAOutput(true, true, 1);
  EXPECT_EQ(d.LogicalDMAGet(5), nullptr);
  EXPECT_EQ(d.Standby(true), 0);
  EXPECT_EQ(d.radScaleTambToUlve(3), 0u);
  EXPECT_EQ(d.CalcMaxInputTileLines(nullptr, nullptr), 0u);
  d.SetGDCOpticalCenter(1, 2, 0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("Obsolete function, use SetGDCM3Buffer() instead"),
            std::string::npos);
}

TEST_F(BesDriver, MicroControllersLoadOnceAndStopWithTheLastDriver) {
  namespace direct = regmap::direct;
  EXPECT_EQ(CPowerControlServiceWexa::warpProgramLoad, &CISPBESProcDrvWexa::LoadWarpM3);
  EXPECT_EQ(CPowerControlServiceWexa::warpProgramStop, &CISPBESProcDrvWexa::StopWarpM3);
  EXPECT_TRUE(CISPBESProcDrvWexa::WarpM3Loaded());
  EXPECT_TRUE(CISPBESProcDrvWexa::SensorM3Loaded());
  EXPECT_EQ(Control(direct::kWarpMemory + 8), 0xA3u);
  EXPECT_EQ(Control(direct::kSensorMemory + 4), 0xB2u);
  EXPECT_EQ(Control(direct::kWarpControl), 1u);
  EXPECT_EQ(Control(direct::kSensorControl), 1u);
  // Loading a loaded one does nothing: a mark in its memory stays.
  bench_.third.Write(direct::kWarpMemory + 40 - sim::ThirdBank::base(), 4, 0x77);
  auto second = std::make_unique<CISPBESProcDrvWexa>("IspBesProcDrv", nullptr, &image_, nullptr);
  CISPBESProcDrvWexa::LoadWarpM3();
  EXPECT_EQ(Control(direct::kWarpMemory + 40), 0x77u);
  driver_.reset();
  EXPECT_EQ(Control(direct::kWarpControl), 1u) << "the first destructor leaves them running";
  second.reset();
  EXPECT_EQ(Control(direct::kWarpControl), 14u);
  EXPECT_EQ(Control(direct::kSensorControl), 14u);
  EXPECT_FALSE(CISPBESProcDrvWexa::WarpM3Loaded());
  // Stopping an unloaded one does nothing; a load clears the memory before the program.
  bench_.third.Write(direct::kWarpControl - sim::ThirdBank::base(), 4, 5);
  CISPBESProcDrvWexa::StopWarpM3();
  EXPECT_EQ(Control(direct::kWarpControl), 5u);
  CISPBESProcDrvWexa::Resume();
  EXPECT_EQ(Control(direct::kWarpMemory + 40), 0u);
  EXPECT_EQ(Control(direct::kWarpControl), 1u);
  EXPECT_EQ(Control(direct::kSensorControl), 1u);
  CISPBESProcDrvWexa::Suspend();
  EXPECT_EQ(Control(direct::kWarpControl), 14u);
  EXPECT_EQ(Control(direct::kSensorControl), 14u);
  EXPECT_FALSE(CISPBESProcDrvWexa::SensorM3Loaded());
  // Power domain 7 off forgets the memories; the power service's reload puts the program back.
  CISPBESProcDrvWexa::Resume();
  CISPBESProcDrvWexa::StopWarpM3();
  bench_.third.LosePower();
  CISPBESProcDrvWexa::LoadWarpM3();
  EXPECT_EQ(Control(direct::kWarpMemory), 0xA1u);
  CISPBESProcDrvWexa::Suspend();
  driver_ = std::make_unique<CISPBESProcDrvWexa>("BESProcDrv00", nullptr, &image_, nullptr);
  EXPECT_TRUE(CISPBESProcDrvWexa::WarpM3Loaded()) << "a first driver again loads both";
}

}  // namespace
}  // namespace irisk
