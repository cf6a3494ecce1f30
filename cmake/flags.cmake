# Compiler and linker options of the three flavours, and the outside libraries of the host's two.

# Sets UNICORN to a copy of the static Unicorn whose heap calls go to the C library's own heap and
# not to the sanitizer's, which would record a stack trace for each guest store
# (sim/core/unicorn_heap.cpp says why). Made again when the installed archive changes.
macro(unicorn_on_the_libc_heap)
  pkg_get_variable(unicorn_libdir unicorn libdir)
  set(unicorn_archive ${unicorn_libdir}/libunicorn.a)
  set(unicorn_copy ${PROJECT_BINARY_DIR}/lib/libunicorn_libc_heap.a)
  if(NOT EXISTS ${unicorn_copy} OR ${unicorn_archive} IS_NEWER_THAN ${unicorn_copy})
    file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
    execute_process(
      COMMAND objcopy --redefine-sym malloc=__libc_malloc --redefine-sym calloc=__libc_calloc
              --redefine-sym realloc=__libc_realloc --redefine-sym free=__libc_free
              --redefine-sym posix_memalign=sim_unicorn_posix_memalign
              --redefine-sym strdup=sim_unicorn_strdup
              --redefine-sym __vasprintf_chk=sim_unicorn_vasprintf_chk
              ${unicorn_archive} ${unicorn_copy}.part
      COMMAND_ERROR_IS_FATAL ANY)
    file(RENAME ${unicorn_copy}.part ${unicorn_copy})
  endif()
  set(UNICORN ${unicorn_copy} pthread m ${unicorn_wraps})
endmacro()

if(NOT FLAVOUR MATCHES "^(firmware|sim|test)$")
  message(FATAL_ERROR "Configure with a preset: cmake --preset firmware|sim|test")
endif()

set(CMAKE_CXX_STANDARD 20)
set(GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
cmake_path(SET FIRMWARE_DIR NORMALIZE ${PROJECT_BINARY_DIR}/../firmware)

# With a base directory ccache makes paths relative, so that all checkouts share one cache.
find_program(CCACHE ccache)
if(CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER
      env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${CCACHE})
endif()

include_directories(${PROJECT_SOURCE_DIR} ${GENERATED_DIR})
add_compile_options(
  -Wall -Wextra -Werror -Wno-missing-field-initializers -Wno-psabi
  -ffp-contract=off -ffunction-sections -fdata-sections
  # __FILE__ is relative to the repository, with ccache or without.
  -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/= -fmacro-prefix-map=../../=)
add_link_options(-Wl,--gc-sections)

if(FLAVOUR STREQUAL firmware)
  enable_language(ASM)
  set(PORT arm64)
  set(picolibc /usr/lib/picolibc/aarch64-linux-gnu)
  set(libstdcxx /usr/aarch64-linux-gnu/include/c++/12)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
                  OUTPUT_VARIABLE compiler_headers OUTPUT_STRIP_TRAILING_WHITESPACE)
  add_compile_options(-nostdinc)
  foreach(folder ${PROJECT_SOURCE_DIR}/arch/arm64/libstdcxx ${libstdcxx}
                 ${libstdcxx}/aarch64-linux-gnu ${picolibc}/include ${compiler_headers})
    add_compile_options("SHELL:-isystem ${folder}")
  endforeach()
  add_compile_options(
    -O2 -g -march=armv8.2-a+nolse -mno-outline-atomics -fno-pie -fno-math-errno
    -fno-exceptions -fno-rtti -fno-threadsafe-statics -fcheck-new -fstack-protector
    -fno-unwind-tables -fno-asynchronous-unwind-tables
    # Crash reports walk the frame chain.
    -fno-omit-frame-pointer
    # Low addresses are ordinary memory here, and a null access must fault as what it is.
    --param=min-pagesize=0 -fno-isolate-erroneous-paths-dereference)
  # Debug information names files from the repository, as if compiled there, so that images
  # built in two checkouts (or shared through ccache) match, and addr2line answers from the
  # repository in any of them. The last matching map wins.
  file(RELATIVE_PATH generated_from_source ${PROJECT_SOURCE_DIR} ${GENERATED_DIR})
  add_compile_options(-fdebug-prefix-map=${PROJECT_SOURCE_DIR}/=
                      -fdebug-prefix-map=${PROJECT_BINARY_DIR}=.
                      -fdebug-prefix-map=${GENERATED_DIR}=${generated_from_source})
  add_link_options(-nostdlib -static -no-pie -Wl,--build-id=none -Wl,--no-warn-rwx-segments)
  # The release variant has the fast memcpy, and holds the maths library too.
  set(FIRMWARE_LIBRARIES ${picolibc}/lib/release/libc.a gcc)
else()
  set(PORT native)
  # As on arm64.
  add_compile_options(-funsigned-char)
  add_link_options(-fuse-ld=mold)

  find_package(PkgConfig REQUIRED)
  pkg_check_modules(unicorn REQUIRED IMPORTED_TARGET unicorn)
  # Unicorn is linked whole into each program, so that three of its calls can be wrapped: a guest
  # store then goes straight to RAM except on pages with translated code, and a processor keeps
  # its translated code across a reset while that code stands (sim/core/store_paths.cpp).
  set(unicorn_wraps -Wl,--wrap=tlb_set_page_with_attrs_aarch64
                    -Wl,--wrap=tlb_protect_code_aarch64
                    -Wl,--wrap=tb_invalidate_phys_page_fast_aarch64)
  pkg_get_variable(unicorn_libdir unicorn libdir)
  set(UNICORN ${unicorn_libdir}/libunicorn.a pthread m ${unicorn_wraps})
  pkg_check_modules(sndfile REQUIRED IMPORTED_TARGET sndfile)
  pkg_check_modules(samplerate REQUIRED IMPORTED_TARGET samplerate)
  # Pictures for the camera models' scenes.
  pkg_check_modules(media REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil)
  find_package(fmt REQUIRED)
  find_package(CLI11 REQUIRED)
endif()
add_compile_definitions(PORT_FOLDER=${PORT})

# A module whose arithmetic runs on every frame adds these to its OPTIONS: in an image its loops are
# unrolled and vectorised; its tests build it as they build everything else.
set(PER_FRAME_OPTIONS "")
if(FLAVOUR STREQUAL firmware)
  set(PER_FRAME_OPTIONS -O3)
endif()

if(FLAVOUR STREQUAL sim)
  add_compile_options(-O2)
elseif(FLAVOUR STREQUAL test)
  set(sanitizers -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all)
  # Instrumented code makes the compiler's flow analysis see faults that are not there.
  add_compile_options(-O1 -g1 -fno-omit-frame-pointer ${sanitizers} -Wno-maybe-uninitialized
                      -Wno-array-bounds -Wno-stringop-overflow -Wno-format-truncation)
  add_link_options(${sanitizers})

  find_package(GTest REQUIRED)
  find_package(OpenSSL REQUIRED)
  find_package(ZLIB REQUIRED)
  find_package(Eigen3 REQUIRED NO_MODULE)
  unicorn_on_the_libc_heap()
  enable_testing()
  include(GoogleTest)
endif()
