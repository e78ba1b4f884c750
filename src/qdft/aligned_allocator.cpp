#include "qdft/aligned_allocator.hpp"

#include <sys/mman.h>

namespace corvanite::qdft {

void advise_huge_pages(void* p, std::size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
    // A refusal (no transparent huge pages) leaves small pages.
    (void)::madvise(p, bytes, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

}  // namespace corvanite::qdft
