// Everything the plug-in's description says, as our host holds it: the describe action's
// properties, and each context's clips and parameters with theirs, one property a line, in a
// fixed order. A host reads nothing else of the description, so two listings that match describe
// the plug-in alike to every host.
#pragma once

#include <string>

#include "tests/ofx/ofx_test_host.h"

namespace ds::test {

std::string ofxDescriptionListing(const OfxHost& host);

}  // namespace ds::test
