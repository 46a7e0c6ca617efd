#include "platform/virtual/virtual_machine.h"

namespace rz740 {

VirtualMachine::VirtualMachine() : platform_{&serial, &ports_, &hid_, &usb_, &text_} {}

} // namespace rz740
