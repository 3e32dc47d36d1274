#include "host/model/ObjectArena.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace {

constexpr size_t kChunkSize = size_t(2) << 20;

} // namespace

#if defined(__SANITIZE_ADDRESS__)

// Under the address sanitizer each object is a heap block of its own, so that
// a use after free of a repository object is reported.
namespace {
constexpr std::align_val_t kSanitizedAlign{64};
}

struct ObjectArena::Chunk {};

ObjectArena::~ObjectArena() = default;

void* ObjectArena::Allocate(size_t size, size_t) {
  return ::operator new(size, kSanitizedAlign);
}

void ObjectArena::Adopt(ObjectArena&) {}

void ObjectArena::Free(const void* memory) {
  ::operator delete(const_cast<void*>(memory), kSanitizedAlign);
}

#else

struct ObjectArena::Chunk {
  std::atomic<size_t> m_live{1}; // objects, plus the arena's hold
};

ObjectArena::~ObjectArena() {
  for (Chunk* chunk : m_chunks)
    Free(chunk + 1);
}

void* ObjectArena::Allocate(size_t size, size_t align) {
  auto aligned = [align](char* p) {
    const auto at = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<char*>((at + align - 1) / align * align);
  };
  char* at = m_next ? aligned(m_next) : nullptr;
  if (!at || at + size > m_end) {
    m_chunks.reserve(m_chunks.size() + 1);
    // Map twice the size and keep the aligned half, so that a chunk is found
    // from any address in it and can be backed by one huge page.
    void* raw =
        ::mmap(nullptr, 2 * kChunkSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
      throw std::bad_alloc();
    char* start = static_cast<char*>(raw);
    char* base = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(start) + kChunkSize - 1) /
                                         kChunkSize * kChunkSize);
    if (base > start)
      ::munmap(start, static_cast<size_t>(base - start));
    if (base + kChunkSize < start + 2 * kChunkSize)
      ::munmap(base + kChunkSize, static_cast<size_t>(start + 2 * kChunkSize - base - kChunkSize));
    ::madvise(base, kChunkSize, MADV_HUGEPAGE);
    Chunk* chunk = new (base) Chunk();
    m_chunks.push_back(chunk);
    m_next = reinterpret_cast<char*>(chunk + 1);
    m_end = base + kChunkSize;
    at = aligned(m_next);
  }
  m_next = at + size;
  m_chunks.back()->m_live.fetch_add(1, std::memory_order_relaxed);
  return at;
}

void ObjectArena::Adopt(ObjectArena& other) {
  // This arena goes on filling its own chunk; the other's chunks are only
  // held until their objects are gone. The chunk being filled stays last.
  const auto at = m_chunks.empty() ? m_chunks.end() : m_chunks.end() - 1;
  m_chunks.insert(at, other.m_chunks.begin(), other.m_chunks.end());
  other.m_chunks.clear();
  other.m_next = other.m_end = nullptr;
}

void ObjectArena::Free(const void* memory) {
  // The chunk header is the chunk's first bytes; memory handed out always
  // lies after it.
  auto* chunk = reinterpret_cast<Chunk*>(reinterpret_cast<uintptr_t>(memory) & ~(kChunkSize - 1));
  if (chunk->m_live.fetch_sub(1, std::memory_order_acq_rel) != 1)
    return;
  chunk->~Chunk();
  ::munmap(chunk, kChunkSize);
}

#endif
