#!/usr/bin/env bash
# The program on FAT32, exFAT and NTFS, by the kernel's drivers or their FUSE
# stand-ins (see filesystems.bash).
filesystems="fat32 exfat ntfs"
. "$(cd "$(dirname "$0")" && pwd)/filesystems.bash"
