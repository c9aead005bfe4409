#pragma once

class QProcess;

namespace pingarnya {

// The operating system's side of running another program: set up before its start, ended
// as a whole. A command is often a script whose own children (curl, a player) must end with
// it, or they would keep running, and keep the program's output open, past its time limit.

// Before AProcess starts: the child gets a process group of its own (POSIX).
void PrepareChildProgram(QProcess& AProcess);
// Ends the started child and whatever it started in its group: asked to end (AHard false) or
// killed (AHard true).
void EndChildProgram(QProcess& AProcess, bool AHard);

}  // namespace pingarnya
