# cmake -DSOURCE=<repo> -DOUT=<dir> -DVERSION=<version> -DEPOCH=<seconds> -P build_package.cmake
# Stages the Octave package tree and packs it as OUT/mextoolbox-VERSION.tar.gz.
# The same sources give the same bytes: every entry in name order, stamped
# with EPOCH (the time of the sources), owned by 0:0, with fixed permissions,
# and gzip without a name or time of its own.
include(${SOURCE}/cmake/Version.cmake)
set(stage ${OUT}/mextoolbox-${VERSION})
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage}/src ${stage}/inst)
set(MEXTOOLBOX_VERSION ${VERSION})
mextoolbox_date(MEXTOOLBOX_DATE ${EPOCH} "%Y-%m-%d")
configure_file(${SOURCE}/octave-pkg/DESCRIPTION.in ${stage}/DESCRIPTION @ONLY)
configure_file(${SOURCE}/LICENSE ${stage}/COPYING COPYONLY)
file(COPY ${SOURCE}/octave-pkg/INDEX ${SOURCE}/octave-pkg/post_install.m DESTINATION ${stage})
file(COPY ${SOURCE}/octave-pkg/Makefile ${SOURCE}/cmake/mexfunction.map DESTINATION ${stage}/src)
# The plug-ins' headers from host/: the C headers and the vector traits
# (simd/), not the embedded host's.
file(GLOB host_headers ${SOURCE}/host/include/*.h)
file(COPY ${host_headers} ${SOURCE}/host/include/simd DESTINATION ${stage}/src/include)
# Every source of each plug-in's folder: the Makefile compiles *_kernels.cpp
# once per instruction set and the rest once.
foreach(name IN LISTS MEXTOOLBOX_FUNCTIONS)
  file(GLOB sources ${SOURCE}/${name}/*.cpp ${SOURCE}/${name}/*.h ${SOURCE}/${name}/*.hpp
                    ${SOURCE}/${name}/*.inc)
  file(COPY ${sources} DESTINATION ${stage}/src/${name})
  mextoolbox_help(${SOURCE}/${name}/${name}.m ${VERSION} ${stage}/inst/${name}.m)
endforeach()
mextoolbox_contents(${SOURCE} ${VERSION} ${EPOCH} ${stage}/inst/Contents.m)

set(archive ${OUT}/mextoolbox-${VERSION}.tar.gz)
find_program(TAR tar)
find_program(GZIP gzip)
if(NOT TAR OR NOT GZIP)
  message(FATAL_ERROR "packing the Octave package needs GNU tar and gzip")
endif()
execute_process(
  COMMAND ${TAR} --create --format=gnu --sort=name --mtime=@${EPOCH} --owner=0 --group=0
                 --numeric-owner --mode=a=rX,u+w --file=- mextoolbox-${VERSION}
  COMMAND ${GZIP} -n -9
  WORKING_DIRECTORY ${OUT}
  OUTPUT_FILE ${archive}.part
  RESULTS_VARIABLE status)
if(NOT status STREQUAL "0;0")
  file(REMOVE ${archive}.part)
  message(FATAL_ERROR "packing failed (${status})")
endif()
file(RENAME ${archive}.part ${archive})
message(STATUS "Octave package: ${archive}")
