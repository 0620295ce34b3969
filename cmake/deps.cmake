# Third-party libraries as imported targets hisabot::<name>. On Linux they come
# from Debian's -dev packages; the Windows cross build takes them from sources
# that tools/fetch_third_party.sh unpacks into third_party/.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/deps_mingw.cmake)
  return()
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

add_library(hisabot::sqlite ALIAS PkgConfig::SQLITE3)
add_library(hisabot::re2 ALIAS PkgConfig::RE2)
add_library(hisabot::curl ALIAS PkgConfig::CURL)
add_library(hisabot::crypto ALIAS OpenSSL::Crypto)
add_library(hisabot::json ALIAS nlohmann_json::nlohmann_json)
add_library(hisabot_httplib INTERFACE)
target_link_libraries(hisabot_httplib INTERFACE PkgConfig::HTTPLIB Threads::Threads)
add_library(hisabot::httplib ALIAS hisabot_httplib)

if(HISABOT_TESTS)
  find_package(GTest REQUIRED)
endif()
if(HISABOT_BENCH)
  find_package(benchmark REQUIRED)
endif()
