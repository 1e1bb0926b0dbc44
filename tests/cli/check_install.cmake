# Installs the build into a scratch prefix and checks what an installed copy needs: the three
# executables, the fonts, the menu entries naming the installed programs, the icons, and a
# batch tool that finds the installed fonts when run from elsewhere.
# Called with -DBUILD_DIR=<build tree> -DWORK_DIR=<scratch folder>.
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
    RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
    message(FATAL_ERROR "cmake --install failed")
endif()

function(expect_file path)
    if(NOT EXISTS "${prefix}/${path}")
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endfunction()

foreach(program quillora quillora-batch quillora-studio)
    expect_file("bin/${program}")
    file(GET_RUNTIME_DEPENDENCIES EXECUTABLES "${prefix}/bin/${program}" RESOLVED_DEPENDENCIES_VAR deps)
    if(program STREQUAL "quillora-batch" AND deps MATCHES "Qt6Widgets")
        message(FATAL_ERROR "quillora-batch links QtWidgets")
    endif()
endforeach()
foreach(stem arial impact times l_10646 cour)
    expect_file("share/quillora/assets/${stem}.ttf")
endforeach()
expect_file("share/icons/hicolor/scalable/apps/quillora.svg")
expect_file("share/applications/quillora.desktop")
expect_file("share/icons/hicolor/scalable/apps/quillora-studio.svg")
expect_file("share/applications/quillora-studio.desktop")
expect_file("share/man/man1/quillora-batch.1")

# The manual page keeps up with --help: every long option of the one is in the other, by its
# whole name (--font-index, not only --font).
execute_process(COMMAND "${prefix}/bin/quillora-batch" --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
file(READ "${prefix}/share/man/man1/quillora-batch.1" manual)
string(REGEX MATCHALL "--[a-z][a-z0-9-]*[a-z0-9]" help_options "${help}")
list(REMOVE_DUPLICATES help_options)
list(LENGTH help_options option_count)
if(NOT status EQUAL 0 OR option_count LESS 16)
    message(FATAL_ERROR "quillora-batch --help failed or lists too few options:\n${help}")
endif()
foreach(option ${help_options})
    string(REPLACE "-" "\\-" escaped "${option}")
    string(FIND "${manual}" "${escaped}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the manual page does not describe ${option}")
    endif()
endforeach()

file(READ "${prefix}/share/applications/quillora.desktop" entry)
foreach(line "[Desktop Entry]" "Type=Application" "Name=Quillora" "Icon=quillora" "Categories=Graphics;Photography;"
        "Exec=\"${prefix}/bin/quillora\"")
    string(FIND "${entry}" "${line}\n" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "quillora.desktop lacks the line ${line}:\n${entry}")
    endif()
endforeach()
# No working folder of its own: the program starts, and its dialogs open, where the session does.
if(entry MATCHES "\nPath=")
    message(FATAL_ERROR "quillora.desktop sets a working folder:\n${entry}")
endif()
string(REGEX MATCH "\nComment=[^\n]+" comment "${entry}")
if(NOT comment)
    message(FATAL_ERROR "quillora.desktop has no Comment")
endif()

# The studio's entry: offered for the pictures it reads, opening the files it is given.
file(READ "${prefix}/share/applications/quillora-studio.desktop" entry)
foreach(line "[Desktop Entry]" "Type=Application" "Name=Quillora Studio" "Icon=quillora-studio"
        "Exec=\"${prefix}/bin/quillora-studio\" %F")
    string(FIND "${entry}" "${line}\n" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "quillora-studio.desktop lacks the line ${line}:\n${entry}")
    endif()
endforeach()
string(REGEX MATCH "\nMimeType=[^\n]+" types "${entry}")
foreach(type image/jpeg image/png image/webp image/avif image/heic image/tiff image/x-adobe-dng)
    string(FIND "${types}" "=${type};" first)
    string(FIND "${types}" ";${type};" later)
    if(first EQUAL -1 AND later EQUAL -1)
        message(FATAL_ERROR "quillora-studio.desktop does not offer to open ${type}:\n${entry}")
    endif()
endforeach()

# Run from a folder without assets/: the installed fonts are found.
set(run "${WORK_DIR}/run")
file(MAKE_DIRECTORY "${run}")
# Large enough for a copy of the mark to fit in a row: a picture it leaves unmarked fails.
string(REPEAT "40 80 160 " 240000 pixels)
file(WRITE "${run}/dot.ppm" "P3\n600 400\n255\n${pixels}\n")
execute_process(COMMAND "${prefix}/bin/quillora-batch" --text SAMPLE dot.ppm --output out
    WORKING_DIRECTORY "${run}" RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT EXISTS "${run}/out/dot.jpg")
    message(FATAL_ERROR "the installed quillora-batch failed (${status}): ${err}")
endif()
