# Helpers that keep each folder's CMakeLists to a few lines.

# hisabot_library(<name> SOURCES ... [DEPS ...]) -> static library hisabot_<name>
function(hisabot_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(hisabot_${name} STATIC ${ARG_SOURCES})
  target_include_directories(hisabot_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(hisabot_${name} PUBLIC ${ARG_DEPS})
endfunction()

# hisabot_test(<name> SOURCES ... [DEPS ...] [LABELS ...]) -> one GoogleTest executable, registered
# with CTest under its labels (default "unit": hermetic and quick, run by scripts/test.sh --quick).
function(hisabot_test name)
  if(NOT HISABOT_TESTS OR WIN32)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} hisabot_testing GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE HISABOT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # The clang build compiles unit tests unoptimised, more than twice as fast; the code under test keeps
  # its level. The end-to-end, fault and load tests do enough work of their own to keep theirs.
  target_compile_options(${name} PRIVATE ${HISABOT_TEST_CODE_FLAGS})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
endfunction()

# hisabot_embed(<target> <file> <symbol> [CRLF | HEADER]): compiles <file> into <target> as
# `std::string_view <symbol>()`, byte for byte, or with every line ending in CR LF
# (that text also written to <file> in the build folder); a qualified symbol
# (hisabot::addon::addonText) is defined in its namespace. HEADER writes instead the
# header "<folder>/<file>.h" holding `inline constexpr std::string_view <symbol>`, for
# tables the code reads while compiling.
function(hisabot_embed target file symbol)
  cmake_parse_arguments(ARG "CRLF;HEADER" "" "" ${ARGN})
  set(src ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  string(REGEX REPLACE "^.*::" "" name "${symbol}")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embed_${name}.cpp)
  set(crlf "")
  set(header "")
  if(ARG_CRLF)
    set(crlf ${CMAKE_CURRENT_BINARY_DIR}/${file})
  endif()
  if(ARG_HEADER)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    set(out ${PROJECT_BINARY_DIR}/embedded/${folder}/${file}.h)
    set(header 1)
    target_include_directories(${target} PUBLIC ${PROJECT_BINARY_DIR}/embedded)
  endif()
  add_custom_command(
    OUTPUT ${out} ${crlf}
    COMMAND ${CMAKE_COMMAND} -DIN=${src} -DOUT=${out} -DSYMBOL=${symbol} -DCRLF=${crlf} -DHEADER=${header}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS ${src} ${PROJECT_SOURCE_DIR}/cmake/embed.cmake ${PROJECT_SOURCE_DIR}/cmake/embed_common.cmake
    COMMENT "embedding ${file}")
  target_sources(${target} PRIVATE ${out})
endfunction()

# hisabot_embed_files(<target> <folder> <symbol> <file>...): compiles the files, named by their
# paths below <folder>, into <target> as one list of (path, text) pairs returned by <symbol>().
function(hisabot_embed_files target folder symbol)
  set(base ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  string(REGEX REPLACE "^.*::" "" name "${symbol}")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embed_${name}.cpp)
  set(deps "")
  foreach(f IN LISTS ARGN)
    list(APPEND deps ${base}/${f})
  endforeach()
  string(REPLACE ";" "," files "${ARGN}")
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DBASE=${base} -DOUT=${out} -DSYMBOL=${symbol} -DFILES=${files} -P ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake
    DEPENDS ${deps} ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake ${PROJECT_SOURCE_DIR}/cmake/embed_common.cmake
    COMMENT "embedding ${folder}")
  target_sources(${target} PRIVATE ${out})
endfunction()

# hisabot_fuzz(<name> [DEPS ...]): a libFuzzer target from <name>.cpp, when HISABOT_FUZZ is on
# and the compiler is clang. The libraries it reaches carry coverage counters (hisabot_fuzzed).
function(hisabot_fuzz name)
  if(NOT HISABOT_FUZZ OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR WIN32)
    return()
  endif()
  add_executable(${name} ${name}.cpp)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARGN})
endfunction()

# hisabot_fuzzed(<library> ...): coverage counters for the fuzz targets in these libraries;
# the tests that link them need no fuzzer runtime, the sanitizers' own stubs serve them.
function(hisabot_fuzzed)
  if(NOT HISABOT_FUZZ OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR WIN32)
    return()
  endif()
  foreach(lib ${ARGN})
    target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
  endforeach()
endfunction()
