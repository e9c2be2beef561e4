# Installation components, the run path of installed programs, the man
# pages, and the Debian packages that CPack makes from the components.
#
# Components: "library" (the shared library), "tools" (the programs and
# their man pages) and "dev" (everything else: headers, the .so link, the
# pkg-config files, the CMake package and the library's man page). An
# install rule without a component belongs to "dev".
#
# Packages (cpack -G DEB in a build configured with
# -DCMAKE_INSTALL_PREFIX=/usr, where the libdir is the multiarch one):
#   libqxsupport1     the shared library, with shlibs, symbols and an
#                     ldconfig trigger (no maintainer scripts)
#   libqxsupport-dev  the development files
#   qxsupport-tools   qxrpcinfo and qxconv
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME dev)

set(QX_PACKAGE_MAINTAINER "qxsupport maintainers <maintainers@qxsupport.org>"
  CACHE STRING "Maintainer field and changelog signature of the Debian packages")
# The date of the release named by the project version, for the changelog.
set(QX_PACKAGE_DATE "Wed, 30 Dec 2026 12:00:00 +0000")
set(QX_LIBRARY_PACKAGE libqxsupport${PROJECT_VERSION_MAJOR})
set(QX_DEV_PACKAGE libqxsupport-dev)
set(QX_TOOLS_PACKAGE qxsupport-tools)

# Installed programs find the library through a run path relative to their
# own place, unless the library goes where the dynamic loader looks anyway.
file(RELATIVE_PATH qx_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set(QX_TOOLS_INSTALL_RPATH "$ORIGIN/${qx_bin_to_lib}")
foreach(dir IN LISTS CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES CMAKE_C_IMPLICIT_LINK_DIRECTORIES)
  if(dir STREQUAL CMAKE_INSTALL_FULL_LIBDIR)
    set(QX_TOOLS_INSTALL_RPATH "")
  endif()
endforeach()

# Man pages: roff sources in man/, installed compressed.
set(qx_man_pages qxrpcinfo.1:tools qxconv.1:tools qxsupport.3:dev)
set(qx_man_outputs "")
foreach(entry IN LISTS qx_man_pages)
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 page)
  list(GET entry 1 component)
  string(REGEX REPLACE "^.*\\." "" section "${page}")
  set(out ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/man/${page} > ${out}
    DEPENDS ${CMAKE_SOURCE_DIR}/man/${page} VERBATIM)
  list(APPEND qx_man_outputs ${out})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endforeach()

# Each package's copyright and changelog. They are installed only with
# their component alone (as CPack installs), not by a plain install.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man ${CMAKE_BINARY_DIR}/debian)
configure_file(cmake/debian/copyright ${CMAKE_BINARY_DIR}/debian/copyright @ONLY)
configure_file(cmake/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
  COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/debian/changelog > ${CMAKE_BINARY_DIR}/debian/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog VERBATIM)
add_custom_target(qx_package_files ALL DEPENDS ${qx_man_outputs} ${CMAKE_BINARY_DIR}/debian/changelog.gz)
foreach(component library dev tools)
  string(TOUPPER ${component} upper)
  install(FILES ${CMAKE_BINARY_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${QX_${upper}_PACKAGE}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

# The library's control files: its shlibs line, its symbols (every name of
# the export lists, written when the top directory has read them) and the
# ldconfig trigger.
set(qx_debian_dir ${CMAKE_BINARY_DIR}/debian)
file(WRITE ${qx_debian_dir}/shlibs
  "libqxsupport ${PROJECT_VERSION_MAJOR} ${QX_LIBRARY_PACKAGE} (>= ${PROJECT_VERSION})\n")
function(qx_write_symbols)
  set(names ${qx_exports} QXSUPPORT_${PROJECT_VERSION_MAJOR})
  list(SORT names)
  set(text "libqxsupport.so.${PROJECT_VERSION_MAJOR} ${QX_LIBRARY_PACKAGE} #MINVER#\n")
  string(APPEND text "* Build-Depends-Package: ${QX_DEV_PACKAGE}\n")
  foreach(name IN LISTS names)
    string(APPEND text " ${name}@QXSUPPORT_${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION}\n")
  endforeach()
  file(WRITE ${qx_debian_dir}/symbols.in "${text}")
  configure_file(${qx_debian_dir}/symbols.in ${qx_debian_dir}/symbols COPYONLY)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qx_write_symbols)

# The packages.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qxsupport)
set(CPACK_PACKAGE_VENDOR "qxsupport developers")
set(CPACK_PACKAGE_CONTACT "${QX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QX_PACKAGE_MAINTAINER}")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL library dev tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE qxsupport)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON) # the build id stays: strip keeps the note
# Installed into a staging DESTDIR under the final prefix, so that install
# scripts (the pkg-config file) see /usr and not the staging directory.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${QX_LIBRARY_PACKAGE})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
  ${qx_debian_dir}/shlibs ${qx_debian_dir}/symbols ${CMAKE_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "support library for RPC, multibyte text, cryptography and OS services
qxsupport is the support library that the server and client processes of
the suite load, written in C++ with a plain C interface: a re-entrant ONC
RPC runtime (XDR, record marking, TCP and UDP clients and servers, an
rpcbind and portmapper client, XTI-style endpoints over sockets), character
sets and multibyte text for Japanese, Chinese, Korean, Cyrillic and Central
European code sets, cryptographic services over OpenSSL 3, and operating
system services.
.
This package holds the shared library.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${QX_DEV_PACKAGE})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${QX_LIBRARY_PACKAGE} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_DESCRIPTION "development files of the qxsupport library
qxsupport offers an ONC RPC runtime, multibyte text and code-set
conversion, cryptographic services and operating system services to C and
C++ programs.
.
This package holds the C headers (qx/*.h), the link to the shared library,
the pkg-config file, the CMake package (find_package(qxsupport)) and the
qxsupport(3) overview.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${QX_TOOLS_PACKAGE})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION net)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
# The programs' own library is found in the build tree; their dependency
# on its package is the one written above.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${QX_LIBRARY_PACKAGE} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "RPC service listing and code-set conversion tools of qxsupport
Two command-line tools built on the qxsupport library. qxrpcinfo reports
what a host's rpcbind or portmapper service knows and whether RPC programs
answer, with the options and output of rpcinfo. qxconv converts text between
the Japanese, Chinese, Cyrillic and Central European code sets of the
library (and UTF-8), names the Japanese encoding of a text, and encodes text
for mail.")

# The shared library's dependencies, found by dpkg-shlibdeps when CPack
# runs (CPack's own run of it would also add ldconfig maintainer scripts).
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/QxPackageDepends.cmake
  INPUT ${CMAKE_SOURCE_DIR}/cmake/QxPackageDepends.cmake.in)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/QxPackageDepends.cmake)
include(CPack)
