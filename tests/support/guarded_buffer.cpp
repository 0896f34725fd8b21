/*
 * Maps memory with no access at all, then opens only the data pages, so that the pages left closed
 * act as fences. Both constructors reduce their request to rows, bytes and pages for map(), which
 * lays out the pages and places data() against one fence. A buffer fenced as a whole is a single
 * row there, and its constructor sets the pitch again afterwards. Failures abort.
 */
#include "tests/support/guarded_buffer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace ds::test {
namespace {

size_t pageSize() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "GuardedBuffer: %s\n", what);
  std::abort();
}

// Rounds up: with 4096-byte pages, 4097 bytes take 2 pages and 0 bytes take none.
size_t pagesFor(size_t bytes, size_t page) { return (bytes + page - 1) / page; }

}  // namespace

GuardedBuffer::GuardedBuffer(size_t size, Placement placement) : placement_(placement) {
  // A size of 0 gets two guard pages and no data page, so any access at data() faults.
  map(1, size, pagesFor(size, pageSize()));
  pitch_ = size;
}

GuardedBuffer::GuardedBuffer(const Rows& rows, Placement placement) : placement_(placement) {
  if (!rows.fenceEach) {
    // The last row has no padding after it: 3 rows of 10 bytes at a pitch of 16 take 42 bytes.
    const size_t size = rows.count == 0 ? 0 : rows.pitch * (rows.count - 1) + rows.bytes;
    map(1, size, pagesFor(size, pageSize()));
    pitch_ = rows.pitch;
    return;
  }
  // At least one page per row, so that an empty row still has a fence of its own.
  const size_t page = pageSize();
  // map() subtracts one from the row count, so a picture without rows is mapped as one empty row.
  map(std::max<size_t>(1, rows.count), rows.count == 0 ? 0 : rows.bytes,
      std::max<size_t>(1, pagesFor(rows.bytes, page)));
}

// A leading guard page, then for each row its data pages and a guard page; data() is row 0.
void GuardedBuffer::map(size_t rowCount, size_t rowBytes, size_t rowPages) {
  const size_t page = pageSize();
  rowCount_ = rowCount;
  rowPagesBytes_ = rowPages * page;
  mappingSize_ = page + rowCount * (rowPagesBytes_ + page);
  pitch_ = rowPagesBytes_ + page;
  // With 4096-byte pages, 3 fenced rows of 100 bytes have a pitch of 8192 and a size of 16484.
  size_ = pitch_ * (rowCount - 1) + rowBytes;
#if defined(_WIN32)
  mapping_ = VirtualAlloc(nullptr, mappingSize_, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
  if (mapping_ == nullptr) fail("VirtualAlloc failed");
#else
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#if defined(MAP_32BIT)
  // Keeps the mapping in the low 2 GiB, where address32() can express it.
  flags |= MAP_32BIT;
#endif
  mapping_ = mmap(nullptr, mappingSize_, PROT_NONE, flags, -1, 0);
  if (mapping_ == MAP_FAILED) fail("mmap failed");
#endif
  uint8_t* const firstRowPages = static_cast<uint8_t*>(mapping_) + page;
  // With FlushEnd a 100-byte row starts 3996 bytes into its 4096-byte page, so data() need not be
  // aligned.
  data_ = placement_ == Placement::FlushStart ? firstRowPages
                                              : firstRowPages + rowPagesBytes_ - rowBytes;
  protectRows(true);
}

void GuardedBuffer::protectRows(bool writable) {
  if (rowPagesBytes_ == 0) return;
  const size_t page = pageSize();
  for (size_t row = 0; row < rowCount_; ++row) {
    uint8_t* const rowPages =
        static_cast<uint8_t*>(mapping_) + page + row * (rowPagesBytes_ + page);
#if defined(_WIN32)
    DWORD previous;
    if (!VirtualProtect(rowPages, rowPagesBytes_, writable ? PAGE_READWRITE : PAGE_READONLY,
                        &previous)) {
      fail("VirtualProtect failed");
    }
#else
    if (mprotect(rowPages, rowPagesBytes_, writable ? PROT_READ | PROT_WRITE : PROT_READ) != 0) {
      fail("mprotect failed");
    }
#endif
  }
}

void GuardedBuffer::makeReadOnly() { protectRows(false); }

std::vector<GuardedBuffer::Span> GuardedBuffer::spans() const {
  std::vector<Span> spans;
  if (size_ == 0) return spans;
  if (rowCount_ == 1) return {Span{0, size_}};
  // Undoes the sum in map() to recover the bytes of one row.
  const size_t rowBytes = size_ - pitch_ * (rowCount_ - 1);
  // The padding on the unfenced side of each row shares the row's pages.
  const size_t padding = rowPagesBytes_ - rowBytes;
  for (size_t row = 0; row < rowCount_; ++row) {
    const size_t start = row * pitch_;
    if (placement_ == Placement::FlushEnd) {
      // Padding lies before the row here, and row 0's falls before data(), so it is left out. For
      // rows of 100 bytes, row 1 starts at 8192 and its span at 4196, 4096 bytes long.
      const size_t first = row == 0 ? 0 : start - padding;
      spans.push_back({first, start + rowBytes - first});
    } else {
      // Padding follows the row; the last row's lies beyond size_ and is cut off.
      spans.push_back({start, std::min(size_, start + rowPagesBytes_) - start});
    }
  }
  return spans;
}

GuardedBuffer::~GuardedBuffer() {
#if defined(_WIN32)
  VirtualFree(mapping_, 0, MEM_RELEASE);
#else
  munmap(mapping_, mappingSize_);
#endif
}

uint32_t GuardedBuffer::address32() const {
  const auto address = reinterpret_cast<uintptr_t>(data_);
  if (address > UINT32_MAX) fail("buffer mapped above 4 GiB");
  return static_cast<uint32_t>(address);
}

}  // namespace ds::test
