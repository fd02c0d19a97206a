// SPDX-License-Identifier: MIT
// The lists of taps and listeners: intrusive singly linked lists, kept in the order things were
// added, so that no list has a limit and nothing is allocated.  T has a `T* next`.
#pragma once

template <typename T>
void chain_add(T*& head, T* t) {
  T** end = &head;
  for (; *end; end = &(*end)->next)
    if (*end == t) return;  // added twice is added once
  t->next = nullptr;
  *end = t;
}

template <typename T>
void chain_remove(T*& head, T* t) {
  for (T** p = &head; *p; p = &(*p)->next) {
    if (*p == t) {
      *p = t->next;
      t->next = nullptr;
      return;
    }
  }
}
