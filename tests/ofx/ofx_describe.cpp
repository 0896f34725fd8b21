// Prints the plug-in's description as our host reads it (ofx_description_listing.h), for
// comparing two builds by hand; the bundle is found on OFX_PLUGIN_PATH, or the built one.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "tests/ofx/ofx_description_listing.h"

int main() {
  try {
    if (std::getenv("OFX_PLUGIN_PATH") == nullptr) ds::test::useTheBuiltBundle();
    std::fputs(ds::test::ofxDescriptionListing(ds::test::OfxHost::get()).c_str(), stdout);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ds_ofx_describe: %s\n", error.what());
    return 1;
  }
}
