# Gives FILE CRLF line ends, in place, for the text files of the Windows ZIP:
#   cmake -DFILE=path -P crlf.cmake
file(READ "${FILE}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${FILE}" "${text}")
