# Debian packages with CPack (scripts/package builds them):
#   vantrel          the toolbar, its tools, desktop entry, icons, manual pages
#   libpalladin0     the shared library (component "runtime")
#   libpalladin-dev  headers, CMake package, palladin.pc ("development")
# Configure with -DCMAKE_INSTALL_PREFIX=/usr for packages.
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR "Corvane")
set(CPACK_PACKAGE_CONTACT "Corvane developers <developers@corvane.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Lumora Toolbar launcher and the palladin class library")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL toolbar runtime development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_TOOLBAR_DEPENDS runtime)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)

set(CPACK_DEBIAN_TOOLBAR_PACKAGE_NAME vantrel)
set(CPACK_DEBIAN_TOOLBAR_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOLBAR_DESCRIPTION
    "Lumora Toolbar: an always-on-top launcher with recent applications, documents and favourites")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libpalladin0)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "palladin, a general-purpose C++ class library (runtime)")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libpalladin-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "palladin, a general-purpose C++ class library (development files)")

# Dependencies from dpkg-shlibdeps; our own library is found in the build tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
include(CPack)
