// The write audit of the block drivers: runs an action (a driver's construction, its Reset, its
// setters) over a register shadow and checks every register word and memory table that it wrote.
// A write must land on a declared segment of the register map, in a section that the per-frame
// programming copies into a bank, outside the ranges that bulk copies leave out, or on a
// pipe-select register that such a section carries; a table must lie
// in such a section and be one that copies carry. For a top-level driver, whose writes widen the
// write window, every written word must also lie inside its section's window.
//
// A write is seen even when it stores the value that was there: the action runs twice, once over a
// shadow of zeros and once over a shadow of ones, and a field write changes at least one of them.
// Tables are seen by their versions, which every write renews.

#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/regmap/isp_map.h"

namespace irisk::audit {

/// The sections that the per-frame programming copies from a channel's shadow into a bank.
inline constexpr uint32_t kCopiedSections[] = {18, 19, 20, 21, 24, 25, 26, 27, 29, 30, 31, 32,
                                               33, 34, 35, 36, 37, 39, 43, 44, 46, 52, 53};
/// The critical-path section is left out of bulk copies and written last, by a copy of its own.
inline constexpr uint32_t kCriticalPathSection = 26;

inline bool IsCopied(uint32_t section) {
  for (uint32_t s : kCopiedSections) {
    if (s == section) {
      return true;
    }
  }
  return false;
}

/// The declared segment that holds `offset`, or null.
inline const regmap::sIspSegment* SegmentOf(uint32_t offset) {
  for (const regmap::sIspSegment& segment : regmap::kSegments) {
    if (offset >= segment.start && offset <= segment.last) {
      return &segment;
    }
  }
  return nullptr;
}

/// A pipe-select register that a copied section carries into the bank with it.
inline bool IsCopiedPipeSelect(uint32_t offset) {
  for (uint32_t s : kCopiedSections) {
    for (const int32_t index : {regmap::kSectionPipes[s].first, regmap::kSectionPipes[s].second}) {
      if (index >= 0 && regmap::kPipeSelectRegisters[index] == offset) {
        return true;
      }
    }
  }
  return false;
}

inline bool IsExcluded(uint32_t offset) {
  for (const regmap::sIspRange& range : regmap::kExcludedRanges) {
    if (offset >= range.start && offset <= range.last) {
      return true;
    }
  }
  return false;
}

struct sWrites {
  std::set<uint32_t> words;   // byte offsets
  std::set<uint32_t> tables;  // table ids
  std::vector<std::string> faults;
};

enum class eWindow { kChecked, kNotChecked };

/// Runs `action` over `image` twice and returns what it wrote, with a fault for each write that
/// breaks the rules above.
inline sWrites Run(CIspHWRegConfigWexa& image, const std::function<void()>& action,
                   eWindow window = eWindow::kChecked) {
  sWrites result;
  uint8_t* space = image.RegisterSpace();
  std::vector<uint8_t> before(regmap::kRegisterSpaceBytes);
  for (const uint8_t fill : {uint8_t{0}, uint8_t{0xFF}}) {
    std::memset(space, fill, regmap::kRegisterSpaceBytes);
    for (uint32_t s = 0; s < regmap::kSectionCount; ++s) {
      image.UpdatePartVer(s);  // clears the window
    }
    uint32_t versions[regmap::kTableCount];
    for (uint32_t t = 0; t < regmap::kTableCount; ++t) {
      versions[t] = image.TableRecord(t).version;
    }
    std::memcpy(before.data(), space, before.size());
    action();
    for (uint32_t t = 0; t < regmap::kTableCount; ++t) {
      if (image.TableRecord(t).version != versions[t]) {
        result.tables.insert(t);
      }
    }
    for (uint32_t offset = 0; offset < regmap::kRegisterSpaceBytes; offset += 4) {
      if (std::memcmp(space + offset, before.data() + offset, 4) != 0) {
        result.words.insert(offset);
      }
    }
    // The window is checked on this pass's own writes: the windows were cleared before it.
    if (window == eWindow::kChecked) {
      for (uint32_t offset = 0; offset < regmap::kRegisterSpaceBytes; offset += 4) {
        if (std::memcmp(space + offset, before.data() + offset, 4) == 0) {
          continue;
        }
        const regmap::sIspSegment* segment = SegmentOf(offset);
        if (segment == nullptr) {
          continue;
        }
        const auto& record = image.SectionRecord(segment->section);
        bool isPort = false;
        for (const regmap::sIspMemTable& t : regmap::kMemTables) {
          isPort = isPort || offset == t.port || offset == t.port + 4;
        }
        if (!isPort && (offset < record.dirtyLow || offset > record.dirtyHigh)) {
          result.faults.push_back(std::string("outside the write window: ") +
                                  std::to_string(offset));
        }
      }
    }
  }
  for (uint32_t offset : result.words) {
    if (IsCopiedPipeSelect(offset)) {
      continue;
    }
    const regmap::sIspSegment* segment = SegmentOf(offset);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%05X", offset);
    if (segment == nullptr) {
      result.faults.push_back(std::string("no segment: ") + hex);
    } else if (!IsCopied(segment->section)) {
      result.faults.push_back(std::string("section ") + std::to_string(segment->section) +
                              " is never copied: " + hex);
    } else if (IsExcluded(offset) && segment->section != kCriticalPathSection) {
      result.faults.push_back(std::string("excluded from copies: ") + hex);
    }
  }
  for (uint32_t t : result.tables) {
    const regmap::sIspMemTable& table = regmap::kMemTables[t];
    if (!IsCopied(table.section)) {
      result.faults.push_back("table " + std::to_string(t) + " lies in a section never copied");
    }
    if (table.writeExcluded != 0) {
      result.faults.push_back("table " + std::to_string(t) + " is one the hardware writes");
    }
  }
  return result;
}

/// Fails the test with every fault of `writes`.
inline void ExpectClean(const sWrites& writes, const char* what) {
  for (const std::string& fault : writes.faults) {
    ADD_FAILURE() << what << ": " << fault;
  }
}

}  // namespace irisk::audit
