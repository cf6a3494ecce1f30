#include "vrm/core/CObject.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "vrm/log/report.h"

namespace vrm {
namespace {

/// The first object below `node` that `accept` is true of.
template <typename Accept>
CObject* FindBelow(const CObjectTree& node, Accept accept) {
  const auto predicate = [](CObject* object, void* user) {
    return (*static_cast<Accept*>(user))(*object) ? 0 : 1;
  };
  const CObjectTree* found = node.Match(predicate, &accept);
  return found != nullptr ? found->Object() : nullptr;
}

template <typename Visit>
void ForEachBelow(const CObjectTree& node, Visit visit) {
  FindBelow(node, [&](CObject& object) {
    visit(object);
    return false;
  });
}

VRM_PRINTF(2, 3) char* NameFormat(char* buffer, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(buffer, CObject::kNameSize, format, arguments);
  va_end(arguments);
  return buffer;
}

}  // namespace

void TextCopy(char* destination, size_t size, const char* text) {
  // By hand, because the first objects get their names before the MMU is on.
  for (size_t i = 0; i < size; ++i) {
    destination[i] = i + 1 < size && *text != '\0' ? *text++ : '\0';
  }
}

CObject::CObject(const char* name, CObject* parent)
    : name_{}, node_(this, parent != nullptr ? &parent->node_ : nullptr) {
  VRM_ASSERT(name != 0);
  TextCopy(name_, sizeof(name_), name);
}

CObject::~CObject() { tag_ = 0; }

int CObject::DbgLevelSet(int level) { return std::exchange(debugLevel_, level); }

uint64_t CObject::SpecialFn(uint64_t, uint64_t, uint64_t, uint64_t) { return 0; }

void CObject::Info() const {
  if (Parent() != nullptr) {
    InfoPrint("OBJECT: %s child of %s\n", name_, Parent()->name_);
  } else {
    InfoPrint("OBJECT: %s\n", name_);
  }
  InfoPrint("  this = %p, children = %d, debug level = %d\n", this, ChildTot(), debugLevel_);
}

Outputter CObject::InfoOutputter() const {
  if (infoOutputter_ != nullptr) {
    return infoOutputter_;
  }
  return infoOutputterDefault != nullptr ? infoOutputterDefault : InfoOutputterNull;
}

void CObject::Info(Outputter outputter) const {
  infoOutputter_ = outputter;
  Info();
  infoOutputter_ = nullptr;
}

void CObject::InfoRecursive(Outputter outputter) const {
  Info(outputter);
  ForEachBelow(node_, [=](const CObject& object) { object.Info(outputter); });
}

void CObject::DbgRecursiveSet(int level) {
  ForEachBelow(node_, [=](CObject& object) { object.DbgLevelSet(level); });
  DbgLevelSet(level);
}

CObject* CObject::Child(int index) const {
  const CObjectTree* child = node_.Child(index);
  return child != nullptr ? child->Object() : nullptr;
}

char* CObject::NameAppend(char* buffer, const char* suffix) const {
  return NameFormat(buffer, "%s%s", name_, suffix);
}

char* CObject::NameAppend(char* buffer, const char* suffix, int number) const {
  return NameFormat(buffer, "%s%s%02d", name_, suffix, number);
}

char* CObject::NameAppend(char* buffer, int number, const char* suffix) const {
  return NameFormat(buffer, "%s%02d%s", name_, number, suffix);
}

CObject* CObject::GetByName(const char* name) {
  if (name == nullptr) {
    return nullptr;
  }
  return FindBelow(*CObjectTree::Base(),
                   [=](const CObject& object) { return std::strcmp(object.name_, name) == 0; });
}

CObject* CObject::GetByHandle(uint32_t handle) {
  return FindBelow(*CObjectTree::Base(), [=](const CObject& object) {
    return object.Handle() == handle && IsObject(&object);
  });
}

bool CObject::IsObject(const void* pointer) {
  return pointer != nullptr && static_cast<const CObject*>(pointer)->tag_ == kLiveTag;
}

int CObject::StringDelimiter(Outputter outputter, const char* title) {
  constexpr int kWidth = 79;
  if (outputter == nullptr) {
    return 0;
  }
  char line[kWidth + 1];
  const int used = title != nullptr ? snprintf(line, sizeof(line), "- %s ", title) : 0;
  std::fill(line + std::min(used, kWidth), line + kWidth, '-');
  line[kWidth] = '\0';
  int printed = outputter("\n");
  printed += outputter("%s\n", line);
  return printed + outputter("\n");
}

int CObject::InfoOutputterNull(const char*, ...) { return 0; }

}  // namespace vrm
