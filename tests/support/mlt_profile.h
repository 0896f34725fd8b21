// The MLT profile the tests render with, written by scripts/mlt-profile, which the demo and the
// benchmarks use too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace ds::test {

enum class MltProfileForm { File, XmlElement };

// The profile's text for frames of `width` x `height`; throws std::runtime_error when the
// script fails.
std::string mltProfile(int32_t width, int32_t height, const std::string& description,
                       MltProfileForm form = MltProfileForm::File);

// Writes it as a profile file (melt -profile `path`).
void writeMltProfile(const std::filesystem::path& path, int32_t width, int32_t height,
                     const std::string& description);

}  // namespace ds::test
