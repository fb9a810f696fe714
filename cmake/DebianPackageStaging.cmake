# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) on the staged tree of the Debian
# package, before it is packed: what Debian policy asks of a package and a
# plain `cmake --install` does not do.
#   - manual pages compressed with gzip -9n (no name, no time stamp);
#   - the Debian changelog, compressed likewise, as changelog.Debian.gz;
#   - the package's lintian overrides (each with its reason);
#   - the sections .comment and .note stripped from the executables, as
#     dh_strip does.
# The CPACK_KESP_* variables come from DebianPackage.cmake.

set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT IS_DIRECTORY "${root}")
  message(FATAL_ERROR "staged package tree not found: ${root}")
endif()

function(kesp_gzip file)
  execute_process(COMMAND "${CPACK_KESP_GZIP}" -9nf "${file}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${file} failed: ${rc}")
  endif()
endfunction()

file(GLOB pages "${root}/share/man/man*/*")
foreach(page IN LISTS pages)
  if(NOT page MATCHES "\\.gz$")
    kesp_gzip("${page}")
  endif()
endforeach()

set(changelog "${root}/${CPACK_KESP_DOC_DIR}/changelog.Debian")
file(COPY_FILE "${CPACK_KESP_CHANGELOG}" "${changelog}")
file(CHMOD "${changelog}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
kesp_gzip("${changelog}")

set(overrides "${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${root}/share/lintian/overrides")
file(COPY_FILE "${CPACK_KESP_LINTIAN_OVERRIDES}" "${overrides}")
file(CHMOD "${overrides}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

if(CPACK_STRIP_FILES)
  foreach(executable IN LISTS CPACK_KESP_EXECUTABLES)
    execute_process(COMMAND "${CPACK_KESP_STRIP}" --remove-section=.comment --remove-section=.note
      "${root}/${executable}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "strip ${executable} failed: ${rc}")
    endif()
  endforeach()
endif()
