#ifndef PLATFORM_MESSAGEMAP_H
#define PLATFORM_MESSAGEMAP_H

// Message maps: which member handler of a window class answers which
// command (WM_COMMAND: BN_CLICKED, CBN_SELCHANGE, ...) or notification
// (WM_NOTIFY: LVN_ITEMCHANGED, TVN_SELCHANGED, NM_DBLCLK, ...) of which
// child control. A class's map is a static table of entries plus a pointer
// to its base class's map; dispatch looks in the most derived map first,
// then along the chain of base maps. No macros:
//
//   const MessageMap* CMyPage::GetMessageMap() const {
//     static const MessageMapEntry<CMyPage> entries[] = {
//         msg::Clicked(1503, &CMyPage::OnAll),
//         msg::Command(CBN_SELCHANGE, 1496, &CMyPage::OnModeChange),
//         msg::Notify(TVN_SELCHANGED, 1497, &CMyPage::OnTreeSelChanged),
//         msg::DoubleClick(1000, &CMyPage::OnListDoubleClick),
//         msg::ItemChanged(1000, &CMyPage::OnListChange),
//     };
//     static const MessageMap map(CWizPage::GetMessageMap(), entries);
//     return &map;
//   }
//
// `CWizPage::GetMessageMap()` is a qualified, hence non-virtual, call of the
// base class's own map. The table is `static const`, not constexpr: GCC
// does not convert a base class's handler pointer in a constant expression.
// Command handlers are `void ()`; notification handlers are
// `void (NMHDR*, LRESULT*)`, where the handler sets the result the sender
// reads. Handlers may be inherited or virtual. See docs/toolkit.md.

#include "platform/WinDefs.h"

#include <cstddef>
#include <span>
#include <type_traits>

class CWnd;

/// The key of one map entry: message (WM_COMMAND or WM_NOTIFY), code and
/// control ID.
struct MessageMapKey {
  UINT message = 0;
  UINT code = 0;
  int id = 0;
  friend constexpr bool operator==(const MessageMapKey&, const MessageMapKey&) = default;
};

/// One entry of the map of class T.
template <class T> struct MessageMapEntry {
  using Command = void (T::*)();
  using Notify = void (T::*)(NMHDR*, LRESULT*);

  MessageMapKey key;
  Command command = nullptr;
  Notify notify = nullptr;

  constexpr MessageMapEntry(MessageMapKey k, Command c, Notify n) : key(k), command(c), notify(n) {}
  /// An entry built for a base class's handler (helpers deduce the class
  /// that declares the handler) converts to an entry of the derived class.
  template <class B>
  requires(std::is_base_of_v<B, T> &&
           !std::is_same_v<B, T>) constexpr MessageMapEntry(const MessageMapEntry<B>& e)
      : key(e.key), command(e.command), notify(e.notify) {}
};

/// The helpers that build entries, in a namespace of their own so that they
/// never meet a window's member functions (OnCommand, OnNotify).
namespace msg {
/// A command entry: WM_COMMAND with notification `code` from control `id`.
template <class T> constexpr MessageMapEntry<T> Command(UINT code, int id, void (T::*handler)()) {
  return MessageMapEntry<T>({WM_COMMAND, code, id}, handler, nullptr);
}
/// BN_CLICKED from button `id`.
template <class T> constexpr MessageMapEntry<T> Clicked(int id, void (T::*handler)()) {
  return Command(BN_CLICKED, id, handler);
}
/// A notification entry: WM_NOTIFY with `code` from control `id`.
template <class T>
constexpr MessageMapEntry<T> Notify(UINT code, int id, void (T::*handler)(NMHDR*, LRESULT*)) {
  return MessageMapEntry<T>({WM_NOTIFY, code, id}, nullptr, handler);
}
/// LVN_ITEMCHANGED from list `id`; the NMHDR is the head of an NMLISTVIEW.
template <class T>
constexpr MessageMapEntry<T> ItemChanged(int id, void (T::*handler)(NMHDR*, LRESULT*)) {
  return Notify(LVN_ITEMCHANGED, id, handler);
}
/// NM_DBLCLK from control `id`; the handler sets the result.
template <class T>
constexpr MessageMapEntry<T> DoubleClick(int id, void (T::*handler)(NMHDR*, LRESULT*)) {
  return Notify(NM_DBLCLK, id, handler);
}
} // namespace msg

/// The map of one class: its entries and the map of its base class.
class MessageMap {
public:
  /// The empty map at the root of every chain (CWnd's).
  constexpr MessageMap() = default;
  /// A map with no entries of its own.
  constexpr explicit MessageMap(const MessageMap* base) : m_base(base) {}
  template <class T, std::size_t N>
  MessageMap(const MessageMap* base, const MessageMapEntry<T> (&entries)[N])
      : MessageMap(base, std::span<const MessageMapEntry<T>>(entries)) {}
  template <class T>
  MessageMap(const MessageMap* base, std::span<const MessageMapEntry<T>> entries)
      : m_base(base), m_entries(entries.data()), m_count(entries.size()),
        m_dispatch(&DispatchFor<T>), m_keyAt(&KeyFor<T>) {}

  const MessageMap* GetBaseMap() const { return m_base; }
  std::size_t GetEntryCount() const { return m_count; }
  MessageMapKey GetEntryKey(std::size_t index) const { return m_keyAt(m_entries, index); }

  /// Looks for `key` in this map only; calls the handler on `target` and
  /// returns true when found. `header` and `result` go to notification
  /// handlers. `target` must be of the class this map belongs to.
  bool DispatchHere(CWnd& target, const MessageMapKey& key, NMHDR* header, LRESULT* result) const {
    return m_count != 0 && m_dispatch(m_entries, m_count, target, key, header, result);
  }
  /// Looks along the chain, most derived first.
  bool Dispatch(CWnd& target, const MessageMapKey& key, NMHDR* header, LRESULT* result) const {
    for (const MessageMap* map = this; map; map = map->m_base)
      if (map->DispatchHere(target, key, header, result))
        return true;
    return false;
  }

private:
  using DispatchFn = bool (*)(const void*, std::size_t, CWnd&, const MessageMapKey&, NMHDR*,
                              LRESULT*);
  using KeyFn = MessageMapKey (*)(const void*, std::size_t);

  template <class T>
  static bool DispatchFor(const void* entries, std::size_t count, CWnd& target,
                          const MessageMapKey& key, NMHDR* header, LRESULT* result) {
    const auto* table = static_cast<const MessageMapEntry<T>*>(entries);
    for (std::size_t i = 0; i < count; ++i) {
      if (!(table[i].key == key))
        continue;
      T& self = static_cast<T&>(target);
      if (table[i].command) {
        (self.*table[i].command)();
      } else if (table[i].notify) {
        LRESULT ignored = 0;
        (self.*table[i].notify)(header, result ? result : &ignored);
      }
      return true;
    }
    return false;
  }
  template <class T> static MessageMapKey KeyFor(const void* entries, std::size_t index) {
    return static_cast<const MessageMapEntry<T>*>(entries)[index].key;
  }
  static MessageMapKey NoKey(const void*, std::size_t) { return {}; }

  const MessageMap* m_base = nullptr;
  const void* m_entries = nullptr;
  std::size_t m_count = 0;
  DispatchFn m_dispatch = nullptr;
  KeyFn m_keyAt = &NoKey;
};

#endif
