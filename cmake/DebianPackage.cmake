# The Debian package of the check: `cpack -G DEB` in the build folder.
# It holds the install component `check` only (the executable in
# /usr/lib/nagios/plugins, its manual page and the copyright file); the
# framework's development files stay out. Dependencies come from
# dpkg-shlibdeps (Debian package dpkg-dev) reading the executable.

set(KESP_DEB_PACKAGE_NAME check-kesp-nginx-status)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KESP_DEB_PACKAGE_NAME}
  COMPONENT check)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KESP_DEB_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the kespplugin developers")
set(CPACK_PACKAGE_CONTACT "the kespplugin developers <kespplugin@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "monitoring check for the counters of NGINX's stub status page")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "check_kesp_nginx_status fetches the stub status page of an NGINX server
over HTTP or HTTPS, judges its connection and request counters against
warning and critical ranges and reports with performance data, for
Icinga, Nagios and other compatible monitoring systems.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "nginx")

set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};check;/")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)

include(CPack)
