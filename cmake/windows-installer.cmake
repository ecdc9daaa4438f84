# The Windows Installer package's source: app/tqx-r27.wxs.in configured with the build's own
# name, version, application id, publisher and icon, and one component for each program of
# TQX_WINDOWS_PROGRAMS (targets; the first is the one the Start-menu shortcut starts).
# scripts/windows-package builds the package from it with wixl.

# Never changes: Windows Installer knows every version of the program as one product by it.
set(TQX_WINDOWS_UPGRADE_CODE 83AE3238-502A-4AEB-84A5-5F0BCF881FAA CACHE INTERNAL "The upgrade code of every version of the Windows installer")

# tqx_windows_installer(VERSION FOLDER): writes FOLDER/tqx-r27-VERSION-x64.wxs and
# FOLDER/installer.sh, which tells scripts/windows-package the source, the title and the
# programs' paths in the build. TQX_WINDOWS_ICON is the icon of the package, of its entry in
# Programs and Features and of the shortcut.
function(tqx_windows_installer installer_version folder)
    # The product code is made from the version, so that every version has its own and a
    # rebuild of one version is the same product to Windows Installer, not a second entry.
    string(UUID installer_product_code NAMESPACE ${TQX_WINDOWS_UPGRADE_CODE} NAME "product ${installer_version}"
           TYPE SHA1 UPPER)
    set(installer_product_code "{${installer_product_code}}")
    # The first version that is not this one to Windows Installer, which ignores the fourth field.
    string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)" matched "${installer_version}")
    if(NOT matched)
        message(FATAL_ERROR "The installer's version ${installer_version} has no three numeric fields")
    endif()
    math(EXPR next_field "${CMAKE_MATCH_3} + 1")
    set(installer_next_build "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${next_field}")
    # The Debian package's maintainer, without the address, as Programs and Features shows it.
    string(REGEX REPLACE " *<.*" "" installer_publisher "${TQX_MAINTAINER}")
    # The maintainer's address is written in angle brackets.
    string(REPLACE "<" "&lt;" installer_contact "${TQX_MAINTAINER}")
    string(REPLACE ">" "&gt;" installer_contact "${installer_contact}")
    # wixl takes the files it packages by paths relative to the source.
    file(RELATIVE_PATH installer_icon ${folder} ${TQX_WINDOWS_ICON})
    set(installer_downgrade_message
        "Une version plus récente de ${TQX_APPLICATION_TITLE} est déjà installée. Désinstallez-la d'abord pour installer celle-ci.")
    set(installer_windows_message "${TQX_APPLICATION_TITLE} demande Windows 10 ou une version plus récente de Windows.")
    # French of France, as the programs' version records; its messages are Windows-1252.
    set(installer_language 1036)
    set(installer_codepage 1252)
    # Where the installer keeps the folder it installed into, for the next version.
    set(installer_key "Software\\${installer_publisher}\\${TQX_APPLICATION_TITLE}")
    string(UUID installer_folder_component NAMESPACE ${TQX_WINDOWS_UPGRADE_CODE} NAME "component remembered folder"
           TYPE SHA1 UPPER)
    # The entry's about and help link: a placeholder until the project has a site.
    set(installer_about_link "https://tqx-r27.example/")

    set(installer_components "")
    set(installer_component_refs "")
    set(program_paths "")
    set(path_components "")
    set(first ON)
    foreach(program IN LISTS TQX_WINDOWS_PROGRAMS)
        string(MAKE_C_IDENTIFIER "${program}" id)
        # A component keeps its code for as long as it installs the same file.
        string(UUID component_code NAMESPACE ${TQX_WINDOWS_UPGRADE_CODE} NAME "component ${program}" TYPE SHA1 UPPER)
        set(extras "")
        if(first)
            # Not advertised (its target is the file): it starts the program itself, with no check
            # of the installation first.
            set(extras "
            <Shortcut Id=\"StartMenuShortcut\" Target=\"[#${id}.exe]\" Directory=\"ProgramMenuFolder\" Name=\"${TQX_APPLICATION_TITLE}\"
                      Description=\"${PROJECT_DESCRIPTION}\" WorkingDirectory=\"INSTALLFOLDER\"
                      Icon=\"${TQX_APP_ID}.ico\" IconIndex=\"0\"/>")
            set(first OFF)
        endif()
        # A console program can be typed by name in a new console: scripts/windows-package puts
        # its folder on the system PATH (wixl knows no Environment element).
        get_target_property(windowed ${program} WIN32_EXECUTABLE)
        if(NOT windowed)
            string(APPEND path_components " ${id}")
        endif()
        string(APPEND installer_components "          <Component Id=\"${id}\" Guid=\"{${component_code}}\" Win64=\"yes\">
            <File Id=\"${id}.exe\" Name=\"$<TARGET_FILE_NAME:${program}>\"
                  Source=\"$(var.ProgramFolder)/$<TARGET_FILE_NAME:${program}>\" KeyPath=\"yes\"/>${extras}
          </Component>
")
        string(APPEND installer_component_refs "      <ComponentRef Id=\"${id}\"/>\n")
        string(APPEND program_paths "    '$<TARGET_FILE:${program}>'\n")
    endforeach()

    # The documents beside the programs: the licence and a readme for the command, with a Start
    # menu entry that opens the readme.
    string(REGEX REPLACE "." "=" TQX_APPLICATION_TITLE_UNDERLINE "${TQX_APPLICATION_TITLE} ${installer_version}")
    configure_file(${PROJECT_SOURCE_DIR}/app/README-windows.txt.in ${folder}/documents/README.txt @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/desktop/copyright ${folder}/documents/LICENSE.txt COPYONLY)
    string(UUID documents_component NAMESPACE ${TQX_WINDOWS_UPGRADE_CODE} NAME "component documents" TYPE SHA1 UPPER)
    set(installer_documents_component "          <Component Id=\"Documents\" Guid=\"{${documents_component}}\" Win64=\"yes\">
            <File Id=\"README.txt\" Name=\"README.txt\" Source=\"$(var.DocumentFolder)/README.txt\" KeyPath=\"yes\"/>
            <File Id=\"LICENSE.txt\" Name=\"LICENSE.txt\" Source=\"$(var.DocumentFolder)/LICENSE.txt\"/>
            <Shortcut Id=\"ReadmeShortcut\" Target=\"[#README.txt]\" Directory=\"ProgramMenuFolder\"
                      Name=\"${TQX_APPLICATION_TITLE} line command\" Description=\"How to use tqx-r27-line\"
                      WorkingDirectory=\"INSTALLFOLDER\"/>
          </Component>
")

    set(name tqx-r27-${installer_version}-x64)
    configure_file(${PROJECT_SOURCE_DIR}/app/tqx-r27.wxs.in ${folder}/${name}.wxs.in @ONLY)
    # The programs' file names and paths are known when the build is generated.
    file(GENERATE OUTPUT ${folder}/${name}.wxs INPUT ${folder}/${name}.wxs.in)
    file(GENERATE OUTPUT ${folder}/installer.sh CONTENT
"# Written by cmake/windows-installer.cmake for scripts/windows-package.
installer_source=${name}.wxs
installer_title='${TQX_APPLICATION_TITLE}'
installer_codepage=${installer_codepage}
installer_language=${installer_language}
installer_path_components=(${path_components})
installer_documents=documents
installer_programs=(
${program_paths})
")
endfunction()
