// Checks of enrik's own interrupt controller, FIFO and sensor devices, on enrik's board, for what
// the host cannot reach through the product image.

#include <cstring>

#include "enrik/board.h"
#include "enrik/devices/counters.h"
#include "enrik/devices/drenk.h"
#include "enrik/devices/fifo.h"
#include "enrik/hardware/fifo_registers.h"
#include "tests/images/enrik_devices/abi/cases.h"
#include "tests/images/support/test_port.h"
#include "tests/images/ulmex_support/run_case.h"
#include "ulmex/abi/wrapper_registers.h"
#include "ulmex/corvo/platform.h"
#include "ulmex/ulmex.h"

#define TEST_CHECK_OK(call) TEST_CHECK_EQUAL(call, ULX_ST_OK)

using namespace enrik;
using namespace enrik::board;
using namespace enrik_devices;

namespace {

constexpr ULX_mbi_endpoint_config kEndpoints[] = {
    {ULX_EP_MANAGEMENT, "management", 8},
    {ULX_EP_CRASHLOG, "crashlog", 8},
    {ULX_EP_ZORVIK, "zorvik", 8},
};

constinit Drenk drenk(kDrenk.base, kDrenk.size,
                      {.target_bit = kDrenkTargetBit, .saves_state = true});
constinit FifoBlock fifo_block(kFifoBlock.base, kFifoBlock.size, kFifoInstance,
                               ulmex::kic::ExternalInterrupt(kFifoInput));
FifoChannel channel(kFifoChannels + kFifoChannel * fifo::channel::kStride, fifo::channel::kStride,
                    1);
constinit SensorArray sensors(kSensors.base, kSensors.size, kSensorOffsets);

const ULX_icu_methods& icu = kDrenkMethods;
unsigned deliveries = 0;
bool disables_itself = false;

void OpenDrenk() {
  TEST_CHECK_OK(ULX_dev_control(&drenk, ULX_DEV_INIT));
  const uint32_t input = ulmex::kic::ExternalInterrupt(kDrenkInput);
  TEST_CHECK_OK(ULX_interrupt_attach(
      input, [](void*) { icu.dispatch(&drenk, false); }, nullptr));
  TEST_CHECK_OK(ULX_interrupt_enable(input));
}

void Count(void*) {
  ++deliveries;
  if (disables_itself) {
    TEST_CHECK(icu.enable(&drenk, icu.current(&drenk), false));
  }
}

/// Returns how often the handler ran meanwhile.
unsigned Wait(unsigned before) {
  ULX_scheduler_pause(100);
  return deliveries - before;
}

unsigned RaiseFreeLine() {
  const unsigned before = deliveries;
  TEST_CHECK_OK(icu.raise(&drenk, kFreeLine));
  return Wait(before);
}

void CheckDrenkLines() {
  OpenDrenk();
  TEST_CHECK_EQUAL(icu.raise(&drenk, drenk.lines), ULX_ST_INVALID_PARAMETER);
  TEST_CHECK_EQUAL(icu.configure(&drenk, Drenk::kSpecial, ULX_INTERRUPT_SOFTWARE),
                   ULX_ST_INVALID_PARAMETER);
  TEST_CHECK_OK(icu.attach(&drenk, kFreeLine, Count, nullptr));
  // Only a line that software may raise can be raised.
  TEST_CHECK_EQUAL(icu.raise(&drenk, kFreeLine), ULX_ST_NOT_SUPPORTED);
  TEST_CHECK_EQUAL(icu.configure(&drenk, kFreeLine, ULX_INTERRUPT_SOFTWARE | 1),
                   ULX_ST_NOT_SUPPORTED);
  TEST_CHECK_OK(icu.configure(&drenk, kFreeLine, ULX_INTERRUPT_SOFTWARE));
  TEST_CHECK(!icu.enable(&drenk, kFreeLine, true));
  test_port::Report("lines", drenk.lines);

  test_port::Report("kept on", RaiseFreeLine() + RaiseFreeLine());
  disables_itself = true;
  test_port::Report("turned off", RaiseFreeLine() + RaiseFreeLine());
  disables_itself = false;
  unsigned before = deliveries;
  TEST_CHECK(!icu.enable(&drenk, kFreeLine, true));
  test_port::Report("pending", Wait(before));

  TEST_CHECK_OK(ULX_dev_control(&drenk, ULX_DEV_IDLE));
  test_port::Report("while saved", RaiseFreeLine());
  before = deliveries;
  TEST_CHECK_OK(ULX_dev_control(&drenk, ULX_DEV_WAKE));
  test_port::Report("restored", Wait(before));
}

void CheckDrenkIpi() {
  OpenDrenk();
  uint64_t local = 0;
  TEST_CHECK_OK(ULX_dev_control(&drenk, Drenk::kGetLocalIpi, 0, &local));
  TEST_CHECK_EQUAL(local, Drenk::kLocalIpi);
  for (const uint32_t number : {Drenk::kLocalIpi, Drenk::kOtherIpi}) {
    TEST_CHECK_OK(icu.attach(&drenk, number, Count, nullptr));
    icu.enable(&drenk, number, true);
  }
  // The argument is cut to the sixteen processors.
  unsigned before = deliveries;
  TEST_CHECK_OK(ULX_dev_control(&drenk, Drenk::kRaiseLocalIpi, 0x10 + kDrenkTargetBit));
  test_port::Report("local", Wait(before));
  before = deliveries;
  TEST_CHECK_OK(icu.raise(&drenk, Drenk::kOtherIpi));
  test_port::Report("other", Wait(before));
}

void OpenFifo() {
  channel.index = kFifoChannel;
  TEST_CHECK_OK(ULX_dev_control(&fifo_block, ULX_DEV_INIT));
  TEST_CHECK_OK(ULX_dev_control(&channel, ULX_DEV_INIT, reinterpret_cast<uintptr_t>(&fifo_block)));
  TEST_CHECK_EQUAL(
      ULX_dev_control(&channel, ULX_DEV_INIT, reinterpret_cast<uintptr_t>(&fifo_block)),
      ULX_ST_IN_USE);
}

ULX_status Move(uint32_t flags, void* bytes, size_t& length) {
  return ULX_dev_transfer(&channel, flags, bytes, &length);
}

void CheckFifoWrites() {
  OpenFifo();
  uint32_t capacity = 0;
  TEST_CHECK_OK(ULX_dev_control(&channel, kFifoGetCapacity, 0, &capacity));
  test_port::Report("capacity", capacity);
  char message[] = "abcdefg";
  size_t length = 7;
  TEST_CHECK_OK(Move(ULX_XFER_MEM_TO_DEV, message, length));
  TEST_CHECK_EQUAL(length, 7);

  static uint8_t filler[0x1000];
  length = capacity + 1;
  TEST_CHECK_EQUAL(Move(ULX_XFER_MEM_TO_DEV, filler, length), ULX_ST_INVALID_PARAMETER);
  TEST_CHECK_EQUAL(length, 0);
  if (test_port::Argument() == 0) {
    return;
  }
  // The accessory takes nothing: fill what is left, then find no room.
  length = capacity - 7;
  TEST_CHECK_OK(Move(ULX_XFER_MEM_TO_DEV, filler, length));
  for (const uint32_t flags : {0u, uint32_t{kFifoPartial}}) {
    length = 4;
    TEST_CHECK_EQUAL(Move(ULX_XFER_MEM_TO_DEV | flags, filler, length), ULX_ST_FULL);
    TEST_CHECK_EQUAL(length, 0);
  }
  const uint64_t start = ULX_timebase_get_time();
  length = 4;
  TEST_CHECK_EQUAL(
      kFifoChannelMethods.transfer_within(&channel, ULX_XFER_MEM_TO_DEV, filler, &length, 2000),
      ULX_ST_TIMEOUT);
  TEST_CHECK_EQUAL(length, 0);
  test_port::Report("waited", ULX_timebase_get_time() - start);
  TEST_CHECK_EQUAL(
      kFifoChannelMethods.transfer_within(&channel, ULX_XFER_MEM_TO_DEV, filler, &length, -1),
      ULX_ST_INVALID_PARAMETER);
}

uint64_t Pack(const uint8_t* bytes, size_t length) {
  uint64_t word = 0;
  memcpy(&word, bytes, length);
  return word;
}

void CheckFifoReads() {
  OpenFifo();
  uint8_t bytes[16] = {'?'};
  size_t length = 1;
  TEST_CHECK_OK(Move(ULX_XFER_MEM_TO_DEV, bytes, length));  // the accessory's cue
  length = 10;
  TEST_CHECK_EQUAL(Move(ULX_XFER_DEV_TO_MEM, bytes, length), ULX_ST_EMPTY);
  TEST_CHECK_EQUAL(length, 0);

  const uint64_t start = ULX_timebase_get_time();
  length = 4;
  TEST_CHECK_OK(Move(ULX_XFER_DEV_TO_MEM | uint32_t{kFifoWait}, bytes, length));
  test_port::Report("waited", ULX_timebase_get_time() - start);
  test_port::Report("first", Pack(bytes, length));

  // Two bytes are left.
  length = 10;
  TEST_CHECK_EQUAL(Move(ULX_XFER_DEV_TO_MEM, bytes, length), ULX_ST_EMPTY);
  TEST_CHECK_EQUAL(length, 0);
  length = 10;
  TEST_CHECK_OK(Move(ULX_XFER_DEV_TO_MEM | uint32_t{kFifoPartial}, bytes, length));
  test_port::Report("rest", Pack(bytes, length));

  length = 1;
  TEST_CHECK_EQUAL(
      kFifoChannelMethods.transfer_within(&channel, ULX_XFER_DEV_TO_MEM, bytes, &length, 1000),
      ULX_ST_TIMEOUT);
  TEST_CHECK_EQUAL(length, 0);
}

void CheckSensors() {
  TEST_CHECK_OK(ULX_dev_control(&sensors, ULX_DEV_INIT));
  const auto read = [](uint32_t index, uint32_t element, ULX_status expected) {
    uint64_t value = 0;
    TEST_CHECK_EQUAL(
        ULX_dev_control(&sensors, kRead, kSelectorBank(index) | kSelectorIndex(element), &value),
        expected);
    return static_cast<int64_t>(value);
  };
  test_port::Report("absent", read(8, 0, ULX_ST_INVALID_PARAMETER));
  read(3, 0, ULX_ST_INVALID_PARAMETER);
  read(2, 0, SensorArray::kNotValid);
  test_port::Report("first", read(1, 0, ULX_ST_OK) + 1000);
  test_port::Report("last", read(7, 1, ULX_ST_OK) + 1000);
}

constexpr ulmex_support::CaseRow kCases[] = {
    {kDrenkLines, CheckDrenkLines}, {kDrenkIpi, CheckDrenkIpi},      {kFifoWrites, CheckFifoWrites},
    {kFifoReads, CheckFifoReads},   {kSensorReadings, CheckSensors},
};

}  // namespace

constinit const ULX_platform_config ULX_platform_configuration = {
    .wrapper_base = kWrapper.base,
    .wrapper_size = kWrapper.size,
    .corvo_base = kCorvoBase,
    .endpoints = kEndpoints,
};

int main() {
  ulmex_support::MapTestPort();
  ulmex_support::RunCase(kCases);
}
