# cmake -DSOURCE=<repo> -DOUT=<dir> -DVERSION=<x.y.z> -P build_package.cmake
# Stages the Octave package tree and packs it as OUT/mextoolbox-VERSION.tar.gz.
set(stage ${OUT}/mextoolbox-${VERSION})
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage}/src ${stage}/inst)
set(MEXTOOLBOX_VERSION ${VERSION})
string(TIMESTAMP MEXTOOLBOX_DATE "%Y-%m-%d" UTC)
configure_file(${SOURCE}/octave-pkg/DESCRIPTION.in ${stage}/DESCRIPTION @ONLY)
file(COPY ${SOURCE}/octave-pkg/COPYING ${SOURCE}/octave-pkg/post_install.m DESTINATION ${stage})
file(COPY ${SOURCE}/octave-pkg/Makefile DESTINATION ${stage}/src)
file(COPY ${SOURCE}/host/include/mexapi.h ${SOURCE}/host/include/mexchecks.h
          ${SOURCE}/host/include/simd_level.h ${SOURCE}/host/include/simd
     DESTINATION ${stage}/src/include)
foreach(name zonefuse centroidpass zudir lutwarp valspan)
  file(GLOB sources ${SOURCE}/${name}/*.cpp ${SOURCE}/${name}/*.h ${SOURCE}/${name}/*.hpp
                    ${SOURCE}/${name}/*.inc)
  file(COPY ${sources} DESTINATION ${stage}/src/${name})
  file(COPY ${SOURCE}/${name}/${name}.m DESTINATION ${stage}/inst)
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf mextoolbox-${VERSION}.tar.gz mextoolbox-${VERSION}
                WORKING_DIRECTORY ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "packing failed")
endif()
message(STATUS "Octave package: ${OUT}/mextoolbox-${VERSION}.tar.gz")
