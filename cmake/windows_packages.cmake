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
