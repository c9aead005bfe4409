#pragma once

#include <memory>

class QProcess;

namespace pingarnya {

// The operating system's side of running another program as a whole: the program and whatever
// it starts in turn. A command is often a script whose own children (curl, a player, a
// `sleep 300 &`) outlive it unless they are held together with it and ended with it.
//   POSIX: the child leads a process group of its own; its children stay in it.
//   Windows: the child starts suspended, is put into a job object of its own, and only then
//   runs; whatever it starts is in the job too.
// Either way the child gets only standard input, output and error of the monitor's
// descriptors or handles: not what the monitor itself inherited from whatever started it.
class TChildTree {
public:
    TChildTree();
    ~TChildTree();
    TChildTree(const TChildTree&) = delete;
    TChildTree& operator=(const TChildTree&) = delete;

    // Before AProcess starts (once).
    void Prepare(QProcess& AProcess);
    // Right after AProcess.start() has returned, whether or not the start succeeded.
    void Started(QProcess& AProcess);
    // Whether any process of the tree still runs: the child itself or what it started.
    bool Alive() const;
    // Every process of the tree asked to end (AHard false) or killed (AHard true). Windows has
    // no request to end a tree: the child itself is asked, the tree is killed.
    void End(QProcess& AProcess, bool AHard);

private:
    struct TOs;
    std::unique_ptr<TOs> FOs;
};

}  // namespace pingarnya
