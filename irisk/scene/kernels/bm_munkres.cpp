#include "irisk/scene/kernels/bm_munkres.h"

#include <algorithm>
#include <cstring>

namespace irisk {
namespace {

inline constexpr float kZero = 1e-6f;  // costs at or below it are zeros
inline constexpr float kLargest = 3.4028235e38f;

// The completion search may take exponentially long; past this many examined entries its
// answer comes from the maximum matching instead (ours: no tracker order comes near it).
inline constexpr uint32_t kSearchBudget = 1u << 22;

enum eEntry : uint8_t { kNonZero, kFreeZero, kAssignedZero, kCrossedZero };

// Every array of the solver, carved out of the caller's workspace: 4n² + 20n bytes of words,
// then n² + 6n bytes of flags and states.
class Solver {
 public:
  Solver(float* cost, uint32_t n, uint8_t* workspace, uint32_t* assignment)
      : cost_(cost), n_(n), assignment_(assignment) {
    const uint64_t base = reinterpret_cast<uintptr_t>(workspace);
    uint32_t* words = reinterpret_cast<uint32_t*>(workspace + ((4 - base % 4) % 4));
    rowZeros_ = words;
    colZeros_ = rowZeros_ + n;
    searchAssign_ = colZeros_ + n;
    candidates_ = searchAssign_ + n;
    candCount_ = candidates_ + n * n;
    choice_ = candCount_ + n;
    state_ = reinterpret_cast<uint8_t*>(choice_ + n);
    rowAssigned_ = state_ + n * n;
    rowMarked_ = rowAssigned_ + n;
    colMarked_ = rowMarked_ + n;
    colTie_ = colMarked_ + n;
    rowCovered_ = colTie_ + n;
    colCovered_ = rowCovered_ + n;
  }

  void Solve(uint32_t* examined);

 private:
  float& At(uint32_t r, uint32_t c) { return cost_[r * n_ + c]; }
  bool IsZero(uint32_t r, uint32_t c) { return At(r, c) <= kZero; }

  void ReduceLine(uint32_t first, uint32_t step);
  void MarkZeros();
  void Assign(uint32_t r, uint32_t c);
  void CrossLine(bool column, uint32_t line, uint32_t except);
  void CrossColumn(uint32_t c, uint32_t except) { CrossLine(true, c, except); }
  void CrossRow(uint32_t r, uint32_t except) { CrossLine(false, r, except); }
  bool SweepSingles(bool columns);
  void ForcedAssignments();
  bool TiePass();
  uint32_t CoverLines();
  void Shift();
  bool Complete(uint32_t* examined);
  bool Search(uint32_t* examined);
  uint32_t MaximumMatching();
  bool Augment(uint32_t column);
  void CoverFromMatching();
  void BuildCandidates(bool keepForced);
  void FallBack();

  float* cost_;
  uint32_t n_;
  uint32_t* assignment_;
  uint32_t* rowZeros_;
  uint32_t* colZeros_;
  uint32_t* searchAssign_;
  uint32_t* candidates_;  // per column, its rows with a zero there, n slots each
  uint32_t* candCount_;
  uint32_t* choice_;
  uint8_t* state_;
  uint8_t* rowAssigned_;
  uint8_t* rowMarked_;
  uint8_t* colMarked_;
  uint8_t* colTie_;
  uint8_t* rowCovered_;
  uint8_t* colCovered_;
};

// Only a positive minimum is taken off: a negative entry stays below the others as a zero. A line
// is n entries from `first`, `step` apart: a column with step n, a row with step 1.
void Solver::ReduceLine(uint32_t first, uint32_t step) {
  float least = kLargest;
  for (uint32_t i = 0; i < n_; ++i) {
    least = std::min(least, cost_[first + i * step]);
  }
  if (least > 0) {
    for (uint32_t i = 0; i < n_; ++i) {
      cost_[first + i * step] -= least;
    }
  }
}

void Solver::MarkZeros() {
  std::fill_n(rowZeros_, 2 * n_, 0u);             // and colZeros_
  std::fill_n(rowAssigned_, 6 * n_, uint8_t{0});  // every flag array
  std::fill_n(assignment_, n_, n_);
  for (uint32_t r = 0; r < n_; ++r) {
    for (uint32_t c = 0; c < n_; ++c) {
      const bool zero = IsZero(r, c);
      state_[r * n_ + c] = zero ? kFreeZero : kNonZero;
      rowZeros_[r] += zero;
      colZeros_[c] += zero;
    }
  }
}

void Solver::Assign(uint32_t r, uint32_t c) {
  state_[r * n_ + c] = kAssignedZero;
  assignment_[c] = r;
  rowAssigned_[r] = 1;
  --rowZeros_[r];
  --colZeros_[c];
}

// The free zeros of a column (or of a row), but the one at `except`, are crossed out.
void Solver::CrossLine(bool column, uint32_t line, uint32_t except) {
  for (uint32_t i = 0; i < n_; ++i) {
    const uint32_t r = column ? i : line, c = column ? line : i;
    if (i != except && state_[r * n_ + c] == kFreeZero) {
      state_[r * n_ + c] = kCrossedZero;
      --rowZeros_[r];
      --colZeros_[c];
    }
  }
}

// Every row (or column) with a single free zero takes it and crosses out the other free zeros of
// its column (or row). Returns whether any did.
bool Solver::SweepSingles(bool columns) {
  const uint32_t* zeros = columns ? colZeros_ : rowZeros_;
  bool any = false;
  for (uint32_t line = 0; line < n_; ++line) {
    if (zeros[line] != 1) {
      continue;
    }
    uint32_t i = 0;
    while (state_[columns ? i * n_ + line : line * n_ + i] != kFreeZero) {
      ++i;
    }
    const uint32_t r = columns ? i : line, c = columns ? line : i;
    Assign(r, c);
    CrossLine(!columns, columns ? r : c, columns ? c : r);
    any = true;
  }
  return any;
}

// Rows, then columns, until a sweep of both assigns nothing.
void Solver::ForcedAssignments() {
  for (bool any = true; any;) {
    any = SweepSingles(false);
    any = SweepSingles(true) || any;
  }
}

// Each row that still has free zeros takes its lowest one. Returns whether any did.
bool Solver::TiePass() {
  bool used = false;
  for (uint32_t r = 0; r < n_; ++r) {
    if (rowZeros_[r] == 0) {
      continue;
    }
    uint32_t c = 0;
    while (state_[r * n_ + c] != kFreeZero) {
      ++c;
    }
    Assign(r, c);
    colTie_[c] = 1;
    CrossColumn(c, r);
    CrossRow(r, c);
    used = true;
  }
  return used;
}

// Marks the rows without an assignment, then the columns of their other zeros and the rows
// assigned there; the lines are the unmarked rows and the marked columns.
uint32_t Solver::CoverLines() {
  for (uint32_t r = 0; r < n_; ++r) {
    rowMarked_[r] = !rowAssigned_[r];
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (uint32_t r = 0; r < n_; ++r) {
      if (!rowMarked_[r]) {
        continue;
      }
      for (uint32_t c = 0; c < n_; ++c) {
        const uint8_t entry = state_[r * n_ + c];
        if ((entry == kFreeZero || entry == kCrossedZero) && !colMarked_[c]) {
          colMarked_[c] = 1;
          changed = true;
          if (assignment_[c] != n_) {
            rowMarked_[assignment_[c]] = 1;
          }
        }
      }
    }
  }
  uint32_t lines = 0;
  for (uint32_t i = 0; i < n_; ++i) {
    rowCovered_[i] = !rowMarked_[i];
    colCovered_[i] = colMarked_[i];
    lines += rowCovered_[i] + colCovered_[i];
  }
  return lines;
}

// Takes the least uncovered cost off the uncovered entries and adds it where two lines cross.
void Solver::Shift() {
  float least = kLargest;
  for (uint32_t r = 0; r < n_; ++r) {
    for (uint32_t c = 0; c < n_; ++c) {
      if (!rowCovered_[r] && !colCovered_[c] && At(r, c) > kZero) {
        least = std::min(least, At(r, c));
      }
    }
  }
  for (uint32_t r = 0; r < n_; ++r) {
    for (uint32_t c = 0; c < n_; ++c) {
      if (rowCovered_[r] && colCovered_[c]) {
        At(r, c) += least;
      } else if (!rowCovered_[r] && !colCovered_[c]) {
        At(r, c) = std::max(At(r, c) - least, 0.0f);
      }
    }
  }
}

// Per column, the rows holding a zero there; with keepForced a column assigned by force has only
// its row. colCovered_ then says which columns those are.
void Solver::BuildCandidates(bool keepForced) {
  for (uint32_t c = 0; c < n_; ++c) {
    uint32_t* list = candidates_ + c * n_;
    colCovered_[c] = keepForced && assignment_[c] != n_;
    if (colCovered_[c]) {
      list[0] = assignment_[c];
      candCount_[c] = 1;
      continue;
    }
    candCount_[c] = 0;
    for (uint32_t r = 0; r < n_; ++r) {
      if (IsZero(r, c)) {
        list[candCount_[c]++] = r;
      }
    }
  }
}

// Kuhn's augmenting paths over the candidate lists: colZeros_ holds each column's row,
// rowZeros_ each row's column (n for none), rowCovered_ the rows seen on this path.
bool Solver::Augment(uint32_t column) {
  const uint32_t* list = candidates_ + column * n_;
  for (uint32_t i = 0; i < candCount_[column]; ++i) {
    const uint32_t r = list[i];
    if (rowCovered_[r]) {
      continue;
    }
    rowCovered_[r] = 1;
    if (rowZeros_[r] == n_ || Augment(rowZeros_[r])) {
      rowZeros_[r] = column;
      colZeros_[column] = r;
      return true;
    }
  }
  return false;
}

uint32_t Solver::MaximumMatching() {
  std::fill_n(rowZeros_, 2 * n_, n_);
  uint32_t size = 0;
  for (uint32_t c = 0; c < n_; ++c) {
    std::fill_n(rowCovered_, n_, uint8_t{0});
    size += Augment(c);
  }
  return size;
}

// The least cover of the zeros, from a maximum matching: mark the unmatched rows, then along
// zeros to columns and along the matching back to rows.
void Solver::CoverFromMatching() {
  for (uint32_t r = 0; r < n_; ++r) {
    rowMarked_[r] = rowZeros_[r] == n_;
    colMarked_[r] = 0;
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (uint32_t c = 0; c < n_; ++c) {
      if (colMarked_[c]) {
        continue;
      }
      for (uint32_t i = 0; i < candCount_[c]; ++i) {
        if (rowMarked_[candidates_[c * n_ + i]]) {
          colMarked_[c] = 1;
          rowMarked_[colZeros_[c]] = 1;  // a marked column is always matched here
          changed = true;
          break;
        }
      }
    }
  }
  for (uint32_t i = 0; i < n_; ++i) {
    rowCovered_[i] = !rowMarked_[i];
    colCovered_[i] = colMarked_[i];
  }
}

// The ordered search: combinations of the columns' candidate rows in lexicographic order of
// their choice indices, column 0 most significant. Returns false when its budget runs out.
bool Solver::Search(uint32_t* examined) {
  uint8_t* taken = rowMarked_;
  std::fill_n(choice_, n_, 0u);
  uint32_t counter = 0;
  bool done = false;
  while (!done && counter < kSearchBudget) {
    std::fill_n(taken, n_, uint8_t{0});
    for (uint32_t c = 0; c < n_; ++c) {
      if (colCovered_[c]) {
        taken[assignment_[c]] = 1;
      }
    }
    uint32_t failed = n_;
    for (uint32_t c = 0; c < n_ && failed == n_; ++c) {
      if (colCovered_[c]) {
        searchAssign_[c] = assignment_[c];
        continue;
      }
      const uint32_t* list = candidates_ + c * n_;
      uint32_t i = choice_[c];
      for (; i < candCount_[c]; ++i) {
        ++counter;
        if (!taken[list[i]]) {
          break;
        }
      }
      if (i >= candCount_[c]) {
        failed = c;
        break;
      }
      choice_[c] = i;
      taken[list[i]] = 1;
      searchAssign_[c] = list[i];
    }
    if (failed == n_) {
      done = true;
      break;
    }
    std::fill(choice_ + failed, choice_ + n_, 0u);
    // Carry into the column before; the caller has made sure that some combination fits, so the
    // carry never runs past column 0.
    for (uint32_t c = failed; c-- > 0;) {
      if (!colCovered_[c] && ++choice_[c] < candCount_[c]) {
        break;
      }
      choice_[c] = 0;
    }
  }
  if (examined != nullptr) {
    *examined = counter;
  }
  if (done) {
    std::copy_n(searchAssign_, n_, assignment_);
  }
  return done;
}

// The cover counted n lines with columns still unassigned. The ordered search completes the
// assignment when the forced assignments allow a complete one; otherwise the marking's cover was
// not the least, and a maximum matching of the zeros either completes the assignment or gives the
// least cover to shift by. Returns true when the assignment is complete.
bool Solver::Complete(uint32_t* examined) {
  BuildCandidates(true);
  if (MaximumMatching() == n_) {
    if (!Search(examined)) {
      BuildCandidates(true);
      MaximumMatching();
      std::copy_n(colZeros_, n_, assignment_);
    }
    return true;
  }
  BuildCandidates(false);
  if (MaximumMatching() == n_) {
    std::copy_n(colZeros_, n_, assignment_);
    return true;
  }
  CoverFromMatching();
  Shift();
  return false;
}

// Past the pass bound: the largest set of independent zeros, and the free rows in order for the
// columns it leaves, so that the answer is still a permutation.
void Solver::FallBack() {
  BuildCandidates(false);
  MaximumMatching();
  std::fill_n(rowMarked_, n_, uint8_t{0});
  for (uint32_t c = 0; c < n_; ++c) {
    if (colZeros_[c] != n_) {
      rowMarked_[colZeros_[c]] = 1;
    }
  }
  uint32_t nextRow = 0;
  for (uint32_t c = 0; c < n_; ++c) {
    if (colZeros_[c] == n_) {
      while (rowMarked_[nextRow]) {
        ++nextRow;
      }
      rowMarked_[nextRow] = 1;
      colZeros_[c] = nextRow;
    }
  }
  std::copy_n(colZeros_, n_, assignment_);
}

void Solver::Solve(uint32_t* examined) {
  for (uint32_t c = 0; c < n_; ++c) {
    ReduceLine(c, n_);
  }
  for (uint32_t r = 0; r < n_; ++r) {
    ReduceLine(r * n_, 1);
  }
  // Each shift makes a new zero; far fewer passes than this suffice unless the costs hold NaNs.
  const uint64_t maxPasses = 4ull * n_ * n_ + 16;
  for (uint64_t pass = 0; pass < maxPasses; ++pass) {
    MarkZeros();
    ForcedAssignments();
    const bool ties = TiePass();
    const uint32_t lines = CoverLines();
    if (lines != n_) {
      Shift();
      continue;
    }
    if (ties) {
      for (uint32_t c = 0; c < n_; ++c) {
        if (colTie_[c]) {
          assignment_[c] = n_;
        }
      }
    }
    if (std::find(assignment_, assignment_ + n_, n_) == assignment_ + n_) {
      return;
    }
    if (Complete(examined)) {
      return;
    }
  }
  FallBack();
}

}  // namespace

void bmMunkres(float* cost, uint32_t n, uint8_t* workspace, uint32_t /*workspaceSize*/,
               uint32_t* assignment, uint32_t /*reserved*/, uint32_t* examined) {
  if (n == 1) {
    assignment[0] = 0;
    return;
  }
  if (n == 0) {
    return;
  }
  if (workspace == nullptr) {
    assignment[0] = 0;
    return;
  }
  Solver(cost, n, workspace, assignment).Solve(examined);
}

}  // namespace irisk
