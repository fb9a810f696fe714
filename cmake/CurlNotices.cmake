# What the lean build ships with curl's code, which its executable and its
# libkespplugin.a contain: curl's licence asks for its notice in all copies.
# In the folder of the copyright file, for the check and the framework alike:
#
#   copyright             this project's notice and curl's (its COPYING)
#   curl-copyright        Debian's copyright file of the curl source package,
#                         with the notice of every file in it
#   curl-source-version   the version of that source package
#
# Included by Packaging.cmake for KESP_MINIMAL_CURL builds; sets
# KESP_COPYRIGHT_FILE, the copyright file to install.

set(kesp_notices "${KESP_MINIMAL_CURL_NOTICES}")
file(READ "${kesp_notices}/COPYING" kesp_curl_licence)

# The holders: the COPYING paragraph that begins with "Copyright (c)".
if(NOT kesp_curl_licence MATCHES "Copyright \\(c\\) ([^\n]+(\n[^\n]+)*)")
  message(FATAL_ERROR "${kesp_notices}/COPYING names no copyright holder")
endif()
string(REPLACE "\n" " " kesp_curl_holders "${CMAKE_MATCH_1}")

# The licence text as the body of a machine-readable copyright field: each
# line indented by one space, an empty line written as " .".
string(STRIP "${kesp_curl_licence}" kesp_curl_licence)
string(REGEX REPLACE "[ \t]+\n" "\n" kesp_curl_licence "${kesp_curl_licence}")
foreach(pass 1 2)
  string(REPLACE "\n\n" "\n.\n" kesp_curl_licence "${kesp_curl_licence}")
endforeach()
string(REPLACE "\n" "\n " kesp_curl_licence "${kesp_curl_licence}")

file(READ "${PROJECT_SOURCE_DIR}/packaging/copyright" kesp_own_copyright)
set(KESP_COPYRIGHT_FILE "${PROJECT_BINARY_DIR}/copyright")
file(WRITE "${KESP_COPYRIGHT_FILE}" "${kesp_own_copyright}
Files: curl/*
Copyright: ${kesp_curl_holders}
Comment: libcurl, linked into the executable and libkespplugin.a, built
 from Debian's curl source package of the version in curl-source-version
 beside this file. Debian's copyright file of that source package, with
 the notice of every file in it, is curl-copyright.
License: curl
 ${kesp_curl_licence}
")

install(FILES "${KESP_COPYRIGHT_FILE}"
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KESP_DEB_PACKAGE_NAME}
  COMPONENT development)
foreach(component IN ITEMS check development)
  install(FILES "${kesp_notices}/copyright"
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KESP_DEB_PACKAGE_NAME}
    RENAME curl-copyright
    COMPONENT ${component})
  install(FILES "${kesp_notices}/source-version"
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KESP_DEB_PACKAGE_NAME}
    RENAME curl-source-version
    COMPONENT ${component})
endforeach()
