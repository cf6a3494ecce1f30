// The frame history's own copy of a frame's host metadata. A held frame may be output long after
// it was captured, and more than once, so each gets a record of its own, copied section by
// section. Every span is located through the host-metadata writer, which hands it out only when
// it lies inside its section and inside the buffer at hand: a section that either record lacks,
// or that does not fit, is skipped.

#include <algorithm>
#include <cstring>

#include "irisk/abi/host_metadata.h"
#include "irisk/flow/history/CTimeMachine.h"
#include "irisk/records/host_metadata_writer.h"
#include "vrm/buffers/CBuffer.h"

namespace irisk {

namespace {

// Sections by role, as this filter uses them.
constexpr unsigned kInput = 0;
constexpr unsigned kGeometry = 1;
constexpr unsigned kFrameControl = 2;
constexpr unsigned kFocus = 3;
constexpr unsigned kColour = 4;
constexpr unsigned kToneCurve = 5;
constexpr unsigned kRawProcessing = 7;
constexpr unsigned kCounted80 = 13;  // two counted runs: 80-byte entries, then 100-byte ones
constexpr unsigned kLtmStatistics = 14;
constexpr unsigned kLocalHistogram = 15;
constexpr unsigned kCounted100 = 21;  // taken when the section above is absent
constexpr unsigned kKeypoints = 22;
constexpr unsigned kCounted120 = 25;
constexpr unsigned kPower = 28;
constexpr unsigned kSlaves = 34;
constexpr unsigned kTiming = 43;
constexpr unsigned kBig = 45;
constexpr unsigned kSection48 = 48;
constexpr unsigned kSection49 = 49;
constexpr unsigned kSection50 = 50;
constexpr unsigned kSection51 = 51;
constexpr unsigned kSifr = 54;
constexpr unsigned kCounted12 = 56;
constexpr unsigned kSection60 = 60;
constexpr unsigned kSection61 = 61;

constexpr size_t kSyncWordAt = 504;
constexpr size_t kCaptureTypeAt = 748;
constexpr uint32_t kRawProcessingMark = 2112;

// One byte range of a section, as offset and length. CopyExcept walks its table from low to high,
// so the tables given to it must be sorted and free of overlap. The raw-processing table goes
// through CopySpan instead and may be in any order.
struct sRange {
  size_t at;
  size_t bytes;
};

// What a selective copy of the frame description leaves as the destination had it.
constexpr sRange kInputKept[] = {{420, 12}, {448, 10}, {462, 6},  {484, 8}, {502, 2},
                                 {516, 28}, {590, 6},  {608, 12}, {636, 4}, {662, 14},
                                 {684, 12}, {749, 1},  {751, 1},  {756, 1}, {758, 2}};
constexpr sRange kFocusKept[] = {{26, 2}, {424, 2}, {2724, 4}, {2790, 2}, {3390, 2}, {3393, 3}};

// The fields of the raw-processing record that every copy carries.
constexpr sRange kRawProcessingCopied[] = {
    {176, 20}, {196, 20}, {328, 20}, {312, 16}, {348, 16}, {364, 16}, {380, 16}, {162, 1},
    {292, 2},  {294, 2},  {296, 2},  {298, 2},  {300, 4},  {304, 4},  {308, 4},
};

/// Copies `bytes` at `at` of a section from one record to the other, when both hold the span.
bool CopySpan(const CHostMetaBuffer& to, const CHostMetaBuffer& from, unsigned section, size_t at,
              size_t bytes) {
  // Both spans are located before a byte moves, so a section missing on either side leaves the
  // target as it was. The false return lets a caller skip edits that make sense only on copied
  // data.
  const uint8_t* source = from.Locate(section, at, bytes);
  uint8_t* target = to.Locate(section, at, bytes);
  if (source == nullptr || target == nullptr) {
    return false;
  }
  std::memmove(target, source, bytes);
  return true;
}

bool CopyWhole(const CHostMetaBuffer& to, const CHostMetaBuffer& from, unsigned section) {
  return CopySpan(to, from, section, 0, kHostMetaSectionBytes[section]);
}

template <typename T>
bool Load(const CHostMetaBuffer& record, unsigned section, size_t at, T* value) {
  return record.Read(section, at, value, sizeof(T)) == eHostMetaAccess::kDone;
}
// T sets how many bytes are written, so callers name it wherever a literal would deduce something
// else: a bare 1 is an int and would write four bytes where a uint16_t writes two. The outcome of
// the write is dropped.
template <typename T>
void Store(const CHostMetaBuffer& record, unsigned section, size_t at, T value) {
  (void)record.Write(section, at, &value, sizeof(T));
}

/// A section of a count and entries: copies the header and as many entries as both the count
/// and the section allow.
void CopyCounted(const CHostMetaBuffer& to, const CHostMetaBuffer& from, unsigned section,
                 size_t countAt, size_t countBytes, size_t first, size_t entryBytes) {
  uint32_t count = 0;
  if (countBytes == 2) {
    // A 16-bit count goes through a local of its own width, since reading four bytes here would
    // take in the next field too.
    uint16_t value = 0;
    if (!Load(from, section, countAt, &value)) {
      return;
    }
    count = value;
  } else if (!Load(from, section, countAt, &count)) {
    return;
  }
  // The division rounds down, so a partial entry at the end of the section is not copied. With
  // 12-byte entries from byte 4, a count of 3 copies 4 bytes of header and then 36 bytes. The
  // start of the entries must not lie beyond the section's size, or this subtraction wraps.
  const size_t room = (kHostMetaSectionBytes[section] - first) / entryBytes;
  CopySpan(to, from, section, 0, first);
  CopySpan(to, from, section, first, std::min<size_t>(count, room) * entryBytes);
}

/// Copies the section except the ranges that the destination keeps.
template <size_t N>
void CopyExcept(uint8_t* destination, const uint8_t* source, size_t bytes,
                const sRange (&kept)[N]) {
  // The cursor stands just past the last kept range, and each step copies the gap up to the next
  // one. For the frame description that is bytes 0 to 419, then 432 to 447, then 458 to 461, and
  // so on. A range that started before the cursor would make the length wrap.
  size_t at = 0;
  for (const sRange& range : kept) {
    std::memcpy(destination + at, source + at, range.at - at);
    at = range.at + range.bytes;
  }
  std::memcpy(destination + at, source + at, bytes - at);
}

// A missing or planeless buffer becomes an empty record, in which no span can be located, so users
// of the result need no null check of their own.
CHostMetaBuffer RecordOf(vrm::CBuffer* buffer) {
  return buffer != nullptr && buffer->PlaneCount() != 0
             ? CHostMetaBuffer(buffer->Data<void>(), buffer->Size())
             : CHostMetaBuffer(nullptr, 0);
}

/// Header words 0-4 and the section offsets, as many as both the source's count and the
/// destination's room allow.
void CopyHeader(vrm::CBuffer* target, vrm::CBuffer* source) {
  if (target->Size() < kHostMetaHeaderBytes || source->Size() < kHostMetaHeaderBytes) {
    return;
  }
  const auto* from = source->Data<sCIspMetaDataShared>();
  auto* to = target->Data<sCIspMetaDataShared>();
  const uint32_t count = std::min(from->sectionCount, kHostMetaSections);
  std::memcpy(to, from, offsetof(sCIspMetaDataShared, sectionOffset));
  to->sectionCount = count;
  std::copy_n(from->sectionOffset, count, to->sectionOffset);
  // Offsets past the count are zeroed, so none that the target buffer held before can remain.
  std::fill(to->sectionOffset + count, to->sectionOffset + kHostMetaSections, 0);
}

}  // namespace

// Works on bare pointers and checks nothing: both must cover the whole section, which
// GenerateHostMetaData establishes by locating it on both sides first.
void CTimeMachine::GenerateHostMetaDataSharedInput(uint8_t* destination, const uint8_t* source) {
  CopyExcept(destination, source, kHostMetaSectionBytes[kInput], kInputKept);
}

void CTimeMachine::GenerateHostMetaDataSharedAF(uint8_t* destination, const uint8_t* source) {
  CopyExcept(destination, source, kHostMetaSectionBytes[kFocus], kFocusKept);
}

// Builds the target record from the source, with some fields set from the frame metadata. Nothing
// is reported: a section that cannot be copied leaves the target's bytes as they were. The
// metadata may be null; its fields are then skipped or, for the white compensation, set to 0.
// Without fullCopy two sections keep their listed ranges, and the counted sections and 49 to 51
// are left out. The source is not read-only, as its sync word may be rewritten.
void CTimeMachine::GenerateHostMetaData(const sMetaData* meta, vrm::CBuffer* target,
                                        vrm::CBuffer* source, const ChTimeMachineDescr& d,
                                        bool fullCopy) {
  if (target == nullptr || source == nullptr || target->PlaneCount() == 0 ||
      source->PlaneCount() == 0) {
    return;
  }
  // The header has to go first, since it gives the target the offsets by which its sections are
  // found.
  CopyHeader(target, source);
  const CHostMetaBuffer to = RecordOf(target);
  const CHostMetaBuffer from = RecordOf(source);

  // The frame description.
  uint8_t* inputFrom = from.Locate(kInput, 0, kHostMetaSectionBytes[kInput]);
  uint8_t* inputTo = to.Locate(kInput, 0, kHostMetaSectionBytes[kInput]);
  if (inputFrom != nullptr && inputTo != nullptr) {
    // The word is patched in the source before the copy, so both records end up with it. The
    // selective copy carries it as well, because the kept range at 502 ends at 504, where the word
    // begins.
    if (meta != nullptr && (meta->channel == 0 || meta->channel == 1 || meta->channel == 4)) {
      const uint32_t word = sync_word::WithCount(meta->exposure.syncWord, d.outputCountTag);
      std::memcpy(inputFrom + kSyncWordAt, &word, sizeof(word));
    }
    if (fullCopy) {
      std::memmove(inputTo, inputFrom, kHostMetaSectionBytes[kInput]);
    } else {
      GenerateHostMetaDataSharedInput(inputTo, inputFrom);
    }
    uint16_t width = 0;
    uint16_t height = 0;
    std::memcpy(&width, inputTo + 24, sizeof(width));
    std::memcpy(&height, inputTo + 26, sizeof(height));
    Store<uint32_t>(to, kInput, 404, 0);
    Store<uint8_t>(to, kInput, 43, 1);
    Store(to, kInput, 408, width);
    Store(to, kInput, 412, width);
    Store(to, kInput, 410, height);
    Store(to, kInput, 414, height);
    if (meta != nullptr) {
      Store(to, kInput, kCaptureTypeAt, static_cast<uint8_t>(meta->history.captureFrameTypeWord));
    }
  }

  CopySpan(to, from, kGeometry, 4264, 4);
  CopyWhole(to, from, kFrameControl);
  CopyWhole(to, from, kSifr);
  uint8_t* focusFrom = from.Locate(kFocus, 0, kHostMetaSectionBytes[kFocus]);
  uint8_t* focusTo = to.Locate(kFocus, 0, kHostMetaSectionBytes[kFocus]);
  if (focusFrom != nullptr && focusTo != nullptr) {
    if (fullCopy) {
      std::memmove(focusTo, focusFrom, kHostMetaSectionBytes[kFocus]);
    } else {
      GenerateHostMetaDataSharedAF(focusTo, focusFrom);
    }
  }
  // The flag follows the copy, which would overwrite it, and is left alone when the section could
  // not be copied.
  if (CopyWhole(to, from, kColour) && meta != nullptr && meta->history.bracketStill != 0) {
    Store<uint32_t>(to, kColour, 72, 1);
  }
  CopyWhole(to, from, kToneCurve);

  if (fullCopy) {
    CopyCounted(to, from, kCounted120, 0, 4, 4, 120);
    CopyCounted(to, from, kCounted12, 0, 4, 4, 12);
    if (from.Locate(kCounted80, 0, 8) != nullptr) {
      CopyCounted(to, from, kCounted80, 2, 2, 8, 80);
      // The second run starts at 40808, which is 8 + 510 × 80, and has its own count at byte 4.
      CopyCounted(to, from, kCounted80, 4, 2, 40808, 100);
    } else {
      CopyCounted(to, from, kCounted100, 2, 2, 8, 100);
    }
    for (unsigned section : {kSection50, kSection51, kSection49}) {
      CopyWhole(to, from, section);
    }
  }

  CopyWhole(to, from, kLtmStatistics);
  CopyWhole(to, from, kKeypoints);
  uint16_t localHistogram = 0;
  if (Load(from, kLocalHistogram, 0, &localHistogram) && localHistogram != 0) {
    CopyWhole(to, from, kLocalHistogram);
  }
  // The four bytes tested hold both halfwords stored next. The copied ranges cover byte 162, 176
  // to 215 and 292 to 395, so they do not touch 216 to 219, and the order of stores and copies
  // does not matter.
  if (to.Locate(kRawProcessing, 216, 4) != nullptr) {
    Store<uint16_t>(to, kRawProcessing, 216, meta != nullptr ? meta->history.whiteCompensation : 0);
    Store<uint16_t>(to, kRawProcessing, 218, kRawProcessingMark);
    for (const sRange& range : kRawProcessingCopied) {
      CopySpan(to, from, kRawProcessing, range.at, range.bytes);
    }
  }
  for (unsigned section : {kTiming, kBig, kSection61, kSlaves, kSection48, kPower}) {
    CopyWhole(to, from, section);
  }

  // These edits come after the copy of the whole section above, which would undo them. A still
  // output that is not the final one stores 1 and 0 at 5216 and 5220, the final one 2 and 1.
  if (meta != nullptr && from.Locate(kFrameControl, 0, 4) != nullptr) {
    if (meta->history.feOnTheFly == 0) {
      Store<uint16_t>(to, kFrameControl, 10, 1);
    }
    if (meta->history.stillCapture == 1) {
      const uint32_t final = meta->history.finalStill == 1;
      Store<uint32_t>(to, kFrameControl, 5216, final + 1);
      Store<uint32_t>(to, kFrameControl, 5220, final);
    }
  }
  CopyWhole(to, from, kSection60);
}

// Writes two sections straight from the frame metadata, with no source record. It writes no
// header, so the record must already carry its section offsets, or neither block below finds a
// place to write.
void CTimeMachine::FillHostMetaData(const sMetaData* meta, vrm::CBuffer* record) {
  if (meta == nullptr || record == nullptr || record->PlaneCount() == 0) {
    return;
  }
  const CHostMetaBuffer to = RecordOf(record);
  // The report group of the frame metadata, as its producer lays it out.
  struct sReport {
    // The members fall on their natural alignment with no hidden padding: e at 2, b at 4, g at 16,
    // h at 24 and the words at 28, 64 bytes in all. The reserved halfword names the gap before h.
    uint8_t a;
    uint8_t f;
    uint16_t e;
    uint32_t b;
    uint32_t c;
    uint32_t d;
    uint16_t g;
    uint16_t size[2];
    uint16_t reserved;
    uint32_t h;
    uint32_t words[9];
  };
  static_assert(sizeof(sReport) <= sizeof(meta->history.hostReport));
  sReport report;
  std::memcpy(&report, meta->history.hostReport, sizeof(report));

  // 1728 is the end of the last word stored below, at 1724, so one test covers the whole block,
  // including the pointer for the cleared range, which is used without a test of its own.
  if (to.Locate(kFrameControl, 0, 1728) != nullptr) {
    Store<uint16_t>(to, kFrameControl, 10, 1);
    Store<uint32_t>(to, kFrameControl, 16, report.a);
    Store<uint32_t>(to, kFrameControl, 20, report.b);
    Store<uint32_t>(to, kFrameControl, 24, 0);
    Store<uint32_t>(to, kFrameControl, 28, report.c);
    Store<uint32_t>(to, kFrameControl, 32, report.d);
    Store<uint32_t>(to, kFrameControl, 36, report.e);
    uint8_t* zeros = to.Locate(kFrameControl, 40, 584 - 40);
    std::memset(zeros, 0, 584 - 40);
    Store<uint32_t>(to, kFrameControl, 584, report.f);
    Store<uint16_t>(to, kFrameControl, 588, 256);
    Store<uint16_t>(to, kFrameControl, 590, report.g);
    Store<uint16_t>(to, kFrameControl, 594, 0);
    // The limit is applied before the narrowing to a byte: 256 tiles would otherwise become 0.
    const auto columns = static_cast<uint8_t>(std::min<uint16_t>(meta->ae.numTilesX, 16));
    const auto rows = static_cast<uint8_t>(std::min<uint16_t>(meta->ae.numTilesY, 16));
    Store(to, kFrameControl, 592, columns);
    Store(to, kFrameControl, 593, rows);
    // Each entry is stored at row x (row count) + column, as the host's parser expects it.
    for (unsigned i = 0; i < rows; ++i) {
      for (unsigned k = 0; k < columns; ++k) {
        const unsigned index = i * rows + k;
        // The tile area runs from 596 for 512 halfwords, up to 1620, where the report's words
        // begin.
        if (index < 512) {
          Store(to, kFrameControl, 596 + 2 * index, static_cast<uint16_t>(meta->ae.tileLuma[i][k]));
        }
      }
    }
    for (unsigned i = 0; i < 9; ++i) {
      Store(to, kFrameControl, 1620 + 4 * i, report.words[i]);
    }
    Store<uint64_t>(to, kFrameControl, 1668, meta->ae.eit);
    for (size_t at = 1676; at <= 1692; at += 4) {
      Store<uint32_t>(to, kFrameControl, at, 0);
    }
    Store<uint32_t>(to, kFrameControl, 1704, report.h);
    Store<uint16_t>(to, kFrameControl, 1716, 0);
    Store<uint32_t>(to, kFrameControl, 1720, report.size[0]);
    Store<uint32_t>(to, kFrameControl, 1724, report.size[1]);
  }

  if (to.Locate(kColour, 0, 180) != nullptr) {
    const sMetaMatchedWhitePoint& wb = meta->matchedWhitePoint;
    Store<uint16_t>(to, kColour, 0, 1);
    Store(to, kColour, 2, meta->wbGainR);
    Store(to, kColour, 4, meta->wbGainB);
    Store<uint32_t>(to, kColour, 8, wb.cct);
    Store(to, kColour, 12, meta->wbGain[0]);
    Store(to, kColour, 14, meta->wbGain[1]);
    Store(to, kColour, 16, meta->wbGain[3]);
    for (size_t at : {18, 20, 22}) {
      Store<uint16_t>(to, kColour, at, 4096);
    }
    for (unsigned i = 0; i < 9; ++i) {
      // The step of 2 relies on 16-bit matrix elements, since Store writes the element's own
      // width.
      Store(to, kColour, 24 + 2 * i, wb.ccm[i]);
    }
    Store<uint32_t>(to, kColour, 48, 0);
    Store<uint32_t>(to, kColour, 52, 0);
    // The same word that GenerateHostMetaData sets to 1 for a bracket still.
    Store<uint32_t>(to, kColour, 72, 0);
  }
}

}  // namespace irisk
