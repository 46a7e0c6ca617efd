// The results of the transport, one name per meaning, and the one table that
// turns them into the numbers the layer above sees.
#pragma once

namespace rz740 {

enum class PortResult {
    kOk,               // the operation did what it was asked
    kClosed,           // PortIsOpen: the device is known and its port is closed
    kIsOpen,           // PortIsOpen: the device's port is open
    kUndefinedCommand, // the reply contains "CMD_NOT_DEFINED"
    kTimedOut,         // no prompt within the port's time-out
    kReadFailed,       // reading from the port failed
    kBadArgument,      // command text null or of 256 characters or more; PortQuery: reply buffer null
    kReplyTooLong,     // the reply does not fit the caller's buffer with its NUL
    kMalformedReply,   // the reply is not what the query answers: no number, or a tuple of other length
    kOpenFailed,       // PortOpen: open, configure or the link buffers failed
    kNothingToClose,   // PortClose: no record with this id, or an open record without a handle
    kUnknownDevice,    // no record with this id, or none matching the identifying text
    kNotSerialPort,    // an exchange on a record that is not a serial port
    kNotOpen,          // an exchange or a close on a port that is not open (or no longer the caller's)
};

// The number of a result as PortOpen, PortIsOpen, PortQuery, PortSend and
// PortClose return it: 0, 1, 234-239, -1, -2 or -3.
int ResultCode(PortResult result);

} // namespace rz740
