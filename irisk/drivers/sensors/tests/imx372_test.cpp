// The IMX372 driver and the IMX372X probe on the members' bench at 0x20: probes and the module
// record's project code, modes and their margins and frame sizes, the register sets, the link
// rate, and the answers that differ from the IMX353's.

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "irisk/drivers/board/probe_tables.h"
#include "irisk/drivers/sensors/CImageSensorIMX372.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX372.h"
#include "irisk/drivers/sensors/tests/imx353_fixture.h"
#include "irisk/records/lens_calibration.h"
#include "irisk/records/pdaf_geometry.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::Contains;
using testing::HasSubstr;
using testing::Not;

// True when a transaction begins at `reg`. A register reached in the middle of a run is not found:
// "W 0525 01 01" also fills 0x0526, but 0526 gives false.
bool Wrote(const std::vector<std::string>& wire, const std::string& reg) {
  for (const std::string& line : wire) {
    if (line.rfind("W " + reg, 0) == 0) {
      return true;
    }
  }
  return false;
}

/// An IMX372 whose lens-shading revision and APS record a test can set.
class Imx372Open : public CImageSensorIMX372 {
 public:
  using CImageSensorIMX372::CImageSensorIMX372;
  void RevisionSet(uint8_t revision) { lensShadingRevision = revision; }
  // Clears the pointer after the delete, so that the driver sees a sensor without the record and
  // does not use freed memory.
  void ApsRecordDrop() {
    delete apsCal;
    apsCal = nullptr;
  }
};

class Imx372 : public Imx353 {
 protected:
  Imx372() : Imx353(0, 0x72, 0x372) {}

  // The pixel frequency comes before the fab here, while Build takes the fab first. Both are
  // integers, so swapped arguments would compile without an error.
  Imx372Open* Configured(uint32_t mode, uint32_t pixFreq = 1, uint8_t fab = 0) {
    Imx372Open* sensor = Build<Imx372Open>(2, fab, pixFreq);
    sensor->ConfigSet(mode);
    Drain();
    return sensor;
  }
  CImageSensor* Probe() {
    return CImageSensorIMX372::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 4);
  }
};

TEST_F(Imx372, TheProbeTakesAnImx372AndAnImx353OfProject0x28) {
  CImageSensor* found = Probe();
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->IDGet(), 0x372u);
  EXPECT_EQ(found->CameraChannelGet(), 4u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("IMX372: IsAttached: nvmRev:00 825\n"));
  delete found;
  // An IMX353 whose record is at 0x0140 (header bytes 6 and 7): its project code at 0x0142.
  chip_.registers[0x0001] = 0x53;
  // The place is stored low byte first, 0x40 then 0x01. In pages of 64 bytes, 0x0142 is page 5,
  // byte 2, which is why the probe must write 05 to 0x3202.
  chip_.registers[0x3204 + 6] = 0x40;
  chip_.registers[0x3204 + 7] = 0x01;
  for (uint8_t project : {0x28, 0x27}) {
    chip_.registers[0x3204 + 2] = project;  // the window shows page 5's byte 2 there too
    chip_.Take();
    found = Probe();
    EXPECT_EQ(found != nullptr, project == 0x28) << int{project};
    // Both projects get this far: the page has to be read before 0x27 can be refused.
    EXPECT_THAT(chip_.Take(), Contains("W 3202 05"));
    delete found;
  }
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("IMX372 Probably new V2 NVM format: CAMPROJ : 0x27\n"));
  EXPECT_THAT(log, HasSubstr("IMX372 Sensor Found!: CAMPROJ : 0x28\n"));
  // A record place past the memory is not read: no project code.
  chip_.registers[0x3204 + 6] = 0xF0;
  chip_.registers[0x3204 + 7] = 0xFF;
  chip_.Take();
  found = Probe();
  EXPECT_THAT(chip_.Take(), Not(Contains(HasSubstr("W 3202 FF"))));
  delete found;
  // An IMX356 is the IMX372X probe's.
  chip_.registers[0x0001] = 0x56;
  EXPECT_EQ(Probe(), nullptr);
}

TEST_F(Imx372, TheSecondProbeDrivesAnImx356AsAnImx372) {
  chip_.registers[0x0001] = 0x56;
  chip_.registers[0x3201] = 0;  // no memory check
  CImageSensor* found =
      CImageSensorIMX372X::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 4);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->IDGet(), 0x372u);
  EXPECT_EQ(found->CameraChannelGet(), 4u);
  delete found;
  // Without the last argument the channel is 0xFFFFFFFF, so a caller that needs a real channel has
  // to pass it.
  found = CImageSensorIMX372X::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->CameraChannelGet(), 0xFFFFFFFFu);
  delete found;
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("IMX372X: IsAttached:  LINE: 79\n"));
  EXPECT_THAT(log, HasSubstr("IMX372X: IsAttached: nvmRev:00 109\n"));
  // The two probes divide the identities: this one refuses the 0x72 that the IMX372's own probe
  // takes, and that one refuses 0x56.
  chip_.registers[0x0001] = 0x72;
  EXPECT_EQ(CImageSensorIMX372X::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 4),
            nullptr);
  EXPECT_EQ(_sensorArrayWq218SWide[0].IsAttached, &CImageSensorIMX372::IsAttached);
  EXPECT_EQ(_sensorArrayWq218SWide[1].Create, &CSensorTuningParamIMX372::Create);
  EXPECT_EQ(_sensorArrayKq8xSWide[0].IsAttached, &CImageSensorIMX372::IsAttached);
  // The second row is empty, so this table offers the IMX372 alone.
  EXPECT_EQ(_sensorArrayKq8xSWide[1].IsAttached, nullptr);
  CSensorTuningParam* tuning =
      _sensorArrayKq8xSWide[0].Create("SensorTuning", vrm::CRoot::Instance());
  EXPECT_EQ(tuning->IDGet(), 0x372u);
  EXPECT_EQ(tuning->LSCLuxModulationTable()->points, 2u);
  EXPECT_FLOAT_EQ(tuning->LSCLuxModulationTable()->factor[0], 0.05f);
  EXPECT_EQ(tuning->BCFPurpleFringeCoeffGet()->kernel[1][2][2], 0);
  delete tuning;
}

TEST_F(Imx372, MarginsFrameSizesAndTheSifrModes) {
  struct Case {
    uint32_t mode;
    uint32_t margin;
    uint32_t mask;
  };
  for (const Case& c : {Case{3, 24, 0x3FFFC}, Case{7, 32, 0x3FFFC}, Case{9, 14, 0x3FFFE}}) {
    Imx372Open* sensor = Configured(c.mode);
    EXPECT_EQ(sensor->ExposureMarginGet(), c.margin) << c.mode;
    EXPECT_EQ(sensor->ExposureMaskGet(), c.mask) << c.mode;
    EXPECT_FALSE(Wrote(chip_.Take(), "01D0"));  // no thumbnail switch-off
  }
  Imx372Open* sensor = Configured(7);
  // Mode 7 works in multiples of 4 and mode 9 in multiples of 2, as their masks do. 5353 goes up
  // to 5356 or 5354 and down to 5352 in both; the flag selects rounding up.
  EXPECT_EQ(sensor->FrameSizeQuery(5353, true), 5356u);
  EXPECT_EQ(sensor->FrameSizeQuery(5353, false), 5352u);
  sensor = Configured(9);
  EXPECT_EQ(sensor->FrameSizeQuery(5353, true), 5354u);
  EXPECT_EQ(sensor->FrameSizeQuery(5353, false), 5352u);
  for (uint32_t mode : {6u, 7u, 10u}) {
    EXPECT_EQ(sensor->IsSifrOnGet(mode), 1) << mode;
  }
  // The set of modes differs from the IMX356's, where 9 is on and 6 is off.
  EXPECT_EQ(sensor->IsSifrOnGet(9), 0);
  EXPECT_EQ(sensor->FineIntegrationGet(8), 366u);
  EXPECT_EQ(sensor->FineIntegrationGet(9), 0u);
  // Modes run from 0 to 10, one more than on the IMX356.
  EXPECT_EQ(sensor->ConfigGet(11), nullptr);
  sensor = Build<Imx372Open>(2, 0);
  sensor->ConfigSet(10);
  Drain();
  EXPECT_THAT(chip_.Take(), Contains("W 017A 0B D0"));  // 6048 rows read out as two of 3024
}

TEST_F(Imx372, TheNinthModesListAndRateDependOnThePixelFrequency) {
  Imx372Open* sensor = Configured(9, 1);
  // The 801.6 MHz record sends list 10 (frame length 10704) and is held to 29.988 fps.
  EXPECT_EQ(sensor->FrameRateSet(0x3BF0), 0x1DFD);
  sensor = Build<Imx372Open>(2, 0, 1);
  sensor->ConfigSet(9);
  Drain();
  EXPECT_THAT(chip_.Take(), Contains("W 0156 29 D0"));
  sensor = Build<Imx372Open>(2, 0, 0);
  sensor->ConfigSet(9);
  Drain();
  EXPECT_THAT(chip_.Take(), Contains("W 0156 14 A8"));  // list 9: 5288
  // With the other pixel frequency the shorter frame allows 59.94, and the request comes back
  // unchanged.
  EXPECT_EQ(sensor->FrameRateSet(0x3BF0), 0x3BF0);
}

TEST_F(Imx372, TheRegisterSetIsAnLBuildByFabWithTheClockLast) {
  struct Case {
    uint8_t fab;
    uint32_t pixFreq;
    const char* banner;
  };
  for (const Case& c :
       {Case{0, 1, "IMX372 ZXLN Sensor C0000 Config FW Ver: 4.7.5, Cfg#: 0\n"},
        Case{3, 0, "IMX372 ZXLY_198 Sensor C0000 Config FW Ver: 4.7.4, Cfg#: 0\n"}}) {
    Imx372Open* sensor = Build<Imx372Open>(2, c.fab, c.pixFreq);
    sensor->InitSettingsSet(0);
    const std::vector<std::string> wire = chip_.Take();
    EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr(c.banner));
    EXPECT_THAT(wire, Contains("W 0525 01 01"));
    EXPECT_THAT(wire, Contains("W 0550 01"));
    EXPECT_THAT(wire, Contains("W 0551 02"));
    // 0x7968 is 31080, the first entry of the rate table, which MipiFreqGet(0) gives in Hz.
    EXPECT_THAT(wire, Contains("W 0528 79 68"));
    EXPECT_FALSE(Wrote(wire, "5204"));
    // Guards the indexing from the end: with fewer than three entries the unsigned subtraction
    // would wrap.
    ASSERT_GE(wire.size(), 3u);
    // The clock goes out as two single-byte writes at the very end, so a write appended after them
    // breaks the order checked here.
    EXPECT_EQ(wire[wire.size() - 3], "W 0124 18");
    EXPECT_EQ(wire[wire.size() - 2], "W 0125 00");
    EXPECT_EQ(wire.back(), "W 0304 02");
  }
}

TEST_F(Imx372, ARawLinkRateReachesOnlyTheRunningSensor) {
  Imx372Open* sensor = Build<Imx372Open>(2, 0);
  // The low 16 bits are what counts: 0x10005 becomes 5, which is refused, and 0x11001 becomes
  // 0x1001, which is accepted.
  EXPECT_EQ(sensor->MipiFreqConfigSet(0x10005), 1);  // 5 as 16 bits
  EXPECT_EQ(sensor->MipiFreqConfigSet(0x11001), 0);
  // The stopped sensor accepts the rate with 0 yet sends nothing, so a success answer does not
  // mean that the chip has it.
  EXPECT_THAT(chip_.Take(), testing::IsEmpty());
  sensor->StreamingStart();
  chip_.Take();
  EXPECT_EQ(sensor->MipiFreqConfigSet(0x11001), 0);
  Drain();
  const std::vector<std::string> wire = chip_.Take();
  EXPECT_THAT(wire, Contains("W 0528 10 01"));
  EXPECT_THAT(wire, Contains("W 0525 01"));
  // A raw rate is sent but not stored: the override stays 0 and the table entry below is
  // unaffected.
  EXPECT_EQ(sensor->LinkRateOverrideGet(), 0u);
  // 3108000000 fits in 32 bits when unsigned but not when signed, so the suffix matters.
  EXPECT_EQ(sensor->MipiFreqGet(0), 31080u * 100000);
  EXPECT_EQ(sensor->MipiFreqGet(4), 0u);  // past the table
  EXPECT_EQ(sensor->MipiFreqConfigSet(1), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), Contains("W 0528 77 24"));  // 30500
  EXPECT_EQ(sensor->MipiFreqIndexGet(), 1u);
}

TEST_F(Imx372, AnswersOfItsOwn) {
  Imx372Open* sensor = Build<Imx372Open>(2, 0);
  // Each flag starts as the opposite of the expected answer, so one that is left unwritten fails
  // the test.
  bool a = true;
  bool b = false;
  bool c = true;
  eSensorType type{};
  sensor->GetBasicModuleInfo(&a, &b, &type, &c);
  EXPECT_FALSE(a);
  EXPECT_TRUE(b);
  EXPECT_FALSE(c);
  PDAF::Sensor pdaf{};
  pdaf.binX = 7;
  sensor->PDAFInfoGet(0, &pdaf);
  EXPECT_EQ(pdaf.binX, 0);
  EXPECT_EQ(sensor->FocusPixelMaxCountGet(true), 0u);
  struct Case {
    uint8_t revision;
    uint8_t width, height;
    uint16_t size;
  };
  // Four bytes per grid point: 15 x 11 x 4 = 660 and 19 x 15 x 4 = 1140.
  for (const Case& k : {Case{0xFF, 15, 11, 660}, Case{2, 19, 15, 1140}}) {
    sensor->RevisionSet(k.revision);
    uint8_t w = 0;
    uint8_t h = 0;
    uint16_t size = 0;
    sensor->PerModuleLSCInfoGet(&w, &h, &size);
    EXPECT_EQ(w, k.width);
    EXPECT_EQ(h, k.height);
    EXPECT_EQ(size, k.size);
    float x[19] = {};
    float y[15] = {};
    uint8_t valid = 9;
    sensor->PerModuleLSCGet(&valid, nullptr, x, y);
    EXPECT_FLOAT_EQ(x[k.width - 1], 0.99f);
    EXPECT_EQ(valid, 0);
  }
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("372:PerModuleLSCInfoGet: \n"));
  bool flag = false;
  EXPECT_FLOAT_EQ(sensor->GetFixedPinHoleFocalLength(flag), 0.0f);
  EXPECT_TRUE(flag);
  sensor->ApsRecordDrop();
  flag = false;
  // The length is 0 with or without the record; the flag alone tells the two apart, so the caller
  // must clear it before the call.
  EXPECT_FLOAT_EQ(sensor->GetFixedPinHoleFocalLength(flag), 0.0f);
  EXPECT_FALSE(flag);  // left as it was
}

TEST_F(Imx372, TheNewLayoutsModuleRecord) {
  module_.bytes[0] = 0xFE;
  module_.bytes[1] = 0x00;
  module_.bytes[4044] = 0xA1;
  module_.bytes[4046] = 0xEE;  // skipped
  // With byte 4046 passed over, 4047 supplies the third byte of the serial, index 2.
  module_.bytes[4047] = 0xA2;
  Imx372Open* sensor = Build<Imx372Open>(2, 0);
  const sCImageSensorModuleInfo& info = sensor->ModuleInfo();
  EXPECT_EQ(info.ledPresent, 1);
  EXPECT_EQ(info.ledId, 1);
  EXPECT_EQ(info.lensPresent, 1);
  EXPECT_EQ(info.focusPresent, 0);
  EXPECT_EQ(info.rawSerial[0], 0xA1);
  EXPECT_EQ(info.rawSerial[2], 0xA2);
  EXPECT_EQ(info.absColourValid, 1);
  EXPECT_EQ(info.lscVersion, 0xFF);
  EXPECT_EQ(sensor->DefectListGet(), nullptr);  // the defects come through the parser
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

/// An IMX372 on one of the boards whose modules carry the sectioned image.
class Imx372OnBoard172 : public Imx353 {
 protected:
  // The first argument is the board number, 172 here where the other fixture uses 0; the chip and
  // its identity are the same.
  Imx372OnBoard172() : Imx353(172, 0x72, 0x372) {}
};

TEST_F(Imx372OnBoard172, ASectionedModuleOfProjectVersion0x10IsTheGBuild) {
  uint8_t* m = module_.bytes;
  m[0] = 0xFE;  // the new layout, with a sectioned image's revision-2 header
  m[1] = 0x00;
  m[2] = 2;
  m[6] = 0x00;
  // The place is stored low byte first: 0x00, 0x04 is 0x0400.
  m[7] = 0x04;  // the build information at 0x400, of revision 3
  m[0x400] = 3;
  m[0x404] = 0x10;  // project version
  m[0x406] = 0x30;  // camera build
  m[0x407] = 0x05;  // configuration
  auto* sensor = Build<Imx372Open>(2, 0, 1);
  EXPECT_EQ(sensor->DualCameraParserGet() != nullptr, true);
  sCImageSensorInfo info{};
  sensor->InfoGet(&info);
  // The camera build is the high byte and the configuration the low one, 0x30 and 0x05, and the
  // banner prints them as C3005.
  EXPECT_EQ(info.module.buildConfig, 0x3005);
  sensor->InitSettingsSet(0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("IMX372 ZXGN Sensor C3005 Config FW Ver"));

  m[0x404] = 0x11;  // another version: the L build
  // The module is read when the sensor is built, so the changed version needs a new sensor.
  sensor = Build<Imx372Open>(2, 0, 1);
  sensor->InitSettingsSet(0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("IMX372 ZXLN Sensor"));
}

}  // namespace
}  // namespace irisk
