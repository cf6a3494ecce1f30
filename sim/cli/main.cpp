// fwsim: shows each image at work. The only file that includes CLI11, which is slow to compile.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "base/build_stamp.h"
#include "sim/cli/profile_report.h"
#include "sim/cli/registry.h"
#include "sim/core/files.h"
#include "sim/core/profiler.h"

namespace sim::cli {
namespace {

// For a scenario that threw, or a result that could not be written.
constexpr int kRunFailed = 1;
// For a command line that was refused or that names nothing to run.
constexpr int kBadUsage = 2;

// Passes a scenario's declarations on to one CLI11 command. CLI11 keeps references to the values
// and fills them in while parsing, so they must outlive the parse; this object need not, as its
// checks copy their limits. A check accepts a word by returning an empty string and refuses it by
// returning the message.
class CommandOptions final : public Options {
 public:
  explicit CommandOptions(CLI::App& command) : command_(command) {}

  void Flag(const char* name, bool& value, const char* help) override {
    command_.add_flag(name, value, help);
  }
  // The value held at this moment is the default that --help shows, so a scenario must set it
  // before Declare.
  void Integer(const char* name, int64_t& value, int64_t least, int64_t most,
               const char* help) override {
    command_.add_option(name, value, help)
        ->check(WholeNumber(least, most), fmt::format("{} to {}", least, most))
        ->capture_default_str();
  }
  void Number(const char* name, double& value, double least, double most,
              const char* help) override {
    // Written so that NaN, which CLI::Range lets through, is refused.
    const auto in_range = [=](const std::string& text) {
      const double number = std::strtod(text.c_str(), nullptr);
      // Every comparison with NaN is false, so NaN ends in the message. With limits 1 and 3600,
      // "0.5" gives "0.5 is not between 1 and 3600".
      return number >= least && number <= most
                 ? std::string()
                 : fmt::format("{} is not between {:g} and {:g}", text, least, most);
    };
    command_.add_option(name, value, help)
        ->check(in_range, fmt::format("{:g} to {:g}", least, most))
        ->capture_default_str();
  }
  void Choice(const char* name, std::string& value, std::vector<std::string> choices,
              const char* help) override {
    command_.add_option(name, value, help)->check(CLI::IsMember(choices))->capture_default_str();
  }
  void IntegerList(const char* name, std::vector<int64_t>& values, int64_t least, int64_t most,
                   const char* help) override {
    // "1,2,3" is split at the commas first, then each number is checked by itself.
    command_.add_option(name, values, help)
        ->delimiter(',')
        ->check(WholeNumber(least, most), fmt::format("{} to {}", least, most))
        ->capture_default_str();
  }
  void Text(const char* name, std::string& value, const char* help) override {
    // The scenario reads an empty value as the option not given, so a blank word is refused here,
    // where the two can still be told apart.
    const auto not_blank = [](const std::string& text) {
      // True for an empty text as well, so "" is refused like "  ". The character is taken as
      // unsigned because isspace is undefined for negative values.
      return std::ranges::all_of(text, [](unsigned char c) { return std::isspace(c) != 0; })
                 ? std::string("an empty or blank value")
                 : std::string();
    };
    command_.add_option(name, value, help)
        ->check(not_blank)
        ->type_name("TEXT")
        ->capture_default_str();
  }
  void InputFile(const char* name, std::string& path, const char* help) override {
    command_.add_option(name, path, help)
        ->check(CLI::ExistingFile.description(""))
        ->type_name("FILE");
  }
  // The file may not exist yet, so its path isn't checked here.
  void OutputFile(const char* name, std::string& path, const char* help) override {
    command_.add_option(name, path, help)->type_name("FILE");
  }
  void OutputDirectory(const char* name, std::string& path, const char* help) override {
    command_.add_option(name, path, help)
        ->check(CLI::ExistingDirectory.description(""))
        ->type_name("DIR");
  }
  // The option must have been declared already: CLI11 throws when the name is not found.
  void Require(const char* name) override { command_.get_option(name)->required(); }

 private:
  /// Names the word that is not a whole number, or the range that it misses.
  static std::function<std::string(const std::string&)> WholeNumber(int64_t least, int64_t most) {
    return [=](const std::string& text) {
      // strtoll sets errno on overflow but doesn't clear it on success, so an old ERANGE would
      // refuse a good number.
      errno = 0;
      char* end = nullptr;
      const long long number = std::strtoll(text.c_str(), &end, 10);
      // An empty text needs its own test: there `end` equals the end of the text and the number
      // reads as 0. "12x" stops at the x and is refused. On overflow strtoll returns the nearest
      // limit, which could pass the range check if ERANGE weren't tested.
      if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE) {
        return fmt::format("'{}' is not a whole number", text);
      }
      return number >= least && number <= most
                 ? std::string()
                 : fmt::format("{} is not between {} and {}", text, least, most);
    };
  }

  CLI::App& command_;
};

// The constructor builds the whole command tree from the registry. Parsing then just stores the
// chosen work in action_, and Run carries it out afterwards, which keeps usage errors and failed
// runs apart in the exit status. The callbacks hold `this`, so the object must stay where it is
// until Run returns.
class Program {
 public:
  Program() {
    app_.set_version_flag("--version", "fwsim " BUILD_VERSION " (" BUILD_COMMIT ")");
    AddFirmwareOption(app_);
    AddList();
    AddBench();
    for (const auto& [name, image] : Registry::Get().images) {
      AddImage(name, image);
    }
    RefuseUnknown(app_, "image");
  }

  int Run(int argc, char** argv) {
    try {
      app_.parse(argc, argv);
    } catch (const CLI::Success& request) {
      return app_.exit(request);
    } catch (const CLI::ParseError& error) {
      return Complain(error.what(), kBadUsage);
    }
    // Empty when the command line stops early, as in "fwsim" or "fwsim lumo", which the parser
    // lets through.
    if (!action_) {
      return Complain("name an image and a scenario; see 'fwsim list'", kBadUsage);
    }
    try {
      action_();
    } catch (const std::exception& error) {
      return Complain(error.what(), kRunFailed);
    }
    // Output is buffered, so a full disk may show up only at this flush; without the check the run
    // would end with status 0.
    return std::fflush(stdout) == 0 ? 0 : Complain("cannot write the result", kRunFailed);
  }

 private:
  // Flushes the result first so that the message follows it when both streams go to one place.
  // Returns `status` so that a caller can report and return in one statement.
  static int Complain(std::string_view text, int status) {
    std::fflush(stdout);
    fmt::print(stderr, "fwsim: {}\n", text);
    return status;
  }

  /// Refuses by name a word that is no sub-command of `command`. Call it last: sub-commands that
  /// are added afterwards inherit the tolerance for extra words.
  static void RefuseUnknown(CLI::App& command, const std::string& kind) {
    // CLI11 then gathers unknown words in remaining() and leaves their refusal to the callback
    // below. The loop there throws at the first word, and does nothing when there is none.
    command.allow_extras();
    command.final_callback([&command, kind] {
      for (const std::string& word : command.remaining()) {
        throw CLI::ValidationError(
            word.starts_with('-') ? fmt::format("unknown option '{}'; see --help", word)
                                  : fmt::format("unknown {} '{}'; see 'fwsim list'", kind, word));
      }
    });
    // At most one sub-command; none is let through so that Run can answer with its own hint.
    command.require_subcommand(0, 1);
  }
  /// The same for a scenario, which takes no words of its own: the first extra word is named,
  /// as it was given. Call it from the scenario's callback.
  static void RefuseExtras(const CLI::App& leaf) {
    for (const std::string& word : leaf.remaining()) {
      throw CLI::ValidationError(word.starts_with('-')
                                     ? fmt::format("unknown option '{}'; see --help", word)
                                     : fmt::format("unexpected word '{}'; see --help", word));
    }
  }

  // Each level binds the same variables, so "fwsim --trace lumo walk" and "fwsim lumo walk
  // --trace" do the same.
  void AddFirmwareOption(CLI::App& command) {
    command.add_option("--firmware", options_.firmware_directory, "Where the images are")
        ->type_name("DIR");
    command.add_flag("--trace", options_.trace, "Show host messages and interrupts");
    command.add_flag("--log", show_log_,
                     "Show the firmware's log on a terminal too, where the progress alone is "
                     "shown otherwise (it always goes to a file or a pipe)");
  }

  void AddList() {
    CLI::App* list = app_.add_subcommand("list", "List the images and their scenarios");
    list->add_flag("--tour", list_tour_, "Only the short scenario of each that 'make run' shows");
    list->callback([this] { action_ = [this] { List(); }; });
  }

  void AddBench() {
    CLI::App* bench = app_.add_subcommand("bench", "Measure the figures that have budgets");
    bench->add_option("prefix", bench_prefix_, "Only the figures whose names start so");
    AddFirmwareOption(*bench);
    bench->callback([this] { action_ = [this] { Bench(); }; });
  }

  // Each scenario is added twice, as in "fwsim lumo walk" and "fwsim lumo profile walk". The
  // profile command must exist before the image's own scenarios are added, because that call ends
  // in RefuseUnknown.
  void AddImage(const std::string& name, const Registry::ImageEntry& image) {
    CLI::App* command = app_.add_subcommand(name, image.summary);
    AddFirmwareOption(*command);
    CLI::App* profile = command->add_subcommand(
        "profile",
        "Run a scenario and show where the image's instructions went, function by function; the "
        "scenario's own result goes to stderr");
    AddFirmwareOption(*profile);
    AddScenarios(*profile, name, image, true);
    AddScenarios(*command, name, image, false);
  }

  /// A sub-command of `parent` for each of the image's scenarios, with its options; `profiled`,
  /// with the profile's options too, to run it under the profiler.
  void AddScenarios(CLI::App& parent, const std::string& name, const Registry::ImageEntry& image,
                    bool profiled) {
    for (const auto& [scenario_name, entry] : image.scenarios) {
      // Each leaf has its own scenario object, so the plain and the profiled form don't share
      // option values. The objects lie on the heap: the references held by options and callbacks
      // stay valid as the vector grows. Every scenario is made and declared at each start, not
      // just the one that runs.
      Scenario& scenario = *scenarios_.emplace_back(entry.make());
      CLI::App* leaf = parent.add_subcommand(scenario_name, entry.summary);
      CommandOptions options(*leaf);
      scenario.Declare(options);
      if (profiled) {
        options.Integer("--top", profile_top_, 1, 100000,
                        "the costliest functions and call paths to show");
        options.OutputFile("--folded", profile_folded_,
                           "also write every call path, as flame-graph tools read them");
      }
      AddFirmwareOption(*leaf);
      leaf->allow_extras();
      // `name` is copied since the action runs long after this call; `scenario` is owned by
      // scenarios_ and may be held by reference. Extra words are refused before the action is
      // stored.
      leaf->callback([this, leaf, &scenario, name, profiled] {
        RefuseExtras(*leaf);
        action_ = [this, &scenario, name, profiled] {
          profiled ? Profile(scenario, name) : Play(scenario);
        };
      });
    }
    RefuseUnknown(parent, name + " scenario");
  }

  void List() const {
    for (const auto& [name, image] : Registry::Get().images) {
      if (list_tour_) {
        fmt::print("{} {}\n", name, image.tour);
        continue;
      }
      fmt::print("{:14}{}\n", name, image.summary);
      for (const auto& [scenario_name, scenario] : image.scenarios) {
        fmt::print("  {:12}{}\n", scenario_name, scenario.summary);
      }
    }
  }

  void Bench() const {
    bool found = false;
    for (const auto& [name, measure] : Registry::Get().benchmarks) {
      // Without a prefix on the command line every figure matches.
      if (name.starts_with(bench_prefix_)) {
        // A new chip for each figure, so that one measurement leaves nothing behind for the next.
        Chip chip(options_);
        fmt::print("{} {:.0f}\n", name, measure(chip));
        // Shows each figure as soon as it is measured, even through a pipe.
        std::fflush(stdout);
        found = true;
      }
    }
    if (!found) {
      Fail("no figure's name starts with '{}'", bench_prefix_);
    }
  }

  void Play(Scenario& scenario, Profiler* profiler = nullptr) {
    // On a terminal the firmware's log would bury the progress line: it is shown there on
    // request only.
    options_.echo_log = show_log_ || isatty(STDERR_FILENO) == 0;
    Chip chip(options_);
    chip.set_profiler(profiler);
    scenario.Run(chip);
  }

  /// The scenario's own result goes to stderr, so that stdout holds the profile alone.
  void Profile(Scenario& scenario, const std::string& image) {
    // Commit comes after the run and the write, so a scenario that throws doesn't reach it.
    std::optional<OutputFile> folded;
    if (!profile_folded_.empty()) {
      folded.emplace(profile_folded_);
    }
    Profiler profiler(image);
    {
      const int result = dup(STDOUT_FILENO);
      // stdout is flushed before it is redirected, or text already in the buffer would come out on
      // stderr.
      if (result < 0 || std::fflush(stdout) != 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        Fail("cannot set the scenario's result aside");
      }
      const auto restore = [result] {
        // The scenario's buffered text must leave while descriptor 1 still points to stderr;
        // flushed later, it would mix with the profile.
        std::fflush(stdout);
        dup2(result, STDOUT_FILENO);
        close(result);
      };
      try {
        Play(scenario, &profiler);
      } catch (...) {
        // stdout is put back on failure too, before the error goes on to Run, which flushes it and
        // prints the message.
        restore();
        throw;
      }
      restore();
    }
    // Printed after the restore, so it reaches the real stdout. The cast can't meet a negative
    // number, as --top accepts 1 to 100000.
    fmt::print("{}", ProfileReport(profiler, static_cast<size_t>(profile_top_)));
    if (folded) {
      folded->Write(profiler.Folded());
      folded->Commit();
    }
  }

  CLI::App app_{"Runs the coprocessors' firmware images on a simulated chip.", "fwsim"};
  // Shared by all commands: the options fill it in, and Play and Bench build their chips from it.
  ChipOptions options_;
  bool list_tour_ = false;
  bool show_log_ = false;
  std::string bench_prefix_;
  int64_t profile_top_ = 20;
  std::string profile_folded_;
  std::vector<std::unique_ptr<Scenario>> scenarios_;
  // Set by the callback of the chosen command; while it is empty there is nothing to run.
  std::function<void()> action_;
};

}  // namespace
}  // namespace sim::cli

// The temporary Program lives until Run has returned, so the references held by its commands stay
// valid throughout.
int main(int argc, char** argv) { return sim::cli::Program().Run(argc, argv); }
