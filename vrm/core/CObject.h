// The base of every long-lived thing: it has a name, a place in the object tree, a debug level
// that gates its reports, and can describe itself. Deleting an object deletes its children.

#pragma once

#include <cstddef>
#include <cstdint>

#include "vrm/core/CObjectTree.h"

namespace vrm {

/// Anything that prints like printf.
using Outputter = int (*)(const char* format, ...);

/// The debug levels from which an object reports errors and warnings.
inline constexpr int kDebugLevelError = 10;
inline constexpr int kDebugLevelWarning = 20;

class CObject {
 public:
  static constexpr size_t kNameSize = 32;  // with the terminator

  /// Where Info prints unless told otherwise.
  static inline Outputter infoOutputterDefault = nullptr;

  CObject(const char* name, CObject* parent);
  virtual ~CObject();
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;

  /// Returns the previous level.
  virtual int DbgLevelSet(int level);
  /// A hook for subclasses that the host reaches through the debug agent.
  virtual uint64_t SpecialFn(uint64_t, uint64_t, uint64_t, uint64_t);
  /// An override calls its base first, then prints lines that begin with two blanks through
  /// InfoPrint.
  virtual void Info() const;

  /// Info through `outputter`. (A subclass's Info hides this one: call it on a CObject.)
  void Info(Outputter outputter) const;
  void InfoRecursive(Outputter outputter) const;
  void DbgRecursiveSet(int level);

  const char* Name() const { return name_; }
  int DbgLevel() const { return debugLevel_; }
  CObject* Parent() const { return node_.Parent()->Object(); }
  int ChildTot() const { return node_.ChildTot(); }
  /// Child 0 is the newest; null past the last.
  CObject* Child(int index) const;

  /// These build the name of a sub-object in `buffer`, of kNameSize bytes, and return it.
  char* NameAppend(char* buffer, const char* suffix) const;
  char* NameAppend(char* buffer, const char* suffix, int number) const;
  char* NameAppend(char* buffer, int number, const char* suffix) const;

  static CObject* GetByName(const char* name);
  /// Reads through `pointer`, so it is no test for a value from outside: see GetByHandle.
  static bool IsObject(const void* pointer);
  /// The 32 bits by which the host knows an object, and the way back; null when there is none.
  uint32_t Handle() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)); }
  static CObject* GetByHandle(uint32_t handle);

  /// Prints a line of dashes between empty lines, with `title` in it unless that is null.
  static int StringDelimiter(Outputter outputter, const char* title);
  static int InfoOutputterNull(const char* format, ...);

 protected:
  /// The outputter of the Info call in progress.
  Outputter InfoOutputter() const;

  template <typename... Arguments>
  void InfoPrint(const char* format, Arguments... arguments) const {
    InfoOutputter()(format, arguments...);
  }

 private:
  static constexpr uint32_t kLiveTag = 0x8042006;

  int debugLevel_ = kDebugLevelWarning;
  uint32_t tag_ = kLiveTag;
  char name_[kNameSize];
  mutable Outputter infoOutputter_ = nullptr;
  CObjectTree node_;
};

/// Frames what is printed during its life between two delimiters.
class CReportFrame {
 public:
  CReportFrame(Outputter outputter, const char* title, bool framed = true)
      : outputter_(framed ? outputter : nullptr) {
    CObject::StringDelimiter(outputter_, title);
  }
  ~CReportFrame() { CObject::StringDelimiter(outputter_, nullptr); }
  CReportFrame(const CReportFrame&) = delete;
  CReportFrame& operator=(const CReportFrame&) = delete;

 private:
  Outputter outputter_;
};

/// Copies as much of `text` as fits before a terminator, and zeroes the rest.
void TextCopy(char* destination, size_t size, const char* text);

inline const char* YesNo(bool value) { return value ? "YES" : "NO"; }

}  // namespace vrm
