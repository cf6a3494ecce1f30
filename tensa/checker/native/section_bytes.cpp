#include "base/address.h"
#include "tensa/checker/checker.h"

namespace tensa {

// Natively the tests' sections lie in the process's own memory.
const uint8_t* SectionBytes(const sCPemvoBufferDescriptor& section) {
  return base::ToPointer<const uint8_t>(section.buffer);
}

}  // namespace tensa
