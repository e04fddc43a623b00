# SPDX-License-Identifier: Apache-2.0
# Helpers shared by every folder of the suite.
include(GoogleTest)
include(GNUInstallDirs)

# Install folders (cmake/Install.cmake; the install tests name them too): the shared libraries
# in the multiarch library folder where the system has one (lib/x86_64-linux-gnu), the suite's
# internal helper programs (Infseed) in lib/gamma-suite, where the programs look for them.
if(CMAKE_LIBRARY_ARCHITECTURE AND CMAKE_INSTALL_LIBDIR STREQUAL "lib")
  set(SUITE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
else()
  set(SUITE_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR})
endif()
set(SUITE_INSTALL_HELPERDIR lib/gamma-suite)

if(SUITE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(SUITE_FUZZ)
  # Every library is instrumented for coverage; only the fuzz targets link the fuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Hardening of the release builds (what a distribution's package checks ask for): stack
# protector, fortified libc calls, position-independent programs and read-only relocations
# bound at start. Debug and sanitizer builds stay as they are (_FORTIFY_SOURCE needs -O).
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(suite_release_config "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
if(NOT SUITE_SANITIZE AND NOT SUITE_FUZZ)
  add_compile_options("$<${suite_release_config}:-fstack-protector-strong>"
                      "$<${suite_release_config}:-U_FORTIFY_SOURCE>"
                      "$<${suite_release_config}:-D_FORTIFY_SOURCE=2>")
  add_link_options("$<${suite_release_config}:LINKER:-z,relro,-z,now>")
endif()

# Warnings are set per target.
function(suite_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# suite_add_test(NAME src... LIBS lib... [TIMEOUT seconds] [RESOURCE_LOCK name] [LABELS label...])
# One GoogleTest executable; each test case becomes its own ctest entry with a time limit.
# LABELS (default "unit"): unit, gui (widgets, offscreen), x11 (two programs on the shared X
# server), slow (seconds of wall time); `ctest -L gui` runs every test that has the label.
# RESOURCE_LOCK serialises the cases with other tests that share the resource (for example the
# X11 clipboard, which is one for the whole display).
function(suite_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;RESOURCE_LOCK" "LIBS;LABELS" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  suite_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Shared test helpers are included as "support/...", "common/temp_dir.h" and so on.
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    SUITE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    SUITE_BINARY_DIR="${CMAKE_BINARY_DIR}"
    SUITE_SHARED_DATA_DIR="${CMAKE_SOURCE_DIR}/../shared/data")
  # Discovered tests take one label value: several are joined ("gui-slow"), and `ctest -L`
  # matches each of them as a regular expression.
  list(JOIN ARG_LABELS "-" labels)
  set(props TIMEOUT ${ARG_TIMEOUT} LABELS ${labels})
  if(ARG_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  # Tests without a window or an X server: what the sanitizer build builds and runs (target
  # sanitizer_checks, with the fuzz targets).
  if(NOT labels MATCHES "gui|x11")
    set_property(GLOBAL APPEND PROPERTY SUITE_HEADLESS_TESTS ${name})
  endif()
endfunction()

# suite_add_fuzzer(NAME src... LIBS lib...)
function(suite_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  # Shared fuzz helpers are included as "support/...".
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set_property(GLOBAL APPEND PROPERTY SUITE_FUZZERS ${name})
endfunction()

# suite_add_bench(NAME src... LIBS lib...)
function(suite_add_bench name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  suite_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_compile_definitions(${name} PRIVATE SUITE_SHARED_DATA_DIR="${CMAKE_SOURCE_DIR}/../shared/data")
endfunction()

# Adds every subfolder of the current folder that has a CMakeLists.txt, in name order, except
# those named in SUITE_SKIP (tests/, bench/ and fuzz/ hold one subfolder per source folder).
function(suite_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
    ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt
       AND NOT child IN_LIST SUITE_SKIP)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
