// The out-of-memory sweep: a command is run once to count the heap requests
// it makes, then, for every N up to that count, in a child process of its
// own with the N-th request refused (alone, and then from the N-th on; see
// allocation_refusal.h for what is refused in which build). Each child
// checks that
//   - nothing ends the program: no uncaught exception, no exit, no signal,
//     no sanitizer report; only a row that allows it may end with the text
//     type's own abort ("EngineString: out of memory"), or with the arrays'
//     run-time error for an array without storage,
//   - the command answered as it does on success or in its failure form,
//   - each file the command saves holds its old bytes or all its new ones,
//   - the same command, run again without a refusal, succeeds, leaves each
//     saved file with its new bytes and the folder, and each folder a saved
//     file lives in, with the names a run without refusals leaves (no
//     temporary file stays behind).
// A child that fails says why on its standard error; the sweep reports the
// first failing N of each kind of refusal with the child's words.
//
// The sweep of a row runs in a process of its own, forked from the test,
// which prepares once what every child shares (devices, a session's
// record) and forks the children: nothing a row does reaches the test
// process or the next row. Each child runs in a fresh current folder.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

// What a command's result says, as its row reads it.
struct SweepAnswer {
    enum Kind { SUCCEEDED, FAILED, WRONG } kind;
    std::string why;  // for WRONG: what was read instead
};

inline SweepAnswer Succeeded() { return {SweepAnswer::SUCCEEDED, ""}; }
inline SweepAnswer FailedInItsForm() { return {SweepAnswer::FAILED, ""}; }
inline SweepAnswer Wrong(std::string why) { return {SweepAnswer::WRONG, std::move(why)}; }

struct SweepRow {
    std::string name;
    // Once, in the row's process, before any child.
    std::function<void()> prepare;
    // In each child, in its fresh current folder, before the command.
    std::function<void()> setup;
    // The command, its requests counted and refused.
    std::function<void()> command;
    // After the command, counting stopped: what its result says.
    std::function<SweepAnswer()> result;
    // Files (in the current folder) the command saves whole or not at all.
    std::vector<std::string> savedFiles;
    // Whether the text type's abort is an answer the command may give: only
    // for a command that hands a text back.
    bool mayEndOnText = false;
    // Whether the program's end with the arrays' run-time error (7, no
    // storage for an array) is: only for a command that hands an array back.
    bool mayEndOnArray = false;
    // In the row's process around each child: what the child needs from
    // outside it (a server to download from), made fresh for each.
    std::function<void()> beforeChild;
    std::function<void()> afterChild;
};

// GoogleTest names a row by its name.
inline void PrintTo(const SweepRow& row, std::ostream* out) { *out << row.name; }

struct SweepReport {
    bool passed = false;
    uint32_t requests = 0;  // the command's requests when nothing is refused
    int children = 0;
    std::string text;  // one line for the row: what failed first, or the figures
};

SweepReport RunSweep(const SweepRow& row);

// Writes a file whole: false when it could not be.
bool WriteSweepFile(const std::string& path, const std::string& bytes);
