# `format` rewrites the sources; `check-format` fails when any source differs from .clang-format's style.
find_program(CLANG_FORMAT NAMES clang-format clang-format-14)
if(CLANG_FORMAT)
    file(GLOB_RECURSE VELMORA_FORMAT_SOURCES CONFIGURE_DEPENDS
        ${CMAKE_SOURCE_DIR}/src/*.cpp ${CMAKE_SOURCE_DIR}/src/*.h
        ${CMAKE_SOURCE_DIR}/tests/*.cpp ${CMAKE_SOURCE_DIR}/tests/*.h
        ${CMAKE_SOURCE_DIR}/bench/*.cpp ${CMAKE_SOURCE_DIR}/bench/*.h
        ${CMAKE_SOURCE_DIR}/tools/*.cpp ${CMAKE_SOURCE_DIR}/fuzz/*.cpp)
    add_custom_target(format COMMAND ${CLANG_FORMAT} -i ${VELMORA_FORMAT_SOURCES} VERBATIM)
    add_custom_target(check-format
        COMMAND ${CLANG_FORMAT} --dry-run --Werror ${VELMORA_FORMAT_SOURCES} VERBATIM)
    if(VELMORA_BUILD_TESTS)
        add_test(NAME format COMMAND ${CLANG_FORMAT} --dry-run --Werror ${VELMORA_FORMAT_SOURCES})
    endif()
endif()
