#include "burner/engine/packet_memory.h"

#include <sys/mman.h>

#include <new>

namespace sorvin::burner {
namespace {
constexpr std::size_t kHugePageBytes = 2u << 20;  // x86-64 and arm64 transparent huge pages
}

PacketMemory::PacketMemory(std::size_t buffers, std::size_t buffer_bytes) : buffer_bytes_(buffer_bytes) {
  // One huge page more than needed, so the buffers can start at a huge-page boundary. MAP_NORESERVE: the
  // mapping of the largest queue is 625 MiB, of which a burn uses what its cache size asks for.
  mapping_bytes_ = buffers * buffer_bytes + kHugePageBytes;
  void* mapping = ::mmap(nullptr, mapping_bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                         -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  mapping_ = static_cast<std::uint8_t*>(mapping);
  const auto address = reinterpret_cast<std::uintptr_t>(mapping_);
  base_ = mapping_ + (kHugePageBytes - address % kHugePageBytes) % kHugePageBytes;
  // Only advice: without transparent huge pages the buffers take ordinary pages.
  ::madvise(base_, buffers * buffer_bytes, MADV_HUGEPAGE);
}

PacketMemory::~PacketMemory() {
  if (mapping_) ::munmap(mapping_, mapping_bytes_);
}

}  // namespace sorvin::burner
