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

}  // namespace
}  // namespace irisk
