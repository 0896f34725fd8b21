# A bounded fuzzing run (about a minute in all, shared by the render entry's fuzzer, the frei0r
# plug-in's and the OpenFX door's); any finding fails the stage.
set -euo pipefail
./scripts/fuzz "${DS_FUZZ_SECONDS:-60}"
