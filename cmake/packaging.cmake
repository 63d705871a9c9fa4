# Installation of the desktop integration, the documentation and the Debian
# package. The programs themselves are installed by their own folders (bin/).

include(GNUInstallDirs)
set(KORVANT_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/korvant)

if(KORVANT_GUI)
  set(KORVANT_ICON_SVG ${PROJECT_SOURCE_DIR}/resources/korvant.svg)
  # 16 to 24 for menus and panels, 48 for launchers, the rest for larger views.
  set(KORVANT_ICON_SIZES 16 22 24 32 48 64 128 256)

  # The PNGs are drawn from the SVG at build time so that they never drift
  # apart from it.
  find_program(KORVANT_RSVG_CONVERT rsvg-convert)
  if(NOT KORVANT_RSVG_CONVERT)
    message(FATAL_ERROR "rsvg-convert not found: install the Debian package librsvg2-bin "
                        "(./korvant.sh setup), or configure with -DKORVANT_GUI=OFF")
  endif()

  set(_icon_pngs)
  foreach(_size IN LISTS KORVANT_ICON_SIZES)
    set(_dir ${PROJECT_BINARY_DIR}/icons/${_size}x${_size})
    set(_png ${_dir}/korvant.png)
    add_custom_command(
      OUTPUT ${_png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
      COMMAND ${KORVANT_RSVG_CONVERT} --width=${_size} --height=${_size} --format=png
              --output=${_png} ${KORVANT_ICON_SVG}
      DEPENDS ${KORVANT_ICON_SVG}
      COMMENT "Drawing the ${_size}x${_size} icon"
      VERBATIM)
    list(APPEND _icon_pngs ${_png})
    install(FILES ${_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps)
  endforeach()
  add_custom_target(korvant_icons ALL DEPENDS ${_icon_pngs})

  install(FILES ${KORVANT_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/korvant.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/org.korvant.korvant.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # Start at log-in for everyone: the administrator copies this entry into
  # /etc/xdg/autostart (the package does not do it on its own).
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/autostart/korvant.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/korvant/autostart)
endif()

if(TARGET korvant-board)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/korvant-board.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME korvant-board)
endif()

# Manual pages, from their Markdown-like sources in docs/man, and the package
# changelog, both compressed as Debian wants them (no name or time in the
# gzip header, so the same source gives the same bytes).
find_program(KORVANT_PYTHON3 python3)
if(NOT KORVANT_PYTHON3)
  message(FATAL_ERROR "python3 not found: the manual pages are made with it (./korvant.sh setup)")
endif()
set(_man_pages)
set(_man_programs)
if(KORVANT_GUI)
  list(APPEND _man_programs korvant)
endif()
if(TARGET korvant-board)
  list(APPEND _man_programs korvant-board)
endif()
foreach(_page IN LISTS _man_programs)
  set(_src ${PROJECT_SOURCE_DIR}/docs/man/${_page}.1.md)
  set(_out ${PROJECT_BINARY_DIR}/man/${_page}.1)
  add_custom_command(
    OUTPUT ${_out}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND sh -c "\"$0\" \"$1\" \"$2\" \"$(cat \"$3\")\" \"$(cat \"$4\")\" \"$5\" && gzip -9nf \"$5\""
            ${KORVANT_PYTHON3} ${PROJECT_SOURCE_DIR}/docs/man/mkman.py ${_src} ${PROJECT_BINARY_DIR}/version.txt
            ${PROJECT_BINARY_DIR}/source_date.txt ${_out}
    DEPENDS ${_src} ${PROJECT_SOURCE_DIR}/docs/man/mkman.py ${PROJECT_BINARY_DIR}/version.txt
    COMMENT "Writing the manual page ${_page}(1)"
    VERBATIM)
  list(APPEND _man_pages ${_out}.gz)
  install(FILES ${_out}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

set(_changelog ${PROJECT_BINARY_DIR}/packaging/changelog)
add_custom_command(
  OUTPUT ${_changelog}.gz
  COMMAND gzip -9nkf ${_changelog}
  DEPENDS ${_changelog}
  COMMENT "Compressing the package changelog"
  VERBATIM)
add_custom_target(korvant_docs ALL DEPENDS ${_man_pages} ${_changelog}.gz)
add_dependencies(korvant_docs korvant_version)

install(FILES ${_changelog}.gz ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${KORVANT_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/cli.md DESTINATION ${KORVANT_DOC_DIR})

# Debian package: `cpack -G DEB` in the build directory gives
# korvant_<version>_amd64.deb, its version the one the build wrote
# (cmake/cpack_version.cmake reads it when cpack runs).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvant)
set(CPACK_PACKAGE_VENDOR "The Korvant authors")
set(CPACK_PACKAGE_CONTACT "${KORVANT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "shared in/out board for a workplace")
# No semicolons in these texts: CMake would take them for list separators.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Every member runs a copy on the desktop, and all copies read and write the\n"
  "same board files in one shared data directory, usually on a file server.\n"
  "Click your name to mark yourself in or out, type where you are, when you\n"
  "will be back and a message, and see the others' changes within seconds.\n"
  "There is no server: the copies meet only through the files and an edit\n"
  "lock on them.\n"
  ".\n"
  "The package also holds korvant-board, a command-line companion that\n"
  "shows and sets a page from a script, checks that the shared directory and\n"
  "its edit lock work, and restores a page from its backup.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_version.cmake)
set(CPACK_KORVANT_VERSION_FILE ${PROJECT_BINARY_DIR}/version.txt)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KORVANT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps works out the Qt, libstdc++ and libc versions the binaries
# were linked against.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The board's texts are set in a Mincho face and its header in a Times-like
# serif; without them Qt falls back to any font and the columns may not fit.
# Typing Japanese needs an input method with a Qt 6 front end.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-mincho, fonts-liberation, fcitx5-frontend-qt6 | ibus")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")

include(CPack)
