# What `cmake --install` puts in place, and the Debian package of the same
# files that `cpack -G DEB` makes in the build folder:
#   bin/tnsetup, bin/tnpack
#   share/man/man1/tnsetup.1.gz, tnpack.1.gz
#   share/doc/tnsetup/copyright   (the LICENSE file)
#   share/bash-completion/completions/tnsetup

install(TARGETS tnpack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Man pages go in compressed, as Debian installs them.
set(MAN_PAGES tnsetup.1 tnpack.1)
set(MAN_PAGES_GZ)
foreach(page IN LISTS MAN_PAGES)
  set(gz ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/docs/${page} > ${gz}
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/${page}
    COMMENT "Compressing the man page ${page}")
  list(APPEND MAN_PAGES_GZ ${gz})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${MAN_PAGES_GZ})
install(FILES ${MAN_PAGES_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Where bash-completion looks for a command's completion when it is first
# completed.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/bash-completion/tnsetup
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME} RENAME copyright)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tnsetup)
set(CPACK_PACKAGE_VENDOR "the tnsetup developers")
set(CPACK_PACKAGE_CONTACT "the tnsetup developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tessalin 1.00 Setup for Linux terminals, with the archive tool tnpack")
set(CPACK_PACKAGE_DESCRIPTION
    "tnsetup installs the Tessalin 1.00 typeface product from its distribution archives, or changes the directories stored in an installed TN.EXE, on the same 80x25 screens as the DOS setup program. tnpack makes, lists, checks and unpacks the archives.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The run-time libraries the programs link (ncursesw and the C++ run time),
# as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
