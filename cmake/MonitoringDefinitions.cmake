# The monitoring definitions of the check, in the install component `check`
# (so in the Debian package): the Icinga 2 CheckCommand where Icinga 2
# reads the definitions of contributed plugins (`include <plugins-contrib>`
# in Debian's icinga2.conf), so that every node with the package knows the
# command, agents included; the Nagios objects as an example in the
# package's documentation folder. Included by DebianPackage.cmake, which
# names the package.

set(KESP_ICINGA2_CONTRIB_DIR "share/icinga2/include/plugins-contrib.d" CACHE STRING
  "Folder for the Icinga 2 CheckCommand, relative to the install prefix")
install(FILES ${PROJECT_SOURCE_DIR}/contrib/icinga2/check_kesp_nginx_status.conf
  DESTINATION ${KESP_ICINGA2_CONTRIB_DIR}
  COMPONENT check)
install(FILES ${PROJECT_SOURCE_DIR}/contrib/nagios/check_kesp_nginx_status.cfg
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KESP_DEB_PACKAGE_NAME}/examples/nagios
  COMPONENT check)
