# Compares the dynamic symbols with C linkage that LIBRARY defines with the
# names listed in LIST (a file of one name a line) and, when given, in
# MORE_LIST (a second such file): every listed function is exported and
# nothing else with C linkage is.
# COUNT, when given, is the number of functions the lists must name in all.
# Run: cmake -DNM=<nm> -DLIBRARY=<lib> -DLIST=<file> [-DMORE_LIST=<file>] [-DCOUNT=<n>] -P check_exports.cmake

execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
    OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()

string(REPLACE "\n" ";" lines "${out}")
set(found "")
foreach(line IN LISTS lines)
    string(REGEX MATCH "^[^ ]+" name "${line}")
    if(name STREQUAL "" OR name MATCHES "^_Z")
        continue()  # C++ names (mangled)
    endif()
    # Symbols the toolchain and the sanitizers put into every library.
    if(name MATCHES "^(_init|_fini|_edata|_end|__bss_start|__odr_asan|__asan|__ubsan|__sancov|__start_|__stop_)")
        continue()
    endif()
    list(APPEND found "${name}")
endforeach()
list(SORT found)

file(STRINGS "${LIST}" expected)
if(MORE_LIST)
    file(STRINGS "${MORE_LIST}" more)
    list(APPEND expected ${more})
endif()
list(SORT expected)

if(NOT found STREQUAL expected)
    set(missing ${expected})
    list(REMOVE_ITEM missing ${found})
    set(extra ${found})
    list(REMOVE_ITEM extra ${expected})
    message(FATAL_ERROR "exported C symbols differ\n  missing: ${missing}\n  unexpected: ${extra}")
endif()
list(LENGTH found n)
if(COUNT AND NOT n EQUAL COUNT)
    message(FATAL_ERROR "${n} C functions exported, ${COUNT} expected")
endif()
message(STATUS "${n} C functions exported, as listed")
