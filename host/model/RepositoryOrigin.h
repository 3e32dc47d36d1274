#ifndef HOST_MODEL_REPOSITORYORIGIN_H
#define HOST_MODEL_REPOSITORYORIGIN_H

/// What a repository remembers of where it was read from, for the layer that
/// read it (a file's layout, for a save that copies what did not change).
class RepositoryOrigin {
public:
  virtual ~RepositoryOrigin() = default;
};

#endif
