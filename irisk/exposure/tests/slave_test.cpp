// A slave camera's exposure from its master's, judged by the light that each sensor collects:
// integration time in seconds x total gain. The slave, `r` times less sensitive, must collect r
// times the master's, whatever mix of time and gain it takes.

#include <gtest/gtest.h>

#include "irisk/exposure/CAEAFE.h"
#include "irisk/exposure/tests/ae_bench.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

SensorConfigParams Camera(uint32_t clock, uint16_t line, uint32_t lines, bool primary,
                          float ratio) {
  SensorConfigParams c = {};
  c.isPrimary = primary;
  c.nominalRatio = c.effectiveRatio = ratio;
  c.lineLength = line;
  c.frameLength = lines;
  c.pixelClock = clock;
  c.frameGranularity = 4;
  c.lineTimeUs = line * 1e6f / clock;
  c.frameTimeUs = c.lineTimeUs * lines;
  c.lineTime4Us = 4 * c.lineTimeUs;
  return c;
}

class SlaveExposure : public testing::Test {
 protected:
  vrm::CNativeRig rig;
  CAEAFE engine{"AEDev0", nullptr};
  std::unique_ptr<sMetaData> meta = NewFrameMeta();
  SensorConfigParams master = Camera(240'000'000, 4000, 2000, true, 1.0f);

  SlaveUpdateParams Follow(const SensorConfigParams& slave, double exposureMs, uint16_t gain) {
    meta->ae.exposureClocks = static_cast<uint32_t>(exposureMs * 1e-3 * master.pixelClock);
    meta->ae.analogGain = gain;
    meta->ae.sensorDigitalGain = 256;
    meta->ae.extraGain = 256;
    meta->ae.frameLengthLines = 2000;
    SlaveUpdateParams s = {};
    engine.SetSlaveExposure(meta->ae, &s, master, slave, 33'000, 64 * 256, false);
    return s;
  }
};

/// Seconds x gain that a camera collects.
double Light(double clocks, double clock, double gain, double extra) {
  return clocks / clock * gain / 256 * extra / 256;
}

TEST_F(SlaveExposure, CollectsTheMastersLightTimesItsRatio) {
  struct sCase {
    const char* what;
    float ratio;
    double exposureMs;
    uint16_t gain;
  } cases[] = {
      {"long exposure: the ratio goes into gain", 1.7535f, 20, 512},
      {"short exposure: lengthened to 8.2 ms first", 1.7535f, 5, 256},
      {"more sensitive slave: shorter, in whole periods", 0.5f, 30, 256},
      {"more sensitive slave, short", 0.6f, 4, 256},
      {"far less sensitive", 2.611f, 12, 1024},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.what);
    const SensorConfigParams slave = Camera(200'000'000, 3000, 2200, false, c.ratio);
    const SlaveUpdateParams s = Follow(slave, c.exposureMs, c.gain);
    const double masterLight = Light(meta->ae.exposureClocks, master.pixelClock, c.gain, 256);
    const double slaveLight = Light(s.exposure, slave.pixelClock, s.analogGain, s.extraGain);
    EXPECT_NEAR(slaveLight / masterLight, c.ratio, c.ratio * 0.01);
    EXPECT_LE(s.exposure, 33'000e-6 * slave.pixelClock);
    // The slave keeps the master's frame time, less the primary's margin of four lines.
    EXPECT_EQ(s.vFrameSize, static_cast<uint32_t>((2000 * master.lineTimeUs - slave.lineTime4Us) /
                                                  slave.lineTimeUs) /
                                4 * 4);
  }
}

TEST_F(SlaveExposure, ASlaveGranularityOfZeroCountsAsOne) {
  // The host may send a granularity of 0: the slave's frame is then whole lines, not none.
  SensorConfigParams slave = Camera(200'000'000, 3000, 2200, false, 1.0f);
  slave.frameGranularity = 0;
  const SlaveUpdateParams s = Follow(slave, 20, 256);
  EXPECT_EQ(s.vFrameSize, static_cast<uint32_t>((2000 * master.lineTimeUs - slave.lineTime4Us) /
                                                slave.lineTimeUs));
}

TEST_F(SlaveExposure, GainCapLimitsTheSlave) {
  const SensorConfigParams slave = Camera(200'000'000, 3000, 2200, false, 2.0f);
  meta->ae.exposureClocks = 20'000 * 240;  // 20 ms
  meta->ae.analogGain = 4096;
  meta->ae.sensorDigitalGain = 256;
  meta->ae.extraGain = 256;
  meta->ae.frameLengthLines = 2000;
  SlaveUpdateParams s = {};
  // The cap grows with the room that the longest integration leaves: 33 ms over 20 ms.
  engine.SetSlaveExposure(meta->ae, &s, master, slave, 33'000, 4000, false);
  EXPECT_EQ(uint64_t{s.analogGain} * s.extraGain >> 8, 4000u * 33 / 20);
}

TEST_F(SlaveExposure, NoPixelClockChangesNothing) {
  SensorConfigParams slave = Camera(200'000'000, 3000, 2200, false, 2.0f);
  slave.pixelClock = 0;
  SlaveUpdateParams s = {};
  s.exposure = 1234;
  engine.SetSlaveExposure(meta->ae, &s, master, slave, 33'000, 6000, false);
  EXPECT_EQ(s.exposure, 1234u);
}

TEST_F(SlaveExposure, MasterFrameTimeLetsTheSlaveFollow) {
  // A slave whose shortest frame is longer: the master stretches to it plus the four-line margin.
  const SensorConfigParams slave = Camera(200'000'000, 3000, 2300, false, 1.0f);
  const float needed = slave.frameTimeUs + slave.lineTime4Us;
  const uint32_t lines = engine.AdjuastMasterFrameTime(2000, false, master, slave);
  EXPECT_EQ(lines, (static_cast<uint32_t>(needed / master.lineTimeUs) + 3) / 4 * 4);
  // A master frame long enough already stays, rounded up to its granularity.
  EXPECT_EQ(engine.AdjuastMasterFrameTime(2401, false, master, slave), 2404u);
  // A granularity of 0 counts as 1.
  SensorConfigParams coarse = master;
  coarse.frameGranularity = 0;
  EXPECT_EQ(engine.AdjuastMasterFrameTime(2401, false, coarse, slave), 2401u);
}

}  // namespace
}  // namespace irisk
