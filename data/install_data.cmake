# Runs inside `cmake --install`: CMAKE_INSTALL_PREFIX is the final prefix (DESTDIR, when set,
# only stages the files; file(INSTALL) adds it).
set(share "${CMAKE_INSTALL_PREFIX}/${QUILLORA_DATA_SUBDIR}/quillora")

# The fonts, filled by the deployment step into a staging folder first so that they are
# listed in install_manifest.txt like every other installed file.
file(REMOVE_RECURSE "${QUILLORA_STAGING_DIR}")
file(MAKE_DIRECTORY "${QUILLORA_STAGING_DIR}")
execute_process(
    COMMAND bash -c "source \"$1/scripts/lib.sh\" && deploy_fonts \"$2\"" deploy
        "${QUILLORA_SOURCE_DIR}" "${QUILLORA_STAGING_DIR}/assets"
    RESULT_VARIABLE deployed)
if(NOT deployed EQUAL 0)
    message(FATAL_ERROR "Could not deploy the fonts (scripts/lib.sh deploy_fonts failed)")
endif()
file(INSTALL "${QUILLORA_STAGING_DIR}/assets" DESTINATION "${share}")

# The menu entry sets no working folder: the program starts where the session does (the home
# folder), its dialogs open there, and it finds the fonts in the installed share folder. The
# program path is quoted, as the desktop entry format asks of one that may hold blanks.
set(QUILLORA_BINDIR "${CMAKE_INSTALL_PREFIX}/${QUILLORA_BIN_SUBDIR}")
set(QUILLORA_DATADIR "${share}")
configure_file("${QUILLORA_DESKTOP_IN}" "${QUILLORA_STAGING_DIR}/quillora.desktop" @ONLY)
# The studio's entry takes the files a file manager opens with it (%F: files and folders).
configure_file("${QUILLORA_STUDIO_DESKTOP_IN}" "${QUILLORA_STAGING_DIR}/quillora-studio.desktop" @ONLY)
file(INSTALL "${QUILLORA_STAGING_DIR}/quillora.desktop" "${QUILLORA_STAGING_DIR}/quillora-studio.desktop"
    DESTINATION "${CMAKE_INSTALL_PREFIX}/${QUILLORA_DATA_SUBDIR}/applications")
