# Kernel libraries: each algorithm's kernel source is written once against
# the vector traits of host/include/simd/ and compiled once per instruction
# set of the target architecture, each in its own translation unit with that
# set's flags and MEX_SIMD_ISA_<NAME> defined (host/include/simd/vec.hpp picks
# the traits from it). No per-function target attributes: every function of
# a unit is compiled for its set.
#
#   MEX_SIMD_ISAS         the sets built here, widest first (as simd::built())
#   MEX_SIMD_FLAGS_<isa>  the compiler flags of each

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86|X86)$")
  set(MEX_SIMD_ISAS avx512 avx2 sse2 scalar)
  set(MEX_SIMD_FLAGS_sse2 "")
  set(MEX_SIMD_FLAGS_avx2 -mavx2 -mfma)
  set(MEX_SIMD_FLAGS_avx512 -mavx512f -mavx512dq -mavx512bw -mavx512vl -mavx2 -mfma)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(MEX_SIMD_ISAS neon scalar)
  set(MEX_SIMD_FLAGS_neon "")
else()
  set(MEX_SIMD_ISAS scalar)
endif()
set(MEX_SIMD_FLAGS_scalar "")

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
