// The check that the C# test hosts count: one line per check, and the number
// of failed ones as the exit status.
using System;

static class Checks
{
    public static int Failures;

    public static void Check(bool ok, string what)
    {
        Console.WriteLine((ok ? "ok  : " : "FAIL: ") + what);
        if (!ok) ++Failures;
    }
}
