# The packages, each from its host's build tree: a Debian package on Linux, a zip on
# Windows, an 8.3 zip on DOS. `cpack` in the build tree makes it; packaging/packages.sh
# makes all three and their SHA256SUMS.
set(CPACK_PACKAGE_NAME wendlo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The wendlo developers")
set(CPACK_PACKAGE_CONTACT "The wendlo developers <wendlo@wendlo.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "gives a board's users an AR flag once they reach an age")
set(CPACK_PACKAGE_HOMEPAGE_URL ${PROJECT_HOMEPAGE_URL})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

# A text for DOS or Windows: CR LF line ends (its ASCII is code page 437 as it stands).
function(wendlo_crlf_text source destination)
  file(READ ${source} text)
  string(REPLACE "@PROJECT_VERSION@" "${PROJECT_VERSION}" text "${text}")
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${destination} "${text}")
endfunction()

if(WENDLO_DOS)
  wendlo_crlf_text(${PROJECT_SOURCE_DIR}/doc/README-dos.txt ${PROJECT_BINARY_DIR}/README.TXT)
  wendlo_crlf_text(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/LICENSE.TXT)
  install(FILES ${PROJECT_BINARY_DIR}/WENDLO.COM ${PROJECT_BINARY_DIR}/README.TXT ${PROJECT_BINARY_DIR}/LICENSE.TXT
          DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_STRIP_FILES OFF)
  # WENDL110.ZIP: version 1.10, a name DOS can hold.
  string(REPLACE "." "" compact ${PROJECT_VERSION})
  set(CPACK_PACKAGE_FILE_NAME "WENDL${compact}")
elseif(WIN32)
  # Everything in a folder of its own, wendlo-1.10 (WENDLO_BIN_DIR), so that the zip's
  # README.txt never lands beside a board's own files.
  wendlo_crlf_text(${PROJECT_SOURCE_DIR}/doc/README-windows.txt ${PROJECT_BINARY_DIR}/README.txt)
  wendlo_crlf_text(${PROJECT_SOURCE_DIR}/doc/wendlo-windows.txt ${PROJECT_BINARY_DIR}/wendlo.txt)
  wendlo_crlf_text(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/LICENSE.txt)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/wendlo.txt
                ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION ${WENDLO_BIN_DIR})
  # The companions' manual pages as plain text with CR LF line ends, which Notepad
  # reads; register W set, for the words of Windows where the pages differ. The run's
  # text is wendlo.txt, written for Windows.
  find_program(GROFF groff)
  if(NOT GROFF)
    message(FATAL_ERROR "groff is needed for the zip's manual pages (Debian: groff-base)")
  endif()
  foreach(page wendlo-preview wendlo-undo)
    configure_file(${PROJECT_SOURCE_DIR}/doc/${page}.1.in ${PROJECT_BINARY_DIR}/man/${page}.1 @ONLY)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/${page}.txt
      COMMAND ${CMAKE_COMMAND} -E env GROFF_NO_SGR=1 ${GROFF} -man -Tascii -P-cbou -rW1
              ${PROJECT_BINARY_DIR}/man/${page}.1 > ${PROJECT_BINARY_DIR}/man/${page}.raw
      COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_BINARY_DIR}/man/${page}.raw
              -DOUT=${PROJECT_BINARY_DIR}/man/${page}.txt -P ${PROJECT_SOURCE_DIR}/packaging/crlf.cmake
      DEPENDS ${PROJECT_BINARY_DIR}/man/${page}.1 VERBATIM)
    list(APPEND pages ${PROJECT_BINARY_DIR}/man/${page}.txt)
  endforeach()
  add_custom_target(manual_pages ALL DEPENDS ${pages})
  install(FILES ${pages} DESTINATION ${WENDLO_BIN_DIR})
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGE_FILE_NAME "wendlo-${PROJECT_VERSION}-${WENDLO_PACKAGE_REVISION}-windows-x64")
else()
  include(GNUInstallDirs)
  # Manual pages go in compressed, and the Debian package's documents beside the README.
  # The pages take the version from the project's.
  foreach(page wendlo.1 wendlo-preview.1 wendlo-undo.1)
    configure_file(${PROJECT_SOURCE_DIR}/doc/${page}.in ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/${page}.gz
      COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/man/${page} > ${PROJECT_BINARY_DIR}/man/${page}.gz
      DEPENDS ${PROJECT_BINARY_DIR}/man/${page} VERBATIM)
    list(APPEND pages ${PROJECT_BINARY_DIR}/man/${page}.gz)
  endforeach()
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.Debian.gz
    COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian > ${PROJECT_BINARY_DIR}/changelog.Debian.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian VERBATIM)
  add_custom_target(manual_pages ALL DEPENDS ${pages} ${PROJECT_BINARY_DIR}/changelog.Debian.gz)
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
                ${PROJECT_BINARY_DIR}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # What the README shows and points at, where its links lead.
  install(FILES ${PROJECT_SOURCE_DIR}/doc/screen.svg ${PROJECT_SOURCE_DIR}/doc/architecture.md
                ${PROJECT_SOURCE_DIR}/doc/testing.md ${PROJECT_SOURCE_DIR}/doc/dos.md
                ${PROJECT_SOURCE_DIR}/doc/performance.md
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc)
  # Beside the documents, the examples the manual shows: an instance's flag and age for
  # the systemd units, and the logrotate stanza for the log.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/examples/srv-bbs.conf
                ${PROJECT_SOURCE_DIR}/packaging/examples/wendlo.logrotate
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${WENDLO_PACKAGE_REVISION})
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The machine the programs are built for, as Debian names it (a cross build's too).
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "arm")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
  endif()
  # A cross build's libraries are Debian's cross packages (libc6-arm64-cross, ...), which
  # dpkg-shlibdeps cannot read: the dependencies are those libraries' own versions, the
  # least the programs were linked against, and zlib's (the multiarch zlib1g-dev of the
  # target's architecture) as its symbols file gives it for the undo's inflate calls.
  if(CMAKE_CROSSCOMPILING)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.36), libgcc-s1 (>= 3.3.1), libstdc++6 (>= 12), zlib1g (>= 1:1.1.4)")
  endif()
  set(CPACK_PACKAGE_DESCRIPTION "wendlo is a maintenance tool for bulletin-board operators. Started in the
board's directory as `wendlo A 18`, it walks the board's user file USER.LST,
works out every user's age from the stored birth date, and gives the access
flag to every user who has reached the age and lacks it, by setting one bit
and writing that byte back in place. It keeps an activity log, WENDLO.LOG.

wendlo-preview shows first who a run would give the flag to, reading the
user file without writing or locking anything. wendlo-undo takes back
exactly what one run gave, from its log.")
  # Not an upload to Debian: there is no bug for the first entry to close. The override
  # belongs to the Debian package alone, never to an install elsewhere: it is installed
  # only when packages.sh deb runs cpack with WENDLO_DEBIAN_PACKAGE in its environment.
  # So are the systemd units of the nightly run, one instance per board, enabled by none
  # but the operator (wendlo(1)), in /lib, where Debian 12's systemd and lintian look
  # (the prefix is /usr). The package also carries WENDLO.COM and its README.TXT, from
  # the DOS tree packages.sh names in WENDLO_DOS_KIT, for a board run in DOSBox on the
  # same machine.
  install(CODE "if(\"\$ENV{WENDLO_DEBIAN_PACKAGE}\" STREQUAL 1)
    file(INSTALL \"${PROJECT_SOURCE_DIR}/packaging/systemd/wendlo@.service\"
                 \"${PROJECT_SOURCE_DIR}/packaging/systemd/wendlo@.timer\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/../lib/systemd/system\"
         PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(INSTALL \"${PROJECT_SOURCE_DIR}/packaging/lintian-overrides\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides\"
         RENAME wendlo)
    if(NOT EXISTS \"\$ENV{WENDLO_DOS_KIT}/WENDLO.COM\" OR NOT EXISTS \"\$ENV{WENDLO_DOS_KIT}/README.TXT\")
      message(FATAL_ERROR \"WENDLO_DOS_KIT names no DOS tree with WENDLO.COM and README.TXT\")
    endif()
    file(INSTALL \"\$ENV{WENDLO_DOS_KIT}/WENDLO.COM\" \"\$ENV{WENDLO_DOS_KIT}/README.TXT\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATAROOTDIR}/wendlo/dos\"
         PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
      GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()
include(CPack)
