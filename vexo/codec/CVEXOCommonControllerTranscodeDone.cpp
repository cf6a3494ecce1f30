// The slice records of a transcode run in the frame's coded-data header: the filler ahead of a
// continued run, and the size of each slice that the run's positions mark out.
#include "vexo/abi/coded_data.h"
#include "vexo/codec/CVEXOCommonController.h"

namespace vexo {

bool CVEXOCommonController::TakeFiller(CODED_DATA_HDR* header) {
  sCommonParams& p = EncCommParams;
  if (p.bytes_to_be_removed == 0) {
    return true;
  }
  VRM_ASSERT_TEXT(p.slice_count >= 1, "EncCommParams.slice_count >= 1");
  const bool fits = p.slice_count <= VEXOVIDEOENCODER_MAX_NUMBER_OF_SLICES_SUPPORTED_BY_VEXO;
  if (fits) {
    sCodedSlice& slice = header->slices[p.slice_count - 1];
    slice.fillerBytes = static_cast<uint8_t>(p.bytes_to_be_removed);
    slice.SlicesSize += p.bytes_to_be_removed;
  }
  p.bytes_to_be_removed = 0;
  return fits;
}

bool CVEXOCommonController::RecordSlices(CODED_DATA_HDR* header,
                                         const CVEXOControllerTranscodeDoneCmd& cmd) {
  sCommonParams& p = EncCommParams;
  bool fits = true;
  // A record beyond the header's table is not written; the frame is reported as too large.
  auto close = [&](uint32_t bytes) {
    if (p.slice_count <= VEXOVIDEOENCODER_MAX_NUMBER_OF_SLICES_SUPPORTED_BY_VEXO) {
      sCodedSlice& slice = header->slices[p.slice_count - 1];
      slice.SlicesSize = bytes;
      slice.fillerBytes = 0;
    } else {
      fits = false;
    }
    p.curr_bitstream_addr_dst += bytes;
  };
  uint32_t last = 0;
  if (cmd.slicePosCount != 0) {
    last = cmd.slicePos[0];
    ++p.slice_count;
    for (uint32_t k = 1; k < cmd.slicePosCount; ++k) {
      close(cmd.slicePos[k] - last);
      ++p.slice_count;
      last = cmd.slicePos[k];
    }
  }
  VRM_ASSERT_TEXT(p.slice_count > 0, "EncCommParams.slice_count > 0");
  close(p.runBytes - last);
  p.lastSlicePosition = last;
  return fits;
}

void CVEXOCommonController::PrintSlices(const CODED_DATA_HDR& header) const {
  const sCommonParams& p = EncCommParams;
  Print("slice count is:%d\n", p.slice_count);
  for (uint32_t i = 0;
       i < p.slice_count && i < VEXOVIDEOENCODER_MAX_NUMBER_OF_SLICES_SUPPORTED_BY_VEXO; ++i) {
    Print("slice %d offset %d\n", i, header.slices[i].SlicesSize);
  }
}

}  // namespace vexo
