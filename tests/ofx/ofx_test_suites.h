// What the files of our OpenFX host share and the tests do not use: the suites it hands the
// plug-in (one file each, or two to a file), the image memory of the image effect suite, the
// count of memory lent, the recorded messages, and the property names only the host sets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ofx/ofx_api.h"
#include "tests/ofx/ofx_test_host.h"

namespace ds::test::ofx_host {

using ofx::Status;

[[noreturn]] void fail(const std::string& what);

// Names the host sets that the plug-in's declarations do not carry.
inline constexpr char PropTypeName[] = "OfxPropType";
inline constexpr char ParamPropTypeName[] = "OfxParamPropType";
inline constexpr char HostPropIsBackground[] = "OfxImageEffectHostPropIsBackground";

extern const ofx::PropertySuiteV1 PropertySuite;        // ofx_test_properties.cpp
extern const ofx::ParameterSuiteV1 ParameterSuite;      // ofx_test_parameters.cpp
extern const ofx::ImageEffectSuiteV1 ImageEffectSuite;  // ofx_test_clips.cpp
extern const ofx::MemorySuiteV1 MemorySuite;            // ofx_test_memory_threads.cpp
extern const ofx::MultiThreadSuiteV1 MultiThreadSuite;  // ofx_test_memory_threads.cpp
extern const ofx::MessageSuiteV1 MessageSuite;          // ofx_test_messages.cpp

// The image effect suite's image memory, counted with the memory suite's blocks.
Status imageMemoryAlloc(ofx::ImageEffectHandle, size_t bytes, ofx::ImageMemoryHandle* memory);
Status imageMemoryFree(ofx::ImageMemoryHandle memory);
Status imageMemoryLock(ofx::ImageMemoryHandle memory, void** data);
Status imageMemoryUnlock(ofx::ImageMemoryHandle memory);
// Memory suite blocks and image memory not yet freed.
int64_t memoryBlocksHeld();

// The messages sent through the message suite, oldest first.
std::vector<OfxMessage> recordedMessages();
void clearRecordedMessages();

}  // namespace ds::test::ofx_host
