#ifndef HOST_MODEL_CHANGELISTENER_H
#define HOST_MODEL_CHANGELISTENER_H

class ARpObject;

/// Sees the model's edits as they happen, so that a host application can
/// record what a run changed whatever drove it. The editing operations tell
/// the listener of the calling thread about an object just before they change
/// it (after their own checks, so a refused call tells nothing), and about a
/// definition just made. Install a listener only around the edits to watch:
/// a loader on the same thread would be heard too.
class ChangeListener {
public:
  enum class Change {
    SourceDefinition, ///< a source's definition is about to be set
    DataType,         ///< a definition's data type expression is about to be set
    Binding,          ///< a definition is about to be bound to a column (or unbound)
    Created,          ///< a definition was just made (ACRepository::CreateObject)
  };

  virtual ~ChangeListener() = default;
  virtual void OnChange(ARpObject& object, Change change) = 0;

  /// Tells the calling thread's listener, when one is installed.
  static void Notify(ARpObject& object, Change change);
};

/// Installs a listener on the calling thread for a scope and puts the previous
/// one back.
class ScopedChangeListener {
public:
  explicit ScopedChangeListener(ChangeListener& listener);
  ~ScopedChangeListener();
  ScopedChangeListener(const ScopedChangeListener&) = delete;
  ScopedChangeListener& operator=(const ScopedChangeListener&) = delete;

private:
  ChangeListener* m_previous;
};

#endif
