// The IMX614 driver against the SMBus controller on the simulator's model of its master block, with
// a small register-file chip of the test's own at the sensor's address.

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/address.h"
#include "irisk/abi/sensor_imx414.h"
#include "irisk/abi/sensor_imx614.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/board/probe_tables.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/nvm/CFDRSysCfgManager.h"
#include "irisk/drivers/sensors/CImageSensorIMX614.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX614.h"
#include "irisk/drivers/sensors/tests/imx414_chip.h"
#include "irisk/records/distortion_records.h"
#include "sim/devices/receivers/lpdp_receiver.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing_imx414::Chip;

// Puts the driver on the bus with a chip whose registers, memory and link status a test can set,
// then checks what the driver returns, logs and writes. A usual test calls Attach, picks a mode
// with ConfigUpdate, makes a request, calls Drain so that queued writes reach the chip, and
// compares the text lines from chip_.wire.Take with the expected ones. Take and LogTake hand over
// what has gathered since the previous take, so the order of takes inside a test is part of its
// meaning.
class Imx614 : public SmbOnTheModel {
 protected:
  Imx614() {
    master_.Attach(imx614::kBusAddress, chip_.wire);
    lpdp_.Map(machine_.bus);  // the fast link training programs the receiver directly
    vrm::CNativeRig::LogTake();
  }
  // The driver goes first, while the chip, the receiver and the bus in the base class still exist;
  // members and bases are destroyed only after this body. Deleting null is harmless for tests
  // whose last probe failed.
  ~Imx614() override { delete sensor_; }

  // Runs the real probe and keeps its result, which is null when the probe refuses the part. The
  // old pointer is overwritten without a delete, so a live driver must be deleted first, as
  // Reattach does.
  CImageSensorIMX614* Attach(uint64_t module = 0) {
    sensor_ = static_cast<CImageSensorIMX614*>(
        CImageSensorIMX614::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), module, 0, 0));
    // Drops the probe's own traffic, so that the next take shows only what the test itself caused.
    chip_.wire.Take();
    return sensor_;
  }
  // Gives a fresh driver object on the same chip. State held by the driver, such as an uploaded
  // boot sequence or a host key, has to be set again afterwards, while the chip's registers and
  // memory stay as they were.
  void Reattach() {
    delete sensor_;
    sensor_ = nullptr;
    // A fatal check in a helper leaves only the helper; the calling test goes on.
    ASSERT_NE(Attach(), nullptr);
  }
  // Per-frame updates are queued, so a test must wait here before it looks at the wire. A result
  // other than 0 from the wait fails the check.
  void Drain() { ASSERT_EQ(smb_->Wait(20, 0), 0u); }
  // Only the red channel is set, the others stay zero. Gains are in 1/256 steps: 256 is 1x and 300
  // about 1.17x.
  static uBTColorEntry16 Gain(uint16_t value) {
    uBTColorEntry16 gain{};
    gain.channel.r = value;
    return gain;
  }
  /// The writes of the wire since the last take that start at `reg`.
  std::vector<std::string> WritesAt(uint16_t reg) {
    std::vector<std::string> lines;
    // "W 2000" takes six characters and the terminator, so eight bytes are enough for a four-digit
    // register.
    char head[8];
    std::snprintf(head, sizeof head, "W %04X", reg);
    // Take empties the record, so writes to other registers are lost here too. Counts with
    // chip_.Writes that concern the same traffic must be made before this call.
    for (const std::string& line : chip_.wire.Take()) {
      // Searching backwards from position 0 can match only at the start of the line, which makes
      // this a prefix test.
      if (line.rfind(head, 0) == 0) {
        lines.push_back(line);
      }
    }
    return lines;
  }
  /// Makes the part provisioned: a unique id that is not all zero.
  void Provision() { chip_.wire.registers[imx414::kUniqueId + 3] = 0x5A; }
  /// A host upload of three sections of {high, low, value} records.
  static std::vector<uint8_t> Upload(const std::vector<uint8_t>& cert,
                                     const std::vector<uint8_t>& patch,
                                     const std::vector<uint8_t>& vt) {
    // The header is 32 bytes, zero except for three 32-bit lengths from offset 4 on. The sections
    // follow in the same order without gaps: with lengths of 3, 9 and 3 bytes they start at 32, 35
    // and 44, and the blob is 47 bytes long.
    std::vector<uint8_t> blob(32);
    const uint32_t lengths[3] = {static_cast<uint32_t>(cert.size()),
                                 static_cast<uint32_t>(patch.size()),
                                 static_cast<uint32_t>(vt.size())};
    std::memcpy(&blob[4], lengths, sizeof lengths);
    blob.insert(blob.end(), cert.begin(), cert.end());
    blob.insert(blob.end(), patch.begin(), patch.end());
    blob.insert(blob.end(), vt.begin(), vt.end());
    return blob;
  }

  // Both devices take the clock of the base class's machine, which exists before any member of
  // this class is built.
  sim::LpdpReceiver lpdp_{machine_.clock};
  Chip chip_{machine_.clock, imx614::kChipIdHigh};
  CImageSensorIMX614* sensor_ = nullptr;
};

// The mode table and the probe.

TEST_F(Imx614, TheModeListsGiveTheConfigurationTable) {
  ASSERT_NE(Attach(), nullptr);
  struct Row {
    uint16_t width, height;
    uint8_t bin;
    uint16_t line;
    uint32_t frame;
    uint16_t maxRate, minRate, x;
    bool sifr;
  };
  // The highest rate follows from the other columns: 1020000000 * 256 / (line * frame), rounded
  // down, in 1/256 frames a second. For mode 0 that is 261120000000 / (4712 * 7216) = 7679, just
  // under 30 frames; half the frame length in mode 1 gives 15359.
  const Row rows[4] = {
      {3744, 3024, 0, 4712, 7216, 7679, 212, 0, false},
      {3744, 3024, 0, 4712, 3608, 15359, 212, 0, false},
      {1856, 1512, 1, 4994, 1704, 30684, 200, 32, false},
      {3744, 6048, 0, 4712, 7216, 7679, 212, 0, true},
  };
  for (uint32_t k = 0; k < 4; ++k) {
    const sCImageSensorConfig& c = *sensor_->ConfigGet(k);
    const Row& r = rows[k];
    EXPECT_EQ(c.sensorId, 0x614u) << k;
    EXPECT_EQ(c.width, r.width) << k;
    EXPECT_EQ(c.height, r.height) << k;
    EXPECT_EQ(c.binH, r.bin) << k;
    EXPECT_EQ(c.binV, r.bin) << k;
    EXPECT_EQ(c.lineLength, r.line) << k;
    EXPECT_EQ(c.frameLength, r.frame) << k;
    EXPECT_EQ(c.maxFrameRate, r.maxRate) << k;
    EXPECT_EQ(c.minFrameRate, r.minRate) << k;
    EXPECT_EQ(c.xOffset, r.x) << k;
    EXPECT_EQ(c.yOffset, 0) << k;
    EXPECT_EQ(sensor_->IsSifrOnGet(k) != 0, r.sifr) << k;
    EXPECT_EQ(c.pixelRate, 1020000000u);
    EXPECT_EQ(c.blackLevel, 16);
    EXPECT_EQ(c.settleTime, 5);
    EXPECT_EQ(c.lanes, 1u);
    EXPECT_EQ(c.clockConfig, 0x0100041Eu);
    EXPECT_EQ(c.pixelFormat, 1u);
    EXPECT_EQ(c.settingsIndex, k);
  }
  // Four modes exist, so index 4 is the first one refused: a null configuration, and 1 from the
  // setter.
  EXPECT_EQ(sensor_->ConfigGet(4), nullptr);
  EXPECT_EQ(sensor_->ConfigSet(4), 1);
  EXPECT_EQ(sensor_->OffsetForSifrRDHeightGet(0), 3140u);
  EXPECT_EQ(sensor_->OffsetForSifrRDHeightGet(2), 3128u);
  // The fixed part plus four lines of this mode: 3200 + 4 * 4994 = 23176 clocks.
  EXPECT_EQ(sensor_->MinEITGet(2), 3200u + 4 * 4994);
  uint64_t width = 0;
  uint64_t height = 0;
  uint32_t dx = 0;
  uint32_t dy = 0;
  // The thumbnail is an eighth of the mode in each direction: 3744 / 8 = 468 and 6048 / 8 = 756.
  // At two bytes a pixel this gives the size checked below. Mode 0 has no such data and answers 0.
  sensor_->ThumbnailGet(3, &dx, &dy, &width, &height);
  EXPECT_EQ(width, 468u);
  EXPECT_EQ(height, 756u);
  EXPECT_EQ(sensor_->NonImageDataMaxSizeGet(3), 2ull * 468 * 756);
  EXPECT_EQ(sensor_->NonImageDataMaxSizeGet(0), 0u);
  sBTRect rect{};
  sensor_->ImageDataRegionGet(3, &rect);
  // Mode 3 is 6048 rows high because it carries two readouts; the image region covers one of them,
  // 3024 rows.
  EXPECT_EQ(rect.height, 3024u);
}

// Goes through the refusals in turn: no answer on the bus, a wrong identity, and module data that
// names another sensor. Only then does it vary the revision registers of a part that is accepted.
TEST_F(Imx614, TheProbeClaimsOnly0614AndReadsTheRevisionAndTheUniqueId) {
  chip_.wire.present = false;
  EXPECT_EQ(Attach(), nullptr);
  // With nothing on the bus the probe must give up before it reports any IDs.
  EXPECT_THAT(vrm::CNativeRig::LogTake(), Not(HasSubstr("IMX614 IDs")));
  chip_.wire.present = true;
  // Only the identity register is changed, and it is put back to 0x06 before the next case.
  // Otherwise that case would be refused for the identity and not for the module data.
  chip_.wire.registers[imx414::kIdentity] = 0x05;
  EXPECT_EQ(Attach(), nullptr);
  chip_.wire.registers[imx414::kIdentity] = 0x06;
  // The chip itself is right here; the sensor number in the module data alone, 0x514 instead of
  // 0x614, makes the probe refuse.
  sSensorModuleDeviceData other{.sensorId = 0x514, .present = 0, .length = 0, .bytes = {}};
  EXPECT_EQ(Attach(base::ToAddress(&other)), nullptr);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("IMX614: Invalid Sensor ID: 0x514"));

  struct Case {
    uint8_t r0, r1;
    bool tn;
    bool known;
  };
  // Both revision bytes count: 0x0B with a second byte of 0 is a known TN part, while 0x0B with 1
  // is unknown and not TN. An unknown revision is logged as an error, yet the part is still
  // attached.
  for (const Case& c : {Case{0x0B, 0, true, true}, Case{0x13, 0, true, true},
                        Case{0xC9, 0, false, true}, Case{0x0B, 1, false, false}}) {
    chip_.wire.registers[imx414::kRevision0] = c.r0;
    chip_.wire.registers[imx414::kRevision1] = c.r1;
    // In the first round this deletes null, left by the refused probe above; later it frees the
    // driver of the round before.
    delete sensor_;
    ASSERT_NE(Attach(), nullptr);
    EXPECT_EQ(sensor_->IsTN(), c.tn) << int{c.r0};
    EXPECT_EQ(
        vrm::CNativeRig::LogTake().find("IMX614ES1: ERROR unrecognized frev") == std::string::npos,
        c.known)
        << int{c.r0};
  }
  EXPECT_FALSE(sensor_->IsProvisioned());
  // The driver is attached anew after the id has changed, so the check below sees what a probe of
  // the changed part finds.
  Provision();
  Reattach();
  EXPECT_TRUE(sensor_->IsProvisioned());
  EXPECT_EQ(sensor_->IsBootRequired(), 1);
  EXPECT_EQ(sensor_->NVMDataSizeGet(), 5136u);
  EXPECT_EQ(sensor_->IsModuleConfigLoaded(), 2);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Provisioned"));
}

// Per-frame updates.

TEST_F(Imx614, TheAnalogGainNeverExceedsTheRequest) {
  ASSERT_NE(Attach(), nullptr);
  struct Case {
    uint16_t request;
    int code;
    uint16_t gain;
  };
  // Below 1x (and 0) the code range ends: 1x, rather than a division by zero or a wrapped code.
  for (const Case& c : {Case{256, 0, 256}, Case{300, 38, 300}, Case{1000, 190, 992},
                        Case{4096, 224, 2048}, Case{100, 0, 256}, Case{0, 0, 256}}) {
    // The query takes the gain by reference and replaces the request with the gain really
    // obtained, so each round needs its own copy.
    uint16_t gain = c.request;
    EXPECT_EQ(sensor_->SensorAnalogGainQuery(gain), c.code) << c.request;
    EXPECT_EQ(gain, c.gain) << c.request;
  }
  sensor_->ConfigUpdate(0);
  ASSERT_EQ(sensor_->AnalogGainUpdate(Gain(300)), 0);
  Drain();
  // Code 38 is 0x26. The driver remembers it, so the same request again costs no bus traffic.
  EXPECT_THAT(chip_.wire.Take(), ElementsAre("W 0149 26"));
  ASSERT_EQ(sensor_->AnalogGainUpdate(Gain(300)), 0);
  Drain();
  EXPECT_THAT(chip_.wire.Take(), IsEmpty()) << "an unchanged code is not written again";
  ASSERT_EQ(sensor_->AnalogGainUpdate(Gain(1000), Gain(300)), 0);
  Drain();
  // The first gain goes to 0x0149 as 190 = 0xBE, and the second to 0x0191 as 38 = 0x26, although
  // 38 was also the code last sent to 0x0149.
  EXPECT_THAT(chip_.wire.Take(), ElementsAre("W 0149 BE", "W 0191 26", "W 018A 00"));
  ASSERT_EQ(sensor_->DigitalGainUpdate(Gain(5000)), 0);
  Drain();
  // The digital gain is limited to twelve bits: 5000 becomes 4095 = 0x0FFF.
  EXPECT_THAT(chip_.wire.Take(), ElementsAre("W 014A 0F FF"));
}

// The driver may record a value as sent only once its batch is accepted. If it kept a refused
// value, the check for unchanged codes would suppress the next request and the sensor would stay
// at the old gain.
TEST_F(Imx614, ARefusedBatchKeepsNeitherTheGainCodeNorTheFrameLength) {
  ASSERT_NE(Attach(), nullptr);
  sensor_->ConfigUpdate(0);
  // A vertical-blank margin of 0 makes the controller refuse the batches that follow; the driver
  // passes this on as result 4.
  smb_->RegisterVBlankMargin([](void*, eDeviceI2CUpdateType) { return 0u; }, nullptr);
  EXPECT_EQ(sensor_->AnalogGainUpdate(Gain(512)), 4);
  EXPECT_EQ(sensor_->TotalVSizeSet(8000), 4);
  EXPECT_EQ(sensor_->ExposureWithTotalVUpdate(9000, 100 * 4712), 4);
  // Neither 8000 nor 9000 was kept: the value is still the frame length of mode 0.
  EXPECT_EQ(sensor_->TotalVSizeGet(), 7216u);
  // Removing the callback lets batches through again. The drain and the take then clear the wire,
  // so the next check sees only the repeated request.
  smb_->RegisterVBlankMargin(nullptr, nullptr);
  Drain();
  chip_.wire.Take();
  // The code that never reached the sensor goes out with the next request for it.
  ASSERT_EQ(sensor_->AnalogGainUpdate(Gain(512)), 0);
  Drain();
  // 512 is 2x, and 256 - 65536 / 512 = 128 = 0x80.
  EXPECT_THAT(chip_.wire.Take(), ElementsAre("W 0149 80"));
}

// Exposures are given in pixel clocks and written in lines. The driver takes off the mode's fine
// part, divides by the line length, rounds down to even and keeps the result between 2 and the
// frame length less 32.
TEST_F(Imx614, ExposuresAreEvenAndLimitedByTheFrame) {
  ASSERT_NE(Attach(), nullptr);
  sensor_->ConfigUpdate(0);  // 4712 clocks a line, 7216 lines
  ASSERT_EQ(sensor_->ExposureUpdate(4712), 0);
  Drain();
  // 4712 clocks are a single line, which would round down to 0; the lower limit of two lines
  // applies.
  EXPECT_THAT(chip_.wire.Take(), ElementsAre("W 014D 00 00 02")) << "at least two lines";
  ASSERT_EQ(sensor_->ExposureUpdate(9000u * 4712), 0);
  Drain();
  // 9000 lines do not fit in the frame: 7216 - 32 = 7184 = 0x1C10.
  EXPECT_THAT(chip_.wire.Take(), ElementsAre("W 014D 00 1C 10")) << "7216 - 32";
  ASSERT_EQ(sensor_->ExposureUpdate(7001u * 4712, 1001u * 4712), 0);
  Drain();
  // With two exposures each has half the frame: 3608 - 32 = 3576 = 0x0DF8 replaces 7001, and 1000
  // = 0x03E8 fits.
  EXPECT_THAT(chip_.wire.Take(), ElementsAre("W 014D 00 0D F8", "W 0195 00 03 E8"))
      << "both halves: 7216 / 2 - 32, and 1001 rounded down to even";
  // The limit is the whole frame length, also above 16 bits.
  ASSERT_EQ(sensor_->ExposureWithTotalVUpdate(70000, 100000u * 4712), 0);
  Drain();
  // 70000 - 32 = 69968 = 0x11150 and 70000 = 0x11170. Both need the third byte; cut to 16 bits,
  // the limit would fall to 4432 lines.
  EXPECT_THAT(chip_.wire.Take(), ElementsAre("W 014D 01 11 50", "W 0155 01 11 70"));
  EXPECT_EQ(sensor_->TotalVSizeGet(), 70000u);
  ASSERT_EQ(sensor_->ExposureWithTotalVUpdate(10, 100u * 4712), 0);
  Drain();
  // 10 - 32 would be negative, and wrap to a huge number in unsigned arithmetic. The limit is held
  // at two lines instead, and the frame length of 10 is still written.
  EXPECT_THAT(chip_.wire.Take(), ElementsAre("W 014D 00 00 02", "W 0155 00 00 0A"))
      << "a frame shorter than the margin still gives two lines";
  sensor_->ConfigUpdate(3);  // fine integration 3052
  // Each exposure is its number of lines plus the fine part of 3052 clocks. Taking that off leaves
  // 100 = 0x64 and 51, which becomes 50 = 0x32. The frame lengths are made even too: 7217 goes out
  // as 7216 = 0x1C30 and 3601 as 3600 = 0x0E10.
  ASSERT_EQ(sensor_->ExposureWithTotalVUpdate(7217, 3601, 100 * 4712 + 3052, 51 * 4712 + 3052), 0);
  Drain();
  EXPECT_THAT(chip_.wire.Take(), ElementsAre("W 014D 00 00 64", "W 0195 00 00 32",
                                             "W 018D 00 0E 10", "W 0155 00 1C 30"));
  ASSERT_EQ(sensor_->TotalVSizeSet(8000, 4001), 0);
  Drain();
  // Set on their own, frame lengths go out as given, odd ones included: 4001 = 0x0FA1.
  EXPECT_THAT(chip_.wire.Take(), ElementsAre("W 0155 00 1F 40", "W 018D 00 0F A1"));
  // The query answers in clocks with the fine part included. Six lines come back as four, and a
  // request shorter than the fine part is raised to the same four lines.
  EXPECT_EQ(sensor_->SensorShutterValueQuery(3052 + 6 * 4712), 3052u + 4 * 4712);
  EXPECT_EQ(sensor_->SensorShutterValueQuery(10), 3052u + 4 * 4712);
}

TEST_F(Imx614, TheFrameRateIsLimitedToTheModesRates) {
  ASSERT_NE(Attach(), nullptr);
  sensor_->ConfigUpdate(0);
  // The rate is in 1/256 frames a second. 40 frames are above the mode's limit, so the call
  // returns the limit 7679, and the frame length returns to the mode's own 7216.
  EXPECT_EQ(sensor_->FrameRateSet(40 * 256), 7679);
  EXPECT_EQ(sensor_->TotalVSizeGet(), 7216u);
  EXPECT_EQ(sensor_->FrameRateSet(0), 212);
  // The lowest rate gives the longest frame: 1020000000 * 256 / (4712 * 212) = 261396 lines.
  EXPECT_EQ(sensor_->TotalVSizeGet(), 261120000000ull / (4712ull * 212));
  // Setting the rate only queues the frame length; the trigger sends what is waiting.
  ASSERT_EQ(smb_->Trigger(false, kI2CUpdateNone, 0), 0u);
  Drain();
  // Both requests were queued and both go out in order, 7216 = 0x1C30 and then 261396 = 0x3FD14,
  // so the last one stays in the sensor.
  EXPECT_THAT(chip_.wire.Take(), ElementsAre("W 0155 00 1C 30", "W 0155 03 FD 14"));
}

TEST_F(Imx614, LinkRatesChangeTheLinkOnlyWhileStreaming) {
  ASSERT_NE(Attach(), nullptr);
  sensor_->ConfigUpdate(0);
  // Before streaming the chosen index is only remembered, which is why the wire stays empty while
  // the index already reads 3.
  EXPECT_EQ(sensor_->MipiFreqConfigSet(3), 0);
  Drain();
  EXPECT_THAT(chip_.wire.Take(), IsEmpty());
  EXPECT_EQ(sensor_->MipiFreqIndexGet(), 3u);
  EXPECT_EQ(sensor_->LinkRateAgileGet(), 1);
  // The same table is used with two factors, 200000 for the LPDP rate and 100000 for the MIPI one.
  EXPECT_EQ(sensor_->LpdpFreqGet(3), 31850ull * 200000);
  EXPECT_EQ(sensor_->MipiFreqGet(5), 32800u * 100000);
  sensor_->StreamingStart();
  Drain();
  chip_.wire.Take();
  EXPECT_EQ(sensor_->MipiFreqConfigSet(2), 0);
  Drain();
  // Entry 2 is written as its rate, 0x7DFA = 32250. The writes after it belong to the link-rate
  // update and are the same for an explicit rate further down.
  EXPECT_THAT(chip_.wire.Take(),
              ElementsAre("W 0528 7D FA", "W 0525 01 01", "W 0550 01", "W 0525 01 01"));
  // One parameter carries either a table index or a rate. Indices end at 5, so 6 is the first
  // value refused, and 100 and 4096 are not accepted as rates.
  for (uint32_t refused : {6u, 100u, 4096u}) {
    EXPECT_EQ(sensor_->MipiFreqConfigSet(refused), 1) << refused;
  }
  // 33100 is taken as a rate and not as an index: 0x814C goes out and the value is kept as an
  // override.
  EXPECT_EQ(sensor_->MipiFreqConfigSet(33100), 0);
  Drain();
  EXPECT_EQ(sensor_->LpdpOverrideGet(), 33100u);
  EXPECT_THAT(chip_.wire.Take(),
              ElementsAre("W 0528 81 4C", "W 0525 01 01", "W 0550 01", "W 0525 01 01"));
  // While the override is set it decides the answer; the index is out of range and is only
  // reported in the log.
  EXPECT_EQ(sensor_->LpdpFreqGet(7), 33100ull * 200000);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("LpdpFreqGet: Invalid out of bound index 7"));
  // 0xFFFF is the value that switches the agile link rate off: the override is forgotten and
  // 0x0550 is cleared, with no new rate written.
  EXPECT_EQ(sensor_->MipiFreqConfigSet(0xFFFF), 0);
  Drain();
  EXPECT_EQ(sensor_->LinkRateAgileGet(), 0);
  EXPECT_EQ(sensor_->LpdpOverrideGet(), 0u);
  EXPECT_THAT(chip_.wire.Take(), ElementsAre("W 0550 00", "W 0525 01 01"));
  // The charge pump has one setting, index 0; setting 1 is refused and reading it gives 0.
  EXPECT_EQ(sensor_->ChargePumpFreqConfigSet(1), 1);
  EXPECT_EQ(sensor_->ChargePumpFreqGet(0), 31875000u);
  EXPECT_EQ(sensor_->ChargePumpFreqGet(1), 0u);
}

TEST_F(Imx614, StreamingFollowsTheSyncMode) {
  ASSERT_NE(Attach(), nullptr);
  sensor_->ConfigUpdate(0);
  // Standby means something only while the sensor streams, so the first call is refused with 1.
  EXPECT_EQ(sensor_->Standby(true), 1) << "not streaming";
  sensor_->SetSyncMode(eImageSensorMultiSync{2});
  // The sync mode is set before the start because the start writes it: mode 2 begins with 0x0108 =
  // 3 and mode 1 with 0x0108 = 1.
  sensor_->StreamingStart();
  Drain();
  EXPECT_THAT(chip_.wire.Take(), ElementsAre("W 0108 03", "W 0100 01", "W 012C 01 01"));
  EXPECT_EQ(sensor_->Standby(true), 0);
  // No drain is needed: the stop is on the wire when the call returns. The same holds for
  // StreamingStop below.
  EXPECT_THAT(chip_.wire.Take(), ElementsAre("W 0100 00"));
  sensor_->SetSyncMode(eImageSensorMultiSync{1});
  sensor_->StreamingStart();
  Drain();
  const std::vector<std::string> master = chip_.wire.Take();
  ASSERT_GE(master.size(), 4u);
  EXPECT_EQ(master.front().substr(0, 9), "W 0108 01");
  EXPECT_THAT(master, testing::Contains("W 0658 02"));
  // The stream enable must come after the whole sync set-up, with a single write behind it, just
  // as in the sequence of mode 2.
  EXPECT_EQ(master[master.size() - 2], "W 0100 01");
  sensor_->StreamingStop();
  EXPECT_THAT(chip_.wire.Take(), ElementsAre("W 0100 00"));
  EXPECT_FALSE(sensor_->IsStreamingGet());
}

TEST_F(Imx614, TheReadoutWindowIsWrittenOnlyWhenItChanges) {
  ASSERT_NE(Attach(), nullptr);
  sensor_->ConfigUpdate(3);  // two readouts of 3024 rows
  sensor_->ReadOutSizeSet(false, 0, 0, 0, 0, 0, false);
  Drain();
  // One readout has 3024 rows = 0x0BD0, and the window's last row is inclusive, 3023 = 0x0BCF. The
  // row phase at 0x0176 comes first.
  EXPECT_THAT(chip_.wire.Take(), ElementsAre("W 0176 00 00", "W 017A 0B D0", "W 0164 00 00 0B CF"));
  EXPECT_EQ(sensor_->ReadoutHeightGet(), 3024u);
  sensor_->ReadOutSizeSet(false, 0, 0, 0, 0, 0, false);
  Drain();
  EXPECT_THAT(chip_.wire.Take(), IsEmpty()) << "the row phase waits for the next batch";
  // The refused manual window must not send a batch of its own either, or the row phase still
  // waiting would show up here.
  sensor_->ConfigUpdate(2);  // binned: 1512 output rows of 3024 read; manual windows refused
  sensor_->ReadOutSizeSet(true, 0, 0, 100, 200, 50, false);
  Drain();
  EXPECT_THAT(chip_.wire.Take(), IsEmpty());
  sensor_->ConfigUpdate(0);
  sensor_->ReadOutSizeSet(true, 0, 0, 100, 200, 50, false);
  Drain();
  // The row phase queued by the unchanged window above goes out with this batch.
  EXPECT_THAT(chip_.wire.Take(), ElementsAre("W 0176 00 00", "W 017A 00 32", "W 0164 00 60 00 CF"));
  EXPECT_EQ(sensor_->OutputSizeSet(3744, 6048), 0);
}

TEST_F(Imx614, NoModeHasAContextPartner) {
  ASSERT_NE(Attach(), nullptr);
  sensor_->ConfigUpdate(1);
  eContextSwitchConfiguration out{};
  // With mode 1 current, asking for 0 reports that a switch is needed and names no partner (4).
  // Asking for the current mode answers 0xFFFF and returns that mode.
  EXPECT_EQ(sensor_->IsContextSwitchRequired(eContextSwitchConfiguration{0},
                                             eContextSwitchConfiguration{4}, &out),
            1u);
  EXPECT_EQ(out, eContextSwitchConfiguration{4});
  EXPECT_EQ(sensor_->IsContextSwitchRequired(eContextSwitchConfiguration{1},
                                             eContextSwitchConfiguration{4}, &out),
            0xFFFFu);
  EXPECT_EQ(out, eContextSwitchConfiguration{1});
  EXPECT_EQ(sensor_->ContextSensorConfigGet(0, eContextSwitchConfiguration{4}), nullptr);
  EXPECT_EQ(sensor_->ContextSwitch(0), 1);
  EXPECT_EQ(sensor_->CurrentConfigGet(), 1) << "a refused switch changes nothing";
  EXPECT_THAT(chip_.wire.Take(), IsEmpty());
}

TEST_F(Imx614, TestPatternsAreCentredInTheArray) {
  ASSERT_NE(Attach(), nullptr);
  sensor_->ConfigUpdate(2);
  sensor_->TestPatternSet(3, true);
  // The pattern window has the size of mode 2 and lies in the middle of 4032 x 3024: (4032 - 1856)
  // / 2 = 1088 = 0x0440 and (3024 - 1512) / 2 = 756 = 0x02F4. The enable at 0x0600 comes last,
  // once window and colours are set.
  EXPECT_THAT(chip_.wire.Take(), ElementsAre("W 0620 04 40", "W 0622 02 F4", "W 0624 07 40",
                                             "W 0626 05 E8", "W 0602 00 00", "W 0604 03 FF",
                                             "W 0606 00 00", "W 0608 03 FF", "W 0600 00 01"));
  sensor_->TestPatternSet(7, true);
  const std::vector<std::string> prbs = chip_.wire.Take();
  // Pattern 7 works on the link, so the agile link rate is switched off first; the getter below
  // shows that the driver's own state follows.
  EXPECT_THAT(prbs, testing::Contains("W 0550 00"));
  EXPECT_THAT(prbs, testing::Contains("W 05D2 01 0F"));
  EXPECT_EQ(prbs.back(), "W 05D8 06 01");
  EXPECT_EQ(sensor_->LinkRateAgileGet(), 0);
  sensor_->TestPatternSet(1, false);
  EXPECT_THAT(chip_.wire.Take(), ElementsAre("W 30EB 5A", "W 30EB A5", "W 300A 3C", "W 300B C3",
                                             "W D589 1F", "W 0600 00 00"));
}

// Image levels are signed 16-bit values limited to +/-64, while the auxiliary values are wider and
// not limited. Only the array entries whose registers the test has filled are compared.
TEST_F(Imx614, BlackLevelsAreClampedAndTheAuxiliaryValuesSigned) {
  ASSERT_NE(Attach(), nullptr);
  sensor_->DbgLevelSet(20);
  std::vector<uint8_t>& r = chip_.wire.registers;
  r[0x0400] = 0xFF;
  r[0x0401] = 0x9C;  // -100
  r[0x0404] = 0x00;
  r[0x0405] = 30;  // colour 1
  r[0x04B5] = 0x01;
  // The three bytes 01 FF FB are 0x1FFFB, and 0x1FFFB - 0x20000 = -5. In the next group the bits
  // above the seventeenth are set as well and must be ignored: FF FF F6 gives -10.
  r[0x04B6] = 0xFF;
  r[0x04B7] = 0xFB;  // -5 in seventeen bits
  r[0x04DD] = 0xFF;
  r[0x04DE] = 0xFF;
  r[0x04DF] = 0xF6;  // aux colour 1: -10
  // The following bytes are zero, so the value is 0x10000, which is expected as positive.
  r[0x04E1] = 0x01;  // aux colour 0: 65536
  int ev0[5];
  int aux[5];
  sensor_->ReadBlackLevel(ev0, aux, true, true, true);
  EXPECT_EQ(ev0[4], -64);
  EXPECT_EQ(ev0[1], 30);
  EXPECT_EQ(aux[4], -5);
  EXPECT_EQ(aux[1], -10);
  EXPECT_EQ(aux[0], 65536);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("BlkAvg EV0 data clamped to +/-64 (color=4 read=-100)"));
  r[0x0402] = 0x00;
  r[0x0403] = 90;
  int evm[5];
  sensor_->ReadEVMBlackLevel(evm, true, false);
  // 90 is above the limit and comes back as 64; the EVM read clamps in the same way as the EV0
  // read.
  EXPECT_EQ(evm[4], 64);
}

// Start-up.

TEST_F(Imx614, AModeStartsAfterTheBootWithItsListAndTheLinkSettings) {
  ASSERT_NE(Attach(), nullptr);
  chip_.State(0, 0, 0, 0x210);  // a plain part that is running: no boot work
  ASSERT_EQ(sensor_->ConfigSet(2), 0);
  Drain();
  const std::vector<std::string> wire = chip_.wire.Take();
  // A line that is not on the wire gives wire.size(), so an order check with such a line on its
  // left side fails.
  auto at = [&wire](const std::string& line) {
    return std::find(wire.begin(), wire.end(), line) - wire.begin();
  };
  // The mode list must be on the wire at all. The comparisons after it fix the order: mode list,
  // the two charge-pump dividers, lane settings, then the link rate.
  ASSERT_LT(at("W 30EB 5A"), static_cast<long>(wire.size())) << "the mode list";
  EXPECT_LT(at("W 30EB 5A"), at("W 0328 00 08"));
  EXPECT_LT(at("W 0328 00 08"), at("W 032C 00 08"));
  EXPECT_LT(at("W 032C 00 08"), at("W 0551 02"));
  EXPECT_LT(at("W 0552 02"), at("W 0528 80 E8")) << "33000, the first rate";
  // 0x0740 = 1856, the width of mode 2.
  EXPECT_THAT(wire, testing::Contains("W 0178 07 40"));
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("IMX614 bootseq syscfg"));
  EXPECT_THAT(log, HasSubstr("Cfg#: 2 - "));
  EXPECT_THAT(log, HasSubstr("CImageSensorIMX614::InitSettingsSet CP div set to 8, freq set to "
                             "31875000"));
  // The queued link-rate update goes out with the readout window's batch.
  EXPECT_THAT(wire, testing::Contains("W 0550 01"));
}

TEST_F(Imx614, APlainPartWithoutAnUploadTakesTheInitialisationList) {
  ASSERT_NE(Attach(), nullptr);
  // The result below depends on this: a provisioned part is not started without an upload.
  ASSERT_FALSE(sensor_->IsProvisioned());
  EXPECT_EQ(sensor_->BootSequence(0), 1);
  // The last register of the list is 0x25AB; nothing may be written past it.
  EXPECT_EQ(chip_.LastWritten(0x25AB), 0);
  EXPECT_EQ(chip_.Writes(0x25AC), 0);
  EXPECT_EQ(chip_.Writes(0x2415), 1);
  EXPECT_EQ(chip_.Writes(0x2416), 0) << "the gap between the two data runs";
  const std::vector<std::string> init = WritesAt(imx614::kCertificateData);
  ASSERT_EQ(init.size(), 1u);
  // Each byte adds a blank and two digits to the line, so 59 bytes give 6 + 177 = 183 characters.
  EXPECT_EQ(init.front().size(), std::string("W 2000").size() + 3 * 59) << "59 bytes a write";
  // With the flags showing a finished initialisation the driver reports success and sends nothing.
  // The count below starts afresh, because WritesAt took the earlier traffic.
  chip_.wire.registers[imx614::kBootFlags] = imx614::kBootFlagsInitialised;
  EXPECT_EQ(sensor_->BootSequence(0), 1);
  EXPECT_EQ(chip_.Writes(imx614::kCertificateData), 0) << "initialised already";
}

TEST_F(Imx614, TheUploadCarriesTheHostKeyAndIsTakenOnce) {
  Provision();
  ASSERT_NE(Attach(), nullptr);
  EXPECT_EQ(sensor_->BootSequence(0), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("IMX614: no boot sequence available!"));
  uint8_t key[64];
  for (int i = 0; i < 64; ++i) {
    key[i] = static_cast<uint8_t>(0xA0 + i);
  }
  // The call with 63 bytes also returns 0, so the result does not tell whether a key was taken.
  // The key seen below in the patch section is the one from the second call.
  EXPECT_EQ(sensor_->PublicKeySet(key, 63, 0, nullptr, 0), 0);
  EXPECT_EQ(sensor_->PublicKeySet(key, sizeof key, 0, nullptr, 0), 0);
  const std::vector<uint8_t> blob =
      Upload({0x30, 0x00, 0x01}, {0x31, 0x00, 0x07, 0x11, 0x03, 0x01, 0x11, 0x13, 0x01},
             {0x32, 0x00, 0x02});
  ASSERT_EQ(sensor_->SecureBootSeqSet(const_cast<uint8_t*>(blob.data()),
                                      static_cast<uint32_t>(blob.size())),
            0);
  const sSensorRegisterList patch = sensor_->SecureBootGet().section[1];
  // The list holds register and value in turn, so record i is at pairs[2 * i]. Record 0 is the
  // plain one, 1 to 64 are the key bytes, and 65 and 66 are the triggers.
  ASSERT_EQ(patch.count, 1u + 64 + 2);
  EXPECT_EQ(patch.pairs[2 * 1], imx414::kHostKey);
  EXPECT_EQ(patch.pairs[2 * 1 + 1], 0xA0);
  EXPECT_EQ(patch.pairs[2 * 65], imx414::kBootTriggerA);
  EXPECT_EQ(patch.pairs[2 * 66], imx414::kBootTriggerB);
  // Four records come on top of the three sections of 1, 67 and 1, which makes 73.
  EXPECT_EQ(sensor_->SecureBootGet().totalCount, 4u + 1 + 67 + 1);
  // The same driver takes an upload once; even identical data is refused with 1, and the stored
  // lists stay in use.
  EXPECT_EQ(sensor_->SecureBootSeqSet(const_cast<uint8_t*>(blob.data()),
                                      static_cast<uint32_t>(blob.size())),
            1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("boot sequence already uploaded."));

  for (int i = 0; i < 128; ++i) {
    chip_.wire.registers[imx414::kSensorKeyA + i] = static_cast<uint8_t>(i);
  }
  chip_.State(0, 0, 0, 0);  // the clock list at construction left the part up
  EXPECT_EQ(sensor_->Boot(), 1);
  EXPECT_EQ(chip_.LastWritten(0x3100), 0x07);
  EXPECT_EQ(chip_.LastWritten(0x3200), 0x02);
  EXPECT_EQ(sensor_->BootSequence(0), 1);
  // The count is still the single write from Boot: BootSequence finds the part running and only
  // reports success.
  EXPECT_EQ(chip_.Writes(0x3100), 1) << "a booted part is sent nothing again";
  uint8_t out[128];
  // A buffer gets one whole 64-byte key or both: 100 bytes receive 64 and 128 bytes receive 128.
  // With less than 64 the answer is 0.
  EXPECT_EQ(sensor_->PublicKeyGet(out, 100, nullptr, 0), 64);
  EXPECT_EQ(out[63], 63);
  EXPECT_EQ(sensor_->PublicKeyGet(out, sizeof out, nullptr, 0), 128);
  EXPECT_EQ(out[127], 127);
  uint8_t small[32];
  // A fill other than zero shows that the refusing call clears both buffers rather than leaving
  // them alone.
  std::memset(small, 0xEE, sizeof small);
  uint8_t extra[8];
  std::memset(extra, 0xEE, sizeof extra);
  EXPECT_EQ(sensor_->PublicKeyGet(small, sizeof small, extra, sizeof extra), 0);
  EXPECT_EQ(small[31], 0);
  EXPECT_EQ(extra[7], 0);
}

TEST_F(Imx614, AProvisionedPartNeedsTheHostKeyAndTimesOutWhenItDoesNotBoot) {
  Provision();
  ASSERT_NE(Attach(), nullptr);
  // No host key: the firmware holds none of its own, so the part is not started.
  const std::vector<uint8_t> blob =
      Upload({}, {0x31, 0x00, 0x07, 0x11, 0x03, 0x01, 0x11, 0x13, 0x01}, {});
  ASSERT_EQ(sensor_->SecureBootSeqSet(const_cast<uint8_t*>(blob.data()),
                                      static_cast<uint32_t>(blob.size())),
            0);
  chip_.State(0, 0, 0, 0);
  EXPECT_EQ(sensor_->BootSequence(0), 0);
  // The boot stops before the key registers are touched, and the driver dumps the part's status
  // into the log.
  EXPECT_EQ(chip_.Writes(imx414::kHostKey), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("status dump:"));

  Reattach();
  uint8_t key[64] = {1};
  // The key belongs to the driver object, so the new one has to be given it again. It must come
  // before the upload, which builds the patch list.
  sensor_->PublicKeySet(key, sizeof key, 0, nullptr, 0);
  ASSERT_EQ(sensor_->SecureBootSeqSet(const_cast<uint8_t*>(blob.data()),
                                      static_cast<uint32_t>(blob.size())),
            0);
  // The upload and the key are both in order now, but the chip never reports a finished boot, so
  // the wait has to end by itself and return 0.
  chip_.boots = false;
  chip_.State(0, 0, 0, 0);
  EXPECT_EQ(sensor_->BootSequence(0), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("IMX614 timeout!"));

  // A patch of one record gets no key block.
  Reattach();
  sensor_->PublicKeySet(key, sizeof key, 0, nullptr, 0);
  // The key goes in front of the last two records. With a single record there is no such place, so
  // the list stays as uploaded.
  const std::vector<uint8_t> one = Upload({}, {0x31, 0x00, 0x07}, {});
  ASSERT_EQ(sensor_->SecureBootSeqSet(const_cast<uint8_t*>(one.data()),
                                      static_cast<uint32_t>(one.size())),
            0);
  EXPECT_EQ(sensor_->SecureBootGet().section[1].count, 1u);
  // A header whose sections pass the blob is refused before anything is kept.
  Reattach();
  std::vector<uint8_t> bad = Upload({0x30, 0x00, 0x01}, {}, {});
  // The first length becomes 240 although only 3 bytes follow the 32-byte header. Every length has
  // to be checked against the blob before data is copied.
  bad[4] = 0xF0;
  EXPECT_EQ(sensor_->SecureBootSeqSet(bad.data(), static_cast<uint32_t>(bad.size())), 1);
  EXPECT_FALSE(sensor_->SecureBootGet().Uploaded());
}

TEST_F(Imx614, OnTheDummyBusTheBootIsDoneAtOnce) {
  // Declared before the driver, so it is destroyed after it and the driver's bus pointer stays
  // valid throughout.
  CSMBusControllerDummy dummy("Dummy", vrm::CRoot::Instance());
  CImageSensorIMX614 fake("Fake", vrm::CRoot::Instance(), &dummy, nullptr, true, 0);
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(fake.BootSequence(0), 1);
  EXPECT_EQ(fake.Boot(), 1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), Not(HasSubstr("bootseq syscfg")));
}

TEST_F(Imx614, TheHighSpeedLevelTakesOnly200To450Millivolts) {
  ASSERT_NE(Attach(), nullptr);
  EXPECT_EQ(sensor_->SetHSOutputReg(300), 0);
  EXPECT_THAT(chip_.wire.Take(), ElementsAre("W 0518 08", "W 0519 08"));
  // The values just outside each end; both limits themselves are allowed, as 450 shows further
  // down.
  for (uint32_t mV : {199u, 451u}) {
    sensor_->SetHSOutputReg(mV);
    EXPECT_THAT(chip_.wire.Take(), IsEmpty()) << mV;
  }
  // A refused level leaves the stored one as it was, still 0 here.
  EXPECT_NE(sensor_->SensorHsOutputLevelSet(451), 0);
  EXPECT_EQ(sensor_->HsOutputLevelGet(), 0);
  EXPECT_EQ(sensor_->SensorHsOutputLevelSet(450), 0);
  EXPECT_EQ(sensor_->HsOutputLevelGet(), 450);
}

TEST_F(Imx614, FullLinkTrainingWantsBothLanesLocked) {
  ASSERT_NE(Attach(), nullptr);
  sensor_->ConfigUpdate(0);
  // The status byte has four bits for each lane, and 7 means locked. In 0x17 one lane has 7 and
  // the other only 1, so the training fails; 0x77 passes. The call returns 0 in every case, so the
  // log tells the outcome.
  chip_.dpcd[0x202] = {0x17, 0, 0, 0, 0, 0};
  EXPECT_EQ(sensor_->FullLinkTraining(), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("LPDP full link training had failed: 0x17"));
  EXPECT_EQ(chip_.LastWritten(imx414::kLaneCount), 0x82);
  EXPECT_EQ(chip_.LastWritten(imx414::kLinkLowPower), 2);
  chip_.dpcd[0x202] = {0x77, 0, 0, 0, 0, 0};
  EXPECT_EQ(sensor_->FullLinkTraining(), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("LPDP full link training done. 77"));
  // Without a ready AUX channel the training cannot begin and the driver reports that instead of a
  // lane status.
  chip_.wire.registers[imx414::kAuxReady] = 0;
  EXPECT_EQ(sensor_->FullLinkTraining(), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("IMX614 LPDP FL No AuxReady():0"));
}

TEST_F(Imx614, FastLinkTrainingStepsTheSensorAndTheLinkAndJudgesTheFinalState) {
  ASSERT_NE(Attach(), nullptr);
  ASSERT_TRUE(sensor_->AuxPresent());
  sensor_->ConfigUpdate(0);
  std::vector<uint8_t>& r = chip_.wire.registers;
  // The final state is placed in the registers beforehand, because the chip here does not compute
  // it. The driver reads it after its last step.
  r[imx414::kTrainingState] = 0x4D;
  r[imx414::kTrainingPhase] = 0;
  EXPECT_EQ(sensor_->FastLinkTraining(), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("IMX614 Man Fast Link Training Passed: 0x4d"));
  std::vector<int> steps;
  for (const RecordingChip::Transaction& t : chip_.wire.log) {
    if (!t.read && t.reg == imx414::kTrainingStep && !t.bytes.empty()) {
      steps.push_back(t.bytes[0]);
    }
  }
  // The sensor is taken through steps 3, 2 and 0, while the link side gets one set-up write at
  // 0x100 and then three writes beginning with 0x21, 0x22 and 0. Sending either sequence in
  // another order would break the pairing of the two ends.
  EXPECT_THAT(steps, ElementsAre(3, 2, 0));
  ASSERT_EQ(chip_.dpcdWrites.size(), 4u);
  EXPECT_EQ(chip_.dpcdWrites[0].first, 0x100u);
  EXPECT_THAT(chip_.dpcdWrites[0].second, ElementsAre(0x14, 0x83));
  EXPECT_THAT(chip_.dpcdWrites[1].second, ElementsAre(0x21, 3, 3, 3));
  EXPECT_THAT(chip_.dpcdWrites[2].second, ElementsAre(0x22, 3, 3, 3));
  EXPECT_THAT(chip_.dpcdWrites[3].second, ElementsAre(0, 3, 3, 3));
  struct Case {
    uint8_t phase, state;
    int result;
  };
  // Both registers decide. States 0x4C and 0x44 pass in phase 0 and 0x58 does not; state 0x4D,
  // good above, fails in phase 2.
  for (const Case& c : {Case{0, 0x4C, 0}, Case{0, 0x44, 0}, Case{0, 0x58, 1}, Case{2, 0x4D, 1}}) {
    r[imx414::kTrainingPhase] = c.phase;
    r[imx414::kTrainingState] = c.state;
    EXPECT_EQ(sensor_->FastLinkTraining(), c.result) << int{c.phase} << " " << int{c.state};
  }
}

/// The driver as the Vq918's front camera (channel 2), with the board's channel records.
class Imx614OnVq918 : public SmbOnTheModel {
 protected:
  // The platform has to be chosen when the base class is built, and the channel records must exist
  // before a driver looks up its channel's wiring.
  Imx614OnVq918() : SmbOnTheModel({.platformId = 16}) {
    CSystemConfigurator::ChannelMappingInit();
    master_.Attach(imx614::kBusAddress, chip_.wire);
    lpdp_.Map(machine_.bus);
    vrm::CNativeRig::LogTake();
  }
  // The channel lists are static and outlive the test. They are freed and both pointers and counts
  // are reset, so that the next test neither uses them nor frees them again. The driver goes
  // first.
  ~Imx614OnVq918() override {
    delete sensor_;
    delete[] CSystemConfigurator::vcList;
    CSystemConfigurator::vcList = nullptr;
    CSystemConfigurator::totVCs = 0;
    delete[] CSystemConfigurator::multiChannelList;
    CSystemConfigurator::multiChannelList = nullptr;
    CSystemConfigurator::totMultiChannels = 0;
  }

  sim::LpdpReceiver lpdp_{machine_.clock};
  Chip chip_{machine_.clock, imx614::kChipIdHigh};
  CImageSensorIMX614* sensor_ = nullptr;
};

TEST_F(Imx614OnVq918, TheFrontCameraTrainsItsLinkWithoutAux) {
  const connectivity* wiring = CSystemConfigurator::ConnectivitiesGet(2);
  ASSERT_NE(wiring, nullptr);
  sensor_ = static_cast<CImageSensorIMX614*>(
      CImageSensorIMX614::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 2));
  ASSERT_NE(sensor_, nullptr);
  EXPECT_EQ(sensor_->AuxPresent(), wiring->AUX != connectivity::kNoLinkTraining);
  ASSERT_FALSE(sensor_->AuxPresent()) << "the Vq918's front link has no AUX channel";
  // Brings the board's output level for this channel into the driver; the comparison with the
  // wiring record depends on it.
  sensor_->ModuleInfoGet();
  EXPECT_EQ(sensor_->HsOutputLevelGet(), wiring->hsOutputLevel);
  sensor_->ConfigUpdate(0);
  std::vector<uint8_t>& r = chip_.wire.registers;
  r[imx414::kTrainingState] = 0x4D;
  r[imx414::kTrainingPhase] = 0;
  // The probe was called directly and not through Attach, so its traffic has to be dropped here
  // before writes are counted.
  chip_.wire.Take();
  EXPECT_EQ(sensor_->FastLinkTraining(), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("***** IMX614: Using AUX-LESS LPDP configuration *****"));
  EXPECT_TRUE(chip_.dpcdWrites.empty()) << "no AUX transfer";
  EXPECT_EQ(chip_.Writes(imx414::kAuxCommand), 0);
  EXPECT_EQ(chip_.LastWritten(0x0547), 0x01) << "the eight-entry link mode list";
  r[imx414::kTrainingState] = 0x58;
  // There is no lane status to read without AUX, so the state register alone turns the same
  // sequence into a failure.
  EXPECT_EQ(sensor_->FastLinkTraining(), 1) << "the part's state decides";
  // The mode start-up sets the input clock the board gives the camera.
  chip_.wire.Take();
  sensor_->InputClockFreqSet();
  const uint32_t kind = wiring->inputClockSelect;
  // The two kinds known to the driver; any other value would make the choice of the expected code
  // below meaningless.
  ASSERT_TRUE(kind == 1 || kind == 2) << kind;
  EXPECT_EQ(chip_.LastWritten(imx414::kInputClockCode), kind == 1 ? 0x0C : 0x18);
  EXPECT_EQ(chip_.LastWritten(imx414::kInputClockSelect), static_cast<int>(kind));
}

// Module data.

/// Writes `bits` bits of `code` at bit `position` of the memory, most significant first.
void PutBits(std::vector<uint8_t>& m, uint32_t& position, uint32_t code, uint32_t bits) {
  for (uint32_t i = 0; i < bits; ++i) {
    const uint32_t bit = code >> (bits - 1 - i) & 1;
    const uint32_t at = position + i;
    m[at / 8] = static_cast<uint8_t>(m[at / 8] | bit << (7 - at % 8));
  }
  position += bits;
}

TEST_F(Imx614, TheMemoryIsReadWholeOrMarkedPartial) {
  // A pattern that differs from byte to byte, so a read from a wrong place shows up. The last byte
  // is 15357 modulo 256 = 253.
  for (int i = 0; i < 5120; ++i) {
    chip_.nvm[i] = static_cast<uint8_t>(i * 3);
  }
  ASSERT_NE(Attach(), nullptr);  // the probe reads the memory
  EXPECT_TRUE(sensor_->NvmLoaded());
  uint8_t byte = 0;
  sensor_->NVMDataGet(5119, &byte, 1, false);
  EXPECT_EQ(byte, static_cast<uint8_t>(5119 * 3));
  sensor_->NVMDataLoadFromSensor(0, 5120);
  EXPECT_THAT(WritesAt(imx414::kNvmPage), IsEmpty()) << "loaded: not read again";

  delete sensor_;
  sensor_ = nullptr;
  // Built directly and not through the probe, so this driver starts without the memory's contents.
  CImageSensorIMX614 partial("Partial", vrm::CRoot::Instance(), smb_, nullptr, true, 0);
  // Part of the memory is not enough for the driver to count it as loaded; a later full read must
  // still take place.
  partial.NVMDataLoadFromSensor(70, 10);
  EXPECT_FALSE(partial.NvmLoaded());
  EXPECT_THAT(WritesAt(imx414::kNvmPage), ElementsAre("W E002 00", "W E002 01"));
  partial.NVMDataLoadFromSensor(5130, 100);
  EXPECT_THAT(WritesAt(imx414::kNvmPage), ElementsAre("W E002 00")) << "past the memory";
}

// The part is mounted turned by half a turn: a stored pixel has column 4031 - 144 - x and row 3023
// - y, where 144 is the margin (4032 - 3744) / 2. Counts of the classes are at 0xF00 on, the
// packed codes at 0xF0B on, with 8 added to x and 16 to y.
TEST_F(Imx614, DefectsAreTurnedAndMappedIntoEachMode) {
  std::vector<uint8_t>& m = chip_.nvm;
  uint32_t position = 0xF0B * 8;
  m[0xF00] = 1;  // class 0: x = 1000, y = 1000, eight positions
  // (1000, 1000) becomes column 2887, row 2023. The class stands for two columns by four rows,
  // which after the turn run backwards: columns 2886 and 2887, rows 2020 to 2023.
  PutBits(m, position, (1000 + 8) << 12 | (1000 + 16), 24);
  m[0xF03] = 1;  // class 3, type 1: a second position four columns on
  // This class uses 25 bits, the lowest being the type. Column 4031 - 144 - 2000 = 1887 and row
  // 3022, with the second pixel at x = 2004, so at column 1883.
  PutBits(m, position, (2000 + 8) << 13 | (1 + 16) << 1 | 1, 25);
  // 24 + 25 = 49 bits are used so far, and rounding up moves the next class to bit 56.
  position = (position + 7) / 8 * 8;  // the next class starts at a byte
  m[0xF04] = 3;  // class 4: the first pixel of the stored frame, one past it, one at row 2100
  PutBits(m, position, (4031 - 144 + 8) << 12 | (3023 + 16), 24);
  // x = 143 gives column 3744, one past the last column of the frame, so this pixel has to be
  // dropped.
  PutBits(m, position, (4031 - 3888 + 8) << 12 | (0 + 16), 24);
  PutBits(m, position, (4031 - 144 - 200 + 8) << 12 | (3023 - 2100 + 16), 24);
  ASSERT_NE(Attach(), nullptr);
  sensor_->ModuleInfoGet();
  const CDefectPixelList& list = sensor_->Defects();
  std::vector<std::pair<int, int>> stored;
  for (uint32_t i = 0; i < list.Count(); ++i) {
    stored.push_back({list[i].row, list[i].column});
  }
  // The list is sorted by row and then by column, whatever the order of the classes in the memory:
  // 1 + 8 + 1 + 2 = 12 pixels.
  EXPECT_THAT(stored,
              ElementsAre(std::pair{0, 0}, std::pair{2020, 2886}, std::pair{2020, 2887},
                          std::pair{2021, 2886}, std::pair{2021, 2887}, std::pair{2022, 2886},
                          std::pair{2022, 2887}, std::pair{2023, 2886}, std::pair{2023, 2887},
                          std::pair{2100, 200}, std::pair{3022, 1883}, std::pair{3022, 1887}));

  sCImageSensorStaticDefecTableInfo info{};
  uint32_t count = 0;
  sensor_->StaticDefectTableGet(0, &info, &count, nullptr);
  // A table word is row << 13 | column in 24 bits, which leaves eleven bits for the row. Rows from
  // 2048 on are therefore counted anew after a marker word.
  ASSERT_EQ(count, 13u) << "twelve pixels and the marker";
  const auto* words = reinterpret_cast<const uint32_t*>(info.table);
  EXPECT_EQ(words[0], 0u);
  // Nine pixels lie above row 2048, so the marker is word 9. The next pixel, in row 2100, is
  // stored as 2100 - 2048 = 52.
  EXPECT_EQ(words[9], 0xFFFFFFu);
  EXPECT_EQ(words[10], (52u << 13 | 200u) & 0xFFFFFF) << "row 2100 counted from the marker";
  // This form has separate records and needs no marker, so room for twelve is enough and the count
  // is 12.
  std::vector<sCIspStaticDPCData> dpc(12);
  sensor_->StaticDefectTableGet(0, nullptr, &count, dpc.data());
  EXPECT_EQ(count, 12u);

  delete sensor_;
  sensor_ = nullptr;
  // Cleared because PutBits can only set bits, and old codes would otherwise be mixed into the new
  // ones.
  std::fill(m.begin(), m.end(), 0);
  position = 0xF0B * 8;
  m[0xF04] = 2;  // columns 200 and 202 of one row bin to one column in mode 2
  PutBits(m, position, (4031 - 144 - 200 + 8) << 12 | (3023 - 10 + 16), 24);
  PutBits(m, position, (4031 - 144 - 202 + 8) << 12 | (3023 - 10 + 16), 24);
  ASSERT_NE(Attach(), nullptr);
  sensor_->ModuleInfoGet();
  sensor_->StaticDefectTableGet(2, &info, &count, nullptr);
  ASSERT_EQ(count, 1u);
  // Binning joins pixels of one colour, two columns apart: 200 and 202 both give 200 / 4 * 2 =
  // 100, and row 10 gives 4. The binned width 1872 is cut to 1856, 8 columns on each side, so the
  // column is 92. The two equal results are stored once.
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(info.table)[0], 4u << 13 | 92u);

  delete sensor_;
  sensor_ = nullptr;
  std::fill(m.begin(), m.end(), 0);
  ASSERT_NE(Attach(), nullptr);
  sensor_->ModuleInfoGet();
  sensor_->StaticDefectTableGet(0, &info, &count, nullptr);
  // With no defects there is no marker either; the table is empty.
  EXPECT_EQ(count, 0u);
}

TEST_F(Imx614, ADefectCountPastTheMemoryStopsAtItsEnd) {
  std::vector<uint8_t>& m = chip_.nvm;
  m[0xF05] = 0xFF;
  // 65535 codes cannot fit: a memory of 5120 bytes has 1269 left after 0xF0B. The reader has to
  // stop at the end of the memory and keep its list within 500 pixels, whatever the count says.
  m[0xF06] = 0xFF;  // class 5: 65535 codes
  std::fill(m.begin() + 0xF0B, m.end(), 0x55);
  ASSERT_NE(Attach(), nullptr);
  sensor_->ModuleInfoGet();
  EXPECT_LE(sensor_->Defects().Count(), 500u);
  EXPECT_GT(sensor_->Defects().Count(), 0u);
}

TEST_F(Imx614, AMemoryWithoutCalibrationSectionsAnswersAsHavingNone) {
  ASSERT_NE(Attach(), nullptr);
  // The blank memory's header names no revision: the parser exists, but holds no section.
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("NVM header revision invalid\n"));
  sensor_->DbgLevelSet(10);
  EXPECT_EQ(sensor_->ModuleInfoGet(), 0);
  // Missing factory data is not an error for ModuleInfoGet, which still returns 0; only the direct
  // call reports 1.
  EXPECT_EQ(sensor_->ParseFdrSysCfgDataBlocks(), 1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("CFDRSysCfgManger missing"));
  // All-zero numbers make a text whose check character is right.
  EXPECT_EQ(sensor_->getSensorSerialNumString(), 0);
  EXPECT_STREQ(sensor_->SerialText(), "00000000000000000");
  sCImageSensorModuleSerialNumberInfo serial{};
  EXPECT_EQ(sensor_->getModSerialNumberFromSensor(&serial), 1) << "no parser of the part alone";
  EXPECT_EQ(sensor_->DistCalDataGet(nullptr), 1);
  EXPECT_EQ(sensor_->ImageRotationCorrectionGet(nullptr), 1);
  // Starts as 1, so that the 0 below must come from the call.
  uint8_t valid = 1;
  std::vector<uint8_t> grid(1428);
  sensor_->PerModuleLSCGet(&valid, grid.data(), nullptr, nullptr);
  EXPECT_EQ(valid, 0);
  sCImageSensorInfo info{};
  sensor_->InfoGet(&info);
  EXPECT_EQ(info.deviceAddress, 0x70u);
  uint32_t words[2];
  // Copied from a byte offset, as no field is named for this place.
  std::memcpy(words, reinterpret_cast<const uint8_t*>(&info.module) + 156, sizeof words);
  EXPECT_EQ(words[0], 83u);
  EXPECT_EQ(words[1], 86u);
  uint8_t columns = 0;
  uint8_t rowCount = 0;
  uint16_t bytes = 0;
  sensor_->PerModuleLSCInfoGet(&columns, &rowCount, &bytes);
  EXPECT_EQ(columns, 21);
  EXPECT_EQ(rowCount, 17);
  // 21 columns by 17 rows for four planes: 357 * 4 = 1428.
  EXPECT_EQ(bytes, 1428);
}

/// A sectioned calibration image in the module memory: a revision-4 header at 0x300 for module
/// 0x31 variant 1, its build information (revision 0x15) at 0x400 and its colour and focus
/// section (revision 1) at 0x440.
void WriteSectionedImage(std::vector<uint8_t>& m) {
  m[0x302] = 4;
  m[0x304] = 0x31;
  m[0x306] = 1;
  // Header offsets are low byte first: 00 04 is 0x0400 for the build information and 40 04 is
  // 0x0440 for the colour section. Here they count from the start of the memory, not from the
  // header.
  m[0x309] = 0x00;
  m[0x30A] = 0x04;
  m[0x30B] = 0x40;
  m[0x30C] = 0x04;
  uint8_t* build = &m[0x400];
  build[0] = 0x15;
  build[2] = 0x31;
  build[4] = 1;
  build[6] = 0x40;  // camera build
  build[7] = 0x02;  // configuration
  const uint8_t serial[] = {0x00, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x00, 0x20, 0x00, 0x0C};
  std::memcpy(build + 8, serial, sizeof serial);
  // The actuator is in the high four bits, 0x50 >> 4 = 5, and the lens in the high three, 0x60 >>
  // 5 = 3.
  build[26] = 0x50;  // actuator 5
  build[28] = 0x60;  // lens 3 (high three bits)
  uint8_t* colour = &m[0x440];
  colour[0] = 1;
  // The numbers 1 to 4, low byte first; the driver reports them as 8, 16, 24 and 32.
  const uint8_t values[] = {0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00};
  std::memcpy(colour + 2, values, sizeof values);
}

TEST_F(Imx614, TheModuleMemorysCalibrationFillsTheModuleInformation) {
  WriteSectionedImage(chip_.nvm);
  ASSERT_NE(Attach(), nullptr);
  const std::string probe = vrm::CNativeRig::LogTake();
  EXPECT_THAT(probe, HasSubstr("CNVMParserBuildInfo_WI_V21 pBuildInfo = "));
  EXPECT_THAT(probe, HasSubstr("CNVMParserColorAFCal_H4_Format1 pColorAFCal = "));
  EXPECT_EQ(sensor_->ModuleInfoGet(), 0);
  // The serial text of the build information's numbers, by an encoder of base 34 without I and O.
  EXPECT_STREQ(sensor_->SerialText(), "08EFY301WH301KC5A");
  EXPECT_EQ(sensor_->getSensorSerialNumString(), 0);
  sCImageSensorInfo info{};
  sensor_->InfoGet(&info);
  const sCImageSensorModuleInfo& module = info.module;
  // The build byte 0x40 and the configuration byte 0x02 side by side.
  EXPECT_EQ(module.buildConfig, 0x4002);
  EXPECT_EQ(module.actuatorId, 5);
  EXPECT_EQ(module.lensId, 3);
  EXPECT_EQ(module.year, 6);    // 'F'
  EXPECT_EQ(module.month, 93);  // 'Y', '3'
  EXPECT_EQ(module.day, 0);
  // The colour values (8 times the stored ones) in the third, first, fourth, second order.
  EXPECT_EQ(module.absColour[0], 8);
  EXPECT_EQ(module.absColour[1], 16);
  EXPECT_EQ(module.absColour[2], 24);
  EXPECT_EQ(module.absColour[3], 32);
  EXPECT_EQ(module.absColourValid, 1);
  EXPECT_EQ(module.moduleType, 2u);
  sCImageSensorModuleSerialNumberInfo serial{};
  EXPECT_EQ(sensor_->getModSerialNumberFromFdr(&serial), 0);
  EXPECT_STREQ(serial.serial, "08EFY301WH301KC5A");
  EXPECT_EQ(serial.moduleConfig, 0x4002u);
}

TEST_F(Imx614, FactoryDataOfTheSameModuleReplacesItsBuildInformation) {
  WriteSectionedImage(chip_.nvm);
  ASSERT_NE(Attach(), nullptr);
  // A factory-data file with one module entry for project 0x31 version 1, whose image holds a
  // build information with the same serial and another configuration.
  std::vector<uint8_t> file(0x300);
  file[0] = 1;
  file[1] = 1;
  file[2] = 0x14;
  file[3] = 0x06;
  file[22] = 0x31;
  file[42] = 1;
  file[52] = 0x80;  // the module's image at 0x80
  std::vector<uint8_t> image(chip_.nvm.begin() + 0x300, chip_.nvm.begin() + 0x310);
  std::memcpy(&file[0x80], image.data(), image.size());
  // Offsets in this image count from the image itself: 0x100 + 0x80 = 0x180 in the file. The
  // colour offset is set to 0, so the image offers build information only.
  file[0x80 + 9] = 0x00;
  file[0x80 + 10] = 0x01;  // its build information at 0x100 of the image, 0x180 of the file
  file[0x80 + 11] = 0;
  file[0x80 + 12] = 0;
  std::memcpy(&file[0x180], &chip_.nvm[0x400], 39);
  // The serial is left as copied, which is what makes the entry match this module. Only the
  // configuration differs, so 0x4007 later proves that the file's version is in use.
  file[0x180 + 7] = 0x07;
  CFDRSysCfgManager manager("FDRSysCfgManager");
  // The driver finds the manager through this static pointer. It is set before ModuleInfoGet and
  // cleared again before the local object goes out of scope.
  CFDRSysCfgManager::ms_fdrSysCfgManager = &manager;
  ASSERT_EQ(manager.AddFdrDataBlock(file.data(), static_cast<uint32_t>(file.size())), 0);
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(sensor_->ModuleInfoGet(), 0);
  CFDRSysCfgManager::ms_fdrSysCfgManager = nullptr;
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("FDRSysCfgManager: GetCalData: Match 0x614 module 0x31:1\n"));
  EXPECT_THAT(log, HasSubstr("pNVMParserBuildInfo override existing instance"));
  sCImageSensorInfo info{};
  sensor_->InfoGet(&info);
  EXPECT_EQ(info.module.buildConfig, 0x4007);
}

TEST_F(Imx614, TheSectionedImagesDistortionReachesTheDistortionQuery) {
  std::vector<uint8_t>& m = chip_.nvm;
  WriteSectionedImage(m);
  m[0x306] = 0;  // variant 0 of module 0x31: the integrator's distortion and extrinsic layouts
  // Both helpers write low byte first at an address in the memory, not relative to a section.
  const auto put16 = [&](size_t at, uint16_t v) {
    m[at] = static_cast<uint8_t>(v);
    m[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  const auto put32 = [&](size_t at, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 4; ++i) {
      m[at + i] = static_cast<uint8_t>(bits >> (8 * i));
    }
  };
  // The distortion section (revision 4, 306 bytes) at 0x500 and the extrinsics (77 bytes) at
  // 0x640, named by the header's fields at 31 and 25.
  put16(0x300 + 31, 0x500);
  put16(0x300 + 25, 0x640);
  uint8_t* dist = &m[0x500];
  dist[0] = 4;
  put32(0x500 + 0x0B, 4.25f);
  // The bytes form 0x3F8000: seven exponent bits of 63, which is the bias, and the top fraction
  // bit set, so 1.5.
  dist[0x18] = 0x00;  // optical centre x: 24-bit 1.5
  dist[0x19] = 0x80;
  dist[0x1A] = 0x3F;
  put32(0x500 + 0x1E, 0.75f);        // baseCoef[0]
  // Half precision: exponent 19 - 15 = 4 and fraction 0.25, so 16 * 1.25 = 20. Value 6 of two-byte
  // entries lies 12 bytes into the chart.
  put16(0x500 + 0xDE + 12, 0x4D00);  // chart value 6, the temperature: 20.0
  uint8_t* ext = &m[0x640];
  ext[0] = 1;
  ext[0x0B] = 1;  // model 1: the optical centre's x is mirrored
  ASSERT_NE(Attach(), nullptr);
  const std::string probe = vrm::CNativeRig::LogTake();
  EXPECT_THAT(probe, HasSubstr("CNVMParserExtCal_H4_Uq52Base pExtCal = "));
  EXPECT_THAT(probe, HasSubstr("CNVMParserDistCal_H4_Uq52BaseV2 pDistCal = "));
  sDistortionCalData cal{};
  ASSERT_EQ(sensor_->DistCalDataGet(&cal), 0);
  EXPECT_EQ(cal.version, 0xC306u);
  // Exact comparison works because 4.25, 1.5, 0.75 and 20 have exact binary forms. The pixel size
  // has none, so it is compared with the float 1.7 widened to double.
  EXPECT_EQ(cal.efl, 4.25);
  // Stored as +1.5; the sign comes from model 1 in the extrinsics, so both sections must have been
  // read.
  EXPECT_EQ(cal.oc_X, -1.5);
  EXPECT_EQ(cal.baseCoef[0], 0.75);
  EXPECT_EQ(cal.temperature, 20.0);
  EXPECT_EQ(cal.pixSize_um, static_cast<double>(1.7f));  // the project's nominal pixel
  EXPECT_EQ(cal.outputWidth[0], 672);
  EXPECT_EQ(cal.outputWidth[1], 1152);
}

TEST_F(Imx614, TheGridPositionsFollowTheShadingVersion) {
  ASSERT_NE(Attach(), nullptr);
  float x[21] = {};
  float y[17] = {};
  sensor_->PerModulePosGet(x, y);
  EXPECT_FLOAT_EQ(x[1], 0.04f);
  EXPECT_FLOAT_EQ(y[16], 0.99f);
  sensor_->LscVersionSet(5);
  sensor_->PerModulePosGet(x, y);
  EXPECT_FLOAT_EQ(x[1], 0.035f);
  sensor_->LscVersionSet(6);
  sensor_->DbgLevelSet(10);
  // A value no grid can contain: that it is still there afterwards shows that an unknown version
  // leaves the caller's arrays alone.
  x[1] = -1;
  sensor_->PerModulePosGet(x, y);
  EXPECT_FLOAT_EQ(x[1], -1.0f);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("unsupported LSC version 0x6"));
}

TEST_F(Imx614, TheCornerFillExtrapolatesAPlaneAndStaysInRange) {
  // Entry j is the number of unmeasured columns at each end of row j. The lower half mirrors the
  // upper one, so row 16 uses entry 0 and has columns 0 to 6 and 14 to 20 unmeasured.
  constexpr uint8_t kCorner[9] = {7, 5, 4, 3, 2, 1, 1, 0, 0};
  auto unmeasured = [&kCorner](int row, int column) {
    const int j = row <= 8 ? row : 16 - row;
    return column < kCorner[j] || column > 20 - kCorner[j];
  };
  // A plane of gains: the fill reproduces it exactly where the module measured nothing.
  std::vector<uint8_t> grid(1428);
  for (int p = 0; p < 4; ++p) {
    for (int row = 0; row < 17; ++row) {
      for (int column = 0; column < 21; ++column) {
        // The largest value is 60 + 3 + 48 + 40 = 151, so the plane fits in a byte and clamping
        // plays no part in this half.
        const int value = 60 + p + 3 * row + 2 * column;
        grid[p * 357 + row * 21 + column] =
            unmeasured(row, column) ? 0 : static_cast<uint8_t>(value);
      }
    }
  }
  CImageSensorIMX614::LscCornerFill(grid.data());
  for (int p = 0; p < 4; ++p) {
    for (int row = 0; row < 17; ++row) {
      for (int column = 0; column < 21; ++column) {
        EXPECT_EQ(grid[p * 357 + row * 21 + column], 60 + p + 3 * row + 2 * column)
            << p << " " << row << " " << column;
      }
    }
  }
  // A steep slope towards the corners would extrapolate below 0 and above 255: it is clamped.
  for (int row = 0; row < 17; ++row) {
    for (int column = 0; column < 21; ++column) {
      // Measured cells reach a distance of 12 at most, so their values stay between 10 and 250.
      // The corner is at 18, where the slopes would lead to 250 - 360 = -110 and 10 + 360 = 370.
      // The 128 in the unmeasured cells must be overwritten.
      const int d = std::abs(row - 8) + std::abs(column - 10);
      grid[row * 21 + column] = unmeasured(row, column) ? 128 : static_cast<uint8_t>(250 - 20 * d);
      grid[357 + row * 21 + column] =
          unmeasured(row, column) ? 128 : static_cast<uint8_t>(std::min(255, 10 + 20 * d));
    }
  }
  CImageSensorIMX614::LscCornerFill(grid.data());
  EXPECT_EQ(grid[0], 0);
  EXPECT_EQ(grid[357], 255);
}

// Tuning and tables.

TEST_F(Imx614, TheTuningObjectAndTheFrontTables) {
  CSensorTuningParam* tuning =
      CSensorTuningParamIMX614::Create("SensorTuning", vrm::CRoot::Instance());
  EXPECT_EQ(tuning->IDGet(), 0x614u);
  EXPECT_EQ(tuning->BCFPurpleFringeCoeffGet()->kernel[2][2][2], 12);
  delete tuning;
  // The two front tables hold this driver as their single entry, and the general table must not
  // list it at all.
  for (const sSensorProbe* table : {_sensorArrayVq918Front, _sensorArrayVq57xFront}) {
    ASSERT_EQ(SensorProbeCount(table), 1u);
    EXPECT_EQ(table[0].IsAttached, CImageSensorIMX614::IsAttached);
  }
  for (uint32_t i = 0; i < SensorProbeCount(_sensorArray); ++i) {
    EXPECT_NE(_sensorArray[i].IsAttached, CImageSensorIMX614::IsAttached);
  }
}

}  // namespace
}  // namespace irisk
