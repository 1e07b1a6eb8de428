# The Debian package: `cpack -G DEB` in a build directory (or scripts/package.sh) makes
# msgrelay_<version>_<arch>.deb. It holds the installed tree under /opt/msgrelay (the program
# with its run-time libraries beside it, the sample settings, the README), the systemd unit in
# /lib/systemd/system, where systemd looks for packaged units, and the logrotate rule in
# /etc/logrotate.d. The run-time dependencies are read off the binaries by dpkg-shlibdeps.
#
# The two system files are a component of their own, left out of a plain `cmake --install`, so
# that installing the tree under a prefix as a user never writes to /lib or /etc.
install(FILES ${PROJECT_SOURCE_DIR}/dist/msgrelay.service
        DESTINATION /lib/systemd/system COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/dist/msgrelay.logrotate
        DESTINATION /etc/logrotate.d RENAME msgrelay COMPONENT system EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME msgrelay)
set(CPACK_PACKAGE_VENDOR "msgrelay")
set(CPACK_PACKAGE_CONTACT "msgrelay maintainers <maintainers@msgrelay.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "SMS and MMS gateway")
set(CPACK_PACKAGE_DESCRIPTION
    "A long-running server that takes short messages over HTTP and SMPP, keeps each one as a \
file in a queue directory, routes it and delivers it through SMSC connections.")
set(CPACK_PACKAGING_INSTALL_PREFIX /opt/msgrelay)
set(CPACK_STRIP_FILES ON)
# Every component goes into the one package: the tree and the system files.
set(CPACK_COMPONENTS_ALL Unspecified system)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds the libraries the program loads from its own directory there.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${MSGRELAY_OUTPUT_DIR})
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/dist/deb/postinst ${PROJECT_SOURCE_DIR}/dist/deb/prerm
    ${PROJECT_SOURCE_DIR}/dist/deb/postrm ${PROJECT_SOURCE_DIR}/dist/deb/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
