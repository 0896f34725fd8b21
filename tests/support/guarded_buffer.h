// Test memory fenced by inaccessible pages: any access past either end of the buffer faults.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ds::test {

class GuardedBuffer {
 public:
  enum class Placement {
    FlushEnd,    // the last byte touches the trailing guard page
    FlushStart,  // the first byte touches the leading guard page
  };

  explicit GuardedBuffer(size_t size, Placement placement = Placement::FlushEnd);
  ~GuardedBuffer();
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

  // The host's records carry 32-bit pointers; natively the buffers are mapped low enough that
  // their addresses survive that. Under 32-bit Windows every address does.
  uint32_t address32() const;

 private:
  void* mapping_ = nullptr;
  size_t mappingSize_ = 0;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace ds::test
