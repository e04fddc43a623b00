# SPDX-License-Identifier: Apache-2.0
# Installing the suite like a desktop application, and its Debian packages.
#
#   cmake --install <build> --prefix P
#     P/bin                       the programs
#     P/lib/gamma-suite           the internal helper Infseed (Spektola looks for it there)
#     P/lib/<multiarch>           libnumbra and libtessmux, P/lib/<multiarch>/pkgconfig
#     P/include                   their headers
#     P/share/gamma-suite         shared data: language files, default tables, gamma-line data
#     P/share/applications, P/share/icons, P/share/metainfo, P/share/mime/packages
#                                 desktop entries, icons, AppStream metadata, spectrum file types
#     P/share/man/man1            a manual page for every program
#     P/share/bash-completion/completions   completion of spektola-cli, tessmuxctl, jobconctl
#     P/share/doc/<package>       the user guide (Markdown and HTML) with its pictures, the
#                                 copyright file and the Debian changelog of each package
#   cmake --build <build> --target package   the Debian packages of the same tree (CPack):
#     gamma-suite (programs, data, desktop files, documentation), libnumbra1 and libtessmux1
#     (the shared libraries), gamma-suite-dev (headers, .so links, pkg-config files)
#
# The tree can move: the programs find the libraries through RUNPATH $ORIGIN/../lib/<multiarch>,
# Infseed and the shared data relative to their own folder (common/data_folders.h); the
# pkg-config files name their prefix relative to their own place.

set(SUITE_PACKAGE_NAME gamma-suite)
set(SUITE_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/${SUITE_PACKAGE_NAME})
set(SUITE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/${SUITE_PACKAGE_NAME})

# The programs of the suite, in the user's PATH. A program added later is one more name here
# (its manual page is made from its --help unless packaging/man/<program>.1 is written by hand);
# targets that this build does not have (folders left out with SUITE_SKIP) are passed over.
set(SUITE_INSTALL_PROGRAMS Spektola Polymon Plotwerk spektola-cli tessmuxctl jobconctl
  tessmuxd tessmux-emulate tessmux-wavegen)
# Internal helpers that other programs start: not in PATH, in lib/gamma-suite.
set(SUITE_INSTALL_HELPERS Infseed)
# Shared libraries with a public C interface: library, headers and pkg-config file.
set(SUITE_INSTALL_LIBRARIES numbra tessmux)
# Programs with a bash completion (packaging/completions/<program>).
set(SUITE_COMPLETED_PROGRAMS spektola-cli tessmuxctl jobconctl)

# Install components, one Debian package each.
set(SUITE_COMPONENT_PROGRAMS programs)
set(SUITE_COMPONENT_DEV dev)

# Paths between the installed folders, for the relocatable tree.
set(suite_full_libdir ${CMAKE_INSTALL_PREFIX}/${SUITE_INSTALL_LIBDIR})
file(RELATIVE_PATH suite_lib_from_bin ${CMAKE_INSTALL_FULL_BINDIR} ${suite_full_libdir})
file(RELATIVE_PATH suite_lib_from_helper ${CMAKE_INSTALL_PREFIX}/${SUITE_INSTALL_HELPERDIR}
  ${suite_full_libdir})
file(RELATIVE_PATH suite_helper_from_bin ${CMAKE_INSTALL_FULL_BINDIR}
  ${CMAKE_INSTALL_PREFIX}/${SUITE_INSTALL_HELPERDIR})
file(RELATIVE_PATH suite_data_from_bin ${CMAKE_INSTALL_FULL_BINDIR}
  ${CMAKE_INSTALL_PREFIX}/${SUITE_INSTALL_DATADIR})
file(RELATIVE_PATH suite_prefix_from_pc ${suite_full_libdir}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" suite_prefix_from_pc "${suite_prefix_from_pc}")

file(RELATIVE_PATH suite_guide_from_bin ${CMAKE_INSTALL_FULL_BINDIR}
  ${CMAKE_INSTALL_PREFIX}/${SUITE_INSTALL_DOCDIR}/user-guide.html)

if(TARGET common)
  set_source_files_properties(data_folders.cpp DIRECTORY ${CMAKE_SOURCE_DIR}/common
    PROPERTIES COMPILE_DEFINITIONS SUITE_SHARED_DATA_FROM_PROGRAM="${suite_data_from_bin}")
  set_source_files_properties(user_guide.cpp DIRECTORY ${CMAKE_SOURCE_DIR}/common
    PROPERTIES COMPILE_DEFINITIONS SUITE_USER_GUIDE_FROM_PROGRAM="${suite_guide_from_bin}")
endif()
if(TARGET Spektola)
  set_source_files_properties(main.cpp DIRECTORY ${CMAKE_SOURCE_DIR}/spektola
    PROPERTIES COMPILE_DEFINITIONS SUITE_HELPERS_FROM_PROGRAM="${suite_helper_from_bin}")
endif()

# The window programs carry their icons (":/icons/<id>.svg"), for a window whose desktop has no
# installed icon theme entry (a build tree, a moved tree).
foreach(program Spektola Polymon Plotwerk)
  if(TARGET ${program})
    qt_add_resources(${program} ${program}_icons PREFIX /icons
      BASE ${CMAKE_SOURCE_DIR}/packaging/icons
      FILES ${CMAKE_SOURCE_DIR}/packaging/icons/org.gammasuite.spektola.svg
            ${CMAKE_SOURCE_DIR}/packaging/icons/org.gammasuite.polymon.svg)
  endif()
endforeach()

foreach(program ${SUITE_INSTALL_PROGRAMS})
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${suite_lib_from_bin}")
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
      COMPONENT ${SUITE_COMPONENT_PROGRAMS})
  endif()
endforeach()
foreach(program ${SUITE_INSTALL_HELPERS})
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${suite_lib_from_helper}")
    install(TARGETS ${program} RUNTIME DESTINATION ${SUITE_INSTALL_HELPERDIR}
      COMPONENT ${SUITE_COMPONENT_PROGRAMS})
  endif()
endforeach()

set(SUITE_PC_numbra_DESCRIPTION "Calculation library of the gamma-spectroscopy suite")
set(SUITE_PC_tessmux_DESCRIPTION "MCA module device library with a simulated module")
set(suite_library_packages "")
foreach(library ${SUITE_INSTALL_LIBRARIES})
  if(NOT TARGET ${library})
    continue()
  endif()
  # The library (lib<name>.so.<soversion> and its file) is its own package, named by soname;
  # the .so link goes with the headers.
  get_target_property(soversion ${library} SOVERSION)
  list(APPEND suite_library_packages ${library})
  set(SUITE_LIBRARY_PACKAGE_${library} lib${library}${soversion})
  set_target_properties(${library} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${library} LIBRARY DESTINATION ${SUITE_INSTALL_LIBDIR}
    COMPONENT ${library} NAMELINK_COMPONENT ${SUITE_COMPONENT_DEV})
  # The library's one public header folder (include/<library>/).
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/${library}/include/${library}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT ${SUITE_COMPONENT_DEV})
  set(PC_NAME ${library})
  set(PC_DESCRIPTION "${SUITE_PC_${library}_DESCRIPTION}")
  get_target_property(PC_VERSION ${library} VERSION)
  if(NOT PC_VERSION)
    set(PC_VERSION ${PROJECT_VERSION})
  endif()
  set(PC_PREFIX_FROM_PC "${suite_prefix_from_pc}")
  set(PC_LIBDIR "${SUITE_INSTALL_LIBDIR}")
  set(PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
  configure_file(${CMAKE_SOURCE_DIR}/packaging/library.pc.in
    ${CMAKE_BINARY_DIR}/packaging/${library}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/${library}.pc
    DESTINATION ${SUITE_INSTALL_LIBDIR}/pkgconfig COMPONENT ${SUITE_COMPONENT_DEV})
endforeach()

# Shared data: the built language files and everything the data folder puts into <build>/data
# (default tables, gamma-line and half-life data, and whatever it adds later), without CMake's
# own files of those binary folders.
if(TARGET spektola_lang)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/lang/ DESTINATION ${SUITE_INSTALL_DATADIR}
    COMPONENT ${SUITE_COMPONENT_PROGRAMS}
    FILES_MATCHING PATTERN "*.LNG" PATTERN CMakeFiles EXCLUDE)
endif()
if(TARGET default_data)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/data/ DESTINATION ${SUITE_INSTALL_DATADIR}
    COMPONENT ${SUITE_COMPONENT_PROGRAMS}
    PATTERN CMakeFiles EXCLUDE PATTERN "*.cmake" EXCLUDE PATTERN Makefile EXCLUDE)
endif()

# Desktop entries, icons and AppStream metadata of the two window programs, and the spectrum
# file types their entries open.
foreach(program Spektola Polymon)
  if(TARGET ${program})
    string(TOLOWER org.gammasuite.${program} id)
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/${id}.desktop
      DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT ${SUITE_COMPONENT_PROGRAMS})
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/${id}.metainfo.xml
      DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT ${SUITE_COMPONENT_PROGRAMS})
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/icons/${id}.svg
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
      COMPONENT ${SUITE_COMPONENT_PROGRAMS})
  endif()
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/gamma-suite-mime.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME gamma-suite.xml
  COMPONENT ${SUITE_COMPONENT_PROGRAMS})

# Bash completions, where bash-completion loads them on demand (by the program's name).
foreach(program ${SUITE_COMPLETED_PROGRAMS})
  if(TARGET ${program})
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/completions/${program}
      DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
      COMPONENT ${SUITE_COMPONENT_PROGRAMS})
  endif()
endforeach()

# Manual pages, compressed as Debian installs them: written by hand for the window programs
# (packaging/man/<program>.1), made by help2man from --help and --version for the others
# (packaging/man/make-manpage.sh; spektola-cli's page lists each command's usage).
find_program(SUITE_HELP2MAN help2man)
set(suite_man_dir ${CMAKE_BINARY_DIR}/packaging/man)
set(suite_man_pages "")
foreach(program ${SUITE_INSTALL_PROGRAMS})
  if(NOT TARGET ${program})
    continue()
  endif()
  set(page ${suite_man_dir}/${program}.1.gz)
  if(EXISTS ${CMAKE_SOURCE_DIR}/packaging/man/${program}.1)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${suite_man_dir}
      COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${CMAKE_SOURCE_DIR}/packaging/man/${program}.1
              ${page}
      DEPENDS ${CMAKE_SOURCE_DIR}/packaging/man/${program}.1
      COMMENT "Manual page of ${program}" VERBATIM)
  elseif(SUITE_HELP2MAN)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${suite_man_dir}
      COMMAND sh ${CMAKE_SOURCE_DIR}/packaging/man/make-manpage.sh ${SUITE_HELP2MAN}
              $<TARGET_FILE:${program}> ${page}
      DEPENDS ${program} ${CMAKE_SOURCE_DIR}/packaging/man/make-manpage.sh
      COMMENT "Manual page of ${program} from its --help" VERBATIM)
  else()
    message(WARNING "help2man (Debian package help2man) not found: no manual page of ${program}")
    continue()
  endif()
  list(APPEND suite_man_pages ${page})
endforeach()
if(suite_man_pages)
  add_custom_target(man_pages ALL DEPENDS ${suite_man_pages})
  install(FILES ${suite_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT ${SUITE_COMPONENT_PROGRAMS})
endif()

# The user guide with its pictures, and its HTML page (docs/CMakeLists.txt), which Spektola's
# Help opens when the help path holds no INDEX.HTM.
if(EXISTS ${CMAKE_SOURCE_DIR}/docs)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${SUITE_INSTALL_DOCDIR}
    COMPONENT ${SUITE_COMPONENT_PROGRAMS}
    FILES_MATCHING PATTERN "*.md" PATTERN "*.png" PATTERN "*.csv")
endif()
if(TARGET user_guide_html)
  install(FILES ${CMAKE_BINARY_DIR}/docs/user-guide.html DESTINATION ${SUITE_INSTALL_DOCDIR}
    COMPONENT ${SUITE_COMPONENT_PROGRAMS})
endif()

# ---- The Debian packages: `cpack -G DEB` in the build folder, or the `package` target. ----

# The package version and the changelog's newest entry are one: "gamma-suite (1.0-1) ...".
set(suite_changelog ${CMAKE_SOURCE_DIR}/packaging/debian/changelog)
file(STRINGS ${suite_changelog} suite_changelog_head LIMIT_COUNT 1)
if(NOT suite_changelog_head MATCHES "^${SUITE_PACKAGE_NAME} \\(([^-]+)-([0-9]+)\\)")
  message(FATAL_ERROR "${suite_changelog}: the first line names no version: ${suite_changelog_head}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "${suite_changelog}: version ${CMAKE_MATCH_1}, the project's is "
    "${PROJECT_VERSION}: add a changelog entry for the new version")
endif()
set(SUITE_DEBIAN_REVISION ${CMAKE_MATCH_2})
set(suite_changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
add_custom_command(OUTPUT ${suite_changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${suite_changelog} ${suite_changelog_gz}
  DEPENDS ${suite_changelog} VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${suite_changelog_gz})

# Each package's /usr/share/doc/<package>: the copyright file and the changelog.
set(suite_components ${SUITE_COMPONENT_PROGRAMS} ${suite_library_packages} ${SUITE_COMPONENT_DEV})
set(SUITE_PACKAGE_${SUITE_COMPONENT_PROGRAMS} ${SUITE_PACKAGE_NAME})
set(SUITE_PACKAGE_${SUITE_COMPONENT_DEV} ${SUITE_PACKAGE_NAME}-dev)
foreach(library ${suite_library_packages})
  set(SUITE_PACKAGE_${library} ${SUITE_LIBRARY_PACKAGE_${library}})
endforeach()
# A lintian override of a package is a line of packaging/debian/lintian-overrides/<package>,
# with its reason in the comment line above it (the package_lintian test checks both).
foreach(component ${suite_components})
  set(package ${SUITE_PACKAGE_${component}})
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/copyright ${suite_changelog_gz}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  if(EXISTS ${CMAKE_SOURCE_DIR}/packaging/debian/lintian-overrides/${package})
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/lintian-overrides/${package}
      DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT ${component})
  endif()
endforeach()

set(SUITE_PACKAGE_MAINTAINER "Gamma suite maintainers <maintainers@gammasuite.org>"
  CACHE STRING "Maintainer field of the Debian packages")
set(SUITE_HOMEPAGE "https://gammasuite.org/" CACHE STRING "Homepage of the suite")
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${suite_components})
set(CPACK_PACKAGE_NAME ${SUITE_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${SUITE_DEBIAN_REVISION})
set(CPACK_PACKAGE_VENDOR "Gamma suite maintainers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SUITE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${SUITE_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Folders as Debian has them whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Depends: computed by dpkg-shlibdeps from the programs and libraries; the suite's own libraries
# (in the build's library folder, not yet in any package) by the exact version below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
set(suite_exact "(= ${PROJECT_VERSION}-${SUITE_DEBIAN_REVISION})")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME ${SUITE_PACKAGE_NAME})
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION science)
set(suite_library_depends "")
foreach(library ${suite_library_packages})
  list(APPEND suite_library_depends "${SUITE_LIBRARY_PACKAGE_${library}} ${suite_exact}")
endforeach()
list(JOIN suite_library_depends ", " suite_library_depends)
# The window icons are SVG: Qt's SVG icon engine draws them.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "${suite_library_depends}, libqt6svg6")
# The built-in texts are Japanese; printing without a printer writes PDF files; the completions
# need bash-completion.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_RECOMMENDS "fonts-ipafont-gothic, fonts-ipafont-mincho")
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SUGGESTS "cups, printer-driver-cups-pdf, bash-completion")
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "gamma-ray spectroscopy with USB multichannel analyzers
Spektola acquires, shows and analyses the spectrum of one MCA module:
regions of interest, peak search, energy and efficiency calibration,
activities, spectrum files and unattended job lists. Polymon controls up
to 16 modules. spektola-cli runs the formats, the analysis and
acquisitions from scripts; Plotwerk prints spectrum plots.
.
A simulated MCA module (tessmuxctl) lets the suite run without hardware.")

set(suite_numbra_summary "calculation library of the gamma-spectroscopy suite")
set(suite_numbra_text "libnumbra computes what the gamma-spectroscopy suite shows: peak
search, energy calibration and the numbers of regions of interest.")
set(suite_tessmux_summary "MCA module device library of the gamma-spectroscopy suite")
set(suite_tessmux_text "libtessmux talks to the USB multichannel-analyzer modules of the
gamma-spectroscopy suite and provides a simulated module for training and
tests without hardware.")
# A package with a shared library gets a shlibs file naming it (the others have none).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(suite_shlibs_triggers ${CMAKE_BINARY_DIR}/packaging/triggers)
file(WRITE ${suite_shlibs_triggers} "activate-noawait ldconfig\n")
foreach(library ${suite_library_packages})
  string(TOUPPER ${library} C)
  set(CPACK_DEBIAN_${C}_PACKAGE_NAME ${SUITE_LIBRARY_PACKAGE_${library}})
  set(CPACK_DEBIAN_${C}_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_${C}_DESCRIPTION "${suite_${library}_summary}\n${suite_${library}_text}\n.\nThis package holds the shared library.")
  # The shlibs file names the package, and the ldconfig trigger (not a maintainer-script call)
  # updates the library cache.
  set(CPACK_DEBIAN_${C}_PACKAGE_CONTROL_EXTRA ${suite_shlibs_triggers})
endforeach()

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${SUITE_PACKAGE_NAME}-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${suite_library_depends}")
set(CPACK_DEBIAN_DEV_DESCRIPTION "development files of the gamma-spectroscopy suite's libraries
Headers, .so links and pkg-config files (numbra, tessmux) for programs
built against libnumbra and libtessmux.")

# CPack writes maintainer scripts that call ldconfig for packages with shared libraries in the
# system's library folders; the ldconfig trigger above does that in Debian, so the packages are
# written again without those scripts.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/debian/drop-ldconfig-scripts.cmake)
include(CPack)
