// The host-metadata writer hands out only spans inside both the section and the host's buffer.

#include "irisk/records/host_metadata_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/bytes.h"
#include "irisk/abi/host_metadata_capture.h"

namespace irisk {
namespace {

constexpr uint8_t kUntouched = 0xEE;

// A host buffer of `length` bytes whose header lists the given sections at the given offsets.
struct HostBuffer {
  explicit HostBuffer(size_t length) : bytes(length, kUntouched) {
    sCIspMetaDataShared header{};
    header.version = kHostMetaVersion;
    header.sectionCount = kHostMetaSections;
    std::memcpy(bytes.data(), &header, std::min(sizeof header, length));
  }
  void List(unsigned section, uint32_t offset) {
    base::StoreUnaligned(bytes.data() + HostMetaHeaderByte(section), offset);
  }
  CHostMetaBuffer View() { return CHostMetaBuffer(bytes.data(), bytes.size()); }
  bool UntouchedFrom(size_t offset) const {
    return std::all_of(bytes.begin() + offset, bytes.end(),
                       [](uint8_t byte) { return byte == kUntouched; });
  }
  std::vector<uint8_t> bytes;
};

TEST(HostMetaWriter, WritesASectionThatEndsExactlyAtTheBufferEnd) {
  HostBuffer host(kHostMetaHeaderBytes + 40);
  host.List(kHostMetaSecondaryExposure, kHostMetaHeaderBytes);
  sCIspMetaDataSharedSifr sifr{};
  sifr.sifrInput = 1;
  sifr.totalDigitalGain32 = 0x01020304;

  EXPECT_EQ(host.View().Write(kHostMetaSecondaryExposure, 0, &sifr, sizeof sifr),
            eHostMetaAccess::kDone);
  EXPECT_EQ(base::LoadUnaligned<uint16_t>(host.bytes.data() + kHostMetaHeaderBytes), 1);
  EXPECT_EQ(base::LoadUnaligned<uint32_t>(host.bytes.data() + kHostMetaHeaderBytes + 36),
            0x01020304u);
  EXPECT_NE(host.View().SectionAs<sCIspMetaDataSharedSifr>(kHostMetaSecondaryExposure), nullptr);
}

TEST(HostMetaWriter, RefusesASectionOneBytePastTheBufferAndWritesNothing) {
  HostBuffer host(kHostMetaHeaderBytes + 39);
  host.List(kHostMetaSecondaryExposure, kHostMetaHeaderBytes);
  sCIspMetaDataSharedSifr sifr{};

  EXPECT_EQ(host.View().Write(kHostMetaSecondaryExposure, 0, &sifr, sizeof sifr),
            eHostMetaAccess::kPastBuffer);
  EXPECT_TRUE(host.UntouchedFrom(kHostMetaHeaderBytes));
  eHostMetaAccess why;
  EXPECT_EQ(host.View().SectionAs<sCIspMetaDataSharedSifr>(kHostMetaSecondaryExposure, &why),
            nullptr);
  EXPECT_EQ(why, eHostMetaAccess::kPastBuffer);
  // The part that fits is still there to write.
  const uint32_t word = 7;
  EXPECT_EQ(host.View().Write(kHostMetaSecondaryExposure, 32, &word, sizeof word),
            eHostMetaAccess::kDone);
}

TEST(HostMetaWriter, RefusesWhatPassesItsOwnSection) {
  HostBuffer host(64 * 1024);
  host.List(kHostMetaSlaves, 1024);
  // The slave table holds three records before its count; a fourth would pass the section.
  sCIspMetaDataSharedSlave slave{};
  EXPECT_EQ(host.View().Write(kHostMetaSlaves, 2 * sizeof slave, &slave, sizeof slave),
            eHostMetaAccess::kDone);
  EXPECT_EQ(host.View().Write(kHostMetaSlaves, 3 * sizeof slave, &slave, sizeof slave),
            eHostMetaAccess::kPastSection);
  EXPECT_TRUE(host.UntouchedFrom(1024 + 1248));
}

TEST(HostMetaWriter, RefusesWhatTheHeaderDoesNotPlaceSoundly) {
  const uint32_t word = 1;
  struct Case {
    const char* what;
    size_t length;
    unsigned section;
    uint32_t listedAt;
    size_t offset;
    size_t size;
    eHostMetaAccess expected;
  } cases[] = {
      {"buffer shorter than the header", kHostMetaHeaderBytes - 1, kHostMetaInput, 0, 0, 4,
       eHostMetaAccess::kNoHeader},
      {"not a section", 4096, kHostMetaSections, 272, 0, 4, eHostMetaAccess::kNoSection},
      {"not listed", 4096, kHostMetaPower, 0, 0, 4, eHostMetaAccess::kAbsent},
      {"inside the header", 4096, kHostMetaPower, 268, 0, 4, eHostMetaAccess::kInsideHeader},
      {"offset past the buffer", 4096, kHostMetaPower, 0xFFFFFFF0, 0, 4,
       eHostMetaAccess::kPastBuffer},
      {"a size that would wrap", 4096, kHostMetaStatistics, 272, 16, SIZE_MAX - 8,
       eHostMetaAccess::kPastBuffer},
      {"an offset that would wrap", 4096, kHostMetaStatistics, 272, SIZE_MAX - 2, 4,
       eHostMetaAccess::kPastBuffer},
  };
  for (const auto& c : cases) {
    HostBuffer host(c.length);
    if (c.length >= kHostMetaHeaderBytes && c.section < kHostMetaSections) {
      host.List(c.section, c.listedAt);
    }
    EXPECT_EQ(host.View().Write(c.section, c.offset, &word, c.size), c.expected) << c.what;
    EXPECT_TRUE(host.UntouchedFrom(std::min<size_t>(c.length, kHostMetaHeaderBytes))) << c.what;
  }
}

TEST(HostMetaWriter, AFilterWithoutASensorListsNoSections) {
  HostBuffer host(4096);
  host.List(kHostMetaInput, kHostMetaHeaderBytes);
  base::StoreUnaligned(host.bytes.data() + offsetof(sCIspMetaDataShared, sectionCount),
                       uint32_t{0});
  const uint32_t word = 1;
  EXPECT_EQ(host.View().Write(kHostMetaInput, 0, &word, sizeof word), eHostMetaAccess::kAbsent);
}

TEST(HostMetaWriter, ReadsOnlyWhatLiesInside) {
  HostBuffer host(kHostMetaHeaderBytes + 44);
  host.List(kHostMetaPower, kHostMetaHeaderBytes);
  base::StoreUnaligned(host.bytes.data() + kHostMetaHeaderBytes, uint32_t{0x11000});
  uint32_t word = 0;
  EXPECT_EQ(host.View().Read(kHostMetaPower, 0, &word, sizeof word), eHostMetaAccess::kDone);
  EXPECT_EQ(word, 0x11000u);
  word = 5;
  EXPECT_EQ(host.View().Read(kHostMetaPower, 41, &word, sizeof word),
            eHostMetaAccess::kPastSection);
  EXPECT_EQ(word, 5u);
}

TEST(HostMetaWriter, ARecordIsNotHandedOutAtAnOffsetItCannotLieAt) {
  HostBuffer host(4096);
  host.List(kHostMetaPower, kHostMetaHeaderBytes + 2);
  eHostMetaAccess why;
  EXPECT_EQ(host.View().SectionAs<sCIspMetaDataSharedPower>(kHostMetaPower, &why), nullptr);
  EXPECT_EQ(why, eHostMetaAccess::kMisaligned);
  // Bytes can still be copied there.
  const uint32_t word = 0x11000;
  EXPECT_EQ(host.View().Write(kHostMetaPower, 0, &word, sizeof word), eHostMetaAccess::kDone);
}

// The sections that a producer switches on by default.
uint64_t DefaultSections() {
  uint64_t present = 0;
  for (unsigned section = 0; section < kHostMetaSections; ++section) {
    present |= uint64_t{HostMetaSectionOnByDefault(section)} << section;
  }
  return present;
}

TEST(HostMetaLayOut, TheDefaultSectionsFollowTheHeaderInOrder) {
  sCIspMetaDataShared header{};
  const uint32_t end = HostMetaLayOut(DefaultSections(), kHostMetaSectionBytes, 1 << 20, &header);
  const uint32_t kOffsets[] = {272,   1032,  5312,  10576, 14228, 15104,
                               15128, 15152, 15548, 16320, 16508};
  for (unsigned section = 0; section < std::size(kOffsets); ++section) {
    EXPECT_EQ(header.sectionOffset[section], kOffsets[section]) << section;
  }
  EXPECT_EQ(header.sectionOffset[kHostMetaStatistics + 1], 0u);
  EXPECT_EQ(header.sectionOffset[29], 16512u);
  EXPECT_EQ(end, 16512u + 456);
  EXPECT_EQ(header.sectionCount, kHostMetaSections);
}

TEST(HostMetaLayOut, ASectionThatWouldPassTheBufferIsListedAbsent) {
  // Sections 0 to 2 end at 10576; then only the small ones fit in 100 bytes more.
  sCIspMetaDataShared header{};
  std::memset(header.sectionOffset, 0xEE, sizeof header.sectionOffset);
  const uint32_t end = HostMetaLayOut(DefaultSections(), kHostMetaSectionBytes, 10676, &header);
  EXPECT_EQ(header.sectionOffset[2], 5312u);
  EXPECT_EQ(header.sectionOffset[3], 0u);
  EXPECT_EQ(header.sectionOffset[4], 0u);
  EXPECT_EQ(header.sectionOffset[5], 10576u);
  EXPECT_EQ(header.sectionOffset[6], 10600u);
  EXPECT_EQ(header.sectionOffset[7], 0u);
  EXPECT_EQ(header.sectionOffset[10], 10624u);
  EXPECT_EQ(header.sectionOffset[29], 0u);
  EXPECT_EQ(header.sectionOffset[62], 0u);
  EXPECT_EQ(end, 10628u);
}

TEST(HostMetaLayOut, OddSizesKeepTheNextSectionAlignedAndUnsizedOnesStayAbsent) {
  uint32_t bytes[kHostMetaSections] = {};
  bytes[11] = 4097;  // a statistics size that is not a multiple of 4
  bytes[12] = 8;
  sCIspMetaDataShared header{};
  const uint64_t present = uint64_t{1} << 11 | uint64_t{1} << 12 | uint64_t{1} << 62;
  EXPECT_EQ(HostMetaLayOut(present, bytes, 1 << 20, &header), 272u + 4100 + 8);
  EXPECT_EQ(header.sectionOffset[11], 272u);
  EXPECT_EQ(header.sectionOffset[12], 272u + 4100);
  EXPECT_EQ(header.sectionOffset[62], 0u);
}

}  // namespace
}  // namespace irisk
