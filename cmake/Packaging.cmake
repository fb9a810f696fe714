# Everything that makes the build usable outside this tree: the CMake and
# pkg-config packages of the framework, the manual page of the check and
# the Debian package. Included from the root CMakeLists.txt after the
# targets are defined.
#
# Install components: `check` (the executable, its manual page, the
# copyright file and the monitoring definitions: what the Debian package
# holds) and `development` (the
# framework's headers, static library and package files).

include(${CMAKE_CURRENT_LIST_DIR}/FrameworkPackage.cmake)
add_subdirectory(${PROJECT_SOURCE_DIR}/man ${PROJECT_BINARY_DIR}/man)
include(${CMAKE_CURRENT_LIST_DIR}/DebianPackage.cmake)
