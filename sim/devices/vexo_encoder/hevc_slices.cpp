// HEVC slice data: one unsplit coding unit per 32x32 tree block, PCM or skipped. With wavefronts
// each row is a substream of its own, which starts from the contexts of the row above after its
// second block.
#include <algorithm>

#include "sim/devices/vexo_encoder/slice_coding.h"

namespace sim::vexo_model {
namespace {

constexpr uint32_t kCtbLog2 = 5;

// Initialisation values by type (0 for I; 1 and 2 for P and B, swapped by cabac_init_flag).
constexpr uint8_t kSplit[3] = {139, 107, 107};
constexpr uint8_t kSkip[3][3] = {{197, 185, 201}, {197, 185, 201}, {197, 185, 201}};
constexpr uint8_t kPredMode[3] = {149, 149, 134};
constexpr uint8_t kPartMode[3] = {184, 154, 154};
constexpr uint8_t kBypass = 154;
constexpr uint8_t kMergeIndex[3] = {122, 122, 137};

}  // namespace

HevcSliceCoder::Contexts HevcSliceCoder::Initial(const PipeRun& run,
                                                 const HevcSettings& settings) const {
  uint32_t type = 0;
  if (run.sliceType == kSliceP) {
    type = settings.cabacInit ? 2 : 1;
  } else if (run.sliceType == kSliceB) {
    type = settings.cabacInit ? 1 : 2;
  }
  const int qp = settings.sliceQp;
  return {CabacContext::Hevc(kSplit[type], qp),
          {CabacContext::Hevc(kSkip[type][0], qp), CabacContext::Hevc(kSkip[type][1], qp),
           CabacContext::Hevc(kSkip[type][2], qp)},
          CabacContext::Hevc(kPredMode[type], qp),
          CabacContext::Hevc(kPartMode[type], qp),
          CabacContext::Hevc(kBypass, qp),
          CabacContext::Hevc(kMergeIndex[type], qp)};
}

void HevcSliceCoder::StartSlice(const PipeRun& run, const HevcSettings& settings, uint32_t row) {
  rbsp_ = BitWriter();
  cabac_.Start();
  emitted_ = 0;
  zeros_ = 0;
  contexts_ = Initial(run, settings);
  slice_ = run.sliceMap[std::min(row, 255u)];
  sliceFirstRow_ = row;
}

HevcSliceCoder::Output HevcSliceCoder::Code(const PipeRun& run, const HevcSettings& settings) {
  Output output;
  const uint32_t width = run.BlocksWide();
  const uint32_t first = run.FirstBlockRow();
  const uint32_t end = first + run.BlockRows();
  const bool split = settings.minCodingBlockLog2 < kCtbLog2;
  // Each run of the pipe is a slice of its own at least: the firmware writes a header for each.
  skippedAbove_.assign(width, 0);
  size_t pieceStart = 0;
  std::vector<uint8_t> joined;
  for (uint32_t row = first; row < end; ++row) {
    const uint32_t slice = run.sliceMap[std::min(row, 255u)];
    const bool newSlice = row == first || slice != slice_;
    if (newSlice) {
      StartSlice(run, settings, row);
      output.slicePositions.push_back(static_cast<uint32_t>(joined.size()));
    } else if (settings.wavefronts) {
      // The row above is in the slice: start from its contexts after its second block.
      cabac_.Start();
      contexts_ = width > 1 ? rowStart_ : Initial(run, settings);
    }
    const bool above = row > sliceFirstRow_;
    std::vector<uint8_t> skippedHere(width, 0);
    const bool sliceEnds = row + 1 == end || run.sliceMap[std::min(row + 1, 255u)] != slice_;
    for (uint32_t x = 0; x < width; ++x) {
      const size_t index = static_cast<size_t>(row - first) * width + x;
      const bool skip = run.coding[index] == Coding::kSkip;
      if (settings.transquantBypass) {
        cabac_.Decision(contexts_.bypass, 0);
      }
      if (split) {
        cabac_.Decision(contexts_.split, 0);  // no neighbour is deeper than the tree block
      }
      if (run.sliceType != kSliceI) {
        const uint32_t inc = (x > 0 && skippedHere[x - 1]) + (above && skippedAbove_[x]);
        cabac_.Decision(contexts_.skip[inc], skip);
      }
      if (skip) {
        if (settings.mergeCandidates > 1) {
          cabac_.Decision(contexts_.merge, 0);
        }
      } else {
        if (run.sliceType != kSliceI) {
          cabac_.Decision(contexts_.predMode, 1);  // intra
        }
        if (!split) {
          cabac_.Decision(contexts_.partMode, 1);  // 2Nx2N
        }
        cabac_.Terminate(1);  // pcm_flag, then pcm_alignment_zero_bit
        for (const uint8_t sample : run.samples[index]) {
          rbsp_.U(sample, 8);
        }
        cabac_.Start();
      }
      skippedHere[x] = skip;
      const bool last = x + 1 == width;
      cabac_.Terminate(last && sliceEnds);  // end_of_slice_segment_flag
      if (last && !sliceEnds && settings.wavefronts) {
        cabac_.Terminate(1);  // end_of_subset_one_bit, then byte_alignment
      }
      if (x == 1) {
        rowStart_ = contexts_;
      }
    }
    skippedAbove_ = skippedHere;
    // The row's piece: every whole byte that the slice has so far.
    const size_t ready = sliceEnds || settings.wavefronts ? rbsp_.bytes().size() : rbsp_.bits() / 8;
    AppendEscaped(joined, rbsp_.bytes().data() + emitted_, ready - emitted_, zeros_);
    emitted_ = ready;
    output.rows.emplace_back(joined.begin() + static_cast<ptrdiff_t>(pieceStart), joined.end());
    pieceStart = joined.size();
  }
  return output;
}

}  // namespace sim::vexo_model
