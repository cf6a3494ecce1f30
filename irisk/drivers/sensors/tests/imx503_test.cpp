// The IMX503 driver and its split phase detection against the SMBus controller on the simulator's
// master model, with a recording register chip at the sensor's address: probe, start-up lists,
// the readout window with its quiet time, the bit-packed defect list, test patterns, the override
// commands, and the luminance stream's window, size and switching.

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "base/address.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/board/probe_tables.h"
#include "irisk/drivers/sensors/CImageSensorIMX403.h"
#include "irisk/drivers/sensors/CImageSensorIMX503.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX503.h"
#include "irisk/drivers/sensors/tests/imx403_fixture.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::IsSupersetOf;
using testing::Not;

/// A module memory of 8192 bytes behind the header of the board's module data.
struct Imx503Image {
  static constexpr uint32_t kBytes = 8192;
  // bytes points into this object's own raw array, so an image is handed on by reference; a copy
  // would still write into the first one's memory. The array is zeroed by its member initialiser
  // before this body runs, so what is not set here reads as 0.
  Imx503Image() {
    auto* header = reinterpret_cast<sSensorModuleDeviceData*>(raw);
    header->sensorId = CImageSensorIMX503::kSensorId;
    header->present = 1;
    header->length = kBytes;
    bytes = raw + offsetof(sSensorModuleDeviceData, bytes);
    bytes[0] = 0x01;
  }
  const sSensorModuleDeviceData* data() const {
    return reinterpret_cast<const sSensorModuleDeviceData*>(raw);
  }
  // Appends the low count bits of value, highest first, and leaves bit just past them for the next
  // call. Bits are only ORed in, so the target must still be zero. With bit = 6, value = 5 and
  // count = 3, byte 0 gains 0x02, byte 1 gains 0x80, and bit ends at 9.
  void Bits(uint32_t& bit, uint32_t value, uint32_t count) {
    for (uint32_t i = count; i-- > 0;) {
      bytes[bit / 8] = static_cast<uint8_t>(bytes[bit / 8] | ((value >> i) & 1) << (7 - bit % 8));
      ++bit;
    }
  }
  alignas(8) uint8_t raw[sizeof(sSensorModuleDeviceData) + kBytes] = {};
  uint8_t* bytes;
};

// Puts an IMX503 on the IMX403's bench: Make gives a sensor with its module read, At goes on to
// configure a mode. Both throw away the traffic and log they caused, so a test sees only what it
// triggers itself.
class Imx503 : public Imx403Bench {
 protected:
  // Only the high identity byte is changed. The probe logs 0503, so the 03 at 0x0001 is already
  // there from the base fixture.
  Imx503() { chip_.registers[0x0000] = 0x05; }
  // Release comes first because sensor_ is about to be overwritten. The chip's registers are set
  // before the sensor exists, so whatever it reads while being set up already sees the wanted
  // variant.
  CImageSensorIMX503* Make(const Imx503Image& module, uint8_t variant = 0) {
    Release();
    chip_.registers[0x0008] = 2;
    chip_.registers[0x0002] = variant;
    auto* sensor = new CImageSensorIMX503("Sensor", vrm::CRoot::Instance(), smb_, module.data());
    sensor_ = sensor;
    sensor->CameraChannelSet(0);
    sensor->ModuleInfoGet();
    chip_.Take();
    vrm::CNativeRig::LogTake();
    return sensor;
  }
  // Drain must come before the two Takes: ConfigSet's queued writes would otherwise reach the wire
  // later and show up in the test's own expectations.
  CImageSensorIMX503* At(uint32_t mode) {
    auto* sensor = Make(image_);
    sensor->ConfigSet(mode);
    Drain();
    chip_.Take();
    vrm::CNativeRig::LogTake();
    return sensor;
  }
  Imx503Image image_;
};

// An identity of zero is not enough by itself: the probe writes 1 to 0x0510, reads it back, and
// writes 0 again. The sensor is accepted only if the 1 came back.
TEST_F(Imx503, TheProbeTakesItsIdentityOrAZeroOneThatItsLinkBlockConfirms) {
  CImageSensor* found =
      CImageSensorIMX503::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->IDGet(), 0x503u);
  EXPECT_EQ(found->NVMDataSizeGet(), 8192u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("IMX503::IsAttached : SensorID(at 0000): 0503  LINE:762\n"));
  delete found;
  chip_.Take();
  chip_.registers[0x0000] = 0;
  chip_.registers[0x0001] = 0;
  found = CImageSensorIMX503::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0);
  EXPECT_NE(found, nullptr);
  EXPECT_THAT(chip_.Take(), IsSupersetOf({"R 0000 00 00", "W 0510 01", "R 0510 01", "W 0510 00"}));
  delete found;
  // Only 0x0510 is overridden, and the identity still reads as zero, so the refusal can come from
  // nothing but the failed read-back.
  chip_.readHook = [this](uint16_t reg) {
    return reg == 0x0510 ? uint8_t{0} : chip_.registers[reg];
  };
  EXPECT_EQ(CImageSensorIMX503::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0),
            nullptr);
  chip_.readHook = nullptr;
  // The high byte is still 0 from above, so the identity is now 0x0004. That is neither 0x0503 nor
  // zero, and it is refused although the link block would answer again.
  chip_.registers[0x0001] = 0x04;
  EXPECT_EQ(CImageSensorIMX503::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0),
            nullptr);
  // First in the wide tables, ahead of the IMX403.
  for (const sSensorProbe* table : {_sensorArrayWq218Wide, _sensorArrayKq8xWide}) {
    EXPECT_EQ(table[0].IsAttached, &CImageSensorIMX503::IsAttached);
    EXPECT_EQ(table[0].Create, &CSensorTuningParamIMX503::Create);
    EXPECT_EQ(table[1].IsAttached, &CImageSensorIMX403::IsAttached);
  }
  CSensorTuningParam* tuning = CSensorTuningParamIMX503::Create("SensorTuning", nullptr);
  EXPECT_EQ(tuning->IDGet(), 0x503u);
  EXPECT_EQ(tuning->BCFPurpleFringeCoeffGet()->kernel[2][2][2], 12);
  delete tuning;
}

// Checks the start-up by counting bytes written into register ranges rather than by listing them.
// The two variants split the same total differently: 453 + 126 and 457 + 122 are both 579.
TEST_F(Imx503, StartUpSendsTheCommonListsThenTheVariantsTables) {
  struct Case {
    uint8_t variant;
    const char* banner;
    uint16_t common;
    uint32_t commonPairs;
    uint32_t modePairs;
  };
  for (const Case& c :
       {Case{0x00, "IMX503 TN Sensor C0000 Config FW Ver: 16.0.0, Cfg#: 1\n", 0x4000, 453, 126},
        Case{0x40, "IMX503 TY Sensor C0000 Config FW Ver: 16.0.0, Cfg#: 1\n", 0x4400, 457, 122}}) {
    CImageSensorIMX503* sensor = Make(image_, c.variant);
    EXPECT_EQ(sensor->ConfigSet(13), 0);  // mode 13 takes list 1
    Drain();
    EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr(c.banner));
    size_t common = 0;
    size_t mode = 0;
    size_t first = 0;
    // A burst is one transaction with many bytes, so each byte is counted at its own address, the
    // start register plus its index. Reads are skipped. A register written twice counts twice, so
    // the exact totals also catch repeated writes.
    for (const RecordingChip::Transaction& t : chip_.log) {
      for (size_t i = 0; !t.read && i < t.bytes.size(); ++i) {
        const uint32_t reg = t.reg + i;
        common += reg >= c.common && reg < c.common + c.commonPairs ? 1 : 0;
        mode += reg >= 0x3A00 && reg < 0x3B00 ? 1 : 0;
        // The range runs from 0x4800 up to, but not including, 0x4AC6, which is 710 addresses. The
        // lists write 482 of them, so the range is wider than the expected count.
        first += reg >= 0x4800 && reg < 0x4800 + 0x100 + 454 ? 1 : 0;
      }
    }
    EXPECT_EQ(common, c.commonPairs);
    EXPECT_EQ(mode, c.modePairs - 8);  // less frame length, line length and output size
    EXPECT_EQ(first, 31u + 451u);      // both start-up lists after their access codes
    const std::vector<std::string> wire = chip_.Take();
    // IsSupersetOf ignores order, so these lines show that the writes happen, not when.
    EXPECT_THAT(wire, IsSupersetOf({"W 30EB 05", "W 0103 04", "W D60E 01", "W 0551 02",
                                    "W 0525 01 01", "W 0550 01", "W 0528 A7 F8", "W 0156 1E 2C",
                                    "W 7F26 01", "W 7F25 07"}));
  }
}

TEST_F(Imx503, TheFullReadoutOfEachKindOfMode) {
  struct Case {
    uint32_t mode;
    const char* rows;
    const char* crop;
  };
  // Each row burst holds a first and last row as 16-bit numbers, sent twice. Mode 19 reads rows 0
  // to 0x18CF, 6352 in all; mode 0 reads 0 to 0x0C67, 3176; mode 15 reads 0x0180 to 0x0AE7, that
  // is 384 to 2791 or 2408 rows, with a crop of 12.
  for (const Case& c : {Case{19, "W 0160 00 00 18 CF 00 00 18 CF", "W 0176 00 00"},
                        Case{0, "W 0160 00 00 0C 67 00 00 0C 67", "W 0176 00 00"},
                        Case{15, "W 0160 01 80 0A E7 01 80 0A E7", "W 0176 00 0C"}}) {
    // Each mode gets a new sensor, so no window sent for one case can affect what the next one
    // sends.
    CImageSensorIMX503* sensor = Make(image_);
    sensor->ConfigSet(c.mode);
    Drain();
    EXPECT_THAT(chip_.Take(), IsSupersetOf({c.rows, c.crop})) << c.mode;
  }
}

TEST_F(Imx503, TheQuietTimeGoesOutWithTheWindow) {
  CImageSensorIMX503* sensor = At(0);
  // 3176 is mode 0's full row count. The call returns 0 and queues its two bursts, which is why
  // Drain follows. The last value sent, 0x0D68, is 3432, or 3176 + 256.
  EXPECT_EQ(sensor->ComputeQuietTime(3176, false), 0u);
  Drain();
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 03B1 00 00 04 00 00 00 D4", "W 03C1 00 00 04 00 00 0D 68"));
  // A window: its rows, then the two bursts for its height, in one frame.
  sensor->ReadOutSizeSet(true, 0, 0, 0, 1999, 2000, false);
  // The rows sent are 0 to 0x07D7, 2008 of them: the 2000 asked for and eight more. That is the
  // 2008 in the sums below. q2 = 592 goes out as 0x0250, and r = 2592 goes out with 256 added, as
  // 0x0B20 = 2848.
  Drain();
  // d = 3176 - 2008 = 1168: q2 = 584 + 8, r = 584 + 2008.
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 017A 07 D0", "W 0164 00 00 07 D7", "W 03B1 00 00 04 00 00 00 D4",
                          "W 03C1 00 02 50 00 00 0B 20"));
  // The same window sends nothing but the crop register.
  sensor->ReadOutSizeSet(true, 0, 0, 0, 1999, 2000, false);
  Drain();
  EXPECT_THAT(chip_.Take(), IsEmpty());
}

// Builds two defect groups by hand and checks how each entry grows into pixels: one entry of the
// first gives four, and two entries of the second give two each, so eight in all.
TEST_F(Imx503, TheDefectGroupsAddTheirPatterns) {
  Imx503Image module;
  module.bytes[5313] = 1;  // a column of four
  module.bytes[5316] = 2;  // pairs six apart, by the entry's low bit
  uint32_t bit = 5323 * 8;
  // The column plus 8 sits above bit 12 and the row plus 36 below it. This entry therefore stands
  // for column 10, row 20, and the pattern adds rows 21 to 23.
  module.Bits(bit, (10 + 8) << 12 | (20 + 36), 25);
  // The next group starts on a whole byte. The first entry ends at bit 42609, which rounds up to
  // 42616, byte 5327. Inside a group the entries follow each other without padding, as the two
  // 26-bit ones do.
  bit = (bit + 7) / 8 * 8;
  module.Bits(bit, (50 + 8) << 12 | (101 + 36), 26);  // odd: the column six on
  module.Bits(bit, (60 + 8) << 12 | (200 + 36), 26);  // even: the row six on
  CImageSensorIMX503* sensor = Make(module);
  sCImageSensorStaticDefecTableInfo info{};
  uint32_t count = 0;
  sCIspStaticDPCData dpc[16] = {};
  sensor->StaticDefectTableGet(0, &info, &count, dpc);
  // Fatal on purpose: the loop below indexes dpc, which has 16 entries, by this count.
  ASSERT_EQ(count, 8u);
  std::vector<std::pair<int, int>> pixels;
  for (uint32_t i = 0; i < count; ++i) {
    pixels.emplace_back(dpc[i].row, dpc[i].column);
  }
  EXPECT_THAT(pixels, ElementsAre(std::pair{20, 10}, std::pair{21, 10}, std::pair{22, 10},
                                  std::pair{23, 10}, std::pair{101, 50}, std::pair{101, 56},
                                  std::pair{200, 60}, std::pair{206, 60}));
}

// The pattern registers are written before TestPatternSet returns, so the wire is taken here
// without a Drain. Pattern 13 starts by writing 0 to 0xD60E and leaves it so until it is switched
// off; pattern 10 has put it back to 1 by its last write.
TEST_F(Imx503, TheSensorsOwnTestPatterns) {
  CImageSensorIMX503* sensor = At(0);
  sensor->TestPatternSet(13, true);
  std::vector<std::string> wire = chip_.Take();
  EXPECT_EQ(wire.front(), "W D60E 00");
  EXPECT_EQ(wire.back(), "W 063C 00 01");
  EXPECT_THAT(wire, Contains("W 062A 03 FF"));
  EXPECT_EQ(sensor->TestPatternGet(), 13u);
  sensor->TestPatternSet(13, false);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0628 00 00", "W 063C 00 00", "W D60E 01", "W 0664 02 00",
                                        "W 0668 02 00"));
  // The getter gives the last pattern chosen, not whether it is on: it still answers 13 after the
  // pattern was disabled.
  EXPECT_EQ(sensor->TestPatternGet(), 13u);
  sensor->TestPatternSet(10, true);
  wire = chip_.Take();
  EXPECT_THAT(wire, Contains("W 0628 00 01 01 20 01 20 01 20 01 20"));
  EXPECT_EQ(wire.back(), "W D60E 01");
}

TEST_F(Imx503, OverrideCommandsGoOutAtTheEndOfEveryStartUp) {
  CImageSensorIMX503* sensor = At(0);
  // Each record is three words: register, value and a third that is 0 here. The fourth record is
  // all zero and ends the list, so the one for 0x4B00 behind it is not taken and the count is 3,
  // not 5.
  const uint32_t records[] = {0x4A10, 0x11, 0, 0x4A11, 0x22,   0, 0x4A20, 0x33,
                              0,      0,    0, 0,      0x4B00, 1, 0};
  const uint64_t start = base::ToAddress(records);
  sensor->SpecialFn(CImageSensorIMX503::kOverrideCommands, start, start + sizeof records, 0);
  EXPECT_EQ(sensor->OverrideCountGet(), 3u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("IMX503 overwrite cmds [3]\n"));
  // Records for neighbouring registers are joined into one burst: 0x4A10 and 0x4A11 go out
  // together, while 0x4A20 breaks the run and needs its own. They must be the last writes of the
  // start-up, or its own lists could overwrite them.
  sensor->InitSettingsSet(0);
  std::vector<std::string> wire = chip_.Take();
  ASSERT_GE(wire.size(), 2u);
  EXPECT_EQ(wire[wire.size() - 2], "W 4A10 11 22");
  EXPECT_EQ(wire.back(), "W 4A20 33");
  // No range, or less than one record: refused, the list kept.
  sensor->DbgLevelSet(10);
  sensor->SpecialFn(CImageSensorIMX503::kOverrideCommands, 0, 100, 0);
  // A record takes 12 bytes, so a range of 8 holds none. The call before it fails for its zero
  // start, since 100 bytes would be long enough.
  sensor->SpecialFn(CImageSensorIMX503::kOverrideCommands, start, start + 8, 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("invalid override data! 0 100\n"));
  EXPECT_EQ(sensor->OverrideCountGet(), 3u);
}

TEST_F(Imx503, NoThumbnailsAndTheOtherFixedAnswers) {
  CImageSensorIMX503* sensor = At(0);
  // A copy, taken before the call, so that a change made by ThumbnailSet would show in the
  // comparison.
  const sSensorStreamInfo before = sensor->StreamInfoGet(0)[1];
  sensor->ThumbnailSet(4, 4);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("Sensor: ThumbnailSet Not supported on IMX503\n"));
  EXPECT_EQ(sensor->StreamInfoGet(0)[1].width, before.width);
  EXPECT_EQ(sensor->GetMinVSizeForBracketing(), 9272u);
  EXPECT_EQ(sensor->FineIntegrationGet(19), 14480u);
  // An index without a mode is answered, not refused: 0 here and a null pointer from ConfigGet
  // below.
  EXPECT_EQ(sensor->FineIntegrationGet(21), 0u);
  EXPECT_EQ(sensor->ConfigGet(21), nullptr);
  uint32_t binned = 0;
  sensor->BinningModeSupportGet(16, &binned);
  EXPECT_EQ(binned, 3u);
  sCImageSensorInfo info{};
  sensor->InfoGet(&info);
  EXPECT_EQ(info.testPatternCount, 18u);
  EXPECT_EQ(info.firstPixel, 1u);
  // Below four lines the exposure is none at all.
  sensor->ExposureUpdate(10288 + 2200 * 3);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 014D 00 00 00"));
}

// Split phase detection.

TEST_F(Imx503, TheLuminanceStreamsWindowAndSize) {
  CImageSensorIMX503* sensor = At(0);
  // The capacity is the payload alone. The size with headers in the log, 2752560, is 110112
  // larger, which is 16 bytes for each of the 6882 packets.
  EXPECT_EQ(sensor->SplitPDConfigGet().capacity, 2642448u);
  EXPECT_EQ(sensor->GetSplitPDSize(0, true), 2642448u);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("   Luminance Interleave Rate 0x340\n\n"));
  EXPECT_THAT(log, HasSubstr("   NumberofPackets 6882\n"));
  EXPECT_THAT(log, HasSubstr("   Last Packet Size Padded 132\n"));
  EXPECT_THAT(log, HasSubstr("   Sif_InterleavedYlYrSize w hdr = 2752560\n"));
  // The window is rounded inwards, columns to steps of 16 and rows to steps of 2. Columns 100 to
  // 1099 become 112 to 1087, and rows 51 to 550 become 52 to 549. The size returned is that of the
  // rounded window.
  EXPECT_EQ(sensor->SplitPDCfgUpdate(0, 100, 51, 1000, 500),
            sensor->SplitPDConfigGet().streamBytes);
  const auto& c = sensor->SplitPDConfigGet();
  EXPECT_THAT(std::vector<uint32_t>({c.x0, c.y0, c.x1, c.y1}), ElementsAre(112, 52, 1087, 549));
  // A window narrower than one step keeps the window in force.
  sensor->SplitPDCropSet(0, 0, 4, 100);
  EXPECT_THAT(std::vector<uint32_t>({c.x0, c.y0, c.x1, c.y1}), ElementsAre(112, 52, 1087, 549));
  // The width of 2112 is already a multiple of 16, so here the window keeps its full width and
  // ends at column 2111.
  sensor = At(8);  // binned
  EXPECT_EQ(sensor->SplitPDCfgUpdate(8, 0, 0, 2112, 1188), 988416u);
  EXPECT_EQ(sensor->SplitPDConfigGet().x1, 2111u);
  EXPECT_EQ(sensor->SplitPDConfigGet().scale, 0x0101);
  // In a mode without split phase detection, the stream's entry is disabled and the integration
  // time lost is 0.
  sensor = At(7);
  EXPECT_EQ(sensor->ConfigSplitPDSupported(7), 0);
  EXPECT_EQ(sensor->StreamInfoGet(0)[3].enabled, 0);
  EXPECT_EQ(sensor->GetCITLossForSPD(7), 0u);
  sensor = At(3);  // no split line of its own: twice the line, no time lost
  EXPECT_EQ(sensor->SplitLineLengthGet(), 6656);
  EXPECT_EQ(sensor->GetCITLossForSPD(3), 0u);
}

TEST_F(Imx503, SwitchingTheLuminanceStream) {
  CImageSensorIMX503* sensor = At(0);
  // The start-up turned it off and forgot the window it sent: the next switch sends the tail
  // and the luminance block, one after that the tail only (not streaming: no disable list).
  EXPECT_EQ(sensor->SplitPDOnGet(), 0);
  sensor->SplitPDEnable(false);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0254 03", "W 0169 00", "W 05B2 03 40", "W 02A4 02 02",
                                        "W 0258 00 00 00 00 10 7F 0C 67"));
  sensor->SplitPDEnable(false);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0254 03", "W 0169 00"));
  // Both sizes already fit the rounding steps, so the window goes out as asked: 0x07CF is 1999 and
  // 0x03E7 is 999.
  sensor->SplitPDCfgUpdate(0, 0, 0, 2000, 1000);
  sensor->SplitPDEnable(true);
  Drain();
  const std::vector<std::string> wire = chip_.Take();
  EXPECT_THAT(wire, IsSupersetOf({"W 015A 1A 00", "W 0254 00", "W 0169 01", "W 05B2 01 80",
                                  "W 02A4 02 02", "W 0258 00 00 00 00 07 CF 03 E7"}));
  EXPECT_EQ(sensor->SplitPDOnGet(), 1);
  // With the stream on, the line grows from 2200 to 3328. The 0x1A00 written to 0x015A is 6656,
  // twice that.
  EXPECT_EQ(sensor->TotalHSizeSPDGet(), 3328u);
  EXPECT_EQ(sensor->TotalHSizeGet(), 3328);
  sensor->SplitPDLumiOutEnable(false);
  // The repeat is deliberate: the output is already off, so only one write to 0x0254 is expected
  // for the two calls.
  sensor->SplitPDLumiOutEnable(false);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0254 03"));
  // Only the line time goes back to 2200 here; the stream itself is turned off later, by
  // StreamingStop.
  sensor->SplitPDLineTimeUpdate(false);
  EXPECT_EQ(sensor->TotalHSizeGet(), 2200);
  sensor->StreamingStart();
  chip_.Take();
  sensor->StreamingStop();  // turns it off first
  Drain();
  EXPECT_EQ(sensor->SplitPDOnGet(), 0);
  EXPECT_THAT(chip_.Take(), Contains("W 0100 00"));
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

// The whole image is filled in before Make, because Make is what reads the module. The 0xFE in
// byte 0 replaces the 0x01 that the image's constructor put there.
TEST_F(Imx503, ASectionedModuleMemoryGivesTheModulesBuildInformation) {
  Imx503Image module;
  uint8_t* m = module.bytes;
  m[0] = 0xFE;  // the newer layout
  m[1] = 0x00;
  m[2] = 4;  // a revision-4 header at the image's start: module 0x31, variant 1
  m[4] = 0x31;
  m[6] = 1;
  m[9] = 0x00;
  m[10] = 0x04;  // the build information at 0x400
  // Bytes 9 and 10 of the header give this offset low byte first: 0x00 and 0x04 make 0x0400. The
  // module and variant numbers from the header are repeated inside the block.
  uint8_t* build = m + 0x400;
  build[0] = 0x15;
  build[2] = 0x31;
  build[4] = 1;
  build[6] = 0x40;   // camera build
  build[7] = 0x02;   // configuration
  build[28] = 0x60;  // lens 3
  CImageSensorIMX503* sensor = Make(module);
  ASSERT_NE(sensor->DualCameraParserGet(), nullptr);
  sCImageSensorInfo info{};
  sensor->InfoGet(&info);
  // The camera build is the high byte and the configuration the low one: 0x40 and 0x02 make
  // 0x4002. The lens is the top three bits of its byte, so 0x60 gives 3.
  EXPECT_EQ(info.module.buildConfig, 0x4002);
  EXPECT_EQ(info.module.lensId, 3);
  EXPECT_EQ(info.module.moduleBuild, 0x40);
}

}  // namespace
}  // namespace irisk
