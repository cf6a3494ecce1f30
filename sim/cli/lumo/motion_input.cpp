/*
 * The options declared here fill two strings, which the load reads after parsing to pick a CSV
 * file or a built-in script.
 */
#include "sim/cli/lumo/motion_input.h"

#include <vector>

#include "sim/cli/scenario.h"
#include "sim/core/error.h"
#include "sim/core/files.h"

namespace sim::cli {

void LoadMotion(const std::string& input, const std::string& script, MotionSource& motion) {
  // With both options given, the file wins and the script goes unused.
  if (input.empty()) {
    MotionSource::FromScript(script, motion);
    return;
  }
  const std::vector<uint8_t> bytes = ReadFile(input);
  std::string error;
  // The length goes along because nothing here ends the bytes with a null.
  if (!MotionSource::FromCsv({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, motion,
                             error)) {
    Fail("{}: {}", input, error);
  }
}

void DeclareMotionOptions(Options& options, std::string& input, std::string& script) {
  options.InputFile("--input", input,
                    "Motion as CSV: t,gx,gy,gz,ax,ay,az,mx,my,mz,p (s, rad/s, m/s², µT, Pa)");
  std::vector<std::string> scripts;
  // The choices come from the motion source, so a script added there is offered here too.
  for (const std::string_view name : MotionSource::ScriptNames()) {
    scripts.emplace_back(name);
  }
  options.Choice("--script", script, scripts, "The built-in motion, without --input");
}

}  // namespace sim::cli
