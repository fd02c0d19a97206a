// SPDX-License-Identifier: MIT
#include "platform/events/shown.h"

#include "platform/common/chain.h"

// Hands each sample's bytes, by pointer, down a linked list of listeners.
static shown_listener* listeners;

void sample_shown(const uint8_t* bytes) {
  for (shown_listener *l = listeners, *n; l; l = n) {
    n = l->next;  // a listener may leave when told
    // Called without a test, so a listener's callback must not be null.
    l->shown(bytes);
  }
}

void shown_listen(shown_listener* l) {
  chain_add(listeners, l);
}
void shown_unlisten(shown_listener* l) {
  chain_remove(listeners, l);
}

void shown_reset() {
  listeners = nullptr;
}
