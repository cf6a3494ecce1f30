// SMBus, SPMI with a PMU's ADC on it, and a shim whose wire is looped back.

#include <algorithm>
#include <cstring>

#include "enrik/pmu/pmu_adc.h"
#include "tests/images/ulmex_drivers/cases/cases.h"

namespace ulmex_drivers {
namespace {

// Sixteen characters and the terminator, so sizeof gives 17, and CheckSpmi goes one byte beyond
// sixteen.
constexpr uint8_t kText[] = "sixteen bytes...";
// The seven-bit address moves up to leave bit 0 free: 0x50 becomes 0xa0, and kStore + 2 addresses
// the neighbour 0x51.
constexpr uint8_t kStore = kStoreAddress << 1;

// Shared by the SPMI, ADC and shim cases, which pass it to Signal as the callback's argument.
ULX_semaphore arrived;

// Commands 1 and 2 get different text, so that an answer from under the wrong command shows.
// CheckSmbus runs this again after its failures, to see that the bus still works.
void CheckSmbusRoundTrips(ULX_device* bus) {
  uint8_t buffer[32] = {};
  TEST_CHECK_OK(ULX_smb_write_command(bus, kStore, 1, kText, 5));
  TEST_CHECK_OK(ULX_smb_read_command(bus, kStore, 1, buffer, 5));
  TEST_CHECK(memcmp(buffer, kText, 5) == 0);

  // The length goes in as the room in the buffer and comes out as the size of the block: 32 in, 11
  // out.
  size_t length = sizeof buffer;
  TEST_CHECK_OK(ULX_smb_block_write(bus, kStore, 2, kText + 3, 11));
  TEST_CHECK_OK(ULX_smb_block_read(bus, kStore, 2, buffer, &length));
  TEST_CHECK(length == 11 && memcmp(buffer, kText + 3, length) == 0);
  // One byte less than the block stored under command 2, which must be reported and not cut short.
  length = 10;
  TEST_CHECK_EQUAL(ULX_smb_block_read(bus, kStore, 2, buffer, &length), ULX_ST_BUFFER_TOO_SMALL);

  // The store answers with what it holds under the command; the length is that of the data alone.
  length = 20;
  TEST_CHECK_OK(ULX_smb_block_process_call(bus, kStore, 2, kText, 4, buffer, &length));
  TEST_CHECK(length == 11 && memcmp(buffer, kText + 3, length) == 0);
}

/// Lengths at the edges of what each transaction takes, the packet error code counted in. Refusals
/// leave the bus alone.
void CheckSmbusLimits(ULX_device* bus) {
  static uint8_t bytes[128];
  size_t one = 1;
  size_t none = 0;
  // All the calls are made while the array is filled, and their results are compared afterwards.
  // Some are one past what is accepted below: 126 bytes against 125 for a plain write, 127 against
  // 126 for a block, 32 against 31 for a process call.
  const ULX_status refused[] = {
      ULX_smb_write_command(bus, kStore, 3, bytes, 126),
      ULX_smb_block_write(bus, kStore, 3, bytes, 0),
      ULX_smb_block_write(bus, kStore, 3, bytes, 127),
      ULX_smb_read_command(bus, kStore, 3, bytes, 128),
      ULX_smb_write_read(bus, kStore, bytes, 128, bytes, 1),
      ULX_smb_block_process_call(bus, kStore, 2, bytes, 32, bytes, &one),
      ULX_smb_block_process_call(bus, kStore, 2, bytes, 1, bytes, &none),
  };
  for (const ULX_status status : refused) {
    TEST_CHECK_EQUAL(status, ULX_ST_INVALID_PARAMETER);
  }
  // These go to command 3, so the 11 bytes that the round trips left under command 2 are still
  // there for the last check.
  TEST_CHECK_OK(ULX_smb_write_command(bus, kStore, 3, bytes, 125));
  TEST_CHECK_OK(ULX_smb_block_write(bus, kStore, 3, bytes, 126));
  // The reply under command 2 is longer than the one byte of room.
  TEST_CHECK_EQUAL(ULX_smb_block_process_call(bus, kStore, 2, bytes, 31, bytes, &one),
                   ULX_ST_BUFFER_TOO_SMALL);
}

// The byte depends on its position alone, so a receiver can check it without a copy of what was
// sent. The product by itself would repeat every 256 bytes; the quotient shifts it, so index 0
// gives 0 but index 256 gives 1.
uint8_t StreamByte(size_t index) { return index * 131 + index / 251; }

}  // namespace

// Settings go in before the bus is opened. Good transfers come first, then one failure of each
// kind, then the limits and the good transfers again.
void CheckSmbus() {
  ULX_device* bus = &smbus[0];
  smbus[0].config.packet_error_checking = true;
  smbus[0].config.reset_on_error = true;
  smbus[0].config.poll_interval_us = test_port::Argument();
  Open(pmgr);
  Open(*bus);
  CheckSmbusRoundTrips(bus);

  uint8_t byte = 0;
  TEST_CHECK_EQUAL(ULX_smb_write(bus, kStore, kText, 0), ULX_ST_INVALID_PARAMETER);
  TEST_CHECK_EQUAL(ULX_smb_read_command(bus, kStore + 2, 1, &byte, 1), ULX_ST_NOT_FOUND);
  // The write under this command succeeds; it is the read that brings a wrong error code, noticed
  // because packet error checking is on.
  TEST_CHECK_OK(ULX_smb_write_command(bus, kStore, kBadPecCommand, kText, 1));
  TEST_CHECK_EQUAL(ULX_smb_read_command(bus, kStore, kBadPecCommand, &byte, 1),
                   ULX_ST_BAD_CHECKSUM);
  TEST_CHECK_EQUAL(ULX_smb_read_command(bus, kStore, kStallingCommand, &byte, 1), ULX_ST_TIMEOUT);
  // Lets another full timeout pass after the stalled read before the bus is used again.
  ULX_scheduler_pause(smbus[0].config.timeout_us);
  CheckSmbusLimits(bus);
  CheckSmbusRoundTrips(bus);
}

void CheckSpmi() {
  // An argument other than zero clears the polling flag, so the same checks run without it. This
  // has to precede Open.
  if (test_port::Argument() != 0) {
    spmi.config.flags &= ~ULX_SPMI_POLL;
  }
  Open(spmi);
  for (size_t count = 1; count <= sizeof kText; ++count) {
    uint8_t buffer[sizeof kText] = {};
    // Each length has its own odd address, from 0x101 for one byte to 0x1101 for 17, so no
    // transfer can pass on what an earlier one left.
    const uint16_t address = 0x100 * count + 1;
    TEST_CHECK_OK(ULX_spmi_ext_write_long(&spmi, kSpmiSlave, address, kText, count, false));
    TEST_CHECK_OK(ULX_spmi_ext_read_long(&spmi, kSpmiSlave, address, buffer, count, false));
    TEST_CHECK(memcmp(buffer, kText, count) == 0);
  }
  // More than one batch holds: each is sent, completed and checked before the next.
  uint8_t many[200];
  uint8_t back[sizeof many] = {};
  for (size_t i = 0; i < sizeof many; ++i) {
    many[i] = StreamByte(i);
  }
  TEST_CHECK_OK(ULX_spmi_ext_write(&spmi, kSpmiSlave, 0x2000, many, sizeof many, false));
  TEST_CHECK_OK(ULX_spmi_ext_read(&spmi, kSpmiSlave, 0x2000, back, sizeof back, false));
  TEST_CHECK(memcmp(many, back, sizeof many) == 0);

  uint8_t byte = 0;
  // Written by the register command and read by the extended one, so both must reach the same
  // register.
  TEST_CHECK_OK(ULX_spmi_reg_write(&spmi, kSpmiSlave, 7, 0xa5, false));
  TEST_CHECK_OK(ULX_spmi_ext_read(&spmi, kSpmiSlave, 7, &byte, 1, false));
  TEST_CHECK_EQUAL(byte, 0xa5);
  // Slave 4 is neither the store nor the PMU. A write to it and a read from it fail with different
  // statuses.
  TEST_CHECK_EQUAL(ULX_spmi_reg_write(&spmi, kSpmiSlave + 1, 7, 0, false), ULX_ST_NOT_READY);
  TEST_CHECK_EQUAL(ULX_spmi_reg_read(&spmi, kSpmiSlave + 1, 7, &byte, false), ULX_ST_BAD_CHECKSUM);

  // The handler is attached before the vector is enabled, and both before the doorbell rings. The
  // wait has no limit, so a lost interrupt leaves the case hanging here.
  TEST_CHECK_OK(ULX_spmi_icu_attach(&spmi.icu, kSpmiVector, Signal, &arrived));
  ULX_spmi_icu_set_enable(&spmi.icu, kSpmiVector, true);
  TEST_CHECK_OK(ULX_spmi_ext_write_long(&spmi, kSpmiSlave, kSpmiDoorbell, &byte, 1, false));
  ULX_semaphore_wait(&arrived);
}

// Samples two codes periodically, waits for five callbacks and then reads the accumulated results.
// The sums are reported with the number of samples and not checked here.
void CheckPmuAdc() {
  using namespace enrik;
  OrvakAdc adc({&spmi, kPmuSlave, {kPmuVector}}, test_port::Argument());
  AdcList list{.codes = {4, 9, pmu::kEndOfList},
               .period_us = 3000,
               .on_sample = Signal,
               .argument = &arrived};
  Open(spmi);
  Open(adc.device);
  TEST_CHECK_OK(ULX_dev_control(&adc.device, kSet, uintptr_t{0}, &list));
  // The driver writes the period that it really uses back into the list: 3000 asked for becomes
  // 4000.
  TEST_CHECK_EQUAL(list.period_us, 4000);
  for (int sample = 0; sample < 5; ++sample) {
    ULX_semaphore_wait(&arrived);
  }
  AdcResults results;
  TEST_CHECK_OK(ULX_dev_control(&adc.device, kRead, uintptr_t{0}, &results));
  TEST_CHECK_OK(ULX_dev_control(&adc.device, kSet));
  test_port::Report("samples", results.samples);
  test_port::Report("first", results.sums[0]);
  test_port::Report("second", results.sums[1]);
}

// Sends 5000 bytes of the StreamByte pattern in small pieces and checks them as they come back, in
// order and without gaps. The shim is opened before its two channels, which take it as their
// argument.
void CheckShim() {
  constexpr size_t kTotal = 5000;
  Open(shims[0]);
  Open(shim_transmit, &shims[0]);
  Open(shim_receive, &shims[0]);
  // With a watermark of one, even the shortest piece is enough to signal the receiver.
  TEST_CHECK_OK(ULX_dev_control(&shim_receive, ULX_SHIM_SET_WATERMARK, 1));
  TEST_CHECK_OK(ULX_dev_control(&shim_receive, ULX_SHIM_ENABLE, &Signal, &arrived));

  // Lengths and alignments keep changing, so that every access width has its turn.
  alignas(4) uint8_t buffer[64];
  for (size_t sent = 0, received = 0, turn = 0; received < kTotal; ++turn) {
    uint8_t* bytes = buffer + turn % 4;
    // Pieces run from 1 to 23 bytes, cut to what is left. Once everything is sent the count is 0,
    // and that transfer must still succeed while the rest is received.
    size_t count = std::min(1 + turn % 23, kTotal - sent);
    std::generate_n(bytes, count, [at = sent]() mutable { return StreamByte(at++); });
    TEST_CHECK_OK(ULX_dev_transfer(&shim_transmit, ULX_XFER_MEM_TO_DEV, bytes, &count));
    sent += count;

    ULX_semaphore_wait(&arrived);
    // Asks for 1 to 37 bytes; the transfer puts the number received into count. With an offset of
    // up to 3, at most 40 of the buffer's 64 bytes are used.
    count = 1 + turn % 37;
    TEST_CHECK_OK(ULX_dev_transfer(&shim_receive, ULX_XFER_DEV_TO_MEM, bytes, &count));
    for (size_t i = 0; i < count; ++i) {
      TEST_CHECK_EQUAL(bytes[i], StreamByte(received++));
    }
  }

  // A channel that the shim has no room for stays out of its tables, so no wake enables it.
  low_power_receive.config.fifo_bytes = 0x8000;
  TEST_CHECK_EQUAL(ULX_dev_control(&low_power_receive, ULX_DEV_INIT, &shims[0]), ULX_ST_NO_MEMORY);
  TEST_CHECK_OK(ULX_dev_control(&shims[0], ULX_DEV_IDLE));
  TEST_CHECK_OK(ULX_dev_control(&shims[0], ULX_DEV_WAKE));
}

}  // namespace ulmex_drivers
