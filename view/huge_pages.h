// Room for the run's largest arrays, its turns and their stories, in huge
// pages where the kernel gives them: half a million turns in pages of
// 4 KiB are some 70,000 faults, each page cleared and mapped on its own,
// a fifth of a replay's time. Where the kernel gives none (or is told
// never to) the pages are the usual ones; arrays of a few MiB, and all of
// them under AddressSanitizer, which watches only its own, take the usual
// allocator.
#ifndef VIEW_HUGE_PAGES_H_
#define VIEW_HUGE_PAGES_H_

#include <sys/mman.h>

#include <cstddef>
#include <memory>
#include <new>

template <typename T>
struct HugePages {
  using value_type = T;
  HugePages() = default;
  template <typename U>
  explicit HugePages(const HugePages<U>& /*other*/) {}

  // Whole huge pages of 2 MiB, amd64's and arm64's with 4-KiB pages; on a
  // port whose size differs, the kernel rounds as it needs.
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  static bool Huge(std::size_t n) {
#if defined(__SANITIZE_ADDRESS__)
    static_cast<void>(n);
    return false;
#else
    return n >= 2 * kHugePage / sizeof(T);
#endif
  }
  static std::size_t Bytes(std::size_t n) {
    return (n * sizeof(T) + kHugePage - 1) / kHugePage * kHugePage;
  }
  T* allocate(std::size_t n) {
    if (!Huge(n)) return std::allocator<T>().allocate(n);
    if (n > static_cast<std::size_t>(-1) / sizeof(T) / 2) {
      throw std::bad_alloc();
    }
    void* room = mmap(nullptr, Bytes(n), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room == MAP_FAILED) throw std::bad_alloc();
    // Only advice: without it the room is the same, in small pages.
    madvise(room, Bytes(n), MADV_HUGEPAGE);
    return static_cast<T*>(room);
  }
  void deallocate(T* room, std::size_t n) {
    if (!Huge(n)) {
      std::allocator<T>().deallocate(room, n);
      return;
    }
    munmap(room, Bytes(n));
  }
  template <typename U>
  bool operator==(const HugePages<U>& /*other*/) const {
    return true;
  }
};

#endif  // VIEW_HUGE_PAGES_H_
