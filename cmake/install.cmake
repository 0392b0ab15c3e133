# What `cmake --install` puts in place and what `cpack -G DEB` packs: the two
# programs and the companion tools in bin/, a section 1 manual page for each,
# `cinerun` beside `Cinerun`,
# the desktop entry that opens FLIC animations with Cinerun, the thumbnailer
# entry that shows them as their first picture in file managers, the README,
# the copyright file and the changelog.
include(GNUInstallDirs)

set(installed_programs Cinerun texrenew flcframes flcsample flcexport flcinfo flcmake texsample texlist texrename)
# the ones that answer --help and --version, checked after installing
set(programs_with_help Cinerun texrenew flcsample flcframes flcexport flcinfo flcmake texsample texlist texrename)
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

# Debian's programs are lower case: `cinerun` is the player by that name too,
# a link beside it, and so is its manual page.
set(link_dir ${PROJECT_BINARY_DIR}/links)
file(MAKE_DIRECTORY ${link_dir})
file(CREATE_LINK Cinerun ${link_dir}/cinerun SYMBOLIC)
file(CREATE_LINK Cinerun.1.gz ${link_dir}/cinerun.1.gz SYMBOLIC)
install(FILES ${link_dir}/cinerun DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${link_dir}/cinerun.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/cinerun.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# the MIME type video/x-flic (*.fli, *.flc) is shared-mime-info's own, so
# no share/mime entry of ours is needed
install(FILES ${PROJECT_SOURCE_DIR}/packaging/cinerun.thumbnailer DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/cinerun)

# The changelog, compressed as Debian keeps it (changelog.gz: the version has
# no Debian revision, so the package is a native one).  Its latest entry
# names the version the package carries.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^cinerun \\(${PROJECT_VERSION}\\) ")
  message(WARNING "packaging/changelog begins with '${changelog_top}': give version ${PROJECT_VERSION} an entry")
endif()
set(compressed_changelog ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${compressed_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND ${GZIP_PROGRAM} -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${compressed_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${compressed_changelog})
install(FILES ${compressed_changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/cinerun)

# The Debian package.
set(PACKAGE_MAINTAINER "Cinerun maintainers <maintainers@cinerun.invalid>"
  CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cinerun)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "FLC/FLI animation player and texture renamer for a text screen")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# no symbols in the packed programs; the build folder keeps its own
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# the libraries the programs link, as dpkg-shlibdeps finds them
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Cinerun loads some libraries when first wanted instead of linking them,
# so dpkg-shlibdeps cannot see them in Cinerun: SDL when the first window
# opens and libchafa for the terminal picture, without which it plays
# anyway (recommended); libpng when the first snapshot is written, which
# the tools link, so that it is in Depends through them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, libsdl2-2.0-0, libchafa0")
# the long description under the summary; cpack indents it and marks the
# empty line as Debian wants
set(CPACK_PACKAGE_DESCRIPTION "Cinerun plays FLC and FLI animations on a small stand-in for the MS-DOS PC
it was written for: in memory or from disk, on the smallest 256-colour
screen that holds the picture, paced by the PC timer tick, in a window or
in the terminal. texrenew copies a 3D renderer's texture file on an 80 x 25
colour text screen and gives each texture chunk a new name.

The tools flcframes, flcexport, flcsample and texsample turn an animation
into PNG pictures or an animated GIF or WebP, and write sample animations
and a sample texture file; flcinfo tells what an animation file holds and
whether it is damaged; flcmake makes an animation of PNG pictures or of an
animated GIF or WebP; texlist tells which texture chunks a texture file
holds and whether its sizes agree, and texrename gives them new names as
texrenew does, from a script. File managers show an animation as its first
picture through flcframes.")
include(CPack)

# Checks of what is installed: a staged install with the manual pages and
# the desktop entry, and (slower, labelled "package") the Debian package.
if(BUILD_TESTS)
  add_test(NAME install_staged
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/check_install.sh
            ${PROJECT_BINARY_DIR} "${installed_pages}" "${programs_with_help}")
  set_tests_properties(install_staged PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  if(HARDENED)
    set(hardening hardened)
  else()
    set(hardening plain)
  endif()
  add_test(NAME install_debian_package
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/check_package.sh
            ${PROJECT_BINARY_DIR} "${installed_pages}" ${hardening})
  set_tests_properties(install_debian_package PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600 LABELS package)
endif()
