# Installation on Linux and the Debian package.
#
#   cmake --install build [--prefix DIR]   the programs, desktop entry, icons,
#                                          AppStream data, man pages, bash
#                                          completion and documentation
#   scripts/package                        the .deb (build/packages/)
#
# `install` does not build: build first (scripts/package builds what the
# package holds and nothing else).
include(GNUInstallDirs)

set(ORVALIS_HOMEPAGE "https://tessarin.example/" CACHE STRING "The vendor's page named in the AppStream data")
set(ORVALIS_SCREENSHOT_URL "${ORVALIS_HOMEPAGE}orvalis/screenshot.png" CACHE STRING
  "Where software centres fetch the window's picture (docs/screenshot.png)")
set(ORVALIS_PACKAGE_CONTACT "VELDRANE <support@tessarin.example>" CACHE STRING "The package's maintainer")
set(ORVALIS_RELEASE_DATE "2026-12-16")
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(_pkg ${CMAKE_CURRENT_SOURCE_DIR}/packaging/linux)
set(_out ${CMAKE_BINARY_DIR}/packaging)
set(_doc ${CMAKE_INSTALL_DATADIR}/doc/orvalis)

install(TARGETS orvalis orvalis-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# orvalis-cli hands its device commands to orvalis-cli-qt, which it looks for
# in ../lib/orvalis from its own folder.
if(TARGET orvalis-cli-qt)
  install(TARGETS orvalis-cli-qt RUNTIME DESTINATION lib/orvalis)
endif()

# Menu entry: opens PDF files from the file manager ("Открыть в Orvalis").
configure_file(${_pkg}/orvalis.desktop.in ${_out}/${ORVALIS_APP_ID}.desktop @ONLY)
configure_file(${_pkg}/orvalis.metainfo.xml.in ${_out}/${ORVALIS_APP_ID}.metainfo.xml @ONLY)
install(FILES ${_out}/${ORVALIS_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_out}/${ORVALIS_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Icons of the hicolor theme, named after the desktop entry.
foreach(size 16 32 48 64 128)
  install(FILES ${_pkg}/icons/${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME ${ORVALIS_APP_ID}.png)
endforeach()
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/assets/logo.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME ${ORVALIS_APP_ID}.png)
install(FILES ${_pkg}/icons/scalable.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  RENAME ${ORVALIS_APP_ID}.svg)

# Completion of commands, options and files in bash (one script for both programs).
foreach(program orvalis orvalis-cli)
  install(FILES ${_pkg}/orvalis-cli.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    RENAME ${program})
endforeach()

install(FILES README.md assets/orvalis.deploy.example.json docs/screenshot.png DESTINATION ${_doc})

# Man pages made from the programs' own --help and --version.
find_program(ORVALIS_HELP2MAN help2man)
if(ORVALIS_HELP2MAN AND NOT CMAKE_CROSSCOMPILING)
  set(_pages)
  foreach(program orvalis orvalis-cli)
    set(_page ${_out}/${program}.1)
    add_custom_command(OUTPUT ${_page}.gz
      COMMAND ${CMAKE_COMMAND} -E env ORVALIS_STATE=memory
        ${ORVALIS_HELP2MAN} --no-info --locale=C.UTF-8 --version-string=${PROJECT_VERSION}
        --include=${_pkg}/${program}.h2m
        --output=${_page} $<TARGET_FILE:${program}>
      COMMAND gzip -9nf ${_page}
      DEPENDS ${program} ${_pkg}/${program}.h2m
      COMMENT "Man page of ${program}"
      VERBATIM)
    list(APPEND _pages ${_page}.gz)
  endforeach()
  add_custom_target(orvalis_man_pages ALL DEPENDS ${_pages})
  install(FILES ${_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "help2man not found: no man pages (apt-get install help2man)")
endif()

# ---- the .deb ------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvalis)
set(CPACK_PACKAGE_VENDOR VELDRANE)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${ORVALIS_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "коды DataMatrix «Честный ЗНАК» из PDF-файлов этикеток")
# The package's long description (dpkg shows the summary above it).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Orvalis читает PDF-файлы напечатанных этикеток, находит каждый символ
DataMatrix на каждой странице и пишет коды маркировки в CSV рядом с PDF.
Окно (orvalis) открывает PDF из файлового менеджера; orvalis-cli делает
то же без окна, сравнивает файлы кодов и печатает этикетки.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_OUTPUT_FILE_PREFIX packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ORVALIS_HOMEPAGE}")
# Libraries: found by dpkg-shlibdeps in the binaries. What the programs load
# by name: Qt's Russian texts and the fonts of the window and the labels.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qt6-translations-l10n, fonts-material-design-icons-iconfont, fonts-noto-color-emoji, fonts-liberation, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, bash-completion")
include(CPack)
