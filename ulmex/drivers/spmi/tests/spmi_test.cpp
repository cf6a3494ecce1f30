// The SPMI driver on the block's model, on the queue whose registers lie apart from the others'.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "base/fourcc.h"
#include "sim/devices/spmi/spmi_block.h"
#include "ulmex/abi/crashlog.h"
#include "ulmex/crashlog/crashlog.h"
#include "ulmex/drivers/spmi/dev_spmi.h"
#include "ulmex/testing/ulmex_test.h"

namespace ulmex::testing {
namespace {

// Runs the driver against a simulated block with one slave attached, and compares both the
// returned statuses and the slave's registers. Each test builds a Rig, whose flags choose how the
// driver waits and which failures it survives. Faults are switched on in the model around single
// calls, so that the following call shows whether the queue recovered. Simulated time passes
// through explicit pauses, which is what lets a posted write be seen both unfinished and finished.
constexpr uint64_t kBase = 0x9100'0000;
constexpr size_t kSize = 0x2000;
constexpr uint8_t kSlave = 5;
constexpr uint32_t kQueue = ulmex::spmi::Queue::kSpecial;

struct Rig {
  explicit Rig(uint8_t flags)
      : spmi(
            {.base = kBase, .size = kSize, .queue = {kQueue}, .timeout_us = 1000, .flags = flags}) {
    block.Attach(kSlave, slave);
    Machine().bus.Map(kBase, kSize, block);
    // The model has to be attached and mapped by now, since the driver's register accesses go to
    // it.
    EXPECT_EQ(ULX_dev_control(&spmi, ULX_DEV_INIT), ULX_ST_OK);
  }

  sim::SpmiBlock block{Machine().clock, kQueue};
  sim::SpmiSlave slave;
  ULX_dev_spmi spmi;
};

/// Forty bytes, none of them zero.
constexpr auto kBytes = [] {
  std::array<uint8_t, 40> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Runs from 0x11 to 0x86 without repeating, so a lost, shifted or swapped byte shows up in a
    // comparison.
    bytes[i] = 0x11 + 3 * i;
  }
  return bytes;
}();

ULMEX_TEST(Spmi, APostedWriteGoesOnWithoutWaitingAndTheNextCollectsItsAnswers) {
  Rig rig(ULX_SPMI_POLL | ULX_SPMI_POSTED_WRITES | ULX_SPMI_RESET_ON_TIMEOUT);
  EXPECT_EQ(ULX_spmi_ext_write(&rig.spmi, kSlave, 0x100, kBytes.data(), kBytes.size(), false),
            ULX_ST_OK);
  EXPECT_EQ(rig.spmi.posted_commands, 3u);  // 16, 16 and 8 bytes
  // Still on the bus: nothing more is sent.
  EXPECT_EQ(ULX_spmi_reg_write(&rig.spmi, kSlave, 0x20, 0x5a, false), ULX_SPMI_POSTED_BUSY);
  EXPECT_EQ(rig.slave.registers[0x20], 0);
  ULX_scheduler_pause(100);
  EXPECT_EQ(std::memcmp(&rig.slave.registers[0x100], kBytes.data(), kBytes.size()), 0);
  EXPECT_EQ(ULX_spmi_reg_write(&rig.spmi, kSlave, 0x20, 0x5a, false), ULX_ST_OK);
  // The three earlier responses were dropped and the new command counted; without the dropping
  // this would be 4.
  EXPECT_EQ(rig.spmi.posted_commands, 1u);
  // Nothing waits for the second write either, so its effect can be checked only after a pause.
  ULX_scheduler_pause(100);
  EXPECT_EQ(rig.slave.registers[0x20], 0x5a);
  // A read waits for its answer, so the posted ones must be gone first.
  EXPECT_EQ(ULX_dev_control(&rig.spmi, ULX_SPMI_RESET_QUEUE), ULX_ST_OK);
  uint8_t back[kBytes.size()] = {};
  EXPECT_EQ(ULX_spmi_ext_read(&rig.spmi, kSlave, 0x100, back, sizeof back, false), ULX_ST_OK);
  EXPECT_EQ(std::memcmp(back, kBytes.data(), sizeof back), 0);
}

// Shared by the snapshots; each one has to be searched and its payload copied out before the next
// is taken.
alignas(16) uint8_t log_buffer[4096];

/// The payload of the section with this tag in a snapshot, or nothing.
std::vector<uint8_t> SectionOfSnapshot(uint32_t tag) {
  EXPECT_EQ(ulx_crashlog_set_buffer(log_buffer, sizeof log_buffer), ULX_ST_OK);
  ulx_crashlog_dump(ULX_CRASH_SNAPSHOT, nullptr, nullptr, nullptr);
  crashlog::Header header;
  std::memcpy(&header, log_buffer, sizeof header);
  for (size_t offset = sizeof header; offset + sizeof header < header.used;) {
    crashlog::SectionHeader section;
    std::memcpy(&section, log_buffer + offset, sizeof section);
    // A length of zero would leave the offset where it is and the loop without an end.
    if (section.length == 0) {
      break;
    }
    if (section.tag == tag) {
      const uint8_t* payload = log_buffer + offset + sizeof section;
      // A section's length includes its own header, which is taken off to get the payload.
      return {payload, payload + section.length - sizeof section};
    }
    offset += section.length;
  }
  return {};
}

ULMEX_TEST(Spmi, AToleratedMismatchFailsTheCallAndPutsTheQueueInTheCrashLog) {
  // Without the mismatch flag the wrong echo below would stop the firmware instead of failing the
  // call.
  Rig rig(ULX_SPMI_POLL | ULX_SPMI_RESET_ON_TIMEOUT | ULX_SPMI_RESET_ON_MISMATCH);
  constexpr uint32_t kTag = base::FourCc("Chex");
  EXPECT_TRUE(SectionOfSnapshot(kTag).empty());  // no error yet

  rig.block.fault = sim::SpmiBlock::Fault::kWrongEcho;
  EXPECT_EQ(ULX_spmi_reg_write(&rig.spmi, kSlave, 7, 1, false), ULX_ST_IO_ERROR);
  rig.block.fault = sim::SpmiBlock::Fault::kNone;
  uint8_t byte = 0;
  EXPECT_EQ(ULX_spmi_reg_write(&rig.spmi, kSlave, 7, 2, false), ULX_ST_OK);  // from an idle queue
  EXPECT_EQ(ULX_spmi_reg_read(&rig.spmi, kSlave, 7, &byte, false), ULX_ST_OK);
  EXPECT_EQ(byte, 2);

  const std::vector<uint8_t> section = SectionOfSnapshot(kTag);
  // At least, not exactly: a section may be longer than the record, and only the record is copied
  // out.
  ASSERT_GE(section.size(), sizeof(ULX_spmi_crash_record));
  ULX_spmi_crash_record record;
  std::memcpy(&record, section.data(), sizeof record);
  EXPECT_STREQ(record.tag, "SPMIv02");
  EXPECT_EQ(record.queue, kQueue);
  // The failed write, the good write and the read. A batch is counted once sent, before its
  // responses are checked.
  EXPECT_EQ(record.batches, 3u);
  EXPECT_EQ(record.mismatches, 1u);
  EXPECT_EQ(record.queue_status, 0x1000100u);  // idle, and not marked

  EXPECT_EQ(ULX_dev_control(&rig.spmi, ULX_SPMI_SET_ERROR_FLAG, uintptr_t{0}), ULX_ST_OK);
  EXPECT_TRUE(SectionOfSnapshot(kTag).empty());
}

ULMEX_TEST(Spmi, ALostCompletionResetsTheQueueAndTheNextCallFindsItIdle) {
  // The configuration is not lean, so without the reset flag the time-out would stop the firmware.
  Rig rig(ULX_SPMI_POLL | ULX_SPMI_RESET_ON_TIMEOUT);
  rig.block.fault = sim::SpmiBlock::Fault::kNeverCompletes;
  // Four bytes make a single command. With 1000 us allowed and 5 us to a poll, the driver gives up
  // after 200 polls.
  EXPECT_EQ(ULX_spmi_ext_write(&rig.spmi, kSlave, 0x10, kBytes.data(), 4, false), ULX_ST_TIMEOUT);
  rig.block.fault = sim::SpmiBlock::Fault::kNone;
  // Succeeds only if the reset left nothing behind, as a write begins by checking that the queue
  // is idle and has no old done bit.
  EXPECT_EQ(ULX_spmi_ext_write(&rig.spmi, kSlave, 0x10, kBytes.data(), 4, false), ULX_ST_OK);
  EXPECT_EQ(std::memcmp(&rig.slave.registers[0x10], kBytes.data(), 4), 0);
}

}  // namespace
}  // namespace ulmex::testing
