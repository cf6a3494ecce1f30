// The static defect pixels of a sensor and the per-mode tables that the ISP's defect correction
// reads.
//
// A driver decodes its calibration memory into a CDefectPixelList (sensor coordinates, unique,
// bounded, sorted by row then column). For a mode it maps each listed pixel into the mode's output
// itself (readout window, binning, crop: these differ by sensor) and hands the result to a
// CStaticDefectTable, which keeps the pixels inside the output once each and finishes the table:
// sorted by row then column, packed as row << 13 | column in 24-bit words, with one separator word
// 0xFFFFFF ahead of the first pixel whose row is 2048 or more (the packed row restarts from 0
// there), written back from the data cache for the ISP. The table's room includes the separator.
//
// The objects belong to one driver and are used on its task.

#pragma once

#include <cstdint>

#include "irisk/bases/image_sensor_records.h"

namespace irisk {

/// A pixel in sensor or output coordinates.
struct sDefectPixel {
  int32_t row;
  int32_t column;
};

class CDefectPixelList {
 public:
  explicit CDefectPixelList(uint32_t capacity);
  ~CDefectPixelList();
  CDefectPixelList(const CDefectPixelList&) = delete;
  CDefectPixelList& operator=(const CDefectPixelList&) = delete;

  /// Lists the pixel unless a coordinate is negative, it is listed already or the list is full.
  /// True when it was added.
  bool Add(int32_t row, int32_t column);
  bool Contains(int32_t row, int32_t column) const;
  /// By row, then column; for the end of a decode.
  void Sort();
  void Clear() { count_ = 0; }

  uint32_t Count() const { return count_; }
  uint32_t Capacity() const { return capacity_; }
  bool Full() const { return count_ >= capacity_; }
  const sDefectPixel& operator[](uint32_t index) const { return pixels_[index]; }

 private:
  sDefectPixel* pixels_;
  uint32_t capacity_;
  uint32_t count_ = 0;
};

class CStaticDefectTable {
 public:
  static constexpr uint32_t kSeparator = 0xFFFFFF;
  /// Packed rows count from the separator on from this row.
  static constexpr int32_t kSeparatorRow = 2048;
  static constexpr uint32_t kColumnMask = 0x1FFF;
  static constexpr uint32_t kRowShift = 13;
  static constexpr uint32_t kWordMask = 0xFFFFFF;
  static constexpr uint32_t kAlignment = 64;  // bytes, for the ISP's DMA

  /// Room for `capacity` pixels and the separator. `rowMask` is applied to the row before it is
  /// packed: 0x1FFF for most sensors, 0x7FF where a sensor's table says so.
  explicit CStaticDefectTable(uint32_t capacity, uint32_t rowMask = 0x1FFF);
  ~CStaticDefectTable();
  CStaticDefectTable(const CStaticDefectTable&) = delete;
  CStaticDefectTable& operator=(const CStaticDefectTable&) = delete;

  /// Starts a mode's table.
  void Begin() { count_ = 0; }
  /// Takes an output pixel when 0 <= row < height and 0 <= column < width, it was not taken yet
  /// and there is room. True when taken.
  bool Emit(int32_t row, int32_t column, uint32_t width, uint32_t height);
  /// Sorts the pixels taken and hands them out: `info` (when given) receives the packed table,
  /// its size in bytes and its entry count, the separator included, and the table is written back
  /// from the data cache when it is not empty; `dpc` (when given, with room for every pixel taken)
  /// receives one {column, row, 0, 0xFF, 0xFF} record per pixel in the same order; `count` (when
  /// given) the entry count: that of the packed table, the separator included, when `info` is
  /// given, else the number of records.
  void Finish(sCImageSensorStaticDefecTableInfo* info, uint32_t* count, sCIspStaticDPCData* dpc);

  /// The pixels taken so far, or after Finish in table order.
  uint32_t PixelCount() const { return count_; }
  const sDefectPixel& Pixel(uint32_t index) const { return pixels_[index]; }
  /// The packed words of the last Finish with `info`.
  const uint32_t* Words() const { return words_; }

 private:
  sDefectPixel* pixels_;
  uint8_t* storage_;
  uint32_t* words_;  // the first 64-byte boundary of storage_
  uint32_t capacity_;
  uint32_t rowMask_;
  uint32_t count_ = 0;
};

/// A coordinate in a 2x2-binned mode's grid: halved, keeping its parity, so that the two colour
/// planes of a Bayer pair stay apart ((v >> 1) with bit 0 replaced by bit 0 of v).
inline int32_t DefectBinnedCoordinate(int32_t v) { return ((v >> 1) & ~1) | (v & 1); }

}  // namespace irisk
