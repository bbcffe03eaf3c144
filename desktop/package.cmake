# The Debian package (scripts/package runs cpack): everything the install
# rules put under /usr. Its library dependencies come from the program's
# own (dpkg-shlibdeps: SDL2, cairo, the C++ runtime); the scene's text
# needs fontconfig to find the DejaVu font it names.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME liftsim)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT ${LIFTSIM_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "interactive simulation of an electric lift, for teaching")
set(CPACK_PACKAGE_DESCRIPTION
    "A cabin with its load hangs from a cable that runs over a motor-driven\n"
    "pulley to a counterweight, and travels 6 m between two landings.\n"
    "Students set the load, the counterweight, the friction, the maximum\n"
    "acceleration and the acceleration profile, send the cabin up or down\n"
    "with a lever, and watch the force vectors, a table of forces and\n"
    "energies, the energy curves against time, and a clock that can be\n"
    "slowed down, paused or single-stepped. Every control also works with\n"
    "the keyboard alone.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${LIFTSIM_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${LIFTSIM_WEBSITE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libfontconfig1, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
