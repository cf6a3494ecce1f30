// The crash log's layout, read back as the host reads it.

#include "ulmex/crashlog/crashlog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ulmex/testing/ulmex_test.h"

namespace ulmex::testing {
namespace {

using crashlog::Header;
using crashlog::SectionHeader;

constexpr uint32_t kFiveBytes = base::FourCc("Tfiv");

alignas(16) uint8_t buffer[4096];

// Copies the bytes out, so the offset need not be aligned for a Header.
Header HeaderAt(size_t offset) {
  Header header;
  memcpy(&header, buffer + offset, sizeof header);
  return header;
}

/// The sections between the header and the footer.
std::vector<SectionHeader> Sections() {
  std::vector<SectionHeader> sections;
  const Header header = HeaderAt(0);
  // `used` counts the footer, which is as large as the header, so the walk ends where the footer
  // begins.
  for (size_t offset = sizeof header; offset + sizeof header < header.used;) {
    SectionHeader& section = sections.emplace_back();
    memcpy(&section, buffer + offset, sizeof section);
    EXPECT_EQ(section.length % crashlog::kSectionAlignment, 0u);
    // A length of zero would keep the offset in place and the loop would never end.
    if (section.length == 0) {
      break;
    }
    // The length includes the section's own header, so this lands on the next one.
    offset += section.length;
  }
  return sections;
}

/// Without a mailbox route the log cannot be announced, but it is written all the same.
void Snapshot() { ulx_crashlog_dump(ULX_CRASH_SNAPSHOT, nullptr, nullptr, nullptr); }

ULMEX_TEST(Crashlog, RefusesABufferBelowAKilobyte) {
  EXPECT_EQ(ulx_crashlog_set_buffer(buffer, 1023), ULX_ST_BUFFER_TOO_SMALL);
  EXPECT_EQ(ulx_crashlog_set_buffer(buffer, 1024), ULX_ST_OK);
  // The last byte of the accepted size already holds the fill value, before any dump has been
  // made.
  EXPECT_EQ(buffer[1023], crashlog::kBufferFill);
}

ULMEX_TEST(Crashlog, ASectionIsPaddedToSixteenBytes) {
  ASSERT_EQ(ulx_crashlog_set_buffer(buffer, sizeof buffer), ULX_ST_OK);
  ASSERT_EQ(ULX_crashlog_register_handler(
                kFiveBytes, 7,
                [](void*, void* out, size_t) -> size_t {
                  memcpy(out, "five!", 5);
                  return 5;
                },
                nullptr),
            ULX_ST_OK);
  Snapshot();
  const Header header = HeaderAt(0);
  EXPECT_EQ(header.magic, crashlog::kMagic);
  EXPECT_EQ(header.flags & crashlog::kTruncated, 0u);
  // The footer is a byte-for-byte copy of the header, in the last bytes that `used` counts.
  EXPECT_EQ(memcmp(buffer + header.used - sizeof header, &header, sizeof header), 0);
  const std::vector<SectionHeader> sections = Sections();
  const auto five = std::ranges::find(sections, kFiveBytes, &SectionHeader::tag);
  ASSERT_NE(five, sections.end());
  EXPECT_EQ(five->version, 7u);
  // The section header and the five bytes are rounded up together to 32; the five bytes alone
  // would need only 16.
  EXPECT_EQ(five->length, 32u);
}

ULMEX_TEST(Crashlog, AWriterThatTakesAllTheRoomTruncatesTheLog) {
  ASSERT_EQ(ulx_crashlog_set_buffer(buffer, 1024), ULX_ST_OK);
  // Claims all the room it is offered without writing a byte, which leaves none for what follows.
  // The log must then carry the truncated flag, yet stay within its 1024 bytes and be closed
  // properly, with `incomplete` back at 0.
  ULX_crashlog_register_handler(
      kFiveBytes, 1, [](void*, void*, size_t room) -> size_t { return room; }, nullptr);
  Snapshot();
  const Header header = HeaderAt(0);
  EXPECT_NE(header.flags & crashlog::kTruncated, 0u);
  EXPECT_LE(header.used, 1024u);
  EXPECT_EQ(header.incomplete, 0u);
}

}  // namespace
}  // namespace ulmex::testing
