// The reduce operator: the index of the first true maximum along an axis, for each element type.

#include "tensa/swe/reduce.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/address.h"
#include "vrm/testing/CNativeRig.h"

namespace tensa::swe {
namespace {

template <typename T>
CPemvoTensor Tensor(T* data, uint16_t type, std::initializer_list<uint32_t> sizes,
                    std::initializer_list<uint32_t> strides) {
  CPemvoTensor tensor{};
  tensor.data = base::ToAddress(data);
  tensor.type = type;
  tensor.shape.dims = static_cast<uint32_t>(sizes.size());
  std::copy(sizes.begin(), sizes.end(), tensor.shape.sizes);
  std::copy(strides.begin(), strides.end(), tensor.shape.strides);
  return tensor;
}

template <typename In, typename Out>
Out Argmax(std::vector<In> line, uint16_t inType, uint16_t outType) {
  Out result = 99;
  const sReduceParams params{1, {0}};
  const sReduceConfig config{
      2,
      &params,
      {Tensor(line.data(), inType, {static_cast<uint32_t>(line.size())}, {sizeof(In)}),
       Tensor(&result, outType, {1}, {sizeof(Out)})}};
  EXPECT_EQ(ReduceCompute(config), 0);
  return result;
}

TEST(TensaReduce, FindsTheFirstTrueMaximumOfEachType) {
  vrm::CNativeRig rig;
  // An all-negative line has its maximum too, not index 0.
  EXPECT_EQ((Argmax<int8_t, uint32_t>({-5, -1, -3}, kElementS8, kElementU32)), 1u);
  EXPECT_EQ((Argmax<int8_t, uint32_t>({-5, 3, 3}, kElementS8, kElementU32)), 1u);
  EXPECT_EQ((Argmax<uint8_t, uint32_t>({0, 0, 0}, kElementU8, kElementU32)), 0u);
  EXPECT_EQ((Argmax<uint8_t, uint32_t>({2, 7, 7}, kElementU8, kElementU32)), 1u);
  EXPECT_EQ((Argmax<uint32_t, uint32_t>({1, 0xFFFFFFFF, 3}, kElementU32, kElementU32)), 1u);
  EXPECT_EQ((Argmax<float, float>({-1.0f, -0.5f}, kElementF32, kElementF32)), 1.0f);
  EXPECT_EQ((Argmax<float, float>({0.5f, NAN, 2.0f}, kElementF32, kElementF32)), 2.0f);
  EXPECT_EQ((Argmax<float, float>({NAN, 0.25f, NAN}, kElementF32, kElementF32)), 1.0f);
}

TEST(TensaReduce, ReducesEachRowOfAStridedTensor) {
  vrm::CNativeRig rig;
  // Shape (4, 3), axis 0 innermost: reduced along axis 1, one index per position of axis 0.
  uint8_t data[3][4] = {{1, 9, 3, 4}, {5, 2, 7, 4}, {2, 2, 8, 9}};
  uint32_t out[4] = {77, 77, 77, 77};
  const sReduceParams params{1, {1}};
  const sReduceConfig config{
      2,
      &params,
      {Tensor(&data[0][0], kElementU8, {4, 3}, {1, 4}), Tensor(out, kElementU32, {4, 1}, {4, 16})}};
  ASSERT_EQ(ReduceCompute(config), 0);
  EXPECT_EQ(out[0], 1u);
  EXPECT_EQ(out[1], 0u);
  EXPECT_EQ(out[2], 2u);
  EXPECT_EQ(out[3], 2u);
}

TEST(TensaReduce, MarksTheOperationTheWalkAndEachLineScan) {
  vrm::CNativeRig rig;
  struct Recorder final : ReduceProfile {
    void Start(eNode node) override { marks += static_cast<char>('A' + node); }
    void Stop(eNode node) override { marks += static_cast<char>('a' + node); }
    std::string marks;
  } recorder;
  uint8_t data[2][3] = {{1, 9, 3}, {5, 2, 7}};
  uint32_t out[3] = {};
  const sReduceParams params{1, {1}};
  const sReduceConfig config{
      2,
      &params,
      {Tensor(&data[0][0], kElementU8, {3, 2}, {1, 3}), Tensor(out, kElementU32, {3, 1}, {4, 12})},
      &recorder};
  ASSERT_EQ(ReduceCompute(config), 0);
  // Operation and walk around three scans, one per output position; ended in reverse order.
  EXPECT_EQ(recorder.marks, "ABCcCcCcba");
  EXPECT_EQ(out[0], 1u);
  EXPECT_EQ(out[2], 1u);
}

TEST(TensaReduce, EmptyAxesAndBadRequests) {
  vrm::CNativeRig rig;
  uint8_t data[4] = {};
  uint32_t out[2] = {5, 5};
  const sReduceParams params{1, {1}};
  // A size-0 axis writes 0 at each position; an output of size 0 writes nothing.
  sReduceConfig config{
      2,
      &params,
      {Tensor(data, kElementU8, {2, 0}, {1, 2}), Tensor(out, kElementU32, {2, 1}, {4, 8})}};
  ASSERT_EQ(ReduceCompute(config), 0);
  EXPECT_EQ(out[0], 0u);
  EXPECT_EQ(out[1], 0u);
  out[0] = 5;
  config.tensors[1] = Tensor(out, kElementU32, {0, 1}, {4, 8});
  config.tensors[0] = Tensor(data, kElementU8, {0, 2}, {1, 2});
  const sReduceParams first{1, {0}};
  config.params = &first;
  config.tensors[1].shape.dims = 1;
  config.tensors[0].shape.dims = 1;
  ASSERT_EQ(ReduceCompute(config), 0);
  EXPECT_EQ(out[0], 5u);
  // Nor does one whose inner axis is empty under a top axis of two.
  config.tensors[1] = Tensor(out, kElementU32, {0, 2}, {4, 4});
  config.tensors[0] = Tensor(data, kElementU8, {0, 2}, {1, 2});
  ASSERT_EQ(ReduceCompute(config), 0);
  EXPECT_EQ(out[0], 5u);

  struct Bad {
    sReduceConfig config;
    const char* message;
  };
  const sReduceParams two{2, {0, 1}};
  const sReduceParams far{1, {3}};
  const Bad kBad[] = {
      {{1, &params, {}}, "req.numTensors == 2"},
      {{2,
        &two,
        {Tensor(data, kElementU8, {2, 2}, {1, 2}), Tensor(out, kElementU32, {1, 2}, {4, 4})}},
       "only on 1 axes"},
      {{2,
        &far,
        {Tensor(data, kElementU8, {2, 2}, {1, 2}), Tensor(out, kElementU32, {1, 2}, {4, 4})}},
       "Invalid axes"},
      {{2, &params, {Tensor(data, kElementU8, {2, 2}, {1, 2}), Tensor(out, kElementU32, {2}, {4})}},
       "dimension should be equal"},
      {{2,
        &params,
        {Tensor(data, kElementU8, {2, 2}, {1, 2}), Tensor(out, kElementF32, {2, 1}, {4, 8})}},
       "unsuppoorted reduce data types"},
      {{2,
        &params,
        {Tensor(data, kElementU32, {1, 2}, {4, 2}), Tensor(out, kElementU32, {1, 1}, {4, 4})}},
       "not a multiple of base type size"},
  };
  for (const Bad& bad : kBad) {
    EXPECT_EQ(ReduceCompute(bad.config), -1) << bad.message;
    EXPECT_NE(vrm::CNativeRig::LogTake().find(bad.message), std::string::npos) << bad.message;
  }
}

}  // namespace
}  // namespace tensa::swe
