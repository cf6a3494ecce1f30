// The IMX343A, IMX353 and IMX353T drivers against the SMBus controller on the simulator's model
// of its master block, with a recording register chip at the sensor's address: probes, the
// register-set choice, the link-rate and link power-management bytes, the quiet time, and the
// answers that differ from the IMX343's.

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/board/probe_tables.h"
#include "irisk/drivers/sensors/CImageSensorIMX343A.h"
#include "irisk/drivers/sensors/CImageSensorIMX353.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX353.h"
#include "irisk/drivers/sensors/tests/imx343_fixture.h"
#include "irisk/drivers/sensors/tests/imx353_fixture.h"
#include "irisk/records/pdaf_geometry.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::Contains;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

/// The writes of `wire` that start at `reg`.
std::vector<std::string> WritesTo(const std::vector<std::string>& wire, const std::string& reg) {
  // The match is on the register a write starts at. A burst that begins at a lower address and
  // runs across `reg` is not returned.
  std::vector<std::string> out;
  for (const std::string& line : wire) {
    // With a start position of 0, rfind can match at index 0 only, which makes this a starts-with
    // test that does not search the rest of the line.
    if (line.rfind("W " + reg, 0) == 0) {
      out.push_back(line);
    }
  }
  return out;
}

// The search resumes one character after each hit, so overlapping occurrences count separately:
// "aa" is found twice in "aaa".
int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// IMX343A: the IMX343's bench at 0x10.

class Imx343A : public Imx343 {
 protected:
  /// A ZQ module of the old layout on second silicon, configured for `mode`.
  CImageSensorIMX343A* ZqConfigured(uint32_t mode) {
    // sensor_ is overwritten below, and a test may call this helper several times, so the previous
    // driver has to go first.
    Release();
    // The module byte and the chip's revision must be in place before the probe and ModuleInfoGet
    // run, because the driver picks its register lists from them.
    standard_.bytes[1] = 0x19;
    chip_.registers[0x0008] = 2;
    // The probe takes the module image as a 64-bit integer address, not as a pointer. The other
    // probes here pass 0 to go without an image.
    const auto module = reinterpret_cast<uint64_t>(standard_.data());
    // This works only while the chip registers hold the IMX343 identity, as a refused probe
    // returns null.
    auto* sensor = static_cast<CImageSensorIMX343A*>(
        CImageSensorIMX343A::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), module, 0, 0));
    sensor_ = sensor;
    sensor->ModuleInfoGet();
    sensor->ConfigSet(mode);
    // The mode's writes are queued. They must reach the chip before the Take below, or they would
    // turn up in the test's own capture.
    Drain();
    chip_.Take();
    vrm::CNativeRig::LogTake();
    return sensor;
  }
};

TEST_F(Imx343A, TheProbeTakesAnImx343AndSwitchesAnythingElseOff) {
  CImageSensor* found =
      CImageSensorIMX343A::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 1);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->IDGet(), 0x343u);
  uint32_t h = 0;
  uint32_t v = 0;
  // Null is accepted for outputs the caller does not want. This call asks for the two factors
  // alone, and the next test asks for the two sizes alone.
  found->ThumbnailGet(0, &h, &v, nullptr, nullptr);
  EXPECT_EQ(h, 8u);
  EXPECT_EQ(v, 8u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("*** Identified IMX343A\n"));
  // A successful probe hands over a new object that the caller has to delete.
  delete found;
  // Changing the low identity byte alone turns 0x343 into 0x353, so the refusal below comes from
  // the identity. The log then shows both bytes as read.
  chip_.registers[0x0001] = 0x53;
  EXPECT_EQ(CImageSensorIMX343A::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 1),
            nullptr);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("343A detect failed: 0x3 0x53\n"));
}

TEST_F(Imx343A, TheSifrModeIsReadOutWholeAtDoubleHeight) {
  CImageSensorIMX343A* sensor = ZqConfigured(0);
  uint64_t width = 0;
  uint64_t height = 0;
  sensor->ThumbnailGet(0, nullptr, nullptr, &width, &height);
  // 528 x 378 is the 4224 x 3024 array divided by the factor of 8 that the probe test reads back.
  EXPECT_EQ(width, 528u);  // not halved: the IMX343 reports 264 x 189
  EXPECT_EQ(height, 378u);
  const sCImageSensorConfig* sifr = sensor->ConfigGet(6);
  ASSERT_NE(sifr, nullptr);
  EXPECT_EQ(sifr->width, 4224);
  // 6048 is twice the 3024 rows of the array, while the width stays at 4224.
  EXPECT_EQ(sifr->height, 6048);
  EXPECT_EQ(sifr->xOffset, 0);
  EXPECT_EQ(sensor->IsSifrOnGet(6), 1);
  EXPECT_EQ(sensor->IsSifrOnGet(7), 0);
  PDAF::Sensor pdaf{};
  sensor->PDAFInfoGet(6, &pdaf);
  // The PDAF window keeps the 3024 rows of the array and does not follow the doubled height of the
  // mode's configuration.
  EXPECT_EQ(pdaf.window.height, 3024);
  EXPECT_EQ(pdaf.window.width, 4224);
}

TEST_F(Imx343A, AModuleThatIsNotZqGetsNoRegisterListButTheLinkSettings) {
  CImageSensorIMX343A* sensor = ZqConfigured(0);
  // The first sensor has already run ModuleInfoGet on the ZQ image, so this change reaches only
  // the driver built next. The end of the test relies on that: the first sensor still sends its ZQ
  // lists although the byte now says otherwise.
  standard_.bytes[1] = 0x05;  // a ZV module
  auto* other =
      new CImageSensorIMX343A("Sensor", vrm::CRoot::Instance(), smb_, standard_.data(), false);
  other->ModuleInfoGet();
  chip_.Take();
  vrm::CNativeRig::LogTake();
  other->InitSettingsSet(0);
  const std::vector<std::string> wire = chip_.Take();
  EXPECT_THAT(WritesTo(wire, "0112"), IsEmpty());  // the initial list's output format
  EXPECT_THAT(WritesTo(wire, "0157"), IsEmpty());  // a mode list's frame length
  // The link rate at 0x0528 and the write to 0x5204 do not depend on the module's lists, so they
  // go out even when the module is rejected.
  EXPECT_THAT(wire, Contains(HasSubstr("W 0528")));
  EXPECT_THAT(wire, Contains("W 5204 00"));
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Invalid module ID for IMX343A\n"));
  // This driver was never stored in sensor_, so the test has to delete it.
  delete other;
  // A ZQ module gets both lists.
  sensor->InitSettingsSet(0);
  const std::vector<std::string> zq = chip_.Take();
  EXPECT_THAT(WritesTo(zq, "0112"), Not(IsEmpty()));
  EXPECT_THAT(WritesTo(zq, "0156"), Not(IsEmpty()));
}

TEST_F(Imx343A, QuietTimeFollowsTheModeAndStopsAtZero) {
  struct Case {
    uint32_t mode;
    // The offset is spread over the registers with the high byte first: 300 is 0x012C, so 0x018E
    // holds 01 and 0x018F holds 2C.
    uint32_t offset;  // the SIFR readout offset at 0x018D
    uint32_t skip;
    // Expected values 0, 2 and 3 of QuietTimeValueGet. Value 1 is 4 in each case and is checked
    // directly. Without skipping, the third and fourth are 4 as well.
    uint32_t quiet, third, fourth;
  };
  // Mode 4: rows 324-2699 from start row 324 (R = 2375), R + 140 to a multiple of 4. Modes 3 and
  // 8 are binned: R / 2 + 132, with mode 3's rows 320-2699. Mode 6 (SIFR, rows 0-3023): R + 89, and
  // with skipping R + T + 121 and T - 128, which stops at 0 for an offset below 128 lines.
  const Case cases[] = {
      {4, 0, 0, (2375 + 140) & ~3u, 4, 4},
      {3, 0, 0, (2379 / 2 + 132) & ~3u, 4, 4},
      {6, 300, 0, 3112, 4, 4},
      {6, 300, 1, 3112, (3023 + 300 + 121) & ~1u, 172},
      {6, 100, 1, 3112, 3244, 0},
  };
  // Worked results: mode 4 gives 2515, rounded down to 2512; mode 3 gives 1189 + 132 = 1321,
  // rounded down to 1320; mode 6 gives 3023 + 89 = 3112. With skipping, an offset of 300 gives
  // 3444 and 172, and an offset of 100 gives 3244 and 0, because 100 - 128 must not wrap around.
  for (const Case& c : cases) {
    chip_.registers[0x018D] = 0;
    chip_.registers[0x018E] = static_cast<uint8_t>(c.offset >> 8);
    chip_.registers[0x018F] = static_cast<uint8_t>(c.offset);
    CImageSensorIMX343A* sensor = ZqConfigured(c.mode);
    sensor->ReadOutSizeSet(false, 0, 0, 0, 0, 0, false);
    Drain();
    // The skip setting has to be made before ComputeQuietTime, since it decides whether the third
    // and fourth values follow the offset.
    sensor->SifrSkipRatioSet(c.skip);
    EXPECT_EQ(sensor->ComputeQuietTime(0, false), 0u);
    EXPECT_EQ(sensor->QuietTimeValueGet(0), c.quiet) << c.mode;
    EXPECT_EQ(sensor->QuietTimeValueGet(1), 4u);
    EXPECT_EQ(sensor->QuietTimeValueGet(2), c.third) << c.mode << " " << c.offset;
    EXPECT_EQ(sensor->QuietTimeValueGet(3), c.fourth) << c.mode << " " << c.offset;
    // Empties the recording so that the capture below holds the quiet-time writes alone.
    chip_.Take();
    sensor->UpdateQuietTime();
    Drain();
    const std::vector<std::string> wire = chip_.Take();
    char line[32];
    // The value is sent as three bytes, highest first: 2512 is 0x0009D0, which gives "W 0369 00 09
    // D0".
    std::snprintf(line, sizeof line, "W 0369 %02X %02X %02X", c.quiet >> 16, (c.quiet >> 8) & 0xFF,
                  c.quiet & 0xFF);
    EXPECT_THAT(wire, Contains(line));
    EXPECT_THAT(wire, Contains("W 036D 00 00 04"));
    // Once the values are written, the refresh flag is down again.
    EXPECT_FALSE(sensor->QuietTimeRefreshGet());
  }
}

TEST_F(Imx343A, QuietTimeOnTheDummyBusChangesNothing) {
  // The dummy bus is declared before the sensor that points to it, so it is destroyed after the
  // sensor.
  CSMBusControllerDummy dummy("Dummy", vrm::CRoot::Instance());
  CImageSensorIMX343A sensor("Sensor", vrm::CRoot::Instance(), &dummy, nullptr, false);
  // The call still returns 0, the same answer as a successful computation. A caller can tell that
  // nothing was computed only from the flag and the values.
  EXPECT_EQ(sensor.ComputeQuietTime(100, false), 0u);
  EXPECT_FALSE(sensor.QuietTimeRefreshGet());
  EXPECT_EQ(sensor.QuietTimeValueGet(0), 0u);
}

// IMX353: its own bench at 0x20.

class Imx353OnBoardA4 : public Imx353 {
 protected:
  // The board is fixed when the bench is constructed, so each board other than the default needs a
  // fixture class of its own.
  Imx353OnBoardA4() : Imx353(0xA4) {}
};

TEST_F(Imx353, TheProbesTakeAnImx353ThatAnswersWithItsMemory) {
  CImageSensor* found =
      CImageSensorIMX353::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 3);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->IDGet(), 0x353u);
  EXPECT_EQ(found->DeviceAddressGet(), 0x20);
  EXPECT_EQ(found->CameraChannelGet(), 3u);
  delete found;
  // Off board 0xA4 the slow variant's probe leaves the sensor to the IMX353's.
  EXPECT_EQ(CImageSensorIMX353T::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 3),
            nullptr);
  // The identity is still right here. A chip whose calibration memory does not report ready is
  // refused all the same.
  chip_.registers[0x3201] = 0;
  EXPECT_EQ(CImageSensorIMX353::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 3),
            nullptr);
  // The ready bit is restored first, so that the next refusal can come only from the identity, now
  // 0x343.
  chip_.registers[0x3201] = 1;
  chip_.registers[0x0001] = 0x43;
  EXPECT_EQ(CImageSensorIMX353::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 3),
            nullptr);
  chip_.present = false;
  // The counter is sampled after the earlier probes, so the comparison covers just the probe of
  // the absent chip.
  const uint32_t errors = smb_->CounterGet();
  EXPECT_EQ(CImageSensorIMX353::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 3),
            nullptr);
  EXPECT_EQ(smb_->CounterGet(), errors);  // a missing chip is not a bus error
}

TEST_F(Imx353, TheRegisterSetFollowsModuleRevisionFabAndPixelFrequency) {
  struct Case {
    uint8_t module;      // image byte 1
    // This is the high byte of the configuration number in the banner: 0x2F prints as C2F00.
    uint8_t configHigh;  // image byte 4
    // Build shifts the fab into the top two bits of register 0x0002, so it ranges from 0 to 3. On
    // ES2 the banner shows fab 3 as Y and fab 0 as N; the ES1 banners carry no such letter.
    uint8_t revision, fab;
    uint32_t pixFreq;
    const char* banner;
    const char* patch;  // the write of 0x4905, or null
  };
  // The last two rows differ only in the configuration byte. Going from 0x2F to 0x30 moves the set
  // from 3.2.2 to 2.7.2 and drops the write to 0x4905.
  const Case cases[] = {
      {0x05, 0x10, 1, 0, 1, "ZB ES1 Sensor C1000 Config FW Ver: 0.9.9, Cfg#: 0\n", nullptr},
      {0x05, 0x10, 2, 3, 1, "ZBY ES2 Sensor C1000 Config FW Ver: 3.4.0, Cfg#: 0\n", "W 4905 4C"},
      {0x05, 0x10, 2, 0, 0, "ZBN 198 ES2 Sensor C1000 Config FW Ver: 3.4.2, Cfg#: 0\n",
       "W 4905 40"},
      {0x1A, 0x10, 1, 3, 1, "ZH ES1 Sensor C1000 Config FW Ver: 16.0.0, Cfg#: 0\n", nullptr},
      {0x1A, 0x2F, 2, 0, 1, "ZHN ES2 Sensor C2F00 Config FW Ver: 3.2.0, Cfg#: 0\n", "W 4905 44"},
      {0x1A, 0x2F, 2, 3, 0, "ZHY ES2 Sensor C2F00 Config FW Ver: 3.2.2, Cfg#: 0\n", "W 4905 51"},
      {0x1A, 0x30, 2, 3, 0, "ZHY ES2 Sensor C3000 Config FW Ver: 2.7.2, Cfg#: 0\n", nullptr},
  };
  for (const Case& c : cases) {
    // The image must be changed before Build, which runs ModuleInfoGet on it.
    module_.bytes[1] = c.module;
    module_.bytes[4] = c.configHigh;
    CImageSensorIMX353* sensor = Build(c.revision, c.fab, c.pixFreq);
    sensor->InitSettingsSet(0);
    const std::vector<std::string> wire = chip_.Take();
    const std::string log = vrm::CNativeRig::LogTake();
    EXPECT_THAT(log, HasSubstr(c.banner));
    if (c.patch != nullptr) {
      EXPECT_THAT(wire, Contains(c.patch)) << c.banner;
    } else {
      // A null patch means the register must not be written at all, whatever the value.
      EXPECT_THAT(WritesTo(wire, "4905"), IsEmpty()) << c.banner;
    }
    // The "_198" lists carry the 792 MHz clock's multiplier.
    EXPECT_THAT(wire, Contains(c.pixFreq == 1 || c.revision == 1 ? "W 0307 A7" : "W 0307 A5"));
    // 0x0551/0x0552 take the low byte of the family's first link-tuning value.
    EXPECT_THAT(wire, Contains(c.module == 0x1A ? "W 0551 10" : "W 0551 02"));
  }
}

TEST_F(Imx353, TheTenthModeHasNoListInTheZhSets) {
  CImageSensorIMX353* sensor = Build(2, 0);
  EXPECT_EQ(sensor->ConfigSet(9), 0);
  Drain();
  const std::vector<std::string> wire = chip_.Take();
  EXPECT_THAT(wire, Contains("W 017A 0B D0"));  // 6048 rows read out as two of 3024
  EXPECT_EQ(sensor->IsSifrOnGet(9), 1);
  // Build deletes the previous driver, so the old pointer is dead after the next line and has to
  // be reassigned.
  module_.bytes[1] = 0x1A;
  sensor = Build(2, 0);
  // A mode without a list is refused with 1.
  EXPECT_EQ(sensor->ConfigSet(9), 1);
  EXPECT_THAT(chip_.Take(), IsEmpty());
  EXPECT_EQ(sensor->ConfigGet(10), nullptr);
}

TEST_F(Imx353, TheLinkBytesAreSetOnceAndAppliedByTheNextRegisterSet) {
  CImageSensorIMX353* sensor = Build(2, 0);
  // 0xFF marks both bytes as not set yet. The first register set replaces it with 1.
  EXPECT_EQ(sensor->LinkUpdateByteGet(), 0xFF);
  EXPECT_EQ(sensor->AlpmByteGet(), 0xFF);
  sensor->InitSettingsSet(0);
  std::vector<std::string> wire = chip_.Take();
  EXPECT_THAT(wire, Contains("W 0525 01"));
  EXPECT_THAT(wire, Contains("W 0550 01"));
  EXPECT_THAT(wire, Contains("W 0528 79 68"));  // 31080
  EXPECT_EQ(sensor->LinkUpdateByteGet(), 1);
  EXPECT_EQ(sensor->AlpmByteGet(), 1);

  // Idle: only recorded. "ALPM disable" writes 0 and no rate at the next register set.
  EXPECT_EQ(sensor->MipiFreqConfigSet(0xFFFF), 0);
  EXPECT_THAT(chip_.Take(), IsEmpty());
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("DEBUG Override: ALPM disable\n"));
  sensor->InitSettingsSet(0);
  wire = chip_.Take();
  EXPECT_THAT(wire, Contains("W 0550 00"));
  EXPECT_THAT(WritesTo(wire, "0528"), IsEmpty());

  // Refused: 4 to 0x1000 and 0x8000 to 0xFFFE. Raw words: 0x1001 to 0x7FFF.
  for (uint32_t refused : {4u, 0x1000u, 0x8000u, 0xFFFEu}) {
    EXPECT_EQ(sensor->MipiFreqConfigSet(refused), 1) << refused;
  }
  // The refused values left the byte at the 0 that 0xFFFF had stored.
  EXPECT_EQ(sensor->AlpmByteGet(), 0);
  EXPECT_EQ(sensor->MipiFreqConfigSet(0x1001), 0);
  // A raw word counts in steps of 200 kHz: 0x1001 is 4097, and 4097 x 200000 is 819400000.
  // Accepting it also turns the power-management byte back on.
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("frequency (Hz): 819400000\n"));
  EXPECT_EQ(sensor->AlpmByteGet(), 1);
  EXPECT_EQ(sensor->LinkRateOverrideGet(), 0x1001u);
  EXPECT_EQ(sensor->LpdpFreqGet(0), 0x1001ull * 200000);  // an index above 3: the override
  sensor->InitSettingsSet(0);
  EXPECT_THAT(chip_.Take(), Contains("W 0528 10 01"));

  // Streaming: queued and triggered at once.
  sensor->StreamingStart();
  chip_.Take();
  EXPECT_EQ(sensor->MipiFreqConfigSet(2), 0);
  // While streaming, the writes go through the queue, so they show on the wire only after it has
  // drained.
  Drain();
  wire = chip_.Take();
  EXPECT_THAT(wire, Contains("W 0528 75 44"));  // 30020
  EXPECT_THAT(wire, Contains("W 0525 01"));
  EXPECT_THAT(wire, Contains("W 0550 01"));
  // Choosing entry 2 does not change what entry 1 reports. The product, 3050000000, fits an
  // unsigned 32-bit integer but not a signed one, hence the u suffix.
  EXPECT_EQ(sensor->MipiFreqGet(1), 30500u * 100000);
}

TEST_F(Imx353, AnEntryPastTheLinkTableAnswersTheStoredOverride) {
  CImageSensorIMX353* sensor = Build(2, 0);
  // 4 is the first index past the table and 0x10000 the first value beyond 16 bits. No override
  // has been stored on this new driver, so the answer is 0.
  for (uint32_t entry : {4u, 0x8000u, 0xFFFFu, 0x10000u}) {
    EXPECT_EQ(sensor->MipiFreqGet(entry), 0u) << entry;
    EXPECT_EQ(sensor->LpdpFreqGet(entry), 0u) << entry;
  }
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("MipiFreqGet: Invalid out of bound index 4\n"));
  // Index 3 is the last valid entry. At 200 kHz per step it comes to 5990000000, which needs 64
  // bits.
  EXPECT_EQ(sensor->LpdpFreqGet(3), 29950ull * 200000);
}

TEST_F(Imx353, TheReadoutGeometryOfASecondSiliconZbModuleIsAnnouncedPerMode) {
  CImageSensorIMX353* sensor = Build(2, 3);
  // Build has already run this once and thrown the log away, so it is run again to capture the
  // announcements.
  sensor->ModuleInfoGet();
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_EQ(Count(log, "SENSOR_REV: sensorFabID: 0x3, num: "), 10);
  EXPECT_THAT(log, HasSubstr("num: 0x9\n"));
  // Mode 9's values: the whole array at double height.
  const uint16_t* geometry = sensor->ReadoutGeometryGet();
  // The geometry is a flat array with ten 16-bit words per mode, so word 6 of mode 9 is at index
  // 96.
  EXPECT_EQ(geometry[9 * 10 + 6], 4224);  // 0x0178
  EXPECT_EQ(geometry[9 * 10 + 7], 6048);  // 0x017A
  sensor = Build(2, 0, 0);
  sensor->ModuleInfoGet();
  EXPECT_EQ(Count(vrm::CNativeRig::LogTake(), "GetRegisterValues: ZBN_198: num: "), 10);
}

TEST_F(Imx353, TheDefectTableDependsOnTheModulesProject) {
  for (uint8_t project : {0x18, 0x19}) {
    module_.bytes[1] = project;
    CImageSensorIMX353* sensor = Build(2, 0);
    // Project 0x18 has a defect list and 0x19 has none. The cast to int makes a failure print a
    // number instead of a character.
    EXPECT_EQ(sensor->DefectListGet() != nullptr, project == 0x18) << int{project};
  }
}

TEST_F(Imx353, QuietTimeByModeAndItsWrite) {
  // Rows 324-2699 from start row 324: R = 2375.
  struct Case {
    uint32_t mode;
    uint32_t quiet;
  };
  // Worked results: mode 4 gives 1187 + 132 = 1319, rounded down to 1316; mode 5 gives 2515,
  // rounded down to 2512; mode 2 gives 2448. Mode 4 halves the rows here, whereas the IMX343A's
  // mode 4 does not.
  for (const Case& c :
       {Case{4, (2375 / 2 + 132) & ~3u}, Case{5, (2375 + 140) & ~3u}, Case{2, (2375 + 73) & ~1u}}) {
    CImageSensorIMX353* sensor = Build(2, 0);
    sensor->ConfigSet(c.mode);
    sensor->ReadOutSizeSet(false, 0, 0, 0, 0, 0, false);
    Drain();
    chip_.Take();
    // Nothing computes them until asked: the stored values are written as they are.
    EXPECT_EQ(sensor->QuietTimeValueGet(0), 0u);
    EXPECT_EQ(sensor->ComputeQuietTime(0, false), 0u);
    EXPECT_EQ(sensor->QuietTimeValueGet(0), c.quiet) << c.mode;
    sensor->UpdateQuietTime();
    Drain();
    char line[32];
    std::snprintf(line, sizeof line, "W 0369 00 %02X %02X", c.quiet >> 8, c.quiet & 0xFF);
    EXPECT_THAT(chip_.Take(), Contains(line));
    sensor->UpdateQuietTime();
    Drain();
    EXPECT_THAT(chip_.Take(), IsEmpty());  // written once
  }
}

TEST_F(Imx353, AnswersThatDifferFromTheImx343s) {
  CImageSensorIMX353* sensor = Build(2, 0);
  sCImageSensorInfo info{};
  ASSERT_EQ(sensor->InfoGet(&info), 0);
  EXPECT_EQ(info.deviceAddress, 0x20);
  EXPECT_EQ(info.driverWords[1], 0x0100);
  // Thumbnails of the mode asked for, not halved; the non-image data with a factor of 2.
  uint64_t width = 0;
  uint64_t height = 0;
  sensor->ThumbnailGet(3, nullptr, nullptr, &width, &height);
  EXPECT_EQ(width, 2112u / 8);
  // The division truncates: 1188 / 8 is 148.5, and 148 is expected.
  EXPECT_EQ(height, 1188u / 8);
  // 528 x 756 is the 4224 x 6048 readout of mode 9 divided by 8 each way. Mode 0 reports no such
  // data.
  EXPECT_EQ(sensor->NonImageDataMaxSizeGet(9), uint64_t{528} * 756 * 2);
  EXPECT_EQ(sensor->NonImageDataMaxSizeGet(0), 0u);
  EXPECT_EQ(sensor->SensorHsOutputLevelSet(201), 1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("Sensor ERROR: LPDP Illegal Set Output Level: 201 mV\n"));
  // The 792 MHz table's double-height modes.
  sensor->PixFreqConfigSet(0);
  // The new pixel frequency selects the other configuration table at once, without rebuilding the
  // driver. 6048 is 2 x 3024 and 4752 is 2 x 2376.
  EXPECT_EQ(sensor->ConfigGet(6)->height, 6048);
  EXPECT_EQ(sensor->ConfigGet(7)->height, 4752);
  EXPECT_EQ(sensor->ConfigGet(9)->pixelRate, 792000000u);
}

TEST_F(Imx353OnBoardA4, TheSlowVariantKeepsItsModeAndSendsTheBoardList) {
  CImageSensor* found =
      CImageSensorIMX353T::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0);
  ASSERT_NE(found, nullptr);
  delete found;
  // Build keeps the driver in a CImageSensorIMX353 pointer, so a type passed here has to derive
  // from that class.
  auto* sensor = Build<CImageSensorIMX353T>(2, 0, 0);
  EXPECT_EQ(sensor->ConfigSet(3), 0);
  Drain();
  const std::vector<std::string> wire = chip_.Take();
  // 0x4540 is 17728. The register gets twice the line length, while the record below keeps the
  // single 8864.
  EXPECT_THAT(wire, Contains("W 015A 45 40"));  // twice 8864, after the register set
  EXPECT_THAT(wire, Contains("W 0511 81"));
  EXPECT_THAT(wire, Contains("W 0178 08 40"));  // the IMX353's output size for mode 3
  const sCImageSensorConfig* record = sensor->ConfigGet(3);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->lineLength, 8864);
  EXPECT_EQ(sensor->ConfigGet(9), nullptr);
  // ConfigSet(3) reported success and sent its registers, yet the current mode still reads 0, so
  // it cannot be used to find out what was last sent.
  EXPECT_EQ(sensor->CurrentConfigGet(), 0);  // the current mode stays as it was
  EXPECT_EQ(sensor->LinkUpdateByteGet(), 1);
}

TEST_F(Imx353, TheProbeTablesTryTheMembersInTheirPlaces) {
  EXPECT_EQ(_sensorArray[0].IsAttached, &CImageSensorIMX343::IsAttached);
  // The order matters: off board 0xA4 the IMX353T probe returns null, and the chip is left for the
  // IMX353 entry after it.
  EXPECT_EQ(_sensorArray[2].IsAttached, &CImageSensorIMX353T::IsAttached);
  EXPECT_EQ(_sensorArray[3].IsAttached, &CImageSensorIMX353::IsAttached);
  EXPECT_EQ(_sensorArray[3].Create, &CSensorTuningParamIMX353::Create);
  EXPECT_EQ(_sensorArrayKq57Wide[0].IsAttached, &CImageSensorIMX343A::IsAttached);
  // The IMX343A has no tuning class of its own in this table and shares the IMX343's.
  EXPECT_EQ(_sensorArrayKq57Wide[0].Create, &CSensorTuningParamIMX343::Create);
  EXPECT_EQ(_sensorArrayKq57Wide[1].IsAttached, nullptr);
  CSensorTuningParam* tuning = _sensorArray[3].Create("SensorTuning", vrm::CRoot::Instance());
  EXPECT_EQ(tuning->IDGet(), 0x353u);
  EXPECT_EQ(tuning->LuxCalcParams()->calibration, 674u);             // the IMX343's
  EXPECT_EQ(tuning->BCFPurpleFringeCoeffGet()->kernel[1][2][2], 4);  // off board 162
  delete tuning;
}

class Imx353OnBoard162 : public Imx353 {
 protected:
  // This board number is decimal, unlike the hexadecimal 0xA4 of the other fixture: 162 is 0xA2.
  Imx353OnBoard162() : Imx353(162) {}
};

TEST_F(Imx353OnBoard162, TheTuningHasItsOwnKernelsAndFocusStatisticsOnBoard162) {
  CSensorTuningParam* tuning =
      CSensorTuningParamIMX353::Create("SensorTuning", vrm::CRoot::Instance());
  const sBCFPurpleFringeCoeff* fringe = tuning->BCFPurpleFringeCoeffGet();
  EXPECT_EQ(fringe->kernel[1][2][2], 0);
  EXPECT_EQ(fringe->kernel[2][2][2], 12);
  EXPECT_EQ(fringe->kernel[2][0][2], -3);
  // The board's focus-statistics record starts as BT.709 and is shared class-wide, apart from
  // the generic one.
  sAfStatsConfig* config = tuning->GetAfStatsConfig();
  // The coefficients are fractions of 16384: 0.2126 x 16384 is about 3483 and 0.7152 x 16384 about
  // 11718.
  EXPECT_EQ(config->bayer2Y[0], 3483);
  EXPECT_EQ(config->bayer2Y[1], 11718);
  CSensorTuningParam generic("Generic", vrm::CRoot::Instance());
  EXPECT_NE(config, generic.GetAfStatsConfig());
  const int16_t r = 100;
  // A null pointer leaves its coefficient alone, so only the first one changes and 11718 stays.
  tuning->SetAfStatsConfigBayer2YCoeff(&r, nullptr, nullptr);
  // Creating a second object neither copies the record nor resets it: the changed 100 is still
  // there afterwards.
  CSensorTuningParam* other =
      CSensorTuningParamIMX353::Create("SensorTuning", vrm::CRoot::Instance());
  EXPECT_EQ(other->GetAfStatsConfig(), config);
  EXPECT_EQ(config->bayer2Y[0], 100);
  EXPECT_EQ(config->bayer2Y[1], 11718);
  EXPECT_EQ(generic.GetAfStatsConfig()->bayer2Y[0], 3483);
  const int16_t back = 3483;
  // The record outlives the objects that use it, so the original value is put back for later tests
  // in the same process.
  tuning->SetAfStatsConfigBayer2YCoeff(&back, nullptr, nullptr);
  delete other;
  delete tuning;
}

}  // namespace
}  // namespace irisk
