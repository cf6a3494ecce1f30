// The IMX356 and IMX356A drivers on the members' bench at 0x20: probes, the register sets by fab
// and pixel frequency, margins and aligned readout windows, temperature, link rates, and the
// IMX356A's register sets, link training, derived defect pixels and lens-shading grids.

#include <gmock/gmock.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/board/probe_tables.h"
#include "irisk/drivers/sensors/CImageSensorIMX356.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX356.h"
#include "irisk/drivers/sensors/CStaticDefectTable.h"
#include "irisk/drivers/sensors/tests/imx353_fixture.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::Contains;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// Vertical-blank margin callback that reports no time left, so that a window written under it
// misses its latch.
uint32_t NoTimeLeft(void*, eDeviceI2CUpdateType) { return 0; }

// Matches the start of a transaction, not every register it covers: "W 0124 0C 00" also fills
// 0x0125, yet asking for 0125 gives false. Ask for the register that begins the run.
bool Wrote(const std::vector<std::string>& wire, const std::string& reg) {
  for (const std::string& line : wire) {
    if (line.rfind("W " + reg, 0) == 0) {
      return true;
    }
  }
  return false;
}

// Puts an IMX356 on the bench shared with the IMX353: low identity byte 0x56, expected id 0x356.
// The first two module bytes select the new memory layout and must be in place before Build reads
// the module.
class Imx356 : public Imx353 {
 protected:
  Imx356() : Imx353(0, 0x56, 0x356) {
    module_.bytes[0] = 0xFE;
    module_.bytes[1] = 0x00;
  }

  /// An IMX356 (or IMX356A) of fab `fab` configured for `mode`.
  template <typename Sensor = CImageSensorIMX356>
  Sensor* Configured(uint32_t mode, uint8_t fab = 0, uint32_t pixFreq = 1) {
    // Build and ConfigSet leave the writes in the chip's log after the drain. A test that looks at
    // later traffic alone has to call Take first.
    Sensor* sensor = Build<Sensor>(2, fab, pixFreq);
    sensor->ConfigSet(mode);
    Drain();
    return sensor;
  }

  /// The AUX bridge idle with a good transaction and the lane status it reads back.
  void BridgeAnswers(std::initializer_list<uint8_t> laneStatus) {
    // The status bytes hold four bits per lane, two lanes to a byte, and are copied to 0x05F0
    // onwards.
    chip_.registers[0x05E8] = 1;
    chip_.registers[0x05E4] = 1;
    std::copy(laneStatus.begin(), laneStatus.end(), chip_.registers.begin() + 0x05F0);
    chip_.registers[0x05C4] = 0x4D;
  }
};

TEST_F(Imx356, TheProbeTakesAnImx356OrAnImx353OfSensorRevisionThreeOrFour) {
  struct Case {
    uint8_t low;
    uint8_t byte52;  // the module's sensor revision in bits 2-4
    bool found;
  };
  // Bits 2-4 of 0x0C give revision 3, of 0x10 give 4 and of 0x14 give 5, which is refused. The
  // last case has an accepted revision but the wrong chip, so the revision alone does not admit a
  // sensor.
  for (const Case& c : {Case{0x56, 0x00, true}, Case{0x53, 0x0C, true}, Case{0x53, 0x10, true},
                        Case{0x53, 0x14, false}, Case{0x43, 0x0C, false}}) {
    chip_.registers[0x0001] = c.low;
    // 0x3204 is the start of the window onto the module memory, so this sets byte 52 as the probe
    // sees it.
    chip_.registers[0x3204 + 52] = c.byte52;
    CImageSensor* found =
        CImageSensorIMX356::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 1);
    EXPECT_EQ(found != nullptr, c.found) << int{c.low} << " " << int{c.byte52};
    if (found != nullptr) {
      EXPECT_EQ(found->IDGet(), 0x356u);
      EXPECT_EQ(found->CameraChannelGet(), 1u);
    }
    // The probe's result belongs to the caller; deleting the null of a refused case is harmless.
    delete found;
  }
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("IMX356: CAMPROJ : 0x14 sensor rev 0x5\n"));
  EXPECT_EQ(_sensorArray[1].IsAttached, &CImageSensorIMX356::IsAttached);
  EXPECT_EQ(_sensorArray[1].Create, &CSensorTuningParamIMX356::Create);
  EXPECT_EQ(_sensorArrayKq8xTele[0].IsAttached, &CImageSensorIMX356A::IsAttached);
  CSensorTuningParam* tuning = _sensorArray[1].Create("SensorTuning", vrm::CRoot::Instance());
  EXPECT_EQ(tuning->IDGet(), 0x356u);
  delete tuning;
}

TEST_F(Imx356, TheMarginsAndMasksOfTheModes) {
  struct Case {
    uint32_t mode;
    uint32_t margin;
    uint32_t mask;
  };
  // 0x3FFFC clears the two lowest bits and so keeps exposures to multiples of 4 lines; 0x3FFFE
  // clears one and keeps multiples of 2.
  for (const Case& c : {Case{7, 32, 0x3FFFC}, Case{3, 20, 0x3FFFC}, Case{0, 14, 0x3FFFE}}) {
    CImageSensorIMX356* sensor = Configured(c.mode);
    EXPECT_EQ(sensor->ExposureMarginGet(), c.margin) << c.mode;
    EXPECT_EQ(sensor->ExposureMaskGet(), c.mask) << c.mode;
  }
  CImageSensorIMX356* sensor = Configured(0);
  // These queries take the mode as an argument and answer for it, whatever mode the sensor is in:
  // here it is in mode 0.
  EXPECT_EQ(sensor->IsSifrOnGet(7), 1);
  EXPECT_EQ(sensor->IsSifrOnGet(9), 1);
  EXPECT_EQ(sensor->IsSifrOnGet(6), 0);
  EXPECT_EQ(sensor->FineIntegrationGet(3), 366u);
  EXPECT_EQ(sensor->FineIntegrationGet(9), 724u);
  // Index 10 is past the last mode and answers 0 instead of reading beyond the table.
  EXPECT_EQ(sensor->FineIntegrationGet(10), 0u);
  EXPECT_EQ(sensor->coarseIntLinesMinGet(5), 16u);
  EXPECT_EQ(sensor->coarseIntLinesMinGet(4), 8u);
  EXPECT_EQ(sensor->OffsetForSifrRDHeightGet(), 57u);
  // This offset has no mode argument and follows the current configuration, so a sensor in mode 7
  // is needed to see 241 in place of mode 0's 57.
  EXPECT_EQ(Configured(7)->OffsetForSifrRDHeightGet(), 241u);
  EXPECT_EQ(sensor_->ConfigGet(10), nullptr);
}

TEST_F(Imx356, TheModesReadoutWindowIsAlignedToItsRows) {
  CImageSensorIMX356* sensor = Build<CImageSensorIMX356>(2, 0);
  sensor->ConfigSet(3);
  Drain();
  std::vector<std::string> wire = chip_.Take();
  // 0x0140 is 320 and 0x0A8F is 2703. The same pair goes out twice in one run, to 0x0160 and to
  // 0x0164.
  EXPECT_THAT(wire, Contains("W 0160 01 40 0A 8F 01 40 0A 8F"));  // rows 320-2703
  EXPECT_THAT(wire, Contains("W 0176 00 02"));
  // The window has 2703 - 320 + 1 = 2384 rows. Mode 3 gives 1188, which is 4 less than half of
  // them; mode 7 below gives the full 2384.
  EXPECT_THAT(wire, Contains("W 017A 04 A4"));  // 1188
  sensor->ConfigSet(7);
  Drain();
  wire = chip_.Take();
  EXPECT_THAT(wire, Contains("W 0160 01 40 0A 8F 01 40 0A 8F"));
  EXPECT_THAT(wire, Contains("W 0176 00 00"));
  EXPECT_THAT(wire, Contains("W 017A 09 50"));  // 2384
  // Custom windows: rounded out to the mode's alignment, 16 rows in mode 4 and 4 in mode 0.
  struct Case {
    uint32_t mode;
    uint16_t first, last;
    const char* write;
  };
  // The first row is rounded down and the row after the last is rounded up. In mode 4, 322 becomes
  // 320 and 2702 becomes 2704, so the last row is 2703 (0x0A8F). In mode 0, 2698 ends at 2699
  // (0x0A8B), as 2699 rounds up to 2700; steps of 16 would have given 2703.
  for (const Case& c :
       {Case{4, 322, 2701, "W 0164 01 40 0A 8F"}, Case{0, 322, 2701, "W 0164 01 40 0A 8F"},
        Case{0, 322, 2698, "W 0164 01 40 0A 8B"}}) {
    sensor->ConfigSet(c.mode);
    sensor->ReadOutSizeSet(true, 0, 0, 0, 99, 100, false);  // another window first
    Drain();
    chip_.Take();
    sensor->ReadOutSizeSet(true, 0, 0, c.first, c.last, 1000, false);
    Drain();
    // A custom window starts its write at 0x0164, the second of the two pairs that the mode itself
    // sends from 0x0160.
    EXPECT_THAT(chip_.Take(), Contains(c.write)) << c.mode << " " << c.first << " " << c.last;
  }
  // The window also sets the quiet time for the capture core's next update.
  EXPECT_TRUE(sensor->QuietTimeRefreshGet());
}

TEST_F(Imx356, TheRegisterSetAndPatchFollowTheFab) {
  struct Case {
    uint8_t fab;
    uint32_t pixFreq;
    const char* banner;
    const char* patch;
  };
  // Fab 3 takes a patch value of its own, 4C; fabs 0 and 2 share 40. A pixel frequency of 0 adds
  // "198" to the banner. Fab 1 is unknown and has no patch.
  const Case cases[] = {
      {3, 1, "ZBPY Sensor C0000 Config FW Ver: 4.2.6, Cfg#: 0\n", "W 4905 4C"},
      {2, 0, "ZBPO 198 Sensor C0000 Config FW Ver: 4.2.7, Cfg#: 0\n", "W 4905 40"},
      {0, 1, "ZBPN Sensor C0000 Config FW Ver: 4.2.6, Cfg#: 0\n", "W 4905 40"},
      {1, 1, "Sensor ERROR: Unknown Sensor FAB ID: 0x1 n", nullptr},
  };
  for (const Case& c : cases) {
    CImageSensorIMX356* sensor = Build<CImageSensorIMX356>(2, c.fab, c.pixFreq);
    sensor->InitSettingsSet(0);
    const std::vector<std::string> wire = chip_.Take();
    EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr(c.banner));
    EXPECT_TRUE(Wrote(wire, "0307")) << c.banner;  // the ZBPN lists go out for every fab
    if (c.patch != nullptr) {
      EXPECT_THAT(wire, Contains(c.patch));
      EXPECT_THAT(wire, Contains("W D944 01 0E"));
    } else {
      // An unknown fab loses the patch alone: the lists checked above and the clock and link
      // writes below still go out.
      EXPECT_FALSE(Wrote(wire, "4905"));
    }
    // The high byte is the clock in whole MHz: 0x0C is 12.
    EXPECT_THAT(wire, Contains("W 0124 0C 00"));  // 12 MHz
    EXPECT_THAT(wire, Contains("W 0304 01"));
    EXPECT_THAT(wire, Contains("W 0551 02"));
    EXPECT_THAT(wire, Contains("W 0525 01"));
    EXPECT_THAT(wire, Contains("W 0550 01"));
    // The unset bytes are written as 1 but stay unset.
    EXPECT_EQ(sensor->LinkUpdateByteGet(), 0xFF);
    EXPECT_EQ(sensor->AlpmByteGet(), 0xFF);
  }
}

TEST_F(Imx356, LinkRatesTakeRawWordsUpTo0xFFFE) {
  CImageSensorIMX356* sensor = Build<CImageSensorIMX356>(2, 0);
  // 0x1000 is neither an index of the table nor high enough for a raw word, so it is refused with
  // 1; 0x8000 is taken as it stands.
  EXPECT_EQ(sensor->MipiFreqConfigSet(0x1000), 1);
  EXPECT_EQ(sensor->MipiFreqConfigSet(0x8000), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("frequency (Hz): 6553600000\n"));
  // One unit of the word is 200000 Hz: 32768 x 200000 = 6553600000. That does not fit in 32 bits,
  // hence the 64-bit factor.
  EXPECT_EQ(sensor->LpdpFreqGet(0), 0x8000ull * 200000);
  // "ALPM disable" leaves the index at 0xFFFF: the stored override, here none.
  EXPECT_EQ(sensor->MipiFreqConfigSet(0xFFFF), 0);
  EXPECT_EQ(sensor->LpdpFreqGet(0), 0u);
  EXPECT_EQ(sensor->MipiFreqConfigSet(1), 0);
  // With a table index selected, the argument picks the entry again: 30020 for index 2. While the
  // raw word was in force, index 0 answered with that word.
  EXPECT_EQ(sensor->LpdpFreqGet(2), 30020ull * 200000);
  // Selecting index 1 has left 30500 as the override, and this is what an index past the table
  // gets.
  EXPECT_EQ(sensor->LpdpFreqGet(4), 30500ull * 200000);  // past the table: the override
}

TEST_F(Imx356, TheTemperatureIsReadThroughTheEnableWhileIdle) {
  CImageSensorIMX356* sensor = Build<CImageSensorIMX356>(2, 0);
  chip_.registers[0x0129] = 127;
  EXPECT_FLOAT_EQ(sensor->SensorTemperatureReadGet(), 42.5f);
  // No drain is needed, since these transactions go straight to the bus. While idle the read is
  // enclosed by the enable at 0x0510, on before and off after.
  EXPECT_THAT(chip_.Take(), testing::ElementsAre("W 0510 01", "W 0128 01", "R 0129 7F", "W 0510 00",
                                                 "W 0128 01"));
  sensor->StreamingStart();
  chip_.Take();
  chip_.registers[0x0129] = 0;
  EXPECT_FLOAT_EQ(sensor->SensorTemperatureReadGet(), -10.0f);
  // While streaming the enable is left alone; the write to 0x0128 after the read stays.
  EXPECT_THAT(chip_.Take(), testing::ElementsAre("R 0129 00", "W 0128 01"));
}

TEST_F(Imx356, AWindowThatMissedTheLatchGoesAgainAndAFailedReadKeepsTheTemperature) {
  CImageSensorIMX356* sensor = Build<CImageSensorIMX356>(2, 0);
  sensor->ConfigSet(0);
  // Starts from a small window, so that the return to the full one is a real change.
  sensor->ReadOutSizeSet(true, 0, 0, 0, 99, 100, false);
  Drain();
  chip_.Take();
  smb_->RegisterVBlankMargin(NoTimeLeft, nullptr);
  sensor->ReadOutSizeSet(false, 0, 0, 0, 0, 0, false);
  // Normal timing is back before the drain. The missing write below therefore means that the
  // window was dropped, not that it was still waiting.
  smb_->RegisterVBlankMargin(nullptr, nullptr);
  Drain();
  EXPECT_FALSE(Wrote(chip_.Take(), "0160"));
  // The same request goes out now, which shows that the driver did not record the missed window as
  // applied. The full window is rows 0 to 3023 (0x0BCF).
  sensor->ReadOutSizeSet(false, 0, 0, 0, 0, 0, false);
  Drain();
  EXPECT_THAT(chip_.Take(), Contains("W 0160 00 00 0B CF 00 00 0B CF"));

  chip_.registers[0x0129] = 127;
  // This successful read supplies the value that the failed one below has to repeat.
  EXPECT_FLOAT_EQ(sensor->SensorTemperatureReadGet(), 42.5f);
  chip_.present = false;
  EXPECT_FLOAT_EQ(sensor->SensorTemperatureReadGet(), 42.5f);
}

// The IMX356A.

TEST_F(Imx356, TheTeleProbeTakesEitherIdentityWithoutAMemoryCheck) {
  chip_.registers[0x3201] = 0;  // the memory does not answer
  CImageSensor* found =
      CImageSensorIMX356A::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->IDGet(), 0x356u);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("IMX356A: IsAttached: Line:96\n"));
  EXPECT_THAT(log, HasSubstr("IMX356A: IsAttached: Line:113\n"));
  EXPECT_THAT(log, HasSubstr("IMX356A: CAMPROJ : 0x0 sensor rev 0x0\n"));
  delete found;
  chip_.registers[0x0001] = 0x43;
  EXPECT_EQ(CImageSensorIMX356A::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0),
            nullptr);
  chip_.present = false;
  const uint32_t errors = smb_->CounterGet();
  EXPECT_EQ(CImageSensorIMX356A::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0),
            nullptr);
  // A probe of an empty address leaves the error count as it found it.
  EXPECT_EQ(smb_->CounterGet(), errors);
}

TEST_F(Imx356, TheTelesRegisterSetFollowsItsFabAndAnUnknownFabSendsNone) {
  struct Case {
    uint8_t fab;
    uint32_t pixFreq;
    const char* banner;
    bool psrr;
  };
  // Of these three fabs, fab 2 alone has the writes at 0xD944. Fab 3 sends them on the IMX356 but
  // not here, so the two drivers' sets cannot be exchanged.
  for (const Case& c :
       {Case{3, 1, "ZMY Sensor C0000 Config FW Ver: 4.7.3, Cfg#: 2\n", false},
        Case{2, 0, "ZMD 198 Sensor C0000 Config FW Ver: 4.5.0, Cfg#: 2\n", true},
        Case{0, 0, "ZMN 198 Sensor C0000 Config FW Ver: 4.7.2, Cfg#: 2\n", false}}) {
    auto* sensor = Build<CImageSensorIMX356A>(2, c.fab, c.pixFreq);
    sensor->InitSettingsSet(2);
    const std::vector<std::string> wire = chip_.Take();
    EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr(c.banner));
    EXPECT_TRUE(Wrote(wire, "0307"));
    EXPECT_EQ(Wrote(wire, "D944"), c.psrr) << c.banner;
    // 0x18 is 24, twice the 12 MHz that the IMX356 is given.
    EXPECT_THAT(wire, Contains("W 0124 18 00"));  // 24 MHz
    EXPECT_THAT(wire, Contains("W 0304 02"));
  }
  auto* sensor = Build<CImageSensorIMX356A>(2, 1);
  sensor->InitSettingsSet(2);
  const std::vector<std::string> wire = chip_.Take();
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("ERROR: Unknown Sensor FAB ID: 0x1 n"));
  // Unlike the IMX356, this driver has no fallback set: an unknown fab gets none of the lists.
  EXPECT_FALSE(Wrote(wire, "0307"));
  EXPECT_FALSE(Wrote(wire, "0157"));
  // The clock and link registers do not depend on the fab and are written even so.
  for (const char* reg : {"0124", "0304", "0551", "0552", "0525", "0550", "0528", "5204"}) {
    EXPECT_TRUE(Wrote(wire, reg)) << reg;
  }
}

TEST_F(Imx356, TheTelesTrainingNeedsThreeLanesAndPollsFiveTimes) {
  auto* sensor = Configured<CImageSensorIMX356A>(0);
  // Drops the configuration's traffic, so that the count below sees the training's own reads.
  chip_.Take();
  // 0x77 is lanes 0 and 1 complete, with three bits set in each half. 0x03 lacks bit 2 for lane 2,
  // so training fails after its fifth read, and the message joins the two bytes as 0x7703.
  BridgeAnswers({0x77, 0x03, 0, 0, 0, 0});  // lane 2 without symbol lock
  EXPECT_EQ(sensor->FullLinkTraining(), 1);
  int statusReads = 0;
  for (const std::string& line : chip_.Take()) {
    statusReads += line.rfind("R 05F0", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(statusReads, 5);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("LPDP full link training had failed: 0x7703\n"));
  // Lane 3 still reads 0 and the training passes, so three complete lanes are enough.
  BridgeAnswers({0x77, 0x07, 0, 0, 0, 0});
  EXPECT_EQ(sensor->FullLinkTraining(), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("LPDP full link training passed!"));
}

TEST(Imx356ADefects, DerivedPixelsByDirection) {
  struct Case {
    uint8_t section, index, direction;
    int16_t column, row;
  };
  // All start from column 100, row 50. Sections 1, 2 and 3 step by 2, 4 and 6 pixels: direction 3
  // goes left and down, 1 right and down, 0 straight down. In section 0, index 7 of the 2 x 4
  // cluster is column 7 % 2 = 1 and row 7 / 2 = 3. Index 0 and section 4 return the start itself.
  const Case cases[] = {
      {1, 1, 3, 98, 52},  {3, 1, 0, 100, 56}, {2, 1, 1, 104, 54},
      {0, 7, 0, 101, 53}, {1, 0, 3, 100, 50}, {4, 1, 0, 100, 50},
  };
  for (const Case& c : cases) {
    int16_t column = 0;
    int16_t row = 0;
    CImageSensorIMX356A::GetDerivedDefect(c.section, c.index, c.direction, 100, 50, column, row);
    EXPECT_EQ(column, c.column) << int{c.section} << " " << int{c.index};
    EXPECT_EQ(row, c.row) << int{c.section} << " " << int{c.index};
  }
}

/// Writes `value` as `bits` bits, most significant first, from bit 7 of byte `*at`.
class BitWriter {
 public:
  // `image` is borrowed and must outlive the writer; `byte` is the offset at which writing begins.
  BitWriter(uint8_t* image, uint32_t byte) : image_(image), byte_(byte) {}
  void Put(uint32_t value, uint32_t bits) {
    // Counts from bits - 1 down to 0; testing before the decrement keeps the unsigned index from
    // wrapping. `bits` may be at most 32, the width of `value`.
    for (uint32_t i = bits; i-- > 0;) {
      if ((value >> i & 1) != 0) {
        // Sets ones but never clears a bit, so the target bytes have to be zero beforehand.
        image_[byte_] |= static_cast<uint8_t>(1 << bit_);
      }
      if (bit_ == 0) {
        bit_ = 7;
        ++byte_;
      } else {
        --bit_;
      }
    }
  }
  void NextByte() {
    // A writer already at the start of a byte stays there, so no empty byte is left between
    // entries.
    if (bit_ != 7) {
      bit_ = 7;
      ++byte_;
    }
  }

 private:
  uint8_t* image_;
  uint32_t byte_;
  int bit_ = 7;
};

TEST_F(Imx356, TheTelesDefectListAddsTheDerivedPixels) {
  // Section 0: one 2 x 4 cluster at column 100, row 50 (stored with the offsets 8 and 12);
  // section 1: one pair at column 200, row 51 in direction 3 (row 63: its low bits are 3).
  module_.bytes[0x0B00] = 1;
  module_.bytes[0x0B01] = 1;
  BitWriter writer(module_.bytes, 0x0B0B);
  // The low 12 bits are the row and the rest the column: 108 - 8 = 100 and 62 - 12 = 50. The 25
  // bits end one bit into the fourth byte, so NextByte moves on to 0x0B0F.
  writer.Put(108u << 12 | 62, 25);
  writer.NextByte();
  writer.Put(208u << 12 | 63, 27);
  auto* sensor = Build<CImageSensorIMX356A>(2, 0);
  const CDefectPixelList* list = sensor->DefectListGet();
  ASSERT_NE(list, nullptr);
  // Eight pixels of the cluster and two of the pair.
  ASSERT_EQ(list->Count(), 10u);
  EXPECT_EQ((*list)[0].row, 50);
  EXPECT_EQ((*list)[0].column, 100);
  EXPECT_TRUE(list->Contains(51, 200));
  // The pair's partner lies 2 down and 2 left of row 51, column 200. Contains takes the row first,
  // whereas GetDerivedDefect takes the column first.
  EXPECT_TRUE(list->Contains(53, 198));
  EXPECT_TRUE(list->Contains(53, 101));
  // A 16-bit count of 65535 stops at the image's end and at the list's 500 entries.
  module_.bytes[0x0B05] = 0xFF;
  module_.bytes[0x0B06] = 0xFF;
  sensor = Build<CImageSensorIMX356A>(2, 0);
  EXPECT_LE(sensor->DefectListGet()->Count(), 500u);
}

// Gives the test access to the lens-shading revision, so that each grid can be selected without a
// module image that carries it.
class Imx356AWithShading : public CImageSensorIMX356A {
 public:
  using CImageSensorIMX356A::CImageSensorIMX356A;
  void RevisionSet(uint8_t revision) { lensShadingRevision = revision; }
};

TEST_F(Imx356, TheTelesLensShadingGridFollowsItsRevision) {
  auto* sensor = Build<Imx356AWithShading>(2, 0);
  EXPECT_EQ(sensor->ModuleInfo().lscVersion, 0xFF);
  struct Case {
    uint8_t revision;
    uint8_t width, height;
    uint16_t size;
    float lastX;
  };
  // The size is four bytes per grid point: 15 x 11 x 4 = 660 and 17 x 13 x 4 = 884. An unset
  // revision, 0xFF, uses the same grid as revision 1.
  for (const Case& c :
       {Case{0xFF, 15, 11, 660, 0.99f}, Case{1, 15, 11, 660, 0.99f}, Case{2, 17, 13, 884, 0.99f}}) {
    sensor->RevisionSet(c.revision);
    uint8_t w = 0;
    uint8_t h = 0;
    uint16_t size = 0;
    sensor->PerModuleLSCInfoGet(&w, &h, &size);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(size, c.size);
    float x[17] = {};
    float y[13] = {};
    uint8_t valid = 7;
    sensor->PerModuleLSCGet(&valid, nullptr, x, y);
    EXPECT_FLOAT_EQ(x[c.width - 1], c.lastX);
    // Both grids end at 0.99, so an inner point is needed to tell them apart.
    EXPECT_FLOAT_EQ(x[3], c.width == 17 ? 0.10f : 0.20f);
    EXPECT_EQ(valid, 0);  // the grid's values come from the calibration parser
  }
  EXPECT_EQ(sensor->BlackLevelClampEnable(true), 0);
  // The clamp request is answered with 0 but sends nothing, and the grid queries before it did not
  // use the bus either.
  EXPECT_THAT(chip_.Take(), IsEmpty());
}

}  // namespace
}  // namespace irisk
