# Installs the framework as a CMake package (find_package(kespplugin) with
# the imported target kespplugin::kespplugin) and as a pkg-config module
# (kespplugin.pc). Both locate the installation relative to their own
# folder, so a tree installed with `cmake --install --prefix DIR` works
# wherever DIR is.

include(CMakePackageConfigHelpers)

set(KESP_CMAKE_PACKAGE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/kespplugin")

install(EXPORT kesppluginTargets
  NAMESPACE kespplugin::
  DESTINATION ${KESP_CMAKE_PACKAGE_DIR}
  COMPONENT development)
# The JSON helper, a component of its own: find_package(kespplugin
# COMPONENTS json) loads it and finds cJSON for it.
if(KESP_JSON)
  install(EXPORT kesppluginJsonTargets
    NAMESPACE kespplugin::
    DESTINATION ${KESP_CMAKE_PACKAGE_DIR}
    COMPONENT development)
endif()

# What users link besides the library: libcurl and the OpenSSL that the
# HTTP layer starts, or where the library holds the lean build's libcurl,
# that OpenSSL alone.
if(KESP_MINIMAL_CURL)
  set(KESP_FIND_LINK_DEPENDENCIES "find_dependency(OpenSSL)\nfind_dependency(Threads)")
  set(KESP_PC_REQUIRES "libssl libcrypto libpcre2-8")
else()
  set(KESP_FIND_LINK_DEPENDENCIES "find_dependency(CURL)\nfind_dependency(OpenSSL)")
  set(KESP_PC_REQUIRES "libcurl libssl libcrypto libpcre2-8")
endif()

configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/kesppluginConfig.cmake.in
  ${PROJECT_BINARY_DIR}/kesppluginConfig.cmake
  INSTALL_DESTINATION ${KESP_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/kesppluginConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/kesppluginConfig.cmake
  ${PROJECT_BINARY_DIR}/kesppluginConfigVersion.cmake
  DESTINATION ${KESP_CMAKE_PACKAGE_DIR}
  COMPONENT development)

# pkg-config: the prefix is the .pc file's folder with the library folder
# and "pkgconfig" stripped off again.
set(KESP_PKGCONFIG_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
file(RELATIVE_PATH KESP_PC_TO_PREFIX "/prefix/${KESP_PKGCONFIG_DIR}" "/prefix")
string(REGEX REPLACE "/$" "" KESP_PC_TO_PREFIX "${KESP_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/kespplugin.pc.in ${PROJECT_BINARY_DIR}/kespplugin.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kespplugin.pc
  DESTINATION ${KESP_PKGCONFIG_DIR}
  COMPONENT development)
if(KESP_JSON)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/kespplugin-json.pc.in ${PROJECT_BINARY_DIR}/kespplugin-json.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/kespplugin-json.pc
    DESTINATION ${KESP_PKGCONFIG_DIR}
    COMPONENT development)
endif()
