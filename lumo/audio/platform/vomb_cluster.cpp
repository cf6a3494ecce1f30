/*
 * Takes the two-core cluster from reset to a configured register window. powerOn clears the cores'
 * registers and memories and then calls the base power-on; during a firmware load, map_segments
 * gives the first and last segments heap buffers and places the ones between, and postSegmentLoad
 * turns each filled buffer into register writes. The buffers outlive a load, so later images must
 * bring lists of the same sizes until releaseBuffers is called.
 */
#include "lumo/audio/platform/vomb_cluster.h"

#include <cstring>

#include "lumo/audio/graph_port.h"
#include "ulmex/kernel/heap.h"

namespace lumo {

namespace {

constexpr uint32_t kWindowCapacity = 0x1000000;  // the Vomb window's bytes
constexpr uint32_t kCoreCount = 2;

void WindowWrite(ULX_device* window, uint32_t offset, uint32_t value) {
  window->registers().Write(base::Register32{offset}, value);
}

uint32_t WindowRead(ULX_device* window, uint32_t offset) {
  return window->registers().Read(base::Register32{offset});
}

}  // namespace

ULX_status VombMapper::map_segments(std::span<ULX_cpu_segment> list) {
  if (list.size() > kMaxSegments) {
    AUDIO_LOG("VombMapper: too many segments %d, max %d", static_cast<int>(list.size()),
              static_cast<int>(kMaxSegments));
    return 0x80000001;
  }
  if (list.size() < 2) {
    AUDIO_LOG(
        "VombMapper::performMapSegments() regpre_seg(%p) or regpost_seg(%p) missing from "
        "firmware binary",
        static_cast<void*>(list.empty() ? nullptr : &list.front()), nullptr);
    return 0x80000001;
  }
  ULX_cpu_segment& pre = list.front();
  ULX_cpu_segment& post = list.back();
  if (pre_ == nullptr) {
    // The extra byte keeps a zero-length list from asking for zero bytes, so a null result means
    // the allocation failed.
    pre_ = static_cast<uint8_t*>(ulx_calloc(1, pre.size + 1));
    if (pre_ == nullptr) {
      AUDIO_LOG("VombMapper: no regpre_data");
      return 0x80000005;
    }
    post_ = static_cast<uint8_t*>(ulx_calloc(1, post.size + 1));
    if (post_ == nullptr) {
      AUDIO_LOG("VombMapper: no regpost_data");
      return 0x80000005;
    }
    preSize_ = pre.size;
    postSize_ = post.size;
    // Going over the limit is only logged: 3000 and 2500 bytes make 5500, above 5120, and the load
    // carries on.
    if (preSize_ + postSize_ > kBufferLimit) {
      AUDIO_LOG(
          "VombMapper: regpre_size(%zu) and regpost_size(%zu) bytes exceed max(%d), heap "
          "allocation exceeded, continuing...",
          preSize_, postSize_, static_cast<int>(kBufferLimit));
    }
  } else if (pre.size != preSize_ || post.size != postSize_) {
    // The buffers were sized by an earlier load, so a longer list would run past their end.
    AUDIO_LOG("VombMapper: size mismatch regpre_size(%zu) regpre_seg->size(%zu)", preSize_,
              pre.size);
    return 0x8000000A;
  }
  if (const ULX_status status = map_regions(); status != ULX_ST_OK) {
    return status;
  }
  pre.mapped = pre_;
  post.mapped = post_;
  // Skips the two lists: of five segments, indices 1 to 3 are placed. With just two segments the
  // span is empty.
  for (ULX_cpu_segment& segment : list.subspan(1, list.size() - 2)) {
    if (place(segment) != ULX_ST_OK) {
      return 0x8000000C;
    }
  }
  return ULX_ST_OK;
}

ULX_status VombMapper::postSegmentLoad(const ULX_cpu_segment& segment) {
  // A register list is recognised by its destination buffer; other segments need no further work.
  if (segment.mapped != pre_ && segment.mapped != post_) {
    return ULX_ST_OK;
  }
  // {offset, value} pairs into the register window.
  for (size_t at = 0; at + 8 <= segment.size; at += 8) {
    // Only whole pairs are applied: a 20-byte list yields two and its last four bytes are ignored.
    uint32_t pair[2];
    std::memcpy(pair, segment.mapped + at, sizeof pair);
    // Widened to 64 bits, as offset 0xFFFFFFFE plus 4 would wrap to 2 and pass. The highest offset
    // accepted is 0xFFFFFC.
    if (uint64_t{pair[0]} + 4 > kWindowCapacity) {
      AUDIO_LOG("VombMapper::postSegmentLoad() range check failed <offset,value>: <0x%x, 0x%x>",
                pair[0], pair[1]);
      break;
    }
    WindowWrite(window_, pair[0], pair[1]);
  }
  return ULX_ST_OK;
}

// Must not run between map_segments and the last postSegmentLoad, because the segments still point
// into these buffers. Clearing pre_ makes the next load allocate afresh, with whatever sizes it
// brings.
void VombMapper::releaseBuffers() {
  ulx_free(pre_);
  ulx_free(post_);
  pre_ = post_ = nullptr;
  preSize_ = postSize_ = 0;
}

ULX_status VombCluster::resetCores() {
  const uint32_t cores = WindowRead(globals_, 8);
  if (cores == 0) {
    return 0x80000007;
  }
  struct MemoryWords {
    uint32_t s1, s2, s3;
  };
  // Word counts per bank: s3 for bank 0, s2 for banks 1 to 3, s1 for banks 4 to 7. Core 1 has
  // 0x1800 words, or 0x6000 bytes, in each of its upper four.
  static constexpr MemoryWords kMemories[kCoreCount] = {{0x80, 0x80, 0}, {0x1800, 0xC00, 0x1000}};
  // The second bound keeps kMemories in range if the hardware reports more cores than the table
  // describes.
  for (uint32_t i = 0; i < cores && i < kCoreCount; ++i) {
    // Cores lie 1 MB apart, so core 1's unit count is read at 0x180010.
    const uint32_t core = i << 20;
    const uint32_t units = WindowRead(window_, core + 0x80010) & 0xF;
    WindowWrite(window_, core + 0x8000C, 1);
    WindowWrite(window_, core + 0x80008, 0xFF00FF00);
    for (uint32_t k = 0; k < 4; ++k) {
      WindowWrite(window_, core + 0x80370 + 4 * k, 0);
    }
    for (uint32_t j = 0; j < units; ++j) {
      for (uint32_t k = 0; k < 8; ++k) {
        // For core 1, unit 2, k 3 this is 0xE00000 + 0x400 + 8 + 0x60 = 0xE00468.
        WindowWrite(window_, 0xE00000 + 1024 * i + 4 * j + 32 * k, 0);
      }
      WindowWrite(window_, core + 0x80024 + 4 * j, 0);
      WindowWrite(window_, core + 0x800AC + 4 * j, 0);
      for (uint32_t k = 0; k < 4; ++k) {
        WindowWrite(window_, core + 0x800CC + 4 * j + 128 * k, 0);
        WindowWrite(window_, core + 0x800EC + 4 * j + 128 * k, 0);
      }
      for (uint32_t k = 0; k < 7; ++k) {
        WindowWrite(window_, core + 0x8028C + 4 * j + 32 * k, 0);
      }
    }
    const MemoryWords& memory = kMemories[i];
    for (uint32_t m = 0; m < memory.s3; ++m) {
      WindowWrite(window_, core + 4 * m, 0);
    }
    for (uint32_t m = 0; m < memory.s2; ++m) {
      for (uint32_t bank = 1; bank <= 3; ++bank) {
        WindowWrite(window_, core + 0x10000 * bank + 4 * m, 0);
      }
    }
    for (uint32_t m = 0; m < memory.s1; ++m) {
      for (uint32_t bank = 4; bank <= 7; ++bank) {
        WindowWrite(window_, core + 0x10000 * bank + 4 * m, 0);
      }
    }
  }
  // Four adjoining blocks of 64 words, cleared from 0xF00800 to 0xF00BFC.
  for (uint32_t range = 0xF00800; range <= 0xF00B00; range += 0x100) {
    for (uint32_t word = 0; word < 64; ++word) {
      WindowWrite(window_, range + 4 * word, 0);
    }
  }
  // These clear when read; twice over, as the hardware asks.
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t range = 0xF01000; range <= 0xF01300; range += 0x100) {
      for (uint32_t word = 0; word < 64; ++word) {
        (void)WindowRead(window_, range + 4 * word);
      }
    }
  }
  return ULX_ST_OK;
}

ULX_status VombCluster::powerOn() {
  if (const ULX_status status = resetCores(); status != ULX_ST_OK) {
    return status;
  }
  return power_on();
}

}  // namespace lumo
