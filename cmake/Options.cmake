# Compiler flags shared by every target of the project.

add_library(skelvane_flags INTERFACE)
# No fused multiply-add contraction: interpolation and keyframe arithmetic
# must round each step exactly as written, whatever the target CPU.
target_compile_options(skelvane_flags INTERFACE -Wall -Wextra -ffp-contract=off)
# The libraries' functions are not meant to be replaced from outside: calls
# within a source file may then be inlined and bound directly (GCC otherwise
# sends them through the PLT, as if a host could interpose them).
target_compile_options(skelvane_flags INTERFACE -fno-semantic-interposition)
if(SKELVANE_WERROR)
    target_compile_options(skelvane_flags INTERFACE -Werror)
endif()

if(SKELVANE_SANITIZE)
    set(_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_compile_options(${_san})
    add_link_options(-fsanitize=address,undefined)
endif()

if(SKELVANE_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "SKELVANE_FUZZ needs clang (libFuzzer)")
    endif()
    # Every object is instrumented for coverage; only fuzz executables link
    # libFuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# Include paths are rooted at the project root: #include "core/model/Value.h".
add_library(skelvane_headers INTERFACE)
target_include_directories(skelvane_headers INTERFACE
    ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)

# skelvane_object_library(<name> <sources...>): one group of sources compiled once.
function(skelvane_object_library name)
    add_library(${name} OBJECT ${ARGN})
    target_link_libraries(${name} PUBLIC skelvane_headers PRIVATE skelvane_flags)
endfunction()
