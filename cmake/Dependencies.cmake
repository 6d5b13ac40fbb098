# Every external library Velmora builds against; scripts/install-deps.sh installs them.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets DBus Network Test)
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libavutil)
# FFmpeg's libraries as the program loads them: our lean build of the release whose headers we compile
# against (scripts/build-ffmpeg.sh), else Debian's. The program looks for the folder when it starts, so
# a build made before the lean FFmpeg picks it up without being rebuilt.
set(VELMORA_FFMPEG_DIR "${CMAKE_SOURCE_DIR}/.ffmpeg/lib" CACHE PATH
    "Folder of the lean FFmpeg libraries that scripts/build-ffmpeg.sh makes")
set(VELMORA_FFMPEG_SONAMES libavutil.so.57 libswresample.so.4 libavcodec.so.59 libavformat.so.59)
set(VELMORA_FFMPEG_LEAN ON)
foreach(soname ${VELMORA_FFMPEG_SONAMES})
    if(NOT EXISTS "${VELMORA_FFMPEG_DIR}/${soname}")
        set(VELMORA_FFMPEG_LEAN OFF)
    endif()
endforeach()
# What links FFmpeg directly (a benchmark's stand-in for the program) links the same libraries.
add_library(velmora_ffmpeg_libraries INTERFACE)
if(VELMORA_FFMPEG_LEAN)
    message(STATUS "FFmpeg: the lean build in ${VELMORA_FFMPEG_DIR}")
    target_include_directories(velmora_ffmpeg_libraries SYSTEM INTERFACE ${FFMPEG_INCLUDE_DIRS})
    list(TRANSFORM VELMORA_FFMPEG_SONAMES PREPEND "${VELMORA_FFMPEG_DIR}/" OUTPUT_VARIABLE lean_libraries)
    target_link_libraries(velmora_ffmpeg_libraries INTERFACE ${lean_libraries})
    target_link_options(velmora_ffmpeg_libraries INTERFACE "LINKER:-rpath,${VELMORA_FFMPEG_DIR}")
else()
    message(STATUS "FFmpeg: Debian's (scripts/build-ffmpeg.sh makes the lean build)")
    target_link_libraries(velmora_ffmpeg_libraries INTERFACE PkgConfig::FFMPEG)
endif()
pkg_check_modules(SOUNDTOUCH REQUIRED IMPORTED_TARGET soundtouch)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
find_program(FFMPEG_TOOL ffmpeg REQUIRED)
find_program(ESPEAK_NG_TOOL espeak-ng REQUIRED)
find_package(Threads REQUIRED)
