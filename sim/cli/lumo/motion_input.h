// The motion that lumo's scenarios put the device through: a built-in script, or a file.
#pragma once

#include <string>

#include "sim/devices/lumo_motion/motion_source.h"

namespace sim::cli {

/// Reads `input` when it is given, else takes the script; a bad file fails with its line.
void LoadMotion(const std::string& input, const std::string& script, MotionSource& motion);

/// The options that choose it.
class Options;
void DeclareMotionOptions(Options& options, std::string& input, std::string& script);

}  // namespace sim::cli
