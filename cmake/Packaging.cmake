# The Debian package, built by CPack from what cmake/Install.cmake installs
# (scripts/package runs it): build/package/set-scaffolding_<version>_<arch>.deb.

set(CPACK_GENERATOR DEB)
# The description holds quotes: CPack must write the values as they are.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME set-scaffolding)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "gives every database user the desktop object Scaffolding")
set(CPACK_PACKAGE_DESCRIPTION
    "A one-shot administration tool for the application's SQL Server database:
it gives every user listed in the database the desktop object \"Scaffolding\"
(a scaffolding invoice) with its caption and pictures, unless some user has it
already. Everything runs in one transaction, so an error leaves the database as
it was; the tool creates and alters no table and changes no existing row.

It reads the server, login and password from RerAzeViv.ini in the folder it is
started in. Besides its window it runs without a display (--run) and has a dry
run (--check). It connects through unixODBC with Microsoft's ODBC Driver 18 or
17 for SQL Server when one is installed, and with FreeTDS otherwise.")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SCAFFOLDING_RELEASE_AUTHOR}")
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links come from dpkg-shlibdeps. What it loads while
# it runs, shlibdeps cannot see: Qt's platform plugins, unixODBC, and an SQL
# Server driver: FreeTDS unless Microsoft's is there. The program holds its
# ODBC connection itself: no Qt SQL plugin.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, unixodbc, tdsodbc | msodbcsql18 | msodbcsql17")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Folders in the package get the usual 755, whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

include(CPack)
