/*
 * RZ740COMMANDLIB_win32 - host command library of the RZ740 Temperature
 * Controller, a two-channel USB temperature controller.
 *
 * Every function returns a 32-bit signed integer: 0 for success and -1 for
 * failure, unless its comment says otherwise. Values come back through the
 * caller's pointers, which are written only on success; a null pointer is
 * refused with -1 and nothing is sent to the controller. A handle is what
 * Open returned; it stays valid until Close and is never handed out again.
 * Channels are numbered 1 and 2; any other channel is refused with -1.
 *
 * Call List before the first Open: only List finds controllers.
 * Call the library from one thread at a time.
 *
 * Float setters scale their argument by a fixed factor in single precision
 * and round halves away from zero (or truncate, where noted). An argument
 * that is NaN or infinite, or whose scaled or truncated value does not fit
 * a 32-bit signed integer, is refused with -1 and nothing is sent.
 *
 * Getters store the controller's number unscaled. Replies are read with "."
 * as the decimal point whatever the host's locale; an integer reply beyond
 * the 32-bit range is clamped to INT32_MIN or INT32_MAX. A reply that is not
 * a number reads as 0. A reply of more than 255 characters does not fit the
 * library's 256-byte reply buffer and fails the call with -1.
 */
#ifndef RZ740COMMANDLIB_WIN32_H
#define RZ740COMMANDLIB_WIN32_H

#if defined(_WIN32)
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
 * order of the controller's reply, without gaps. Their meaning is the
 * controller's; the library only converts them by type and position. */
typedef struct MonitorRecord {
    float value1;
    float value2;
    int value3;
    int value4;
    int value5;
    int value6;
    float value7;
    float value8;
    int value9;
    int value10;
    int value11;
} MonitorRecord;

/* ---- Listing ---------------------------------------------------------- */

/* Finds the attached controllers and writes "serial,details" pairs joined by
 * "," into buffer (size bytes, zero-filled first). Returns the number of
 * controllers; -1 when buffer is null, size is below 4 or the text does not
 * fit (buffer all zeros); -2 when out of memory. An item of the listing that
 * contains "rz740" (any case) is paired with the item before it; a serial
 * number that contains it therefore adds a pair of its own, except for the
 * very first item, which has none before it and is passed over. */
RZ740_API int RZ740_CALL List(char *buffer, int size);

/* ---- Registry and lifecycle ------------------------------------------- */

/* Opens the controller named by its serial number or port name (as List
 * gave it); timeout 0 selects 3 seconds. Returns the new handle or -1. */
RZ740_API int RZ740_CALL Open(const char *serialOrPort, int baudRate, int timeoutSeconds);
/* 1 when the controller's port is open, 0 when known and closed, -2 when the
 * text is null, empty or unknown. */
RZ740_API int RZ740_CALL IsOpen(const char *serialOrPort);
/* Handle of the open controller whose Open text contains the given text, or -1. */
RZ740_API int RZ740_CALL GetHandle(const char *serialOrPort);
/* Closes the controller; 0 for any open handle, -1 otherwise. */
RZ740_API int RZ740_CALL Close(int handle);
/* Identification text ("IDN?") into a caller buffer of at least 256 bytes. */
RZ740_API int RZ740_CALL GetId(int handle, char *identification);

/* ---- Device-wide settings and readings -------------------------------- */

/* Controller status word ("ST?"). */
RZ740_API int RZ740_CALL GetStatus(int handle, int *status);
/* CHANNELS setting, 0 or 1. */
RZ740_API int RZ740_CALL SetChannels(int handle, int value);
/* CHANNELS setting. */
RZ740_API int RZ740_CALL GetChannels(int handle, int *value);
/* Copies parameters between the channels ("COPYPARA"). */
RZ740_API int RZ740_CALL CopyParameters(int handle);
/* Display brightness, any int. */
RZ740_API int RZ740_CALL SetBrightness(int handle, int value);
/* Display brightness. */
RZ740_API int RZ740_CALL GetBrightness(int handle, int *value);
/* Knob state, 0 or 1. */
RZ740_API int RZ740_CALL SetKnobState(int handle, int value);
/* Knob state. */
RZ740_API int RZ740_CALL GetKnobState(int handle, int *value);
/* Dark status, 0 or 1. */
RZ740_API int RZ740_CALL SetDarkStatus(int handle, int value);
/* Dark status. */
RZ740_API int RZ740_CALL GetDarkStatus(int handle, int *value);
/* Quiet mode, 0 or 1. */
RZ740_API int RZ740_CALL SetQuietMode(int handle, int value);
/* Quiet mode. */
RZ740_API int RZ740_CALL GetQuietMode(int handle, int *value);

/* ---- Channel settings and readings ------------------------------------ */

/* Enables (flag 1) or disables (0) the channel's output. */
RZ740_API int RZ740_CALL EnableChannel(int handle, int channel, unsigned char flag);
/* Actual temperature. */
RZ740_API int RZ740_CALL GetActualTemperature(int handle, int channel, float *value);
/* Target temperature; sent in tenths. */
RZ740_API int RZ740_CALL SetTargetTemperature(int handle, int channel, float value);
/* Target temperature. */
RZ740_API int RZ740_CALL GetTargetTemperature(int handle, int channel, float *value);
/* Upper temperature limit, any int. */
RZ740_API int RZ740_CALL SetMaxTemperature(int handle, int channel, int value);
/* Upper temperature limit. */
RZ740_API int RZ740_CALL GetMaxTemperature(int handle, int channel, int *value);
/* Lower temperature limit, any int. */
RZ740_API int RZ740_CALL SetMinTemperature(int handle, int channel, int value);
/* Lower temperature limit. */
RZ740_API int RZ740_CALL GetMinTemperature(int handle, int channel, int *value);
/* Output voltage. */
RZ740_API int RZ740_CALL GetOutputVoltage(int handle, int channel, float *value);
/* Target output current. */
RZ740_API int RZ740_CALL GetTargetOutputCurrent(int handle, int channel, int *value);
/* Output current. */
RZ740_API int RZ740_CALL GetOutputCurrent(int handle, int channel, int *value);
/* Output current, any int. */
RZ740_API int RZ740_CALL SetOutputCurrent(int handle, int channel, int value);
/* Voltage limit; sent in tenths. */
RZ740_API int RZ740_CALL SetMaxVoltage(int handle, int channel, float value);
/* Voltage limit. */
RZ740_API int RZ740_CALL GetMaxVoltage(int handle, int channel, float *value);
/* Current limit; sent in thousandths. */
RZ740_API int RZ740_CALL SetMaxCurrent(int handle, int channel, float value);
/* Current limit. */
RZ740_API int RZ740_CALL GetMaxCurrent(int handle, int channel, float *value);
/* Control mode, 0 to 3. */
RZ740_API int RZ740_CALL SetMode(int handle, int channel, int value);
/* Control mode. */
RZ740_API int RZ740_CALL GetMode(int handle, int channel, int *value);
/* Sensor offset; sent in tenths. */
RZ740_API int RZ740_CALL SetSensorOffset(int handle, int channel, float value);
/* Sensor offset. */
RZ740_API int RZ740_CALL GetSensorOffset(int handle, int channel, float *value);
/* Sensor type, 0 to 7. */
RZ740_API int RZ740_CALL SetSensorType(int handle, int channel, int value);
/* Sensor type. */
RZ740_API int RZ740_CALL GetSensorType(int handle, int channel, int *value);
/* Sensor parameter, 0 to 4. */
RZ740_API int RZ740_CALL SetSensorParameter(int handle, int channel, int value);
/* Sensor parameter. */
RZ740_API int RZ740_CALL GetSensorParameter(int handle, int channel, int *value);
/* NTC beta; sent truncated toward zero. */
RZ740_API int RZ740_CALL SetNtcBeta(int handle, int channel, float value);
/* NTC beta. */
RZ740_API int RZ740_CALL GetNtcBeta(int handle, int channel, float *value);
/* External beta; sent truncated toward zero. */
RZ740_API int RZ740_CALL SetExtBeta(int handle, int channel, float value);
/* External beta. */
RZ740_API int RZ740_CALL GetExtBeta(int handle, int channel, float *value);
/* Sensor constant T0; sent truncated toward zero. */
RZ740_API int RZ740_CALL SetT0Constant(int handle, int channel, float value);
/* Sensor constant T0. */
RZ740_API int RZ740_CALL GetT0Constant(int handle, int channel, float *value);
/* Sensor constant R0; sent truncated toward zero. */
RZ740_API int RZ740_CALL SetR0Constant(int handle, int channel, float value);
/* Sensor constant R0. */
RZ740_API int RZ740_CALL GetR0Constant(int handle, int channel, float *value);
/* Hart constant A; sent in ten-thousandths. */
RZ740_API int RZ740_CALL SetHartAConstant(int handle, int channel, float value);
/* Hart constant A. */
RZ740_API int RZ740_CALL GetHartAConstant(int handle, int channel, float *value);
/* Hart constant B; sent in ten-thousandths. */
RZ740_API int RZ740_CALL SetHartBConstant(int handle, int channel, float value);
/* Hart constant B. */
RZ740_API int RZ740_CALL GetHartBConstant(int handle, int channel, float *value);
/* Hart constant C; sent in ten-thousandths. */
RZ740_API int RZ740_CALL SetHartCConstant(int handle, int channel, float value);
/* Hart constant C. */
RZ740_API int RZ740_CALL GetHartCConstant(int handle, int channel, float *value);
/* Trigger mode, 0 or 1. */
RZ740_API int RZ740_CALL SetTriggerMode(int handle, int channel, int value);
/* Trigger mode. */
RZ740_API int RZ740_CALL GetTriggerMode(int handle, int channel, int *value);

/* ---- PID and auto-tuning ---------------------------------------------- */

/* The PID tuple in use: P, I, D and the period. */
RZ740_API int RZ740_CALL GetPIDParameter(int handle, int channel, float *p, float *i, float *d, int *period);
/* Proportional term. */
RZ740_API int RZ740_CALL GetPIDParameterP(int handle, int channel, float *value);
/* Proportional term; sent in hundredths. */
RZ740_API int RZ740_CALL SetPIDParameterP(int handle, int channel, float value);
/* Integral term. */
RZ740_API int RZ740_CALL GetPIDParameterI(int handle, int channel, float *value);
/* Integral term; sent in hundredths. */
RZ740_API int RZ740_CALL SetPIDParameterI(int handle, int channel, float value);
/* Derivative term. */
RZ740_API int RZ740_CALL GetPIDParameterD(int handle, int channel, float *value);
/* Derivative term; sent in hundredths. */
RZ740_API int RZ740_CALL SetPIDParameterD(int handle, int channel, float value);
/* Control period. */
RZ740_API int RZ740_CALL GetPIDParameterPeriod(int handle, int channel, int *value);
/* Control period, any int. */
RZ740_API int RZ740_CALL SetPIDParameterPeriod(int handle, int channel, int value);
/* The PID tuple that the last auto-tuning produced. */
RZ740_API int RZ740_CALL GetAutoPIDResult(int handle, int channel, float *p, float *i, float *d, int *period);
/* Applies the auto-tuning result; the value is sent unchanged. */
RZ740_API int RZ740_CALL ApplyAutoPIDResult(int handle, int channel, int value);
/* Auto-tuning state. */
RZ740_API int RZ740_CALL GetAutoPIDState(int handle, int channel, int *value);
/* Starts or stops auto-tuning; the value is sent unchanged. */
RZ740_API int RZ740_CALL SetAutoPIDCtrl(int handle, int channel, int value);
/* Auto-tuning progress. */
RZ740_API int RZ740_CALL GetAutoPIDProgress(int handle, int channel, int *value);
/* Reloads the channel's default PID parameters. */
RZ740_API int RZ740_CALL LoadDefaultPIDParameter(int handle, int channel);

/* ---- Reports ---------------------------------------------------------- */

/* Monitor report of both channels; both records untouched on failure. */
RZ740_API int RZ740_CALL GetMonitorMessage(int handle, MonitorRecord *channel1, MonitorRecord *channel2);
/* Controller error word. */
RZ740_API int RZ740_CALL GetErrorMessage(int handle, int *value);
/* Controller warning word. */
RZ740_API int RZ740_CALL GetWarningMessage(int handle, int *value);
/* Reloads the controller's factory parameters. */
RZ740_API int RZ740_CALL LoadFactoryParameter(int handle);

#ifdef __cplusplus
}
#endif

#endif /* RZ740COMMANDLIB_WIN32_H */
