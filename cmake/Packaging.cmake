# Installation where a Linux desktop finds the programs, and a .deb of both.

include(GNUInstallDirs)

set(KORDAXI_ICON_SIZES 16 32 48 64 128 256)
set(KORDAXI_RESOURCES_DIR ${PROJECT_SOURCE_DIR}/resources)
set(KORDAXI_ICONS_DIR ${KORDAXI_RESOURCES_DIR}/icons/hicolor)
# The package's name, which is also its documentation folder's.
set(KORDAXI_PACKAGE kordaxi)
set(KORDAXI_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${KORDAXI_PACKAGE})
set(KORDAXI_MAN1_DIR ${CMAKE_INSTALL_MANDIR}/man1)
set(KORDAXI_GZIP_DIR ${PROJECT_BINARY_DIR}/packaging)
set(KORDAXI_GZIPPED)

# gzip -9n: the best compression, and no name or time stamp, so the same sources give the same
# bytes (Debian asks both of manual pages and changelogs).
function(kordaxi_gzip source output)
    add_custom_command(OUTPUT ${output}
        COMMAND gzip -9n -c ${source} > ${output}
        DEPENDS ${source}
        VERBATIM)
    set(KORDAXI_GZIPPED ${KORDAXI_GZIPPED} ${output} PARENT_SCOPE)
endfunction()

# A program, its desktop entry and AppStream metainfo (both named by the application's id), its
# manual page and its icon in every hicolor size.
function(kordaxi_install_program target icon)
    set(app_id org.example.${icon})
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # strip keeps the compiler's version notes; Debian's own packages drop them as well.
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
            execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>\"
                COMMAND_ERROR_IS_FATAL ANY)
        endif()")
    install(FILES ${KORDAXI_RESOURCES_DIR}/${app_id}.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${KORDAXI_RESOURCES_DIR}/metainfo/${app_id}.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    foreach(size IN LISTS KORDAXI_ICON_SIZES)
        install(FILES ${KORDAXI_ICONS_DIR}/${size}x${size}/apps/${icon}.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    install(FILES ${KORDAXI_ICONS_DIR}/scalable/apps/${icon}.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

    # The page is lower case like the icon; man finds it for either spelling, and the link in
    # the program's own spelling serves tools that match names exactly.
    configure_file(${KORDAXI_RESOURCES_DIR}/man/${icon}.1.in ${KORDAXI_GZIP_DIR}/${icon}.1 @ONLY)
    kordaxi_gzip(${KORDAXI_GZIP_DIR}/${icon}.1 ${KORDAXI_GZIP_DIR}/${icon}.1.gz)
    file(CREATE_LINK ${icon}.1.gz ${KORDAXI_GZIP_DIR}/${target}.1.gz SYMBOLIC)
    install(FILES ${KORDAXI_GZIP_DIR}/${icon}.1.gz ${KORDAXI_GZIP_DIR}/${target}.1.gz
            DESTINATION ${KORDAXI_MAN1_DIR})
    set(KORDAXI_GZIPPED ${KORDAXI_GZIPPED} PARENT_SCOPE)
endfunction()

kordaxi_install_program(Confluo confluo)
if(TARGET Kordaxi)
    kordaxi_install_program(Kordaxi kordaxi)
endif()

# The package's copyright (machine-readable) and changelog, where Debian looks for them.
kordaxi_gzip(${KORDAXI_RESOURCES_DIR}/debian/changelog ${KORDAXI_GZIP_DIR}/changelog.Debian.gz)
add_custom_target(packaging_docs ALL DEPENDS ${KORDAXI_GZIPPED})
install(FILES ${KORDAXI_RESOURCES_DIR}/debian/copyright ${KORDAXI_GZIP_DIR}/changelog.Debian.gz
        DESTINATION ${KORDAXI_DOC_DIR})
# lintian's notes concern the .deb alone: cpack installs them, cmake --install does not.
install(FILES ${KORDAXI_RESOURCES_DIR}/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${KORDAXI_PACKAGE}
        COMPONENT deb EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KORDAXI_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The first entry of resources/debian/changelog names this version and release.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_VENDOR "Kordaxi developers")
set(CPACK_PACKAGE_CONTACT "Kordaxi developers <kordaxi@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "vote contest standings poller and log merger")
set(CPACK_PACKAGE_DESCRIPTION "\
Kordaxi fetches an online vote contest's standings page at a fixed interval,
over HTTP or HTTPS, logs every reading with a GMT stamp, logs every change to
a delta log and charts it. It runs in a window with a tray icon, or headless
as a systemd user service.
Confluo merges any set of those logs into a new delta log, ordered by date
and time with repeats dropped, in its window or from the command line, and
opens any log in the same chart.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# What the programs reach at run time beyond their libraries: the opener of files, Qt's own
# Russian texts, the faces the windows ask for and the certificate authorities an https:// host
# is verified against. The libraries come from the binaries themselves (dpkg-shlibdeps) and are
# added to these.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "ca-certificates, fonts-liberation, fonts-wine, qt6-translations-l10n, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/" "${PROJECT_BINARY_DIR};${PROJECT_NAME};deb;/")
include(CPack)
