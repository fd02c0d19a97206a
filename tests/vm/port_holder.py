#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Another program on the parallel port, through ppdev, as the port tests need one.

  port_holder.py hold DEVICE exclusive|shared   claim the port, say "held", keep it until
                                                standard input ends, then release it
  port_holder.py data DEVICE                    print the data register (two hex digits)
  port_holder.py set DEVICE VALUE               write VALUE (hex) to the data register
"""
import fcntl
import os
import sys

# <linux/ppdev.h>: _IO('p', n), _IOR / _IOW('p', n, unsigned char).
PPCLAIM = 0x708B
PPRELEASE = 0x708C
PPEXCL = 0x708F
PPRDATA = 0x80017085
PPWDATA = 0x40017086


def main():
    what, dev = sys.argv[1], sys.argv[2]
    fd = os.open(dev, os.O_RDWR)
    if what == "hold" and sys.argv[3] == "exclusive":
        fcntl.ioctl(fd, PPEXCL)
    fcntl.ioctl(fd, PPCLAIM)
    if what == "hold":
        print("held", flush=True)
        sys.stdin.read()
    elif what == "data":
        print("%02x" % fcntl.ioctl(fd, PPRDATA, b"\0")[0])
    elif what == "set":
        fcntl.ioctl(fd, PPWDATA, bytes([int(sys.argv[3], 16)]))
    fcntl.ioctl(fd, PPRELEASE)
    os.close(fd)


main()
