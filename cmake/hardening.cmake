# Debian's hardening flags, as dpkg-buildflags gives them with every feature
# on (fortified functions, the stack protector, format checks, relocations
# read-only and bound at start, and whatever the release adds), and a
# position-independent program, for the builds that are installed and
# packaged.  The sanitizer and fuzzing builds and an unoptimised debug build
# (where fortification has nothing to work on and says so) go without.  The
# optimisation and debug flags are left to the build type.
option(HARDEN "Build with Debian's hardening flags (dpkg-buildflags)" ON)
set(HARDENED OFF)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(HARDEN AND DPKG_BUILDFLAGS AND NOT SANITIZE AND NOT FUZZ AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  function(debian_flags kind out)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*)$")
    set(${out} ${flags} PARENT_SCOPE)
  endfunction()
  debian_flags(CPPFLAGS cppflags)
  debian_flags(CFLAGS cflags)
  debian_flags(CXXFLAGS cxxflags)
  debian_flags(LDFLAGS ldflags)
  add_compile_options(${cppflags} "$<$<COMPILE_LANGUAGE:C>:${cflags}>" "$<$<COMPILE_LANGUAGE:CXX>:${cxxflags}>")
  add_link_options(${ldflags})
  set(HARDENED ON)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
  string(JOIN " " shown ${cppflags} ${cxxflags} ${ldflags})
  message(STATUS "Hardening flags from dpkg-buildflags: ${shown}")
endif()
