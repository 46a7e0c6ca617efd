// A C# host on the declarations of bindings/csharp/RZ740.cs, compiled with
// RZ740_SIM and run by mono against the simulated library, which the shipped
// RZ740.dll.config (copied beside it as its own) maps the DLL name to: the
// text outputs, out parameters and the MonitorRecord structure cross the
// boundary as the declarations say. Exit status: the number of failed checks.
using System;
using System.Text;
using Rz740;

static class SimulatedHost
{
    static int Main()
    {
        var listing = new StringBuilder(4096);
        int found = Native.List(listing, listing.Capacity);
        Checks.Check(found == 1 && listing.ToString().StartsWith("SIM00001,"), "List: " + found + " \"" + listing + "\"");
        Checks.Check(Native.List(new StringBuilder(3), 3) == -1, "List with a size below 4 is -1");
        string serial = listing.ToString().Split(',')[0];

        int handle = Native.Open(serial, 115200, 3);
        Checks.Check(handle >= 0, "Open(" + serial + "): " + handle);
        Checks.Check(Native.IsOpen(serial) == 1 && Native.GetHandle(serial) == handle, "IsOpen and GetHandle");

        var id = new StringBuilder(Native.IdentificationCapacity);
        Checks.Check(Native.GetId(handle, id) == 0 && id.Length > 0, "GetId: \"" + id + "\"");

        Checks.Check(Native.SetTargetTemperature(handle, 2, 31.5f) == 0, "SetTargetTemperature(2, 31.5)");
        float target;
        Checks.Check(Native.GetTargetTemperature(handle, 2, out target) == 0 && Math.Abs(target - 31.5f) < 0.01f,
                     "GetTargetTemperature(2): " + target);
        Checks.Check(Native.EnableChannel(handle, 1, 1) == 0, "EnableChannel(1, 1)");
        int status = 12345;
        Checks.Check(Native.GetStatus(-1, out status) == -1, "GetStatus with a bad handle is -1");

        float p, i, d;
        int period;
        Checks.Check(Native.GetPIDParameter(handle, 1, out p, out i, out d, out period) == 0,
                     "GetPIDParameter(1): " + p + " " + i + " " + d + " " + period);
        MonitorRecord one, two;
        Checks.Check(Native.GetMonitorMessage(handle, out one, out two) == 0, "GetMonitorMessage");
        Checks.Check(Math.Abs(two.value2 - 31.5f) < 0.01f && one.value6 == 1,
                     "the monitor report: channel 2's target " + two.value2 + ", channel 1 enabled " + one.value6);

        Checks.Check(Native.Close(handle) == 0 && Native.IsOpen(serial) == 0, "Close");
        Console.WriteLine(Checks.Failures + " failed check(s)");
        return Checks.Failures;
    }
}
