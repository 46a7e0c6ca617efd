// The processes of their own that the sections start: rz740_perf --child MODE ARGS.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "peer.h"
#include "perf_sections.h"

namespace rz740::bench {

// Declared by hand here, so a parameter changed only in a definition shows up at link time.
int RunListChild(int ports, const std::string& mode, int lists);
int RunEventsChild(const std::string& host, int port, double seconds, const std::string& token);
int RunPollChild(const std::string& bench);

// argc counts the program and "--child" too: "peer 13" arrives as 4, "list 8 plain 5" as 6. Each
// mode needs its exact count; anything else prints the usage and returns 2.
int RunChild(int argc, char** argv) {
    std::string mode = argc > 2 ? argv[2] : "";
    if (mode == "peer" && argc == 4) return RunPeer(std::atoi(argv[3]));
    if (mode == "list" && argc == 6) return RunListChild(std::atoi(argv[3]), argv[4], std::atoi(argv[5]));
    if (mode == "events" && argc == 7) return RunEventsChild(argv[3], std::atoi(argv[4]), std::atof(argv[5]), argv[6]);
    if (mode == "poll" && argc == 4) return RunPollChild(argv[3]);
    std::fprintf(stderr, "rz740_perf --child: peer N | list PORTS library|plain LISTS | events HOST PORT SECONDS TOKEN | poll BENCH\n");
    return 2;
}

} // namespace rz740::bench
