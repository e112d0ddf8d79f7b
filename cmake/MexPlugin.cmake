# add_mex_plugin(<name> [TEST_ONLY] SOURCES <files>...)
#
# Builds <name> as a MEX plug-in: a module named after the function with the
# platform suffix, placed in MEX_OUTPUT_DIR, exporting mexFunction alone (on
# Linux under the symbol version MEX) and linked against libmx and libmex.
# On Windows it links against the import libraries made from host/windows/*.def
# and carries its own copy of libgcc and libstdc++, so it needs nothing but
# libmx.dll, libmex.dll and the C runtime. Unless TEST_ONLY, the plug-in is
# also built for GNU Octave when Octave's headers are found.
function(add_mex_plugin name)
  cmake_parse_arguments(PLUGIN "TEST_ONLY" "" "SOURCES" ${ARGN})
  add_library(${name} MODULE ${PLUGIN_SOURCES})
  if(WIN32)
    target_sources(${name} PRIVATE ${MEX_SOURCE_ROOT}/cmake/mexfunction.def)
    target_link_libraries(${name} PRIVATE mexapi mexapi_imports)
    add_dependencies(${name} mexapi_import_libs mx mex)
    target_link_options(${name} PRIVATE -static-libgcc -static-libstdc++
      "LINKER:--no-undefined" "LINKER:--exclude-all-symbols")
  else()
    target_link_libraries(${name} PRIVATE mexapi mx mex)
  endif()
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX "${MEX_SUFFIX}"
    LIBRARY_OUTPUT_DIRECTORY ${MEX_OUTPUT_DIR}
    # No run path into the build tree: the host that loads a plug-in has
    # its libmx and libmex loaded already, and a shipped plug-in must not
    # name the folders of the machine that built it.
    SKIP_BUILD_RPATH ON)
  mex_export_entry_only(${name})
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_link_options(${name} PRIVATE "LINKER:--as-needed")
    # Sanitized plug-ins take the sanitizer runtime from the loading program.
    if(NOT MEX_SANITIZE)
      target_link_options(${name} PRIVATE "LINKER:--no-undefined")
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY MEX_PLUGINS ${name})
  if(MEX_OCTAVE_FOUND AND NOT PLUGIN_TEST_ONLY)
    mex_add_octave_twin(${name})
  endif()
  # The help text (<name>.m, comments and tests) goes beside each build of
  # it, with the version filled in.
  set(help ${CMAKE_CURRENT_SOURCE_DIR}/${name}.m)
  if(EXISTS ${help})
    mextoolbox_help(${help} ${MEXTOOLBOX_VERSION} ${MEX_OUTPUT_DIR}/${name}.m)
    if(MEX_OCTAVE_FOUND AND NOT PLUGIN_TEST_ONLY)
      mextoolbox_help(${help} ${MEXTOOLBOX_VERSION} ${MEX_OCTAVE_DIR}/${name}.m)
    endif()
  endif()
endfunction()

# mex_export_entry_only(<target>): the module <target> exports mexFunction
# alone: every other symbol of its own objects hidden, inline functions and
# template instances included, and on Linux the version script
# cmake/mexfunction.map, which puts mexFunction under the version MEX and
# makes anything else that a static library brings local. (mexapi.h declares
# mexFunction with default visibility, for the host's mex.h too.)
function(mex_export_entry_only target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_link_options(${target} PRIVATE
      "LINKER:--version-script=${MEX_SOURCE_ROOT}/cmake/mexfunction.map")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
      ${MEX_SOURCE_ROOT}/cmake/mexfunction.map)
  endif()
endfunction()

# mex_plugin_paths(<target>): where a test, benchmark or report program finds
# the plug-ins (testing_support::plugin_path in tests/support): the output
# folder, as the program sees it (through Wine's drive Z: in a Windows cross
# build), and the platform's suffix.
function(mex_plugin_paths target)
  target_include_directories(${target} PRIVATE ${MEX_SOURCE_ROOT}/tests/support)
  target_compile_definitions(${target} PRIVATE
    MEX_PLUGIN_DIR_DEFAULT="${MEX_RUN_PATH_PREFIX}${MEX_OUTPUT_DIR}"
    MEX_PLUGIN_SUFFIX="${MEX_SUFFIX}")
endfunction()
