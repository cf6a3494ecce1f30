// Logs the fields of a record for the host's `verbose` word, one call of the logger for each.
#pragma once

#include <cstdint>
#include <initializer_list>

/// A field, labelled with its own name.
#define DUMP_FIELD(record, field) \
  { #field, (record).field }
/// An element, labelled with the name of its array.
#define DUMP_ELEMENT(record, array, index) \
  { #array, (record).array[index] }

namespace vexo {

class CDump {
 public:
  struct sField {
    sField(const char* label, auto value) : label(label), value(static_cast<int32_t>(value)) {}

    const char* label;
    int32_t value;
  };

  /// A line is prefix, label, separator, value and ending.
  constexpr CDump(const char* prefix, const char* separator, const char* ending)
      : prefix_(prefix), separator_(separator), ending_(ending) {}

  /// The same style under another prefix.
  constexpr CDump Under(const char* prefix) const { return {prefix, separator_, ending_}; }

  void Heading(const char* text) const;
  void Fields(std::initializer_list<sField> fields) const;
  /// Element `index` of several arrays.
  void Elements(uint32_t index, std::initializer_list<sField> fields) const;

 private:
  const char* prefix_;
  const char* separator_;
  const char* ending_;
};

}  // namespace vexo
