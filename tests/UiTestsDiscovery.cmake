# Run by CTest before the tests (tests/CMakeLists.txt names it through a
# generated include file): asks ui_tests for its window test classes and adds
# one test per class, so a new class needs no CMake edit. The list is written
# once per build of ui_tests (or change of the settings) and read again until
# the next one.
#
# Given: UI_TESTS_SETTINGS (the file that sets these and includes this one),
# UI_TESTS_EXE, UI_TESTS_LIST (the file of generated tests), UI_TESTS_DIR (the working folder), UI_TESTS_PREFIX, UI_TESTS_ENVIRONMENT,
# UI_TESTS_TIMEOUT, UI_TESTS_LABELS.

if(NOT EXISTS "${UI_TESTS_EXE}")
  # Not built yet: one test that fails and says so, as gtest_discover_tests does.
  add_test(ui_tests_NOT_BUILT ui_tests_NOT_BUILT)
  return()
endif()

if(NOT EXISTS "${UI_TESTS_LIST}"
   OR "${UI_TESTS_EXE}" IS_NEWER_THAN "${UI_TESTS_LIST}"
   OR "${UI_TESTS_SETTINGS}" IS_NEWER_THAN "${UI_TESTS_LIST}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${UI_TESTS_LIST}")
  # The listing reads the registry alone: no application, no window, no display.
  execute_process(COMMAND "${UI_TESTS_EXE}" --list-classes
    WORKING_DIRECTORY "${UI_TESTS_DIR}"
    OUTPUT_VARIABLE classes ERROR_VARIABLE errors RESULT_VARIABLE result
    TIMEOUT 120)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${UI_TESTS_EXE} --list-classes failed (${result}):\n${errors}")
  endif()
  string(REGEX REPLACE "\n$" "" classes "${classes}")
  string(REPLACE "\n" ";" classes "${classes}")
  set(script "")
  foreach(class IN LISTS classes)
    set(name "${UI_TESTS_PREFIX}${class}")
    string(APPEND script
      "add_test([==[${name}]==] [==[${UI_TESTS_EXE}]==] --class [==[${class}]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES"
      " WORKING_DIRECTORY [==[${UI_TESTS_DIR}]==]"
      " ENVIRONMENT [==[${UI_TESTS_ENVIRONMENT}]==]"
      " TIMEOUT [==[${UI_TESTS_TIMEOUT}]==]"
      " LABELS [==[${UI_TESTS_LABELS}]==])\n")
  endforeach()
  file(WRITE "${UI_TESTS_LIST}" "${script}")
endif()
include("${UI_TESTS_LIST}")
