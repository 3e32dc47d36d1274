/*
 * Keeps one current listener per thread. Scopes may nest, each restoring the listener it replaced,
 * so they must end in reverse order.
 */
#include "host/model/ChangeListener.h"

namespace {

thread_local ChangeListener* t_listener = nullptr;

} // namespace

void ChangeListener::Notify(ARpObject& object, Change change) {
  if (t_listener)
    t_listener->OnChange(object, change);
}

ScopedChangeListener::ScopedChangeListener(ChangeListener& listener) : m_previous(t_listener) {
  t_listener = &listener;
}

ScopedChangeListener::~ScopedChangeListener() {
  t_listener = m_previous;
}
