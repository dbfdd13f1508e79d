# cmake -DCMAKE_DIR=<project>/cmake -DWORK=<scratch folder> -P sundials_pin.cmake
# Configures a small project that looks for SUNDIALS as the host does, against stand-in packages
# of several versions (each found first, on CMAKE_PREFIX_PATH, and each claiming to fit any
# request), and checks that only a 6.x from 6.4 on is taken and that any other stops the
# configuration with the message.
set(cases "7.1.0|refused" "6.2.0|refused" "6.4.1|taken")

file(REMOVE_RECURSE ${WORK})
file(WRITE ${WORK}/project/CMakeLists.txt
     "cmake_minimum_required(VERSION 3.25)\nproject(pin LANGUAGES NONE)\n"
     "list(APPEND CMAKE_MODULE_PATH ${CMAKE_DIR})\ninclude(quorlen_sundials)\n"
     "quorlen_find_sundials(ida sunmatrixsparse nvecserial)\n")

foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 version)
  list(GET fields 1 expected)
  set(package ${WORK}/sundials-${version}/lib/cmake/sundials)
  file(WRITE ${package}/SUNDIALSConfig.cmake "set(SUNDIALS_FOUND TRUE)\n")
  file(WRITE ${package}/SUNDIALSConfigVersion.cmake
       "set(PACKAGE_VERSION ${version})\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${WORK}/project -B ${WORK}/build-${version}
            -DCMAKE_PREFIX_PATH=${WORK}/sundials-${version}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " err "${err}")
  if(expected STREQUAL "taken" AND NOT status EQUAL 0)
    message(FATAL_ERROR "SUNDIALS ${version} was refused: ${err}")
  endif()
  if(expected STREQUAL "refused")
    if(status EQUAL 0)
      message(FATAL_ERROR "SUNDIALS ${version} was taken")
    endif()
    if(NOT err MATCHES "quorlen-sim needs SUNDIALS 6.x, 6.4 or later, with the components ida sunmatrixsparse nvecserial; the 7.x interface differs. Versions found: ${version}")
      message(FATAL_ERROR "SUNDIALS ${version}: not the message expected: ${err}")
    endif()
  endif()
endforeach()
