#ifndef HOST_MODEL_ACEDITORAPP_H
#define HOST_MODEL_ACEDITORAPP_H

#include <bitset>
#include <memory>

/// The application's option flags, numbered from 0.
class FlagContainer {
public:
  static constexpr unsigned kCount = 64;
  bool IsFlagOn(unsigned flag) const { return flag < kCount && m_flags.test(flag); }
  void SetFlag(unsigned flag, bool on) {
    if (flag < kCount)
      m_flags.set(flag, on);
  }

private:
  std::bitset<kCount> m_flags;
};

/// Option flags the host defines.
namespace AppFlag {
/// Hide the logical table sources that cannot take a replacement.
inline constexpr unsigned HideUnusableSources = 23;
} // namespace AppFlag

/// The host application object: holds the option flags.
class ACEditorApp {
public:
  /// A copy of the current flags.
  std::unique_ptr<FlagContainer> GetFlagContainer() const {
    return std::make_unique<FlagContainer>(m_flags);
  }
  FlagContainer& Flags() { return m_flags; }

private:
  FlagContainer m_flags;
};

#endif
