// Which interrupt sources of the ISP each of its 63 lines carries, and where each source's status
// and enable bits lie. Status registers are write-1-to-clear; a source's pending bits are
// (status & mask), and several sources may share one register under different masks.

#pragma once

#include <cstdint>

#include "irisk/drivers/frontend/CConfigDrvWexa.h"

namespace irisk::interrupt_map {

using sSource = CConfigDrvWexa::sSourceDescriptor;

inline constexpr uint32_t kNoSource = 0xFFFF;

/// A line's sources, in the order in which the service routine looks at them.
struct sLine {
  uint32_t irq;
  uint32_t first;
  uint32_t second;  // kNoSource when the line carries one
};

/// Indexed by source number.
inline constexpr sSource kSources[CConfigDrvWexa::kSources] = {
    {32, 0x018, 0x014, 0xFF},       {32, 0x010, 0x00C, 0x7EFFFFFF}, {33, 0x528, 0x524, 0xFEF},
    {34, 0x588, 0x584, 0xFEF},      {35, 0x5E4, 0x5E0, 0xFEF},      {36, 0x5FC, 0x5F8, 0xFEF},
    {37, 0x614, 0x610, 0xFEF},      {38, 0x060, 0x05C, 0x7FFFFFFF}, {39, 0x62C, 0x628, 0xFF},
    {39, 0x654, 0x650, 0x1F},       {40, 0x634, 0x630, 0xFF},       {40, 0x65C, 0x658, 0x1F},
    {41, 0x63C, 0x638, 0xFF},       {41, 0x664, 0x660, 0x1F},       {42, 0x644, 0x640, 0xFF},
    {42, 0x66C, 0x668, 0x1F},       {43, 0x64C, 0x648, 0xFF},       {43, 0x674, 0x670, 0x1F},
    {44, 0x6DC, 0x6D8, 0x3},        {45, 0x6DC, 0x6D8, 0xC},        {46, 0x6DC, 0x6D8, 0x30},
    {47, 0x6DC, 0x6D8, 0xC0},       {48, 0x528, 0x524, 0x10},       {49, 0x588, 0x584, 0x10},
    {50, 0x5E4, 0x5E0, 0x10},       {51, 0x5FC, 0x5F8, 0x10},       {52, 0x614, 0x610, 0x10},
    {53, 0x74C, 0x748, 0xFF},       {53, 0x088, 0x084, 0x3F0000},   {54, 0x548, 0x544, 0xC000},
    {55, 0x5A8, 0x5A4, 0xC000},     {56, 0x548, 0x544, 0xA0000000}, {57, 0x5A8, 0x5A4, 0xA0000000},
    {58, 0x548, 0x544, 0x50000000}, {59, 0x5A8, 0x5A4, 0x50000000}, {60, 0x548, 0x544, 0xF000000},
    {61, 0x5A8, 0x5A4, 0xF000000},  {62, 0x540, 0x53C, 0xFF0000},   {63, 0x5A0, 0x59C, 0xFF0000},
    {64, 0x540, 0x53C, 0x800FFFF},  {65, 0x5A0, 0x59C, 0x800FFFF},  {66, 0x540, 0x53C, 0x4000000},
    {67, 0x5A0, 0x59C, 0x4000000},  {68, 0x540, 0x53C, 0x1000000},  {69, 0x5A0, 0x59C, 0x1000000},
    {70, 0x540, 0x53C, 0x2000000},  {71, 0x5A0, 0x59C, 0x2000000},  {72, 0x548, 0x544, 0x380000},
    {73, 0x5A8, 0x5A4, 0x380000},   {74, 0x548, 0x544, 0x420000},   {75, 0x5A8, 0x5A4, 0x420000},
    {76, 0x548, 0x544, 0x840000},   {77, 0x5A8, 0x5A4, 0x840000},   {78, 0x550, 0x54C, 0xFF},
    {79, 0x5B0, 0x5AC, 0xFF},       {80, 0x548, 0x544, 0x13800},    {80, 0x06C, 0x064, 0x2800},
    {81, 0x5A8, 0x5A4, 0x13800},    {81, 0x06C, 0x064, 0x5000},     {82, 0x06C, 0x064, 0x200},
    {82, 0x6EC, 0x6E8, 0x3},        {83, 0x06C, 0x064, 0x400},      {83, 0x6FC, 0x6F8, 0x3},
    {84, 0x078, 0x074, 0x7FFFFFFF}, {84, 0x088, 0x084, 0xFFFF},     {85, 0x06C, 0x064, 0x1FF81FF},
    {85, 0x070, 0x068, 0xFFFF},     {86, 0x094, 0x08C, 0x3FFFFF},   {86, 0x098, 0x090, 0x3FFF},
    {87, 0x7DC, 0x7D8, 0xFF},       {88, 0x080, 0x07C, 0xF},        {89, 0x0A0, 0x09C, 0x3},
    {90, 0x6CC, 0x6C8, 0x3},        {91, 0x6CC, 0x6C8, 0xC},        {92, 0x6CC, 0x6C8, 0x30},
    {93, 0x6CC, 0x6C8, 0xC0},       {94, 0x6CC, 0x6C8, 0x300},
};

/// Indexed by irq - 32. Lines 82 and 83 look at their higher-numbered source first.
inline constexpr sLine kLines[CConfigDrvWexa::kLines] = {
    {32, 0, 1},          {33, 2, kNoSource},  {34, 3, kNoSource},  {35, 4, kNoSource},
    {36, 5, kNoSource},  {37, 6, kNoSource},  {38, 7, kNoSource},  {39, 8, 9},
    {40, 10, 11},        {41, 12, 13},        {42, 14, 15},        {43, 16, 17},
    {44, 18, kNoSource}, {45, 19, kNoSource}, {46, 20, kNoSource}, {47, 21, kNoSource},
    {48, 22, kNoSource}, {49, 23, kNoSource}, {50, 24, kNoSource}, {51, 25, kNoSource},
    {52, 26, kNoSource}, {53, 27, 28},        {54, 29, kNoSource}, {55, 30, kNoSource},
    {56, 31, kNoSource}, {57, 32, kNoSource}, {58, 33, kNoSource}, {59, 34, kNoSource},
    {60, 35, kNoSource}, {61, 36, kNoSource}, {62, 37, kNoSource}, {63, 38, kNoSource},
    {64, 39, kNoSource}, {65, 40, kNoSource}, {66, 41, kNoSource}, {67, 42, kNoSource},
    {68, 43, kNoSource}, {69, 44, kNoSource}, {70, 45, kNoSource}, {71, 46, kNoSource},
    {72, 47, kNoSource}, {73, 48, kNoSource}, {74, 49, kNoSource}, {75, 50, kNoSource},
    {76, 51, kNoSource}, {77, 52, kNoSource}, {78, 53, kNoSource}, {79, 54, kNoSource},
    {80, 55, 56},        {81, 57, 58},        {82, 60, 59},        {83, 62, 61},
    {84, 63, 64},        {85, 65, 66},        {86, 67, 68},        {87, 69, kNoSource},
    {88, 70, kNoSource}, {89, 71, kNoSource}, {90, 72, kNoSource}, {91, 73, kNoSource},
    {92, 74, kNoSource}, {93, 75, kNoSource}, {94, 76, kNoSource},
};

/// Each line names sources that name it back, and every source lies on exactly one line.
consteval bool LinesAndSourcesAgree() {
  uint32_t seen[CConfigDrvWexa::kSources] = {};
  for (uint32_t index = 0; index < CConfigDrvWexa::kLines; ++index) {
    const sLine& line = kLines[index];
    if (line.irq != CConfigDrvWexa::kFirstLine + index) {
      return false;
    }
    for (uint32_t source : {line.first, line.second}) {
      if (source == kNoSource) {
        continue;
      }
      if (source >= CConfigDrvWexa::kSources || kSources[source].irq != line.irq) {
        return false;
      }
      ++seen[source];
    }
  }
  for (uint32_t count : seen) {
    if (count != 1) {
      return false;
    }
  }
  return true;
}
static_assert(LinesAndSourcesAgree());

}  // namespace irisk::interrupt_map
