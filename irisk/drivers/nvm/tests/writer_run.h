// Running the bench's image writer (sim/tools/nvmwriter) from a parser test: the writer builds an
// image and the record that a reader must make of it, and later judges the reader's answers,
// given back as JSON of the record's shape.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "vrm/testing/CNativeRig.h"

namespace irisk::testing {

/// The checkout that this test program was built in: it lies in build/<flavour>/.
inline std::filesystem::path Checkout() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path();
}

inline std::string WriterCommand(const std::string& arguments) {
  return fmt::format("/usr/bin/python3 {} {}",
                     (Checkout() / "sim/tools/nvmwriter/nvmwriter.py").string(), arguments);
}

/// Runs the writer with `arguments`; its exit status.
inline int Writer(const std::string& arguments) {
  return std::system(WriterCommand(arguments).c_str());
}

/// The numbers that the writer prints, one a line.
inline std::vector<uint32_t> WriterNumbers(const std::string& arguments) {
  std::vector<uint32_t> numbers;
  FILE* pipe = popen(WriterCommand(arguments).c_str(), "r");
  if (pipe == nullptr) {
    return numbers;
  }
  unsigned number = 0;
  while (std::fscanf(pipe, "%u", &number) == 1) {
    numbers.push_back(number);
  }
  pclose(pipe);
  return numbers;
}

inline bool HaveWriter() {
  return std::system("/usr/bin/python3 -c 'import struct' 2>/dev/null") == 0;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

/// A number as the writer's records hold it: in full, and infinities and NaN by name.
inline std::string Number(double value) {
  if (std::isnan(value)) {
    return "\"nan\"";
  }
  if (std::isinf(value)) {
    return value > 0 ? "\"inf\"" : "\"-inf\"";
  }
  return fmt::format("{}", value);
}

inline std::string Hex(const uint8_t* bytes, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += fmt::format("{:02x}", bytes[i]);
  }
  return text;
}

/// An exact-size copy of `length` bytes of `made`, so that a read past them reaches no other bytes.
inline std::unique_ptr<uint8_t[]> ExactCopy(const std::vector<uint8_t>& made, size_t length) {
  auto image = std::make_unique<uint8_t[]>(length);
  std::copy(made.begin(), made.begin() + static_cast<ptrdiff_t>(length), image.get());
  return image;
}

/// Has the writer make `fixture`; its image's bytes, and where its record lies.
inline std::vector<uint8_t> WriterFixture(const std::string& fixture, std::string* record_path) {
  const std::string image_path = fmt::format("{}{}.bin", ::testing::TempDir(), fixture);
  *record_path = fmt::format("{}{}.json", ::testing::TempDir(), fixture);
  if (Writer(fmt::format("fixture {} --image {} --record {}", fixture, image_path, *record_path)) !=
      0) {
    return {};
  }
  return ReadBytes(image_path);
}

/// Has the writer judge `answers` against the record at `record_path`; its exit status.
inline int WriterJudges(const std::string& record_path, const std::string& name,
                        const std::string& answers) {
  const std::string answers_path = fmt::format("{}{}_answers.json", ::testing::TempDir(), name);
  {
    std::ofstream out(answers_path);
    out << answers;
  }
  return Writer(fmt::format("compare {} {}", record_path, answers_path));
}

/// A test that runs the writer: skipped where there is no python3, on a rig whose log it clears.
class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveWriter()) {
      GTEST_SKIP() << "no /usr/bin/python3";
    }
    vrm::CNativeRig::LogTake();
  }
  vrm::CNativeRig rig_;
};

}  // namespace irisk::testing
