# Hardening: every build gets the compiler and linker flags Debian builds
# its packages with, so that a plain build makes the binaries the package
# ships. They come from dpkg-buildflags when it is there, with every
# hardening feature on and without its -g and -O2 (the build type chooses
# optimisation and debugging information); otherwise from the same flags
# written out below. TNSETUP_HARDENING=OFF leaves them all out.
#
#   -fstack-protector-strong           a canary in every frame with an array
#                                      or an address taken
#   -D_FORTIFY_SOURCE=2                glibc's checked copies and formats; it
#                                      needs optimisation, and is left out
#                                      under the sanitizers, whose checks of
#                                      the plain functions it would bypass
#   -Wformat -Werror=format-security   no format string from a variable
#   -Wl,-z,relro -Wl,-z,now            every symbol bound at start, and the
#                                      relocated data read-only from then on
#   -fPIE, -pie                        a position-independent executable
#   -fstack-clash-protection, -fcf-protection
#                                      what newer dpkg-buildflags add as well
#                                      (stackclash, branch), where the
#                                      compiler takes them
option(TNSETUP_HARDENING "Build with the hardening flags of Debian's packages" ON)
if(NOT TNSETUP_HARDENING)
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckPIESupported)

find_program(DPKG_BUILDFLAGS dpkg-buildflags)
mark_as_advanced(DPKG_BUILDFLAGS)
set(hardening_compile)
set(hardening_link)
if(DPKG_BUILDFLAGS)
  # hardening=+all first, so that the caller's DEB_BUILD_MAINT_OPTIONS can
  # still take a feature out.
  set(dpkg_env "DEB_BUILD_MAINT_OPTIONS=hardening=+all $ENV{DEB_BUILD_MAINT_OPTIONS}"
      "DEB_CXXFLAGS_MAINT_STRIP=-g -O2")
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${dpkg_env} ${DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    if(kind STREQUAL LDFLAGS)
      list(APPEND hardening_link ${flags})
    else()
      list(APPEND hardening_compile ${flags})
    endif()
  endforeach()
else()
  set(hardening_compile -fstack-protector-strong -Wformat -Werror=format-security -D_FORTIFY_SOURCE=2)
  set(hardening_link -Wl,-z,relro -Wl,-z,now)
endif()

foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "TNSETUP_CXX_TAKES${flag}" taken)
  if(NOT flag IN_LIST hardening_compile)
    check_cxx_compiler_flag(${flag} ${taken})
    if(${taken})
      list(APPEND hardening_compile ${flag})
    endif()
  endif()
endforeach()

# _FORTIFY_SOURCE only where the build type (with CMAKE_CXX_FLAGS) optimises:
# without optimisation glibc warns and checks nothing.
set(fortify)
list(FILTER hardening_compile EXCLUDE REGEX "^-[DU]_FORTIFY_SOURCE")
if(NOT TNSETUP_SANITIZE)
  set(optimised_configs)
  set(configs ${CMAKE_CONFIGURATION_TYPES})
  if(NOT configs)
    set(configs ${CMAKE_BUILD_TYPE})
  endif()
  foreach(config IN LISTS configs)
    string(TOUPPER "${config}" upper)
    set(level)
    string(REGEX MATCHALL "(^| )-O[^ ]*" levels "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${upper}}")
    list(POP_BACK levels level)
    if(level AND NOT level MATCHES "-O0$")
      list(APPEND optimised_configs ${config})
    endif()
  endforeach()
  if(optimised_configs)
    list(JOIN optimised_configs "," optimised_configs)
    set(fortify "$<$<CONFIG:${optimised_configs}>:-D_FORTIFY_SOURCE=2>")
  endif()
endif()

set(shown_link ${hardening_link})
check_pie_supported(LANGUAGES CXX)
if(CMAKE_CXX_LINK_PIE_SUPPORTED)
  # -fPIE rather than the -fPIC that POSITION_INDEPENDENT_CODE gives static
  # libraries: everything here links into executables.
  list(APPEND hardening_compile ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  foreach(option IN LISTS CMAKE_CXX_LINK_OPTIONS_PIE)
    add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${option}>")
    list(APPEND shown_link ${option})
  endforeach()
endif()

add_compile_options(${hardening_compile} ${fortify})
add_link_options(${hardening_link})
set(shown ${hardening_compile})
if(fortify)
  list(APPEND shown "-D_FORTIFY_SOURCE=2 (${optimised_configs})")
endif()
list(JOIN shown " " shown)
list(JOIN shown_link " " shown_link)
message(STATUS "Hardening: ${shown}; linking with ${shown_link}")
