// A channel's register shadow for the colour, multi-scale, vision and fusion drivers' tests.

#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "irisk/engine/tests/register_image_fixture.h"

namespace irisk {

class ColourBlocks : public RegisterImage {
 public:
  uint32_t Word(uint32_t offset) { return Read(shadow_, offset); }
  void Poke(uint32_t offset, uint32_t value) { shadow_.WriteRegValue(offset, value); }
  const uint32_t* Table(uint32_t table, uint32_t copy = 1) {
    return ShadowCopy(shadow_, table, copy);
  }

  CIspHWRegConfigWexa& shadow_ = NewShadow("ColourShadow");
};

}  // namespace irisk
