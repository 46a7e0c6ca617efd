// The .NET 5 resolver of bindings/csharp/RZ740.cs, compiled by mcs against
// native_library_stand_in.cs, and the name map it shares with mono's
// RZ740.dll.config:
//   mono resolver_host.exe RZ740.dll.config          the map, the resolver on this machine
//   mono resolver_host.exe --own-resolver-first      a program's own resolver is kept
// Exit status: the number of failed checks.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Xml;
using Rz740;

static class ResolverHost
{
    const string Win32 = "RZ740COMMANDLIB_win32.dll", Win64 = "RZ740COMMANDLIB_win64.dll", Sim = "RZ740COMMANDLIB_sim.dll";

    static int Main(string[] args)
    {
        if (args.Length == 1 && args[0] == "--own-resolver-first")
        {
            DllImportResolver own = (name, assembly, path) => IntPtr.Zero;
            NativeLibrary.SetDllImportResolver(typeof(Native).Assembly, own);
            Checks.Check(Native.LibraryFile(Win64, true, true) == Win64 && NativeLibrary.Registered == own,
                         "Native is usable beside a program's own resolver, which stays");
            return Checks.Failures;
        }

        // name, 64-bit process, Windows -> file
        var table = new List<Tuple<string, bool, bool, string>> {
            Tuple.Create(Win64, true, true, Win64), Tuple.Create(Win64, false, true, Win32),
            Tuple.Create(Win32, true, true, Win64), Tuple.Create(Win32, false, true, Win32),
            Tuple.Create(Win64, true, false, "libRZ740COMMANDLIB.so.1"), Tuple.Create(Win32, false, false, "libRZ740COMMANDLIB.so.1"),
            Tuple.Create(Sim, true, true, Sim), Tuple.Create(Sim, false, true, Sim),
            Tuple.Create(Sim, true, false, "libRZ740COMMANDLIB_sim.so.1"),
            Tuple.Create("other.dll", true, false, "other.dll"),
        };
        foreach (var row in table)
            Checks.Check(Native.LibraryFile(row.Item1, row.Item2, row.Item3) == row.Item4,
                         "LibraryFile(" + row.Item1 + ", " + (row.Item2 ? "64" : "32") + "-bit, " +
                         (row.Item3 ? "Windows" : "Linux") + ") = " + row.Item4);

        // mono's map gives the same file for every name, bitness and system it covers, and
        // covers every case where the file is not the name itself.
        var map = new XmlDocument();
        map.Load(args[0]);
        var entries = map.SelectNodes("/configuration/dllmap");
        foreach (string name in new[] { Win32, Win64, Sim })
            foreach (bool windows in new[] { true, false })
                foreach (bool is64 in new[] { true, false })
                {
                    string mapped = name;
                    foreach (XmlElement entry in entries)
                    {
                        string os = entry.GetAttribute("os"), size = entry.GetAttribute("wordsize");
                        if (entry.GetAttribute("dll") == name && (os == "windows") == windows &&
                            (size == "" || size == (is64 ? "64" : "32")))
                            mapped = entry.GetAttribute("target");
                    }
                    Checks.Check(mapped == Native.LibraryFile(name, is64, windows),
                                 "RZ740.dll.config maps " + name + " (" + (is64 ? "64" : "32") + "-bit, " +
                                 (windows ? "Windows" : "elsewhere") + ") to " + mapped);
                }

        // The resolver, registered when Native is first used, in this process (mono on Linux).
        Checks.Check(NativeLibrary.Registered != null && NativeLibrary.RegisteredFor == typeof(Native).Assembly,
                     "the first use of Native registers the resolver for its assembly");
        string file = Native.LibraryFile(Native.DllName, Environment.Is64BitProcess, false);
        NativeLibrary.Present.Add(file);
        Checks.Check(NativeLibrary.Registered(Native.DllName, typeof(Native).Assembly, null) != IntPtr.Zero &&
                     string.Join(" ", NativeLibrary.Tried) == file, "it loads " + file + " for " + Native.DllName);
        NativeLibrary.Tried.Clear();
        Checks.Check(NativeLibrary.Registered("other.dll", typeof(Native).Assembly, null) == IntPtr.Zero &&
                     NativeLibrary.Tried.Count == 0, "it leaves other names to the runtime");
        NativeLibrary.Present.Clear();
        try
        {
            NativeLibrary.Registered(Native.DllName, typeof(Native).Assembly, null);
            Checks.Check(false, "a missing library is an exception");
        }
        catch (DllNotFoundException e)
        {
            Checks.Check(e.Message.StartsWith(file + " (for " + Native.DllName + ")"), "a missing library: " + e.Message);
        }
        Console.WriteLine(Checks.Failures + " failed check(s)");
        return Checks.Failures;
    }
}
