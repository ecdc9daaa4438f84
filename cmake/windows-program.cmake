# What every Windows program of the project carries besides its version record: its
# application manifest, as the resource Windows reads when it starts the program (type 24,
# number 1), and the mark of a program that needs no compatibility shims under a terminal server.

# tqx_windows_program(TARGET DESCRIPTION)
function(tqx_windows_program target description)
    set(manifest_program ${target})
    set(manifest_name "${TQX_APP_ID}.${target}")
    set(manifest_description "${description}")
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}-manifest)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/windows-program.manifest.in ${folder}/${target}.manifest @ONLY)
    file(WRITE ${folder}/manifest.rc.in "1 24 \"${folder}/${target}.manifest\"\n")
    configure_file(${folder}/manifest.rc.in ${folder}/manifest.rc COPYONLY)
    target_sources(${target} PRIVATE ${folder}/manifest.rc)
    set_source_files_properties(${folder}/manifest.rc PROPERTIES OBJECT_DEPENDS ${folder}/${target}.manifest)
    target_link_options(${target} PRIVATE LINKER:--tsaware)
endfunction()

# The version records' publisher and copyright, as the Debian package's copyright file gives them.
file(STRINGS ${PROJECT_SOURCE_DIR}/desktop/copyright copyright_line REGEX "^Copyright: " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright: *" "" copyright_line "${copyright_line}")
set(TQX_LEGAL_COPYRIGHT "Copyright © ${copyright_line}")
string(REGEX REPLACE " *<.*" "" TQX_COMPANY_NAME "${TQX_MAINTAINER}")
