# Included by ctest each time it runs (a TEST_INCLUDE_FILES entry): lists the
# tests of one GoogleTest program then, not when it was built, so that cases
# made from a folder's files follow the folder the run names (CORPUS_DIR in
# ctest's environment) and not the one the build saw.
#   program  the test program      working  the folder its tests run in
if(NOT EXISTS "${program}")
  get_filename_component(name "${program}" NAME)
  add_test("${name}_NOT_BUILT" "${program}")
  return()
endif()
execute_process(COMMAND "${program}" --gtest_list_tests
  WORKING_DIRECTORY "${working}"
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE status
  TIMEOUT 60)
if(NOT status EQUAL 0)
  get_filename_component(name "${program}" NAME)
  message(WARNING "${program} --gtest_list_tests failed (${status})")
  add_test("${name}_CANNOT_LIST" "${program}" --gtest_list_tests)
  return()
endif()
# the parameter comments may hold anything, semicolons of paths included
string(REGEX REPLACE "  #[^\n]*" "" listing "${listing}")
string(REPLACE ";" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ].*\\.)$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(suite AND line MATCHES "^  ([^ ]+)$")
    set(test "${suite}${CMAKE_MATCH_1}")
    if(test MATCHES "(^|\\.)DISABLED_")
      continue()
    endif()
    add_test("${test}" "${program}" "--gtest_filter=${test}")
    set_tests_properties("${test}" PROPERTIES
      WORKING_DIRECTORY "${working}"
      TIMEOUT 300
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endif()
endforeach()
