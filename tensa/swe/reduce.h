// The software engine's one operator: the index of the maximum along one axis of a tensor, for
// four element types. Tensors are strided shapes of up to 16 axes, axis 0 the innermost.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace tensa {

struct sCPemvoCmdProgramTensorShapeType {
  static constexpr uint32_t kMaxAxes = 16;

  uint32_t dims;
  uint32_t sizes[kMaxAxes];
  uint32_t strides[kMaxAxes];  // bytes
  uint32_t reserved;
};
ASSERT_OFFSET(sCPemvoCmdProgramTensorShapeType, strides, 68);
ASSERT_SIZE(sCPemvoCmdProgramTensorShapeType, 136);

enum eTensorElement : uint16_t {
  kElementU8 = 0,
  kElementU32 = 2,
  kElementS8 = 4,
  kElementF32 = 9,
};

struct CPemvoTensor {
  uint64_t data;  // the address of element 0
  uint16_t type;  // eTensorElement
  sCPemvoCmdProgramTensorShapeType shape;
};

namespace swe {

using TensorIndex = uint32_t[sCPemvoCmdProgramTensorShapeType::kMaxAxes];

/// Walks a strided tensor from its base. The top axis is never wrapped, so after the last element
/// the address is one stride of the top axis past the end.
class TensorIterator {
 public:
  TensorIterator(uint64_t data, const sCPemvoCmdProgramTensorShapeType& shape);

  void next();
  /// False for a shape of more than 16 axes.
  bool set(const TensorIndex& index);
  uint64_t address() const { return current_; }
  const uint32_t* index() const { return index_; }

 private:
  uint64_t base_;
  uint64_t current_;
  sCPemvoCmdProgramTensorShapeType shape_;
  TensorIndex index_ = {};
};

/// The parameters of a reduce.
struct sReduceParams {
  uint32_t axisCount;
  uint32_t axes[sCPemvoCmdProgramTensorShapeType::kMaxAxes];
};

/// Marks the phases of a reduce, for whoever measures them: the whole operation, the walk over
/// the output, and each scan of an input line.
class ReduceProfile {
 public:
  enum eNode : uint32_t { kOperation, kOutputWalk, kLineScan };

  virtual void Start(eNode node) = 0;
  virtual void Stop(eNode node) = 0;

 protected:
  ~ReduceProfile() = default;
};

struct sReduceConfig {
  uint32_t numTensors;
  const sReduceParams* params;
  CPemvoTensor tensors[2];  // input, output
  ReduceProfile* profile = nullptr;
};

/// 0, or -1 with the reason logged when the request is not one it can do.
int ReduceCompute(const sReduceConfig& config);

}  // namespace swe
}  // namespace tensa
