/*
 * Keeps one process-wide atomic counter that object creation raises and destruction lowers again.
 */
#include "addin/live_objects.h"

#include <atomic>

namespace plixo {
namespace {

std::atomic<long> liveObjects{0};

}  // namespace

void ObjectCreated() { ++liveObjects; }
void ObjectDestroyed() { --liveObjects; }
long LiveObjectCount() { return liveObjects.load(); }

}  // namespace plixo
