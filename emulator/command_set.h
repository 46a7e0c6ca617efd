// The controller's command language: every command text it knows, and how
// each one changes or reads the model. Replies follow the controller's
// framing: a query answers "<value>\r>", a setting or an action answers ">"
// alone, and a text the controller does not know answers "CMD_NOT_DEFINED\r>".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rz740::emu {

class Controller;

constexpr std::string_view kUndefinedReply = "CMD_NOT_DEFINED\r>";

// Every command text the controller knows, written as a host sends it:
// "TSET1?\r", "TSET1=%d\r" for a setting, "PID1DEF!\r" and "COPYPARA\r" for actions.
const std::vector<std::string>& KnownCommandTexts();

// Runs one command (the trailing carriage return optional) on the model; the whole reply.
// A setting carries one signed decimal integer; a malformed value, or one outside the
// setting's range, is refused like an unknown text and changes nothing.
std::string RunCommand(Controller& controller, std::string_view command);

} // namespace rz740::emu
