# Installation of the desktop integration and the Debian package.
# The programs themselves are installed by their own folders (bin/).

include(GNUInstallDirs)

if(KORVANT_GUI)
  set(KORVANT_ICON_SVG ${PROJECT_SOURCE_DIR}/resources/korvant.svg)
  set(KORVANT_ICON_SIZES 32 48 64 128 256)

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
endif()

# Debian package: `cpack -G DEB` in the build directory gives
# korvant_<version>_amd64.deb.
set(KORVANT_PACKAGE_MAINTAINER "Korvant maintainers <maintainers@users.noreply.c-seed-344787a6.example>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvant)
set(CPACK_PACKAGE_VENDOR "Korvant maintainers")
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

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KORVANT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps works out the Qt, libstdc++ and libc versions the binaries
# were linked against.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The board's texts are set in a Mincho face and its header in a Times-like
# serif; without them Qt falls back to any font and the columns may not fit.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-mincho, fonts-liberation")

include(CPack)
