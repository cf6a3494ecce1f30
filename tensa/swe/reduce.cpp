/*
 * Finds, for each output position, the index of the largest input element along one axis and
 * stores it there. ReduceCompute checks the request and picks the ArgmaxOp instance for the pair
 * of element types. ArgmaxOp steps one TensorIterator over the output and uses a second to locate
 * the start of the matching input line, which it scans by stride. A refused request returns -1
 * before anything is written.
 */
#include "tensa/swe/reduce.h"

#include <cmath>
#include <cstring>

#include "base/address.h"
#include "vrm/log/report.h"

namespace tensa::swe {
namespace {

constexpr uint32_t kMaxAxes = sCPemvoCmdProgramTensorShapeType::kMaxAxes;

template <typename T>
T Load(uint64_t address) {
  // Copying bytes lets the address have any alignment.
  T value;
  std::memcpy(&value, base::ToPointer<const void>(address), sizeof value);
  return value;
}

template <typename T>
void Store(uint64_t address, T value) {
  std::memcpy(base::ToPointer<void>(address), &value, sizeof value);
}

/// Whether `a` replaces the best so far: strictly greater, and never a NaN.
template <typename In>
bool Better(In a, In best) {
  // For the line {NaN, 2, 5, 5} the scan starts at NaN, takes 2, then 5 at index 2; the second 5
  // is not greater, so the answer is 2. A line of NaNs keeps index 0.
  if constexpr (std::is_floating_point_v<In>) {
    if (std::isnan(a)) {
      return false;
    }
    if (std::isnan(best)) {
      return true;
    }
  }
  return a > best;
}

/// Starts a node for the scope, when there is a profile.
class ProfileNode {
 public:
  ProfileNode(ReduceProfile* profile, ReduceProfile::eNode node) : profile_(profile), node_(node) {
    if (profile_ != nullptr) {
      profile_->Start(node_);
    }
  }
  // Stopping in the destructor closes the node on every return path, inner scopes first.
  ~ProfileNode() {
    if (profile_ != nullptr) {
      profile_->Stop(node_);
    }
  }
  ProfileNode(const ProfileNode&) = delete;
  ProfileNode& operator=(const ProfileNode&) = delete;

 private:
  ReduceProfile* profile_;
  ReduceProfile::eNode node_;
};

template <typename In, typename Out>
int ArgmaxOp(const CPemvoTensor& input, const CPemvoTensor& output, uint32_t axis,
             ReduceProfile* profile) {
  const ProfileNode operation(profile, ReduceProfile::kOperation);
  const auto& in = input.shape;
  const auto& out = output.shape;
  if (axis >= kMaxAxes || out.dims < 1 || out.dims > kMaxAxes || in.dims > kMaxAxes) {
    VRM_LOG_ERROR("Invalid axes");
    return -1;
  }
  if (sizeof(In) == 4 && in.strides[axis] % 4 != 0) {
    VRM_LOG_ERROR("reduce stride not a multiple of base type size");
    return -1;
  }
  if (axis >= out.dims) {
    VRM_LOG_ERROR("axes < outputDim");
    return -1;
  }
  // An output with an empty axis has no position to write. The walk below would never wrap past
  // an empty inner axis, so it is not started.
  for (uint32_t k = 0; k < out.dims; ++k) {
    if (out.sizes[k] == 0) {
      return 0;
    }
  }
  const uint32_t n = in.sizes[axis];
  const uint32_t s = in.strides[axis];
  TensorIterator walker(output.data, out);
  // The address the walker reaches when its last axis has run out, since next() never wraps that
  // axis. With sizes {2, 3} and strides {4, 16} the walk visits offsets 0, 4, 16, 20, 32, 36 and
  // stops at 3 * 16 = 48.
  const uint64_t end = output.data + uint64_t{out.sizes[out.dims - 1]} * out.strides[out.dims - 1];
  TensorIterator line(input.data, in);
  const ProfileNode walk(profile, ReduceProfile::kOutputWalk);
  while (walker.address() != end) {
    TensorIndex index;
    std::memcpy(index, walker.index(), sizeof index);
    // The scan must begin at the line's first element. An output longer than 1 along this axis
    // therefore gets the same answer at each position on it.
    index[axis] = 0;
    line.set(index);
    // The first true maximum: the line's own first element starts the scan.
    uint32_t best = 0;
    // An empty line loads nothing and yields index 0.
    if (n != 0) {
      const ProfileNode scan(profile, ReduceProfile::kLineScan);
      In value = Load<In>(line.address());
      for (uint32_t i = 1; i < n; ++i) {
        const In candidate = Load<In>(line.address() + uint64_t{i} * s);
        if (Better(candidate, value)) {
          value = candidate;
          best = i;
        }
      }
    }
    // In the float pair the index itself is stored as a float, exact up to 2^24.
    Store<Out>(walker.address(), static_cast<Out>(best));
    walker.next();
  }
  return 0;
}

}  // namespace

TensorIterator::TensorIterator(uint64_t data, const sCPemvoCmdProgramTensorShapeType& shape)
    : base_(data), current_(data), shape_(shape) {}

void TensorIterator::next() {
  const uint32_t d = shape_.dims;
  if (d == 0) {
    return;
  }
  current_ += shape_.strides[0];
  ++index_[0];
  for (uint32_t k = 0; index_[k] == shape_.sizes[k] && k + 1 < d; ++k) {
    index_[k] = 0;
    ++index_[k + 1];
    // Takes back the finished axis's whole extent and adds one step of the next. With strides {4,
    // 16} and size 2, offset 8 becomes 8 + 16 - 8 = 16. If the next stride is smaller than the
    // extent, the unsigned difference wraps and the addition still lands correctly.
    current_ += shape_.strides[k + 1] - uint64_t{shape_.strides[k]} * shape_.sizes[k];
  }
}

bool TensorIterator::set(const TensorIndex& index) {
  // Checked before index_ is touched, so a refused call leaves the position unchanged.
  if (shape_.dims > kMaxAxes) {
    VRM_LOG_ERROR("i < (16)");
    return false;
  }
  std::memcpy(index_, index, sizeof index_);
  uint32_t offset = 0;  // 32-bit arithmetic, as the engine's addresses
  for (uint32_t k = 0; k < shape_.dims; ++k) {
    offset += index_[k] * shape_.strides[k];
  }
  current_ = base_ + offset;
  return true;
}

int ReduceCompute(const sReduceConfig& config) {
  if (config.numTensors != 2) {
    VRM_LOG_ERROR("req.numTensors == 2");
    return -1;
  }
  if (config.params == nullptr || config.params->axisCount != 1) {
    VRM_LOG_ERROR("Reduce operaation only on 1 axes");
    return -1;
  }
  const CPemvoTensor& input = config.tensors[0];
  const CPemvoTensor& output = config.tensors[1];
  const uint32_t axis = config.params->axes[0];
  if (axis >= input.shape.dims) {
    VRM_LOG_ERROR("Invalid axes");
    return -1;
  }
  if (input.shape.dims != output.shape.dims) {
    VRM_LOG_ERROR("input/output dimension should be equal");
    return -1;
  }
  // The types must match as a pair: signed bytes with a float output are refused, though each type
  // occurs in a supported pair.
  const auto pair = [&](uint16_t in, uint16_t out) {
    return input.type == in && output.type == out;
  };
  if (pair(kElementS8, kElementU32)) {
    return ArgmaxOp<int8_t, uint32_t>(input, output, axis, config.profile);
  }
  if (pair(kElementU8, kElementU32)) {
    return ArgmaxOp<uint8_t, uint32_t>(input, output, axis, config.profile);
  }
  if (pair(kElementU32, kElementU32)) {
    return ArgmaxOp<uint32_t, uint32_t>(input, output, axis, config.profile);
  }
  if (pair(kElementF32, kElementF32)) {
    return ArgmaxOp<float, float>(input, output, axis, config.profile);
  }
  VRM_LOG_ERROR("unsuppoorted reduce data types");
  return -1;
}

}  // namespace tensa::swe
