# What `cmake --install` puts in place and how scripts/package makes the Debian package of it:
#   bin/parlane, bin/parlane-demo          the program and its demo run
#   lib/parlane/                           the project's shared libraries and the demo service
#   share/Parlane/                         the resources, app/Resources as a whole
#   share/applications, share/mime/packages, share/metainfo, share/icons/hicolor
# The program finds its libraries through its RPATH ($ORIGIN/../lib/parlane), each library its
# siblings through $ORIGIN, so that an install under any prefix runs where it lies.

# Every shared library of the project, from the folders below `dir`.
function(parlane_collect_shared_libraries var dir)
  set(found)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    parlane_collect_shared_libraries(below ${subdir})
    list(APPEND found ${below})
  endforeach()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

parlane_collect_shared_libraries(parlane_shared_libraries ${PROJECT_SOURCE_DIR})
install(TARGETS ${parlane_shared_libraries} LIBRARY DESTINATION lib/parlane NAMELINK_SKIP)
install(TARGETS kalo_demo_service RUNTIME DESTINATION lib/parlane)

# What the package holds is what the demo run in the build tree needs: scripts/run builds this
# target alone, and the tests, benchmarks and fuzz targets are left to scripts/test.
add_custom_target(demo)
add_dependencies(demo Parlane kalo_demo_service ParlaneIcons ParlaneImporter parlane-import
                 ${parlane_shared_libraries})

# The package: its dependencies are the Debian packages of the libraries it links, as
# dpkg-shlibdeps finds them (the web engine's names its helper process too), and what is loaded
# or run at run time, which no link shows: Qt's plug-ins for the desktop's window systems and the
# SVG pictures of the resources, the openssl program, with which the demo service makes its
# certificate authority, and kamailio, the demo's voice service.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME parlane)
set(CPACK_PACKAGE_VERSION ${PARLANE_VERSION})
set(CPACK_PACKAGE_VENDOR "The Parlane developers")
set(CPACK_PACKAGE_CONTACT "The Parlane developers <developers@parlane.net>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Instant messaging and calls with your friends")
set(CPACK_PACKAGE_DESCRIPTION
    "Parlane signs in to its messaging service, shows your friends with their presence and carries instant messages, conferences, chat rooms, file transfers and voice and video calls.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# A pre-release ("3.0.1b2") sorts before its release in Debian's order as "3.0.1~b2".
string(REGEX REPLACE "([0-9])([a-z])" "\\1~\\2" CPACK_DEBIAN_PACKAGE_VERSION "${PARLANE_VERSION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6, openssl, kamailio")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://parlane.net")
include(CPack)
