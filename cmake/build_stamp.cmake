# Writes "base/build_stamp.h" from the checked-out commit, so that one commit gives one image.

function(write_build_stamp)
  function(ask_git result fallback)
    execute_process(COMMAND env TZ=UTC LC_ALL=C git ${ARGN} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE answer OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(answer STREQUAL "")
      set(answer "${fallback}")
    endif()
    set(${result} "${answer}" PARENT_SCOPE)
  endfunction()

  ask_git(commit unknown rev-parse --short=12 HEAD)
  ask_git(date "Jan  1 1970" log -1 --format=%cd "--date=format-local:%b %e %Y")
  ask_git(time 00:00:00 log -1 --format=%cd --date=format-local:%T)
  ask_git(head_log "" rev-parse --path-format=absolute --git-path logs/HEAD)
  if(EXISTS "${head_log}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${head_log})
  endif()
  configure_file(base/build_stamp.h.in ${GENERATED_DIR}/base/build_stamp.h @ONLY)
endfunction()

write_build_stamp()
