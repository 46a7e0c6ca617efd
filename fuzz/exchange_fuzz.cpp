// The exchange's accumulation of arbitrary read chunks: NUL bytes, prompts and
// CMD_NOT_DEFINED split anywhere. Property: no crash or overrun, and the same
// status and reply as a plain reference that concatenates the chunks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/virtual/virtual_machine.h"
#include "devices/device_table.h"
#include "support/seeded_port.h"
#include "transport/transport.h"

using namespace rz740;

namespace {

// Splits the input into chunks: each chunk is a length byte and that many bytes.
std::vector<std::string> Chunks(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> chunks;
    std::size_t i = 0;
    while (i < size && chunks.size() < 200) {
        std::size_t n = data[i++];
        if (n > size - i) n = size - i;
        chunks.emplace_back(reinterpret_cast<const char*>(data + i), n);
        i += n;
    }
    return chunks;
}

// What the exchange must answer, computed the simple way.
int Reference(const std::vector<std::string>& chunks, std::string& reply) {
    reply.clear();
    for (const std::string& chunk : chunks) {
        if (chunk.empty()) continue; // an empty read brings nothing
        reply += chunk.substr(0, chunk.find('\0'));
        if (reply.find("CMD_NOT_DEFINED") != std::string::npos) return 234;
        if (reply.find_first_of("><") != std::string::npos) return reply.size() + 1 > 256 ? 238 : 0;
    }
    return 235;
}

} // namespace

// One machine with one open controller port for the whole run.
ScriptedLine& OpenLine() {
    static std::shared_ptr<ScriptedLine> line = [] {
        static VirtualMachine machine;
        UsePlatform(&machine.platform());
        auto l = std::make_shared<ScriptedLine>();
        machine.serial.Attach("COM5", l);
        test::SeedSerialPort("COM5", "SN0001", "P", "M");
        if (PortOpen("SN0001", "P", "M", 9600, 1) != 0) __builtin_trap();
        std::atexit([] { PortClose(0); }); // releases the port's buffers before the leak check
        return l;
    }();
    return *line;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ScriptedLine& line = OpenLine();
    line.ClearQueue();
    line.writes.clear();

    std::vector<std::string> chunks = Chunks(data, size);
    std::vector<Chunk> script;
    for (const std::string& c : chunks) script.push_back(Chunk{2, c}); // one chunk per read
    line.Reply(script);

    char reply[256];
    std::memset(reply, 0x55, sizeof reply);
    std::string expectedReply;
    int expected = Reference(chunks, expectedReply);
    int status = PortQuery(0, "X\r", reply, sizeof reply);
    if (status != expected) __builtin_trap();
    if (status == 0 && expectedReply != reply) __builtin_trap();
    if (status != 0 && reply[0] != 0x55) __builtin_trap();
    return 0;
}
