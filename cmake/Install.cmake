# Installing the suite like a desktop application.
#
#   cmake --install <build> --prefix P
#     P/bin                       the programs
#     P/lib, P/include            libnumbra and libtessmux with their headers, P/lib/pkgconfig
#     P/share/gamma-suite         shared data: language files, default tables, gamma-line data
#     P/share/applications, P/share/icons, P/share/metainfo   desktop entries, icons, AppStream
#     P/share/doc/gamma-suite     the user guide (Markdown and HTML) with its pictures
#   cmake --build <build> --target package   a Debian package of the same tree (CPack)
#
# The tree can move: the programs find the libraries through RPATH $ORIGIN/../lib and the
# shared data relative to their own folder (common/data_folders.h); the pkg-config files name
# their prefix relative to their own place.
include(GNUInstallDirs)

set(SUITE_PACKAGE_NAME gamma-suite)
set(SUITE_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/${SUITE_PACKAGE_NAME})
set(SUITE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/${SUITE_PACKAGE_NAME})

# The programs of the suite. A program added later is one more name here; targets that this
# build does not have (folders left out with SUITE_SKIP) are passed over.
set(SUITE_INSTALL_PROGRAMS Spektola Polymon Plotwerk Infseed spektola-cli tessmuxctl jobconctl
  tessmuxd tessmux-emulate)
# Shared libraries with a public C interface: library, headers and pkg-config file.
set(SUITE_INSTALL_LIBRARIES numbra tessmux)

# Paths between the installed folders, for the relocatable tree.
file(RELATIVE_PATH suite_lib_from_bin ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH suite_data_from_bin ${CMAKE_INSTALL_FULL_BINDIR}
  ${CMAKE_INSTALL_PREFIX}/${SUITE_INSTALL_DATADIR})
file(RELATIVE_PATH suite_prefix_from_pc ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig
  ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" suite_prefix_from_pc "${suite_prefix_from_pc}")

file(RELATIVE_PATH suite_guide_from_bin ${CMAKE_INSTALL_FULL_BINDIR}
  ${CMAKE_INSTALL_PREFIX}/${SUITE_INSTALL_DOCDIR}/user-guide.html)

if(TARGET common)
  set_source_files_properties(data_folders.cpp DIRECTORY ${CMAKE_SOURCE_DIR}/common
    PROPERTIES COMPILE_DEFINITIONS SUITE_SHARED_DATA_FROM_PROGRAM="${suite_data_from_bin}")
  set_source_files_properties(user_guide.cpp DIRECTORY ${CMAKE_SOURCE_DIR}/common
    PROPERTIES COMPILE_DEFINITIONS SUITE_USER_GUIDE_FROM_PROGRAM="${suite_guide_from_bin}")
endif()

foreach(program ${SUITE_INSTALL_PROGRAMS})
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${suite_lib_from_bin}")
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

set(SUITE_PC_numbra_DESCRIPTION "Calculation library of the gamma-spectroscopy suite")
set(SUITE_PC_tessmux_DESCRIPTION "MCA module device library with a simulated module")
foreach(library ${SUITE_INSTALL_LIBRARIES})
  if(NOT TARGET ${library})
    continue()
  endif()
  set_target_properties(${library} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${library} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  # The library's one public header folder (include/<library>/).
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/${library}/include/${library}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  set(PC_NAME ${library})
  set(PC_DESCRIPTION "${SUITE_PC_${library}_DESCRIPTION}")
  get_target_property(PC_VERSION ${library} VERSION)
  if(NOT PC_VERSION)
    set(PC_VERSION ${PROJECT_VERSION})
  endif()
  set(PC_PREFIX_FROM_PC "${suite_prefix_from_pc}")
  set(PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
  set(PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
  configure_file(${CMAKE_SOURCE_DIR}/packaging/library.pc.in
    ${CMAKE_BINARY_DIR}/packaging/${library}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/${library}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# Shared data: the built language files and everything the data folder puts into <build>/data
# (default tables, gamma-line and half-life data, and whatever it adds later), without CMake's
# own files of those binary folders.
if(TARGET spektola_lang)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/lang/ DESTINATION ${SUITE_INSTALL_DATADIR}
    FILES_MATCHING PATTERN "*.LNG" PATTERN CMakeFiles EXCLUDE)
endif()
if(TARGET default_data)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/data/ DESTINATION ${SUITE_INSTALL_DATADIR}
    PATTERN CMakeFiles EXCLUDE PATTERN "*.cmake" EXCLUDE PATTERN Makefile EXCLUDE)
endif()

# Desktop entries, icons and AppStream metadata of the two window programs.
foreach(program Spektola Polymon)
  if(TARGET ${program})
    set(id org.gammasuite.${program})
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/${id}.desktop
      DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/${id}.metainfo.xml
      DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/icons/${id}.svg
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  endif()
endforeach()

# The user guide with its pictures, and its HTML page (docs/CMakeLists.txt), which Spektola's
# Help opens when the help path holds no INDEX.HTM.
if(EXISTS ${CMAKE_SOURCE_DIR}/docs)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${SUITE_INSTALL_DOCDIR}
    FILES_MATCHING PATTERN "*.md" PATTERN "*.png" PATTERN "*.csv")
endif()
if(TARGET user_guide_html)
  install(FILES ${CMAKE_BINARY_DIR}/docs/user-guide.html DESTINATION ${SUITE_INSTALL_DOCDIR})
endif()

# The Debian package: `cpack -G DEB` in the build folder, or the `package` target.
set(SUITE_PACKAGE_MAINTAINER "Gamma suite maintainers <maintainers@gammasuite.invalid>"
  CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${SUITE_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Gamma suite maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Gamma-ray spectroscopy with USB multichannel-analyzer modules")
set(CPACK_PACKAGE_DESCRIPTION
  "Spektola acquires, shows and analyses the spectrum of one MCA module (ROIs, peak search, energy calibration, spectrum files, job lists); Polymon controls up to 16 modules. The package holds the setup-file writer Infseed, the plot printer Plotwerk, the calculation library libnumbra and the device library libtessmux with a simulated MCA module, with headers and pkg-config files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SUITE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# Depends: computed by dpkg-shlibdeps from the programs and libraries (the suite's own libraries
# are found in the package through RUNPATH $ORIGIN/../lib).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# The built-in texts are Japanese; printing without a printer writes PDF files.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic, fonts-ipafont-mincho")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups, printer-driver-cups-pdf")
include(CPack)
