// H.264 slice data. CAVLC codes a PCM block as its mb_type and a run of skipped blocks as
// mb_skip_run; CABAC needs only the contexts of mb_skip_flag and of the intra mb_types.
#include <algorithm>

#include "sim/devices/vexo_encoder/slice_coding.h"

namespace sim::vexo_model {
namespace {

// mb_type of I_PCM in each slice type: the intra types follow the five of P and the 23 of B.
constexpr uint32_t kPcmType[] = {30, 48, 25};

void AppendPcm(BitWriter& rbsp, const Block& samples) {
  rbsp.AlignWithZeros();  // pcm_alignment_zero_bit
  for (const uint8_t sample : samples) {
    rbsp.U(sample, 8);
  }
}

/// Context indices of the standard, with cabac_init_idc 0 for P and B.
struct AvcContexts {
  explicit AvcContexts(int qp)
      : intraType{CabacContext::Avc(20, -15, qp), CabacContext::Avc(2, 54, qp),
                  CabacContext::Avc(3, 74, qp)},
        pSkip{CabacContext::Avc(23, 33, qp), CabacContext::Avc(23, 2, qp),
              CabacContext::Avc(21, 0, qp)},
        pPrefix(CabacContext::Avc(1, 9, qp)),
        pSuffix(CabacContext::Avc(5, 57, qp)),
        bSkip{CabacContext::Avc(18, 64, qp), CabacContext::Avc(9, 43, qp),
              CabacContext::Avc(29, 0, qp)},
        bType{CabacContext::Avc(26, 67, qp),   CabacContext::Avc(16, 90, qp),
              CabacContext::Avc(9, 104, qp),   CabacContext::Avc(-46, 127, qp),
              CabacContext::Avc(-20, 104, qp), CabacContext::Avc(1, 67, qp)} {}

  CabacContext intraType[3];  // 3-5
  CabacContext pSkip[3];      // 11-13
  CabacContext pPrefix;       // 14
  CabacContext pSuffix;       // 17
  CabacContext bSkip[3];      // 24-26
  CabacContext bType[6];      // 27-32
};

/// Counts the bins that go through it.
struct CountingCabac {
  explicit CountingCabac(BitWriter& out) : writer(out) {}
  void Decision(CabacContext& context, uint32_t bin) {
    writer.Decision(context, bin);
    ++bins;
  }
  void Terminate(uint32_t bin) {
    writer.Terminate(bin);
    ++bins;
  }
  CabacWriter writer;
  uint64_t bins = 0;
};

/// The blocks of rows [first, end) of the run, as one slice's data.
void SliceData(const PipeRun& run, bool cabac, uint32_t first, uint32_t end, BitWriter& rbsp,
               uint64_t& bins) {
  const uint32_t width = run.widthInMbs;
  const size_t base = static_cast<size_t>(first - run.firstRow) * width;
  const auto skipped = [&](uint32_t row, uint32_t x) {
    return run.coding[base + static_cast<size_t>(row - first) * width + x] == Coding::kSkip;
  };
  if (!cabac) {
    uint32_t skipRun = 0;
    for (uint32_t row = first; row < end; ++row) {
      for (uint32_t x = 0; x < width; ++x) {
        if (skipped(row, x)) {
          ++skipRun;
          continue;
        }
        if (run.sliceType != kSliceI) {
          rbsp.Ue(skipRun);
          skipRun = 0;
        }
        rbsp.Ue(kPcmType[run.sliceType]);
        AppendPcm(rbsp, run.samples[base + static_cast<size_t>(row - first) * width + x]);
      }
    }
    if (skipRun != 0) {
      rbsp.Ue(skipRun);
    }
    rbsp.TrailingBits();
    return;
  }

  while (!rbsp.aligned()) {
    rbsp.Bit(1);  // cabac_alignment_one_bit
  }
  AvcContexts contexts(static_cast<int>(run.qp));
  CountingCabac coder(rbsp);
  for (uint32_t row = first; row < end; ++row) {
    for (uint32_t x = 0; x < width; ++x) {
      const bool left = x > 0;
      const bool above = row > first;
      const bool skip = skipped(row, x);
      if (run.sliceType != kSliceI) {
        // A neighbour counts when it is there and not skipped.
        const uint32_t inc = (left && !skipped(row, x - 1)) + (above && !skipped(row - 1, x));
        coder.Decision((run.sliceType == kSliceP ? contexts.pSkip : contexts.bSkip)[inc], skip);
      }
      if (!skip) {
        if (run.sliceType == kSliceI) {
          // Every neighbour is PCM, which is not I_NxN.
          coder.Decision(contexts.intraType[left + above], 1);
        } else if (run.sliceType == kSliceP) {
          coder.Decision(contexts.pPrefix, 1);
          coder.Decision(contexts.pSuffix, 1);
        } else {
          // The prefix 111101 of the intra types (its third bin has a context of its own), then
          // the first bin of the suffix.
          const uint32_t inc = (left && !skipped(row, x - 1)) + (above && !skipped(row - 1, x));
          coder.Decision(contexts.bType[inc], 1);
          coder.Decision(contexts.bType[3], 1);
          coder.Decision(contexts.bType[4], 1);
          for (const uint32_t bin : {1u, 0u, 1u, 1u}) {
            coder.Decision(contexts.bType[5], bin);
          }
        }
        coder.Terminate(1);  // I_PCM; the coder starts again after the samples
        AppendPcm(rbsp, run.samples[base + static_cast<size_t>(row - first) * width + x]);
        coder.writer.Start();
      }
      coder.Terminate(row + 1 == end && x + 1 == width);  // end_of_slice_flag
    }
  }
  bins += coder.bins;
}

}  // namespace

AvcOutput CodeAvcRun(const PipeRun& run, bool cabac) {
  AvcOutput output;
  const uint32_t end = run.firstRow + run.rows;
  for (uint32_t first = run.firstRow; first < end;) {
    // A slice runs while the map keeps its number; the run's first row starts one.
    uint32_t last = first + 1;
    while (last < end &&
           run.sliceMap[std::min(last, 255u)] == run.sliceMap[std::min(first, 255u)]) {
      ++last;
    }
    BitWriter rbsp;
    rbsp.Ue(first * run.widthInMbs);  // first_mb_in_slice
    for (const uint8_t bit : run.headerBits) {
      rbsp.Bit(bit);
    }
    SliceData(run, cabac, first, last, rbsp, output.bins);
    output.slicePositions.push_back(static_cast<uint32_t>(output.bytes.size()));
    output.bytes.insert(output.bytes.end(), {0, 0, 0, 1, static_cast<uint8_t>(run.nalByte)});
    AppendEscaped(output.bytes, rbsp.bytes());
    first = last;
  }
  return output;
}

}  // namespace sim::vexo_model
