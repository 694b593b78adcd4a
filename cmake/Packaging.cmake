# Installation where a Linux desktop finds the programs, and a .deb of both.

include(GNUInstallDirs)

set(KORDAXI_ICON_SIZES 16 32 48 64 128 256)
set(KORDAXI_ICONS_DIR ${PROJECT_SOURCE_DIR}/resources/icons/hicolor)

# A program, its desktop entry and its icon in every hicolor size.
function(kordaxi_install_program target icon)
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${PROJECT_SOURCE_DIR}/resources/${icon}.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    foreach(size IN LISTS KORDAXI_ICON_SIZES)
        install(FILES ${KORDAXI_ICONS_DIR}/${size}x${size}/apps/${icon}.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    install(FILES ${KORDAXI_ICONS_DIR}/scalable/apps/${icon}.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endfunction()

kordaxi_install_program(Confluo confluo)
if(TARGET Kordaxi)
    kordaxi_install_program(Kordaxi kordaxi)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kordaxi)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kordaxi developers")
set(CPACK_PACKAGE_CONTACT "Kordaxi developers <kordaxi@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "vote contest standings poller and log merger")
set(CPACK_PACKAGE_DESCRIPTION "\
Kordaxi fetches an online vote contest's standings page at a fixed interval, logs every
reading with a GMT stamp, logs every change to a delta log and charts it.
Confluo merges any set of those logs into a new delta log, ordered by date and time
with repeats dropped, and opens any log in the same chart.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The library dependencies come from the binaries themselves (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
