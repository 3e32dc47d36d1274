#ifndef PLATFORM_LAYOUT_H
#define PLATFORM_LAYOUT_H

// The layout kit: places a page's controls relative to the page and to each
// other, and places them again whenever the page is resized.
//
// A layout (SECLNRelative) stands for the page's client area and holds one
// node (SECLayoutNodeWnd) per control it places. A node keeps the control's
// rectangle from the template and the constraints set on it; RecalcLayout
// computes every node's rectangle from the page's current size and moves the
// windows. All distances are pixels; x grows to the right, y downwards.
//
// Vocabulary. References name a place or a length on the page (the layout
// itself) or on another node:
//
//   n.Left(d), n.Top(d), n.Right(d), n.Bottom(d)  that edge of n, moved by d
//                                                 (d > 0: right or down)
//   n.Width(f, d), n.Height(f, d)                 f times n's width or height,
//                                                 rounded down, plus d
//
// Constraints on a node, one per edge or extent; setting one again replaces
// it:
//
//   SetEdge(edge, ref)        "edge on ref": the edge goes to ref; the
//                             opposite edge keeps its place (the control
//                             stretches or shrinks)
//   MoveEdge(edge, ref)       "moved so that its edge lies on ref": the
//                             control moves and keeps its size
//   SetSize(extent, length)   "width/height is length"; together with an
//                             edge the other edge follows from it; alone the
//                             left or top edge keeps its place
//
// Whatever is not constrained keeps its place from the template. An edge
// follows an edge of its own axis only (left/right, top/bottom). An axis
// takes at most two constraints: both edges (then neither may be a move),
// or one edge and the size. Sizes never come out negative: a control
// squeezed beyond nothing gets width or height 0 at its left or top edge.
//
// Example, a list under a text that takes the page's width and all of the
// height the page gains, with an OK button in the bottom-right corner:
//
//   auto& ok = layout->Node(IDOK);
//   ok.MoveEdge(LayoutEdge::Right, layout->Right(-8))
//       .MoveEdge(LayoutEdge::Bottom, layout->Bottom(-8));
//   layout->Node(IDC_LIST)
//       .SetEdge(LayoutEdge::Right, layout->Right())
//       .SetEdge(LayoutEdge::Bottom, ok.Top(-6));
//   layout->Node(IDC_TEXT).SetSize(LayoutExtent::Width, layout->Width(1.0, -16));

#include "platform/Geometry.h"

#include <memory>
#include <optional>
#include <vector>

class CWnd;
class SECLNRelative;

enum class LayoutEdge { Left, Top, Right, Bottom };
enum class LayoutExtent { Width, Height };

class SECLayoutNode;

/// A place: an edge of a node or of the page, moved by an offset.
struct SECLayoutEdgeRef {
  const SECLayoutNode* node = nullptr;
  LayoutEdge edge = LayoutEdge::Left;
  int offset = 0;
};

/// A length: a fraction of a node's or the page's width or height, plus an
/// offset.
struct SECLayoutExtentRef {
  const SECLayoutNode* node = nullptr;
  LayoutExtent extent = LayoutExtent::Width;
  double fraction = 1.0;
  int offset = 0;
};

/// Something with a rectangle that constraints can refer to: the page (a
/// layout) or one of its controls (a node).
class SECLayoutNode {
public:
  SECLayoutNode(const SECLayoutNode&) = delete;
  SECLayoutNode& operator=(const SECLayoutNode&) = delete;
  virtual ~SECLayoutNode() = default;

  /// The rectangle of the last RecalcLayout (before it: the template's), in
  /// the page's client coordinates.
  const CRect& GetRect() const { return m_rect; }

  SECLayoutEdgeRef Left(int offset = 0) const { return {this, LayoutEdge::Left, offset}; }
  SECLayoutEdgeRef Top(int offset = 0) const { return {this, LayoutEdge::Top, offset}; }
  SECLayoutEdgeRef Right(int offset = 0) const { return {this, LayoutEdge::Right, offset}; }
  SECLayoutEdgeRef Bottom(int offset = 0) const { return {this, LayoutEdge::Bottom, offset}; }
  SECLayoutExtentRef Width(double fraction = 1.0, int offset = 0) const {
    return {this, LayoutExtent::Width, fraction, offset};
  }
  SECLayoutExtentRef Height(double fraction = 1.0, int offset = 0) const {
    return {this, LayoutExtent::Height, fraction, offset};
  }

protected:
  explicit SECLayoutNode(const CRect& rect) : m_rect(rect) {}
  CRect m_rect;
};

/// The node of one control: its template rectangle and its constraints.
class SECLayoutNodeWnd : public SECLayoutNode {
public:
  /// A node for `window`, whose current rectangle counts as its template
  /// place. RecalcLayout moves the window.
  explicit SECLayoutNodeWnd(CWnd* window);
  /// A node without a window, for control `id` at `templateRect` (layouts
  /// computed from a dialog template alone).
  SECLayoutNodeWnd(int id, const CRect& templateRect);

  int GetID() const { return m_id; }
  /// The window the node places: in a page's layout the page's child with
  /// the node's ID (so a control bound anew is still found), else the
  /// window it was made for; null when there is none (any more).
  CWnd* GetWindow() const;
  const CRect& GetTemplateRect() const { return m_template; }

  /// "edge on `to`": see the vocabulary above. Throws std::invalid_argument
  /// when `to` lies on the other axis or the axis would be overconstrained.
  SECLayoutNodeWnd& SetEdge(LayoutEdge edge, const SECLayoutEdgeRef& to);
  /// "moved so that its edge lies on `to`"; throws as SetEdge does.
  SECLayoutNodeWnd& MoveEdge(LayoutEdge edge, const SECLayoutEdgeRef& to);
  /// The width or height; throws when the axis would be overconstrained.
  SECLayoutNodeWnd& SetSize(LayoutExtent extent, const SECLayoutExtentRef& length);

private:
  friend class SECLNRelative;

  struct EdgeConstraint {
    SECLayoutEdgeRef to;
    bool move = false;
  };
  /// The constraints of one axis: its start (left, top) and end (right,
  /// bottom) edges and its extent.
  struct Axis {
    std::optional<EdgeConstraint> start;
    std::optional<EdgeConstraint> end;
    std::optional<SECLayoutExtentRef> size;
  };

  Axis& AxisOf(LayoutEdge edge) { return IsHorizontal(edge) ? m_horizontal : m_vertical; }
  void Constrain(LayoutEdge edge, const SECLayoutEdgeRef& to, bool move);
  void Check(const Axis& axis, LayoutEdge edge) const;
  static bool IsHorizontal(LayoutEdge edge) {
    return edge == LayoutEdge::Left || edge == LayoutEdge::Right;
  }

  CWnd* m_window = nullptr;
  int m_id = 0;
  CRect m_template;
  Axis m_horizontal;
  Axis m_vertical;
  const SECLNRelative* m_owner = nullptr;
  enum class State { Unsolved, Solving, Solved } m_state = State::Unsolved;
};

/// A relative layout: the page's client area and the nodes placed in it.
/// Constraints may refer to the layout itself (the page) and to its nodes.
class SECLNRelative : public SECLayoutNode {
public:
  /// The layout of `page`'s client area; its nodes are made on demand for
  /// the page's child controls (Node). The layout follows the page: every
  /// change of the page's size lays the controls out again, and when the
  /// page is destroyed the layout keeps its rectangles without windows.
  explicit SECLNRelative(CWnd* page);
  /// A layout of an area without a window; nodes are added with AddNode.
  explicit SECLNRelative(const CRect& area);
  ~SECLNRelative() override;

  /// The page laid out, or null (a windowless layout, or the page is gone).
  CWnd* GetPage() const { return m_page; }

  /// Adds `node` to the layout and returns it.
  SECLayoutNodeWnd& AddNode(std::unique_ptr<SECLayoutNodeWnd> node);
  /// The node of control `id`. With a page, a node is made for the page's
  /// child `id` when there is none yet. Throws std::invalid_argument when
  /// there is no such control.
  SECLayoutNodeWnd& Node(int id);
  /// The node of control `id`, or null.
  SECLayoutNodeWnd* FindNode(int id) const;
  const std::vector<std::unique_ptr<SECLayoutNodeWnd>>& GetNodes() const { return m_nodes; }

  /// Computes every node's rectangle for the page's current client area (a
  /// windowless layout: the area last given) and moves the windows.
  void RecalcLayout();
  /// Computes every node's rectangle for the client area `area` and moves
  /// the windows. Throws std::logic_error, moving nothing, when constraints
  /// depend on each other in a circle or refer to another layout's node.
  void RecalcLayout(const CRect& area);

private:
  const CRect& Solve(SECLayoutNodeWnd& node);
  const CRect& RectOf(const SECLayoutNode* node);
  int Place(const SECLayoutEdgeRef& ref);
  int Length(const SECLayoutExtentRef& ref);
  void SolveAxis(SECLayoutNodeWnd::Axis& axis, int templateStart, int templateEnd, int& start,
                 int& end);

  class PageWatcher;
  friend class PageWatcher;

  CWnd* m_page = nullptr;
  std::vector<std::unique_ptr<SECLayoutNodeWnd>> m_nodes;
  std::unique_ptr<PageWatcher> m_watcher;
};

/// Makes layout nodes for windows and layouts for dialogs.
class SECLayoutFactory {
public:
  /// A node for one window.
  std::unique_ptr<SECLayoutNodeWnd> CreateNode(CWnd* window) const;
  /// A layout of `dialog`'s client area with a node for each of its child
  /// controls, in child order.
  std::unique_ptr<SECLNRelative> CreateLayout(CWnd* dialog) const;
};

#endif
