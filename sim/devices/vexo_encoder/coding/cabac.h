// The arithmetic coder of both codecs' CABAC mode: one coder, and contexts initialised from either
// standard's table entry at the slice's QP.
#pragma once

#include <cstdint>

#include "sim/devices/vexo_encoder/coding/bit_writer.h"

namespace sim {

struct CabacContext {
  uint8_t state;
  uint8_t mps;

  /// From an HEVC initialisation value.
  static CabacContext Hevc(uint8_t initValue, int qp);
  /// From an H.264 (m, n) pair.
  static CabacContext Avc(int m, int n, int qp);
};

class CabacWriter {
 public:
  explicit CabacWriter(BitWriter& out) : out_(out) { Start(); }

  /// Starts a new arithmetic code, as after PCM samples or at the start of a slice or row.
  void Start();
  void Decision(CabacContext& context, uint32_t bin);
  /// A terminating bin; 1 ends the arithmetic code with a 1 bit and aligns the writer with zeros.
  void Terminate(uint32_t bin);

 private:
  void Renormalise();
  void PutBit(uint32_t bit);

  BitWriter& out_;
  uint32_t low_ = 0;
  uint32_t range_ = 510;
  bool firstBit_ = true;
  uint32_t outstanding_ = 0;
};

}  // namespace sim
