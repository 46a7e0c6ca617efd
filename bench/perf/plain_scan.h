// The plain sysfs scan that the native List is measured against: what a
// careful C program does to find the USB serial ports of a tree and their
// devices' texts, and nothing more. Each tty of sys/class/tty: its link and
// its `device` link read and joined as text, the nearest ancestor with an
// idVendor found by access(), the five texts read with open, one read and
// close, and the node dev/<name> checked with access(). Then the hidraw
// entries the same way.
#pragma once

#include <string>

namespace rz740::bench {

// The ports found below root (the tree's "/"), or -1 when sys/class/tty cannot be read.
int PlainScan(const std::string& root);

} // namespace rz740::bench
