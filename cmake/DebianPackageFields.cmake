# Run by cpack (CPACK_POST_BUILD_SCRIPTS) on each Debian package it packed:
# adds the control fields of CPACK_KESP_EXTRA_FIELDS (a list of "Name:
# value" lines), which CPack has no variable for, after the Depends field
# (or at the end), and packs the package again with dpkg-deb. The
# CPACK_KESP_* variables come from DebianPackage.cmake.

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND "${CPACK_KESP_DPKG_DEB}" -R "${deb}" "${tree}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -R ${deb} failed: ${rc}")
  endif()
  file(READ "${tree}/DEBIAN/control" control)
  string(REPLACE ";" "\n" fields "${CPACK_KESP_EXTRA_FIELDS}")
  if(control MATCHES "(^|\n)Depends: [^\n]*\n")
    string(REGEX REPLACE "((^|\n)Depends: [^\n]*\n)" "\\1${fields}\n" control "${control}")
  else()
    string(APPEND control "${fields}\n")
  endif()
  file(WRITE "${tree}/DEBIAN/control" "${control}")
  execute_process(COMMAND "${CPACK_KESP_DPKG_DEB}" --root-owner-group -b "${tree}" "${deb}"
    OUTPUT_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -b ${deb} failed: ${rc}")
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
