# The product's release numbers, in one place: every deliverable's version record, the plug-in's
# registration script and the installer packages take them from here.
set(PELLIX_VERSION 7.50.0.1)

string(REPLACE "." ";" pellix_version_parts ${PELLIX_VERSION})
list(GET pellix_version_parts 0 PELLIX_VERSION_MAJOR)
list(GET pellix_version_parts 1 PELLIX_VERSION_MINOR)
string(REPLACE "." "," PELLIX_VERSION_NUMBERS ${PELLIX_VERSION})
# The short form the plug-in's registration shows the browser ("7.50").
set(PELLIX_VERSION_SHORT ${PELLIX_VERSION_MAJOR}.${PELLIX_VERSION_MINOR})

# pellix_version.h: the numbers for resource scripts and code.
set(PELLIX_VERSION_DIR ${CMAKE_BINARY_DIR}/version)
configure_file(${CMAKE_CURRENT_LIST_DIR}/pellix_version.h.in ${PELLIX_VERSION_DIR}/pellix_version.h
               @ONLY)
include_directories(${PELLIX_VERSION_DIR})

set(PELLIX_VERSION_RC_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/version.rc.in)
# pellix_version_resource(target DESCRIPTION text): a version record with the product's numbers,
# for a module whose resource script carries none of its own.
function(pellix_version_resource target)
  cmake_parse_arguments(V "" "DESCRIPTION" "" ${ARGN})
  get_target_property(type ${target} TYPE)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  if(type STREQUAL "EXECUTABLE")
    set(PELLIX_FILE_TYPE VFT_APP)
    set(PELLIX_FILE_NAME ${name}.exe)
  else()
    set(PELLIX_FILE_TYPE VFT_DLL)
    set(PELLIX_FILE_NAME ${name}.dll)
  endif()
  set(PELLIX_INTERNAL_NAME ${name})
  set(PELLIX_FILE_DESCRIPTION ${V_DESCRIPTION})
  set(rc ${PELLIX_VERSION_DIR}/${target}_version.rc)
  configure_file(${PELLIX_VERSION_RC_TEMPLATE} ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
