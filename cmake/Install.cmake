# `cmake --install`: the freedesktop places. The executable lives in its own folder under lib/ with the
# sample book beside it (where the first-run search looks: the real executable's folder), and bin/
# holds a link to it; the desktop entry, the icon and the playlist MIME type go under share/.
include(GNUInstallDirs)
set(VELMORA_INSTALL_PROGRAM_DIR ${CMAKE_INSTALL_LIBDIR}/velmora)

install(TARGETS velmora RUNTIME DESTINATION ${VELMORA_INSTALL_PROGRAM_DIR})
# The lean FFmpeg, when the build has it, in the folder beside the executable where the program looks
# first.
list(TRANSFORM VELMORA_FFMPEG_SONAMES PREPEND "${VELMORA_FFMPEG_DIR}/" OUTPUT_VARIABLE velmora_ffmpeg_files)
install(PROGRAMS ${velmora_ffmpeg_files} DESTINATION ${VELMORA_INSTALL_PROGRAM_DIR}/ffmpeg OPTIONAL)
# With its stamp: the program takes the lean copy only while Debian's FFmpeg is the build it names.
install(FILES ${VELMORA_FFMPEG_DIR}/debian-build-ids DESTINATION ${VELMORA_INSTALL_PROGRAM_DIR}/ffmpeg OPTIONAL)
install(FILES ${VELMORA_SAMPLE_FILES} DESTINATION "${VELMORA_INSTALL_PROGRAM_DIR}/${VELMORA_SAMPLE_NAME}")
file(RELATIVE_PATH velmora_link_target /${CMAKE_INSTALL_BINDIR} /${VELMORA_INSTALL_PROGRAM_DIR}/velmora)
install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/velmora\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(REMOVE \"\${link}\")
    file(CREATE_LINK \"${velmora_link_target}\" \"\${link}\" SYMBOLIC)
    message(STATUS \"Installing: \${link} -> ${velmora_link_target}\")")
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/velmora.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/pngMain.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME velmora.svg)
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/velmora-abook.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)

# The shell extension beside the installed executable, where the program looks for it: the build tree's
# entry names the build tree's executable, so the installed copy names the installed one instead.
install(CODE "
    file(READ \"$<TARGET_FILE_DIR:velmora>/VMExt_64.desktop\" entry)
    string(REPLACE \"$<TARGET_FILE:velmora>\" \"\${CMAKE_INSTALL_PREFIX}/${VELMORA_INSTALL_PROGRAM_DIR}/velmora\"
           entry \"\${entry}\")
    set(target \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VELMORA_INSTALL_PROGRAM_DIR}/VMExt_64.desktop\")
    file(WRITE \"\${target}\" \"\${entry}\")
    message(STATUS \"Installing: \${target}\")")
