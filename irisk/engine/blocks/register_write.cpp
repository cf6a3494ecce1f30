// Register writes of the block drivers.

#include "irisk/engine/blocks/register_write.h"

#include "base/bytes.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"

namespace irisk::blocks {

// Most of a frame's accesses are to plain registers of a shadow, which take a load or a store of
// the word; the rest go through the image's own access.

uint32_t RegRead(CIspHWRegConfigWexa& config, uint32_t offset) {
  if (const uint8_t* word = config.PlainShadowWord(offset)) {
    return base::LoadUnaligned<uint32_t>(word);
  }
  uint32_t value = 0;
  config.ReadRegValue(offset, value);
  return value;
}

void RegWrite(CIspHWRegConfigWexa& config, uint32_t offset, uint32_t value) {
  if (uint8_t* word = config.PlainShadowWord(offset)) {
    base::StoreUnaligned(word, value);
  } else {
    config.WriteRegValue(offset, value);
  }
  config.WriteWindowWiden(offset);
}

void RegWrites(CIspHWRegConfigWexa& config, uint32_t offset, const uint32_t* values,
               uint32_t count) {
  config.WriteRegValues(offset, values, count);
}

void RegModify(CIspHWRegConfigWexa& config, uint32_t offset, uint32_t keep, uint32_t bits) {
  if (uint8_t* word = config.PlainShadowWord(offset)) {
    base::StoreUnaligned(word, (base::LoadUnaligned<uint32_t>(word) & keep) | bits);
    config.WriteWindowWiden(offset);
    return;
  }
  RegWrite(config, offset, (RegRead(config, offset) & keep) | bits);
}

uint32_t* SubBlockOf(CIspHWRegConfigWexa& config, uint32_t offset) {
  uint8_t* space = config.RegisterSpace();
  return space == nullptr ? nullptr : reinterpret_cast<uint32_t*>(space + offset);
}

void CSubBlock::SubBlockWindowWiden(CIspHWRegConfigWexa& config, const uint32_t* word) {
  const uint8_t* space = config.RegisterSpace();
  if (space != nullptr) {
    config.WriteWindowWiden(static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(word) - space));
  }
}

}  // namespace irisk::blocks
