#include "platform/net/NetComponent.h"

#include <memory>
#include <mutex>

#include "platform/net/NetExceptions.h"
#include "platform/net/SocketStack.h"

namespace pingarnya {

namespace {

// The one lock of the socket layer: it guards the component count and with it the creation
// and freeing of the stack.
std::mutex GComponentLock;
int GComponentCount = 0;
std::unique_ptr<TSocketStack> GSocketStack;

}  // namespace

TNetComponent::TNetComponent() {
    std::lock_guard<std::mutex> lock(GComponentLock);
    // The stack first: if it cannot be created the component does not count.
    if (GComponentCount == 0) GSocketStack = std::make_unique<TSocketStack>();
    ++GComponentCount;
}

// Runs after the derived destructors, so their sockets are closed while the stack exists.
TNetComponent::~TNetComponent() {
    std::lock_guard<std::mutex> lock(GComponentLock);
    if (--GComponentCount == 0) GSocketStack.reset();
}

int TNetComponent::InstanceCount() {
    std::lock_guard<std::mutex> lock(GComponentLock);
    return GComponentCount;
}

TSocketStack& SocketStack() {
    // Not under the lock: the stack cannot go while the calling component exists.
    if (!GSocketStack) throw EStackError("No socket stack: no network component exists");
    return *GSocketStack;
}

bool SocketStackExists() {
    std::lock_guard<std::mutex> lock(GComponentLock);
    return GSocketStack != nullptr;
}

}  // namespace pingarnya
