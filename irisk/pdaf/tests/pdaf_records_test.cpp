// The trace and debug records: their fixed-point fields and saturation, the history ring, and the
// ":pdaf:" lines read back by a host's standard Base64 and JSON readers.

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>

#include "base/bytes.h"
#include "irisk/engine/blocks/tests/outside_judge.h"
#include "irisk/pdaf/controller.h"
#include "irisk/pdaf/debug_records.h"
#include "irisk/pdaf/roi_manager.h"
#include "irisk/pdaf/scene.h"
#include "irisk/pdaf/tests/log_capture.h"
#include "irisk/pdaf/tests/region_fixture.h"

namespace irisk::PDAF {
namespace {

using base::LoadUnaligned;
using testing::PlainDescr;
using testing::SensorOf;
using testing::Valid;

// Builds small scenes of known focus results, packs them with Set or Save, and reads the packed
// bytes back by offset, shift and mask, so a moved or resized field shows up as a wrong number.
// Inputs are often chosen just past a field's range to tell clamping from wrapping. Printed traces
// go through a log capture and, where Python is available, to an outside script that receives both
// the log text and the expected bytes. The debug test saves repeatedly into one record, because
// its history ring lives inside that record.
const Rect kAll{0, 0, 8000, 8000};

// Offsets are in bytes, whatever T is. The fields are read out of byte arrays, which promise no
// alignment for wider types, hence the unaligned load instead of a pointer cast.
template <typename T>
T At(const void* p, size_t offset) {
  return LoadUnaligned<T>(static_cast<const uint8_t*>(p) + offset);
}

// A scene of `regions` full regions (128 tiles each).
std::unique_ptr<Scene> FullScene(int regions) {
  auto scene = std::make_unique<Scene>();
  for (int i = 0; i < regions; ++i) {
    // With 160-pixel tiles, 1280 x 2560 gives 8 x 16 = 128 tiles, the full tile array. The step of
    // 2000 keeps neighbouring regions apart and three of them inside the 8000-pixel clip.
    scene->setRegion(i, SensorOf(PlainDescr()), kAll, Rect{4 + 2000 * i, 4, 1280, 2560},
                     kRoiDefault, false);
  }
  return scene;
}

FrameInfo Frame() {
  FrameInfo f{};
  f.camera = 2;
  // Needs more than 32 bits, so a field or print that drops the high word is caught: low word 5,
  // high word 1, 4294967301 in decimal.
  f.frameIndex = 0x100000005ull;
  f.lensPosition = 77;
  f.lensState = 1;
  f.method = kMethodCBAFOneShot;
  f.flashState = kFlashPreflash;
  // Too large for the 10-bit light field of the debug record, which must then hold 1023.
  f.lightLevel = 2000;
  f.rate0 = -300.7f;
  f.rate1 = 9.9f;
  f.afe.windowA = Rect{10, 20, 30, 40};
  return f;
}

TEST(PdafRecords, TileAndRegionFields) {
  auto scene = FullScene(1);
  Region& r = scene->regions[0];
  ASSERT_EQ(r.tileCount.x * r.tileCount.y, 128);
  // The 9-bit code is the count divided by 8, rounded up and capped at 511: 9 gives 2, 1 gives 1,
  // 4100 gives 511. The 12-bit field is defocus in eighths, rounded to nearest: -0.06 x 8 = -0.48
  // gives 0, -0.07 x 8 = -0.56 gives -1, and 300 x 8 = 2400 stops at 2047.
  struct Case {
    uint32_t a;
    float defocus;
    uint32_t code;
    int32_t field;
  } cases[] = {
      {4100, 1.0f, 511, 8}, {4088, -0.06f, 511, 0}, {8, -0.07f, 1, -1},
      {0, 300.0f, 0, 2047}, {9, -300.0f, 2, -2048}, {1, 0.0625f, 1, 1},  // 0.5 rounds away
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    r.tiles[i].result.focusEngine = Valid(cases[i].a, 100, cases[i].defocus);
    r.tiles[i].result.weight = 200;
  }
  Trace::Channel record;
  ASSERT_TRUE(
      Trace::Channel::Set(nullptr, nullptr, scene.get(), nullptr, nullptr, nullptr, 0, record));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const uint32_t word = At<uint32_t>(record.tiles[i], 0);
    EXPECT_EQ(word >> 23, cases[i].code) << i;
    // Shifting left by 20 puts bit 11 of the field into the sign bit, and the arithmetic shift
    // back extends it, so negative defocus compares as a plain int.
    EXPECT_EQ(static_cast<int32_t>(word << 20) >> 20, cases[i].field) << i;
    // Confidence is stored in units of 32, rounded up: 131 >> 5 = 4, where plain division of 100
    // would give 3.
    EXPECT_EQ((word >> 12) & 0x7FF, (100u + 31) >> 5) << i;
    EXPECT_EQ(At<uint16_t>(record.tiles[i], 4), 0xA0) << i;
    EXPECT_EQ(record.tiles[i][6], 200) << i;
  }
  // Region slots start at 0x3B6 and are 14 bytes long. This word, 10 bytes into slot 0, packs the
  // 8 columns, the 160-pixel tile size and the 16 rows.
  const uint32_t bits = At<uint32_t>(record.header, 0x3B6 + 10);
  EXPECT_EQ(bits & 0x3F, 8u);
  EXPECT_EQ((bits >> 6) & 0x3FF, 160u);
  EXPECT_EQ((bits >> 16) & 0x3F, 16u);
  EXPECT_EQ(At<uint16_t>(record.header, 0x3B6), 1u);             // set, type code 0
  EXPECT_EQ(At<uint16_t>(record.header, 0x3B6 + 14), 15u << 1);  // region 1 unset: type 15
  // The correlation count code is in thousandths: 500 -> 128.
  r.tiles[0].result.correlation = Valid(500, 64, 2.0f);
  ASSERT_TRUE(
      Trace::Channel::Set(nullptr, nullptr, scene.get(), nullptr, nullptr, nullptr, 1, record));
  // Adding 500, half the divisor, rounds to nearest: 128500 / 1000 = 128 in integer division.
  EXPECT_EQ(At<uint32_t>(record.tiles[0], 0) >> 23, (500u * 256 + 500) / 1000);
  // A third measurement does not exist: refused, the record left zero.
  EXPECT_FALSE(
      Trace::Channel::Set(nullptr, nullptr, scene.get(), nullptr, nullptr, nullptr, 2, record));
  // The earlier calls left data in this same record, so zeros here show that the refused call
  // cleared it rather than just returning.
  for (uint8_t b : record.header) {
    ASSERT_EQ(b, 0);
  }
}

TEST(PdafRecords, TraceHeaderFields) {
  auto scene = FullScene(1);
  ROIManager roi;
  const ROIManager::Roi face[] = {{kRoiHumanFace, Rect{100, 200, 300, 400}, 3.0f, 1}};
  roi.setObjects(1, face);
  roi.visibleRect = Rect{1, 2, 3, 4};
  const FrameInfo f = Frame();
  Output out{};
  out.status = 4;  // locked
  // This and the goal below lie outside 0 to 255 on purpose; their bytes must read 255 and 0, not
  // the wrapped 44 and 252.
  out.focusPos = 300;
  out.focusPosGoal = -4;
  out.targetPosition = -2.53125f;
  out.focusStable = 1;
  out.inFocusRoi.type = kRoiTap;
  const Sensor sensor = SensorOf(PlainDescr());
  Trace::Channel record;
  ASSERT_TRUE(Trace::Channel::Set(&sensor, &roi, scene.get(), nullptr, &f, &out, 0, record));
  const uint8_t* p = record.header;
  EXPECT_EQ(p[0], 2);
  EXPECT_EQ(At<uint16_t>(p, 0x002), 262);
  // The 64-bit frame index is stored low word first, then the high word.
  EXPECT_EQ(At<uint32_t>(p, 0x004), 5u);
  EXPECT_EQ(At<uint32_t>(p, 0x008), 1u);
  EXPECT_EQ(At<uint16_t>(p, 0x00E), 8000);
  EXPECT_EQ(At<uint16_t>(p, 0x01C), 77);
  // The object: rectangle as x, width, y, height; score; 3.0 x 128 saturates; face, eligible.
  EXPECT_EQ(At<uint16_t>(p, 0x01E + 2), 300);
  EXPECT_EQ(At<uint16_t>(p, 0x01E + 4), 200);
  EXPECT_EQ(p[0x01E + 10], 255);
  EXPECT_EQ(p[0x01E + 11], 2 | 0x10);
  // The windows use the object's order of x, width, y, height, so width sits at byte 2 and, in the
  // next check, height at byte 6.
  EXPECT_EQ(At<uint16_t>(p, 0x096 + 2), 30);
  EXPECT_EQ(At<uint16_t>(p, 0x0A6 + 6), 4);
  EXPECT_EQ(p[0x3B0], 255);
  EXPECT_EQ(p[0x3B1], 0);
  // The target is stored in sixteenths: -2.53125 x 16 = -40.5, a tie that exposes the rounding
  // rule.
  EXPECT_EQ(At<int16_t>(p, 0x3B2), -41);  // -40.5 rounds away from zero
  const uint16_t state = At<uint16_t>(p, 0x3B4);
  EXPECT_EQ(state & 1, 1);
  EXPECT_EQ((state >> 1) & 3, 1);   // contrast one-shot
  EXPECT_EQ((state >> 3) & 15, 1);  // tap
  EXPECT_EQ((state >> 7) & 1, 1);
  // The record uses its own status codes: output status 4 is stored as 3.
  EXPECT_EQ((state >> 9) & 7, 3);  // locked
}

std::string Hex(const void* data, size_t n) {
  std::ostringstream s;
  for (size_t i = 0; i < n; ++i) {
    // The width applies to one output only, so it is set again for each byte; without it 0x05
    // would print as a single digit.
    s << std::hex << std::setw(2) << std::setfill('0')
      << static_cast<int>(static_cast<const uint8_t*>(data)[i]);
  }
  return s.str();
}

TEST(PdafRecords, TraceLinesDecodeToTheRecord) {
  struct Case {
    int regions;
    // Each region adds 128 tiles of 8 bytes: 992 + 3 x 1024 = 4064. Base64 turns 992 bytes into
    // 331 groups, 1324 characters, which is 12 lines of 108 and one of 28. For 4064 bytes it is
    // 5420 characters: 50 full lines and one of 20.
    size_t bytes, lines, lastChars;
  } cases[] = {{0, 992, 13, 28}, {3, 4064, 51, 20}};
  std::ostringstream json;
  json << "{\"traces\": [";
  for (const Case& c : cases) {
    auto scene = FullScene(c.regions);
    for (int i = 0; i < 128; ++i) {
      scene->regions[0].tiles[i].result.focusEngine = Valid(i, 1000 + i, 0.25f * i);
    }
    const FrameInfo f = Frame();
    Trace::Channel record;
    ASSERT_TRUE(
        Trace::Channel::Set(nullptr, nullptr, scene.get(), nullptr, &f, nullptr, 0, record));
    testing::LogCapture log;
    Trace::Channel::Print(record);
    const std::vector<std::string> lines = log.Lines();
    // The extra line is the opening one, which carries the JSON keys but no Base64.
    ASSERT_EQ(lines.size(), c.lines + 1) << c.regions;
    EXPECT_EQ(lines[0], ":pdaf:{\"ch\":2,\"index\":4294967301,\"type\":\"channel\",\"data\":\"..");
    EXPECT_EQ(lines.back().size(), std::string(":pdaf:..\"}").size() + c.lastChars);
    if (c.regions == 3) {
      // 4064 leaves a remainder of 2 when divided by 3, so the Base64 ends in one padding sign.
      EXPECT_EQ(lines.back().substr(lines.back().size() - 3), "=\"}");
    }
    // The address test recognises the first case, so the loop variable has to stay a reference; a
    // copy would never match and would put a comma first.
    json << (&c == cases ? "" : ",") << "{\"log\": \"";
    for (char ch : log.Text()) {
      // Quotes and newlines are the only characters escaped. A backslash or other control
      // character in the log format would make this JSON invalid.
      json << (ch == '"' ? "\\\"" : ch == '\n' ? "\\n" : std::string(1, ch));
    }
    json << "\", \"hex\": \"" << Hex(&record, c.bytes) << "\", \"ch\": 2, \"index\": 4294967301"
         << ", \"lines\": " << c.lines << ", \"lastChars\": " << c.lastChars << "}";
  }
  json << "]}";
  // Comes after the checks above so that they still run on a machine without the Python packages.
  if (!judge::Available()) {
    GTEST_SKIP() << "no numpy and scipy for /usr/bin/python3";
  }
  judge::ExpectJudged(__FILE__, "pdaf_trace_judge.py", json.str());
}

TEST(PdafRecords, Base64LinesAndTheirFormats) {
  // Square brackets mark full lines and angle brackets the last one. Empty data still prints a
  // last line, and data that exactly fills a line prints it as the last, with no empty line after
  // it.
  struct Case {
    std::string data;
    size_t lineChars;
    std::vector<std::string> lines;
  } cases[] = {
      {"", 8, {"<>"}},
      {"a", 8, {"<YQ==>"}},
      {"abcdefg", 8, {"[YWJjZGVm]", "<Zw==>"}},
      {"abcdef", 8, {"<YWJjZGVm>"}},
      {"abcdef", 5, {"[YWJj]", "<ZGVm>"}},  // whole groups a line
  };
  for (const Case& c : cases) {
    testing::LogCapture log;
    Trace::PrintBase64Buffer(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size(),
                             "[%s]\n", "<%s>\n", c.lineChars);
    EXPECT_EQ(log.Lines(), c.lines) << c.data;
  }
  testing::LogCapture plain;
  // Null formats print bare text. The two 4-character pieces, YWJj and ZA==, must join without a
  // break.
  Trace::PrintBase64Buffer(reinterpret_cast<const uint8_t*>("abcd"), 4, nullptr, nullptr, 4);
  EXPECT_EQ(plain.Text(), "YWJjZA==");
}

TEST(PdafRecords, DebugRecordAndItsHistory) {
  auto scene = FullScene(2);
  scene->regions[1].tiles[0].result.focusEngine = Valid(800, 3000, -1.5f);
  scene->regions[1].count = 800;
  scene->regions[1].confidence = 3000;
  scene->regions[1].meanDefocus = -1.5f;
  scene->regions[1].flags = 0x20;
  scene->sceneInfo[0].defocus[2] = SceneDefocus{kRoiHumanFace, 200, 9, 70000, 50.4f, 300.0f, 40, 0};
  scene->sceneInfo[0].objectWeight = 0.5f;
  scene->sceneInfo[1].defocus[2].corrhisto = 1;
  Controller controller;
  controller.range = 40;
  controller.triggerCount = 3;
  controller.max = -300;
  controller.min_stable = 17;
  ROIManager roi;
  std::vector<uint8_t> cells(64, 9);
  // The id and the second number are wider than their header fields and are cut to their low 16
  // and 32 bits, unlike the measured values, which saturate.
  roi.miniMap.set(0x12345, 0x1FFFFFFFFull, Vector2{8, 8}, 8, Rect{10, 20, 30, 40}, 0, 255,
                  cells.data(), cells.size());
  const FrameInfo f = Frame();
  Output out{};
  out.status = 2;
  out.curveAValue = 1.5f;
  out.curveBValue = 999;
  out.searchPosCount = 3;
  out.searchPositions[0] = 200;
  out.searchPositions[2] = 0;
  out.muteFocusHint = 1;
  test = 0xC0FFEE;
  const Sensor sensor = SensorOf(PlainDescr());

  auto record = std::make_unique<Debug::Metadata>();
  // Save reads the ring's position and count from the record, so it must start zeroed; the first
  // entry then lands in slot 0 with a count of 1.
  std::memset(record.get(), 0, sizeof *record);
  Debug::Metadata::Save(sensor, f, *scene, &roi, &controller, &out, *record);
  EXPECT_EQ(record->format, 541);
  EXPECT_EQ(record->test, 0xC0FFEEu);
  EXPECT_EQ(record->newestHistory, 0);
  EXPECT_EQ(record->historyCount, 1);
  // The flow record: frame, output, state, statistics, regions.
  const uint8_t* flow = record->flow;
  EXPECT_EQ(At<uint32_t>(flow, 0), 5u);
  EXPECT_EQ(flow[0x10], 1);  // the manager's intent
  const uint8_t* output = flow + 0xA4;
  const uint16_t word = At<uint16_t>(output, 2);
  EXPECT_EQ(word & 7, 4);                  // tracking
  EXPECT_EQ((word >> 3) & 3, 2);           // preflash
  EXPECT_EQ(word >> 5, 1023);              // light level clamped
  EXPECT_EQ(At<int16_t>(output, 8), 192);  // 1.5 x 128
  EXPECT_EQ(output[0xB], 255);
  EXPECT_EQ(At<uint16_t>(output, 0xC) & (1 << 5), 1 << 5);
  EXPECT_EQ(static_cast<int8_t>(output[0xE]), -128);  // -300 / 2 saturates
  // 9.9 / 2 is stored as 4: the fraction is dropped here, not rounded.
  EXPECT_EQ(static_cast<int8_t>(output[0xF]), 4);
  const uint32_t state = At<uint32_t>(flow, 0xB4);
  EXPECT_EQ(state & 0x7FF, 1023u);  // 300 x 4 saturates
  EXPECT_EQ((state >> 11) & 0x7F, 50u);
  EXPECT_EQ((state >> 18) & 0x7F, 9u);
  // The scene count of 200 exceeds this 7-bit field and stops at 127.
  EXPECT_EQ(state >> 25, 127u);
  EXPECT_EQ(At<uint16_t>(flow, 0xB8), 65535);
  EXPECT_EQ(At<uint16_t>(flow, 0xBA), 2 | 8 << 8 | 15 << 12);
  const uint8_t* region1 = flow + 0x7D4;
  EXPECT_EQ(region1[0], 1);
  const uint32_t totals = At<uint32_t>(region1, 0x410);
  // The region totals are packed like a trace tile: -1.5 x 8 = -12, with 800 / 8 = 100 in the top
  // bits below.
  EXPECT_EQ(static_cast<int32_t>(totals << 20) >> 20, -12);
  EXPECT_EQ((totals >> 12) & 0x7FF, (3000u + 31) >> 5);
  EXPECT_EQ(totals >> 23, 100u);
  EXPECT_EQ(At<uint16_t>(region1, 0x414), 0x20);
  // The correlation state carries the controller's flow and the sweep direction (downward).
  const uint8_t* corr = record->correlation + 0xB4;
  // The range of 40 stops at 31 in five bits; further down, the maximum of -300 stops at -256 in
  // nine signed bits.
  EXPECT_EQ((At<uint32_t>(corr, 0) >> 11) & 31, 31u);
  EXPECT_EQ((At<uint32_t>(corr, 0) >> 27) & 15, 3u);
  EXPECT_EQ(At<uint32_t>(corr, 0) >> 31, 1u);
  EXPECT_EQ(static_cast<int32_t>(At<uint32_t>(corr, 8)) >> 23, -256);
  const uint32_t last = At<uint32_t>(corr, 12);
  EXPECT_EQ((last >> 18) & 0x1FF, 17u);
  EXPECT_EQ((last >> 27) & 3, 2u);
  // The history entry is the output part and both states.
  EXPECT_EQ(std::memcmp(record->history[0], output, 16), 0);
  EXPECT_EQ(std::memcmp(record->history[0] + 16, flow + 0xB4, 8), 0);
  EXPECT_EQ(std::memcmp(record->history[0] + 24, corr, 16), 0);
  // The mini map.
  EXPECT_EQ(At<uint16_t>(record->miniMapHeader, 0), 0x2345);
  EXPECT_EQ(At<uint32_t>(record->miniMapHeader, 4), 0xFFFFFFFFu);
  EXPECT_EQ(At<uint16_t>(record->miniMapHeader, 18), 40);
  EXPECT_EQ(record->miniMap[63], 9);

  // The ring keeps the last 288.
  for (int i = 1; i < 290; ++i) {
    Debug::Metadata::Save(sensor, f, *scene, nullptr, nullptr, nullptr, *record);
  }
  EXPECT_EQ(record->historyCount, 288);
  EXPECT_EQ(record->newestHistory, 289 % 288);
  EXPECT_EQ(record->miniMap[63], 0);  // without a manager: no map
  EXPECT_EQ(record->flow[0x10], 1);
  // This global outlives the test. The checks above are EXPECTs, which do not return early, so the
  // reset is reached even when one fails.
  test = 0;
}

}  // namespace
}  // namespace irisk::PDAF
