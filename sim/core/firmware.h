#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

/// A built image: the .bin that a host loads, and the .elf that gives its addresses names.
/// Addresses here are link addresses.
class Firmware {
 public:
  struct Symbol {
    std::string name;  // as the linker has it
    uint64_t address;
    uint64_t size;
    bool is_code;
  };

  struct Section {
    std::string name;
    uint64_t address;
    uint64_t size;
    std::span<const uint8_t> bytes;  // empty for a zero-filled section
    bool is_loaded;
    bool is_code;
  };

  /// Reads <directory>/<name>.bin and .elf, and fails if either is missing or damaged.
  Firmware(const std::string& directory, std::string name);
  Firmware(const Firmware&) = delete;
  Firmware& operator=(const Firmware&) = delete;

  const std::string& name() const { return name_; }
  std::span<const uint8_t> binary() const { return binary_; }
  /// The link address of the binary's first byte.
  uint64_t link_base() const { return link_base_; }
  /// From there to the end of the zero-filled data.
  uint64_t memory_size() const { return memory_size_; }

  const std::vector<Section>& sections() const { return sections_; }
  /// By address; those at one address in the order of the file.
  const std::vector<Symbol>& symbols() const { return symbols_; }
  const Section* FindSection(std::string_view name) const;
  std::optional<uint32_t> InstructionAt(uint64_t address) const;

  /// By the linker's name or the C++ one without its parameters, such as "dravo::Main".
  const Symbol* FindSymbol(std::string_view name) const;
  /// Fails if there is no such symbol.
  uint64_t AddressOf(std::string_view name) const;
  /// "dravo::Main+0x1c", or the bare number where no symbol covers it.
  std::string Describe(uint64_t address) const;

 private:
  void ReadElf(const std::string& path);

  std::string name_;
  std::vector<uint8_t> binary_;
  std::vector<uint8_t> elf_;
  uint64_t link_base_ = 0;
  uint64_t memory_size_ = 0;
  uint64_t file_size_ = 0;
  std::vector<Section> sections_;
  std::vector<Symbol> symbols_;  // by address
};

/// A linker's name as the source has it, without the parameters: "dravo::Main" for
/// _ZN5dravo4MainEv. A function's local object or lambda keeps its own name after the function's.
std::string SourceName(const std::string& linker_name);

}  // namespace sim
