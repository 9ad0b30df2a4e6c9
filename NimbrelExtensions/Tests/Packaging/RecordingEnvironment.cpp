/*
 * Registers the recording environment during static initialization, before `RUN_ALL_TESTS` can
 * run; googletest takes ownership of the object.
 */
#include "NimbrelExtensions/Tests/Packaging/PackagingTestSupport.h"

namespace {

const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new nimbrel::packaging_test::RecordingEnvironment);

}  // namespace
