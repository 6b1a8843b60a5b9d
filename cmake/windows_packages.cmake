# What find_package finds on Linux, made for the Windows cross build from Debian's packages:
# GoogleTest built from its sources (package googletest) and nlohmann's header-only JSON
# (nlohmann-json3-dev), whose headers are copied so that no Linux include folder reaches the
# MinGW compiler.

find_path(KORVALD_NLOHMANN_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
          NO_DEFAULT_PATH)
if(NOT KORVALD_NLOHMANN_INCLUDE)
  message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev")
endif()
set(korvald_host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(COPY ${KORVALD_NLOHMANN_INCLUDE}/nlohmann DESTINATION ${korvald_host_headers})
# A package configuration of our own, so that find_package(nlohmann_json 3) finds the copy.
set(korvald_nlohmann_config ${CMAKE_BINARY_DIR}/host-packages/nlohmann_json)
file(WRITE ${korvald_nlohmann_config}/nlohmann_jsonConfig.cmake
     "if(NOT TARGET nlohmann_json::nlohmann_json)\n"
     "  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)\n"
     "  target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE\n"
     "                             \"${korvald_host_headers}\")\n"
     "endif()\n")
file(WRITE ${korvald_nlohmann_config}/nlohmann_jsonConfigVersion.cmake
     "set(PACKAGE_VERSION 3)\n"
     "set(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
set(nlohmann_json_DIR ${korvald_nlohmann_config} CACHE PATH "nlohmann_json for the cross build"
    FORCE)

if(KORVALD_BUILD_TESTS)
  set(KORVALD_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
  if(NOT EXISTS ${KORVALD_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest's sources not found in ${KORVALD_GOOGLETEST_SOURCE}: "
                        "install googletest")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${KORVALD_GOOGLETEST_SOURCE} googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(library gtest gtest_main gmock gmock_main)
    # Our warnings are not GoogleTest's.
    target_compile_options(${library} PRIVATE -w)
    if(NOT TARGET GTest::${library})
      add_library(GTest::${library} ALIAS ${library})
    endif()
  endforeach()
endif()

# The test programs list their tests when ctest runs, not at the build: under wine a program's
# first start takes seconds (a new wine prefix, the wine server), and the build needs no wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# libudfread, which reads disc images, has no MinGW package in Debian: it is built here from the
# sources of Debian's source package (scripts/install-deps fetches and checks them) as
# libudfread-0.dll, which korvald-cli.exe loads from its own folder. Being LGPL-2.1, it stays a
# DLL of its own that anyone may replace.
set(KORVALD_UDFREAD_SOURCE /usr/local/src/korvald-deps/libudfread-1.1.2 CACHE PATH
    "libudfread's sources, from Debian's source package")
if(NOT EXISTS ${KORVALD_UDFREAD_SOURCE}/src/udfread.c)
  message(FATAL_ERROR "libudfread's sources not found in ${KORVALD_UDFREAD_SOURCE}: "
                      "run scripts/install-deps")
endif()
enable_language(C)
# Its headers, laid out as the Linux package installs them (<udfread/udfread.h>).
set(korvald_udfread_include ${CMAKE_BINARY_DIR}/udfread-include)
file(COPY ${KORVALD_UDFREAD_SOURCE}/src/udfread.h ${KORVALD_UDFREAD_SOURCE}/src/blockinput.h
     DESTINATION ${korvald_udfread_include}/udfread)
set(UDFREAD_VERSION_MAJOR 1)
set(UDFREAD_VERSION_MINOR 1)
set(UDFREAD_VERSION_MICRO 2)
configure_file(${KORVALD_UDFREAD_SOURCE}/src/udfread-version.h.in
               ${korvald_udfread_include}/udfread/udfread-version.h @ONLY)
add_library(udfread SHARED
  ${KORVALD_UDFREAD_SOURCE}/src/default_blockinput.c
  ${KORVALD_UDFREAD_SOURCE}/src/ecma167.c
  ${KORVALD_UDFREAD_SOURCE}/src/udfread-version.c
  ${KORVALD_UDFREAD_SOURCE}/src/udfread.c
)
target_include_directories(udfread PRIVATE ${korvald_udfread_include}/udfread)
target_include_directories(udfread SYSTEM INTERFACE ${korvald_udfread_include})
# What its configure script finds on MinGW-w64; Windows' own calls replace pthreads there.
target_compile_definitions(udfread PRIVATE HAVE_UDFREAD_VERSION_H=1 HAVE_UNISTD_H=1
                                           HAVE_FCNTL_H=1)
# Our warnings are not libudfread's.
target_compile_options(udfread PRIVATE -w)
# Named as upstream's libtool names it on Windows; the C runtime's helpers are linked in, so
# that the DLL needs nothing but what every Windows has. It lands beside korvald-cli.exe.
set_target_properties(udfread PROPERTIES C_STANDARD 99 PREFIX "lib" OUTPUT_NAME udfread-0
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/cli)
target_link_options(udfread PRIVATE -static-libgcc -Wl,--no-insert-timestamp)
add_library(Korvald::udfread ALIAS udfread)
