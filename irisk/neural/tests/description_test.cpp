// What irisk takes from a description that tensa wrote: the checks that keep its indexes inside
// irisk's arrays and its calls inside eight buffers, and the largest buffer of each kind.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "irisk/neural/tensa_model.h"

namespace irisk {
namespace {

/// Two procedures: 0 with an input of 65536 and an output of 4096 bytes, 1 with a scratch of kind
/// 2 of 9000 and an output of 20000 bytes.
std::unique_ptr<sTensaProgramDescription2> TwoProcedures() {
  auto description = std::make_unique<sTensaProgramDescription2>();
  description->numProcedures = 2;
  const auto set = [&](uint32_t p, uint32_t b, uint32_t kind, uint64_t size) {
    description->procedures[p].buffers[b].type = kind;
    description->procedures[p].buffers[b].size = size;
    description->procedures[p].numIoBuffers =
        std::max(description->procedures[p].numIoBuffers, b + 1);
  };
  set(0, 0, 0, 65536);
  set(0, 1, 1, 4096);
  set(1, 0, 2, 9000);
  set(1, 1, 1, 20000);
  return description;
}

TEST(TensaDescription, OnlyWhatStaysInsideIrisksArraysAndCallsIsUsable) {
  struct Case {
    const char* what;
    std::function<void(sTensaProgramDescription2&)> spoil;
    uint32_t called;
    bool usable;
  };
  const Case cases[] = {
      {"as tensa wrote it", [](sTensaProgramDescription2&) {}, 0b11, true},
      {"17 procedures", [](sTensaProgramDescription2& d) { d.numProcedures = 17; }, 0b1, false},
      {"65 buffers in a procedure not called",
       [](sTensaProgramDescription2& d) { d.procedures[1].numIoBuffers = 65; }, 0b1, false},
      {"a buffer of kind 7 in a procedure not called",
       [](sTensaProgramDescription2& d) { d.procedures[1].buffers[0].type = 7; }, 0b1, false},
      {"kind 5", [](sTensaProgramDescription2& d) { d.procedures[1].buffers[0].type = 5; }, 0b1,
       true},
      {"eight I/O buffers in the called procedure",
       [](sTensaProgramDescription2& d) { d.procedures[0].numIoBuffers = 8; }, 0b1, false},
      {"eight I/O buffers in one not called",
       [](sTensaProgramDescription2& d) { d.procedures[1].numIoBuffers = 8; }, 0b1, true},
      {"seven I/O buffers in the called procedure",
       [](sTensaProgramDescription2& d) { d.procedures[0].numIoBuffers = 7; }, 0b1, true},
      {"a called procedure beyond the description", [](sTensaProgramDescription2&) {}, 0b100,
       false},
      {"no procedures, none called", [](sTensaProgramDescription2& d) { d.numProcedures = 0; }, 0,
       true},
  };
  for (const Case& c : cases) {
    auto description = TwoProcedures();
    c.spoil(*description);
    EXPECT_EQ(TensaDescriptionUsable(*description, c.called), c.usable) << c.what;
  }
}

TEST(TensaDescription, TheLargestBufferOfEachKindOverAllProceduresIsNoted) {
  auto model = std::make_unique<CTensaModelInfo>();
  const auto description = TwoProcedures();
  InfoProgramDesc(*description, *model, 0);
  EXPECT_EQ(model->maxIoSize0, 65536u);
  EXPECT_EQ(model->maxIoSize1, 20000u);
  EXPECT_EQ(model->maxIoSize2, 9000u);

  // Past the arrays nothing is read, and an unknown kind counts for none.
  description->numProcedures = 99;
  description->procedures[0].buffers[0].type = 6;
  InfoProgramDesc(*description, *model, 50);
  EXPECT_EQ(model->maxIoSize0, 0u);
  EXPECT_EQ(model->maxIoSize1, 20000u);
}

}  // namespace
}  // namespace irisk
