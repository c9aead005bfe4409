#pragma once

namespace pingarnya {

// Base of every network component. Each one counts itself, under a process-wide lock, for
// the life of the socket stack: the first one's construction creates the stack, and the last
// one's destruction frees it after the derived classes' destructors have run (so a component
// closes its socket while the stack still exists).
class TNetComponent {
public:
    TNetComponent();
    virtual ~TNetComponent();
    TNetComponent(const TNetComponent&) = delete;
    TNetComponent& operator=(const TNetComponent&) = delete;

    // Network components alive in the process now.
    static int InstanceCount();
};

}  // namespace pingarnya
