# The audio fixtures, generated at build time with the ffmpeg tool and never committed. The tests and the
# benchmarks both use them, so either may include this file; the target is defined once.
set(VELMORA_FIXTURE_DIR ${CMAKE_BINARY_DIR}/fixtures)
if(NOT TARGET fixtures)
    add_custom_command(
        OUTPUT ${VELMORA_FIXTURE_DIR}/.stamp
        COMMAND ${CMAKE_COMMAND} -E env FFMPEG=${FFMPEG_TOOL}
                ${PROJECT_SOURCE_DIR}/tests/fixtures/make_fixtures.sh ${VELMORA_FIXTURE_DIR}
        COMMAND ${CMAKE_COMMAND} -E touch ${VELMORA_FIXTURE_DIR}/.stamp
        DEPENDS ${PROJECT_SOURCE_DIR}/tests/fixtures/make_fixtures.sh
        COMMENT "Generating audio fixtures"
        VERBATIM)
    add_custom_target(fixtures ALL DEPENDS ${VELMORA_FIXTURE_DIR}/.stamp)
endif()
