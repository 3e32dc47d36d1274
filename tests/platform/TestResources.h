#ifndef TESTS_PLATFORM_TESTRESOURCES_H
#define TESTS_PLATFORM_TESTRESOURCES_H

#include "platform/CWnd.h"
#include "platform/WinDefs.h"

#include <functional>
#include <vector>

// The tests' own resource module: a page-like dialog and a message dialog.
namespace testres {

inline constexpr unsigned kPage = 9001;    ///< list, check box, buttons, combo, tree, edit, caption
inline constexpr unsigned kMessage = 9002; ///< read-only edit and OK
inline constexpr unsigned kChild = 9003;   ///< a child page: list 1000 and button 1503

inline constexpr int kList = 1000;
inline constexpr int kCheck = 1167;
inline constexpr int kAll = 1503;
inline constexpr int kNone = 1504;
inline constexpr int kInfo = 1001;
inline constexpr int kCombo = 1496;
inline constexpr int kTree = 1497;
inline constexpr int kCaption = 1498;
inline constexpr int kEdit = 1200;
inline constexpr int kNext = 12324;
inline constexpr int kMessageText = 1201;

/// Installs the tests' resource module (call in SetUp).
void Install();

} // namespace testres

/// One notification a parent received.
struct Received {
  UINT message = 0; ///< WM_COMMAND or WM_NOTIFY
  UINT code = 0;
  int id = 0;
  int item = -1;               ///< NMLISTVIEW::iItem
  UINT oldState = 0;           ///< NMLISTVIEW::uOldState
  UINT newState = 0;           ///< NMLISTVIEW::uNewState
  UINT changed = 0;            ///< NMLISTVIEW::uChanged
  LPARAM lParam = 0;           ///< NMLISTVIEW::lParam
  HTREEITEM oldItem = nullptr; ///< NMTREEVIEW::itemOld.hItem
  HTREEITEM newItem = nullptr; ///< NMTREEVIEW::itemNew.hItem
  UINT action = 0;             ///< NMTREEVIEW::action
  int depth = 0;               ///< nesting depth of the delivery (1: outermost)
};

/// A parent window that records every WM_COMMAND and WM_NOTIFY it gets,
/// runs `react` for each, and answers WM_NOTIFY with `result`.
class RecordingParent : public CWnd {
public:
  RecordingParent() { CreateEx(nullptr, 1, u"parent", CRect{0, 0, 400, 300}, WS_VISIBLE); }
  std::vector<Received> received;
  std::function<void(const Received&)> react;
  LRESULT result = 0;

  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* out) override;
  std::vector<Received> OfCode(UINT code) const;

private:
  int m_depth = 0;
};

#endif
