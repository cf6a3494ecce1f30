/*
 * Prints labelled integers in the style given to the constructor, one logger call per value.
 */
#include "vexo/codec/CDump.h"

#include "vrm/log/CLogger.h"

namespace vexo {

void CDump::Heading(const char* text) const { vrm::CLogger::Print("%s%s", text, ending_); }

void CDump::Fields(std::initializer_list<sField> fields) const {
  for (const sField& field : fields) {
    vrm::CLogger::Print("%s%s%s%d%s", prefix_, field.label, separator_, field.value, ending_);
  }
}

void CDump::Elements(uint32_t index, std::initializer_list<sField> fields) const {
  for (const sField& field : fields) {
    // With an empty prefix and "=" as separator, element 2 of qp holding 7 prints as qp[2]=7.
    vrm::CLogger::Print("%s%s[%d]%s%d%s", prefix_, field.label, index, separator_, field.value,
                        ending_);
  }
}

}  // namespace vexo
