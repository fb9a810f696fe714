# How this tree compiles and links its own targets, as two interface
# targets that each target links (neither is installed or exported, so
# programs built on the installed framework get none of it):
#
#   kesp_build_flags     warnings (errors with KESP_WERROR), the sanitizers
#                        of KESP_SANITIZE and the hardening of optimised
#                        builds (Hardening.cmake): every target
#   kesp_static_runtime  the static C++ runtime (KESP_STATIC_RUNTIME): the
#                        check's executable
#
# Included from the root CMakeLists.txt before any target is defined.

add_library(kesp_build_flags INTERFACE)
# Designated initializers that leave members at their defaults are the
# intended style of option and override structs; -Wextra would flag them.
target_compile_options(kesp_build_flags INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(KESP_WERROR)
  target_compile_options(kesp_build_flags INTERFACE -Werror)
endif()
if(KESP_SANITIZE)
  target_compile_options(kesp_build_flags INTERFACE
    -fsanitize=${KESP_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(kesp_build_flags INTERFACE -fsanitize=${KESP_SANITIZE})
endif()

# A build with sanitizers: KESP_SANITIZE, or -fsanitize= in the compiler or
# linker flags given to CMake or in the options of an enclosing project
# (the fuzz build).
set(kesp_given_flags "${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}")
if(CMAKE_BUILD_TYPE)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" kesp_config)
  string(APPEND kesp_given_flags " ${CMAKE_CXX_FLAGS_${kesp_config}} ${CMAKE_EXE_LINKER_FLAGS_${kesp_config}}")
endif()
get_directory_property(kesp_directory_compile_options COMPILE_OPTIONS)
get_directory_property(kesp_directory_link_options LINK_OPTIONS)
string(APPEND kesp_given_flags " ${kesp_directory_compile_options} ${kesp_directory_link_options}")
if(KESP_SANITIZE OR kesp_given_flags MATCHES "(^|[ ;])-fsanitize=")
  set(KESP_SANITIZED ON)
else()
  set(KESP_SANITIZED OFF)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/Hardening.cmake)

# A static C++ runtime spares every run the loading and relocation of
# libstdc++; sanitizer runtimes need the shared one, so a sanitizer build
# goes without it whatever KESP_STATIC_RUNTIME says. The static libstdc++
# refers to two rounding-mode functions of libm (in its floating-point
# conversions): taken from the static libm as well, they keep libm itself
# from being loaded, which would cost each run more than all of the check's
# own work. libm must come after libstdc++ for that, and by file name:
# g++ moves a plain -lm behind its own libraries. Whatever else the static
# libm provides must not need a fully static link: none of its functions
# that select an implementation by processor (trunc, floor, ceil, rint and
# the like, through _dl_x86_cpu_features) may be called.
add_library(kesp_static_runtime INTERFACE)
if(KESP_STATIC_RUNTIME AND NOT KESP_SANITIZED)
  target_link_options(kesp_static_runtime INTERFACE -static-libstdc++ -static-libgcc)
  target_link_libraries(kesp_static_runtime INTERFACE
    "-Wl,--push-state,-Bstatic" stdc++ "-l:libm.a" "-Wl,--pop-state")
elseif(KESP_STATIC_RUNTIME)
  message(STATUS "Sanitizer build: the check links the shared C++ runtime")
endif()
