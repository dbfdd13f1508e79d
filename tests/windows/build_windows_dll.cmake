# Configures and builds the windows-dll preset in a scratch directory:
#   cmake -DSOURCE_DIR=<worktree> -DBUILD_DIR=<scratch> -P build_windows_dll.cmake
cmake_minimum_required(VERSION 3.25)
function(run step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "windows-dll ${step} failed:\n${output}")
  endif()
endfunction()

run(configure ${CMAKE_COMMAND} -S ${SOURCE_DIR} --preset windows-dll -B ${BUILD_DIR})
run(build ${CMAKE_COMMAND} --build ${BUILD_DIR} --parallel 4)
