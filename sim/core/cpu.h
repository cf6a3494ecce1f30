// The instruction set, which Unicorn supplies, and the parts of the architecture that it leaves to
// its user: start-up state, syndromes and exception entry.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

struct uc_struct;
struct uc_context;

namespace sim {

/// A system register by its encoding: S3_6_C15_C8_1 is {3, 6, 15, 8, 1}.
struct SystemRegister {
  uint32_t op0, op1, crn, crm, op2;

  auto operator<=>(const SystemRegister&) const = default;
};

namespace system_register {
inline constexpr SystemRegister kMidr{3, 0, 0, 0, 0};
inline constexpr SystemRegister kSctlr{3, 0, 1, 0, 0};
inline constexpr SystemRegister kTtbr0{3, 0, 2, 0, 0};
inline constexpr SystemRegister kTtbr1{3, 0, 2, 0, 1};
inline constexpr SystemRegister kTcr{3, 0, 2, 0, 2};
inline constexpr SystemRegister kSpsr{3, 0, 4, 0, 0};
inline constexpr SystemRegister kElr{3, 0, 4, 0, 1};
inline constexpr SystemRegister kEsr{3, 0, 5, 2, 0};
inline constexpr SystemRegister kFar{3, 0, 6, 0, 0};
inline constexpr SystemRegister kVbar{3, 0, 12, 0, 0};
/// Writing this flushes the TLB.
inline constexpr SystemRegister kTlbiVmalle1{1, 0, 8, 7, 0};
}  // namespace system_register

namespace pstate {
inline constexpr uint32_t kUsesHandlerStack = 1 << 0;
inline constexpr uint32_t kFiqMasked = 1 << 6;
inline constexpr uint32_t kIrqMasked = 1 << 7;
inline constexpr uint32_t kSErrorMasked = 1 << 8;
inline constexpr uint32_t kAllMasked = 0xf << 6;
}  // namespace pstate

/// By the offset of its entry within a group of vectors.
enum class ExceptionKind { kSynchronous = 0, kIrq = 0x80, kFiq = 0x100, kSError = 0x180 };

/// One powered processor, at EL1 with its MMU off and everything masked.
class Cpu {
 public:
  struct Syndrome {
    uint32_t esr;
    uint32_t status;
    uint64_t address;
  };

  Cpu();
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;
  ~Cpu();

  uc_struct* engine() const { return engine_; }

  /// Shows `size` bytes of host memory at `base`. Stores to it go straight to memory, except on
  /// the pages that hold translated code, which Unicorn must see to drop what the store changes.
  void MapRam(uint64_t base, uint64_t size, uint8_t* data);
  /// Runs from the program counter until a hook stops the processor; Unicorn's result.
  int Run();
  /// Puts every register as it was when the processor was made, keeping the memory map, the hooks
  /// and the translated code; false, with nothing done, if a guest store or the host has changed
  /// any page that holds translated code since it was translated.
  bool Reset();

  uint64_t Pc() const;
  uint64_t Sp() const;
  uint32_t Pstate() const;
  uint64_t X(unsigned index) const;
  void SetPc(uint64_t value);
  void SetSp(uint64_t value);
  void SetPstate(uint32_t value);
  void SetX(unsigned index, uint64_t value);

  /// Whether Unicorn implements the register; only those can be read and written here.
  bool Knows(SystemRegister reg) const;
  uint64_t Read(SystemRegister reg) const;
  void Write(SystemRegister reg, uint64_t value);

  /// Arranges that the next instruction, which must be an ERET, arrives at `entry` at EL3.
  void PrepareEntryAtEl3(uint64_t entry);

  /// Of the exception that Unicorn has just reported.
  Syndrome LastSyndrome();

  /// Enters the handler, to return to the present program counter.
  void EnterException(ExceptionKind kind, uint64_t vector_base);

 private:
  friend struct StorePaths;

  /// Host memory that one or more windows show, with a bit for each of Unicorn's pages that holds
  /// translated code. Windows that show the same bytes share one.
  struct HostRange {
    uintptr_t first_page;  // the host address divided by the page size
    uintptr_t pages;
    std::vector<uint64_t> code;
  };

  struct RamWindow {
    uint64_t base;
    uint64_t size;
    uint8_t* data;
    size_t range;  // of `host_ranges_`
  };

  static uint64_t FindSyndromeOffset();

  // store_paths.cpp
  HostRange* HostRangeOf(uintptr_t page);
  void JoinHostRanges();

  uc_struct* engine_ = nullptr;
  uc_context* context_ = nullptr;
  uc_context* made_ = nullptr;  // the registers as they were when the processor was made
  uint64_t page_bytes_ = 0;     // Unicorn's, which its TLB and code tracking use
  unsigned page_shift_ = 0;
  std::vector<RamWindow> ram_;
  std::vector<HostRange> host_ranges_;
  /// The bytes of each page with translated code, as they were when it was translated, by the
  /// page's host address.
  std::unordered_map<uintptr_t, std::vector<uint8_t>> translated_;
  bool code_stored_ = false;  // a guest store has reached a page with translated code
  /// Unicorn's own state of this processor, which its TLB calls take; known from the first fill.
  void* state_ = nullptr;
};

/// Fails the run unless a Unicorn call succeeded.
void CheckUnicorn(int result);

}  // namespace sim
