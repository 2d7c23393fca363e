# What `cmake --install` puts in place, and the Debian package of the same
# files that `cpack -G DEB` makes in the build folder:
#   bin/tnsetup, bin/tnpack
#   share/man/man1/tnsetup.1.gz, tnpack.1.gz
#   share/bash-completion/completions/tnsetup, tnpack
#   share/doc/tnsetup/copyright      (LICENSE in Debian's machine-readable form)
#   share/doc/tnsetup/changelog.gz   (CHANGELOG.md as a Debian changelog)
#   share/tnsetup/sample/            (the sample set, sample/CMakeLists.txt)
# The documents go to CMAKE_INSTALL_DOCDIR (share/doc/tnsetup unless given).
# `cpack --config CPackSourceConfig.cmake` (the package_source target)
# makes tnsetup-VERSION.tar.gz of the sources alone; debian/ builds the
# Debian source package.
# The version everywhere is the one in project(): the man pages' headers
# carry @PROJECT_VERSION@ for it, and CHANGELOG.md's newest entry must be it.

install(TARGETS tnpack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Who answers for the package: the project, not a person.
set(TNSETUP_CONTACT "tnsetup developers <tnsetup-devel@example.org>")
set(TNSETUP_DOC_DIR ${CMAKE_INSTALL_DOCDIR})

# Writes content to path unless it holds it already, so that what depends
# on the file is not made again at every configure.
function(tnsetup_write_if_changed path content)
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${path} "${content}")
endfunction()

# Man pages go in compressed, as Debian installs them.
set(MAN_PAGES tnsetup.1 tnpack.1)
set(MAN_PAGES_GZ)
foreach(page IN LISTS MAN_PAGES)
  set(source ${TNSETUP_ROOT}/docs/${page})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  string(REPLACE "@PROJECT_VERSION@" "${PROJECT_VERSION}" text "${text}")
  tnsetup_write_if_changed(${CMAKE_CURRENT_BINARY_DIR}/man/${page} "${text}")
  set(gz ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND gzip -9 -n -c ${CMAKE_CURRENT_BINARY_DIR}/man/${page} > ${gz}
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/man/${page}
    COMMENT "Compressing the man page ${page}")
  list(APPEND MAN_PAGES_GZ ${gz})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${MAN_PAGES_GZ})
install(FILES ${MAN_PAGES_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Bash completions, where bash-completion looks for a command's completion
# when it is first completed: one file a program in packaging/bash-completion/,
# named after the program.
set(BASH_COMPLETIONS tnsetup tnpack)
list(TRANSFORM BASH_COMPLETIONS PREPEND ${TNSETUP_ROOT}/packaging/bash-completion/)
install(FILES ${BASH_COMPLETIONS} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The copyright file in the machine-readable format (DEP-5), made from
# LICENSE: its copyright line, and its text as the Expat licence.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TNSETUP_ROOT}/LICENSE)
file(READ ${TNSETUP_ROOT}/LICENSE licence)
if(NOT licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n(.*)$")
  message(FATAL_ERROR "LICENSE: no line \"Copyright (c) YEAR HOLDER\"")
endif()
set(holder "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" licence_text)
# Continuation lines start with a space, and an empty one is " .".
string(REPLACE "\n" "\n " licence_text " ${licence_text}")
string(REPLACE "\n \n" "\n .\n" licence_text "${licence_text}")
tnsetup_write_if_changed(${CMAKE_CURRENT_BINARY_DIR}/doc/copyright "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}
Upstream-Contact: ${TNSETUP_CONTACT}

Files: *
Copyright: ${holder}
License: Expat

License: Expat
${licence_text}
")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/doc/copyright DESTINATION ${TNSETUP_DOC_DIR})

# The Debian changelog, from CHANGELOG.md.
set(CHANGELOG_GZ ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz)
add_custom_command(OUTPUT ${CHANGELOG_GZ}
  COMMAND sh ${TNSETUP_ROOT}/packaging/debian-changelog.sh ${TNSETUP_ROOT}/CHANGELOG.md
          ${PROJECT_NAME} ${PROJECT_VERSION} ${TNSETUP_CONTACT} ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog
  COMMAND gzip -9 -n -f ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog
  DEPENDS ${TNSETUP_ROOT}/CHANGELOG.md ${TNSETUP_ROOT}/packaging/debian-changelog.sh
  COMMENT "Making the Debian changelog from CHANGELOG.md"
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${CHANGELOG_GZ})
install(FILES ${CHANGELOG_GZ} DESTINATION ${TNSETUP_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tnsetup)
set(CPACK_PACKAGE_VENDOR "the tnsetup developers")
set(CPACK_PACKAGE_CONTACT "${TNSETUP_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tessalin 1.00 Setup for Linux terminals, with the archive tool tnpack")
# Lines of at most 80 columns; cpack indents them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "tnsetup installs the Tessalin 1.00 typeface product from its distribution\n"
  "archives, or changes the directories stored in an installed TN.EXE, on the\n"
  "same framed 80x25 code page 437 screens as the MS-DOS setup program, taking\n"
  "the same keys and writing the same files byte for byte. DOS drives are host\n"
  "folders, diskette images (raw, ImageDisk or Teledisk), or the hard-disk\n"
  "images of PC emulators (FAT12, FAT16 or FAT32 in any partition: raw,\n"
  "fixed, dynamic or differencing VHD, and through qemu-nbd qcow2, VDI,\n"
  "VMDK or VHDX), which it writes so that a crash leaves the old image or\n"
  "the new one. A key script, a result file and a manifest of the files\n"
  "written let it run unattended; a dry run shows what it would do. A sample\n"
  "distribution set to try it on is in /usr/share/tnsetup/sample.\n"
  "\n"
  "tnpack makes, lists, checks and unpacks the distribution archives, with the\n"
  "installer's decoder and its rules for member names.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The run-time libraries the programs link (ncursesw and the C++ run time),
# as dpkg-shlibdeps finds them: packaging stops without it (cpack_checks.cmake)
# rather than make a package that depends on nothing. qemu-img converts the
# images the disk drives do not take.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qemu-utils)
set(CPACK_PROJECT_CONFIG_FILE ${TNSETUP_ROOT}/packaging/cpack_checks.cmake)

# The source tarball: what git holds, without build folders and the files
# that building the Debian package leaves.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION})
set(CPACK_SOURCE_IGNORE_FILES
  "/\\\\.git/" "/\\\\.git$" "/build[^/]*/" "/scratch/" "/obj-[^/]*/" "/debian/\\\\.debhelper/"
  "/debian/${PROJECT_NAME}/" "/debian/tmp/" "/debian/files$" "/debian/[^/]*\\\\.substvars$"
  "/debian/debhelper-build-stamp$" "/debian/[^/]*\\\\.log$" "/\\\\.cache/" "~$" "\\\\.swp$")
include(CPack)
