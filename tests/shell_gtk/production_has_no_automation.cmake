# Configures a production build beside the test build and compiles its automation source: no
# production source may carry the automation definition, and the production object may not refer
# to the web engine's automation API. The test build's own object must, or this check proves
# nothing.
#   cmake -DSOURCE_DIR=... -DTEST_BUILD_DIR=... -DWORK_DIR=... -DGENERATOR=... -P this file
set(automation_symbol "webkit_web_context_set_automation_allowed")
set(object "src/shell/gtk/CMakeFiles/kivo_shell_gtk.dir/web_automation.cpp.o")

function(refers_to_automation object_file out)
  execute_process(COMMAND nm --undefined-only "${object_file}" OUTPUT_VARIABLE symbols
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm could not read ${object_file}")
  endif()
  string(FIND "${symbols}" "${automation_symbol}" at)
  if(at EQUAL -1)
    set(${out} FALSE PARENT_SCOPE)
  else()
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

# The tsan preset builds the native test programs alone, which do not include the GTK shell.
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${TEST_BUILD_DIR}" --target "${object}"
                OUTPUT_VARIABLE build_output ERROR_VARIABLE build_output RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the test build's automation source did not compile:\n${build_output}")
endif()
refers_to_automation("${TEST_BUILD_DIR}/${object}" test_build_refers)
if(NOT test_build_refers)
  message(FATAL_ERROR "the test build's web_automation.cpp does not allow automation")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}" -G "${GENERATOR}"
          -DKIVO_PROFILE=production -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
          -DCMAKE_CXX_COMPILER_LAUNCHER=${CXX_LAUNCHER}
  OUTPUT_VARIABLE configure_output ERROR_VARIABLE configure_output RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the production build did not configure:\n${configure_output}")
endif()

file(READ "${WORK_DIR}/compile_commands.json" commands)
string(FIND "${commands}" "KIVO_WEB_AUTOMATION" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "a production source is compiled with KIVO_WEB_AUTOMATION")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" --build "${WORK_DIR}" --target "${object}"
                OUTPUT_VARIABLE build_output ERROR_VARIABLE build_output RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the production automation source did not compile:\n${build_output}")
endif()
refers_to_automation("${WORK_DIR}/${object}" production_refers)
file(REMOVE_RECURSE "${WORK_DIR}")
if(production_refers)
  message(FATAL_ERROR "the production build allows web automation")
endif()
