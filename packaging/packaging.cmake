# What an install and the packages hold, included by the top level once the
# programs are defined. On Linux: the programs, the manual pages gzipped, and
# the Debian documents (the copyright file made from LICENSE, the changelog),
# packed by cpack into a .deb. On Windows: a folder to unpack anywhere with
# the programs, a README.txt of its own, the licence and the manual as text,
# all with CRLF line ends for Notepad, packed into a ZIP. The version is
# project()'s alone.
include(GNUInstallDirs)
set(pkg ${CMAKE_CURRENT_LIST_DIR})
set(top ${PROJECT_SOURCE_DIR})
set(out ${PROJECT_BINARY_DIR})

# the publisher's to give; the default says that it is not given yet
set(QARVEL_MAINTAINER "" CACHE STRING
    "the packages' Maintainer field, \"Name <address>\" (scripts/package.sh: QARVEL_MAINTAINER)")
if(QARVEL_MAINTAINER)
  set(maintainer "${QARVEL_MAINTAINER}")
else()
  set(maintainer "qarvel placeholder maintainer <placeholder@example.org>")
endif()

# --help names the manual as this system's user opens it: a manual page, or
# the text file the ZIP carries beside the programs
if(WIN32)
  target_compile_definitions(qarvel_core PUBLIC QARVEL_MANUAL_AS_TEXT=1)
else()
  target_compile_definitions(qarvel_core PUBLIC QARVEL_MANUAL_AS_TEXT=0)
endif()

# the changelog's latest entry is this release, or the package would call
# itself by a version its changelog does not know
file(STRINGS ${pkg}/changelog latest LIMIT_COUNT 1)
if(NOT latest MATCHES "^qarvel \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with '${latest}': add an entry for ${PROJECT_VERSION}")
endif()

if(WIN32)
  install(TARGETS qarvel qarlis RUNTIME DESTINATION .)
  configure_file(${pkg}/README-windows.txt ${out}/README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(${top}/LICENSE ${out}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${out}/README.txt ${out}/LICENSE.txt DESTINATION .)
  # the manual keeps its accented letters: groff reads UTF-8 (-K) and
  # writes it (-Tutf8), without the terminal's bold and underlining
  find_program(GROFF groff)
  if(NOT GROFF)
    message(STATUS "groff not found: the package has no text manual (apt-get install groff-base)")
  endif()
  if(GROFF)
    foreach(page qarvel qarlis)
      add_custom_command(OUTPUT ${out}/${page}.txt
        COMMAND ${GROFF} -Kutf-8 -man -Tutf8 -P-cbou ${top}/docs/${page}.1 > ${out}/${page}.txt
        COMMAND ${CMAKE_COMMAND} -DFILE=${out}/${page}.txt -P ${pkg}/crlf.cmake
        DEPENDS ${top}/docs/${page}.1 ${pkg}/crlf.cmake VERBATIM)
      install(FILES ${out}/${page}.txt DESTINATION .)
    endforeach()
    add_custom_target(manual_text ALL DEPENDS ${out}/qarvel.txt ${out}/qarlis.txt)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x64)
else()
  install(TARGETS qarvel qarlis RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Debian's machine-readable copyright file, whose licence is LICENSE's
  # text after its copyright line, indented, an empty line written " ."
  file(READ ${top}/LICENSE licence)
  if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
    message(FATAL_ERROR "LICENSE: no 'Copyright (c) ...' line followed by the licence")
  endif()
  set(holders "${CMAKE_MATCH_1}")
  string(REPLACE "\n\n" "\n.\n" terms "${CMAKE_MATCH_2}")
  string(REPLACE "\n" "\n " terms " ${terms}")
  file(WRITE ${out}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: qarvel

Files: *
Copyright: ${holders}
License: Expat
${terms}
")
  configure_file(${pkg}/changelog ${out}/changelog @ONLY)
  # gzipped at the highest level and without a time stamp, as Debian's
  # tools do, so that the same sources give the same package
  find_program(GZIP gzip REQUIRED)
  foreach(doc docs/qarvel.1 docs/qarlis.1 changelog)
    get_filename_component(name ${doc} NAME)
    if(doc STREQUAL "changelog")
      set(from ${out}/changelog)
    else()
      set(from ${top}/${doc})
    endif()
    add_custom_command(OUTPUT ${out}/${name}.gz
      COMMAND ${GZIP} -9nc ${from} > ${out}/${name}.gz
      DEPENDS ${from} VERBATIM)
    list(APPEND gzipped ${out}/${name}.gz)
  endforeach()
  add_custom_target(gzipped_docs ALL DEPENDS ${gzipped})
  install(FILES ${out}/qarvel.1.gz ${out}/qarlis.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${out}/copyright ${out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()

set(CPACK_PACKAGE_NAME qarvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_CONTACT "${maintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "read and write the .QVL files of a DOS-era pair of programs")
# a line of the long description must not begin with a dot: dpkg takes it
# for a control line
set(CPACK_PACKAGE_DESCRIPTION
"qarvel and qarlis are a rebuild of a pair of DOS programs of the same names:
qarvel turns the files that match a wildcard into NAME.QVL files, qarlis
restores them under the names stored inside. The console texts and the file
layout are those of the originals, so the files move between the DOS
programs, Linux and Windows unchanged.

The cipher is a fixed linear transform, the same for every file and every
password; the password is only stored in the file and compared. Anyone
with a .QVL file can read it without the password. Use these programs to
read and write that format, not to keep anything secret.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Depends is worked out by dpkg-shlibdeps from the libraries the programs
# link, also for another architecture: scripts/package.sh installs that
# architecture's libraries (dpkg --add-architecture) for it to read
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
if(CMAKE_CROSSCOMPILING AND NOT WIN32)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "s390x")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE s390x)
  endif()
endif()
include(CPack)
