// Doubly linked lists threaded through the records they hold (the all-objects list, the links
// that name an object): taking a record off costs the same whatever the list's length.
#pragma once

// Puts `item` first in the list whose first record is `*head`.
template <typename T, T* T::*Next, T* T::*Prev>
void intrusive_push_front(T** head, T* item) {
    item->*Prev = nullptr;
    item->*Next = *head;
    if (*head != nullptr) (*head)->*Prev = item;
    *head = item;
}

// Takes `item` off the list whose first record is `*head`; its links are cleared.
template <typename T, T* T::*Next, T* T::*Prev>
void intrusive_unlink(T** head, T* item) {
    T* next = item->*Next;
    T* prev = item->*Prev;
    if (prev != nullptr)
        prev->*Next = next;
    else
        *head = next;
    if (next != nullptr) next->*Prev = prev;
    item->*Next = item->*Prev = nullptr;
}
