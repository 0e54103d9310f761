#!/usr/bin/env bash
# The program on ext4, XFS, Btrfs, tmpfs and an overlay with its upper layer
# on ext4 (see filesystems.bash).
filesystems="ext4 xfs btrfs tmpfs overlay"
. "$(cd "$(dirname "$0")" && pwd)/filesystems.bash"
