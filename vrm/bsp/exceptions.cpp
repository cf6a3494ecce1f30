#include "vrm/bsp/exceptions.h"

#include <algorithm>
#include <utility>

namespace vrm {

uint64_t heapbot;
uint64_t heaptop;
uint64_t __bsp_physical_base;

namespace {

ExceptionPrinterFn gExceptionPrinter;

constexpr const char* kExceptionNames[] = {"Synchronous", "IRQ", "FIQ", "SError", "--INVALID--"};

constexpr const char* kContextNames[kContextWords + 1] = {
    "LINK", "FLAGS", "LR",  "SP",  "ESR", "FAR", "ELR", "SPSR", "X0",   "X1",
    "X2",   "X3",    "X4",  "X5",  "X6",  "X7",  "X8",  "X9",   "X10",  "X11",
    "X12",  "X13",   "X14", "X15", "X16", "X17", "X18", "X19",  "X20",  "X21",
    "X22",  "X23",   "X24", "X25", "X26", "X27", "X28", "X29",  nullptr};

/// An index outside the table, on either side, reads its last entry.
template <size_t kSize>
const char* NameOrLast(const char* const (&names)[kSize], int index) {
  return names[std::min<size_t>(static_cast<unsigned>(index), kSize - 1)];
}

}  // namespace

ExceptionPrinterFn BSP_exception_register(ExceptionPrinterFn printer) {
  return std::exchange(gExceptionPrinter, printer);
}

void CommonCExceptionHandler(int type, uint64_t* frame) {
  if (gExceptionPrinter != nullptr && gExceptionPrinter(type, frame) != 0) {
    return;
  }
  BSP_halt();
}

void BSP_halt() {
  for (;;) {
    asm volatile("");
  }
}

const char* ARM_GetExceptionString(int type) { return NameOrLast(kExceptionNames, type); }
const char* ARM_GetContextString(int index) { return NameOrLast(kContextNames, index); }

void bsp_physical_base_set(uint64_t base) { __bsp_physical_base = base; }

}  // namespace vrm
