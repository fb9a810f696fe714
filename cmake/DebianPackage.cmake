# The Debian package of the check: `cpack -G DEB` in the build folder.
# It holds the install component `check` only (the executable in
# /usr/lib/nagios/plugins, its manual page, the copyright file, the Icinga
# 2 CheckCommand and the Nagios example, in the lean build curl's notices
# too) and the Debian changelog; the framework's
# development files stay out. Dependencies come from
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

set(KESP_COPYRIGHT_FILE ${PROJECT_SOURCE_DIR}/packaging/copyright)
set(kesp_lintian_overrides ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides)
set(kesp_deb_upstream ${PROJECT_VERSION})
if(KESP_MINIMAL_CURL)
  include(${CMAKE_CURRENT_LIST_DIR}/CurlNotices.cmake)
  # The lean package holds curl's code. Its version tells it apart from the
  # default package's and names the curl source it was built from, so that
  # a rebuild with a fixed curl is an upgrade of the package it replaces:
  # "0.1+lean.curlVERSION-1" follows "0.1-1", and the curl versions compare
  # after it. It goes into the upstream part, which may hold any number of
  # dots (lintian wants a Debian revision of at most three parts), with
  # its "-" as ".".
  string(REGEX REPLACE "[^A-Za-z0-9.+~]" "." kesp_curl_in_version "${KESP_MINIMAL_CURL_VERSION}")
  set(kesp_deb_upstream "${PROJECT_VERSION}+lean.curl${kesp_curl_in_version}")
  set(kesp_deb_version "${kesp_deb_upstream}-${KESP_DEB_RELEASE}")
  # Its changelog begins with an entry for that version, signed as the
  # entry below it, one second later.
  file(READ ${PROJECT_BINARY_DIR}/changelog.Debian kesp_changelog_text)
  if(NOT kesp_changelog_text MATCHES "\n -- ([^\n]*)  ([^\n]+)")
    message(FATAL_ERROR "packaging/changelog: no signature line in the latest entry")
  endif()
  set(kesp_changelog_signer "${CMAKE_MATCH_1}")
  execute_process(COMMAND date -u -d "${CMAKE_MATCH_2}" +%s
    OUTPUT_VARIABLE kesp_changelog_time OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  math(EXPR kesp_changelog_time "${kesp_changelog_time} + 1")
  execute_process(COMMAND date -u -R -d "@${kesp_changelog_time}"
    OUTPUT_VARIABLE kesp_changelog_date OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  file(WRITE ${PROJECT_BINARY_DIR}/changelog.Debian
    "${KESP_DEB_PACKAGE_NAME} (${kesp_deb_version}) unstable; urgency=medium

  * Lean build: libcurl linked into the check, built from Debian's curl
    source package ${KESP_MINIMAL_CURL_VERSION} with HTTP and HTTPS only.

 -- ${kesp_changelog_signer}  ${kesp_changelog_date}

${kesp_changelog_text}")
  set(kesp_lintian_overrides ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides-lean)
endif()

install(FILES ${KESP_COPYRIGHT_FILE}
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KESP_DEB_PACKAGE_NAME}
  COMPONENT check)
include(${CMAKE_CURRENT_LIST_DIR}/MonitoringDefinitions.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KESP_DEB_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_VERSION ${kesp_deb_upstream})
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
set(CPACK_KESP_LINTIAN_OVERRIDES ${kesp_lintian_overrides})
set(CPACK_KESP_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KESP_DEB_PACKAGE_NAME})
set(CPACK_KESP_EXECUTABLES ${KESP_PLUGIN_DIR}/check_kesp_nginx_status)

# The lean package records the curl source it holds in the control field
# Static-Built-Using, which CPack has no variable for: written into the
# packed control file afterwards (DebianPackageFields.cmake).
if(KESP_MINIMAL_CURL)
  find_program(KESP_DPKG_DEB dpkg-deb REQUIRED)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianPackageFields.cmake)
  set(CPACK_KESP_DPKG_DEB ${KESP_DPKG_DEB})
  set(CPACK_KESP_EXTRA_FIELDS "Static-Built-Using: curl (= ${KESP_MINIMAL_CURL_VERSION})")
endif()

include(CPack)
