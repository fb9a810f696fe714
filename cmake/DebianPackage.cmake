# The Debian package of the check: `cpack -G DEB` in the build folder.
# It holds the install component `check` only (the executable in
# /usr/lib/nagios/plugins, its manual page and the copyright file) and the
# Debian changelog; the framework's development files stay out. Dependencies come from
# dpkg-shlibdeps (Debian package dpkg-dev) reading the executable.

set(KESP_DEB_PACKAGE_NAME check-kesp-nginx-status)
set(KESP_DEB_RELEASE 1)

# The Maintainer field and the signature of the changelog entry. A packager
# sets their own; the default passes lintian's address checks.
set(KESP_DEB_MAINTAINER "the kespplugin developers <kespplugin@example.org>" CACHE STRING
  "Maintainer of the Debian package, as \"Name <address>\"")
if(NOT KESP_DEB_MAINTAINER MATCHES "^[^<>@]*[^<>@ ] <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
  message(FATAL_ERROR "KESP_DEB_MAINTAINER must read \"Name <user@host.domain>\": '${KESP_DEB_MAINTAINER}'")
endif()

# The changelog's latest entry names the version being packaged: a new
# version needs a new entry first.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog kesp_changelog_head LIMIT_COUNT 1)
if(NOT kesp_changelog_head MATCHES "^${KESP_DEB_PACKAGE_NAME} \\(${PROJECT_VERSION}-${KESP_DEB_RELEASE}\\) ")
  message(FATAL_ERROR "packaging/changelog: the latest entry is not for version "
    "${PROJECT_VERSION}-${KESP_DEB_RELEASE}: ${kesp_changelog_head}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_BINARY_DIR}/changelog.Debian @ONLY)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KESP_DEB_PACKAGE_NAME}
  COMPONENT check)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KESP_DEB_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the kespplugin developers")
set(CPACK_PACKAGE_CONTACT "${KESP_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KESP_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "monitoring check for the counters of NGINX's stub status page")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "check_kesp_nginx_status fetches the stub status page of an NGINX server
over HTTP or HTTPS, judges its connection and request counters against
warning and critical ranges and reports with performance data, for
Icinga, Nagios and other compatible monitoring systems.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KESP_DEB_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "nginx")

set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};check;/")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)

# Compressed manual pages and changelog, lintian overrides, stripped notes: see
# DebianPackageStaging.cmake.
find_program(KESP_GZIP gzip)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianPackageStaging.cmake)
set(CPACK_KESP_GZIP ${KESP_GZIP})
set(CPACK_KESP_STRIP ${CMAKE_STRIP})
set(CPACK_KESP_CHANGELOG ${PROJECT_BINARY_DIR}/changelog.Debian)
set(CPACK_KESP_LINTIAN_OVERRIDES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides)
set(CPACK_KESP_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KESP_DEB_PACKAGE_NAME})
set(CPACK_KESP_EXECUTABLES ${KESP_PLUGIN_DIR}/check_kesp_nginx_status)

include(CPack)
