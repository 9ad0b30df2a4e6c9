# A bundle is a directory holding an executable, its Info.json and its
# resources. The host bundle is <build>/Nimbrel.bundle; the service bundle is
# nested inside it, so the host finds the service beside its own executable.
set(NIMBREL_HOST_BUNDLE_DIR "${PROJECT_BINARY_DIR}/Nimbrel.bundle")
set(NIMBREL_SERVICE_BUNDLE_DIR "${NIMBREL_HOST_BUNDLE_DIR}/ExtensionHost.bundle")

# nimbrel_bundle_executable(<target> BUNDLE_DIR <dir> IDENTIFIER <id> NAME <name>)
#   Places the executable in its bundle directory and writes Info.json there;
#   a link in <build>/bin makes it easy to start by hand.
function(nimbrel_bundle_executable target)
  cmake_parse_arguments(ARG "" "BUNDLE_DIR;IDENTIFIER;NAME" "" ${ARGN})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${ARG_BUNDLE_DIR}")
  set(BUNDLE_IDENTIFIER "${ARG_IDENTIFIER}")
  set(BUNDLE_NAME "${ARG_NAME}")
  set(BUNDLE_EXECUTABLE "${target}")
  set(BUNDLE_VERSION "${PROJECT_VERSION}")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/Info.json.in" "${ARG_BUNDLE_DIR}/Info.json" @ONLY)
  file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/bin")
  file(RELATIVE_PATH rel "${PROJECT_BINARY_DIR}/bin" "${ARG_BUNDLE_DIR}/${target}")
  file(CREATE_LINK "${rel}" "${PROJECT_BINARY_DIR}/bin/${target}" SYMBOLIC)
endfunction()
