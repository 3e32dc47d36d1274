#ifndef HOST_MODEL_OBJECTARENA_H
#define HOST_MODEL_OBJECTARENA_H

#include <cstddef>
#include <vector>

class ARpObject;

/// Memory for one repository's objects: aligned 2 MB chunks filled in
/// creation order, backed by huge pages where the system allows, so that
/// objects made together sit together. Each chunk counts the objects living
/// in it plus one hold of the arena's own, and is given back when the count
/// reaches zero: an object kept through a handle beyond its repository stays
/// valid, and the rest of its chunk goes with the last such object. Under the
/// address sanitizer each object is a heap block of its own instead.
class ObjectArena {
public:
  ObjectArena() = default;
  ~ObjectArena();
  ObjectArena(const ObjectArena&) = delete;
  ObjectArena& operator=(const ObjectArena&) = delete;

  /// Room for one object of `size` bytes aligned to `align` (both at most a
  /// few hundred bytes), counted as living in its chunk. Throws
  /// std::bad_alloc when the system has no memory.
  void* Allocate(size_t size, size_t align);
  /// Ends the life of memory from Allocate whose object has been destroyed
  /// (or never constructed); safe from any thread.
  static void Free(const void* memory);
  /// Takes over the memory of `other`'s objects (which stays usable, empty).
  void Adopt(ObjectArena& other);

private:
  struct Chunk;
  std::vector<Chunk*> m_chunks;
  char* m_next = nullptr;
  char* m_end = nullptr;
};

#endif
