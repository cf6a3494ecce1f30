// What the whole-image tests of camera modules take from the bench's image writer: any field of
// its record of one of its named images, and the serial text that a sensor builds from the build
// information that such an image holds.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "sim/boards/irisk/board_file.h"
#include "sim/host/shell/shell.h"

namespace sim {

/// What the writer's record of `fixture` holds at `path` (Python's subscripts into the record's
/// JSON, such as ["sections"]["serial"]["string"]), as text; none when the writer fails.
inline std::optional<std::string> WriterRecordField(const std::string& fixture,
                                                    const std::string& path) {
  const std::string record = ::testing::TempDir() + fixture + ".field.json";
  if (std::system(ImageWriterCommand("fixture " + fixture + " --record " + record).c_str()) != 0) {
    return std::nullopt;
  }
  const ShellRun run = RunShell("/usr/bin/python3 -c 'import json; print(json.load(open(\"" +
                                record + "\"))" + path + ")'");
  std::remove(record.c_str());
  if (run.status != 0 || run.lines.empty()) {
    return std::nullopt;
  }
  return run.lines.front();
}

/// What the getter `name` gives in the writer's record of `fixture`, a whole number.
inline std::optional<uint64_t> WriterGetter(const std::string& fixture, const std::string& name) {
  const std::optional<std::string> text =
      WriterRecordField(fixture, "[\"getters\"][\"" + name + "\"]");
  if (!text) {
    return std::nullopt;
  }
  return std::stoull(*text);
}

/// The module serial text that a sensor builds from its image's three build-information numbers
/// (six, five and six base-34 digits, most significant first), written here from the layout's
/// rule: a digit past the alphabet, which a number too large for its digits leaves in front, shows
/// as '?'.
inline std::string SerialTextOf(uint64_t first, uint64_t second, uint64_t third) {
  static constexpr char kAlphabet[] = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";
  std::string text;
  for (const auto& [value, digits] : {std::pair{first, 6}, {second, 5}, {third, 6}}) {
    uint64_t divisor = 1;
    for (int i = 1; i < digits; ++i) {
      divisor *= 34;
    }
    uint64_t rest = value;
    for (; divisor != 0; divisor /= 34) {
      const uint64_t digit = rest / divisor;
      rest %= divisor;
      text += digit < 34 ? kAlphabet[digit] : '?';
    }
  }
  return text;
}

}  // namespace sim
