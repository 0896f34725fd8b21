// Test memory fenced by inaccessible pages: any access past either end of the buffer faults, or,
// for a picture fenced row by row, any access past the fenced end of any row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ds::test {

class GuardedBuffer {
 public:
  enum class Placement {
    FlushEnd,    // the last byte touches the trailing guard page
    FlushStart,  // the first byte touches the leading guard page
  };

  // A picture: `count` rows of `bytes` bytes each. Fenced as a whole, the rows lie `pitch` bytes
  // apart and only the picture's first or last byte touches a guard page. Fenced row by row,
  // every row has pages of its own with a guard page after them and the buffer picks the pitch
  // (a whole number of pages); with FlushEnd each row's last byte touches the page after it, with
  // FlushStart each row's first byte the page before it.
  struct Rows {
    size_t count = 0;
    size_t bytes = 0;
    size_t pitch = 0;  // only when fenced as a whole
    bool fenceEach = false;
  };

  // Accessible bytes of the buffer, as offsets from data().
  struct Span {
    size_t offset = 0;
    size_t bytes = 0;
  };

  explicit GuardedBuffer(size_t size, Placement placement = Placement::FlushEnd);
  GuardedBuffer(const Rows& rows, Placement placement);
  ~GuardedBuffer();
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  uint8_t* data() const { return data_; }
  // Bytes from data() to the last row's last byte; with rows fenced one by one, not all of them
  // are accessible (see spans()).
  size_t size() const { return size_; }
  // Bytes from one row to the next (size() for a plain buffer, one row).
  size_t pitch() const { return pitch_; }
  // The accessible parts of [data(), data() + size()), in address order: the whole of it unless
  // rows are fenced one by one, then one span per row, its padding on the unfenced side included.
  std::vector<Span> spans() const;

  // From now on a write to the buffer faults too, as a read beyond it does.
  void makeReadOnly();

  // The host's records carry 32-bit pointers; natively the buffers are mapped low enough that
  // their addresses survive that. Under 32-bit Windows every address does.
  uint32_t address32() const;

 private:
  void map(size_t rowCount, size_t rowBytes, size_t rowPages);
  void protectRows(bool writable);

  void* mapping_ = nullptr;
  size_t mappingSize_ = 0;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pitch_ = 0;
  size_t rowCount_ = 1;
  size_t rowPagesBytes_ = 0;  // accessible bytes of each fenced row's pages
  Placement placement_ = Placement::FlushEnd;
};

}  // namespace ds::test
