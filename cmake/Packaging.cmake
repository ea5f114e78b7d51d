# Installing Vantrel as a Linux program, and its Debian package:
#   cmake -S . -B build/package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr ...
#   cmake --build build/package && (cd build/package && cpack -G DEB)
# scripts/package does exactly this.

include(GNUInstallDirs)

set(VANTREL_APP_ID io.github.vantrel.Vantrel)
set(VANTREL_DIST ${PROJECT_SOURCE_DIR}/dist)
set(VANTREL_PACKAGE_MAINTAINER "The Vantrel developers <vantrel@users.noreply.github.com>"
  CACHE STRING "Maintainer field of the Debian package")

install(TARGETS vantrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${VANTREL_DIST}/${VANTREL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VANTREL_DIST}/${VANTREL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 24 32 48 256)
  install(FILES ${PROJECT_SOURCE_DIR}/res/icons/vantrel-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${VANTREL_APP_ID}.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/res/icons/vantrel.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${VANTREL_APP_ID}.svg)
# A user unit: systemd looks in lib/systemd/user under the prefix (/usr).
install(FILES ${VANTREL_DIST}/vantrel.service DESTINATION lib/systemd/user)

# The manual page names the version of project(VERSION). The release
# history (changelog, metainfo) is written by hand; the package test checks
# that its newest entry is this version.
set(VANTREL_GZ_DIR ${PROJECT_BINARY_DIR}/dist)
configure_file(${VANTREL_DIST}/vantrel.1.in ${VANTREL_GZ_DIR}/vantrel.1 @ONLY)

# Debian wants the manual page and the changelog compressed, reproducibly.
foreach(pair "${VANTREL_GZ_DIR}/vantrel.1;vantrel.1.gz" "${VANTREL_DIST}/changelog;changelog.gz")
  list(GET pair 0 source)
  list(GET pair 1 target)
  add_custom_command(OUTPUT ${VANTREL_GZ_DIR}/${target}
    COMMAND sh -c "gzip -9nc '${source}' > '${VANTREL_GZ_DIR}/${target}'"
    DEPENDS ${source} VERBATIM)
  list(APPEND VANTREL_GZ_FILES ${VANTREL_GZ_DIR}/${target})
endforeach()
add_custom_target(vantrel_dist_files ALL DEPENDS ${VANTREL_GZ_FILES})
install(FILES ${VANTREL_GZ_DIR}/vantrel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${VANTREL_GZ_DIR}/changelog.gz ${VANTREL_DIST}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vantrel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vantrel developers")
set(CPACK_PACKAGE_CONTACT ${VANTREL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "receiver for the uploads of Wi-Fi weather stations")
# CPack puts the summary in front as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Vantrel runs on the PC next to a Wi-Fi weather station whose custom server
(Weather Underground protocol) points at it. For every upload it answers
the station, writes the readings as a one-line JSON document and a one-line
CSV record for another weather program to read, optionally logs the raw
requests, and shows the request and the main readings in its window.
.
It runs without a screen too, as a systemd user service.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VANTREL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://github.com/vantrel/vantrel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# setcap, for the postinst.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcap2-bin")
# The certificate authorities an https forwarding target is checked against.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${VANTREL_DIST}/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)
