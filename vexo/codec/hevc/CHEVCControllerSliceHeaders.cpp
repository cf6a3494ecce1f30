// The HEVC slice segment headers of a transcode run. Each slice segment that starts in the run
// gets its header, with an entry point for each further row (or piece) that it covers; the header
// goes to the host's buffer for that slice, and the coded-data header says where and how long.
#include <algorithm>
#include <cstring>

#include "vexo/abi/coded_data.h"
#include "vexo/codec/hevc/CHEVCController.h"
#include "vexo/codec/hevc/entry_points.h"
#include "vexo/headers/Hevc_headers.h"
#include "vexo/isr/slice_queues.h"
#include "vexo/utils/MappedMemory.h"

namespace vexo {
namespace {

constexpr uint32_t kStartCodeBits = 32;

uint32_t RowPeriod(uint32_t period) { return period == 0 ? UINT32_MAX : period; }

}  // namespace

uint32_t CHEVCController::WriteSliceHeadersHevc(CVEXOControllerTranscodeDoneCmd* cmd) {
  const sCommonParams& p = EncCommParams;
  MappedRecord<CODED_DATA_HDR> header(p.TranscodeContext().codedDataHeaderAddr);
  HEVC_RPS rps(&hevc_rps);
  rps.SelectSlice(sliceRps_[p.transcode_context_id]);
  rps.updateNumPocTotalCurr();
  const HEVC_SLICE_HEADER_PARAMS& slice = hevc_slice_header_params[p.transcode_context_id];
  const uint32_t bytes = slice.sliceInsertionCtuNum == 0
                             ? WriteSliceHeadersByMap(*cmd, header.get(), &rps)
                             : WriteSliceHeadersBySize(*cmd, header.get(), &rps);
  Print("- CHEVCController::WriteSliceHeadersHevc\n");
  return bytes;
}

uint32_t CHEVCController::WriteSliceHeadersByMap(const CVEXOControllerTranscodeDoneCmd& cmd,
                                                 CODED_DATA_HDR* header, HEVC_RPS* rps) {
  const sCommonParams& p = EncCommParams;
  const HEVC_SLICE_HEADER_PARAMS& slice = hevc_slice_header_params[p.transcode_context_id];
  const uint32_t firstCtuRow = p.TranscodeContext().runStartRow / 2;
  const uint32_t period = RowPeriod(slice.segmentRowPeriod);
  uint32_t firstRows[kSlicePositions];
  uint32_t rowCounts[kSlicePositions];
  const uint32_t slices = RunSlices(firstRows, rowCounts, kSlicePositions);
  const uint32_t firstIndex =
      p.slice_count >= cmd.slicePosCount ? p.slice_count - cmd.slicePosCount : 0;
  uint32_t result = 0;
  for (uint32_t s = 0; s < slices; ++s) {
    const uint32_t j = firstRows[s];
    const uint32_t c = rowCounts[s];
    uint32_t entries[kMaxEntryPoints];
    const uint32_t count = std::min<uint32_t>(c - 1, kMaxEntryPoints);
    for (uint32_t e = 0; e < count; ++e) {
      entries[e] = j + e < cmd.sizeCount ? cmd.sizeQueue[j + e] : 0;
    }
    const uint32_t row = firstCtuRow + j;
    const bool continues = row != 0 && slice.slices_map_rows[std::min(row, 255u)] ==
                                           slice.slices_map_rows[std::min(row - 1, 255u)];
    const std::span<const uint32_t> points(entries, count);
    result += WriteSliceHeader(firstIndex + s, hevc_sps.picWidthInCtbsY * row, points,
                               hevc_entry::OffsetLenMinus1ByMap(points), continues, header, rps);
    if (j % period == 0) {
      SaveXcContext(&xcSavedContext_, 1);
      xcSavedSliceWord_ = Encoder().Read(reg::transcode::Hevc(1).slice);
    }
  }
  return result;
}

uint32_t CHEVCController::WriteSliceHeadersBySize(const CVEXOControllerTranscodeDoneCmd& cmd,
                                                  CODED_DATA_HDR* header, HEVC_RPS* rps) {
  const sCommonParams& p = EncCommParams;
  const HEVC_SLICE_HEADER_PARAMS& slice = hevc_slice_header_params[p.transcode_context_id];
  const uint32_t n = slice.sliceInsertionCtuNum;
  const uint32_t width = hevc_sps.picWidthInCtbsY;
  const uint32_t lastCtu = width * hevc_sps.picHeightInCtbsY - 1;
  uint32_t nextEntry = 0;
  uint32_t result = 0;
  for (uint32_t s = 0; s < p.slice_count; ++s) {
    const uint32_t first = n * s;
    const uint32_t end = s + 1 == p.slice_count ? lastCtu : std::min(n * (s + 1), lastCtu);
    const uint32_t ctus = first == lastCtu ? 1 : end - first;
    VRM_ASSERT_TEXT(ctus != 0, "numEntryPointOffsets != 0");
    uint32_t entries[kMaxEntryPoints];
    const uint32_t count = hevc_entry::SliceEntryPoints(
        first, ctus, width, {cmd.sizeQueue, std::min<uint32_t>(cmd.sizeCount, kSizeWords)},
        &nextEntry, entries);
    for (uint32_t e = 0; e < count; ++e) {
      Print("\t%d : %d\n", e, entries[e]);
    }
    const std::span<const uint32_t> points(entries, count);
    result += WriteSliceHeader(s, first, points, hevc_entry::OffsetLenMinus1BySize(points), false,
                               header, rps);
  }
  return result;
}

uint32_t CHEVCController::WriteSliceHeader(uint32_t index, uint32_t address,
                                           std::span<const uint32_t> entries,
                                           uint32_t offsetLenMinus1, bool continuesSlice,
                                           CODED_DATA_HDR* header, HEVC_RPS* rps) {
  sCommonParams& p = EncCommParams;
  HEVC_SLICE_HEADER_PARAMS& slice = hevc_slice_header_params[p.transcode_context_id];
  std::copy(entries.begin(), entries.end(), slice.entry_point_offset);
  slice.num_entry_point_offsets = static_cast<uint32_t>(entries.size());
  slice.offset_len_minus1 = offsetLenMinus1;
  Print(slice.sliceInsertionCtuNum == 0
            ? "Row: %d, numEntryPointOffsets: %d offset_len_minus1 %d\n"
            : "Pos: %d, numEntryPointOffsets: %d offset_len_minus1 %d\n",
        address, slice.num_entry_point_offsets, slice.offset_len_minus1);
  slice.first_slice_segment_in_pic_flag = address == 0;
  slice.dependent_slice_segment_flag = address != 0 && continuesSlice;
  slice.slice_segment_address = address;

  const uint32_t bits = HEVC_Slice(&slice).generateSliceHeaderInKF(hevc_sps, hevc_pps, rps);
  const uint32_t bytes = bits / 8;
  VRM_ASSERT(index < VEXOVIDEOENCODER_MAX_NUMBER_OF_SLICES_SUPPORTED_BY_VEXO);
  sCodedSlice& record = header->slices[index];
  record.firstInPicture = address == 0;
  record.dependent = slice.dependent_slice_segment_flag;
  record.firstBlockAddress = address;
  record.headerBytes = bytes;
  record.headerAddress = slice.sliceHeaderAddress[index];
  if (bytes != 0) {
    MappedMemory host(record.headerAddress, bytes);
    std::memcpy(host.As<uint8_t>(), slice.header, bytes);
  }
  Print("copy slice header %d to 0x%08llx size %d\n", index,
        static_cast<unsigned long long>(record.headerAddress), bytes);
  if (p.rc_flag != VEXO_RC_OFF && p.bDataRateLimitMode) {
    p.rcStatsParam.bitsFromTranscode += bytes * 8;
  }
  return bits >= kStartCodeBits ? (bits - kStartCodeBits) / 8 : 0;
}

}  // namespace vexo
