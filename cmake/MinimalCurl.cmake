# The lean build's libcurl: a static libcurl with only HTTP and HTTPS, made
# from the distribution's curl source package by build-minimal-curl.sh at
# configure time, and offered as the imported target CURL::libcurl that the
# default build gets from find_package(CURL). OpenSSL stays the system's
# shared library.
#
# The build is cached per source package version in KESP_MINIMAL_CURL_CACHE,
# which several build folders may share.

set(KESP_MINIMAL_CURL_CACHE "${PROJECT_BINARY_DIR}/minimal-curl" CACHE PATH
  "Folder in which the lean build's static libcurl is built and kept")

message(STATUS "Static minimal libcurl: building or reusing it in ${KESP_MINIMAL_CURL_CACHE}")
execute_process(
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/build-minimal-curl.sh ${KESP_MINIMAL_CURL_CACHE}
  OUTPUT_VARIABLE kesp_minimal_curl_out
  ERROR_VARIABLE kesp_minimal_curl_err
  RESULT_VARIABLE kesp_minimal_curl_rc
  OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_STRIP_TRAILING_WHITESPACE)
if(NOT kesp_minimal_curl_rc EQUAL 0)
  if(kesp_minimal_curl_err STREQUAL "")
    set(kesp_minimal_curl_err "build-minimal-curl.sh ended with ${kesp_minimal_curl_rc} and said nothing")
  endif()
  message(FATAL_ERROR "KESP_MINIMAL_CURL: the static libcurl could not be built: ${kesp_minimal_curl_err}")
endif()
string(REGEX REPLACE ".*\n" "" KESP_MINIMAL_CURL_PREFIX "${kesp_minimal_curl_out}")
# Kept in the cache for the tests, which compare the package with it.
set(KESP_MINIMAL_CURL_PREFIX "${KESP_MINIMAL_CURL_PREFIX}" CACHE INTERNAL "Folder the static libcurl is installed in")
message(STATUS "Static minimal libcurl: ${KESP_MINIMAL_CURL_PREFIX}")
# curl's licence notice, Debian's copyright file of the curl source and the
# source package's version, which build-minimal-curl.sh puts beside it.
set(KESP_MINIMAL_CURL_NOTICES "${KESP_MINIMAL_CURL_PREFIX}/share/doc/curl")
file(STRINGS "${KESP_MINIMAL_CURL_NOTICES}/source-version" KESP_MINIMAL_CURL_VERSION LIMIT_COUNT 1)

find_package(OpenSSL REQUIRED)
find_package(Threads REQUIRED)

add_library(CURL::libcurl STATIC IMPORTED)
set_target_properties(CURL::libcurl PROPERTIES
  IMPORTED_LOCATION "${KESP_MINIMAL_CURL_PREFIX}/lib/libcurl.a"
  INTERFACE_INCLUDE_DIRECTORIES "${KESP_MINIMAL_CURL_PREFIX}/include"
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES "OpenSSL::SSL;OpenSSL::Crypto;Threads::Threads")

# libcurl's objects, to become part of the static libkespplugin: its users,
# in this tree or installed, then link OpenSSL and no libcurl at all.
set(kesp_minimal_curl_objects "${PROJECT_BINARY_DIR}/minimal-curl-objects")
set(kesp_minimal_curl_stamp "${kesp_minimal_curl_objects}/.extracted")
if(NOT EXISTS "${kesp_minimal_curl_stamp}"
    OR "${KESP_MINIMAL_CURL_PREFIX}/lib/libcurl.a" IS_NEWER_THAN "${kesp_minimal_curl_stamp}")
  file(REMOVE_RECURSE "${kesp_minimal_curl_objects}")
  file(MAKE_DIRECTORY "${kesp_minimal_curl_objects}")
  execute_process(
    COMMAND ${CMAKE_AR} x "${KESP_MINIMAL_CURL_PREFIX}/lib/libcurl.a"
    WORKING_DIRECTORY "${kesp_minimal_curl_objects}"
    RESULT_VARIABLE kesp_ar_rc)
  if(NOT kesp_ar_rc EQUAL 0)
    message(FATAL_ERROR "KESP_MINIMAL_CURL: could not unpack ${KESP_MINIMAL_CURL_PREFIX}/lib/libcurl.a")
  endif()
  file(TOUCH "${kesp_minimal_curl_stamp}")
endif()
file(GLOB KESP_MINIMAL_CURL_OBJECTS "${kesp_minimal_curl_objects}/*.o")
