// The environment every test executable fixes before anything runs, so that no test picks up the
// machine's platform plugin, locale or configuration places.
#pragma once

namespace testsupport {

void fixTestEnvironment();

} // namespace testsupport
