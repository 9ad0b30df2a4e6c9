# nimbrel_add_area(<target> [DIR <dir>] [PUBLIC_DEPS <targets>...] [DEPS <targets>...])
#   One static library per source area (a folder under <Module>/Sources, the
#   calling CMakeLists.txt's folder by default). The include root is the
#   module's Sources folder, so code includes "<Area>/<File>.h". The two lists
#   name every area and package this area uses, each in one of them:
#   PUBLIC_DEPS what the area's headers include (its users get it too), DEPS
#   what only its sources use (linked, not passed on). Since every area of a
#   module shares one include root, the compiler alone cannot refuse an
#   unlisted area: scripts/check-area-includes (run by .ci/run) does, and it
#   keeps the dependency tables of docs/architecture.md equal to these lists.
function(nimbrel_add_area target)
  cmake_parse_arguments(ARG "" "DIR" "PUBLIC_DEPS;DEPS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  string(REGEX REPLACE "(.*/Sources)/.*" "\\1" include_root "${ARG_DIR}")
  file(GLOB sources CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp")
  file(GLOB headers CONFIGURE_DEPENDS "${ARG_DIR}/*.h")
  if(sources)
    add_library(${target} STATIC ${sources} ${headers})
    target_include_directories(${target} PUBLIC "${include_root}")
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS} nimbrel_warnings)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${include_root}")
    # A header-only area: all it uses is in its headers.
    target_link_libraries(${target} INTERFACE ${ARG_PUBLIC_DEPS} ${ARG_DEPS})
  endif()
endfunction()

# nimbrel_add_tests(<target> LABEL <label> [TSAN] [DIR <dir>] [DEPS <targets>...])
#   One GoogleTest executable per test folder, registered with CTest under the
#   module label. Tests run in a non-UTC zone so date code cannot pass by luck.
#   TSAN adds the label "tsan": CI runs those suites under ThreadSanitizer too.
function(nimbrel_add_tests target)
  if(NOT NIMBREL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "TSAN" "DIR;LABEL" "DEPS" ${ARGN})
  set(labels "${ARG_LABEL}")
  if(ARG_TSAN)
    list(APPEND labels tsan)
    # CI builds only these under ThreadSanitizer (target `tsan_suites`).
    if(NOT TARGET tsan_suites)
      add_custom_target(tsan_suites)
    endif()
    add_dependencies(tsan_suites ${target})
  endif()
  if(NOT ARG_DIR)
    set(ARG_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp")
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main nimbrel_warnings)
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
  # The environment goes through `env` as the test launcher: CTest's ENVIRONMENT
  # property cannot carry several variables through gtest_discover_tests. The
  # defaults store of every test lives in the build tree, never in ~/.config.
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR
    "env;TZ=America/New_York;NIMBREL_SOURCE_DIR=${PROJECT_SOURCE_DIR};NIMBREL_BINARY_DIR=${PROJECT_BINARY_DIR};NIMBREL_DEFAULTS_DIR=${PROJECT_BINARY_DIR}/test-defaults")
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABEL}")
  if(ARG_TSAN)
    # A list cannot pass through gtest_discover_tests' PROPERTIES, so the
    # labels are set again, after discovery, on the list of tests it leaves.
    set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
    file(WRITE "${labels_file}"
      "if(DEFINED ${target}_TESTS)\n"
      "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${labels}\")\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
  endif()
endfunction()

# nimbrel_add_module_folders()
#   Adds every area of the calling module: each folder under Sources/ and
#   Tests/ (one or two levels deep) that has a CMakeLists.txt of its own.
function(nimbrel_add_module_folders)
  file(GLOB lists CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/Sources/*/CMakeLists.txt"
    "${CMAKE_CURRENT_SOURCE_DIR}/Sources/*/*/CMakeLists.txt"
    "${CMAKE_CURRENT_SOURCE_DIR}/Tests/*/CMakeLists.txt"
    "${CMAKE_CURRENT_SOURCE_DIR}/Tests/*/*/CMakeLists.txt")
  list(SORT lists)
  foreach(list_file IN LISTS lists)
    get_filename_component(dir "${list_file}" DIRECTORY)
    if(dir MATCHES "/Tests/" AND NOT NIMBREL_BUILD_TESTS)
      continue()
    endif()
    add_subdirectory("${dir}")
  endforeach()
endfunction()
