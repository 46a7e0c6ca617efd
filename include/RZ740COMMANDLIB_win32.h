/*
 * RZ740COMMANDLIB_win32 - host command library of the RZ740 Temperature
 * Controller, a two-channel USB temperature controller.
 *
 * One header for both Windows DLLs: RZ740COMMANDLIB_win32.dll for 32-bit
 * processes, RZ740COMMANDLIB_win64.dll for 64-bit ones. Every function uses
 * the C calling convention (__cdecl, which a 32-bit caller must not confuse
 * with __stdcall) and is exported under its plain name. Arguments are 32-bit
 * ints and floats, one byte and pointers; nothing depends on the size of
 * long or of a pointer.
 *
 * Every function returns a 32-bit signed integer: 0 for success and -1 for
 * failure, unless its comment says otherwise. Values come back through the
 * caller's pointers, which are written only on success; a null pointer is
 * refused with -1 and nothing is sent to the controller. A handle is what
 * Open returned; it stays valid until Close and is never handed out again.
 * Channels are numbered 1 and 2; any other channel is refused with -1.
 *
 * Units: temperatures in degC, voltages in V, the current limit in A, but
 * output currents (set, target and actual, and in the monitor record) in mA,
 * PID periods in ms. Each function below names its unit and range.
 *
 * Call List before the first Open: only List finds controllers.
 *
 * Threads: every function may be called from any number of threads. Calls
 * on one controller run one at a time, each command with its own reply;
 * calls on different controllers run in parallel. Neither Close nor List
 * waits for a call under way: that call ends on its port, which closes when
 * it does, and calls after the Close fail with -1. An Open of a port whose
 * closed handle still has a call under way waits for it, at most its own
 * time-out. A handle reaches only the port it opened: once its controller
 * was closed, or moved to another port, or went away, its calls fail with -1
 * and its Close affects no other handle.
 *
 * Trace: with the environment variable RZ740_TRACE set to "stderr", or to a
 * file's path (appended to), the library writes one line per exchange (port,
 * command and reply escaped, status: 0, or 234 undefined command, 235 time-out,
 * 236 read failure, 238 reply too long, 239 not the query's answer;
 * microseconds), one per device scan (devices found, added, removed), one
 * per port that List leaves out (its USB ids and texts, and why) and one
 * per failed open with the system's
 * reason (for example EBUSY, EACCES, ERROR_ACCESS_DENIED). The variable is
 * read once, at the first call that may trace; without it nothing is written.
 *
 * Float setters scale their argument by a fixed factor in single precision
 * and round halves away from zero (or truncate, where noted). An argument
 * that is NaN or infinite, or whose scaled or truncated value does not fit
 * a 32-bit signed integer, is refused with -1 and nothing is sent.
 *
 * Getters store the controller's number unscaled. Replies are read with "."
 * as the decimal point whatever the host's locale; an integer reply beyond
 * the 32-bit range is clamped to INT32_MIN or INT32_MAX. A reply that cannot
 * be the query's answer fails the call with -1 and stores nothing: one that
 * does not begin with a number (after blanks), an integer query's reply with
 * a decimal point, a PID tuple without its four fields, a monitor record
 * without its 22. After such a reply, a time-out, or bytes the controller
 * sent unasked, the next call on that controller first waits until the line
 * has been quiet (20 ms or more, at most 1 s), so that a late reply is not
 * taken for its answer. A reply of more than 255 characters does not fit the
 * library's 256-byte reply buffer and fails the call with -1.
 */
#ifndef RZ740COMMANDLIB_WIN32_H
#define RZ740COMMANDLIB_WIN32_H

#if defined(_WIN32)
/* cdecl on 32-bit Windows; 64-bit Windows has one convention only. */
#  define RZ740_CALL __cdecl
#  if defined(RZ740_BUILDING_LIBRARY)
#    define RZ740_API __declspec(dllexport)
#  else
#    define RZ740_API __declspec(dllimport)
#  endif
#else
#  define RZ740_CALL
#  if defined(RZ740_BUILDING_LIBRARY)
#    define RZ740_API __attribute__((visibility("default")))
#  else
#    define RZ740_API
#  endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One channel's part of the monitor report: eleven 32-bit members, in the
 * order of the controller's reply, without gaps. The members keep their
 * names value1 to value11 (for binary and source compatibility); they are: */
typedef struct MonitorRecord {
    float value1; /* actual temperature, degC */
    float value2; /* target temperature, degC */
    int value3;   /* output current, mA (positive heats) */
    int value4;   /* output current limit, mA (GetMaxCurrent gives it in A) */
    int value5;   /* control mode, 0 to 3 (see SetMode) */
    int value6;   /* output on: 1, off: 0 */
    float value7; /* output voltage, V */
    float value8; /* output voltage limit, V */
    int value9;   /* channel status bits: 0 on, 1 stable, 2 auto-tuning, 3 a tuning result waits */
    int value10;  /* error word (see GetErrorMessage) */
    int value11;  /* warning word (see GetWarningMessage) */
} MonitorRecord;

/* ---- Listing ---------------------------------------------------------- */

/* Finds the attached controllers and writes "name,details" pairs joined by
 * "," into buffer (size bytes, zero-filled first). Returns the number of
 * pairs; -1 when buffer is null, size is below 4 or the text does not fit
 * (buffer all zeros); -2 when out of memory.
 *
 * One entry is two items:
 *   name     the USB serial number, or the port name ("COM5") when the serial
 *            number is shorter than 4 characters; this is what Open takes;
 *   details  vendorId&productId&product&manufacturer&port&COM, for example
 *            1a2b&3c4d&RZ740 Temperature Controller&Quorvane&COM5&COM:
 *            the USB vendor and product ids as 4 lower-case hexadecimal
 *            digits, the product and manufacturer texts (each "," and "&" in
 *            them turned into "-"), the port name, and the tag COM.
 * Example: AB12CD34,abcd&ef12&RZ740 Temperature Controller&Quorvane&COM5&COM
 *
 * An item that contains "rz740" (any case) is paired with the item before
 * it; a serial number that contains it therefore adds a pair of its own
 * (previous entry's details, then that name), except for the very first
 * item, which has none before it and is passed over. A reader takes a pair
 * as an entry only when its first item has no "&" and its second has five. */
RZ740_API int RZ740_CALL List(char *buffer, int size);

/* ---- Registry and lifecycle ------------------------------------------- */

/* Opens the controller named by its serial number or port name exactly as
 * List gave it (case-sensitive). baudRate: the line's speed (115200 for the
 * controller); timeoutSeconds: how long each reply may take, 0 for 3 s.
 * Returns the new handle (0 or more) or -1: not listed yet, already open,
 * or the port could not be opened (in use, no permission, unplugged). */
RZ740_API int RZ740_CALL Open(const char *serialOrPort, int baudRate, int timeoutSeconds);
/* 1 when the controller's port is open, 0 when known and closed, -2 when the
 * text is null, empty or not a listed controller (exact match). */
RZ740_API int RZ740_CALL IsOpen(const char *serialOrPort);
/* Handle of an open controller whose Open text CONTAINS the given text, or
 * -1. Beware: this is a substring match, so "COM5" also finds a controller
 * opened as "COM55", and "SIM0" one opened as "SIM00001". Pass the whole
 * text that was given to Open, or keep the handle that Open returned.
 * A handle whose controller was unplugged (and not closed) is passed over:
 * the lowest handle whose controller is still open is returned. */
RZ740_API int RZ740_CALL GetHandle(const char *serialOrPort);
/* Closes the controller; 0 for any open handle, -1 otherwise. The handle
 * is never handed out again. */
RZ740_API int RZ740_CALL Close(int handle);
/* Identification text ("IDN?"): "maker,model,serial number,firmware" and
 * the controller's line end, NUL-terminated, into a caller buffer of at least
 * 256 bytes. */
RZ740_API int RZ740_CALL GetId(int handle, char *identification);

/* ---- Device-wide settings and readings -------------------------------- */

/* Status word ("ST?"), bits: 0 channel 1 on, 1 channel 2 on, 2 channel 1
 * stable (within 0.1 degC of its target), 3 channel 2 stable, 4 channel 1
 * auto-tuning, 5 channel 2 auto-tuning, 6 the error word is not 0, 7 the
 * warning word is not 0. There is no getter for EnableChannel: read bits 0
 * and 1 here. */
RZ740_API int RZ740_CALL GetStatus(int handle, int *status);
/* Channel coupling: 0 independent channels, 1 channel 2 follows channel
 * 1's target; other values are refused. */
RZ740_API int RZ740_CALL SetChannels(int handle, int value);
/* Channel coupling, 0 or 1. */
RZ740_API int RZ740_CALL GetChannels(int handle, int *value);
/* Copies channel 1's settings to channel 2 ("COPYPARA"). */
RZ740_API int RZ740_CALL CopyParameters(int handle);
/* Display brightness; any int is sent, the controller keeps what it takes. */
RZ740_API int RZ740_CALL SetBrightness(int handle, int value);
/* Display brightness. */
RZ740_API int RZ740_CALL GetBrightness(int handle, int *value);
/* Front knob: 1 enabled, 0 locked; other values are refused. */
RZ740_API int RZ740_CALL SetKnobState(int handle, int value);
/* Front knob, 0 or 1. */
RZ740_API int RZ740_CALL GetKnobState(int handle, int *value);
/* Display dark: 1 dark, 0 lit; other values are refused. */
RZ740_API int RZ740_CALL SetDarkStatus(int handle, int value);
/* Display dark, 0 or 1. */
RZ740_API int RZ740_CALL GetDarkStatus(int handle, int *value);
/* Quiet mode: 1 on, 0 off; other values are refused. */
RZ740_API int RZ740_CALL SetQuietMode(int handle, int value);
/* Quiet mode, 0 or 1. */
RZ740_API int RZ740_CALL GetQuietMode(int handle, int *value);

/* ---- Channel settings and readings ------------------------------------ */

/* Turns the channel's output on (flag 1) or off (0). Any byte is sent as
 * it is; send only 0 or 1. Read the state back from GetStatus. */
RZ740_API int RZ740_CALL EnableChannel(int handle, int channel, unsigned char flag);
/* Measured temperature, degC (sensor reading plus the sensor offset). */
RZ740_API int RZ740_CALL GetActualTemperature(int handle, int channel, float *value);
/* Target temperature, degC, kept in steps of 0.1 degC (sent in tenths).
 * Keep it within GetMinTemperature..GetMaxTemperature: outside, the
 * controller regulates to the nearer limit and sets a warning bit. */
RZ740_API int RZ740_CALL SetTargetTemperature(int handle, int channel, float value);
/* Target temperature, degC. */
RZ740_API int RZ740_CALL GetTargetTemperature(int handle, int channel, float *value);
/* Upper temperature limit, whole degC; any int is sent. */
RZ740_API int RZ740_CALL SetMaxTemperature(int handle, int channel, int value);
/* Upper temperature limit, whole degC. */
RZ740_API int RZ740_CALL GetMaxTemperature(int handle, int channel, int *value);
/* Lower temperature limit, whole degC; any int is sent. */
RZ740_API int RZ740_CALL SetMinTemperature(int handle, int channel, int value);
/* Lower temperature limit, whole degC. */
RZ740_API int RZ740_CALL GetMinTemperature(int handle, int channel, int *value);
/* Output voltage, V; its sign follows the current's. */
RZ740_API int RZ740_CALL GetOutputVoltage(int handle, int channel, float *value);
/* The output current set for current mode, mA (milliamperes). */
RZ740_API int RZ740_CALL GetTargetOutputCurrent(int handle, int channel, int *value);
/* Output current, mA (milliamperes); positive heats, negative cools.
 * Note the unit: GetMaxCurrent answers in A. */
RZ740_API int RZ740_CALL GetOutputCurrent(int handle, int channel, int *value);
/* Output current for current mode (SetMode 1), mA; any int is sent. Keep
 * it within +-1000 x GetMaxCurrent. */
RZ740_API int RZ740_CALL SetOutputCurrent(int handle, int channel, int value);
/* Output voltage limit, V, kept in steps of 0.1 V (sent in tenths). */
RZ740_API int RZ740_CALL SetMaxVoltage(int handle, int channel, float value);
/* Output voltage limit, V. */
RZ740_API int RZ740_CALL GetMaxVoltage(int handle, int channel, float *value);
/* Output current limit, A (amperes), kept in steps of 0.001 A (sent in
 * milliamperes): 1.5 sends CMAX=1500. */
RZ740_API int RZ740_CALL SetMaxCurrent(int handle, int channel, float value);
/* Output current limit, A (amperes). The monitor record has it in mA. */
RZ740_API int RZ740_CALL GetMaxCurrent(int handle, int channel, float *value);
/* Control mode: 0 temperature (closed loop on the target), 1 constant
 * current (SetOutputCurrent), 2 heat only, 3 cool only; others refused. */
RZ740_API int RZ740_CALL SetMode(int handle, int channel, int value);
/* Control mode, 0 to 3 (see SetMode). */
RZ740_API int RZ740_CALL GetMode(int handle, int channel, int *value);
/* Sensor offset, degC, added to the sensor reading; kept in steps of
 * 0.1 degC (sent in tenths). */
RZ740_API int RZ740_CALL SetSensorOffset(int handle, int channel, float value);
/* Sensor offset, degC. */
RZ740_API int RZ740_CALL GetSensorOffset(int handle, int channel, float *value);
/* Sensor type: one of the controller's eight sensor codes 0, 1, 2, 3, 4, 5,
 * 6 or 7; others are refused. The code selects how the controller turns
 * the sensor signal into a temperature, using the constants below (NTC
 * beta, external beta, T0 and R0, Steinhart-Hart A, B, C); the library
 * passes the code through and gives the codes no names of its own. */
RZ740_API int RZ740_CALL SetSensorType(int handle, int channel, int value);
/* Sensor type code, 0 to 7 (see SetSensorType). */
RZ740_API int RZ740_CALL GetSensorType(int handle, int channel, int *value);
/* Sensor parameter of the selected sensor type, 0 to 4; others refused. */
RZ740_API int RZ740_CALL SetSensorParameter(int handle, int channel, int value);
/* Sensor parameter, 0 to 4. */
RZ740_API int RZ740_CALL GetSensorParameter(int handle, int channel, int *value);
/* NTC beta constant, K; the fraction is cut off (3950.7 sends 3950). */
RZ740_API int RZ740_CALL SetNtcBeta(int handle, int channel, float value);
/* NTC beta constant, K. */
RZ740_API int RZ740_CALL GetNtcBeta(int handle, int channel, float *value);
/* External sensor's beta constant, K; the fraction is cut off. */
RZ740_API int RZ740_CALL SetExtBeta(int handle, int channel, float value);
/* External sensor's beta constant, K. */
RZ740_API int RZ740_CALL GetExtBeta(int handle, int channel, float *value);
/* Reference temperature T0 of the sensor, whole degC; the fraction is cut off. */
RZ740_API int RZ740_CALL SetT0Constant(int handle, int channel, float value);
/* Reference temperature T0, degC. */
RZ740_API int RZ740_CALL GetT0Constant(int handle, int channel, float *value);
/* Sensor resistance R0 at T0, whole ohms; the fraction is cut off. */
RZ740_API int RZ740_CALL SetR0Constant(int handle, int channel, float value);
/* Sensor resistance R0 at T0, ohms. */
RZ740_API int RZ740_CALL GetR0Constant(int handle, int channel, float *value);
/* Steinhart-Hart constant A, kept in steps of 0.0001 (sent in
 * ten-thousandths): 0.0012 sends 12, 8.7e-8 sends 0. */
RZ740_API int RZ740_CALL SetHartAConstant(int handle, int channel, float value);
/* Steinhart-Hart constant A. */
RZ740_API int RZ740_CALL GetHartAConstant(int handle, int channel, float *value);
/* Steinhart-Hart constant B, kept in steps of 0.0001 (sent in ten-thousandths). */
RZ740_API int RZ740_CALL SetHartBConstant(int handle, int channel, float value);
/* Steinhart-Hart constant B. */
RZ740_API int RZ740_CALL GetHartBConstant(int handle, int channel, float *value);
/* Steinhart-Hart constant C, kept in steps of 0.0001 (sent in ten-thousandths). */
RZ740_API int RZ740_CALL SetHartCConstant(int handle, int channel, float value);
/* Steinhart-Hart constant C. */
RZ740_API int RZ740_CALL GetHartCConstant(int handle, int channel, float *value);
/* Trigger mode, 0 or 1; others refused. */
RZ740_API int RZ740_CALL SetTriggerMode(int handle, int channel, int value);
/* Trigger mode, 0 or 1. */
RZ740_API int RZ740_CALL GetTriggerMode(int handle, int channel, int *value);

/* ---- PID and auto-tuning ---------------------------------------------- */

/* The PID tuple in use: P, I and D (no unit) and the control period in ms. */
RZ740_API int RZ740_CALL GetPIDParameter(int handle, int channel, float *p, float *i, float *d, int *period);
/* Proportional term. */
RZ740_API int RZ740_CALL GetPIDParameterP(int handle, int channel, float *value);
/* Proportional term, kept in steps of 0.01 (sent in hundredths). */
RZ740_API int RZ740_CALL SetPIDParameterP(int handle, int channel, float value);
/* Integral term. */
RZ740_API int RZ740_CALL GetPIDParameterI(int handle, int channel, float *value);
/* Integral term, kept in steps of 0.01 (sent in hundredths). */
RZ740_API int RZ740_CALL SetPIDParameterI(int handle, int channel, float value);
/* Derivative term. */
RZ740_API int RZ740_CALL GetPIDParameterD(int handle, int channel, float *value);
/* Derivative term, kept in steps of 0.01 (sent in hundredths). */
RZ740_API int RZ740_CALL SetPIDParameterD(int handle, int channel, float value);
/* Control period, ms (milliseconds). */
RZ740_API int RZ740_CALL GetPIDParameterPeriod(int handle, int channel, int *value);
/* Control period, ms; any int is sent. */
RZ740_API int RZ740_CALL SetPIDParameterPeriod(int handle, int channel, int value);
/* The PID tuple that the last auto-tuning produced (P, I, D, period in ms);
 * all 0 until a tuning has finished. */
RZ740_API int RZ740_CALL GetAutoPIDResult(int handle, int channel, float *p, float *i, float *d, int *period);
/* 1 makes the auto-tuning result the PID tuple in use; the value is sent
 * unchanged. */
RZ740_API int RZ740_CALL ApplyAutoPIDResult(int handle, int channel, int value);
/* Auto-tuning state: 0 idle, 1 running, 2 done (a result waits), 3 aborted,
 * 4 failed (the channel was or became disabled). */
RZ740_API int RZ740_CALL GetAutoPIDState(int handle, int channel, int *value);
/* 1 starts auto-tuning of an enabled channel, 0 stops it (state 3); the
 * value is sent unchanged. A tuning goes on after the host ends: stop it. */
RZ740_API int RZ740_CALL SetAutoPIDCtrl(int handle, int channel, int value);
/* Auto-tuning progress, percent, 0 to 100. */
RZ740_API int RZ740_CALL GetAutoPIDProgress(int handle, int channel, int *value);
/* Reloads the channel's default PID tuple. */
RZ740_API int RZ740_CALL LoadDefaultPIDParameter(int handle, int channel);

/* ---- Reports ---------------------------------------------------------- */

/* The monitor report: eleven readings of each channel in one exchange (see
 * MonitorRecord for their names and units); both records are left
 * untouched on failure. */
RZ740_API int RZ740_CALL GetMonitorMessage(int handle, MonitorRecord *channel1, MonitorRecord *channel2);
/* Error word, bits: 0 channel 1 temperature outside min..max, 1 the same for
 * channel 2, 2 channel 1 sensor open, 3 channel 2 sensor open, 4 channel 1
 * output open, 5 channel 2 output open, 6 supply fault, 7 internal fault. */
RZ740_API int RZ740_CALL GetErrorMessage(int handle, int *value);
/* Warning word, bits: 0 channel 1 at its current limit, 1 channel 2 at its
 * current limit, 2 channel 1 at its voltage limit, 3 channel 2 at its voltage
 * limit, 4 channel 1 target outside min..max (the nearer limit is used),
 * 5 the same for channel 2. */
RZ740_API int RZ740_CALL GetWarningMessage(int handle, int *value);
/* Reloads the controller's factory parameters: every setting of both
 * channels and of the device. */
RZ740_API int RZ740_CALL LoadFactoryParameter(int handle);

#ifdef __cplusplus
}
#endif

#endif /* RZ740COMMANDLIB_WIN32_H */
