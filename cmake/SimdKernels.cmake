# Kernel libraries: each algorithm's kernel source is written once against
# the vector traits of host/include/simd/ and compiled once per instruction
# set of the target architecture, each in its own translation unit with that
# set's flags and MEX_SIMD_ISA_<NAME> defined (host/include/simd/vec.hpp picks
# the traits from it). No per-function target attributes: every function of
# a unit is compiled for its set.
#
# The sets and their flags, MEX_SIMD_ISAS and MEX_SIMD_FLAGS_<isa>, are in
# cmake/CompileFlags.cmake.

# mex_kernel_library(<name> [SOURCES <files>...] KERNELS <files>...)
#
# A static library <name> of the SOURCES, compiled as usual, and of every
# KERNELS file compiled once per set in MEX_SIMD_ISAS. Its include directory
# is the calling folder; it links the host headers (mexapi). Position
# independent and with hidden symbols, for the plug-ins.
function(mex_kernel_library name)
  cmake_parse_arguments(K "" "" "SOURCES;KERNELS" ${ARGN})
  set(sources ${K_SOURCES})
  foreach(kernel IN LISTS K_KERNELS)
    get_filename_component(path ${kernel} ABSOLUTE)
    get_filename_component(stem ${kernel} NAME_WE)
    foreach(isa IN LISTS MEX_SIMD_ISAS)
      string(TOUPPER ${isa} ISA)
      set(unit ${CMAKE_CURRENT_BINARY_DIR}/isa/${stem}.${isa}.cpp)
      file(CONFIGURE OUTPUT ${unit}
           CONTENT "// ${kernel}, compiled for ${isa}.\n#define MEX_SIMD_ISA_${ISA} 1\n#include \"${path}\"\n")
      set_source_files_properties(${unit} PROPERTIES COMPILE_OPTIONS "${MEX_SIMD_FLAGS_${isa}}")
      list(APPEND sources ${unit})
    endforeach()
    list(APPEND sources ${kernel})
    set_source_files_properties(${kernel} PROPERTIES HEADER_FILE_ONLY ON)
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC mexapi)
  set_target_properties(${name} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  set_property(GLOBAL APPEND PROPERTY MEX_KERNEL_LIBRARIES ${name})
endfunction()
