# SPDX-License-Identifier: MIT
# Writes the page's files as C arrays: cmake -DOUT=file.inc -DFILES="name=path;..." -P embed.cmake
set(text "// Made from outputs/web/page/ at build time.\n")
foreach(pair IN LISTS FILES)
  string(REPLACE "=" ";" parts "${pair}")
  list(GET parts 0 name)
  list(GET parts 1 path)
  file(READ "${path}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND text "const unsigned char ${name}[] = {${bytes}};\n")
endforeach()
file(WRITE "${OUT}" "${text}")
