# Hardening of optimised builds (Release, RelWithDebInfo, MinSizeRel): the
# flags Debian's dpkg-buildflags gives with hardening=+all, set here so
# that a plain `cmake -DCMAKE_BUILD_TYPE=Release` build gets them too:
#
#   -D_FORTIFY_SOURCE=2           checked variants of string and memory calls
#   -fstack-protector-strong      stack canaries
#   -fstack-clash-protection      stack probes for large frames
#   -fcf-protection               Intel CET branch and return markers (x86)
#   -Wformat -Werror=format-security
#   PIE, -z relro -z now          full RELRO: relocations resolved at start,
#                                 then the GOT is read-only
#
# Included from BuildFlags.cmake: the settings are usage requirements of
# kesp_build_flags, which every target of the tree links. Debug builds stay
# as they are. Sanitizer builds (KESP_SANITIZED) drop _FORTIFY_SOURCE: its
# checked calls bypass the sanitizers' own interceptors. KESP_HARDENING=OFF
# drops everything (the fuzz build, which is instrumented for finding
# faults, does that).

option(KESP_HARDENING "Build Release, RelWithDebInfo and MinSizeRel with the distribution's hardening flags" ON)

if(NOT KESP_HARDENING)
  return()
endif()

include(CheckCompilerFlag)
include(CheckPIESupported)

set(KESP_HARDENED_CONFIGS Release,RelWithDebInfo,MinSizeRel)
set(kesp_hardened "$<CONFIG:${KESP_HARDENED_CONFIGS}>")

# PIE for executables, position-independent code for the static libraries
# they link: every target linking kesp_build_flags gets
# POSITION_INDEPENDENT_CODE.
check_pie_supported(LANGUAGES C CXX)
set_property(TARGET kesp_build_flags PROPERTY INTERFACE_POSITION_INDEPENDENT_CODE ON)

set(kesp_hardening_flags -fstack-protector-strong -fstack-clash-protection -fcf-protection)
foreach(flag IN LISTS kesp_hardening_flags)
  string(MAKE_C_IDENTIFIER "KESP_HAS${flag}" var)
  check_compiler_flag(CXX ${flag} ${var})
  if(${var})
    target_compile_options(kesp_build_flags INTERFACE "$<${kesp_hardened}:${flag}>")
  endif()
endforeach()
target_compile_options(kesp_build_flags INTERFACE "$<${kesp_hardened}:-Wformat;-Werror=format-security>")
if(NOT KESP_SANITIZED)
  target_compile_definitions(kesp_build_flags INTERFACE "$<${kesp_hardened}:_FORTIFY_SOURCE=2>")
endif()
target_link_options(kesp_build_flags INTERFACE "$<${kesp_hardened}:LINKER:-z,relro;LINKER:-z,now>")
