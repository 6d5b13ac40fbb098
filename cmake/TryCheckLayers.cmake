cmake_minimum_required(VERSION 3.25)
# cmake -DSOURCE_DIR=<top of the checkout> -DWORK_DIR=<scratch folder> -P TryCheckLayers.cmake
# Runs CheckLayers.cmake on small trees of its own, one include each, and fails unless it rejects every
# include that reaches a layer it may not, whatever form the include takes, and lets the others pass.
if(NOT SOURCE_DIR OR NOT WORK_DIR)
    message(FATAL_ERROR "TryCheckLayers: SOURCE_DIR and WORK_DIR must be set")
endif()

# Each row: the including file below src/, its include line, and what the check must say: the header the
# include reaches when it must fail, "pass" when it must pass.
set(rows
    "common/a.cpp|#include \"store/dmmain.h\"|store/dmmain.h"
    "common/a.cpp|#include <store/dmmain.h>|store/dmmain.h"
    "common/a.h|  #  include <store/dmmain.h> // after a comment|store/dmmain.h"
    "common/a.cpp|#include \"../store/dmmain.h\"|store/dmmain.h"
    "common/deep/a.cpp|#include \"../../store/dmmain.h\"|store/dmmain.h"
    "common/a.cpp|#include <common/../store/dmmain.h>|store/dmmain.h"
    "common/a.cpp|#include \"common/../store/dmmain.h\"|store/dmmain.h"
    "store/a.cpp|#include \"../playback/engine.h\"|playback/engine.h"
    "ui/kit/a.cpp|#include \"../mainwindow/mainwindow.h\"|ui/mainwindow/mainwindow.h"
    "ui/kit/a.cpp|#include <ui/mainwindow/mainwindow.h>|ui/mainwindow/mainwindow.h"
    "store/a.cpp|#include \"../common/common.h\"|pass"
    "store/a.cpp|#include <common/common.h>|pass"
    "store/sub/a.cpp|#include \"../dmmain.h\"|pass"
    "common/a.cpp|#include \"neighbour.h\"|pass"
    "common/a.cpp|#include <QString>|pass"
    "ui/mainwindow/a.cpp|#include \"../kit/kit.h\"|pass"
    "app/a.cpp|#include <ui/mainwindow/mainwindow.h>|pass")

set(failures "")
set(index 0)
foreach(row IN LISTS rows)
    math(EXPR index "${index} + 1")
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 file)
    list(GET fields 1 include)
    list(GET fields 2 expected)
    set(tree ${WORK_DIR}/${index})
    file(REMOVE_RECURSE ${tree})
    foreach(header common/common.h common/neighbour.h store/dmmain.h playback/engine.h
                   ui/mainwindow/mainwindow.h ui/kit/kit.h)
        file(WRITE ${tree}/src/${header} "#pragma once\n")
    endforeach()
    file(WRITE ${tree}/src/${file} "// one include\n${include}\n")
    execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${SOURCE_DIR}/cmake/CheckLayers.cmake
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(expected STREQUAL "pass")
        if(NOT result EQUAL 0)
            list(APPEND failures "src/${file}: ${include}: rejected\n${output}")
        endif()
    elseif(result EQUAL 0)
        list(APPEND failures "src/${file}: ${include}: let through")
    else()
        string(FIND "${output}" "src/${file}: #include" named)
        string(FIND "${output}" "reaches ${expected} " reached)
        if(named EQUAL -1 OR reached EQUAL -1)
            list(APPEND failures "src/${file}: ${include}: rejected without naming it and ${expected}\n${output}")
        endif()
    endif()
endforeach()

if(failures)
    list(JOIN failures "\n" text)
    message(FATAL_ERROR "The layer check judged wrongly:\n${text}")
endif()
message(STATUS "The layer check rejects every include across the layers it was given, in every form")
