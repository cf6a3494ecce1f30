// Colour matching between the cameras of one group: a second camera of other sensitivities given
// the first camera's white point through the fitted model (spectral_bench.h), the models' entry
// choice, the slave's calibration, the mapping under another camera's configuration, and a rear
// group's filter filling the entries and the host's slave list.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "irisk/records/frame_metadata.h"
#include "irisk/whitebalance/CAWBOrvak.h"
#include "irisk/whitebalance/tests/awb_test_engine.h"
#include "irisk/whitebalance/tests/spectral_bench.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/testing/CMultiFilterHarness.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr uint32_t kKey = 0x12341;

sCIspCmdOrvakChAWBSlaveCameraColorMatchingModelSetEntry BenchModel() {
  sCIspCmdOrvakChAWBSlaveCameraColorMatchingModelSetEntry m{};
  std::copy_n(spectral_bench::kMatchModelA, 3, m.a);
  std::copy_n(spectral_bench::kMatchModelB, 3, m.b);
  m.count = 1;
  m.entry[0] = {kKey, 65536, 65536};
  return m;
}

TEST(AWBMatch, TheSecondCamerasGreysComeOutNeutralThroughTheFittedModel) {
  CAWBAFEWexa e("AWBMaster", nullptr);
  const auto model = BenchModel();
  e.SetSlaveCameraColorMatchingModel(&model);
  for (unsigned i = 0; i < std::size(spectral_bench::kLights); ++i) {
    const auto& light = spectral_bench::kLights[i];
    const float* grey = light.grey[1];
    // The master's white balance has settled on its own grey.
    const uint32_t master[3] = {static_cast<uint32_t>(grey[1] / grey[0] * 4096 + 0.5f), 4096,
                                static_cast<uint32_t>(grey[1] / grey[2] * 4096 + 0.5f)};
    float slave[3];
    e.calculateSlaveCameraWBGain(master, slave, 0xA00000 | kKey);
    const float* second = spectral_bench::kSecondCameraGrey[i];
    EXPECT_NEAR(second[0] * slave[0] / (second[1] * slave[1]), 1.0f, 0.03f) << light.name;
    EXPECT_NEAR(second[2] * slave[2] / (second[1] * slave[1]), 1.0f, 0.03f) << light.name;
  }
}

// The same through the road a frame of the second camera takes: the master's entry for it, made
// with the camera's own (neutral) calibration, copied into the camera's metadata by algorithm
// control, gives the gains that its frame is balanced with.
TEST(AWBMatch, TheSecondCamerasFrameGetsGainsThatMakeItsGreysNeutral) {
  CAWBAFEWexa e("AWBMaster", nullptr);
  const auto model = BenchModel();
  e.SetSlaveCameraColorMatchingModel(&model);
  SensorConfigAWBParams slave{};
  slave.colorConfig = CAWBOrvak::slaveCameraColorConfigDefault;
  std::fill_n(slave.calibrationBias, 4, uint16_t{16384});
  slave.setFileVersion[0] = 0xA00000 | kKey;
  for (unsigned i = 0; i < std::size(spectral_bench::kLights); ++i) {
    const auto& light = spectral_bench::kLights[i];
    const float* grey = light.grey[1];
    e.wbGain[0] = static_cast<uint32_t>(grey[1] / grey[0] * 4096 + 0.5f);
    e.wbGain[1] = 4096;
    e.wbGain[2] = static_cast<uint32_t>(grey[1] / grey[2] * 4096 + 0.5f);
    sAWBMetaData master{};
    e.ProcessMatchSlaveAWB(1, &slave, &master.slave[1], nullptr);
    sMetaData meta{};
    meta.channel = 1;
    ASSERT_TRUE(CAWBOrvak::SetStatsSlaveCameraAWBSetting(&meta, &master)) << light.name;
    const float* second = spectral_bench::kSecondCameraGrey[i];
    const float g = second[1] * meta.wbGain[1];
    EXPECT_NEAR(second[0] * meta.wbGain[0] / g, 1.0f, 0.03f) << light.name;
    EXPECT_NEAR(second[2] * meta.wbGain[3] / g, 1.0f, 0.03f) << light.name;
    EXPECT_EQ(meta.wbGain[1], meta.wbGain[2]) << light.name;
  }
}

TEST(AWBMatch, TheEntryIsTheLastWhoseKeyMatchesElseTheFirst) {
  CAWBAFEWexa e("AWBMaster", nullptr);
  // The identity model: R = (16 a1 gR / 65536 ... ) >> 4 gives gR back, times the entry's scale.
  sCIspCmdOrvakChAWBSlaveCameraColorMatchingModelSetEntry m{{0, 65536, 0}, {0, 0, 65536}, 3, {}};
  m.entry[0] = {0x11111, 65536, 65536};
  m.entry[1] = {kKey, 2 * 65536, 65536};
  m.entry[2] = {kKey, 3 * 65536, 32768};
  e.SetSlaveCameraColorMatchingModel(&m);
  const uint32_t gains[3] = {5000, 4096, 7000};
  const struct {
    uint32_t key;
    uint32_t count;
    float r, b;
  } cases[] = {
      {kKey, 3, 15000, 3500},             // entries 1 and 2 match: the last
      {0xF00000 | kKey, 3, 15000, 3500},  // only the low 20 bits count
      {0x99999, 3, 5000, 7000},           // none: the first
      {kKey, 0, 5000, 7000},              // no entries: the first
      {kKey, 2, 10000, 7000},
  };
  for (const auto& c : cases) {
    e.slaveColorModel.count = c.count;
    float out[3];
    e.calculateSlaveCameraWBGain(gains, out, c.key);
    EXPECT_EQ(out[0], c.r) << c.key << " " << c.count;
    EXPECT_EQ(out[1], 4096.0f);
    EXPECT_EQ(out[2], c.b) << c.key << " " << c.count;
  }
  // The list model, once set, carries its own coefficients; results stay within 0.5-16.
  const sCIspCmdOrvakChAWBSlaveCameraListColorMatchingModelSetEntry list[2] = {
      {0x11111, {0, 65536, 0}, {0, 0, 65536}}, {kKey, {0, 4 * 65536, 0}, {-(1 << 30), 0, 0}}};
  e.SetSlaveCameraListColorMatchingModel(2, list);
  float out[3];
  e.calculateSlaveCameraWBGainNew(gains, out, kKey);
  EXPECT_EQ(out[0], 20000.0f);
  EXPECT_EQ(out[2], 2048.0f);
  e.calculateSlaveCameraWBGainNew(gains, out, 0x22222);
  EXPECT_EQ(out[0], 5000.0f);
}

TEST(AWBMatch, AnotherCamerasMappingAgreesWithTheEnginesOwnForTheSameConfiguration) {
  testing::CTestEngine own;  // the engine's mapping, with the same defaults as a slave's
  CAWBAFEWexa e("AWBMaster", nullptr);
  SensorConfigAWBParams slave{};
  slave.colorConfig = CAWBOrvak::slaveCameraColorConfigDefault;
  for (const auto& w : spectral_bench::kPlanckWhites) {
    const float gains[3] = {4096 * w.rgb[1] / w.rgb[0], 4096.0f, 4096 * w.rgb[1] / w.rgb[2]};
    float x = -1, y = -1, ox = -2, oy = -2;
    e.GetBinIndicesWithConfig(&x, &y, gains, kAWBStatGains, &slave.colorConfig);
    own.GetBinIndices(&ox, &oy, gains, kAWBStatGains);
    // The engine reads its logs from the rounded 8-bit table, the other camera's mapping takes
    // them exact: each difference of logs may be a whole table step off, (2402 + 3318) / 4096
    // through the rotation, scaled by 1/4 in x and 1 in y.
    EXPECT_NEAR(x, ox, 0.35f) << w.kelvin;
    EXPECT_NEAR(y, oy, 1.4f) << w.kelvin;
  }
  // A configuration without scales maps nothing.
  slave.colorConfig.xScale = 0;
  float x = -1, y = -1;
  const float gains[3] = {8000, 4096, 6000};
  e.GetBinIndicesWithConfig(&x, &y, gains, kAWBStatGains, &slave.colorConfig);
  EXPECT_EQ(x, -1.0f);
  EXPECT_EQ(y, -1.0f);
}

TEST(AWBMatch, TheSlavesEntryCarriesItsCalibrationTemperatureAndGains) {
  CAWBAFEWexa e("AWBMaster", nullptr);
  e.wbGain[0] = 7000;
  e.wbGain[2] = 8000;
  const struct {
    uint16_t bias[4];
    uint16_t gain[4];
  } cases[] = {
      {{0x3000, 0x4000, 16384, 16384}, {0x4000, 0x4000, 16384, 16384}},  // 0.75: out of range
      {{13108, 19660, 16384, 20000}, {20478, 13653, 0x4000, 0x4000}},
  };
  for (const auto& c : cases) {
    SensorConfigAWBParams slave{};
    slave.colorConfig = CAWBOrvak::slaveCameraColorConfigDefault;
    std::copy_n(c.bias, 4, slave.calibrationBias);
    sSlaveCameraAWBParam entry{};
    sCIspMetaDataSharedAWB shared{};
    e.ProcessMatchSlaveAWB(4, &slave, &entry, &shared);
    for (unsigned k = 0; k < 4; ++k) {
      EXPECT_EQ(slave.calibrationGain[k], c.gain[k]) << k;
    }
    EXPECT_EQ(entry.valid, 1);
    EXPECT_GE(entry.cct, 2500u);
    EXPECT_LE(entry.cct, 6500u);
    EXPECT_EQ(entry.calibratedGain[0], entry.gain[0] * entry.calibrationGainR >> 14);
    EXPECT_EQ(shared.slaveCount, 1);
    EXPECT_EQ(shared.slaveCamera[0], 4);
    EXPECT_EQ(shared.slave[0].gain[2], entry.gain[2]);
  }
}

// The frame's gain-normalisation byte, and only it, makes the camera apply the normalised gains;
// other bytes of the record (the frame history's hue-map request here) leave the calibrated ones.
TEST(AWBMatch, TheFrameAppliesNormalisedGainsOnlyWhenItsGainsAreNormalised) {
  sSlaveCameraAWBParam entry{};
  entry.valid = 1;
  entry.calibratedGain[0] = 8192;
  entry.calibratedGain[1] = 4096;
  entry.calibratedGain[2] = 6144;
  sAWBMetaData master{};
  master.slave[1] = entry;
  const struct {
    uint8_t normalised;
    uint8_t hueMap;
    uint16_t gain[4];
  } cases[] = {
      {0, 0, {8192, 4096, 4096, 6144}},
      {0, 1, {8192, 4096, 4096, 6144}},
      {1, 0, {4096, 2048, 2048, 3072}},  // spread 2.0: each gain halved
  };
  for (const auto& c : cases) {
    sMetaData meta{};
    meta.channel = 1;
    meta.wbGainsNormalised = c.normalised;
    meta.history.hueMapRequest = c.hueMap;
    ASSERT_TRUE(CAWBOrvak::SetStatsSlaveCameraAWBSetting(&meta, &master));
    EXPECT_EQ(meta.matchedWhitePoint.ratio, 8192);
    for (unsigned k = 0; k < 4; ++k) {
      EXPECT_EQ(meta.wbGain[k], c.gain[k])
          << "normalised " << int{c.normalised} << " hue map " << int{c.hueMap} << " gain " << k;
    }
  }
}

constexpr uint64_t kAlignments[] = {64};
constexpr uint64_t kStatsSizes[] = {64 * 1024};
constexpr uint64_t kMetaSizes[] = {sizeof(sMetaData)};
constexpr uint64_t kOutputSizes[] = {sizeof(sAWBMetaData)};
constexpr uint32_t kHostBytes = 4096;
constexpr uint64_t kHostSizes[] = {kHostBytes};
constexpr uint64_t kRear[] = {0, 1, 4};

TEST(AWBMatch, TheRearGroupsMasterFillsEntriesForTheOtherCamerasOfItsSession) {
  vrm::CNativeRig rig;
  vrm::CBufferPoolStatic stats{"AWBStats", nullptr, 2, 1, kStatsSizes, kAlignments};
  vrm::CBufferPoolStatic metas{"AWBMeta", nullptr, 2, 1, kMetaSizes, kAlignments};
  vrm::CBufferPoolStatic outputs{"AWBOut", nullptr, 12, 1, kOutputSizes, kAlignments};
  vrm::CBufferPoolStatic hosts{"AWBHost", nullptr, 1, 1, kHostSizes, kAlignments};
  CAWBOrvak filter{"FlowAWBBRGB00", nullptr, 40, kAWBUseCaseRear};
  vrm::CMultiFilterHarness<CAWBOrvak> harness{filter, {5, 1, 1, 5, 1, 2}};
  filter.ShowCmdSendWarnMsg(false);
  for (uint64_t c : kRear) {
    ASSERT_EQ(filter.BindBufferPool(c, 0, 0, &outputs), 0);
    ASSERT_EQ(filter.ChannelStart(c), 0);
  }
  const uint8_t sessions[5] = {7, 7, kNoSession, kNoSession, 7};
  ASSERT_EQ(filter.MultiCamSessionSet(0, 5, sessions), 0);

  testing::CStatsBuffer block(16, 16);
  block.FillTiles(60.0f, 120.0f, 75.0f, 100.0f, 100);
  block.AddChroma(10, 20, 5000);
  sMetaData meta{};
  meta.channel = 0;
  meta.frameCount = 1;
  meta.frameRate = 7680;
  meta.flash.awbPhase = 1;
  meta.wb.threeARun[0] = meta.wb.threeARun[1] = 1;
  meta.ae.luxLevel = 500;
  std::vector<uint8_t> host(kHostBytes, 0);
  const uint32_t section = 1024;
  std::memcpy(host.data() + 36, &section, 4);

  vrm::CBuffer* s = stats.Get(vrm::kNoWait);
  vrm::CBuffer* m = metas.Get(vrm::kNoWait);
  vrm::CBuffer* h = hosts.Get(vrm::kNoWait);
  std::memcpy(s->Data(), block.Block(), block.Length());
  std::memcpy(m->Data(), &meta, sizeof meta);
  std::memcpy(h->Data(), host.data(), host.size());
  vrm::CBuffer* list[] = {s, m, h};
  ASSERT_EQ(harness.Post(0, 0, 0, vrm::vrmMsg::Buffers({list, 3u})), 0);
  s->Release();
  m->Release();
  h->Release();

  const vrm::vrmMsg message = harness.Take(0, 0, 0);
  sAWBMetaData out{};
  std::memcpy(&out, message.BufferList()[0]->Data(), sizeof out);
  message.BufferList()[0]->Release();
  for (unsigned k = 0; k < 5; ++k) {
    EXPECT_EQ(out.slave[k].camera, k);
    EXPECT_EQ(out.slave[k].valid, k == 1 || k == 4 ? 1 : 0) << k;
  }
  uint8_t stable = 0;
  ASSERT_EQ(filter.StableGet(0, &stable), 0);  // the frame is done once the command answers
  vrm::CBuffer* after = hosts.Get(vrm::kNoWait);
  ASSERT_NE(after, nullptr);
  sCIspMetaDataSharedAWB shared{};
  std::memcpy(&shared, after->Data<uint8_t>() + section, sizeof shared);
  after->Release();
  EXPECT_EQ(shared.slaveCount, 2);
  EXPECT_EQ(shared.slaveCamera[0], 1);
  EXPECT_EQ(shared.slaveCamera[1], 4);

  // Algorithm control hands camera 1's frame the master's entry for it.
  sMetaData slaveMeta{};
  slaveMeta.channel = 1;
  EXPECT_TRUE(CAWBOrvak::SetStatsSlaveCameraAWBSetting(&slaveMeta, &out));
  EXPECT_EQ(slaveMeta.matchedWhitePoint.matchedGain, 1);
  EXPECT_EQ(slaveMeta.matchedWhitePoint.gain[0], out.slave[1].gain[0]);
  EXPECT_EQ(slaveMeta.wbGain[0], out.slave[1].calibratedGain[0]);
  EXPECT_EQ(slaveMeta.matchedWhitePoint.x, out.slave[1].x);
  slaveMeta.channel = 2;
  EXPECT_FALSE(CAWBOrvak::SetStatsSlaveCameraAWBSetting(&slaveMeta, &out));
  EXPECT_EQ(slaveMeta.matchedWhitePoint.matchedGain, 0);

  for (uint64_t c : kRear) {
    filter.ChannelStop(c);
  }
}

}  // namespace
}  // namespace irisk
