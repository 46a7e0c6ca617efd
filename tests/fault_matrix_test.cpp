// The fault matrix: every group of operations crossed with every fault a
// controller, a cable or the host machine can produce, run through the
// exports on a virtual machine with a discovered controller behind COM5.
// Each cell checks the result the group must give under the fault, that no
// byte around the caller's storage changed (and on failure none inside it),
// and what the handle can do afterwards: the next command works, or, once
// the controller is gone, fails cleanly and Close still returns 0.
//
// The far end is the controller emulator, or a scripted line where the
// emulator cannot express the fault (a reply split at a chosen position,
// 2 MiB without a prompt, NUL bytes, a port that dies mid-reply). Ports are
// opened with a 1-second time-out on the manual clock, so a time-out costs
// a thousand polls and no wall time.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "RZ740COMMANDLIB_win32.h"
#include "emulator/emulator_line.h"
#include "support/virtual_fixture.h"

namespace rz740::test {
namespace {

constexpr const char* kSerial = "EMU00001";
constexpr unsigned char kPoison = 0xEE;

// ---- caller storage with fences on both sides ----------------------------------

template <typename T>
struct Fenced {
    unsigned char front[16];
    T value;
    unsigned char back[16];
};

bool AllPoison(const void* bytes, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < n; ++i)
        if (b[i] != kPoison) return false;
    return true;
}

// Every output an operation can write, each fenced, all poisoned before a call.
struct Outputs {
    Fenced<float> number;
    Fenced<int> integer;
    Fenced<char[256]> text;
    Fenced<float> p, i, d;
    Fenced<int> period;
    Fenced<MonitorRecord> one, two;

    Outputs() { std::memset(this, kPoison, sizeof *this); }

    template <typename T>
    static bool FencesIntact(const Fenced<T>& f) {
        return AllPoison(f.front, sizeof f.front) && AllPoison(f.back, sizeof f.back);
    }
    bool AllFencesIntact() const {
        return FencesIntact(number) && FencesIntact(integer) && FencesIntact(text) && FencesIntact(p) &&
               FencesIntact(i) && FencesIntact(d) && FencesIntact(period) && FencesIntact(one) && FencesIntact(two);
    }
    bool NothingStored() const { return AllPoison(this, sizeof *this); }
};

// ---- how a cell may end ----------------------------------------------------------

enum class Outcome {
    Succeeds,        // result 0 and the values of the controller's normal reply
    SucceedsGarbled, // text before the value: GetId keeps it (result 0); a number query fails
    SucceedsOtherPrompt, // result 0; the reply ended with "<", which GetId keeps
    Fails,           // result -1 and nothing stored
};

enum class After {
    NextWorks,   // the next command on the handle answers normally
    NextFails,   // the controller is gone: commands fail, Close still returns 0
    NeverOpened, // Open failed: no handle exists
    ReopenWorks, // once the fault is gone, Open succeeds and commands work
};

// ---- the world of one cell ---------------------------------------------------------

enum class LineKind { Emulator, Scripted, Vanishing };

// A scripted line that dies after its first read that brought bytes: the
// port vanishes in the middle of a reply.
class VanishingLine : public ScriptedLine {
public:
    long Waiting(std::int64_t now) override { return vanished_ ? -1 : ScriptedLine::Waiting(now); }
    long Read(char* destination, std::size_t count, std::int64_t now) override {
        if (vanished_) return -1;
        long got = ScriptedLine::Read(destination, count, now);
        if (got > 0) vanished_ = true;
        return got;
    }

private:
    bool vanished_ = false;
};

struct World {
    VirtualMachine& vm;
    std::shared_ptr<emu::EmulatorLine> emulator;
    std::shared_ptr<ScriptedLine> scripted; // also the vanishing line
    int handle = -1;
    SerialPortHandle otherProgram = nullptr;

    // Moves the manual clock on, as a host that waits before its next command.
    void AdvanceClock(std::int64_t ms) {
        std::int64_t tick = vm.serial.tickMs;
        vm.serial.tickMs = ms;
        vm.serial.Waiting(nullptr); // the clock moves at every status query, even a refused one
        vm.serial.tickMs = tick;
    }
    // The controller disappears: its port dies and the machine no longer reports it.
    void Unplug() {
        vm.serial.Detach("COM5");
        vm.portNodes.clear();
        for (VirtualHub& hub : vm.hubs) hub.ports.clear();
    }
};

// ---- the groups of operations ------------------------------------------------------

enum class GroupKind { Lifecycle, Setter, Query, TextQuery };

struct Group {
    const char* name;
    GroupKind kind;
    std::string reply; // what the controller answers (the emulator and the scripted lines alike)
    std::function<int(World&, Outputs&)> call;
    std::function<void(const Outputs&, Outcome)> expectStored; // for the success outcomes
};

const std::string kId = "Quorvane,RZ740,EMU00001,1.0.0";
const std::string kMonitorHalf = "25.00,25.0,0,2000,0,0,0.00,8.0,0,0,0";

// The lifecycle round: Close, the port reads closed, Open again.
int Reopen(World& w) {
    if (Close(w.handle) != 0) return -1;
    w.handle = -1;
    if (IsOpen(kSerial) != 0) return -1;
    w.handle = Open(kSerial, 9600, 1);
    return w.handle >= 0 ? 0 : -1;
}

void ExpectMonitor(const MonitorRecord& r) {
    EXPECT_EQ(r.value1, 25.0f);
    EXPECT_EQ(r.value2, 25.0f);
    EXPECT_EQ(r.value4, 2000);
    EXPECT_EQ(r.value8, 8.0f);
}

const Group kGroups[] = {
    {"lifecycle", GroupKind::Lifecycle, "", [](World& w, Outputs&) { return Reopen(w); },
     [](const Outputs&, Outcome) {}},
    {"setter", GroupKind::Setter, ">", [](World& w, Outputs&) { return SetTargetTemperature(w.handle, 1, 30.0f); },
     [](const Outputs&, Outcome) {}},
    {"float_getter", GroupKind::Query, "25.0\r>",
     [](World& w, Outputs& o) { return GetTargetTemperature(w.handle, 1, &o.number.value); },
     [](const Outputs& o, Outcome) { EXPECT_EQ(o.number.value, 25.0f); }},
    {"int_getter", GroupKind::Query, "80\r>",
     [](World& w, Outputs& o) { return GetMaxTemperature(w.handle, 1, &o.integer.value); },
     [](const Outputs& o, Outcome) { EXPECT_EQ(o.integer.value, 80); }},
    {"text_getter", GroupKind::TextQuery, kId + "\r>",
     [](World& w, Outputs& o) { return GetId(w.handle, o.text.value); },
     [](const Outputs& o, Outcome how) {
         std::string expected = how == Outcome::SucceedsGarbled ? "xyz" + kId + "\r"
                                : how == Outcome::SucceedsOtherPrompt ? kId + "\r<"
                                                                      : kId + "\r";
         EXPECT_STREQ(o.text.value, expected.c_str());
     }},
    {"pid_tuple", GroupKind::Query, "1.50 0.25 0.75 1000\r>",
     [](World& w, Outputs& o) {
         return GetPIDParameter(w.handle, 1, &o.p.value, &o.i.value, &o.d.value, &o.period.value);
     },
     [](const Outputs& o, Outcome) {
         EXPECT_EQ(o.p.value, 1.5f);
         EXPECT_EQ(o.i.value, 0.25f);
         EXPECT_EQ(o.d.value, 0.75f);
         EXPECT_EQ(o.period.value, 1000);
     }},
    {"monitor", GroupKind::Query, kMonitorHalf + "," + kMonitorHalf + "\r>",
     [](World& w, Outputs& o) { return GetMonitorMessage(w.handle, &o.one.value, &o.two.value); },
     [](const Outputs& o, Outcome) {
         ExpectMonitor(o.one.value);
         ExpectMonitor(o.two.value);
     }},
};

// ---- the faults ------------------------------------------------------------------------

enum class Stage { AfterOpen, BeforeOpen };

struct Fault {
    const char* name;
    LineKind line;
    Stage stage;
    // How many variants the cell runs (a split reply: one per position).
    std::function<std::size_t(const Group&)> variants;
    // Sets the fault up for one variant of one group.
    std::function<void(World&, const Group&, std::size_t variant)> arrange;
    Outcome query, setter, lifecycle;
    After after;
    // Undoes the fault before the after-check (the host waits, the other program lets go).
    std::function<void(World&)> recover;
};

std::size_t Once(const Group&) { return 1; }
bool Exchanges(const Group& g) { return g.kind != GroupKind::Lifecycle; }
void Nothing(World&) {}
void ClearFaults(World& w) { w.emulator->Inject(emu::Fault::Clear()); }

// A reply fault of the emulator for groups that exchange.
std::function<void(World&, const Group&, std::size_t)> Inject(emu::Fault fault) {
    return [fault](World& w, const Group& g, std::size_t) {
        if (Exchanges(g)) w.emulator->Inject(fault);
    };
}

// A scripted reply for groups that exchange.
std::function<void(World&, const Group&, std::size_t)> Script(std::function<std::vector<Chunk>(const Group&, std::size_t)> make) {
    return [make](World& w, const Group& g, std::size_t v) {
        if (Exchanges(g)) w.scripted->Reply(make(g, v));
    };
}

const Fault kFaults[] = {
    {"no_reply", LineKind::Emulator, Stage::AfterOpen, Once, Inject(emu::Fault::Silent()),
     Outcome::Fails, Outcome::Fails, Outcome::Succeeds, After::NextWorks, ClearFaults},
    // The reply comes half a second after the time-out; by the next command it
    // has arrived and is purged, so it cannot pass for that command's answer.
    {"late_reply", LineKind::Emulator, Stage::AfterOpen, Once, Inject(emu::Fault::Delay(1500)),
     Outcome::Fails, Outcome::Fails, Outcome::Succeeds, After::NextWorks,
     [](World& w) { w.AdvanceClock(2000); ClearFaults(w); }},
    // The next command follows at once: the late reply is still on its way when
    // it is written, and is read away first, not taken for its answer.
    {"late_reply_then_next_command_at_once", LineKind::Emulator, Stage::AfterOpen, Once,
     Inject(emu::Fault::Delay(1500)), Outcome::Fails, Outcome::Fails, Outcome::Succeeds, After::NextWorks, ClearFaults},
    {"split_at_every_position", LineKind::Scripted, Stage::AfterOpen,
     [](const Group& g) { return g.reply.size() > 1 ? g.reply.size() - 1 : std::size_t{1}; },
     Script([](const Group& g, std::size_t v) {
         std::size_t at = g.reply.size() > 1 ? v + 1 : g.reply.size();
         return std::vector<Chunk>{{0, g.reply.substr(0, at)}, {5, g.reply.substr(at)}};
     }),
     Outcome::Succeeds, Outcome::Succeeds, Outcome::Succeeds, After::NextWorks, Nothing},
    // 300 bytes do not fit the 256-byte reply buffer; a setter keeps no reply.
    {"reply_of_300_bytes", LineKind::Emulator, Stage::AfterOpen, Once, Inject(emu::Fault::Long(300)),
     Outcome::Fails, Outcome::Succeeds, Outcome::Succeeds, After::NextWorks, ClearFaults},
    {"reply_of_2_MiB_without_prompt", LineKind::Scripted, Stage::AfterOpen, Once,
     Script([](const Group&, std::size_t) { return std::vector<Chunk>{{0, std::string(2u << 20, 'x')}}; }),
     Outcome::Fails, Outcome::Fails, Outcome::Succeeds, After::NextWorks, Nothing},
    // NUL bytes in a read of their own add nothing to the reply.
    {"nul_bytes_in_own_read", LineKind::Scripted, Stage::AfterOpen, Once,
     Script([](const Group& g, std::size_t) {
         return std::vector<Chunk>{{0, std::string(3, '\0')}, {2, g.reply}};
     }),
     Outcome::Succeeds, Outcome::Succeeds, Outcome::Succeeds, After::NextWorks, Nothing},
    // A NUL ends what a read adds: the prompt behind it in the same read is never seen.
    {"nul_byte_before_prompt", LineKind::Scripted, Stage::AfterOpen, Once,
     Script([](const Group& g, std::size_t) {
         std::string r = g.reply;
         r.insert(r.size() - 1, 1, '\0');
         return std::vector<Chunk>{{0, r}};
     }),
     Outcome::Fails, Outcome::Fails, Outcome::Succeeds, After::NextWorks, Nothing},
    // Bytes waiting before the command (a prompt among them) are purged.
    {"garbage_before_command", LineKind::Emulator, Stage::AfterOpen, Once, Inject(emu::Fault::Stale("9>\r<junk")),
     Outcome::Succeeds, Outcome::Succeeds, Outcome::Succeeds, After::NextWorks, ClearFaults},
    // Text in front of the value: no number query's answer; the next command is answered normally.
    {"garbage_before_reply", LineKind::Emulator, Stage::AfterOpen, Once, Inject(emu::Fault::Garbage("xyz")),
     Outcome::SucceedsGarbled, Outcome::Succeeds, Outcome::Succeeds, After::NextWorks, ClearFaults},
    {"cmd_not_defined", LineKind::Emulator, Stage::AfterOpen, Once, Inject(emu::Fault::Undefined()),
     Outcome::Fails, Outcome::Fails, Outcome::Succeeds, After::NextWorks, ClearFaults},
    {"prompt_less_than", LineKind::Emulator, Stage::AfterOpen, Once, Inject(emu::Fault::Prompt('<')),
     Outcome::SucceedsOtherPrompt, Outcome::Succeeds, Outcome::Succeeds, After::NextWorks, ClearFaults},
    // The first bytes of the reply arrive, then every read fails; the port stays gone.
    {"port_vanishes_mid_reply", LineKind::Vanishing, Stage::AfterOpen, Once,
     Script([](const Group& g, std::size_t) { return std::vector<Chunk>{{0, "\r"}, {5, g.reply}}; }),
     Outcome::Fails, Outcome::Fails, Outcome::Succeeds, After::NextFails,
     [](World& w) { w.Unplug(); }},
    {"unplugged_between_list_and_open", LineKind::Emulator, Stage::BeforeOpen, Once,
     [](World& w, const Group&, std::size_t) { w.Unplug(); },
     Outcome::Fails, Outcome::Fails, Outcome::Fails, After::NeverOpened, Nothing},
    {"unplugged_while_open", LineKind::Emulator, Stage::AfterOpen, Once,
     [](World& w, const Group&, std::size_t) { w.Unplug(); },
     Outcome::Fails, Outcome::Fails, Outcome::Fails, After::NextFails, Nothing},
    {"port_held_by_another_program", LineKind::Emulator, Stage::BeforeOpen, Once,
     [](World& w, const Group&, std::size_t) { w.otherProgram = w.vm.serial.Open("COM5"); },
     Outcome::Fails, Outcome::Fails, Outcome::Fails, After::ReopenWorks,
     [](World& w) { w.vm.serial.Close(w.otherProgram); }},
};

Outcome OutcomeOf(const Fault& f, const Group& g) {
    switch (g.kind) {
    case GroupKind::Lifecycle: return f.lifecycle;
    case GroupKind::Setter: return f.setter;
    case GroupKind::TextQuery: break;
    case GroupKind::Query: return f.query == Outcome::SucceedsGarbled ? Outcome::Fails : f.query;
    }
    return f.query;
}

// ---- the matrix -------------------------------------------------------------------------

struct Cell {
    const Group* group;
    const Fault* fault;
};

void PrintTo(const Cell& c, std::ostream* os) { *os << c.group->name << "_x_" << c.fault->name; }

std::vector<Cell> AllCells() {
    std::vector<Cell> cells;
    for (const Group& g : kGroups)
        for (const Fault& f : kFaults) cells.push_back({&g, &f});
    return cells;
}

class FaultMatrix : public VirtualMachineTest, public ::testing::WithParamInterface<Cell> {
protected:
    // A controller on COM5 behind the line of this fault, found by List.
    World MakeWorld(LineKind kind) {
        World w{vm, nullptr, nullptr};
        std::shared_ptr<VirtualLine> line;
        emu::ControllerOptions quiet;
        quiet.noiseAmplitude = 0.0; // a disabled channel then reads exactly 25.00
        if (kind == LineKind::Emulator) line = w.emulator = std::make_shared<emu::EmulatorLine>(quiet);
        else if (kind == LineKind::Scripted) line = w.scripted = std::make_shared<ScriptedLine>();
        else line = w.scripted = std::make_shared<VanishingLine>();
        UsbSerialSpec spec{0x1a2b, 0x3c4d, kMaker, kProduct, kSerial, "COM5"};
        vm.AddUsbSerialDevice(spec, line);
        char listing[512];
        EXPECT_EQ(List(listing, sizeof listing), 1);
        return w;
    }

    // The next command of a host: the brightness query, which the controller answers with 50.
    int NextCommand(World& w, int& value) {
        if (w.scripted) w.scripted->Reply("50\r>");
        return GetBrightness(w.handle, &value);
    }

    void ExpectAfter(World& w, After after) {
        int value = -7;
        switch (after) {
        case After::NextWorks:
            ASSERT_EQ(NextCommand(w, value), 0) << "the next command on the handle fails";
            EXPECT_EQ(value, 50);
            break;
        case After::NextFails:
            {
                char listing[512];
                EXPECT_EQ(List(listing, sizeof listing), 0) << "the controller is still listed";
            }
            EXPECT_EQ(GetBrightness(w.handle, &value), -1);
            EXPECT_EQ(value, -7);
            EXPECT_EQ(IsOpen(kSerial), -2);
            if (w.handle >= 0) {
                EXPECT_EQ(Close(w.handle), 0);
            }
            break;
        case After::NeverOpened:
            EXPECT_EQ(GetBrightness(0, &value), -1);
            EXPECT_EQ(Close(0), -1);
            break;
        case After::ReopenWorks:
            w.handle = Open(kSerial, 9600, 1);
            ASSERT_GE(w.handle, 0) << "Open fails once the port is free";
            ASSERT_EQ(NextCommand(w, value), 0);
            EXPECT_EQ(value, 50);
            break;
        }
    }
};

TEST_P(FaultMatrix, GivesItsResultAndLeavesTheHandleUsable) {
    const Group& group = *GetParam().group;
    const Fault& fault = *GetParam().fault;
    const Outcome outcome = OutcomeOf(fault, group);
    World w = MakeWorld(fault.line);
    if (fault.stage == Stage::BeforeOpen) fault.arrange(w, group, 0);
    w.handle = Open(kSerial, 9600, 1);
    if (fault.stage == Stage::BeforeOpen) {
        EXPECT_EQ(w.handle, -1) << "Open succeeded under the fault";
    } else {
        ASSERT_EQ(w.handle, 0);
    }

    std::size_t variants = fault.variants(group);
    for (std::size_t v = 0; v < variants; ++v) {
        SCOPED_TRACE("variant " + std::to_string(v));
        if (fault.stage == Stage::AfterOpen) fault.arrange(w, group, v);
        Outputs out;
        int result = group.call(w, out);
        EXPECT_TRUE(out.AllFencesIntact()) << "bytes around the caller's storage changed";
        if (outcome == Outcome::Fails) {
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(out.NothingStored()) << "a failed call stored something";
        } else {
            ASSERT_EQ(result, 0);
            group.expectStored(out, outcome);
        }
    }
    fault.recover(w);
    ExpectAfter(w, fault.after);
}

INSTANTIATE_TEST_SUITE_P(GroupsByFaults, FaultMatrix, ::testing::ValuesIn(AllCells()),
                         [](const ::testing::TestParamInfo<Cell>& info) {
                             return std::string(info.param.group->name) + "_x_" + info.param.fault->name;
                         });

} // namespace
} // namespace rz740::test
