// The slice data of a pipe run, as the entropy engines write it: every block PCM or skipped.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/devices/vexo_encoder/coding/cabac.h"
#include "sim/devices/vexo_encoder/frame.h"

namespace sim::vexo_model {

/// H.264: whole NAL units, start code and NAL byte included, escaped, one slice after another.
struct AvcOutput {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> slicePositions;  // where each slice starts
  uint64_t bins = 0;
};

AvcOutput CodeAvcRun(const PipeRun& run, bool cabac);

/// What the HEVC engines take from their registers.
struct HevcSettings {
  bool wavefronts = false;
  bool transquantBypass = false;
  uint32_t minCodingBlockLog2 = 3;
  int sliceQp = 26;
  bool cabacInit = false;
  uint32_t mergeCandidates = 1;
};

/// HEVC: escaped slice data without headers, cut at the end of each tree-block row. A slice that
/// goes on into the frame's next run carries its coder over in the object.
class HevcSliceCoder {
 public:
  struct Output {
    std::vector<std::vector<uint8_t>> rows;  // one piece for each row of the run
    std::vector<uint32_t> slicePositions;    // where each slice starts, in the joined pieces
  };

  Output Code(const PipeRun& run, const HevcSettings& settings);

 private:
  struct Contexts {
    CabacContext split;
    CabacContext skip[3];
    CabacContext predMode;
    CabacContext partMode;
    CabacContext bypass;
    CabacContext merge;
  };

  Contexts Initial(const PipeRun& run, const HevcSettings& settings) const;
  void StartSlice(const PipeRun& run, const HevcSettings& settings, uint32_t row);

  // The open slice.
  BitWriter rbsp_;
  CabacWriter cabac_{rbsp_};
  size_t emitted_ = 0;  // rbsp bytes already escaped into pieces
  int zeros_ = 0;
  Contexts contexts_{};
  Contexts rowStart_{};  // for wavefronts: as they were after the second block of the row above
  uint32_t slice_ = 0;
  uint32_t sliceFirstRow_ = 0;
  std::vector<uint8_t> skippedAbove_;
};

}  // namespace sim::vexo_model
