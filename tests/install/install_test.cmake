# Installs the build tree BUILD into a fresh prefix under WORK, then builds
# and runs the host programs of tests/install/host (one for the core library,
# one for the platform library) against the installed tree, once through
# find_package(Skelvane) and once through pkg-config.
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

# Each library with its version and soname, the headers, the package files.
file(GLOB_RECURSE libs RELATIVE ${prefix} ${prefix}/*libskelvane_core.so*)
list(SORT libs)
list(LENGTH libs n)
if(NOT n EQUAL 3)
    message(FATAL_ERROR "expected the library, its soname link and its link name, found: ${libs}")
endif()
list(GET libs 0 link_name)
get_filename_component(libdir ${prefix}/${link_name} DIRECTORY)
foreach(lib skelvane_core skelvane_platform)
    foreach(name lib${lib}.so lib${lib}.so.0 lib${lib}.so.0.1.0)
        if(NOT EXISTS ${libdir}/${name})
            message(FATAL_ERROR "missing ${libdir}/${name}")
        endif()
    endforeach()
endforeach()
foreach(file include/skelvane/skelvane.h include/skelvane/platform.h)
    if(NOT EXISTS ${prefix}/${file})
        message(FATAL_ERROR "missing ${prefix}/${file}")
    endif()
endforeach()
foreach(file cmake/Skelvane/SkelvaneConfig.cmake cmake/Skelvane/SkelvaneConfigVersion.cmake
        cmake/Skelvane/SkelvaneTargets.cmake pkgconfig/skelvane.pc pkgconfig/skelvane-platform.pc)
    if(NOT EXISTS ${libdir}/${file})
        message(FATAL_ERROR "missing ${libdir}/${file}")
    endif()
endforeach()

# Runs PROGRAM and checks that its output matches EXPECTED.
function(run_host program expected)
    run(${program})
    if(NOT run_output MATCHES "${expected}")
        message(FATAL_ERROR "unexpected output of ${program}:\n${run_output}")
    endif()
endfunction()

# Through the CMake package.
run(${CMAKE_COMMAND} -S ${HOST} -B ${WORK}/cmake-host -G ${GENERATOR} -DCMAKE_C_COMPILER=${CC}
    -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_C_FLAGS=${HOST_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK}/cmake-host)
run_host(${WORK}/cmake-host/host "def Sphere \"ball\"")
run_host(${WORK}/cmake-host/platform_host "snapshot frame rev 1")

# Through pkg-config.
set(ENV{PKG_CONFIG_PATH} ${libdir}/pkgconfig)
set(ENV{LD_LIBRARY_PATH} ${libdir})
separate_arguments(host_flags UNIX_COMMAND "${HOST_FLAGS}")
function(pkg_config_host program package expected)
    run(pkg-config --cflags --libs ${package})
    string(STRIP "${run_output}" flags)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    run(${CC} ${host_flags} -std=c99 ${HOST}/${program}.c ${flags} -o ${WORK}/pc-${program})
    run_host(${WORK}/pc-${program} "${expected}")
endfunction()
pkg_config_host(host skelvane "def Sphere \"ball\"")
pkg_config_host(platform_host skelvane-platform "snapshot frame rev 1")
message(STATUS "installed into ${prefix}; CMake and pkg-config hosts of both libraries built and ran")
