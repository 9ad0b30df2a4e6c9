# Install rules and the Debian package.
#
# The installed tree keeps the bundle layout of the build tree, so both
# programs find their bundles, the service and the resources relative to
# their own executable, whatever the prefix:
#   <prefix>/bin/nimbrel -> ../lib/nimbrel/Nimbrel.bundle/nimbrel
#   <prefix>/lib/nimbrel/Nimbrel.bundle/                     nimbrel, Info.json, resources
#   <prefix>/lib/nimbrel/Nimbrel.bundle/ExtensionHost.bundle/ the service, Info.json, resources
#   <unit dir>/<service id>.socket, .service                 the user units (below)
#   <prefix>/share/man/man1/nimbrel.1.gz, share/bash-completion/completions/nimbrel
#   <prefix>/share/doc/nimbrel/                              README, docs, copyright, changelog.gz
#
# The user units go where the user manager looks for the prefix in use
# (`systemd-analyze --user unit-paths`): <prefix>/lib/systemd/user for /usr
# and /usr/local, <prefix>/share/systemd/user for any other prefix, which
# the manager searches for ~/.local ($XDG_DATA_HOME) and for every prefix
# whose share directory is in $XDG_DATA_DIRS. Elsewhere the install says to
# link them (`systemctl --user link <unit file>`). NIMBREL_INSTALL_USER_UNIT_DIR
# (relative to the prefix) overrides the choice.
# The man page and the completion are made from the usage texts the built
# nimbrel prints (packaging/GenerateCommandDocs.cmake).
# The project is "Nimbrel"; its files go under the lower-case name.
set(CMAKE_INSTALL_DOCDIR "share/doc/nimbrel" CACHE PATH "Documentation directory")
include(GNUInstallDirs)

set(NIMBREL_INSTALL_PKGLIBDIR "lib/nimbrel" CACHE STRING
  "Directory under the prefix that holds the program bundles")
set(host_bundle_destination "${NIMBREL_INSTALL_PKGLIBDIR}/Nimbrel.bundle")
set(service_bundle_destination "${host_bundle_destination}/ExtensionHost.bundle")
set(resource_bundle_source
  "${PROJECT_SOURCE_DIR}/NimbrelExtensions/Resources/NimbrelExtensions_NimbrelExtensions.bundle")
set(packaging_dir "${PROJECT_SOURCE_DIR}/packaging")
set(packaging_build_dir "${PROJECT_BINARY_DIR}/packaging")

install(TARGETS nimbrel RUNTIME DESTINATION "${host_bundle_destination}")
install(FILES "${NIMBREL_HOST_BUNDLE_DIR}/Info.json" DESTINATION "${host_bundle_destination}")
install(TARGETS nimbrel-extension-host RUNTIME DESTINATION "${service_bundle_destination}")
install(FILES "${NIMBREL_SERVICE_BUNDLE_DIR}/Info.json" DESTINATION "${service_bundle_destination}")
foreach(destination IN ITEMS "${host_bundle_destination}" "${service_bundle_destination}")
  install(DIRECTORY "${resource_bundle_source}" DESTINATION "${destination}")
endforeach()

# bin/nimbrel is a relative link, so it stays right wherever the tree goes.
file(RELATIVE_PATH bin_to_host "/${CMAKE_INSTALL_BINDIR}" "/${host_bundle_destination}/nimbrel")
file(MAKE_DIRECTORY "${packaging_build_dir}/bin")
file(CREATE_LINK "${bin_to_host}" "${packaging_build_dir}/bin/nimbrel" SYMBOLIC)
install(FILES "${packaging_build_dir}/bin/nimbrel" DESTINATION "${CMAKE_INSTALL_BINDIR}")

# The user units name the installed service by its absolute path, which is
# only known at install time (cmake --install --prefix, CPack's /usr).
set(NIMBREL_INSTALL_USER_UNIT_DIR "" CACHE STRING
  "Directory under the prefix for the systemd user units; empty: chosen by the prefix")
install(CODE "
  set(unit_subdir \"${NIMBREL_INSTALL_USER_UNIT_DIR}\")
  if(NOT unit_subdir)
    if(CMAKE_INSTALL_PREFIX MATCHES \"^/usr(/local)?/?$\")
      set(unit_subdir lib/systemd/user)
    else()
      set(unit_subdir share/systemd/user)
    endif()
  endif()
  set(unit_dir \"\${CMAKE_INSTALL_PREFIX}/\${unit_subdir}\")
  set(NIMBREL_SERVICE_EXECUTABLE \"\${CMAKE_INSTALL_PREFIX}/${service_bundle_destination}/nimbrel-extension-host\")
  set(NIMBREL_SERVICE_NAME \"${NIMBREL_SERVICE_BUNDLE_ID}\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${unit_dir}\")
  foreach(suffix IN ITEMS socket service)
    set(unit \"\$ENV{DESTDIR}\${unit_dir}/${NIMBREL_SERVICE_BUNDLE_ID}.\${suffix}\")
    configure_file(\"${packaging_dir}/nimbrel-extension-host.\${suffix}.in\" \"\${unit}\" @ONLY)
    message(STATUS \"Installing: \${unit}\")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${unit}\")
  endforeach()
  # The places the user manager searches besides the standard ones.
  set(searched \"\$ENV{HOME}/.local/share/systemd/user\")
  if(DEFINED ENV{XDG_DATA_HOME})
    list(APPEND searched \"\$ENV{XDG_DATA_HOME}/systemd/user\")
  endif()
  string(REPLACE \":\" \";\" data_dirs \"\$ENV{XDG_DATA_DIRS}\")
  foreach(dir IN LISTS data_dirs)
    list(APPEND searched \"\${dir}/systemd/user\")
  endforeach()
  # (An install script has no policies set, so no IN_LIST.)
  list(FIND searched \"\${unit_dir}\" found)
  if(NOT unit_subdir STREQUAL lib/systemd/user AND found EQUAL -1 AND NOT DEFINED ENV{DESTDIR})
    message(STATUS \"The user manager does not search \${unit_dir}; make the units known with: \"
                   \"systemctl --user link \${unit_dir}/${NIMBREL_SERVICE_BUNDLE_ID}.socket \${unit_dir}/${NIMBREL_SERVICE_BUNDLE_ID}.service\")
  endif()
")

set(man_page "${packaging_build_dir}/nimbrel.1")
set(completion "${packaging_build_dir}/nimbrel.bash")
add_custom_command(
  OUTPUT "${man_page}" "${completion}"
  COMMAND "${CMAKE_COMMAND}" "-DNIMBREL=$<TARGET_FILE:nimbrel>" "-DVERSION=${PROJECT_VERSION}"
          "-DMAN_PAGE=${man_page}" "-DCOMPLETION=${completion}"
          "-DSERVICE_NAME=${NIMBREL_SERVICE_BUNDLE_ID}"
          -P "${packaging_dir}/GenerateCommandDocs.cmake"
  DEPENDS nimbrel "${packaging_dir}/GenerateCommandDocs.cmake"
  COMMENT "Making the man page and the bash completion from nimbrel's usage texts"
  VERBATIM)
# Debian installs manual pages and change logs compressed, reproducibly (no
# name or time in the gzip header).
set(man_page_gz "${man_page}.gz")
set(changelog_gz "${packaging_build_dir}/changelog.gz")
add_custom_command(
  OUTPUT "${man_page_gz}"
  COMMAND gzip -9 -n -c "${man_page}" > "${man_page_gz}"
  DEPENDS "${man_page}"
  VERBATIM)
add_custom_command(
  OUTPUT "${changelog_gz}"
  COMMAND gzip -9 -n -c "${packaging_dir}/changelog" > "${changelog_gz}"
  DEPENDS "${packaging_dir}/changelog"
  VERBATIM)
add_custom_target(nimbrel_command_docs ALL
  DEPENDS "${man_page}" "${man_page_gz}" "${completion}" "${changelog_gz}")
install(FILES "${man_page_gz}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${changelog_gz}" "${packaging_dir}/copyright" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
install(FILES "${completion}" DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions"
        RENAME nimbrel)
install(FILES "${PROJECT_SOURCE_DIR}/README.md" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
install(DIRECTORY "${PROJECT_SOURCE_DIR}/docs/" DESTINATION "${CMAKE_INSTALL_DOCDIR}"
        FILES_MATCHING PATTERN "*.md" PATTERN "*.js")

# The Debian package: `cmake --build <dir> --target package`, or `make package`.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "nimbrel")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Nimbrel developers")
set(CPACK_PACKAGE_CONTACT "Nimbrel developers <dev@nimbrel.dev>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "launcher extension host and its command line")
# The extended description: lines of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
  "nimbrel runs launcher extensions (JavaScript packages) in a separate\nextension-host service, started on demand or by the systemd user manager\nthrough its socket unit.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The runtime dependencies are what dpkg-shlibdeps finds the programs load.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Copying to the desktop clipboard runs one of these (X11 or Wayland).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xclip | wl-clipboard")
# Debian ships stripped programs.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/package")
include(CPack)

# Last of the install rules: a user who cannot write to the build directory
# (a tree built by root, installed by its user into ~/.local) has every file
# installed by now, and only CMake's list of them, install_manifest.txt in
# the build directory, is left. Rather than fail on it, the install says so
# and ends here.
install(CODE "
  execute_process(COMMAND test -w \"${PROJECT_BINARY_DIR}\" RESULT_VARIABLE not_writable)
  if(not_writable)
    message(STATUS \"Installed. The list of installed files is not written: this user cannot \"
                   \"write to ${PROJECT_BINARY_DIR}/install_manifest.txt (the build belongs to \"
                   \"another user).\")
    return()
  endif()
")

# A sanitizer build is not packaged: its stripped programs lose the symbols the
# sanitizers' suppressions name, so the package test runs on plain builds only.
if(NIMBREL_BUILD_TESTS AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  # Slow: installs the whole tree and builds the package; label "packaging".
  add_test(NAME nimbrel_packaging
    COMMAND "${packaging_dir}/tests/packaging-test.sh" "${PROJECT_BINARY_DIR}"
            "${NIMBREL_SERVICE_BUNDLE_ID}")
  set_tests_properties(nimbrel_packaging PROPERTIES LABELS "packaging" TIMEOUT 600
    RUN_SERIAL TRUE)
endif()
