// Bad caller input at every export: dead and invalid handles, null
// pointers, channels other than 1 and 2, NaN, infinite and oversized float
// arguments, null and empty identifying texts, and List sizes that are
// negative, too small or huge. Each is refused with its specified result
// before anything is sent: the controller's line sees no write, the caller's
// storage keeps every byte, and nothing past a List buffer changes.
//
// The 73 exports that take a handle are one table, a row per export with a
// call that takes its arguments from a Call; Open, IsOpen, GetHandle and
// List have tables of their own.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "RZ740COMMANDLIB_win32.h"
#include "support/virtual_fixture.h"

namespace rz740::test {
namespace {

// Drives the exports through a table of lambdas. A test fills a Call whose arguments are valid
// except for the one under test, and Refused runs the row on a freshly poisoned Out, then inspects
// the scripted line and the bytes of that Out. The flags of a row decide which argument suites
// receive it, while the handle suite pairs the whole table with each handle case. The argument
// suites open the controller first and need handle 0 back, because a Call uses handle 0 unless
// told otherwise.
constexpr unsigned char kPoison = 0xEE;
constexpr const char* kSerial = "SN000001";

// Everything an export may write to, poisoned before each call.
struct Out {
    // Separate members let an export with several outputs, such as GetPIDParameter, receive a
    // distinct address for each pointer, so a store through one of them cannot hide a store
    // through another.
    float f, p, fi, d;
    int i, period;
    char text[256];
    MonitorRecord channel1, channel2;
    // Fills the whole object, padding included, after the members have been constructed. Untouched
    // can then compare raw bytes without knowing the layout. The members must stay plain data: one
    // that owns memory, such as a std::string, would be destroyed by this fill.
    Out() { std::memset(this, kPoison, sizeof *this); }
    bool Untouched() const {
        const auto* b = reinterpret_cast<const unsigned char*>(this);
        // Walks every byte, so a partial store shows up as well as a complete one. A stored byte
        // that happens to equal the poison value goes unnoticed.
        for (std::size_t n = 0; n < sizeof *this; ++n)
            if (b[n] != kPoison) return false;
        return true;
    }
};

// The arguments of one call. P() hands out the address of an output, or
// null for the pointer argument numbered nullIndex; it counts the pointers.
struct Call {
    // The defaults form a call that is valid once the first controller is open, so a test changes
    // one member and any refusal is due to that member.
    int handle = 0;
    int channel = 1;
    float value = 1.0f;
    int number = 0; // accepted by every ranged setter
    // The value -1 never matches, since the count starts at 0, so by default all pointers are
    // valid.
    int nullIndex = -1;
    int pointers = 0;
    template <typename T>
    T* P(T& target) {
        // The post-increment gives each pointer of a call its own number. C++ does not fix the
        // order in which the arguments of a call are evaluated, so number 0 need not be the
        // leftmost pointer; running through all the numbers still nulls each pointer exactly once.
        return pointers++ == nullIndex ? nullptr : &target;
    }
    char* T(char (&text)[256]) { return pointers++ == nullIndex ? nullptr : text; }
};

// Bit flags, so they can be combined: a getter with a channel and a pointer has shape 1 | 2 = 3
// and is found by a test for either bit.
enum Shape : unsigned { kPlain = 0, kChannel = 1, kPointer = 2, kFloat = 4 };

// The shape has to agree with what the lambda really takes from the Call. A missing flag silently
// drops the export from that suite, and a flag too many makes the suite expect a refusal of an
// argument that is never passed.
struct Row {
    const char* name;
    unsigned shape;
    // Takes the Call by reference because the pointer count made while the arguments are evaluated
    // must reach the caller.
    std::function<int(Call&, Out&)> call;
};

// GoogleTest finds this overload through the namespace of Row and prints the export's name in
// failure reports; without it, a parameter would appear as a dump of its bytes.
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

// A new export needs its row here, with flags for each kind of argument to be varied.
// EnableChannel passes a constant 1 as its last argument, so only its handle and channel vary.
// Integer settings take c.number and carry no kFloat, as the float suite changes c.value alone.
const Row kRows[] = {
    {"Close", kPlain, [](Call& c, Out&) { return Close(c.handle); }},
    {"GetId", kPointer, [](Call& c, Out& o) { return GetId(c.handle, c.T(o.text)); }},
    {"GetStatus", kPointer, [](Call& c, Out& o) { return GetStatus(c.handle, c.P(o.i)); }},
    {"SetChannels", kPlain, [](Call& c, Out&) { return SetChannels(c.handle, c.number); }},
    {"GetChannels", kPointer, [](Call& c, Out& o) { return GetChannels(c.handle, c.P(o.i)); }},
    {"CopyParameters", kPlain, [](Call& c, Out&) { return CopyParameters(c.handle); }},
    {"SetBrightness", kPlain, [](Call& c, Out&) { return SetBrightness(c.handle, c.number); }},
    {"GetBrightness", kPointer, [](Call& c, Out& o) { return GetBrightness(c.handle, c.P(o.i)); }},
    {"SetKnobState", kPlain, [](Call& c, Out&) { return SetKnobState(c.handle, c.number); }},
    {"GetKnobState", kPointer, [](Call& c, Out& o) { return GetKnobState(c.handle, c.P(o.i)); }},
    {"SetDarkStatus", kPlain, [](Call& c, Out&) { return SetDarkStatus(c.handle, c.number); }},
    {"GetDarkStatus", kPointer, [](Call& c, Out& o) { return GetDarkStatus(c.handle, c.P(o.i)); }},
    {"SetQuietMode", kPlain, [](Call& c, Out&) { return SetQuietMode(c.handle, c.number); }},
    {"GetQuietMode", kPointer, [](Call& c, Out& o) { return GetQuietMode(c.handle, c.P(o.i)); }},
    {"EnableChannel", kChannel, [](Call& c, Out&) { return EnableChannel(c.handle, c.channel, 1); }},
    {"GetActualTemperature", kChannel | kPointer, [](Call& c, Out& o) { return GetActualTemperature(c.handle, c.channel, c.P(o.f)); }},
    {"SetTargetTemperature", kChannel | kFloat, [](Call& c, Out&) { return SetTargetTemperature(c.handle, c.channel, c.value); }},
    {"GetTargetTemperature", kChannel | kPointer, [](Call& c, Out& o) { return GetTargetTemperature(c.handle, c.channel, c.P(o.f)); }},
    {"SetMaxTemperature", kChannel, [](Call& c, Out&) { return SetMaxTemperature(c.handle, c.channel, c.number); }},
    {"GetMaxTemperature", kChannel | kPointer, [](Call& c, Out& o) { return GetMaxTemperature(c.handle, c.channel, c.P(o.i)); }},
    {"SetMinTemperature", kChannel, [](Call& c, Out&) { return SetMinTemperature(c.handle, c.channel, c.number); }},
    {"GetMinTemperature", kChannel | kPointer, [](Call& c, Out& o) { return GetMinTemperature(c.handle, c.channel, c.P(o.i)); }},
    {"GetOutputVoltage", kChannel | kPointer, [](Call& c, Out& o) { return GetOutputVoltage(c.handle, c.channel, c.P(o.f)); }},
    {"GetTargetOutputCurrent", kChannel | kPointer, [](Call& c, Out& o) { return GetTargetOutputCurrent(c.handle, c.channel, c.P(o.i)); }},
    {"GetOutputCurrent", kChannel | kPointer, [](Call& c, Out& o) { return GetOutputCurrent(c.handle, c.channel, c.P(o.i)); }},
    {"SetOutputCurrent", kChannel, [](Call& c, Out&) { return SetOutputCurrent(c.handle, c.channel, c.number); }},
    {"SetMaxVoltage", kChannel | kFloat, [](Call& c, Out&) { return SetMaxVoltage(c.handle, c.channel, c.value); }},
    {"GetMaxVoltage", kChannel | kPointer, [](Call& c, Out& o) { return GetMaxVoltage(c.handle, c.channel, c.P(o.f)); }},
    {"SetMaxCurrent", kChannel | kFloat, [](Call& c, Out&) { return SetMaxCurrent(c.handle, c.channel, c.value); }},
    {"GetMaxCurrent", kChannel | kPointer, [](Call& c, Out& o) { return GetMaxCurrent(c.handle, c.channel, c.P(o.f)); }},
    {"SetMode", kChannel, [](Call& c, Out&) { return SetMode(c.handle, c.channel, c.number); }},
    {"GetMode", kChannel | kPointer, [](Call& c, Out& o) { return GetMode(c.handle, c.channel, c.P(o.i)); }},
    {"SetSensorOffset", kChannel | kFloat, [](Call& c, Out&) { return SetSensorOffset(c.handle, c.channel, c.value); }},
    {"GetSensorOffset", kChannel | kPointer, [](Call& c, Out& o) { return GetSensorOffset(c.handle, c.channel, c.P(o.f)); }},
    {"SetSensorType", kChannel, [](Call& c, Out&) { return SetSensorType(c.handle, c.channel, c.number); }},
    {"GetSensorType", kChannel | kPointer, [](Call& c, Out& o) { return GetSensorType(c.handle, c.channel, c.P(o.i)); }},
    {"SetSensorParameter", kChannel, [](Call& c, Out&) { return SetSensorParameter(c.handle, c.channel, c.number); }},
    {"GetSensorParameter", kChannel | kPointer, [](Call& c, Out& o) { return GetSensorParameter(c.handle, c.channel, c.P(o.i)); }},
    {"SetNtcBeta", kChannel | kFloat, [](Call& c, Out&) { return SetNtcBeta(c.handle, c.channel, c.value); }},
    {"GetNtcBeta", kChannel | kPointer, [](Call& c, Out& o) { return GetNtcBeta(c.handle, c.channel, c.P(o.f)); }},
    {"SetExtBeta", kChannel | kFloat, [](Call& c, Out&) { return SetExtBeta(c.handle, c.channel, c.value); }},
    {"GetExtBeta", kChannel | kPointer, [](Call& c, Out& o) { return GetExtBeta(c.handle, c.channel, c.P(o.f)); }},
    {"SetT0Constant", kChannel | kFloat, [](Call& c, Out&) { return SetT0Constant(c.handle, c.channel, c.value); }},
    {"GetT0Constant", kChannel | kPointer, [](Call& c, Out& o) { return GetT0Constant(c.handle, c.channel, c.P(o.f)); }},
    {"SetR0Constant", kChannel | kFloat, [](Call& c, Out&) { return SetR0Constant(c.handle, c.channel, c.value); }},
    {"GetR0Constant", kChannel | kPointer, [](Call& c, Out& o) { return GetR0Constant(c.handle, c.channel, c.P(o.f)); }},
    {"SetHartAConstant", kChannel | kFloat, [](Call& c, Out&) { return SetHartAConstant(c.handle, c.channel, c.value); }},
    {"GetHartAConstant", kChannel | kPointer, [](Call& c, Out& o) { return GetHartAConstant(c.handle, c.channel, c.P(o.f)); }},
    {"SetHartBConstant", kChannel | kFloat, [](Call& c, Out&) { return SetHartBConstant(c.handle, c.channel, c.value); }},
    {"GetHartBConstant", kChannel | kPointer, [](Call& c, Out& o) { return GetHartBConstant(c.handle, c.channel, c.P(o.f)); }},
    {"SetHartCConstant", kChannel | kFloat, [](Call& c, Out&) { return SetHartCConstant(c.handle, c.channel, c.value); }},
    {"GetHartCConstant", kChannel | kPointer, [](Call& c, Out& o) { return GetHartCConstant(c.handle, c.channel, c.P(o.f)); }},
    {"SetTriggerMode", kChannel, [](Call& c, Out&) { return SetTriggerMode(c.handle, c.channel, c.number); }},
    {"GetTriggerMode", kChannel | kPointer, [](Call& c, Out& o) { return GetTriggerMode(c.handle, c.channel, c.P(o.i)); }},
    {"GetPIDParameter", kChannel | kPointer, [](Call& c, Out& o) { return GetPIDParameter(c.handle, c.channel, c.P(o.p), c.P(o.fi), c.P(o.d), c.P(o.period)); }},
    {"GetPIDParameterP", kChannel | kPointer, [](Call& c, Out& o) { return GetPIDParameterP(c.handle, c.channel, c.P(o.f)); }},
    {"SetPIDParameterP", kChannel | kFloat, [](Call& c, Out&) { return SetPIDParameterP(c.handle, c.channel, c.value); }},
    {"GetPIDParameterI", kChannel | kPointer, [](Call& c, Out& o) { return GetPIDParameterI(c.handle, c.channel, c.P(o.f)); }},
    {"SetPIDParameterI", kChannel | kFloat, [](Call& c, Out&) { return SetPIDParameterI(c.handle, c.channel, c.value); }},
    {"GetPIDParameterD", kChannel | kPointer, [](Call& c, Out& o) { return GetPIDParameterD(c.handle, c.channel, c.P(o.f)); }},
    {"SetPIDParameterD", kChannel | kFloat, [](Call& c, Out&) { return SetPIDParameterD(c.handle, c.channel, c.value); }},
    {"GetPIDParameterPeriod", kChannel | kPointer, [](Call& c, Out& o) { return GetPIDParameterPeriod(c.handle, c.channel, c.P(o.i)); }},
    {"SetPIDParameterPeriod", kChannel, [](Call& c, Out&) { return SetPIDParameterPeriod(c.handle, c.channel, c.number); }},
    {"GetAutoPIDResult", kChannel | kPointer, [](Call& c, Out& o) { return GetAutoPIDResult(c.handle, c.channel, c.P(o.p), c.P(o.fi), c.P(o.d), c.P(o.period)); }},
    {"ApplyAutoPIDResult", kChannel, [](Call& c, Out&) { return ApplyAutoPIDResult(c.handle, c.channel, c.number); }},
    {"GetAutoPIDState", kChannel | kPointer, [](Call& c, Out& o) { return GetAutoPIDState(c.handle, c.channel, c.P(o.i)); }},
    {"SetAutoPIDCtrl", kChannel, [](Call& c, Out&) { return SetAutoPIDCtrl(c.handle, c.channel, c.number); }},
    {"GetAutoPIDProgress", kChannel | kPointer, [](Call& c, Out& o) { return GetAutoPIDProgress(c.handle, c.channel, c.P(o.i)); }},
    {"LoadDefaultPIDParameter", kChannel, [](Call& c, Out&) { return LoadDefaultPIDParameter(c.handle, c.channel); }},
    {"GetMonitorMessage", kPointer, [](Call& c, Out& o) { return GetMonitorMessage(c.handle, c.P(o.channel1), c.P(o.channel2)); }},
    {"GetErrorMessage", kPointer, [](Call& c, Out& o) { return GetErrorMessage(c.handle, c.P(o.i)); }},
    {"GetWarningMessage", kPointer, [](Call& c, Out& o) { return GetWarningMessage(c.handle, c.P(o.i)); }},
    {"LoadFactoryParameter", kPlain, [](Call& c, Out&) { return LoadFactoryParameter(c.handle); }},
};

// ---- the fixture: a known controller on a scripted line, not yet open ----------

int OpenController() { return Open(kSerial, 9600, 1); }

// Leaves the controller closed after SetUp, because the handle and text cases need to choose for
// themselves whether and when it is opened.
class BadInput : public VirtualMachineTest {
protected:
    void SetUp() override {
        VirtualMachineTest::SetUp();
        line = AttachScripted("COM5");
        SeedSerialPort("COM5", kSerial);
    }
    // Runs a row; its result, with the checks that nothing was sent or stored.
    int Refused(const Row& row, Call call) {
        // A new Out for each run keeps a store made by one call from being blamed on the next.
        Out out;
        int result = row.call(call, out);
        // The write history is not cleared after opening, so this also requires that Open, and
        // Close in the closed-handle case, send nothing. In a test that loops, one unwanted write
        // makes the later passes fail too.
        EXPECT_TRUE(line->writes.empty()) << row.name << " sent " << (line->writes.empty() ? "" : line->writes[0]);
        EXPECT_TRUE(out.Untouched()) << row.name << " stored through a pointer";
        // The checks above are non-fatal, so the result still reaches the caller and a wrong
        // return value is reported along with a stray write or store.
        return result;
    }
    // Shared with the virtual port, so writes made by the library can be read here.
    std::shared_ptr<ScriptedLine> line;
};

// ---- handles ---------------------------------------------------------------------

// How the handle of a call comes about.
struct HandleCase {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing. It is called inside
    // the test body, after SetUp has seeded the controller.
    int (*make)();   // sets the registry up, returns the handle to use
    int isOpenAfter; // what IsOpen then answers for the controller
};

void PrintTo(const HandleCase& c, std::ostream* os) { *os << c.name; }

class BadHandle : public BadInput, public ::testing::WithParamInterface<std::tuple<Row, HandleCase>> {};

// Where a case needs the first open to return 0, any other result makes it return 99 instead of
// the intended handle. With the first handle being 0, one_past_the_last_slot yields 0 + 1 = 1, the
// nearest number not handed out. The value 0 is tried before any open because it would be valid
// afterwards.
const HandleCase kHandleCases[] = {
    {"minus_one", [] { return OpenController() == 0 ? -1 : 99; }, 1},
    {"zero_before_any_open", [] { return 0; }, 0},
    {"one_past_the_last_slot", [] { return OpenController() + 1; }, 1},
    {"closed", [] {
         // The handle was valid a moment ago, so this case proves that closing really retires the
         // number.
         int h = OpenController();
         return Close(h) == 0 ? h : 99;
     }, 0},
    {"int_min", [] { return OpenController() == 0 ? INT_MIN : 99; }, 1},
    {"int_max", [] { return OpenController() == 0 ? INT_MAX : 99; }, 1},
};

TEST_P(BadHandle, IsRefusedBeforeAnythingIsSent) {
    const auto& [row, handleCase] = GetParam();
    Call call;
    // Has to come before the IsOpen check, since make is what opens, or opens and closes, the
    // controller.
    call.handle = handleCase.make();
    // Without this check a failed open would pass unnoticed: the exports would return -1 because
    // nothing is open, not because the handle is wrong. IsOpen answers 1 for open and 0 for
    // closed.
    ASSERT_EQ(IsOpen(kSerial), handleCase.isOpenAfter) << "the registry was not set up";
    EXPECT_EQ(Refused(row, call), -1);
}

// Combine forms the full product, so each row meets all six handle cases, each in a test with its
// own SetUp.
INSTANTIATE_TEST_SUITE_P(EveryExport, BadHandle, ::testing::Combine(::testing::ValuesIn(kRows), ::testing::ValuesIn(kHandleCases)),
                         [](const auto& info) {
                             // Joins the two names, as in GetId_minus_one. GoogleTest needs the
                             // names to be unique and free of spaces and punctuation, so new rows
                             // and cases must keep to letters, digits and underscores.
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// ---- arguments of an open handle ------------------------------------------------------

// The rows whose export takes an argument of this shape.
std::vector<Row> RowsWith(Shape shape) {
    // Any shared bit selects a row: shape 3 with kPointer gives 3 & 2 = 2, so the row is taken.
    // Asking for kPlain would select nothing, since x & 0 is 0.
    std::vector<Row> rows;
    for (const Row& row : kRows)
        if (row.shape & shape) rows.push_back(row);
    return rows;
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) { return info.param.name; }

// Each suite needs a fixture type of its own because TEST_P and its instantiation are tied to the
// type's name, and the three suites run on different selections of rows.
class NullPointer : public BadInput, public ::testing::WithParamInterface<Row> {};
class BadChannel : public BadInput, public ::testing::WithParamInterface<Row> {};
class BadFloat : public BadInput, public ::testing::WithParamInterface<Row> {};

// Each pointer argument null in turn, the others valid.
TEST_P(NullPointer, IsRefused) {
    const Row& row = GetParam();
    // The calls below use the default handle 0, so any other result would make them fail for the
    // handle and prove nothing about the pointer.
    ASSERT_EQ(OpenController(), 0);
    Call probe;
    // The arguments, and with them the pointer count, are evaluated before the export looks at the
    // handle, so a refused call is enough to learn how many pointers there are.
    probe.handle = -1;
    Out scratch;
    row.call(probe, scratch); // counts the pointers; -1 without sending
    // A row flagged kPointer whose lambda asks for no pointer would otherwise skip the loop and
    // pass without testing anything.
    ASSERT_GT(probe.pointers, 0);
    // For GetPIDParameter the probe counts 4, so the passes null pointers 0, 1, 2 and 3 in turn.
    for (int which = 0; which < probe.pointers; ++which) {
        // Built anew in each pass so that the count starts from 0 again; a count carried over
        // would never meet the wanted index.
        Call call;
        call.nullIndex = which;
        EXPECT_EQ(Refused(row, call), -1) << "pointer " << which << " null";
    }
}

TEST_P(BadChannel, OtherThanOneOrTwoIsRefused) {
    const Row& row = GetParam();
    ASSERT_EQ(OpenController(), 0);
    // 0 and 3 lie directly beside the valid range, and the extremes catch arithmetic done before
    // the range check: channel - 1 overflows for INT_MIN.
    for (int channel : {0, 3, -1, INT_MIN, INT_MAX}) {
        Call call;
        call.channel = channel;
        EXPECT_EQ(Refused(row, call), -1) << "channel " << channel;
    }
}

// NaN, infinities, and values whose scaled or truncated integer does not fit 32 bits.
TEST_P(BadFloat, ThatMakesNoIntegerIsRefused) {
    const Row& row = GetParam();
    ASSERT_EQ(OpenController(), 0);
    // Converting a float to an int that cannot hold it is undefined in C++, so the range has to be
    // checked before the cast. 3.0e9 is above 2147483647 even without scaling, though it would
    // still fit an unsigned 32-bit integer. Ordinary comparisons with NaN are false, so a check
    // written as "too small or too large" would let NaN through.
    for (float value : {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 3.0e9f, -3.0e9f}) {
        Call call;
        call.value = value;
        EXPECT_EQ(Refused(row, call), -1) << "value " << value;
    }
}

// RowsWith reads kRows, which must stay defined above this point in the same file so that it is
// built first.
INSTANTIATE_TEST_SUITE_P(EveryExportWithAPointer, NullPointer, ::testing::ValuesIn(RowsWith(kPointer)), RowName);
INSTANTIATE_TEST_SUITE_P(EveryExportWithAChannel, BadChannel, ::testing::ValuesIn(RowsWith(kChannel)), RowName);
INSTANTIATE_TEST_SUITE_P(EveryFloatSetter, BadFloat, ::testing::ValuesIn(RowsWith(kFloat)), RowName);

// ---- identifying texts --------------------------------------------------------------------

struct TextCase {
    const char* name;
    // Deferred as a function so that the library is called inside the test, on the seeded state,
    // and not while the table is being built.
    std::function<int()> call;
    int expected;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// Has static lifetime because the lambdas below read it only when their test runs.
const std::string kVeryLong(100000, 'S');

// The Open cases use the same 9600 and 1 as OpenController, so the text alone accounts for the
// refusal. The lower-case serial shows that matching is case-sensitive. IsOpen reports an unusable
// text as -2, since 0 already means closed. The last case passes a good text and is refused
// because no handle exists yet.
const TextCase kTextCases[] = {
    {"Open_null", [] { return Open(nullptr, 9600, 1); }, -1},
    {"Open_empty", [] { return Open("", 9600, 1); }, -1},
    {"Open_unknown", [] { return Open("NOPE", 9600, 1); }, -1},
    {"Open_other_case", [] { return Open("sn000001", 9600, 1); }, -1},
    {"Open_very_long", [] { return Open(kVeryLong.c_str(), 9600, 1); }, -1},
    {"IsOpen_null", [] { return IsOpen(nullptr); }, -2},
    {"IsOpen_empty", [] { return IsOpen(""); }, -2},
    {"IsOpen_very_long", [] { return IsOpen(kVeryLong.c_str()); }, -2},
    {"GetHandle_null", [] { return GetHandle(nullptr); }, -1},
    {"GetHandle_empty", [] { return GetHandle(""); }, -1},
    {"GetHandle_known_but_closed", [] { return GetHandle(kSerial); }, -1},
};

class BadText : public BadInput, public ::testing::WithParamInterface<TextCase> {};

TEST_P(BadText, IsRefusedWithItsResult) {
    EXPECT_EQ(GetParam().call(), GetParam().expected);
    EXPECT_TRUE(line->writes.empty());
    // Catches a call that returns its error but leaves the seeded controller open behind it.
    EXPECT_EQ(IsOpen(kSerial), 0) << "the controller was opened";
}

INSTANTIATE_TEST_SUITE_P(OpenIsOpenGetHandle, BadText, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- List sizes ------------------------------------------------------------------------------

struct ListCase {
    const char* name;
    int size;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class BadListSize : public BadInput, public ::testing::WithParamInterface<ListCase> {};

// A size below 4 is refused before anything is written or discovered.
TEST_P(BadListSize, IsRefusedWithNothingWritten) {
    // The buffer is far larger than any size passed, the largest being 3, so a write that ignores
    // the size still lands in memory the test owns and can inspect.
    std::vector<char> buffer(64, static_cast<char>(kPoison));
    EXPECT_EQ(List(buffer.data(), GetParam().size), -1);
    // The cast matters where char is signed: the byte 0xEE would read as -18 and never equal 238.
    for (char c : buffer) ASSERT_EQ(static_cast<unsigned char>(c), kPoison);
    // An unchanged buffer alone would not show that the size was checked first; the count shows
    // that no ports were opened either.
    EXPECT_EQ(vm.calls["ports.OpenPresentPorts"], 0) << "discovery ran";
}

INSTANTIATE_TEST_SUITE_P(BelowFour, BadListSize,
                         ::testing::Values(ListCase{"three", 3}, ListCase{"zero", 0}, ListCase{"minus_one", -1},
                                           ListCase{"int_min", INT_MIN}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BadInput, ListRefusesANullBuffer) {
    // Both sizes are large enough to be accepted, so the null pointer is the only reason for
    // refusal.
    EXPECT_EQ(List(nullptr, 100), -1);
    EXPECT_EQ(List(nullptr, INT_MAX), -1);
    EXPECT_EQ(vm.calls["ports.OpenPresentPorts"], 0);
}

// A huge buffer is zero-filled up to its size and not one byte further.
TEST_F(BadInput, ListWithAHugeSizeWritesExactlyItsSize) {
    // 16 << 20 is 16777216 bytes, or 16 MiB.
    constexpr int kHuge = 16 << 20;
    // The 64 extra bytes are a guard zone behind the size given to List. Everything starts
    // poisoned, so a zero found later must have been written by List.
    std::vector<char> buffer(static_cast<std::size_t>(kHuge) + 64, static_cast<char>(kPoison));
    EXPECT_EQ(List(buffer.data(), kHuge), 0); // the seeded record is not on the machine
    // The fatal assertion stops at the first wrong byte; a non-fatal one could report millions of
    // failures.
    for (int i = 0; i < kHuge; ++i) ASSERT_EQ(buffer[static_cast<std::size_t>(i)], 0) << "at " << i;
    for (std::size_t i = kHuge; i < buffer.size(); ++i) ASSERT_EQ(static_cast<unsigned char>(buffer[i]), kPoison);
}

} // namespace
} // namespace rz740::test
