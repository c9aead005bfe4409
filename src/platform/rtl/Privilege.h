#pragma once

namespace pingarnya {

// True when the process runs with more rights than the user who started it: started as
// root, given rights by its file (capabilities, set-user-id), or holding any effective right.
// Code that opens files a user could have replaced by a link, or that lets the environment
// choose code to load, asks this first. It stays true for the whole run: dropping rights
// later does not make a process started with them an ordinary one.
bool RunsWithRaisedRights();

// The right to open raw sockets, held no longer than needed. Every capability call of the
// program is here, in the one library that links the system's capability library.
//
// KeepOnlyRawSocketRight runs first thing in main, before any thread exists (the rights of a
// thread are its own, and threads inherit them from their creator): a process that got
// rights from its file, or inherited them, keeps the raw-socket right in its permitted set
// only and gives up every other right, in every set. It gives up the raw-socket right too
// when someone other than root could change the program file or its folder, where Qt looks
// for plugins: the program then runs with its user's rights alone. A process started as root
// keeps root's rights. False when the rights could not be changed; the process must not go
// on then.
bool KeepOnlyRawSocketRight();

// For the lifetime of the object, the raw-socket right is effective in the calling thread
// when it is permitted; afterwards it is back to what it was. The OS socket layer holds one
// around the one call that opens a raw socket. errno survives the destructor. Whether there is
// a right to raise is read from the system once per run (KeepOnlyRawSocketRight settles it
// before), so a process without one, or root, makes no capability call here at all.
class TRawSocketRight {
public:
    TRawSocketRight();
    ~TRawSocketRight();
    TRawSocketRight(const TRawSocketRight&) = delete;
    TRawSocketRight& operator=(const TRawSocketRight&) = delete;

private:
    void* FLower = nullptr;  // the system's sets to put back once raised
};

}  // namespace pingarnya
