/*
 * Runs the ffmpeg command line on a stream and collects the result, either as decoded pictures or
 * as parsed header values. Each entry point makes its own Scratch folder, writes the stream there,
 * and passes the command to RunCommand. The results are read into memory before the folder goes
 * away with the function's scope.
 */
#include "sim/devices/vexo_encoder/coding/decoder.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

namespace sim {
namespace {

/// A folder of its own under the system's temporary one, removed at the end.
struct Scratch {
  Scratch() {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "vexo_stream_XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~Scratch() { std::filesystem::remove_all(path); }

  std::filesystem::path Write(const std::vector<uint8_t>& stream, const std::string& format) const {
    const std::filesystem::path file = path / ("stream." + format);
    // The temporary ofstream closes at the end of this statement, so the data is flushed before
    // ffmpeg opens the file.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()),
               static_cast<std::streamsize>(stream.size()));
    return file;
  }

  std::filesystem::path path;
};

/// The exit status and everything the command printed.
int RunCommand(const std::string& command, std::string& output) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    output = "cannot run " + command;
    return -1;
  }
  char chunk[4096];
  // Reading to the end before pclose keeps the command from blocking on a full pipe.
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
    output.append(chunk, n);
  }
  // This is a wait status rather than the bare exit code; 0 still means a normal exit with code 0.
  return pclose(pipe);
}

}  // namespace

DecodeResult DecodeStream(const std::vector<uint8_t>& stream, const std::string& format) {
  const Scratch scratch;
  const std::filesystem::path output = scratch.path / "decoded.yuv";
  DecodeResult result;
  const std::string command = "ffmpeg -hide_banner -v error -xerror -err_detect explode -f " +
                              format + " -i " + scratch.Write(stream, format).string() +
                              " -f rawvideo -pix_fmt yuv420p " + output.string();
  result.ok = RunCommand(command, result.log) == 0;
  std::ifstream file(output, std::ios::binary);
  // If ffmpeg made no file, this leaves pictures empty. Pictures decoded before a fault can still
  // be here when ok is false, so check ok first.
  result.pictures.assign(std::istreambuf_iterator<char>(file), {});
  return result;
}

std::map<std::string, std::vector<int64_t>> TraceHeaders(const std::vector<uint8_t>& stream,
                                                         const std::string& format) {
  const Scratch scratch;
  std::string trace;
  // The exit status is ignored, so a failed run gives whatever was traced before it stopped. No -v
  // error here, as the trace is logged at info level.
  RunCommand("ffmpeg -hide_banner -f " + format + " -i " + scratch.Write(stream, format).string() +
                 " -c copy -bsf:v trace_headers -f null -",
             trace);
  std::map<std::string, std::vector<int64_t>> values;
  // Matches a position, a name, the raw bits and the value: "] 8 slice_type 00110 = 5" adds 5
  // under slice_type. An index such as [0] stays part of the key.
  const std::regex line(R"(\] \d+ +(\w+(?:\[\d+\])*) +[01]+ = (-?\d+))");
  for (std::sregex_iterator it(trace.begin(), trace.end(), line), end; it != end; ++it) {
    values[(*it)[1]].push_back(std::stoll((*it)[2]));
  }
  return values;
}

}  // namespace sim
