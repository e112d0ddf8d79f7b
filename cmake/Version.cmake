# The toolbox's version, from the file VERSION at the root of the sources
# (the one place it is written), and the files that carry it.
#
# Between releases a build says how far it is from the release tag, the way
# `git describe` does: 1.0.0 on the commit tagged v1.0.0, 1.0.0-3-gabcdef1
# three commits later, 1.0.0-gabcdef1 while no tag v1.0.0 exists yet, with
# -dirty appended when tracked files differ from the commit. Without git (a
# source archive) it is the plain number.
#
# Included by the top-level CMakeLists.txt and by the scripts of the Octave
# package; `cmake -DSOURCE=<dir> -P cmake/Version.cmake` prints the version
# and the time stamp of the sources, for scripts/release.sh.

# mextoolbox_version(<source dir> <version var> <epoch var>)
#   <epoch var>: the time of the sources in seconds since 1970, for dates and
#   archive time stamps: $SOURCE_DATE_EPOCH when set, else the commit's date,
#   else the modification time of VERSION.
function(mextoolbox_version source version_var epoch_var)
  file(STRINGS ${source}/VERSION base LIMIT_COUNT 1)
  string(STRIP "${base}" base)
  if(NOT base MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "${source}/VERSION: '${base}' is not a version number x.y.z")
  endif()
  set(version ${base})
  set(epoch "")
  find_program(MEXTOOLBOX_GIT git)
  if(MEXTOOLBOX_GIT)
    execute_process(COMMAND ${MEXTOOLBOX_GIT} -C ${source} rev-parse --show-toplevel
                    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE in_git ERROR_QUIET)
    # Only the repository of these sources, not one that happens to hold them
    # (an unpacked source archive inside some other checkout).
    if(in_git EQUAL 0)
      file(REAL_PATH ${top} top)
      file(REAL_PATH ${source} real_source)
    endif()
    if(in_git EQUAL 0 AND top STREQUAL real_source)
      execute_process(COMMAND ${MEXTOOLBOX_GIT} -C ${source} describe --tags --match v${base}
                              --dirty --abbrev=7
                      OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE
                      RESULT_VARIABLE tagged ERROR_QUIET)
      if(tagged EQUAL 0)
        string(REGEX REPLACE "^v" "" version "${described}")
      else()
        execute_process(COMMAND ${MEXTOOLBOX_GIT} -C ${source} describe --always --dirty --abbrev=7
                        OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE
                        RESULT_VARIABLE found ERROR_QUIET)
        if(found EQUAL 0 AND NOT described STREQUAL "")
          set(version "${base}-g${described}")
        endif()
      endif()
      execute_process(COMMAND ${MEXTOOLBOX_GIT} -C ${source} log -1 --format=%ct
                      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
  endif()
  if(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    set(epoch $ENV{SOURCE_DATE_EPOCH})
  elseif(NOT epoch MATCHES "^[0-9]+$")
    file(TIMESTAMP ${source}/VERSION epoch "%s" UTC)
  endif()
  set(${version_var} ${version} PARENT_SCOPE)
  set(${epoch_var} ${epoch} PARENT_SCOPE)
endfunction()

# mextoolbox_date(<var> <epoch> <format>): the date of <epoch> in UTC.
function(mextoolbox_date var epoch format)
  set(saved "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  string(TIMESTAMP date "${format}" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  if(saved STREQUAL "")
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
  set(${var} ${date} PARENT_SCOPE)
endfunction()

# The five functions, in the order the toolbox lists them.
set(MEXTOOLBOX_FUNCTIONS zonefuse centroidpass zudir lutwarp valspan)

# mextoolbox_help(<help file> <version> <out file>): a function's help text
# (<name>/<name>.m) with its version line filled in.
function(mextoolbox_help help version out)
  set(MEXTOOLBOX_VERSION ${version})
  configure_file(${help} ${out} @ONLY)
endfunction()

# mextoolbox_contents(<source dir> <version> <epoch> <out file>): Contents.m,
# what `help` shows for the toolbox's folder: the version and each function
# with the first line (H1) of its help text.
function(mextoolbox_contents source version epoch out)
  mextoolbox_date(date ${epoch} "%d-%b-%Y")
  set(text "% MEXTOOLBOX  Image-analysis functions: exact, fast MEX plug-ins.\n")
  string(APPEND text "% Version ${version} ${date}\n%\n")
  string(APPEND text "% Functions\n")
  foreach(name IN LISTS MEXTOOLBOX_FUNCTIONS)
    file(STRINGS ${source}/${name}/${name}.m h1 LIMIT_COUNT 1)
    string(TOUPPER ${name} upper)
    if(NOT h1 MATCHES "^%${upper}  (.+)$")
      message(FATAL_ERROR "${name}/${name}.m: no H1 line '%${upper}  <summary>'")
    endif()
    string(LENGTH ${name} length)
    math(EXPR pad "12 - ${length}")
    string(REPEAT " " ${pad} spaces)
    string(APPEND text "%   ${name}${spaces} - ${CMAKE_MATCH_1}\n")
  endforeach()
  string(APPEND text "%\n")
  string(APPEND text "% Each function is a MEX file; its help text is the .m file of the same name.\n")
  string(APPEND text "% In Octave, 'test valspan' (or any of the five) runs its tests.\n")
  string(APPEND text "%\n")
  string(APPEND text "% Copyright (c) the mextoolbox authors. BSD 3-Clause licence: see LICENSE.\n")
  # Written only when it changes.
  file(WRITE ${out}.new "${text}")
  configure_file(${out}.new ${out} COPYONLY)
  file(REMOVE ${out}.new)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT SOURCE)
    get_filename_component(SOURCE ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
  endif()
  mextoolbox_version(${SOURCE} version epoch)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${version} ${epoch}")
endif()
