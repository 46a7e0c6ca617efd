// Stand-ins for .NET 5's NativeLibrary and DllImportResolver, with their
// signatures, which mono lacks: with them and -define:NET5_0_OR_GREATER, mcs
// compiles RZ740.cs's resolver, and resolver_host.cs checks what it loads.
// Each load is recorded and succeeds for the files in Present.
using System.Collections.Generic;
using System.Reflection;

namespace System.Runtime.InteropServices
{
    public delegate IntPtr DllImportResolver(string libraryName, Assembly assembly, DllImportSearchPath? searchPath);

    public static class NativeLibrary
    {
        public static DllImportResolver Registered;
        public static Assembly RegisteredFor;
        public static readonly List<string> Tried = new List<string>();
        public static readonly HashSet<string> Present = new HashSet<string>();

        // As .NET's: one resolver per assembly.
        public static void SetDllImportResolver(Assembly assembly, DllImportResolver resolver)
        {
            if (assembly == null || resolver == null) throw new ArgumentNullException();
            if (Registered != null) throw new InvalidOperationException("a resolver is set for this assembly");
            Registered = resolver;
            RegisteredFor = assembly;
        }

        public static bool TryLoad(string libraryName, Assembly assembly, DllImportSearchPath? searchPath, out IntPtr handle)
        {
            return TryLoad(libraryName, out handle);
        }

        public static bool TryLoad(string libraryPath, out IntPtr handle)
        {
            Tried.Add(libraryPath);
            handle = Present.Contains(libraryPath) ? new IntPtr(Tried.Count) : IntPtr.Zero;
            return handle != IntPtr.Zero;
        }
    }
}
