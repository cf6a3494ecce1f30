// The keypoint loop on its pipes: a detector's report goes in, the next configuration comes out;
// the host's copy of the keys stays inside its section, and the detector's report is read only
// where it lies.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "irisk/abi/host_metadata_processing.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/tests/board_fixture.h"
#include "irisk/engine/blocks/tests/outside_judge.h"
#include "irisk/keypoint/CKeypoint.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/keypoint_records.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CROIService.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/testing/CMultiFilterHarness.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using K = CKeypointWexa;
constexpr int kPriority = 40;
constexpr uint64_t kAlignments[] = {64};
constexpr uint64_t kConfigBytes[] = {sizeof(sKeypointConfigRecord)};
constexpr uint64_t kMetaBytes[] = {sizeof(sMetaData)};
// The detector's area: its header and 16448 bytes behind it, as the flow's pool holds it.
constexpr uint64_t kReportBytes[] = {sizeof(sVisionKeypointOutput) + kKeypointMaxKeyOffset};
constexpr uint32_t kSectionAt = kHostMetaHeaderBytes;
constexpr uint64_t kHostBytes[] = {kSectionAt + sizeof(sCIspMetaDataSharedKeypoints)};

/// What the detector reports for one frame.
struct sReport {
  uint32_t sequence = 0;
  uint32_t clip = 0;
  uint8_t responseShift = 9;
  uint8_t keyOutShift = 5;
  uint16_t threshold = 1000;
  uint16_t blockKeys = 300;
  std::vector<uint32_t> keys = {keypoint_word::Make(10, 20, false, 300)};
  uint32_t keyCount = 0xFFFFFFFF;  // the keys' own count unless given
  uint32_t offset = 0;
  uint8_t keySizeShift = 0;
  uint64_t timestamp = 0;
};

class KeypointLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(key.BindBufferPool(0, 0, 0, &configs), 0);
    ASSERT_EQ(key.ChannelStart(0), 0);
  }
  void TearDown() override { key.BindBufferPool(0, 0, 0, nullptr); }

  void Set(uint32_t property, uint32_t value) {
    ASSERT_EQ(key.PropertyWrite(0, property, value), 0);
  }

  /// Sends a frame; the host's section lies at `sectionAt` (0: none).
  void Send(const sReport& r, uint32_t sectionAt = kSectionAt) {
    vrm::CBuffer* m = metas.Get(vrm::kNoWait);
    vrm::CBuffer* h = hosts.Get(vrm::kNoWait);
    vrm::CBuffer* k = reports.Get(vrm::kNoWait);
    ASSERT_TRUE(m != nullptr && h != nullptr && k != nullptr);
    std::memset(m->Data(), 0, kMetaBytes[0]);
    m->Data<sMetaData>()->timestamp = r.timestamp;
    std::memset(h->Data(), 0xAB, kHostBytes[0]);
    auto* header = h->Data<sCIspMetaDataShared>();
    *header = {};
    header->version = kHostMetaVersion;
    header->sectionCount = kHostMetaSections;
    header->sectionOffset[kHostMetaKeypoints] = sectionAt;
    std::memset(k->Data(), 0, kReportBytes[0]);
    auto* out = k->Data<sVisionKeypointOutput>();
    out->sequence = r.sequence;
    out->clipCount = r.clip;
    out->responseShift = r.responseShift;
    out->keyOutShift = r.keyOutShift;
    out->keyArrayOffset = r.offset;
    out->keySizeShift = r.keySizeShift;
    out->keyCount = r.keyCount != 0xFFFFFFFF ? r.keyCount : static_cast<uint32_t>(r.keys.size());
    std::fill(std::begin(out->blockThresholds), std::end(out->blockThresholds), r.threshold);
    std::fill(std::begin(out->blockKeyCounts), std::end(out->blockKeyCounts), r.blockKeys);
    const size_t room =
        (kReportBytes[0] - sizeof *out - std::min<size_t>(r.offset, kKeypointMaxKeyOffset)) / 4;
    std::memcpy(
        k->Data<uint8_t>() + sizeof *out + std::min<size_t>(r.offset, kKeypointMaxKeyOffset),
        r.keys.data(), std::min(r.keys.size(), room) * 4);
    vrm::CBuffer* list[] = {m, h, k};
    sFrameExtraInfo extra{};
    ASSERT_EQ(harness.Post(0, 0, 0, vrm::vrmMsg::Buffers(list, &extra, sizeof extra)), 0);
    std::memcpy(host.data(), h->Data(), kHostBytes[0]);
    std::memcpy(report.data(), k->Data(), kReportBytes[0]);
    for (vrm::CBuffer* b : list) {
      b->Release();
    }
  }
  /// The next configuration record.
  sKeypointConfigRecord Next() {
    const vrm::vrmMsg message = harness.Take(0, 0, 0);
    vrm::CBuffer* b = message.BufferList()[0];
    sKeypointConfigRecord record;
    std::memcpy(&record, b->Data(), sizeof record);
    EXPECT_EQ(b->Payload(), sizeof record);
    b->Release();
    return record;
  }
  bool Quiet() {
    vrm::vrmMsg message;
    return harness.Out(0, 0, 0).Pend(&message, vrm::kNoWait) != 0;
  }
  const sCIspMetaDataSharedKeypoints& Section() const {
    return *reinterpret_cast<const sCIspMetaDataSharedKeypoints*>(host.data() + kSectionAt);
  }

  // The ISP's registers, for the time code that the overlay's nodes carry.
  board_testing::CRegisterFile registers;
  vrm::CNativeRig rig;
  vrm::CBufferPoolStatic configs{"Configs", nullptr, 2, 1, kConfigBytes, kAlignments};
  vrm::CBufferPoolStatic metas{"Meta", nullptr, 2, 1, kMetaBytes, kAlignments};
  vrm::CBufferPoolStatic hosts{"Host", nullptr, 2, 1, kHostBytes, kAlignments};
  vrm::CBufferPoolStatic reports{"Report", nullptr, 2, 1, kReportBytes, kAlignments};
  K key{"Key", nullptr, kPriority, 96, 6};
  vrm::CMultiFilterHarness<K> harness{key, {6, 1, 1, 6, 1, 1}};
  std::vector<uint8_t> host = std::vector<uint8_t>(kHostBytes[0]);
  std::vector<uint8_t> report = std::vector<uint8_t>(kReportBytes[0]);
};

TEST_F(KeypointLoop, WithoutAdaptationEveryThresholdIsTheDefaultOrTheFixedOne) {
  Send({});
  sKeypointConfigRecord c = Next();
  EXPECT_EQ(c.sequence, 1u);
  EXPECT_TRUE(std::all_of(std::begin(c.thresholds), std::end(c.thresholds),
                          [](uint16_t t) { return t == 400; }));
  EXPECT_EQ(c.previousThresholds[24], 1000);
  EXPECT_EQ(c.nextResponseShift, 9);
  EXPECT_EQ(c.nextKeyOutShift, 5);
  EXPECT_EQ(c.currentResponseShift, 9);
  Set(ISP_PROPERTY_KEYPOINT_FIXED_THRESH, 777);
  Set(ISP_PROPERTY_KEYPOINT_ADAPTIVE_THRESH, 1);  // a fixed threshold wins over adaptation
  Send({.sequence = 1});
  c = Next();
  EXPECT_EQ(c.thresholds[0], 777);
  EXPECT_EQ(c.thresholds[12], 777);
}

TEST_F(KeypointLoop, ThresholdsFollowEachBlocksCountOfKeys) {
  Set(ISP_PROPERTY_KEYPOINT_ADAPTIVE_THRESH, 1);
  const struct {
    uint16_t keys;
    uint16_t threshold;
    uint16_t next;
  } cases[] = {
      {150, 500, 400},     {600, 500, 600}, {300, 500, 500}, {150, 80, 0},
      {600, 65500, 65535}, {200, 500, 500}, {501, 500, 600},
  };
  uint32_t sequence = 0;
  for (const auto& c : cases) {
    Send({.sequence = sequence, .threshold = c.threshold, .blockKeys = c.keys});
    EXPECT_EQ(Next().thresholds[7], c.next) << c.keys << " keys at " << c.threshold;
    ++sequence;
  }
}

TEST_F(KeypointLoop, ClippingRaisesTheResponseShiftAndAQuietResponseLowersIt) {
  Set(ISP_PROPERTY_KEYPOINT_ADAPTIVE_THRESH, 1);
  Set(ISP_PROPERTY_KEYPOINT_ADAPTIVE_SHIFT, 1);
  // Clipping: one step up, thresholds doubled before the count moves them.
  Send({.sequence = 0, .clip = 3, .responseShift = 9, .threshold = 1000});
  sKeypointConfigRecord c = Next();
  EXPECT_EQ(c.nextResponseShift, 10);
  EXPECT_EQ(c.thresholds[0], 2000);
  EXPECT_EQ(c.nextKeyOutShift, 5);  // the response shift moved, so the key-out shift stays
  // At the top there is no room: nothing moves.
  Send({.sequence = 1, .clip = 3, .responseShift = 15, .threshold = 1000});
  c = Next();
  EXPECT_EQ(c.nextResponseShift, 15);
  EXPECT_EQ(c.thresholds[0], 1000);
  // Quiet: maximum magnitude 99 without clipping, one step down and thresholds halved.
  Send({.sequence = 2, .threshold = 1000, .keys = {keypoint_word::Make(1, 1, false, 99)}});
  c = Next();
  EXPECT_EQ(c.nextResponseShift, 8);
  EXPECT_EQ(c.thresholds[0], 500);
  EXPECT_EQ(c.nextKeyOutShift, 5);
  // With the response shift steady, the key-out shift follows the magnitudes.
  Send({.sequence = 3, .keys = {keypoint_word::Make(1, 1, false, 150)}});
  EXPECT_EQ(Next().nextKeyOutShift, 4);
  Send({.sequence = 4, .keys = {keypoint_word::Make(1, 1, false, 500)}});
  EXPECT_EQ(Next().nextKeyOutShift, 6);
}

TEST_F(KeypointLoop, AResetAndForcedShiftsSetTheNextShifts) {
  Set(ISP_PROPERTY_KEYPOINT_RESET_THRESH, 0);
  uint32_t value = 0;
  ASSERT_EQ(key.PropertyRead(0, ISP_PROPERTY_KEYPOINT_RESET_THRESH, &value), 0);
  EXPECT_EQ(value, 1u);
  Send({.sequence = 0, .responseShift = 3, .keyOutShift = 2});
  sKeypointConfigRecord c = Next();
  EXPECT_EQ(c.nextResponseShift, 9);
  EXPECT_EQ(c.nextKeyOutShift, 5);
  Set(ISP_PROPERTY_KEYPOINT_RESPONSE_SHIFT, 12);
  Set(ISP_PROPERTY_KEYPOINT_KEYOUT_SHIFT, 1);
  Send({.sequence = 1});
  c = Next();
  EXPECT_EQ(c.nextResponseShift, 12);
  EXPECT_EQ(c.nextKeyOutShift, 1);
}

TEST_F(KeypointLoop, AFrameOfAnOlderConfigurationIsSkipped) {
  Send({.sequence = 0});
  EXPECT_EQ(Next().sequence, 1u);
  Send({.sequence = 0});
  EXPECT_TRUE(Quiet());
  Send({.sequence = 1});
  EXPECT_EQ(Next().sequence, 2u);
  EXPECT_EQ(configs.BufferInPoolGet(), 2u);
}

TEST_F(KeypointLoop, TheHostGetsTheKeysWithTheirSigns) {
  Send({.clip = 4,
        .keys = {keypoint_word::Make(100, 200, false, 300), keypoint_word::Make(7, 9, true, 12)}});
  Next();
  const sCIspMetaDataSharedKeypoints& s = Section();
  EXPECT_EQ(s.clipCount, 4u);
  EXPECT_EQ(s.keyCount, 2u);
  EXPECT_EQ(s.keys[0].x, 100);
  EXPECT_EQ(s.keys[0].y, 200);
  EXPECT_EQ(s.keys[0].magnitude, 300);
  EXPECT_EQ(s.keys[1].magnitude, -12);
  EXPECT_EQ(s.keys[2].magnitude, 0);
  EXPECT_EQ(s.keys[4095].x, 0);
  EXPECT_EQ(s.blockKeyCounts[24], 300);
}

TEST_F(KeypointLoop, AHostSectionThatPassesTheBufferIsNotWritten) {
  // Named 4 bytes into the keypoint section's own place: its end would pass the buffer.
  Send({}, kSectionAt + 4);
  Next();
  EXPECT_TRUE(std::all_of(host.begin() + kHostMetaHeaderBytes, host.end(),
                          [](uint8_t b) { return b == 0xAB; }));
}

TEST_F(KeypointLoop, KeysBeyondTheDetectorsAreaAreNotRead) {
  // 4096 keys said, an offset that leaves room for 112: only those are taken.
  std::vector<uint32_t> keys(112, keypoint_word::Make(3, 4, false, 50));
  keys.back() = keypoint_word::Make(5, 6, false, 400);
  Send({.keys = keys, .keyCount = 4096, .offset = 16000});
  Next();
  EXPECT_EQ(Section().keyCount, 112u);
  EXPECT_EQ(Section().keys[111].magnitude, 400);
  EXPECT_EQ(Section().keys[112].magnitude, 0);
  // An offset past the area: no keys.
  Send({.sequence = 1, .keyCount = 10, .offset = kKeypointMaxKeyOffset + 4});
  Next();
  EXPECT_EQ(Section().keyCount, 0u);
}

TEST_F(KeypointLoop, TheOverlaySortsTheKeysStrongestFirst) {
  Set(ISP_PROPERTY_KEYPOINT_OVERLAY, 1);
  std::vector<uint32_t> keys;
  for (uint32_t i = 0; i < 40; ++i) {
    keys.push_back(keypoint_word::Make(i, i, false, (i * 37) % 500));
  }
  Send({.keys = keys});
  Next();
  const auto* sorted =
      reinterpret_cast<const uint32_t*>(report.data() + sizeof(sVisionKeypointOutput));
  for (unsigned i = 1; i < 40; ++i) {
    EXPECT_GE(keypoint_word::Magnitude(sorted[i - 1]), keypoint_word::Magnitude(sorted[i]));
  }
  uint32_t strongest = 0;
  for (uint32_t k : keys) {
    strongest = std::max(strongest, keypoint_word::Magnitude(k));
  }
  EXPECT_EQ(keypoint_word::Magnitude(sorted[0]), strongest);
}

// Each property reads its channel's value: the default after a start, then what was written (a
// flag as 0 or 1, the reset request as set whatever the value), and a start brings the defaults
// back. Another channel keeps its own.
TEST_F(KeypointLoop, EachPropertyReadsWhatWasWrittenUntilTheNextStart) {
  const struct {
    uint32_t id;
    uint32_t initial;
    uint32_t written;
    uint32_t read;
  } cases[] = {
      {ISP_PROPERTY_KEYPOINT_DUMP, 0, 3, 3},
      {ISP_PROPERTY_KEYPOINT_RESET_THRESH, 0, 0, 1},
      {ISP_PROPERTY_KEYPOINT_RESPONSE_SHIFT, 0xFFFFFFFF, 11, 11},
      {ISP_PROPERTY_KEYPOINT_KEYOUT_SHIFT, 0xFFFFFFFF, 2, 2},
      {ISP_PROPERTY_KEYPOINT_FIXED_THRESH, 1000, 640, 640},
      {ISP_PROPERTY_KEYPOINT_OVERLAY, 0, 7, 1},
      {ISP_PROPERTY_KEYPOINT_LOW_MAGNITUDE, 200, 90, 90},
      {ISP_PROPERTY_KEYPOINT_HIGH_MAGNITUDE, 450, 480, 480},
      {ISP_PROPERTY_KEYPOINT_ADAPTIVE_THRESH, 0, 5, 1},
      {ISP_PROPERTY_KEYPOINT_ADAPTIVE_SHIFT, 0, 9, 1},
  };
  const auto read = [&](uint64_t channel, uint32_t id) {
    uint32_t value = 0x5A5A5A5A;
    EXPECT_EQ(key.PropertyRead(channel, id, &value), 0);
    return value;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(read(0, c.id), c.initial);
    Set(c.id, c.written);
    EXPECT_EQ(read(0, c.id), c.read);
    EXPECT_EQ(read(1, c.id), c.initial);
  }
  key.Stop();
  key.Start();
  for (const auto& c : cases) {
    EXPECT_EQ(read(0, c.id), c.initial) << c.id;
  }
}

TEST_F(KeypointLoop, PropertiesOfOtherChannelsAndIdsAreIgnored) {
  EXPECT_EQ(key.PropertyWrite(9, ISP_PROPERTY_KEYPOINT_LOW_MAGNITUDE, 7), 0);
  EXPECT_EQ(key.PropertyWrite(0, 4738, 7), 0);
  uint32_t value = 0;
  ASSERT_EQ(key.PropertyRead(0, ISP_PROPERTY_KEYPOINT_LOW_MAGNITUDE, &value), 0);
  EXPECT_EQ(value, 200u);
  value = 55;
  ASSERT_EQ(key.PropertyRead(0, 4738, &value), 0);
  EXPECT_EQ(value, 0u);  // the record's own value comes back: nothing was filled in
  EXPECT_EQ(key.CmdSend(2, uint8_t{0}, vrm::kForever), -1);
}

// --- judged from outside, on a chart whose corners are known ---

constexpr uint32_t kChartWidth = 640;
constexpr uint32_t kChartHeight = 480;
constexpr const char* kScript = "keypoint_judge.py";

/// A picture and its chroma plane, as the overlay draws on them.
struct sPicture {
  std::vector<uint8_t> luma;
  std::vector<uint8_t> chroma = std::vector<uint8_t>(kChartWidth * kChartHeight / 2, 128);
  vrm::CBuffer buffer{nullptr, false};

  explicit sPicture(std::vector<uint8_t> picture) : luma(std::move(picture)) {
    void* addresses[] = {luma.data(), chroma.data()};
    const uint64_t sizes[] = {luma.size(), chroma.size()};
    const uint64_t strides[] = {kChartWidth, kChartWidth};
    buffer.Assign(0, 2, addresses, sizes, strides);
  }
};

// The loop with the overlay on, the region-of-interest service to draw it and processing windows
// that are the chart's own at every step, so that the overlay's grid is the detector's.
class KeypointChart : public KeypointLoop {
 protected:
  KeypointChart() {
    board_testing::CBootInfo::Set(6, {});
    configurator_ = std::make_unique<CSystemConfiguratorWexa>("SysConfigurator", nullptr, false);
    roi_ = std::make_unique<CROIService>("ROI", nullptr, 0, 0);
    sProcWindowRect crops[kProcWindowCrops];
    sProcWindowSize sizes[kProcWindowSizes];
    std::fill(std::begin(crops), std::end(crops), sProcWindowRect{0, 0, kChartWidth, kChartHeight});
    std::fill(std::begin(sizes), std::end(sizes), sProcWindowSize{kChartWidth, kChartHeight});
    windows_.ProcWindowSet(0, 0, crops, sizes, false, 0xFFFF, 0x3FFF, {}, {}, false, false, false,
                           false);
  }
  void SetUp() override {
    KeypointLoop::SetUp();
    Set(ISP_PROPERTY_KEYPOINT_OVERLAY, 1);
  }
  /// The keypoint overlay drawn over `picture`.
  std::vector<uint8_t> Drawn(std::vector<uint8_t> picture) {
    sPicture frame(std::move(picture));
    roi_->Display(DISPLAY_ID_KEYPOINTS, 0, &frame.buffer, kChartWidth, kChartHeight, 0, 0, 0, 0);
    return frame.luma;
  }

  std::unique_ptr<CSystemConfiguratorWexa> configurator_;
  std::unique_ptr<CROIService> roi_;
  CProcWindowService windows_{"Windows", nullptr, 6};
};

// OpenCV's FAST detector plays the vision detector on the chart; the filter hands the keys to the
// host and boxes the strongest on the overlay, which the region-of-interest service draws over the
// chart: the judge finds the keys and the boxes where the chart's corners are.
TEST_F(KeypointChart, TheKeysAndTheirBoxesAreWhereTheChartsCornersAre) {
  if (!judge::Available() || std::system("/usr/bin/python3 -c 'import cv2' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no OpenCV for /usr/bin/python3";
  }
  const std::string folder =
      ::testing::TempDir() + "keypoint_judge_" + std::to_string(getpid()) + "/";
  std::filesystem::create_directories(folder);
  int status = 0;
  const std::string made = judge::Run(__FILE__, kScript, "make " + folder, &status);
  ASSERT_EQ(status, 0) << made;
  std::vector<uint8_t> chart(kChartWidth * kChartHeight);
  std::ifstream(folder + "chart.raw", std::ios::binary)
      .read(reinterpret_cast<char*>(chart.data()), static_cast<std::streamsize>(chart.size()));
  std::vector<uint32_t> keys;
  std::ifstream list(folder + "keys.txt");
  for (uint32_t x, y, sign, magnitude; list >> x >> y >> sign >> magnitude;) {
    keys.push_back(keypoint_word::Make(x, y, sign != 0, magnitude));
  }
  ASSERT_GT(keys.size(), 32u) << made;

  Send({.keys = keys, .keySizeShift = 0, .timestamp = IspTimeCodeGet()});  // boxes of 16 pixels
  Next();
  const std::vector<uint8_t> drawn = Drawn(chart);
  std::ofstream(folder + "drawn.raw", std::ios::binary)
      .write(reinterpret_cast<const char*>(drawn.data()),
             static_cast<std::streamsize>(drawn.size()));

  const sCIspMetaDataSharedKeypoints& s = Section();
  std::ostringstream json;
  json << "{\"folder\": \"" << folder << "\", \"side\": 16, \"keyCount\": " << s.keyCount
       << ", \"host\": [";
  const uint32_t count = std::min<uint32_t>(s.keyCount, kKeypointMaxKeys);
  for (uint32_t i = 0; i < count; ++i) {
    json << (i == 0 ? "" : ", ") << s.keys[i].x << ", " << s.keys[i].y << ", "
         << s.keys[i].magnitude;
  }
  json << "], \"hostRest\": [";
  for (uint32_t i = count; i < kKeypointMaxKeys; ++i) {
    json << (i == count ? "" : ", ") << s.keys[i].x + s.keys[i].y + s.keys[i].magnitude;
  }
  json << "]}";
  judge::ExpectJudged(__FILE__, kScript, json.str());
  std::filesystem::remove_all(folder);
}

// The detector's key-size shift is a byte and the box's side is 16 >> shift: from five on there is
// no box, also past the register's width, where a shift taken modulo 32 would draw one again.
TEST_F(KeypointChart, AKeySizeShiftOfFiveOrMoreMakesNoBox) {
  const std::vector<uint8_t> grey(kChartWidth * kChartHeight, 128);
  const std::vector<uint32_t> keys = {keypoint_word::Make(100, 100, false, 300),
                                      keypoint_word::Make(300, 200, true, 200)};
  uint32_t sequence = 0;
  // 16 >> 3 is a box of two pixels, 16 >> 4 of one.
  for (const uint8_t shift : {3, 4, 5, 31, 32, 33, 36, 40, 255}) {
    SCOPED_TRACE(static_cast<int>(shift));
    Send({.sequence = sequence++,
          .keys = keys,
          .keySizeShift = shift,
          .timestamp = IspTimeCodeGet()});
    Next();
    EXPECT_EQ(Drawn(grey) != grey, shift <= 4);
  }
}

}  // namespace
}  // namespace irisk
