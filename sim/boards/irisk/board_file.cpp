/*
 * Turns the text of a board file into BoardChip records, one for each line that is neither blank
 * nor a comment, and finds the files and tools in the checkout. ReadBoardFile loads the text,
 * ParseBoardFile splits it and numbers the lines, and ParseLine reads one chip through a
 * LineParser. Bad input ends in Fail with the file and line in its message, so a caller gets the
 * whole list or none of it. The records keep the file's order, which the board relies on when it
 * fits a chip behind a PMU's bridge.
 */
#include "sim/boards/irisk/board_file.h"

#include <charconv>
#include <filesystem>
#include <sstream>

#include "sim/core/error.h"
#include "sim/core/files.h"

namespace sim {

namespace {

struct KindName {
  const char* name;
  BoardChip::Kind kind;
};
constexpr KindName kKinds[] = {
    {"pmu", BoardChip::kPmu},
    {"quib", BoardChip::kQuib},
    {"ncp6904c", BoardChip::kPowerIc},
    {"cd3710", BoardChip::kBiasDac},
    {"eeprom", BoardChip::kEeprom},
    {"focus", BoardChip::kFocus},
    {"stabiliser", BoardChip::kStabiliser},
    {"flash", BoardChip::kFlash},
    {"projector", BoardChip::kProjector},
    {"24ls128", BoardChip::k24ls128},
    {"24ls256", BoardChip::k24ls256},
    {"sn657095", BoardChip::kSn657095},
    {"sensor", BoardChip::kSensor},
    {"laser", BoardChip::kLaser},
};

struct ModelName {
  BoardChip::Kind kind;
  const char* name;
};
// A model counts only together with its kind: "ad5842" is accepted after "stabiliser" and refused
// after "focus".
constexpr ModelName kModels[] = {
    {BoardChip::kFocus, "ad5816"},      {BoardChip::kFocus, "ad5820"},
    {BoardChip::kFocus, "ad5823"},      {BoardChip::kFocus, "dw9712"},
    {BoardChip::kFocus, "dw9717a"},     {BoardChip::kFocus, "dw9718"},
    {BoardChip::kFocus, "rohm64241"},   {BoardChip::kFocus, "rohm64290"},
    {BoardChip::kFocus, "rohm64742"},   {BoardChip::kFocus, "sx8750"},
    {BoardChip::kFocus, "rohm64305"},   {BoardChip::kFocus, "rohm64303"},
    {BoardChip::kStabiliser, "ad5840"}, {BoardChip::kStabiliser, "ad5841"},
    {BoardChip::kStabiliser, "ad5842"}, {BoardChip::kStabiliser, "ad5843"},
    {BoardChip::kStabiliser, "ad5844"}, {BoardChip::kFlash, "lm3566"},
    {BoardChip::kFlash, "lm3567"},
};

// These kinds must be followed at once by a name from kModels. A sensor's model also comes first,
// but ParseLine handles it apart because its names are not in that table.
bool HasModels(BoardChip::Kind kind) {
  return kind == BoardChip::kFocus || kind == BoardChip::kStabiliser || kind == BoardChip::kFlash;
}

// A sensor's image fills the chip's own calibration memory.
bool HoldsImage(BoardChip::Kind kind) {
  return kind == BoardChip::kPowerIc || kind == BoardChip::k24ls128 ||
         kind == BoardChip::k24ls256 || kind == BoardChip::kSn657095 || kind == BoardChip::kSensor;
}

bool IsModel(BoardChip::Kind kind, const std::string& name) {
  for (const ModelName& each : kModels) {
    if (each.kind == kind && name == each.name) {
      return true;
    }
  }
  return false;
}

// Reads one line word by word, split at white space. It keeps a reference to `where`, so that
// string must outlive the parser.
class LineParser {
 public:
  LineParser(const std::string& line, const std::string& where) : words_(line), where_(where) {}

  // At the end of the line this returns false and leaves `word` as it was, so a caller that
  // ignores the result must start with a value it can tell apart.
  bool Next(std::string& word) { return static_cast<bool>(words_ >> word); }

  std::string Word(const std::string& key) {
    std::string word;
    if (!Next(word)) {
      Fail("{}: {} needs a name", where_, key);
    }
    return word;
  }

  // Reads decimal, or hexadecimal after "0x", and takes the word only if all of it is the number:
  // "0x50" gives 80, while "12a", "-1" and a bare "0x" fail.
  uint64_t Number(const std::string& key, uint64_t limit) {
    std::string word;
    if (!Next(word)) {
      Fail("{}: {} needs a number", where_, key);
    }
    const bool hex = word.starts_with("0x");
    const char* first = word.data() + (hex ? 2 : 0);
    const char* last = word.data() + word.size();
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value, hex ? 16 : 10);
    // A value too large for 64 bits shows up in `error`, and a smaller one above the caller's
    // limit in the last test, so callers may narrow the result to a type that holds `limit`.
    if (error != std::errc() || end != last || first == last || value > limit) {
      Fail("{}: {} takes a number up to {}, not \"{}\"", where_, key, limit, word);
    }
    return value;
  }

  /// A list of pins such as "4,5,6", each from `first` to `last`, as a bit for each pin.
  uint32_t Pins(const std::string& key, unsigned first, unsigned last) {
    // "4,5,6" gives 0x70, bits 4 to 6. An empty entry as in "4,,5" fails, and naming a pin twice
    // has no further effect.
    std::string word;
    if (!Next(word)) {
      Fail("{}: {} needs pins", where_, key);
    }
    uint32_t pins = 0;
    std::istringstream list(word);
    for (std::string pin; std::getline(list, pin, ',');) {
      unsigned value = 0;
      const auto [end, error] = std::from_chars(pin.data(), pin.data() + pin.size(), value);
      if (error != std::errc() || end != pin.data() + pin.size() || pin.empty() || value < first ||
          value > last) {
        Fail("{}: {} takes pins {} to {} apart by commas, not \"{}\"", where_, key, first, last,
             word);
      }
      // The range check above keeps the shift defined as long as `last` is below 32; the one
      // caller passes 16.
      pins |= 1u << value;
    }
    return pins;
  }

 private:
  std::istringstream words_;
  const std::string& where_;
};

// The kind comes first, then a model for the kinds that have one, then options in any order. Each
// option is tested together with the chip's kind, so one that belongs to another chip is refused
// like an unknown word.
BoardChip ParseLine(const std::string& line, const std::string& where) {
  LineParser parser(line, where);
  std::string word;
  parser.Next(word);
  const KindName* kind = nullptr;
  for (const KindName& each : kKinds) {
    if (word == each.name) {
      kind = &each;
    }
  }
  if (kind == nullptr) {
    Fail("{}: no chip is called \"{}\"", where, word);
  }
  BoardChip chip{.kind = kind->kind, .bus = 0};
  // The model is taken by position: "focus i2c 0" fails because "i2c" is read as the model's name.
  if (HasModels(chip.kind) && (!parser.Next(chip.model) || !IsModel(chip.kind, chip.model))) {
    Fail("{}: no {} chip is called \"{}\"", where, kind->name, chip.model);
  }
  bool has_bus = false, has_reset = false, has_address = false, has_bytes = false;
  bool has_second_bus = false;
  bool has_interface = false;
  // The name itself is not looked up here; IriskBoard does that when it fits the sensor. Refusing
  // "i2c" catches a line that leaves the name out.
  if (chip.kind == BoardChip::kSensor && !(parser.Next(chip.model) && chip.model != "i2c")) {
    Fail("{}: sensor needs its model's name first", where);
  }
  // The other bus word is then unknown for the kind, so "pmu i2c 0" fails instead of putting a PMU
  // on an I2C bus.
  const std::string bus_key = chip.kind == BoardChip::kPmu ? "spmi" : "i2c";
  while (parser.Next(word)) {
    if (word == bus_key) {
      // The limit of 63 just bounds the number. Whether the board has that SPMI bus is checked in
      // IriskBoard::FitPmu.
      chip.bus = static_cast<unsigned>(parser.Number(word, 63));
      has_bus = true;
    } else if (word == "reset-pin" && chip.kind == BoardChip::kPmu) {
      chip.reset_pin = static_cast<unsigned>(parser.Number(word, 63));
      has_reset = true;
    } else if (word == "outputs" && chip.kind == BoardChip::kPmu) {
      chip.pmu_outputs = parser.Pins(word, 4, 16);
    } else if (word == "address" &&
               (chip.kind == BoardChip::kEeprom || chip.kind == BoardChip::kFlash ||
                chip.kind == BoardChip::kStabiliser || chip.kind == BoardChip::kSn657095)) {
      chip.address = static_cast<uint8_t>(parser.Number(word, 0x7F));
      has_address = true;
    } else if (word == "bytes" && chip.kind == BoardChip::kEeprom) {
      chip.bytes = static_cast<uint32_t>(parser.Number(word, 0x1'0000));
      // A size of zero counts as missing, so "bytes 0" fails the completeness check below.
      has_bytes = chip.bytes > 0;
    } else if (word == "supply" &&
               (chip.kind == BoardChip::kFocus || chip.kind == BoardChip::kStabiliser)) {
      std::string source;
      // If nothing follows "supply", `source` stays empty and the message below quotes an empty
      // word.
      parser.Next(source);
      if (source == "quib") {
        chip.supply = BoardChip::kQuibPin;
      } else if (source == "pin") {
        chip.supply = BoardChip::kIspPin;
        chip.supply_pin = static_cast<unsigned>(parser.Number("pin", 19));
      } else {
        Fail("{}: supply is \"quib\" or \"pin\", not \"{}\"", where, source);
      }
    } else if (word == "pmu-enable" && chip.kind == BoardChip::kProjector) {
      chip.pmu_enable = static_cast<unsigned>(parser.Number(word, 31));
    } else if (word == "pmu-interrupt" && chip.kind == BoardChip::kProjector) {
      chip.pmu_interrupt = static_cast<unsigned>(parser.Number(word, 16));
    } else if (word == "kelva-status" && chip.kind == BoardChip::kProjector) {
      chip.kelva_status = static_cast<uint32_t>(parser.Number(word, 0x3FF));
    } else if (word == "kelva-i2c" && chip.kind == BoardChip::kProjector) {
      chip.second_bus = static_cast<unsigned>(parser.Number(word, 63));
      has_second_bus = true;
    } else if (word == "image" && HoldsImage(chip.kind)) {
      chip.image = parser.Word(word);
    } else if (word == "interface" && chip.kind == BoardChip::kSensor) {
      chip.interface = static_cast<unsigned>(parser.Number(word, 15));
      has_interface = true;
    } else if (word == "lens" && chip.kind == BoardChip::kSensor) {
      chip.lens = parser.Word(word);
    } else if (word == "channel" && chip.kind == BoardChip::kSensor) {
      chip.channel = static_cast<unsigned>(parser.Number(word, 5));
    } else if ((word == "lpdp" || word == "mipi") && chip.kind == BoardChip::kSensor &&
               chip.link == BoardChip::kNoLink) {
      // A sensor has one link. Once it is set, a second link word matches no branch and fails, as
      // in "lpdp 0 mipi 1". Other options may be repeated, and the last value holds.
      chip.link = word == "lpdp" ? BoardChip::kLpdp : BoardChip::kMipi;
      chip.receiver = static_cast<unsigned>(parser.Number(word, 15));
    } else if (word == "nasker" && chip.kind == BoardChip::kSensor &&
               chip.link == BoardChip::kNoLink) {
      // The bridge takes no number, so `receiver` keeps its 0 and means nothing for this link.
      chip.link = BoardChip::kNasker;
    } else if (word == "two-pmus") {
      chip.two_pmus_only = true;
    } else if (word == "optical-card") {
      chip.optical_card = static_cast<uint32_t>(parser.Number(word, UINT32_MAX));
    } else {
      Fail("{}: {} has no \"{}\"", where, kind->name, word);
    }
  }
  // Checks what has no usable default. Options left out here, such as a supply, a channel or a
  // flash chip's address, fall back to the values in BoardChip.
  const bool complete =
      has_bus && (chip.kind != BoardChip::kPmu || has_reset) &&
      (chip.kind != BoardChip::kEeprom || (has_address && has_bytes)) &&
      (chip.kind != BoardChip::kProjector || has_second_bus) &&
      (chip.kind != BoardChip::kSn657095 || has_address) &&
      (chip.kind != BoardChip::kSensor || (has_interface && chip.link != BoardChip::kNoLink));
  if (!complete) {
    Fail("{}: {} needs {}", where, kind->name,
         chip.kind == BoardChip::kPmu         ? "spmi and reset-pin"
         : chip.kind == BoardChip::kEeprom    ? "i2c, address and bytes"
         : chip.kind == BoardChip::kProjector ? "i2c and kelva-i2c"
         : chip.kind == BoardChip::kSn657095  ? "i2c and address"
         : chip.kind == BoardChip::kSensor    ? "i2c, interface and lpdp, mipi or nasker"
                                              : "i2c");
  }
  return chip;
}

}  // namespace

std::vector<BoardChip> ParseBoardFile(const std::string& text, const std::string& name) {
  std::vector<BoardChip> chips;
  std::istringstream lines(text);
  std::string line;
  for (unsigned number = 1; std::getline(lines, line); ++number) {
    // A "#" starts a comment only as the first character after blanks. Later in a line it is read
    // as an option and fails, as in "quib i2c 5 # left".
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') {
      continue;
    }
    // The count includes blank and comment lines, so the number in a message is the one an editor
    // shows.
    chips.push_back(ParseLine(line, fmt::format("{} line {}", name, number)));
  }
  return chips;
}

std::string DefaultBoardDirectory() {
  // The program lies in build/<flavour>/ of the checkout.
  const std::filesystem::path checkout =
      std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path();
  return checkout / "sim" / "boards" / "irisk" / "boards";
}

// Three parents up from sim/boards/irisk/boards is the sim folder itself, so the tool is looked
// for in sim/tools.
std::string ImageWriterCommand(const std::string& arguments) {
  const std::filesystem::path checkout =
      std::filesystem::path(DefaultBoardDirectory()).parent_path().parent_path().parent_path();
  return fmt::format("/usr/bin/python3 {} {}",
                     (checkout / "tools" / "nvmwriter" / "nvmwriter.py").string(), arguments);
}

std::optional<std::vector<BoardChip>> ReadBoardFile(const std::string& directory,
                                                    uint32_t board_id) {
  const std::filesystem::path path =
      std::filesystem::path(directory) / fmt::format("{}.board", board_id);
  // A missing file and a file without chips differ: the first gives nullopt, for which IriskBoard
  // fits its built-in camera, and the second an empty list, for which it fits nothing.
  if (!std::filesystem::exists(path)) {
    return std::nullopt;
  }
  const std::vector<uint8_t> bytes = ReadFile(path);
  return ParseBoardFile(std::string(bytes.begin(), bytes.end()), path);
}

}  // namespace sim
