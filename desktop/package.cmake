# The Debian package: what `cmake --install` puts in place, under /usr, with the
# dependencies that dpkg-shlibdeps reads off the program.
# The documentation Debian expects of every package: its copyright and its changelog.
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME})
execute_process(COMMAND date -u -R -d "${TQX_RELEASE_DATE} 00:00:00"
                OUTPUT_VARIABLE TQX_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/desktop/changelog @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tqx-r27.1 ${CMAKE_BINARY_DIR}/desktop/tqx-r27.1 @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tqx-r27-line.1 ${CMAKE_BINARY_DIR}/desktop/tqx-r27-line.1 @ONLY)
# gzip -n leaves out the time and name, so the same sources give the same package.
foreach(document changelog tqx-r27.1 tqx-r27-line.1)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/desktop/${document}.gz
        COMMAND gzip -9 -n -c ${CMAKE_BINARY_DIR}/desktop/${document} > ${CMAKE_BINARY_DIR}/desktop/${document}.gz
        DEPENDS ${CMAKE_BINARY_DIR}/desktop/${document}
        VERBATIM)
endforeach()
add_custom_target(package_documents ALL
    DEPENDS ${CMAKE_BINARY_DIR}/desktop/changelog.gz ${CMAKE_BINARY_DIR}/desktop/tqx-r27.1.gz
            ${CMAKE_BINARY_DIR}/desktop/tqx-r27-line.1.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_BINARY_DIR}/desktop/changelog.gz DESTINATION ${doc_dir})
install(FILES ${CMAKE_BINARY_DIR}/desktop/tqx-r27.1.gz ${CMAKE_BINARY_DIR}/desktop/tqx-r27-line.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Loaded by bash-completion when tqx-r27-line is first completed.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tqx-r27-line.bash-completion
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tqx-r27-line)

# CPack's strip keeps the .comment section (the compilers' names and versions); Debian's
# own packaging (dh_strip) drops it from the programs it strips, and lintian asks for that.
install(CODE "
if(CMAKE_INSTALL_DO_STRIP)
    foreach(program tqx-r27 tqx-r27-line)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
            COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
endif()")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TQX_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "test TCP servers that exchange lines of text")
set(CPACK_PACKAGE_DESCRIPTION
    "${TQX_APPLICATION_TITLE} is a desktop tool with two identical, independent
channels side by side. In each channel the user picks or types a host and a
port, connects, sends a line ended by CR LF, and fetches one received line on
demand; a line that does not arrive within 100 milliseconds of silence fails
with a read timeout. The command tqx-r27-line runs the same exchange from a
script, through the same channel.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TQX_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TQX_HOMEPAGE_URL})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without them the menus and buttons that Qt draws itself stay in English. Without Qt's
# Wayland plugin the program still runs on a Wayland desktop, through XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Cross-built against a root of another architecture's packages (cmake/aarch64-linux-gnu.cmake):
# the package is of that architecture, and dpkg-shlibdeps reads the root's libraries and the
# root's own dpkg database, in the environment of the cpack run.
if(CMAKE_CROSSCOMPILING AND TQX_ARM64_ROOT)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
    set(shlibdeps_config ${CMAKE_BINARY_DIR}/CPackShlibdeps.cmake)
    file(WRITE ${shlibdeps_config}
        "set(ENV{DEB_HOST_ARCH} arm64)\n"
        "set(ENV{DPKG_ADMINDIR} \"${TQX_ARM64_ROOT}/var/lib/dpkg\")\n"
        "set(ENV{LD_LIBRARY_PATH} \"${TQX_ARM64_ROOT}/lib/aarch64-linux-gnu:${TQX_ARM64_ROOT}/usr/lib/aarch64-linux-gnu\")\n")
    set(CPACK_PROJECT_CONFIG_FILE ${shlibdeps_config})
endif()
include(CPack)
