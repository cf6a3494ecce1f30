// The dot product's order of additions, shown by sums whose result depends on it, and the sort
// judged against the standard library's stable sort.

#include "irisk/scene/kernels/bm_vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace irisk {
namespace {

TEST(BmVector, DotProductAddsLanesThenTheTail) {
  const std::vector<float> ones(8, 1.0f);
  struct Case {
    std::vector<float> a;
    float expected;
  };
  const Case cases[] = {
      {{}, 0.0f},
      {{2, 3}, 5.0f},
      // Lanes 1e8, 1, -1e8, 1 combine as (1e8 - 1e8) + (1 + 1) = 2, and the fifth product comes
      // after: 3. Summed left to right in floats the same numbers give 2.
      {{1e8f, 1, -1e8f, 1, 1}, 3.0f},
      {{1, 1, 1, 1, 1, 1, 1, 1}, 8.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bmVectorDotCore(c.a.data(), ones.data(), static_cast<uint32_t>(c.a.size())),
              c.expected);
  }
}

int ByFirstByte(const void* a, const void* b) {
  return *static_cast<const uint8_t*>(a) > *static_cast<const uint8_t*>(b) ? 1 : 0;
}

TEST(BmVector, SortOrdersTheWorkedExample) {
  uint8_t keys[7] = {3, 1, 2, 3, 0, 2, 1};
  ASSERT_EQ(bmHeapsort(keys, 7, 1, ByFirstByte), 0);
  const uint8_t sorted[7] = {0, 1, 1, 2, 2, 3, 3};
  EXPECT_TRUE(std::equal(keys, keys + 7, sorted));
}

TEST(BmVector, SortRefusesElementsWithoutSize) {
  uint8_t keys[3] = {3, 2, 1};
  EXPECT_EQ(bmHeapsort(keys, 3, 0, ByFirstByte), -1);
  EXPECT_EQ(keys[0], 3);
}

// Elements of `size` bytes: a key byte, then a tag that must stay with its key.
std::vector<uint8_t> Elements(uint32_t count, uint32_t size, uint32_t keys, std::mt19937& random) {
  std::vector<uint8_t> bytes(count * size);
  for (uint32_t i = 0; i < count; ++i) {
    bytes[i * size] = static_cast<uint8_t>(random() % keys);
    for (uint32_t b = 1; b < size; ++b)
      bytes[i * size + b] = static_cast<uint8_t>(i * 7 + b);
  }
  return bytes;
}

TEST(BmVector, SortKeepsEachElementWholeAtEverySize) {
  std::mt19937 random(3);
  for (uint32_t size : {1u, 2u, 4u, 6u, 40u, 84u}) {
    for (uint32_t count : {0u, 1u, 2u, 5u, 6u, 7u, 8u, 13u, 64u, 101u}) {
      auto bytes = Elements(count, size, 5, random);
      std::vector<std::vector<uint8_t>> expected;
      for (uint32_t i = 0; i < count; ++i) {
        expected.emplace_back(bytes.begin() + i * size, bytes.begin() + (i + 1) * size);
      }
      std::stable_sort(expected.begin(), expected.end(),
                       [](const auto& a, const auto& b) { return a[0] < b[0]; });
      ASSERT_EQ(bmHeapsort(bytes.data(), count, size, ByFirstByte), 0);
      std::vector<std::vector<uint8_t>> got;
      for (uint32_t i = 0; i < count; ++i) {
        got.emplace_back(bytes.begin() + i * size, bytes.begin() + (i + 1) * size);
      }
      if (count < 7) {
        EXPECT_EQ(got, expected) << "stable below seven: size " << size << ", count " << count;
        continue;
      }
      // From seven on equal keys may change places, but every element stays whole.
      for (uint32_t i = 0; i < count; ++i) {
        ASSERT_EQ(got[i][0], expected[i][0]) << size << " " << count << " at " << i;
      }
      std::sort(got.begin(), got.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(got, expected) << size << " " << count;
    }
  }
}

}  // namespace
}  // namespace irisk
