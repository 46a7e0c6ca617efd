// P/Invoke declarations of the 77 functions of RZ740COMMANDLIB_win32.h, for
// C# and other .NET languages on Windows.
//
// The DLL must match the process: RZ740COMMANDLIB_win64.dll in a 64-bit
// process (x64, or AnyCPU on 64-bit Windows without "Prefer 32-bit"),
// RZ740COMMANDLIB_win32.dll in a 32-bit one (x86). Define RZ740_X86 when
// building for x86 (csc -define:RZ740_X86) to bind the 32-bit name.
//
// Every function uses the C calling convention (cdecl) and returns an int:
// 0 for success and -1 for failure unless its summary says otherwise.
// Texts are in the system's ANSI code page. The text outputs take a
// StringBuilder of the capacity the summary names (List: its size argument;
// GetId: 256). Out parameters are written only on success; the marshaller
// still hands back a value then, so look at the result first.
//
// Call the library from one thread at a time.
using System.Runtime.InteropServices;
using System.Text;

namespace Rz740
{
    /// <summary>
    /// One channel's part of the monitor report (GetMonitorMessage): eleven
    /// 32-bit members in the order of the controller's reply, without gaps.
    /// Their meaning is the controller's.
    /// </summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct MonitorRecord
    {
#pragma warning disable 1591 // the members are described above, as a whole
        public float value1;
        public float value2;
        public int value3;
        public int value4;
        public int value5;
        public int value6;
        public float value7;
        public float value8;
        public int value9;
        public int value10;
        public int value11;
#pragma warning restore 1591
    }

    /// <summary>The exports of the RZ740 Temperature Controller command library.</summary>
    public static class Native
    {
        /// <summary>The DLL of this build's bitness.</summary>
#if RZ740_X86
        public const string DllName = "RZ740COMMANDLIB_win32.dll";
#else
        public const string DllName = "RZ740COMMANDLIB_win64.dll";
#endif

        /// <summary>The capacity that GetId needs.</summary>
        public const int IdentificationCapacity = 256;

        // ---- Listing

        /// <summary>
        /// Finds the attached controllers and writes "serial,details" pairs joined by
        /// "," into buffer (size bytes, zero-filled first). Returns the number of
        /// controllers; -1 when buffer is null, size is below 4 or the text does not
        /// fit (buffer all zeros); -2 when out of memory. An item of the listing that
        /// contains "rz740" (any case) is paired with the item before it; a serial
        /// number that contains it therefore adds a pair of its own, except for the
        /// very first item, which has none before it and is passed over.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int List(StringBuilder buffer, int size);

        // ---- Registry and lifecycle

        /// <summary>
        /// Opens the controller named by its serial number or port name (as List
        /// gave it); timeout 0 selects 3 seconds. Returns the new handle or -1.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int Open(string serialOrPort, int baudRate, int timeoutSeconds);

        /// <summary>
        /// 1 when the controller's port is open, 0 when known and closed, -2 when the
        /// text is null, empty or unknown.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int IsOpen(string serialOrPort);

        /// <summary>
        /// Handle of the open controller whose Open text contains the given text, or -1.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetHandle(string serialOrPort);

        /// <summary>
        /// Closes the controller; 0 for any open handle, -1 otherwise.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int Close(int handle);

        /// <summary>
        /// Identification text ("IDN?") into a caller buffer of at least 256 bytes.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetId(int handle, StringBuilder identification);

        // ---- Device-wide settings and readings

        /// <summary>
        /// Controller status word ("ST?").
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetStatus(int handle, out int status);

        /// <summary>
        /// CHANNELS setting, 0 or 1.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetChannels(int handle, int value);

        /// <summary>
        /// CHANNELS setting.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetChannels(int handle, out int value);

        /// <summary>
        /// Copies parameters between the channels ("COPYPARA").
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int CopyParameters(int handle);

        /// <summary>
        /// Display brightness, any int.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetBrightness(int handle, int value);

        /// <summary>
        /// Display brightness.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetBrightness(int handle, out int value);

        /// <summary>
        /// Knob state, 0 or 1.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetKnobState(int handle, int value);

        /// <summary>
        /// Knob state.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetKnobState(int handle, out int value);

        /// <summary>
        /// Dark status, 0 or 1.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetDarkStatus(int handle, int value);

        /// <summary>
        /// Dark status.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetDarkStatus(int handle, out int value);

        /// <summary>
        /// Quiet mode, 0 or 1.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetQuietMode(int handle, int value);

        /// <summary>
        /// Quiet mode.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetQuietMode(int handle, out int value);

        // ---- Channel settings and readings

        /// <summary>
        /// Enables (flag 1) or disables (0) the channel's output.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int EnableChannel(int handle, int channel, byte flag);

        /// <summary>
        /// Actual temperature.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetActualTemperature(int handle, int channel, out float value);

        /// <summary>
        /// Target temperature; sent in tenths.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetTargetTemperature(int handle, int channel, float value);

        /// <summary>
        /// Target temperature.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetTargetTemperature(int handle, int channel, out float value);

        /// <summary>
        /// Upper temperature limit, any int.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetMaxTemperature(int handle, int channel, int value);

        /// <summary>
        /// Upper temperature limit.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetMaxTemperature(int handle, int channel, out int value);

        /// <summary>
        /// Lower temperature limit, any int.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetMinTemperature(int handle, int channel, int value);

        /// <summary>
        /// Lower temperature limit.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetMinTemperature(int handle, int channel, out int value);

        /// <summary>
        /// Output voltage.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetOutputVoltage(int handle, int channel, out float value);

        /// <summary>
        /// Target output current.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetTargetOutputCurrent(int handle, int channel, out int value);

        /// <summary>
        /// Output current.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetOutputCurrent(int handle, int channel, out int value);

        /// <summary>
        /// Output current, any int.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetOutputCurrent(int handle, int channel, int value);

        /// <summary>
        /// Voltage limit; sent in tenths.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetMaxVoltage(int handle, int channel, float value);

        /// <summary>
        /// Voltage limit.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetMaxVoltage(int handle, int channel, out float value);

        /// <summary>
        /// Current limit; sent in thousandths.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetMaxCurrent(int handle, int channel, float value);

        /// <summary>
        /// Current limit.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetMaxCurrent(int handle, int channel, out float value);

        /// <summary>
        /// Control mode, 0 to 3.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetMode(int handle, int channel, int value);

        /// <summary>
        /// Control mode.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetMode(int handle, int channel, out int value);

        /// <summary>
        /// Sensor offset; sent in tenths.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetSensorOffset(int handle, int channel, float value);

        /// <summary>
        /// Sensor offset.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetSensorOffset(int handle, int channel, out float value);

        /// <summary>
        /// Sensor type, 0 to 7.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetSensorType(int handle, int channel, int value);

        /// <summary>
        /// Sensor type.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetSensorType(int handle, int channel, out int value);

        /// <summary>
        /// Sensor parameter, 0 to 4.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetSensorParameter(int handle, int channel, int value);

        /// <summary>
        /// Sensor parameter.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetSensorParameter(int handle, int channel, out int value);

        /// <summary>
        /// NTC beta; sent truncated toward zero.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetNtcBeta(int handle, int channel, float value);

        /// <summary>
        /// NTC beta.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetNtcBeta(int handle, int channel, out float value);

        /// <summary>
        /// External beta; sent truncated toward zero.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetExtBeta(int handle, int channel, float value);

        /// <summary>
        /// External beta.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetExtBeta(int handle, int channel, out float value);

        /// <summary>
        /// Sensor constant T0; sent truncated toward zero.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetT0Constant(int handle, int channel, float value);

        /// <summary>
        /// Sensor constant T0.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetT0Constant(int handle, int channel, out float value);

        /// <summary>
        /// Sensor constant R0; sent truncated toward zero.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetR0Constant(int handle, int channel, float value);

        /// <summary>
        /// Sensor constant R0.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetR0Constant(int handle, int channel, out float value);

        /// <summary>
        /// Hart constant A; sent in ten-thousandths.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetHartAConstant(int handle, int channel, float value);

        /// <summary>
        /// Hart constant A.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetHartAConstant(int handle, int channel, out float value);

        /// <summary>
        /// Hart constant B; sent in ten-thousandths.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetHartBConstant(int handle, int channel, float value);

        /// <summary>
        /// Hart constant B.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetHartBConstant(int handle, int channel, out float value);

        /// <summary>
        /// Hart constant C; sent in ten-thousandths.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetHartCConstant(int handle, int channel, float value);

        /// <summary>
        /// Hart constant C.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetHartCConstant(int handle, int channel, out float value);

        /// <summary>
        /// Trigger mode, 0 or 1.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetTriggerMode(int handle, int channel, int value);

        /// <summary>
        /// Trigger mode.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetTriggerMode(int handle, int channel, out int value);

        // ---- PID and auto-tuning

        /// <summary>
        /// The PID tuple in use: P, I, D and the period.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetPIDParameter(int handle, int channel, out float p, out float i, out float d, out int period);

        /// <summary>
        /// Proportional term.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetPIDParameterP(int handle, int channel, out float value);

        /// <summary>
        /// Proportional term; sent in hundredths.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetPIDParameterP(int handle, int channel, float value);

        /// <summary>
        /// Integral term.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetPIDParameterI(int handle, int channel, out float value);

        /// <summary>
        /// Integral term; sent in hundredths.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetPIDParameterI(int handle, int channel, float value);

        /// <summary>
        /// Derivative term.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetPIDParameterD(int handle, int channel, out float value);

        /// <summary>
        /// Derivative term; sent in hundredths.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetPIDParameterD(int handle, int channel, float value);

        /// <summary>
        /// Control period.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetPIDParameterPeriod(int handle, int channel, out int value);

        /// <summary>
        /// Control period, any int.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetPIDParameterPeriod(int handle, int channel, int value);

        /// <summary>
        /// The PID tuple that the last auto-tuning produced.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetAutoPIDResult(int handle, int channel, out float p, out float i, out float d, out int period);

        /// <summary>
        /// Applies the auto-tuning result; the value is sent unchanged.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int ApplyAutoPIDResult(int handle, int channel, int value);

        /// <summary>
        /// Auto-tuning state.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetAutoPIDState(int handle, int channel, out int value);

        /// <summary>
        /// Starts or stops auto-tuning; the value is sent unchanged.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetAutoPIDCtrl(int handle, int channel, int value);

        /// <summary>
        /// Auto-tuning progress.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetAutoPIDProgress(int handle, int channel, out int value);

        /// <summary>
        /// Reloads the channel's default PID parameters.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int LoadDefaultPIDParameter(int handle, int channel);

        // ---- Reports

        /// <summary>
        /// Monitor report of both channels; both records untouched on failure.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetMonitorMessage(int handle, out MonitorRecord channel1, out MonitorRecord channel2);

        /// <summary>
        /// Controller error word.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetErrorMessage(int handle, out int value);

        /// <summary>
        /// Controller warning word.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetWarningMessage(int handle, out int value);

        /// <summary>
        /// Reloads the controller's factory parameters.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int LoadFactoryParameter(int handle);
    }
}
