# The four calls that a folder's CMakeLists.txt can make: add_module, add_image, add_tests and
# add_program.
#
# Nobody lists files. A folder owns every .cpp and .S file below it, down to the next folder with a
# CMakeLists.txt. Files under arm64/ go only into images and files under native/ only into host
# programs; files under tests/ make the module's unit-test program.
#
# A module is named by its path (ulmex/kernel) and its target likewise (ulmex_kernel). Modules may
# depend on each other in a circle. One is compiled only if a program or an image reaches it.
#
# A *configuration* is a folder of headers that is put on the include path; by default the nearest
# config/ at or above the image or test. A CONFIGURED module, and whatever depends on it, is
# compiled once for each configuration that uses it.

include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)

# add_module([CONFIGURED]
#            [LINK_WHOLE]          keep objects that nothing names; images always do
#            [DEPS module...]
#            [LIBS target...]      outside libraries, such as fmt::fmt
#            [OPTIONS flag...]     for this module's own files
#            [SOURCES file...]     generated files, by absolute path
#            [TEST_DEPS module...] [TEST_LIBS target...] [TEST_CONFIG folder])
function(add_module)
  cmake_parse_arguments(arg "CONFIGURED;LINK_WHOLE" "TEST_CONFIG"
                        "DEPS;LIBS;OPTIONS;SOURCES;TEST_DEPS;TEST_LIBS" ${ARGN})
  refuse_unknown_arguments()
  foreach(key CONFIGURED LINK_WHOLE DEPS LIBS OPTIONS)
    set_property(GLOBAL PROPERTY ${FOLDER}:${key} ${arg_${key}})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY ${FOLDER}:SOURCES ${arg_SOURCES})
  set_property(GLOBAL APPEND PROPERTY MODULES ${FOLDER})

  get_property(tests GLOBAL PROPERTY ${FOLDER}:TESTS)
  if(tests AND FLAVOUR STREQUAL test)
    defer(define_tests ${FOLDER} SOURCES ${tests} DEPS ${FOLDER} ${arg_TEST_DEPS}
          LIBS ${arg_TEST_LIBS} CONFIG ${arg_TEST_CONFIG})
  endif()
endfunction()

# add_image(name                   gives build/firmware/<name>.elf, .bin and .map
#           DEPS module...         the kernel and everything else
#           PAGE_SIZE bytes
#           LINK_SCRIPT file       from the root; preprocessed, with PAGE_SIZE and the configuration
#           [CONFIG folder] [SOURCES file...]
#           [DEFINES name=value...]  for the image's own files and its link script
#           [LINK_OPTIONS flag...])
function(add_image name)
  if(FLAVOUR STREQUAL firmware)
    defer(define_image ${FOLDER} ${name} ${ARGN})
  endif()
endfunction()

# add_tests([DEPS module...] [LIBS target...] [CONFIG folder])
# Makes one GoogleTest program of the whole folder: tests/dravo gives tests_dravo_test.
function(add_tests)
  get_property(sources GLOBAL PROPERTY ${FOLDER}:SOURCES)
  if(sources AND FLAVOUR STREQUAL test)
    defer(define_tests ${FOLDER} SOURCES ${sources} ${ARGN})
  endif()
endfunction()

# add_program(name [DEPS module...] [LIBS target...] [CONFIG folder])
# Makes the optimised host program build/sim/<name>.
function(add_program name)
  if(FLAVOUR STREQUAL sim)
    defer(define_program ${FOLDER} ${name} ${ARGN})
  endif()
endfunction()

# compile_file_with(file flag...), for example -mstrict-align where the MMU is still off.
function(compile_file_with file)
  set_property(SOURCE ${PROJECT_SOURCE_DIR}/${FOLDER}/${file} APPEND PROPERTY COMPILE_OPTIONS ${ARGN})
endfunction()

macro(refuse_unknown_arguments)
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${FOLDER}: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
endmacro()

# Makes the call once every folder has been read.
function(defer)
  list(JOIN ARGV "]] [[" arguments)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL cmake_language CALL [[${arguments}]])")
endfunction()

function(give_source_to_its_folder file)
  if(file MATCHES "/(arm64|native)/" AND NOT CMAKE_MATCH_1 STREQUAL PORT)
    return()
  endif()
  set(kind SOURCES)
  cmake_path(GET file PARENT_PATH folder)
  while(folder AND NOT EXISTS ${PROJECT_SOURCE_DIR}/${folder}/CMakeLists.txt)
    if(folder MATCHES "/tests$")
      set(kind TESTS)
    endif()
    cmake_path(GET folder PARENT_PATH folder)
  endwhile()
  if(NOT folder)
    message(FATAL_ERROR "${file} lies in no folder with a CMakeLists.txt")
  endif()
  set_property(GLOBAL APPEND PROPERTY ${folder}:${kind} ${PROJECT_SOURCE_DIR}/${file})
endfunction()

function(read_folder FOLDER)
  include(${PROJECT_SOURCE_DIR}/${FOLDER}/CMakeLists.txt)
endfunction()

function(read_all_folders)
  foreach(top base arch rtxc ulmex vrm platform irisk vexo tensa lumo grenn enrik dravo sim tests)
    list(APPEND source_patterns ${top}/*.cpp ${top}/*.S)
    list(APPEND list_patterns ${top}/CMakeLists.txt)
  endforeach()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${source_patterns})
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${list_patterns})
  foreach(file ${sources})
    give_source_to_its_folder(${file})
  endforeach()
  foreach(file ${lists})
    cmake_path(GET file PARENT_PATH folder)
    read_folder(${folder})
  endforeach()
  defer(define_module_targets)
endfunction()
