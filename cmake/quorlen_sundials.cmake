# SUNDIALS for the reference host, its fuzz target and its benchmarks. The host is written against
# the 6.x interface (SUNContext_Create with a null communicator, IDASetErrHandlerFn, realtype),
# which 7.0 changed: any 6.x from 6.4 on will do (Debian's libsundials-dev is 6.4.1).
# quorlen_find_sundials(component...) finds it or stops with a message that says so.
macro(quorlen_find_sundials)
  find_package(SUNDIALS 6.4...<7 QUIET COMPONENTS ${ARGN})
  # Checked here too: a package's version file need not honour the upper end of the range.
  if(NOT SUNDIALS_FOUND OR SUNDIALS_VERSION VERSION_LESS 6.4 OR NOT SUNDIALS_VERSION VERSION_LESS 7)
    string(REPLACE ";" " " quorlen_sundials_components "${ARGN}")
    if(SUNDIALS_CONSIDERED_VERSIONS)
      string(REPLACE ";" ", " quorlen_sundials_seen "${SUNDIALS_CONSIDERED_VERSIONS}")
    elseif(SUNDIALS_VERSION)
      set(quorlen_sundials_seen "${SUNDIALS_VERSION}")
    else()
      set(quorlen_sundials_seen "none")
    endif()
    message(FATAL_ERROR "quorlen-sim needs SUNDIALS 6.x, 6.4 or later, with the components "
                        "${quorlen_sundials_components}; the 7.x interface differs. Versions found: "
                        "${quorlen_sundials_seen}. scripts/install-deps installs libsundials-dev.")
  endif()
endmacro()
