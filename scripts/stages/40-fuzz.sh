# A bounded fuzzing run of the render entry (about a minute); any finding fails the stage.
set -euo pipefail
./scripts/fuzz "${DS_FUZZ_SECONDS:-60}"
