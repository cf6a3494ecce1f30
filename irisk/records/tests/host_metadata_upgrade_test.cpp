// Older host metadata brought to this layout: the version steps that each stored version receives,
// and the re-layout that keeps what the stored sections hold and refuses headers it cannot trust.

#include "irisk/records/host_metadata_upgrade.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/bytes.h"

namespace irisk {
namespace {

constexpr size_t kLength = 64 * 1024;

/// A stored buffer whose sections lie where the test lists them.
struct StoredBuffer {
  explicit StoredBuffer(uint16_t version, size_t length = kLength) : bytes(length, 0) {
    Header()->version = version;
    Header()->sectionCount = kHostMetaSections;
  }
  sCIspMetaDataShared* Header() { return reinterpret_cast<sCIspMetaDataShared*>(bytes.data()); }
  void List(unsigned section, uint32_t offset) { Header()->sectionOffset[section] = offset; }
  template <typename T>
  void Put(unsigned section, size_t offset, T value) {
    base::StoreUnaligned(bytes.data() + Header()->sectionOffset[section] + offset, value);
  }
  template <typename T>
  T At(unsigned section, size_t offset) {
    return base::LoadUnaligned<T>(bytes.data() + Header()->sectionOffset[section] + offset);
  }
  std::vector<uint8_t> bytes;
};

/// Sections 0, 1, 2, 7, 9 and 19 laid out as a firmware of `version` would, with the values that
/// the version steps copy from, and markers where they write.
StoredBuffer Fixture(uint16_t version, uint32_t sensorId = 100, const char* release = "") {
  StoredBuffer stored(version);
  stored.List(0, 272);
  stored.List(1, 1100);
  stored.List(2, 5400);
  stored.List(7, 10700);
  stored.List(9, 11200);
  stored.List(19, 11400);
  stored.Put<uint32_t>(0, 0x00, sensorId);
  stored.Put<uint16_t>(0, 0x18, 640);
  stored.Put<uint16_t>(0, 0x1A, 480);
  stored.Put<uint8_t>(0, 0x2B, 0);  // not the whole sensor
  stored.Put<uint8_t>(0, 0x2D, 10);
  std::memcpy(stored.bytes.data() + 272 + 0x60, release, std::strlen(release));
  stored.Put<uint32_t>(0, 0x178, 64);
  stored.Put<uint16_t>(0, 0x1FC, 8);  // the window's reduction
  stored.Put<uint16_t>(0, 0x1FE, 4);
  stored.Put<uint16_t>(1, 0x04, 320);
  stored.Put<uint16_t>(1, 0x06, 240);
  stored.Put<uint16_t>(2, 0x04, 300);
  stored.Put<uint16_t>(2, 0x08, 400);
  stored.Put<uint32_t>(2, 0x1C, 1111);
  stored.Put<uint32_t>(2, 0x20, 2222);
  stored.Put<uint16_t>(7, 0x50, 0x5050);
  stored.Put<uint16_t>(7, 0x58, 11);
  stored.Put<uint16_t>(7, 0x5A, 12);
  stored.Put<uint16_t>(7, 0x5C, 13);
  stored.Put<uint8_t>(7, 0xA0, 9);
  stored.Put<uint32_t>(7, 0x138, 5);
  stored.Put<uint16_t>(19, 0x02, 100);
  stored.Put<uint16_t>(19, 0x04, 50);
  return stored;
}

TEST(HostMetaUpgrade, EachVersionReceivesTheStepsAtOrAboveItsBound) {
  struct sCase {
    uint16_t version;
    const char* release;
    bool v256, v290, v282, v1047, v2076;
  };
  constexpr sCase kCases[] = {
      {20, "", true, true, true, true, true},
      {282, "", false, true, true, true, true},
      {283, "", false, true, false, true, true},
      {1047, "", false, false, false, false, true},
      {1047, "TambISP-14.63.03", false, false, false, true, true},
      {2077, "", false, false, false, false, false},
      {kHostMetaVersion, "", false, false, false, false, false},
  };
  for (const sCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.version << " " << c.release);
    StoredBuffer stored = Fixture(c.version, 100, c.release);
    HostMetaUpgrade(stored.Header(), stored.bytes.size());
    EXPECT_EQ(stored.At<uint16_t>(0, 0x190), c.v256 ? 5 : 0);
    EXPECT_EQ(stored.At<uint16_t>(7, 0x50), c.v290 ? 0 : 0x5050);
    EXPECT_EQ(stored.At<uint16_t>(9, 0xA0), c.v282 ? 256 : 0);
    // At or below 258 the window becomes the whole output first; the 1047 step then takes the
    // reduction off its origin.
    const bool whole = c.version <= 258;
    EXPECT_EQ(stored.At<uint16_t>(0, 0x198), whole ? 640 : 0);
    EXPECT_EQ(stored.At<uint16_t>(0, 0x194), c.v1047 ? static_cast<uint16_t>(-8) : 0);
    EXPECT_EQ(stored.At<uint16_t>(0, 0x196), c.v1047 ? static_cast<uint16_t>(-4) : 0);
    EXPECT_EQ(stored.At<uint32_t>(7, 0x138), c.v2076 ? 0u : 5u);
    EXPECT_EQ(stored.At<uint8_t>(7, 0xA0), 9) << "the sensor's own step does not apply";
  }
}

TEST(HostMetaUpgrade, TheOldestVersionTakesItsCopiesAndComputedValues) {
  StoredBuffer stored = Fixture(20);
  HostMetaUpgrade(stored.Header(), stored.bytes.size());
  EXPECT_EQ(stored.At<uint32_t>(2, 0x6A4), 256u);
  EXPECT_EQ(stored.At<uint16_t>(7, 0x86), 11);
  EXPECT_EQ(stored.At<uint16_t>(7, 0x8A), 13);
  EXPECT_EQ(stored.At<uint32_t>(7, 0x8C), 256u);
  EXPECT_EQ(stored.At<uint16_t>(7, 0x98), 300);
  EXPECT_EQ(stored.At<uint16_t>(7, 0x9A), 400);
  EXPECT_EQ(stored.At<uint16_t>(1, 0x1026), 320);
  EXPECT_EQ(stored.At<uint16_t>(1, 0x102A), 257);
  EXPECT_EQ(stored.At<uint32_t>(9, 0xB4), 2222u);
  // 0xDEFF00 / (0xFFFF - (64 << 6)), by hand: 14614272 / 61439.
  EXPECT_EQ(stored.At<uint16_t>(7, 0xD8), 237);
  EXPECT_EQ(stored.At<uint16_t>(19, 0x8A08), 103);
  EXPECT_EQ(stored.At<uint16_t>(19, 0x8A0C), (100 * 66 + 261) & 0xFFC0);
}

TEST(HostMetaUpgrade, OnlyTheSensorKeyedStepReachesANewVersion) {
  for (const uint32_t sensor : {583u, 567u, 568u}) {
    StoredBuffer stored = Fixture(2077, sensor);
    HostMetaUpgrade(stored.Header(), stored.bytes.size());
    EXPECT_EQ(stored.At<uint8_t>(7, 0xA0), sensor == 568 ? 9 : 0) << sensor;
    EXPECT_EQ(stored.At<uint32_t>(7, 0x138), 5u);
  }
}

TEST(HostMetaUpgrade, ABitDepthAboveSixteenOrAFullPedestalDividesNothing) {
  for (const uint8_t bits : {uint8_t{40}, uint8_t{16}}) {
    StoredBuffer stored = Fixture(20);
    stored.Put<uint8_t>(0, 0x2D, bits);
    stored.Put<uint32_t>(0, 0x178, 0xFFFF);
    HostMetaUpgrade(stored.Header(), stored.bytes.size());
    EXPECT_EQ(stored.At<uint16_t>(7, 0xD8), 0) << int{bits};
  }
}

TEST(HostMetaRelayout, KeepsEachStoredSectionAtItsNewPlaceCutToItsNewSize) {
  StoredBuffer stored(500);
  // Section 2 before section 0, section 40 listed although the producer does not have it, and a
  // stored section 1 longer than its new size.
  stored.List(2, 300);
  stored.List(0, 6000);
  stored.List(1, 7000);
  stored.List(40, 20000);
  stored.Header()->sectionCount = 41;
  stored.Put<uint32_t>(2, 0, 0xA2A2A2A2);
  stored.Put<uint32_t>(0, 0, 0xA0A0A0A0);
  stored.Put<uint32_t>(1, 0, 0xA1A1A1A1);
  stored.Put<uint32_t>(1, 20, 0xB1B1B1B1);
  stored.Put<uint32_t>(40, 0, 0x40404040);
  uint32_t bytes[kHostMetaSections] = {};
  bytes[0] = 100;
  bytes[1] = 18;  // rounded up to 20: the word at 20 is cut off
  bytes[2] = 64;
  bytes[40] = 32;
  uint32_t end = 0;
  ASSERT_EQ(HostMetaRelayout(stored.Header(), kLength, 0x7, bytes, &end), 0);
  EXPECT_EQ(stored.Header()->sectionCount, kHostMetaSections);
  EXPECT_EQ(stored.Header()->sectionOffset[0], 272u);
  EXPECT_EQ(stored.Header()->sectionOffset[1], 372u);
  EXPECT_EQ(stored.Header()->sectionOffset[2], 392u);
  EXPECT_EQ(stored.Header()->sectionOffset[40], 456u);
  EXPECT_EQ(end, 488u);
  EXPECT_EQ(stored.At<uint32_t>(0, 0), 0xA0A0A0A0u);
  EXPECT_EQ(stored.At<uint32_t>(1, 0), 0xA1A1A1A1u);
  EXPECT_EQ(stored.At<uint32_t>(2, 0), 0xA2A2A2A2u);
  EXPECT_EQ(stored.At<uint32_t>(40, 0), 0x40404040u);
  EXPECT_NE(base::LoadUnaligned<uint32_t>(stored.bytes.data() + 372 + 20), 0xB1B1B1B1u);
}

TEST(HostMetaRelayout, RefusesHeadersItCannotTrustAndWritesNothing) {
  uint32_t bytes[kHostMetaSections] = {};
  bytes[0] = 100;
  struct sCase {
    const char* what;
    uint32_t count;
    unsigned section;
    uint32_t offset;
    size_t length;
  };
  constexpr sCase kCases[] = {
      {"more sections than the table", 64, 0, 272, kLength},
      {"an offset inside the header", 63, 3, 100, kLength},
      {"an offset past the buffer", 63, 3, kLength + 8, kLength},
      {"a layout longer than the buffer", 1, 0, 272, 300},
  };
  for (const sCase& c : kCases) {
    StoredBuffer stored(500, c.length);
    stored.Header()->sectionCount = c.count;
    stored.List(c.section, c.offset);
    const std::vector<uint8_t> before = stored.bytes;
    EXPECT_EQ(HostMetaRelayout(stored.Header(), c.length, 1, bytes), -1) << c.what;
    EXPECT_EQ(stored.bytes, before) << c.what;
  }
}

}  // namespace
}  // namespace irisk
