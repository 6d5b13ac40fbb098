# cmake -DSOURCE_DIR=<fuzz folder> -DBINARY_DIR=<build folder> -DCLANGXX=<clang++> [-DRUNS=n] -P run-fuzz.cmake
# Builds the fuzz target with clang and runs it over the seeds for a bounded number of runs. New inputs go
# to a corpus folder in the build tree, never into the sources.
if(NOT RUNS)
    set(RUNS 20000)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G Ninja
                        -DCMAKE_CXX_COMPILER=${CLANGXX} -DCMAKE_BUILD_TYPE=Debug
                RESULT_VARIABLE result)
if(result)
    message(FATAL_ERROR "configuring the fuzz target failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} -j2 RESULT_VARIABLE result)
if(result)
    message(FATAL_ERROR "building the fuzz target failed")
endif()
file(MAKE_DIRECTORY ${BINARY_DIR}/corpus)
execute_process(COMMAND ${BINARY_DIR}/abook_fuzz -runs=${RUNS} -max_len=4096 -seed=1
                        ${BINARY_DIR}/corpus ${SOURCE_DIR}/seeds/abook
                RESULT_VARIABLE result)
if(result)
    message(FATAL_ERROR "the fuzz target found a fault (exit ${result})")
endif()
