// A channel's live registers read back for the DMA sanity check: which memory the channel will
// reach, at the register positions where the conversion put them, and whether the memory map has
// all of it wired.

#include "base/port.h"
#include "irisk/engine/CISPLogicalDMA.h"
#include "irisk/engine/CIspEngineSanityCheck.h"
#include "irisk/regmap/isp_map.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

using Kind = CISPLogicalDMAWexa::_eDMAType;

// Bank 1 repeats the registers of bank 0 at 1 MiB above them; ReaderOf adds this once to the base,
// and offsets stay the same for both banks.
constexpr uint32_t kBankBytes = 0x100000;
constexpr uint32_t kAddressMask = ~uint32_t{0x3F};
constexpr uint32_t kCompAlign = ~uint32_t{127};
constexpr uint32_t kLengthMask = 0x3FFFFFF;
constexpr uint32_t kHalfLineFormats[] = {20, 21};
constexpr base::Field kFormatPixel{.shift = 8, .width = 8};
// These bits are reported in place, unshifted, in the result's format flags.
constexpr uint32_t kFormatFlags = 1u << 16 | 1u << 18 | 1u << 19;
constexpr base::Field kFormatBit18{.shift = 18};
constexpr base::Field kFormatBit19{.shift = 19};
constexpr base::Field kMisc16{.shift = 0, .width = 16};

// Every call is a fresh load from the live registers, so two reads of one offset can differ while
// the hardware or another writer changes it.
struct sReader {
  uint64_t base;
  uint32_t operator()(uint32_t offset) const { return base::port::Load<uint32_t>(base + offset); }
};

sReader ReaderOf(eRegisterBank bank, uint64_t registers) {
  return {registers + (bank == kRegisterBank1 ? kBankBytes : 0)};
}

/// The shift of a 28-byte channel's length register, from the whole table.
uint32_t LengthShiftOf(uint32_t id) {
  // Unlike the channel's own lookup, this one ignores whether the row is in the channel table. An
  // id without a row gives 0.
  for (const regmap::sIspLengthShift& row : regmap::kLengthShifts) {
    if (row.dma == id) {
      return row.shift;
    }
  }
  return 0;
}

bool IsHalfLength(uint32_t id) {
  for (uint32_t half : regmap::kHalfLengthDmas) {
    if (half == id) {
      return true;
    }
  }
  return false;
}

// Address 0 with length 0 stands for no buffer, which is how callers tell a range that needs no
// check.
struct sRange {
  uint64_t address;
  uint32_t length;
};

/// The companding buffer of a companding channel: its second word from bit 6, and its third's
/// 13-bit length in 64-byte units. Empty while the channel's companding is off.
sRange CompandingBuffer(uint32_t id, const sReader& read) {
  for (const regmap::sIspCompanionDma& row : regmap::kCompanionDmas) {
    if (row.dma != id) {
      continue;
    }
    // Bits 0 to 2 are the mode, the same bits that CmpnBlocks tests before it queues a companding
    // action; mode 0 counts as off.
    if ((read(row.control) & 7) == 0) {
      return {0, 0};
    }
    // A length field of 3 means 192 bytes; the largest, 8191, means 524,224.
    return {read(row.control + 4) & kAddressMask, (read(row.control + 8) & 0x1FFF) << 6};
  }
  return {0, 0};
}

/// The 16-byte set that holds a frame-companding channel's buffer: its address and its length
/// in bytes at +8 and +12. Empty for the other channels, or while the length is 0.
sRange FrameCompandingBuffer(uint32_t id, const sReader& read) {
  for (const auto& row : regmap::kFrameCompandingBuffers) {
    if (row.dma == id) {
      const uint32_t o = regmap::kSegments[regmap::kDmaSegments[row.buffer]].start;
      return {read(o + 8), read(o + 12)};
    }
  }
  return {0, 0};
}

// Hands back the raw answer, for the caller to judge with IsWired. The mapped length passes
// through uint32_t so that a value with the top bit set is not sign-extended into the 64-bit
// result.
int Check(const sRange& range, uint64_t& mapped, uint64_t& mappedLength) {
  void* physical = nullptr;
  int length = 0;
  const int answer = CIspEngineSanityCheck::CheckAgainstCMMU(
      reinterpret_cast<void*>(range.address), static_cast<int>(range.length), &physical, &length);
  mapped = reinterpret_cast<uint64_t>(physical);
  mappedLength = static_cast<uint32_t>(length);
  return answer;
}

/// The combined verdict: -1 as soon as one range is not wholly wired.
int Verdict(int verdict, int answer) {
  // The conditional applies to the whole "or", so a verdict that is already negative stays -1
  // whatever the new answer says.
  return verdict < 0 || !CIspEngineSanityCheck::IsWired(answer) ? -1 : 1;
}

}  // namespace

// The line limit counts when it is below the line count and either it or one of the two flags is
// non-zero. With 1080 lines of 2048 bytes and a limit of 540, the result is 1,105,920 bytes. A
// limit of 0 with both flags clear means all lines; with a flag set it means none.
unsigned int CISPLogicalDMAWexa::CalculateLengthFromRegInfo(_eISPHWWexaDMAId id, unsigned int,
                                                            unsigned int lines, int bytesPerLine,
                                                            unsigned int, unsigned int format,
                                                            unsigned int flagA, unsigned int flagB,
                                                            unsigned int lineLimit, unsigned int) {
  const bool limited = lineLimit < lines && (flagA != 0 || flagB != 0 || lineLimit != 0);
  unsigned int bytes = static_cast<unsigned int>(bytesPerLine) * (limited ? lineLimit : lines);
  for (uint32_t half : kHalfLineFormats) {
    // Format and channel must both match. The two formats differ, so the length is halved at most
    // once: 1,105,920 becomes 552,960.
    if (format == half && IsHalfLength(id)) {
      bytes /= 2;
    }
  }
  return bytes;
}

// Returns 0 when there is no companding buffer and otherwise the raw answer of the memory check,
// not a verdict of 1 or -1. The length is stored in both cases if the caller wants it.
int CISPLogicalDMAWexa::CheckCmpnRegById(_eISPHWWexaDMAId id, int* length, eRegisterBank bank,
                                         uint64_t registers) {
  const sRange range = CompandingBuffer(id, ReaderOf(bank, registers));
  if (length != nullptr) {
    *length = static_cast<int>(range.length);
  }
  if (range.address == 0 && range.length == 0) {
    return 0;
  }
  uint64_t mapped = 0;
  uint64_t mappedLength = 0;
  return Check(range, mapped, mappedLength);
}

// Returns 0 when there is nothing to check, 1 when header and payload are both wired, and -1
// otherwise. The result must already hold the main address, because the header is measured from
// it.
int CISPLogicalDMAWexa::CheckCompRegById(_eISPHWWexaDMAId id, eRegisterBank bank,
                                         uint64_t registers, _DMASanityCheckResult* result) {
  const uint8_t kind = regmap::DmaKindOf(id);
  if (!IsCompressionCapable(id) || kind == kInput28 || kind == kOutput28 || kind == kNoKind) {
    return 0;
  }
  const sReader read = ReaderOf(bank, registers);
  const uint32_t o = regmap::kSegments[regmap::kDmaSegments[id]].start;
  const uint32_t r = o + CISPLogicalDMAWexa::LayoutOf(kind).compression;
  const bool input = kind == kInput36 || kind == kInput44;
  // The control register comes first in an output's block but fourth in an input's, as CompBlock
  // lays them out.
  if ((read(input ? r + 12 : r) & 1) == 0) {
    return 0;
  }
  // The header runs from the buffer's start to its end register; the payload has its own start
  // and end.
  const uint32_t headerEnd = read(input ? r + 8 : r + 16) & kCompAlign;
  // Inputs hold payload start, payload end and header end in their first three registers. Outputs
  // hold the same three in the same order from +8.
  const uint32_t payloadStart = read(input ? r : r + 8) & kCompAlign;
  const uint32_t payloadEnd = read(input ? r + 4 : r + 12);
  const uint64_t start = result->address;
  // An end at or below its start gives length 0 instead of wrapping round to a huge one. A buffer
  // at 0x10000 with its header end at 0x10800 gives 0x800 bytes.
  const sRange header{start, headerEnd > start ? static_cast<uint32_t>(headerEnd - start) : 0};
  const sRange payload{payloadStart, payloadEnd > payloadStart ? payloadEnd - payloadStart : 0};
  uint64_t mapped = 0;
  uint64_t mappedLength = 0;
  const int headerAnswer = Check(header, mapped, mappedLength);
  const int payloadAnswer =
      Check(payload, result->secondaryMappedAddress, result->secondaryMappedLength);
  result->secondaryKind = _DMASanityCheckResult::kCompression;
  result->secondaryAddress = payload.address;
  result->secondaryLength = payload.length;
  // The result has room for one answer, so a failing header takes precedence over the payload. The
  // address and length stored with it are still the payload's.
  result->secondaryCheck =
      CIspEngineSanityCheck::IsWired(headerAnswer) ? payloadAnswer : headerAnswer;
  return Verdict(Verdict(1, headerAnswer), payloadAnswer);
}

// Returns 0 for a channel that is disabled or not to be checked, 1 when all its ranges are wired,
// and -1 when one is not. Reads registers alone, not the channel object, so it needs no channel to
// have been made.
int CISPLogicalDMAWexa::CheckDMAAddrAndLengthById(_eISPHWWexaDMAId id, int output,
                                                  eRegisterBank bank, uint64_t registers,
                                                  _DMASanityCheckResult* result) {
  VRM_ASSERT(id < kDmaIdCount);
  const regmap::sIspSegment& set = regmap::kSegments[regmap::kDmaSegments[id]];
  const uint8_t kind = regmap::DmaKindOf(id);
  // Outputs are checked on request, with `output` equal to 1; inputs in either case. The result is
  // left untouched on this path.
  if ((set.input == 0 && output != 1) || kind == kNoKind) {
    return 0;
  }
  const sReader read = ReaderOf(bank, registers);
  const uint32_t o = set.start;
  *result = {};
  result->dma = id;
  result->enable = read(o) & 1;
  // A disabled channel's other registers may be stale, so the result then carries just the id and
  // the enable of 0.
  if (result->enable == 0) {
    return 0;
  }
  if (kind == kInput28 || kind == kOutput28) {
    result->address = read(o + 16);
    // Undoes the shift of the stored length; bits below the shift are lost. With a shift of 4, 100
    // bytes are stored as 6 and read back as 96.
    result->length = (read(o + 20) & kLengthMask) << LengthShiftOf(id);
  } else {
    const sLayout at = LayoutOf(kind);
    const uint32_t format = read(o + at.format);
    result->format = kFormatPixel.Get(format);
    result->formatFlags = format & kFormatFlags;
    result->address = read(o + at.address) & kAddressMask;
    result->stride = read(o + at.stride);
    if (at.wide) {
      result->offset[0] = static_cast<int32_t>(read(o + at.offsets));
      result->offset[1] = static_cast<int32_t>(read(o + at.offsets + 4));
      result->width = read(o + at.size) & 0xFFFF;
      result->height = read(o + at.size + 4) & 0xFFFF;
    } else {
      // The narrow layouts pack two 13-bit offsets and two 14-bit sizes, with the second value of
      // each pair in the upper half, as Pair writes them.
      const uint32_t offsets = read(o + at.offsets);
      const uint32_t size = read(o + at.size);
      result->offset[0] = static_cast<int32_t>(offsets & 0x1FFF);
      result->offset[1] = static_cast<int32_t>(offsets >> 16 & 0x1FFF);
      result->width = size & 0x3FFF;
      result->height = size >> 16 & 0x3FFF;
    }
    // A compressing channel has a stride of 0 in its register, which makes this length 0;
    // CheckCompRegById then covers its header and payload.
    result->lines = result->height;
    result->length = CalculateLengthFromRegInfo(
        id, 0, result->lines, static_cast<int>(result->stride), 0, result->format,
        kFormatBit18.Get(format), kFormatBit19.Get(format), kMisc16.Get(read(o + at.misc)), 0);
  }
  result->mainCheck =
      Check({result->address, result->length}, result->mappedAddress, result->mappedLength);
  int verdict = Verdict(1, result->mainCheck);

  // The 28-byte kinds may have a companding buffer as their second range, the others a compressed
  // payload.
  if (kind == kInput28 || kind == kOutput28) {
    const sRange buffer = CompandingBuffer(id, read);
    if (buffer.length != 0 || buffer.address != 0) {
      result->secondaryKind = _DMASanityCheckResult::kCompanding;
      result->secondaryAddress = buffer.address;
      result->secondaryLength = buffer.length;
      result->secondaryCheck =
          Check(buffer, result->secondaryMappedAddress, result->secondaryMappedLength);
      verdict = Verdict(verdict, result->secondaryCheck);
    }
  } else if (const int comp = CheckCompRegById(id, bank, registers, result); comp != 0) {
    // A good compression answer does not raise the verdict: if the main buffer has failed, -1
    // stands.
    verdict = comp < 0 ? -1 : verdict;
  }
  if (const sRange buffer = FrameCompandingBuffer(id, read); buffer.length != 0) {
    uint64_t mapped = 0;
    uint64_t mappedLength = 0;
    const int answer = Check(buffer, mapped, mappedLength);
    // The secondary slot may already describe the compressed payload. A frame-companding buffer
    // replaces that when it fails its own check, or fills the slot when it is free; either way its
    // answer counts towards the verdict below.
    if (!CIspEngineSanityCheck::IsWired(answer) ||
        result->secondaryKind == _DMASanityCheckResult::kNoSecondary) {
      result->secondaryKind = _DMASanityCheckResult::kCompanding;
      result->secondaryAddress = buffer.address;
      result->secondaryLength = buffer.length;
      result->secondaryCheck = answer;
      result->secondaryMappedAddress = mapped;
      result->secondaryMappedLength = mappedLength;
    }
    verdict = Verdict(verdict, answer);
  }
  result->result = verdict;
  return verdict;
}

}  // namespace irisk
