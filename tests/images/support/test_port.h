// A test image's checks and reports. The image maps the port one to one, as a device, or says with
// MappedAt where it put it. Nothing here blocks; an interrupt handler may use it all.
#pragma once

#include <cstdint>

#include "tests/images/support/abi/test_port_registers.h"

/// Ends the run, and fails its test, unless the condition holds.
#define TEST_CHECK(condition) \
  ((condition) ? void() : ::test_port::Fail("%s:%d: %s", __FILE__, __LINE__, #condition))

#define TEST_CHECK_EQUAL(actual, expected) \
  ::test_port::CheckEqual((uint64_t)(actual), (uint64_t)(expected), #actual, __FILE__, __LINE__)

namespace test_port {

void MappedAt(uint64_t virtual_address);

/// What the test selected.
uint32_t Case();
uint64_t Argument();

/// Executed so far, counted to the end of the present run of straight code.
uint64_t Instructions();

[[gnu::format(printf, 1, 2)]] void Print(const char* format, ...);
void Report(const char* name, uint64_t figure);
void Finish();

[[noreturn, gnu::format(printf, 1, 2)]] void Fail(const char* format, ...);
void CheckEqual(uint64_t actual, uint64_t expected, const char* what, const char* file, int line);

}  // namespace test_port
