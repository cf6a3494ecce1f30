/*
 * Holds the part of a register image that does not depend on the chip generation: the bank number,
 * the live flag and a write check that works through the virtual register accessors.
 */
#include "irisk/engine/CIspHWRegConfig.h"

#include "vrm/log/CLogger.h"

namespace irisk {

CIspHWRegConfig::CIspHWRegConfig(const char* name, vrm::CObject* parent, uint32_t bank,
                                 uint32_t live)
    : vrm::CObject(name, parent), live_(live), bank_(bank) {}

bool CIspHWRegConfig::VerifyRegValue(uint32_t offset, uint32_t value) {
  if (IsMemConfigReg(offset)) {
    WriteRegValue(offset, value);
  }
  uint32_t read = 0;
  ReadRegValue(offset, read);
  if (read != value) {
    vrm::CLogger::Print("offset 0x%x : curValue 0x%x inputValue 0x%x\n", offset, read, value);
  }
  return read == value;
}

}  // namespace irisk
