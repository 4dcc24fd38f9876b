// Questions answered by a fresh process of this same program: what a question loads
// (a library, a model that may end its process) is never mapped in the asking one, and
// the child starts clean, holding no lock another thread held.
//
// A program that may ask calls `serveIfAsked` first thing in main; the child it starts
// runs the named question there, writes the answer on standard output and ends.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace platform::child_question {

using Arguments = std::vector<std::string>;
// Answers a question; the child exits 0 after writing the answer.
using Answer = std::string (*)(const Arguments& arguments);

// Registers a question under `name` (from a static initializer of the file that asks it).
bool add(const char* name, Answer answer);

// When this process was started to answer a question: answers it and ends the process
// (0 once the answer is written). Otherwise nothing, and asking is possible from now on.
void serveIfAsked(int argc, char** argv);

// Whether `serveIfAsked` ran in this program (a program that never calls it cannot ask).
bool canAsk();

// Starts this program to answer `name` and gives its answer; absent when the program
// cannot ask, the child fails, or it has not answered within `timeout` (it is then ended).
std::optional<std::string> ask(const std::string& name, const Arguments& arguments, std::chrono::milliseconds timeout);

}  // namespace platform::child_question
