#ifndef WIZARD_REPLACEWIZEXPORT_H
#define WIZARD_REPLACEWIZEXPORT_H

/// Marks a class or function as exported from the replace wizard module,
/// which is built with hidden visibility.
#define REPLACEWIZ_API __attribute__((visibility("default")))

#endif
