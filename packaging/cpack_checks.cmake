# Read by cpack before each package it makes (CPACK_PROJECT_CONFIG_FILE).
# The Debian package lives in /usr (the source tarball keeps the tree's
# own paths), and takes its dependencies from dpkg-shlibdeps: without it
# CPack would make a package that depends on nothing, which installs and
# then fails to start, so packaging stops and says what is missing.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  cmake_policy(SET CMP0109 NEW)  # a program is what may be run, not what may be read
  find_program(TNSETUP_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT TNSETUP_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps is missing, so the package's dependencies cannot be found: "
                        "install dpkg-dev (scripts/deps.sh --build) and package again")
  endif()
endif()
