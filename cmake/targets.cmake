# Adds every folder of `parent` that has a CMakeLists.txt.
function(fxsipd_add_folders parent)
  file(GLOB lists CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${parent}/*/CMakeLists.txt)
  foreach(list IN LISTS lists)
    cmake_path(GET list PARENT_PATH folder)
    add_subdirectory(${folder})
  endforeach()
endfunction()

# fxsipd_library(<name> SOURCES <file>... [LINK <target>...]) makes the library fxsipd_<name>.
function(fxsipd_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LINK")
  add_library(fxsipd_${name} STATIC ${arg_SOURCES})
  target_include_directories(fxsipd_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(fxsipd_${name} PUBLIC ${arg_LINK})
endfunction()

# fxsipd_test(<name> [SANDBOX [CROSS]] SOURCES <file>... [LINK <target>...]) makes <name>_test.
# With SANDBOX every test case runs in its own network, /tmp and process namespace; such tests
# are left out of a cross build, unless CROSS is given too.
function(fxsipd_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "SANDBOX;CROSS" "" "SOURCES;LINK")
  if(FXSIPD_FUZZ OR (arg_SANDBOX AND CMAKE_CROSSCOMPILING AND NOT arg_CROSS))
    return()
  endif()
  add_executable(${name}_test ${arg_SOURCES})
  target_link_libraries(${name}_test PRIVATE ${arg_LINK} fxsipd_test_support GTest::gtest_main)
  if(arg_SANDBOX)
    set_property(TARGET ${name}_test PROPERTY
      CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/sandbox ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  gtest_discover_tests(${name}_test NO_PRETTY_VALUES DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 300 LABELS ${name})
endfunction()

# fxsipd_fuzzer(<name> [SANDBOX] SOURCES <file>... [LINK <target>...]) makes fuzz_<name>, and a test
# that runs it briefly from the seeds in tests/fuzz/corpus/<name>.
function(fxsipd_fuzzer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "SANDBOX" "" "SOURCES;LINK")
  if(NOT FXSIPD_FUZZ)
    return()
  endif()
  add_executable(fuzz_${name} ${arg_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${arg_LINK} -fsanitize=fuzzer)
  target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  set(found ${PROJECT_BINARY_DIR}/corpus/${name})
  file(MAKE_DIRECTORY ${found})
  set(launcher)
  if(arg_SANDBOX)
    set(launcher ${PROJECT_SOURCE_DIR}/scripts/sandbox)
  endif()
  add_test(NAME fuzz.${name}
    COMMAND ${launcher} $<TARGET_FILE:fuzz_${name}> -seed=1 -max_total_time=10 -close_fd_mask=3
      ${found} ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${name})
endfunction()
