/*
 * Loads a firmware image as a raw binary together with the ELF file that describes it, and answers
 * questions about its sections, instructions and symbols. The constructor reads the binary, lets
 * ReadElf work out the link base and sizes, and then requires the binary's length to agree. Later
 * lookups depend on what ReadElf leaves behind: symbols sorted by address, and section contents
 * that point into `elf_`.
 */
#include "sim/core/firmware.h"

#include <cxxabi.h>
#include <elf.h>

#include <algorithm>
#include <cstring>

#include "base/bits.h"
#include "base/bytes.h"
#include "sim/core/error.h"
#include "sim/core/files.h"

namespace sim {
namespace {

/// The bytes of an ELF file, with every access held to its length.
struct ElfFile {
  std::span<const uint8_t> Bytes(uint64_t offset, uint64_t size) const {
    if (!base::FitsWithin(offset, size, contents.size())) {
      Fail("{} is truncated", path);
    }
    return contents.subspan(offset, size);
  }

  template <typename T>
  T Entry(uint64_t table, uint64_t index = 0) const {
    return base::LoadUnaligned<T>(Bytes(table + index * sizeof(T), sizeof(T)).data());
  }

  // The string ends at its zero byte or, if there is none, at the end of the string table.
  std::string Name(const Elf64_Shdr& strings, uint64_t offset) const {
    const auto rest = Bytes(strings.sh_offset + offset, strings.sh_size - offset);
    return {rest.begin(), std::ranges::find(rest, 0)};
  }

  const std::string& path;
  std::span<const uint8_t> contents;
};

std::vector<Firmware::Symbol> ReadSymbols(const ElfFile& file, const Elf64_Shdr& table,
                                          const Elf64_Shdr& strings) {
  std::vector<Firmware::Symbol> symbols;
  for (uint64_t i = 0; i < table.sh_size / sizeof(Elf64_Sym); ++i) {
    const auto symbol = file.Entry<Elf64_Sym>(table.sh_offset, i);
    // STT_NOTYPE, STT_OBJECT and STT_FUNC are 0, 1 and 2, so the comparison below keeps labels,
    // data and functions and drops section and file symbols.
    const int type = ELF64_ST_TYPE(symbol.st_info);
    std::string name = file.Name(strings, symbol.st_name);
    // Names with a dollar sign only mark where code and data change places.
    if (type <= STT_FUNC && !name.empty() && name[0] != '$') {
      symbols.push_back({std::move(name), symbol.st_value, symbol.st_size, type == STT_FUNC});
    }
  }
  // Describe's binary search needs this order. Symbols that share an address stay in the table's
  // order.
  std::ranges::stable_sort(symbols, {}, &Firmware::Symbol::address);
  return symbols;
}

/// The length of an operator's name at `at`, such as "operator<<" or "operator()", or 0.
size_t OperatorLength(std::string_view name, size_t at) {
  constexpr std::string_view kOperator = "operator";
  if (!name.substr(at).starts_with(kOperator) || (at != 0 && name[at - 1] != ':')) {
    return 0;
  }
  size_t end = at + kOperator.size();
  // The call operator's own parentheses are taken as part of the name, or SourceName would mistake
  // them for the parameters.
  if (name.substr(end).starts_with("()")) {
    return end + 2 - at;
  }
  // Taking the symbols whole keeps the angle brackets of "operator<<" from counting as template
  // nesting; its length is 10.
  while (end < name.size() &&
         std::string_view("<>=!-+*/%&|^~[],").find(name[end]) != std::string_view::npos) {
    ++end;
  }
  return end - at;
}

/// Where the parenthesised group that opens at `at` closes.
size_t GroupEnd(std::string_view name, size_t at) {
  int depth = 0;
  for (size_t i = at; i < name.size(); ++i) {
    if (name[i] == '(') {
      ++depth;
    } else if (name[i] == ')' && --depth == 0) {
      return i;
    }
  }
  return name.size();
}

}  // namespace

std::string SourceName(const std::string& linker_name) {
  char* demangled = linker_name.starts_with("_Z")
                        ? abi::__cxa_demangle(linker_name.c_str(), nullptr, nullptr, nullptr)
                        : nullptr;
  // Demangling gives null for a name it cannot parse, and the linker's name then stands. The
  // demangled buffer comes from malloc, hence the free.
  std::string name = demangled != nullptr ? demangled : linker_name;
  std::free(demangled);
  constexpr std::string_view kAnonymous = "(anonymous namespace)::";
  for (size_t at; (at = name.find(kAnonymous)) != std::string::npos;) {
    name.erase(at, kAnonymous.size());
  }
  // The parameters are the first parentheses outside template arguments and lambdas' names. Those
  // of a function whose local object or lambda this is go, and the name after them stays.
  std::string out;
  // Above zero inside template arguments or a lambda's braces, where parentheses are copied.
  // "a::Run(int)::{lambda(int)#1}::operator()(int) const" loses Run's group, because "::" follows
  // it, and ends at the last "(int)", leaving "a::Run::{lambda(int)#1}::operator()".
  int nesting = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    if (const size_t length = OperatorLength(name, i); length != 0) {
      out.append(name, i, length);
      i += length - 1;
      continue;
    }
    const char c = name[i];
    if (c == '<' || c == '{') {
      ++nesting;
    } else if ((c == '>' || c == '}') && nesting > 0) {
      --nesting;
    } else if (c == '(' && nesting == 0) {
      const size_t end = GroupEnd(name, i);
      if (std::string_view(name).substr(end + 1).starts_with("::")) {
        i = end;
        continue;
      }
      break;
    }
    out.push_back(c);
  }
  return out;
}

Firmware::Firmware(const std::string& directory, std::string name) : name_(std::move(name)) {
  const std::string stem = directory + "/" + name_;
  binary_ = ReadFile(stem + ".bin");
  ReadElf(stem + ".elf");
  // `file_size_` is set by ReadElf, so this check has to come after it.
  if (binary_.size() != file_size_) {
    Fail("{}.bin is truncated or stale: it has {} bytes, and its .elf describes {}", stem,
         binary_.size(), file_size_);
  }
}

void Firmware::ReadElf(const std::string& path) {
  // The sections hold spans into this buffer, so it must stay unchanged for as long as they are
  // used.
  elf_ = ReadFile(path);
  const ElfFile file{path, elf_};
  const auto header = file.Entry<Elf64_Ehdr>(0);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_machine != EM_AARCH64) {
    Fail("{} is not an arm64 ELF file", path);
  }
  const auto section_at = [&](uint64_t index) {
    return file.Entry<Elf64_Shdr>(header.e_shoff, index);
  };

  link_base_ = UINT64_MAX;
  uint64_t file_end = 0;
  uint64_t memory_end = 0;
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr section = section_at(i);
    // A section such as .bss takes up memory but no room in the file, so its offset and size must
    // not be used to fetch bytes. It counts towards the end of memory but not towards the link
    // base.
    const bool has_bytes = section.sh_type != SHT_NOBITS;
    const bool is_loaded = (section.sh_flags & SHF_ALLOC) != 0 && section.sh_size != 0;
    sections_.push_back(
        {file.Name(section_at(header.e_shstrndx), section.sh_name), section.sh_addr,
         section.sh_size,
         has_bytes ? file.Bytes(section.sh_offset, section.sh_size) : std::span<const uint8_t>(),
         is_loaded, (section.sh_flags & SHF_EXECINSTR) != 0});
    if (is_loaded) {
      memory_end = std::max(memory_end, section.sh_addr + section.sh_size);
    }
    if (is_loaded && has_bytes) {
      link_base_ = std::min(link_base_, section.sh_addr);
    }
    if (section.sh_type == SHT_SYMTAB) {
      // A symbol table's sh_link is the index of the section with its names.
      symbols_ = ReadSymbols(file, section, section_at(section.sh_link));
    }
  }
  // By load address, since the file may hold initialised data elsewhere than where it is used.
  for (uint64_t index = 0; index < header.e_phnum; ++index) {
    const auto segment = file.Entry<Elf64_Phdr>(header.e_phoff, index);
    if (segment.p_type == PT_LOAD && segment.p_filesz != 0) {
      file_end = std::max(file_end, segment.p_paddr + segment.p_filesz);
    }
  }
  // With a link base of 0x1000 and a last segment of 0x200 bytes loaded at 0x3000, the file size
  // is 0x3200 - 0x1000 = 0x2200. This mixes load and link addresses, so it relies on the first
  // section being loaded where it is linked.
  file_size_ = file_end - link_base_;
  memory_size_ = memory_end - link_base_;
}

const Firmware::Section* Firmware::FindSection(std::string_view name) const {
  const auto section = std::ranges::find(sections_, name, &Section::name);
  return section != sections_.end() ? &*section : nullptr;
}

std::optional<uint32_t> Firmware::InstructionAt(uint64_t address) const {
  // The subtraction is unsigned, so an address below the link base turns into a huge offset,
  // beyond the end of the binary.
  if (!base::FitsWithin(address - link_base_, sizeof(uint32_t), binary_.size())) {
    return std::nullopt;
  }
  return base::LoadUnaligned<uint32_t>(&binary_[address - link_base_]);
}

const Firmware::Symbol* Firmware::FindSymbol(std::string_view name) const {
  // The linker's exact name wins. Only if none matches is each symbol demangled in turn, which is
  // slower; among overloads, which share a source name, the one at the lowest address is returned.
  auto symbol = std::ranges::find(symbols_, name, &Symbol::name);
  if (symbol == symbols_.end()) {
    symbol = std::ranges::find_if(
        symbols_, [&](const Symbol& candidate) { return SourceName(candidate.name) == name; });
  }
  return symbol != symbols_.end() ? &*symbol : nullptr;
}

uint64_t Firmware::AddressOf(std::string_view name) const {
  const Symbol* symbol = FindSymbol(name);
  if (symbol == nullptr) {
    Fail("{} has no symbol {}", name_, name);
  }
  return symbol->address;
}

std::string Firmware::Describe(uint64_t address) const {
  // Walks back from the last symbol at or below the address, so the subtraction cannot wrap. A
  // label of size 0 covers nothing and is passed over: with a function at 0x100 of size 0x40 and a
  // label at 0x110, address 0x118 is described as the function's name +0x18.
  const auto above = std::ranges::upper_bound(symbols_, address, {}, &Symbol::address);
  const auto covering =
      std::find_if(std::make_reverse_iterator(above), symbols_.rend(),
                   [&](const Symbol& symbol) { return address - symbol.address < symbol.size; });
  if (covering == symbols_.rend()) {
    return fmt::format("{:#x}", address);
  }
  return fmt::format("{}+{:#x}", SourceName(covering->name), address - covering->address);
}

}  // namespace sim
