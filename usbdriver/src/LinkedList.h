#pragma once
// The driver's doubly linked lists of its own objects (clients, handles, queued events): each
// node carries its links, named here by member pointers, so that linking allocates nothing and
// may run under a spin lock. An unlinked node's links are null.
namespace QV::DRV {

template <class Node, Node* Node::*Previous, Node* Node::*Next>
struct LinkedList {
    static void append(Node*& head, Node*& tail, Node* node) {
        node->*Previous = tail;
        node->*Next = nullptr;
        if (tail)
            tail->*Next = node;
        else
            head = node;
        tail = node;
    }
    static void unlink(Node*& head, Node*& tail, Node* node) {
        if (node->*Previous)
            (node->*Previous)->*Next = node->*Next;
        else
            head = node->*Next;
        if (node->*Next)
            (node->*Next)->*Previous = node->*Previous;
        else
            tail = node->*Previous;
        node->*Previous = node->*Next = nullptr;
    }
};

}  // namespace QV::DRV
