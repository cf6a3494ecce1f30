// How an image adds itself to fwsim. In a LINK_WHOLE module sim/cli/<image>:
//
//     class Loopback : public Scenario {
//       void Declare(Options& options) override { options.InputFile("--input", input_, "..."); }
//       void Run(Chip& chip) override { ... }
//       std::string input_;
//     };
//     const RegisterImage kImage("dravo", "peripheral DMA", "loopback");
//     const RegisterScenario kLoopback("dravo", "loopback", "play a file and record it",
//     Make<Loopback>); const RegisterBenchmark kStream("dravo.stream", [](Chip& chip) { return ...;
//     });
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/core/chip.h"

namespace sim::cli {

/// A scenario's options. Each variable holds its default, and outlives the parsing.
class Options {
 public:
  virtual void Flag(const char* name, bool& value, const char* help) = 0;
  virtual void Integer(const char* name, int64_t& value, int64_t least, int64_t most,
                       const char* help) = 0;
  virtual void Number(const char* name, double& value, double least, double most,
                      const char* help) = 0;
  virtual void Choice(const char* name, std::string& value, std::vector<std::string> choices,
                      const char* help) = 0;
  /// Integers given as one comma-separated word, each in the range.
  virtual void IntegerList(const char* name, std::vector<int64_t>& values, int64_t least,
                           int64_t most, const char* help) = 0;
  /// Any word but an empty or blank one; the scenario checks the rest.
  virtual void Text(const char* name, std::string& value, const char* help) = 0;
  virtual void InputFile(const char* name, std::string& path, const char* help) = 0;
  /// Write it through sim::OutputFile.
  virtual void OutputFile(const char* name, std::string& path, const char* help) = 0;
  /// A directory that exists, for files written through sim::OutputFile.
  virtual void OutputDirectory(const char* name, std::string& path, const char* help) = 0;
  /// Makes an option that has been declared compulsory.
  virtual void Require(const char* name) = 0;

 protected:
  ~Options() = default;
};

class Scenario {
 public:
  virtual ~Scenario() = default;

  virtual void Declare(Options& /*options*/) {}
  /// Prints the result on stdout, or calls Fail. The firmware's log goes to stderr by itself.
  virtual void Run(Chip& chip) = 0;
};

using ScenarioFactory = std::function<std::unique_ptr<Scenario>()>;

template <typename Concrete>
std::unique_ptr<Scenario> Make() {
  return std::make_unique<Concrete>();
}

struct RegisterImage {
  /// `tour` is the scenario, with any options, whose last line `make run` shows.
  RegisterImage(const char* name, const char* summary, const char* tour);
};

struct RegisterScenario {
  RegisterScenario(const char* image, const char* name, const char* summary, ScenarioFactory make);
  /// For one without options.
  RegisterScenario(const char* image, const char* name, const char* summary, void (*run)(Chip&));
};

struct RegisterBenchmark {
  /// Each figure is measured on a fresh chip.
  RegisterBenchmark(const char* name, std::function<double(Chip&)> measure);
};

/// Shows how far a long run has got, if stderr is a terminal.
class Progress {
 public:
  Progress(std::string label, double total);
  ~Progress();

  void Update(double done);

 private:
  std::string label_;
  double total_;
  int shown_percent_ = -1;
};

}  // namespace sim::cli
