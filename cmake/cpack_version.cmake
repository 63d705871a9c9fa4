# Read by cpack when it runs: the package takes the version the build wrote,
# so a package made after a new commit and a build carries the new version.
if(CPACK_KORVANT_VERSION_FILE AND EXISTS "${CPACK_KORVANT_VERSION_FILE}")
  file(READ "${CPACK_KORVANT_VERSION_FILE}" _version)
  string(STRIP "${_version}" _version)
  set(CPACK_PACKAGE_VERSION "${_version}")
  set(CPACK_DEBIAN_PACKAGE_VERSION "${_version}")
endif()
