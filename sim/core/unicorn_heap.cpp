// The C library's own heap for Unicorn in the test build.
//
// Unicorn keeps no dirty-page state, so every guest store to a page with translated code allocates
// and frees a small page collection (store_paths.cpp keeps the other pages off that path). Under
// AddressSanitizer those calls go to its allocator, which records a stack trace and quarantines the
// block each time: most of a long motion test's host time. Unicorn's code is not instrumented, so
// tracking its blocks finds nothing. The test build therefore links a copy of the Unicorn archive
// whose malloc, calloc, realloc and free are renamed to glibc's __libc_* entries, which the
// sanitizer leaves alone (cmake/flags.cmake), and whose three other allocating calls are renamed to
// the functions below. Everything that Unicorn allocates it also frees, so the two heaps never see
// each other's blocks. The optimised simulator does not use this file.

#include <dlfcn.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(size_t size);

// Sizes an aligned block like posix_memalign. The sanitizer replaces __libc_memalign by name, so
// glibc's own is looked up in libc itself.
int sim_unicorn_posix_memalign(void** block, size_t alignment, size_t size) {
  using Memalign = void* (*)(size_t, size_t);
  static const Memalign memalign = [] {
    void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    return libc == nullptr ? nullptr : reinterpret_cast<Memalign>(dlsym(libc, "__libc_memalign"));
  }();
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) {
    return EINVAL;
  }
  if (memalign == nullptr) {
    return ENOMEM;
  }
  void* got = memalign(alignment, size);
  if (got == nullptr) {
    return ENOMEM;
  }
  *block = got;
  return 0;
}

char* sim_unicorn_strdup(const char* text) {
  const size_t bytes = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(__libc_malloc(bytes));
  if (copy != nullptr) {
    std::memcpy(copy, text, bytes);
  }
  return copy;
}

int sim_unicorn_vasprintf_chk(char** text, int /*flag*/, const char* format, va_list arguments) {
  va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  int result = -1;
  if (length >= 0) {
    *text = static_cast<char*>(__libc_malloc(static_cast<size_t>(length) + 1));
    if (*text != nullptr) {
      result = std::vsnprintf(*text, static_cast<size_t>(length) + 1, format, again);
    }
  }
  va_end(again);
  return result;
}
}
