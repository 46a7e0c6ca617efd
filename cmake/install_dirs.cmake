# Where `cmake --install` puts things (GNUInstallDirs), with one change: on a
# multiarch system (Debian and its derivatives) the libraries go to
# lib/<triplet> under every prefix, not only under /usr. The dynamic loader,
# pkg-config and find_package() search lib/<triplet> under /usr/local too, and
# the Debian packages are made from the same build tree (scripts/package-deb).
# A CMAKE_INSTALL_LIBDIR given on the command line wins.
if(NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_LIBRARY_ARCHITECTURE)
    set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries (lib/${CMAKE_LIBRARY_ARCHITECTURE})")
endif()
include(GNUInstallDirs)
