# What cmake/embed.cmake and cmake/embed_files.cmake share.

# bytes: the file at PATH as the items of a C char array; size: how many.
macro(embed_bytes path)
  file(READ ${path} hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
endmacro()

# name: SYMBOL without its namespace; open and close: the lines around a definition inside it.
macro(embed_symbol)
  set(name "${SYMBOL}")
  set(open "")
  set(close "")
  if(SYMBOL MATCHES "^(.+)::([A-Za-z0-9_]+)$")
    set(name "${CMAKE_MATCH_2}")
    set(open "namespace ${CMAKE_MATCH_1} {\n")
    set(close "}  // namespace ${CMAKE_MATCH_1}\n")
  endif()
endmacro()
