#!/bin/sh
# Starts the Windows build of a program under wine for the end-to-end tests:
#   windows.sh DIR PROGRAM ARGS...
# runs DIR/NAME.exe, NAME being PROGRAM's file name (the Linux build's path
# that the test harness names), with the same arguments. The tests set this
# up with -DQARVEL_TEST_LAUNCHER="<this file>;<DIR>"; scripts/windows.sh
# does it all, with a private WINEPREFIX and a wineserver kept running.
dir=$1
prog=$(basename "$2")
shift 2
# wine's own warnings would be read as the program's standard error
WINEDEBUG=-all
export WINEDEBUG
# exec, so that the pid the test holds is the one that runs the program
exec wine "$dir/$prog.exe" "$@"
