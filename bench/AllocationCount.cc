// A counting allocator for the main-road benchmark, loaded ahead of the C++
// library into the measured process:
//
//   LD_PRELOAD=libkelo_alloccount.so chainrunner -c job.fcl
//
// It replaces every form of the global operator new and delete by one that
// goes to malloc / aligned_alloc and free, and counts on each thread the
// calls of operator new (every form) and the bytes they asked for.  The
// counts belong to the calling thread, so a thread reads its own work
// without the other threads' (the driver's replay, the framework thread):
//
//   kelo_thread_allocations()       operator new calls on this thread
//   kelo_thread_allocated_bytes()   the bytes they asked for
//
// A service finds the two by name (dlsym with RTLD_DEFAULT); without this
// library in the process they are absent and nothing is counted.  Blocks
// taken with malloc directly are not counted.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

  thread_local std::uint64_t tAllocations = 0;
  thread_local std::uint64_t tBytes = 0;

  void* plainNew(std::size_t size)
  {
    ++tAllocations;
    tBytes += size;
    return std::malloc(size == 0 ? 1 : size);
  }

  void* alignedNew(std::size_t size, std::align_val_t align)
  {
    ++tAllocations;
    tBytes += size;
    std::size_t const a = std::size_t(align) < sizeof(void*) ? sizeof(void*) : std::size_t(align);
    // aligned_alloc wants a multiple of the alignment.
    std::size_t const rounded = (size + a - 1) / a * a;
    return std::aligned_alloc(a, rounded == 0 ? a : rounded);
  }

  void* orThrow(void* p)
  {
    if (p == nullptr) throw std::bad_alloc{};
    return p;
  }

} // namespace

extern "C" {
  __attribute__((visibility("default"))) std::uint64_t kelo_thread_allocations() noexcept { return tAllocations; }
  __attribute__((visibility("default"))) std::uint64_t kelo_thread_allocated_bytes() noexcept { return tBytes; }
}

void* operator new(std::size_t size) { return orThrow(plainNew(size)); }
void* operator new[](std::size_t size) { return orThrow(plainNew(size)); }
void* operator new(std::size_t size, std::nothrow_t const&) noexcept { return plainNew(size); }
void* operator new[](std::size_t size, std::nothrow_t const&) noexcept { return plainNew(size); }
void* operator new(std::size_t size, std::align_val_t align) { return orThrow(alignedNew(size, align)); }
void* operator new[](std::size_t size, std::align_val_t align) { return orThrow(alignedNew(size, align)); }
void* operator new(std::size_t size, std::align_val_t align, std::nothrow_t const&) noexcept
{
  return alignedNew(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, std::nothrow_t const&) noexcept
{
  return alignedNew(size, align);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::nothrow_t const&) noexcept { std::free(p); }
void operator delete[](void* p, std::nothrow_t const&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, std::nothrow_t const&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, std::nothrow_t const&) noexcept { std::free(p); }
