// Programs as the host builds them: sections in vectors that a test may damage, then placed in
// host memory as one load record. The good program has one engine operation over chained task
// descriptors, one procedure that runs it, and an input, an output and a kernel buffer.
//
// Each descriptor does the engine's one operation over kDataBytes: the first from the input, with
// the kernel, into the output; each later one on the output in place, with a scale and a bias of
// its own, so that descriptors run out of order, or with a wrong base register, give another
// result.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/core/ram.h"
#include "tensa/abi/program.h"
#include "tensa/abi/task_descriptor.h"

namespace sim {

/// A program of more buffers than the good one: each buffer with its own index, kind and size, and
/// each descriptor a write of its own into one of them.
struct TensaProgramSpec {
  struct Buffer {
    uint32_t index;  // by which the operation's base registers name it; 7 and up
    uint32_t kind;   // 0 input, 1 output, 2 intermediate
    uint64_t bytes;
  };
  /// One descriptor: destination[i] = source[i] x scale + bias + kernel[i mod kernel length], over
  /// `bytes` bytes at the two offsets; buffers by their place in `buffers`. A descriptor that
  /// writes a constant names its destination as its source too, with scale 0.
  struct Write {
    uint32_t source;
    uint32_t destination;
    uint32_t source_offset = 0;
    uint32_t destination_offset = 0;
    uint32_t bytes = 0;
    uint8_t scale = 0;
    uint8_t bias = 0;
    std::vector<uint8_t> kernel;  // none when empty
  };
  std::vector<Buffer> buffers;
  std::vector<Write> writes;
  /// Procedures that all run the one operation.
  uint32_t procedures = 1;
};

class TensaProgramBuilder {
 public:
  static constexpr uint32_t kInputIndex = 7;
  static constexpr uint32_t kOutputIndex = 8;
  static constexpr uint32_t kKernelIndex = 2;
  static constexpr uint32_t kTextIndex = 3;
  static constexpr uint32_t kTdBytes = 128;
  static constexpr uint32_t kBufferBytes = 0x1000;
  /// The bytes that each descriptor's operation moves, within the buffers.
  static constexpr uint32_t kDataBytes = 1024;
  static constexpr uint32_t kKernelBytes = 256;
  /// Where in the register image each TD's last command writes: no register the loader reads.
  static constexpr uint32_t kBodyRegister = 0x100;
  /// Where the procedure's item and its event mask lie in the procedure section.
  static constexpr uint32_t kItemOffset = 24;
  static constexpr uint32_t kItemBytes = 256;
  static constexpr uint32_t kEventMaskOffset = 48;

  explicit TensaProgramBuilder(uint32_t tds = 2);
  /// At most six buffers, on the base registers that neither the kernel nor the text takes.
  explicit TensaProgramBuilder(const TensaProgramSpec& spec);

  tensa::sCPemvoCmdProgramGenericSection& Generic() {
    return As<tensa::sCPemvoCmdProgramGenericSection>(generic);
  }
  tensa::sCPemvoCmdProgramOperationSectionListHeader& Operations() {
    return As<tensa::sCPemvoCmdProgramOperationSectionListHeader>(operations);
  }
  tensa::sCPemvoCmdProgramProcedureSectionListHeader& Procedures() {
    return As<tensa::sCPemvoCmdProgramProcedureSectionListHeader>(procedures);
  }
  tensa::sCPemvoCmdProgramProcedureItem& Item() {
    return *reinterpret_cast<tensa::sCPemvoCmdProgramProcedureItem*>(&procedures[kItemOffset]);
  }
  tensa::sCPemvoCmdProgramTDSectionListHeader& TdProps() {
    return As<tensa::sCPemvoCmdProgramTDSectionListHeader>(td_props);
  }
  tensa::tensa_TD_HEADER_t& Td(uint32_t j) {
    return *reinterpret_cast<tensa::tensa_TD_HEADER_t*>(&text[j * kTdBytes]);
  }

  /// The output that the engine must leave for `input` (kDataBytes of it), worked out here; for
  /// the good program only.
  std::vector<uint8_t> Expected(std::span<const uint8_t> input) const;
  uint32_t tds() const { return tds_; }
  uint32_t procedure_count() const { return procedure_count_; }

  /// Copies the sections into host memory and gives the record that names them. Release gives
  /// the memory back.
  tensa::sCPemvoCmdProgramLoad Place(Allocator& allocator, Memory& memory);
  void Release(Allocator& allocator);

  std::vector<uint8_t> generic, kernel, text, operations, procedures, td_props;
  /// A section that Place leaves out of the record, by its place in the record (0 generic, 1
  /// kernel, ... as in sCPemvoCmdProgramLoad); -1 for none.
  int omitted = -1;

 private:
  template <typename T>
  static T& As(std::vector<uint8_t>& bytes) {
    return *reinterpret_cast<T*>(bytes.data());
  }

  std::vector<uint64_t> placed_;
  uint32_t tds_;
  uint32_t procedure_count_ = 1;
};

}  // namespace sim
