# Third-party libraries for the Windows cross build, compiled from the Debian
# sources that tools/fetch_third_party.sh leaves in third_party/. No curl and no
# OpenSSL here: HTTPS goes through WinHTTP and keys through DPAPI.
set(HISABOT_THIRD_PARTY ${PROJECT_SOURCE_DIR}/third_party CACHE PATH "unpacked third-party sources")

# Windows 10 API level (cpp-httplib needs at least Vista's), and no min/max macros.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN)

function(hisabot_third_party_dir var pattern)
  file(GLOB found LIST_DIRECTORIES true ${HISABOT_THIRD_PARTY}/${pattern})
  list(FILTER found EXCLUDE REGEX "\\.(dsc|tar\\..*)$")
  if(NOT found)
    message(FATAL_ERROR "${pattern} not found in ${HISABOT_THIRD_PARTY}: run tools/fetch_third_party.sh")
  endif()
  list(GET found 0 dir)
  set(${var} ${dir} PARENT_SCOPE)
endfunction()

hisabot_third_party_dir(sqlite_dir sqlite-amalgamation)
hisabot_third_party_dir(re2_dir re2-*)
hisabot_third_party_dir(json_dir nlohmann-json3-*)
hisabot_third_party_dir(httplib_dir cpp-httplib-*)

find_package(Threads REQUIRED)

# Third-party code builds optimised and quietly whatever our build type is.
set(third_party_options -O2 -w)

add_library(hisabot_sqlite STATIC ${sqlite_dir}/sqlite3.c)
target_include_directories(hisabot_sqlite SYSTEM PUBLIC ${sqlite_dir})
target_compile_definitions(hisabot_sqlite PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION)
target_compile_options(hisabot_sqlite PRIVATE ${third_party_options})
add_library(hisabot::sqlite ALIAS hisabot_sqlite)

set(re2_sources
  re2/bitstate.cc re2/compile.cc re2/dfa.cc re2/filtered_re2.cc re2/mimics_pcre.cc
  re2/nfa.cc re2/onepass.cc re2/parse.cc re2/perl_groups.cc re2/prefilter.cc
  re2/prefilter_tree.cc re2/prog.cc re2/re2.cc re2/regexp.cc re2/set.cc
  re2/simplify.cc re2/stringpiece.cc re2/tostring.cc re2/unicode_casefold.cc
  re2/unicode_groups.cc util/rune.cc util/strutil.cc)
list(TRANSFORM re2_sources PREPEND ${re2_dir}/)
add_library(hisabot_re2 STATIC ${re2_sources})
target_include_directories(hisabot_re2 SYSTEM PUBLIC ${re2_dir})
target_compile_options(hisabot_re2 PRIVATE ${third_party_options})
target_link_libraries(hisabot_re2 PUBLIC Threads::Threads)
# RE2's files each define the same file-local names, so they cannot share a batch.
set_target_properties(hisabot_re2 PROPERTIES UNITY_BUILD OFF)
add_library(hisabot::re2 ALIAS hisabot_re2)

add_library(hisabot_json INTERFACE)
target_include_directories(hisabot_json SYSTEM INTERFACE ${json_dir}/single_include)
add_library(hisabot::json ALIAS hisabot_json)

add_library(hisabot_httplib INTERFACE)
target_include_directories(hisabot_httplib SYSTEM INTERFACE ${httplib_dir})
target_link_libraries(hisabot_httplib INTERFACE ws2_32 Threads::Threads)
add_library(hisabot::httplib ALIAS hisabot_httplib)

# GoogleTest for win32_test, the Windows platform layer's tests that run under Wine.
option(HISABOT_WIN32_TESTS "build win32_test.exe (platform tests for Wine)" OFF)
if(HISABOT_WIN32_TESTS)
  hisabot_third_party_dir(gtest_dir googletest-*)
  add_library(hisabot_gtest STATIC ${gtest_dir}/googletest/src/gtest-all.cc)
  target_include_directories(hisabot_gtest SYSTEM PUBLIC ${gtest_dir}/googletest/include PRIVATE ${gtest_dir}/googletest)
  target_compile_options(hisabot_gtest PRIVATE ${third_party_options})
  target_link_libraries(hisabot_gtest PUBLIC Threads::Threads)
  add_library(GTest::gtest ALIAS hisabot_gtest)
endif()
