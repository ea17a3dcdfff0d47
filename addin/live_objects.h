#pragma once
// The count of the add-in library's live objects, which decides whether the library may
// be unloaded. Thread-safe.

namespace plixo {

/// Every reference-counted object of the library calls these from its constructor and
/// destructor; a server lock counts as one object while it is held.
void ObjectCreated();
void ObjectDestroyed();
/// How many objects (and server locks) are alive now.
long LiveObjectCount();

}  // namespace plixo
