# The product's release numbers, in one place: every deliverable's version record, the plug-in's
# registration script and the installer packages take them from here.
# Releases are numbered major.minor.build: Windows Installer compares only the first three fields
# of a product's version, so the build number, which tells one release from the next, is the
# third. The fourth field of the modules' version records is always 0.
set(PELLIX_VERSION_MAJOR 7)
set(PELLIX_VERSION_MINOR 50)
set(PELLIX_VERSION_BUILD 1)
# The largest numbers Windows Installer takes in each field.
if(PELLIX_VERSION_MAJOR GREATER 255 OR PELLIX_VERSION_MINOR GREATER 255 OR
   PELLIX_VERSION_BUILD GREATER 65535)
  message(FATAL_ERROR "Release numbers out of range: at most 255.255.65535")
endif()
set(PELLIX_VERSION ${PELLIX_VERSION_MAJOR}.${PELLIX_VERSION_MINOR}.${PELLIX_VERSION_BUILD}.0)

string(REPLACE "." "," PELLIX_VERSION_NUMBERS ${PELLIX_VERSION})
# The short form the plug-in's registration shows the browser ("7.50").
set(PELLIX_VERSION_SHORT ${PELLIX_VERSION_MAJOR}.${PELLIX_VERSION_MINOR})

# pellix_version.h: the numbers for resource scripts and code.
set(PELLIX_VERSION_DIR ${CMAKE_BINARY_DIR}/version)
set(PELLIX_VERSION_HEADER ${PELLIX_VERSION_DIR}/pellix_version.h)
configure_file(${CMAKE_CURRENT_LIST_DIR}/pellix_version.h.in ${PELLIX_VERSION_HEADER} @ONLY)
# windres reports no included files to the build: a resource script that includes the header names
# it with this, or a new release number leaves the old one in its module.
#   pellix_version_depends(target rc...)
function(pellix_version_depends target)
  set_property(SOURCE ${ARGN} TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS
               ${PELLIX_VERSION_HEADER})
endfunction()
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
  pellix_version_depends(${target} ${rc})
  target_sources(${target} PRIVATE ${rc})
endfunction()
