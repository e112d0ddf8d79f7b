# Octave builds of the plug-ins: each plug-in built again from the same
# sources against GNU Octave's own mex.h, as <name>.mex in MEX_OCTAVE_DIR.
#
# mkoctfile supplies the include directories; the compile options, defines and
# libraries of each plug-in target are reused, without our host libraries
# (Octave resolves the mx/mex calls when it loads the file). Each exports
# mexFunction alone, as the plug-in does.
# Finds mkoctfile and Octave's include directories once; sets MEX_OCTAVE_FOUND.
function(mex_find_octave)
  find_program(MKOCTFILE mkoctfile)
  if(NOT MKOCTFILE)
    message(STATUS "mkoctfile not found: no Octave builds")
    set(MEX_OCTAVE_FOUND OFF PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND ${MKOCTFILE} -p INCFLAGS OUTPUT_VARIABLE incflags
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(incflags UNIX_COMMAND "${incflags}")
  set(include_dirs)
  foreach(flag IN LISTS incflags)
    if(flag MATCHES "^-I(.+)$")
      list(APPEND include_dirs ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(MEX_OCTAVE_INCLUDE_DIRS ${include_dirs} PARENT_SCOPE)
  set(MEX_OCTAVE_FOUND ON PARENT_SCOPE)
endfunction()

# mex_add_octave_twin(<name>): <name>.mex in MEX_OCTAVE_DIR, from the sources,
# defines, options and libraries of the plug-in target <name>. Call it in the
# plug-in's own directory, so relative source paths resolve alike.
function(mex_add_octave_twin name)
  set(twin ${name}_octave)
  add_library(${twin} MODULE $<TARGET_PROPERTY:${name},SOURCES>)
  target_include_directories(${twin} PRIVATE
    $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES> ${MEX_SOURCE_ROOT}/host/include)
  target_include_directories(${twin} SYSTEM PRIVATE ${MEX_OCTAVE_INCLUDE_DIRS})
  target_compile_definitions(${twin} PRIVATE
    $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS> MEXAPI_USE_OCTAVE)
  target_compile_options(${twin} PRIVATE $<TARGET_PROPERTY:${name},COMPILE_OPTIONS>)
  target_link_libraries(${twin} PRIVATE
    "$<FILTER:$<TARGET_PROPERTY:${name},LINK_LIBRARIES>,EXCLUDE,^(mx|mex|mexapi)$>")
  set_target_properties(${twin} PROPERTIES
    PREFIX "" SUFFIX ".mex" OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${MEX_OCTAVE_DIR})
  # Exports as the plug-in does: two builds of one function loaded into one
  # Octave (an installed package and a fresh build) must not bind to each
  # other's code.
  mex_export_entry_only(${twin})
  set_property(GLOBAL APPEND PROPERTY MEX_OCTAVE_TARGETS ${twin})
endfunction()
