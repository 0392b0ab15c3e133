# What `cmake --install` puts in place and what `cpack -G DEB` packs: the two
# programs and the companion tools in bin/, a section 1 manual page for each,
# the desktop entry that opens FLIC animations with Cinerun, the README.
include(GNUInstallDirs)

set(installed_programs Cinerun texrenew flcframes flcsample flcexport flcinfo flcmake)
# the ones that answer --help and --version, checked after installing
set(programs_with_help Cinerun texrenew flcsample flcframes flcexport flcinfo flcmake)
install(TARGETS ${installed_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# one manual page for each installed program
set(installed_pages ${installed_programs})

# Debian keeps manual pages compressed; gzip -n leaves no time stamp, so the
# package is the same from one build to the next.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(compressed_pages)
foreach(page ${installed_pages})
  set(source ${PROJECT_SOURCE_DIR}/man/${page}.1)
  set(compressed ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${source} > ${compressed}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND compressed_pages ${compressed})
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${compressed_pages})
install(FILES ${compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/cinerun.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/cinerun)

# The Debian package.
set(PACKAGE_MAINTAINER "Cinerun maintainers <maintainers@cinerun.invalid>"
  CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cinerun)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "FLC/FLI animation player and texture renamer for a text screen")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# the libraries the programs link, as dpkg-shlibdeps finds them
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# SDL is loaded when the first window opens, not linked: dpkg-shlibdeps
# cannot see it, and without it the programs play in the terminal
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, libsdl2-2.0-0")
# the long description under the summary; cpack indents it and marks the
# empty line as Debian wants
set(CPACK_PACKAGE_DESCRIPTION "Cinerun plays FLC and FLI animations on a small stand-in for the MS-DOS PC
it was written for: in memory or from disk, on the smallest 256-colour
screen that holds the picture, paced by the PC timer tick, in a window or
in the terminal. texrenew copies a 3D renderer's texture file on an 80 x 25
colour text screen and gives each texture chunk a new name.

The tools flcframes, flcexport and flcsample turn an animation into PNG
pictures or an animated GIF or WebP, and write sample animations; flcinfo
tells what an animation file holds and whether it is damaged; flcmake
makes an animation of PNG pictures or of an animated GIF or WebP.")
include(CPack)

# Checks of what is installed: a staged install with the manual pages and
# the desktop entry, and (slower, labelled "package") the Debian package.
if(BUILD_TESTS)
  add_test(NAME install_staged
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/check_install.sh
            ${PROJECT_BINARY_DIR} "${installed_pages}" "${programs_with_help}")
  set_tests_properties(install_staged PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  add_test(NAME install_debian_package
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/check_package.sh
            ${PROJECT_BINARY_DIR} "${installed_pages}")
  set_tests_properties(install_debian_package PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600 LABELS package)
endif()
