#include "irisk/depth/reference_container.h"

#include <cstring>

#include "irisk/depth/lz4_block.h"

namespace irisk {

namespace {

template <typename T>
T Read(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

int DecodeLZ4(const void* src, uint32_t srcLength, void* dst, int dstCapacity) {
  const auto* p = static_cast<const uint8_t*>(src);
  if (srcLength < kRefContainerHeaderBytes) {
    return -1;
  }
  bool separated = false;
  if (Read<uint64_t>(p) == kRefSeparatorText) {
    if (srcLength < kRefSeparatorBytes + kRefContainerHeaderBytes) {
      return -2;
    }
    separated = true;
    p += kRefSeparatorBytes;
    srcLength -= kRefSeparatorBytes;
  }
  const uint32_t decoded = Read<uint32_t>(p + 8);
  const uint32_t packed = Read<uint32_t>(p + 12);
  const bool container = Read<uint32_t>(p) == kRefContainerMagic && Read<uint32_t>(p + 4) == 1;
  // An unknown separator refuses a container; in front of a raw reference it is the reader's
  // to report.
  if (separated && container && Read<uint64_t>(static_cast<const uint8_t*>(src) + 8) != 0) {
    return -3;
  }
  if (!container || srcLength - kRefContainerHeaderBytes != packed) {
    return -4;
  }
  if (dstCapacity < 0 || decoded > static_cast<uint32_t>(dstCapacity) || decoded > 0x7FFFFFFF ||
      packed > 0x7FFFFFFF) {
    return -7;
  }
  // The block may decode into the whole buffer, never past it.
  const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(p + kRefContainerHeaderBytes),
                                    static_cast<char*>(dst), static_cast<int>(packed), dstCapacity);
  if (n < 0) {
    return -5;
  }
  if (static_cast<uint32_t>(n) != decoded) {
    return -6;
  }
  return n;
}

}  // namespace irisk
