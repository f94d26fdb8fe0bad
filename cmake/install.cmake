# What `cmake --install` puts into a prefix, and the Debian package made
# from it (scripts/package).
#
#   bin/                         the programs users run
#   share/man/man1, man5         the manual pages (gzip -9n, as Debian keeps them)
#   share/doc/reportwriter/      README.md, docs/guarantees.md
#   share/reportwriter/samples/  the sample report formats and dictionaries
#   share/bash-completion/completions/  bash completion of rwadmin and rwrun

# The programs users run; the sample builders and test programs stay in
# the build tree.  A program that is not built yet is skipped.
set(RW_INSTALLED_PROGRAMS TRELLAN BOSK palvern tessik rwadmin rwview rwrun)
# A stripped install (the package's) strips as Debian does.
set(CMAKE_STRIP ${CMAKE_SOURCE_DIR}/cmake/debian/strip)
foreach(prog ${RW_INSTALLED_PROGRAMS})
  if(TARGET ${prog})
    install(TARGETS ${prog} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# Manual pages: man/NAME.SECTION, compressed into the build tree.
file(GLOB RW_MAN_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.[1-9])
set(RW_MAN_GZ)
foreach(page ${RW_MAN_PAGES})
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE ".*\\.([1-9])$" "\\1" section ${name})
  set(gz ${CMAKE_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9n -c ${page} > ${gz}
    DEPENDS ${page} VERBATIM)
  list(APPEND RW_MAN_GZ ${gz})
  install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(manpages ALL DEPENDS ${RW_MAN_GZ})

# The build tree keeps a copy of the samples where an installed program
# finds them (share/reportwriter/samples beside bin/), so that `rwadmin
# site` and `rwadmin schema` work from the build tree as from the install.
add_custom_target(samples_in_build ALL
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/samples
          ${CMAKE_BINARY_DIR}/${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME}/samples
  VERBATIM)

install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/guarantees.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package's own documents: the changelog of this native package
# (its version the project's, gzip -9n) and the machine-readable copyright
# file, both in share/doc/reportwriter.
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
  COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/debian/changelog > ${CMAKE_BINARY_DIR}/debian/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/debian/changelog.gz ${CMAKE_SOURCE_DIR}/cmake/debian/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${PROJECT_NAME})
install(FILES ${CMAKE_SOURCE_DIR}/completions/rwadmin ${CMAKE_SOURCE_DIR}/completions/rwrun
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/samples/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME}/samples
  PATTERN "*.RWR" EXCLUDE PATTERN "*.RWN" EXCLUDE PATTERN "README.md" EXCLUDE)

# The Debian package: its dependencies come from the shared libraries the
# programs link (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# The summary is the project's description; this, in lines under 80
# characters, the extended description.
string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Lists, converts and stores the report formats of the package's report"
  "writer, moves report-writer data between package databases, builds"
  "dictionaries and runs the report driver; sets up a site with its"
  "database and sample data, and loads and dumps the personnel data as CSV."
  "Reads and writes the package's own files byte for byte.")
set(CPACK_PACKAGE_CONTACT "Report writer maintainers <maintainers@users.noreply.c-seed-8e99da83.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The PostgreSQL client library is loaded when a server database is opened
# (db/dmspq.h), not linked: the library search does not see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpq5")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
