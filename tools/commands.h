// The verbs of rz740ctl, as a table. Each returns the process's exit code and
// throws ToolError (or rz740::Error) for a failure; output goes to `out`.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "library_choice.h"
#include "options.h"
#include "rz740/client/quantities.h"
#include "rz740/client/text.h"

namespace rz740ctl {

// The client's model, listing and texts, by their own names.
using namespace rz740::client;

// The quantities rz740ctl offers, in the model's order, and one of them by name (nullptr: none).
std::vector<const Quantity*> CliQuantities();
const Quantity* FindCliQuantity(std::string_view name);

// Options every subcommand shares.
struct CommonOptions {
    LibraryChoice library;
    std::string device;  // --device: serial number or port; empty: the first controller
    int baudRate = 115200;
    int timeoutSeconds = 0; // reply time-out given to Open; 0: the library's 3 s
    bool terminal = false;  // standard output is a terminal: progress lines may use "\r"
};

// The verbs, one row each, in the order --help lists them:
// X(name, Function, what it does, flags). A verb's file defines
// DeclareFunction (its options and arguments on its subcommand, into options
// of its own) and RunFunction (the run, which returns the exit code).
#define RZ740CTL_VERBS(X)                                                                                       \
    X("list", List, "list the attached controllers", kPlain)                                                    \
    X("info", Info, "identification, decoded status words and every parameter", kPlain)                          \
    X("get", Get, "read one parameter", kPlain)                                                                 \
    X("set", Set, "write one parameter and print what the controller stored", kPlain)                           \
    X("monitor", Monitor, "a live table of both channels' readings", kInterruptible)                            \
    X("wait", Wait, "wait until a channel holds its target (exit 1: not in time)", kInterruptible)               \
    X("autotune", Autotune, "run PID auto-tuning and show its result (Ctrl-C stops it)", kInterruptible)         \
    X("copy-parameters", CopyParameters, "copy channel 1's parameters to channel 2", kPlain)                     \
    X("load-default-pid", LoadDefaultPid, "load a channel's default PID parameters", kPlain)                     \
    X("factory-reset", FactoryReset, "load the controller's factory parameters", kPlain)                         \
    X("reset", Reset, "with --sim: return the simulated controller to its factory state", kPlain)                \
    X("demo", Demo, "a short tour on the simulated controller; settings are put back", kInterruptible)           \
    X("plot", Plot, "draw a monitor CSV log as an SVG chart", kPlain)                                           \
    RZ740CTL_SERVE_VERB(X)
#ifdef RZ740CTL_HAVE_SERVE
#define RZ740CTL_SERVE_VERB(X)                                                                                   \
    X("serve", Serve, "a live dashboard of every controller in the browser (Ctrl-C stops it)",                   \
      kInterruptible | kServeProgram)
#else
#define RZ740CTL_SERVE_VERB(X)
#endif

// How a verb runs: kInterruptible ones are loops that Ctrl-C ends cleanly
// (CatchInterrupts first); a kServeProgram one runs in rz740ctl-serve, the
// program beside rz740ctl that holds the dashboard's server, so that no other
// verb loads or starts it.
enum VerbFlags { kPlain = 0, kInterruptible = 1, kServeProgram = 2 };

// The program that runs the kServeProgram verbs, beside rz740ctl.
constexpr const char* kServeProgramName = "rz740ctl-serve";

#define RZ740CTL_DECLARE_VERB(name, Function, help, flags)                                  \
    void Declare##Function(Command& command);                                              \
    int Run##Function(CommonOptions& common, const Command& command, std::ostream& out);
RZ740CTL_VERBS(RZ740CTL_DECLARE_VERB)
#undef RZ740CTL_DECLARE_VERB

// rz740ctl --version, a flag rather than a verb.
int RunVersion(const CommonOptions& common, std::ostream& out);

} // namespace rz740ctl
