# cmake -DBUILD_DIR=... -DPREFIX=... -DVARIANT=head|branch -P InstallCheck.cmake
#
# Installs the program folder of a variant into PREFIX as a user would
# (cmake --install), checks that it holds exactly the program folder's files,
# and that lun7cli run from there sets the installation up over its own database.

function(run)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command} failed (${result}):\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect_start text start)
  string(FIND "${text}" "${start}" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "expected to start with \"${start}\", got:\n${text}")
  endif()
endfunction()

file(REMOVE_RECURSE "${PREFIX}")
if(VARIANT STREQUAL "head")
  run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}")
  set(expected DBLUN7.db InfoScriptGenerate.xml Report.fr3 Report_empty.fr3 RezultProverka.fr3
               guide lun7 lun7cli)
else()
  run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}" --component branch)
  set(expected DBLUN7.db Report.fr3 Report_empty.fr3 RezultProverka.fr3 guide lun7 lun7cli)
endif()

file(GLOB found RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT found)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "${PREFIX} holds [${found}], expected [${expected}]")
endif()

# The help window reads the guide from there.
if(NOT EXISTS "${PREFIX}/guide/index.html")
  message(FATAL_ERROR "${PREFIX}/guide holds no index.html")
endif()

# lun7cli finds its database beside itself, as the program does.
if(VARIANT STREQUAL "head")
  run("${PREFIX}/lun7cli" setup)
  expect_start("${out}" "База данных настроена")
  run("${PREFIX}/lun7cli" info)
  expect_start("${out}" "TYPE_DB\t0\n1\t")
else()
  run("${PREFIX}/lun7cli" setup --branch-name "Филиал в г. Ирбит")
  expect_start("${out}" "Филиал создан")
  run("${PREFIX}/lun7cli" info)
  expect_start("${out}" "TYPE_DB\t1\n9999\t0\tФилиал в г. Ирбит")
endif()
file(REMOVE_RECURSE "${PREFIX}")
