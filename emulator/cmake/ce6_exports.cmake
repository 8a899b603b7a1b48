# Writes the CE 6 core library's export list (one name a line) as a sorted list of C++ string
# literals, for emulator/ce6_exports.cpp: cmake -DLIST=FILE -DOUT=FILE -P ce6_exports.cmake
file(STRINGS "${LIST}" names)
foreach(name IN LISTS names)
  # A name that is not an identifier would break the literal or hide a damaged line.
  if(NOT name MATCHES "^[A-Za-z_?@$][A-Za-z0-9_?@$]*$")
    message(FATAL_ERROR "${LIST}: \"${name}\" is not an export's name")
  endif()
endforeach()
list(REMOVE_DUPLICATES names)
# Byte order, as std::string_view compares: the lookup is a binary search.
list(SORT names COMPARE STRING CASE SENSITIVE)
set(body "")
set(count 0)
foreach(name IN LISTS names)
  string(APPEND body "\"${name}\",\n")
  math(EXPR count "${count} + 1")
endforeach()
get_filename_component(list_name "${LIST}" NAME)
file(WRITE "${OUT}" "// Made from ${list_name} by cmake/ce6_exports.cmake: ${count} names.\n${body}")
