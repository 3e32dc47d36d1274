/*
 * Computes control rectangles from constraints and moves the windows to match. Setters on a node
 * record constraints per axis and reject impossible combinations at once. RecalcLayout then solves
 * nodes on demand: Solve calls SolveAxis, which calls Place or Length, which go through RectOf
 * back to Solve for the node referred to, so the order in which nodes were added does not matter.
 * Windows are touched only after every node is solved. A PageWatcher repeats this when the page's
 * client area changes and drops window pointers when windows are destroyed.
 */
#include "platform/Layout.h"

#include "platform/CWnd.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace {

const char* EdgeName(LayoutEdge edge) {
  switch (edge) {
  case LayoutEdge::Left:
    return "left";
  case LayoutEdge::Top:
    return "top";
  case LayoutEdge::Right:
    return "right";
  case LayoutEdge::Bottom:
    return "bottom";
  }
  return "?";
}

bool IsStart(LayoutEdge edge) {
  return edge == LayoutEdge::Left || edge == LayoutEdge::Top;
}

std::string ControlName(int id) {
  return "layout: control " + std::to_string(id);
}

} // namespace

// The base and member initializers run before the body, so each tests for null itself until the
// throw is reached. The base is initialized first, which lets m_template copy m_rect.
SECLayoutNodeWnd::SECLayoutNodeWnd(CWnd* window)
    : SECLayoutNode(window ? window->GetWindowRect() : CRect()), m_window(window),
      m_id(window ? window->GetDlgCtrlID() : 0), m_template(m_rect) {
  if (!window)
    throw std::invalid_argument("layout: a node needs a window");
}

SECLayoutNodeWnd::SECLayoutNodeWnd(int id, const CRect& templateRect)
    : SECLayoutNode(templateRect), m_id(id), m_template(templateRect) {}

// With a live page the lookup by ID happens on each call; m_window serves only nodes without an
// owner or whose layout has no page.
CWnd* SECLayoutNodeWnd::GetWindow() const {
  if (m_owner && m_owner->GetPage())
    return m_owner->GetPage()->GetDlgItem(m_id);
  return m_window;
}

SECLayoutNodeWnd& SECLayoutNodeWnd::SetEdge(LayoutEdge edge, const SECLayoutEdgeRef& to) {
  Constrain(edge, to, false);
  return *this;
}

SECLayoutNodeWnd& SECLayoutNodeWnd::MoveEdge(LayoutEdge edge, const SECLayoutEdgeRef& to) {
  Constrain(edge, to, true);
  return *this;
}

SECLayoutNodeWnd& SECLayoutNodeWnd::SetSize(LayoutExtent extent, const SECLayoutExtentRef& length) {
  if (!length.node)
    throw std::invalid_argument(ControlName(m_id) + ": a size must refer to a node or the page");
  // Left and Top only select the axis here; no edge gets constrained.
  LayoutEdge edge = extent == LayoutExtent::Width ? LayoutEdge::Left : LayoutEdge::Top;
  Axis axis = AxisOf(edge);
  axis.size = length;
  Check(axis, edge);
  AxisOf(edge) = axis;
  return *this;
}

// The change is made on a copy of the axis and stored only after Check accepts it, so a throw
// leaves the node's earlier constraints intact. SetSize works the same way.
void SECLayoutNodeWnd::Constrain(LayoutEdge edge, const SECLayoutEdgeRef& to, bool move) {
  if (!to.node)
    throw std::invalid_argument(ControlName(m_id) + ": the " + EdgeName(edge) +
                                " edge must refer to a node or the page");
  if (IsHorizontal(edge) != IsHorizontal(to.edge))
    throw std::invalid_argument(ControlName(m_id) + ": the " + EdgeName(edge) +
                                " edge cannot follow a " + EdgeName(to.edge) + " edge");
  Axis axis = AxisOf(edge);
  (IsStart(edge) ? axis.start : axis.end) = EdgeConstraint{to, move};
  Check(axis, edge);
  AxisOf(edge) = axis;
}

void SECLayoutNodeWnd::Check(const Axis& axis, LayoutEdge edge) const {
  const char* name = IsHorizontal(edge) ? "horizontal" : "vertical";
  if (axis.start && axis.end && axis.size)
    throw std::invalid_argument(ControlName(m_id) + ": both " + name +
                                " edges and the size are constrained; leave one free");
  // A move already settles both edges, one from the reference and the other from the template
  // size, so a second edge would contradict it.
  if (axis.start && axis.end && (axis.start->move || axis.end->move))
    throw std::invalid_argument(ControlName(m_id) +
                                ": a control that keeps its size cannot have "
                                "both " +
                                name + " edges placed");
}

// Lays the page out again when its size changes, and forgets windows that
// are destroyed.
class SECLNRelative::PageWatcher : public WindowObserver {
public:
  explicit PageWatcher(SECLNRelative& layout) : m_layout(layout) { CWnd::AddObserver(this); }
  ~PageWatcher() override { CWnd::RemoveObserver(this); }
  PageWatcher(const PageWatcher&) = delete;
  PageWatcher& operator=(const PageWatcher&) = delete;

  void OnWindowEvent(const WindowEvent& event) override {
    if (event.change == WindowChange::Destroyed) {
      Forget(event.window);
      return;
    }
    if (event.change != WindowChange::Rect || event.window != m_layout.m_page)
      return;
    // Comparing with the area last laid out skips the solving when the page merely moved or was
    // already laid out at this size.
    CRect area = m_layout.m_page->GetClientRect();
    if (area != m_layout.m_rect)
      m_layout.RecalcLayout(area);
  }

private:
  // When the page goes, all nodes lose their windows at once, and later calculations continue from
  // the stored m_rect.
  void Forget(const CWnd* window) {
    bool page = window == m_layout.m_page;
    if (page)
      m_layout.m_page = nullptr;
    for (auto& node : m_layout.m_nodes) {
      if (page || node->m_window == window)
        node->m_window = nullptr;
    }
  }

  SECLNRelative& m_layout;
};

SECLNRelative::SECLNRelative(CWnd* page)
    : SECLayoutNode(page ? page->GetClientRect() : CRect()), m_page(page) {
  if (!page)
    throw std::invalid_argument("layout: a page layout needs a page");
  m_watcher = std::make_unique<PageWatcher>(*this);
}

SECLNRelative::SECLNRelative(const CRect& area) : SECLayoutNode(area) {}

// Defined here because destroying m_watcher needs the complete PageWatcher type. As the last
// member it is destroyed first, so it stops observing before the nodes go.
SECLNRelative::~SECLNRelative() = default;

// The layout takes ownership. Nodes live on the heap, so returned references and the pointers held
// in constraints stay valid while m_nodes grows.
SECLayoutNodeWnd& SECLNRelative::AddNode(std::unique_ptr<SECLayoutNodeWnd> node) {
  if (!node)
    throw std::invalid_argument("layout: no node to add");
  if (node->m_owner)
    throw std::invalid_argument(ControlName(node->m_id) + " already belongs to a layout");
  node->m_owner = this;
  m_nodes.push_back(std::move(node));
  return *m_nodes.back();
}

SECLayoutNodeWnd* SECLNRelative::FindNode(int id) const {
  for (const auto& node : m_nodes) {
    if (node->m_id == id)
      return node.get();
  }
  return nullptr;
}

// Repeated calls for one ID return the same node, so constraints set through separate calls
// accumulate.
SECLayoutNodeWnd& SECLNRelative::Node(int id) {
  if (SECLayoutNodeWnd* node = FindNode(id))
    return *node;
  CWnd* control = m_page ? m_page->GetDlgItem(id) : nullptr;
  if (!control)
    throw std::invalid_argument(ControlName(id) + ": the page has no such control");
  return AddNode(SECLayoutFactory().CreateNode(control));
}

void SECLNRelative::RecalcLayout() {
  RecalcLayout(m_page ? m_page->GetClientRect() : m_rect);
}

// The old rectangles are saved first because Solve overwrites them as it goes. The states need no
// restoring after a failure, since each run resets them to Unsolved.
void SECLNRelative::RecalcLayout(const CRect& area) {
  const CRect previousArea = m_rect;
  std::vector<CRect> previous;
  previous.reserve(m_nodes.size());
  for (auto& node : m_nodes) {
    previous.push_back(node->m_rect);
    node->m_state = SECLayoutNodeWnd::State::Unsolved;
  }
  // Solve everything first, so that a fault leaves every node and window as
  // it was.
  m_rect = area;
  try {
    for (auto& node : m_nodes)
      Solve(*node);
  } catch (...) {
    m_rect = previousArea;
    for (size_t i = 0; i < m_nodes.size(); ++i)
      m_nodes[i]->m_rect = previous[i];
    throw;
  }
  for (auto& node : m_nodes) {
    CWnd* window = node->GetWindow();
    if (window && window->GetSafeHwnd() && window->GetWindowRect() != node->m_rect)
      window->MoveWindow(node->m_rect);
  }
}

// Memoized depth-first evaluation: each node is computed once per run. Meeting a node still marked
// Solving means the chain of references has returned to it, as when A's left follows B's right and
// B's left follows A's right. Both axes are solved together, so a node whose width refers to its
// own height also counts as circular.
const CRect& SECLNRelative::Solve(SECLayoutNodeWnd& node) {
  using State = SECLayoutNodeWnd::State;
  if (node.m_state == State::Solved)
    return node.m_rect;
  if (node.m_state == State::Solving)
    throw std::logic_error(ControlName(node.m_id) + ": its constraints depend on themselves");
  node.m_state = State::Solving;
  const CRect& t = node.m_template;
  CRect rect;
  SolveAxis(node.m_horizontal, t.left, t.right, rect.left, rect.right);
  SolveAxis(node.m_vertical, t.top, t.bottom, rect.top, rect.bottom);
  node.m_rect = rect;
  node.m_state = State::Solved;
  return node.m_rect;
}

// Only pointers are compared, so a node of another layout is recognized as foreign without reading
// it.
const CRect& SECLNRelative::RectOf(const SECLayoutNode* node) {
  if (node == this)
    return m_rect;
  for (auto& candidate : m_nodes) {
    if (candidate.get() == node)
      return Solve(*candidate);
  }
  throw std::logic_error("layout: a constraint refers to a node of another layout");
}

int SECLNRelative::Place(const SECLayoutEdgeRef& ref) {
  const CRect& r = RectOf(ref.node);
  switch (ref.edge) {
  case LayoutEdge::Left:
    return r.left + ref.offset;
  case LayoutEdge::Top:
    return r.top + ref.offset;
  case LayoutEdge::Right:
    return r.right + ref.offset;
  case LayoutEdge::Bottom:
    return r.bottom + ref.offset;
  }
  return 0;
}

int SECLNRelative::Length(const SECLayoutExtentRef& ref) {
  const CRect& r = RectOf(ref.node);
  int base = ref.extent == LayoutExtent::Width ? r.Width() : r.Height();
  // floor rounds towards negative infinity, and the offset is added afterwards: half of 75 with
  // offset -16 gives 37 - 16 = 21.
  return static_cast<int>(std::floor(ref.fraction * base)) + ref.offset;
}

// Check has ruled out three constraints on an axis, so with a size at most one edge is set. For a
// template of 10 to 50, moving the end to 92 gives 52 to 92, while setting it there gives 10 to
// 92. A size of 30 with the end at 92 gives 62 to 92.
void SECLNRelative::SolveAxis(SECLayoutNodeWnd::Axis& axis, int templateStart, int templateEnd,
                              int& start, int& end) {
  int templateSize = templateEnd - templateStart;
  if (axis.size) {
    int size = Length(*axis.size);
    if (axis.end && !axis.start) {
      end = Place(axis.end->to);
      start = end - size;
    } else {
      start = axis.start ? Place(axis.start->to) : templateStart;
      end = start + size;
    }
  } else {
    start = templateStart;
    end = templateEnd;
    if (axis.start) {
      start = Place(axis.start->to);
      if (axis.start->move)
        end = start + templateSize;
    }
    if (axis.end) {
      end = Place(axis.end->to);
      if (axis.end->move)
        start = end - templateSize;
    }
  }
  // For example, a start set to 60 against a template end of 50 yields 60 to 60. Nodes that refer
  // to this one then see a length of 0.
  if (end < start) {
    // Squeezed beyond nothing: keep the start, give it no size.
    end = start;
  }
}

std::unique_ptr<SECLayoutNodeWnd> SECLayoutFactory::CreateNode(CWnd* window) const {
  return std::make_unique<SECLayoutNodeWnd>(window);
}

// A null dialog makes the layout's constructor throw before the children are read. If children
// share an ID, each gets a node, but FindNode returns the first.
std::unique_ptr<SECLNRelative> SECLayoutFactory::CreateLayout(CWnd* dialog) const {
  auto layout = std::make_unique<SECLNRelative>(dialog);
  for (CWnd* child : dialog->GetChildren())
    layout->AddNode(CreateNode(child));
  return layout;
}
