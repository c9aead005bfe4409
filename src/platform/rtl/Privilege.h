#pragma once

namespace pingarnya {

// True when the process runs with more rights than the user who started it: started as
// root, given rights by its file (capabilities, set-user-id), or holding any effective right.
// Code that opens files a user could have replaced by a link, or that lets the environment
// choose code to load, asks this first. It stays true for the whole run: dropping rights
// later does not make a process started with them an ordinary one.
bool RunsWithRaisedRights();

}  // namespace pingarnya
