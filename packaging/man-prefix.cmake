# SPDX-License-Identifier: MIT
# The manual page of one installation: the page help2man made, with @PREFIX@ replaced by the
# prefix the files are installed under, compressed as Debian's pages are.  Run at build time
# for the configured prefix and again by `cmake --install` and CPack for theirs.
#   cmake -DIN=glovescope.1.in -DOUT=dir/glovescope.1 -DPREFIX=/usr -P man-prefix.cmake
cmake_minimum_required(VERSION 3.25)
file(READ ${IN} page)
string(REPLACE "@PREFIX@" "${PREFIX}" page "${page}")
file(WRITE ${OUT} "${page}")
execute_process(COMMAND gzip -9nf ${OUT} COMMAND_ERROR_IS_FATAL ANY)
