// The frame's slice header as the entropy engine and its micro-CPU take it. The header itself was
// written with the frame's parameters, from slice_type on; the NAL byte and first_mb_in_slice
// differ by slice and are added here. Both readers take the bits of a word least significant
// first, so every byte is stored with its bits reversed.
#include <algorithm>
#include <cstring>

#include "vexo/codec/avc/CAVCController.h"
#include "vexo/headers/WriteBits.h"

namespace vexo {
namespace {

uint8_t Reversed(uint8_t byte) { return static_cast<uint8_t>(bitReverse(byte) >> 24); }

/// An MSB-first stream of bytes, stored bit-reversed into `out`.
class CReversedStream {
 public:
  CReversedStream(uint8_t* out, uint32_t room) : out_(out), room_(room) {
    std::memset(out, 0, room);
  }

  /// `bits` of `value`, the most significant first.
  void Put(uint32_t value, uint32_t bits) {
    for (uint32_t i = bits; i-- > 0;) {
      PutBit((value >> i) & 1);
    }
  }
  /// `bits` of `value`, the least significant first.
  void PutLsbFirst(uint32_t value, uint32_t bits) {
    for (uint32_t i = 0; i < bits; ++i) {
      PutBit((value >> i) & 1);
    }
  }
  void PutBit(uint32_t bit) {
    VRM_ASSERT(position_ / 8 < room_);
    // Stream bit k lands on bit k mod 8 of byte k / 8: the byte's bits reversed.
    out_[position_ / 8] |= static_cast<uint8_t>(bit << (position_ % 8));
    ++position_;
  }

 private:
  uint8_t* out_;
  uint32_t room_;
  uint32_t position_ = 0;
};

// What the entropy engine expects ahead of the header, in stream order.
constexpr uint8_t kEngineHeaderPrefix[] = {0x00, 0x00, 0x00, 0x01, 0x26, 0x2E, 0x03};
constexpr uint32_t kEngineHeaderBits = 88;  // the prefix, two length bytes, the bit offset, NAL

}  // namespace

uint8_t CAVCController::NalHeaderByte() const {
  const H264_SLICE_HEADER_PARAMS& slice = *currSliceHeaderSlot;
  return static_cast<uint8_t>((slice.nal_unit_type & 0x1F) | ((slice.nal_ref_idc << 5) & 0x60));
}

uint32_t CAVCController::GetSliceHeaderForFW(uint8_t* out, uint32_t* nalByteOut, uint32_t length) {
  Print("+ CAVCController::GetSliceHeaderForFW\n");
  const H264_SLICE_HEADER_PARAMS& slice = *currSliceHeaderSlot;
  const uint32_t bits = slice.header_len;
  const uint32_t bytes = (bits + 7) / 8;
  VRM_ASSERT(bytes <= sizeof(slice.header));
  if (EncCommParams.fastSimFlags.useMcpu) {
    // The micro-CPU adds the NAL byte and first_mb_in_slice itself.
    if (bytes >= length) {
      Print("VEXO ERROR: getPPSHeaderForFW count (%d) > length (%d)", bytes, length);
    }
    VRM_ASSERT(bytes <= length);
    for (uint32_t i = 0; i < bytes; ++i) {
      out[i] = Reversed(slice.header[i]);
    }
    *nalByteOut = Reversed(NalHeaderByte());
    return bits;
  }
  int code = 0;
  const uint32_t ueBits = numtoue(static_cast<int>(slice.first_mb_in_slice), &code);
  const uint32_t offset = bits + ueBits;
  VRM_ASSERT((offset + kEngineHeaderBits + 7) / 8 <= length);
  CReversedStream stream(out, length);
  for (uint8_t byte : kEngineHeaderPrefix) {
    stream.Put(byte, 8);
  }
  const uint32_t totalBytes = (offset + 15) / 8;
  stream.Put(totalBytes & 0xFF, 8);
  stream.Put((totalBytes >> 8) & 0xFF, 8);
  stream.Put(offset & 7, 8);
  stream.Put(NalHeaderByte(), 8);
  stream.PutLsbFirst(static_cast<uint32_t>(code), ueBits);
  for (uint32_t i = 0; i < bits; ++i) {
    stream.PutBit((slice.header[i / 8] >> (7 - i % 8)) & 1);
  }
  Print("- CAVCController::GetSliceHeaderForFW\n");
  return offset + kEngineHeaderBits;
}

uint32_t CAVCController::prepSlicHeaderForCavlc() {
  const H264_SLICE_HEADER_PARAMS& slice = *currSliceHeaderSlot;
  const uint32_t headerBits = slice.header_len;
  VRM_ASSERT((headerBits + 7) / 8 <= sizeof(slice.header));
  const uint32_t rows = std::min<uint32_t>(EncCommParams.pic_height_in_mbs, 256);
  uint32_t count = 0;
  for (uint32_t row = 0; row < rows; ++row) {
    if (row != 0 && slice.slices_map_rows[row] == slice.slices_map_rows[row - 1]) {
      continue;
    }
    VRM_ASSERT_TEXT(count < VEXO_MAX_SLICEHEADERS_WALKAROUND,
                    "uSlcHdrCnt>0 && uSlcHdrCnt<=VEXO_MAX_SLICEHEADERS_WALKAROUND");
    WriteBits writer(true);
    writer.write_u(NalHeaderByte(), 8);
    writer.write_ue(EncCommParams.pic_width_in_mbs * row);
    for (uint32_t done = 0; done < headerBits; done += 8) {
      const uint32_t chunk = std::min<uint32_t>(8, headerBits - done);
      writer.write_u(slice.header[done / 8] >> (8 - chunk), chunk);
    }
    writer.align();
    const std::span<const uint8_t> bytes = writer.Bytes();
    sCavlcSliceHeader& record = cavlcSliceHeaders[count++];
    VRM_ASSERT(bytes.size() <= sizeof(record.bytes));
    record = {};
    record.bits = static_cast<uint32_t>(bytes.size() * 8);
    for (size_t i = 0; i < bytes.size(); ++i) {
      record.bytes[i] = Reversed(bytes[i]);
    }
  }
  VRM_ASSERT_TEXT(count > 0, "uSlcHdrCnt>0 && uSlcHdrCnt<=VEXO_MAX_SLICEHEADERS_WALKAROUND");
  return count;
}

}  // namespace vexo
