# Installs the build tree BUILD into a fresh prefix under WORK, then builds
# and runs the host program tests/install/host against the installed tree,
# once through find_package(Skelvane) and once through pkg-config.
# Run: cmake -DBUILD=<dir> -DWORK=<dir> -DHOST=<dir> -DCC=<c compiler>
#            -DGENERATOR=<generator> -DHOST_FLAGS=<flags> -P install_test.cmake

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        string(REPLACE ";" " " cmd "${ARGN}")
        message(FATAL_ERROR "failed (${rc}): ${cmd}\n${out}\n${err}")
    endif()
    set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})

# The library with its version and soname, the header, the package files.
file(GLOB_RECURSE libs RELATIVE ${prefix} ${prefix}/*libskelvane_core.so*)
list(SORT libs)
list(LENGTH libs n)
if(NOT n EQUAL 3)
    message(FATAL_ERROR "expected the library, its soname link and its link name, found: ${libs}")
endif()
list(GET libs 0 link_name)
get_filename_component(libdir ${prefix}/${link_name} DIRECTORY)
foreach(name libskelvane_core.so libskelvane_core.so.0 libskelvane_core.so.0.1.0)
    if(NOT EXISTS ${libdir}/${name})
        message(FATAL_ERROR "missing ${libdir}/${name}")
    endif()
endforeach()
foreach(file include/skelvane/skelvane.h)
    if(NOT EXISTS ${prefix}/${file})
        message(FATAL_ERROR "missing ${prefix}/${file}")
    endif()
endforeach()
foreach(file cmake/Skelvane/SkelvaneConfig.cmake cmake/Skelvane/SkelvaneConfigVersion.cmake
        cmake/Skelvane/SkelvaneTargets.cmake pkgconfig/skelvane.pc)
    if(NOT EXISTS ${libdir}/${file})
        message(FATAL_ERROR "missing ${libdir}/${file}")
    endif()
endforeach()

# Through the CMake package.
run(${CMAKE_COMMAND} -S ${HOST} -B ${WORK}/cmake-host -G ${GENERATOR} -DCMAKE_C_COMPILER=${CC}
    -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_C_FLAGS=${HOST_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK}/cmake-host)
run(${WORK}/cmake-host/host)
if(NOT run_output MATCHES "def Sphere \"ball\"")
    message(FATAL_ERROR "unexpected output of the CMake-built host:\n${run_output}")
endif()

# Through pkg-config.
set(ENV{PKG_CONFIG_PATH} ${libdir}/pkgconfig)
run(pkg-config --cflags --libs skelvane)
string(STRIP "${run_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(host_flags UNIX_COMMAND "${HOST_FLAGS}")
run(${CC} ${host_flags} -std=c99 ${HOST}/host.c ${flags} -o ${WORK}/pc-host)
set(ENV{LD_LIBRARY_PATH} ${libdir})
run(${WORK}/pc-host)
if(NOT run_output MATCHES "def Sphere \"ball\"")
    message(FATAL_ERROR "unexpected output of the pkg-config-built host:\n${run_output}")
endif()
message(STATUS "installed into ${prefix}; CMake and pkg-config hosts built and ran")
