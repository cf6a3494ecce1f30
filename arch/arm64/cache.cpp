/*
 * Maintains the arm64 caches, either by address range or by set and way. The range calls differ
 * only in the instruction they hand to ForEachLine, which steps from line to line and ends with
 * one barrier for the whole run. The whole-cache call reads the levels from CLIDR_EL1 and has
 * MaintainLevel walk those that hold data, innermost first. CSSELR_EL1 is state shared by that
 * walk: it selects the cache that CCSIDR_EL1 then describes.
 */
#include "arch/cache.h"

#include <bit>
#include <cstdint>

#include "arch/cpu.h"
#include "base/bits.h"

namespace arch {
namespace {

using base::Field64;

// CLIDR_EL1
constexpr Field64 kLevelOfCoherency{.shift = 24, .width = 3};
// Levels count from zero here, three bits each: level 1 is bits 5 to 3.
constexpr Field64 CacheType(unsigned level) { return {static_cast<uint8_t>(3 * level), 3}; }
constexpr uint64_t kFirstTypeWithData = 2;

// CCSIDR_EL1
constexpr Field64 kLineShiftLess4{.shift = 0, .width = 3};
// This field and the next hold the count less one, hence the <= in MaintainLevel's loops.
constexpr Field64 kLastWay{.shift = 3, .width = 10};
constexpr Field64 kLastSet{.shift = 13, .width = 15};

/// Lines maintained by one turn of the loop: a statistics buffer runs to thousands of lines, and
/// the loop's own step and test would otherwise cost three times the maintenance.
constexpr uintptr_t kLinesPerTurn = 8;

template <typename Operation>
void ForEachLine(const volatile void* start, size_t bytes, Operation operation) {
  const auto first = reinterpret_cast<uintptr_t>(start);
  const uintptr_t end = first + bytes;
  auto line = base::AlignDown(first, kCacheLineBytes);
  // A full turn needs its eighth line to start before the end. For 0x200 bytes at 0x1010, one turn
  // covers 0x1000 to 0x11c0 and the loop below adds 0x1200.
  for (; line + (kLinesPerTurn - 1) * kCacheLineBytes < end;
       line += kLinesPerTurn * kCacheLineBytes) {
#pragma GCC unroll 8
    for (uintptr_t n = 0; n < kLinesPerTurn; ++n) {
      operation(line + n * kCacheLineBytes);
    }
  }
  for (; line < end; line += kCacheLineBytes) {
    operation(line);
  }
  DataSyncBarrier();
}

void MaintainSetWay(CacheOperation operation, uint64_t set_way) {
  switch (operation) {
    case CacheOperation::kClean:
      asm volatile("dc csw, %0" ::"r"(set_way) : "memory");
      break;
    case CacheOperation::kInvalidate:
      asm volatile("dc isw, %0" ::"r"(set_way) : "memory");
      break;
    case CacheOperation::kCleanInvalidate:
      asm volatile("dc cisw, %0" ::"r"(set_way) : "memory");
      break;
  }
}

void MaintainLevel(CacheOperation operation, unsigned level) {
  // Bit 0 stays clear to select the data or unified cache. The set/way operand wants the level in
  // these same bits.
  const uint64_t level_select = level << 1;
  WRITE_SYSTEM_REGISTER(csselr_el1, level_select);
  // Without this, the read below could still describe the previously selected cache.
  InstructionBarrier();
  const uint64_t geometry = READ_SYSTEM_REGISTER(ccsidr_el1);
  const unsigned set_shift = kLineShiftLess4.Get(geometry) + 4;
  // The way number sits at the top of the low 32 bits: with 16 ways the last is 15, which has 28
  // leading zeros, so ways start at bit 28.
  const unsigned way_shift = std::countl_zero(static_cast<uint32_t>(kLastWay.Get(geometry)));

  for (uint64_t way = 0; way <= kLastWay.Get(geometry); ++way) {
    for (uint64_t set = 0; set <= kLastSet.Get(geometry); ++set) {
      MaintainSetWay(operation, way << way_shift | set << set_shift | level_select);
    }
  }
  DataSyncBarrier();  // this level's lines must have reached the next before that is walked
}

}  // namespace

void CleanDataCache(const volatile void* start, size_t bytes) {
  ForEachLine(start, bytes, [](uintptr_t line) {
    asm volatile("dc cvac, %0" ::"r"(line) : "memory");
  });
}

// Lines are dropped whole, so unwritten changes to neighbouring data in the first or last line can
// be lost as well.
void InvalidateDataCache(const volatile void* start, size_t bytes) {
  ForEachLine(start, bytes, [](uintptr_t line) {
    asm volatile("dc ivac, %0" ::"r"(line) : "memory");
  });
}

void CleanInvalidateDataCache(const volatile void* start, size_t bytes) {
  ForEachLine(start, bytes, [](uintptr_t line) {
    asm volatile("dc civac, %0" ::"r"(line) : "memory");
  });
}

void MaintainWholeDataCache(CacheOperation operation) {
  DataMemoryBarrier();
  const uint64_t levels = READ_SYSTEM_REGISTER(clidr_el1);
  for (unsigned level = 0; level < kLevelOfCoherency.Get(levels); ++level) {
    if (CacheType(level).Get(levels) >= kFirstTypeWithData) {
      MaintainLevel(operation, level);
    }
  }
  WRITE_SYSTEM_REGISTER(csselr_el1, 0);
  DataSyncBarrier();
  InstructionBarrier();
}

void InvalidateInstructionCache() {
  // This writes no data back, so new code must be cleaned from the data cache first.
  asm volatile("ic iallu" ::: "memory");
  DataSyncBarrier();
  InstructionBarrier();
}

}  // namespace arch
