#ifndef PLATFORM_DIALOGTEMPLATE_H
#define PLATFORM_DIALOGTEMPLATE_H

#include "platform/Geometry.h"

#include <cstdint>
#include <span>
#include <string_view>

/// The kinds of control a dialog template can hold.
enum class ControlKind : uint8_t {
  Static,   ///< a caption or a text
  Edit,     ///< a text field (read-only when the template says so)
  Button,   ///< a push button
  CheckBox, ///< a two-state check box
  ComboBox, ///< a drop-down list
  ListView, ///< a list in report mode
  TreeView, ///< a tree
  Frame,    ///< a placeholder area, used for layout only
};

/// One control of a dialog template.
struct ControlTemplate {
  int id = 0;
  ControlKind kind = ControlKind::Static;
  CRect rect;
  std::u16string_view caption;
  bool readOnly = false; ///< edits: text cannot be typed in
};

/// A dialog template of the resource module: size, caption and controls.
struct DialogTemplate {
  unsigned id = 0;
  CRect rect;
  std::u16string_view caption;
  std::span<const ControlTemplate> controls;
};

#endif
