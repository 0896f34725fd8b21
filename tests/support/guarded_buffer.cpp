#include "tests/support/guarded_buffer.h"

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

}  // namespace

GuardedBuffer::GuardedBuffer(size_t size, Placement placement) : size_(size) {
  const size_t page = pageSize();
  const size_t dataPages = (size + page - 1) / page;
  mappingSize_ = (dataPages + 2) * page;
#if defined(_WIN32)
  mapping_ = VirtualAlloc(nullptr, mappingSize_, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
  if (mapping_ == nullptr) fail("VirtualAlloc failed");
  DWORD previous;
  if (dataPages > 0 &&
      !VirtualProtect(static_cast<uint8_t*>(mapping_) + page, dataPages * page, PAGE_READWRITE,
                      &previous)) {
    fail("VirtualProtect failed");
  }
#else
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#if defined(MAP_32BIT)
  flags |= MAP_32BIT;
#endif
  mapping_ = mmap(nullptr, mappingSize_, PROT_NONE, flags, -1, 0);
  if (mapping_ == MAP_FAILED) fail("mmap failed");
  if (dataPages > 0 &&
      mprotect(static_cast<uint8_t*>(mapping_) + page, dataPages * page, PROT_READ | PROT_WRITE) != 0) {
    fail("mprotect failed");
  }
#endif
  uint8_t* firstDataPage = static_cast<uint8_t*>(mapping_) + page;
  data_ = placement == Placement::FlushStart ? firstDataPage
                                              : firstDataPage + dataPages * page - size;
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
