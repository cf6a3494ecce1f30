// Collects what the library prints while it lives.

#pragma once

#include <cstdarg>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "vrm/log/CLogger.h"

namespace irisk::PDAF::testing {

// Hands Append to a vrm::CLogger and gathers what arrives in one static string. Each construction
// empties that string, so a second capture also wipes what a reference from an earlier Text()
// shows.
class LogCapture {
 public:
  LogCapture() : logger_(&Append, &std::vsnprintf) { text() = {}; }

  const std::string& Text() const { return text(); }

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(text());
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line);
    }
    return lines;
  }

 private:
  static std::string& text() {
    static std::string t;
    return t;
  }

  static int Append(const char* format, va_list arguments) {
    // Longer output is cut to 511 characters, though the returned count is still the uncut length.
    char line[512];
    const int n = std::vsnprintf(line, sizeof line, format, arguments);
    text() += line;
    return n;
  }

  vrm::CLogger logger_;
};

}  // namespace irisk::PDAF::testing
