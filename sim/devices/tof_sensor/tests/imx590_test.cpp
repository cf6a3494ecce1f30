// The time-of-flight sensor model judged from its bus and its frames: bank commands and their
// check, the transmitter-bank cycles, frame timing from the modulation registers, and what each
// frame's first bytes echo.

#include "sim/devices/tof_sensor/imx590.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <initializer_list>
#include <numeric>
#include <span>
#include <vector>

#include "base/registers.h"
#include "sim/devices/isp_smb/smb_master.h"
#include "sim/native/native_machine.h"

namespace sim {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

using Bytes = std::vector<uint8_t>;

/// The CRC worked the other way round: most significant bit first with the polynomial's normal
/// form 0x002D, on bit-reversed bytes, and the result reversed.
uint16_t ReferenceCrc(const Bytes& bytes) {
  const auto reverse = [](uint32_t value, int bits) {
    uint32_t out = 0;
    for (int bit = 0; bit < bits; ++bit) {
      out = out << 1 | ((value >> bit) & 1);
    }
    return out;
  };
  uint16_t crc = 0;
  for (const uint8_t byte : bytes) {
    // The reversed byte enters at the top, where this loop shifts bits out, so the message bits
    // are taken in the same order as in the sensor's own loop.
    crc = static_cast<uint16_t>(crc ^ reverse(byte, 8) << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) != 0 ? static_cast<uint16_t>(crc << 1 ^ 0x002D)
                                : static_cast<uint16_t>(crc << 1);
    }
  }
  return static_cast<uint16_t>(reverse(crc, 16));
}

/// A bank image: the tag, spots, a period count of `period`, an exposure count three times as
/// long, which has no say in the timing, and the rest counting.
Bytes Image(uint16_t tag, uint32_t period) {
  Bytes image(Imx590::kBankBytes);
  for (size_t n = 0; n < image.size(); ++n) {
    // Steps of 7 modulo 256 give neighbouring bytes different values, and a burst put down 56
    // bytes off would show too, as 7 x 56 is 136 modulo 256.
    image[n] = static_cast<uint8_t>(7 * n + tag);
  }
  image[0] = static_cast<uint8_t>(tag >> 8);
  image[1] = static_cast<uint8_t>(tag);
  // The register constants are addresses within the bank window; taking off its base gives the
  // offsets in the image.
  const size_t at = Imx590::kPeriodCount - Imx590::kBankWindow;
  const size_t exposure_at = Imx590::kExposureCount - Imx590::kBankWindow;
  for (int i = 0; i < 4; ++i) {
    // Most significant byte first, with shifts of 24, 16, 8 and 0, as the sensor reads the count.
    image[at + i] = static_cast<uint8_t>(period >> (24 - 8 * i));
    image[exposure_at + i] = static_cast<uint8_t>(3 * period >> (24 - 8 * i));
  }
  return image;
}

// Filled in steps: FrameStart sets the first two fields, FrameEnd the count at the end and the
// pixels, and SecondaryData the rest. Until FrameEnd the pixel pointer is null, which one test
// uses to wait for a readout.
struct SeenFrame {
  Time start;
  uint8_t tbc_at_start;
  uint8_t tbc_at_end = 0;
  std::shared_ptr<const std::vector<uint16_t>> pixels;
  // Its secondary data on the link.
  uint8_t stream_id = 0;
  Bytes secondary;
};

// Records what a receiver on the link would see, to be held against the sensor's own frame log.
// FrameEnd and SecondaryData write to the last entry, so they rely on a FrameStart before them.
class Frames final : public FrameSink {
 public:
  explicit Frames(const Imx590& sensor) : sensor_(sensor) {}
  void FrameStart(const SensorFrame& frame) override {
    // Looked up in the sensor directly instead of over the bus, so sampling the count in the
    // middle of a frame starts no transfer.
    seen.push_back({frame.start, sensor_.Register(Imx590::kTbcCount)});
  }
  void EmbeddedData(const SensorFrame&) override {}
  void FrameEnd(const SensorFrame& frame) override {
    seen.back().tbc_at_end = sensor_.Register(Imx590::kTbcCount);
    seen.back().pixels = frame.pixels;
  }
  void SecondaryData(const SensorFrame& frame, uint8_t stream_id,
                     std::span<const uint8_t> bytes) override {
    // Secondary data must belong to the frame that started last; otherwise it would be stored
    // under the wrong entry.
    ASSERT_EQ(frame.start, seen.back().start);
    seen.back().stream_id = stream_id;
    seen.back().secondary.assign(bytes.begin(), bytes.end());
  }

  std::vector<SeenFrame> seen;

 private:
  const Imx590& sensor_;
};

class Imx590Test : public testing::Test {
 protected:
  Imx590Test() { sensor_.Connect(&frames_); }

  // One bus transaction: the register address, high byte first, then the data, which the sensor
  // puts in consecutive registers. An ASSERT in a helper leaves the helper, not the test that
  // called it.
  void Write(uint16_t reg, const Bytes& data) {
    ASSERT_TRUE(sensor_.Start(false));
    sensor_.WriteByte(static_cast<uint8_t>(reg >> 8));
    sensor_.WriteByte(static_cast<uint8_t>(reg));
    for (const uint8_t byte : data) {
      sensor_.WriteByte(byte);
    }
    sensor_.Stop();
  }
  // Sets the register address in a write, then turns to reading with a second start and no stop
  // between them. A refused read gives an empty result, which tests can tell from a register
  // holding 0.
  Bytes Read(uint16_t reg, size_t count) {
    sensor_.Start(false);
    sensor_.WriteByte(static_cast<uint8_t>(reg >> 8));
    sensor_.WriteByte(static_cast<uint8_t>(reg));
    Bytes bytes;
    if (!sensor_.Start(true)) {
      sensor_.Stop();
      return bytes;
    }
    for (size_t n = 0; n < count; ++n) {
      bytes.push_back(sensor_.ReadByte());
    }
    sensor_.Stop();
    return bytes;
  }
  // The four bytes go out in a single write, so the sensor has the operands together with the
  // command.
  void Command(uint8_t command, uint8_t a, uint8_t b, uint8_t c) {
    Write(Imx590::kBankCommand, {command, a, b, c});
  }
  void Run(Time time) { clock_.AdvanceTo(clock_.Now() + time); }
  /// Begin, the image in bursts of 56 bytes, commit; each command given its busy time.
  void Load(uint8_t bank, const Bytes& image, bool verify = true, uint16_t crc = 0xFFFF) {
    // Opened with the bank as its own source. The image covers the whole copy, so nothing of the
    // old content remains.
    Command(Imx590::kBegin, bank, 0, bank);
    Run(Imx590::kBeginBusy);
    for (size_t at = 0; at < image.size(); at += 56) {
      const size_t end = std::min(image.size(), at + 56);
      Write(static_cast<uint16_t>(Imx590::kBankWindow + at), Bytes(&image[at], &image[end]));
    }
    // 0xFFFF stands for a CRC to be worked out here, so a caller cannot have that very value sent.
    if (crc == 0xFFFF) {
      crc = ReferenceCrc(image);
    }
    // The first operand's lowest bit set to 1 skips the check.
    Command(Imx590::kCommit, verify ? 0 : 1, static_cast<uint8_t>(crc >> 8),
            static_cast<uint8_t>(crc));
    Run(Imx590::kCommitBusy);
  }
  /// One modulation entry i: `multiplier` clock periods a unit, `count` units a cycle.
  void Modulation(unsigned entry, uint8_t multiplier, uint16_t count) {
    Write(static_cast<uint16_t>(Imx590::kModulationEntries + 4 * entry),
          {0, multiplier, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)});
  }
  // Takes the four slots and then the number of frames. A 4 in a slot names no bank and so ends
  // the cycle there.
  void Tbc(const Bytes& slots_and_count) { Write(Imx590::kTbcSequence, slots_and_count); }
  // Leaves standby and then enables capture. If free run is already set, this alone starts a
  // cycle; otherwise a trigger has to follow.
  void Enable() {
    Write(Imx590::kStandby, {0});
    Write(Imx590::kCaptureEnable, {1});
  }
  void Trigger() { Write(Imx590::kSyncTrigger, {1}); }

  // The order matters: the sensor is built with the clock, and the sink with a reference to the
  // sensor.
  Clock clock_;
  Imx590 sensor_{clock_, "imx590"};
  Frames frames_{sensor_};
};

constexpr Time kMs = kMillisecond;

TEST_F(Imx590Test, ItAnswersWithItsIdentityAndResetValuesAndIsSilentWithoutPower) {
  EXPECT_THAT(Read(Imx590::kIdentityRegister, 2), ElementsAre(0x05, 0x90));
  EXPECT_THAT(Read(Imx590::kRevisionRegister, 1), ElementsAre(4)) << "ES3";
  EXPECT_THAT(Read(Imx590::kTbcSequence, 6), ElementsAre(4, 4, 4, 4, 0, 0));
  EXPECT_THAT(Read(Imx590::kPllMultiplier, 2), ElementsAre(0x03, 0x20));
  Write(Imx590::kIdentityRegister, {0x12, 0x34});
  EXPECT_THAT(Read(Imx590::kIdentityRegister, 2), ElementsAre(0x05, 0x90)) << "read only";
  // A loaded bank, its commit record and the free-run bit give the power cycle below something to
  // clear.
  Load(1, Image(0x1234, 0));
  Write(Imx590::kFreeRun, {1});

  sensor_.SetPowered(false);
  // Without power both the write and the read address go unacknowledged.
  EXPECT_FALSE(sensor_.Start(false));
  EXPECT_FALSE(sensor_.Start(true));
  sensor_.SetPowered(true);
  EXPECT_THAT(Read(Imx590::kFreeRun, 1), ElementsAre(0));
  // The bank comes back as zeros, not as the image loaded before.
  EXPECT_THAT(sensor_.Bank(1), ElementsAreArray(Bytes(Imx590::kBankBytes)));
  EXPECT_TRUE(sensor_.commits().empty());
}

// The four cases separate the two reasons for a refusal, a CRC that differs and an injected
// failure, and show that an unchecked commit takes even a wrong CRC.
TEST_F(Imx590Test, ACheckedCommitTakesTheCopyOnlyWithItsCrc) {
  const Bytes before = Image(0x0101, 1000);
  Load(2, before);
  ASSERT_THAT(sensor_.Bank(2), ElementsAreArray(before));
  const Bytes image = Image(0x0202, 2000);
  const uint16_t right = ReferenceCrc(image);
  const struct {
    const char* name;
    bool verify;
    uint16_t crc;
    unsigned injected_failures;
    bool accepted;
  } cases[] = {
      {"the right CRC", true, right, 0, true},
      {"a wrong CRC", true, static_cast<uint16_t>(right ^ 0x0100), 0, false},
      {"a wrong CRC unchecked", false, static_cast<uint16_t>(right ^ 1), 0, true},
      {"the right CRC made to fail", true, right, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the old image back without a check before a failure is injected, so that the failure is
    // left for the commit under test.
    Load(2, before, false);
    sensor_.FailCommits(c.injected_failures);
    Load(2, image, c.verify, c.crc);
    // A refused commit must leave the old image whole, not partly overwritten.
    EXPECT_THAT(sensor_.Bank(2), ElementsAreArray(c.accepted ? image : before));
    EXPECT_THAT(Read(Imx590::kTbcError, 1), ElementsAre(c.accepted ? 0 : 1));
    const Imx590::Commit& commit = sensor_.commits().back();
    EXPECT_EQ(commit.bank, 2);
    EXPECT_EQ(commit.verified, c.verify);
    EXPECT_EQ(commit.crc, c.crc);
    // The CRC of the copy is the same in all four cases, since the same image is written; what was
    // sent is recorded apart from it.
    EXPECT_EQ(commit.crc_of_copy, right);
    EXPECT_EQ(commit.accepted, c.accepted);
    // The error register keeps its 1 until it is written, and an accepted commit does not clear
    // it, so the next case needs it at 0.
    Write(Imx590::kTbcError, {0});
    EXPECT_THAT(Read(Imx590::kTbcError, 1), ElementsAre(0));
  }
}

TEST_F(Imx590Test, ABeginCopiesItsSourceAndAShiftMovesEverySpot) {
  const Bytes image = Image(0x0A0B, 5000);
  Load(0, image, false);
  // Bank 0 into bank 3, unchecked: a bank copy.
  Command(Imx590::kBegin, 3, 0, 0);
  Run(Imx590::kBeginBusy);
  // With the check skipped, the CRC operands of 0 have no effect.
  Command(Imx590::kCommit, 1, 0, 0);
  Run(Imx590::kCommitBusy);
  EXPECT_THAT(sensor_.Bank(3), ElementsAreArray(image));

  // A source of 4 is the bank itself; the window shows the copy under way.
  Command(Imx590::kBegin, 3, 0, 4);
  Run(Imx590::kBeginBusy);
  // One byte changed in the copy shows that window writes land in the update and survive until the
  // commit.
  Write(Imx590::kBankWindow + 1, {0x77});
  EXPECT_THAT(Read(Imx590::kBankWindow, 2), ElementsAre(0x0A, 0x77));
  Command(Imx590::kShift, 3, 0, 0xFE);  // X + 3, Y - 2
  Run(Imx590::kShiftBusy);
  Command(Imx590::kCommit, 1, 0, 0);
  Run(Imx590::kCommitBusy);
  // The expected bank is bank 0's image with the changed tag byte and the moved spots. The offsets
  // 2 and 146 are written out here rather than taken from the model, so a wrong offset there would
  // show.
  Bytes shifted = image;
  shifted[1] = 0x77;
  for (size_t spot = 0; spot < 144; ++spot) {
    shifted[2 + spot] = static_cast<uint8_t>(image[2 + spot] + 3);
    shifted[146 + spot] = static_cast<uint8_t>(image[146 + spot] - 2);
  }
  EXPECT_THAT(sensor_.Bank(3), ElementsAreArray(shifted));
  // The source of the earlier copy is untouched by the later changes: the begin made a copy and no
  // link between the banks.
  EXPECT_THAT(sensor_.Bank(0), ElementsAreArray(image));

  // Outside an update the window reads the bank and keeps nothing written to it.
  Write(Imx590::kBankWindow, {0x55});
  Command(Imx590::kShift, 1, 0, 1);
  Run(Imx590::kShiftBusy);
  Command(Imx590::kCommit, 1, 0, 0);
  // The window still reads bank 3, the bank of the last update, although that update is closed.
  EXPECT_THAT(Read(Imx590::kBankWindow, 2), ElementsAre(0x0A, 0x77));
  EXPECT_THAT(sensor_.Bank(3), ElementsAreArray(shifted));
  // The window write, the shift and the commit, all made with no update open.
  EXPECT_EQ(sensor_.stray_bank_writes(), 3u);
  // The load, the bank copy and the shifted bank. The stray commit returned before anything was
  // logged.
  EXPECT_EQ(sensor_.commits().size(), 3u);
}

TEST_F(Imx590Test, TbcBusyLastsEachCommandsTimeAndCanBeHeld) {
  Command(Imx590::kBegin, 0, 0, 0);
  EXPECT_THAT(Read(Imx590::kTbcBusy, 1), ElementsAre(1));
  // Stops one step short of the end, so the two reads around Run(1) pin the busy time exactly.
  Run(Imx590::kBeginBusy - 1);
  EXPECT_THAT(Read(Imx590::kTbcBusy, 1), ElementsAre(1));
  Run(1);
  EXPECT_THAT(Read(Imx590::kTbcBusy, 1), ElementsAre(0));
  // The begin was issued while idle, and polling the busy register is not counted.
  EXPECT_EQ(sensor_.writes_while_busy(), 0u);

  Command(Imx590::kCommit, 1, 0, 0);
  Run(Imx590::kCommitBusy - 1);
  // One step before the commit's time is up, the earliest command that does not count would be the
  // next one.
  Command(Imx590::kBegin, 0, 0, 0);  // too early
  EXPECT_EQ(sensor_.writes_while_busy(), 1u);

  sensor_.HoldBusy(true);
  // A millisecond outlasts the begin's own busy time, so the 1 read next comes from the hold
  // alone, and releasing it gives 0 at once.
  Run(kMs);
  EXPECT_THAT(Read(Imx590::kTbcBusy, 1), ElementsAre(1));
  sensor_.HoldBusy(false);
  EXPECT_THAT(Read(Imx590::kTbcBusy, 1), ElementsAre(0));
}

TEST_F(Imx590Test, RefusedReadsGoUnansweredAtTheirRegisterOnly) {
  // The refusal is tied to one register: the read of kTbcBusy is answered and does not use it up,
  // and the second read of kTbcError is answered again.
  sensor_.RefuseReads(1, Imx590::kTbcError);
  EXPECT_THAT(Read(Imx590::kTbcBusy, 1), ElementsAre(0));
  EXPECT_TRUE(Read(Imx590::kTbcError, 1).empty());
  EXPECT_THAT(Read(Imx590::kTbcError, 1), ElementsAre(0));
  // Without a register the refusals fall on whatever is read next, here two different registers,
  // and the third read is answered.
  sensor_.RefuseReads(2);
  EXPECT_TRUE(Read(Imx590::kIdentityRegister, 2).empty());
  EXPECT_TRUE(Read(Imx590::kTbcCount, 1).empty());
  EXPECT_THAT(Read(Imx590::kIdentityRegister, 2), ElementsAre(0x05, 0x90));
}

TEST_F(Imx590Test, ACycleRunsTheBanksOfItsSlotsInOrderAndEchoesEach) {
  Write(Imx590::kModulationLast, {0});
  // 48 periods at 1.2 GHz are 40 ns, and 25,000 such units make 1 ms, so a period count of 250,000
  // lasts 10 ms.
  Modulation(0, 48, 25000);  // 40 ns a unit, 1 ms a cycle
  for (uint8_t bank = 0; bank < 4; ++bank) {
    // Banks 0 to 3 get 250,000, 125,000, 83,333 and 62,500 units: 10, 5, 3.33 and 2.5 ms.
    // Different lengths and tags show which bank made a frame.
    Load(bank, Image(static_cast<uint16_t>(0x1100 + bank), 250'000 / (bank + 1)));
  }
  // An order unlike the bank numbers, so that a mix-up of slot and bank would be seen.
  Tbc({2, 0, 3, 1, 4});
  sensor_.SetTemperature(-9.5);
  Enable();
  Trigger();
  const Time triggered = clock_.Now();
  Run(kMs);
  Trigger();  // the cycle runs: ignored
  // The four frames take about 21 ms together, so this leaves ample time for a fifth to appear if
  // the cycle did not end.
  Run(100 * kMs);

  ASSERT_EQ(sensor_.frames().size(), 4u);
  const uint8_t banks[] = {2, 0, 3, 1};
  const Time periods[] = {10 * kMs * 1 / 3, 10 * kMs, 10 * kMs / 4, 10 * kMs / 2};
  // The first frame begins a sync delay after the trigger; the others follow without a gap, one
  // recorded period after another.
  Time start = triggered + Imx590::kSyncDelay;
  for (size_t n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    const Imx590::Frame& frame = sensor_.frames()[n];
    const SeenFrame& seen = frames_.seen[n];
    EXPECT_EQ(frame.bank, banks[n]);
    EXPECT_EQ(frame.slot, n);
    EXPECT_EQ(frame.tag, 0x1100 + banks[n]);
    EXPECT_EQ(seen.start, start);
    EXPECT_EQ(frame.start, start);
    // The sensor rounds a period up to whole lines, so it may differ from the ideal length by up
    // to one line.
    EXPECT_NEAR(static_cast<double>(frame.period), static_cast<double>(periods[n]),
                static_cast<double>(Imx590::kLineTime));
    EXPECT_EQ(seen.tbc_at_start, n + 1);
    // The last frame's end already reads 0: the sensor's readout timer starts before the stream's
    // own and so runs first.
    EXPECT_EQ(seen.tbc_at_end, n == 3 ? 0 : n + 1);
    // Bank, slot, the tag little-endian, the temperature code of -9.5 degrees.
    const std::vector<uint16_t>& pixels = *seen.pixels;
    // The tag is stored high byte first in the bank and low byte first in the frame, so the bank
    // number comes before 0x11. The code is 12 + 0.1 x 12 = 13.2, rounded to 13, and 4050 splits
    // into 0xD2 and 0x0F.
    EXPECT_THAT(std::vector<uint16_t>(pixels.begin(), pixels.begin() + 16),
                ElementsAre(banks[n], n, 0, 0, banks[n], 0x11, 0, 0, 13, 0, 0, 0, 4050 & 0xFF,
                            4050 >> 8, 0, 0));
    // Without sub-frames the sensor leaves this byte alone, so its top bit is still the pattern's.
    // In a frame 256 pixels wide it lies at x 151, y 246.
    EXPECT_EQ(pixels[Imx590::kRepFlagByte] & 0x80,
              VirtualSensor::PatternPixel(static_cast<uint32_t>(n), 151, 246, 8) & 0x80);
    // The link's secondary data after the readout: the whole frame, under the slot's stream id.
    EXPECT_EQ(seen.stream_id, Imx590::kFirstStreamId + n);
    ASSERT_EQ(seen.secondary.size(), pixels.size());
    EXPECT_TRUE(std::ranges::equal(seen.secondary, pixels,
                                   [](uint8_t byte, uint16_t pixel) { return byte == pixel; }));
    start += frame.period;
  }
  EXPECT_EQ(sensor_.ignored_triggers(), 1u);
  EXPECT_EQ(sensor_.tbc_count(), 0);
  EXPECT_EQ(frames_.seen.size(), 4u) << "no frame after the cycle";
}

TEST_F(Imx590Test, AFramesPeriodFollowsItsCountModulationSubFramesAndClock) {
  // One entry: 250,000 x 48 periods are 10 ms at 1.2 GHz, and 20 ms at half the clock. With
  // sub-frames the entries' unit counts do not matter: 100,000 x (48 + 24) periods are 6 ms, and
  // with the first entry alone 4 ms. Periods are compared exactly, so a new row needs one that is
  // a whole number of lines.
  const struct {
    const char* name;
    std::vector<std::pair<uint8_t, uint16_t>> entries;
    uint8_t sub_frames;
    uint16_t pll;
    uint32_t count;
    Time period;
  } cases[] = {
      {"one entry", {{48, 25000}}, 0, 800, 250'000, 10 * kMs},
      // 12 cycles of 144,000 periods, then 1000 units x 48 and 500 x 96: 1.52 ms.
      {"two entries and a remainder",
       {{48, 1000}, {96, 1000}},
       0,
       800,
       25'500,
       1520 * kMicrosecond},
      {"two sub-frames", {{48, 1}, {24, 1}}, 2, 800, 100'000, 6 * kMs},
      {"one sub-frame", {{48, 1}, {24, 1}}, 1, 800, 100'000, 4 * kMs},
      {"half the clock", {{48, 25000}}, 0, 400, 250'000, 20 * kMs},
      {"no count: the readout's length", {{48, 25000}}, 0, 800, 0, 258 * Imx590::kLineTime},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Power cycling resets the registers between cases, so a row does not inherit sub-frames or a
    // clock from the row before. It must also empty the frame log, as frames()[0] is read below.
    sensor_.SetPowered(false);
    sensor_.SetPowered(true);
    sensor_.Connect(&frames_);
    frames_.seen.clear();
    // The register holds the index of the last entry, not the number of entries.
    Write(Imx590::kModulationLast, {static_cast<uint8_t>(c.entries.size() - 1)});
    for (unsigned i = 0; i < c.entries.size(); ++i) {
      Modulation(i, c.entries[i].first, c.entries[i].second);
    }
    Write(Imx590::kSubFrames, {c.sub_frames});
    Write(Imx590::kPllMultiplier, {static_cast<uint8_t>(c.pll >> 8), static_cast<uint8_t>(c.pll)});
    Load(0, Image(1, c.count));
    // Two frames of the same bank, so that the distance between two starts can be checked as well
    // as the recorded period.
    Tbc({0, 0, 4, 4, 2});
    Enable();
    Trigger();
    Run(100 * kMs);
    ASSERT_EQ(frames_.seen.size(), 2u);
    EXPECT_EQ(frames_.seen[1].start - frames_.seen[0].start, c.period);
    EXPECT_EQ(sensor_.frames()[0].period, c.period);
    // Byte 7 of the header holds the flags; with sub-frames it is exactly 0x80.
    const bool flagged = (*frames_.seen[0].pixels)[7] == 0x80;
    EXPECT_EQ(flagged, c.sub_frames != 0);
    // With sub-frames the top bit is forced to 1 over the pattern; without them it must equal the
    // pattern's own bit.
    EXPECT_EQ((*frames_.seen[0].pixels)[Imx590::kRepFlagByte] & 0x80,
              c.sub_frames != 0 ? 0x80 : (VirtualSensor::PatternPixel(0, 151, 246, 8) & 0x80));
  }
}

TEST_F(Imx590Test, FreeRunChainsCyclesAndALateTriggerWaitsForTheLastFrame) {
  Load(0, Image(0x0100, 0));
  Load(1, Image(0x0101, 0));
  Load(2, Image(0x0102, 0));
  // A period count of 0 gives the shortest frame: 256 lines and two more.
  const Time period = 258 * Imx590::kLineTime;
  Tbc({0, 4, 4, 4, 1});
  Enable();
  Trigger();
  // After the readout, before the latch of the last line: the next cycle follows at once.
  Run(Imx590::kSyncDelay + 256 * Imx590::kLineTime + kMicrosecond);
  // The trigger falls between the end of readout and the latch a line before the frame's end, so
  // it is kept and the next frame starts exactly one period after the first.
  Trigger();
  Run(period);
  ASSERT_EQ(frames_.seen.size(), 2u);
  EXPECT_EQ(frames_.seen[1].start - frames_.seen[0].start, period);
  EXPECT_EQ(sensor_.frames()[1].cycle, 1u);
  // In the last line: the frame is over for the sensor, and a new cycle begins.
  clock_.AdvanceTo(frames_.seen[1].start + 257 * Imx590::kLineTime);
  Trigger();
  Run(2 * period);
  ASSERT_EQ(frames_.seen.size(), 3u);
  EXPECT_EQ(frames_.seen[2].start - frames_.seen[1].start,
            257 * Imx590::kLineTime + Imx590::kSyncDelay);
  EXPECT_EQ(sensor_.ignored_triggers(), 0u);

  // Free run: one cycle after another, each taking the sequence as it starts.
  frames_.seen.clear();
  // The sensor's log keeps the three earlier frames although the sink's list was cleared, so the
  // free-run frames are counted from here.
  const size_t before = sensor_.frames().size();
  Tbc({0, 1, 4, 4, 2});
  // Setting free run on an enabled, idle sensor starts a cycle with no trigger.
  Write(Imx590::kFreeRun, {1});
  // Stops halfway through the first frame, so the new sequence arrives while the first cycle still
  // has a frame to go.
  Run(Imx590::kSyncDelay + period / 2);
  Tbc({2, 2, 2, 4, 3});  // from the next cycle
  Run(5 * period);
  std::vector<uint8_t> banks;
  for (size_t n = before; n < sensor_.frames().size(); ++n) {
    banks.push_back(sensor_.frames()[n].bank);
  }
  // By now 5.5 periods have passed since the first start, so six frames have begun: two from the
  // first cycle, three from the second, and the first of a third.
  EXPECT_THAT(banks, ElementsAre(0, 1, 2, 2, 2, 2));
  for (size_t n = 1; n < frames_.seen.size(); ++n) {
    EXPECT_EQ(frames_.seen[n].start - frames_.seen[n - 1].start, period);
  }

  // Standby ends the cycle after the frame under way.
  Write(Imx590::kStandby, {1});
  // Taken after the standby write, so the frame under way is already counted and any further one
  // would make the number differ.
  const size_t seen = frames_.seen.size();
  Run(3 * period);
  EXPECT_EQ(frames_.seen.size(), seen);
  EXPECT_EQ(sensor_.tbc_count(), 0);
}

TEST_F(Imx590Test, AFrameTakesItsBankAsTheFrameBeforeItReadsOut) {
  // One bank makes every frame, in cycles of four chained by free run; each frame, once read out,
  // has the bank loaded with a new tag. The frame after it has taken the bank already: the new
  // tag shows one frame later, across the cycle's end too.
  Write(Imx590::kModulationLast, {0});
  Modulation(0, 48, 25000);  // 10 ms frames
  Load(0, Image(0x0A00, 250'000));
  Tbc({0, 0, 0, 0, 4});
  Enable();
  Write(Imx590::kFreeRun, {1});
  for (size_t n = 0; n < 6; ++n) {
    // Waits in small steps until frame n has been read out, but for no more than 1000 x 50 us = 50
    // ms, so a stalled stream fails the assertion below instead of hanging the test.
    for (int step = 0; step < 1000 && (frames_.seen.size() <= n || !frames_.seen[n].pixels);
         ++step) {
      Run(50 * kMicrosecond);
    }
    ASSERT_GT(frames_.seen.size(), n);
    // Frame n + 1 took the bank at frame n's readout, so this tag first shows in frame n + 2.
    Load(0, Image(static_cast<uint16_t>(0x0B00 + n), 250'000));
  }
  Run(30 * kMs);
  ASSERT_GE(sensor_.frames().size(), 7u);
  for (size_t n = 0; n < 7; ++n) {
    SCOPED_TRACE(n);
    const Imx590::Frame& frame = sensor_.frames()[n];
    // Frames 0 and 1 show the first image; frame 2 shows 0x0B00, loaded after frame 0. Frame 4
    // opens the second cycle and follows the same rule.
    EXPECT_EQ(frame.tag, n < 2 ? 0x0A00 : 0x0B00 + n - 2);
    EXPECT_EQ(frame.slot, n % 4);
    // The update opens after one latch and is committed before the next, so no latch falls inside
    // it.
    EXPECT_FALSE(frame.cut_off);
  }
}

TEST_F(Imx590Test, ANewFrameSizeHoldsFromTheNextCycle) {
  Load(0, Image(0x0100, 0));
  Tbc({0, 0, 4, 4, 2});
  Write(Imx590::kFreeRun, {1});
  // Free run is already set, so enabling starts the cycle and no trigger is needed.
  Enable();
  Run(Imx590::kSyncDelay + kMs / 2);
  // Changed half a millisecond into the first frame of a two-frame cycle, so the cycle's second
  // frame must still have the old size.
  sensor_.SetFrameSize(1728, 76);
  Run(3 * 258 * Imx590::kLineTime);
  ASSERT_GE(frames_.seen.size(), 4u);
  EXPECT_EQ(frames_.seen[1].pixels->size(), 256u * 256);
  // The third frame opens the next cycle, where the new size is taken up.
  EXPECT_EQ(frames_.seen[2].pixels->size(), 1728u * 76);
  EXPECT_EQ(frames_.seen[3].start - frames_.seen[2].start, 78 * Imx590::kLineTime)
      << "the shortest frame: its lines and two";
}

TEST_F(Imx590Test, AFrameLatchedDuringAnUpdateOfItsBankRaisesTheCutOffFlag) {
  Load(0, Image(0x00AA, 0));
  Tbc({0, 4, 4, 4, 1});
  Enable();
  // Detection off has to come first: the flag stays set once raised, so after a pass with
  // detection on it would read 1 either way.
  for (const bool detecting : {false, true}) {
    SCOPED_TRACE(detecting);
    Write(Imx590::kCutoffDetection, {static_cast<uint8_t>(detecting)});
    Command(Imx590::kBegin, 0, 0, 0);
    // Changes the tag in the copy alone; a frame made from the open copy would show 0x00BB.
    Write(Imx590::kBankWindow, {0x00, 0xBB});
    Trigger();
    Run(2 * kMs);
    EXPECT_EQ(sensor_.frames().back().tag, 0x00AA) << "the bank as committed";
    // The frame's own record notes the overlap in both passes; the register flag depends on
    // detection.
    EXPECT_TRUE(sensor_.frames().back().cut_off);
    EXPECT_THAT(Read(Imx590::kCutoffFlag, 1), ElementsAre(detecting ? 1 : 0));
    Command(Imx590::kCommit, 0, 0, 0);  // a wrong CRC: the bank stays as it was
    // Lets the commit's busy time pass before the error is cleared and the next begin is sent.
    Run(kMs);
    Write(Imx590::kTbcError, {0});
  }
  Write(Imx590::kCutoffFlag, {0});
  Command(Imx590::kBegin, 0, 0, 0);
  Write(Imx590::kBankWindow, {0x00, 0xBB});
  // Unchecked, so the copy with the new tag becomes the bank and the update closes before the
  // trigger.
  Command(Imx590::kCommit, 1, 0, 0);
  Run(kMs);
  Trigger();
  Run(2 * kMs);
  EXPECT_EQ(sensor_.frames().back().tag, 0x00BB);
  EXPECT_FALSE(sensor_.frames().back().cut_off);
  // Detection is still on from the last pass, so a 0 here means that there was no overlap.
  EXPECT_THAT(Read(Imx590::kCutoffFlag, 1), ElementsAre(0));
}

TEST_F(Imx590Test, TheTemperatureCodeFollowsTheBreakpointTable) {
  // Covers both clamped ends, two exact breakpoints and two points between: -9.583 lies 0.0834 of
  // the way from 12 to 24, which gives 13, and 42.5 lies halfway from 134 to 146.
  const struct {
    double celsius;
    uint8_t code;
  } cases[] = {{-40, 0}, {-15, 0},        {-10, 12}, {-9.583, 13},
               {0, 37},  {42.5, 134 + 6}, {90, 255}, {150, 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.celsius);
    sensor_.SetTemperature(c.celsius);
    // A marker that none of the cases expects, so the read just before the measuring time is up
    // shows that the code has not been written yet.
    Write(Imx590::kTemperatureCode, {0xEE});
    Write(Imx590::kTemperatureStart, {1});
    Run(Imx590::kTemperatureTime - 1);
    EXPECT_THAT(Read(Imx590::kTemperatureCode, 1), ElementsAre(0xEE));
    Run(1);
    EXPECT_THAT(Read(Imx590::kTemperatureCode, 1), ElementsAre(c.code));
  }
}

TEST_F(Imx590Test, TheCalibrationMemoryComesAPageAtATime) {
  // Bytes count up and wrap at 256, so page 3 begins with 3 x 64 = 192.
  std::iota(sensor_.calibration_memory().begin(), sensor_.calibration_memory().end(), 0);
  for (const uint8_t page : {3, 40}) {
    SCOPED_TRACE(page);
    Write(Imx590::kPageNumber, {page});
    Write(Imx590::kPageControl, {1});
    // In the second round this also shows that a new load takes the status back from 1 to 0.
    EXPECT_THAT(Read(Imx590::kPageStatus, 1), ElementsAre(0));
    Run(Imx590::kPageLoadTime);
    EXPECT_THAT(Read(Imx590::kPageStatus, 1), ElementsAre(1));
    Bytes expected(Imx590::kPageBytes);
    // Page 40 lies beyond the 32 pages that hold data, so it is expected to read as zeros.
    if (page < 32) {
      std::iota(expected.begin(), expected.end(), static_cast<uint8_t>(page * 64));
    }
    EXPECT_THAT(Read(Imx590::kPageData, Imx590::kPageBytes), ElementsAreArray(expected));
  }
}

// Through an SMBus master at 400 kHz, as a driver reaches it: a bank update and its commit, a poll
// of TBCBSY that sees the commit busy and then done, and the module memory at its own address.
TEST(Imx590Bus, ABankUpdateAndItsPollsTakeBusTimeAndTheModuleMemoryAnswersAtItsAddress) {
  NativeMachine machine;
  constexpr uint64_t kBase = 0x4000'0000;
  constexpr uint32_t kCommands = 0x00, kReceived = 0x04, kStatus = 0x14, kClock = 0x1C;
  constexpr uint32_t kStart = 0x100, kStop = 0x200, kRead = 0x400, kEmpty = 0x100;
  SmbMaster master(machine.clock, 0);
  machine.bus.Map(kBase, SmbMaster::kBytes, master);
  Imx590 sensor(machine.clock, "imx590");
  // The sensor and its module memory are two devices on the same bus, told apart by their
  // addresses.
  master.Attach(Imx590::kAddress, sensor);
  master.Attach(Imx590::kModuleMemoryAddress, sensor.module_memory());
  const auto set = [](uint32_t offset, uint32_t value) {
    base::port::Store<uint32_t>(kBase + offset, value);
  };
  set(kClock, 18 | 0x800);  // 24 MHz / (18 x 3 + 6): 400 kHz
  const auto write = [&](uint16_t reg, const Bytes& data) {
    set(kCommands, kStart | uint32_t{Imx590::kAddress} << 1);
    set(kCommands, reg >> 8);
    set(kCommands, reg & 0xFF);
    // The stop goes out with the last data byte, so the data must not be empty or the transfer
    // would stay open.
    for (size_t n = 0; n < data.size(); ++n) {
      set(kCommands, data[n] | (n + 1 == data.size() ? kStop : 0));
    }
  };
  const auto read = [&](uint8_t chip, uint16_t reg, uint8_t count) {
    set(kCommands, kStart | uint32_t{chip} << 1);
    set(kCommands, reg >> 8);
    set(kCommands, reg & 0xFF);
    set(kCommands, kStart | uint32_t{chip} << 1 | 1);
    set(kCommands, kRead | kStop | count);
    // The transfer needs bus time, so the clock has to move before the received bytes can be
    // collected; 2 ms is ample for the short reads made here.
    machine.Advance(2 * kMillisecond);
    Bytes bytes;
    // Takes words until the one that means empty, so a read that went unanswered gives no bytes.
    for (uint32_t word = base::port::Load<uint32_t>(kBase + kReceived); word != kEmpty;
         word = base::port::Load<uint32_t>(kBase + kReceived)) {
      bytes.push_back(static_cast<uint8_t>(word));
    }
    set(kStatus, base::port::Load<uint32_t>(kBase + kStatus));
    return bytes;
  };

  // Reads until the register shows 0 or ten polls are made, so a sensor stuck busy cannot hang the
  // test. An unanswered read makes at(0) throw.
  const auto poll = [&] {
    Bytes polls;
    do {
      polls.push_back(read(Imx590::kAddress, Imx590::kTbcBusy, 1).at(0));
    } while (polls.back() != 0 && polls.size() < 10);
    return polls;
  };

  Bytes image = Image(0x0042, 0);
  const uint16_t crc = ReferenceCrc(image);
  const Time began = machine.clock.Now();
  write(Imx590::kBankCommand, {Imx590::kBegin, 1, 0, 1});
  // A poll moves the clock by 2 ms, which outlasts the begin's busy time, so the second one
  // already reads 0.
  EXPECT_THAT(poll(), ElementsAre(1, 0));
  for (size_t at = 0; at < image.size(); at += 56) {
    const size_t end = std::min(image.size(), at + 56);
    write(static_cast<uint16_t>(Imx590::kBankWindow + at), Bytes(&image[at], &image[end]));
    // A full burst is 59 bytes with the chip and register addresses, at 22.5 us a byte about 1.33
    // ms, so it is over before the next one is queued.
    machine.Advance(2 * kMillisecond);
  }
  write(Imx590::kBankCommand,
        {Imx590::kCommit, 0, static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)});
  const Bytes polls = poll();
  EXPECT_GT(polls.size(), 1u);
  EXPECT_EQ(polls.back(), 0);
  EXPECT_THAT(sensor.Bank(1), ElementsAreArray(image));
  EXPECT_THAT(read(Imx590::kAddress, Imx590::kTbcError, 1), ElementsAre(0));
  // 1636 bytes and 30 register addresses at 9 bits a byte and 2.5 us a bit.
  EXPECT_GT(sensor.commits().back().time - began, (1636 + 90) * 9 * 5 * kMicrosecond / 2);
  // Polling to 0 after the begin kept the commit clear of its busy time.
  EXPECT_EQ(sensor.writes_while_busy(), 0u);

  Bytes serial(11);
  std::iota(serial.begin(), serial.end(), uint8_t{'0'});
  // Placed at index 0x13, the register address read back below, to show that the module memory's
  // registers are indexed by their bus address.
  std::copy(serial.begin(), serial.end(), sensor.module_memory().registers.begin() + 0x13);
  EXPECT_THAT(read(Imx590::kModuleMemoryAddress, 0x0013, 11), ElementsAreArray(serial));
}

}  // namespace
}  // namespace sim
