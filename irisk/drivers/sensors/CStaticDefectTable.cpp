#include "irisk/drivers/sensors/CStaticDefectTable.h"

#include <algorithm>
#include <cstddef>

#include "vrm/bsp/processor.h"

namespace irisk {
namespace {

bool RowThenColumn(const sDefectPixel& a, const sDefectPixel& b) {
  return a.row != b.row ? a.row < b.row : a.column < b.column;
}

bool Listed(const sDefectPixel* pixels, uint32_t count, int32_t row, int32_t column) {
  for (uint32_t i = 0; i < count; ++i) {
    if (pixels[i].row == row && pixels[i].column == column) {
      return true;
    }
  }
  return false;
}

}  // namespace

CDefectPixelList::CDefectPixelList(uint32_t capacity)
    : pixels_(new sDefectPixel[capacity > 0 ? capacity : 1]), capacity_(capacity) {}

CDefectPixelList::~CDefectPixelList() { delete[] pixels_; }

bool CDefectPixelList::Add(int32_t row, int32_t column) {
  if (row < 0 || column < 0 || Full() || Contains(row, column)) {
    return false;
  }
  pixels_[count_++] = {row, column};
  return true;
}

bool CDefectPixelList::Contains(int32_t row, int32_t column) const {
  return Listed(pixels_, count_, row, column);
}

void CDefectPixelList::Sort() { std::sort(pixels_, pixels_ + count_, RowThenColumn); }

CStaticDefectTable::CStaticDefectTable(uint32_t capacity, uint32_t rowMask)
    : pixels_(new sDefectPixel[capacity > 0 ? capacity : 1]),
      // The words, the separator and the bytes lost to the alignment.
      storage_(new uint8_t[(size_t{capacity} + 1) * sizeof(uint32_t) + kAlignment]()),
      capacity_(capacity),
      rowMask_(rowMask) {
  const auto start = reinterpret_cast<uintptr_t>(storage_);
  words_ = reinterpret_cast<uint32_t*>((start + kAlignment - 1) & ~uintptr_t{kAlignment - 1});
}

CStaticDefectTable::~CStaticDefectTable() {
  delete[] storage_;
  delete[] pixels_;
}

bool CStaticDefectTable::Emit(int32_t row, int32_t column, uint32_t width, uint32_t height) {
  if (row < 0 || column < 0 || static_cast<uint32_t>(row) >= height ||
      static_cast<uint32_t>(column) >= width || count_ >= capacity_ ||
      Listed(pixels_, count_, row, column)) {
    return false;
  }
  pixels_[count_++] = {row, column};
  return true;
}

void CStaticDefectTable::Finish(sCImageSensorStaticDefecTableInfo* info, uint32_t* count,
                                sCIspStaticDPCData* dpc) {
  std::sort(pixels_, pixels_ + count_, RowThenColumn);
  uint32_t entries = 0;
  bool separated = false;
  for (uint32_t i = 0; i < count_; ++i) {
    const sDefectPixel& p = pixels_[i];
    if (!separated && p.row >= kSeparatorRow) {
      words_[entries++] = kSeparator;
      separated = true;
    }
    const uint32_t word = (static_cast<uint32_t>(p.row) & rowMask_) << kRowShift |
                          (static_cast<uint32_t>(p.column) & kColumnMask);
    words_[entries++] = word & kWordMask;
    if (dpc != nullptr) {
      dpc[i] = {.column = static_cast<uint16_t>(p.column),
                .row = static_cast<uint16_t>(p.row),
                .reserved = 0,
                .mark = {0xFF, 0xFF}};
    }
  }
  if (info != nullptr) {
    const uint32_t bytes = entries * static_cast<uint32_t>(sizeof(uint32_t));
    info->table = reinterpret_cast<const sCIspStaticDPCData*>(words_);
    info->bytes = bytes;
    info->count = entries;
    if (bytes != 0) {
      vrm::WriteBackDataCacheRange(words_, bytes);
    }
  }
  if (count != nullptr) {
    // The separator is a word of the packed table: the records alone count only the pixels.
    *count = info != nullptr ? entries : count_;
  }
}

}  // namespace irisk
