// An indexed mailbox, on windows of plain memory that show what was written.

#include "ulmex/corvo/mailbox.h"

#include <gtest/gtest.h>

#include "sim/core/ram.h"
#include "ulmex/testing/ulmex_test.h"

namespace ulmex::testing {
namespace {

constexpr uint64_t kBase = 0x9000'0000;
constexpr uint64_t kDoorbellBase = 0x9100'0000;
constexpr uint32_t kDoorbellBit = 5;

ULMEX_TEST(Mailbox, OnlyASingleReceiveRingsTheHostAboutAnEmptyIndexedInbox) {
  sim::Ram window{kBase, mailbox::kWindowSize};
  sim::Ram doorbell{kDoorbellBase, 0x1000};
  Machine().bus.Map(window);
  Machine().bus.Map(doorbell);
  // The host's line is missing, so the doorbell stands in for it.
  ULX_dev_mailbox128 inbox;
  inbox.methods = &ULX_dev_mailbox128_dispatch.common;
  inbox.base = kBase;
  inbox.rdi_mapped = true;
  inbox.index = 1;
  inbox.doorbell = {.base = kDoorbellBase, .size = 0x1000, .rdi_mapped = true};
  inbox.doorbell_bit = kDoorbellBit;
  inbox.fifo = mailbox::kInbox;
  // The window is plain memory, so the inbox reads as empty only because the test writes that
  // status, and it stays so through both calls.
  auto& status = *reinterpret_cast<uint32_t*>(window.data() + mailbox::Status(inbox.fifo).offset);
  status = mailbox::kEmpty;
  auto& rung = *reinterpret_cast<uint32_t*>(doorbell.data());
  const ULX_mailbox_methods& methods = ulx_dev_methods<ULX_mailbox_methods>(&inbox);

  ULX_mailbox_entry entries[4];
  size_t count = std::size(entries);
  // This call has to come first: the doorbell's memory keeps what is written to it, so a ring from
  // the single receive would still show here. `count` goes in as the room for 4 entries and comes
  // back as the 0 received.
  EXPECT_EQ(methods.receive_many(&inbox, entries, &count), ULX_ST_NO_MEMORY);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(rung, 0u);

  EXPECT_EQ(methods.receive(&inbox, entries), ULX_ST_NO_MEMORY);
  // A single receive fails with the same status, but leaves bit 5, or 0x20, in the doorbell word.
  EXPECT_EQ(rung, base::Bit(kDoorbellBit));
}

}  // namespace
}  // namespace ulmex::testing
