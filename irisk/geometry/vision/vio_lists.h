// The host's lists of the visual-inertial filter, and their check. An operation list names the
// resolution-key passes of a frame, an action list the order in which they run and the buffers
// each reads and writes. Both are a count and that many offsets of entries, little-endian, every
// offset from the list's start. The host writes them, so every count, offset, index and buffer is
// checked once, when the list arrives, before anything reads an entry.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/general_process_operations.h"

namespace irisk::vio {

inline constexpr uint32_t kOperations = 256;  // global ones, and local ones
inline constexpr uint32_t kMaxBuffers = 7;
inline constexpr uint32_t kInputPlanes = 4;
inline constexpr uint32_t kKindResolutionKey = 9;
inline constexpr int32_t kOnlyLocal = -1;
inline constexpr uint32_t kLocalBit = 0x80000000u;
inline constexpr uint32_t kNoBuffer = 0x7FFFFFFFu;  // selector: the low 31 bits all ones

struct sVioOperationEntry {
  int32_t globalIndex;  // 0-255, or kOnlyLocal
  uint32_t kind;
  uint8_t reserved[8];
  sCIspGeneralProcessGCPrimConf_KostrelResKey config;
};
ASSERT_OFFSET(sVioOperationEntry, config, 16);
ASSERT_OFFSET(sVioOperationEntry, config.coefficients, 92);
ASSERT_SIZE(sVioOperationEntry, 272);

struct sVioBufferEntry {
  int32_t selector;  // the input plane for the first buffer of the first action
  uint32_t offset;   // in the output's blob section
  uint16_t width;
  uint16_t height;
  uint16_t stride;
  uint16_t format;
  uint8_t reserved[68];
};
ASSERT_SIZE(sVioBufferEntry, 84);

struct sVioActionEntry {
  uint32_t reserved0;
  uint32_t operation;  // a global index, or kLocalBit | the operation entry's position
  uint8_t reserved1[136];
  uint32_t bufferCount;
  uint32_t reserved2;
  sVioBufferEntry buffers[kMaxBuffers];
};
ASSERT_OFFSET(sVioActionEntry, bufferCount, 144);
ASSERT_OFFSET(sVioActionEntry, buffers, 152);
ASSERT_SIZE(sVioActionEntry, 740);
/// The seventh buffer entry's selector word: the extra descriptor of a seven-buffer pass.
inline constexpr uint32_t kExtraDescriptorAt = 656;

enum eCIspVioConfigType : uint32_t {
  kVioConfigAction = 0,
  kVioConfigOperation = 1,
};

/// A list read through its offsets; only valid over a list that Check accepted.
class CList {
 public:
  CList(const uint8_t* list, uint32_t length) : list_(list), length_(length) {}
  uint32_t Count() const;
  const uint8_t* Entry(uint32_t n) const;
  template <typename T>
  T* As(uint32_t n) const {
    return reinterpret_cast<T*>(const_cast<uint8_t*>(Entry(n)));
  }

 private:
  const uint8_t* list_;
  uint32_t length_;
};

/// Whether every entry lies inside the list and every index and count is in range. The action
/// list's first buffer must name an input plane; the operation list needs no other list.
bool OperationListValid(const uint8_t* list, uint32_t length);
bool ActionListValid(const uint8_t* list, uint32_t length);

}  // namespace irisk::vio
