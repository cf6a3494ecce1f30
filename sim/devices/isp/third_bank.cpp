/*
 * Keeps one vector of zeroed 32-bit words for each entry of bank::kDirectWindows, in the table's
 * order. Read and Write both find their word through Word, so they share its checks on size,
 * alignment and address. What they then do depends on gated_on_, which SetGatedPower and LosePower
 * change.
 */
#include "sim/devices/isp/third_bank.h"

#include <algorithm>

#include "irisk/board.h"
#include "irisk/regmap/bank_description.h"
#include "sim/core/error.h"

namespace sim {
namespace {

namespace bank = irisk::regmap::bank;

}  // namespace

ThirdBank::ThirdBank() {
  for (const bank::DirectWindow& window : bank::kDirectWindows) {
    windows_.emplace_back(window.bytes / 4, 0);
  }
}

uint64_t ThirdBank::base() { return bank::kDirectWindows[0].address; }

uint64_t ThirdBank::bytes() {
  // The span includes the gaps between windows, and is right only while the table's first window
  // is the lowest and its last the highest.
  const bank::DirectWindow& last = bank::kDirectWindows[std::size(bank::kDirectWindows) - 1];
  return last.address + last.bytes - base();
}

uint32_t& ThirdBank::Word(uint64_t offset, unsigned bytes, const char* access) {
  const uint64_t address = base() + offset;
  if (bytes == 4 && offset % 4 == 0) {
    for (size_t n = 0; n < windows_.size(); ++n) {
      const bank::DirectWindow& window = bank::kDirectWindows[n];
      // The subtraction is unsigned, so an address below the window wraps to a huge value and this
      // one comparison checks both ends.
      if (address - window.address < window.bytes) {
        return windows_[n][(address - window.address) / 4];
      }
    }
  }
  Fail("ISP third bank: a {}-byte {} at {:#x}, where it has no 32-bit register", bytes, access,
       address);
}

uint64_t ThirdBank::Read(uint64_t offset, unsigned bytes) {
  const uint32_t value = Word(offset, bytes, "read");
  return gated_on_ ? value : 0;
}

void ThirdBank::Write(uint64_t offset, unsigned bytes, uint64_t value) {
  uint32_t& word = Word(offset, bytes, "write");
  if (!gated_on_) {
    Fail("ISP third bank: write of {:#x} at {:#x} while power domain {} is off", value,
         base() + offset, irisk::board::kGatedPowerDomain);
  }
  word = static_cast<uint32_t>(value);
}

uint32_t ThirdBank::Peek(uint64_t address) const {
  return const_cast<ThirdBank*>(this)->Read(address - base(), 4);
}

void ThirdBank::SetGatedPower(bool on) {
  if (gated_on_ && !on) {
    Forget();
  }
  gated_on_ = on;
}

void ThirdBank::LosePower() {
  Forget();
  // The gate returns to on, as after construction.
  gated_on_ = true;
}

void ThirdBank::Forget() {
  for (std::vector<uint32_t>& window : windows_) {
    std::ranges::fill(window, 0);
  }
}

}  // namespace sim
