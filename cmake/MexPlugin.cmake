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
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${MEX_OUTPUT_DIR}
    # No run path into the build tree: the host that loads a plug-in has
    # its libmx and libmex loaded already, and a shipped plug-in must not
    # name the folders of the machine that built it.
    SKIP_BUILD_RPATH ON)
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_link_options(${name} PRIVATE
      "LINKER:--version-script=${MEX_SOURCE_ROOT}/cmake/mexfunction.map" "LINKER:--as-needed")
    # Sanitized plug-ins take the sanitizer runtime from the loading program.
    if(NOT MEX_SANITIZE)
      target_link_options(${name} PRIVATE "LINKER:--no-undefined")
    endif()
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS
      ${MEX_SOURCE_ROOT}/cmake/mexfunction.map)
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
