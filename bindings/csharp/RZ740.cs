// P/Invoke declarations of the 77 functions of RZ740COMMANDLIB_win32.h, for
// C# and other .NET languages.
//
// Which library the declarations reach (DllName and the loaders below):
// - They bind RZ740COMMANDLIB_win64.dll. Define RZ740_X86 (csc -define:RZ740_X86)
//   to bind RZ740COMMANDLIB_win32.dll instead, or RZ740_SIM to bind the
//   simulated library RZ740COMMANDLIB_sim.dll (one name for both bitnesses).
// - .NET 5 and later: a resolver registered for this assembly loads the DLL of
//   the process's bitness (Environment.Is64BitProcess) from the usual places or
//   from an x64\ or x86\ folder beside the program, and on Linux the shared
//   library by its SONAME (libRZ740COMMANDLIB.so.1, libRZ740COMMANDLIB_sim.so.1):
//   one AnyCPU build runs everywhere.
// - mono: RZ740.dll.config, shipped beside this file, maps the names the same
//   way. mono reads it beside the assembly that holds these declarations: as
//   RZ740.dll.config beside RZ740.dll, or copied as PROGRAM.exe.config when they
//   are compiled into PROGRAM.exe.
// - .NET Framework: the DLL of DllName, found beside the program; set the
//   platform target to x64, or to x86 with RZ740_X86.
//
// Every function uses the C calling convention (cdecl) and returns an int:
// 0 for success and -1 for failure unless its summary says otherwise.
// Texts are in the system's ANSI code page. The text outputs take a
// StringBuilder of the capacity the summary names (List: its size argument;
// GetId: 256). Out parameters are written only on success; the marshaller
// still hands back a value then, so look at the result first.
//
// Any number of threads may call the library: calls on one controller run one
// at a time, calls on different controllers in parallel.
using System;
using System.IO;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text;

namespace Rz740
{
    /// <summary>
    /// One channel's part of the monitor report (GetMonitorMessage): eleven
    /// 32-bit members in the order of the controller's reply, without gaps.
    /// </summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct MonitorRecord
    {
        /// <summary>Actual temperature, degC.</summary>
        public float value1;
        /// <summary>Target temperature, degC.</summary>
        public float value2;
        /// <summary>Output current, mA (positive heats).</summary>
        public int value3;
        /// <summary>Output current limit, mA (GetMaxCurrent gives it in A).</summary>
        public int value4;
        /// <summary>Control mode, 0 to 3 (see SetMode).</summary>
        public int value5;
        /// <summary>Output on: 1, off: 0.</summary>
        public int value6;
        /// <summary>Output voltage, V.</summary>
        public float value7;
        /// <summary>Output voltage limit, V.</summary>
        public float value8;
        /// <summary>Channel status bits: 0 on, 1 stable, 2 auto-tuning, 3 a tuning result waits.</summary>
        public int value9;
        /// <summary>Error word (see GetErrorMessage).</summary>
        public int value10;
        /// <summary>Warning word (see GetWarningMessage).</summary>
        public int value11;
    }

    /// <summary>The exports of the RZ740 Temperature Controller command library.</summary>
    public static class Native
    {
        /// <summary>The DLL that the declarations name (see the top of this file).</summary>
#if RZ740_SIM
        public const string DllName = "RZ740COMMANDLIB_sim.dll";
#elif RZ740_X86
        public const string DllName = "RZ740COMMANDLIB_win32.dll";
#else
        public const string DllName = "RZ740COMMANDLIB_win64.dll";
#endif

        /// <summary>
        /// The library file that stands for a DLL name of these declarations in
        /// a process of the given bitness on Windows or elsewhere (Linux); any
        /// other name stands for itself. RZ740.dll.config holds the same map
        /// for mono.
        /// </summary>
        public static string LibraryFile(string name, bool is64BitProcess, bool windows)
        {
            switch (name)
            {
                case "RZ740COMMANDLIB_win32.dll":
                case "RZ740COMMANDLIB_win64.dll":
                    if (!windows) return "libRZ740COMMANDLIB.so.1";
                    return is64BitProcess ? "RZ740COMMANDLIB_win64.dll" : "RZ740COMMANDLIB_win32.dll";
                case "RZ740COMMANDLIB_sim.dll":
                    return windows ? name : "libRZ740COMMANDLIB_sim.so.1";
                default:
                    return name;
            }
        }

#if NET5_0_OR_GREATER
        // Compiled by .NET 5 and later only (the SDK defines the symbol); mcs
        // and .NET Framework have no NativeLibrary. The first use of Native
        // registers the resolver; a program that has its own resolver for this
        // assembly keeps it, and may call Resolve from it.
        static Native()
        {
            try
            {
                NativeLibrary.SetDllImportResolver(typeof(Native).Assembly, Resolve);
            }
            catch (InvalidOperationException)
            {
            }
        }

        /// <summary>
        /// For DllName: loads the library file that LibraryFile gives in this
        /// process, by the runtime's search, else (Windows) from the x64 or x86
        /// folder beside the program. IntPtr.Zero for other names.
        /// </summary>
        public static IntPtr Resolve(string name, Assembly assembly, DllImportSearchPath? searchPath)
        {
            if (name != DllName) return IntPtr.Zero;
            bool windows = RuntimeInformation.IsOSPlatform(OSPlatform.Windows);
            string file = LibraryFile(name, Environment.Is64BitProcess, windows);
            IntPtr handle;
            if (NativeLibrary.TryLoad(file, assembly, searchPath, out handle)) return handle;
            string folder = Path.Combine(AppContext.BaseDirectory, Environment.Is64BitProcess ? "x64" : "x86");
            if (windows && NativeLibrary.TryLoad(Path.Combine(folder, file), out handle)) return handle;
            throw new DllNotFoundException(file + " (for " + name + ") was found neither by the search for native " +
                                           "libraries" + (windows ? " nor in " + folder : ""));
        }
#endif

        /// <summary>The capacity that GetId needs.</summary>
        public const int IdentificationCapacity = 256;

        // ---- Listing

        /// <summary>
        /// Finds the attached controllers and writes "name,details" pairs joined by
        /// "," into buffer (size bytes, zero-filled first). Returns the number of
        /// pairs; -1 when buffer is null, size is below 4 or the text does not fit
        /// (buffer all zeros); -2 when out of memory.
        ///
        /// One entry is two items:
        ///   name     the USB serial number, or the port name ("COM5") when the serial
        ///            number is shorter than 4 characters; this is what Open takes;
        ///   details  vendorId&amp;productId&amp;product&amp;manufacturer&amp;port&amp;COM, for example
        ///            1a2b&amp;3c4d&amp;RZ740 Temperature Controller&amp;Quorvane&amp;COM5&amp;COM:
        ///            the USB vendor and product ids as 4 lower-case hexadecimal
        ///            digits, the product and manufacturer texts (each "," and "&amp;" in
        ///            them turned into "-"), the port name, and the tag COM.
        /// Example: AB12CD34,abcd&amp;ef12&amp;RZ740 Temperature Controller&amp;Quorvane&amp;COM5&amp;COM
        ///
        /// An item that contains "rz740" (any case) is paired with the item before
        /// it; a serial number that contains it therefore adds a pair of its own
        /// (previous entry's details, then that name), except for the very first
        /// item, which has none before it and is passed over. A reader takes a pair
        /// as an entry only when its first item has no "&amp;" and its second has five.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int List(StringBuilder buffer, int size);

        // ---- Registry and lifecycle

        /// <summary>
        /// Opens the controller named by its serial number or port name exactly as
        /// List gave it (case-sensitive). baudRate: the line's speed (115200 for the
        /// controller); timeoutSeconds: how long each reply may take, 0 for 3 s.
        /// Returns the new handle (0 or more) or -1: not listed yet, already open,
        /// or the port could not be opened (in use, no permission, unplugged).
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int Open(string serialOrPort, int baudRate, int timeoutSeconds);

        /// <summary>
        /// 1 when the controller's port is open, 0 when known and closed, -2 when the
        /// text is null, empty or not a listed controller (exact match).
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int IsOpen(string serialOrPort);

        /// <summary>
        /// Handle of an open controller whose Open text CONTAINS the given text, or
        /// -1. Beware: this is a substring match, so "COM5" also finds a controller
        /// opened as "COM55", and "SIM0" one opened as "SIM00001". Pass the whole
        /// text that was given to Open, or keep the handle that Open returned.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetHandle(string serialOrPort);

        /// <summary>
        /// Closes the controller; 0 for any open handle, -1 otherwise. The handle
        /// is never handed out again.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int Close(int handle);

        /// <summary>
        /// Identification text ("IDN?"): "maker,model,serial number,firmware" and
        /// the controller's line end, NUL-terminated, into a caller buffer of at least
        /// 256 bytes.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetId(int handle, StringBuilder identification);

        // ---- Device-wide settings and readings

        /// <summary>
        /// Status word ("ST?"), bits: 0 channel 1 on, 1 channel 2 on, 2 channel 1
        /// stable (within 0.1 degC of its target), 3 channel 2 stable, 4 channel 1
        /// auto-tuning, 5 channel 2 auto-tuning, 6 the error word is not 0, 7 the
        /// warning word is not 0. There is no getter for EnableChannel: read bits 0
        /// and 1 here.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetStatus(int handle, out int status);

        /// <summary>
        /// Channel coupling: 0 independent channels, 1 channel 2 follows channel
        /// 1's target; other values are refused.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetChannels(int handle, int value);

        /// <summary>
        /// Channel coupling, 0 or 1.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetChannels(int handle, out int value);

        /// <summary>
        /// Copies channel 1's settings to channel 2 ("COPYPARA").
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int CopyParameters(int handle);

        /// <summary>
        /// Display brightness; any int is sent, the controller keeps what it takes.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetBrightness(int handle, int value);

        /// <summary>
        /// Display brightness.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetBrightness(int handle, out int value);

        /// <summary>
        /// Front knob: 1 enabled, 0 locked; other values are refused.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetKnobState(int handle, int value);

        /// <summary>
        /// Front knob, 0 or 1.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetKnobState(int handle, out int value);

        /// <summary>
        /// Display dark: 1 dark, 0 lit; other values are refused.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetDarkStatus(int handle, int value);

        /// <summary>
        /// Display dark, 0 or 1.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetDarkStatus(int handle, out int value);

        /// <summary>
        /// Quiet mode: 1 on, 0 off; other values are refused.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetQuietMode(int handle, int value);

        /// <summary>
        /// Quiet mode, 0 or 1.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetQuietMode(int handle, out int value);

        // ---- Channel settings and readings

        /// <summary>
        /// Turns the channel's output on (flag 1) or off (0). Any byte is sent as
        /// it is; send only 0 or 1. Read the state back from GetStatus.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int EnableChannel(int handle, int channel, byte flag);

        /// <summary>
        /// Measured temperature, degC (sensor reading plus the sensor offset).
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetActualTemperature(int handle, int channel, out float value);

        /// <summary>
        /// Target temperature, degC, kept in steps of 0.1 degC (sent in tenths).
        /// Keep it within GetMinTemperature..GetMaxTemperature: outside, the
        /// controller regulates to the nearer limit and sets a warning bit.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetTargetTemperature(int handle, int channel, float value);

        /// <summary>
        /// Target temperature, degC.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetTargetTemperature(int handle, int channel, out float value);

        /// <summary>
        /// Upper temperature limit, whole degC; any int is sent.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetMaxTemperature(int handle, int channel, int value);

        /// <summary>
        /// Upper temperature limit, whole degC.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetMaxTemperature(int handle, int channel, out int value);

        /// <summary>
        /// Lower temperature limit, whole degC; any int is sent.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetMinTemperature(int handle, int channel, int value);

        /// <summary>
        /// Lower temperature limit, whole degC.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetMinTemperature(int handle, int channel, out int value);

        /// <summary>
        /// Output voltage, V; its sign follows the current's.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetOutputVoltage(int handle, int channel, out float value);

        /// <summary>
        /// The output current set for current mode, mA (milliamperes).
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetTargetOutputCurrent(int handle, int channel, out int value);

        /// <summary>
        /// Output current, mA (milliamperes); positive heats, negative cools.
        /// Note the unit: GetMaxCurrent answers in A.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetOutputCurrent(int handle, int channel, out int value);

        /// <summary>
        /// Output current for current mode (SetMode 1), mA; any int is sent. Keep
        /// it within +-1000 x GetMaxCurrent.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetOutputCurrent(int handle, int channel, int value);

        /// <summary>
        /// Output voltage limit, V, kept in steps of 0.1 V (sent in tenths).
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetMaxVoltage(int handle, int channel, float value);

        /// <summary>
        /// Output voltage limit, V.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetMaxVoltage(int handle, int channel, out float value);

        /// <summary>
        /// Output current limit, A (amperes), kept in steps of 0.001 A (sent in
        /// milliamperes): 1.5 sends CMAX=1500.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetMaxCurrent(int handle, int channel, float value);

        /// <summary>
        /// Output current limit, A (amperes). The monitor record has it in mA.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetMaxCurrent(int handle, int channel, out float value);

        /// <summary>
        /// Control mode: 0 temperature (closed loop on the target), 1 constant
        /// current (SetOutputCurrent), 2 heat only, 3 cool only; others refused.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetMode(int handle, int channel, int value);

        /// <summary>
        /// Control mode, 0 to 3 (see SetMode).
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetMode(int handle, int channel, out int value);

        /// <summary>
        /// Sensor offset, degC, added to the sensor reading; kept in steps of
        /// 0.1 degC (sent in tenths).
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetSensorOffset(int handle, int channel, float value);

        /// <summary>
        /// Sensor offset, degC.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetSensorOffset(int handle, int channel, out float value);

        /// <summary>
        /// Sensor type: one of the controller's eight sensor codes 0, 1, 2, 3, 4, 5,
        /// 6 or 7; others are refused. The code selects how the controller turns
        /// the sensor signal into a temperature, using the constants below (NTC
        /// beta, external beta, T0 and R0, Steinhart-Hart A, B, C); the library
        /// passes the code through and gives the codes no names of its own.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetSensorType(int handle, int channel, int value);

        /// <summary>
        /// Sensor type code, 0 to 7 (see SetSensorType).
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetSensorType(int handle, int channel, out int value);

        /// <summary>
        /// Sensor parameter of the selected sensor type, 0 to 4; others refused.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetSensorParameter(int handle, int channel, int value);

        /// <summary>
        /// Sensor parameter, 0 to 4.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetSensorParameter(int handle, int channel, out int value);

        /// <summary>
        /// NTC beta constant, K; the fraction is cut off (3950.7 sends 3950).
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetNtcBeta(int handle, int channel, float value);

        /// <summary>
        /// NTC beta constant, K.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetNtcBeta(int handle, int channel, out float value);

        /// <summary>
        /// External sensor's beta constant, K; the fraction is cut off.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetExtBeta(int handle, int channel, float value);

        /// <summary>
        /// External sensor's beta constant, K.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetExtBeta(int handle, int channel, out float value);

        /// <summary>
        /// Reference temperature T0 of the sensor, whole degC; the fraction is cut off.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetT0Constant(int handle, int channel, float value);

        /// <summary>
        /// Reference temperature T0, degC.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetT0Constant(int handle, int channel, out float value);

        /// <summary>
        /// Sensor resistance R0 at T0, whole ohms; the fraction is cut off.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetR0Constant(int handle, int channel, float value);

        /// <summary>
        /// Sensor resistance R0 at T0, ohms.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetR0Constant(int handle, int channel, out float value);

        /// <summary>
        /// Steinhart-Hart constant A, kept in steps of 0.0001 (sent in
        /// ten-thousandths): 0.0012 sends 12, 8.7e-8 sends 0.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetHartAConstant(int handle, int channel, float value);

        /// <summary>
        /// Steinhart-Hart constant A.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetHartAConstant(int handle, int channel, out float value);

        /// <summary>
        /// Steinhart-Hart constant B, kept in steps of 0.0001 (sent in ten-thousandths).
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetHartBConstant(int handle, int channel, float value);

        /// <summary>
        /// Steinhart-Hart constant B.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetHartBConstant(int handle, int channel, out float value);

        /// <summary>
        /// Steinhart-Hart constant C, kept in steps of 0.0001 (sent in ten-thousandths).
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetHartCConstant(int handle, int channel, float value);

        /// <summary>
        /// Steinhart-Hart constant C.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetHartCConstant(int handle, int channel, out float value);

        /// <summary>
        /// Trigger mode, 0 or 1; others refused.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetTriggerMode(int handle, int channel, int value);

        /// <summary>
        /// Trigger mode, 0 or 1.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetTriggerMode(int handle, int channel, out int value);

        // ---- PID and auto-tuning

        /// <summary>
        /// The PID tuple in use: P, I and D (no unit) and the control period in ms.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetPIDParameter(int handle, int channel, out float p, out float i, out float d, out int period);

        /// <summary>
        /// Proportional term.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetPIDParameterP(int handle, int channel, out float value);

        /// <summary>
        /// Proportional term, kept in steps of 0.01 (sent in hundredths).
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetPIDParameterP(int handle, int channel, float value);

        /// <summary>
        /// Integral term.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetPIDParameterI(int handle, int channel, out float value);

        /// <summary>
        /// Integral term, kept in steps of 0.01 (sent in hundredths).
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetPIDParameterI(int handle, int channel, float value);

        /// <summary>
        /// Derivative term.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetPIDParameterD(int handle, int channel, out float value);

        /// <summary>
        /// Derivative term, kept in steps of 0.01 (sent in hundredths).
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetPIDParameterD(int handle, int channel, float value);

        /// <summary>
        /// Control period, ms (milliseconds).
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetPIDParameterPeriod(int handle, int channel, out int value);

        /// <summary>
        /// Control period, ms; any int is sent.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetPIDParameterPeriod(int handle, int channel, int value);

        /// <summary>
        /// The PID tuple that the last auto-tuning produced (P, I, D, period in ms);
        /// all 0 until a tuning has finished.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetAutoPIDResult(int handle, int channel, out float p, out float i, out float d, out int period);

        /// <summary>
        /// 1 makes the auto-tuning result the PID tuple in use; the value is sent
        /// unchanged.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int ApplyAutoPIDResult(int handle, int channel, int value);

        /// <summary>
        /// Auto-tuning state: 0 idle, 1 running, 2 done (a result waits), 3 aborted,
        /// 4 failed (the channel was or became disabled).
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetAutoPIDState(int handle, int channel, out int value);

        /// <summary>
        /// 1 starts auto-tuning of an enabled channel, 0 stops it (state 3); the
        /// value is sent unchanged. A tuning goes on after the host ends: stop it.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int SetAutoPIDCtrl(int handle, int channel, int value);

        /// <summary>
        /// Auto-tuning progress, percent, 0 to 100.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetAutoPIDProgress(int handle, int channel, out int value);

        /// <summary>
        /// Reloads the channel's default PID tuple.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int LoadDefaultPIDParameter(int handle, int channel);

        // ---- Reports

        /// <summary>
        /// The monitor report: eleven readings of each channel in one exchange (see
        /// MonitorRecord for their names and units); both records are left
        /// untouched on failure.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetMonitorMessage(int handle, out MonitorRecord channel1, out MonitorRecord channel2);

        /// <summary>
        /// Error word, bits: 0 channel 1 temperature outside min..max, 1 the same for
        /// channel 2, 2 channel 1 sensor open, 3 channel 2 sensor open, 4 channel 1
        /// output open, 5 channel 2 output open, 6 supply fault, 7 internal fault.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetErrorMessage(int handle, out int value);

        /// <summary>
        /// Warning word, bits: 0 channel 1 at its current limit, 1 channel 2 at its
        /// current limit, 2 channel 1 at its voltage limit, 3 channel 2 at its voltage
        /// limit, 4 channel 1 target outside min..max (the nearer limit is used),
        /// 5 the same for channel 2.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetWarningMessage(int handle, out int value);

        /// <summary>
        /// Reloads the controller's factory parameters: every setting of both
        /// channels and of the device.
        /// </summary>
        [DllImport(DllName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int LoadFactoryParameter(int handle);
    }
}
