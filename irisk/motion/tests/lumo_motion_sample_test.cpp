// Motion samples as the always-on processor builds them, judged by what the consumers get:
// gravity from the accelerometer reading and held between readings, never the bias uncertainty;
// short, hostile and non-finite samples refused.
#include "irisk/motion/lumo_motion_sample.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "lumo/abi/torvi.h"

namespace irisk {
namespace {

using lumo::torvi::OisReport;

// Our record is the peer's report, byte for byte.
static_assert(sizeof(sLumoMotionSample) == sizeof(OisReport));
static_assert(offsetof(sLumoMotionSample, attitude) == offsetof(OisReport, attitude));
static_assert(offsetof(sLumoMotionSample, biasUncertainty) == offsetof(OisReport, uncertainty));
static_assert(offsetof(sLumoMotionSample, accelerationFlag) == offsetof(OisReport, flags));
static_assert(offsetof(sLumoMotionSample, acceleration) == offsetof(OisReport, accel));
static_assert(offsetof(sLumoMotionSample, bias) == offsetof(OisReport, motionLevel));
static_assert(offsetof(sLumoMotionSample, rotation) == offsetof(OisReport, rate));

/// A report as lumo fills it: a quarter turn about z, lying flat, the accelerometer's reading an
/// acceleration (-1 g on z).
OisReport Report(bool accelerometer) {
  OisReport r{};
  r.mode = OisReport::kNormal;
  r.length = OisReport::kSize;
  r.gyroTimestamp = 123456789;
  const float s = 0.70710678f;
  const float attitude[4] = {0, 0, s, s};  // x, y, z, w
  std::memcpy(r.attitude, attitude, sizeof attitude);
  std::memcpy(r.predicted, attitude, sizeof attitude);
  const float uncertainty[3] = {0.02f, 0.03f, 0.04f};
  std::memcpy(r.uncertainty, uncertainty, sizeof uncertainty);
  r.flags = accelerometer ? OisReport::kHasAccelerometer : 0;
  const float accel[3] = {-0.01f, 0.02f, -1.0f};
  std::memcpy(r.accel, accel, sizeof accel);
  r.motionLevel = 0.1f;
  const float rate[3] = {0.5f, -0.25f, 0.125f};
  std::memcpy(r.rate, rate, sizeof rate);
  return r;
}

const uint8_t* Bytes(const OisReport& r) { return reinterpret_cast<const uint8_t*>(&r); }

TEST(LumoMotionSample, GravityIsTheAccelerometersHeldBetweenReadings) {
  CLumoSampleDecoder decoder;
  sMotionDataMeta out{};
  OisReport report = Report(true);
  ASSERT_TRUE(decoder.Decode(Bytes(report), sizeof report, 42, &out));
  EXPECT_EQ(out.kind, kMotionSampleConverted);
  EXPECT_EQ(out.ispTime, 42u);
  EXPECT_EQ(out.lumoTime, 123456789u);
  EXPECT_EQ(out.sampleTag, 1);
  EXPECT_FLOAT_EQ(out.gravity.z, 1.0f);  // lying flat, the specific force
  EXPECT_FLOAT_EQ(out.gravity.y, -0.02f);
  EXPECT_FLOAT_EQ(out.acceleration.z, -1.0f);     // the reading as it came
  EXPECT_NEAR(out.attitude.w, 0.70710678, 1e-7);  // w first
  EXPECT_NEAR(out.attitude.z, 0.70710678, 1e-7);
  EXPECT_EQ(out.attitude.x, 0.0);
  EXPECT_FLOAT_EQ(out.rotation.x, 0.5f);
  EXPECT_FLOAT_EQ(out.bias, 0.1f);

  // The next report has no reading: its accelerometer bytes are not a reading, gravity holds.
  report = Report(false);
  report.accel[2] = 0.0f;
  ASSERT_TRUE(decoder.Decode(Bytes(report), sizeof report, 43, &out));
  EXPECT_FLOAT_EQ(out.gravity.z, 1.0f);
  // Tilted by 30 degrees about x.
  report = Report(true);
  report.accel[1] = -0.5f;
  report.accel[2] = -0.8660254f;
  ASSERT_TRUE(decoder.Decode(Bytes(report), sizeof report, 44, &out));
  EXPECT_FLOAT_EQ(out.gravity.y, 0.5f);
  EXPECT_FLOAT_EQ(out.gravity.z, 0.8660254f);
}

TEST(LumoMotionSample, BeforeAnyReadingThereIsNoGravity) {
  CLumoSampleDecoder decoder;
  sMotionDataMeta out{};
  const OisReport report = Report(false);
  ASSERT_TRUE(decoder.Decode(Bytes(report), sizeof report, 1, &out));
  EXPECT_EQ(out.gravity.x, 0.0f);
  EXPECT_EQ(out.gravity.z, 0.0f);  // and never the uncertainty at bytes 42-53
}

// Groups are read only where both the sample's length and the message hold them.
TEST(LumoMotionSample, ShortSamplesFillWhatTheyHold) {
  CLumoSampleDecoder decoder;
  sMotionDataMeta out{};
  OisReport report = Report(true);
  ASSERT_TRUE(decoder.Decode(Bytes(report), 82, 1, &out));  // the message ends before the rate
  EXPECT_FLOAT_EQ(out.gravity.z, 1.0f);
  EXPECT_EQ(out.rotation.x, 0.0f);
  report.length = 60;  // says it has no acceleration group
  ASSERT_TRUE(decoder.Decode(Bytes(report), sizeof report, 2, &out));
  EXPECT_EQ(out.acceleration.z, 0.0f);
  EXPECT_EQ(out.rotation.x, 0.0f);
  sMotionDataMeta untouched{};
  untouched.ispTime = 99;
  EXPECT_FALSE(decoder.Decode(Bytes(report), 41, 3, &untouched));
  EXPECT_EQ(untouched.ispTime, 99u);
}

TEST(LumoMotionSample, ValuesThatAreNoNumberAreRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<OisReport> bad(5, Report(true));
  bad[0].attitude[3] = nan;
  bad[1].predicted[0] = inf;
  bad[2].accel[2] = nan;
  bad[3].rate[1] = -inf;
  bad[4].motionLevel = nan;
  for (size_t i = 0; i < bad.size(); ++i) {
    CLumoSampleDecoder decoder;
    sMotionDataMeta out{};
    EXPECT_FALSE(decoder.Decode(Bytes(bad[i]), sizeof bad[i], 1, &out)) << i;
  }
  // A NaN that the sample does not claim (beyond its length) is no part of it.
  OisReport report = Report(true);
  report.length = 82;
  report.rate[0] = nan;
  CLumoSampleDecoder decoder;
  sMotionDataMeta out{};
  EXPECT_TRUE(decoder.Decode(Bytes(report), sizeof report, 1, &out));
}

TEST(LumoMotionSample, Crc16ModbusCheckValue) {
  const uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Crc16Modbus(text, sizeof text), 0x4B37);
  EXPECT_EQ(Crc16Modbus(text, 0), 0xFFFF);
}

}  // namespace
}  // namespace irisk
